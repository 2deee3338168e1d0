/*
 * Implements the drawable scene-graph leaf and the per-material shader cache it draws with. Each
 * geometry holds a list of material instances, and each instance caches a shader. An active index
 * picks one instance, and GetShader asks it to re-evaluate in three cases: its state is dirty, no
 * shader is cached, or the geometry's default-material flag is set after an earlier evaluation.
 * The property and effect update passes store the states pushed onto the object and mark every
 * instance dirty, so the next GetShader rechecks the shader against those states. Loading reads
 * link IDs in LoadBinary, resolves them in LinkObject, and resolves materials by name through the
 * material library. Cloning shares the model data pointer in CopyMembers and rebuilds the skin and
 * material list in ProcessClone.
 */
#include "engine/core/geometry/NiGeometry.h"

#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiRenderer.h"

NiImplementRTTI(NiGeometry, NiAVObject);

// ---------------------------------------------------------------------------
// NiMaterialInstance

NiShader* NiMaterialInstance::GetCachedShader(NiGeometry* pkGeometry) const
{
    // Returns null without evaluating when nothing is cached or the instance is DIRTY. This const
    // path never builds a shader.
    if (!m_spCachedShader || m_eNeedsUpdate == DIRTY)
        return nullptr;
    // After an evaluation, a set default-material flag still keeps the cached shader from being
    // returned.
    if (m_eNeedsUpdate == EVALUATED && pkGeometry->GetDefaultMaterialNeedsUpdateFlag())
        return nullptr;
    // Asks the material whether the cached shader still fits the geometry's current skin, property
    // state, effect state and extra data. With no material, this check is skipped.
    if (m_spMaterial &&
        !m_spMaterial->IsShaderCurrent(m_spCachedShader, pkGeometry, pkGeometry->GetSkinInstance(),
                                       pkGeometry->GetPropertyState(), pkGeometry->GetEffectState(),
                                       m_uiMaterialExtraData))
        return nullptr;
    return m_spCachedShader;
}

NiShader* NiMaterialInstance::GetCurrentShader(NiGeometry* pkGeometry)
{
    // Without a material nothing can build a shader, so the cached one is returned (possibly null)
    // and the update state is left unchanged.
    if (!m_spMaterial)
        return m_spCachedShader;
    bool bFlag = pkGeometry->GetDefaultMaterialNeedsUpdateFlag();
    // Example: a CLEAN instance with a cached shader skips evaluation. The same instance in
    // EVALUATED state is rechecked only while the geometry's default-material flag is true.
    bool bEvaluate =
        m_eNeedsUpdate == DIRTY || (m_eNeedsUpdate == EVALUATED && bFlag) || !m_spCachedShader;
    if (!bEvaluate)
    {
        // The skip path still moves CLEAN to EVALUATED, so later calls react to the
        // default-material flag.
        m_eNeedsUpdate = EVALUATED;
        return m_spCachedShader;
    }
    NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
    NiPropertyState* pkState = pkGeometry->GetPropertyState();
    NiDynamicEffectState* pkEffects = pkGeometry->GetEffectState();
    // Evaluation first tests whether the cached shader is still current; only a missing or stale
    // shader is replaced.
    if (!m_spCachedShader ||
        !m_spMaterial->IsShaderCurrent(m_spCachedShader, pkGeometry, pkSkin, pkState, pkEffects,
                                       m_uiMaterialExtraData))
    {
        NiShader* pkShader = m_spMaterial->GetCurrentShader(pkGeometry, pkSkin, pkState, pkEffects,
                                                            m_uiMaterialExtraData);
        // On failure, the old cached shader and the update state are kept, so the next call
        // evaluates again.
        if (!pkShader)
            return nullptr;
        m_spCachedShader = pkShader;
        // SetupGeometry runs only when a new shader is stored, not on every evaluation.
        pkShader->SetupGeometry(pkGeometry);
    }
    m_eNeedsUpdate = EVALUATED;
    return m_spCachedShader;
}

// ---------------------------------------------------------------------------
// NiGeometry

