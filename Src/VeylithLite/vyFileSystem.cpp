/*
 * Finds data files through an ordered list of mounts and hands them out as disk, memory or archive
 * handles kept in a fixed table of slots. Open checks the name, reserves a slot, asks each mount
 * in turn for the file, and opens it on the first mount that has it, either from the read cache or
 * as a fresh handle. Close releases and deletes the handle and frees its slot. The cache keeps
 * whole files as memory blocks, counted by `openCount` while memory handles borrow them, within a
 * budget taken from a size or percentage setting. `lock` guards the slot table and the cache.
 */
#include "Src/VeylithLite/vyFileSystem.h"
#include "sdk/crt/data_name.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#include "Src/VeylithLite/vyArchive.h"
#include "Src/VeylithLite/vyInflate.h"
#include "sdk/crt/u16.h"
#include "sdk/win32/win32_files.h"
#include "sdk/win32/win32_shell.h"

namespace
{

// Holds the first file system made. A later one never replaces it, and only that same one clears
// it when destroyed.
std::atomic<vyFileSystem*> g_fileSystem{nullptr};

// Marks a slot claimed by ReserveSlot before its handle exists, so other opens skip it and the
// destructor neither releases nor deletes it.
vyFileHandle* const kReservedSlot = reinterpret_cast<vyFileHandle*>(~uintptr_t{0});

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Copies at most capacity - 1 characters and always terminates when capacity is nonzero; a null
// source gives an empty string. With capacity 4, "abcdef" gives "abc".
void CopyBounded(char* out, size_t capacity, const char* in)
{
    if (capacity == 0)
        return;
    size_t n = 0;
    if (in != nullptr)
    {
        for (; in[n] != '\0' && n + 1 < capacity; ++n)
            out[n] = in[n];
    }
    out[n] = '\0';
}

// Available physical pages times page size. When either sysconf query fails it gives 0, and a
// percentage budget then counts only the cache's own bytes.
uint64_t SystemAvailableMemory()
{
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// Every file system made to answer failing allocations, not only the first
// one made: a file system made while another exists drops its cache too.
std::mutex g_dropTargetsLock;
// The registered file systems; they are read and changed only under g_dropTargetsLock.
std::vector<vyFileSystem*> g_dropTargets;

void DropCacheForAllocator()
{
    // Never waits: while a file system is being made or destroyed elsewhere
    // this rescue drops nothing.
    std::unique_lock<std::mutex> guard(g_dropTargetsLock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    // Each target's DropUnusedCache also gives up at once when its own lock is busy.
    for (vyFileSystem* fs : g_dropTargets)
        fs->DropUnusedCache();
}

} // namespace

// ------------------------------------------------------------ path functions

void vyAddTrailingSeparator(char* path, size_t capacity)
{
    // Adds one backslash unless the path is empty, already ends in either separator, or lacks room
    // for the separator and terminator. "abc" with capacity 5 gets a backslash; with capacity 4 it
    // stays as it is.
    const size_t n = std::strlen(path);
    if (n == 0 || IsSeparator(path[n - 1]) || n + 2 > capacity)
        return;
    path[n] = '\\';
    path[n + 1] = '\0';
}

void vyAddTrailingSeparator(char16_t* path, size_t capacity)
{
    const size_t n = crt::u16len(path);
    if (n == 0 || path[n - 1] == u'\\' || path[n - 1] == u'/' || n + 2 > capacity)
        return;
    path[n] = u'\\';
    path[n + 1] = u'\0';
}

// Returns the last dot of the final path component, or the terminator when that component has
// none, so the result is always a place to write an extension. "dir/f.tar.gz" gives ".gz", and
// "a.b/c" gives the end of the string.
const char* vyFindExtension(const char* path)
{
    const char* dot = nullptr;
    const char* p = path;
    for (; *p != '\0'; ++p)
    {
        if (*p == '.')
            dot = p;
        if (IsSeparator(*p))
            dot = nullptr;
    }
    return dot != nullptr ? dot : p;
}

// Overwrites from the old extension onward, or appends when there is none: "x.txt" with ".bin"
// becomes "x.bin". An extension that does not fit is cut to the room left.
void vyReplaceExtension(char* path, size_t capacity, const char* extension)
{
    char* at = const_cast<char*>(vyFindExtension(path));
    const size_t used = static_cast<size_t>(at - path);
    if (used >= capacity)
        return;
    CopyBounded(at, capacity - used, extension);
}

// Each output buffer is taken to hold 256 characters. The drive keeps its separator, so the folder
// comes out relative: "C:/a/b.c" gives drive "C:/", folder "a/", base "b" and extension ".c".
void vySplitPath(const char* path, char* drive, char* folder, char* base, char* extension)
{
    const char* p = path;
    // A drive is a letter and a colon, with the separator that follows it.
    char d[4] = {};
    if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':')
    {
        d[0] = *p++;
        d[1] = *p++;
        if (IsSeparator(*p))
            d[2] = *p++;
    }
    const char* lastDot = std::strrchr(p, '.');
    const char* lastSep = nullptr;
    for (const char* q = p; *q != '\0'; ++q)
    {
        if (IsSeparator(*q))
            lastSep = q;
    }
    const char* nameStart = lastSep != nullptr ? lastSep + 1 : p;
    const char* end = p + std::strlen(p);
    const char* extStart = lastDot != nullptr ? lastDot : end;
    if (extStart < nameStart)
        extStart = end; // a dot in a folder name: no extension
    if (drive)
        CopyBounded(drive, 256, d);
    if (folder)
        CopyBounded(folder, 256, std::string(p, nameStart).c_str());
    if (base)
        CopyBounded(base, 256, std::string(nameStart, extStart).c_str());
    if (extension)
        CopyBounded(extension, 256, extStart);
}

// Concatenates the non-null parts as they are, adding no separators, then cuts the result to
// `capacity`.
void vyJoinPath(char* out, size_t capacity, const char* a, const char* b, const char* c,
                const char* d)
{
    std::string s;
    for (const char* part : {a, b, c, d})
    {
        if (part != nullptr)
            s += part;
    }
    CopyBounded(out, capacity, s.c_str());
}

bool vyIsSafeDataName(const char* name)
{
    return name != nullptr && crt::IsSafeDataName(name);
}

// ------------------------------------------------------------ mount points

vyFilePath::vyFilePath(const char* p)
{
    CopyBounded(path, sizeof(path), p);
}

// A mount with an empty path uses the name as given. Any other mount puts a backslash between its
// path and the name.
void vyPathDir::Join(const char* name, char* out, size_t capacity) const
{
    if (path[0] == '\0')
    {
        CopyBounded(out, capacity, name);
    }
    else
    {
        vyJoinPath(out, capacity, path, "\\", name);
    }
}

// True only for something that exists and is not a directory.
bool vyPathDir::Exists(const char* name)
{
    char full[512];
    Join(name, full, sizeof(full));
    const win32::DWORD a = win32::GetFileAttributesA(full);
    return a != win32::INVALID_FILE_ATTRIBUTES && (a & win32::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Returns the low 32 bits of the size, and 0 when the attributes cannot be read.
uint32_t vyPathDir::GetSize(const char* name)
{
    char full[512];
    Join(name, full, sizeof(full));
    win32::WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!win32::GetFileAttributesExA(full, win32::GetFileExInfoStandard, &data))
        return 0;
    return data.nFileSizeLow;
}

// Reads the whole file into `buffer`, which must hold GetSize bytes. It returns the bytes read, or
// -1 when the open fails; a short read goes through FileError first.
int64_t vyPathDir::Load(const char* name, void* buffer, uint32_t flags)
{
    char full[512];
    Join(name, full, sizeof(full));
    vyFileHandleDisk disk(fileSystem);
    if (!disk.Open(full, flags))
        return -1;
    const uint32_t got = disk.Read(buffer, static_cast<uint32_t>(disk.GetSize()));
    disk.Close();
    return got;
}

vyPathExe::vyPathExe(const char* p) : vyFilePath(p)
{
    module = win32::LoadLibraryA(p);
}

vyPathExe::~vyPathExe()
{
    if (module != nullptr)
        win32::FreeLibrary(static_cast<win32::HMODULE>(module));
}

bool vyPathExe::Exists(const char* name)
{
    // A resource would be named by the file's base name; nothing here can
    // locate one, so the mount holds no files.
    resource = nullptr;
    resourceSize = UINT32_MAX;
    return false;
}

// ------------------------------------------------------------ disk handle

vyFileHandleDisk::~vyFileHandleDisk()
{
    if (stream != nullptr)
        std::fclose(static_cast<FILE*>(stream));
}

// Closes any stream already held, then keeps an upper-cased copy of the path in `name` for
// Duplicate. Empty names and names ending in a separator are refused.
bool vyFileHandleDisk::Open(const char* path, uint32_t openFlags)
{
    if (stream != nullptr)
        Close();
    if (path == nullptr)
        return false;
    CopyBounded(name, sizeof(name), path);
    for (char* p = name; *p != '\0'; ++p)
    {
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    }
    const size_t n = std::strlen(name);
    if (n == 0 || IsSeparator(name[n - 1]))
        return false;
    // A read in binary mode gives "rb" and a write gives "wb". Text mode drops its letter, giving
    // "r" or "w"; mode "w" truncates the file.
    const bool write = (openFlags & VY_FILE_ACCESS_MASK) == VY_FILE_WRITE;
    const bool text = (openFlags & VY_FILE_MODE_MASK) == VY_FILE_TEXT;
    char mode[3] = {write ? 'w' : 'r', text ? 't' : 'b', '\0'};
    if (text)
        mode[1] = '\0'; // the C library on Linux knows no text mode
    FILE* f = win32::fopen(name, mode);
    if (f == nullptr)
        return false;
    stream = f;
    flags = openFlags;
    // The size is measured once by seeking to the end and back. A write open measures the
    // truncated file, so its size starts at 0.
    std::fseek(f, 0, SEEK_END);
    size = ::ftello(f);
    std::fseek(f, 0, SEEK_SET);
    return true;
}

// Reopens the stored name for binary reading, so the copy starts at position 0 whatever the
// original's position. Returns null when the reopen fails.
vyFileHandle* vyFileHandleDisk::Duplicate()
{
    auto* copy = new vyFileHandleDisk(fileSystem);
    if (!copy->Open(name, VY_FILE_READ | VY_FILE_BINARY))
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Any origin other than VY_SEEK_CUR or VY_SEEK_END is treated as VY_SEEK_SET. A failed seek goes
// through FileError and returns -1 if control comes back.
int64_t vyFileHandleDisk::Seek(int64_t offset, int origin)
{
    FILE* f = static_cast<FILE*>(stream);
    const int whence =
        origin == VY_SEEK_CUR ? SEEK_CUR : (origin == VY_SEEK_END ? SEEK_END : SEEK_SET);
    if (f == nullptr || ::fseeko(f, offset, whence) != 0)
    {
        fileSystem.FileError("vyFileHandleDisk::Seek, Unable to seek file");
        return -1;
    }
    const int64_t at = ::ftello(f);
    if (at < 0)
        fileSystem.FileError("vyFileHandleDisk::Seek, Unable to seek file");
    return at;
}

int64_t vyFileHandleDisk::Tell()
{
    FILE* f = static_cast<FILE*>(stream);
    return f != nullptr ? ::ftello(f) : 0;
}

// A missing stream or a count of 0 gives 0 without an error report; end of file simply shortens
// the count.
uint32_t vyFileHandleDisk::ReadSome(void* buffer, uint32_t count)
{
    FILE* f = static_cast<FILE*>(stream);
    if (f == nullptr || count == 0)
        return 0;
    return static_cast<uint32_t>(std::fread(buffer, 1, count, f));
}

// Any short read, end of file included, is reported through FileError, and the count read is still
// returned.
uint32_t vyFileHandleDisk::Read(void* buffer, uint32_t count)
{
    const uint32_t got = ReadSome(buffer, count);
    if (got != count)
        fileSystem.FileError("vyFileHandleDisk::Read, Unable to read file");
    return got;
}

// A count of 0 writes and reports nothing. With no stream, any other count reports an error and
// returns 0.
uint32_t vyFileHandleDisk::Write(const void* buffer, uint32_t count)
{
    FILE* f = static_cast<FILE*>(stream);
    const uint32_t put =
        (f != nullptr && count != 0) ? static_cast<uint32_t>(std::fwrite(buffer, 1, count, f)) : 0;
    if (put != count)
        fileSystem.FileError("vyFileHandleDisk::Write, Unable to write file");
    return put;
}

// Pads with zeros in chunks of at most 16 bytes until Tell is a multiple of n. At 37 with n = 32
// it writes 16 bytes to reach 53, then 11 to reach 64. It stops early on a failed write or a
// negative position.
void vyFileHandleDisk::Align(uint32_t n)
{
    if (n == 0)
        return;
    static const uint8_t kZeros[16] = {};
    for (;;)
    {
        const int64_t at = Tell();
        if (at < 0 || at % n == 0)
            return;
        const uint32_t gap = static_cast<uint32_t>(std::min<int64_t>(16, n - at % n));
        if (Write(kZeros, gap) != gap)
            return;
    }
}

void vyFileHandleDisk::Close()
{
    FILE* f = static_cast<FILE*>(stream);
    // The stream is cleared before fclose, so a second Close, or the destructor, never closes it
    // again.
    stream = nullptr;
    if (f != nullptr && std::fclose(f) != 0)
    {
        fileSystem.FileError("vyFileHandleDisk::Close, Unable to close file");
    }
}

// ------------------------------------------------------------ memory handle

void vyFileHandleMem::AttachBytes(const uint8_t* bytes, uint32_t count, vyCacheEntry* entry)
{
    // Drops any earlier buffer and cache reference, then borrows `bytes` without owning them. The
    // entry's openCount was already raised by the caller; it is lowered by Release or by the first
    // write that needs a private copy.
    Release();
    data = const_cast<uint8_t*>(bytes);
    ownsData = false;
    size = count;
    capacity = static_cast<int32_t>(count);
    position = 0;
    cacheEntry = entry;
}

// Frees the buffer only when it is owned. When there is a file system, the cache entry's count is
// lowered under its lock, the lock that eviction holds. The handle then reads as empty.
void vyFileHandleMem::Release()
{
    if (ownsData)
        vyFree(data);
    data = nullptr;
    ownsData = false;
    if (cacheEntry != nullptr)
    {
        if (fileSystem != nullptr)
        {
            vyLockGuard guard(fileSystem->GetLock());
            --cacheEntry->openCount;
        }
        else
        {
            --cacheEntry->openCount;
        }
        cacheEntry = nullptr;
    }
    position = 0;
    capacity = 0;
    size = 0;
}

// The copy owns its bytes, so it does not depend on the original and holds no cache reference. It
// starts at position 0, and an empty original gives an empty copy.
vyFileHandle* vyFileHandleMem::Duplicate()
{
    auto* copy = new vyFileHandleMem(fileSystem);
    if (size > 0)
    {
        copy->data = static_cast<uint8_t*>(vyMalloc(static_cast<size_t>(size)));
        std::memcpy(copy->data, data, static_cast<size_t>(size));
        copy->ownsData = true;
        copy->capacity = static_cast<int32_t>(size);
        copy->size = size;
    }
    copy->flags = flags;
    return copy;
}

// Records the flags only; the handle starts empty and is filled by Write or AttachBytes.
bool vyFileHandleMem::Open(const char* name, uint32_t openFlags)
{
    flags = openFlags;
    return true;
}

// Unknown origins count as VY_SEEK_SET, and the target is clamped to 0 through size. With size
// 100, Seek(-10, VY_SEEK_END) gives 90, and a further Seek(50, VY_SEEK_CUR) gives 100.
int64_t vyFileHandleMem::Seek(int64_t offset, int origin)
{
    int64_t target = offset;
    if (origin == VY_SEEK_CUR)
        target = position + offset;
    if (origin == VY_SEEK_END)
        target = size + offset;
    position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, size));
    return position;
}

// Copies the smaller of the bytes left and count. At the end it returns 0 and never reports an
// error.
uint32_t vyFileHandleMem::ReadSome(void* buffer, uint32_t count)
{
    const int64_t left = size - position;
    const uint32_t n = static_cast<uint32_t>(std::clamp<int64_t>(left, 0, count));
    if (n != 0)
        std::memcpy(buffer, data + position, n);
    position += static_cast<int32_t>(n);
    return n;
}

uint32_t vyFileHandleMem::Write(const void* buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    const int64_t end = static_cast<int64_t>(position) + count;
    if (end > INT32_MAX / 2)
        return 0; // the buffer's size is a signed 32-bit count
    // A write past the capacity, or any write into borrowed bytes, moves the data into a fresh
    // owned buffer. Writing 10 bytes at 0 into 100 cached bytes copies all 100 and gives up the
    // cache reference, so the cached file stays unchanged.
    if (end > capacity || !ownsData)
    {
        // The new capacity is the larger of twice the new end and the old capacity. Because end is
        // at most INT32_MAX / 2, doubling it still fits in int32_t.
        const int32_t newCapacity = static_cast<int32_t>(std::max<int64_t>(end * 2, capacity));
        uint8_t* grown = static_cast<uint8_t*>(vyMalloc(static_cast<size_t>(newCapacity)));
        if (data != nullptr && size > 0)
            std::memcpy(grown, data, static_cast<size_t>(size));
        if (ownsData)
            vyFree(data);
        if (cacheEntry != nullptr)
        {
            // Writing over cached bytes makes a copy of its own.
            vyCacheEntry* entry = cacheEntry;
            cacheEntry = nullptr;
            if (fileSystem != nullptr)
            {
                vyLockGuard guard(fileSystem->GetLock());
                --entry->openCount;
            }
            else
            {
                --entry->openCount;
            }
        }
        data = grown;
        ownsData = true;
        capacity = newCapacity;
    }
    std::memcpy(data + position, buffer, count);
    position = static_cast<int32_t>(end);
    if (end > size)
        size = end;
    return count;
}

// The same padding as the disk handle, measured on `position`; a refused write ends it early.
void vyFileHandleMem::Align(uint32_t n)
{
    if (n == 0)
        return;
    static const uint8_t kZeros[16] = {};
    while (position % n != 0)
    {
        const uint32_t gap = std::min<uint32_t>(16, n - position % n);
        if (Write(kZeros, gap) != gap)
            return;
    }
}

// ------------------------------------------------------------ file system

vyFileSystem::vyFileSystem(bool registerCacheDrop) : mounts("vyFileSystem::Path")
{
    cache.SetName("vyFileSystem::Cache");
    vyFileSystem* none = nullptr;
    // Becomes the global file system only when none is set.
    g_fileSystem.compare_exchange_strong(none, this);
    // Registration and the hook change happen under g_dropTargetsLock, so DropCacheForAllocator
    // never walks a list that is being changed.
    if (registerCacheDrop)
    {
        std::lock_guard<std::mutex> guard(g_dropTargetsLock);
        g_dropTargets.push_back(this);
        vySetCacheDropHook(&DropCacheForAllocator);
        registeredCacheDrop = true;
    }
    // Mounts are searched in order, so files found through "." and "" win over mounts added later.
    // With no size setting yet, the budget starts at 0; ReserveCache recomputes it on each use.
    Mount(".");
    Mount("");
    ComputeBudget();
}

vyFileSystem::~vyFileSystem()
{
    // Out of the rescue's reach first: a drop under way on another thread
    // finishes before the cache goes.
    if (registeredCacheDrop)
    {
        std::lock_guard<std::mutex> guard(g_dropTargetsLock);
        g_dropTargets.erase(std::find(g_dropTargets.begin(), g_dropTargets.end(), this));
        if (g_dropTargets.empty())
            vySetCacheDropHook(nullptr);
    }
    // Mounts first: an archive mount closes its own handle through the table.
    RemoveAllMounts();
    {
        vyLockGuard guard(lock);
        // Releases and deletes every handle still in the table, skips reserved slots, and leaves
        // every slot empty.
        for (vyFileHandle*& h : handles)
        {
            if (h != nullptr && h != kReservedSlot)
            {
                h->Release();
                delete h;
            }
            h = nullptr;
        }
    }
    {
        vyLockGuard guard(lock);
        // Frees every cache entry whatever its openCount, then resets the usage.
        while (cache.Count() > 0)
            RemoveCacheEntry(0);
        cacheUsed = 0;
    }
    vyFileSystem* self = this;
    // Clears the global pointer only if it still names this file system.
    g_fileSystem.compare_exchange_strong(self, nullptr);
}

vyFileSystem* vyFileSystem::Get()
{
    return g_fileSystem.load();
}

// Mounts are appended, so a new one is searched after every existing one. A ".bra" extension, in
// any case, makes an archive mount and ".exe" a module mount: "data/pack.bra" gives an archive
// with an empty inner path, and "data" gives a folder. The walk is capped at 512 steps.
vyFilePath* vyFileSystem::Mount(const char* path)
{
    if (path == nullptr)
        path = "";
    std::string prefix = path;
    vyFilePath* mount = nullptr;
    // Walk from the whole path towards its root: the first prefix whose
    // extension is ".bra" or ".exe" decides the kind.
    for (int guard = 0; guard < 512 && mount == nullptr; ++guard)
    {
        const size_t dot = prefix.rfind('.');
        const std::string extension = dot == std::string::npos ? std::string() : prefix.substr(dot);
        if (strcasecmp(extension.c_str(), ".bra") == 0)
        {
            std::string inner = std::string(path).substr(prefix.size());
            if (!inner.empty() && IsSeparator(inner[0]))
                inner.erase(0, 1);
            mount = new vyPathPda(*this, prefix.c_str(), inner.c_str());
            break;
        }
        if (strcasecmp(extension.c_str(), ".exe") == 0)
        {
            mount = new vyPathExe(path);
            break;
        }
        const size_t limit = dot == std::string::npos ? prefix.size() : dot;
        size_t sep = std::string::npos;
        for (size_t i = 0; i < limit; ++i)
        {
            if (IsSeparator(prefix[i]))
                sep = i;
        }
        prefix = sep == std::string::npos ? std::string() : prefix.substr(0, sep + 1);
        if (prefix.size() > 2 && IsSeparator(prefix.back()))
            prefix.pop_back();
        if (prefix.empty() || prefix == "\\" || prefix == "/")
            break;
    }
    if (mount == nullptr)
        mount = new vyPathDir(*this, path);
    mounts.Add(mount);
    return mount;
}

// Removes every mount whose path matches without regard to case. It walks backwards so a removal
// does not skip the next entry.
void vyFileSystem::Unmount(const char* path)
{
    for (int32_t i = mounts.Count() - 1; i >= 0; --i)
    {
        if (strcasecmp(mounts[i]->GetPath(), path) == 0)
            mounts.Remove(i);
    }
}

void vyFileSystem::RemoveAllMounts()
{
    mounts.RemoveAll();
}

// Refused names never reach the mounts; otherwise the first mount in order that has the file
// answers.
vyFilePath* vyFileSystem::FindMount(const char* name)
{
    if (!vyIsSafeDataName(name))
        return nullptr;
    for (vyFilePath* mount : mounts)
    {
        if (mount->Exists(name))
            return mount;
    }
    return nullptr;
}

// A missing file is fatal: an unsafe name gets the refusal message, any other name the not-found
// message.
uint32_t vyFileSystem::GetSize(const char* name)
{
    vyFilePath* mount = FindMount(name);
    if (mount == nullptr)
    {
        if (!vyIsSafeDataName(name))
            vyFatalError("vyFileSystem - Refused data name %s", name ? name : "");
        vyFatalError("vyFileSystem::GetSize - File %s not found\n", name);
    }
    return mount->GetSize(name);
}

// Claims the first free slot with kReservedSlot under the lock and returns its index, or -1 when
// every slot is taken. The caller must later store a handle or null there under the lock, or the
// slot stays taken.
int vyFileSystem::ReserveSlot()
{
    vyLockGuard guard(lock);
    for (int i = 0; i < kHandleSlots; ++i)
    {
        if (handles[i] == nullptr)
        {
            handles[i] = kReservedSlot;
            return i;
        }
    }
    return -1;
}

// Reserved slots count as open.
int vyFileSystem::GetOpenHandleCount()
{
    vyLockGuard guard(lock);
    int n = 0;
    for (vyFileHandle* h : handles)
        n += (h != nullptr) ? 1 : 0;
    return n;
}

// Only reads must pass the data-name check. A write open takes any path and goes to disk or memory
// directly, while an unsafe read name is fatal.
vyFileHandle* vyFileSystem::Open(const char* name, uint32_t openFlags)
{
    if (name == nullptr)
        return nullptr;
    const bool write = (openFlags & VY_FILE_ACCESS_MASK) == VY_FILE_WRITE;
    if (!write && !vyIsSafeDataName(name))
        vyFatalError("vyFileSystem - Refused data name %s", name);
    return OpenUnchecked(name, openFlags);
}

vyFileHandle* vyFileSystem::OpenMountSource(const char* path, uint32_t openFlags)
{
    // A mount's own path is configuration, not a data name: one that the
    // mounts may not serve (absolute, with a drive or "..") opens directly.
    if (vyIsSafeDataName(path))
        return OpenUnchecked(path, openFlags);
    // An unsafe path skips the mounts and always opens as a disk file. A failed open stores null,
    // which frees the slot again.
    const int slot = ReserveSlot();
    if (slot < 0)
        return nullptr;
    auto* disk = new vyFileHandleDisk(*this);
    vyFileHandle* h = disk;
    if (!disk->Open(path, openFlags))
    {
        delete disk;
        h = nullptr;
    }
    vyLockGuard guard(lock);
    handles[slot] = h;
    return h;
}

// Writes make a disk or memory handle on the raw name. Reads find the first mount with the file;
// with VY_FILE_CACHED they try the cache under the lock first. Otherwise a folder mount opens the
// joined path and an archive mount opens the entry, while any other mount leaves null. The slot
// finally holds the handle, or null, which frees it.
vyFileHandle* vyFileSystem::OpenUnchecked(const char* name, uint32_t openFlags)
{
    const int slot = ReserveSlot();
    if (slot < 0)
        return nullptr; // all 40 handles are open: refuse
    vyFileHandle* h = nullptr;
    const bool memoryKind = (openFlags & VY_FILE_KIND_MASK) == VY_FILE_MEMORY;
    if ((openFlags & VY_FILE_ACCESS_MASK) == VY_FILE_WRITE)
    {
        h = memoryKind ? static_cast<vyFileHandle*>(new vyFileHandleMem(this))
                       : static_cast<vyFileHandle*>(new vyFileHandleDisk(*this));
        if (!h->Open(name, openFlags))
        {
            delete h;
            h = nullptr;
        }
    }
    else
    {
        vyFilePath* mount = FindMount(name);
        if (mount == nullptr)
        {
            // The reserved slot is freed before the fatal error.
            vyLockGuard guard(lock);
            handles[slot] = nullptr;
            vyFatalError("vyFileSystem::Open - File %s not found", name);
        }
        const uint32_t fileSize = mount->GetSize(name);
        if ((openFlags & VY_FILE_CACHED) != 0)
        {
            vyLockGuard guard(lock);
            h = OpenCached(name, mount, fileSize);
        }
        if (h == nullptr)
        {
            if (mount->IsFolder())
            {
                char full[512];
                static_cast<vyPathDir*>(mount)->Join(name, full, sizeof(full));
                h = memoryKind ? static_cast<vyFileHandle*>(new vyFileHandleMem(this))
                               : static_cast<vyFileHandle*>(new vyFileHandleDisk(*this));
                if (!h->Open(full, openFlags))
                {
                    delete h;
                    h = nullptr;
                }
            }
            else if (auto* pda = dynamic_cast<vyPathPda*>(mount))
            {
                auto* zip = new vyFileHandleZip;
                zip->flags = openFlags;
                if (!zip->OpenInArchive(pda, name))
                {
                    delete zip;
                    zip = nullptr;
                }
                h = zip;
            }
        }
    }
    vyLockGuard guard(lock);
    handles[slot] = h;
    return h;
}

// A handle found in the table is released and deleted, and its slot is freed, under the lock. A
// handle not in the table is deleted without Release.
void vyFileSystem::Close(vyFileHandle* handle)
{
    if (handle == nullptr)
        return;
    {
        vyLockGuard guard(lock);
        for (vyFileHandle*& slot : handles)
        {
            if (slot == handle)
            {
                handle->Release();
                delete handle;
                slot = nullptr;
                return;
            }
        }
    }
    delete handle;
}

// A missing file is fatal. With a null buffer, the file's size is allocated with vyMalloc and the
// caller owns it. The read goes through Open with plain read flags, so it bypasses the cache.
void* vyFileSystem::LoadFile(const char* name, void* buffer)
{
    vyFilePath* mount = FindMount(name);
    if (mount == nullptr)
    {
        if (!vyIsSafeDataName(name))
            vyFatalError("vyFileSystem - Refused data name %s", name ? name : "");
        vyFatalError("vyFileSystem::GetSize - File %s not found\n", name);
    }
    const uint32_t fileSize = mount->GetSize(name);
    if (buffer == nullptr)
        buffer = vyMalloc(fileSize);
    vyFileHandle* h = Open(name, VY_FILE_READ);
    if (h != nullptr)
    {
        h->Read(buffer, fileSize);
        Close(h);
    }
    return buffer;
}

// ------------------------------------------------------------ read cache

void vyFileSystem::SetCacheSizeSetting(const char* text)
{
    // A null text turns caching off, because the next budget computed is 0. Any new setting takes
    // effect at the next ReserveCache.
    vyLockGuard guard(lock);
    haveCacheSetting = text != nullptr;
    cacheSizeSetting = text != nullptr ? text : "";
}

// Replaces the sysconf measure used for percentage budgets; null restores it.
void vyFileSystem::SetAvailableMemoryQuery(uint64_t (*query)())
{
    vyLockGuard guard(lock);
    availableMemory = query;
}

// A setting ending in '%' is a percentage of cached bytes plus available memory, with the number
// truncated to an integer; anything else counts megabytes. "64" gives 67108864 bytes, and "50%"
// with 100 MiB cached and 300 MiB available gives 200 MiB. Text that is not a number, zero or
// negative gives 0, and every budget is capped at 2^31 bytes.
void vyFileSystem::ComputeBudget()
{
    if (!haveCacheSetting)
    {
        cacheBudget = 0;
        return;
    }
    const char* end = nullptr;
    double v = crt::StrToD(cacheSizeSetting.c_str(), &end);
    if (end == cacheSizeSetting.c_str() || !(v > 0))
        v = 0;
    constexpr uint64_t kMaxBudget = 1ull << 31;
    if (v > static_cast<double>(kMaxBudget))
        v = static_cast<double>(kMaxBudget);
    uint64_t budget = 0;
    if (!cacheSizeSetting.empty() && cacheSizeSetting.back() == '%')
    {
        const uint64_t percent = static_cast<uint64_t>(v);
        const uint64_t available =
            (availableMemory != nullptr ? availableMemory() : SystemAvailableMemory());
        const unsigned __int128 total =
            static_cast<unsigned __int128>(cacheUsed + available) * percent / 100;
        budget = total > kMaxBudget ? kMaxBudget : static_cast<uint64_t>(total);
    }
    else
    {
        budget = static_cast<uint64_t>(v * 1024.0) * 1024;
    }
    cacheBudget = std::min(budget, kMaxBudget);
}

// Recomputes the budget and refuses a file larger than it. It then evicts unopened entries from
// the front, the least recently used, until the file fits. With a 100 MiB budget, 90 MiB used and
// a 20 MiB file, entries go until at most 80 MiB is used.
bool vyFileSystem::ReserveCache(uint64_t fileSize)
{
    vyLockGuard guard(lock);
    ComputeBudget();
    if (fileSize > cacheBudget)
        return false;
    // The index moves on only past open entries, because RemoveCacheEntry shifts the later ones
    // down.
    for (int32_t i = 0; i < cache.Count() && cacheUsed + fileSize > cacheBudget;)
    {
        if (cache[i]->openCount < 1)
        {
            RemoveCacheEntry(i);
        }
        else
        {
            ++i;
        }
    }
    // Entries still being read keep their room: the file goes uncached rather
    // than past the budget.
    if (cacheUsed + fileSize > cacheBudget)
        return false;
    cacheUsed += fileSize;
    return true;
}

// Returns false without touching the cache when Lock(0.0f) fails, so the allocator hook never
// waits. Otherwise it returns true only if at least one unopened entry was dropped.
bool vyFileSystem::DropUnusedCache()
{
    if (!lock.Lock(0.0f))
        return false;
    bool dropped = false;
    for (int32_t i = 0; i < cache.Count();)
    {
        if (cache[i]->openCount < 1)
        {
            RemoveCacheEntry(i);
            dropped = true;
        }
        else
        {
            ++i;
        }
    }
    lock.Unlock();
    return dropped;
}

void vyFileSystem::RemoveCacheEntry(int32_t index)
{
    // Detach takes the entry out of the list, then its bytes and the entry itself are freed. The
    // subtraction is capped so cacheUsed never wraps below 0.
    vyCacheEntry* entry = cache.Detach(index);
    cacheUsed -= std::min(cacheUsed, entry->size);
    vyFree(entry->data);
    delete entry;
}

vyCacheEntry* vyFileSystem::FindCacheEntry(const char* name)
{
    for (vyCacheEntry* entry : cache)
    {
        if (strcasecmp(entry->name, name) == 0)
            return entry;
    }
    return nullptr;
}

// Called with `lock` held.
vyFileHandle* vyFileSystem::OpenCached(const char* name, vyFilePath* mount, uint64_t fileSize)
{
    // A new entry needs a name that fits `entry->name` and room in the budget. The room is
    // reserved before the bytes are allocated and given back when the allocation or the fill read
    // fails, leaving the file uncached.
    vyCacheEntry* entry = FindCacheEntry(name);
    if (entry == nullptr)
    {
        if (std::strlen(name) >= sizeof(entry->name) || !ReserveCache(fileSize))
            return nullptr;
        uint8_t* bytes = static_cast<uint8_t*>(vyAllocate(static_cast<size_t>(fileSize)));
        if (bytes == nullptr)
        {
            cacheUsed -= std::min(cacheUsed, fileSize);
            return nullptr;
        }
        uint32_t got = 0;
        // Without VY_FILE_CACHED this nested open goes straight to the mount and cannot recurse
        // into the cache. It does need a second free slot; without one, nothing is read and the
        // file stays uncached.
        if (vyFileHandle* fill = OpenUnchecked(name, VY_FILE_QUIET | VY_FILE_READ))
        {
            got = fill->Read(bytes, static_cast<uint32_t>(fileSize));
            Close(fill);
        }
        if (got != fileSize)
        {
            vyFree(bytes);
            cacheUsed -= std::min(cacheUsed, fileSize);
            return nullptr;
        }
        entry = new vyCacheEntry{};
        CopyBounded(entry->name, sizeof(entry->name), name);
        entry->data = bytes;
        entry->size = fileSize;
        entry->openCount = 0;
        cache.Add(entry);
    }
    // Most recently used goes last.
    for (int32_t i = 0; i < cache.Count(); ++i)
    {
        if (cache[i] == entry)
        {
            cache.Detach(i);
            cache.Add(entry);
            break;
        }
    }
    // The count keeps the entry from eviction until the handle's Release, or its first write,
    // lowers it. The handle always reports plain read flags.
    ++entry->openCount;
    auto* mem = new vyFileHandleMem(this);
    mem->AttachBytes(entry->data, static_cast<uint32_t>(entry->size), entry);
    mem->flags = VY_FILE_READ;
    return mem;
}

namespace
{
// Each thread's hook is tried before the file system's shared `fileErrorHook`.
thread_local vyFileSystem::ErrorHook t_threadFileErrorHook = nullptr;
} // namespace

// Returns the hook it replaces so the caller can put it back.
vyFileSystem::ErrorHook vyFileSystem::SetThreadFileErrorHook(ErrorHook hook)
{
    const ErrorHook previous = t_threadFileErrorHook;
    t_threadFileErrorHook = hook;
    return previous;
}

// When a hook exists, it is called and FileError returns, leaving the caller to carry on with its
// failure value. Only when there is no hook is the error fatal.
void vyFileSystem::FileError(const char* message)
{
    ErrorHook hook = t_threadFileErrorHook;
    if (hook == nullptr)
        hook = fileErrorHook.load();
    if (hook != nullptr)
    {
        hook();
        return;
    }
    vyFatalError("%s", message);
}

// ------------------------------------------------------------ save folder

bool vyFileSystem::GetSaveFolder(char16_t* buffer, size_t capacity)
{
    // Finds the Documents folder with SHGetFolderPathW, or else through its item list, then
    // creates three fixed folders below it one level at a time. The full path is copied out only
    // when it fits with its terminator, and every false return leaves `buffer` empty.
    if (buffer == nullptr || capacity == 0)
        return false;
    buffer[0] = u'\0';
    char16_t documents[win32::MAX_PATH + 1] = {};
    if (win32::FAILED(
            win32::SHGetFolderPathW(nullptr, win32::CSIDL_PERSONAL, nullptr, 0, documents)))
    {
        win32::ITEMIDLIST* list = nullptr;
        if (win32::FAILED(win32::SHGetSpecialFolderLocation(nullptr, win32::CSIDL_PERSONAL, &list)))
        {
            return false;
        }
        const bool ok = win32::SHGetPathFromIDListW(list, documents) != win32::FALSE;
        win32::CoTaskMemFree(list);
        if (!ok)
            return false;
    }
    std::u16string folder = documents;
    for (const char16_t* part : {u"My Games", u"Brimwether Ltd", u"Morvane 3"})
    {
        folder += u'\\';
        folder += part;
        win32::CreateDirectoryW(folder.c_str(), nullptr); // an existing folder is fine
    }
    if (folder.size() + 1 > capacity)
        return false;
    crt::u16copy(buffer, capacity, folder);
    return true;
}

// `buffer` must hold 255 characters. The path is the save folder, a backslash, a fixed base and
// the slot as at least two digits: slot 3 ends in "_03.SAV" and slot 123 in "_123.SAV". Returns
// true only when the length FormatU16 reports is below 255.
bool vyFileSystem::GetSaveSlotPath(int slot, char16_t* buffer)
{
    constexpr size_t kCapacity = 255;
    char16_t folder[kCapacity];
    if (!GetSaveFolder(folder, kCapacity))
    {
        buffer[0] = u'\0';
        return false;
    }
    const size_t length =
        crt::FormatU16(buffer, kCapacity, u"%ls\\%ls_%02d.SAV", folder, u"Morvane3", slot);
    return length < kCapacity;
}
