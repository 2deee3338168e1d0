/*
 * Implements a named object that carries a chain of time controllers and an array of extra data
 * sorted by the address of each item's name handle. Lookups binary-search that array comparing
 * handles as pointers, so an item is found only when the handle given is the same pointer as its
 * name. Insertions keep the order and add one reference; removals drop it. Cloning, loading,
 * linking, saving, equality and viewer strings all walk the same two collections, and saving and
 * equality skip items not marked streamable. The destructor tells link holders first, then
 * releases the extra data and the controllers.
 */
#include "engine/core/object/NiObjectNET.h"

#include "engine/core/object/NiObjectLink.h"

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiTimeController.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

NiImplementRTTI(NiObjectNET, NiObject);
NiImplementCreateClone(NiObjectNET)

    namespace
{
    // Items are ordered by the address of their name handle.
    inline bool HandleLess(const char* a, const char* b)
    {
        return std::less<const char*>()(a, b);
    }
}

NiObjectNET::NiObjectNET() = default;

NiObjectNET::~NiObjectNET()
{
    // Only objects that some holder has linked to carry the flag, so other objects skip the
    // registry lock; holders are told while this object's members still exist.
    if (m_bLinkTarget.load(std::memory_order_relaxed))
        NiObjectLink::TargetGone(this);
    RemoveAllExtraData();
    m_spControllers = nullptr;
}

// ---------------------------------------------------------------------------
// Controllers

NiTimeController* NiObjectNET::GetControllers() const
{
    return m_spControllers;
}

void NiObjectNET::PrependController(NiTimeController* pkControl)
{
    if (!pkControl)
        return;
    NiTimeControllerPtr spHold = pkControl;
    pkControl->SetNext(m_spControllers);
    m_spControllers = pkControl;
}

void NiObjectNET::RemoveController(NiTimeController* pkControl)
{
    if (!pkControl || !m_spControllers)
        return;
    // Keeps the controller alive while it is unlinked.
    NiTimeControllerPtr spHold = pkControl;
    // Unlinking the head just advances the head; otherwise the walk looks for the node whose next
    // is the controller.
    if (m_spControllers.data() == pkControl)
    {
        m_spControllers = pkControl->GetNext();
    }
    else
    {
        NiTimeController* pkPrev = m_spControllers;
        while (pkPrev->GetNext() && pkPrev->GetNext() != pkControl)
            pkPrev = pkPrev->GetNext();
        // The end was reached without finding it: the controller is not in this chain, and nothing
        // changes.
        if (!pkPrev->GetNext())
            return;
        pkPrev->SetNext(pkControl->GetNext());
    }
    // The removed controller is cut off so it no longer points into this chain.
    pkControl->SetNext(nullptr);
}

void NiObjectNET::RemoveAllControllers()
{
    // Each pass unlinks the current head, and RemoveController moves the head to the next node,
    // until the chain is empty.
    while (m_spControllers)
        RemoveController(m_spControllers);
}

