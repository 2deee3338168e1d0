#include "engine/core/geometry/NiSkinData.h"

NiImplementRTTI(NiSkinData, NiObject);
NiImplementCreateObject(NiSkinData);

// A null bone array forces the count to zero, so the loops over bones never touch it.
NiSkinData::NiSkinData(uint32_t uiBones, BoneData* pkBoneData, const NiTransform& kRootParentToSkin)
    : m_kRootParentToSkin(kRootParentToSkin), m_pkBoneData(pkBoneData),
      m_uiBones(pkBoneData ? uiBones : 0)
{
}

// Weight arrays are freed before the bone array that holds their pointers.
NiSkinData::~NiSkinData()
{
    FreeVertexWeights();
    delete[] m_pkBoneData;
}

// Clones share this object instead of copying the bone data.
NiObject* NiSkinData::CreateClone(NiCloningProcess&)
{
    return this;
}

void NiSkinData::FreeVertexWeights()
{
    // Pointers are nulled after freeing, so a second call or the destructor does not free them
    // twice.
    for (uint32_t i = 0; i < m_uiBones; i++)
    {
        delete[] m_pkBoneData[i].m_pkBoneVertData;
        m_pkBoneData[i].m_pkBoneVertData = nullptr;
    }
}

bool NiSkinData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    NiSkinData* pkOther = static_cast<NiSkinData*>(pkObject);
    if (m_kRootParentToSkin != pkOther->m_kRootParentToSkin || m_uiBones != pkOther->m_uiBones)
        return false;
    for (uint32_t i = 0; i < m_uiBones; i++)
    {
        const BoneData& a = m_pkBoneData[i];
        const BoneData& b = pkOther->m_pkBoneData[i];
        if (a.m_kSkinToBone != b.m_kSkinToBone || a.m_kBound != b.m_kBound ||
            a.m_usVerts != b.m_usVerts)
            return false;
        // A bone with weights never equals one without. When both lack weights the vertex
        // comparison is skipped, since their counts already matched.
        if ((a.m_pkBoneVertData == nullptr) != (b.m_pkBoneVertData == nullptr))
            return false;
        if (!a.m_pkBoneVertData)
            continue;
        // Weights are compared exactly, entry by entry, in stored order.
        for (uint16_t v = 0; v < a.m_usVerts; v++)
        {
            if (a.m_pkBoneVertData[v].m_usVert != b.m_pkBoneVertData[v].m_usVert ||
                a.m_pkBoneVertData[v].m_fWeight != b.m_pkBoneVertData[v].m_fWeight)
                return false;
        }
    }
    return true;
}

bool NiSkinData::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    m_kRootParentToSkin.LoadBinary(kStream);
    uint32_t uiBones = 0;
    NiStreamLoadBinary(kStream, uiBones);
    // Older files hold a link ID here, which LinkObject turns into the skin partition.
    if (kStream.GetFileVersion() < NiStream::GetVersion(10, 1, 0, 101))
        kStream.ReadLinkID();
    bool bHasWeights = false;
    // One flag decides whether any bone in the file carries weights.
    NiStreamLoadBinary(kStream, bHasWeights);
    // Each bone takes at least its two transforms' worth of floats.
    if (!kStream.CanReadCount(uiBones, 70))
        return false;
    m_pkBoneData = uiBones ? new BoneData[uiBones] : nullptr;
    // The count is stored before bones are read, so if loading stops partway the destructor still
    // frees every array made so far.
    m_uiBones = uiBones;
    // Reading stops as soon as the stream reports a failure.
    for (uint32_t i = 0; i < uiBones && !kStream.GetLoadFailed(); i++)
    {
        BoneData& k = m_pkBoneData[i];
        k.m_kSkinToBone.LoadBinary(kStream);
        k.m_kBound.LoadBinary(kStream);
        NiStreamLoadBinary(kStream, k.m_usVerts);
        if (!bHasWeights)
            continue;
        if (!kStream.CanReadCount(k.m_usVerts, 6))
            return false;
        // A bone with zero vertices still gets a one-element array, so its pointer is non-null and
        // it counts as having weights in SaveBinary and IsEqual.
        k.m_pkBoneVertData = new BoneVertData[k.m_usVerts ? k.m_usVerts : 1];
        for (uint16_t v = 0; v < k.m_usVerts; v++)
        {
            NiStreamLoadBinary(kStream, k.m_pkBoneVertData[v].m_usVert);
            NiStreamLoadBinary(kStream, k.m_pkBoneVertData[v].m_fWeight);
        }
    }
    return !kStream.GetLoadFailed();
}

void NiSkinData::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
    // Only older files link the partition here; the skin instance's PostLinkObject then moves it
    // onto the instance.
    if (kStream.GetFileVersion() < NiStream::GetVersion(10, 1, 0, 101))
        m_spSkinPartition = kStream.GetObjectFromLinkIDAs<NiSkinPartition>();
}

void NiSkinData::PostLinkObject(NiStream& kStream)
{
    NiObject::PostLinkObject(kStream);
}

bool NiSkinData::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiSkinData::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    m_kRootParentToSkin.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_uiBones);
    // The flag comes from the first bone alone; a later bone whose array was freed writes its
    // count of empty entries.
    bool bHasWeights = m_uiBones > 0 && m_pkBoneData[0].m_pkBoneVertData != nullptr;
    NiStreamSaveBinary(kStream, bHasWeights);
    for (uint32_t i = 0; i < m_uiBones; i++)
    {
        BoneData& k = m_pkBoneData[i];
        k.m_kSkinToBone.SaveBinary(kStream);
        k.m_kBound.SaveBinary(kStream);
        NiStreamSaveBinary(kStream, k.m_usVerts);
        if (!bHasWeights)
            continue;
        for (uint16_t v = 0; v < k.m_usVerts; v++)
        {
            // A bone whose weights were freed writes empty entries, so the
            // body keeps the size its count gives.
            BoneVertData kEntry = k.m_pkBoneVertData ? k.m_pkBoneVertData[v] : BoneVertData();
            NiStreamSaveBinary(kStream, kEntry.m_usVert);
            NiStreamSaveBinary(kStream, kEntry.m_fWeight);
        }
    }
}
