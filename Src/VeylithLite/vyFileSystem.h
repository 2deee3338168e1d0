#pragma once
// The platform file system: an ordered list of mount points (disk folders,
// module resources, ".bra" archives), a table of 40 open file handles and a
// read cache of whole files in memory.  Every byte of game data comes in
// here.  Names are case-insensitive and take "/" or "\" between folders.
//
// A data name read through the mounts never reaches outside them: names
// that are absolute, carry a drive or hold a ".." component are refused.
// Writing takes a path as it stands.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Src/VeylithLite/vyFileHandle.h"
#include "Src/VeylithLite/vySystem.h"
#include "Src/VeylithLite/vyThread.h"

class vyFileSystem;

// ------------------------------------------------------------ path functions

// Adds "\" to a non-empty path that ends in neither "\" nor "/".
void vyAddTrailingSeparator(char* path, size_t capacity);
void vyAddTrailingSeparator(char16_t* path, size_t capacity);
// The extension: the last "." after the last separator, else the end.
const char* vyFindExtension(const char* path);
// Replaces (or adds) the extension; `extension` includes its dot.
void vyReplaceExtension(char* path, size_t capacity, const char* extension);
// Splits into drive (a letter and a colon, with the separator when one
// follows), folder, base name and extension (from the last "." of the
// string).  Any output may be null; each holds up to 256 characters.
void vySplitPath(const char* path, char* drive, char* folder, char* base, char* extension);
// Joins up to four strings (null ones are skipped) into `out`.
void vyJoinPath(char* out, size_t capacity, const char* a, const char* b = nullptr,
                const char* c = nullptr, const char* d = nullptr);

// True when a data name stays inside its mount: not absolute, no drive, no
// ".." component.
bool vyIsSafeDataName(const char* name);

// ------------------------------------------------------------ mount points

class vyFilePath
{
public:
    explicit vyFilePath(const char* path);
    vyFilePath(const vyFilePath&) = delete;
    vyFilePath& operator=(const vyFilePath&) = delete;
    virtual ~vyFilePath() = default;

    virtual bool Exists(const char* name) { return false; }
    // True when the mount serves plain disk files.
    virtual bool IsFolder() { return false; }
    virtual uint32_t GetSize(const char* name) { return 0; }
    // Reads the whole file into buffer; the bytes read, or -1 when the file
    // cannot be opened.
    virtual int64_t Load(const char* name, void* buffer, uint32_t flags) { return 0; }
    virtual uint32_t GetResourceSize() { return 0; }

    const char* GetPath() const { return path; }

protected:
    char path[256] = {};
};

// A disk folder; the empty path serves names relative to the working folder.
class vyPathDir : public vyFilePath
{
public:
    vyPathDir(vyFileSystem& fileSystem, const char* path) : vyFilePath(path), fileSystem(fileSystem)
    {
    }
    bool Exists(const char* name) override;
    bool IsFolder() override { return true; }
    uint32_t GetSize(const char* name) override;
    int64_t Load(const char* name, void* buffer, uint32_t flags) override;
    // The folder path joined to a name ("\" between unless the folder is empty).
    void Join(const char* name, char* out, size_t capacity) const;

private:
    vyFileSystem& fileSystem;
};

// A module's resources.  It never serves a file: there is no way to find a
// resource by a file name.
class vyPathExe : public vyFilePath
{
public:
    // Loads the module the path names (when the platform has it).
    explicit vyPathExe(const char* path);
    ~vyPathExe() override;
    bool Exists(const char* name) override;
    uint32_t GetResourceSize() override { return resourceSize == UINT32_MAX ? 0 : resourceSize; }

private:
    void* module = nullptr;
    void* resource = nullptr;
    uint32_t resourceSize = UINT32_MAX; // nothing located
};

// ------------------------------------------------------------ handles

// A file on disk through a C standard-library stream.  Paths are looked up
// without regard to case, "\" and "/" alike.
class vyFileHandleDisk : public vyFileHandle
{
public:
    explicit vyFileHandleDisk(vyFileSystem& fileSystem) : fileSystem(fileSystem) {}
    ~vyFileHandleDisk() override;

    void Release() override { Close(); }
    vyFileHandle* Duplicate() override;
    bool Open(const char* name, uint32_t flags) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t ReadSome(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    void Align(uint32_t n) override;
    void Close() override;

    const char* GetName() const { return name; }

private:
    vyFileSystem& fileSystem;
    char name[256] = {};
    void* stream = nullptr; // FILE*
};

struct vyCacheEntry;

// A file in memory: read from a buffer, or written into a growing one.
class vyFileHandleMem : public vyFileHandle
{
public:
    explicit vyFileHandleMem(vyFileSystem* fileSystem = nullptr) : fileSystem(fileSystem) {}
    ~vyFileHandleMem() override { Release(); }

    // Reads `bytes` without owning them (a read-cache entry's, or a caller's).
    void AttachBytes(const uint8_t* bytes, uint32_t count, vyCacheEntry* entry);

