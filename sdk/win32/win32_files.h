#pragma once
// Win32 stand-in: files and folders on the real disk.  Paths take "\" or "/"
// between folders and are matched without regard to case, as on Windows:
// each part of a path that does not exist as written is looked up in its
// folder by a case-insensitive comparison.  A drive ("C:") is not supported
// on Linux and makes a lookup fail with ERROR_PATH_NOT_FOUND.
//
// File handles live in the common handle table (CloseHandle closes them).
// Tests can make CreateFileA/W, ReadFile, WriteFile, FlushFileBuffers,
// MoveFileExW, CreateDirectoryA/W and FindFirstFileA/W fail through
// test::FailNext; every call is counted in test::FileCallCount.
#include <cstdint>
#include <cstdio>
#include <string>

#include "sdk/win32/win32_base.h"

namespace win32
{

struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Desired access.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Share modes (recorded, not enforced).
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
// Creation dispositions.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
// Seek origins.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;

struct WIN32_FILE_ATTRIBUTE_DATA
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

struct WIN32_FIND_DATAA
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[260]; // MAX_PATH
};

struct WIN32_FIND_DATAW
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char16_t cFileName[260]; // MAX_PATH
};

enum GET_FILEEX_INFO_LEVELS
{
    GetFileExInfoStandard = 0
};

HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
HANDLE CreateFileW(const char16_t* name, DWORD access, DWORD share, void* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);
// Writes the file's data through to the disk (fsync).
BOOL FlushFileBuffers(HANDLE file);
// The low 32 bits of the new position, or INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD origin);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD origin);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);

DWORD GetFileAttributesA(const char* name);
DWORD GetFileAttributesW(const char16_t* name);
BOOL GetFileAttributesExA(const char* name, GET_FILEEX_INFO_LEVELS level, void* info);
BOOL GetFileAttributesExW(const char16_t* name, GET_FILEEX_INFO_LEVELS level, void* info);

// Patterns: "*" and "?" in the last part of the path, without regard to case.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

// ERROR_ALREADY_EXISTS when the folder (or a file of that name) exists.
BOOL CreateDirectoryA(const char* name, void* security);
BOOL CreateDirectoryW(const char16_t* name, void* security);
BOOL RemoveDirectoryA(const char* name);
BOOL DeleteFileA(const char* name);
BOOL DeleteFileW(const char16_t* name);

// Move flags.
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
// Renames a file; with MOVEFILE_REPLACE_EXISTING an existing target is
// replaced in one step (the target is either the old or the new file).
BOOL MoveFileExW(const char16_t* from, const char16_t* to, DWORD flags);

// The C runtime's fopen as the program sees it on Windows: either separator,
// names found without regard to case. Null for a path with a drive.
FILE* fopen(const char* path, const char* mode);

namespace detail
{
// The Linux path of a Windows-style path: separators turned into "/", and
// each part matched without regard to case when it does not exist as
// written.  Parts that exist in no case are kept as written, so the result
// names where a new file would go.  False for a path with a drive.
bool ResolvePath(const std::string& path, std::string& out);
} // namespace detail

namespace test
{
// How many times the named file function has been called since the last
// ResetFileCallCounts.
int FileCallCount(const char* function);
void ResetFileCallCounts();
} // namespace test

} // namespace win32
