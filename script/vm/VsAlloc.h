#pragma once
// Pooled allocator for script values and the small records around them.
// Requests of at most 64 bytes are served as 64-byte blocks; freed 64-byte
// blocks wait in a ring of at most 80 for reuse while pooling is on.  Every
// allocation switches pooling on; VsObjPoolFlush empties the ring and
// switches it off.  Blocks carry a 16-byte prefix with their size class, so
// the payload keeps the platform's 16-byte alignment.  One thread only.
#include <cstddef>
#include <cstdint>

inline constexpr size_t kVsSmallBlock = 64;
inline constexpr size_t kVsPoolRing = 80;

void* VsObjAlloc(size_t size);
void VsObjFree(void* p);
void VsObjPoolFlush();

// Counters for tests and measurements.
struct VsObjPoolStats
{
    uint64_t allocs = 0;     // every VsObjAlloc call
    uint64_t heapAllocs = 0; // blocks that came from the C heap
    uint64_t heapFrees = 0;  // blocks given back to the C heap
    size_t ringCount = 0;    // blocks waiting in the ring now
    bool pooling = false;
};
VsObjPoolStats VsObjPoolGetStats();

// Standard-library style allocator over the pool.
template <class T>
struct QrlAllocator
{
    using value_type = T;
    QrlAllocator() = default;
    template <class U>
    QrlAllocator(const QrlAllocator<U>&)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(VsObjAlloc(n * sizeof(T))); }
    void deallocate(T* p, size_t) { VsObjFree(p); }
    template <class U>
    bool operator==(const QrlAllocator<U>&) const
    {
        return true;
    }
};

// Gives a class pooled new/delete.
#define VS_POOLED_NEW                                                                              \
    static void* operator new(size_t n)                                                            \
    {                                                                                              \
        return VsObjAlloc(n);                                                                      \
    }                                                                                              \
    static void operator delete(void* p)                                                           \
    {                                                                                              \
        VsObjFree(p);                                                                              \
    }
