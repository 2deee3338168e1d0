/*
 * Keeps a texture's source pixels in a platform-tagged form. It holds a pixel format, an optional
 * palette linked by ID, width, height and offset tables for each mipmap level, and one or more
 * equal-sized faces stored back to back at a 4-byte stride. Loading checks the level count and the
 * tables against the bytes left before allocating anything, then AllocateData sizes the buffers,
 * and LinkObject resolves the palette once all objects exist. Saving always writes the newer
 * layout, including the auxiliary face size.
 */
#include "engine/core/property/NiPersistentSrcTextureRendererData.h"

#include <cstring>

#include "engine/core/image/NiPixelData.h"
#include "engine/core/object/NiViewerStrings.h"

NiImplementRTTI(NiPersistentSrcTextureRendererData, NiObject);
NiImplementCreateObject(NiPersistentSrcTextureRendererData);

namespace
{
// Indexed by m_uiPlatform in GetViewerStrings, which first checks the index against
// NI_NUM_PLATFORMS.
const char* const s_apcPlatforms[] = {"NI_ANY - Generic (default)", "NI_XENON", "NI_PS3", "NI_DX9"};
constexpr uint32_t V20_2_0_6 = NiStream::GetVersion(20, 2, 0, 6);
} // namespace

bool NiPersistentSrcTextureRendererData::AllocateData(uint32_t uiLevels, uint32_t uiFaces,
                                                      uint32_t uiFaceSize)
{
    FreeData();
    // Faces are kept on 4-byte boundaries.
    const uint64_t uiRounded = (uint64_t(uiFaceSize) + 3) & ~uint64_t(3);
    // All faces are zero-filled, so the padding between faces stays zero. For example, three faces
    // of 10 bytes take 36 bytes.
    m_kPixels.assign(size_t(uiRounded * uiFaces), 0);
    m_kWidths.assign(uiLevels, 0);
    m_kHeights.assign(uiLevels, 0);
    // There is one offset per level plus a closing entry holding the face size, so level l spans
    // from offset l to offset l + 1.
    m_kOffsets.assign(size_t(uiLevels) + 1, 0);
    m_kOffsets.back() = uiFaceSize;
    m_uiLevels = uiLevels;
    m_uiFaces = uiFaces;
    return true;
}

void NiPersistentSrcTextureRendererData::FreeData()
{
    m_kPixels.clear();
    m_kWidths.clear();
    m_kHeights.clear();
    m_kOffsets.clear();
    m_uiLevels = 0;
    m_uiFaces = 0;
}

bool NiPersistentSrcTextureRendererData::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    m_kPixelFormat.LoadBinary(kStream);
    // The palette link ID is read here but resolved only in LinkObject, once every object in the
    // stream exists.
    kStream.ReadLinkID();
    uint32_t uiLevels = 0;
    NiStreamLoadBinary(kStream, uiLevels);
    NiStreamLoadBinary(kStream, m_uiBytesPerPixel);
    // Each level entry is three 32-bit values, or 12 bytes. CanReadCount therefore rejects a count
    // the stream cannot hold before the tables are read into fixed arrays of MAX_LEVELS.
    if (kStream.GetLoadFailed() || uiLevels < 1 || uiLevels > NiPixelData::MAX_LEVELS ||
        !kStream.CanReadCount(uiLevels, 12))
    {
        kStream.SetLoadFailed("persistent texture data: bad mipmap level count");
        return false;
    }
    uint32_t auiWidths[NiPixelData::MAX_LEVELS];
    uint32_t auiHeights[NiPixelData::MAX_LEVELS];
    uint32_t auiOffsets[NiPixelData::MAX_LEVELS + 1];
    for (uint32_t l = 0; l < uiLevels; ++l)
    {
        NiStreamLoadBinary(kStream, auiWidths[l]);
        NiStreamLoadBinary(kStream, auiHeights[l]);
        NiStreamLoadBinary(kStream, auiOffsets[l]);
    }
    // The extra offset after the last level is the size of one face.
    NiStreamLoadBinary(kStream, auiOffsets[uiLevels]);
    m_uiAuxFaceSize = auiOffsets[uiLevels];
    if (kStream.GetFileVersion() >= V20_2_0_6)
        NiStreamLoadBinary(kStream, m_uiAuxFaceSize);
    uint32_t uiFaces = 0;
    NiStreamLoadBinary(kStream, uiFaces);
    NiStreamLoadBinary(kStream, m_uiPlatform);
    // The tables must describe the pixels that follow before anything is
    // allocated for them.
    if (kStream.GetLoadFailed() ||
        !NiPixelData::ValidateLevels(m_kPixelFormat, uiLevels, auiWidths, auiHeights, auiOffsets,
                                     uiFaces, kStream.GetBytesRemaining()))
    {
        kStream.SetLoadFailed("persistent texture data: level tables do not describe the pixels");
        return false;
    }
    // The face size comes from the validated closing offset, and AllocateData discards all
    // previous contents before sizing the buffers.
    const uint32_t uiFaceSize = auiOffsets[uiLevels];
    AllocateData(uiLevels, uiFaces, uiFaceSize);
    std::memcpy(m_kWidths.data(), auiWidths, sizeof(uint32_t) * uiLevels);
    std::memcpy(m_kHeights.data(), auiHeights, sizeof(uint32_t) * uiLevels);
    std::memcpy(m_kOffsets.data(), auiOffsets, sizeof(uint32_t) * (uiLevels + 1));
    const uint64_t uiRounded = (uint64_t(uiFaceSize) + 3) & ~uint64_t(3);
    for (uint32_t f = 0; f < uiFaces; ++f)
        kStream.ReadRaw(m_kPixels.data() + size_t(uiRounded * f), uiFaceSize);
    return !kStream.GetLoadFailed();
}

