#pragma once

// Deferred work. A task manager, when one is installed and enabled, may take
// a task and run it on another thread; whoever hands it a task runs the work
// itself when none takes it. Tasks that are made often come from a pool of
// the owning library and go back to it when released.

#include "engine/core/object/NiObject.h"
#include "engine/core/system/NiCriticalSection.h"

#include <cstdint>
#include <vector>

class NiTask : public NiObject
{
    NiDeclareRTTI;

public:
    enum TaskStatus : uint32_t
    {
        IDLE = 0,
        PENDING = 1,
        RUNNING = 2,
        COMPLETED = 3
    };

    // Does the work (and releases the task when it is done with it).
    virtual void DoTask() = 0;
    // Drops what the task holds and gives it back to its owner; true when it
    // went back.
    virtual bool Release() = 0;

    TaskStatus GetStatus() const { return m_eStatus; }
    void SetStatus(TaskStatus eStatus) { m_eStatus = eStatus; }

protected:
    TaskStatus m_eStatus = IDLE;
};

class NiTaskManager : public NiObject
{
    NiDeclareRTTI;

public:
    virtual bool IsEnabled() const = 0;
    // True when the manager took the task; it then runs it later.
    virtual bool AddTask(NiTask* pkTask, uint32_t uiGroup) = 0;

    // The engine-wide manager; none unless a program installs one.
    static NiTaskManager* GetManager() { return ms_pkManager; }
    static void SetManager(NiTaskManager* pkManager) { ms_pkManager = pkManager; }

private:
    static inline NiTaskManager* ms_pkManager = nullptr;
};

// A pool of tasks of one class. It grows in blocks whose size doubles each
// time (starting at the block size given) and keeps every task it made
// until it is destroyed; tasks are handed out and returned under the given
// lock, which may be taken again by the thread that holds it.
template <class T>
class NiTaskPool
{
public:
    NiTaskPool(NiCriticalSection& kLock, uint32_t uiBlockSize)
        : m_kLock(kLock), m_uiBlockSize(uiBlockSize ? uiBlockSize : 1)
    {
    }
    NiTaskPool(const NiTaskPool&) = delete;
    NiTaskPool& operator=(const NiTaskPool&) = delete;

    T* Take()
    {
        NiCriticalSectionLock kGuard(m_kLock);
        if (m_kFree.empty())
        {
            for (uint32_t i = 0; i < m_uiBlockSize; i++)
            {
                m_kAll.push_back(new T);
                m_kFree.push_back(m_kAll.back());
            }
            m_uiBlockSize *= 2;
        }
        T* pkTask = m_kFree.front();
        m_kFree.front() = m_kFree.back();
        m_kFree.pop_back();
        return pkTask;
    }
    void Return(T* pkTask)
    {
        if (!pkTask)
            return;
        NiCriticalSectionLock kGuard(m_kLock);
        for (T* pk : m_kFree)
            if (pk == pkTask)
                return;
        m_kFree.push_back(pkTask);
    }
    size_t GetTaskCount() const { return m_kAll.size(); }
    size_t GetFreeCount() const { return m_kFree.size(); }
    uint32_t GetBlockSize() const { return m_uiBlockSize; }

private:
    NiCriticalSection& m_kLock;
    uint32_t m_uiBlockSize;
    std::vector<NiPointer<T>> m_kAll;
    std::vector<T*> m_kFree;
};
