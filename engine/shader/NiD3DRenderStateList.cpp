/*
 * Pools render-state lists, their entries and stage-state sets, and applies them through the
 * renderer's render-state cache. A list keeps each state in one of two doubly linked lists,
 * unsaved or saved, and pushes new entries at the head. SetRenderStates sends both lists to the
 * cache and, for saved entries, records the value each one replaced, so that RestoreRenderStates
 * can write it back after the pass. SetRenderer, and SetRenderStateCache for stage sets, must run
 * before applying, because every apply call does nothing while its cache pointer is null.
 * Stage-state sets hold fixed slot arrays and write whichever value a slot holds to the given
 * stage or sampler.
 */
#include "engine/shader/NiD3DRenderStateList.h"

#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DObjectPool.h"

using namespace d3d9;

// ---------------------------------------------------------------- pools

NiD3DObjectPool<NiD3DRenderStateList>& NiD3DRenderStateList::GetListPool()
{
    // The function-local static is built on first call, so the pool exists before the first Take
    // no matter which static initialisers run first.
    static NiD3DObjectPool<NiD3DRenderStateList> s_kPool(8);
    return s_kPool;
}

NiD3DObjectPool<NiD3DRenderStateList::Entry>& NiD3DRenderStateList::GetEntryPool()
{
    static NiD3DObjectPool<Entry> s_kPool(16);
    return s_kPool;
}

// Both pools are cleared here, so no list or entry taken from them may be used after this call.
void NiD3DRenderStateList::ShutdownPools()
{
    GetListPool().Clear();
    GetEntryPool().Clear();
}

NiD3DObjectPool<NiD3DStageStateSet>& NiD3DStageStateSet::GetPool()
{
    static NiD3DObjectPool<NiD3DStageStateSet> s_kPool(8);
    return s_kPool;
}

void NiD3DStageStateSet::ShutdownPool()
{
    GetPool().Clear();
}

// ---------------------------------------------------------------- lists

void NiD3DRenderStateList::SetRenderer(NiDX9Renderer* pkRenderer)
{
    ms_pkRenderer = pkRenderer;
    // The cache is looked up once. A null renderer clears both pointers, which turns
    // SetRenderStates and RestoreRenderStates into no-ops.
    ms_pkRenderState = pkRenderer ? pkRenderer->GetRenderState() : nullptr;
}

NiD3DRenderStateList::~NiD3DRenderStateList()
{
    // Pooled lists die with their block (at shut-down), entries and all.
    if (!m_bFromPool)
        RemoveAll();
}

NiD3DRenderStateList* NiD3DRenderStateList::GetFreeRenderStateList()
{
    NiD3DRenderStateList* pkList = GetListPool().Take();
    // The flag makes ReleaseRenderStateList give the list back to the pool instead of deleting it,
    // and it makes the destructor skip RemoveAll.
    pkList->m_bFromPool = true;
    return pkList;
}

void NiD3DRenderStateList::ReleaseRenderStateList(NiD3DRenderStateList* pkList)
{
    if (!pkList)
        return;
    // Entries go back to the entry pool before the list is recycled or deleted, so a reused list
    // always starts empty.
    pkList->RemoveAll();
    if (pkList->m_bFromPool)
        GetListPool().Give(pkList);
    else
        delete pkList;
}

NiD3DRenderStateList::Entry* NiD3DRenderStateList::Find(D3DRENDERSTATETYPE eState,
                                                        bool& bSaved) const
{
    // Linear search of both lists. Since a state sits in at most one of them, the first match is
    // the only one. bSaved is written only on a hit.
    for (Entry* pkEntry = m_pkUnsaved; pkEntry; pkEntry = pkEntry->m_pkNext)
        if (pkEntry->m_eState == eState)
        {
            bSaved = false;
            return pkEntry;
        }
    for (Entry* pkEntry = m_pkSaved; pkEntry; pkEntry = pkEntry->m_pkNext)
        if (pkEntry->m_eState == eState)
        {
            bSaved = true;
            return pkEntry;
        }
    return nullptr;
}