void NiPersistentSrcTextureRendererData::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
    m_spPalette = kStream.GetObjectFromLinkIDAs<NiPalette>();
}

bool NiPersistentSrcTextureRendererData::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    if (m_spPalette)
        m_spPalette->RegisterStreamables(kStream);
    return true;
}

void NiPersistentSrcTextureRendererData::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    m_kPixelFormat.SaveBinary(kStream);
    // The save layout mirrors the load path for the newer versions: the closing offset is written
    // as the face size, and the auxiliary face size is always written.
    kStream.SaveLinkID(m_spPalette);
    NiStreamSaveBinary(kStream, m_uiLevels);
    NiStreamSaveBinary(kStream, m_uiBytesPerPixel);
    for (uint32_t l = 0; l < m_uiLevels; ++l)
    {
        NiStreamSaveBinary(kStream, m_kWidths[l]);
        NiStreamSaveBinary(kStream, m_kHeights[l]);
        NiStreamSaveBinary(kStream, m_kOffsets[l]);
    }
    const uint32_t uiFaceSize = GetFaceSize();
    NiStreamSaveBinary(kStream, uiFaceSize);
    NiStreamSaveBinary(kStream, m_uiAuxFaceSize);
    NiStreamSaveBinary(kStream, m_uiFaces);
    NiStreamSaveBinary(kStream, m_uiPlatform);
    const uint64_t uiRounded = (uint64_t(uiFaceSize) + 3) & ~uint64_t(3);
    for (uint32_t f = 0; f < m_uiFaces; ++f)
        kStream.WriteRaw(m_kPixels.data() + size_t(uiRounded * f), uiFaceSize);
}

bool NiPersistentSrcTextureRendererData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiPersistentSrcTextureRendererData*>(pkObject);
    if (!(m_kPixelFormat == pkOther->m_kPixelFormat))
        return false;
    // Palettes are compared only when this object has one, in which case the other must have an
    // equal one.
    if (m_spPalette && (!pkOther->m_spPalette || !m_spPalette->IsEqual(pkOther->m_spPalette)))
        return false;
    // Pixel buffers are compared whole, padding included.
    return m_uiLevels == pkOther->m_uiLevels && m_uiBytesPerPixel == pkOther->m_uiBytesPerPixel &&
           m_kWidths == pkOther->m_kWidths && m_kHeights == pkOther->m_kHeights &&
           m_kOffsets == pkOther->m_kOffsets && m_uiAuxFaceSize == pkOther->m_uiAuxFaceSize &&
           m_uiFaces == pkOther->m_uiFaces && m_uiPlatform == pkOther->m_uiPlatform &&
           m_kPixels == pkOther->m_kPixels;
}

void NiPersistentSrcTextureRendererData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringUInt("Width", GetWidth(0)));
    pkStrings->Add(MakeViewerStringUInt("Height", GetHeight(0)));
    pkStrings->Add(MakeViewerStringUInt("MipmapLevels", m_uiLevels));
    pkStrings->Add(MakeViewerStringUInt("Faces", m_uiFaces));
    pkStrings->Add(MakeViewerStringUInt("TotalSizeInBytes", GetFaceSize() * m_uiFaces));
    pkStrings->Add(MakeViewerStringUInt("FaceSizeInBytes", GetFaceSize()));
    // An index outside the name table is shown as UNKNOWN! rather than read from the table.
    if (m_uiPlatform < NI_NUM_PLATFORMS)
        pkStrings->Add(MakeViewerStringText("TargetPlatform", s_apcPlatforms[m_uiPlatform]));
    else
        pkStrings->Add(MakeViewerStringText("TargetPlatform", "UNKNOWN!"));
}
