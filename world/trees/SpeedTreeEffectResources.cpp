/*
 * Builds, for one renderer, the vertex declarations, technique shaders, billboard materials and
 * global constant slots that tree drawing uses. Init fills them in order: one declaration per
 * layout in kLayouts, then each named technique from the shader factory bound to its declaration
 * through kTechniqueDeclaration, then a material for each of the two billboard techniques, then
 * each slot resolved to a global shader constant. Anything that cannot be made stays null and the
 * getters hand back null, so callers must check what they get.
 */
#include "world/trees/SpeedTreeEffectResources.h"

#include "engine/core/scene/NiRenderer.h"
#include "engine/core/shader/NiShaderFactory.h"
#include "engine/shader/D3DXSpeedTreeEffectShader.h"

// Indexed by technique number; Init relies on this order matching kTechniqueDeclaration and on the
// second billboard technique following BILLBOARDS1.
const char* const CSpeedTreeEffectResources::kTechniqueNames[TECHNIQUE_COUNT] = {
    "Branches",    "Fronds",      "LeafCards",    "LeafMeshes",
    "Billboards1", "Billboards2", "BranchShadow", "LeafShadow"};

// One name per constant slot, in slot order; Init looks each one up as a global shader constant.
const char* const CSpeedTreeEffectResources::kSlotNames[SLOT_COUNT] = {
    "g_vTreePos",          "g_fTreeScale",        "g_amWindMatrices",     "g_fWindMatrixOffset",
    "g_vLightDir",         "g_vLightDiffuse",     "g_vLightDiffuse",      "g_vMaterialAmbient",
    "g_vMaterialDiffuse",  "g_fDiffuseScale",     "g_vCameraAngles",      "g_vCameraAzimuthTrig",
    "g_vSelfShadowMotion", "g_vBranchLodValues",  "g_mInstanceTransform", "g_fAlphaBlendModifier",
    "g_avLeafAngles",      "g_vLeafAngleScalars", "g_avLeafAngles",       "g_vLeafAngleScalars",
    "g_v360TexCoords",     "g_fSpecialAzimuth"};

namespace
{

// Vertex inputs: position, normal, texture set 0, and the geometry's extra
// streams (the shader parameter names the extra stream with bit 31 set).
enum : uint32_t
{
    // Parameter codes for SetEntry; Extra ORs EXTRA with a stream number to name one of the
    // geometry's extra streams.
    POSITION = 0,
    NORMAL = 3,
    TEXTURE_SET_0 = 5,
    EXTRA = 0x80000000u
};
enum : uint32_t
{
    // Element data types for SetEntry, from one float up to four.
    FLOAT1 = 0,
    FLOAT2 = 1,
    FLOAT3 = 2,
    FLOAT4 = 3
};

// One vertex element: parameter code, data type, semantic name and semantic index.
struct Entry
{
    uint32_t m_uiParameter;
    uint32_t m_uiType;
    const char* m_pcSemantic;
    uint32_t m_uiIndex;
};

constexpr Entry kPosition = {POSITION, FLOAT3, "POSITION", 0};
constexpr Entry kNormal = {NORMAL, FLOAT3, "NORMAL", 0};
constexpr Entry kTexture = {TEXTURE_SET_0, FLOAT2, "TEXCOORD", 0};
// For example, Extra(1, FLOAT3, 2) gives parameter 0x80000001, three floats, semantic TEXCOORD
// with index 2.
constexpr Entry Extra(uint32_t uiStream, uint32_t uiType, uint32_t uiTexCoord)
{
    return {EXTRA | uiStream, uiType, "TEXCOORD", uiTexCoord};
}

// Seven slots fit the largest layout (leaf meshes); m_uiCount says how many are used.
struct DeclarationLayout
{
    uint32_t m_uiCount;
    Entry m_akEntries[7];
};

// Indexed by declaration number, so the order must match the DECL_ constants that
// kTechniqueDeclaration uses.
const DeclarationLayout kLayouts[CSpeedTreeEffectResources::DECLARATION_COUNT] = {
    // Branches.
    {6,
     {kPosition, kNormal, kTexture, Extra(0, FLOAT4, 1), Extra(1, FLOAT3, 2), Extra(2, FLOAT3, 3)}},
    // Fronds.
    {5, {kPosition, kNormal, kTexture, Extra(0, FLOAT4, 1), Extra(1, FLOAT1, 2)}},
    // Leaf cards.
    {6,
     {kPosition, kNormal, kTexture, Extra(0, FLOAT4, 1), Extra(1, FLOAT4, 2), Extra(2, FLOAT3, 3)}},
    // Leaf meshes.
    {7,
     {kPosition, kNormal, kTexture, Extra(0, FLOAT4, 1), Extra(1, FLOAT3, 2), Extra(2, FLOAT3, 3),
      Extra(3, FLOAT3, 4)}},
    // Billboards (both techniques).
    {4, {kPosition, Extra(0, FLOAT4, 0), Extra(1, FLOAT4, 1), Extra(2, FLOAT4, 2)}},
    // Branch shadow.
    {1, {kPosition}},
    // Leaf shadow.
    {6,
     {kPosition, kTexture, Extra(0, FLOAT4, 1), Extra(1, FLOAT4, 2), Extra(2, FLOAT3, 3),
      Extra(3, FLOAT3, 4)}},
};

// The declaration each technique reads its vertices through.
const uint32_t kTechniqueDeclaration[CSpeedTreeEffectResources::TECHNIQUE_COUNT] = {
    CSpeedTreeEffectResources::DECL_BRANCH,        CSpeedTreeEffectResources::DECL_FROND,
    CSpeedTreeEffectResources::DECL_LEAF_CARD,     CSpeedTreeEffectResources::DECL_LEAF_MESH,
    CSpeedTreeEffectResources::DECL_BILLBOARD,     CSpeedTreeEffectResources::DECL_BILLBOARD,
    CSpeedTreeEffectResources::DECL_BRANCH_SHADOW, CSpeedTreeEffectResources::DECL_LEAF_SHADOW};

} // namespace

