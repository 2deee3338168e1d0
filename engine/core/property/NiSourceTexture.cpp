#include "engine/core/property/NiSourceTexture.h"

#include "engine/core/system/NiPath.h"

#include <cstring>

NiImplementRTTI(NiSourceTexture, NiTexture);

NiSourceTexture::NiSourceTexture()
{
    NiCriticalSectionLock kLock(GetListLock());
    m_bListedSource = true;
}

NiSourceTexture::~NiSourceTexture()
{
    NiCriticalSectionLock kLock(GetListLock());
    m_bListedSource = false;
}

NiSourceTexture* NiSourceTexture::Create(const char* pcFileName)
{
    if (!pcFileName || !*pcFileName)
        return nullptr;
    const size_t uiLength = std::strlen(pcFileName);
    if (uiLength >= NI_MAX_PATH)
        return nullptr;
    char acName[NI_MAX_PATH];
    std::memcpy(acName, pcFileName, uiLength + 1);
    StandardizePathSeparators(acName);

    NiSourceTexture* pkTexture = new NiSourceTexture;
    // Palettes read the name while they walk the list.
    NiCriticalSectionLock kLock(GetListLock());
    pkTexture->m_kFilename = acName;
    // No image folder is configured, so the file opened is the one named.
    pkTexture->m_kPlatformFilename = pkTexture->m_kFilename;
    return pkTexture;
}
