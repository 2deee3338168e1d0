/*
 * Owns a slot array of controller sequences, a name-to-slot map, and an object palette over its
 * target. Each stored sequence points back through m_pkOwner, and add, remove and the destructor
 * keep that pointer in step. Update drives every sequence each frame. Cloning clones sequences in
 * CopyMembers, then processes and binds them to the clone's target in ProcessClone. Loading reads
 * sequence links in LoadBinary, stores them in LinkObject, and completes and binds them in
 * PostLinkObject. The palette is created lazily when a file or constructor did not supply one.
 */
#include "engine/anim/NiControllerManager.h"

#include "engine/core/scene/NiAVObject.h"

#include <string>

NiImplementRTTI(NiControllerManager, NiTimeController);
NiImplementCreateObject(NiControllerManager) NiImplementCreateClone(NiControllerManager)

    namespace
{
    // A null pointer and an empty string both count as empty.
    bool IsEmptyName(const NiFixedString& kName)
    {
        const char* pc = kName;
        return !pc || !*pc;
    }
} // namespace

NiControllerManager::NiControllerManager(NiAVObject* pkTarget, bool bCumulativeAnimations)
    : m_bCumulative(bCumulativeAnimations)
{
    NiTimeController::SetTarget(pkTarget);
    m_spObjectPalette = new NiDefaultAVObjectPalette(pkTarget);
}

NiControllerManager::NiControllerManager() = default;

NiControllerManager::~NiControllerManager()
{
    // Sequences that outlive the manager must not point back at it.
    for (NiControllerSequencePtr& sp : m_kSequenceArray)
        if (sp && sp->m_pkOwner == this)
            sp->m_pkOwner = nullptr;
}

NiAVObject* NiControllerManager::GetTargetObject() const
{
    return NiDynamicCast(NiAVObject, m_pkTarget);
}

bool NiControllerManager::TargetIsRequiredType() const
{
    return NiIsKindOf(NiAVObject, m_pkTarget);
}

bool NiControllerManager::HoldsSequence(const NiControllerSequence* pkSequence) const
{
    // Linear search by pointer; empty slots never match a non-null sequence.
    for (const NiControllerSequencePtr& sp : m_kSequenceArray)
        if (sp.data() == pkSequence)
            return true;
    return false;
}

NiControllerSequence* NiControllerManager::GetSequenceByName(const char* pcName) const
{
    uint32_t uiIndex = 0;
    // A null name finds nothing; otherwise the map gives the slot index.
    if (!pcName || !m_kIndexMap.GetAt(pcName, uiIndex))
        return nullptr;
    return GetSequenceAt(uiIndex);
}

// Reuses the first empty slot: with [A, null, B], the sequence goes to slot 1. With no hole, it
// appends, up to MAX_SEQUENCES; beyond that it returns false with nothing changed. The caller must
// pass a non-null sequence.
bool NiControllerManager::StoreSequence(NiControllerSequence* pkSequence)
{
    uint32_t uiIndex = 0;
    while (uiIndex < m_kSequenceArray.size() && m_kSequenceArray[uiIndex])
        uiIndex++;
    if (uiIndex == m_kSequenceArray.size())
    {
        if (m_kSequenceArray.size() >= MAX_SEQUENCES)
            return false;
        m_kSequenceArray.emplace_back();
    }
    // A sequence without an accumulation root name takes the manager target's name.
    if (IsEmptyName(pkSequence->GetAccumRootName()))
    {
        if (NiAVObject* pkTarget = GetTargetObject())
            pkSequence->SetAccumRootName(pkTarget->GetName());
    }
    pkSequence->m_pkOwner = this;
    m_kSequenceArray[uiIndex] = pkSequence;
    const char* pcName = pkSequence->GetName();
    // A null name is stored under "". A name already in the map is set to the new slot, so lookups
    // by that name find the latest sequence.
    m_kIndexMap.SetAt(pcName ? pcName : "", uiIndex);
    return true;
}

bool NiControllerManager::AddSequence(NiControllerSequence* pkSequence, const NiFixedString& kName,
                                      bool bBindTargets)
{
    // Refuses a sequence that already has an owner, whether this manager or another. A non-empty
    // kName renames it first.
    if (!pkSequence || pkSequence->m_pkOwner)
        return false;
    if (!IsEmptyName(kName))
        pkSequence->SetName(kName);
    if (!StoreSequence(pkSequence))
        return false;
    if (bBindTargets)
    {
        // The palette must exist before binding, so it is created here if needed.
        EnsureObjectPalette();
        if (NiAVObject* pkTarget = GetTargetObject())
            pkSequence->BindToManagerTarget(pkTarget);
    }
    return true;
}

// Removes the first name found that maps to this slot. The name is copied and removed after the
// walk, not during it.
void NiControllerManager::RemoveNameOfIndex(uint32_t uiIndex)
{
    std::string kName;
    bool bFound = false;
    NiTMapIterator kPos = m_kIndexMap.GetFirstPos();
    while (kPos && !bFound)
    {
        const char* pcName = nullptr;
        uint32_t uiValue = 0;
        m_kIndexMap.GetNext(kPos, pcName, uiValue);
        if (uiValue == uiIndex)
        {
            kName = pcName ? pcName : "";
            bFound = true;
        }
    }
    if (bFound)
        m_kIndexMap.RemoveAt(kName.c_str());
}

