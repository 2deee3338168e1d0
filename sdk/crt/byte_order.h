#pragma once
// The program's one little-endian reader and writer. Every field that is
// stored in a file, a save or a data table goes through these, field by
// field, whatever the host's own byte order is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace crt
{

inline uint16_t ReadLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t ReadLe64(const uint8_t* p)
{
    return static_cast<uint64_t>(ReadLe32(p)) | (static_cast<uint64_t>(ReadLe32(p + 4)) << 32);
}

inline int16_t ReadLeI16(const uint8_t* p)
{
    return static_cast<int16_t>(ReadLe16(p));
}

inline int32_t ReadLeI32(const uint8_t* p)
{
    return static_cast<int32_t>(ReadLe32(p));
}

inline float ReadLeF32(const uint8_t* p)
{
    const uint32_t bits = ReadLe32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline void WriteLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void WriteLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void WriteLe64(uint8_t* p, uint64_t v)
{
    WriteLe32(p, static_cast<uint32_t>(v));
    WriteLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void WriteLeF32(uint8_t* p, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    WriteLe32(p, bits);
}

// Appending forms for writers that build a file in a byte vector.
template <typename T, void (*Write)(uint8_t*, T)>
inline void AppendLe(std::vector<uint8_t>& out, T v)
{
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    Write(out.data() + at, v);
}
inline void AppendLe16(std::vector<uint8_t>& out, uint16_t v)
{
    AppendLe<uint16_t, WriteLe16>(out, v);
}
inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v)
{
    AppendLe<uint32_t, WriteLe32>(out, v);
}
inline void AppendLe64(std::vector<uint8_t>& out, uint64_t v)
{
    AppendLe<uint64_t, WriteLe64>(out, v);
}
inline void AppendLeF32(std::vector<uint8_t>& out, float f)
{
    AppendLe<float, WriteLeF32>(out, f);
}

// A bounded cursor over untrusted bytes. A read past the end yields 0, reads
// nothing and marks the reader failed, so a caller can read a whole record
// and check Ok() once.
class LeReader
{
public:
    LeReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0)
    {
    }

    size_t Position() const { return m_pos; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_pos; }
    bool Ok() const { return !m_failed; }
    const uint8_t* Here() const { return m_data + m_pos; }

    // True when n more bytes are there; otherwise marks the reader failed.
    bool Need(size_t n)
    {
        if (m_failed || n > Remaining())
        {
            m_failed = true;
            return false;
        }
        return true;
    }

    bool Seek(size_t pos)
    {
        if (pos > m_size)
        {
            m_failed = true;
            return false;
        }
        m_pos = pos;
        return true;
    }

    bool Skip(size_t n)
    {
        if (!Need(n))
            return false;
        m_pos += n;
        return true;
    }

    bool Bytes(void* out, size_t n)
    {
        if (!Need(n))
        {
            if (n != 0)
                std::memset(out, 0, n);
            return false;
        }
        if (n != 0)
            std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }

    uint8_t U8() { return Need(1) ? m_data[m_pos++] : 0; }
    uint16_t U16() { return Take<uint16_t, 2>(ReadLe16); }
    uint32_t U32() { return Take<uint32_t, 4>(ReadLe32); }
    uint64_t U64() { return Take<uint64_t, 8>(ReadLe64); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() { return Take<float, 4>(ReadLeF32); }

private:
    template <typename T, size_t N, typename F>
    T Take(F read)
    {
        if (!Need(N))
            return T{};
        const T v = read(m_data + m_pos);
        m_pos += N;
        return v;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

} // namespace crt
