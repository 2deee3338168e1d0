/*
 * Reads and writes the binary scene-file format between a memory buffer and a graph of engine
 * objects. Loading runs in a fixed order: the header, then a class table that creates every
 * object, optional per-object sizes, a string table, allocation groups, each object's body, the
 * top objects, a link pass, a depth check, a post-link pass and finally registered post-process
 * functions. Link ids read during bodies are queued in the order they are read and consumed in
 * that same order during the link pass. Saving registers reachable objects and writes the same
 * sections in the same order, then patches the sizes in afterwards. Per-class create functions and
 * post-process hooks live in one shared registry.
 */
#include "engine/core/object/NiStream.h"

#include "engine/core/object/NiStaticData.h"
#include "engine/core/property/NiDefaultTexturePalette.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiSystem.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace
{
// Written verbatim at the start of every save. The loader accepts any first line that contains
// "File Format", so only that part of this text is checked on the way back in.
const char HEADER_LINE[] = "Scene File Format, Version 20.3.0.9\n";

// The process-wide registry shared by all streams: create functions keyed by class name, and
// post-process hooks in registration order.
struct LoaderRegistry
{
    std::unordered_map<std::string, NiStreamCreateFunction> m_kLoaders;
    std::vector<NiStreamPostProcessFunction> m_kPostProcess;
};

// A function-local static, constructed on first use, so registration may run before any stream
// exists.
LoaderRegistry& Registry()
{
    static LoaderRegistry s_kRegistry;
    return s_kRegistry;
}

// Reverses each component of uiComponentSize bytes (2, 4 or 8) in place.
inline void SwapComponents(unsigned char* puc, size_t uiBytes, size_t uiComponentSize)
{
    // Any other component size leaves the bytes untouched, so a size of 1 or 3 never swaps.
    if (uiComponentSize != 2 && uiComponentSize != 4 && uiComponentSize != 8)
        return;
    // Each whole component is reversed separately: 8 bytes with a component size of 4 become two
    // reversed 4-byte words, and trailing bytes that do not fill a component are left as they are.
    for (size_t i = 0; i + uiComponentSize <= uiBytes; i += uiComponentSize)
        std::reverse(puc + i, puc + i + uiComponentSize);
}
} // namespace

// All streams share the single engine lock for stream state, so two streams clearing their lists
// are serialised against each other.
NiCriticalSection& NiStream::GetStreamLock()
{
    return NiGetEngineLock(NI_LOCK_STREAM);
}

// The stream's own palette does not search the engine-wide texture list.
NiStream::NiStream() : m_spTexturePalette(new NiDefaultTexturePalette(false)) {}

// Lists are cleared under the shared stream lock, so object references are released while that
// lock is held. The palette reference is dropped last.
NiStream::~NiStream()
{
    NiCriticalSectionLock kLock(GetStreamLock());
    m_kObjects.clear();
    m_kTopObjects.clear();
    m_kFixedStrings.clear();
    m_kStringIndex.clear();
    m_kObjectSizes.clear();
    m_kGroups.clear();
    m_spTexturePalette = nullptr;
}

// ---------------------------------------------------------------------------
// Registry

void NiStream::RegisterLoader(const char* pcClassName, NiStreamCreateFunction pfnFunc)
{
    // A null class name registers nothing.
    if (!pcClassName)
        return;
    // Registering a name that is already present replaces its create function rather than adding a
    // second entry.
    Registry().m_kLoaders[pcClassName] = pfnFunc;
}

void NiStream::UnregisterLoader(const char* pcClassName)
{
    if (pcClassName)
        Registry().m_kLoaders.erase(pcClassName);
}

NiStreamCreateFunction NiStream::GetLoader(const char* pcClassName)
{
    if (!pcClassName)
        return nullptr;
    auto& kLoaders = Registry().m_kLoaders;
    // The name is looked up exactly as given, so it must match the class name stored in files
    // character for character.
    auto kIter = kLoaders.find(pcClassName);
    return kIter == kLoaders.end() ? nullptr : kIter->second;
}

void NiStream::ForEachLoader(void (*pfnVisit)(const char*, NiStreamCreateFunction, void*),
                             void* pvData)
{
    // Visits in the hash map's iteration order, which has no relation to registration order.
    // pfnVisit must not register or unregister loaders, since that could invalidate the iteration.
    for (const auto& kEntry : Registry().m_kLoaders)
        pfnVisit(kEntry.first.c_str(), kEntry.second, pvData);
}

void NiStream::RegisterPostProcessFunction(NiStreamPostProcessFunction pfnFunc)
{
    auto& kList = Registry().m_kPostProcess;
    // The first empty slot, left behind by an unregistration, is reused so the list does not keep
    // growing; a function added twice is called twice.
    for (auto& pfnSlot : kList)
    {
        if (!pfnSlot)
        {
            pfnSlot = pfnFunc;
            return;
        }
    }
    kList.push_back(pfnFunc);
}

void NiStream::UnregisterPostProcessFunction(NiStreamPostProcessFunction pfnFunc)
{
    auto& kList = Registry().m_kPostProcess;
    // Every copy of the function is cleared, not just the first.
    for (auto& pfnSlot : kList)
        if (pfnSlot == pfnFunc)
            pfnSlot = nullptr;
    // Only trailing empty slots are dropped. Interior ones stay so the other hooks keep their
    // positions, and the runner below skips them.
    while (!kList.empty() && !kList.back())
        kList.pop_back();
}

// ---------------------------------------------------------------------------
// Errors

void NiStream::SetError(uint32_t uiCode, const char* pcMessage)
{
    m_uiLastError = uiCode;
    // A null message is stored as an empty string. The message goes through NiStrcpy with the
    // buffer's size as its bound.
    NiStrcpy(m_acLastErrorMessage, sizeof(m_acLastErrorMessage), pcMessage ? pcMessage : "");
}

void NiStream::ResetLastError()
{
    m_uiLastError = ERR_NONE;
    m_acLastErrorMessage[0] = '\0';
}

