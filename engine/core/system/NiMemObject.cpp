/*
 * Engine-heap operators: each form asks the engine allocator for a block with the default
 * alignment and an operation tag, and both new forms throw NiBadAlloc instead of returning null.
 */
#include "engine/core/system/NiMemObject.h"

#include <new>

void* NiMemObject::operator new(size_t size)
{
    // A zero-byte request becomes one byte, so every allocation gets a real block.
    size_t request = size ? size : 1;
    size_t alignment = NI_MEM_DEFAULT_ALIGNMENT;
    void* block =
        NiGetAllocator().Allocate(request, alignment, NI_MEM_OPER_NEW, true, nullptr, -1, nullptr);
    if (!block)
        throw NiBadAlloc();
    return block;
}

void* NiMemObject::operator new[](size_t size)
{
    size_t request = size ? size : 1;
    size_t alignment = NI_MEM_DEFAULT_ALIGNMENT;
    void* block = NiGetAllocator().Allocate(request, alignment, NI_MEM_OPER_NEW_ARRAY, false,
                                            nullptr, -1, nullptr);
    if (!block)
        throw NiBadAlloc();
    return block;
}

void NiMemObject::operator delete(void* memory, size_t size)
{
    if (!memory)
        return;
    NiGetAllocator().Deallocate(memory, NI_MEM_OPER_DELETE, size ? size : 1);
}

void NiMemObject::operator delete[](void* memory)
{
    if (!memory)
        return;
    NiGetAllocator().Deallocate(memory, NI_MEM_OPER_DELETE_ARRAY, NI_MEM_SIZE_UNKNOWN);
}
