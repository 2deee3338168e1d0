#pragma once

#include "engine/core/geometry/NiAllocationGroup.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiCriticalSection.h"
#include "engine/core/system/NiFixedString.h"
#include "engine/core/system/NiPath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

class NiBinaryStream;
class NiStream;
class NiTexture;
class NiTexturePalette;

using NiStreamCreateFunction = NiObject* (*)();
using NiStreamPostProcessFunction = void (*)(NiStream& kStream, NiObject* pkTopObject);

// Reads and writes scene files: a header, the class-name table, the bodies
// of the objects in file order and the list of top objects.
//
// A file is read whole into memory first (or used in place when the caller
// hands a buffer), so that every count, length, index and link id in it can
// be checked against the bytes that remain. A body that reads past the end
// of the data, or that does not use exactly the size the file gives it,
// fails the load; values that could not be read are zero.
class NiStream
{
public:
    enum : uint32_t
    {
        ERR_NONE = 0,
        ERR_CANNOT_OPEN = 1,
        ERR_NOT_NIF = 2,
        ERR_VERSION_TOO_OLD = 3,
        ERR_UNKNOWN_VERSION = 4,
        ERR_NO_CREATE_FUNCTION = 5,
        // The data contradicts itself or ends too early.
        ERR_CORRUPT = 6
    };

    static constexpr uint32_t NIF_VERSION = 0x14030009;          // 20.3.0.9
    static constexpr uint32_t MIN_VERSION = 0x0A010000;          // 10.1.0.0
    static constexpr uint32_t ENDIAN_BYTE_VERSION = 0x14000003;  // 20.0.0.3
    static constexpr uint32_t STRING_TABLE_VERSION = 0x14010001; // 20.1.0.1
    static constexpr uint32_t OBJECT_SIZES_VERSION = 0x14020005; // 20.2.0.5
    static constexpr uint32_t OBJECT_GROUP_VERSION = 0x0A010072; // 10.1.0.114
    static constexpr uint32_t NULL_LINKID = 0xFFFFFFFF;
    static constexpr size_t MAX_MESSAGE = 260;
    static constexpr size_t MAX_HEADER_LINE = 127;
    static constexpr size_t MAX_CLASS_NAME = 255;
    static constexpr uint32_t MAX_STRINGS = 65535;
    // Deepest node nesting a file may build (the root is depth 1). The
    // update, cull and destruction passes recurse once per level, so a
    // deeper tree could exhaust the stack; real scenes stay far below this.
    static constexpr uint32_t MAX_NODE_DEPTH = 1024;

