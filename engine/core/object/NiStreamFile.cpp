// Loading and saving scene files through the engine's binary streams and
// its replaceable file hooks.
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiBinaryStream.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiPath.h"
#include "engine/core/system/NiSystem.h"

#include <memory>
#include <vector>

namespace
{
// Buffer size given to every file this code opens, both for loading and for saving.
const uint32_t FILE_BUFFER_SIZE = 32768;
}

bool NiStream::Load(NiBinaryStream* pkIstr)
{
    if (!pkIstr || !pkIstr->IsGood())
        return false;
    // The whole stream is read first, so that every count in it can be
    // checked against what it holds.
    std::vector<unsigned char> kData;
    // The buffer grows one chunk at a time and then shrinks to what was read. For example, a
    // 100000-byte stream takes two reads, of 65536 and then 34464 bytes, and the short second read
    // ends the loop.
    const uint32_t uiChunk = 65536;
    while (true)
    {
        size_t uiOld = kData.size();
        kData.resize(uiOld + uiChunk);
        uint32_t uiRead = pkIstr->Read(kData.data() + uiOld, uiChunk);
        kData.resize(uiOld + uiRead);
        // Whatever was read before a short read or a bad stream is still passed on to
        // LoadFromMemory.
        if (uiRead < uiChunk || !pkIstr->IsGood())
            break;
    }
    return LoadFromMemory(kData.data(), kData.size());
}

bool NiStream::Load(const char* pcFileName)
{
    return LoadPath(pcFileName, false);
}

bool NiStream::LoadDirect(const char* pcFileName)
{
    return LoadPath(pcFileName, true);
}

bool NiStream::LoadPath(const char* pcFileName, bool bDirect)
{
    // A null name becomes an empty one. The search path takes the standardized name as its
    // reference path before the file is opened.
    NiStrcpy(m_acFileName, sizeof(m_acFileName), pcFileName ? pcFileName : "");
    StandardizePathSeparators(m_acFileName);
    m_kSearchPath.SetReferencePath(m_acFileName);
    // A direct load builds the NiFile itself and does not go through the NiFile::OpenFile hook.
    // The unique_ptr closes the file on every return.
    std::unique_ptr<NiFile> spFile(
        bDirect ? new NiFile(m_acFileName, NiFile::READ_ONLY, FILE_BUFFER_SIZE)
                : NiFile::OpenFile(m_acFileName, NiFile::READ_ONLY, FILE_BUFFER_SIZE));
    if (!spFile || !spFile->IsGood())
    {
        // Only the load path records an error code here; Save(const char*) just returns false.
        SetError(ERR_CANNOT_OPEN, "Cannot open file.");
        return false;
    }
    return Load(spFile.get());
}

bool NiStream::Save(NiBinaryStream* pkOstr)
{
    if (!pkOstr || !pkOstr->IsGood())
        return false;
    // The whole output is built in m_kOut by SaveStream and then written in one call. The save
    // succeeds only if the write reports every byte.
    m_kOut.clear();
    bool bResult = SaveStream();
    if (bResult && !m_kOut.empty())
    {
        bResult =
            pkOstr->Write(m_kOut.data(), static_cast<uint32_t>(m_kOut.size())) == m_kOut.size();
    }
    // The buffer is released whether the save succeeded or failed. If SaveStream succeeds but
    // produces no bytes, nothing is written and the result is still true.
    m_kOut.Release();
    return bResult;
}

bool NiStream::Save(const char* pcFileName)
{
    NiStrcpy(m_acFileName, sizeof(m_acFileName), pcFileName ? pcFileName : "");
    StandardizePathSeparators(m_acFileName);
    m_kSearchPath.SetReferencePath(m_acFileName);
    std::unique_ptr<NiFile> spFile(
        NiFile::OpenFile(m_acFileName, NiFile::WRITE_ONLY, FILE_BUFFER_SIZE));
    if (!spFile || !spFile->IsGood())
        return false;
    return Save(spFile.get());
}

// The main library's scene-file classes.
void NiStreamClassStartup()
{
    NiFastSqrtTable();
    NiRegisterExtraDataLoaders();
}

void NiStreamClassShutdown()
{
    // Shutdown undoes only the extra-data loader registration made at startup.
    NiUnregisterExtraDataLoaders();
}
