/*
 * Maps the Win32 file calls onto POSIX descriptors, stat and directory reads. Paths pass through
 * detail::ResolvePath, which swaps separators and matches each missing part without regard to
 * case; open files and directory searches become FileObject and FindObject entries in the common
 * handle table. Entry points that support failure injection call Enter first, which counts the
 * call and may set an injected error before any real work is done. The wide variants convert names
 * to UTF-8 and reuse the narrow code, and FILETIME values and attributes are derived from stat
 * fields.
 */
#include "sdk/win32/win32_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "sdk/crt/u16.h"

namespace win32
{

namespace
{

// Per-function call tally shared by Enter and the test counters, keyed by the function name and
// guarded by its own mutex.
struct CallCounts
{
    std::mutex lock;
    std::map<std::string, int> counts;
};

CallCounts& Counts()
{
    static CallCounts* counts = new CallCounts; // lives past static destruction
    return *counts;
}

// Counts the call and answers whether a test asked it to fail (the error is
// then set).
bool Enter(const char* function)
{
    {
        // The count is taken in an inner block whose lock is released before ConsumeFailure, so a
        // call is counted even when it is then made to fail.
        CallCounts& c = Counts();
        std::lock_guard<std::mutex> guard(c.lock);
        ++c.counts[function];
    }
    DWORD error = 0;
    if (detail::ConsumeFailure(function, &error))
    {
        SetLastError(error);
        return true;
    }
    return false;
}

// Only the errno values met by the callers here get their own code; anything else becomes
// ERROR_INVALID_PARAMETER. EISDIR maps to access denied, matching how CreateFileA and DeleteFileA
// refuse folders.
DWORD ErrorFromErrno(int e)
{
    switch (e)
    {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    default: return ERROR_INVALID_PARAMETER;
    }
}

// Compares bytes through tolower in the current C locale; the final check makes a prefix unequal,
// e.g. "ab" against "abc" stops with *a == '\0' and *b == 'c'.
bool AsciiEqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        const unsigned char x = static_cast<unsigned char>(*a);
        const unsigned char y = static_cast<unsigned char>(*b);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return *a == *b;
}

// Any stat success counts, folders as well as files; because stat follows links, a link whose
// target is gone reads as absent.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

FILETIME ToFileTime(const struct timespec& ts)
{
    // 100-nanosecond ticks since 1601-01-01.
    const uint64_t ticks = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                           static_cast<uint64_t>(ts.tv_nsec) / 100;
    // Splits the 64-bit tick count into halves; e.g. tv_sec 0 and tv_nsec 250 give
    // 116444736000000002 ticks, the leftover 50 nanoseconds being lost to the integer division.
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Only the folder bit and the owner's write bit are looked at; a writable plain file has no flags
// and therefore reports FILE_ATTRIBUTE_NORMAL, which is never combined with another flag.
DWORD AttributesOf(const struct stat& st)
{
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if ((st.st_mode & S_IWUSR) == 0)
        a |= FILE_ATTRIBUTE_READONLY;
    return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

// Owns one descriptor in the handle table; the descriptor is closed when the object is destroyed,
// that is after its last handle is closed and no running call still holds it.
class FileObject : public detail::KernelObject
{
public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// One search result captured when FindFirst runs: the name and the stat taken then, so FindNext
// reports that snapshot and not the disk's current state.
struct FoundEntry
{
    std::string name;
    struct stat st;
};

// The whole sorted result of one search plus the index of the next entry to hand out; FindFirst
// fills it and hands out entry 0, and FindNext advances next.
class FindObject : public detail::KernelObject
{
public:
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

// Null with ERROR_INVALID_HANDLE both for a closed handle and for an open handle of another kind,
// such as a find handle, since the dynamic cast then fails.
std::shared_ptr<FileObject> FileOf(HANDLE h)
{
    auto f = detail::GetObjectAs<FileObject>(h);
    if (!f)
        SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// A null name and a path with a drive both end here with ERROR_PATH_NOT_FOUND.
bool Resolve(const char* name, std::string& out)
{
    if (name == nullptr || !detail::ResolvePath(name, out))
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// "*" and "?" without regard to case.
bool Matches(const char* pattern, const char* name)
{
    if (*pattern == '\0')
        return *name == '\0';
    // A star tries every split, matching zero characters first and one more each round until the
    // name ends; e.g. "*.TXT" against "a.txt" fails at "a.txt" and then succeeds at ".txt".
    if (*pattern == '*')
    {
        for (const char* n = name;; ++n)
        {
            if (Matches(pattern + 1, n))
                return true;
            if (*n == '\0')
                return false;
        }
    }
    // From here the pattern needs one more character, so a name that has run out fails.
    if (*name == '\0')
        return false;
    if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) !=
                               std::tolower(static_cast<unsigned char>(*name)))
    {
        return false;
    }
    return Matches(pattern + 1, name + 1);
}

void FillFind(const FoundEntry& e, WIN32_FIND_DATAA* data)
{
    // Zeroing first leaves the unused fields and the name's end at zero; strncpy copies at most
    // 259 bytes, so byte 259 always stays the terminator.
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = AttributesOf(e.st);
    data->ftCreationTime = ToFileTime(e.st.st_ctim);
    data->ftLastAccessTime = ToFileTime(e.st.st_atim);
    data->ftLastWriteTime = ToFileTime(e.st.st_mtim);
    // Folders report size 0 whatever stat says, as GetFileAttributesExA does.
    const uint64_t size = S_ISDIR(e.st.st_mode) ? 0 : static_cast<uint64_t>(e.st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    std::strncpy(data->cFileName, e.name.c_str(), sizeof(data->cFileName) - 1);
}

// Reuses the narrow filler for the stat-derived fields but converts the name from the entry
// itself, not from the shortened narrow copy.
void FillFind(const FoundEntry& e, WIN32_FIND_DATAW* data)
{
    WIN32_FIND_DATAA narrow;
    FillFind(e, &narrow);
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = narrow.dwFileAttributes;
    data->ftCreationTime = narrow.ftCreationTime;
    data->ftLastAccessTime = narrow.ftLastAccessTime;
    data->ftLastWriteTime = narrow.ftLastWriteTime;
    data->nFileSizeHigh = narrow.nFileSizeHigh;
    data->nFileSizeLow = narrow.nFileSizeLow;
    crt::u16copy(data->cFileName, sizeof(data->cFileName) / sizeof(char16_t),
                 crt::Utf8ToU16(e.name));
}

std::string Narrow(const char16_t* name)
{
    // A null wide pointer becomes an empty string rather than a null char pointer.
    return name ? crt::U16ToUtf8(name) : std::string();
}

} // namespace

namespace detail
{

bool ResolvePath(const std::string& path, std::string& out)
{
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    // A drive letter such as "C:/x" is refused before any disk access.
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
        return false;
    // Fast path: an empty path, or one that exists exactly as written once its separators are
    // changed, is returned as is, with no folder scans.
    if (p.empty() || Exists(p))
    {
        out = p;
        return true;
    }
    // Otherwise the path is rebuilt one part at a time, keeping a leading "/" for an absolute path
    // and, at the end, a trailing one.
    const bool absolute = p[0] == '/';
    const bool trailing = p.back() == '/';
    std::string current = absolute ? "/" : "";
    size_t at = 0;
    bool found = true; // every part so far exists on disk
    while (at < p.size())
    {
        size_t end = p.find('/', at);
        if (end == std::string::npos)
            end = p.size();
        const std::string part = p.substr(at, end - at);
        at = end + 1;
        // Empty parts from doubled separators are dropped, so "a//b" is rebuilt as "a/b".
        if (part.empty())
            continue;
        std::string joined = current.empty()
                                 ? part
                                 : (current.back() == '/' ? current + part : current + "/" + part);
        // After one part is missing in every case, found stays false and later parts are kept as
        // written without scanning, since their folder cannot exist; "." and ".." are never looked
        // up.
        if (found && part != "." && part != ".." && !Exists(joined))
        {
            std::string match;
            if (DIR* dir = ::opendir(current.empty() ? "." : current.c_str()))
            {
                while (const dirent* e = ::readdir(dir))
                {
                    // Among several entries equal without regard to case, e.g. "Data" and "data"
                    // when asking for "dAtA", the byte-wise smallest ("Data") wins, so the result
                    // does not depend on readdir order.
                    if (AsciiEqualNoCase(e->d_name, part.c_str()) &&
                        (match.empty() || match > e->d_name))
                    {
                        match = e->d_name;
                    }
                }
                ::closedir(dir);
            }
            if (!match.empty())
            {
                joined = current.empty()
                             ? match
                             : (current.back() == '/' ? current + match : current + "/" + match);
            }
            else
            {
                found = false;
            }
        }
        current = joined;
    }
    // A trailing separator of the input is restored, so "Dir\" becomes "dir/" and not "dir" when
    // the folder is found as "dir".
    if (trailing && !current.empty() && current.back() != '/')
        current += '/';
    out = current;
    return true;
}

} // namespace detail

HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile)
{
    if (Enter("CreateFileA"))
        return INVALID_HANDLE_VALUE;
    std::string path;
    if (!Resolve(name, path))
        return INVALID_HANDLE_VALUE;
    int oflags = 0;
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    // Read-only is the fallback, also for an access mask with neither GENERIC flag.
    oflags = (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    // Dispositions map onto open flags; e.g. CREATE_NEW adds O_CREAT|O_EXCL, so an existing file
    // gives EEXIST and thus ERROR_FILE_EXISTS, and TRUNCATE_EXISTING on a missing file gives
    // ERROR_FILE_NOT_FOUND.
    switch (disposition)
    {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // Existence is sampled before the open, because CREATE_ALWAYS and OPEN_ALWAYS must report
    // afterwards whether the file was already there.
    const bool existed = Exists(path);
    struct stat st;
    // Folders are refused here, since open with O_RDONLY on a folder would succeed on Linux.
    if (existed && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // O_CLOEXEC keeps the descriptor from being inherited by programs started with exec; the 0644
    // mode only matters when a file is created.
    const int fd = ::open(path.c_str(), oflags | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Like Windows: opening over an existing file with CREATE_ALWAYS or
    // OPEN_ALWAYS succeeds and reports ERROR_ALREADY_EXISTS.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return detail::AddHandle(std::make_shared<FileObject>(fd));
}

HANDLE CreateFileW(const char16_t* name, DWORD access, DWORD share, void* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile)
{
    // The call is counted under both names and can fail by injection under either, because it
    // passes on to CreateFileA, which runs Enter again.
    if (Enter("CreateFileW"))
        return INVALID_HANDLE_VALUE;
    if (name == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(Narrow(name).c_str(), access, share, security, disposition, flags,
                       templateFile);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped)
{
    // *read is zeroed first so it reads 0 after every early failure.
    if (read)
        *read = 0;
    if (Enter("ReadFile"))
        return FALSE;
    auto f = FileOf(file);
    if (!f)
        return FALSE;
    size_t done = 0;
    // Loops until count bytes have arrived or the file ends: short reads and EINTR are retried,
    // and end of file returns TRUE with the smaller count, e.g. asking for 10 bytes 4 bytes before
    // the end gives *read = 4.
    while (done < count)
    {
        const ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            SetLastError(ERROR_READ_FAULT);
            if (read)
                *read = static_cast<DWORD>(done);
            // On a read error *read still tells how many bytes arrived before it.
            return FALSE;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (read)
        *read = static_cast<DWORD>(done);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped)
{
    if (written)
        *written = 0;
    if (Enter("WriteFile"))
        return FALSE;
    auto f = FileOf(file);
    if (!f)
        return FALSE;
    size_t done = 0;
    // There is no zero-byte exit here: writing continues until all count bytes are taken or an
    // error other than EINTR occurs, and then *written tells how many got through.
    while (done < count)
    {
        const ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            SetLastError(ERROR_WRITE_FAULT);
            if (written)
                *written = static_cast<DWORD>(done);
            return FALSE;
        }
        done += static_cast<size_t>(n);
    }
    if (written)
        *written = static_cast<DWORD>(done);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    if (Enter("FlushFileBuffers"))
        return FALSE;
    auto f = FileOf(file);
    if (!f)
        return FALSE;
    // Any fsync failure is reported as ERROR_WRITE_FAULT.
    if (::fsync(f->fd) != 0)
    {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD origin)
{
    auto f = FileOf(file);
    if (!f)
        return FALSE;
    // FILE_BEGIN, FILE_CURRENT and FILE_END map to SEEK_SET, SEEK_CUR and SEEK_END; any larger
    // origin is refused below before lseek runs.
    const int whence =
        origin == FILE_BEGIN ? SEEK_SET : (origin == FILE_CURRENT ? SEEK_CUR : SEEK_END);
    if (origin > FILE_END)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const off_t at = ::lseek(f->fd, static_cast<off_t>(distance.QuadPart), whence);
    // Every lseek failure, such as a target before the start of the file, is reported as
    // ERROR_NEGATIVE_SEEK; a target past the end is allowed.
    if (at < 0)
    {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    if (newPosition)
        newPosition->QuadPart = at;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD origin)
{
    LARGE_INTEGER d;
    // With distanceHigh the halves form one 64-bit distance, with the low half taken unsigned:
    // high 1 and low -1 give 0x1FFFFFFFF. Without it the 32-bit value is sign-extended, so -10
    // moves back 10 bytes.
    d.QuadPart =
        distanceHigh
            ? ((static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance))
            : distance;
    LARGE_INTEGER at;
    if (!SetFilePointerEx(file, d, &at, origin))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(at.QuadPart >> 32);
    // Success clears the last error so a caller can tell a real position whose low half is
    // 0xFFFFFFFF from INVALID_SET_FILE_POINTER.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(at.QuadPart);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size)
{
    auto f = FileOf(file);
    if (!f)
        return FALSE;
    struct stat st;
    if (::fstat(f->fd, &st) != 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return INVALID_FILE_SIZE;
    // Without sizeHigh, a size of 4 GiB or more is reported modulo 2^32.
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write)
{
    auto f = FileOf(file);
    if (!f)
        return FALSE;
    struct stat st;
    if (::fstat(f->fd, &st) != 0)
        return FALSE;
    // Creation time comes from st_ctim, the status-change time; FillFind and GetFileAttributesExA
    // use the same field.
    if (creation)
        *creation = ToFileTime(st.st_ctim);
    if (access)
        *access = ToFileTime(st.st_atim);
    if (write)
        *write = ToFileTime(st.st_mtim);
    return TRUE;
}

DWORD GetFileAttributesA(const char* name)
{
    Enter("GetFileAttributesA");
    std::string path;
    if (!Resolve(name, path))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
    {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st);
}

DWORD GetFileAttributesW(const char16_t* name)
{
    // A null name becomes the empty path, which stat rejects with ENOENT, so the result is
    // INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND.
    return GetFileAttributesA(Narrow(name).c_str());
}

BOOL GetFileAttributesExA(const char* name, GET_FILEEX_INFO_LEVELS level, void* info)
{
    Enter("GetFileAttributesExA");
    std::string path;
    if (!Resolve(name, path))
        return FALSE;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
    {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // Only GetFileExInfoStandard exists, so level is not looked at and info is filled as
    // WIN32_FILE_ATTRIBUTE_DATA.
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    data->dwFileAttributes = AttributesOf(st);
    data->ftCreationTime = ToFileTime(st.st_ctim);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

BOOL GetFileAttributesExW(const char16_t* name, GET_FILEEX_INFO_LEVELS level, void* info)
{
    return GetFileAttributesExA(Narrow(name).c_str(), level, info);
}

namespace
{

HANDLE FindFirst(const char* pattern, FoundEntry* first)
{
    std::string p = pattern ? pattern : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    // The pattern splits at its last separator: "Data\*.txt" gives the folder "Data/", resolved
    // like any path, and the mask "*.txt"; a pattern with no separator searches the current
    // folder.
    const size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    const std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string dirPath;
    if (!detail::ResolvePath(folder, dirPath))
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    DIR* dir = ::opendir(dirPath.empty() ? "." : dirPath.c_str());
    if (dir == nullptr)
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir also yields "." and "..", which a mask such as "*" keeps.
    while (const dirent* e = ::readdir(dir))
    {
        if (!Matches(mask.c_str(), e->d_name))
            continue;
        FoundEntry entry;
        entry.name = e->d_name;
        const std::string full =
            (dirPath.empty() ? std::string() : dirPath + (dirPath.back() == '/' ? "" : "/")) +
            e->d_name;
        // An entry that cannot be stat'ed, for instance one removed since readdir listed it, is
        // skipped.
        if (::stat(full.c_str(), &entry.st) != 0)
            continue;
        find->entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Sorting by byte value gives a fixed order that does not depend on readdir.
    std::sort(find->entries.begin(), find->entries.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    // No match gives ERROR_FILE_NOT_FOUND and no handle, so a find handle never starts out empty.
    if (find->entries.empty())
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *first = find->entries[0];
    // Entry 0 goes back through first, so the handle starts at the second entry.
    find->next = 1;
    return detail::AddHandle(find);
}

bool FindNext(HANDLE handle, FoundEntry* out)
{
    auto find = detail::GetObjectAs<FindObject>(handle);
    if (!find)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Once the entries run out, every further call fails with ERROR_NO_MORE_FILES; the handle
    // stays open until FindClose.
    if (find->next >= find->entries.size())
    {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    *out = find->entries[find->next++];
    return true;
}

} // namespace

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data)
{
    if (Enter("FindFirstFileA"))
        return INVALID_HANDLE_VALUE;
    FoundEntry e;
    HANDLE h = FindFirst(pattern, &e);
    // data is written only on success.
    if (h != INVALID_HANDLE_VALUE)
        FillFind(e, data);
    return h;
}

HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data)
{
    if (Enter("FindFirstFileW"))
        return INVALID_HANDLE_VALUE;
    FoundEntry e;
    HANDLE h = FindFirst(Narrow(pattern).c_str(), &e);
    if (h != INVALID_HANDLE_VALUE)
        FillFind(e, data);
    return h;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data)
{
    FoundEntry e;
    if (!FindNext(find, &e))
        return FALSE;
    FillFind(e, data);
    return TRUE;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data)
{
    FoundEntry e;
    if (!FindNext(find, &e))
        return FALSE;
    FillFind(e, data);
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    // Only find handles are accepted, so a file handle given here gets ERROR_INVALID_HANDLE and
    // stays open.
    if (!detail::GetObjectAs<FindObject>(find))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(find);
}

BOOL CreateDirectoryA(const char* name, void* security)
{
    if (Enter("CreateDirectoryA"))
        return FALSE;
    std::string path;
    if (!Resolve(name, path))
        return FALSE;
    if (Exists(path))
    {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (::mkdir(path.c_str(), 0755) != 0)
    {
        // A missing parent folder (ENOENT) is reported as ERROR_PATH_NOT_FOUND instead of the
        // ERROR_FILE_NOT_FOUND that ErrorFromErrno would give.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(const char16_t* name, void* security)
{
    // Counted as CreateDirectoryW and again as CreateDirectoryA, so a failure injected under
    // either name fails this call.
    if (Enter("CreateDirectoryW"))
        return FALSE;
    return CreateDirectoryA(Narrow(name).c_str(), security);
}

BOOL RemoveDirectoryA(const char* name)
{
    std::string path;
    if (!Resolve(name, path))
        return FALSE;
    // On Linux a folder that still has entries fails with ENOTEMPTY, giving ERROR_DIR_NOT_EMPTY,
    // and a file fails with ENOTDIR, giving ERROR_PATH_NOT_FOUND.
    if (::rmdir(path.c_str()) != 0)
    {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(const char* name)
{
    Enter("DeleteFileA");
    std::string path;
    if (!Resolve(name, path))
        return FALSE;
    struct stat st;
    // Folders are refused with ERROR_ACCESS_DENIED before unlink is tried.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(path.c_str()) != 0)
    {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(const char16_t* name)
{
    return DeleteFileA(Narrow(name).c_str());
}

BOOL MoveFileExW(const char16_t* from, const char16_t* to, DWORD flags)
{
    if (Enter("MoveFileExW"))
        return FALSE;
    std::string source;
    std::string target;
    if (!Resolve(Narrow(from).c_str(), source) || !Resolve(Narrow(to).c_str(), target))
        return FALSE;
    // Without MOVEFILE_REPLACE_EXISTING the target is checked first, because rename would
    // otherwise overwrite it; no other flag is looked at.
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && Exists(target))
    {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (::rename(source.c_str(), target.c_str()) != 0)
    {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

FILE* fopen(const char* path, const char* mode)
{
    std::string real;
    // A null argument or a path with a drive gives null without setting the last error.
    if (path == nullptr || mode == nullptr || !detail::ResolvePath(path, real))
        return nullptr;
    return std::fopen(real.c_str(), mode);
}

namespace test
{

// Zero for a name never counted; the name must be spelled as it is passed to Enter, e.g.
// "CreateFileA".
int FileCallCount(const char* function)
{
    CallCounts& c = Counts();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.counts.find(function);
    return it == c.counts.end() ? 0 : it->second;
}

// Clears only the counters; pending injected failures are cleared separately by
// test::ClearFailures.
void ResetFileCallCounts()
{
    CallCounts& c = Counts();
    std::lock_guard<std::mutex> guard(c.lock);
    c.counts.clear();
}

} // namespace test

} // namespace win32
