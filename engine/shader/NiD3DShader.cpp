/*
 * Implements a Direct3D 9 shader as an array of passes plus shader-wide constant maps and an
 * optional render-state group. FirstPass and NextPass move a current-pass pointer and index, which
 * the per-draw steps read: several of them forward to the current pass, and several do extra work
 * only on pass 0. PreProcessPipeline applies the render-state group and PostProcessPipeline
 * restores what it replaced. SetupGeometry attaches to each geometry a cache of attribute
 * constants, and SetupShaderPrograms rewinds that cache before the constant maps read it.
 * Device-data teardown and rebuild clear and set the initialized flag that PreProcessPipeline
 * checks.
 */
#include "engine/shader/NiD3DShader.h"

#include <algorithm>

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9FixedFunctionLights.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "engine/shader/NiSCMExtraData.h"

using namespace d3d9;

NiImplementRTTI(NiD3DShader, NiD3DShaderInterface);

namespace
{

// The shared name of the attribute-constant cache on a geometry.
const NiFixedString& ShaderSCMDataName()
{
    // A function-local static, so the shared name is built on first use and every geometry lookup
    // uses the same string.
    static const NiFixedString s_kName("__NI_SCMData");
    return s_kName;
}

uint32_t ShaderCountAttributeEntries(NiD3DShaderConstantMap* pkMap)
{
    // A null map counts as zero entries, so passes without maps add nothing.
    if (!pkMap)
        return 0;
    uint32_t uiCount = 0;
    for (uint32_t i = 0; i < pkMap->GetEntryCount(); i++)
    {
        const NiShaderConstantMapEntry* pkEntry = pkMap->GetEntryAtIndex(i);
        if (pkEntry && pkEntry->IsAttribute())
            uiCount++;
    }
    return uiCount;
}

void ShaderCacheAttributeEntries(NiD3DShaderConstantMap* pkMap, NiGeometry* pkGeometry,
                                 NiSCMExtraData* pkCache, NiSCMExtraData::List eList,
                                 uint32_t uiPass, bool bShaderWide)
{
    if (!pkMap)
        return;
    for (uint32_t i = 0; i < pkMap->GetEntryCount(); i++)
    {
        NiShaderConstantMapEntry* pkEntry = pkMap->GetEntryAtIndex(i);
        if (!pkEntry || !pkEntry->IsAttribute())
            continue;
        // Only attribute entries whose key names extra data present on the geometry are cached.
        // Entries with missing data are skipped, so the cache may hold fewer entries than were
        // counted.
        if (NiExtraData* pkData = pkGeometry->GetExtraData(pkEntry->GetKey()))
            pkCache->AddEntry(eList, pkEntry->GetShaderRegister(), uiPass, pkData, bShaderWide);
    }
}

} // namespace

// The array starts with two null slots. Holes are allowed, and every loop below checks GetPass for
// null.
NiD3DShader::NiD3DShader() : m_kPasses(2) {}

NiD3DShader::~NiD3DShader()
{
    // Out of the factory's cache and the renderer's list before anything
    // of the shader goes, so no lookup finds it half destroyed.
    if (ReleaseHook pfnHook = GetReleaseHook())
        pfnHook(this);
    if (m_pkD3DRenderer)
        m_pkD3DRenderer->ReleaseD3DShader(this);
    m_bInitialized = false;
    // This releases the group list through ReleaseRenderStateList, which returns it to its pool or
    // deletes it.
    SetRenderStateGroup(nullptr);
    m_uiCurrentPass = 0;
    m_uiPassCount = 0;
    ReleasePasses();
    m_spVertexConstantMap = nullptr;
    m_spPixelConstantMap = nullptr;
    m_spDeclaration = nullptr;
}

bool NiD3DShader::Initialize()
{
    return NiD3DShaderInterface::Initialize();
}

// ---------------------------------------------------------------- passes

void NiD3DShader::ReleasePasses()
{
    m_spCurrentPass = nullptr;
    for (NiD3DPassPtr& spPass : m_kPasses)
        spPass = nullptr;
}

void NiD3DShader::ResetPasses()
{
    ReleasePasses();
    m_uiPassCount = 0;
    m_uiCurrentPass = 0;
}

void NiD3DShader::SetPass(uint32_t uiPass, NiD3DPass* pkPass)
{
    if (uiPass >= m_kPasses.size())
        m_kPasses.resize((uiPass / 2 + 1) * 2);
    m_kPasses[uiPass] = pkPass;
    if (uiPass >= m_uiPassCount)
        m_uiPassCount = uiPass + 1;
}