NiTimeController* NiObjectNET::GetControllerOfType(const NiRTTI* pkRTTI) const
{
    for (NiTimeController* pkControl = m_spControllers; pkControl; pkControl = pkControl->GetNext())
    {
        // IsKindOf also matches subclasses, so the first controller of the type or of a derived
        // type is returned.
        if (pkControl->IsKindOf(pkRTTI))
            return pkControl;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Extra data

int NiObjectNET::FindExtraData(const char* pcHandle) const
{
    if (!pcHandle)
        return -1;
    // Binary search over the handle-ordered array; an empty array gives iHigh = -1, so the loop is
    // skipped and -1 is returned.
    int iLow = 0, iHigh = int(m_usExtraDataSize) - 1;
    while (iLow <= iHigh)
    {
        int iMid = (iLow + iHigh) / 2;
        const char* pcMid = m_ppkExtra[iMid]->GetName();
        // The match is by handle address, not by comparing text.
        if (pcMid == pcHandle)
            return iMid;
        if (HandleLess(pcMid, pcHandle))
            iLow = iMid + 1;
        else
            iHigh = iMid - 1;
    }
    return -1;
}

bool NiObjectNET::AddExtraData(NiExtraData* pkExtra)
{
    if (!pkExtra)
        return false;
    if (!pkExtra->GetName().Exists())
    {
        // Named after the class: the part before "ExtraData", then "ED"
        // and the current count.
        std::string kName;
        const char* pcClass = pkExtra->GetRTTI()->GetName();
        const char* pcFound = std::strstr(pcClass, "ExtraData");
        // For a class named NiStringExtraData on an object holding 3 items, this gives NiString +
        // ED003 = NiStringED003. A class name without ExtraData, or one that starts with it, gets
        // just ED003.
        if (pcFound && pcFound != pcClass)
            kName.assign(pcClass, pcFound);
        char acSuffix[16];
        // %03u pads to three digits; even a count of 65535 gives ED65535, which fits the 16-byte
        // buffer.
        std::snprintf(acSuffix, sizeof(acSuffix), "ED%03u", unsigned(m_usExtraDataSize));
        kName += acSuffix;
        pkExtra->SetName(NiFixedString(kName.c_str()));
    }
    return InsertExtraData(pkExtra);
}

bool NiObjectNET::SetExtraDataSize(uint16_t usSize)
{
    // A request of zero is refused and leaves the array as it was.
    if (usSize == 0)
        return false;
    // Never below what is held.
    if (usSize < m_usExtraDataSize)
        usSize = m_usExtraDataSize;
    // New slots are value-initialised to null. The existing pointers are copied across, so their
    // references move with no change in count.
    NiExtraData** ppkNew = new NiExtraData*[usSize]();
    for (uint16_t i = 0; i < m_usExtraDataSize; i++)
        ppkNew[i] = m_ppkExtra[i];
    delete[] m_ppkExtra;
    m_ppkExtra = ppkNew;
    m_usMaxSize = usSize;
    return true;
}

bool NiObjectNET::InsertExtraData(NiExtraData* pkExtra)
{
    if (!pkExtra)
        return false;
    // Holds the item during the insertion, so that a refused item with no
    // other owner is released here.
    NiPointer<NiExtraData> spHold = pkExtra;
    const char* pcHandle = pkExtra->GetName();
    // A name handle already present is refused, and the array is left unchanged.
    if (FindExtraData(pcHandle) >= 0)
        return false;

    if (m_usExtraDataSize == m_usMaxSize)
    {
        // Grows by 2 x capacity + 1, limited to what a 16-bit count holds.
        if (m_usMaxSize == 0xFFFF)
            return false;
        // From capacity 0 this grows to 1, 3, 7, 15 and so on; at 40000 the result 80001 is cut to
        // 65535.
        uint32_t uiGrow = 2u * m_usMaxSize + 1u;
        if (uiGrow > 0xFFFF)
            uiGrow = 0xFFFF;
        SetExtraDataSize(static_cast<uint16_t>(uiGrow));
    }

    // Insertion in handle order.
    uint16_t usPos = m_usExtraDataSize;
    // Moves each item with a larger handle one slot up, starting from the end; with held handles a
    // < c and a new b between them, b lands at index 1.
    while (usPos > 0 && HandleLess(pcHandle, m_ppkExtra[usPos - 1]->GetName()))
    {
        m_ppkExtra[usPos] = m_ppkExtra[usPos - 1];
        usPos--;
    }
    m_ppkExtra[usPos] = pkExtra;
    // The array's own reference, matched by the DecRefCount in RemoveExtraDataAt; it stays after
    // spHold releases its reference.
    pkExtra->IncRefCount();
    m_usExtraDataSize++;
    return true;
}

NiExtraData* NiObjectNET::GetExtraData(const NiFixedString& kName) const
{
    int i = FindExtraData(kName);
    return i < 0 ? nullptr : m_ppkExtra[i];
}

bool NiObjectNET::RemoveExtraData(const NiFixedString& kName)
{
    int i = FindExtraData(kName);
    if (i < 0)
        return false;
    RemoveExtraDataAt(static_cast<uint16_t>(i));
    return true;
}

void NiObjectNET::RemoveExtraDataAt(uint16_t usIndex)
{
    if (usIndex >= m_usExtraDataSize)
        return;
    NiExtraData* pkExtra = m_ppkExtra[usIndex];
    // Shifting the later items down closes the gap and keeps the handle order.
    for (uint16_t i = usIndex; i + 1 < m_usExtraDataSize; i++)
        m_ppkExtra[i] = m_ppkExtra[i + 1];
    m_usExtraDataSize--;
    // The freed slot is cleared so no stale pointer sits past the count; the reference is dropped
    // last, once the item is out of the array.
    m_ppkExtra[m_usExtraDataSize] = nullptr;
    pkExtra->DecRefCount();
}

void NiObjectNET::RemoveAllExtraData()
{
    while (m_usExtraDataSize > 0)
        RemoveExtraDataAt(m_usExtraDataSize - 1);
    delete[] m_ppkExtra;
    m_ppkExtra = nullptr;
    m_usMaxSize = 0;
}

void NiObjectNET::ForEachAnimatedChild(void (*)(NiObjectNET*, void*), void*) {}

// ---------------------------------------------------------------------------
// Cloning

void NiObjectNET::CopyMembers(NiObjectNET* pkDest, NiCloningProcess& kCloning)
{
    NiObject::CopyMembers(pkDest, kCloning);

    // An unnamed source gives an unnamed clone. COPY_EXACT shares the name. COPY_UNIQUE appends
    // one character, so Box with X gives BoxX. Any other copy type leaves the clone unnamed.
    if (m_kName.Exists())
    {
        if (kCloning.m_eCopyType == NiCloningProcess::COPY_EXACT)
        {
            pkDest->m_kName = m_kName;
        }
        else if (kCloning.m_eCopyType == NiCloningProcess::COPY_UNIQUE)
        {
            std::string kName(m_kName.c_str());
            kName += kCloning.m_cAppendChar;
            pkDest->m_kName = kName.c_str();
        }
    }

    for (uint16_t i = 0; i < m_usExtraDataSize; i++)
    {
        NiExtraData* pkExtra = m_ppkExtra[i];
        // Items that are not cloneable are left off the copy. Clones go through AddExtraData, so
        // the copy builds its own sorted array, and a clone that is not extra data casts to null
        // and is refused.
        if (pkExtra->IsCloneable())
        {
            NiObject* pkClone = pkExtra->CreateClone(kCloning);
            pkDest->AddExtraData(NiDynamicCast(NiExtraData, pkClone));
        }
    }

    if (m_spControllers)
    {
        // Only the head of the controller chain is cloned by this object.
        NiObject* pkClone = m_spControllers->CreateClone(kCloning);
        pkDest->m_spControllers = NiDynamicCast(NiTimeController, pkClone);
    }
}

void NiObjectNET::ProcessClone(NiCloningProcess& kCloning)
{
    // Runs on the source object, its extra data and its head controller, once CopyMembers has
    // filled the clone.
    NiObject::ProcessClone(kCloning);
    for (uint16_t i = 0; i < m_usExtraDataSize; i++)
        m_ppkExtra[i]->ProcessClone(kCloning);
    if (m_spControllers)
        m_spControllers->ProcessClone(kCloning);
}

// ---------------------------------------------------------------------------
// Streaming

bool NiObjectNET::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    // Reads the name, the extra-data link list and one controller link, in the order SaveBinary
    // writes them; LinkObject resolves the links later.
    kStream.LoadFixedString(m_kName);
    kStream.ReadMultipleLinkIDs();
    kStream.ReadLinkID();
    return true;
}

void NiObjectNET::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);

    uint32_t uiCount = kStream.GetNumberOfLinkIDs();
    // The array size is a 16-bit count, so a longer list fails the load instead of wrapping.
    if (uiCount > 0xFFFF)
    {
        kStream.SetLoadFailed("an object lists more than 65535 extra data");
        return;
    }
    if (uiCount)
        SetExtraDataSize(static_cast<uint16_t>(uiCount));
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // Links to objects that are not extra data are dropped.
        NiExtraData* pkExtra = kStream.GetObjectFromLinkIDAs<NiExtraData>();
        if (pkExtra)
            AddExtraData(pkExtra);
    }

    // The controller link is taken after all the extra-data links, in the order they were read.
    m_spControllers = kStream.GetObjectFromLinkIDAs<NiTimeController>();
}

