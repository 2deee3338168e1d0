/*
 * Keeps a doubly linked list whose elements are stored in place inside three-word nodes taken from
 * NiTPointerAllocator. Each node holds next, previous and one element of at most pointer size.
 * Insertions construct a node, link it and count it. Removals unlink the node, fix the head or
 * tail when it sat at an end, destroy the element and give the node back to the pool. Positions
 * are raw node pointers, so a position stays valid until its own node is removed, and null marks
 * both an empty list and the end of a walk.
 */
#pragma once
// Doubly linked lists whose nodes come from the shared node pool.
// NiTPointerList holds plain values or raw pointers; NiTObjectList holds
// NiPointer elements (a reference on each).  A position is a node; null is
// "no position".
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/core/system/NiMemObject.h"
#include "engine/core/system/NiTPointerAllocator.h"

using NiTListIterator = void*;

template <class T>
class NiTListBase : public NiMemObject
{
    // The element is built in a node's single pointer-sized slot, so a larger or more strictly
    // aligned T could not fit the pool's fixed node size.
    static_assert(sizeof(T) <= sizeof(void*) && alignof(T) <= alignof(void*),
                  "list elements must fit a node word");

public:
    NiTListBase() = default;
    // Copying is refused because two lists would then share the same nodes and each would destroy
    // and free them.
    NiTListBase(const NiTListBase&) = delete;
    NiTListBase& operator=(const NiTListBase&) = delete;
    virtual ~NiTListBase() { RemoveAll(); }

    uint32_t GetSize() const { return m_uiCount; }
    bool IsEmpty() const { return m_uiCount == 0; }

    NiTListIterator GetHeadPos() const { return m_pHead; }
    NiTListIterator GetTailPos() const { return m_pTail; }
    NiTListIterator GetNextPos(NiTListIterator pos) const
    {
        return pos ? Node(pos)->m_pNext : nullptr;
    }
    NiTListIterator GetPrevPos(NiTListIterator pos) const
    {
        return pos ? Node(pos)->m_pPrev : nullptr;
    }
    const T& Get(NiTListIterator pos) const { return *Node(pos)->Element(); }
    T& Get(NiTListIterator pos) { return *Node(pos)->Element(); }
    // The element at the position; the position moves to the next node.
    T GetNext(NiTListIterator& pos) const
    {
        ListNode* node = Node(pos);
        pos = node->m_pNext;
        return *node->Element();
    }
    T GetPrev(NiTListIterator& pos) const
    {
        ListNode* node = Node(pos);
        pos = node->m_pPrev;
        return *node->Element();
    }
    // An empty list yields a value-initialized T (null for pointers), so a null result cannot tell
    // an empty list from a stored null.
    T GetHead() const { return m_pHead ? *m_pHead->Element() : T(); }
    T GetTail() const { return m_pTail ? *m_pTail->Element() : T(); }

    // Insertions return the new node's position, or null when no node could
    // be had.
    NiTListIterator AddHead(const T& element)
    {
        ListNode* node = NewNode(element);
        if (!node)
            return nullptr;
        node->m_pPrev = nullptr;
        node->m_pNext = m_pHead;
        if (m_pHead)
            m_pHead->m_pPrev = node;
        else
            m_pTail = node;
        m_pHead = node;
        ++m_uiCount;
        return node;
    }
    NiTListIterator InsertFront(const T& element) { return AddHead(element); }
    NiTListIterator AddTail(const T& element)
    {
        ListNode* node = NewNode(element);
        if (!node)
            return nullptr;
        node->m_pNext = nullptr;
        node->m_pPrev = m_pTail;
        if (m_pTail)
            m_pTail->m_pNext = node;
        else
            m_pHead = node;
        m_pTail = node;
        ++m_uiCount;
        return node;
    }
    NiTListIterator InsertBefore(NiTListIterator pos, const T& element)
    {
        // A null position counts as the head, so InsertBefore with null prepends while InsertAfter
        // with null appends.
        if (!pos || pos == m_pHead)
            return AddHead(element);
        ListNode* at = Node(pos);
        ListNode* node = NewNode(element);
        if (!node)
            return nullptr;
        node->m_pNext = at;
        node->m_pPrev = at->m_pPrev;
        // Because pos is not the head, its previous node exists, so this link needs no null check.
        at->m_pPrev->m_pNext = node;
        at->m_pPrev = node;
        ++m_uiCount;
        return node;
    }
    NiTListIterator InsertAfter(NiTListIterator pos, const T& element)
    {
        if (!pos || pos == m_pTail)
            return AddTail(element);
        ListNode* at = Node(pos);
        ListNode* node = NewNode(element);
        if (!node)
            return nullptr;
        node->m_pPrev = at;
        node->m_pNext = at->m_pNext;
        at->m_pNext->m_pPrev = node;
        at->m_pNext = node;
        ++m_uiCount;
        return node;
    }