    static constexpr uint32_t GetVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        return (a << 24) | (b << 16) | (c << 8) | d;
    }

    NiStream();
    virtual ~NiStream();

    NiStream(const NiStream&) = delete;
    NiStream& operator=(const NiStream&) = delete;

    virtual bool Load(NiBinaryStream* pkIstr);
    virtual bool Load(const char* pcBuffer, size_t uiBufferSize);
    virtual bool Load(const char* pcFileName);
    // The same as Load (path), with the file opened straight from disk
    // rather than through the file hooks.
    bool LoadDirect(const char* pcFileName);
    virtual bool Save(NiBinaryStream* pkOstr);
    // The buffer is made with NiAlloc; the caller frees it with NiFree.
    virtual bool Save(char*& pcBuffer, size_t& uiBufferSize);
    virtual bool Save(const char* pcFileName);

    // Top objects: inserted for the next save, or those of the last load
    // in footer order (an entry may be null).
    void InsertObject(NiObject* pkObject);
    unsigned int GetObjectCount() const { return static_cast<unsigned int>(m_kTopObjects.size()); }
    NiObject* GetObjectAt(unsigned int i) const
    {
        return i < m_kTopObjects.size() ? m_kTopObjects[i].data() : nullptr;
    }
    void RemoveAllObjects();

    // Last error (0 when none since construction) and its message.
    uint32_t GetLastError() const { return m_uiLastError; }
    const char* GetLastErrorMessage() const { return m_acLastErrorMessage; }
    void ResetLastError();

    uint32_t GetFileVersion() const { return m_uiNifFileVersion; }
    uint32_t GetUserVersion() const { return m_uiNifFileUserDefinedVersion; }
    const char* GetFileName() const { return m_acFileName; }
    // Candidate places of files named by the objects being read, relative
    // to the folder of the scene file.
    NiFileSearchPath* GetSearchPath() { return &m_kSearchPath; }
    // Byte order of the next save (little-endian by default).
    void SetSaveAsLittleEndian(bool bLittle) { m_bSaveLittleEndian = bLittle; }
    bool GetSaveAsLittleEndian() const { return m_bSaveLittleEndian; }
    bool GetSourceIsLittleEndian() const { return m_bSourceIsLittleEndian; }

    // ---- Loader registry (engine-wide) ----
    static void RegisterLoader(const char* pcClassName, NiStreamCreateFunction pfnFunc);
    static void UnregisterLoader(const char* pcClassName);
    static NiStreamCreateFunction GetLoader(const char* pcClassName);
    // Visits every registered class name with its create function.
    static void ForEachLoader(void (*pfnVisit)(const char*, NiStreamCreateFunction, void*),
                              void* pvData);
    static void RegisterPostProcessFunction(NiStreamPostProcessFunction pfnFunc);
    static void UnregisterPostProcessFunction(NiStreamPostProcessFunction pfnFunc);
    static NiCriticalSection& GetStreamLock();

    // ---- Reading, used by the classes' LoadBinary and LinkObject ----
    // Reads bytes in the file's byte order (components of uiComponentSize
    // bytes are swapped for a big-endian file). A short read fills the rest
    // with zeros, marks the load failed and answers false.
    bool ReadRaw(void* pvData, size_t uiBytes, size_t uiComponentSize = 1);
    // True when at least uiBytes remain; otherwise marks the load failed.
    // Classes call it before allocating for a count read from the file.
    bool CanRead(uint64_t uiBytes);
    bool CanReadCount(uint64_t uiCount, uint64_t uiElementSize)
    {
        return CanRead(uiCount * uiElementSize) &&
               (uiElementSize == 0 || uiCount <= UINT64_MAX / uiElementSize);
    }
    size_t GetBytesRemaining() const { return m_uiInSize - m_uiInPos; }
    // Marks the current load failed with a corrupt-data error.
    void SetLoadFailed(const char* pcReason);
    bool GetLoadFailed() const { return m_bLoadFailed; }

    void ReadLinkID();
    // Reads and queues a count and that many link ids; answers the count
    // (0 when the file cannot hold it).
    uint32_t ReadMultipleLinkIDs();
    NiObject* ReadObjectLink();
    uint32_t GetNumberOfLinkIDs();
    NiObject* GetObjectFromLinkID();
    // Takes the next queued link id for a link the class does not keep.
    void SkipLinkID() { (void)GetObjectFromLinkID(); }
    // The linked object when it is of the given class, else null.
    template <class T>
    T* GetObjectFromLinkIDAs()
    {
        NiObject* pkObject = GetObjectFromLinkID();
        return NiDynamicCast(T, pkObject);
    }

    // A fixed string: a string-table index from 20.1.0.1, inline before.
    void LoadFixedString(NiFixedString& kString);
    void LoadInlineFixedString(NiFixedString& kString);
    // A u32 length and the characters, made with NiAlloc and terminated;
    // length 0 gives null.
    void LoadCString(char*& pcString);

    void ReplaceCurrentObject(NiObject* pkObject);
    NiAllocationGroup* GetGroupFromIndex(uint32_t uiIndex) const;

    // ---- Writing, used by RegisterStreamables and SaveBinary ----
    bool WriteRaw(const void* pvData, size_t uiBytes, size_t uiComponentSize = 1);
    virtual bool RegisterSaveObject(NiObject* pkObject);
    virtual bool RegisterFixedString(const NiFixedString& kString);
    virtual void SaveLinkID(const NiObject* pkObject);
    virtual uint32_t GetLinkIDFromObject(const NiObject* pkObject) const;
    void SaveFixedString(const NiFixedString& kString);
    void SaveCString(const char* pcString);
    // Index of the group in the file's group list, 0 when not listed.
    uint32_t GetGroupIndex(const NiAllocationGroup* pkGroup) const;

    // ---- Texture palette ----
    // A new stream has a default palette; a stream whose palette was set
    // to none finds no textures and records none.
    void SetTexturePalette(NiTexturePalette* pkPalette);
    NiTexturePalette* GetTexturePalette() const { return m_spTexturePalette; }
    NiTexture* GetTexture(const char* pcName, NiTexture* pkSkip) const;
    void SetTexture(const char* pcName, NiTexture* pkTexture);

