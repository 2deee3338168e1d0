/*
 * Implements the save-file calls on top of the Win32 file functions. Two file-scope words hold the
 * current operation and the last status; write and read put the operation back to idle whenever
 * they end, and every error path goes through FailSaveFile, which also sets the failed status. A
 * write sends the payload and a 4-byte little-endian sum of its words to a ".tmp" file, flushes
 * and closes it, then moves it over the target. A read picks checksummed or bare payload from the
 * file size. Slot-list fields are read straight from a payload at offsets derived from the record
 * layout.
 */
#include "app/gamedata/SaveFile.h"

#include <string>

#include "app/gamedata/GameStateRecord.h"
#include "sdk/crt/byte_order.h"
#include "sdk/win32/win32_files.h"

namespace
{
// Starts idle; every return from WriteSaveFile and ReadSaveFile sets it back to idle, on success
// or failure.
int32_t s_iSaveOperation = SAVE_OP_IDLE;
// Zero until the first failure, read or SetSaveStatus; a successful write leaves it unchanged,
// while a successful read sets SAVE_STATUS_DONE.
int32_t s_iSaveStatus = 0;

// Closes a handle when the scope ends.
struct SaveFileHandle
{
    explicit SaveFileHandle(win32::HANDLE h) : hFile(h) {}
    ~SaveFileHandle() { Close(); }
    SaveFileHandle(const SaveFileHandle&) = delete;
    SaveFileHandle& operator=(const SaveFileHandle&) = delete;
    // CreateFileW reports failure with INVALID_HANDLE_VALUE; null is rejected as well.
    bool Valid() const { return hFile != win32::INVALID_HANDLE_VALUE && hFile != nullptr; }
    // Returns true when nothing is open, so the destructor after an explicit Close does nothing.
    bool Close()
    {
        if (!Valid())
            return true;
        const bool bOk = win32::CloseHandle(hFile) != win32::FALSE;
        // The handle is marked closed even when CloseHandle fails, so it is never closed twice.
        hFile = win32::INVALID_HANDLE_VALUE;
        return bOk;
    }
    win32::HANDLE hFile;
};

// A short write counts as failure even when WriteFile itself succeeds.
bool WriteAll(win32::HANDLE hFile, const void* pvData, uint32_t uiSize)
{
    win32::DWORD uiWritten = 0;
    return win32::WriteFile(hFile, pvData, uiSize, &uiWritten, nullptr) != win32::FALSE &&
           uiWritten == uiSize;
}

// Reading past the end of the file yields fewer bytes and therefore false.
bool ReadAll(win32::HANDLE hFile, void* pvData, uint32_t uiSize)
{
    win32::DWORD uiRead = 0;
    return win32::ReadFile(hFile, pvData, uiSize, &uiRead, nullptr) != win32::FALSE &&
           uiRead == uiSize;
}

// Returns false so callers can write "return FailSaveFile();".
bool FailSaveFile()
{
    s_iSaveStatus = SAVE_STATUS_FAILED;
    s_iSaveOperation = SAVE_OP_IDLE;
    return false;
}
} // namespace

int32_t GetSaveOperation()
{
    return s_iSaveOperation;
}

void SetSaveOperation(int32_t iOperation)
{
    s_iSaveOperation = iOperation;
}

int32_t GetSaveStatus()
{
    return s_iSaveStatus;
}

void SetSaveStatus(int32_t iStatus)
{
    s_iSaveStatus = iStatus;
}

uint32_t SumSaveWords(const uint8_t* pucBuffer, size_t uiSize)
{
    uint32_t uiSum = 0;
    // Only whole words are summed and the total wraps modulo 2^32; for a size of 10, the words at
    // 0 and 4 are added and the last 2 bytes are ignored.
    for (size_t i = 0; i + 4 <= uiSize; i += 4)
        uiSum += crt::ReadLe32(pucBuffer + i);
    return uiSum;
}

