#pragma once
// Lets the pools of the program tell the address sanitizer which of their
// bytes nobody may touch: a block that went back to a pool (or a chunk not
// yet handed out) is poisoned, so a use after it was freed is reported just
// like one of a freed heap block.  Without the sanitizer every call here is
// empty and compiles away.
#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define CRT_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CRT_POISONING 1
#endif
#endif
#ifndef CRT_POISONING
#define CRT_POISONING 0
#endif

#if CRT_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace crt
{

// True in a build whose pools poison their free memory.
inline constexpr bool kPoisoning = CRT_POISONING != 0;

inline void poison(const void* p, size_t n)
{
#if CRT_POISONING
    __asan_poison_memory_region(p, n);
#else
    (void)p;
    (void)n;
#endif
}

inline void unpoison(const void* p, size_t n)
{
#if CRT_POISONING
    __asan_unpoison_memory_region(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// True when some byte of [p, p + n) is poisoned (always false without the
// sanitizer); for tests.
inline bool is_poisoned(const void* p, size_t n)
{
#if CRT_POISONING
    return __asan_region_is_poisoned(const_cast<void*>(p), n) != nullptr;
#else
    (void)p;
    (void)n;
    return false;
#endif
}

// Reads a value that a pool keeps inside poisoned memory (a free-list link,
// a size prefix): exactly its bytes are opened for the read and closed again.
template <class T>
inline T peek(const void* p)
{
    T value;
    unpoison(p, sizeof(T));
    std::memcpy(&value, p, sizeof(T));
    poison(p, sizeof(T));
    return value;
}

// Writes such a value the same way.
template <class T>
inline void poke(void* p, const T& value)
{
    unpoison(p, sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    poison(p, sizeof(T));
}

} // namespace crt