NiControllerSequencePtr NiControllerManager::RemoveSequence(NiControllerSequence* pkSequence)
{
    uint32_t uiIndex = 0;
    while (uiIndex < m_kSequenceArray.size() && m_kSequenceArray[uiIndex].data() != pkSequence)
        uiIndex++;
    if (!pkSequence || uiIndex == m_kSequenceArray.size())
        return nullptr;
    // The local smart pointer keeps the sequence alive after its slot is cleared, since the slot
    // may hold the last reference.
    NiControllerSequencePtr sp = pkSequence;
    // An active sequence leaves the blends first; its items would otherwise
    // keep driving the scene after it is gone.
    if (sp->GetState() != NiControllerSequence::INACTIVE)
        sp->Deactivate(0.0f, false);
    m_kSequenceArray[uiIndex] = nullptr;
    // Only a trailing slot is popped; inner slots stay as holes for StoreSequence to reuse. [A, B,
    // C] minus B gives [A, null, C]; then minus C gives [A, null].
    if (uiIndex + 1 == m_kSequenceArray.size())
        m_kSequenceArray.pop_back();
    RemoveNameOfIndex(uiIndex);
    // Other sequences drop any time sync to this one before it leaves.
    for (NiControllerSequencePtr& spOther : m_kSequenceArray)
        if (spOther)
            spOther->ClearTimeSyncTo(sp);
    sp->ClearTargets();
    sp->m_pkOwner = nullptr;
    return sp;
}

void NiControllerManager::RemoveAllSequences()
{
    // Two passes: every active sequence is deactivated before any has its targets cleared or its
    // owner and partner reset.
    for (NiControllerSequencePtr& sp : m_kSequenceArray)
        if (sp && sp->GetState() != NiControllerSequence::INACTIVE)
            sp->Deactivate(0.0f, false);
    for (NiControllerSequencePtr& sp : m_kSequenceArray)
    {
        if (!sp)
            continue;
        sp->ClearTargets();
        sp->m_pkOwner = nullptr;
        sp->m_pkPartnerSequence = nullptr;
    }
    m_kSequenceArray.clear();
    m_kIndexMap.RemoveAll();
}

void NiControllerManager::Update(float fTime)
{
    // An inactive manager advances no sequence.
    if (!GetActive())
        return;
    // Indexed, with the size read again on each pass, because the array may shrink during the
    // loop.
    for (size_t i = 0; i < m_kSequenceArray.size(); i++)
    {
        // Held while it runs: a callback may remove it from the manager.
        NiControllerSequencePtr sp = m_kSequenceArray[i];
        if (sp)
            sp->Update(fTime, true);
    }
}

void NiControllerManager::EnsureObjectPalette()
{
    // Built over the current target, which may be null at this point.
    if (!m_spObjectPalette)
        m_spObjectPalette = new NiDefaultAVObjectPalette(GetTargetObject());
}

// ---------------------------------------------------------------------------
// Cloning

void NiControllerManager::CopyMembers(NiControllerManager* pkDest, NiCloningProcess& kCloning)
{
    NiTimeController::CopyMembers(pkDest, kCloning);
    pkDest->m_bCumulative = m_bCumulative;
    // Sequences are cloned and added without binding, since binding waits until ProcessClone, when
    // the clone's target is known. Holes are not copied, so [A, null, C] becomes [A', C'].
    for (NiControllerSequencePtr& sp : m_kSequenceArray)
    {
        if (!sp)
            continue;
        auto* pkClone = NiDynamicCast(NiControllerSequence, sp->CreateClone(kCloning));
        if (pkClone)
            pkDest->AddSequence(pkClone, NiFixedString(), false);
    }
    if (m_spObjectPalette)
        pkDest->m_spObjectPalette =
            NiDynamicCast(NiDefaultAVObjectPalette, m_spObjectPalette->CreateClone(kCloning));
}

void NiControllerManager::ProcessClone(NiCloningProcess& kCloning)
{
    NiTimeController::ProcessClone(kCloning);
    for (NiControllerSequencePtr& sp : m_kSequenceArray)
        if (sp)
            sp->ProcessClone(kCloning);
    // The palette is processed before binding, so that the clone's
    // sequences find the clone's objects.
    if (m_spObjectPalette)
        m_spObjectPalette->ProcessClone(kCloning);
    NiObject* pkObject = nullptr;
    // Stops when this manager has no distinct clone.
    if (!kCloning.m_pkCloneMap->GetAt(this, pkObject) || !pkObject || pkObject == this)
        return;
    auto* pkDest = static_cast<NiControllerManager*>(pkObject);
    // Every sequence of the clone is bound to the clone's target, through a palette created first
    // if needed.
    pkDest->EnsureObjectPalette();
    if (NiAVObject* pkTarget = pkDest->GetTargetObject())
        for (NiControllerSequencePtr& sp : pkDest->m_kSequenceArray)
            if (sp)
                sp->BindToManagerTarget(pkTarget);
}