void NiObjectNET::PostLinkObject(NiStream& kStream)
{
    NiObject::PostLinkObject(kStream);
    // Vertex weights are read from files but never kept.
    for (int i = int(m_usExtraDataSize) - 1; i >= 0; i--)
    {
        if (NiIsKindOf(NiVertWeightsExtraData, m_ppkExtra[i]))
            RemoveExtraDataAt(static_cast<uint16_t>(i));
    }
}

bool NiObjectNET::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    // A failed name registration stops here; results from the extra data and the controllers are
    // ignored.
    if (!kStream.RegisterFixedString(m_kName))
        return false;
    for (uint16_t i = 0; i < m_usExtraDataSize; i++)
    {
        if (m_ppkExtra[i]->IsStreamable())
            m_ppkExtra[i]->RegisterStreamables(kStream);
    }
    if (m_spControllers)
        m_spControllers->RegisterStreamables(kStream);
    return true;
}

void NiObjectNET::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    kStream.SaveFixedString(m_kName);

    uint32_t uiCount = 0;
    for (uint16_t i = 0; i < m_usExtraDataSize; i++)
        if (m_ppkExtra[i]->IsStreamable())
            uiCount++;
    // The count covers only streamable items, so it matches the number of links written after it.
    NiStreamSaveBinary(kStream, uiCount);
    for (uint16_t i = 0; i < m_usExtraDataSize; i++)
        if (m_ppkExtra[i]->IsStreamable())
            kStream.SaveLinkID(m_ppkExtra[i]);

    NiTimeController* pkControl = m_spControllers;
    // The first streamable controller in the chain is written as this object's one controller
    // link; if there is none, a null link is written.
    while (pkControl && !pkControl->IsStreamable())
        pkControl = pkControl->GetNext();
    kStream.SaveLinkID(pkControl);
}

