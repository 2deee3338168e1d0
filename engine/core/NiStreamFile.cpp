// Loading and saving scene files by name.
#include "engine/core/NiStream.h"
#include "engine/core/NiSystem.h"

#include <cstdio>
#include <vector>

bool NiStream::Load(const char* pcFileName)
{
    // The name is recorded even when opening fails; a null name is stored as empty and reported as
    // a file that cannot be opened.
    NiStrcpy(m_acFileName, sizeof(m_acFileName), pcFileName ? pcFileName : "");
    std::FILE* pkFile = pcFileName ? std::fopen(pcFileName, "rb") : nullptr;
    if (!pkFile)
    {
        SetError(ERR_CANNOT_OPEN, "Cannot open file.");
        return false;
    }
    // The file is read whole in 32 KiB chunks, so its size need not be known first.
    std::vector<unsigned char> kData;
    unsigned char aucChunk[32768];
    size_t uiRead;
    while ((uiRead = std::fread(aucChunk, 1, sizeof(aucChunk), pkFile)) > 0)
        kData.insert(kData.end(), aucChunk, aucChunk + uiRead);
    std::fclose(pkFile);
    return LoadFromMemory(kData.data(), kData.size());
}

bool NiStream::Save(const char* pcFileName)
{
    NiStrcpy(m_acFileName, sizeof(m_acFileName), pcFileName ? pcFileName : "");
    std::FILE* pkFile = pcFileName ? std::fopen(pcFileName, "wb") : nullptr;
    if (!pkFile)
        return false;
    // m_kOut is emptied before and after, so only this save's bytes are written; a short write
    // makes the result false.
    m_kOut.clear();
    bool bResult = SaveStream();
    if (bResult && !m_kOut.empty())
        bResult = std::fwrite(m_kOut.data(), 1, m_kOut.size(), pkFile) == m_kOut.size();
    std::fclose(pkFile);
    m_kOut.clear();
    return bResult;
}
