#pragma once
// The engine-wide image converter. The minimal converter installed at
// start-up reads only NIF image files and converts nothing; the full
// converter (NiImageFileConverter) knows every reader and conversion.
#include <cstdint>

#include "engine/core/image/NiNIFFileReader.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiString.h"

class NiPixelConverter : public NiRefObject
{
public:
    NiPixelConverter();
    ~NiPixelConverter() override;

    virtual bool ReadImageFileInfo(const char* fileName, NiPixelFormat& format, bool& mipmapped,
                                   uint32_t& width, uint32_t& height, uint32_t& faces);
    virtual NiPixelData* ReadImageFile(const char* fileName, NiPixelData* reuse);
    virtual bool CanConvertPixelData(const NiPixelFormat& source,
                                     const NiPixelFormat& destination) const;
    virtual NiPixelData* ConvertPixelData(const NiPixelData& source,
                                          const NiPixelFormat& destination, NiPixelData* reuse,
                                          bool mipmaps);

    // The current converter (no reference added), and its replacement.
    static NiPixelConverter* GetPixelConverter();
    static void SetPixelConverter(NiPixelConverter* converter);
    static void CreateDefaultPixelConverter();
    static void ReleasePixelConverter();

    // When an image directory is set, image file names are redirected into
    // that sub-directory of their own directory.
    static void SetImageDirectory(const char* directory);
    static const char* GetImageDirectory();
    // A new 260-character buffer (free with NiFree), or null when the
    // result does not fit.
    static char* ConvertImageFileName(const char* fileName);
    static NiString ConvertImageFileName(const NiString& fileName);

    // Live converters.
    static uint32_t GetConverterCount();

protected:
    // Splits the name and opens it for the reader when the reader takes its
    // extension; null when the name is too long, not accepted or the file
    // cannot be opened.
    struct OpenResult
    {
        bool m_bAccepted = false;
        class NiFile* m_pkFile = nullptr;
    };
    static bool SplitName(const char* fileName, char* standardized, char* extension);
    static OpenResult OpenFor(NiImageFileReader& reader, const char* standardized,
                              const char* extension);

    NiNIFFileReader m_kNIFReader;
};
NiSmartPointer(NiPixelConverter);
