/*
 * Implements level-of-detail switching for skinned characters over three lists: bone lists (one
 * per level), skin lists pairing a shape with its skin instance (one per level), and every shape
 * involved. SetLOD turns selective update on or off for bones, culls all shapes, then shows only
 * the chosen level's skins. Bones and shapes are held as links registered with NiObjectLink, and
 * OnLinkTargetGone nulls them in place. Loading runs in three steps: LoadBinary records only
 * counts, LinkObject resolves links into the lists, and PostLinkObject applies the stored level.
 * Cloning copies the numbers first, then remaps the lists in ProcessClone.
 */
#include "engine/anim/NiBoneLODController.h"
#include "engine/anim/NiAnimCompare.h"

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/scene/NiNode.h"

NiImplementRTTI(NiBoneLODController, NiTimeController);
NiImplementCreateObject(NiBoneLODController) NiImplementCreateClone(NiBoneLODController)

    NiBoneLODController::~NiBoneLODController()
{
    // Unregisters from every bone and shape still listed, so none of them keeps this controller
    // registered once it is destroyed.
    LinkAll(false);
}

// Walks bone lists, skin lists, then shapes, calling Add or Remove once for each appearance. A
// shape listed both as a skin and as a shape is therefore passed twice.
void NiBoneLODController::LinkAll(bool bRegister)
{
    auto Link = [&](NiObjectNET* pkTarget)
    {
        if (bRegister)
            NiObjectLink::Add(pkTarget, this);
        else
            NiObjectLink::Remove(pkTarget, this);
    };
    for (const NodeList& kList : m_kBoneArrays)
        for (NiNode* pkBone : kList)
            Link(pkBone);
    for (const SkinList& kList : m_kSkinArrays)
        for (const SkinInfo& kInfo : kList)
            Link(kInfo.m_pkSkinGeometry);
    for (NiGeometry* pkShape : m_kShapes)
        Link(pkShape);
}

// Entries are set to null rather than erased, so each list keeps its size and position. A bone
// list's index is its level, and SetLOD and LinkAll both skip or tolerate the null entries.
void NiBoneLODController::OnLinkTargetGone(NiObjectNET* pkTarget)
{
    NiTimeController::OnLinkTargetGone(pkTarget);
    for (NodeList& kList : m_kBoneArrays)
        for (NiNode*& pkBone : kList)
            if (pkBone == pkTarget)
                pkBone = nullptr;
    for (SkinList& kList : m_kSkinArrays)
        for (SkinInfo& kInfo : kList)
            if (kInfo.m_pkSkinGeometry == pkTarget)
                kInfo.m_pkSkinGeometry = nullptr;
    for (NiGeometry*& pkShape : m_kShapes)
        if (pkShape == pkTarget)
            pkShape = nullptr;
}

// All links are dropped before the change and re-registered afterwards, so bones that leave the
// list are unregistered. Growing pads with empty lists: index 3 on an empty array yields four
// lists, with lists 0 to 2 empty. m_uiNumLODs is not checked or changed here.
void NiBoneLODController::SetBoneList(uint32_t uiIndex, const NodeList& kBones)
{
    LinkAll(false);
    if (m_kBoneArrays.size() <= uiIndex)
        m_kBoneArrays.resize(uiIndex + 1);
    m_kBoneArrays[uiIndex] = kBones;
    LinkAll(true);
}

void NiBoneLODController::SetSkinList(uint32_t uiIndex, const SkinList& kSkins)
{
    LinkAll(false);
    if (m_kSkinArrays.size() <= uiIndex)
        m_kSkinArrays.resize(uiIndex + 1);
    m_kSkinArrays[uiIndex] = kSkins;
    LinkAll(true);
}

void NiBoneLODController::SetShapes(const std::vector<NiGeometry*>& kShapes)
{
    LinkAll(false);
    m_kShapes = kShapes;
    LinkAll(true);
}