protected:
    virtual void SaveHook() {}
    virtual bool LoadHeader();
    virtual void SaveHeader();
    virtual bool LoadStream();
    virtual bool SaveStream();
    virtual void RegisterObjects();
    virtual bool LoadTopObjects();
    virtual void SaveTopObjects();
    virtual void PrepareObjectSizes();
    virtual void SaveObjectSizes();
    virtual bool LoadObjectSizes();

    bool CreateObjects();
    // Fails the load when any loaded object sits deeper than MAX_NODE_DEPTH.
    bool CheckNodeDepth();
    // Takes every loaded node's children away while the load still holds
    // each object, so that releasing a refused tree never recurses.
    void UnlinkLoadedNodes();
    bool LoadStringTable();
    bool LoadGroups();
    void SaveClassTable();
    void SaveStringTable();
    void PrepareGroups();
    void SaveGroups();

    bool LoadFromMemory(const unsigned char* pucData, size_t uiSize);
    bool LoadPath(const char* pcFileName, bool bDirect);
    void SetError(uint32_t uiCode, const char* pcMessage);
    void ReleaseLoadState();
    bool ReadU32(uint32_t& uiValue) { return ReadRaw(&uiValue, 4, 4); }
    void WriteU32(uint32_t uiValue) { WriteRaw(&uiValue, 4, 4); }

    // Version of the file being read (20.3.0.9 on a new stream).
    uint32_t m_uiNifFileVersion = NIF_VERSION;
    uint32_t m_uiNifFileUserDefinedVersion = 0;
    char m_acFileName[MAX_MESSAGE] = {};
    bool m_bSaveLittleEndian = true;
    bool m_bSourceIsLittleEndian = true;

    std::vector<NiAllocationGroupPtr> m_kGroups;
    std::vector<NiObjectPtr> m_kObjects;
    std::vector<uint32_t> m_kObjectSizes;
    std::vector<NiObjectPtr> m_kTopObjects;
    std::vector<NiFixedString> m_kFixedStrings;

    // Input: the bytes being read and the cursor.
    const unsigned char* m_pucIn = nullptr;
    size_t m_uiInSize = 0;
    size_t m_uiInPos = 0;
    bool m_bSwap = false;
    bool m_bLoadFailed = false;
    // Set once a load has dropped the previous load's objects.
    bool m_bObjectsReplaced = false;

    // Output: the file being built, in one engine block that a save to
    // memory hands to its caller as it is.
    class OutBuffer
    {
    public:
        OutBuffer() = default;
        OutBuffer(const OutBuffer&) = delete;
        OutBuffer& operator=(const OutBuffer&) = delete;
        ~OutBuffer();
        size_t size() const { return m_uiSize; }
        bool empty() const { return m_uiSize == 0; }
        unsigned char* data() { return m_puc; }
        void clear() { m_uiSize = 0; }
        void reserve(size_t uiCapacity);
        // Room for uiBytes more at the end; answers where they go.
        unsigned char* Extend(size_t uiBytes)
        {
            if (m_uiCapacity - m_uiSize < uiBytes)
                reserve(std::max(m_uiCapacity * 2, m_uiSize + uiBytes));
            unsigned char* puc = m_puc + m_uiSize;
            m_uiSize += uiBytes;
            return puc;
        }
        // The block (made with NiAlloc) is the caller's now.
        unsigned char* Detach();
        void Release();

    private:
        unsigned char* m_puc = nullptr;
        size_t m_uiSize = 0;
        size_t m_uiCapacity = 0;
    };
    OutBuffer m_kOut;
    size_t m_uiSizesPosition = 0;

    std::vector<uint32_t> m_kLinkIDs;
    size_t m_uiLinkIDIndex = 0;
    std::vector<uint32_t> m_kLinkIDCounts;
    size_t m_uiLinkIDCountIndex = 0;
    // Objects that put another object in their own place while loading:
    // the links they queued are passed over, and the object standing in
    // their place (already linked where it came from) is not linked again.
    struct ReplacedSpan
    {
        size_t uiObject;
        size_t uiLinks;
        size_t uiCounts;
    };
    std::vector<ReplacedSpan> m_kReplacedSpans;
    bool m_bCurrentReplaced = false;

    std::unordered_map<const NiObject*, uint32_t> m_kRegisterMap;
    // Handle -> index of the strings registered for the save.
    std::unordered_map<const char*, uint32_t> m_kStringIndex;

    NiPointer<NiTexturePalette> m_spTexturePalette;
    NiFileSearchPath m_kSearchPath;

    uint32_t m_uiLoad = 0;
    uint32_t m_uiLink = 0;
    uint32_t m_uiPostLink = 0;

    uint32_t m_uiLastError = ERR_NONE;
    char m_acLastErrorMessage[MAX_MESSAGE] = {};
};

