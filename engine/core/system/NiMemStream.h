#pragma once
// A stream over a memory buffer: either a caller's read-only buffer or a
// growing buffer of its own.  Positions are valid in [0, data size]; a read
// at or past the end copies nothing and reports a short read.
#include <cstdint>

#include "engine/core/system/NiBinaryStream.h"

class NiMemStream : public NiBinaryStream
{
public:
    static constexpr uint32_t INITIAL_CAPACITY = 1024;
    static constexpr uint32_t GROWTH_CAP = 0x2000000; // 32 MiB

    // (capacity, bytes to write, free bytes) -> new capacity.
    using GrowFunc = uint32_t (*)(uint32_t capacity, uint32_t request, uint32_t freeBytes);

    // A growing stream of 1024 bytes.
    NiMemStream();
    // Over a caller's buffer: read-only, never freed by the stream.
    NiMemStream(const void* buffer, uint32_t size);
    ~NiMemStream() override;

    bool IsGood() const override { return m_pBuffer != nullptr || m_uiSize == 0; }
    void Seek(int32_t offset) override;
    void SetEndianSwap(bool swap) override;

    // Hands the buffer to the caller (to free with NiFree); the stream no
    // longer frees it.
    void* DetachBuffer();
    const void* Str() const { return m_pBuffer; }
    uint32_t GetSize() const { return m_uiSize; }
    uint32_t GetCapacity() const { return m_uiAllocSize; }
    bool IsExternal() const { return m_bExternal; }

    static uint32_t DefaultGrowFunc(uint32_t capacity, uint32_t request, uint32_t freeBytes);

private:
    static uint32_t MemRead(NiBinaryStream* stream, void* buffer, uint32_t bytes, const uint32_t*,
                            uint32_t);
    static uint32_t MemWrite(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                             const uint32_t*, uint32_t);
    static uint32_t MemReadSwap(NiBinaryStream* stream, void* buffer, uint32_t bytes,
                                const uint32_t* sizes, uint32_t count);
    static uint32_t MemWriteSwap(NiBinaryStream* stream, const void* buffer, uint32_t bytes,
                                 const uint32_t* sizes, uint32_t count);

    char* m_pBuffer = nullptr;
    uint32_t m_uiPos = 0;
    uint32_t m_uiSize = 0;
    uint32_t m_uiAllocSize = 0;
    bool m_bExternal = false;
    bool m_bDetached = false;
};
