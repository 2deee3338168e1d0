#pragma once
// ".bra" data archives: the mount point that serves the files of one archive
// (or of one folder inside it) from its sorted directory.
//
// File format, all numbers little-endian, offsets from the file's start:
//   header (16 bytes): reserved, version (2), directory offset (0 = no
//     files), entry count;
//   directory, from its offset to the end of the file: per entry a 24-byte
//     head {reserved, reserved, stored length, unpacked size, name length,
//     block offset} and the name's bytes ("\" between folders, no
//     terminator);
//   stored block at its offset: a 16-byte head {unpacked size, data present,
//     reserved, method byte, 3 reserved} and the data.  Method 0 is stored,
//     6 raw deflate, 255 nothing to unpack.
//
// The directory is outside data: every entry is checked against the
// directory and the file when the archive is mounted, and an archive that
// does not hold together stops the program with a message naming it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Src/VeylithLite/vyFileSystem.h"

inline constexpr uint32_t kVyArchiveVersion = 2;
inline constexpr uint32_t kVyArchiveHeaderSize = 16;
inline constexpr uint32_t kVyArchiveEntryHeadSize = 24;
inline constexpr uint32_t kVyArchiveNameMax = 95;

// One directory record in memory: the entry's words at 4, 8 and 12, its
// block offset, and the upper-cased, zero-filled name.
struct vyArchiveRecord
{
    uint32_t reserved;
    uint32_t storedLength;
    uint32_t unpackedSize;
    uint32_t blockOffset;
    char name[96];
};
static_assert(sizeof(vyArchiveRecord) == 112);

// Reads and checks an archive directory.  `header` is the file's first 16
// bytes, `directory` the bytes from the directory offset to the end of the
// file, `fileSize` the file's length.  On success the records come back
// sorted by name; on failure `error` says what is wrong ("Duplicat value in
// sort" for two names equal after upper-casing).  An archive whose
// directory offset is 0 holds no files.  A version other than 2 is reported
// through `badVersion`.
bool vyParseArchiveDirectory(const uint8_t* header, const uint8_t* directory,
                             uint64_t directoryLength, uint64_t fileSize,
                             std::vector<vyArchiveRecord>& records, std::string& error,
                             bool* badVersion = nullptr);

// Upper-cases a name (a to z only) and turns "/" into "\".
void vyArchiveKey(const char* innerFolder, const char* name, char* key, size_t capacity);

class vyPathPda : public vyFilePath
{
public:
    // Opens the archive through the file system and reads its directory; a
    // damaged archive is fatal.  innerFolder may be null.
    vyPathPda(vyFileSystem& fileSystem, const char* archiveName, const char* innerFolder);
    ~vyPathPda() override;

    bool Exists(const char* name) override { return Find(name) != nullptr; }
    uint32_t GetSize(const char* name) override;
    int64_t Load(const char* name, void* buffer, uint32_t flags) override;

    const vyArchiveRecord* Find(const char* name) const;
    // A handle of its own on the archive file, for a streaming reader; null
    // for an empty archive.
    vyFileHandle* DuplicateArchive();

    const char* GetInnerFolder() const { return innerFolder; }
    size_t GetRecordCount() const { return entries.size(); }
    const vyArchiveRecord& GetRecord(size_t index) const { return entries[index]; }

private:
    // Closes the archive and stops the program: the archive is damaged.
    [[noreturn]] void Fail(const char* what);

    vyFileSystem& fileSystem;
    char innerFolder[256] = {};
    vyFileHandle* archive = nullptr;
    int64_t archiveSize = 0;
    std::vector<vyArchiveRecord> entries;
};