// Only the first failure of a load is recorded: later calls return at once, so the message names
// the earliest cause, and m_bLoadFailed stays set until the next load resets it.
void NiStream::SetLoadFailed(const char* pcReason)
{
    if (m_bLoadFailed)
        return;
    m_bLoadFailed = true;
    char acMessage[MAX_MESSAGE];
    // The reason goes through %s, so it is printed as text and never treated as a format string.
    std::snprintf(acMessage, sizeof(acMessage), "Corrupt NIF file: %s", pcReason);
    SetError(ERR_CORRUPT, acMessage);
}

// ---------------------------------------------------------------------------
// Top objects

void NiStream::InsertObject(NiObject* pkObject)
{
    // Adds a top object to be saved; nothing here checks for duplicates or takes the stream lock.
    m_kTopObjects.emplace_back(pkObject);
}

// Clears the saved and loaded top-level state under the lock. m_kObjects is left alone because
// loading and saving manage it themselves.
void NiStream::RemoveAllObjects()
{
    NiCriticalSectionLock kLock(GetStreamLock());
    m_kTopObjects.clear();
    m_kFixedStrings.clear();
    m_kStringIndex.clear();
    m_kObjectSizes.clear();
    m_kGroups.clear();
}

// ---------------------------------------------------------------------------
// Raw reading and writing

bool NiStream::ReadRaw(void* pvData, size_t uiBytes, size_t uiComponentSize)
{
    // The subtraction cannot wrap, because every advance of m_uiInPos is checked against the
    // remaining bytes first.
    size_t uiLeft = m_uiInSize - m_uiInPos;
    if (uiBytes > uiLeft || !m_pucIn)
    {
        // On a short read the destination is zeroed, so callers that ignore the result still get
        // defined values. Moving the position to the end makes every later read fail as well.
        if (uiBytes)
            std::memset(pvData, 0, uiBytes);
        m_uiInPos = m_uiInSize;
        SetLoadFailed("data ends inside an object");
        return false;
    }
    // Most reads are one field: copies of a fixed size compile to a move.
    const unsigned char* pucFrom = m_pucIn + m_uiInPos;
    switch (uiBytes)
    {
    case 0: return true;
    case 1: std::memcpy(pvData, pucFrom, 1); break;
    case 2: std::memcpy(pvData, pucFrom, 2); break;
    case 4: std::memcpy(pvData, pucFrom, 4); break;
    case 8: std::memcpy(pvData, pucFrom, 8); break;
    case 12: std::memcpy(pvData, pucFrom, 12); break;
    case 16: std::memcpy(pvData, pucFrom, 16); break;
    default: std::memcpy(pvData, pucFrom, uiBytes); break;
    }
    // The position only advances after a successful copy, so a failed read consumes nothing more
    // than the move to the end above.
    m_uiInPos += uiBytes;
    // Swapping happens after the copy, in the caller's buffer, so the input data itself is never
    // modified.
    if (m_bSwap && uiComponentSize > 1)
        SwapComponents(static_cast<unsigned char*>(pvData), uiBytes, uiComponentSize);
    return true;
}

bool NiStream::CanRead(uint64_t uiBytes)
{
    // A 64-bit count is taken so that a count multiplied by an element size can be checked before
    // anything is allocated; a failure records one load failure.
    if (uiBytes <= m_uiInSize - m_uiInPos)
        return true;
    SetLoadFailed("a count or length exceeds the data that remains");
    return false;
}

bool NiStream::WriteRaw(const void* pvData, size_t uiBytes, size_t uiComponentSize)
{
    if (uiBytes == 0)
        return true;
    // Extend grows the buffer by uiBytes and returns where they start; swapping then runs in place
    // inside the output.
    unsigned char* puc = m_kOut.Extend(uiBytes);
    std::memcpy(puc, pvData, uiBytes);
    if (m_bSwap && uiComponentSize > 1)
        SwapComponents(puc, uiBytes, uiComponentSize);
    return true;
}

// ---------------------------------------------------------------------------
// Loading

bool NiStream::Load(const char* pcBuffer, size_t uiBufferSize)
{
    // A null buffer with a nonzero size is refused without setting any error. A null buffer of
    // size zero goes on and fails at the header as "Not a NIF file".
    if (!pcBuffer && uiBufferSize)
        return false;
    return LoadFromMemory(reinterpret_cast<const unsigned char*>(pcBuffer), uiBufferSize);
}

// Points the stream at caller-owned bytes for the length of this call only; the pointer is cleared
// before return, so the buffer need not outlive the load.
bool NiStream::LoadFromMemory(const unsigned char* pucData, size_t uiSize)
{
    m_pucIn = pucData;
    m_uiInSize = uiSize;
    m_uiInPos = 0;
    // Both flags must start clear, since SetLoadFailed ignores calls while its flag is set and
    // cleanup below depends on whether old objects were dropped.
    m_bLoadFailed = false;
    m_bObjectsReplaced = false;
    bool bResult;
    try
    {
        bResult = LoadStream();
    }
    catch (const std::bad_alloc&)
    {
        SetError(ERR_CORRUPT, "Corrupt NIF file: out of memory while loading");
        bResult = false;
    }
    catch (const std::exception&)
    {
        SetError(ERR_CORRUPT, "Corrupt NIF file: an object could not be made");
        bResult = false;
    }
    // A load refused in its header never got as far as dropping the previous
    // load's objects: they stay.
    if (!bResult && m_bObjectsReplaced)
    {
        // Must run before ReleaseLoadState, which empties m_kObjects; this walk visits every node
        // of the partial load and detaches its children.
        UnlinkLoadedNodes();
        NiCriticalSectionLock kLock(GetStreamLock());
        m_kTopObjects.clear();
    }
    // Clears per-load bookkeeping on every path, success included; the top objects survive a
    // successful load.
    ReleaseLoadState();
    m_pucIn = nullptr;
    m_uiInSize = m_uiInPos = 0;
    m_bSwap = false;
    return bResult;
}

