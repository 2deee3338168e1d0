#pragma once

// The render states a shader pass needs, as data: (state, value) entries,
// either saved (the value the device had is remembered and restored after
// the pass) or unsaved (simply set). A state has at most one entry in the
// two lists together. Applying goes through the render-state object, so
// unchanged states cost no device call. Lists and entries come from
// engine-wide pools.

#include <cstdint>

#include "engine/core/system/NiMemObject.h"
#include "sdk/d3d9/d3d9.h"

class NiD3DRenderStateCache;
class NiDX9Renderer;
template <class T>
class NiD3DObjectPool;

class NiD3DRenderStateList : public NiMemObject
{
public:
    struct Entry
    {
        d3d9::D3DRENDERSTATETYPE m_eState = 0;
        uint32_t m_uiValue = 0;
        Entry* m_pkNext = nullptr;
        Entry* m_pkPrev = nullptr;
    };

    NiD3DRenderStateList() = default;
    // A list made with new (not from the pool) gives its entries back.
    ~NiD3DRenderStateList();
    NiD3DRenderStateList(const NiD3DRenderStateList&) = delete;
    NiD3DRenderStateList& operator=(const NiD3DRenderStateList&) = delete;

    static NiD3DRenderStateList* GetFreeRenderStateList();
    // A pooled list goes back with its entries; another is deleted.
    static void ReleaseRenderStateList(NiD3DRenderStateList* pkList);

    void SetRenderState(d3d9::D3DRENDERSTATETYPE eState, uint32_t uiValue, bool bSave);
    bool GetRenderState(d3d9::D3DRENDERSTATETYPE eState, uint32_t& uiValue, bool& bSaved) const;
    void RemoveRenderState(d3d9::D3DRENDERSTATETYPE eState);
    void RemoveAll();

    // Sends the entries through the render-state object; saved entries
    // remember the value they replace. 0.
    uint32_t SetRenderStates();
    // Puts back what saved entries replaced. 0.
    uint32_t RestoreRenderStates();

    uint32_t GetUnsavedCount() const { return m_uiUnsavedCount; }
    uint32_t GetSavedCount() const { return m_uiSavedCount; }
    const Entry* GetUnsavedHead() const { return m_pkUnsaved; }
    const Entry* GetSavedHead() const { return m_pkSaved; }
    bool IsFromPool() const { return m_bFromPool; }

    // Set by the shader system's start-up, cleared by its shut-down.
    static void SetRenderer(NiDX9Renderer* pkRenderer);
    static NiD3DRenderStateCache* GetRenderStateCache() { return ms_pkRenderState; }

    // The pools (made on first use; freed by ShutdownPools, which the
    // library's shut-down calls).
    static NiD3DObjectPool<NiD3DRenderStateList>& GetListPool();
    static NiD3DObjectPool<Entry>& GetEntryPool();
    static void ShutdownPools();

private:
    Entry* Find(d3d9::D3DRENDERSTATETYPE eState, bool& bSaved) const;
    void Unlink(Entry* pkEntry, bool bSaved);
    void LinkHead(Entry* pkEntry, bool bSaved);

    bool m_bFromPool = false;
    uint32_t m_uiUnsavedCount = 0;
    Entry* m_pkUnsaved = nullptr;
    uint32_t m_uiSavedCount = 0;
    Entry* m_pkSaved = nullptr;

    static inline NiDX9Renderer* ms_pkRenderer = nullptr;
    static inline NiD3DRenderStateCache* ms_pkRenderState = nullptr;
};

// A shader pass's texture-stage and sampler states for one stage: 33
// texture-stage slots and 14 sampler slots, each holding a saved or an
// unsaved value. Sampler slot i stands for sampler state i + 1 (slot 13
// for state 0).
class NiD3DStageStateSet : public NiMemObject
{
public:
    static constexpr uint32_t STAGE_SLOTS = 33;
    static constexpr uint32_t SAMPLER_SLOTS = 14;

    static NiD3DStageStateSet* GetFreeStageStateSet();
    // Clears every slot and gives a pooled set back; others are left alone.
    static void ReleaseStageStateSet(NiD3DStageStateSet* pkSet);

    void SetStageState(uint32_t uiState, uint32_t uiValue, bool bSave);
    void SetSamplerState(uint32_t uiSlot, uint32_t uiValue, bool bSave, bool bUseMapValue);
    // The unsaved value first when both are set; false for an empty slot.
    bool GetStageState(uint32_t uiState, uint32_t& uiValue, bool& bSaved) const;
    bool GetSamplerState(uint32_t uiSlot, uint32_t& uiValue, bool& bSaved,
                         bool& bUseMapValue) const;
    void RemoveAllStageStates();
    void RemoveAllSamplerStates();

    uint32_t ApplyStageStates(uint32_t uiStage);
    uint32_t ApplySamplerStates(uint32_t uiSampler);
    // Texture-stage states only below the renderer's stage limit; sampler
    // states always.
    uint32_t Apply(uint32_t uiStage);

    bool IsFromPool() const { return m_bFromPool; }

    static void SetRenderStateCache(NiD3DRenderStateCache* pkCache) { ms_pkRenderState = pkCache; }
    static NiD3DObjectPool<NiD3DStageStateSet>& GetPool();
    static void ShutdownPool();

    // The device sampler state of a slot.
    static uint32_t SamplerStateOfSlot(uint32_t uiSlot) { return uiSlot < 13 ? uiSlot + 1 : 0; }

private:
    struct Slot
    {
        uint32_t m_uiSaved = 0;
        uint32_t m_uiUnsaved = 0;
        bool m_bSaved = false;
        bool m_bUnsaved = false;
        bool m_bUseMapValue = false;

        // A slot holds one kind of value: setting the other kind drops it.
        void Set(uint32_t uiValue, bool bSave)
        {
            (bSave ? m_uiSaved : m_uiUnsaved) = uiValue;
            m_bSaved = bSave;
            m_bUnsaved = !bSave;
        }
    };

    bool m_bFromPool = false;
    Slot m_akStage[STAGE_SLOTS];
    Slot m_akSampler[SAMPLER_SLOTS];

    static inline NiD3DRenderStateCache* ms_pkRenderState = nullptr;
};