void NiD3DRenderStateList::Unlink(Entry* pkEntry, bool bSaved)
{
    // A reference to the head member, so unlinking the first entry moves the right list's head.
    Entry*& pkHead = bSaved ? m_pkSaved : m_pkUnsaved;
    if (pkEntry->m_pkPrev)
        pkEntry->m_pkPrev->m_pkNext = pkEntry->m_pkNext;
    else
        pkHead = pkEntry->m_pkNext;
    if (pkEntry->m_pkNext)
        pkEntry->m_pkNext->m_pkPrev = pkEntry->m_pkPrev;
    // Links are cleared so the entry can be relinked or pooled without stale neighbours.
    pkEntry->m_pkNext = pkEntry->m_pkPrev = nullptr;
    (bSaved ? m_uiSavedCount : m_uiUnsavedCount)--;
}

void NiD3DRenderStateList::LinkHead(Entry* pkEntry, bool bSaved)
{
    Entry*& pkHead = bSaved ? m_pkSaved : m_pkUnsaved;
    pkEntry->m_pkPrev = nullptr;
    // Pushing at the head keeps insertion O(1). Lists therefore run newest first, and that is the
    // order SetRenderStates sends them in.
    pkEntry->m_pkNext = pkHead;
    if (pkHead)
        pkHead->m_pkPrev = pkEntry;
    pkHead = pkEntry;
    (bSaved ? m_uiSavedCount : m_uiUnsavedCount)++;
}

void NiD3DRenderStateList::SetRenderState(D3DRENDERSTATETYPE eState, uint32_t uiValue, bool bSave)
{
    bool bSaved = false;
    Entry* pkEntry = Find(eState, bSaved);
    if (pkEntry)
    {
        pkEntry->m_uiValue = uiValue;
        // An existing entry changes lists only when its kind changes. Example: setting state S
        // with value 1 unsaved, then value 0 saved, leaves one entry with value 0 at the head of
        // the saved list. The unsaved count goes from 1 to 0 and the saved count from 0 to 1.
        if (bSaved != bSave)
        {
            Unlink(pkEntry, bSaved);
            LinkHead(pkEntry, bSave);
        }
        return;
    }
    // A new entry's links are set by LinkHead, so only the state and value need filling.
    pkEntry = GetEntryPool().Take();
    pkEntry->m_eState = eState;
    pkEntry->m_uiValue = uiValue;
    LinkHead(pkEntry, bSave);
}

bool NiD3DRenderStateList::GetRenderState(D3DRENDERSTATETYPE eState, uint32_t& uiValue,
                                          bool& bSaved) const
{
    // On a miss, uiValue and bSaved are left as the caller passed them.
    const Entry* pkEntry = Find(eState, bSaved);
    if (!pkEntry)
        return false;
    uiValue = pkEntry->m_uiValue;
    return true;
}

void NiD3DRenderStateList::RemoveRenderState(D3DRENDERSTATETYPE eState)
{
    bool bSaved = false;
    // A state with no entry is ignored.
    if (Entry* pkEntry = Find(eState, bSaved))
    {
        Unlink(pkEntry, bSaved);
        GetEntryPool().Give(pkEntry);
    }
}

void NiD3DRenderStateList::RemoveAll()
{
    // The range loop copies each head pointer, so walking moves a local copy. The members are
    // reset after both lists are returned.
    for (Entry* pkHead : {m_pkUnsaved, m_pkSaved})
        while (pkHead)
        {
            Entry* pkNext = pkHead->m_pkNext;
            pkHead->m_pkNext = pkHead->m_pkPrev = nullptr;
            GetEntryPool().Give(pkHead);
            pkHead = pkNext;
        }
    m_pkUnsaved = m_pkSaved = nullptr;
    m_uiUnsavedCount = m_uiSavedCount = 0;
}