NiGeometry::NiGeometry(NiGeometryData* pkData) : m_spModelData(pkData) {}

NiGeometry::~NiGeometry() = default;

// LinkObject checks the loaded data link against this class. A kind that returns a narrower class
// loads data of any other class as none.
const NiRTTI* NiGeometry::GetModelDataType() const
{
    return &NiGeometryData::ms_RTTI;
}

NiSkinInstance* NiGeometry::GetSkinInstance() const
{
    return m_spSkinInstance;
}

void NiGeometry::SetSkinInstance(NiSkinInstance* pkSkinInstance)
{
    m_spSkinInstance = pkSkinInstance;
}

void NiGeometry::RenderImmediate(NiRenderer* pkRenderer)
{
    // With a null renderer no state is set and no controller is prepared.
    if (!pkRenderer)
        return;
    pkRenderer->SetCurrentPropertyState(m_spPropertyState);
    pkRenderer->SetCurrentEffectState(m_spEffectState);
    // Only sets the renderer's current states and prepares each controller in list order; no
    // drawing happens here.
    for (NiTimeController* pkCtlr = GetControllers(); pkCtlr; pkCtlr = pkCtlr->GetNext())
        pkCtlr->PrepareForDraw();
}

void NiGeometry::SetModelData(NiGeometryData* pkData)
{
    // A null pointer keeps the current data.
    if (!pkData)
        return;
    // The collision object, if any, is asked to recompute whenever data is set.
    if (m_spCollisionObject)
        m_spCollisionObject->Recompute();
    m_spModelData = pkData;
}

void NiGeometry::CalculateNormals()
{
    if (m_spModelData)
        m_spModelData->CalculateNormals();
}

void NiGeometry::SetConsistency(bool bForce)
{
    if (!m_spModelData)
        return;
    // Starts from STATIC and only ever lowers to VOLATILE. The first vertex controller found ends
    // the scan, because nothing can raise the value back.
    uint16_t usConsistency = NiGeometryData::STATIC;
    for (NiTimeController* pkCtlr = GetControllers(); pkCtlr; pkCtlr = pkCtlr->GetNext())
    {
        if (pkCtlr->IsVertexController())
        {
            usConsistency = NiGeometryData::VOLATILE;
            break;
        }
    }
    if (m_spSkinInstance)
    {
        NiRenderer* pkRenderer = NiRenderer::GetRenderer();
        // A skin without a partition is always VOLATILE. With a partition, a renderer lacking the
        // hardware-skinning cap also makes it VOLATILE unless bForce is set. With no renderer, the
        // controller-scan result stands.
        if (!m_spSkinInstance->GetSkinPartition())
            usConsistency = NiGeometryData::VOLATILE;
        else if (!bForce && pkRenderer &&
                 !(pkRenderer->GetFlags() & NiRenderer::CAPS_HARDWARESKINNING))
            usConsistency = NiGeometryData::VOLATILE;
    }
    m_spModelData->SetConsistency(usConsistency);
}

// ---- Materials ----

bool NiGeometry::ApplyMaterial(NiMaterial* pkMaterial, uint32_t uiExtraData)
{
    // A null material, or one already in the list (same pointer), is rejected with false. A
    // duplicate's extra data is not updated.
    if (!pkMaterial)
        return false;
    for (const NiMaterialInstance& kInstance : m_kMaterials)
        if (kInstance.GetMaterial() == pkMaterial)
            return false;
    // Appending never moves existing entries, so m_iActiveMaterial keeps pointing at the same
    // instance.
    m_kMaterials.emplace_back(pkMaterial, uiExtraData);
    return true;
}

