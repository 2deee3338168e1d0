#include "platform/NiVeylithFile.h"

#include "Src/VeylithLite/vyFileSystem.h"

NiVeylithFile::NiVeylithFile(const char* path, OpenMode mode, uint32_t bufferSize)
{
    m_eMode = mode;
    m_pfnRead = &PlainRead;
    m_pfnWrite = &RefusedWrite;
    vyFileSystem* fileSystem = vyFileSystem::Get();
    if (mode == READ_ONLY && path && fileSystem && fileSystem->Exists(path))
        m_pkHandle = fileSystem->Open(path, VY_FILE_READ | VY_FILE_CACHED);
    m_bGood = m_pkHandle != nullptr;
}

NiVeylithFile::~NiVeylithFile()
{
    if (m_pkHandle)
    {
        if (vyFileSystem* fileSystem = vyFileSystem::Get())
            fileSystem->Close(m_pkHandle);
        else
            delete m_pkHandle;
    }
}

void NiVeylithFile::Seek(int32_t offset)
{
    Seek(offset, SEEK_CUR_ORIGIN);
}

void NiVeylithFile::Seek(int32_t offset, int whence)
{
    if (!m_pkHandle)
        return;
    int64_t position;
    if (whence == 0 || whence == 1)
        position = m_pkHandle->Seek(int64_t(offset), whence == 0 ? VY_SEEK_SET : VY_SEEK_CUR);
    else
    {
        // From the end as the engine means it (the offset added to the
        // size), whatever rule the handle kind keeps for its own origin.
        position = m_pkHandle->Seek(m_pkHandle->GetSize() + int64_t(offset), VY_SEEK_SET);
    }
    m_uiAbsoluteCurrentPos = uint32_t(position);
}

uint32_t NiVeylithFile::GetFileSize()
{
    return m_pkHandle ? uint32_t(m_pkHandle->GetSize()) : 0;
}

void NiVeylithFile::SetEndianSwap(bool swap)
{
    m_pfnRead = swap ? &SwapRead : &PlainRead;
    m_pfnWrite = swap ? &RefusedSwapWrite : &RefusedWrite;
}

uint32_t NiVeylithFile::ReadClamped(void* buffer, uint32_t bytes)
{
    if (!m_pkHandle || !buffer)
        return 0;
    // Never ask past the end: the engine reads in chunks until one comes up
    // short, and a short read of a disk handle is a file error.
    const int64_t position = m_pkHandle->Tell();
    const int64_t left = m_pkHandle->GetSize() - position;
    if (left <= 0)
        return 0;
    if (int64_t(bytes) > left)
        bytes = uint32_t(left);
    return m_pkHandle->Read(buffer, bytes);
}

uint32_t NiVeylithFile::PlainRead(NiBinaryStream* stream, void* buffer, uint32_t bytes,
                                  const uint32_t*, uint32_t)
{
    return static_cast<NiVeylithFile*>(stream)->ReadClamped(buffer, bytes);
}

uint32_t NiVeylithFile::SwapRead(NiBinaryStream* stream, void* buffer, uint32_t bytes,
                                 const uint32_t* sizes, uint32_t count)
{
    return SwapAfterRead(static_cast<NiVeylithFile*>(stream)->ReadClamped(buffer, bytes), buffer,
                         sizes, count);
}

// Writing through a read-mode file is refused.  Nothing is counted as
// written, so the engine's position counter stays where it is.
uint32_t NiVeylithFile::RefusedWrite(NiBinaryStream*, const void*, uint32_t, const uint32_t*,
                                     uint32_t)
{
    return 0;
}

uint32_t NiVeylithFile::RefusedSwapWrite(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                                         const uint32_t* sizes, uint32_t count)
{
    return WriteSwapped(stream, &RefusedWrite, buffer, bytes, sizes, count);
}

NiFile* CreateEngineFile(const char* path, NiFile::OpenMode mode, uint32_t bufferSize)
{
    if (mode == NiFile::READ_ONLY)
        return new NiVeylithFile(path, mode, bufferSize);
    return new NiFile(path, mode, bufferSize);
}

bool EngineFileExists(const char* path, NiFile::OpenMode mode)
{
    if (mode == NiFile::READ_ONLY)
    {
        vyFileSystem* fileSystem = vyFileSystem::Get();
        return path && fileSystem && fileSystem->Exists(path);
    }
    return NiFile::DefaultFileExists(path, mode);
}

void RegisterEngineFileHooks()
{
    NiFile::SetFileCreateFunc(&CreateEngineFile);
    NiFile::SetFileExistsFunc(&EngineFileExists);
}
