/*
 * Carries out the pass pool, the reference release, the pass's owned objects, its stage array and
 * the three steps of a draw. A draw calls SetupShaderPrograms, then SetupRenderingPass, then
 * PostProcessRenderingPass, which puts back the render states the middle step changed. The stage
 * slots and three counters move together (the gapless run from stage 0, stages set, textured
 * stages), and RemoveAllStages zeroes all three. Device work goes through the static render-state
 * cache that SetRenderer takes from the renderer; with none, both setup steps return 0 without
 * touching the device.
 */
#include "engine/shader/NiD3DPass.h"

#include <algorithm>

#include "engine/core/system/NiCriticalSection.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DObjectPool.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "engine/shader/NiD3DTextureStage.h"

using namespace d3d9;

namespace
{

// A function-local static, so the lock exists on first use whatever order statics are built in.
NiCriticalSection& PassPoolLock()
{
    static NiCriticalSection s_kLock;
    return s_kLock;
}

// Made on first use; DestroyPassPool frees it.
NiD3DObjectPool<NiD3DPass>*& PassPool()
{
    // Null before first use and again after DestroyPassPool, so a later GetPass builds a fresh
    // pool that starts from the first block size again.
    static NiD3DObjectPool<NiD3DPass>* s_pkPool = nullptr;
    return s_pkPool;
}

// The first block holds 8 passes; later blocks hold 16, 32 and so on.
constexpr uint32_t kPassPoolFirstBlock = 8;
// An index past the array's end grows it to the index plus this step: index 9 on an 8-slot array
// gives 13 slots.
constexpr uint32_t kPassStageGrowStep = 4;

} // namespace

// One empty slot per device blend stage, read from the renderer at construction.
NiD3DPass::NiD3DPass() : m_kStages(NiDX9Renderer::GetMaxTextureBlendStages(), nullptr) {}

NiD3DPass::~NiD3DPass()
{
    // Empty returns the stage references and the render-state list; this also runs for pooled
    // passes when DestroyPassPool deletes their block.
    Empty();
}

// ---------------------------------------------------------------- pool

void NiD3DPass::CreatePassPool()
{
    NiCriticalSectionLock kLock(PassPoolLock());
    // A second call finds the pool and does nothing.
    if (!PassPool())
        PassPool() = new NiD3DObjectPool<NiD3DPass>(kPassPoolFirstBlock);
}

void NiD3DPass::DestroyPassPool()
{
    NiCriticalSectionLock kLock(PassPoolLock());
    // The pool's destructor deletes every block with delete[], which runs the destructor of each
    // pass in it, held or free.
    delete PassPool();
    PassPool() = nullptr;
}

NiD3DPass* NiD3DPass::GetPass()
{
    NiD3DPass* pkPass;
    {
        NiCriticalSectionLock kLock(PassPoolLock());
        // Made under the lock, so two threads cannot both create a pool.
        if (!PassPool())
            PassPool() = new NiD3DObjectPool<NiD3DPass>(kPassPoolFirstBlock);
        pkPass = PassPool()->Take();
    }
    // Pool objects come value-initialised (flag false, count 0). These are set after the lock is
    // left, as only the caller holds the pass now; the flag makes the last release return the pass
    // rather than delete it.
    pkPass->m_bFromPool = true;
    pkPass->m_uiRefCount = 1;
    return pkPass;
}

uint32_t NiD3DPass::GetPoolFreeCount()
{
    NiCriticalSectionLock kLock(PassPoolLock());
    return PassPool() ? PassPool()->GetFreeCount() : 0;
}

std::vector<uint32_t> NiD3DPass::GetPoolBlockSizes()
{
    NiCriticalSectionLock kLock(PassPoolLock());
    return PassPool() ? PassPool()->GetBlockSizes() : std::vector<uint32_t>{};
}

void NiD3DPass::DecRefCount()
{
    // A count already at zero is left alone, so an unmatched release neither wraps the count nor
    // hands the pass back twice.
    if (m_uiRefCount == 0)
        return;
    if (--m_uiRefCount != 0)
        return;
    if (!m_bFromPool)
    {
        delete this;
        return;
    }
    // Emptied before the lock is taken, so releasing programs, stages and the list does not hold
    // the pool lock.
    Empty();
    NiCriticalSectionLock kLock(PassPoolLock());
    // A pass outliving its pool's destruction is gone with the blocks.
    if (PassPool())
        PassPool()->Give(this);
}