uint32_t NiD3DShader::AppendPass(NiD3DPass* pkPass)
{
    // Appends at the pass count, not at the first null slot, so holes below it stay empty.
    const uint32_t uiPass = m_uiPassCount;
    SetPass(uiPass, pkPass);
    return uiPass;
}

NiD3DPass* NiD3DShader::AppendPassFromPool(uint32_t& uiPass)
{
    NiD3DPass* pkPass = NiD3DPass::GetPass();
    uiPass = AppendPass(pkPass);
    pkPass->DecRefCount(); // the array holds it now
    return pkPass;
}

uint32_t NiD3DShader::FirstPass()
{
    m_uiCurrentPass = 0;
    m_spCurrentPass = GetPass(0);
    // Returns the total pass count. A shader with no passes returns 0, with a null current pass,
    // possibly left over from an earlier pass.
    return m_uiPassCount;
}

uint32_t NiD3DShader::NextPass()
{
    // The finishing pass is post-processed under its own index before the index moves on.
    if (m_spCurrentPass)
        m_spCurrentPass->PostProcessRenderingPass(m_uiCurrentPass);
    m_uiCurrentPass++;
    if (m_uiCurrentPass >= m_uiPassCount)
    {
        // The last pass stays current; FirstPass starts again.
        m_uiCurrentPass = m_uiPassCount;
        return 0;
    }
    m_spCurrentPass = GetPass(m_uiCurrentPass);
    // Returns how many passes remain, counting the new current one. Example: with 3 passes, moving
    // from 0 to 1 returns 2, from 1 to 2 returns 1, and from 2 returns 0.
    return m_uiPassCount - m_uiCurrentPass;
}

void NiD3DShader::SetRenderStateGroup(NiD3DRenderStateList* pkGroup)
{
    // Setting the group already held is a no-op. Without this check the list would be released and
    // then kept as the group. Otherwise the shader owns the new list and releases it when replaced
    // or destroyed.
    if (pkGroup == m_pkRenderStateGroup)
        return;
    NiD3DRenderStateList::ReleaseRenderStateList(m_pkRenderStateGroup);
    m_pkRenderStateGroup = pkGroup;
}

bool NiD3DShader::SetUsesNiRenderState(bool bUses)
{
    m_bUsesNiRenderState = bUses;
    return true;
}

// ---------------------------------------------------------------- geometry

bool NiD3DShader::SetupGeometry(NiGeometry* pkGeometry)
{
    if (!pkGeometry)
        return true;
    // Any earlier cache is removed first, so a geometry never keeps entries from a previous shader
    // or pass layout, even when this shader needs none.
    pkGeometry->RemoveExtraData(ShaderSCMDataName());

    // Shader-wide entries are cached once per pass, so they are counted times the pass count.
    // Per-pass map entries are added after. Example: 2 vertex attribute entries, 3 passes and 1
    // more in pass 1's vertex map give 2 * 3 + 1 = 7.
    uint32_t uiVertex = ShaderCountAttributeEntries(m_spVertexConstantMap) * m_uiPassCount;
    uint32_t uiPixel = ShaderCountAttributeEntries(m_spPixelConstantMap) * m_uiPassCount;
    for (uint32_t i = 0; i < m_uiPassCount; i++)
    {
        if (NiD3DPass* pkPass = GetPass(i))
        {
            uiVertex += ShaderCountAttributeEntries(pkPass->GetVertexConstantMap());
            uiPixel += ShaderCountAttributeEntries(pkPass->GetPixelConstantMap());
        }
    }
    // With no attribute entries at all, no cache is attached and SetupShaderPrograms finds none.
    if (uiVertex == 0 && uiPixel == 0)
        return true;

    NiPointer<NiSCMExtraData> spCache =
        new NiSCMExtraData(ShaderSCMDataName(), uiVertex, 0, uiPixel);
    for (uint32_t i = 0; i < m_uiPassCount; i++)
    {
        // Per-pass entries carry their pass, as the maps read them back by
        // the pass they draw.
        ShaderCacheAttributeEntries(m_spPixelConstantMap, pkGeometry, spCache,
                                    NiSCMExtraData::LIST_PIXEL, i, true);
        ShaderCacheAttributeEntries(m_spVertexConstantMap, pkGeometry, spCache,
                                    NiSCMExtraData::LIST_VERTEX, i, true);
        if (NiD3DPass* pkPass = GetPass(i))
        {
            ShaderCacheAttributeEntries(pkPass->GetPixelConstantMap(), pkGeometry, spCache,
                                        NiSCMExtraData::LIST_PIXEL, i, false);
            ShaderCacheAttributeEntries(pkPass->GetVertexConstantMap(), pkGeometry, spCache,
                                        NiSCMExtraData::LIST_VERTEX, i, false);
        }
    }
    // The cache is attached only after all passes are filled.
    pkGeometry->AddExtraData(spCache);
    return true;
}

