/*
 * Reads an archive's directory into name-sorted records and serves lookups and loads from them.
 * The vyPathPda constructor opens the archive through the file system and reads its 16-byte header
 * and the directory bytes, which run from the directory offset to the end of the file. It hands
 * both to vyParseArchiveDirectory, which checks every entry, upper-cases the names and sorts them.
 * Find builds the same upper-cased key with vyArchiveKey and binary-searches the records. Load
 * reads an entry's block under the file system's lock and copies or inflates it into the caller's
 * buffer.
 */
#include "Src/VeylithLite/vyArchive.h"
#include "sdk/crt/byte_order.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Src/VeylithLite/vyInflate.h"

namespace
{

// Only ASCII a to z change; every other byte passes through, so names compare as plain bytes.
char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Looks at no more than the 96 bytes of a record name; the rest of a shorter name is zero-filled,
// so the comparison ends at its zero byte.
int CompareNames(const char* a, const char* b)
{
    return std::strncmp(a, b, sizeof(vyArchiveRecord::name));
}

// Keeps the first damage found.
bool Damaged(std::string& error, const std::string& what)
{
    error = what;
    // Returns false so that each check can record its message and fail in one statement.
    return false;
}

} // namespace

// Writes "FOLDER\NAME" upper-cased, with "/" turned into "\", and stops one byte short of capacity
// so the terminator always fits: folder "data/sfx" and name "boom.wav" give "DATA\SFX\BOOM.WAV".
// Longer input is cut off. Capacity must be at least 1.
void vyArchiveKey(const char* innerFolder, const char* name, char* key, size_t capacity)
{
    size_t n = 0;
    auto put = [&](const char* s)
    {
        for (; *s != '\0' && n + 1 < capacity; ++s)
            key[n++] = (*s == '/') ? '\\' : Upper(*s);
    };
    // A null or empty folder adds no separator, so the key is the bare name.
    if (innerFolder != nullptr && innerFolder[0] != '\0')
    {
        put(innerFolder);
        put("\\");
    }
    put(name);
    key[n] = '\0';
}