namespace
{
// Depths of the loaded objects by address: an open-addressed table sized
// once for every object of the file (a load checks ten thousand nodes in
// well under a millisecond this way; a node-based map spent more on its
// nodes than on the walk).
class NiStreamDepthTable
{
public:
    explicit NiStreamDepthTable(size_t uiObjects)
    {
        // The capacity is a power of two of at least 16 and at least twice the object count, so
        // the mask below works as a modulo. For example, 100 objects give 256 slots.
        size_t uiCapacity = 16;
        while (uiCapacity < uiObjects * 2)
            uiCapacity *= 2;
        m_kSlots.resize(uiCapacity);
        m_uiMask = uiCapacity - 1;
    }
    const uint32_t* Find(const void* pvKey) const
    {
        // Linear probing: the walk ends at the key or at the first empty slot. One always exists
        // because the table is kept at most half full, so the loop cannot run forever.
        for (size_t i = Hash(pvKey);; i = (i + 1) & m_uiMask)
        {
            const Slot& kSlot = m_kSlots[i];
            if (kSlot.pvKey == pvKey)
                return &kSlot.uiDepth;
            if (!kSlot.pvKey)
                return nullptr;
        }
    }
    void Insert(const void* pvKey, uint32_t uiDepth)
    {
        // Kept at most half full (a parent outside the file's objects may
        // add entries the table was not sized for).
        if ((m_uiCount + 1) * 2 > m_kSlots.size())
            Grow();
        size_t i = Hash(pvKey);
        // Probing stops at the same key, whose depth is then overwritten, or at an empty slot; the
        // count only grows for a new key.
        while (m_kSlots[i].pvKey && m_kSlots[i].pvKey != pvKey)
            i = (i + 1) & m_uiMask;
        if (!m_kSlots[i].pvKey)
            m_uiCount++;
        m_kSlots[i] = {pvKey, uiDepth};
    }

private:
    struct Slot
    {
        const void* pvKey = nullptr;
        uint32_t uiDepth = 0;
    };
    // Multiplies the address by a fixed 64-bit constant, keeps the upper 32 bits and masks to the
    // table size; pointers that differ only in their low bits then land in different slots.
    size_t Hash(const void* pvKey) const
    {
        const uint64_t ui = reinterpret_cast<uintptr_t>(pvKey);
        return static_cast<size_t>((ui * 0x9E3779B97F4A7C15ull) >> 32) & m_uiMask;
    }
    void Grow()
    {
        // Doubles the slot count and reinserts every occupied slot; the count is reset because
        // Insert counts the entries again.
        std::vector<Slot> kOld(m_kSlots.size() * 2);
        kOld.swap(m_kSlots);
        m_uiMask = m_kSlots.size() - 1;
        m_uiCount = 0;
        for (const Slot& kSlot : kOld)
            if (kSlot.pvKey)
                Insert(kSlot.pvKey, kSlot.uiDepth);
    }
    std::vector<Slot> m_kSlots;
    size_t m_uiMask = 0;
    size_t m_uiCount = 0;
};
} // namespace

// Fails the load when any scene object sits more than MAX_NODE_DEPTH levels deep, counting a root
// as depth 1. Parents outside the file are followed too.
bool NiStream::CheckNodeDepth()
{
    // Depth of each object, found by walking up to the nearest object whose
    // depth is known; every object is walked over once.
    NiStreamDepthTable kDepth(m_kObjects.size());
    std::vector<const NiAVObject*> kPath;
    for (const NiObjectPtr& spObject : m_kObjects)
    {
        // Only scene-graph objects have parents; others are skipped, as are objects already given
        // a depth while walking a deeper one.
        const NiAVObject* pkObject = NiDynamicCast(NiAVObject, spObject.data());
        if (!pkObject || kDepth.Find(pkObject))
            continue;
        kPath.clear();
        uint32_t uiBase = 0;
        for (const NiAVObject* pkUp = pkObject; pkUp; pkUp = pkUp->GetParent())
        {
            if (const uint32_t* puiKnown = kDepth.Find(pkUp))
            {
                uiBase = *puiKnown;
                break;
            }
            kPath.push_back(pkUp);
            // Stops the climb once the path is already too long. This also ends the walk if parent
            // links ever lead back to an earlier object.
            if (kPath.size() > MAX_NODE_DEPTH)
                break;
        }
        if (uiBase + kPath.size() > MAX_NODE_DEPTH)
        {
            char acReason[96];
            std::snprintf(acReason, sizeof(acReason), "nodes nest deeper than %u levels",
                          MAX_NODE_DEPTH);
            SetLoadFailed(acReason);
            return false;
        }
        // Depths count down along the path. For a chain C under B under A with nothing known, the
        // path is [C, B, A] with base 0, so C gets 3, B 2 and A 1; a later child D of B then stops
        // at B and gets 2 + 1 = 3.
        uint32_t uiDepth = uiBase + static_cast<uint32_t>(kPath.size());
        for (const NiAVObject* pkStep : kPath)
            kDepth.Insert(pkStep, uiDepth--);
    }
    return true;
}

// Detaches children from every loaded node in reverse slot order, taking apart the partial graph
// of a failed load before its objects are released.
void NiStream::UnlinkLoadedNodes()
{
    for (const NiObjectPtr& spObject : m_kObjects)
    {
        NiNode* pkNode = NiDynamicCast(NiNode, spObject.data());
        if (!pkNode)
            continue;
        for (unsigned int i = pkNode->GetArrayCount(); i-- > 0;)
            pkNode->DetachChildAt(i);
    }
}

// Taken under the stream lock. The queued link ids, their cursors and the replaced spans belong to
// one load and must be empty before the next one starts.
void NiStream::ReleaseLoadState()
{
    NiCriticalSectionLock kLock(GetStreamLock());
    m_kObjects.clear();
    m_kLinkIDs.clear();
    m_uiLinkIDIndex = 0;
    m_kLinkIDCounts.clear();
    m_uiLinkIDCountIndex = 0;
    m_kReplacedSpans.clear();
}

