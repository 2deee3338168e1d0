/*
 * Binds a shared NiSkinData to live scene nodes: a root parent and one node per bone. All are set
 * through NiObjectLink::Replace with this instance as owner, and OnLinkTargetGone nulls any
 * pointer to a node reported gone. SetSkinData sizes the bone array from the data's bone count, so
 * data must be set before bones, as the constructor, CreateClone and LinkObject do. Deform and
 * UpdateModelBound combine each bone's world transform, its skin-to-bone transform and the
 * root-parent-to-skin-world transform. The instance also frees its renderer-side aligned buffers
 * and streams its links; for older files the partition moves from the skin data onto the instance.
 */
#include "engine/core/geometry/NiSkinInstance.h"

#include "engine/core/scene/NiAVObject.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiAllocator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

NiImplementRTTI(NiSkinInstance, NiObject);
NiImplementCreateObject(NiSkinInstance);

NiSkinInstance::NiSkinInstance(NiSkinData* pkSkinData, NiAVObject* pkRootParent,
                               NiAVObject** ppkBones)
{
    // Data before bones: SetSkinData allocates the array that SetBone writes into. ppkBones must
    // hold at least the data's bone count.
    SetRootParent(pkRootParent);
    SetSkinData(pkSkinData);
    if (ppkBones)
        for (uint32_t i = 0; i < m_uiBoneCount; i++)
            SetBone(i, ppkBones[i]);
}

NiSkinInstance::~NiSkinInstance()
{
    // Every link is released first; AllocateBones(0) unlinks each bone and frees the array.
    SetRootParent(nullptr);
    AllocateBones(0);
    NiRenderer::PurgeSkinInstanceStatic(this);
    // Without a renderer nobody purged them.
    FreeRendererBoneData();
    m_spSkinPartition = nullptr;
    m_spSkinData = nullptr;
}

void NiSkinInstance::FreeRendererBoneData() const
{
    // The counts are reset to zero and the frame id to -1 along with the pointers.
    NiAlignedFree(m_pvBoneMatrices);
    NiAlignedFree(m_pfSkinToWorld);
    m_pvBoneMatrices = nullptr;
    m_pfSkinToWorld = nullptr;
    m_uiBoneMatrixBytes = 0;
    m_uiRegisterCount = 0;
    m_uiFrameWord = 0;
    m_iFrameID = -1;
}

void NiSkinInstance::AllocateBones(uint32_t uiCount)
{
    // Old bones are unlinked before the array goes. The new array is value-initialised, so every
    // slot starts null.
    for (uint32_t i = 0; i < m_uiBoneCount; i++)
        SetBone(i, nullptr);
    delete[] m_ppkBones;
    m_ppkBones = uiCount ? new NiAVObject*[uiCount]() : nullptr;
    m_uiBoneCount = uiCount;
}

void NiSkinInstance::SetRootParent(NiAVObject* pkRoot)
{
    NiObjectLink::Replace(m_pkRootParent, pkRoot, this);
}

void NiSkinInstance::SetBone(uint32_t uiIndex, NiAVObject* pkBone)
{
    // An index outside the array is ignored.
    if (uiIndex < m_uiBoneCount)
        NiObjectLink::Replace(m_ppkBones[uiIndex], pkBone, this);
}

void NiSkinInstance::OnLinkTargetGone(NiObjectNET* pkTarget)
{
    // Pointers to the vanished target are nulled directly, not through Replace.
    if (m_pkRootParent == pkTarget)
        m_pkRootParent = nullptr;
    for (uint32_t i = 0; i < m_uiBoneCount; i++)
        if (m_ppkBones[i] == pkTarget)
            m_ppkBones[i] = nullptr;
}

void NiSkinInstance::SetSkinData(NiSkinData* pkSkinData)
{
    m_spSkinData = pkSkinData;
    // Replacing the data drops all current bones, even when the new bone count is the same.
    AllocateBones(pkSkinData ? pkSkinData->GetBoneCount() : 0);
}

NiTransform NiSkinInstance::GetRootParentToSkinWorld() const
{
    // If the root parent is missing or its world scale is zero, the inverse stays
    // default-constructed. Skin data must be set before calling.
    NiTransform kInverse;
    if (m_pkRootParent && m_pkRootParent->GetWorldScale() != 0.0f)
        m_pkRootParent->GetWorldTransform().Invert(kInverse);
    return m_spSkinData->GetRootParentToSkin() * kInverse;
}

