/*
 * Primitive arrays let every copy share one pooled buffer, counted in the buffer itself. Any
 * change first gives the array its own copy of the buffer, so a copy costs one increment until
 * something writes. Strings are such arrays that keep their terminating zero inside the counted
 * size. The list links pooled nodes in a ring through a sentinel stored in the list object. It
 * remembers the last position At reached, and every insertion or erase forgets that position.
 * Share counts are plain integers.
 */
#pragma once
// The small template library under the script machine: shared primitive
// arrays with copy-on-write strings, a circular linked list and the chained
// hash map that holds members.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "script/vm/QrlShareObj.h"
#include "script/vm/VsAlloc.h"

// ---------------------------------------------------------------------------
// Primitive array buffer, shared by every array that copies it.
template <class T>
struct QrlPrimArray
{
    // Elements are moved with memcpy and memmove and never constructed or destroyed, so only
    // trivially copyable types can be stored.
    static_assert(std::is_trivially_copyable_v<T>);
    T* m_pData = nullptr;
    uint32_t m_uiCapacity = 0;
    uint32_t m_uiSize = 0;
    // The holder that creates the buffer counts as its first share; QrlArrayF deletes the buffer
    // when the count reaches 0.
    int32_t m_iShare = 1;

    // The header comes from the value pool too, and the sized delete lets VsObjFreeSized skip
    // reading the prefix for a header of at most 64 bytes.
    VS_POOLED_NEW
    QrlPrimArray() = default;
    // Sharing goes only through m_iShare; a member-wise copy would free m_pData twice.
    QrlPrimArray(const QrlPrimArray&) = delete;
    QrlPrimArray& operator=(const QrlPrimArray&) = delete;
    ~QrlPrimArray() { VsObjFree(m_pData); }

    // Only grows: the first m_uiSize elements move to the new block, and a smaller or equal cap
    // changes nothing.
    void Reserve(uint32_t cap)
    {
        if (cap <= m_uiCapacity)
            return;
        T* d = static_cast<T*>(VsObjAlloc(size_t(cap) * sizeof(T)));
        if (m_uiSize)
            std::memcpy(d, m_pData, m_uiSize * sizeof(T));
        VsObjFree(m_pData);
        m_pData = d;
        m_uiCapacity = cap;
    }
};

// Counted pointer to a primitive buffer: copies share the buffer; anything
// that changes the elements first makes the buffer private.
template <class T, class Buf = QrlPrimArray<T>>
class QrlArrayF
{
public:
    QrlArrayF() = default;
    // A copy shares the buffer and adds one to its count; a null buffer stays null.
    QrlArrayF(const QrlArrayF& o) : m_pBuf(o.m_pBuf)
    {
        if (m_pBuf)
            ++m_pBuf->m_iShare;
    }
    QrlArrayF(QrlArrayF&& o) noexcept : m_pBuf(o.m_pBuf) { o.m_pBuf = nullptr; }
    QrlArrayF& operator=(const QrlArrayF& o)
    {
        // Assigning an array that already shares this buffer leaves the count unchanged.
        if (m_pBuf != o.m_pBuf)
        {
            if (o.m_pBuf)
                ++o.m_pBuf->m_iShare;
            Drop();
            m_pBuf = o.m_pBuf;
        }
        return *this;
    }
    QrlArrayF& operator=(QrlArrayF&& o) noexcept
    {
        // Without this check a self-move would drop the buffer and then keep a null.
        if (this != &o)
        {
            Drop();
            m_pBuf = o.m_pBuf;
            o.m_pBuf = nullptr;
        }
        return *this;
    }
    ~QrlArrayF() { Drop(); }

