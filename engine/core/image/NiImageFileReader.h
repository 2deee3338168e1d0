#pragma once
// The base of every image file reader: one object per file type, owned by
// the image converter. A reader turns one file into pixel data, or reads
// only its header. Readers keep the last header they parsed, so each
// serialises its calls with its own lock.
#include <cstdint>

#include "engine/core/image/NiPixelData.h"
#include "engine/core/image/NiPixelFormat.h"
#include "engine/core/system/NiCriticalSection.h"
#include "engine/core/system/NiMemObject.h"

class NiBinaryStream;

class NiImageFileReader : public NiMemObject
{
public:
    NiImageFileReader() = default;
    NiImageFileReader(const NiImageFileReader&) = delete;
    NiImageFileReader& operator=(const NiImageFileReader&) = delete;
    virtual ~NiImageFileReader() = default;

    // The extension includes its dot and is compared without regard to case.
    virtual bool AcceptsExtension(const char* extension) const = 0;
    // The file is any binary stream: the converter passes the opened file,
    // tests and fuzzers pass memory streams.
    virtual NiPixelData* ReadImage(NiBinaryStream& file, NiPixelData* destination) = 0;
    virtual bool ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                               NiPixelFormat& format, bool& mipmapped, uint32_t& faces) = 0;

    NiCriticalSection& GetLock() { return m_kReadCriticalSection; }

protected:
    struct ImageInfo
    {
        uint32_t m_uiWidth = 0;
        uint32_t m_uiHeight = 0;
        NiPixelFormat m_kFormat;
        bool m_bMipmapped = false;
        uint32_t m_uiFaces = 1;
    };
    // The reader's own header query, through its virtual slot.
    bool ReadOwnImageInfo(NiBinaryStream& file, ImageInfo& info)
    {
        return ReadImageInfo(file, info.m_uiWidth, info.m_uiHeight, info.m_kFormat,
                             info.m_bMipmapped, info.m_uiFaces);
    }
    // Deletes pixel data made for a read that failed (not the caller's
    // destination); null.
    static NiPixelData* Discard(NiPixelData* data, NiPixelData* destination)
    {
        if (data != destination)
            delete data;
        return nullptr;
    }
    // The row of level 0 that the file's first row fills, and the step to
    // the next: from the last row upwards for files stored bottom row first.
    static uint8_t* FirstRow(NiPixelData& data, bool bottomUp, ptrdiff_t& advance);
    // Case-insensitive comparison of an extension with a list of them.
    static bool MatchesExtension(const char* extension, const char* const* accepted,
                                 uint32_t count);
    // The destination when its level-0 size and format match, else new
    // pixel data with one level and one face (null when it cannot be made).
    static NiPixelData* ReuseOrCreate(NiPixelData* destination, uint32_t width, uint32_t height,
                                      const NiPixelFormat& format, uint32_t levels = 1,
                                      uint32_t faces = 1, bool matchLevels = false);
    // Bytes between the stream's position and its end; unbounded for a
    // stream of unknown size.
    static uint64_t GetBytesLeft(NiBinaryStream& stream);
    // Skips bytes forward; false when the stream ends first.
    static bool Skip(NiBinaryStream& stream, uint64_t bytes);
    // Exactly the bytes asked for, or false.
    static bool ReadExact(NiBinaryStream& stream, void* buffer, uint64_t bytes);

    NiCriticalSection m_kReadCriticalSection;
};

// Helpers for reading small values through a stream's byte order. Each
// returns the bytes read, which also move the stream's position.
uint32_t ReadStreamByte(NiBinaryStream& stream, uint8_t& value);
uint32_t ReadStreamWord32(NiBinaryStream& stream, uint32_t& value);
uint32_t ReadStreamWords32(NiBinaryStream& stream, uint32_t* values, uint32_t count);
// 16-bit values, used by the readers of 16-bit header fields.
uint32_t ReadStreamWord16(NiBinaryStream& stream, uint16_t& value);