bool NiGeometry::ApplyAndSetActiveMaterial(NiMaterial* pkMaterial, uint32_t uiExtraData)
{
    if (!pkMaterial)
    {
        // A null material clears the selection but still reports success; the list is untouched.
        m_iActiveMaterial = -1;
        return true;
    }
    for (size_t i = 0; i < m_kMaterials.size(); i++)
    {
        // An existing instance keeps its original extra data; uiExtraData is used only when
        // appending.
        if (m_kMaterials[i].GetMaterial() == pkMaterial)
        {
            m_iActiveMaterial = (int32_t)i;
            return true;
        }
    }
    m_kMaterials.emplace_back(pkMaterial, uiExtraData);
    // The new entry's index is size minus one. For example, the third material added becomes index
    // 2.
    m_iActiveMaterial = (int32_t)m_kMaterials.size() - 1;
    return true;
}

bool NiGeometry::ApplyAndSetActiveMaterial(const NiFixedString& kName)
{
    // A null result from the library clears the active material through the overload above, which
    // still returns true.
    return ApplyAndSetActiveMaterial(NiMaterialLibrary::ResolveMaterial(kName),
                                     NiMaterialInstance::DEFAULT_EXTRA_DATA);
}

bool NiGeometry::SelectActiveMaterial(NiMaterial* pkMaterial)
{
    for (size_t i = 0; i < m_kMaterials.size(); i++)
    {
        if (m_kMaterials[i].GetMaterial() == pkMaterial)
        {
            m_iActiveMaterial = (int32_t)i;
            return true;
        }
    }
    // A material not in the list, including null, clears the selection and returns false.
    m_iActiveMaterial = -1;
    return false;
}

NiMaterial* NiGeometry::GetActiveMaterial() const
{
    // -1 means no active material. The unsigned compare also rejects any index at or past the list
    // end.
    if (m_iActiveMaterial < 0 || (uint32_t)m_iActiveMaterial >= m_kMaterials.size())
        return nullptr;
    return m_kMaterials[(size_t)m_iActiveMaterial].GetMaterial();
}

NiShader* NiGeometry::GetCachedShader() const
{
    if (m_iActiveMaterial < 0 || (uint32_t)m_iActiveMaterial >= m_kMaterials.size())
        return nullptr;
    // The const_cast only adapts the pointer type that the instance's check takes.
    return m_kMaterials[(size_t)m_iActiveMaterial].GetCachedShader(const_cast<NiGeometry*>(this));
}

NiShader* NiGeometry::GetShader()
{
    if (m_iActiveMaterial < 0 || (uint32_t)m_iActiveMaterial >= m_kMaterials.size())
        return nullptr;
    // Unlike GetCachedShader, this may build and cache a new shader.
    return m_kMaterials[(size_t)m_iActiveMaterial].GetCurrentShader(this);
}

void NiGeometry::SetMaterialNeedsUpdate(bool bNeedsUpdate)
{
    // True makes every instance DIRTY and false makes every instance CLEAN.
    for (NiMaterialInstance& kInstance : m_kMaterials)
        kInstance.SetMaterialNeedsUpdate(bNeedsUpdate);
}

void NiGeometry::SetDefaultMaterialNeedsUpdateFlag(bool bFlag)
{
    m_bDefaultMaterialNeedsUpdate = bFlag;
}

// ---- Scene operations ----

void NiGeometry::UpdatePropertiesDownward(NiPropertyState* pkParentState)
{
    // The merged state becomes the one shaders are checked against, so every material is marked
    // dirty right after.
    m_spPropertyState = PushLocalProperties(pkParentState, true);
    SetMaterialNeedsUpdate(true);
}

void NiGeometry::UpdateEffectsDownward(NiDynamicEffectState* pkParentState)
{
    // Effects are stored exactly as passed, with no local merge.
    m_spEffectState = pkParentState;
    SetMaterialNeedsUpdate(true);
}

void NiGeometry::UpdateWorldBound()
{
    // A skin instance takes precedence over the model data's stored bound. With neither, the world
    // bound keeps its last value.
    if (m_spSkinInstance)
    {
        NiBound kModelBound;
        m_spSkinInstance->UpdateModelBound(kModelBound);
        m_kWorldBound.Update(kModelBound, m_kWorld);
    }
    else if (m_spModelData)
    {
        m_kWorldBound.Update(m_spModelData->GetBound(), m_kWorld);
    }
}