// ---------------------------------------------------------------- pipeline

uint32_t NiD3DShader::PreProcessPipeline(NiGeometry*, const NiSkinInstance*,
                                         NiGeometryRendererData*, const NiPropertyState* pkState,
                                         const NiDynamicEffectState* pkEffects, const NiTransform&,
                                         const NiBound&)
{
    if (!IsInitialized())
        return 0xFFFFFFFF;
    // The property state goes through the render-state object only when the shader opted in with
    // SetUsesNiRenderState.
    if (m_bUsesNiRenderState && m_pkD3DRenderState)
        m_pkD3DRenderState->ApplyPropertyState(pkState);
    if (m_bUsesNiLightState && m_pkD3DRenderer)
    {
        if (NiDX9FixedFunctionLights* pkLights = m_pkD3DRenderer->GetLightManager())
        {
            // Without a property state, the light manager receives null texturing and
            // vertex-colour properties.
            const NiTexturingProperty* pkTexturing = nullptr;
            const NiVertexColorProperty* pkVertexColor = nullptr;
            if (pkState)
            {
                pkTexturing = static_cast<const NiTexturingProperty*>(
                    pkState->GetProperty(NiProperty::TEXTURING));
                pkVertexColor = static_cast<const NiVertexColorProperty*>(
                    pkState->GetProperty(NiProperty::VERTEX_COLOR));
            }
            pkLights->SetState(pkEffects, pkTexturing, pkVertexColor);
        }
    }
    // The group is applied once per draw, before any pass. PostProcessPipeline restores it, so any
    // saved entries must be paired with that call.
    if (m_pkRenderStateGroup)
        m_pkRenderStateGroup->SetRenderStates();
    return 0;
}

uint32_t NiD3DShader::SetupRenderingPass(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                         NiGeometryRendererData* pkBuffers,
                                         const NiPropertyState* pkState,
                                         const NiDynamicEffectState* pkEffects,
                                         const NiTransform& kWorld, const NiBound& kWorldBound)
{
    // With no current pass, such as when pass 0 is null, nothing is set up and 0 is returned.
    if (!m_spCurrentPass)
        return 0;
    return m_spCurrentPass->SetupRenderingPass(pkGeometry, pkSkin, pkBuffers, pkState, pkEffects,
                                               kWorld, kWorldBound, 0);
}

uint32_t NiD3DShader::SetupTransformations(NiGeometry*, const NiSkinInstance* pkSkin,
                                           const NiSkinPartition::Partition* pkPartition,
                                           NiGeometryRendererData*, const NiPropertyState*,
                                           const NiDynamicEffectState*, const NiTransform& kWorld,
                                           const NiBound&)
{
    if (!m_pkD3DRenderer || !m_pkD3DRenderState)
        return 0;
    if (!pkPartition)
    {
        // Unskinned geometry gets its world transform on pass 0. Later passes resend it only when
        // the renderer asks for per-pass transforms.
        if (m_uiCurrentPass != 0 && !m_pkD3DRenderer->GetPerPassTransforms())
            return 0;
        m_pkD3DRenderState->SetBoneCount(0);
        m_pkD3DRenderer->SetModelTransform(kWorld);
        return 0;
    }
    // Fixed-function blending: four registers a bone, model space.
    if (m_uiCurrentPass == 0 && pkSkin)
        m_pkD3DRenderer->CalculateBoneMatrices(pkSkin, kWorld, false, 4, false);
    m_pkD3DRenderState->SetBoneCount(pkPartition->m_usBonesPerVertex);
    m_pkD3DRenderer->SetSkinnedModelTransform(pkSkin, pkPartition, kWorld);
    return 0;
}

