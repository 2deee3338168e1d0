// An instance's own geometry: clones of the base tree's objects over its
// shared data, each with an alpha property of its own (so every instance
// can cut its levels of detail at its own reference), its billboard, and
// the shadow casters baked for its place.
#include <cmath>
#include <cstring>

#include "engine/core/property/NiSingleShaderMaterial.h"
#include "engine/core/property/NiStencilProperty.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/shader/D3DXSpeedTreeEffectShader.h"
#include "sdk/crt/crt_rand.h"
#include "world/trees/SpeedTreeEffectResources.h"
#include "world/trees/SpeedTreeInstance.h"
#include "world/trees/SpeedTreeWrapper.h"

namespace
{

// The technique of a geometry kind becomes its active material.
void ApplyTechnique(NiGeometry* pkGeometry, CSpeedTreeEffectResources* pkResources,
                    uint32_t uiTechnique)
{
    // Without resources, or when the library lacks the technique, the geometry keeps its materials
    // unchanged.
    NiShader* pkShader = pkResources ? pkResources->GetTechnique(uiTechnique) : nullptr;
    if (pkShader)
        pkGeometry->ApplyAndSetActiveMaterial(NiSingleShaderMaterial::Create(pkShader, true));
}

void Prepare(NiGeometry* pkGeometry)
{
    // Without a current renderer, nothing is precached.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->PrecacheGeometry(pkGeometry, 0, 0);
}

template <class TGeometry, class TData>
void CloneKind(const std::vector<NiPointer<TData>>& kSource,
               std::vector<NiPointer<TGeometry>>& kGeometry,
               std::vector<NiPointer<NiAlphaProperty>>& kAlpha, SpeedTreeInstance* pkOwner,
               int32_t iKind, CSpeedTreeEffectResources* pkResources, uint32_t uiTechnique)
{
    // Both arrays are cleared first, so a repeated call starts over instead of appending.
    kGeometry.clear();
    kAlpha.clear();
    if (kSource.empty())
        return;
    // Both arrays match the source in size, so a level-of-detail index reads the same slot in
    // each. A null source entry leaves null in both, which At and SetRef then skip.
    kGeometry.resize(kSource.size());
    kAlpha.resize(kSource.size());
    for (size_t i = 0; i < kSource.size(); i++)
    {
        if (!kSource[i])
            continue;
        // The clone wraps the base tree's data object itself, so every instance shares the same
        // vertex data.
        NiPointer<TGeometry> spGeometry = new TGeometry(kSource[i]);
        NiPointer<NiAlphaProperty> spAlpha = MakeTreeAlphaProperty();
        spGeometry->AttachProperty(spAlpha);
        spGeometry->SetOwner(pkOwner);
        spGeometry->SetKind(iKind);
        ApplyTechnique(spGeometry, pkResources, uiTechnique);
        Prepare(spGeometry);
        kGeometry[i] = spGeometry;
        kAlpha[i] = spAlpha;
    }
}

// The 3x3 block of a 4x4 (rows) times a column vector.
NiPoint3 Apply(const float* m, const NiPoint3& v)
{
    // Entries 0-2, 4-6 and 8-10 serve as the three rows, skipping every fourth entry. No
    // translation is added here.
    return NiPoint3(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
                    m[8] * v.x + m[9] * v.y + m[10] * v.z);
}

void RecomputeBound(NiGeometryData* pkData)
{
    NiBound kBound;
    // Recomputed from the moved vertices, so that the bound follows their new places.
    kBound.ComputeFromData(pkData->GetVertexCount(), pkData->GetVertices());
    pkData->SetBound(kBound);
}

NiStencilProperty* MakeTwoSidedStencil()
{
    auto* pkStencil = new NiStencilProperty;
    // Draws both faces, so the geometry also shows from behind.
    pkStencil->SetDrawMode(NiStencilProperty::DRAW_BOTH);
    return pkStencil;
}

// Replaces a block with new bytes and describes its stream as floats.
void InstallStream(NiAdditionalGeometryData* pkExtra, uint32_t uiStream,
                   const std::vector<float>& kValues, uint32_t uiWidth)
{
    // The old block is removed first to free the stream index for the new one. The new bytes go in
    // with the same flag Build uses for its copied blocks.
    pkExtra->RemoveDataBlock(uiStream, false);
    pkExtra->SetDataBlock(uiStream,
                          reinterpret_cast<unsigned char*>(const_cast<float*>(kValues.data())),
                          uint32_t(kValues.size() * sizeof(float)), true);
    pkExtra->SetDataStream(uiStream, uiStream, 0,
                           NiAdditionalGeometryData::AGD_NITYPE_FLOAT1 + uiWidth - 1,
                           pkExtra->GetVertexCount(), 4 * uiWidth, 4 * uiWidth);
}

} // namespace

