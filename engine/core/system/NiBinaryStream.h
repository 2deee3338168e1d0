#pragma once
// The engine's abstract byte stream: a position counter and read and write
// functions that can swap the byte order of multi-byte values.  Values are
// read and written with their natural component sizes (4 for a 32-bit value
// or float, 2 for a 16-bit value, 1 for bytes; a structure passes the size
// of each of its members in order).
#include <cstdint>
#include <type_traits>

#include "engine/core/system/NiMemObject.h"

class NiBinaryStream : public NiMemObject
{
public:
    // (stream, buffer, bytes, component sizes, component count) -> bytes.
    using ReadFunc = uint32_t (*)(NiBinaryStream*, void*, uint32_t, const uint32_t*, uint32_t);
    using WriteFunc = uint32_t (*)(NiBinaryStream*, const void*, uint32_t, const uint32_t*,
                                   uint32_t);

    NiBinaryStream() = default;
    virtual ~NiBinaryStream() = default;
    NiBinaryStream(const NiBinaryStream&) = delete;
    NiBinaryStream& operator=(const NiBinaryStream&) = delete;

    virtual bool IsGood() const = 0;
    explicit operator bool() const { return IsGood(); }
    // Moves the position by a relative offset.
    virtual void Seek(int32_t offset) = 0;
    virtual uint32_t GetPosition() const { return m_uiAbsoluteCurrentPos; }
    virtual void SetEndianSwap(bool swap) = 0;

    uint32_t Read(void* buffer, uint32_t bytes, const uint32_t* componentSizes,
                  uint32_t componentCount);
    uint32_t Write(const void* buffer, uint32_t bytes, const uint32_t* componentSizes,
                   uint32_t componentCount);
    // Plain bytes.
    uint32_t Read(void* buffer, uint32_t bytes);
    uint32_t Write(const void* buffer, uint32_t bytes);

    // One line: carriage returns dropped, stops after a line feed (not
    // stored), at size - 1 characters or at the end; always terminated.
    // Returns the bytes consumed.
    uint32_t ReadLine(char* buffer, uint32_t size);
    // The text's bytes without its terminator.
    uint32_t WriteText(const char* text);

    // Reverses the byte order of each component, repeating the pattern of
    // component sizes until the bytes are covered (sizes other than 2, 4
    // and 8 are left as they are).
    static void SwapEndian(void* data, uint32_t bytes, const uint32_t* componentSizes,
                           uint32_t componentCount);

    // Whether this machine is little-endian (it is on every target we build).
    static constexpr bool IsLittleEndianSystem() { return true; }

protected:
    uint32_t m_uiAbsoluteCurrentPos = 0;
    ReadFunc m_pfnRead = nullptr;
    WriteFunc m_pfnWrite = nullptr;

    // Swapping variants built on a raw byte reader/writer of the stream.
    static uint32_t SwapAfterRead(uint32_t got, void* buffer, const uint32_t* sizes,
                                  uint32_t count);
    // Writes through raw with a swapped temporary copy.
    static uint32_t WriteSwapped(NiBinaryStream* stream, WriteFunc raw, const void* buffer,
                                 uint32_t bytes, const uint32_t* sizes, uint32_t count);
};

// Typed helpers: a value or an array of values with their natural size.
template <class T>
inline uint32_t NiStreamLoadBinary(NiBinaryStream& stream, T& value)
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    const uint32_t size = sizeof(T);
    return stream.Read(&value, sizeof(T), &size, 1);
}
template <class T>
inline uint32_t NiStreamLoadBinary(NiBinaryStream& stream, T* values, uint32_t count)
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    const uint32_t size = sizeof(T);
    return stream.Read(values, uint32_t(sizeof(T)) * count, &size, 1);
}
template <class T>
inline uint32_t NiStreamSaveBinary(NiBinaryStream& stream, const T& value)
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    const uint32_t size = sizeof(T);
    return stream.Write(&value, sizeof(T), &size, 1);
}
template <class T>
inline uint32_t NiStreamSaveBinary(NiBinaryStream& stream, const T* values, uint32_t count)
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    const uint32_t size = sizeof(T);
    return stream.Write(values, uint32_t(sizeof(T)) * count, &size, 1);
}