void NiGeometry::SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bSelectiveUpdateTransforms,
                                         bool& bRigid)
{
    NiAVObject::SetSelectiveUpdateFlags(bSelectiveUpdate, bSelectiveUpdateTransforms, bRigid);
    // A skinned object always asks for selective updates with transforms and reports itself
    // non-rigid to the caller, overriding what the base set.
    if (m_spSkinInstance)
    {
        SetSelectiveUpdate(true);
        SetSelectiveUpdateTransforms(true);
        bSelectiveUpdate = true;
        bRigid = false;
    }
}

void NiGeometry::OnVisible(NiCullingProcess& kCuller)
{
    // Visible geometry appends only itself to the culler's set.
    kCuller.Append(*this);
}

void NiGeometry::PurgeRendererData(NiRenderer* pkRenderer)
{
    // The base purge runs even for a null renderer; the null check guards only the
    // geometry-specific purges.
    NiAVObject::PurgeRendererData(pkRenderer);
    if (!pkRenderer)
        return;
    if (m_spModelData)
        pkRenderer->PurgeGeometryData(m_spModelData);
    // Dropping each cached shader forces the next GetShader to evaluate, because a null cache
    // always triggers evaluation.
    for (NiMaterialInstance& kInstance : m_kMaterials)
        kInstance.ClearCachedShader();
    if (m_spSkinInstance)
    {
        pkRenderer->PurgeSkinInstance(m_spSkinInstance);
        if (NiSkinPartition* pkPartition = m_spSkinInstance->GetSkinPartition())
            pkRenderer->PurgeSkinPartitionRendererData(pkPartition);
    }
}

void NiGeometry::ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft)
{
    NiMatrix3 kModelMat = kMat;
    NiPoint3 kModelTrn = kTrn;
    if (bOnLeft)
    {
        // Bring the pair into this object's model space first.
        const NiMatrix3& kRot = m_kLocal.m_Rotate;
        const NiPoint3& kT = m_kLocal.m_Translate;
        NiMatrix3 kRotT = kRot.Transpose();
        kModelMat = kRotT * kMat * kRot;
        // Example: identity rotation, local translation (1,0,0), scale 2, identity kMat and kTrn
        // (4,0,0) give kModelTrn = (1+4-1)/2 = (2,0,0).
        kModelTrn = (kRotT * (kMat * kT + kTrn - kT)) / m_kLocal.m_fScale;
    }
    // Without data nothing is changed, even though the model-space pair was already computed.
    if (!m_spModelData)
        return;
    NiPoint3* pkVertex = m_spModelData->GetVertices();
    uint16_t usVertices = m_spModelData->GetVertexCount();
    if (pkVertex)
    {
        // Positions and normals are both walked with the vertex count.
        for (uint16_t i = 0; i < usVertices; i++)
            pkVertex[i] = kModelMat * pkVertex[i] + kModelTrn;
    }
    if (NiPoint3* pkNormal = m_spModelData->GetNormals())
    {
        NiMatrix3 kNormalMat;
        // Normals use the inverse transpose so they stay perpendicular under non-uniform scale. A
        // singular matrix leaves the normals untouched, and the results are not renormalized.
        if (kModelMat.Inverse(kNormalMat))
        {
            kNormalMat = kNormalMat.Transpose();
            for (uint16_t i = 0; i < usVertices; i++)
                pkNormal[i] = kNormalMat * pkNormal[i];
        }
    }
    if (pkVertex)
    {
        // The model bound is rebuilt from every moved vertex.
        NiBound kBound;
        kBound.ComputeFromData(usVertices, pkVertex);
        m_spModelData->SetBound(kBound);
    }
}

// ---- Object model ----

NiObject* NiGeometry::CreateClone(NiCloningProcess& kCloning)
{
    NiGeometry* pkClone = new NiGeometry;
    CopyMembers(pkClone, kCloning);
    return pkClone;
}