void SpeedTreeInstance::CreateGeometry(CSpeedTreeEffectResources* pkResources)
{
    using Resources = CSpeedTreeEffectResources;
    m_pkResources = pkResources;
    // Every call makes fresh state objects, so pointers taken earlier from GetVisibleState,
    // GetCulledState or GetFadeEffect no longer point at this instance's current states.
    m_pkVisible = std::make_unique<SpeedTreeState::CSpeedTreeStateVisible>();
    m_pkCulled = std::make_unique<SpeedTreeState::CSpeedTreeStateCulled>();
    m_pkFade = std::make_unique<SpeedTreeState::CSpeedTreeFadeEffect>();
    m_pkFade->SetFade(1.0f, 0.0f);
    m_pkFade->SetFrameCount(30);
    // Both passes start from the culled state object, which this instance owns through m_pkCulled.
    m_pkMainState = m_pkCulled.get();
    m_pkShadowState = m_pkCulled.get();
    const CSpeedTreeWrapper* pkTree = m_pkTree;
    // Without a base tree, the instance keeps its new states but gets no geometry of its own.
    if (!pkTree)
        return;

    CloneKind(pkTree->GetBranchData(), m_kBranchGeometry, m_kBranchAlpha, this, SPEEDTREE_BRANCH,
              pkResources, Resources::BRANCHES);
    CloneKind(pkTree->GetFrondData(), m_kFrondGeometry, m_kFrondAlpha, this, SPEEDTREE_FROND,
              pkResources, Resources::FRONDS);
    CloneKind(pkTree->GetLeafCardData(), m_kLeafCardGeometry, m_kLeafCardAlpha, this,
              SPEEDTREE_LEAF_CARD, pkResources, Resources::LEAF_CARDS);
    CloneKind(pkTree->GetLeafMeshData(), m_kLeafMeshGeometry, m_kLeafMeshAlpha, this,
              SPEEDTREE_LEAF_MESH, pkResources, Resources::LEAF_MESHES);

    m_spBillboardGeometry = nullptr;
    m_spBillboardAlpha = nullptr;
    // Unlike the other kinds, the billboard gets no owner and no technique here.
    if (NiTriShapeData* pkData = pkTree->GetBillboardData())
    {
        m_spBillboardGeometry = new SpeedTreeTriShape(pkData);
        m_spBillboardGeometry->SetKind(SPEEDTREE_BILLBOARD);
        m_spBillboardAlpha = MakeTreeAlphaProperty();
        m_spBillboardGeometry->AttachProperty(m_spBillboardAlpha);
    }

    // m_afRotationScale must already hold this instance's turn and scale, so Place or SetRotation
    // has to run before this.
    const float* B = m_afRotationScale;
    NiPoint3 kPosition(m_fX, m_fY, m_fZ);

    // The branch shadow strip in world space. The rotation-scale block
    // already holds the scale, so it is applied once.
    m_spShadowStripGeometry = nullptr;
    if (NiTriStripsData* pkSource = pkTree->GetBranchShadowStripData())
    {
        // Works on a copy, so baking the world position into the vertices leaves the base tree's
        // strip unchanged for the other instances.
        NiObjectPtr spCopy = pkSource->CreateDeepCopy();
        // If the copy is not strip data, no shadow strip is made.
        if (auto* pkData = NiDynamicCast(NiTriStripsData, spCopy.data()))
        {
            NiPoint3* pkVertices = pkData->GetVertices();
            for (uint16_t v = 0; pkVertices && v < pkData->GetVertexCount(); v++)
                pkVertices[v] = Apply(B, pkVertices[v]) + kPosition;
            RecomputeBound(pkData);
            m_spShadowStripGeometry = new SpeedTreeTriStrips(pkData);
            m_spShadowStripGeometry->SetKind(SPEEDTREE_SHADOW_STRIP);
            ApplyTechnique(m_spShadowStripGeometry, pkResources, Resources::BRANCH_SHADOW);
            Prepare(m_spShadowStripGeometry);
        }
    }

    // The leaf shadow card: turned with the instance, its own leaf-angle
    // variant and wind offset in stream 0, its position in stream 3.
    m_spShadowCardGeometry = nullptr;
    if (NiTriShapeData* pkSource = pkTree->GetLeafShadowCardData())
    {
        NiObjectPtr spCopy = pkSource->CreateDeepCopy();
        auto* pkData = NiDynamicCast(NiTriShapeData, spCopy.data());
        NiAdditionalGeometryData* pkExtra = pkData ? pkData->GetAdditionalGeometryData() : nullptr;
        unsigned char* pucFirst = nullptr;
        uint32_t uiType = 0, uiTotal = 0, uiUnit = 0, uiStride = 0;
        uint16_t usCount = 0;
        if (pkExtra &&
            pkExtra->GetDataStream(0, pucFirst, uiType, usCount, uiTotal, uiUnit, uiStride) &&
            uiUnit >= 3 * sizeof(float))
        {
            float afFirst[3];
            // Copied out of the raw bytes, so no float alignment of the block is needed.
            std::memcpy(afFirst, pucFirst, sizeof afFirst);
            // The variant follows from where the instance stands, so that it
            // does not depend on the order instances are set up in.
            float fSum = m_fX + m_fY + m_fZ;
            bool bInRange = fSum > -9.0e18f && fSum < 9.0e18f;
            // Example: an instance at (10.6, 2, -3.1) sums to 9.5 and seeds 9. Sums outside about
            // plus or minus 9e18 seed 0, which keeps the int64 conversion defined. This reseeds
            // the program's shared generator, so later crt::rand calls follow from this seed.
            crt::srand(bInRange ? uint32_t(int64_t(std::trunc(fSum))) : 0u);
            // The first vertex's third value gives the number of leaf-angle variants. Values below
            // 1, or too large for 32 bits, count as none.
            uint32_t uiAngles =
                afFirst[2] >= 1.0f && afFirst[2] < 4294967296.0f ? uint32_t(afFirst[2]) : 0u;
            // Without leaf-angle matrices every card takes variant 0.
            float fVariant = uiAngles ? float(uint32_t(crt::rand()) % uiAngles) : 0.0f;

            uint16_t n = pkData->GetVertexCount();
            NiPoint3* pkVertices = pkData->GetVertices();
            for (uint16_t v = 0; pkVertices && v < n; v++)
                pkVertices[v] = Apply(B, pkVertices[v]);
            RecomputeBound(pkData);
            std::vector<float> kStream0, kStream3;
            for (uint16_t v = 0; v < n; v++)
            {
                // Every vertex takes the first vertex's two wind values, each shifted by the
                // instance's wind offset, plus the same variant and scale.
                kStream0.insert(kStream0.end(),
                                {afFirst[0] + m_fWindMatrixOffset, afFirst[1] + m_fWindMatrixOffset,
                                 fVariant, m_fScale});
                kStream3.insert(kStream3.end(), {m_fX, m_fY, m_fZ});
            }
            // The widths 4 and 3 match the four and three floats pushed per vertex above. Each
            // vector must hold exactly the data's vertex count of entries.
            InstallStream(pkExtra, 0, kStream0, 4);
            InstallStream(pkExtra, 3, kStream3, 3);
            m_spShadowCardGeometry = new SpeedTreeTriShape(pkData);
            m_spShadowCardGeometry->SetKind(SPEEDTREE_SHADOW_CARD);
            ApplyTechnique(m_spShadowCardGeometry, pkResources, Resources::LEAF_SHADOW);
            Prepare(m_spShadowCardGeometry);
        }
    }
}