// ---------------------------------------------------------------------------
// Streaming

bool NiControllerManager::LoadBinary(NiStream& kStream)
{
    if (!NiTimeController::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_bCumulative);
    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    if (!kStream.CanReadCount(uiCount, 4))
        return false;
    // Only the count is kept; the sequence links are resolved in LinkObject.
    m_uiLoadedLinks = uiCount;
    for (uint32_t i = 0; i < uiCount; i++)
        kStream.ReadLinkID();
    // Only files of at least this version carry the palette link; for older files, PostLinkObject
    // creates a palette.
    if (kStream.GetFileVersion() >= NiStream::GetVersion(10, 1, 0, 104))
        m_spObjectPalette = NiDynamicCast(NiDefaultAVObjectPalette, kStream.ReadObjectLink());
    return !kStream.GetLoadFailed();
}

void NiControllerManager::LinkObject(NiStream& kStream)
{
    NiTimeController::LinkObject(kStream);
    // The reserve is capped at MAX_SEQUENCES so that a large stored count cannot request a large
    // allocation.
    m_kSequenceArray.reserve(std::min<uint32_t>(m_uiLoadedLinks, MAX_SEQUENCES));
    for (uint32_t i = 0; i < m_uiLoadedLinks; i++)
    {
        NiControllerSequence* pkSequence = kStream.GetObjectFromLinkIDAs<NiControllerSequence>();
        // The sequence's own link step may already have named this manager
        // its owner; a sequence of another manager, or listed twice, is
        // passed over.
        if (!pkSequence || (pkSequence->m_pkOwner && pkSequence->m_pkOwner != this) ||
            HoldsSequence(pkSequence))
            continue;
        // StoreSequence's result is ignored: sequences beyond MAX_SEQUENCES are dropped.
        StoreSequence(pkSequence);
    }
    // Reset so that a second link step stores nothing.
    m_uiLoadedLinks = 0;
}

void NiControllerManager::PostLinkObject(NiStream& kStream)
{
    NiTimeController::PostLinkObject(kStream);
    // Supplies a palette for files that stored none, before the sequences are bound.
    EnsureObjectPalette();
    NiAVObject* pkTarget = GetTargetObject();
    for (NiControllerSequencePtr& sp : m_kSequenceArray)
    {
        if (!sp)
            continue;
        // Each sequence finishes loading before it is bound to the target.
        sp->CompleteLoading();
        if (pkTarget)
            sp->BindToManagerTarget(pkTarget);
    }
}

bool NiControllerManager::RegisterStreamables(NiStream& kStream)
{
    if (!NiTimeController::RegisterStreamables(kStream))
        return false;
    for (NiControllerSequencePtr& sp : m_kSequenceArray)
        if (sp)
            sp->RegisterStreamables(kStream);
    if (m_spObjectPalette)
        m_spObjectPalette->RegisterStreamables(kStream);
    return true;
}

void NiControllerManager::SaveBinary(NiStream& kStream)
{
    NiTimeController::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_bCumulative);
    uint32_t uiCount = 0;
    // Only occupied slots are counted and written, so holes disappear in the saved file.
    for (NiControllerSequencePtr& sp : m_kSequenceArray)
        if (sp)
            uiCount++;
    NiStreamSaveBinary(kStream, uiCount);
    for (NiControllerSequencePtr& sp : m_kSequenceArray)
        if (sp)
            kStream.SaveLinkID(sp);
    // The palette link is written last, matching the field LoadBinary reads last.
    kStream.SaveLinkID(m_spObjectPalette);
}

bool NiControllerManager::IsEqual(NiObject* pkObject)
{
    if (!NiTimeController::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiControllerManager*>(pkObject);
    // Slot counts include holes, so the holes must sit at the same positions for the managers to
    // compare equal.
    if (m_kSequenceArray.size() != pkOther->m_kSequenceArray.size())
        return false;
    NiTMapIterator kPos = m_kIndexMap.GetFirstPos();
    while (kPos)
    {
        const char* pcName = nullptr;
        uint32_t uiIndex = 0;
        m_kIndexMap.GetNext(kPos, pcName, uiIndex);
        // Each name in this manager's map must also be a key in the other manager's map.
        if (!pkOther->m_kIndexMap.Contains(pcName))
            return false;
    }
    for (size_t i = 0; i < m_kSequenceArray.size(); i++)
    {
        NiControllerSequence* a = m_kSequenceArray[i];
        NiControllerSequence* b = pkOther->m_kSequenceArray[i];
        // A hole must face a hole; two sequences are compared with IsEqual.
        if ((a == nullptr) != (b == nullptr) || (a && !a->IsEqual(b)))
            return false;
    }
    return true;
}

void NiControllerManager::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTimeController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringBool("m_bCumulative", m_bCumulative));
    // The size shown counts slots, including empty ones.
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_kSequenceArray size",
                                                      uint32_t(m_kSequenceArray.size())));
}