void NiSkinInstance::UpdateModelBound(NiBound& kBound)
{
    // Without skin data the result is a default bound.
    kBound = NiBound();
    if (!m_spSkinData)
        return;
    const NiSkinData::BoneData* pkBoneData = m_spSkinData->GetBoneData();
    bool bStarted = false;
    for (uint32_t i = 0; i < m_uiBoneCount; i++)
    {
        NiAVObject* pkBone = m_ppkBones[i];
        if (!pkBone)
            continue;
        // The first bone always counts; later ones only while updated.
        if (i > 0 && !pkBone->GetSelectiveUpdate())
            continue;
        NiBound kBoneBound;
        // The bone's bind bound is carried into world space by the bone's world transform.
        kBoneBound.Update(pkBoneData[i].m_kBound, pkBone->GetWorldTransform());
        if (!bStarted)
        {
            kBound = kBoneBound;
            bStarted = true;
        }
        else
        {
            kBound.Merge(kBoneBound);
        }
    }
    if (!bStarted)
        return;
    // The merged world bound is taken through the root-parent-to-skin-world transform into the
    // skin's model space. A copy is used as source so Update never reads the bound it is writing.
    NiBound kWorld = kBound;
    kBound.Update(kWorld, GetRootParentToSkinWorld());
}

void NiSkinInstance::Deform(const NiPoint3* pkSrcVerts, const NiPoint3* pkSrcNorms,
                            uint32_t uiVerts, NiPoint3* pkDstVerts, NiPoint3* pkDstNorms,
                            NiPoint3* pkDstBinorms, NiPoint3* pkDstTangents,
                            uint32_t uiStride) const
{
    // Without source or destination positions nothing is written, not even zeros.
    if (!pkSrcVerts || !pkDstVerts)
        return;
    // Normals need both source and destination arrays; binormals and tangents also need both
    // destination arrays.
    const bool bNormals = pkSrcNorms && pkDstNorms;
    const bool bNBT = bNormals && pkDstBinorms && pkDstTangents;
    // Destinations advance uiStride bytes per vertex, so they may be interleaved in a vertex
    // buffer while sources stay tightly packed.
    auto At = [uiStride](NiPoint3* pk, uint32_t i) -> NiPoint3&
    { return *reinterpret_cast<NiPoint3*>(reinterpret_cast<char*>(pk) + (size_t)i * uiStride); };

    // Vertices no weight names stay at zero.
    for (uint32_t i = 0; i < uiVerts; i++)
    {
        At(pkDstVerts, i) = NiPoint3(0.0f, 0.0f, 0.0f);
        if (bNormals)
            At(pkDstNorms, i) = NiPoint3(0.0f, 0.0f, 0.0f);
        if (bNBT)
        {
            At(pkDstBinorms, i) = NiPoint3(0.0f, 0.0f, 0.0f);
            At(pkDstTangents, i) = NiPoint3(0.0f, 0.0f, 0.0f);
        }
    }
    if (!m_spSkinData)
        return;

    const NiTransform kRootToSkin = GetRootParentToSkinWorld();
    const NiSkinData::BoneData* pkBoneData = m_spSkinData->GetBoneData();
    // Source binormals and tangents follow the normals in one array. With 100 vertices, normals
    // are 0 to 99, binormals 100 to 199 and tangents 200 to 299.
    const NiPoint3* pkSrcBinorms = bNBT ? pkSrcNorms + uiVerts : nullptr;
    const NiPoint3* pkSrcTangents = bNBT ? pkSrcNorms + 2 * (size_t)uiVerts : nullptr;
    for (uint32_t b = 0; b < m_uiBoneCount; b++)
    {
        const NiSkinData::BoneData& kBone = pkBoneData[b];
        // A freed weight array reads as empty.
        if (!m_ppkBones[b] || !kBone.m_pkBoneVertData)
            continue;
        // Skin space to bone bind space, then to world by the bone's current transform, then into
        // the skin's model space.
        NiTransform kM = kRootToSkin * m_ppkBones[b]->GetWorldTransform() * kBone.m_kSkinToBone;
        // Scale is folded into the rotation; translation is added only to positions, so direction
        // vectors are never shifted.
        NiMatrix3 kR = kM.m_Rotate * kM.m_fScale;
        for (uint16_t w = 0; w < kBone.m_usVerts; w++)
        {
            uint32_t v = kBone.m_pkBoneVertData[w].m_usVert;
            // Weights naming a vertex past uiVerts are skipped.
            if (v >= uiVerts)
                continue;
            float fWeight = kBone.m_pkBoneVertData[w].m_fWeight;
            // Positions are accumulated as the weighted sum over all bones that name this vertex.
            At(pkDstVerts, v) += fWeight * (kR * pkSrcVerts[v] + kM.m_Translate);
            if (bNormals)
                At(pkDstNorms, v) += fWeight * (kR * pkSrcNorms[v]);
            if (bNBT)
            {
                At(pkDstBinorms, v) += fWeight * (kR * pkSrcBinorms[v]);
                At(pkDstTangents, v) += fWeight * (kR * pkSrcTangents[v]);
            }
        }
    }
    // The weighted sums of rotated directions are generally not unit length, so they are
    // renormalised.
    if (bNormals)
        NiPoint3::UnitizeVectors(pkDstNorms, uiVerts, uiStride);
    if (bNBT)
    {
        NiPoint3::UnitizeVectors(pkDstBinorms, uiVerts, uiStride);
        NiPoint3::UnitizeVectors(pkDstTangents, uiVerts, uiStride);
    }
}