bool vyParseArchiveDirectory(const uint8_t* header, const uint8_t* directory,
                             uint64_t directoryLength, uint64_t fileSize,
                             std::vector<vyArchiveRecord>& records, std::string& error,
                             bool* badVersion)
{
    // Starts from an empty list and a cleared flag, so results from an earlier call never mix in.
    records.clear();
    if (badVersion != nullptr)
        *badVersion = false;
    // header must hold 16 bytes; the version, directory offset and count are the words at 4, 8 and
    // 12.
    const uint32_t version = crt::ReadLe32(header + 4);
    const uint32_t directoryOffset = crt::ReadLe32(header + 8);
    const uint32_t count = crt::ReadLe32(header + 12);
    // The zero offset is tested before the version, so an empty archive of any version succeeds
    // with no records.
    if (directoryOffset == 0)
        return true; // no files
    if (version != kVyArchiveVersion)
    {
        if (badVersion != nullptr)
            *badVersion = true;
        return Damaged(error, "invalid file version");
    }
    // The offset may equal fileSize; that gives a zero-length directory, which passes only with
    // count 0.
    if (directoryOffset < kVyArchiveHeaderSize || directoryOffset > fileSize)
    {
        return Damaged(error, "directory offset outside the file");
    }
    // A 1000-byte file with its directory at 900 needs exactly 100 directory bytes.
    if (directoryLength != fileSize - directoryOffset)
    {
        return Damaged(error, "directory does not reach the end of the file");
    }
    if (count == 0)
        return true;
    // Every entry takes at least 24 bytes, so 100 bytes allow at most 4 entries; this bounds the
    // reserve below.
    if (count > directoryLength / kVyArchiveEntryHeadSize)
    {
        return Damaged(error, "entry count larger than the directory");
    }
    records.reserve(count);
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // at never passes directoryLength, so this subtraction cannot wrap.
        if (directoryLength - at < kVyArchiveEntryHeadSize)
        {
            return Damaged(error, "entry " + std::to_string(i) + " runs past the directory");
        }
        const uint8_t* entry = directory + at;
        vyArchiveRecord r{};
        r.reserved = crt::ReadLe32(entry + 4);
        r.storedLength = crt::ReadLe32(entry + 8);
        r.unpackedSize = crt::ReadLe32(entry + 12);
        const uint32_t nameLength = crt::ReadLe32(entry + 16);
        r.blockOffset = crt::ReadLe32(entry + 20);
        // 95 leaves room in the 96-byte name for the zero that r{} put there, so the name stays
        // terminated.
        if (nameLength > kVyArchiveNameMax)
        {
            return Damaged(error,
                           "entry " + std::to_string(i) + " has a name longer than 95 bytes");
        }
        // The subtraction keeps a huge nameLength from overflowing an addition.
        if (directoryLength - at - kVyArchiveEntryHeadSize < nameLength)
        {
            return Damaged(error, "entry " + std::to_string(i) + " name runs past the directory");
        }
        const char* name = reinterpret_cast<const char*>(entry + kVyArchiveEntryHeadSize);
        // An inner zero would end the name early for strncmp, so the compared name would differ
        // from the stored bytes.
        if (std::memchr(name, '\0', nameLength) != nullptr)
        {
            return Damaged(error, "entry " + std::to_string(i) + " name holds a zero byte");
        }
        // Lookups turn "/" into "\\": a name stored with "/" takes the same
        // separator, or it could never be found.
        for (uint32_t k = 0; k < nameLength; ++k)
            r.name[k] = name[k] == '/' ? '\\' : Upper(name[k]);
        // A block lies between the header and the directory and holds at
        // least its own head.
        const uint64_t blockEnd = static_cast<uint64_t>(r.blockOffset) + r.storedLength;
        // blockEnd is 64-bit, so offset plus length cannot wrap. With the directory at 32, offset
        // 16 with length 16 passes, and length 17 fails.
        if (r.storedLength < kVyBlockHeadSize || r.blockOffset < kVyArchiveHeaderSize ||
            blockEnd > directoryOffset)
        {
            return Damaged(error, "entry " + std::to_string(i) + " (" + r.name +
                                      ") has a block outside the file");
        }
        records.push_back(r);
        // Entries lie back to back: the next head starts right after this name, with no padding.
        at += kVyArchiveEntryHeadSize + nameLength;
    }
    // Sorted in ascending byte order of the upper-cased names; two equal names
    // cannot both be found.
    std::sort(records.begin(), records.end(),
              [](const vyArchiveRecord& a, const vyArchiveRecord& b)
              { return CompareNames(a.name, b.name) < 0; });
    // After sorting, equal names are neighbours, so one pass over adjacent pairs finds any
    // duplicate; the list is emptied so that none of it is used.
    for (size_t i = 1; i < records.size(); ++i)
    {
        if (CompareNames(records[i - 1].name, records[i].name) == 0)
        {
            records.clear();
            return Damaged(error, "Duplicat value in sort");
        }
    }
    return true;
}

