#pragma once
// The engine's file hooks over the platform file system: every engine read
// (scene files, textures, shader files, the loader's own reads) goes through
// the mounts, the archives and the read cache; writes keep the engine's
// plain disk file.
#include <cstdint>

#include "engine/core/system/NiFile.h"

class vyFileHandle;

// A read-only engine file over a platform file handle.
class NiVeylithFile : public NiFile
{
public:
    // Opens the path through the file system's read cache when the mode is
    // read and a mount holds it; otherwise the file reports itself not open.
    // The buffer size is not used: reads go straight to the platform handle.
    NiVeylithFile(const char* path, OpenMode mode, uint32_t bufferSize);
    ~NiVeylithFile() override;

    bool IsGood() const override { return m_pkHandle != nullptr; }
    bool IsOpen() const { return m_pkHandle != nullptr; }
    // Relative move of the handle and of the position counter.
    void Seek(int32_t offset) override;
    void SetEndianSwap(bool swap) override;
    // Whence 0 from the start, 1 from the current position, anything else
    // from the end; the position counter follows the handle.
    void Seek(int32_t offset, int whence) override;
    uint32_t GetFileSize() override;

    vyFileHandle* GetHandle() const { return m_pkHandle; }

private:
    static uint32_t PlainRead(NiBinaryStream* stream, void* buffer, uint32_t bytes,
                              const uint32_t* sizes, uint32_t count);
    static uint32_t SwapRead(NiBinaryStream* stream, void* buffer, uint32_t bytes,
                             const uint32_t* sizes, uint32_t count);
    static uint32_t RefusedWrite(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                                 const uint32_t* sizes, uint32_t count);
    static uint32_t RefusedSwapWrite(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                                     const uint32_t* sizes, uint32_t count);
    uint32_t ReadClamped(void* buffer, uint32_t bytes);

    vyFileHandle* m_pkHandle = nullptr;
};

// Read mode: a NiVeylithFile; write and append: the engine's plain file.
NiFile* CreateEngineFile(const char* path, NiFile::OpenMode mode, uint32_t bufferSize);
// Read mode: whether a mount holds the path; other modes: the engine's own test.
bool EngineFileExists(const char* path, NiFile::OpenMode mode);
// Installs both hooks.
void RegisterEngineFileHooks();
