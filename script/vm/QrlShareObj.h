#pragma once
// Intrusive reference counting for script values and their containers.  The
// script machine runs on one thread, so the counts are plain integers.
#include <cstdint>
#include <cstdlib>
#include <utility>

class QrlShareObjBase
{
public:
    QrlShareObjBase() = default;
    // A copy is a new object: it starts unshared whatever the source's count.
    QrlShareObjBase(const QrlShareObjBase&) : m_iRefCount(0) {}
    QrlShareObjBase& operator=(const QrlShareObjBase&) { return *this; }
    virtual ~QrlShareObjBase() = default;

    void IncRefCount() { ++m_iRefCount; }
    // Drops one reference and destroys the object when it was the last.
    void DecRefCount()
    {
        if (--m_iRefCount == 0)
            Destroy(this);
    }
    int32_t GetRefCount() const { return m_iRefCount; }

private:
    // A destructor releases what the object holds, which may destroy those
    // values in turn.  A value nested a hundred thousand deep would take as
    // many native frames, so past a small depth the dead objects wait on a
    // per-thread list that the outermost destruction empties in a loop.
    static constexpr int kMaxDestroyDepth = 64;
    struct DestroyState
    {
        int depth;
        int32_t count;
        int32_t capacity;
        QrlShareObjBase** pending;
    };
    static DestroyState& State()
    {
        static thread_local DestroyState s{0, 0, 0, nullptr};
        return s;
    }
    // Out of line: every holder's release and re-pointing stays small enough
    // to be inlined where it is used, and only the last release pays a call.
    [[gnu::noinline]] static void Destroy(QrlShareObjBase* p)
    {
        DestroyState& s = State();
        if (s.depth >= kMaxDestroyDepth)
        {
            Defer(s, p);
            return;
        }
        ++s.depth;
        delete p;
        if (s.depth == 1 && s.count != 0)
            Drain(s);
        --s.depth;
    }
    static void Defer(DestroyState& s, QrlShareObjBase* p)
    {
        if (s.count == s.capacity)
        {
            int32_t cap = s.capacity ? s.capacity * 2 : 256;
            auto* grown = static_cast<QrlShareObjBase**>(
                std::realloc(s.pending, sizeof(QrlShareObjBase*) * size_t(cap)));
            if (!grown)
            {
                // Out of memory for the list: destroy at once rather than leak.
                delete p;
                return;
            }
            s.pending = grown;
            s.capacity = cap;
        }
        s.pending[s.count++] = p;
    }
    // Runs at depth 1, so what these destructions release nests at most
    // kMaxDestroyDepth deep again before it is deferred.
    [[gnu::noinline]] static void Drain(DestroyState& s)
    {
        while (s.count != 0)
            delete s.pending[--s.count];
        std::free(s.pending);
        s.pending = nullptr;
        s.capacity = 0;
    }

    int32_t m_iRefCount = 0;
};

// Holder of one counted reference (possibly null).
template <class T>
class QrlShareObj
{
public:
    QrlShareObj() = default;
    QrlShareObj(std::nullptr_t) {}
    // Takes a new reference to p (which may have been created with count 0).
    QrlShareObj(T* p) : m_p(p)
    {
        if (m_p)
            m_p->IncRefCount();
    }
    QrlShareObj(const QrlShareObj& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->IncRefCount();
    }
    QrlShareObj(QrlShareObj&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    template <class U>
    QrlShareObj(const QrlShareObj<U>& o) : m_p(o.Get())
    {
        if (m_p)
            m_p->IncRefCount();
    }
    ~QrlShareObj() { Release(); }

    QrlShareObj& operator=(const QrlShareObj& o)
    {
        Assign(o.m_p);
        return *this;
    }
    QrlShareObj& operator=(QrlShareObj&& o) noexcept
    {
        if (this != &o)
        {
            T* old = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            if (old)
                old->DecRefCount();
        }
        return *this;
    }
    QrlShareObj& operator=(T* p)
    {
        Assign(p);
        return *this;
    }

    // Equal targets change nothing; otherwise the new target is taken before
    // the old one is released, so assigning a member of the old target is safe.
    void Assign(T* p)
    {
        if (p == m_p)
            return;
        if (p)
            p->IncRefCount();
        T* old = m_p;
        m_p = p;
        if (old)
            old->DecRefCount();
    }
    void Release()
    {
        T* old = m_p;
        m_p = nullptr;
        if (old)
            old->DecRefCount();
    }

    // Takes over a reference to p that the caller holds (no new reference).
    void Adopt(T* p)
    {
        Release();
        m_p = p;
    }
    // Points at p without taking a reference, for a holder that another
    // holder outlives; Forget lets go of it again without releasing.
    void Borrow(T* p) { m_p = p; }
    void Forget() { m_p = nullptr; }
    // Takes a reference to what a borrowing holder points at.
    void Own()
    {
        if (m_p)
            m_p->IncRefCount();
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const QrlShareObj& o) const { return m_p == o.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

private:
    T* m_p = nullptr;
};
