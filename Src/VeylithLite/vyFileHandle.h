#pragma once
// The platform library's file handle: one open file, read or written by one
// thread at a time.  The file system hands out disk, memory and archive
// handles behind this one interface.
#include <cstdint>

// Open flags.
enum : uint32_t
{
    VY_FILE_ACCESS_MASK = 0x3, // value 2 = write (create or truncate), else read
    VY_FILE_WRITE = 0x2,
    VY_FILE_READ = 0x1,
    VY_FILE_MODE_MASK = 0xC, // value 4 = text mode, else binary
    VY_FILE_TEXT = 0x4,
    VY_FILE_BINARY = 0x8,
    VY_FILE_KIND_MASK = 0x30, // value 0x20 = memory handle
    VY_FILE_MEMORY = 0x20,
    VY_FILE_CACHED = 0x40,       // read through the read cache
    VY_FILE_QUIET = 0x80000000u, // no trace line
};

// Seek origins.
enum : int
{
    VY_SEEK_SET = 0,
    VY_SEEK_CUR = 1,
    VY_SEEK_END = 2
};

class vyFileHandle
{
public:
    vyFileHandle() = default;
    vyFileHandle(const vyFileHandle&) = delete;
    vyFileHandle& operator=(const vyFileHandle&) = delete;
    virtual ~vyFileHandle() = default;

    // Gives back what the handle holds (its buffer, its stream).
    virtual void Release() {}
    // A new handle reading the same file, or null when the kind cannot.
    virtual vyFileHandle* Duplicate() { return nullptr; }
    virtual bool Open(const char* name, uint32_t flags) { return false; }
    // Moves the position; returns the new position.
    virtual int64_t Seek(int64_t offset, int origin) { return 0; }
    virtual int64_t Tell() { return 0; }
    // Reads count bytes; a short read is an error for the kinds that can fail.
    virtual uint32_t Read(void* buffer, uint32_t count) { return 0; }
    // Reads up to count bytes and returns how many arrived.
    virtual uint32_t ReadSome(void* buffer, uint32_t count) { return 0; }
    virtual uint32_t Write(const void* buffer, uint32_t count) { return 0; }
    // Writes zero bytes until the position is a multiple of n.
    virtual void Align(uint32_t n) {}
    virtual void Close() {}

    int64_t GetSize() const { return size; }
    uint32_t GetFlags() const { return flags; }

    int64_t size = 0;   // the file's length when opened
    uint32_t flags = 0; // the open flags
};