bool NiStream::LoadHeader()
{
    // The header's own fields are always read unswapped; swapping is switched on only after the
    // object count, matching SaveHeader.
    m_bSwap = false;

    // One line of at most 127 kept characters; carriage returns dropped.
    char acLine[MAX_HEADER_LINE + 1];
    size_t uiKept = 0;
    // Reading stops at a newline, at MAX_HEADER_LINE kept characters or at the end of data. A
    // longer first line leaves its remainder to be read as the version.
    while (uiKept < MAX_HEADER_LINE && m_uiInPos < m_uiInSize)
    {
        char c = static_cast<char>(m_pucIn[m_uiInPos++]);
        if (c == '\n')
            break;
        if (c == '\r')
            continue;
        acLine[uiKept++] = c;
    }
    acLine[uiKept] = '\0';
    // Only this substring is checked, so the rest of the line, including any version text, is
    // ignored.
    if (!std::strstr(acLine, "File Format"))
    {
        SetError(ERR_NOT_NIF, "Not a NIF file");
        return false;
    }

    uint32_t uiVersion = 0;
    if (!ReadU32(uiVersion))
        return false;
    // The version is stored before the range checks so it is available even when the file is
    // refused.
    m_uiNifFileVersion = uiVersion;
    if (uiVersion < MIN_VERSION)
    {
        SetError(ERR_VERSION_TOO_OLD, "NIF version is too old.");
        return false;
    }
    if (uiVersion > NIF_VERSION)
    {
        SetError(ERR_UNKNOWN_VERSION, "Unknown NIF version.");
        return false;
    }

    // Files older than ENDIAN_BYTE_VERSION carry no endian byte and are taken as little-endian.
    m_bSourceIsLittleEndian = true;
    if (uiVersion >= ENDIAN_BYTE_VERSION)
    {
        unsigned char ucEndian = 1;
        if (!ReadRaw(&ucEndian, 1))
            return false;
        // Any value other than 1 means big-endian.
        m_bSourceIsLittleEndian = (ucEndian == 1);
        if (!m_bSourceIsLittleEndian)
        {
            std::string kWarning =
                std::string("Warning: ") + m_acFileName + " has to be endian swapped.\n";
            // The warning is written into the message without changing the error code, so a load
            // that goes on to succeed still carries it.
            NiStrcpy(m_acLastErrorMessage, sizeof(m_acLastErrorMessage), kWarning.c_str());
        }
    }

    uint32_t uiUserVersion = 0;
    if (!ReadU32(uiUserVersion))
        return false;
    m_uiNifFileUserDefinedVersion = uiUserVersion;
    // Only a user version of 0 is accepted.
    if (uiUserVersion > 0)
    {
        SetError(ERR_UNKNOWN_VERSION, "Unknown NIF user defined version.");
        return false;
    }

    uint32_t uiObjects = 0;
    if (!ReadU32(uiObjects))
        return false;
    // Every object has at least its two-byte class index in the file.
    if (!CanReadCount(uiObjects, 2))
        return false;
    // Creates the slot list early; slots stay null until CreateObjects fills them.
    m_kObjects.clear();
    m_kObjects.resize(uiObjects);

    // From here on, multi-byte reads are swapped for big-endian sources.
    m_bSwap = !m_bSourceIsLittleEndian;
    return true;
}

bool NiStream::CreateObjects()
{
    uint16_t usClasses = 0;
    if (!ReadRaw(&usClasses, 2, 2))
        return false;
    // Each class name costs at least its four-byte length, which bounds the table against the data
    // that remains.
    if (!CanReadCount(usClasses, 4))
        return false;

    std::vector<NiStreamCreateFunction> kCreate(usClasses, nullptr);
    std::string kName;
    for (uint16_t i = 0; i < usClasses; i++)
    {
        uint32_t uiLength = 0;
        if (!ReadU32(uiLength))
            return false;
        if (uiLength > MAX_CLASS_NAME)
        {
            SetLoadFailed("a class name is longer than 255 characters");
            return false;
        }
        if (!CanRead(uiLength))
            return false;
        kName.assign(reinterpret_cast<const char*>(m_pucIn + m_uiInPos), uiLength);
        m_uiInPos += uiLength;
        kCreate[i] = GetLoader(kName.c_str());
        // A missing create function is recorded but not yet fatal; it only fails the load if an
        // object of that class cannot be skipped.
        if (!kCreate[i])
        {
            char acMessage[MAX_MESSAGE];
            std::snprintf(acMessage, sizeof(acMessage), "%s: cannot find create function.",
                          kName.c_str());
            SetError(ERR_NO_CREATE_FUNCTION, acMessage);
        }
    }

    const bool bSkipMarks = m_uiNifFileVersion >= OBJECT_SIZES_VERSION;
    for (size_t i = 0; i < m_kObjects.size(); i++)
    {
        uint16_t usIndex = 0;
        if (!ReadRaw(&usIndex, 2, 2))
            return false;
        bool bSkippable = false;
        if (bSkipMarks)
        {
            // From OBJECT_SIZES_VERSION on, the top bit marks an object that may be passed over:
            // 0x8003 means class 3, skippable.
            bSkippable = (usIndex & 0x8000) != 0;
            usIndex &= 0x7FFF;
        }
        if (usIndex >= usClasses)
        {
            SetLoadFailed("a class index is beyond the class table");
            return false;
        }
        if (kCreate[usIndex])
        {
            // Every object is created before any body is read, so links read inside a body can
            // point at any object, loaded or not.
            m_kObjects[i] = kCreate[usIndex]();
        }
        else if (!bSkippable)
        {
            // This returns without calling SetLoadFailed, so the reported error stays the
            // missing-create-function message set above.
            return false;
        }
    }
    return true;
}

bool NiStream::LoadObjectSizes()
{
    m_kObjectSizes.clear();
    // One 32-bit size per object, checked against the remaining data before the vector is resized.
    if (!CanReadCount(m_kObjects.size(), 4))
        return false;
    m_kObjectSizes.resize(m_kObjects.size());
    return ReadRaw(m_kObjectSizes.data(), m_kObjectSizes.size() * 4, 4);
}

bool NiStream::LoadStringTable()
{
    uint32_t uiCount = 0, uiLongest = 0;
    if (!ReadU32(uiCount) || !ReadU32(uiLongest))
        return false;
    // Caps the table before the per-entry check, so a huge count cannot force a large resize.
    if (uiCount > MAX_STRINGS)
    {
        SetLoadFailed("the string table holds more than 65535 strings");
        return false;
    }
    if (!CanReadCount(uiCount, 4))
        return false;
    m_kFixedStrings.clear();
    m_kStringIndex.clear();
    m_kFixedStrings.resize(uiCount);
    std::string kText;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        uint32_t uiLength = 0;
        if (!ReadU32(uiLength))
            return false;
        // Each length is bounded by the longest length the table declared in its own header.
        if (uiLength > uiLongest)
        {
            SetLoadFailed("a string is longer than the table's longest length");
            return false;
        }
        if (!CanRead(uiLength))
            return false;
        // A zero-length entry keeps its default NiFixedString, so index lookups to it yield an
        // empty string.
        if (uiLength)
        {
            kText.assign(reinterpret_cast<const char*>(m_pucIn + m_uiInPos), uiLength);
            m_kFixedStrings[i] = kText.c_str();
        }
        m_uiInPos += uiLength;
    }
    return true;
}

