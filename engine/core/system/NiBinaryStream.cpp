/*
 * Every read and write goes through the function pointers a subclass installs, and the byte count
 * they report is added to the absolute position. The plain-byte overloads pass one component size
 * of 1, which SwapEndian treats as nothing to swap. ReadLine and WriteText work one byte at a time
 * on top of these calls. The protected helpers let a subclass build swapping functions from its
 * raw ones: a read is swapped in place after it arrives, while a write swaps a temporary copy so
 * the caller's buffer is left as it was.
 */
#include "engine/core/system/NiBinaryStream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/system/NiAllocator.h"

uint32_t NiBinaryStream::Read(void* buffer, uint32_t bytes, const uint32_t* componentSizes,
                              uint32_t componentCount)
{
    // With no reader installed, or a request of zero bytes, the call returns 0 and the position
    // does not move.
    if (!m_pfnRead || bytes == 0)
        return 0;
    const uint32_t got = m_pfnRead(this, buffer, bytes, componentSizes, componentCount);
    m_uiAbsoluteCurrentPos += got;
    return got;
}

uint32_t NiBinaryStream::Write(const void* buffer, uint32_t bytes, const uint32_t* componentSizes,
                               uint32_t componentCount)
{
    if (!m_pfnWrite || bytes == 0)
        return 0;
    const uint32_t put = m_pfnWrite(this, buffer, bytes, componentSizes, componentCount);
    m_uiAbsoluteCurrentPos += put;
    return put;
}

uint32_t NiBinaryStream::Read(void* buffer, uint32_t bytes)
{
    const uint32_t one = 1;
    return Read(buffer, bytes, &one, 1);
}

uint32_t NiBinaryStream::Write(const void* buffer, uint32_t bytes)
{
    const uint32_t one = 1;
    return Write(buffer, bytes, &one, 1);
}

uint32_t NiBinaryStream::ReadLine(char* buffer, uint32_t size)
{
    if (!buffer || size < 2)
    {
        if (buffer && size)
            buffer[0] = '\0';
        return 0;
    }
    uint32_t consumed = 0;
    uint32_t stored = 0;
    // One byte is kept for the terminator, so with size 4 at most three characters are stored.
    while (stored < size - 1)
    {
        char c;
        if (Read(&c, 1) != 1)
            break;
        ++consumed;
        // Carriage returns count as consumed but are never stored: "ab\r\n" stores "ab" and
        // returns 4.
        if (c == '\r')
            continue;
        if (c == '\n')
            break;
        buffer[stored++] = c;
    }
    buffer[stored] = '\0';
    return consumed;
}

uint32_t NiBinaryStream::WriteText(const char* text)
{
    uint32_t written = 0;
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p)
        written += Write(p, 1);
    return written;
}

void NiBinaryStream::SwapEndian(void* data, uint32_t bytes, const uint32_t* componentSizes,
                                uint32_t componentCount)
{
    if (!data || !componentSizes || componentCount == 0)
        return;
    if (componentCount == 1 && componentSizes[0] == 1)
        return;
    uint8_t* p = static_cast<uint8_t*>(data);
    uint32_t offset = 0;
    // Records whether any nonzero size was met in the current pass over the pattern; it is reset
    // each time i wraps back to 0.
    bool progress = false;
    for (uint32_t i = 0; offset < bytes; i = (i + 1) % componentCount)
    {
        const uint32_t size = componentSizes[i];
        if (i == 0)
            progress = false;
        if (size == 0)
        {
            // A pattern of only empty components would never advance.
            if (i + 1 == componentCount && !progress)
                return;
            continue;
        }
        progress = true;
        // A trailing partial component is left as it is: sizes {4} over 6 bytes swap bytes 0 to 3
        // and then stop.
        if (offset + size > bytes)
            return;
        if (size == 2 || size == 4 || size == 8)
            std::reverse(p + offset, p + offset + size);
        offset += size;
    }
}

uint32_t NiBinaryStream::SwapAfterRead(uint32_t got, void* buffer, const uint32_t* sizes,
                                       uint32_t count)
{
    SwapEndian(buffer, got, sizes, count);
    return got;
}

uint32_t NiBinaryStream::WriteSwapped(NiBinaryStream* stream, WriteFunc raw, const void* buffer,
                                      uint32_t bytes, const uint32_t* sizes, uint32_t count)
{
    // If the allocation fails, nothing is written and 0 is returned.
    void* copy = NiAlloc(bytes);
    if (!copy)
        return 0;
    std::memcpy(copy, buffer, bytes);
    SwapEndian(copy, bytes, sizes, count);
    const uint32_t put = raw(stream, copy, bytes, sizes, count);
    NiFree(copy);
    return put;
}
