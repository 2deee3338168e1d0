#pragma once
// The engine's lock: re-entrant for the thread that holds it, and it keeps
// the owner's thread id and the nesting depth so that callers (and tests)
// can see who holds it.
#include <atomic>
#include <cstdint>

#include "engine/core/system/NiSystem.h"

class NiCriticalSection
{
public:
    NiCriticalSection() = default;
    NiCriticalSection(const NiCriticalSection&) = delete;
    NiCriticalSection& operator=(const NiCriticalSection&) = delete;

    void Lock()
    {
        const uint32_t self = NiGetCurrentThreadId();
        if (m_owner.load(std::memory_order_relaxed) == self)
        {
            ++m_lockCount;
            return;
        }
        uint32_t expected = 0;
        if (!m_owner.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            LockSlow(self);
        m_lockCount = 1;
    }

    void Unlock()
    {
        if (--m_lockCount == 0)
        {
            // Sequentially consistent, so that a thread that registered as a
            // waiter before this release is always woken.
            m_owner.store(0, std::memory_order_seq_cst);
            if (m_waiters.load(std::memory_order_seq_cst) != 0)
                m_owner.notify_one();
        }
    }

    // Thread id of the holder, 0 when free.
    uint32_t GetOwningThreadID() const { return m_owner.load(std::memory_order_relaxed); }
    // Nesting depth; meaningful only to the holder.
    uint32_t GetCurrentLockCount() const { return m_lockCount; }

private:
    void LockSlow(uint32_t self);

    std::atomic<uint32_t> m_owner{0};
    std::atomic<uint32_t> m_waiters{0};
    uint32_t m_lockCount = 0;
};

// Holds a critical section for the lifetime of a scope.
class NiCriticalSectionLock
{
public:
    explicit NiCriticalSectionLock(NiCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~NiCriticalSectionLock() { m_cs.Unlock(); }
    NiCriticalSectionLock(const NiCriticalSectionLock&) = delete;
    NiCriticalSectionLock& operator=(const NiCriticalSectionLock&) = delete;

private:
    NiCriticalSection& m_cs;
};