bool NiStream::LoadGroups()
{
    uint32_t uiCount = 0;
    if (!ReadU32(uiCount))
        return false;
    if (!CanReadCount(uiCount, 4))
        return false;
    m_kGroups.clear();
    // Slot 0 stays null, so group index 0 means no group, matching GetGroupFromIndex and
    // GetGroupIndex.
    m_kGroups.resize(size_t(uiCount) + 1);
    std::vector<uint32_t> kSizes(uiCount);
    if (!ReadRaw(kSizes.data(), size_t(uiCount) * 4, 4))
        return false;
    // The arrays carved from the groups are filled from the bodies, so all
    // groups together never need more than the bytes that follow: each group
    // is cut to what is left of that budget (otherwise many groups that each
    // claim the rest of the file would reserve far more memory than the file
    // holds), and what does not fit comes from the heap.
    size_t uiBudget = GetBytesRemaining();
    for (uint32_t i = 0; i < uiCount; i++)
    {
        uint32_t uiSize = kSizes[i];
        // With 1000 bytes remaining and three groups each declaring 600, the groups get 600, 400
        // and 0.
        if (uiSize > uiBudget)
            uiSize = static_cast<uint32_t>(uiBudget);
        uiBudget -= uiSize;
        m_kGroups[i + 1] = new NiAllocationGroup(uiSize);
    }
    return true;
}

bool NiStream::LoadTopObjects()
{
    uint32_t uiCount = 0;
    if (!ReadU32(uiCount))
        return false;
    if (!CanReadCount(uiCount, 4))
        return false;
    m_kTopObjects.clear();
    m_kTopObjects.resize(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        uint32_t uiLink = 0;
        if (!ReadU32(uiLink))
            return false;
        // A null link leaves its top-object slot empty; later passes skip empty top objects.
        if (uiLink == NULL_LINKID)
            continue;
        if (uiLink >= m_kObjects.size())
        {
            SetLoadFailed("a top object's link id is beyond the object count");
            return false;
        }
        // A link to a skipped object gives a null top object without failing.
        m_kTopObjects[i] = m_kObjects[uiLink];
    }
    return true;
}