    uint32_t Size() const { return m_pBuf ? m_pBuf->m_uiSize : 0; }
    uint32_t Capacity() const { return m_pBuf ? m_pBuf->m_uiCapacity : 0; }
    bool HasBuffer() const { return m_pBuf != nullptr; }
    const T* Data() const { return m_pBuf ? m_pBuf->m_pData : nullptr; }
    int32_t ShareCount() const { return m_pBuf ? m_pBuf->m_iShare : 0; }
    // Two arrays without buffers do not count as sharing.
    bool SharesBufferWith(const QrlArrayF& o) const { return m_pBuf && m_pBuf == o.m_pBuf; }

    // Makes the buffer private (and present) and returns its data.
    T* MutableData()
    {
        // A shared buffer is copied here with the same capacity, so the returned pointer is this
        // array's alone.
        MakeUnique();
        return m_pBuf->m_pData;
    }

    // Inserts n elements at pos (pos <= size).  A buffer too small grows to
    // (size + n) * 3 / 2, at least 8.
    void Insert(uint32_t pos, const T* src, uint32_t n)
    {
        // Inserting into a shared buffer first copies it, then shifts the copy, so other holders
        // keep their contents.
        MakeUnique();
        QrlPrimArray<T>* b = m_pBuf;
        uint32_t size = b->m_uiSize;
        if (pos > size)
            pos = size;
        if (b->m_uiCapacity < size + n)
        {
            // Example: size 5, capacity 6, n 2 needs 7 elements, so Grow(7) gives 10 and the gap
            // at pos is left between the copied prefix and suffix.
            uint32_t cap = Grow(size + n);
            T* d = static_cast<T*>(VsObjAlloc(size_t(cap) * sizeof(T)));
            if (pos)
                std::memcpy(d, b->m_pData, pos * sizeof(T));
            if (size > pos)
                std::memcpy(d + pos + n, b->m_pData + pos, (size - pos) * sizeof(T));
            VsObjFree(b->m_pData);
            b->m_pData = d;
            b->m_uiCapacity = cap;
        }
        else if (size > pos)
        {
            // Enough room: the tail from pos moves up by n in place; memmove because the ranges
            // overlap.
            std::memmove(b->m_pData + pos + n, b->m_pData + pos, (size - pos) * sizeof(T));
        }
        if (n)
            std::memcpy(b->m_pData + pos, src, n * sizeof(T));
        b->m_uiSize = size + n;
    }

    // Replaces the whole contents; reallocates (without copying) only when the
    // range does not fit.
    void AssignRange(const T* src, uint32_t n)
    {
        // The contents are about to be replaced, so a shared buffer is not copied; this holder
        // takes a fresh one and gives up its share.
        if (!m_pBuf || m_pBuf->m_iShare != 1)
        {
            Drop();
            m_pBuf = new QrlPrimArray<T>();
        }
        if (m_pBuf->m_uiCapacity < n)
        {
            // The old data is freed first so Reserve has nothing to copy. Example: n 3 gives
            // Grow(3) = 4, raised to 8.
            VsObjFree(m_pBuf->m_pData);
            m_pBuf->m_pData = nullptr;
            m_pBuf->m_uiCapacity = 0;
            m_pBuf->m_uiSize = 0;
            m_pBuf->Reserve(Grow(n));
        }
        if (n)
            std::memmove(m_pBuf->m_pData, src, n * sizeof(T));
        m_pBuf->m_uiSize = n;
    }

    // Shrinking keeps the capacity.
    void Truncate(uint32_t n)
    {
        // A no-op truncation returns before MakeUnique, so it never copies a shared buffer.
        if (n >= Size())
            return;
        MakeUnique();
        m_pBuf->m_uiSize = n;
    }

protected:
    static uint32_t Grow(uint32_t need)
    {
        // Computed in 64 bits so need * 3 cannot wrap; need 7 gives 10, and anything under 6 gives
        // the minimum 8.
        uint32_t cap = uint32_t(uint64_t(need) * 3 / 2);
        return cap < 8 ? 8 : cap;
    }
    void MakeUnique()
    {
        if (!m_pBuf)
        {
            // An array without a buffer gets an empty one with capacity 0.
            m_pBuf = new QrlPrimArray<T>();
            return;
        }
        if (m_pBuf->m_iShare == 1)
            return;
        auto* b = new QrlPrimArray<T>();
        b->Reserve(m_pBuf->m_uiCapacity);
        if (m_pBuf->m_uiSize)
            std::memcpy(b->m_pData, m_pBuf->m_pData, m_pBuf->m_uiSize * sizeof(T));
        b->m_uiSize = m_pBuf->m_uiSize;
        // The count is above 1 here, so this decrement never frees the old buffer.
        --m_pBuf->m_iShare;
        m_pBuf = b;
    }
    void Drop()
    {
        if (m_pBuf && --m_pBuf->m_iShare == 0)
            delete m_pBuf;
        m_pBuf = nullptr;
    }

