/*
 * Hands out three-pointer NiTPointerNode cells from one process-wide pool, carving them from
 * blocks obtained with NiAlloc. Each block spends its first node as a header that chains the
 * blocks together, and its other nodes form a singly linked free list threaded through m_pWord0.
 * Allocate pops from that list and grows the pool by one block when it is empty, while Deallocate
 * pushes nodes back; every access to the shared state takes the pool's critical section.
 */
#include "engine/core/NiTPointerAllocator.h"

#include "engine/core/NiAllocator.h"

namespace {
struct PoolState {
    NiTPointerNode* m_pFree = nullptr;
    NiTPointerNode* m_pBlocks = nullptr;
    uint32_t m_uiBlocks = 0;
    uint32_t m_uiFree = 0;
    NiCriticalSection m_kLock;
};

PoolState& Pool()
{
    // A function-local static, so the pool is built on first use whatever the order of static
    // initialization.
    static PoolState s_pool;
    return s_pool;
}

bool Grow(PoolState& pool)
{
    auto* block = static_cast<NiTPointerNode*>(
        NiAlloc(sizeof(NiTPointerNode) * NiTPointerAllocator::NODES_PER_BLOCK));
    if (!block)
        return false;
    block[0].m_pWord0 = pool.m_pBlocks;
    block[0].m_pWord1 = nullptr;
    block[0].m_pWord2 = nullptr;
    pool.m_pBlocks = block;
    for (uint32_t i = 1; i < NiTPointerAllocator::NODES_PER_BLOCK; ++i) {
        // Nodes 1 to NODES_PER_BLOCK - 1 each link to the next, and the last takes the previous
        // free head, so a block of N nodes adds N - 1 free nodes in front of any already free.
        block[i].m_pWord0 = i + 1 < NiTPointerAllocator::NODES_PER_BLOCK ? &block[i + 1] : pool.m_pFree;
        block[i].m_pWord1 = nullptr;
        block[i].m_pWord2 = nullptr;
    }
    pool.m_pFree = &block[1];
    pool.m_uiFree += NiTPointerAllocator::NODES_PER_BLOCK - 1;
    ++pool.m_uiBlocks;
    return true;
}
}  // namespace

void* NiTPointerAllocator::Allocate()
{
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    if (!pool.m_pFree && !Grow(pool))
        return nullptr;
    NiTPointerNode* node = pool.m_pFree;
    pool.m_pFree = static_cast<NiTPointerNode*>(node->m_pWord0);
    --pool.m_uiFree;
    // The node comes back with all three words cleared.
    node->m_pWord0 = node->m_pWord1 = node->m_pWord2 = nullptr;
    return node;
}

void NiTPointerAllocator::Deallocate(void* memory)
{
    if (!memory)
        return;
    auto* node = static_cast<NiTPointerNode*>(memory);
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    node->m_pWord1 = nullptr;
    // The freed node goes on the front of the list, so it is the next one handed out.
    node->m_pWord0 = pool.m_pFree;
    pool.m_pFree = node;
    ++pool.m_uiFree;
}

void NiTPointerAllocator::ReleaseBlocks()
{
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    // Every block is freed, including nodes still handed out, so no node from this pool may be
    // used afterwards.
    NiTPointerNode* block = pool.m_pBlocks;
    while (block) {
        NiTPointerNode* next = static_cast<NiTPointerNode*>(block->m_pWord0);
        NiFree(block);
        block = next;
    }
    pool.m_pBlocks = nullptr;
    pool.m_pFree = nullptr;
    pool.m_uiBlocks = 0;
    pool.m_uiFree = 0;
}

uint32_t NiTPointerAllocator::GetBlockCount()
{
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    return pool.m_uiBlocks;
}

uint32_t NiTPointerAllocator::GetFreeNodeCount()
{
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    return pool.m_uiFree;
}

NiCriticalSection& NiTPointerAllocator::GetCriticalSection()
{
    return Pool().m_kLock;
}
