/*
 * Provides a file stream over C stdio, with an optional private buffer that serves reads or writes
 * depending on the open mode. The stream's function pointers point at static adapters that cast
 * back to NiFile and call ReadRaw or WriteRaw, or the swapping versions after SetEndianSwap(true).
 * Creating a file and testing for one go through atomic function pointers that can be replaced; a
 * null replacement restores the default. Folder calls always use the Win32 wrappers, and every
 * path is converted first.
 */
#include "engine/core/system/NiFile.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "engine/core/system/NiAllocator.h"
#include "sdk/win32/win32_files.h"

namespace
{
std::atomic<NiFile::FileCreateFunc> g_createFunc{&NiFile::DefaultFileCreate};
std::atomic<NiFile::FileExistsFunc> g_existsFunc{&NiFile::DefaultFileExists};
constexpr uint32_t kMaxPath = 1024;
} // namespace

// Drops a drive prefix, turns backslashes into slashes and always terminates, copying at most size
// - 1 characters: "C:\data\a.nif" becomes "/data/a.nif". A null path gives an empty string.
void NiFile::ToNativePath(const char* path, char* native, uint32_t size)
{
    if (!native || size == 0)
        return;
    native[0] = '\0';
    if (!path)
        return;
    if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        path += 2;
    uint32_t n = 0;
    for (; path[n] && n + 1 < size; ++n)
        native[n] = path[n] == '\\' ? '/' : path[n];
    native[n] = '\0';
}

NiFile::NiFile() = default;

NiFile::NiFile(const char* name, OpenMode mode, uint32_t bufferSize) : m_eMode(mode)
{
    // The adapters are installed even when there is no name or the open fails; ReadRaw and
    // WriteRaw then return 0 because m_bGood is false.
    m_pfnRead = &FileRead;
    m_pfnWrite = &FileWrite;
    if (!name)
        return;
    char native[kMaxPath];
    ToNativePath(name, native, sizeof(native));
    // Any mode other than read-only or write-only opens the file for appending.
    const char* how = mode == READ_ONLY ? "rb" : mode == WRITE_ONLY ? "wb" : "ab";
    m_pFile = std::fopen(native, how);
    m_bGood = m_pFile != nullptr;
    // If the buffer cannot be allocated, m_pBuffer stays null, the alloc size stays 0, and the
    // file works unbuffered.
    if (m_bGood && bufferSize)
    {
        m_pBuffer = static_cast<char*>(NiAlloc(bufferSize));
        if (m_pBuffer)
            m_uiBufferAllocSize = bufferSize;
    }
}

NiFile::~NiFile()
{
    if (m_pFile)
    {
        Flush();
        std::fclose(m_pFile);
    }
    NiFree(m_pBuffer);
}

NiFile* NiFile::DefaultFileCreate(const char* name, OpenMode mode, uint32_t bufferSize)
{
    return new NiFile(name, mode, bufferSize);
}

bool NiFile::DefaultFileExists(const char* name, OpenMode mode)
{
    // Tests existence by opening the file in the given mode; for WRITE_ONLY, that opening itself
    // creates or empties the file.
    NiFile file(name, mode, 0);
    return file.IsGood();
}

// Folders go through the system's own calls, which match folder names
// without regard to case: an existing "common" is found as "Common" rather
// than made a second time.
bool NiFile::DefaultCreateDirectory(const char* path)
{
    char native[kMaxPath];
    ToNativePath(path, native, sizeof(native));
    return native[0] && win32::CreateDirectoryA(native, nullptr) != win32::FALSE;
}