    QrlPrimArray<T>* m_pBuf = nullptr;
};

// Text whose buffer always ends in one terminating 0 (counted in the size).
// A default string holds only the terminator.
template <class C>
class QrlBasicString : public QrlArrayF<C>
{
    using Base = QrlArrayF<C>;

public:
    using View = std::basic_string_view<C>;

    QrlBasicString()
    {
        C z = 0;
        // The terminator is the only element, so Length is 0.
        Base::Insert(0, &z, 1);
    }
    QrlBasicString(View v) { Assign(v); }
    // A null pointer is treated as the empty string: the buffer holds just the terminator.
    QrlBasicString(const C* s) { Assign(s ? View(s) : View()); }
    QrlBasicString(const C* s, size_t n) { Assign(View(s, n)); }

    // Length without the terminator; -1 for a string without a buffer.
    int32_t Length() const { return Base::HasBuffer() ? int32_t(Base::Size()) - 1 : -1; }
    // A string that has lost its buffer, such as a moved-from one, still yields a terminated empty
    // text.
    const C* c_str() const
    {
        static const C kEmpty[1] = {0};
        return Base::HasBuffer() ? Base::Data() : kEmpty;
    }
    // Both the empty string (Length 0) and one without a buffer (-1) give an empty view.
    View view() const { return Length() > 0 ? View(Base::Data(), size_t(Length())) : View(); }
    std::basic_string<C> str() const { return std::basic_string<C>(view()); }

    void Assign(View v)
    {
        // The source may point into this string's own buffer; copy it first.
        std::basic_string<C> tmp(v);
        // The terminator is added to the copy so AssignRange stores length + 1 elements: "ab"
        // becomes 3.
        tmp.push_back(0);
        Base::AssignRange(tmp.data(), uint32_t(tmp.size()));
    }
    void Append(View v)
    {
        if (v.empty())
            return;
        // Without a buffer Size() - 1 would wrap, so the text is assigned instead.
        if (!Base::HasBuffer())
        {
            Assign(v);
            return;
        }
        // Copied first because Insert may reallocate or copy-on-write the buffer v points into;
        // the text goes in before the terminator, so "ab" plus "c" inserts at 2 and the size
        // becomes 4.
        std::basic_string<C> tmp(v);
        Base::Insert(Base::Size() - 1, tmp.data(), uint32_t(tmp.size()));
    }
    void Append(C c) { Append(View(&c, 1)); }

    // Compared by view, so a string without a buffer equals an empty one.
    bool operator==(const QrlBasicString& o) const { return view() == o.view(); }
    bool operator==(View v) const { return view() == v; }
};

using VsString = QrlBasicString<char>;
using VsWString = QrlBasicString<char16_t>;

// ---------------------------------------------------------------------------
// Circular doubly linked list whose list object is its own sentinel.
template <class T, class A = QrlAllocator<T>>
class QrlList
{
public:
    // The sentinel is a bare NodeBase with no element, so end() must never be dereferenced.
    struct NodeBase
    {
        NodeBase* m_pPrev;
        NodeBase* m_pNext;
    };
    struct Node : NodeBase
    {
        T m_kElem;
        template <class... Args>
        explicit Node(Args&&... a) : NodeBase{nullptr, nullptr}, m_kElem(std::forward<Args>(a)...)
        {
        }
    };