NiObject* NiSkinInstance::CreateClone(NiCloningProcess& kCloning)
{
    // The clone shares the skin data and partition. Its root and bones still point at the
    // original's nodes until ProcessClone remaps them.
    NiSkinInstance* pkClone = new NiSkinInstance;
    NiObject::CopyMembers(pkClone, kCloning);
    pkClone->SetSkinData(m_spSkinData);
    pkClone->m_spSkinPartition = m_spSkinPartition;
    pkClone->SetRootParent(m_pkRootParent);
    // The bounds guard keeps both arrays in range if the two bone counts differ.
    for (uint32_t i = 0; i < std::min(m_uiBoneCount, pkClone->m_uiBoneCount); i++)
        pkClone->SetBone(i, m_ppkBones[i]);
    return pkClone;
}

void NiSkinInstance::ProcessClone(NiCloningProcess& kCloning)
{
    NiObject::ProcessClone(kCloning);
    NiObject* pkCloneObject = nullptr;
    // An object missing from the clone map has nothing to fix up.
    if (!kCloning.m_pkCloneMap->GetAt(this, pkCloneObject))
        return;
    NiSkinInstance* pkClone = static_cast<NiSkinInstance*>(pkCloneObject);
    // Nodes cloned in the same operation are replaced by their clones.
    auto Map = [&kCloning](NiAVObject* pkNode) -> NiAVObject*
    {
        NiObject* pkMapped = nullptr;
        if (pkNode && kCloning.m_pkCloneMap->GetAt(pkNode, pkMapped))
            return static_cast<NiAVObject*>(pkMapped);
        return pkNode;
    };
    pkClone->SetRootParent(Map(m_pkRootParent));
    // Bones not cloned in the same operation keep pointing at the original nodes.
    for (uint32_t i = 0; i < pkClone->m_uiBoneCount; i++)
        pkClone->SetBone(i, Map(pkClone->m_ppkBones[i]));
}

bool NiSkinInstance::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    NiSkinInstance* pkOther = static_cast<NiSkinInstance*>(pkObject);
    NiSkinData* pkDataA = m_spSkinData;
    NiSkinData* pkDataB = pkOther->m_spSkinData;
    // Skin data and partition are compared deeply; the root parent and bone nodes are not
    // compared.
    if ((pkDataA == nullptr) != (pkDataB == nullptr))
        return false;
    if (pkDataA && !pkDataA->IsEqual(pkDataB))
        return false;
    NiSkinPartition* pkPartA = m_spSkinPartition;
    NiSkinPartition* pkPartB = pkOther->m_spSkinPartition;
    if ((pkPartA == nullptr) != (pkPartB == nullptr))
        return false;
    return !pkPartA || pkPartA->IsEqual(pkPartB);
}