bool NiFile::DefaultDirectoryExists(const char* path)
{
    char native[kMaxPath];
    ToNativePath(path, native, sizeof(native));
    if (!native[0])
        return false;
    const win32::DWORD attributes = win32::GetFileAttributesA(native);
    return attributes != win32::INVALID_FILE_ATTRIBUTES &&
           (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

NiFile* NiFile::GetFile(const char* name, OpenMode mode, uint32_t bufferSize)
{
    return g_createFunc.load()(name, mode, bufferSize);
}

bool NiFile::Exists(const char* name, OpenMode mode)
{
    return g_existsFunc.load()(name, mode);
}

bool NiFile::DirectoryExists(const char* path)
{
    return DefaultDirectoryExists(path);
}

bool NiFile::CreateDirectory(const char* path)
{
    return DefaultCreateDirectory(path);
}

void NiFile::SetFileCreateFunc(FileCreateFunc func)
{
    // A null argument restores the default, so the stored pointer is never null.
    g_createFunc = func ? func : &DefaultFileCreate;
}

void NiFile::SetFileExistsFunc(FileExistsFunc func)
{
    g_existsFunc = func ? func : &DefaultFileExists;
}

NiFile::FileCreateFunc NiFile::GetFileCreateFunc()
{
    return g_createFunc.load();
}

NiFile::FileExistsFunc NiFile::GetFileExistsFunc()
{
    return g_existsFunc.load();
}

void NiFile::SetEndianSwap(bool swap)
{
    m_pfnRead = swap ? &FileReadSwap : &FileRead;
    m_pfnWrite = swap ? &FileWriteSwap : &FileWrite;
}

uint32_t NiFile::FileRead(NiBinaryStream* stream, void* buffer, uint32_t bytes, const uint32_t*,
                          uint32_t)
{
    return static_cast<NiFile*>(stream)->ReadRaw(buffer, bytes);
}

uint32_t NiFile::FileWrite(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                           const uint32_t*, uint32_t)
{
    return static_cast<NiFile*>(stream)->WriteRaw(buffer, bytes);
}

uint32_t NiFile::FileReadSwap(NiBinaryStream* stream, void* buffer, uint32_t bytes,
                              const uint32_t* sizes, uint32_t count)
{
    // Only the bytes actually read are swapped, so a short read never swaps past what arrived.
    return SwapAfterRead(static_cast<NiFile*>(stream)->ReadRaw(buffer, bytes), buffer, sizes,
                         count);
}

uint32_t NiFile::FileWriteSwap(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                               const uint32_t* sizes, uint32_t count)
{
    return WriteSwapped(stream, &FileWrite, buffer, bytes, sizes, count);
}

uint32_t NiFile::ReadRaw(void* buffer, uint32_t bytes)
{
    if (!m_bGood || !m_pFile || !buffer)
        return 0;
    char* dest = static_cast<char*>(buffer);
    if (!m_pBuffer)
        return static_cast<uint32_t>(std::fread(dest, 1, bytes, m_pFile));
    // In read mode, m_uiBufferReadSize is what the last refill read and m_uiPos is the next unread
    // byte, so their difference is what remains.
    uint32_t available = m_uiBufferReadSize - m_uiPos;
    if (bytes <= available)
    {
        std::memcpy(dest, m_pBuffer + m_uiPos, bytes);
        m_uiPos += bytes;
        return bytes;
    }
    // Take what the buffer still holds, then read the rest directly when it
    // is larger than the buffer, or through one refill.
    std::memcpy(dest, m_pBuffer + m_uiPos, available);
    m_uiPos = m_uiBufferReadSize = 0;
    uint32_t done = available;
    const uint32_t rest = bytes - available;
    // Example with a 256-byte buffer holding 10 unread bytes: a request of 300 copies the 10, and
    // since 290 exceeds 256, the rest is read straight into the destination with the buffer left
    // empty. A request of 100 instead refills the buffer and copies 90 from it.
    if (rest > m_uiBufferAllocSize)
        return done + static_cast<uint32_t>(std::fread(dest + done, 1, rest, m_pFile));
    m_uiBufferReadSize =
        static_cast<uint32_t>(std::fread(m_pBuffer, 1, m_uiBufferAllocSize, m_pFile));
    // A refill that hits the end of the file returns fewer bytes, and the call reports only what
    // it could supply.
    const uint32_t take = rest < m_uiBufferReadSize ? rest : m_uiBufferReadSize;
    std::memcpy(dest + done, m_pBuffer, take);
    m_uiPos = take;
    return done + take;
}

uint32_t NiFile::WriteRaw(const void* buffer, uint32_t bytes)
{
    if (!m_bGood || !m_pFile || !buffer || m_eMode == READ_ONLY)
        return 0;
    const char* src = static_cast<const char*>(buffer);
    if (!m_pBuffer)
    {
        const uint32_t put = static_cast<uint32_t>(std::fwrite(src, 1, bytes, m_pFile));
        if (put != bytes)
            m_bGood = false;
        return put;
    }
    const uint32_t room = m_uiBufferAllocSize - m_uiPos;
    if (bytes <= room)
    {
        std::memcpy(m_pBuffer + m_uiPos, src, bytes);
        m_uiPos += bytes;
        return bytes;
    }
    std::memcpy(m_pBuffer + m_uiPos, src, room);
    m_uiPos += room;
    // The buffer is filled to its end and written out before the remainder is handled.
    if (!Flush())
        return 0;
    uint32_t done = room;
    const uint32_t rest = bytes - room;
    // Example with a 256-byte buffer holding 200 bytes: writing 400 copies 56, flushes, and then
    // writes the remaining 344 directly, because 344 is at least a whole buffer. A smaller
    // remainder starts the next buffer instead.
    if (rest >= m_uiBufferAllocSize)
    {
        const uint32_t put = static_cast<uint32_t>(std::fwrite(src + done, 1, rest, m_pFile));
        if (put != rest)
            m_bGood = false;
        return done + put;
    }
    std::memcpy(m_pBuffer, src + done, rest);
    m_uiPos = rest;
    return bytes;
}

bool NiFile::Flush()
{
    if (!m_pFile)
        return false;
    // In read mode, flushing only discards the buffered bytes; it does not move the file position.
    if (m_eMode == READ_ONLY)
    {
        m_uiPos = m_uiBufferReadSize = 0;
        return true;
    }
    if (m_uiPos && m_pBuffer)
    {
        const size_t put = std::fwrite(m_pBuffer, 1, m_uiPos, m_pFile);
        if (put != m_uiPos)
        {
            m_bGood = false;
            m_uiPos = 0;
            return false;
        }
    }
    m_uiPos = 0;
    return true;
}

void NiFile::Seek(int32_t offset, int origin)
{
    if (!m_bGood || !m_pFile)
        return;
    // A relative seek that lands inside the bytes already buffered, including exactly at their
    // end, needs no file call.
    if (origin == SEEK_CUR_ORIGIN && m_eMode == READ_ONLY && m_pBuffer)
    {
        // Inside the bytes already buffered: only the positions move.
        const int64_t target = int64_t(m_uiPos) + offset;
        if (target >= 0 && target <= int64_t(m_uiBufferReadSize))
        {
            m_uiPos = static_cast<uint32_t>(target);
            m_uiAbsoluteCurrentPos += offset;
            return;
        }
    }
    long fileOffset = offset;
    // The file has read ahead of the reader by the unread buffered bytes, so these are subtracted.
    // With 40 bytes buffered and 10 consumed, seeking +100 moves the file by 100 - 30 = 70.
    if (origin == SEEK_CUR_ORIGIN && m_eMode == READ_ONLY)
        fileOffset -= long(m_uiBufferReadSize - m_uiPos); // the file is ahead of the reader
    Flush();
    const int whence = origin == SEEK_START_ORIGIN ? SEEK_SET
                       : origin == SEEK_END_ORIGIN ? SEEK_END
                                                   : SEEK_CUR;
    // After any seek that reaches stdio, the absolute position is reloaded from the file,
    // replacing the count kept by Read and Write.
    m_bGood = std::fseek(m_pFile, fileOffset, whence) == 0;
    const long now = std::ftell(m_pFile);
    if (now >= 0)
        m_uiAbsoluteCurrentPos = static_cast<uint32_t>(now);
}

uint32_t NiFile::GetFileSize()
{
    if (!m_pFile)
        return 0;
    // Pending writes are flushed first so the end includes them, and the saved position is
    // restored afterwards.
    if (m_eMode != READ_ONLY)
        Flush();
    const long current = std::ftell(m_pFile);
    if (current < 0 || std::fseek(m_pFile, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(m_pFile);
    std::fseek(m_pFile, current, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint32_t>(end);
}