void NiGeometry::CopyMembers(NiGeometry* pkDest, NiCloningProcess& kCloning)
{
    NiAVObject::CopyMembers(pkDest, kCloning);
    // The clone receives the same data pointer, not a copy. SetModelData also recomputes the
    // clone's collision object if it has one.
    pkDest->SetModelData(m_spModelData);
    pkDest->m_bDefaultMaterialNeedsUpdate = m_bDefaultMaterialNeedsUpdate;
}

void NiGeometry::ProcessClone(NiCloningProcess& kCloning)
{
    NiAVObject::ProcessClone(kCloning);
    NiObject* pkCloneObject = nullptr;
    // Nothing is done if this object has no clone in this process.
    if (!kCloning.m_pkCloneMap->GetAt(this, pkCloneObject))
        return;
    NiGeometry* pkClone = static_cast<NiGeometry*>(pkCloneObject);
    if (m_spSkinInstance)
    {
        NiObject* pkSkinClone = nullptr;
        // A skin already in the clone map, for example one shared by two geometries, is reused.
        // Otherwise it is cloned and processed here.
        if (!kCloning.m_pkCloneMap->GetAt(m_spSkinInstance, pkSkinClone))
        {
            pkSkinClone = m_spSkinInstance->CreateClone(kCloning);
            m_spSkinInstance->ProcessClone(kCloning);
        }
        pkClone->SetSkinInstance(NiDynamicCast(NiSkinInstance, pkSkinClone));
    }
    // Materials are re-added by pointer in the same order, so the clone's indices match this
    // object's.
    for (const NiMaterialInstance& kInstance : m_kMaterials)
        pkClone->ApplyMaterial(kInstance.GetMaterial(), kInstance.GetMaterialExtraData());
    // With no active material this passes null, which clears the clone's selection.
    pkClone->SelectActiveMaterial(GetActiveMaterial());
}

bool NiGeometry::IsEqual(NiObject* pkObject)
{
    if (!NiAVObject::IsEqual(pkObject))
        return false;
    NiGeometry* pkOther = static_cast<NiGeometry*>(pkObject);
    NiSkinInstance* pkSkinA = m_spSkinInstance;
    NiSkinInstance* pkSkinB = pkOther->m_spSkinInstance;
    // Skin and data are compared first by presence, then with IsEqual. The material list and
    // active index are not compared.
    if ((pkSkinA == nullptr) != (pkSkinB == nullptr))
        return false;
    if (pkSkinA && !pkSkinA->IsEqual(pkSkinB))
        return false;
    if (m_bDefaultMaterialNeedsUpdate != pkOther->m_bDefaultMaterialNeedsUpdate)
        return false;
    NiGeometryData* pkDataA = m_spModelData;
    NiGeometryData* pkDataB = pkOther->m_spModelData;
    if ((pkDataA == nullptr) != (pkDataB == nullptr))
        return false;
    return !pkDataA || pkDataA->IsEqual(pkDataB);
}

void NiGeometry::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiAVObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(NiGeometry::ms_RTTI.GetName()));
    // The concrete class title is added only for subclasses, so the base name is not listed twice.
    if (GetRTTI() != &NiGeometry::ms_RTTI)
        pkStrings->Add(MakeViewerTitle(GetRTTI()->GetName()));
}