uint32_t NiD3DRenderStateList::SetRenderStates()
{
    NiD3DRenderStateCache* pkCache = ms_pkRenderState;
    if (!pkCache)
        return 0;
    // Unsaved entries are handed to the cache as plain sets, with nothing recorded for restore.
    for (Entry* pkEntry = m_pkUnsaved; pkEntry; pkEntry = pkEntry->m_pkNext)
        pkCache->SetRenderState(pkEntry->m_eState, pkEntry->m_uiValue);
    for (Entry* pkEntry = m_pkSaved; pkEntry; pkEntry = pkEntry->m_pkNext)
    {
        NiD3DRenderStateCache::Entry* pkCached = pkCache->GetRenderStateEntry(pkEntry->m_eState);
        // States the cache has no entry for are skipped here and again in RestoreRenderStates, so
        // they are neither set nor restored.
        if (!pkCached)
            continue;
        // The device is called only when the value differs. m_uiPrevious is updated even when
        // nothing changed. Example: cached 1 and entry 0 sends 0 and leaves previous 1, current 0,
        // so a restore sends 1. Cached 0 and entry 0 leaves previous and current both 0, so the
        // restore makes no call.
        if (pkCached->m_uiCurrent != pkEntry->m_uiValue)
            pkCache->GetD3DDevice()->SetRenderState(pkEntry->m_eState, pkEntry->m_uiValue);
        pkCached->m_uiPrevious = pkCached->m_uiCurrent;
        pkCached->m_uiCurrent = pkEntry->m_uiValue;
    }
    return 0;
}