void SpeedTreeInstance::CreateNodes()
{
    auto NodeOf = [](const auto& kGeometry, NiStencilProperty* pkStencil) -> NiNodePtr
    {
        // A kind whose entries are all null gets no node at all.
        bool bAny = false;
        for (const auto& sp : kGeometry)
            bAny |= sp != nullptr;
        if (!bAny)
            return nullptr;
        NiNodePtr spNode = new NiNode;
        if (pkStencil)
            spNode->AttachProperty(pkStencil);
        for (const auto& sp : kGeometry)
            if (sp)
                spNode->AttachChild(sp);
        return spNode;
    };
    m_spBranchNode = NodeOf(m_kBranchGeometry, nullptr);
    m_spFrondNode = NodeOf(m_kFrondGeometry, nullptr);
    // Fronds get their two-sided stencil on the node. Leaves and the shadow card each get one on
    // their own geometry instead.
    if (m_spFrondNode)
        m_spFrondNode->AttachProperty(MakeTwoSidedStencil());

    m_spLeafNode = nullptr;
    size_t uiLeafLods = std::max(m_kLeafCardGeometry.size(), m_kLeafMeshGeometry.size());
    // Levels are attached in order, with the card before the mesh at each level. The node is made
    // only when some entry is non-null.
    for (size_t i = 0; i < uiLeafLods; i++)
    {
        for (const auto* pkArray : {&m_kLeafCardGeometry, &m_kLeafMeshGeometry})
        {
            if (i >= pkArray->size() || !(*pkArray)[i])
                continue;
            if (!m_spLeafNode)
                m_spLeafNode = new NiNode;
            (*pkArray)[i]->AttachProperty(MakeTwoSidedStencil());
            m_spLeafNode->AttachChild((*pkArray)[i]);
        }
    }

    // The billboard and branch shadow strip nodes get no stencil.
    m_spBillboardNode = nullptr;
    if (m_spBillboardGeometry)
    {
        m_spBillboardNode = new NiNode;
        m_spBillboardNode->AttachChild(m_spBillboardGeometry);
    }
    m_spShadowStripNode = nullptr;
    if (m_spShadowStripGeometry)
    {
        m_spShadowStripNode = new NiNode;
        m_spShadowStripNode->AttachChild(m_spShadowStripGeometry);
    }
    m_spShadowCardNode = nullptr;
    if (m_spShadowCardGeometry)
    {
        m_spShadowCardGeometry->AttachProperty(MakeTwoSidedStencil());
        m_spShadowCardNode = new NiNode;
        m_spShadowCardNode->AttachChild(m_spShadowCardGeometry);
    }
}
