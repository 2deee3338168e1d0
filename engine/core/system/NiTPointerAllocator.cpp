#include "engine/core/system/NiTPointerAllocator.h"

#include "engine/core/system/NiAllocator.h"

namespace
{
struct PoolState
{
    NiTPointerNode* m_pFree = nullptr;
    NiTPointerNode* m_pBlocks = nullptr;
    uint32_t m_uiBlocks = 0;
    uint32_t m_uiFree = 0;
    NiCriticalSection m_kLock;
};

PoolState& Pool()
{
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
    for (uint32_t i = 1; i < NiTPointerAllocator::NODES_PER_BLOCK; ++i)
    {
        block[i].m_pWord0 =
            i + 1 < NiTPointerAllocator::NODES_PER_BLOCK ? &block[i + 1] : pool.m_pFree;
        block[i].m_pWord1 = nullptr;
        block[i].m_pWord2 = nullptr;
    }
    pool.m_pFree = &block[1];
    pool.m_uiFree += NiTPointerAllocator::NODES_PER_BLOCK - 1;
    ++pool.m_uiBlocks;
    return true;
}
} // namespace

namespace
{
struct NodeCache
{
    NiTPointerNode* m_pHead = nullptr;
    uint32_t m_uiCount = 0;
};

thread_local NodeCache* t_pNodeCache __attribute__((tls_model("initial-exec"))) = nullptr;
// Set once the thread's cache is gone (nodes freed by later exit-time
// destructors go straight to the pool).
thread_local bool t_bNodeCacheGone __attribute__((tls_model("initial-exec"))) = false;

void ReturnNodes(NodeCache& cache)
{
    if (!cache.m_pHead)
        return;
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    while (cache.m_pHead)
    {
        NiTPointerNode* node = cache.m_pHead;
        cache.m_pHead = static_cast<NiTPointerNode*>(node->m_pWord0);
        node->m_pWord0 = pool.m_pFree;
        pool.m_pFree = node;
        ++pool.m_uiFree;
    }
    cache.m_uiCount = 0;
}

struct NodeCacheOwner
{
    NodeCache m_kCache;
    ~NodeCacheOwner()
    {
        t_pNodeCache = nullptr;
        t_bNodeCacheGone = true;
        ReturnNodes(m_kCache);
    }
};

NodeCache* ThreadNodeCache()
{
    NodeCache* cache = t_pNodeCache;
    if (!cache && !t_bNodeCacheGone)
    {
        thread_local NodeCacheOwner t_owner;
        t_pNodeCache = cache = &t_owner.m_kCache;
    }
    return cache;
}
} // namespace

void NiTPointerAllocator::FlushThreadCache()
{
    if (t_pNodeCache)
        ReturnNodes(*t_pNodeCache);
}

void* NiTPointerAllocator::Allocate()
{
    if (NodeCache* cache = t_pNodeCache; cache && cache->m_pHead)
    {
        NiTPointerNode* node = cache->m_pHead;
        cache->m_pHead = static_cast<NiTPointerNode*>(node->m_pWord0);
        --cache->m_uiCount;
        node->m_pWord0 = node->m_pWord1 = node->m_pWord2 = nullptr;
        return node;
    }
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    if (!pool.m_pFree && !Grow(pool))
        return nullptr;
    NiTPointerNode* node = pool.m_pFree;
    pool.m_pFree = static_cast<NiTPointerNode*>(node->m_pWord0);
    --pool.m_uiFree;
    node->m_pWord0 = node->m_pWord1 = node->m_pWord2 = nullptr;
    return node;
}

void NiTPointerAllocator::Deallocate(void* memory)
{
    if (!memory)
        return;
    auto* node = static_cast<NiTPointerNode*>(memory);
    NodeCache* cache = ThreadNodeCache();
    if (cache && cache->m_uiCount < THREAD_CACHE_NODES)
    {
        node->m_pWord1 = nullptr;
        node->m_pWord0 = cache->m_pHead;
        cache->m_pHead = node;
        ++cache->m_uiCount;
        return;
    }
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    node->m_pWord1 = nullptr;
    node->m_pWord0 = pool.m_pFree;
    pool.m_pFree = node;
    ++pool.m_uiFree;
}

void NiTPointerAllocator::ReleaseBlocks()
{
    if (t_pNodeCache)
    {
        t_pNodeCache->m_pHead = nullptr;
        t_pNodeCache->m_uiCount = 0;
    }
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    NiTPointerNode* block = pool.m_pBlocks;
    while (block)
    {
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
