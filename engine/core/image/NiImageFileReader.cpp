/*
 * Shared helpers for image file readers: matching a file's extension, reusing or allocating the
 * destination pixel data, finding where a file's first row lands, and moving through a binary
 * stream with length checks. The bounded skip and exact read rely on the byte count left in the
 * stream, which is known only for memory streams and files. The small value readers at the end
 * leave a value of zero when the read fails.
 */
#include "engine/core/image/NiImageFileReader.h"

#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiMemStream.h"

#include <strings.h>

#include <cstdint>
#include <vector>

bool NiImageFileReader::MatchesExtension(const char* extension, const char* const* accepted,
                                         uint32_t count)
{
    if (!extension)
        return false;
    for (uint32_t i = 0; i < count; i++)
    {
        if (strcasecmp(extension, accepted[i]) == 0)
            return true;
    }
    return false;
}

NiPixelData* NiImageFileReader::ReuseOrCreate(NiPixelData* destination, uint32_t width,
                                              uint32_t height, const NiPixelFormat& format,
                                              uint32_t levels, uint32_t faces, bool matchLevels)
{
    // Level-0 width, height and format must match; levels and faces are compared only when
    // matchLevels is set, so otherwise a destination with extra levels is reused as it is.
    if (destination && destination->GetWidth() == width && destination->GetHeight() == height &&
        destination->GetPixelFormat() == format &&
        (!matchLevels ||
         (destination->GetNumMipmapLevels() == levels && destination->GetNumFaces() == faces)))
        return destination;
    NiPixelData* data = new NiPixelData(width, height, format, levels, faces);
    // New data whose pixels could not be allocated, or whose level count differs from the request,
    // is deleted, so the caller gets usable data or null.
    if (!data->GetPixels() || data->GetNumMipmapLevels() != levels)
    {
        delete data;
        return nullptr;
    }
    return data;
}

uint8_t* NiImageFileReader::FirstRow(NiPixelData& data, bool bottomUp, ptrdiff_t& advance)
{
    const uint32_t step = data.GetRowStride();
    advance = bottomUp ? -ptrdiff_t(step) : ptrdiff_t(step);
    // Example: height 4, stride 16, bottom-up gives offset 48 and advance -16.
    return data.GetPixels() + (bottomUp ? size_t(data.GetHeight() - 1) * step : 0);
}

uint64_t NiImageFileReader::GetBytesLeft(NiBinaryStream& stream)
{
    if (NiMemStream* mem = dynamic_cast<NiMemStream*>(&stream))
        return mem->GetSize() > mem->GetPosition() ? mem->GetSize() - mem->GetPosition() : 0;
    if (NiFile* file = dynamic_cast<NiFile*>(&stream))
    {
        const uint32_t size = file->GetFileSize();
        return size > file->GetPosition() ? size - file->GetPosition() : 0;
    }
    // Any other stream has no known end, so Skip then limits only to INT32_MAX.
    return UINT64_MAX;
}

bool NiImageFileReader::Skip(NiBinaryStream& stream, uint64_t bytes)
{
    if (bytes == 0)
        return true;
    // Seek takes an int32_t, hence the INT32_MAX cap; a skip past the end fails before any seek.
    if (bytes > GetBytesLeft(stream) || bytes > INT32_MAX)
        return false;
    stream.Seek(int32_t(bytes));
    return stream.IsGood();
}

bool NiImageFileReader::ReadExact(NiBinaryStream& stream, void* buffer, uint64_t bytes)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (bytes > 0)
    {
        // Chunks of at most 2^30 bytes keep each request within Read's uint32_t size; a short read
        // returns false with the buffer partly filled.
        const uint32_t chunk = bytes > 0x40000000u ? 0x40000000u : uint32_t(bytes);
        if (stream.Read(out, chunk) != chunk)
            return false;
        out += chunk;
        bytes -= chunk;
    }
    return true;
}

uint32_t ReadStreamByte(NiBinaryStream& stream, uint8_t& value)
{
    value = 0;
    return stream.Read(&value, 1);
}

uint32_t ReadStreamWord32(NiBinaryStream& stream, uint32_t& value)
{
    value = 0;
    const uint32_t size = 4;
    // Giving 4 as the element size lets the stream swap the value to its byte order.
    return stream.Read(&value, 4, &size, 1);
}

uint32_t ReadStreamWords32(NiBinaryStream& stream, uint32_t* values, uint32_t count)
{
    const uint32_t size = 4;
    // The count values are read as one run of 4-byte elements, each swapped on its own.
    return stream.Read(values, count * 4, &size, 1);
}

uint32_t ReadStreamWord16(NiBinaryStream& stream, uint16_t& value)
{
    value = 0;
    const uint32_t size = 2;
    return stream.Read(&value, 2, &size, 1);
}