bool NiStream::LoadStream()
{
    // The three phase cursors are reset up front; ReplaceCurrentObject checks m_uiLoad, so these
    // values must be current in every phase.
    m_uiLoad = m_uiLink = m_uiPostLink = 0;
    if (!LoadHeader())
        return false;
    // The previous load's objects are dropped only after the header is accepted; from here on a
    // failure also clears the partial top objects.
    RemoveAllObjects();
    m_bObjectsReplaced = true;

    if (!CreateObjects())
        return false;

    const bool bSizes = m_uiNifFileVersion >= OBJECT_SIZES_VERSION;
    if (bSizes && !LoadObjectSizes())
        return false;
    if (m_uiNifFileVersion >= STRING_TABLE_VERSION && !LoadStringTable())
        return false;
    if (!LoadGroups())
        return false;

    // Bodies, in file order.
    for (m_uiLoad = 0; m_uiLoad < m_kObjects.size(); m_uiLoad++)
    {
        // Held here so that an object replacing itself during its own load
        // stays alive until its load returns.
        NiObjectPtr spObject = m_kObjects[m_uiLoad];
        if (!spObject)
        {
            if (!bSizes)
            {
                SetLoadFailed("an object without a class cannot be passed over in this version");
                return false;
            }
            // A skipped object's body is passed over by its declared size, which must still fit in
            // the remaining data.
            if (!CanRead(m_kObjectSizes[m_uiLoad]))
                return false;
            m_uiInPos += m_kObjectSizes[m_uiLoad];
            continue;
        }
        size_t uiStart = m_uiInPos;
        // Marks how many link ids and counts this body queues, so a replaced object's queued
        // entries can be stepped over in the link pass.
        const size_t uiLinkStart = m_kLinkIDs.size();
        const size_t uiCountStart = m_kLinkIDCounts.size();
        m_bCurrentReplaced = false;
        bool bLoaded = spObject->LoadBinary(*this);
        // Spans are appended in load order, so they are sorted by object index, and the later
        // passes each need only one forward cursor.
        if (m_bCurrentReplaced)
            m_kReplacedSpans.push_back(
                {m_uiLoad, m_kLinkIDs.size() - uiLinkStart, m_kLinkIDCounts.size() - uiCountStart});
        if (m_bLoadFailed)
            return false;
        if (!bLoaded)
        {
            SetLoadFailed("an object refused its body");
            return false;
        }
        // When sizes are present, a body must consume exactly its declared size. An object that
        // reads 20 bytes of a declared 24 fails the load.
        if (bSizes && m_uiInPos - uiStart != m_kObjectSizes[m_uiLoad])
        {
            char acReason[160];
            std::snprintf(acReason, sizeof(acReason), "object %u (%s) read %zu bytes of its %u",
                          m_uiLoad, spObject->GetClassName(), m_uiInPos - uiStart,
                          m_kObjectSizes[m_uiLoad]);
            SetLoadFailed(acReason);
            return false;
        }
    }

    if (!LoadTopObjects())
        return false;

    size_t uiSpan = 0;
    for (m_uiLink = 0; m_uiLink < m_kObjects.size(); m_uiLink++)
    {
        // A replaced object is not linked. Its queued ids and counts are skipped by advancing both
        // cursors, so the next object reads its own entries.
        if (uiSpan < m_kReplacedSpans.size() && m_kReplacedSpans[uiSpan].uiObject == m_uiLink)
        {
            m_uiLinkIDIndex += m_kReplacedSpans[uiSpan].uiLinks;
            m_uiLinkIDCountIndex += m_kReplacedSpans[uiSpan].uiCounts;
            uiSpan++;
            continue;
        }
        if (m_kObjects[m_uiLink])
            m_kObjects[m_uiLink]->LinkObject(*this);
        // Link failures are checked after each object so the first bad link stops the pass.
        if (m_bLoadFailed)
            return false;
    }
    // Depth is checked after linking, once parent pointers have been set, and before post-link
    // work runs on the graph.
    if (!CheckNodeDepth())
        return false;
    uiSpan = 0;
    for (m_uiPostLink = 0; m_uiPostLink < m_kObjects.size(); m_uiPostLink++)
    {
        if (uiSpan < m_kReplacedSpans.size() && m_kReplacedSpans[uiSpan].uiObject == m_uiPostLink)
        {
            uiSpan++;
            continue;
        }
        if (m_kObjects[m_uiPostLink])
            m_kObjects[m_uiPostLink]->PostLinkObject(*this);
        if (m_bLoadFailed)
            return false;
    }

    // A copy of the hook list is taken, so a hook that registers or unregisters hooks does not
    // disturb this walk. Each hook runs once per non-null top object.
    const auto kPostProcess = Registry().m_kPostProcess;
    for (const NiObjectPtr& spTop : m_kTopObjects)
    {
        if (!spTop)
            continue;
        for (NiStreamPostProcessFunction pfn : kPostProcess)
            if (pfn)
                pfn(*this, spTop);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Links and strings while loading

void NiStream::ReadLinkID()
{
    uint32_t uiLink = NULL_LINKID;
    ReadU32(uiLink);
    // An out-of-range id is queued as null rather than dropped, so the queue keeps its
    // one-entry-per-read order and GetObjectFromLinkID never indexes out of range.
    if (uiLink != NULL_LINKID && uiLink >= m_kObjects.size())
    {
        SetLoadFailed("a link id is beyond the object count");
        uiLink = NULL_LINKID;
    }
    m_kLinkIDs.push_back(uiLink);
}

uint32_t NiStream::ReadMultipleLinkIDs()
{
    uint32_t uiCount = 0;
    ReadU32(uiCount);
    // A count that cannot fit in the remaining data is queued as 0 and no ids follow, keeping the
    // link pass's count-then-ids order intact.
    if (!CanReadCount(uiCount, 4))
        uiCount = 0;
    m_kLinkIDCounts.push_back(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
        ReadLinkID();
    return uiCount;
}

// Resolves a link at once instead of queueing it. The object exists, but its body may not have
// been read yet.
NiObject* NiStream::ReadObjectLink()
{
    uint32_t uiLink = NULL_LINKID;
    ReadU32(uiLink);
    if (uiLink == NULL_LINKID)
        return nullptr;
    if (uiLink >= m_kObjects.size())
    {
        SetLoadFailed("a link id is beyond the object count");
        return nullptr;
    }
    return m_kObjects[uiLink];
}

uint32_t NiStream::GetNumberOfLinkIDs()
{
    if (m_uiLinkIDCountIndex >= m_kLinkIDCounts.size())
    {
        SetLoadFailed("an object links more lists than it read");
        return 0;
    }
    // Counts are consumed in the order they were queued, so each object's LinkObject must ask for
    // them in the same order its LoadBinary read them.
    return m_kLinkIDCounts[m_uiLinkIDCountIndex++];
}

NiObject* NiStream::GetObjectFromLinkID()
{
    if (m_uiLinkIDIndex >= m_kLinkIDs.size())
    {
        SetLoadFailed("an object links more objects than it read");
        return nullptr;
    }
    uint32_t uiLink = m_kLinkIDs[m_uiLinkIDIndex++];
    if (uiLink == NULL_LINKID)
        return nullptr;
    // Queued ids were range-checked when read, so this index is within m_kObjects.
    return m_kObjects[uiLink];
}

// Files from STRING_TABLE_VERSION on store a string as an index into the table; older files store
// the text inline.
void NiStream::LoadFixedString(NiFixedString& kString)
{
    if (m_uiNifFileVersion < STRING_TABLE_VERSION)
    {
        LoadInlineFixedString(kString);
        return;
    }
    uint32_t uiIndex = NULL_LINKID;
    ReadU32(uiIndex);
    if (uiIndex == NULL_LINKID)
    {
        kString = NiFixedString();
        return;
    }
    if (uiIndex >= m_kFixedStrings.size())
    {
        SetLoadFailed("a string index is beyond the string table");
        kString = NiFixedString();
        return;
    }
    kString = m_kFixedStrings[uiIndex];
}

void NiStream::LoadInlineFixedString(NiFixedString& kString)
{
    uint32_t uiLength = 0;
    ReadU32(uiLength);
    // A length of 0 gives an empty string without reading further. An oversized length gives an
    // empty string and records a load failure.
    if (uiLength < 1 || !CanRead(uiLength))
    {
        kString = NiFixedString();
        return;
    }
    std::string kText(reinterpret_cast<const char*>(m_pucIn + m_uiInPos), uiLength);
    m_uiInPos += uiLength;
    kString = kText.c_str();
}

// Gives the caller a NUL-terminated NiAlloc block of length + 1 bytes, or null for an empty or
// failed read.
void NiStream::LoadCString(char*& pcString)
{
    pcString = nullptr;
    uint32_t uiLength = 0;
    ReadU32(uiLength);
    if (uiLength < 1 || !CanRead(uiLength))
        return;
    pcString = static_cast<char*>(NiAlloc(size_t(uiLength) + 1));
    std::memcpy(pcString, m_pucIn + m_uiInPos, uiLength);
    pcString[uiLength] = '\0';
    m_uiInPos += uiLength;
}

// Only has an effect while bodies are loading. The new object takes the current slot, so later
// links to that id resolve to it.
void NiStream::ReplaceCurrentObject(NiObject* pkObject)
{
    if (m_uiLoad < m_kObjects.size())
    {
        m_kObjects[m_uiLoad] = pkObject;
        m_bCurrentReplaced = true;
    }
}

NiAllocationGroup* NiStream::GetGroupFromIndex(uint32_t uiIndex) const
{
    // Index 0 and out-of-range indices both mean no group.
    if (uiIndex == 0 || uiIndex >= m_kGroups.size())
        return nullptr;
    return m_kGroups[uiIndex];
}

// ---------------------------------------------------------------------------
// Saving

NiStream::OutBuffer::~OutBuffer()
{
    Release();
}

// Capacity only grows. A failed NiRealloc throws instead of leaving a null buffer behind.
void NiStream::OutBuffer::reserve(size_t uiCapacity)
{
    if (uiCapacity <= m_uiCapacity)
        return;
    m_puc = static_cast<unsigned char*>(NiRealloc(m_puc, uiCapacity));
    if (!m_puc)
        throw std::bad_alloc();
    m_uiCapacity = uiCapacity;
}

// Always returns a real block, even for an empty buffer, and hands ownership to the caller; the
// buffer is left empty.
unsigned char* NiStream::OutBuffer::Detach()
{
    if (!m_puc)
        reserve(1);
    unsigned char* puc = m_puc;
    m_puc = nullptr;
    m_uiSize = m_uiCapacity = 0;
    return puc;
}

void NiStream::OutBuffer::Release()
{
    NiFree(m_puc);
    m_puc = nullptr;
    m_uiSize = m_uiCapacity = 0;
}

bool NiStream::Save(char*& pcBuffer, size_t& uiBufferSize)
{
    // The outputs are cleared first, so a failed save leaves them null and zero.
    pcBuffer = nullptr;
    uiBufferSize = 0;
    m_kOut.clear();
    if (!SaveStream())
        return false;
    uiBufferSize = m_kOut.size();
    // The caller receives the output block, allocated through NiRealloc.
    pcBuffer = reinterpret_cast<char*>(m_kOut.Detach());
    return true;
}

bool NiStream::RegisterSaveObject(NiObject* pkObject)
{
    if (!pkObject)
        return false;
    // A link id is the object's position in m_kObjects. Registering an object twice returns false,
    // which lets callers stop recursing into objects already registered.
    auto kResult = m_kRegisterMap.emplace(pkObject, static_cast<uint32_t>(m_kObjects.size()));
    if (!kResult.second)
        return false;
    m_kObjects.emplace_back(pkObject);
    return true;
}

bool NiStream::RegisterFixedString(const NiFixedString& kString)
{
    // Deduplication is by handle pointer, not by text; equal text under two different handles
    // becomes two entries.
    const char* pcHandle = kString;
    if (pcHandle)
    {
        if (m_kStringIndex.count(pcHandle))
            return true;
        m_kStringIndex.emplace(pcHandle, static_cast<uint32_t>(m_kFixedStrings.size()));
    }
    // The empty string is never looked up: each registration adds an
    // entry of length 0 that nothing refers to.
    m_kFixedStrings.push_back(kString);
    return true;
}

uint32_t NiStream::GetLinkIDFromObject(const NiObject* pkObject) const
{
    if (!pkObject)
        return NULL_LINKID;
    auto kIter = m_kRegisterMap.find(pkObject);
    return kIter == m_kRegisterMap.end() ? NULL_LINKID : kIter->second;
}

void NiStream::SaveLinkID(const NiObject* pkObject)
{
    // An object that was never registered is written as NULL_LINKID.
    WriteU32(GetLinkIDFromObject(pkObject));
}

void NiStream::SaveFixedString(const NiFixedString& kString)
{
    const char* pcHandle = kString;
    uint32_t uiIndex = NULL_LINKID;
    if (pcHandle)
    {
        auto kIter = m_kStringIndex.find(pcHandle);
        if (kIter != m_kStringIndex.end())
            uiIndex = kIter->second;
    }
    // A null or unregistered string is written as NULL_LINKID, which the loader reads back as an
    // empty string.
    WriteU32(uiIndex);
}

void NiStream::SaveCString(const char* pcString)
{
    // Null is written as length 0 with no bytes following, the same as an empty string.
    uint32_t uiLength = pcString ? static_cast<uint32_t>(std::strlen(pcString)) : 0;
    WriteU32(uiLength);
    WriteRaw(pcString, uiLength);
}

uint32_t NiStream::GetGroupIndex(const NiAllocationGroup* pkGroup) const
{
    if (!pkGroup)
        return 0;
    // A linear search starting at 1, since slot 0 is the null no-group entry.
    for (size_t i = 1; i < m_kGroups.size(); i++)
        if (m_kGroups[i] == pkGroup)
            return static_cast<uint32_t>(i);
    return 0;
}

void NiStream::RegisterObjects()
{
    // The list of top objects may not change while it is walked.
    const std::vector<NiObjectPtr> kTop = m_kTopObjects;
    for (const NiObjectPtr& spTop : kTop)
        if (spTop)
            spTop->RegisterStreamables(*this);
}

void NiStream::SaveHeader()
{
    m_bSwap = false;
    // The terminating NUL is not written; the header line ends with its newline.
    WriteRaw(HEADER_LINE, sizeof(HEADER_LINE) - 1);
    WriteU32(NIF_VERSION);
    // 1 marks little-endian output, matching the check in LoadHeader.
    unsigned char ucEndian = m_bSaveLittleEndian ? 1 : 0;
    WriteRaw(&ucEndian, 1);
    WriteU32(0);
    WriteU32(static_cast<uint32_t>(m_kObjects.size()));
    // Everything after the header is swapped when saving big-endian.
    m_bSwap = !m_bSaveLittleEndian;
}

void NiStream::SaveClassTable()
{
    std::unordered_map<std::string_view, uint16_t> kIndex;
    std::vector<const char*> kNames;
    // Classes are numbered by first appearance. Objects of NiNode, NiTriShape and NiNode classes
    // give names [NiNode, NiTriShape] and indices 0, 1 and 0.
    std::vector<uint16_t> kObjectClass(m_kObjects.size());
    for (size_t i = 0; i < m_kObjects.size(); i++)
    {
        const char* pcName = m_kObjects[i]->GetStreamableRTTI()->GetName();
        auto kResult = kIndex.emplace(pcName, static_cast<uint16_t>(kNames.size()));
        if (kResult.second)
            kNames.push_back(pcName);
        uint16_t usIndex = kResult.first->second;
        // The same high bit the loader strips marks objects it may pass over.
        if (m_kObjects[i]->StreamCanSkip())
            usIndex |= 0x8000;
        kObjectClass[i] = usIndex;
    }
    uint16_t usCount = static_cast<uint16_t>(kNames.size());
    WriteRaw(&usCount, 2, 2);
    for (const char* pcName : kNames)
        SaveCString(pcName);
    WriteRaw(kObjectClass.data(), kObjectClass.size() * 2, 2);
}

void NiStream::PrepareObjectSizes()
{
    // An offset is kept rather than a pointer, because later writes may move the buffer when it
    // grows.
    m_uiSizesPosition = m_kOut.size();
    // Zeroed placeholders, one 32-bit slot per object, filled in by SaveObjectSizes once the
    // bodies have been written.
    std::memset(m_kOut.Extend(m_kObjects.size() * 4), 0, m_kObjects.size() * 4);
}

void NiStream::SaveObjectSizes()
{
    for (size_t i = 0; i < m_kObjectSizes.size(); i++)
    {
        uint32_t uiSize = m_kObjectSizes[i];
        // The sizes are patched in after all writes; swapping follows the same setting the bodies
        // used.
        unsigned char* puc = m_kOut.data() + m_uiSizesPosition + i * 4;
        std::memcpy(puc, &uiSize, 4);
        if (m_bSwap)
            SwapComponents(puc, 4, 4);
    }
}

void NiStream::SaveStringTable()
{
    // The longest length is written before the entries, so the loader can bound each string;
    // missing strings count as 0.
    uint32_t uiLongest = 0;
    for (const NiFixedString& kString : m_kFixedStrings)
        uiLongest = std::max(uiLongest, kString.Exists() ? kString.GetLength() : 0u);
    WriteU32(static_cast<uint32_t>(m_kFixedStrings.size()));
    WriteU32(uiLongest);
    for (const NiFixedString& kString : m_kFixedStrings)
        SaveCString(kString);
}

void NiStream::PrepareGroups()
{
    m_kGroups.clear();
    // Slot 0 is the null no-group entry, so real groups are numbered from 1.
    m_kGroups.emplace_back(nullptr);
}

void NiStream::SaveGroups()
{
    std::unordered_map<const NiAllocationGroup*, uint32_t> kIndex;
    std::vector<uint32_t> kSizes;
    for (const NiObjectPtr& spObject : m_kObjects)
    {
        NiAllocationGroup* pkGroup = spObject->GetGroup();
        if (!pkGroup)
            continue;
        // Groups are numbered by first use, and each group's size is the sum of its objects' block
        // allocation sizes.
        auto kResult = kIndex.emplace(pkGroup, static_cast<uint32_t>(m_kGroups.size()));
        if (kResult.second)
        {
            m_kGroups.emplace_back(pkGroup);
            kSizes.push_back(0);
        }
        kSizes[kResult.first->second - 1] += spObject->GetBlockAllocationSize();
    }
    WriteU32(static_cast<uint32_t>(kSizes.size()));
    for (uint32_t uiSize : kSizes)
        WriteU32(uiSize);
}

void NiStream::SaveTopObjects()
{
    WriteU32(static_cast<uint32_t>(m_kTopObjects.size()));
    for (const NiObjectPtr& spTop : m_kTopObjects)
        SaveLinkID(spTop);
}

bool NiStream::SaveStream()
{
    // Strings already listed (loaded with this stream, or registered by an
    // earlier save) keep their places; the index over them is made only
    // when a save needs it, so that loading does not pay for it.
    m_kStringIndex.clear();
    // The index is rebuilt from the current table on every save.
    m_kStringIndex.reserve(m_kFixedStrings.size());
    for (size_t i = 0; i < m_kFixedStrings.size(); i++)
        if (const char* pcHandle = m_kFixedStrings[i])
            m_kStringIndex.emplace(pcHandle, static_cast<uint32_t>(i));
    m_kObjects.clear();
    m_kRegisterMap.clear();
    m_kRegisterMap.reserve(m_kTopObjects.size() * 4);
    m_kObjects.reserve(m_kTopObjects.size() * 4);
    // Fills m_kObjects with every object reachable from the top objects; their positions become
    // the link ids written below.
    RegisterObjects();

    m_kObjectSizes.assign(m_kObjects.size(), 0);
    // Most bodies are a few dozen bytes; one early block saves regrowing.
    m_kOut.reserve(m_kOut.size() + 1024 + m_kObjects.size() * 48);
    // The sections are written in exactly the order LoadStream reads them.
    SaveHeader();
    SaveClassTable();
    PrepareObjectSizes();
    SaveStringTable();
    PrepareGroups();
    SaveGroups();

    for (size_t i = 0; i < m_kObjects.size(); i++)
    {
        size_t uiStart = m_kOut.size();
        m_kObjects[i]->SaveBinary(*this);
        // Each body's size is measured from the output growth, so it matches what the loader
        // checks.
        m_kObjectSizes[i] = static_cast<uint32_t>(m_kOut.size() - uiStart);
    }

    SaveTopObjects();
    SaveObjectSizes();
    SaveHook();

    // Save state is cleared under the lock once SaveHook has run; the fixed strings stay for later
    // saves.
    NiCriticalSectionLock kLock(GetStreamLock());
    m_kObjects.clear();
    m_kRegisterMap.clear();
    m_kGroups.clear();
    m_bSwap = false;
    return true;
}

// ---------------------------------------------------------------------------
// Texture palette

void NiStream::SetTexturePalette(NiTexturePalette* pkPalette)
{
    // Replacing the palette happens under the stream lock; null leaves the stream without one.
    NiCriticalSectionLock kLock(GetStreamLock());
    m_spTexturePalette = pkPalette;
}

NiTexture* NiStream::GetTexture(const char* pcName, NiTexture* pkSkip) const
{
    // With no palette, lookups return null and stores below are ignored.
    return m_spTexturePalette ? m_spTexturePalette->GetTexture(pcName, pkSkip) : nullptr;
}

void NiStream::SetTexture(const char* pcName, NiTexture* pkTexture)
{
    if (m_spTexturePalette)
        m_spTexturePalette->SetTexture(pcName, pkTexture);
}