void NiD3DPass::Empty()
{
    m_spPixelConstantMap = nullptr;
    m_spPixelShader = nullptr;
    m_spVertexConstantMap = nullptr;
    m_spVertexShader = nullptr;
    // Through the setter, so the old list goes back to its pool instead of being dropped.
    SetRenderStateGroup(nullptr);
    m_kPixelSource = ProgramSource();
    m_kVertexSource = ProgramSource();
    RemoveAllStages();
    m_bSoftwareVP = false;
}

void NiD3DPass::SetRenderer(NiDX9Renderer* pkRenderer)
{
    ms_pkRenderer = pkRenderer;
    // Null clears both the renderer and the cache.
    ms_pkRenderState = pkRenderer ? pkRenderer->GetRenderState() : nullptr;
}

// ---------------------------------------------------------------- objects

void NiD3DPass::SetRenderStateGroup(NiD3DRenderStateList* pkGroup)
{
    // Setting the list already held must not release it, or the pass would keep a pointer to a
    // list back in the pool.
    if (pkGroup == m_pkRenderStateGroup)
        return;
    NiD3DRenderStateList::ReleaseRenderStateList(m_pkRenderStateGroup);
    m_pkRenderStateGroup = pkGroup;
}

NiD3DRenderStateList* NiD3DPass::GetOrCreateRenderStateGroup()
{
    if (!m_pkRenderStateGroup)
        m_pkRenderStateGroup = NiD3DRenderStateList::GetFreeRenderStateList();
    return m_pkRenderStateGroup;
}

// ---------------------------------------------------------------- stages

uint32_t NiD3DPass::SetStage(uint32_t uiIndex, NiD3DTextureStage* pkStage)
{
    // The limit is the sampler count, which can exceed the slots built from the blend-stage count:
    // 8 slots, 16 samplers and index 10 grows the array to 14.
    if (uiIndex >= NiDX9Renderer::GetMaxSamplers())
        return 1;
    if (uiIndex >= m_kStages.size())
        m_kStages.resize(uiIndex + kPassStageGrowStep, nullptr);

    NiD3DTextureStage*& pkSlot = m_kStages[uiIndex];
    // The new stage gains its reference before the old one loses its own; storing the stage
    // already there changes no reference.
    if (pkSlot != pkStage)
    {
        if (pkStage)
            pkStage->IncRefCount();
        if (pkSlot)
            pkSlot->DecRefCount();
        pkSlot = pkStage;
    }

    if (!pkStage)
    {
        // The gapless run ends before the emptied slot.
        if (uiIndex < m_uiActiveStages)
            m_uiActiveStages = uiIndex;
        return 0;
    }
    pkStage->SetStage(uiIndex);
    // Stages set out of order join the run once the gap before them fills.
    while (m_uiActiveStages < m_kStages.size() && m_kStages[m_uiActiveStages])
        m_uiActiveStages++;
    m_uiStagesSet++;
    // A stage counts as textured only if it has its texture when stored.
    if (pkStage->GetTexture())
        m_uiTexturedStages++;
    return 0;
}

bool NiD3DPass::CanAddStages(uint32_t uiBlendStages, uint32_t uiTextures) const
{
    const uint32_t uiMaxStages = NiDX9Renderer::GetMaxTextureBlendStages();
    const uint32_t uiMaxTextures = NiDX9Renderer::GetMaxSimultaneousTextures();
    // Example: 8 stages, 4 textures, run 3 with 3 textured; CanAddStages(1, 1) holds as 4 <= 8, 4
    // <= 4 and 4 <= 4, while a fifth stage fails.
    return m_uiActiveStages + uiBlendStages <= uiMaxStages &&
           m_uiTexturedStages + uiTextures <= uiMaxTextures &&
           m_uiActiveStages + uiTextures <= uiMaxTextures;
}

bool NiD3DPass::AppendStage(NiD3DTextureStage* pkStage)
{
    if (!pkStage || !CanAddStages(1, 1))
        return false;
    // The stage goes into the first empty slot, the end of the run, so the run grows by one.
    return SetStage(m_uiActiveStages, pkStage) == 0;
}

void NiD3DPass::RemoveAllStages()
{
    // Every slot is released and emptied, but the array keeps any size SetStage grew it to.
    for (NiD3DTextureStage*& pkStage : m_kStages)
    {
        if (pkStage)
            pkStage->DecRefCount();
        pkStage = nullptr;
    }
    m_uiActiveStages = 0;
    m_uiStagesSet = 0;
    m_uiTexturedStages = 0;
}

// ---------------------------------------------------------------- drawing

