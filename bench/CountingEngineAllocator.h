/*
 * Wraps the engine's standard allocator so a benchmark can count how often the engine asks for
 * memory. Every override forwards to the inner NiStandardAllocator, and only Allocate and
 * Reallocate add to the public counter, so frees and tracking calls leave it unchanged.
 * EngineAllocator builds the counting allocator on its first call, puts it in the engine options
 * before starting the engine, and returns that same object on every later call.
 */
#pragma once
// The engine allocator of a benchmark program, counting its allocations and
// reallocations, installed by starting the engine on first use. Include
// from one source of a benchmark program (with bench/CountingNew.h for the
// global allocation functions).
#include <atomic>

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiEngineStartup.h"
#include "engine/core/system/NiStandardAllocator.h"

// The engine allocator, counting its allocations.
class CountingAllocator : public NiAllocator
{
public:
    void* Allocate(size_t& size, size_t& alignment, NiMemEventType type, bool accurate,
                   const char* file, int line, const char* function) override
    {
        // Relaxed ordering is enough because the counter orders no other data; it is only a tally.
        m_uiAllocations.fetch_add(1, std::memory_order_relaxed);
        return m_kInner.Allocate(size, alignment, type, accurate, file, line, function);
    }
    void Deallocate(void* memory, NiMemEventType type, size_t size) override
    {
        m_kInner.Deallocate(memory, type, size);
    }
    void* Reallocate(void* memory, size_t& size, size_t& alignment, NiMemEventType type,
                     bool accurate, size_t current, const char* file, int line,
                     const char* function) override
    {
        // Counted like Allocate, so the tally also shows existing blocks being grown or moved.
        m_uiAllocations.fetch_add(1, std::memory_order_relaxed);
        return m_kInner.Reallocate(memory, size, alignment, type, accurate, current, file, line,
                                   function);
    }
    bool TrackAllocation(const void* p, size_t s, NiMemEventType t, const char* f, int l,
                         const char* fn) override
    {
        return m_kInner.TrackAllocation(p, s, t, f, l, fn);
    }
    bool TrackDeallocation(const void* p, NiMemEventType t) override
    {
        return m_kInner.TrackDeallocation(p, t);
    }
    bool Mark(const void* p, size_t s, uint32_t m) override { return m_kInner.Mark(p, s, m); }
    void Initialize() override { m_kInner.Initialize(); }
    void Shutdown() override { m_kInner.Shutdown(); }
    bool CheckAddress(const void* p) override { return m_kInner.CheckAddress(p); }

    // Public so benchmark code can read or reset the tally directly.
    std::atomic<long> m_uiAllocations{0};

private:
    NiStandardAllocator m_kInner;
};

inline CountingAllocator& EngineAllocator()
{
    // A function-local static is initialised once, even if the first calls race, so the engine is
    // started at most once per program.
    static CountingAllocator* s_pkAllocator = []
    {
        auto* pkAllocator = new CountingAllocator;
        auto* pkOptions = new NiEngineOptions;
        pkOptions->m_pAllocator = pkAllocator;
        NiRegisterMainLibrary();
        NiEngineStartup(pkOptions);
        return pkAllocator;
    }();
    return *s_pkAllocator;
}