bool WriteSaveFile(const char16_t* pkPath, const uint8_t* pucBuffer, uint32_t uiSize)
{
    if (!pkPath || !pucBuffer)
        return FailSaveFile();
    // The same path with ".tmp" appended keeps the temporary file in the target's folder, so the
    // move replaces the target in place.
    const std::u16string kTemporary = std::u16string(pkPath) + u".tmp";
    bool bOk;
    {
        // The inner scope closes the handle on every path before the move, which cannot rename a
        // file still open here.
        SaveFileHandle kFile(win32::CreateFileW(kTemporary.c_str(), win32::GENERIC_WRITE, 0,
                                                nullptr, win32::CREATE_ALWAYS,
                                                win32::FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!kFile.Valid())
            return FailSaveFile();
        uint8_t aucSum[4];
        crt::WriteLe32(aucSum, SumSaveWords(pucBuffer, uiSize));
        // Evaluation stops at the first failing step. The flush puts the bytes on disk before the
        // rename makes them the save.
        bOk = WriteAll(kFile.hFile, pucBuffer, uiSize) && WriteAll(kFile.hFile, aucSum, 4) &&
              win32::FlushFileBuffers(kFile.hFile) != win32::FALSE;
        // Closing explicitly lets a failed CloseHandle fail the save.
        bOk = kFile.Close() && bOk;
    }
    // REPLACE_EXISTING overwrites the old save; WRITE_THROUGH returns only once the move is on
    // disk.
    if (bOk)
        bOk = win32::MoveFileExW(kTemporary.c_str(), pkPath,
                                 win32::MOVEFILE_REPLACE_EXISTING |
                                     win32::MOVEFILE_WRITE_THROUGH) != win32::FALSE;
    if (!bOk)
    {
        // Any failure removes the temporary file; the target is touched only by a successful move.
        win32::DeleteFileW(kTemporary.c_str());
        return FailSaveFile();
    }
    s_iSaveOperation = SAVE_OP_IDLE;
    return true;
}

bool ReadSaveFile(const char16_t* pkPath, uint8_t* pucBuffer, uint32_t uiSize,
                  win32::SYSTEMTIME* pkTime)
{
    if (!pkPath || !pucBuffer)
        return FailSaveFile();
    SaveFileHandle kFile(win32::CreateFileW(pkPath, win32::GENERIC_READ, 0, nullptr,
                                            win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL,
                                            nullptr));
    if (!kFile.Valid())
        return FailSaveFile();
    if (pkTime)
    {
        win32::FILETIME kWrite{};
        win32::FILETIME kLocal{};
        // If any of the three conversions fails, the caller gets an all-zero time instead of
        // partly filled fields.
        if (win32::GetFileTime(kFile.hFile, nullptr, nullptr, &kWrite) == win32::FALSE ||
            win32::FileTimeToLocalFileTime(&kWrite, &kLocal) == win32::FALSE ||
            win32::FileTimeToSystemTime(&kLocal, pkTime) == win32::FALSE)
            *pkTime = win32::SYSTEMTIME{};
    }
    win32::DWORD uiHigh = 0;
    // GetFileSize returns the low 32 bits, so uiHigh must be zero for the size tests to mean
    // anything.
    const win32::DWORD uiFileSize = win32::GetFileSize(kFile.hFile, &uiHigh);
    bool bOk = false;
    // With uiSize 1000: a 1004-byte file is checked against its checksum, a 1000-byte file is read
    // unchecked, and a 1002-byte file fails. Widening to 64 bits keeps uiSize + 4 from wrapping.
    if (uiHigh == 0 && uiFileSize == uint64_t{uiSize} + 4)
    {
        uint8_t aucSum[4];
        bOk = ReadAll(kFile.hFile, pucBuffer, uiSize) && ReadAll(kFile.hFile, aucSum, 4) &&
              crt::ReadLe32(aucSum) - SumSaveWords(pucBuffer, uiSize) == 0;
    }
    else if (uiHigh == 0 && uiFileSize == uiSize)
    {
        bOk = ReadAll(kFile.hFile, pucBuffer, uiSize);
    }
    // The close result is ignored because the data has already been read.
    kFile.Close();
    if (!bOk)
        return FailSaveFile();
    s_iSaveStatus = SAVE_STATUS_DONE;
    s_iSaveOperation = SAVE_OP_IDLE;
    return true;
}

bool SaveFileExists(const char16_t* pkPath)
{
    if (!pkPath)
        return false;
    // A file that exists but cannot be opened for reading reports false.
    SaveFileHandle kFile(win32::CreateFileW(pkPath, win32::GENERIC_READ, win32::FILE_SHARE_READ,
                                            nullptr, win32::OPEN_EXISTING,
                                            win32::FILE_ATTRIBUTE_NORMAL, nullptr));
    return kFile.Valid();
}

namespace
{
// Payload offsets of record fields: the payload starts with the eight
// header words (record 128-159), then the record from 160.
constexpr size_t kPayloadOfRecord = gsr::kGameData - 32;
// Record offsets minus the record's start within the payload give payload offsets.
constexpr size_t kPayloadName = gsr::kPlayerName - kPayloadOfRecord;
constexpr size_t kPayloadTotalPlayTime = gsr::kTotalPlayTime - kPayloadOfRecord;
} // namespace

std::u16string GetSavePayloadPlayerName(const uint8_t* pucPayload)
{
    std::u16string kName;
    // Stopping one unit short of the field keeps the read inside the name field even when no
    // terminator is present.
    for (size_t i = 0; i + 1 < gsr::kPlayerNameUnits; ++i)
    {
        const char16_t c = static_cast<char16_t>(crt::ReadLe16(pucPayload + kPayloadName + 2 * i));
        if (c == 0)
            break;
        kName += c;
    }
    return kName;
}

int32_t GetSavePayloadTotalPlayTime(const uint8_t* pucPayload)
{
    // The play time is read as a signed little-endian 32-bit value.
    return crt::ReadLeI32(pucPayload + kPayloadTotalPlayTime);
}
