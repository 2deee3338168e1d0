/*
 * Keeps a colour table of four-byte RGBA entries and records each palette in a process-wide doubly
 * linked list guarded by one critical section. Each constructor shown appends the new palette at
 * the tail and the destructor unlinks it, so the list and its count follow the live palettes;
 * assignment leaves the links alone. The table is owned through NiAlloc/NiFree and renderer data
 * through delete. Streams hold a one-byte alpha flag, a four-byte count and the raw entries.
 */
#include "engine/core/image/NiPalette.h"

#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiCriticalSection.h"

#include <algorithm>
#include <cstring>

NiImplementRTTI(NiPalette, NiObject);
NiImplementCreateObject(NiPalette);
NiImplementCreateClone(NiPalette);

namespace
{
// A function-local static, so the list exists before the first palette is built, whatever the
// order of static initialisation.
struct PaletteList
{
    NiCriticalSection m_kLock;
    NiPalette* m_pkHead = nullptr;
    NiPalette* m_pkTail = nullptr;
    uint32_t m_uiCount = 0;
};
PaletteList& List()
{
    static PaletteList s_kList;
    return s_kList;
}
} // namespace

NiPalette::NiPalette()
{
    AddToList();
}

NiPalette::NiPalette(bool hasAlpha, uint32_t entries, const PaletteEntry* entryData)
    : m_bAlpha(hasAlpha)
{
    // The table is filled before the palette becomes visible in the list or to the renderer.
    SetEntries(entries, entryData);
    AddToList();
    NiRenderer::PaletteChangedStatic(this);
}

NiPalette::NiPalette(const NiPalette& other) : NiObject(), m_bAlpha(other.m_bAlpha)
{
    SetEntries(other.m_uiEntries, other.m_pkPalette);
    AddToList();
    NiRenderer::PaletteChangedStatic(this);
}

NiPalette& NiPalette::operator=(const NiPalette& other)
{
    if (this == &other)
        return *this;
    // Dropping the renderer data and resetting the revision to 1 makes the palette look new to a
    // renderer; the list links stay as they are because this object is already listed.
    SetRendererData(nullptr);
    m_bAlpha = other.m_bAlpha;
    SetEntries(other.m_uiEntries, other.m_pkPalette);
    m_uiRevID = 1;
    return *this;
}

NiPalette::~NiPalette()
{
    RemoveFromList();
    delete m_pkRendererData;
    NiFree(m_pkPalette);
}

void NiPalette::SetRendererData(RendererData* data)
{
    // Passing the pointer already held keeps it; any other value, null included, deletes the old
    // data first.
    if (data != m_pkRendererData)
        delete m_pkRendererData;
    m_pkRendererData = data;
}

void NiPalette::SetEntries(uint32_t entries, const PaletteEntry* entryData)
{
    // The buffer is reallocated only when the count changes or none exists, and zero entries leave
    // it null. With no source data the entries are zeroed, alpha included, so 3 entries and null
    // data give three {0,0,0,0}.
    if (entries != m_uiEntries || !m_pkPalette)
    {
        NiFree(m_pkPalette);
        m_pkPalette = entries ? NiAllocArray<PaletteEntry>(entries) : nullptr;
        m_uiEntries = entries;
    }
    if (entries && entryData)
        std::memcpy(m_pkPalette, entryData, sizeof(PaletteEntry) * entries);
    else if (entries)
        std::fill(m_pkPalette, m_pkPalette + entries, PaletteEntry{});
}

NiPalette::PaletteEntry NiPalette::GetEntryOrBlack(uint32_t index) const
{
    if (index < m_uiEntries)
        return m_pkPalette[index];
    return PaletteEntry{0, 0, 0, 255};
}