NiGeometryRendererData* NiD3DShader::PrepareGeometryForRendering(
    NiGeometry* pkGeometry, NiSkinPartition::Partition* pkPartition,
    NiGeometryRendererData* pkBuffers, const NiPropertyState*)
{
    NiGeometryRendererData* pkDraw = pkBuffers;
    if (pkGeometry && m_pkD3DRenderer)
    {
        NiGeometryData* pkData = pkGeometry->GetModelData();
        // Volatile skinned data changes between passes; anything else is
        // packed once per draw.
        const bool bPack =
            m_uiCurrentPass == 0 ||
            (pkPartition && pkData && pkData->GetConsistency() == NiGeometryData::VOLATILE);
        if (bPack)
            pkDraw = m_pkD3DRenderer->PackGeometryForDraw(pkGeometry, pkPartition);
        else if (pkPartition)
            pkDraw = pkPartition->m_pkRendererData;
        else
            pkDraw = pkData ? pkData->GetRendererData() : nullptr;
    }
    // The streams and indices are bound only when there is both draw data and a device. Without
    // them, the data found is returned unbound.
    if (!pkDraw || !m_pkD3DDevice)
        return pkDraw;

    // The renderer data is assumed to be a stream record. A missing stream block binds a null
    // buffer to that slot, and the stride is still passed.
    auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkDraw);
    for (uint32_t i = 0; i < pkRecord->GetStreamCount(); i++)
    {
        const NiDX9VBBlock* pkBlock = pkRecord->GetStream(i);
        m_pkD3DDevice->SetStreamSource(i, pkBlock ? pkBlock->m_pkVB : nullptr, 0,
                                       pkRecord->GetStride(i));
    }
    m_pkD3DDevice->SetIndices(pkRecord->GetIndexBuffer());
    return pkDraw;
}

uint32_t NiD3DShader::SetupShaderPrograms(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                          const NiSkinPartition::Partition* pkPartition,
                                          NiGeometryRendererData* pkBuffers,
                                          const NiPropertyState* pkState,
                                          const NiDynamicEffectState* pkEffects,
                                          const NiTransform& kWorld, const NiBound& kWorldBound)
{
    if (pkGeometry)
    {
        // The cache read positions are rewound before the constant maps of this pass read
        // attribute values from it.
        if (auto* pkCache =
                NiDynamicCastObject<NiSCMExtraData>(pkGeometry->GetExtraData(ShaderSCMDataName())))
            pkCache->ResetPositions();
    }

    uint32_t uiResult = 0;
    if (m_spCurrentPass)
    {
        uiResult = m_spCurrentPass->SetupShaderPrograms(pkGeometry, pkSkin, pkPartition, pkBuffers,
                                                        pkState, pkEffects, kWorld, kWorldBound,
                                                        m_uiCurrentPass);
        // Shader-wide maps fill constants only for a shader the current pass actually has, and
        // they are marked shader-wide with the final true.
        if (m_spPixelConstantMap && m_spCurrentPass->GetPixelShader())
            m_spPixelConstantMap->SetShaderConstants(
                m_spCurrentPass->GetPixelShader(), pkGeometry, pkSkin, pkPartition, pkBuffers,
                pkState, pkEffects, kWorld, kWorldBound, m_uiCurrentPass, true);
        if (m_spVertexConstantMap && m_spCurrentPass->GetVertexShader())
            m_spVertexConstantMap->SetShaderConstants(
                m_spCurrentPass->GetVertexShader(), pkGeometry, pkSkin, pkPartition, pkBuffers,
                pkState, pkEffects, kWorld, kWorldBound, m_uiCurrentPass, true);
    }

    // The vertex declaration is taken from the stream record and set only on pass 0. Later passes
    // keep it, and a null declaration is not set.
    if (m_uiCurrentPass == 0 && pkGeometry && m_pkD3DRenderState)
    {
        const NiGeometryData* pkData = pkGeometry->GetModelData();
        const NiGeometryRendererData* pkRendererData =
            pkPartition ? pkPartition->m_pkRendererData
                        : (pkData ? pkData->GetRendererData() : nullptr);
        if (pkRendererData)
        {
            IDirect3DVertexDeclaration9* pkDecl =
                static_cast<const NiDX9GeometryStreamData*>(pkRendererData)->GetVertexDeclaration();
            if (pkDecl)
                m_pkD3DRenderState->SetVertexDeclaration(pkDecl);
        }
    }
    return uiResult;
}

uint32_t NiD3DShader::PostProcessPipeline(NiGeometry*, const NiSkinInstance*,
                                          NiGeometryRendererData*, const NiPropertyState*,
                                          const NiDynamicEffectState*, const NiTransform&,
                                          const NiBound&)
{
    if (m_pkRenderStateGroup)
        m_pkRenderStateGroup->RestoreRenderStates();
    return 0;
}