    // The search starts at start itself, not after it; to find the next match after a hit, pass
    // GetNextPos of that hit. Elements are compared with operator==.
    NiTListIterator FindPos(const T& element, NiTListIterator start = nullptr) const
    {
        for (ListNode* n = start ? Node(start) : m_pHead; n; n = n->m_pNext)
            if (*n->Element() == element)
                return n;
        return nullptr;
    }

    // Unlinks the node at the position; the position moves to the node that
    // followed it.  Returns the removed element.
    T RemovePos(NiTListIterator& pos)
    {
        ListNode* node = Node(pos);
        if (!node)
            return T();
        // The position advances before the node is freed, which lets a caller remove while walking
        // forward with the same position variable.
        pos = node->m_pNext;
        if (node->m_pPrev)
            node->m_pPrev->m_pNext = node->m_pNext;
        else
            m_pHead = node->m_pNext;
        if (node->m_pNext)
            node->m_pNext->m_pPrev = node->m_pPrev;
        else
            m_pTail = node->m_pPrev;
        --m_uiCount;
        // The element is moved out before DeleteNode runs its destructor, so a smart-pointer
        // element keeps its reference in the returned value.
        T element = std::move(*node->Element());
        DeleteNode(node);
        return element;
    }
    // Removes the first node holding the element; returns it (null/zero
    // when absent).
    T Remove(const T& element)
    {
        NiTListIterator pos = FindPos(element);
        return pos ? RemovePos(pos) : T();
    }
    T RemoveHead()
    {
        NiTListIterator pos = m_pHead;
        return RemovePos(pos);
    }
    T RemoveTail()
    {
        NiTListIterator pos = m_pTail;
        return RemovePos(pos);
    }
    void RemoveAll()
    {
        // Nodes are freed without relinking because the whole chain is dropped; head, tail and
        // count are reset after the loop.
        ListNode* n = m_pHead;
        while (n)
        {
            ListNode* next = n->m_pNext;
            DeleteNode(n);
            n = next;
        }
        m_pHead = m_pTail = nullptr;
        m_uiCount = 0;
    }
    void FreeAllNodes() { RemoveAll(); }

protected:
    struct ListNode
    {
        ListNode* m_pNext;
        ListNode* m_pPrev;
        alignas(void*) unsigned char m_element[sizeof(void*)];
        T* Element() { return std::launder(reinterpret_cast<T*>(m_element)); }
    };
    static_assert(sizeof(ListNode) == sizeof(NiTPointerNode));

    static ListNode* Node(NiTListIterator pos) { return static_cast<ListNode*>(pos); }

    static ListNode* NewNode(const T& element)
    {
        // The pool hands back a node with its words nulled; only the element slot is constructed
        // here, and a failed allocation constructs nothing.
        auto* node = static_cast<ListNode*>(NiTPointerAllocator::Allocate());
        if (node)
            new (node->m_element) T(element);
        return node;
    }
    static void DeleteNode(ListNode* node)
    {
        // Destroying the element first releases whatever it owns, such as the reference of an
        // NiPointer element, before the memory returns to the pool.
        node->Element()->~T();
        node->m_pNext = node->m_pPrev = nullptr;
        NiTPointerAllocator::Deallocate(node);
    }

    ListNode* m_pHead = nullptr;
    ListNode* m_pTail = nullptr;
    uint32_t m_uiCount = 0;
};

template <class T>
class NiTPointerList : public NiTListBase<T>
{
};

// T is the smart-pointer type.
template <class T>
class NiTObjectList : public NiTListBase<T>
{
};
