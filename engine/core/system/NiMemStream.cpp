/*
 * Reads and writes a memory buffer through the read and write function pointers that the base
 * stream calls; SetEndianSwap switches them to forms that swap each element. An owned buffer grows
 * on writes past its capacity, while an external or detached buffer refuses all writes. m_uiPos is
 * the cursor, m_uiSize the end of written data and m_uiAllocSize the capacity.
 */
#include "engine/core/system/NiMemStream.h"

#include <cstring>

#include "engine/core/system/NiAllocator.h"

NiMemStream::NiMemStream()
{
    m_pfnRead = &MemRead;
    m_pfnWrite = &MemWrite;
    m_pBuffer = static_cast<char*>(NiAlloc(INITIAL_CAPACITY));
    // A failed allocation leaves capacity 0, and the first write then allocates through the growth
    // path.
    m_uiAllocSize = m_pBuffer ? INITIAL_CAPACITY : 0;
}

NiMemStream::NiMemStream(const void* buffer, uint32_t size)
{
    m_pfnRead = &MemRead;
    m_pfnWrite = &MemWrite;
    m_pBuffer = static_cast<char*>(const_cast<void*>(buffer));
    // A null buffer gives an empty stream, which still counts as good.
    m_uiSize = m_uiAllocSize = buffer ? size : 0;
    m_bExternal = true;
}

NiMemStream::~NiMemStream()
{
    if (!m_bExternal && !m_bDetached)
        NiFree(m_pBuffer);
}

void NiMemStream::Seek(int32_t offset)
{
    // Computed in 64 bits so a negative or huge result cannot wrap. A target outside [0, data
    // size] leaves the position unchanged, e.g. position 10 with offset -15.
    const int64_t target = int64_t(m_uiPos) + offset;
    if (target < 0 || target > int64_t(m_uiSize))
        return;
    m_uiPos = static_cast<uint32_t>(target);
    m_uiAbsoluteCurrentPos = m_uiPos;
}

void NiMemStream::SetEndianSwap(bool swap)
{
    m_pfnRead = swap ? &MemReadSwap : &MemRead;
    m_pfnWrite = swap ? &MemWriteSwap : &MemWrite;
}

void* NiMemStream::DetachBuffer()
{
    // From here on writes return 0 and the destructor leaves the buffer alone.
    m_bDetached = true;
    return m_pBuffer;
}

uint32_t NiMemStream::DefaultGrowFunc(uint32_t capacity, uint32_t request, uint32_t freeBytes)
{
    const uint64_t position = uint64_t(capacity) - freeBytes;
    uint64_t grown;
    // Capacity minus free bytes is the write position. A request larger than capacity plus free
    // bytes gets exactly position plus request; otherwise the capacity doubles. At capacity 1024
    // and position 1000, 100 bytes give 2048 and 5000 bytes give 6000.
    if (uint64_t(request) > uint64_t(capacity) + freeBytes)
        grown = position + request;
    else
        grown = uint64_t(capacity) * 2;
    // Growth of more than 32 MiB is cut to 32 MiB more when the shortfall itself is under 32 MiB.
    if (grown - capacity > GROWTH_CAP && request - freeBytes < GROWTH_CAP)
        grown = uint64_t(capacity) + GROWTH_CAP;
    return grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(grown);
}

uint32_t NiMemStream::MemRead(NiBinaryStream* base, void* buffer, uint32_t bytes, const uint32_t*,
                              uint32_t)
{
    auto* stream = static_cast<NiMemStream*>(base);
    if (!buffer || stream->m_uiPos >= stream->m_uiSize)
        return 0;
    const uint32_t left = stream->m_uiSize - stream->m_uiPos;
    const uint32_t take = bytes < left ? bytes : left;
    std::memcpy(buffer, stream->m_pBuffer + stream->m_uiPos, take);
    stream->m_uiPos += take;
    return take;
}

uint32_t NiMemStream::MemWrite(NiBinaryStream* base, const void* buffer, uint32_t bytes,
                               const uint32_t*, uint32_t)
{
    auto* stream = static_cast<NiMemStream*>(base);
    if (stream->m_bExternal || stream->m_bDetached || !buffer)
        return 0;
    const uint32_t freeBytes = stream->m_uiAllocSize - stream->m_uiPos;
    if (freeBytes < bytes)
    {
        // An end past 4 GiB does not fit the 32-bit sizes, so the write is refused.
        if (uint64_t(stream->m_uiPos) + bytes > 0xFFFFFFFFu)
            return 0;
        uint32_t capacity = DefaultGrowFunc(stream->m_uiAllocSize, bytes, freeBytes);
        if (capacity < stream->m_uiPos + bytes)
            capacity = stream->m_uiPos + bytes;
        char* fresh = static_cast<char*>(NiAlloc(capacity));
        if (!fresh)
            return 0;
        // Only the written data is copied; bytes past m_uiSize carry no content.
        if (stream->m_uiSize)
            std::memcpy(fresh, stream->m_pBuffer, stream->m_uiSize);
        NiFree(stream->m_pBuffer);
        stream->m_pBuffer = fresh;
        stream->m_uiAllocSize = capacity;
    }
    std::memcpy(stream->m_pBuffer + stream->m_uiPos, buffer, bytes);
    stream->m_uiPos += bytes;
    // Overwriting inside the data keeps its size; only writing past the end extends it.
    if (stream->m_uiPos > stream->m_uiSize)
        stream->m_uiSize = stream->m_uiPos;
    return bytes;
}

uint32_t NiMemStream::MemReadSwap(NiBinaryStream* stream, void* buffer, uint32_t bytes,
                                  const uint32_t* sizes, uint32_t count)
{
    return SwapAfterRead(MemRead(stream, buffer, bytes, sizes, count), buffer, sizes, count);
}

uint32_t NiMemStream::MemWriteSwap(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                                   const uint32_t* sizes, uint32_t count)
{
    return WriteSwapped(stream, &MemWrite, buffer, bytes, sizes, count);
}