uint32_t NiD3DPass::SetupShaderPrograms(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                        const NiSkinPartition::Partition* pkPartition,
                                        NiGeometryRendererData* pkBuffers,
                                        const NiPropertyState* pkState,
                                        const NiDynamicEffectState* pkEffects,
                                        const NiTransform& kWorld, const NiBound& kWorldBound,
                                        uint32_t uiPass)
{
    NiD3DRenderStateCache* pkCache = ms_pkRenderState;
    if (!pkCache)
        return 0;

    if (!m_spPixelShader)
    {
        pkCache->SetPixelShader(nullptr);
    }
    else
    {
        pkCache->SetPixelShader(m_spPixelShader->GetShaderHandle());
        if (m_spPixelConstantMap)
            m_spPixelConstantMap->SetShaderConstants(m_spPixelShader, pkGeometry, pkSkin,
                                                     pkPartition, pkBuffers, pkState, pkEffects,
                                                     kWorld, kWorldBound, uiPass, false);
    }

    if (m_spVertexShader)
    {
        pkCache->SetVertexShader(m_spVertexShader->GetShaderHandle());
        if (m_spVertexConstantMap)
            m_spVertexConstantMap->SetShaderConstants(m_spVertexShader, pkGeometry, pkSkin,
                                                      pkPartition, pkBuffers, pkState, pkEffects,
                                                      kWorld, kWorldBound, uiPass, false);
        // A vertex program writes one coordinate set per stage; a stage
        // whose states ask for a projected lookup keeps the divide.
        const uint32_t uiStages = std::min<uint32_t>(NiDX9Renderer::GetMaxTextureBlendStages(),
                                                     NiD3DRenderStateCache::MAX_STAGES);
        for (uint32_t i = 0; i < uiStages; i++)
        {
            uint32_t uiFlags = D3DTTFF_DISABLE;
            const NiD3DTextureStage* pkStage = GetStage(i);
            uint32_t uiValue = 0;
            bool bSaved = false;
            if (pkStage && pkStage->GetStateSet() &&
                pkStage->GetStateSet()->GetStageState(D3DTSS_TEXTURETRANSFORMFLAGS, uiValue,
                                                      bSaved) &&
                (uiValue & D3DTTFF_PROJECTED))
                uiFlags = D3DTTFF_PROJECTED;
            pkCache->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, i);
            pkCache->SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, uiFlags);
        }
        // With a vertex program no vertex layout is bound here.
        return 0;
    }

    pkCache->SetVertexShader(nullptr);
    // The layout of what is drawn: the partition's packed data, else the
    // geometry's.
    const NiDX9GeometryStreamData* pkRecord = nullptr;
    // A partition with its own packed data comes first; with no record at all the layout is left
    // as it was.
    if (pkPartition && pkPartition->m_pkRendererData)
        pkRecord = static_cast<const NiDX9GeometryStreamData*>(pkPartition->m_pkRendererData);
    else if (pkBuffers)
        pkRecord = static_cast<const NiDX9GeometryStreamData*>(pkBuffers);
    if (pkRecord)
    {
        // An FVF code wins over a declaration when a record has both; a record with neither binds
        // nothing.
        if (pkRecord->GetFVF())
            pkCache->SetFVF(pkRecord->GetFVF());
        else if (pkRecord->GetVertexDeclaration())
            pkCache->SetVertexDeclaration(pkRecord->GetVertexDeclaration());
    }
    return 0;
}

uint32_t NiD3DPass::SetupRenderingPass(NiGeometry*, const NiSkinInstance*, NiGeometryRendererData*,
                                       const NiPropertyState*, const NiDynamicEffectState*,
                                       const NiTransform&, const NiBound&, uint32_t)
{
    NiD3DRenderStateCache* pkCache = ms_pkRenderState;
    if (!pkCache)
        return 0;
    // A vertex program's creation flag decides software processing; without one the pass's own
    // flag does.
    pkCache->SetSoftwareVertexProcessing(m_spVertexShader ? m_spVertexShader->GetCreationFlag()
                                                          : m_bSoftwareVP);
    if (m_pkRenderStateGroup)
        m_pkRenderStateGroup->SetRenderStates();
    uint32_t uiStage = 0;
    // Slots are configured in order and the walk stops at the first empty one, so stages past a
    // gap are not applied; DisableStages starts at that slot.
    for (; uiStage < m_kStages.size() && m_kStages[uiStage]; uiStage++)
        m_kStages[uiStage]->ConfigureStage();
    NiD3DTextureStage::DisableStages(uiStage);
    return 0;
}

uint32_t NiD3DPass::PostProcessRenderingPass(uint32_t)
{
    // Only the states the list changed are put back; a pass without a list has nothing to undo.
    if (m_pkRenderStateGroup)
        m_pkRenderStateGroup->RestoreRenderStates();
    return 0;
}
