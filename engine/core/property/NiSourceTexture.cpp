/*
 * Handles textures whose image comes from a named file or from pixel data in memory: creation with
 * optional preload, name handling, sharing through the stream's texture palette, and streaming.
 * Every creation path ends in Preload, which asks the renderer for device data and frees the
 * texture if the renderer refuses. On load, LoadBinary reads the names and shares or registers the
 * texture through the palette. LinkObject binds the one stored link to either pixel data or
 * persistent renderer data, and PostLinkObject preloads. Name fields are written under the list
 * lock.
 */
#include "engine/core/property/NiSourceTexture.h"

#include <cstring>

#include "engine/core/image/NiPixelConverter.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiPath.h"

NiImplementRTTI(NiSourceTexture, NiTexture);
NiImplementCreateObject(NiSourceTexture);

bool NiSourceTexture::ms_bPreload = true;
bool NiSourceTexture::ms_bDestroyAppData = true;

namespace
{
constexpr uint32_t V10_1_0_103 = NiStream::GetVersion(10, 1, 0, 103);
constexpr uint32_t V20_1_0_1 = NiStream::GetVersion(20, 1, 0, 1);
constexpr uint32_t V20_2_0_4 = NiStream::GetVersion(20, 2, 0, 4);
} // namespace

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

bool NiSourceTexture::SetNames(const char* pcFileName)
{
    if (!pcFileName || !*pcFileName)
        return false;
    const size_t uiLength = std::strlen(pcFileName);
    // This check keeps the copy below, terminator included, within acName. A name of NI_MAX_PATH-1
    // characters is the longest accepted.
    if (uiLength >= NI_MAX_PATH)
        return false;
    char acName[NI_MAX_PATH];
    std::memcpy(acName, pcFileName, uiLength + 1);
    StandardizePathSeparators(acName);
    // If the conversion returns null, the standardised name serves as the platform name.
    char* pcPlatform = NiPixelConverter::ConvertImageFileName(acName);

    // Palettes read the names while they walk the list.
    NiCriticalSectionLock kLock(GetListLock());
    m_kFilename = acName;
    m_kPlatformFilename = pcPlatform ? pcPlatform : acName;
    NiFree(pcPlatform);
    return true;
}

NiSourceTexture* NiSourceTexture::Preload(NiSourceTexture* pkTexture)
{
    if (ms_bPreload && !pkTexture->CreateRendererData())
    {
        // spGone takes and then drops the only reference, so the refused texture is freed and the
        // caller gets null.
        NiSourceTexturePtr spGone = pkTexture;
        return nullptr;
    }
    return pkTexture;
}

NiSourceTexture* NiSourceTexture::Create(const char* pcFileName)
{
    return Create(pcFileName, GetDefaultFormatPrefs());
}

NiSourceTexture* NiSourceTexture::Create(const char* pcFileName, const FormatPrefs& kPrefs,
                                         bool bLoadDirectToRendererHint,
                                         bool bSrcRendererDataIsPersistent)
{
    if (!pcFileName || !*pcFileName || std::strlen(pcFileName) >= NI_MAX_PATH)
        return nullptr;
    NiSourceTexture* pkTexture = new NiSourceTexture;
    // SetNames cannot fail here because the name was already checked above.
    pkTexture->SetNames(pcFileName);
    pkTexture->m_kFormatPrefs = kPrefs;
    pkTexture->m_bLoadDirectToRendererHint = bLoadDirectToRendererHint;
    pkTexture->m_bSrcRendererDataIsPersistent = bSrcRendererDataIsPersistent;
    return Preload(pkTexture);
}

NiSourceTexture* NiSourceTexture::Create(NiPixelData* pkPixelData, const FormatPrefs& kPrefs)
{
    if (!pkPixelData)
        return nullptr;
    NiSourceTexture* pkTexture = new NiSourceTexture;
    pkTexture->m_spSrcPixelData = pkPixelData;
    pkTexture->m_kFormatPrefs = kPrefs;
    return Preload(pkTexture);
}

// Once the pixels are dropped (after the device image was made) the
// renderer's data answers.
uint32_t NiSourceTexture::GetWidth() const
{
    // Level 0 is read first from persistent data, then from pixel data, then from the device data;
    // the result is 0 if none exists.
    if (m_spPersistentSrcRendererData)
        return m_spPersistentSrcRendererData->GetWidth(0);
    if (m_spSrcPixelData)
        return m_spSrcPixelData->GetWidth(0);
    return m_pkRendererData ? m_pkRendererData->GetWidth() : 0;
}

