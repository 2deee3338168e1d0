#pragma once
// Buffered file stream over the C run time's files, and the engine-wide
// file hooks (create file, file exists, create directory, directory
// exists) that the application can route to its own file system.
#include <cstdint>
#include <cstdio>

#include "engine/core/system/NiBinaryStream.h"

class NiFile : public NiBinaryStream
{
public:
    enum OpenMode : uint32_t
    {
        READ_ONLY = 0,
        WRITE_ONLY = 1,
        APPEND_ONLY = 2
    };
    static constexpr uint32_t DEFAULT_BUFFER_SIZE = 32768;

    using FileCreateFunc = NiFile* (*)(const char* name, OpenMode mode, uint32_t bufferSize);
    using FileExistsFunc = bool (*)(const char* name, OpenMode mode);
    using CreateDirectoryFunc = bool (*)(const char* path);
    using DirectoryExistsFunc = bool (*)(const char* path);

    // A file with no system file, no buffer and no read or write functions:
    // a derived class supplies them.
    NiFile();
    // Opens the file ("rb", "wb" or "ab"); a file that cannot be opened
    // gives a stream whose good flag is false.
    NiFile(const char* name, OpenMode mode, uint32_t bufferSize = DEFAULT_BUFFER_SIZE);
    ~NiFile() override;

    // Through the file-creation hook.
    static NiFile* GetFile(const char* name, OpenMode mode,
                           uint32_t bufferSize = DEFAULT_BUFFER_SIZE);
    static NiFile* OpenFile(const char* name, OpenMode mode,
                            uint32_t bufferSize = DEFAULT_BUFFER_SIZE)
    {
        return GetFile(name, mode, bufferSize);
    }
    // Through the file-exists hook.
    static bool Exists(const char* name, OpenMode mode = READ_ONLY);
    static bool DirectoryExists(const char* path);
    static bool CreateDirectory(const char* path);

    // Null restores the default.
    static void SetFileCreateFunc(FileCreateFunc func);
    static void SetFileExistsFunc(FileExistsFunc func);
    static FileCreateFunc GetFileCreateFunc();
    static FileExistsFunc GetFileExistsFunc();

    // The defaults.
    static NiFile* DefaultFileCreate(const char* name, OpenMode mode, uint32_t bufferSize);
    static bool DefaultFileExists(const char* name, OpenMode mode);
    static bool DefaultCreateDirectory(const char* path);
    static bool DefaultDirectoryExists(const char* path);
    // An engine path as a native one: separators become '/', a drive letter
    // and its colon are dropped.
    static void ToNativePath(const char* path, char* native, uint32_t size);

    bool IsGood() const override { return m_bGood; }
    void Seek(int32_t offset) override { Seek(offset, SEEK_CUR_ORIGIN); }
    void SetEndianSwap(bool swap) override;

    enum SeekOrigin : int
    {
        SEEK_START_ORIGIN = 0,
        SEEK_CUR_ORIGIN = 1,
        SEEK_END_ORIGIN = 2
    };
    virtual void Seek(int32_t offset, int origin);
    virtual uint32_t GetFileSize();
    bool Flush();

    OpenMode GetMode() const { return m_eMode; }
    uint32_t GetBufferSize() const { return m_uiBufferAllocSize; }

protected:
    static uint32_t FileRead(NiBinaryStream* stream, void* buffer, uint32_t bytes, const uint32_t*,
                             uint32_t);
    static uint32_t FileWrite(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                              const uint32_t*, uint32_t);
    static uint32_t FileReadSwap(NiBinaryStream* stream, void* buffer, uint32_t bytes,
                                 const uint32_t* sizes, uint32_t count);
    static uint32_t FileWriteSwap(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                                  const uint32_t* sizes, uint32_t count);
    uint32_t ReadRaw(void* buffer, uint32_t bytes);
    uint32_t WriteRaw(const void* buffer, uint32_t bytes);

    uint32_t m_uiBufferAllocSize = 0;
    uint32_t m_uiBufferReadSize = 0;
    uint32_t m_uiPos = 0;
    char* m_pBuffer = nullptr;
    FILE* m_pFile = nullptr;
    OpenMode m_eMode = READ_ONLY;
    bool m_bGood = false;
};
