#pragma once

// A pool of small objects of the draw path (state lists, their entries,
// stage state sets): blocks whose size doubles, a free array whose capacity
// doubles. Taking from an empty pool makes a block of the current size
// (objects value-initialised); the object taken is the free array's first,
// whose place the last one fills. Giving back appends unless the object is
// already free. Render thread only.

#include <cstdint>
#include <vector>

template <class T>
class NiD3DObjectPool
{
public:
    explicit NiD3DObjectPool(uint32_t uiFirstBlock)
        : m_uiFirstBlock(uiFirstBlock), m_uiNextBlock(uiFirstBlock)
    {
    }
    ~NiD3DObjectPool() { Clear(); }
    NiD3DObjectPool(const NiD3DObjectPool&) = delete;
    NiD3DObjectPool& operator=(const NiD3DObjectPool&) = delete;

    T* Take()
    {
        if (m_kFree.empty())
        {
            T* pkBlock = new T[m_uiNextBlock]();
            m_kBlocks.push_back(pkBlock);
            Reserve(m_kFree.size() + m_uiNextBlock);
            for (uint32_t i = 0; i < m_uiNextBlock; i++)
                m_kFree.push_back(&pkBlock[i]);
            m_kBlockSizes.push_back(m_uiNextBlock);
            m_uiNextBlock *= 2;
        }
        T* pkObject = m_kFree.front();
        m_kFree.front() = m_kFree.back();
        m_kFree.pop_back();
        return pkObject;
    }

    void Give(T* pkObject)
    {
        if (!pkObject)
            return;
        for (T* pkFree : m_kFree)
            if (pkFree == pkObject)
                return;
        Reserve(m_kFree.size() + 1);
        m_kFree.push_back(pkObject);
    }

    // Frees every block (the objects out of the pool go with them); the
    // next block is the first size again.
    void Clear()
    {
        m_uiNextBlock = m_uiFirstBlock;
        for (T* pkBlock : m_kBlocks)
            delete[] pkBlock;
        m_kBlocks.clear();
        m_kBlockSizes.clear();
        m_kFree.clear();
    }

    uint32_t GetFreeCount() const { return uint32_t(m_kFree.size()); }
    const std::vector<uint32_t>& GetBlockSizes() const { return m_kBlockSizes; }

private:
    // The free array's capacity doubles from 1.
    void Reserve(size_t uiNeeded)
    {
        size_t uiCapacity = m_kFree.capacity() ? m_kFree.capacity() : 1;
        while (uiCapacity < uiNeeded)
            uiCapacity *= 2;
        m_kFree.reserve(uiCapacity);
    }

    std::vector<T*> m_kFree;
    std::vector<T*> m_kBlocks;
    std::vector<uint32_t> m_kBlockSizes;
    uint32_t m_uiFirstBlock;
    uint32_t m_uiNextBlock;
};