bool NiObjectNET::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    // The base check has already matched the class names of both objects, which is what this cast
    // relies on.
    NiObjectNET* pkOther = static_cast<NiObjectNET*>(pkObject);
    if (m_kName != pkOther->m_kName)
        return false;

    // Streamable extra data, pairwise in array order.
    uint16_t i = 0, j = 0;
    // Items that are not streamable are skipped on both sides: with mine [A, tmp, B] and theirs
    // [A2, B2], A is compared with A2 and B with B2.
    while (true)
    {
        while (i < m_usExtraDataSize && !m_ppkExtra[i]->IsStreamable())
            i++;
        while (j < pkOther->m_usExtraDataSize && !pkOther->m_ppkExtra[j]->IsStreamable())
            j++;
        bool bMine = i < m_usExtraDataSize, bTheirs = j < pkOther->m_usExtraDataSize;
        if (bMine != bTheirs)
            return false;
        if (!bMine)
            break;
        if (!m_ppkExtra[i]->IsEqual(pkOther->m_ppkExtra[j]))
            return false;
        i++;
        j++;
    }

    NiTimeController* pkA = m_spControllers;
    NiTimeController* pkB = pkOther->m_spControllers;
    while (pkA && pkB)
    {
        if (!pkA->IsEqual(pkB))
            return false;
        pkA = pkA->GetNext();
        pkB = pkB->GetNext();
    }
    // Equal only when both chains end together, so one extra controller on either side makes the
    // objects unequal.
    return pkA == nullptr && pkB == nullptr;
}

void NiObjectNET::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiObjectNET::ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringText("m_kName", m_kName));
    // Every extra-data item and every controller adds its strings, whether streamable or not.
    for (uint16_t i = 0; i < m_usExtraDataSize; i++)
        m_ppkExtra[i]->GetViewerStrings(pkStrings);
    for (NiTimeController* pkControl = m_spControllers; pkControl; pkControl = pkControl->GetNext())
        pkControl->GetViewerStrings(pkStrings);
}