// Example with 3 levels and iLOD 1: bones of list 0 get SetSelectiveUpdate(false), and those of
// lists 1 and 2 get true. Every shape is culled, then the skins of skin list 1 are shown. With -1,
// every bone is switched off and every shape stays culled.
bool NiBoneLODController::SetLOD(int32_t iLOD)
{
    if (m_uiNumLODs == 0 || iLOD == m_iLOD)
        return false;
    // -1 is the only negative value accepted; anything at or beyond m_uiNumLODs is refused before
    // any object is touched.
    if (iLOD != -1 && (iLOD < 0 || uint32_t(iLOD) >= m_uiNumLODs))
        return false;

    // Bones of list i are animated at every level up to i.
    for (size_t i = 0; i < m_kBoneArrays.size(); i++)
    {
        const bool bAnimated = iLOD != -1 && i >= size_t(iLOD);
        for (NiNode* pkBone : m_kBoneArrays[i])
        {
            if (pkBone)
                pkBone->SetSelectiveUpdate(bAnimated);
        }
    }
    // Culling every shape first means a shape absent from the chosen skin list stays hidden and
    // stops updating.
    for (NiGeometry* pkShape : m_kShapes)
    {
        if (!pkShape)
            continue;
        pkShape->SetAppCulled(true);
        pkShape->SetSelectiveUpdate(false);
    }
    // A level the file stored no skin list for shows none.
    if (iLOD != -1 && size_t(iLOD) < m_kSkinArrays.size())
    {
        for (const SkinInfo& kInfo : m_kSkinArrays[iLOD])
        {
            if (!kInfo.m_pkSkinGeometry)
                continue;
            kInfo.m_pkSkinGeometry->SetAppCulled(false);
            kInfo.m_pkSkinGeometry->SetSelectiveUpdate(true);
            // The level's skin instance is set on the shape, so one shape can appear in several
            // levels, each with its own instance.
            kInfo.m_pkSkinGeometry->SetSkinInstance(kInfo.m_spSkinInstance);
        }
    }
    m_iLOD = iLOD;
    return true;
}

bool NiBoneLODController::TargetIsRequiredType() const
{
    // Only NiNode targets qualify, since the controller sits on a skeleton root.
    return NiIsKindOf(NiNode, m_pkTarget);
}

void NiBoneLODController::ApplyStoredLOD()
{
    // m_iLOD is reset to -1 first so SetLOD does not refuse the stored level as the current one.
    // If SetLOD refuses anyway (no levels, a stored -1, or a level out of range), m_iLOD stays -1.
    const int32_t iLOD = m_iLOD;
    m_iLOD = -1;
    SetLOD(iLOD);
}

// ---------------------------------------------------------------------------
// Cloning

void NiBoneLODController::CopyMembers(NiBoneLODController* pkDest, NiCloningProcess& kCloning)
{
    NiTimeController::CopyMembers(pkDest, kCloning);
    // Only the numbers are copied here; the lists are filled in ProcessClone, once the clone map
    // holds every clone.
    pkDest->m_iLOD = m_iLOD;
    pkDest->m_uiNumLODs = m_uiNumLODs;
}

namespace
{
// Returns the object's clone when the map has one of type T, and otherwise the object itself. A
// cloned controller therefore keeps pointing at originals that were not cloned; null stays null.
template <class T>
T* CloneOrSelf(T* pkObject, NiCloningProcess& kCloning)
{
    NiObject* pkClone = nullptr;
    if (pkObject && kCloning.m_pkCloneMap->GetAt(pkObject, pkClone) && pkClone)
    {
        if (T* pkTyped = NiDynamicCast(T, pkClone))
            return pkTyped;
    }
    return pkObject;
}
} // namespace

void NiBoneLODController::ProcessClone(NiCloningProcess& kCloning)
{
    NiTimeController::ProcessClone(kCloning);
    NiObject* pkObject = nullptr;
    // Stops when no clone of this controller is recorded, or when this controller maps to itself.
    if (!kCloning.m_pkCloneMap->GetAt(this, pkObject) || !pkObject)
        return;
    auto* pkDest = static_cast<NiBoneLODController*>(pkObject);
    if (pkDest == this)
        return;
    // The clone's current links are dropped before its lists are replaced, and re-registered at
    // the end.
    pkDest->LinkAll(false);
    // Assigning by list count keeps each list at the same index, and so at the same level, in the
    // clone.
    pkDest->m_kBoneArrays.assign(m_kBoneArrays.size(), NodeList());
    for (size_t i = 0; i < m_kBoneArrays.size(); i++)
        for (NiNode* pkBone : m_kBoneArrays[i])
            pkDest->m_kBoneArrays[i].push_back(CloneOrSelf(pkBone, kCloning));
    pkDest->m_kSkinArrays.assign(m_kSkinArrays.size(), SkinList());
    for (size_t i = 0; i < m_kSkinArrays.size(); i++)
    {
        for (const SkinInfo& kInfo : m_kSkinArrays[i])
        {
            SkinInfo kNew;
            kNew.m_pkSkinGeometry = CloneOrSelf(kInfo.m_pkSkinGeometry, kCloning);
            if (kInfo.m_spSkinInstance)
            {
                // The clone's skin instance is obtained through GetOrCreateClone and may be null
                // if the cast fails. The original's ProcessClone then runs for that instance.
                kNew.m_spSkinInstance = NiDynamicCast(
                    NiSkinInstance, kInfo.m_spSkinInstance->GetOrCreateClone(kCloning));
                kInfo.m_spSkinInstance->ProcessClone(kCloning);
            }
            pkDest->m_kSkinArrays[i].push_back(kNew);
        }
    }
    pkDest->m_kShapes.clear();
    for (NiGeometry* pkShape : m_kShapes)
        pkDest->m_kShapes.push_back(CloneOrSelf(pkShape, kCloning));
    pkDest->LinkAll(true);
    // Shows the clone at the stored level, using the remapped bones and shapes.
    pkDest->ApplyStoredLOD();
}