// Plain values (integers, floats, enumerations) in the file's byte order.
template <class T>
inline void NiStreamLoadBinary(NiStream& kStream, T& kValue)
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    kStream.ReadRaw(&kValue, sizeof(T), sizeof(T));
}
template <class T>
inline void NiStreamLoadBinary(NiStream& kStream, T* pkValues, size_t uiCount)
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    kStream.ReadRaw(pkValues, sizeof(T) * uiCount, sizeof(T));
}
// A bool is one byte in a file; any non-zero byte reads as true.
inline void NiStreamLoadBinary(NiStream& kStream, bool& bValue)
{
    unsigned char ucValue = 0;
    kStream.ReadRaw(&ucValue, 1, 1);
    bValue = ucValue != 0;
}
template <class T>
inline void NiStreamSaveBinary(NiStream& kStream, const T& kValue)
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    kStream.WriteRaw(&kValue, sizeof(T), sizeof(T));
}
template <class T>
inline void NiStreamSaveBinary(NiStream& kStream, const T* pkValues, size_t uiCount)
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    kStream.WriteRaw(pkValues, sizeof(T) * uiCount, sizeof(T));
}
inline void NiStreamSaveBinary(NiStream& kStream, const bool& bValue)
{
    unsigned char ucValue = bValue ? 1 : 0;
    kStream.WriteRaw(&ucValue, 1, 1);
}

// A pair of floats, first then second.
inline void NiStreamLoadBinary(NiStream& kStream, float& f0, float& f1)
{
    float af[2];
    kStream.ReadRaw(af, 8, 4);
    f0 = af[0];
    f1 = af[1];
}
inline void NiStreamSaveBinary(NiStream& kStream, float f0, float f1)
{
    float af[2] = {f0, f1};
    kStream.WriteRaw(af, 8, 4);
}

// The main library's start-up and shut-down of the scene-file classes.
void NiStreamClassStartup();
void NiStreamClassShutdown();

// Registers a class's create function under its class name.
#define NiRegisterStream(classname) NiStream::RegisterLoader(#classname, classname::CreateObject)
#define NiUnregisterStream(classname) NiStream::UnregisterLoader(#classname)

// In a streamable class: its create function and the scene-file hooks.
#define NiDeclareStream                                                                            \
public:                                                                                            \
    static NiObject* CreateObject();                                                               \
    bool LoadBinary(NiStream& kStream) override;                                                   \
    void LinkObject(NiStream& kStream) override;                                                   \
    bool RegisterStreamables(NiStream& kStream) override;                                          \
    void SaveBinary(NiStream& kStream) override;                                                   \
    bool IsEqual(NiObject* pkObject) override;

// The same for an abstract class, which files never name.
#define NiDeclareAbstractStream                                                                    \
public:                                                                                            \
    bool LoadBinary(NiStream& kStream) override;                                                   \
    void LinkObject(NiStream& kStream) override;                                                   \
    bool RegisterStreamables(NiStream& kStream) override;                                          \
    void SaveBinary(NiStream& kStream) override;                                                   \
    bool IsEqual(NiObject* pkObject) override;

#define NiImplementCreateObject(classname)                                                         \
    NiObject* classname::CreateObject()                                                            \
    {                                                                                              \
        return new classname;                                                                      \
    }

// The link lists that streamable classes keep: a 32-bit count, then one link
// per entry. Loading hands each linked object of the wanted class to the
// caller (absent entries and objects of another class are passed over);
// saving writes the count and the links in the order given.
template <class T, class Visit>
inline void NiStreamLinkEach(NiStream& kStream, Visit&& visit)
{
    const uint32_t uiCount = kStream.GetNumberOfLinkIDs();
    for (uint32_t i = 0; i < uiCount; i++)
    {
        if (T* pkObject = kStream.GetObjectFromLinkIDAs<T>())
            visit(pkObject);
    }
}
template <class Iterator>
inline void NiStreamSaveLinkList(NiStream& kStream, Iterator itBegin, Iterator itEnd,
                                 uint32_t uiCount)
{
    NiStreamSaveBinary(kStream, uiCount);
    for (; itBegin != itEnd; ++itBegin)
        kStream.SaveLinkID(*itBegin);
}
template <class Container>
inline void NiStreamSaveLinkList(NiStream& kStream, const Container& kList)
{
    NiStreamSaveLinkList(kStream, kList.begin(), kList.end(), static_cast<uint32_t>(kList.size()));
}
