#include "engine/core/system/NiCriticalSection.h"

#include <thread>

void NiCriticalSection::LockSlow(uint32_t self)
{
    // Spin briefly: pool and string-table sections are held for a few
    // instructions, so sleeping at once would cost more than it saves.
    for (int spin = 0; spin < 64; ++spin)
    {
        uint32_t expected = 0;
        if (m_owner.load(std::memory_order_relaxed) == 0 &&
            m_owner.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                          std::memory_order_relaxed))
            return;
        std::this_thread::yield();
    }
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    for (;;)
    {
        uint32_t expected = 0;
        if (m_owner.compare_exchange_strong(expected, self, std::memory_order_seq_cst))
            break;
        if (expected != 0)
            m_owner.wait(expected, std::memory_order_relaxed);
    }
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
}