// ---------------------------------------------------------------------------
// Streaming

bool NiBoneLODController::LoadBinary(NiStream& kStream)
{
    if (!NiTimeController::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_iLOD);
    NiStreamLoadBinary(kStream, m_uiNumLODs);
    // m_kLoadCounts is laid out as bone list count, each bone list's size, skin list count, each
    // skin list's size, shape count. For example, 2,3,1,1,2,4 means bone lists of 3 and 1, a
    // single skin list of 2, and 4 shapes.
    m_kLoadCounts.clear();

    // Lists of lists: a list count, then per list a count and that many
    // entries of the given number of links.
    auto ReadLists = [&](uint32_t uiLinksPerEntry)
    {
        uint32_t uiLists = 0;
        NiStreamLoadBinary(kStream, uiLists);
        // Each count passes through CanReadCount with its bytes per item before anything is
        // stored; a refusal makes LoadBinary return false.
        if (!kStream.CanReadCount(uiLists, 4))
            return false;
        m_kLoadCounts.push_back(uiLists);
        for (uint32_t i = 0; i < uiLists; i++)
        {
            uint32_t uiCount = 0;
            NiStreamLoadBinary(kStream, uiCount);
            if (!kStream.CanReadCount(uiCount, 4 * uiLinksPerEntry))
                return false;
            m_kLoadCounts.push_back(uiCount);
            // The product is taken in 64 bits: 0x80000000 entries times 2 links would wrap to 0 in
            // 32 bits.
            for (uint64_t j = 0; j < uint64_t(uiCount) * uiLinksPerEntry; j++)
                kStream.ReadLinkID();
        }
        return true;
    };
    // A bone entry is one link; a skin entry is two, the geometry and then the skin instance.
    // LinkObject must resolve them in exactly this order.
    if (!ReadLists(1) || !ReadLists(2))
        return false;

    uint32_t uiShapes = 0;
    NiStreamLoadBinary(kStream, uiShapes);
    if (!kStream.CanReadCount(uiShapes, 4))
        return false;
    m_kLoadCounts.push_back(uiShapes);
    for (uint32_t i = 0; i < uiShapes; i++)
        kStream.ReadLinkID();
    return !kStream.GetLoadFailed();
}

void NiBoneLODController::LinkObject(NiStream& kStream)
{
    NiTimeController::LinkObject(kStream);
    // Empty counts mean LoadBinary recorded nothing, so the lists are left as they are.
    if (m_kLoadCounts.empty())
        return;
    LinkAll(false);
    size_t uiNext = 0;
    const uint32_t uiBoneLists = m_kLoadCounts[uiNext++];
    m_kBoneArrays.assign(uiBoneLists, NodeList());
    for (uint32_t i = 0; i < uiBoneLists; i++)
    {
        const uint32_t uiCount = m_kLoadCounts[uiNext++];
        for (uint32_t j = 0; j < uiCount; j++)
        {
            // Links of another class, and none, are left out.
            if (NiNode* pkBone = kStream.GetObjectFromLinkIDAs<NiNode>())
                m_kBoneArrays[i].push_back(pkBone);
        }
    }
    const uint32_t uiSkinLists = m_kLoadCounts[uiNext++];
    m_kSkinArrays.assign(uiSkinLists, SkinList());
    for (uint32_t i = 0; i < uiSkinLists; i++)
    {
        const uint32_t uiCount = m_kLoadCounts[uiNext++];
        for (uint32_t j = 0; j < uiCount; j++)
        {
            SkinInfo kInfo;
            // Both links are consumed even when the geometry is missing, so the following entries
            // stay aligned. Only the entry itself is dropped.
            kInfo.m_pkSkinGeometry = kStream.GetObjectFromLinkIDAs<NiGeometry>();
            kInfo.m_spSkinInstance = kStream.GetObjectFromLinkIDAs<NiSkinInstance>();
            if (kInfo.m_pkSkinGeometry)
                m_kSkinArrays[i].push_back(kInfo);
        }
    }
    const uint32_t uiShapes = m_kLoadCounts[uiNext++];
    m_kShapes.clear();
    for (uint32_t i = 0; i < uiShapes; i++)
    {
        if (NiGeometry* pkShape = kStream.GetObjectFromLinkIDAs<NiGeometry>())
            m_kShapes.push_back(pkShape);
    }
    // The counts are used only during linking; clearing them also lets a later LinkObject
    // recognise that there is nothing left to resolve.
    m_kLoadCounts.clear();
    m_kLoadCounts.shrink_to_fit();
    LinkAll(true);
}

