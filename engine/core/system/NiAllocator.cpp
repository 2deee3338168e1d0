/*
 * Starts memory once per process, then sends every allocation entry point to the installed
 * allocator. Startup runs under std::call_once, creates the manager and initialises the allocator,
 * and only then publishes the manager. NiGetAllocator starts memory with the default allocator
 * when nothing has yet. Size and alignment are passed by reference, so the entry points keep them
 * in local variables.
 */
#include "engine/core/system/NiAllocator.h"

#include <mutex>
#include <new>

#include "engine/core/system/NiStandardAllocator.h"

std::atomic<NiMemoryManager*> NiMemoryManager::ms_pMemManager{nullptr};

namespace
{
std::once_flag g_memoryOnce;
} // namespace

bool NiMemoryManager::Startup(NiAllocator* allocator)
{
    // True only for the call whose lambda ran; every later call returns false and keeps the first
    // allocator.
    bool ran = false;
    std::call_once(g_memoryOnce,
                   [&]
                   {
                       // A null allocator selects a default NiStandardAllocator.
                       NiAllocator* chosen = allocator ? allocator : new NiStandardAllocator(true);
                       // The manager is made with the C run time's allocation: it cannot
                       // come from the allocator it is about to install.
                       NiMemoryManager* manager = new NiMemoryManager(chosen);
                       // The allocator is initialised before the manager is published, so no
                       // thread finds a manager whose allocator has not been initialised.
                       chosen->Initialize();
                       // This release store pairs with the acquire load in GetMemoryManager.
                       ms_pMemManager.store(manager, std::memory_order_release);
                       ran = true;
                   });
    return ran;
}

void NiMemoryStartup(NiEngineOptions* options)
{
    // Null options also get the default allocator.
    NiMemoryManager::Startup(options ? options->m_pAllocator : nullptr);
}

NiAllocator& NiStartMemoryForAllocation()
{
    NiMemoryManager::Startup(nullptr);
    return *NiMemoryManager::GetMemoryManager()->GetAllocator();
}

void* NiAlloc(size_t size)
{
    // A zero-byte request asks for one byte instead.
    size_t request = size ? size : 1;
    size_t alignment = NI_MEM_DEFAULT_ALIGNMENT;
    return NiGetAllocator().Allocate(request, alignment, NI_MEM_MALLOC, false, nullptr, -1,
                                     nullptr);
}

void* NiRealloc(void* memory, size_t size)
{
    // Size 0 with a block frees it and returns null. A null block acts as NiAlloc, including its
    // zero-size rule.
    if (size == 0 && memory)
    {
        NiGetAllocator().Deallocate(memory, NI_MEM_FREE, NI_MEM_SIZE_UNKNOWN);
        return nullptr;
    }
    if (!memory)
        return NiAlloc(size);
    size_t request = size;
    size_t alignment = NI_MEM_DEFAULT_ALIGNMENT;
    return NiGetAllocator().Reallocate(memory, request, alignment, NI_MEM_REALLOC, false,
                                       NI_MEM_SIZE_UNKNOWN, nullptr, -1, nullptr);
}

void NiFree(void* memory)
{
    // Null is ignored, as it is in NiAlignedFree.
    if (!memory)
        return;
    NiGetAllocator().Deallocate(memory, NI_MEM_FREE, NI_MEM_SIZE_UNKNOWN);
}

void* NiAlignedAlloc(size_t size, size_t alignment)
{
    // Tagged with the aligned event types, unlike NiAlloc and NiFree.
    size_t request = size ? size : 1;
    return NiGetAllocator().Allocate(request, alignment, NI_MEM_ALIGNEDMALLOC, false, nullptr, -1,
                                     nullptr);
}

void NiAlignedFree(void* memory)
{
    if (!memory)
        return;
    NiGetAllocator().Deallocate(memory, NI_MEM_ALIGNEDFREE, NI_MEM_SIZE_UNKNOWN);
}
