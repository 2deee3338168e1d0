#pragma once
// The full image converter: reads Targa, SGI, DDS, bitmap and NIF image
// files, converts pixel data between formats, builds mipmap chains and bump
// maps, and picks the destination format a texture's preferences ask for.
#include <cstdint>

#include "engine/core/image/NiPixelConverter.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/system/NiTList.h"

class NiImageFileConverter : public NiPixelConverter
{
public:
    NiImageFileConverter();
    ~NiImageFileConverter() override;

    bool ReadImageFileInfo(const char* fileName, NiPixelFormat& format, bool& mipmapped,
                           uint32_t& width, uint32_t& height, uint32_t& faces) override;
    NiPixelData* ReadImageFile(const char* fileName, NiPixelData* reuse) override;
    bool CanConvertPixelData(const NiPixelFormat& source,
                             const NiPixelFormat& destination) const override;
    NiPixelData* ConvertPixelData(const NiPixelData& source, const NiPixelFormat& destination,
                                  NiPixelData* reuse, bool mipmaps) override;

    virtual bool CanReadImageFile(const char* fileName);
    virtual bool IsStandardFormat(const NiPixelFormat& format) const;
    virtual bool IsStandardAlphaFormat(const NiPixelFormat& format) const;
    virtual bool IsStandardOpaqueFormat(const NiPixelFormat& format) const;
    virtual NiPixelData* GenerateMipmaps(const NiPixelData& source, NiPixelData* reuse);
    virtual NiPixelData* ReadMipmapFiles(const char* const* fileNames, uint32_t count,
                                         NiPixelData* first);
    // Level -1 converts every level of the destination.
    virtual bool ConvertPixelDataFormat(NiPixelData& destination, const NiPixelData& source,
                                        int32_t level);
    virtual NiPixelData* ConvertToBumpMap(const NiPixelData& source,
                                          const NiPixelFormat& destination);
    // The converter owns the reader from now on and tries it first.
    virtual void AddReader(NiImageFileReader* reader);
    virtual const NiPixelFormat* FindDestinationFormat(uint32_t platform,
                                                       const NiTexture::FormatPrefs& prefs,
                                                       const NiPixelFormat& current,
                                                       const NiPixelFormat& source) const;
    virtual NiPixelData* ConvertForPlatform(uint32_t platform, const NiTexture::FormatPrefs& prefs,
                                            NiPixelData* data, const NiPixelFormat& source);
    virtual NiTPointerList<NiImageFileReader*>& GetReaderList() { return m_kReaders; }

protected:
    // Opens the file for each reader that takes its extension, in list
    // order, until visit (reader, file) answers true; a file that cannot be
    // opened ends the walk. True when a visit answered true.
    template <class Visit>
    bool WalkReaders(const char* fileName, Visit visit);

    virtual const NiPixelFormat* FindDestinationFormatPlatform6(const NiTexture::FormatPrefs& prefs,
                                                                const NiPixelFormat& current,
                                                                const NiPixelFormat& source) const;
    virtual const NiPixelFormat* FindDestinationFormatPlatform4(const NiTexture::FormatPrefs& prefs,
                                                                const NiPixelFormat& current,
                                                                const NiPixelFormat& source) const;
    virtual const NiPixelFormat* FindDestinationFormatPlatform5(const NiTexture::FormatPrefs& prefs,
                                                                const NiPixelFormat& current,
                                                                const NiPixelFormat& source) const;

    NiTPointerList<NiImageFileReader*> m_kReaders;
};