void NiPalette::AddToList()
{
    PaletteList& list = List();
    NiCriticalSectionLock lock(list.m_kLock);
    m_pkPrev = list.m_pkTail;
    m_pkNext = nullptr;
    // Appending at the tail keeps creation order; an empty list also takes this palette as its
    // head.
    if (list.m_pkTail)
        list.m_pkTail->m_pkNext = this;
    else
        list.m_pkHead = this;
    list.m_pkTail = this;
    list.m_uiCount++;
}

void NiPalette::RemoveFromList()
{
    PaletteList& list = List();
    NiCriticalSectionLock lock(list.m_kLock);
    // At either end the list's head or tail is patched instead, so removing the only palette
    // empties the list.
    if (m_pkPrev)
        m_pkPrev->m_pkNext = m_pkNext;
    else
        list.m_pkHead = m_pkNext;
    if (m_pkNext)
        m_pkNext->m_pkPrev = m_pkPrev;
    else
        list.m_pkTail = m_pkPrev;
    m_pkPrev = m_pkNext = nullptr;
    list.m_uiCount--;
}

NiPalette* NiPalette::GetListHead()
{
    PaletteList& list = List();
    NiCriticalSectionLock lock(list.m_kLock);
    // Only reading the head is locked; walking on with GetNext takes no lock.
    return list.m_pkHead;
}

uint32_t NiPalette::GetListCount()
{
    PaletteList& list = List();
    NiCriticalSectionLock lock(list.m_kLock);
    return list.m_uiCount;
}

void NiPalette::CopyMembers(NiPalette* dest, NiCloningProcess& cloning)
{
    NiObject::CopyMembers(dest, cloning);
    dest->m_bAlpha = m_bAlpha;
    // SetEntries gives the clone its own copy of the table; renderer data and revision are not
    // copied here.
    dest->SetEntries(m_uiEntries, m_pkPalette);
}

bool NiPalette::LoadBinary(NiStream& stream)
{
    if (!NiObject::LoadBinary(stream))
        return false;
    uint8_t alpha = 0;
    uint32_t entries = 0;
    stream.ReadRaw(&alpha, 1);
    stream.ReadRaw(&entries, 4, 4);
    m_bAlpha = alpha != 0;
    // The count is checked with CanReadCount at four bytes an entry before any table is allocated.
    if (!stream.CanReadCount(entries, sizeof(PaletteEntry)))
        return false;
    SetEntries(entries, nullptr);
    if (entries)
        stream.ReadRaw(m_pkPalette, size_t(entries) * sizeof(PaletteEntry));
    return !stream.GetLoadFailed();
}

void NiPalette::LinkObject(NiStream& stream)
{
    NiObject::LinkObject(stream);
}

bool NiPalette::RegisterStreamables(NiStream& stream)
{
    return NiObject::RegisterStreamables(stream);
}

void NiPalette::SaveBinary(NiStream& stream)
{
    NiObject::SaveBinary(stream);
    const uint8_t alpha = m_bAlpha ? 1 : 0;
    stream.WriteRaw(&alpha, 1);
    // Same layout as LoadBinary reads: flag byte, count, then four bytes per entry.
    stream.WriteRaw(&m_uiEntries, 4, 4);
    if (m_uiEntries)
        stream.WriteRaw(m_pkPalette, size_t(m_uiEntries) * sizeof(PaletteEntry));
}

bool NiPalette::IsEqual(NiObject* object)
{
    if (!NiObject::IsEqual(object))
        return false;
    const NiPalette* other = static_cast<NiPalette*>(object);
    if (m_bAlpha != other->m_bAlpha || m_uiEntries != other->m_uiEntries)
        return false;
    // Two empty tables compare equal without touching their null buffers.
    return m_uiEntries == 0 ||
           std::memcmp(m_pkPalette, other->m_pkPalette, sizeof(PaletteEntry) * m_uiEntries) == 0;
}

void NiPalette::GetViewerStrings(NiViewerStringsArray* strings)
{
    NiObject::GetViewerStrings(strings);
    NiAddViewerString(strings, MakeViewerTitle(ms_RTTI.GetName()));
}
