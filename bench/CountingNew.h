#pragma once
// Counting replacements of the global allocation functions for benchmarks
// that check a loop allocates nothing.  Include from exactly one source of a
// benchmark program; BenchAllocations() is the count so far.
#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> g_benchAllocations{0};

inline long BenchAllocations()
{
    return g_benchAllocations.load();
}

// The pairing of malloc and free inside them is what the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    ++g_benchAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
