#pragma once
// A pool of objects made a block at a time: taking an object uses the free
// list, and an empty free list makes a new block of the next block size
// (8 at first, doubling each time) whose objects all join the free list.
// Objects go back to the free list; blocks are freed only by
// ReleasePoolBlocks (or the pool's destruction).  The pool takes no lock:
// its owner guards it where threads share it.  In a sanitizer build a free
// object is poisoned, so one used after its release is reported.
#include <cstdint>
#include <new>

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiMemObject.h"
#include "engine/core/system/NiTGrowArray.h"
#include "sdk/crt/poison.h"

template <class T>
class NiTObjectPool : public NiMemObject
{
public:
    static constexpr uint32_t INITIAL_BLOCK_SIZE = 8;

    NiTObjectPool() = default;
    NiTObjectPool(const NiTObjectPool&) = delete;
    NiTObjectPool& operator=(const NiTObjectPool&) = delete;
    ~NiTObjectPool() { ReleasePoolBlocks(); }

    // A free object (null only when no block could be made).  The first
    // free entry is taken and the last one moved into its place.
    T* GetFreeObject()
    {
        if (m_kFree.GetSize() == 0 && !AddBlock())
            return nullptr;
        T* object = m_kFree[0];
        m_kFree.RemoveAtAndFill(0);
        crt::unpoison(object, sizeof(T));
        return object;
    }
    void ReleaseObject(T* object)
    {
        if (!object)
            return;
        crt::poison(object, sizeof(T));
        m_kFree.Add(object);
    }

    // Destroys every object of every block and frees the free list; the
    // pool starts again from blocks of 8.
    void ReleasePoolBlocks()
    {
        m_kFree.FreeStorage();
        Block* block = m_pBlocks;
        while (block)
        {
            Block* next = block->m_pNext;
            crt::unpoison(block->m_pObjects, sizeof(T) * size_t(block->m_uiCount));
            for (uint32_t i = block->m_uiCount; i-- > 0;)
                block->m_pObjects[i].~T();
            NiFree(block->m_pObjects);
            NiFree(block);
            block = next;
        }
        m_pBlocks = nullptr;
        m_uiNextBlockSize = INITIAL_BLOCK_SIZE;
    }

    uint32_t GetFreeCount() const { return m_kFree.GetSize(); }
    uint32_t GetNextBlockSize() const { return m_uiNextBlockSize; }
    uint32_t GetBlockCount() const
    {
        uint32_t n = 0;
        for (const Block* b = m_pBlocks; b; b = b->m_pNext)
            ++n;
        return n;
    }

private:
    struct Block
    {
        T* m_pObjects;
        uint32_t m_uiCount;
        Block* m_pNext;
    };

    bool AddBlock()
    {
        const uint32_t count = m_uiNextBlockSize;
        auto* block = static_cast<Block*>(NiAlloc(sizeof(Block)));
        T* objects = static_cast<T*>(NiAlloc(sizeof(T) * size_t(count)));
        if (!block || !objects)
        {
            NiFree(block);
            NiFree(objects);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
            new (&objects[i]) T();
        *block = Block{objects, count, m_pBlocks};
        m_pBlocks = block;
        for (uint32_t i = 0; i < count; ++i)
            m_kFree.Add(&objects[i]);
        crt::poison(objects, sizeof(T) * size_t(count));
        if (m_uiNextBlockSize <= 0x40000000u)
            m_uiNextBlockSize *= 2;
        return true;
    }

    NiTGrowArray<T*> m_kFree;
    Block* m_pBlocks = nullptr;
    uint32_t m_uiNextBlockSize = INITIAL_BLOCK_SIZE;
};
