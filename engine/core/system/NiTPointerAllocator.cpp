/*
 * Hands out three-word nodes from a process-wide pool guarded by one critical section, with a
 * per-thread cache in front of it. Allocate takes from the calling thread's cache when that cache
 * has nodes; otherwise it locks the pool and grows it by a block when the free list is empty.
 * Deallocate fills the thread's cache up to THREAD_CACHE_NODES and sends any further node to the
 * pool. A thread's cache is made on its first Deallocate and handed back to the pool when the
 * thread ends or FlushThreadCache is called.
 */
#include "engine/core/system/NiTPointerAllocator.h"

#include "engine/core/system/NiAllocator.h"
#include "sdk/crt/poison.h"

// In a sanitizer build a node is poisoned while it is free (in the pool or a
// thread's cache), and so is each block's first node; the pool opens exactly
// the link word it reads or writes.

namespace
{
constexpr size_t kBlockBytes = sizeof(NiTPointerNode) * NiTPointerAllocator::NODES_PER_BLOCK;

inline NiTPointerNode* NextOf(const NiTPointerNode* node)
{
    // Reads a free node's link through peek, since the node itself stays poisoned.
    return crt::peek<NiTPointerNode*>(&node->m_pWord0);
}

// Puts a node on a free list: it is cleared, poisoned and linked.
inline void PushFree(NiTPointerNode*& head, NiTPointerNode* node)
{
    node->m_pWord1 = nullptr;
    crt::poison(node, sizeof(*node));
    // The link is written through poke after poisoning, so a free node's memory stays marked as
    // free even though it carries the list.
    crt::poke(&node->m_pWord0, head);
    head = node;
}

// Takes the first node of a free list and opens it for its user.
inline NiTPointerNode* PopFree(NiTPointerNode*& head)
{
    NiTPointerNode* node = head;
    head = NextOf(node);
    crt::unpoison(node, sizeof(*node));
    node->m_pWord0 = node->m_pWord1 = node->m_pWord2 = nullptr;
    return node;
}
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
    auto* block = static_cast<NiTPointerNode*>(NiAlloc(kBlockBytes));
    if (!block)
        return false;
    // Node 0 is never handed out: its first word chains the block onto the list of blocks that
    // ReleaseBlocks walks.
    block[0].m_pWord0 = pool.m_pBlocks;
    block[0].m_pWord1 = nullptr;
    block[0].m_pWord2 = nullptr;
    pool.m_pBlocks = block;
    for (uint32_t i = 1; i < NiTPointerAllocator::NODES_PER_BLOCK; ++i)
    {
        // Nodes 1 to 2047 are chained in address order, and the last one links to the existing
        // free list, so the new block goes in front of it.
        block[i].m_pWord0 =
            i + 1 < NiTPointerAllocator::NODES_PER_BLOCK ? &block[i + 1] : pool.m_pFree;
        block[i].m_pWord1 = nullptr;
        block[i].m_pWord2 = nullptr;
    }
    crt::poison(block, kBlockBytes);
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
        cache.m_pHead = NextOf(node);
        crt::poke(&node->m_pWord0, pool.m_pFree);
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
        // The pointer and flag are set before the nodes are returned, so any later Deallocate on
        // this thread bypasses the dead cache.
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
        // The function-local thread_local owner is constructed on first use, so its destructor
        // runs at thread exit and returns the cached nodes.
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
    // Only an existing cache is read here; a thread that has never freed a node has no cache and
    // goes straight to the pool.
    if (NodeCache* cache = t_pNodeCache; cache && cache->m_pHead)
    {
        --cache->m_uiCount;
        return PopFree(cache->m_pHead);
    }
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    if (!pool.m_pFree && !Grow(pool))
        return nullptr;
    --pool.m_uiFree;
    return PopFree(pool.m_pFree);
}

void NiTPointerAllocator::Deallocate(void* memory)
{
    if (!memory)
        return;
    auto* node = static_cast<NiTPointerNode*>(memory);
    NodeCache* cache = ThreadNodeCache();
    if (cache && cache->m_uiCount < THREAD_CACHE_NODES)
    {
        PushFree(cache->m_pHead, node);
        ++cache->m_uiCount;
        return;
    }
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    PushFree(pool.m_pFree, node);
    ++pool.m_uiFree;
}

void NiTPointerAllocator::ReleaseBlocks()
{
    if (t_pNodeCache)
    {
        // Only the calling thread's cache is emptied; its nodes lie inside the blocks freed below.
        t_pNodeCache->m_pHead = nullptr;
        t_pNodeCache->m_uiCount = 0;
    }
    PoolState& pool = Pool();
    NiCriticalSectionLock lock(pool.m_kLock);
    NiTPointerNode* block = pool.m_pBlocks;
    while (block)
    {
        NiTPointerNode* next = NextOf(block);
        crt::unpoison(block, kBlockBytes);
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