// Only stores the renderer; nothing is created until Init.
CSpeedTreeEffectResources::CSpeedTreeEffectResources(NiRenderer* pkRenderer)
    : m_pkRenderer(pkRenderer)
{
}

CSpeedTreeEffectResources::~CSpeedTreeEffectResources() = default;

D3DXSpeedTreeEffectShader* CSpeedTreeEffectResources::GetTechnique(uint32_t uiTechnique) const
{
    // Out-of-range numbers give null rather than reading past the array.
    if (uiTechnique >= TECHNIQUE_COUNT)
        return nullptr;
    // The static cast holds because Init stores only what passed its dynamic_cast, or null.
    return static_cast<D3DXSpeedTreeEffectShader*>(m_aspTechniques[uiTechnique].data());
}

NiShaderDeclaration* CSpeedTreeEffectResources::GetDeclaration(uint32_t uiDeclaration) const
{
    return uiDeclaration < DECLARATION_COUNT ? m_aspDeclarations[uiDeclaration].data() : nullptr;
}

void CSpeedTreeEffectResources::CreateDeclarations()
{
    for (uint32_t d = 0; d < DECLARATION_COUNT; d++)
    {
        const DeclarationLayout& kLayout = kLayouts[d];
        // Each declaration has one stream, and every entry goes to stream 0; with no renderer all
        // declarations stay null.
        NiShaderDeclaration* pkDeclaration =
            m_pkRenderer ? m_pkRenderer->CreateShaderDeclaration(kLayout.m_uiCount, 1) : nullptr;
        m_aspDeclarations[d] = pkDeclaration;
        if (!pkDeclaration)
            continue;
        for (uint32_t e = 0; e < kLayout.m_uiCount; e++)
        {
            const Entry& k = kLayout.m_akEntries[e];
            pkDeclaration->SetEntry(0, e, k.m_uiParameter, k.m_uiType,
                                    NiFixedString(k.m_pcSemantic), k.m_uiIndex, 0);
        }
    }
}

bool CSpeedTreeEffectResources::Init()
{
    CreateDeclarations();

    NiShaderFactory* pkFactory = NiShaderFactory::GetInstance();
    for (uint32_t t = 0; t < TECHNIQUE_COUNT; t++)
    {
        NiShader* pkShader =
            pkFactory ? pkFactory->RetrieveShader(kTechniqueNames[t], 0xFFFFFFFFu, false) : nullptr;
        // Only the effect library's own shaders take a tree declaration.
        auto* pkTechnique = dynamic_cast<D3DXSpeedTreeEffectShader*>(pkShader);
        m_aspTechniques[t] = pkTechnique;
        if (!pkTechnique)
            continue;
        // Both billboard techniques share one declaration, and a null declaration is passed on
        // when its creation failed.
        pkTechnique->SetShaderDeclaration(m_aspDeclarations[kTechniqueDeclaration[t]]);
        pkTechnique->SetUsesNiRenderState(true);
    }

    // The index i picks BILLBOARDS1 and the technique after it; a technique that failed to load
    // gets no material.
    for (int i = 0; i < 2; i++)
    {
        NiShader* pkShader = m_aspTechniques[BILLBOARDS1 + i];
        m_aspBillboardMaterials[i] =
            pkShader ? NiSingleShaderMaterial::Create(pkShader, true) : nullptr;
    }

    for (uint32_t s = 0; s < SLOT_COUNT; s++)
    {
        SpeedTreeConstantSlot& kSlot = m_akSlots[s];
        kSlot.m_kName = kSlotNames[s];
        // A name with no global constant leaves the slot with size 0 and no data.
        kSlot.m_pkEntry = NiShaderFactory::FindGlobalShaderConstant(kSlot.m_kName);
        kSlot.m_uiSize = kSlot.m_pkEntry ? kSlot.m_pkEntry->GetDataSize() : 0;
        // The slot keeps the pointer GetData returns, with const removed, rather than a copy of
        // the data.
        kSlot.m_pvData = kSlot.m_pkEntry ? const_cast<void*>(kSlot.m_pkEntry->GetData()) : nullptr;
    }
    // Set, and true returned, even when declarations, techniques or constants are missing.
    m_bInitialized = true;
    return true;
}
