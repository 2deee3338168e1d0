#pragma once
// A counting semaphore with a maximum count.  A release that would pass the
// maximum is refused, and the count does not move.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/core/system/NiMemObject.h"

class NiSemaphore : public NiMemObject
{
public:
    explicit NiSemaphore(uint32_t initialCount = 0, uint32_t maxCount = 1)
        : m_uiCount(initialCount > maxCount ? maxCount : initialCount), m_uiMaxCount(maxCount)
    {
    }

    // Releases once; false (and the count unchanged) at the maximum.
    bool Signal()
    {
        {
            std::lock_guard<std::mutex> lock(m_kMutex);
            if (m_uiCount >= m_uiMaxCount)
                return false;
            ++m_uiCount;
        }
        m_kCondition.notify_one();
        return true;
    }
    // Waits without time-out, then takes one count.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_kMutex);
        m_kCondition.wait(lock, [this] { return m_uiCount > 0; });
        --m_uiCount;
    }
    // Takes one count when one is available at once.
    bool TryWait()
    {
        std::lock_guard<std::mutex> lock(m_kMutex);
        if (m_uiCount == 0)
            return false;
        --m_uiCount;
        return true;
    }
    uint32_t GetCount()
    {
        std::lock_guard<std::mutex> lock(m_kMutex);
        return m_uiCount;
    }
    uint32_t GetMaxCount() const { return m_uiMaxCount; }

private:
    std::mutex m_kMutex;
    std::condition_variable m_kCondition;
    uint32_t m_uiCount;
    const uint32_t m_uiMaxCount;
};
