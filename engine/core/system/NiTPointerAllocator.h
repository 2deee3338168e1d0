#pragma once
// The engine-wide node pool shared by every list and map.  Nodes are three
// words; they come in blocks of 2048, of which the first node links the
// blocks together and the other 2047 are handed out.  Blocks are kept until
// the pool is released at library shut-down.
#include <cstdint>

#include "engine/core/system/NiCriticalSection.h"

struct NiTPointerNode
{
    void* m_pWord0; // next
    void* m_pWord1; // previous, or the key of a map node
    void* m_pWord2; // element, or the value of a map node
};

class NiTPointerAllocator
{
public:
    static constexpr uint32_t NODES_PER_BLOCK = 2048;
    // Freed nodes a thread keeps back for its next allocations, so that
    // steady list and map traffic does not take the pool's lock.
    static constexpr uint32_t THREAD_CACHE_NODES = 128;

    static void* Allocate();
    static void Deallocate(void* node);

    // Frees every block; only for library shut-down, when no node is in use.
    static void ReleaseBlocks();

    // Returns the calling thread's cached nodes to the pool (also done when
    // the thread ends).
    static void FlushThreadCache();

    // Inspection for tests (nodes in thread caches are not counted free).
    static uint32_t GetBlockCount();
    static uint32_t GetFreeNodeCount();
    static NiCriticalSection& GetCriticalSection();
};