uint32_t NiSourceTexture::GetHeight() const
{
    if (m_spPersistentSrcRendererData)
        return m_spPersistentSrcRendererData->GetHeight(0);
    if (m_spSrcPixelData)
        return m_spSrcPixelData->GetHeight(0);
    return m_pkRendererData ? m_pkRendererData->GetHeight() : 0;
}

void NiSourceTexture::LoadPixelDataFromFile()
{
    // Nothing is read when there is no file name or when an image is already held.
    if (!m_kFilename.Exists() || m_spPersistentSrcRendererData || m_spSrcPixelData)
        return;
    NiPixelConverter* pkConverter = NiPixelConverter::GetPixelConverter();
    if (!pkConverter || !m_kPlatformFilename.Exists())
        return;
    m_spSrcPixelData = pkConverter->ReadImageFile(m_kPlatformFilename, nullptr);
}

void NiSourceTexture::DestroyAppPixelData()
{
    m_spSrcPixelData = nullptr;
}

bool NiSourceTexture::CreateRendererData()
{
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
    {
        // With no renderer the call succeeds without making device data.
        if (!pkRenderer->CreateSourceTextureRendererData(this))
            return false;
    }
    // Pixel data is dropped only when the global flag is on, device data now exists and the
    // texture is static.
    if (ms_bDestroyAppData && m_pkRendererData && m_bStatic)
        DestroyAppPixelData();
    return true;
}

void NiSourceTexture::ShareThroughPalette(NiStream& kStream, bool bExternal)
{
    // For an embedded image the platform name is the palette key. A texture already stored under
    // it takes this one's place in the stream; otherwise this one is registered. Without a name
    // nothing happens.
    if (!bExternal)
    {
        if (!m_kPlatformFilename.Exists())
            return;
        if (NiTexture* pkShared = kStream.GetTexture(m_kPlatformFilename, this))
            kStream.ReplaceCurrentObject(pkShared);
        else
            kStream.SetTexture(m_kPlatformFilename, this);
        return;
    }

    // For an external image, a palette hit on any candidate path wins over a file on disk, so the
    // palette is searched through first. Only then is the first existing file registered and its
    // path kept as the platform name. If neither is found, the texture stays unregistered.
    NiFileSearchPath* pkSearch = kStream.GetSearchPath();
    pkSearch->SetFilePath(m_kPlatformFilename);
    pkSearch->Reset();
    char acCandidate[NI_MAX_PATH];
    while (pkSearch->GetNextSearchPath(acCandidate, sizeof(acCandidate)))
    {
        if (NiTexture* pkShared = kStream.GetTexture(acCandidate, this))
        {
            SetPlatformName(acCandidate);
            kStream.ReplaceCurrentObject(pkShared);
            return;
        }
    }
    pkSearch->Reset();
    while (pkSearch->GetNextSearchPath(acCandidate, sizeof(acCandidate)))
    {
        if (NiFile::Exists(acCandidate))
        {
            SetPlatformName(acCandidate);
            kStream.SetTexture(acCandidate, this);
            return;
        }
    }
}

void NiSourceTexture::SetPlatformName(const char* pcName)
{
    NiCriticalSectionLock kLock(GetListLock());
    m_kPlatformFilename = pcName;
}

bool NiSourceTexture::LoadBinary(NiStream& kStream)
{
    // Held for the whole load: the palette may put a shared texture in
    // this one's place, and the stream then lets go of this one.
    NiSourceTexturePtr spSelf = this;
    if (!NiTexture::LoadBinary(kStream))
        return false;
    uint8_t ucExternal = 0;
    NiStreamLoadBinary(kStream, ucExternal);
    NiFixedString kName;
    if (kStream.GetFileVersion() < V20_1_0_1)
        kStream.LoadInlineFixedString(kName);
    else
        kStream.LoadFixedString(kName);
    // The link is only read here; LinkObject resolves it, so the two must take links in the same
    // order.
    kStream.ReadLinkID();
    if (kStream.GetLoadFailed())
        return false;
    {
        NiCriticalSectionLock kLock(GetListLock());
        m_kFilename = kName;
    }
    if (kName.Exists() && kName.GetLength() > 0)
    {
        char* pcPlatform = NiPixelConverter::ConvertImageFileName(kName);
        SetPlatformName(pcPlatform ? pcPlatform : kName.c_str());
        NiFree(pcPlatform);
    }
    // This can swap a shared texture in for this one. The rest of the record is still read so that
    // the stream stays in step.
    ShareThroughPalette(kStream, ucExternal != 0);

    // The preferences are stored as pixel layout, mipmap flag, alpha format.
    NiStreamLoadBinary(kStream, m_kFormatPrefs.m_ePixelLayout);
    NiStreamLoadBinary(kStream, m_kFormatPrefs.m_eMipMapped);
    NiStreamLoadBinary(kStream, m_kFormatPrefs.m_eAlphaFmt);
    NiStreamLoadBinary(kStream, m_bStatic);
    // Older files lack these flags, which then keep their current values (false on a new object).
    if (kStream.GetFileVersion() >= V10_1_0_103)
        NiStreamLoadBinary(kStream, m_bLoadDirectToRendererHint);
    if (kStream.GetFileVersion() >= V20_2_0_4)
        NiStreamLoadBinary(kStream, m_bSrcRendererDataIsPersistent);
    return !kStream.GetLoadFailed();
}

