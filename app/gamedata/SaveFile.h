#pragma once
// The save files on disk: a slot file holds the record's save payload and a
// 32-bit additive checksum of it; the options file "System.dat" the 128
// option bytes and their checksum. Two program-wide words tell the screens
// what the save-data manager is doing and how its last file operation ended.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/win32/win32_time.h"

// The operation word.
enum SaveOperation : int32_t
{
    SAVE_OP_IDLE = 0,
    SAVE_OP_SAVE_LIST = 1,
    SAVE_OP_LOAD_LIST = 2,
    SAVE_OP_WRITE_OPTIONS = 3,
    SAVE_OP_EXPORT = 4,
    SAVE_OP_READ_OPTIONS = 6,
    SAVE_OP_DELETE_LIST = 10,
    SAVE_OP_CONFIRM_LOAD = 16,
    SAVE_OP_CONFIRM_OVERWRITE = 17,
    SAVE_OP_CONFIRM_DELETE = 18,
};

// The status word.
enum SaveStatus : int32_t
{
    SAVE_STATUS_FAILED = 8,
    SAVE_STATUS_RESET = 14,
    SAVE_STATUS_LOADED = 16,
    SAVE_STATUS_SAVED = 17,
    SAVE_STATUS_FOUND = 18,
    SAVE_STATUS_PROBING = 19,
    SAVE_STATUS_DONE = 21,
};

int32_t GetSaveOperation();
void SetSaveOperation(int32_t iOperation);
int32_t GetSaveStatus();
void SetSaveStatus(int32_t iStatus);

// The sum, modulo 2^32, of size / 4 little-endian 32-bit words.
uint32_t SumSaveWords(const uint8_t* pucBuffer, size_t uiSize);

// Writes the buffer and its checksum. The bytes go to a temporary file in
// the same folder, are flushed to the disk and then renamed over the old
// file, so a write that fails at any step leaves the previous file whole.
// A failure sets status 8; the operation word returns to 0 either way.
bool WriteSaveFile(const char16_t* pkPath, const uint8_t* pucBuffer, uint32_t uiSize);

// Reads exactly uiSize bytes of payload into the buffer: a file of size + 4
// bytes must carry a matching checksum, a file of exactly size bytes has
// none; any other size fails. On success status 21; on failure status 8 and
// the buffer's contents are unspecified (read into a spare buffer). The
// file's last-write time, in local time, goes to pkTime when given.
bool ReadSaveFile(const char16_t* pkPath, uint8_t* pucBuffer, uint32_t uiSize,
                  win32::SYSTEMTIME* pkTime);

// Whether a file exists and can be opened for reading.
bool SaveFileExists(const char16_t* pkPath);

// What the slot list shows of a payload (kSavePayloadSize bytes): the
// player's name, at most 16 units whatever the bytes hold (cut at the first
// terminator), and the total play time in seconds.
std::u16string GetSavePayloadPlayerName(const uint8_t* pucPayload);
int32_t GetSavePayloadTotalPlayTime(const uint8_t* pucPayload);