    void Release() override;
    vyFileHandle* Duplicate() override;
    bool Open(const char* name, uint32_t flags) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override { return position; }
    uint32_t Read(void* buffer, uint32_t count) override { return ReadSome(buffer, count); }
    uint32_t ReadSome(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    void Align(uint32_t n) override;
    void Close() override { Release(); }

    const uint8_t* GetData() const { return data; }
    vyCacheEntry* GetCacheEntry() const { return cacheEntry; }

private:
    vyFileSystem* fileSystem;
    int32_t position = 0;
    int32_t capacity = 0;
    uint8_t* data = nullptr;
    bool ownsData = false;
    vyCacheEntry* cacheEntry = nullptr;
};

// ------------------------------------------------------------ the file system

struct vyCacheEntry
{
    char name[256];
    uint8_t* data;
    uint64_t size;
    int32_t openCount;
};

class vyFileSystem
{
public:
    static constexpr int kHandleSlots = 40;

    // Mounts "." and the empty folder, as the platform object's file system
    // does.  With registerCacheDrop the memory functions may drop unused
    // cache entries through it when an allocation fails.
    explicit vyFileSystem(bool registerCacheDrop = false);
    vyFileSystem(const vyFileSystem&) = delete;
    vyFileSystem& operator=(const vyFileSystem&) = delete;
    ~vyFileSystem();

    vyFilePath* Mount(const char* path);
    void Unmount(const char* path);
    void RemoveAllMounts();
    int32_t GetMountCount() const { return mounts.Count(); }
    vyFilePath* GetMount(int32_t index) const { return mounts[index]; }

    vyFilePath* FindMount(const char* name);
    bool Exists(const char* name) { return FindMount(name) != nullptr; }
    uint32_t GetSize(const char* name);
    vyFileHandle* Open(const char* name, uint32_t flags);
    void Close(vyFileHandle* handle);
    void* LoadFile(const char* name, void* buffer);

    // Admission to the read cache of a file of `size` bytes (0 only
    // recomputes the budget).
    bool ReserveCache(uint64_t size);
    // Drops the cache entries no handle is reading.  Never waits: when
    // another thread holds the lock it does nothing and answers false.
    bool DropUnusedCache();

    // "<documents>\My Games\Brimwether Ltd\Morvane 3", each folder created if
    // missing.  False when the documents folder is unknown or the path does
    // not fit.
    bool GetSaveFolder(char16_t* buffer, size_t capacity);
    // "<save folder>\Morvane3_<slot, 2 digits>.SAV" in 255 characters.
    bool GetSaveSlotPath(int slot, char16_t* buffer);

    // Where the cache budget comes from: the "CacheSize" text ("50%" or a
    // number of megabytes).  Null means no settings, a budget of 0.
    void SetCacheSizeSetting(const char* text);
    // Physical memory now available, in bytes; tests replace it.
    void SetAvailableMemoryQuery(uint64_t (*query)());

    using ErrorHook = void (*)();
    void SetFileErrorHook(ErrorHook hook) { fileErrorHook = hook; }
    ErrorHook GetFileErrorHook() const { return fileErrorHook.load(); }
    // A hook for the calling thread's disk errors only, ahead of the one
    // above (null: none); returns the one it replaces.  A worker that
    // handles its own disk errors sets it, and other threads' errors stay
    // fatal meanwhile.
    static ErrorHook SetThreadFileErrorHook(ErrorHook hook);
    // A disk operation failed: calls the thread's hook or else the file
    // system's when one is set, else ends the program with `message`.
    void FileError(const char* message);

    uint64_t GetCacheBudget() const { return cacheBudget; }
    uint64_t GetCacheUsed() const { return cacheUsed; }
    int32_t GetCacheCount() const { return cache.Count(); }
    const vyCacheEntry* GetCacheEntry(int32_t index) const { return cache[index]; }
    int GetOpenHandleCount();

    MUTEX& GetLock() { return lock; }

    // Opens the archive file behind a mount: a relative path through the
    // mounts, any other (absolute, a drive, "..") directly from disk.  Used by
    // archive mounts only.
    vyFileHandle* OpenMountSource(const char* path, uint32_t flags);

    // The file system of the platform system object (the first one built).
    static vyFileSystem* Get();

private:
    vyFileHandle* OpenUnchecked(const char* name, uint32_t flags);
    int ReserveSlot();
    void ComputeBudget();
    vyCacheEntry* FindCacheEntry(const char* name);
    vyFileHandle* OpenCached(const char* name, vyFilePath* mount, uint64_t size);
    void RemoveCacheEntry(int32_t index);

    MUTEX lock;
    ARRAY<vyFilePath> mounts;
    ARRAY<vyCacheEntry> cache;
    uint64_t cacheBudget = 0;
    uint64_t cacheUsed = 0;
    vyFileHandle* handles[kHandleSlots] = {};
    std::atomic<ErrorHook> fileErrorHook{nullptr};
    std::string cacheSizeSetting;
    bool haveCacheSetting = false;
    uint64_t (*availableMemory)() = nullptr;
    bool registeredCacheDrop = false;
};