bool NiGeometry::LoadBinary(NiStream& kStream)
{
    if (!NiAVObject::LoadBinary(kStream))
        return false;
    // The two link IDs are read in this order and resolved in the same order in LinkObject.
    kStream.ReadLinkID(); // model data
    kStream.ReadLinkID(); // skin instance

    const uint32_t uiVersion = kStream.GetFileVersion();
    // Older files hold at most one material: a presence flag, then a name and extra data.
    if (uiVersion < NiStream::GetVersion(20, 2, 0, 5))
    {
        bool bHasShader = false;
        NiStreamLoadBinary(kStream, bHasShader);
        if (bHasShader)
        {
            NiFixedString kName;
            kStream.LoadFixedString(kName);
            uint32_t uiExtraData = 0;
            NiStreamLoadBinary(kStream, uiExtraData);
            NiMaterial* pkMaterial = NiMaterialLibrary::ResolveMaterial(kName);
            if (pkMaterial)
                ApplyAndSetActiveMaterial(pkMaterial, uiExtraData);
        }
    }
    else
    {
        uint32_t uiCount = 0;
        NiStreamLoadBinary(kStream, uiCount);
        // The load fails before allocating if the stream rejects the count at 8 bytes per entry.
        if (!kStream.CanReadCount(uiCount, 8))
            return false;
        // The file's indices; materials that cannot be found are left out.
        std::vector<NiMaterial*> kFileMaterials(uiCount, nullptr);
        for (uint32_t i = 0; i < uiCount; i++)
        {
            NiFixedString kName;
            kStream.LoadFixedString(kName);
            uint32_t uiExtraData = 0;
            NiStreamLoadBinary(kStream, uiExtraData);
            kFileMaterials[i] = NiMaterialLibrary::ResolveMaterial(kName);
            if (kFileMaterials[i])
                ApplyMaterial(kFileMaterials[i], uiExtraData);
        }
        int32_t iActive = -1;
        NiStreamLoadBinary(kStream, iActive);
        m_iActiveMaterial = -1;
        // The file's active index counts file entries, not m_kMaterials. Example: A, an unresolved
        // B, and C with active 2 give the list [A, C], and C is selected at index 1.
        if (uiCount && iActive >= 0 && (uint32_t)iActive < uiCount && kFileMaterials[iActive])
            SelectActiveMaterial(kFileMaterials[iActive]);
        // Files without this field keep the flag's current value.
        if (uiVersion >= NiStream::GetVersion(20, 2, 0, 7))
            NiStreamLoadBinary(kStream, m_bDefaultMaterialNeedsUpdate);
    }

    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    // Applies only when no material was loaded, the static option is on and a renderer exists. The
    // flag is then set so shaders are rechecked.
    if (ms_bStreamingAppliesDefaultMaterial && m_kMaterials.empty() && pkRenderer)
    {
        pkRenderer->ApplyDefaultMaterial(this);
        m_bDefaultMaterialNeedsUpdate = true;
    }
    return !kStream.GetLoadFailed();
}

void NiGeometry::LinkObject(NiStream& kStream)
{
    NiAVObject::LinkObject(kStream);
    NiObject* pkData = kStream.GetObjectFromLinkID();
    // Data of a class other than GetModelDataType loads as null.
    m_spModelData = NiObject::IsKindOf(GetModelDataType(), pkData)
                        ? static_cast<NiGeometryData*>(pkData)
                        : nullptr;
    m_spSkinInstance = kStream.GetObjectFromLinkIDAs<NiSkinInstance>();
}

bool NiGeometry::RegisterStreamables(NiStream& kStream)
{
    if (!NiAVObject::RegisterStreamables(kStream))
        return false;
    if (m_spModelData)
        m_spModelData->RegisterStreamables(kStream);
    if (m_spSkinInstance)
        m_spSkinInstance->RegisterStreamables(kStream);
    for (const NiMaterialInstance& kInstance : m_kMaterials)
        kStream.RegisterFixedString(kInstance.GetMaterial()->GetName());
    return true;
}

void NiGeometry::SaveBinary(NiStream& kStream)
{
    NiAVObject::SaveBinary(kStream);
    kStream.SaveLinkID(m_spModelData);
    kStream.SaveLinkID(m_spSkinInstance);
    // Always writes the newer layout: count, name and extra-data pairs, active index, then the
    // flag.
    NiStreamSaveBinary(kStream, (uint32_t)m_kMaterials.size());
    for (const NiMaterialInstance& kInstance : m_kMaterials)
    {
        kStream.SaveFixedString(kInstance.GetMaterial()->GetName());
        NiStreamSaveBinary(kStream, kInstance.GetMaterialExtraData());
    }
    // An empty list is saved with -1 whatever the stored index.
    int32_t iActive = m_kMaterials.empty() ? -1 : m_iActiveMaterial;
    NiStreamSaveBinary(kStream, iActive);
    NiStreamSaveBinary(kStream, m_bDefaultMaterialNeedsUpdate);
}
