#include "engine/core/property/NiSourceCubeMap.h"

#include <cstring>

#include "engine/core/image/NiPixelConverter.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiPath.h"

NiImplementRTTI(NiSourceCubeMap, NiSourceTexture);

namespace
{
// Files from this version on use the source-texture layout; LoadBinary compares against it.
constexpr uint32_t V10_3_0_6 = NiStream::GetVersion(10, 3, 0, 6);
} // namespace

NiObject* NiSourceCubeMap::CreateObject()
{
    return new NiSourceCubeMap;
}

NiSourceCubeMap* NiSourceCubeMap::Create(NiPixelData* pkPixelData, const FormatPrefs& kPrefs)
{
    if (!pkPixelData)
        return nullptr;
    auto* pkCube = new NiSourceCubeMap;
    pkCube->m_spSrcPixelData = pkPixelData;
    pkCube->m_kFormatPrefs = kPrefs;
    // Preload calls the virtual CreateRendererData, so the cube-map renderer call below decides
    // whether the texture survives.
    return static_cast<NiSourceCubeMap*>(Preload(pkCube));
}

NiSourceCubeMap::~NiSourceCubeMap() = default;

bool NiSourceCubeMap::CreateRendererData()
{
    // Unlike the base version, this keeps the pixel data after success. With no renderer the call
    // still succeeds and no device data is made.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        return pkRenderer->CreateSourceCubeMapRendererData(this);
    return true;
}

NiPixelData* NiSourceCubeMap::AssembleFaces(NiPixelData* const (&apkFaces)[FACE_COUNT])
{
    const NiPixelData* pkFirst = apkFaces[0];
    // Face 0 sets the size, format and level count. A face with no levels would leave nothing to
    // copy, so it is refused.
    if (!pkFirst || pkFirst->GetNumMipmapLevels() == 0)
        return nullptr;
    for (const NiPixelData* pkFace : apkFaces)
    {
        // Every face must match face 0, else no face would fit its place.
        if (!pkFace || pkFace->GetWidth() != pkFirst->GetWidth() ||
            pkFace->GetHeight() != pkFirst->GetHeight() ||
            !(pkFace->GetPixelFormat() == pkFirst->GetPixelFormat()) ||
            pkFace->GetNumMipmapLevels() != pkFirst->GetNumMipmapLevels() ||
            pkFace->GetFaceSizeInBytes() != pkFirst->GetFaceSizeInBytes())
            return nullptr;
    }
    auto* pkCube =
        new NiPixelData(pkFirst->GetWidth(), pkFirst->GetHeight(), pkFirst->GetPixelFormat(),
                        pkFirst->GetNumMipmapLevels(), FACE_COUNT);
    // The new image's own levels and face size are checked too, since every copy below uses face
    // 0's sizes. On a mismatch spGone takes the only reference and frees the image as it leaves
    // scope.
    if (pkCube->GetNumMipmapLevels() != pkFirst->GetNumMipmapLevels() ||
        pkCube->GetFaceSizeInBytes() != pkFirst->GetFaceSizeInBytes())
    {
        NiPixelDataPtr spGone = pkCube;
        return nullptr;
    }
    // Level l of input face f lands in face f of the result. For example, six faces of seven
    // levels each make 42 copies.
    for (uint32_t f = 0; f < FACE_COUNT; ++f)
    {
        for (uint32_t l = 0; l < pkFirst->GetNumMipmapLevels(); ++l)
        {
            std::memcpy(pkCube->GetPixels(l, f), apkFaces[f]->GetPixels(l, 0),
                        apkFaces[f]->GetSizeInBytes(l));
        }
    }
    pkCube->SetPalette(pkFirst->GetPalette());
    return pkCube;
}