void NiBoneLODController::PostLinkObject(NiStream& kStream)
{
    NiTimeController::PostLinkObject(kStream);
    // The level is applied only after every object has been linked, so the bones and shapes it
    // touches are resolved.
    ApplyStoredLOD();
}

bool NiBoneLODController::RegisterStreamables(NiStream& kStream)
{
    if (!NiTimeController::RegisterStreamables(kStream))
        return false;
    // Skin instances are held by reference and registered for saving here. Bones and shapes are
    // links only and are not registered by this controller.
    for (const SkinList& kList : m_kSkinArrays)
        for (const SkinInfo& kInfo : kList)
            if (kInfo.m_spSkinInstance)
                kInfo.m_spSkinInstance->RegisterStreamables(kStream);
    return true;
}

void NiBoneLODController::SaveBinary(NiStream& kStream)
{
    NiTimeController::SaveBinary(kStream);
    // Writes the same order LoadBinary reads: level, level count, bone lists, skin lists with
    // geometry then instance per entry, then shapes. Entries dropped while linking are simply
    // absent.
    NiStreamSaveBinary(kStream, m_iLOD);
    NiStreamSaveBinary(kStream, m_uiNumLODs);
    NiStreamSaveBinary(kStream, uint32_t(m_kBoneArrays.size()));
    for (const NodeList& kList : m_kBoneArrays)
    {
        NiStreamSaveBinary(kStream, uint32_t(kList.size()));
        for (NiNode* pkBone : kList)
            kStream.SaveLinkID(pkBone);
    }
    NiStreamSaveBinary(kStream, uint32_t(m_kSkinArrays.size()));
    for (const SkinList& kList : m_kSkinArrays)
    {
        NiStreamSaveBinary(kStream, uint32_t(kList.size()));
        for (const SkinInfo& kInfo : kList)
        {
            kStream.SaveLinkID(kInfo.m_pkSkinGeometry);
            kStream.SaveLinkID(kInfo.m_spSkinInstance);
        }
    }
    NiStreamSaveBinary(kStream, uint32_t(m_kShapes.size()));
    for (NiGeometry* pkShape : m_kShapes)
        kStream.SaveLinkID(pkShape);
}

bool NiBoneLODController::IsEqual(NiObject* pkObject)
{
    if (!NiTimeController::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiBoneLODController*>(pkObject);
    // Lists are compared size first, then element by element in order, with NiObjectsEqual. The
    // same objects in a different order compare unequal.
    if (m_iLOD != pkOther->m_iLOD || m_uiNumLODs != pkOther->m_uiNumLODs ||
        m_kBoneArrays.size() != pkOther->m_kBoneArrays.size() ||
        m_kSkinArrays.size() != pkOther->m_kSkinArrays.size() ||
        m_kShapes.size() != pkOther->m_kShapes.size())
        return false;
    for (size_t i = 0; i < m_kBoneArrays.size(); i++)
    {
        const NodeList& a = m_kBoneArrays[i];
        const NodeList& b = pkOther->m_kBoneArrays[i];
        if (a.size() != b.size())
            return false;
        for (size_t j = 0; j < a.size(); j++)
            if (!NiObjectsEqual(a[j], b[j]))
                return false;
    }
    for (size_t i = 0; i < m_kSkinArrays.size(); i++)
    {
        const SkinList& a = m_kSkinArrays[i];
        const SkinList& b = pkOther->m_kSkinArrays[i];
        if (a.size() != b.size())
            return false;
        for (size_t j = 0; j < a.size(); j++)
            if (!NiObjectsEqual(a[j].m_pkSkinGeometry, b[j].m_pkSkinGeometry) ||
                !NiObjectsEqual(a[j].m_spSkinInstance, b[j].m_spSkinInstance))
                return false;
    }
    for (size_t i = 0; i < m_kShapes.size(); i++)
        if (!NiObjectsEqual(m_kShapes[i], pkOther->m_kShapes[i]))
            return false;
    return true;
}

void NiBoneLODController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTimeController::GetViewerStrings(pkStrings);
    // Only the level and the level count are shown; the lists are not listed.
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringInt("m_iLOD", m_iLOD));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiNumLODs", m_uiNumLODs));
}