    class iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;
        iterator() = default;
        explicit iterator(NodeBase* n) : m_p(n) {}
        T& operator*() const { return static_cast<Node*>(m_p)->m_kElem; }
        T* operator->() const { return &static_cast<Node*>(m_p)->m_kElem; }
        iterator& operator++()
        {
            m_p = m_p->m_pNext;
            return *this;
        }
        iterator& operator--()
        {
            m_p = m_p->m_pPrev;
            return *this;
        }
        bool operator==(const iterator& o) const { return m_p == o.m_p; }
        bool operator!=(const iterator& o) const { return m_p != o.m_p; }
        NodeBase* node() const { return m_p; }
        iterator operator++(int)
        {
            iterator r = *this;
            m_p = m_p->m_pNext;
            return r;
        }

    private:
        NodeBase* m_p = nullptr;
    };

    // An empty list's sentinel links to itself in both directions.
    QrlList() { m_kHead.m_pPrev = m_kHead.m_pNext = &m_kHead; }
    QrlList(const QrlList& o) : QrlList()
    {
        for (const NodeBase* n = o.m_kHead.m_pNext; n != &o.m_kHead; n = n->m_pNext)
            PushBack(static_cast<const Node*>(n)->m_kElem);
    }
    QrlList& operator=(const QrlList& o)
    {
        if (this != &o)
        {
            // Copy then swap, so an exception while copying leaves this list unchanged.
            QrlList tmp(o);
            Swap(tmp);
        }
        return *this;
    }
    ~QrlList() { Clear(); }

    // The sentinels live inside the list objects, so heads cannot be exchanged as pointers; each
    // first and last node is re-pointed to the other list's sentinel. Both remembered positions
    // are cleared.
    void Swap(QrlList& o)
    {
        m_pLastNode = o.m_pLastNode = nullptr;
        QrlList* lists[2] = {this, &o};
        NodeBase* firsts[2];
        NodeBase* lasts[2];
        // Counts and ends are read before either list changes, because the second pass overwrites
        // both heads.
        size_t counts[2] = {m_uiCount, o.m_uiCount};
        for (int i = 0; i < 2; ++i)
        {
            bool empty = lists[i]->m_uiCount == 0;
            firsts[i] = empty ? nullptr : lists[i]->m_kHead.m_pNext;
            lasts[i] = empty ? nullptr : lists[i]->m_kHead.m_pPrev;
        }
        for (int i = 0; i < 2; ++i)
        {
            QrlList* l = lists[i];
            int j = 1 - i;
            if (!firsts[j])
            {
                l->m_kHead.m_pPrev = l->m_kHead.m_pNext = &l->m_kHead;
            }
            else
            {
                l->m_kHead.m_pNext = firsts[j];
                l->m_kHead.m_pPrev = lasts[j];
                firsts[j]->m_pPrev = &l->m_kHead;
                lasts[j]->m_pNext = &l->m_kHead;
            }
            l->m_uiCount = static_cast<uint32_t>(counts[j]);
        }
    }

    size_t Size() const { return m_uiCount; }
    bool Empty() const { return m_uiCount == 0; }
    iterator begin() { return iterator(m_kHead.m_pNext); }
    iterator end() { return iterator(&m_kHead); }
    iterator begin() const { return iterator(const_cast<NodeBase*>(m_kHead.m_pNext)); }
    iterator end() const { return iterator(const_cast<NodeBase*>(&m_kHead)); }
    // Front and Back require a non-empty list; on an empty one they cast the sentinel.
    T& Front() { return static_cast<Node*>(m_kHead.m_pNext)->m_kElem; }
    T& Back() { return static_cast<Node*>(m_kHead.m_pPrev)->m_kElem; }

    // Element at index; null when out of range.  The walk starts from the
    // nearest of the two ends and the last position reached, so reading a
    // list in order costs one step per element.
    T* At(size_t index)
    {
        if (index >= m_uiCount)
            return nullptr;
        if (m_pLastNode && index == size_t(m_uiLastIndex) + 1)
        {
            // The next one after the last read: the usual loop over a list.
            m_pLastNode = m_pLastNode->m_pNext;
            m_uiLastIndex = static_cast<uint32_t>(index);
            return &static_cast<Node*>(m_pLastNode)->m_kElem;
        }
        NodeBase* n;
        size_t at;
        // Starts from the front when the index is nearer to it than to the back.
        if (index < m_uiCount - 1 - index)
        {
            n = m_kHead.m_pNext;
            at = 0;
        }
        else
        {
            n = m_kHead.m_pPrev;
            at = m_uiCount - 1;
        }
        if (m_pLastNode)
        {
            const size_t fromLast =
                index > m_uiLastIndex ? index - m_uiLastIndex : m_uiLastIndex - index;
            const size_t fromEnd = index > at ? index - at : at - index;
            if (fromLast < fromEnd)
            {
                n = m_pLastNode;
                at = m_uiLastIndex;
            }
        }
        for (; at < index; ++at)
            n = n->m_pNext;
        for (; at > index; --at)
            n = n->m_pPrev;
        m_pLastNode = n;
        m_uiLastIndex = static_cast<uint32_t>(index);
        return &static_cast<Node*>(n)->m_kElem;
    }

    iterator InsertBefore(iterator pos, const T& v)
    {
        // The count is kept in 32 bits, so insertion refuses once it is full.
        if (m_uiCount == UINT32_MAX)
            throw std::length_error("QrlList: too many elements");
        Node* n = MakeNode(v);
        // Insertion shifts later indexes, so the remembered position no longer matches its index.
        m_pLastNode = nullptr;
        NodeBase* at = pos.node();
        n->m_pNext = at;
        n->m_pPrev = at->m_pPrev;
        at->m_pPrev->m_pNext = n;
        at->m_pPrev = n;
        ++m_uiCount;
        return iterator(n);
    }
    void PushBack(const T& v) { InsertBefore(end(), v); }
    void PushFront(const T& v) { InsertBefore(begin(), v); }

    iterator Erase(iterator pos)
    {
        // pos must be a real node; erasing end() would unlink the sentinel.
        NodeBase* n = pos.node();
        NodeBase* next = n->m_pNext;
        n->m_pPrev->m_pNext = next;
        next->m_pPrev = n->m_pPrev;
        --m_uiCount;
        m_pLastNode = nullptr;
        // Unlinked before the element is destroyed, so a destructor that reaches
        // back into this list sees a consistent list.
        DestroyNode(static_cast<Node*>(n));
        return iterator(next);
    }
    void PopBack()
    {
        // Popping an empty list does nothing.
        if (m_uiCount)
            Erase(iterator(m_kHead.m_pPrev));
    }
    void PopFront()
    {
        if (m_uiCount)
            Erase(iterator(m_kHead.m_pNext));
    }
    void Clear()
    {
        while (m_uiCount)
            Erase(begin());
    }

private:
    using NodeAlloc = typename std::allocator_traits<A>::template rebind_alloc<Node>;
    // Nodes come from the value pool through the rebound allocator and are built in place with
    // placement new.
    Node* MakeNode(const T& v)
    {
        NodeAlloc a;
        Node* n = a.allocate(1);
        new (n) Node(v);
        return n;
    }
    void DestroyNode(Node* n)
    {
        NodeAlloc a;
        n->~Node();
        a.deallocate(n, 1);
    }

    // The counts are 32-bit so that a list value still fits the value pool's
    // small blocks with the remembered position.
    NodeBase m_kHead;
    // m_uiLastIndex is meaningful only while m_pLastNode is non-null.
    uint32_t m_uiCount = 0;
    // The position the last At reached; null after any change of the list.
    uint32_t m_uiLastIndex = 0;
    NodeBase* m_pLastNode = nullptr;
};
