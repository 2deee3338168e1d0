#pragma once
// Root of every class allocated on the engine heap: its operators route
// through the engine allocator.
#include <cstddef>
#include <new>

#include "engine/core/system/NiAllocator.h"

// What engine allocation throws when the allocator has no block.
class NiBadAlloc : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

class NiMemObject
{
public:
    static void* operator new(size_t size);
    static void* operator new[](size_t size);
    static void operator delete(void* memory, size_t size);
    static void operator delete[](void* memory);
    // Placement forms, so that engine classes can still be built in place.
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};