bool NiD3DShader::GetVertexInputSemantics(NiShaderRegisterEntry* pkSemantics)
{
    // A null array returns false without writing anything.
    if (!pkSemantics)
        return false;
    if (!m_spDeclaration)
    {
        // With no declaration, only the first record is written, marked as default inputs, and
        // false is returned.
        pkSemantics[0].m_uiSemanticIndex = NiShaderRegisterEntry::DEFAULT_INPUTS;
        return false;
    }
    // The caller's array holds 16 records: 15 inputs and the end mark.
    constexpr uint32_t uiMaxInputs = 15;
    uint32_t uiOut = 0;
    // Both loops stop at 15 inputs, which leaves index 15 free for the end mark. Streams with no
    // entries are skipped, but their index still counts as the stream number written out.
    for (uint32_t s = 0; s < m_spDeclaration->GetStreamCount() && uiOut < uiMaxInputs; s++)
    {
        const NiShaderDeclaration::StreamRecord* pkStream = m_spDeclaration->GetStream(s);
        if (!pkStream || !pkStream->m_pkEntries)
            continue;
        for (uint32_t e = 0; e < pkStream->m_uiEntryCount && uiOut < uiMaxInputs; e++)
        {
            const NiShaderRegisterEntry& kEntry = pkStream->m_pkEntries[e];
            NiShaderRegisterEntry& kOut = pkSemantics[uiOut++];
            kOut.m_uiStreamOrOffset = s;
            kOut.m_uiShaderParameter = kEntry.m_uiShaderParameter;
            kOut.m_uiDataType = kEntry.m_uiDataType;
            kOut.m_kSemantic = kEntry.m_kSemantic;
            kOut.m_uiSemanticIndex = kEntry.m_uiSemanticIndex;
            kOut.m_uiExtraData = kEntry.m_uiExtraData;
        }
    }
    // The end mark goes right after the last input. With no inputs at all it lands in record 0,
    // and true is still returned.
    pkSemantics[uiOut].m_uiSemanticIndex = NiShaderRegisterEntry::END_OF_LIST;
    return true;
}

// ---------------------------------------------------------------- device data

void NiD3DShader::DestroyRendererData()
{
    for (uint32_t i = 0; i < m_uiPassCount; i++)
    {
        NiD3DPass* pkPass = GetPass(i);
        if (!pkPass)
            continue;
        if (NiD3DPixelShader* pkPixel = pkPass->GetPixelShader())
            pkPixel->DestroyRendererData();
        if (NiD3DVertexShader* pkVertex = pkPass->GetVertexShader())
            pkVertex->DestroyRendererData();
    }
    // After teardown, PreProcessPipeline fails until RecreateRendererData sets the flag again.
    m_bInitialized = false;
}

void NiD3DShader::RecreateRendererData()
{
    // Without a renderer nothing is rebuilt, and the flag stays false.
    if (!m_pkD3DRenderer)
        return;
    for (uint32_t i = 0; i < m_uiPassCount; i++)
    {
        NiD3DPass* pkPass = GetPass(i);
        if (!pkPass)
            continue;
        if (NiD3DPixelShader* pkPixel = pkPass->GetPixelShader())
            pkPixel->RecreateRendererData();
        if (NiD3DVertexShader* pkVertex = pkPass->GetVertexShader())
            pkVertex->RecreateRendererData();
    }
    // The flag is set after looping over every pass, without checking the results of the rebuild
    // calls.
    m_bInitialized = true;
}

bool NiD3DShader::PassesHave(bool bVertex, bool bAll) const
{
    for (uint32_t i = 0; i < m_uiPassCount; i++)
    {
        const NiD3DPass* pkPass = GetPass(i);
        // Null passes count as having no shader.
        const bool bHas = pkPass && (bVertex ? pkPass->GetVertexShader() != nullptr
                                             : pkPass->GetPixelShader() != nullptr);
        // The first pass that differs from the wanted answer decides the result. Example: for
        // all-passes (bAll true), a pass without a shader returns false. For any-pass (bAll
        // false), a pass with one returns true.
        if (bHas != bAll)
            return !bAll;
    }
    // If no pass differs, the result is bAll. With zero passes, all-passes gives true and any-pass
    // gives false.
    return bAll;
}

bool NiD3DShader::GetVertexShaderPresentAllPasses() const
{
    return PassesHave(true, true);
}

bool NiD3DShader::GetVertexShaderPresentAnyPass() const
{
    return PassesHave(true, false);
}

bool NiD3DShader::GetPixelShaderPresentAllPasses() const
{
    return PassesHave(false, true);
}

bool NiD3DShader::GetPixelShaderPresentAnyPass() const
{
    return PassesHave(false, false);
}