vyPathPda::vyPathPda(vyFileSystem& fs, const char* archiveName, const char* inner)
    : vyFilePath(archiveName), fileSystem(fs)
{
    if (inner != nullptr)
    {
        // At most 255 bytes go into a zero-filled 256-byte array, so innerFolder stays terminated.
        std::strncpy(innerFolder, inner, sizeof(innerFolder) - 1);
    }
    // With nothing mounted, "." is mounted just for this open; Unborrow's destructor unmounts it
    // again on every return and when an exception leaves the constructor.
    const bool borrowDot = fileSystem.GetMountCount() == 0;
    if (borrowDot)
        fileSystem.Mount(".");
    struct Unborrow
    {
        vyFileSystem& fs;
        bool active;
        ~Unborrow()
        {
            if (active)
                fs.Unmount(".");
        }
    } unborrow{fileSystem, borrowDot};

    archive = fileSystem.OpenMountSource(path, VY_FILE_READ | VY_FILE_BINARY);
    if (archive == nullptr)
        vyFatalError("vyFileSystem::Open - File %s not found", path);
    // Seeking to the end gives the file's length; the position goes back to the start for the
    // header read.
    archiveSize = archive->Seek(0, VY_SEEK_END);
    archive->Seek(0, VY_SEEK_SET);
    if (archiveSize == 0)
    { // an empty file holds nothing
        fileSystem.Close(archive);
        archive = nullptr;
        return;
    }
    uint8_t header[kVyArchiveHeaderSize];
    const uint32_t got = archive->ReadSome(header, sizeof(header));
    // The mount is left with no archive, so Find answers null for every name.
    if (got < sizeof(header) && archiveSize >= static_cast<int64_t>(sizeof(header)))
    {
        // A read error reported through the file-error hook.
        fileSystem.Close(archive);
        archive = nullptr;
        return;
    }
    // A file shorter than 16 bytes cannot hold a header.
    if (got < sizeof(header))
    {
        fileSystem.Close(archive);
        archive = nullptr;
        vyFatalError("Damaged archive (%s): header is truncated, please recreate", path);
    }
    const uint32_t directoryOffset = crt::ReadLe32(header + 8);
    const uint32_t count = crt::ReadLe32(header + 12);
    if (directoryOffset == 0)
    {
        fileSystem.Close(archive);
        archive = nullptr;
        return;
    }
    std::vector<uint8_t> directory;
    uint64_t directoryLength = 0;
    // Directory bytes are read only when the header passes these checks and count is nonzero;
    // otherwise the parser gets no bytes and gives the matching error or an empty result.
    if (crt::ReadLe32(header + 4) == kVyArchiveVersion && directoryOffset >= kVyArchiveHeaderSize &&
        directoryOffset <= static_cast<uint64_t>(archiveSize))
    {
        directoryLength = static_cast<uint64_t>(archiveSize) - directoryOffset;
        if (count != 0)
        {
            // ReadSome takes a 32-bit length, so a bigger directory cannot be read in one call.
            if (directoryLength > UINT32_MAX)
                Fail("directory too large");
            directory.resize(static_cast<size_t>(directoryLength));
            archive->Seek(directoryOffset, VY_SEEK_SET);
            if (archive->ReadSome(directory.data(), static_cast<uint32_t>(directoryLength)) !=
                directoryLength)
            {
                Fail("directory cannot be read");
            }
        }
    }
    std::string error;
    bool badVersion = false;
    if (!vyParseArchiveDirectory(header, directory.data(), directoryLength, archiveSize, entries,
                                 error, &badVersion))
    {
        // Version and duplicate failures get their own messages; any other failure goes through
        // Fail with the parser's text.
        if (badVersion)
        {
            fileSystem.Close(archive);
            archive = nullptr;
            vyFatalError("Invalid file version (%s), please recreate", path);
        }
        if (error == "Duplicat value in sort")
        {
            fileSystem.Close(archive);
            archive = nullptr;
            vyFatalError("Duplicat value in sort");
        }
        Fail(error.c_str());
    }
}

// The handle is closed and cleared before the fatal error, so the destructor will not close it a
// second time.
void vyPathPda::Fail(const char* what)
{
    if (archive != nullptr)
        fileSystem.Close(archive);
    archive = nullptr;
    entries.clear();
    vyFatalError("Damaged archive (%s): %s, please recreate", path, what);
}

vyPathPda::~vyPathPda()
{
    if (archive != nullptr)
        fileSystem.Close(archive);
}