void NiSkinInstance::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    if (m_pkRootParent)
    {
        const char* pcRoot = m_pkRootParent->GetName();
        pkStrings->Add(MakeViewerStringText("Root Parent", pcRoot ? pcRoot : "<noname>"));
    }
    if (!m_spSkinData)
        return;
    pkStrings->Add(MakeViewerStringUInt(
        "Hardware partitions", m_spSkinPartition ? m_spSkinPartition->GetPartitionCount() : 0));
    pkStrings->Add(MakeViewerStringUInt("Bone Count", m_uiBoneCount));
    std::vector<std::string> kNamed;
    uint32_t uiUnnamed = 0;
    for (uint32_t i = 0; i < m_uiBoneCount; i++)
    {
        const char* pcName = m_ppkBones[i] ? (const char*)m_ppkBones[i]->GetName() : nullptr;
        if (pcName)
            kNamed.emplace_back(pcName);
        else
            uiUnnamed++;
    }
    // Named bones are listed alphabetically, then one line per unnamed or missing bone. Labels
    // count listing order, not bone index.
    std::sort(kNamed.begin(), kNamed.end());
    uint32_t uiLine = 0;
    char acLabel[16];
    for (const std::string& kName : kNamed)
    {
        std::snprintf(acLabel, sizeof(acLabel), "  %3u", uiLine++);
        pkStrings->Add(MakeViewerStringText(acLabel, kName.c_str()));
    }
    for (uint32_t i = 0; i < uiUnnamed; i++)
    {
        std::snprintf(acLabel, sizeof(acLabel), "  %3u", uiLine++);
        pkStrings->Add(MakeViewerStringText(acLabel, "<noname>"));
    }
}

bool NiSkinInstance::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    // The order of these reads must match the order in which LinkObject takes objects out.
    kStream.ReadLinkID(); // skin data
    if (kStream.GetFileVersion() >= NiStream::GetVersion(10, 1, 0, 101))
        kStream.ReadLinkID(); // skin partition
    kStream.ReadLinkID();     // root parent
    // Bone links come last, as a counted list.
    kStream.ReadMultipleLinkIDs();
    return !kStream.GetLoadFailed();
}

void NiSkinInstance::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
    // The data is linked first so the bone array exists before bones are set.
    SetSkinData(kStream.GetObjectFromLinkIDAs<NiSkinData>());
    if (kStream.GetFileVersion() >= NiStream::GetVersion(10, 1, 0, 101))
        m_spSkinPartition = kStream.GetObjectFromLinkIDAs<NiSkinPartition>();
    SetRootParent(kStream.GetObjectFromLinkIDAs<NiAVObject>());
    // The bones array keeps the skin data's count; links beyond it are
    // dropped, missing ones stay null.
    uint32_t uiLinks = kStream.GetNumberOfLinkIDs();
    for (uint32_t i = 0; i < uiLinks; i++)
    {
        NiAVObject* pkBone = kStream.GetObjectFromLinkIDAs<NiAVObject>();
        SetBone(i, pkBone);
    }
}

void NiSkinInstance::PostLinkObject(NiStream& kStream)
{
    NiObject::PostLinkObject(kStream);
    // Older files keep the partition on the skin data; it is moved onto the instance and cleared
    // from the data.
    if (kStream.GetFileVersion() < NiStream::GetVersion(10, 1, 0, 101) && m_spSkinData)
    {
        m_spSkinPartition = m_spSkinData->GetSkinPartition();
        m_spSkinData->SetSkinPartition(nullptr);
    }
}

bool NiSkinInstance::RegisterStreamables(NiStream& kStream)
{
    // When the base call returns false, nothing below is registered and true is still returned.
    if (!NiObject::RegisterStreamables(kStream))
        return true;
    if (m_spSkinData)
        m_spSkinData->RegisterStreamables(kStream);
    if (m_spSkinPartition)
        m_spSkinPartition->RegisterStreamables(kStream);
    if (m_pkRootParent)
        m_pkRootParent->RegisterStreamables(kStream);
    for (uint32_t i = 0; i < m_uiBoneCount; i++)
        if (m_ppkBones[i])
            m_ppkBones[i]->RegisterStreamables(kStream);
    return true;
}

void NiSkinInstance::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    kStream.SaveLinkID(m_spSkinData);
    kStream.SaveLinkID(m_spSkinPartition);
    kStream.SaveLinkID(m_pkRootParent);
    // Bone links are written with their count, in index order; null bones are written too.
    NiStreamSaveLinkList(kStream, m_ppkBones, m_ppkBones + m_uiBoneCount, m_uiBoneCount);
}