void NiSourceTexture::LinkObject(NiStream& kStream)
{
    NiTexture::LinkObject(kStream);
    NiObject* pkLinked = kStream.GetObjectFromLinkID();
    // A null link returns early and leaves both image pointers as they were.
    if (!pkLinked)
        return;
    if (kStream.GetFileVersion() < V20_2_0_4 || !m_bSrcRendererDataIsPersistent)
    {
        // A link of another class leaves the texture without pixel data.
        m_spSrcPixelData = NiDynamicCast(NiPixelData, pkLinked);
        m_spPersistentSrcRendererData = nullptr;
    }
    else
    {
        m_spPersistentSrcRendererData = NiDynamicCast(NiPersistentSrcTextureRendererData, pkLinked);
        m_spSrcPixelData = nullptr;
    }
}

void NiSourceTexture::PostLinkObject(NiStream& kStream)
{
    NiTexture::PostLinkObject(kStream);
    if (ms_bPreload)
    {
        // Renderer data is made under the stream lock. Its result is ignored, so a refused texture
        // stays loaded.
        NiCriticalSectionLock kLock(NiStream::GetStreamLock());
        CreateRendererData();
    }
}

bool NiSourceTexture::RegisterStreamables(NiStream& kStream)
{
    if (!NiTexture::RegisterStreamables(kStream))
        return false;
    kStream.RegisterFixedString(m_kFilename);
    // Only one image is registered, and persistent data takes precedence.
    if (m_spPersistentSrcRendererData)
        m_spPersistentSrcRendererData->RegisterStreamables(kStream);
    else if (m_spSrcPixelData)
        m_spSrcPixelData->RegisterStreamables(kStream);
    return true;
}

void NiSourceTexture::SaveBinary(NiStream& kStream)
{
    NiTexture::SaveBinary(kStream);
    // The texture is marked external when it holds no image, which sends a reader to find it by
    // name.
    const uint8_t ucExternal = (!m_spPersistentSrcRendererData && !m_spSrcPixelData) ? 1 : 0;
    NiStreamSaveBinary(kStream, ucExternal);
    kStream.SaveFixedString(m_kFilename);
    // The link written follows the persistent flag, matching the choice LinkObject makes on load.
    if (m_bSrcRendererDataIsPersistent)
        kStream.SaveLinkID(m_spPersistentSrcRendererData);
    else
        kStream.SaveLinkID(m_spSrcPixelData);
    NiStreamSaveBinary(kStream, m_kFormatPrefs.m_ePixelLayout);
    NiStreamSaveBinary(kStream, m_kFormatPrefs.m_eMipMapped);
    NiStreamSaveBinary(kStream, m_kFormatPrefs.m_eAlphaFmt);
    NiStreamSaveBinary(kStream, m_bStatic);
    NiStreamSaveBinary(kStream, m_bLoadDirectToRendererHint);
    NiStreamSaveBinary(kStream, m_bSrcRendererDataIsPersistent);
}

bool NiSourceTexture::IsEqual(NiObject* pkObject)
{
    if (!NiTexture::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiSourceTexture*>(pkObject);
    // Two null pointers match, one null pointer does not, and two objects are compared in depth.
    auto bSame = [](NiObject* pkA, NiObject* pkB)
    { return (!pkA && !pkB) || (pkA && pkB && pkA->IsEqual(pkB)); };
    // The stored name is compared, but the platform name is not.
    return m_kFilename == pkOther->m_kFilename &&
           bSame(m_spSrcPixelData, pkOther->m_spSrcPixelData) &&
           bSame(m_spPersistentSrcRendererData, pkOther->m_spPersistentSrcRendererData) &&
           m_kFormatPrefs == pkOther->m_kFormatPrefs && m_bStatic == pkOther->m_bStatic &&
           m_bLoadDirectToRendererHint == pkOther->m_bLoadDirectToRendererHint &&
           m_bSrcRendererDataIsPersistent == pkOther->m_bSrcRendererDataIsPersistent;
}

void NiSourceTexture::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTexture::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(NiTexture::ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}