const vyArchiveRecord* vyPathPda::Find(const char* name) const
{
    if (archive == nullptr || entries.empty() || name == nullptr)
        return nullptr;
    char key[512];
    // The key has 512 bytes, but comparisons look only at its first 96.
    vyArchiveKey(innerFolder, name, key, sizeof(key));
    size_t low = 0;
    size_t high = entries.size();
    while (low < high)
    {
        // Uses the same order as the sort: a record below the key moves the search to the right
        // half.
        const size_t middle = low + (high - low) / 2;
        const int c = CompareNames(entries[middle].name, key);
        if (c == 0)
            return &entries[middle];
        if (c < 0)
        {
            low = middle + 1;
        }
        else
        {
            high = middle;
        }
    }
    return nullptr;
}

uint32_t vyPathPda::GetSize(const char* name)
{
    const vyArchiveRecord* r = Find(name);
    // An unknown name reports size 0.
    return r != nullptr ? r->unpackedSize : 0;
}

vyFileHandle* vyPathPda::DuplicateArchive()
{
    if (archive == nullptr)
        return nullptr;
    return archive->Duplicate();
}

int64_t vyPathPda::Load(const char* name, void* buffer, uint32_t flags)
{
    const vyArchiveRecord* r = Find(name);
    if (r == nullptr)
        return -1;
    // Mounting ensured storedLength is at least the block head's size.
    std::unique_ptr<uint8_t[]> block(new uint8_t[r->storedLength]);
    uint32_t got = 0;
    {
        // Seek and read on the shared handle must be one step; if another reader moved the
        // position in between, this read would get the wrong bytes.
        MUTEX& lock = fileSystem.GetLock();
        lock.Lock();
        archive->Seek(r->blockOffset, VY_SEEK_SET);
        got = archive->ReadSome(block.get(), r->storedLength);
        lock.Unlock();
    }
    if (got < kVyBlockHeadSize)
    {
        vyFatalError("Damaged archive (%s): block of %s cannot be read, please recreate", path,
                     r->name);
    }
    const uint8_t* head = block.get();
    // Block head: size at 0, data-present flag at 4, method byte at 12.
    const uint32_t blockSize = crt::ReadLe32(head);
    const uint32_t dataPresent = crt::ReadLe32(head + 4);
    const uint8_t method = head[12];
    // A block without data returns the directory's size and leaves buffer untouched.
    if (dataPresent == 0)
        return r->unpackedSize;
    uint64_t delivered = 0;
    if (method == 0)
    {
        // No more than the caller's buffer (sized from the directory), the
        // head's size and the bytes the block really holds.
        const uint64_t data = got - kVyBlockHeadSize;
        // With unpacked 100, head size 100 and 80 bytes read after the head, 80 are delivered, and
        // the size check below then makes this fatal.
        delivered = std::min<uint64_t>({r->unpackedSize, blockSize, data});
        if (buffer != nullptr)
            std::memcpy(buffer, head + kVyBlockHeadSize, delivered);
    }
    else if (method == 6)
    {
        if (buffer != nullptr)
        {
            vyFileHandleZip unpack;
            // The whole block as read, head included, goes to the inflater, limited to
            // unpackedSize bytes of output.
            unpack.AttachMemory(block.get(), got);
            delivered = unpack.ReadSome(buffer, r->unpackedSize);
        }
        else
        {
            delivered = blockSize; // nothing asked for, nothing to check
        }
    }
    // A block head that claims fewer bytes than the directory would leave the
    // rest of the caller's buffer unfilled behind a full-size answer.
    if (method != 255 && (delivered != blockSize || blockSize != r->unpackedSize))
    {
        // Method 255 skips this check. Any other unknown method leaves delivered at 0, so it fails
        // here unless both sizes are 0.
        vyFatalError("Bad decompression size");
    }
    // Returns the directory's size; after the check it equals what was delivered, except for
    // method 255.
    return r->unpackedSize;
}
