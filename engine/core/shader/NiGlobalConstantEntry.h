#pragma once

// One named global shader constant: its type code and an owned data block.
// The block only grows: a smaller later value is written over the start of
// the larger block and the recorded size stays at the larger capacity.

#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiFixedString.h"

class NiGlobalConstantEntry : public NiRefObject
{
public:
    NiGlobalConstantEntry(const NiFixedString& kName, uint32_t uiType);
    ~NiGlobalConstantEntry() override;

    NiGlobalConstantEntry(const NiGlobalConstantEntry&) = delete;
    NiGlobalConstantEntry& operator=(const NiGlobalConstantEntry&) = delete;

    const NiFixedString& GetName() const { return m_kName; }
    uint32_t GetType() const { return m_uiType; }
    uint32_t GetDataSize() const { return m_uiDataSize; }
    const void* GetData() const { return m_pvData; }

    // Grows the block to at least uiSize bytes (never shrinks), then copies
    // uiSize bytes from pvSource when it is given.
    void SetData(uint32_t uiSize, const void* pvSource);

private:
    NiFixedString m_kName;
    uint32_t m_uiType;
    uint32_t m_uiDataSize = 0;
    void* m_pvData = nullptr;
};

using NiGlobalConstantEntryPtr = NiPointer<NiGlobalConstantEntry>;
