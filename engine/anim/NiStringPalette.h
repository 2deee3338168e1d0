#pragma once

// A block of zero-terminated strings referred to by byte offset. Sequences
// of older files stored their target names as offsets into such a palette;
// it is read only to turn those offsets back into names.

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

#include <cstdint>

class NiStringPalette : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    static constexpr uint32_t INVALID_OFFSET = 0xFFFFFFFF;

    NiStringPalette() = default;
    ~NiStringPalette() override;

    // Appends the text (with its terminator) and answers its offset.
    uint32_t AddString(const char* pcText);
    // The text at an offset; empty for an offset outside the used bytes or
    // a text whose terminator does not lie inside them.
    const char* GetString(uint32_t uiOffset) const;

    uint32_t GetAllocatedSize() const { return m_uiAllocatedSize; }
    uint32_t GetUsedSize() const { return m_uiUsedSize; }
    // Grows the buffer to at least the size (used bytes are kept).
    void Reserve(uint32_t uiSize);

protected:
    char* m_pcBuffer = nullptr;
    uint32_t m_uiAllocatedSize = 0;
    uint32_t m_uiUsedSize = 0;
};
NiSmartPointer(NiStringPalette);