uint32_t NiD3DRenderStateList::RestoreRenderStates()
{
    NiD3DRenderStateCache* pkCache = ms_pkRenderState;
    if (!pkCache)
        return 0;
    for (Entry* pkEntry = m_pkSaved; pkEntry; pkEntry = pkEntry->m_pkNext)
    {
        NiD3DRenderStateCache::Entry* pkCached = pkCache->GetRenderStateEntry(pkEntry->m_eState);
        // This relies on the m_uiPrevious that SetRenderStates wrote for the same entries. A state
        // whose current value already equals previous costs no device call.
        if (pkCached && pkCached->m_uiCurrent != pkCached->m_uiPrevious)
        {
            pkCache->GetD3DDevice()->SetRenderState(pkEntry->m_eState, pkCached->m_uiPrevious);
            pkCached->m_uiCurrent = pkCached->m_uiPrevious;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- stage sets

NiD3DStageStateSet* NiD3DStageStateSet::GetFreeStageStateSet()
{
    NiD3DStageStateSet* pkSet = GetPool().Take();
    // Only sets taken here are marked, and ReleaseStageStateSet acts only on marked sets.
    pkSet->m_bFromPool = true;
    return pkSet;
}

void NiD3DStageStateSet::ReleaseStageStateSet(NiD3DStageStateSet* pkSet)
{
    // A null or non-pooled set is left untouched, and its slots keep their values.
    if (!pkSet || !pkSet->m_bFromPool)
        return;
    pkSet->RemoveAllStageStates();
    pkSet->RemoveAllSamplerStates();
    GetPool().Give(pkSet);
}

void NiD3DStageStateSet::SetStageState(uint32_t uiState, uint32_t uiValue, bool bSave)
{
    // Indexes past the slot array are dropped without notice. The same holds for every accessor
    // below, where Get returns false.
    if (uiState >= STAGE_SLOTS)
        return;
    Slot& kSlot = m_akStage[uiState];
    kSlot.Set(uiValue, bSave);
}

void NiD3DStageStateSet::SetSamplerState(uint32_t uiSlot, uint32_t uiValue, bool bSave,
                                         bool bUseMapValue)
{
    if (uiSlot >= SAMPLER_SLOTS)
        return;
    Slot& kSlot = m_akSampler[uiSlot];
    kSlot.Set(uiValue, bSave);
    // Only sampler slots carry the map-value flag. Stage slots keep it false.
    kSlot.m_bUseMapValue = bUseMapValue;
}

bool NiD3DStageStateSet::GetStageState(uint32_t uiState, uint32_t& uiValue, bool& bSaved) const
{
    if (uiState >= STAGE_SLOTS)
        return false;
    const Slot& kSlot = m_akStage[uiState];
    if (kSlot.m_bUnsaved)
    {
        uiValue = kSlot.m_uiUnsaved;
        bSaved = false;
        return true;
    }
    if (kSlot.m_bSaved)
    {
        uiValue = kSlot.m_uiSaved;
        bSaved = true;
        return true;
    }
    return false;
}

bool NiD3DStageStateSet::GetSamplerState(uint32_t uiSlot, uint32_t& uiValue, bool& bSaved,
                                         bool& bUseMapValue) const
{
    if (uiSlot >= SAMPLER_SLOTS)
        return false;
    const Slot& kSlot = m_akSampler[uiSlot];
    if (!kSlot.m_bUnsaved && !kSlot.m_bSaved)
        return false;
    // Set leaves at most one flag on, so bSaved is simply the inverse of m_bUnsaved.
    bSaved = !kSlot.m_bUnsaved;
    uiValue = kSlot.m_bUnsaved ? kSlot.m_uiUnsaved : kSlot.m_uiSaved;
    bUseMapValue = kSlot.m_bUseMapValue;
    return true;
}

void NiD3DStageStateSet::RemoveAllStageStates()
{
    // Only the flags are cleared. The stale values remain but are never read, because every reader
    // checks a flag first.
    for (Slot& kSlot : m_akStage)
        kSlot.m_bSaved = kSlot.m_bUnsaved = false;
}

void NiD3DStageStateSet::RemoveAllSamplerStates()
{
    for (Slot& kSlot : m_akSampler)
        kSlot.m_bSaved = kSlot.m_bUnsaved = kSlot.m_bUseMapValue = false;
}

uint32_t NiD3DStageStateSet::ApplyStageStates(uint32_t uiStage)
{
    if (!ms_pkRenderState)
        return 0;
    // Only slots holding a value are sent, and the slot index is used directly as the
    // texture-stage state number.
    for (uint32_t uiState = 0; uiState < STAGE_SLOTS; uiState++)
    {
        const Slot& kSlot = m_akStage[uiState];
        if (kSlot.m_bUnsaved || kSlot.m_bSaved)
            ms_pkRenderState->SetTextureStageState(
                uiStage, uiState, kSlot.m_bUnsaved ? kSlot.m_uiUnsaved : kSlot.m_uiSaved);
    }
    return 0;
}

uint32_t NiD3DStageStateSet::ApplySamplerStates(uint32_t uiSampler)
{
    if (!ms_pkRenderState)
        return 0;
    for (uint32_t uiSlot = 0; uiSlot < SAMPLER_SLOTS; uiSlot++)
    {
        const Slot& kSlot = m_akSampler[uiSlot];
        if (kSlot.m_bUnsaved || kSlot.m_bSaved)
            ms_pkRenderState->SetSamplerState(uiSampler, SamplerStateOfSlot(uiSlot),
                                              kSlot.m_bUnsaved ? kSlot.m_uiUnsaved
                                                               : kSlot.m_uiSaved);
    }
    return 0;
}

uint32_t NiD3DStageStateSet::Apply(uint32_t uiStage)
{
    uint32_t uiResult = 0;
    // Stages at or past the renderer's blend-stage limit skip texture-stage states, leaving
    // uiResult 0. The return gives the stage result when it is non-zero and the sampler result
    // otherwise, and both applies currently return 0.
    if (uiStage < NiDX9Renderer::GetMaxTextureBlendStages())
        uiResult = ApplyStageStates(uiStage);
    const uint32_t uiSamplers = ApplySamplerStates(uiStage);
    return uiResult ? uiResult : uiSamplers;
}