void NiSourceCubeMap::ReadFaceFiles(NiStream& kStream, char* const (&apcNames)[FACE_COUNT])
{
    NiPixelConverter* pkConverter = NiPixelConverter::GetPixelConverter();
    for (uint32_t f = 0; f < FACE_COUNT; ++f)
    {
        // Null, empty and over-long names are skipped, so the copy below always fits acName with
        // its terminator.
        if (!apcNames[f] || !*apcNames[f] || std::strlen(apcNames[f]) >= NI_MAX_PATH)
            continue;
        char acName[NI_MAX_PATH];
        std::strcpy(acName, apcNames[f]);
        StandardizePathSeparators(acName);
        char* pcPlatform = NiPixelConverter::ConvertImageFileName(acName);
        NiFileSearchPath* pkSearch = kStream.GetSearchPath();
        pkSearch->SetFilePath(pcPlatform ? pcPlatform : acName);
        NiFree(pcPlatform);
        pkSearch->Reset();
        char acCandidate[NI_MAX_PATH];
        // The first candidate that exists is used. Without a converter the search still stops
        // there, and the face stays empty.
        while (pkSearch->GetNextSearchPath(acCandidate, sizeof(acCandidate)))
        {
            if (!NiFile::Exists(acCandidate))
                continue;
            if (pkConverter)
                m_aspFaces[f] = pkConverter->ReadImageFile(acCandidate, nullptr);
            break;
        }
    }
}

bool NiSourceCubeMap::LoadBinary(NiStream& kStream)
{
    if (kStream.GetFileVersion() >= V10_3_0_6)
        return NiSourceTexture::LoadBinary(kStream);

    // This is set first so that LinkObject takes the old path. The six face links read below are
    // then consumed by LinkObject in the same order.
    m_bOldLayout = true;
    if (!NiTexture::LoadBinary(kStream))
        return false;
    uint8_t ucExternal = 0;
    NiStreamLoadBinary(kStream, ucExternal);
    char* apcNames[FACE_COUNT] = {};
    for (char*& pcName : apcNames)
        kStream.LoadCString(pcName);
    for (uint32_t f = 0; f < FACE_COUNT; ++f)
        kStream.ReadLinkID();
    NiStreamLoadBinary(kStream, m_kFormatPrefs.m_ePixelLayout);
    NiStreamLoadBinary(kStream, m_kFormatPrefs.m_eMipMapped);
    NiStreamLoadBinary(kStream, m_kFormatPrefs.m_eAlphaFmt);
    NiStreamLoadBinary(kStream, m_bStatic);
    // Face files are read only for external textures, and only while the stream has not failed.
    if (ucExternal && !kStream.GetLoadFailed())
        ReadFaceFiles(kStream, apcNames);
    // The face names are not kept.
    for (char* pcName : apcNames)
        NiFree(pcName);
    return !kStream.GetLoadFailed();
}

void NiSourceCubeMap::LinkObject(NiStream& kStream)
{
    if (!m_bOldLayout)
    {
        NiSourceTexture::LinkObject(kStream);
        return;
    }
    NiTexture::LinkObject(kStream);
    for (NiPixelDataPtr& spFace : m_aspFaces)
    {
        // A link that resolves to pixel data replaces a face read from file; any other link keeps
        // the file face.
        if (NiPixelData* pkLinked = kStream.GetObjectFromLinkIDAs<NiPixelData>())
            spFace = pkLinked;
    }
    if (!m_spSrcPixelData)
    {
        NiPixelData* apkFaces[FACE_COUNT];
        for (uint32_t f = 0; f < FACE_COUNT; ++f)
            apkFaces[f] = m_aspFaces[f];
        // If any face mismatches, the texture is left without pixel data.
        m_spSrcPixelData = AssembleFaces(apkFaces);
    }
    for (NiPixelDataPtr& spFace : m_aspFaces)
        spFace = nullptr;
    // Clearing the flag sends any later LinkObject call through the source-texture path.
    m_bOldLayout = false;
}

void NiSourceCubeMap::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiSourceTexture::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}
