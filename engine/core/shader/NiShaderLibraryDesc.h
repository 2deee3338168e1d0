#pragma once

// The description of a whole shader library: its requirements (widened by
// the library as it adds shaders) and the descriptions of the shaders it
// can make, in the order added, each held by a counted reference.

#include <cstdint>

#include "engine/core/shader/NiShaderDesc.h"
#include "engine/core/shader/NiShaderRequirementDesc.h"
#include "engine/core/system/NiTArray.h"

class NiShaderLibraryDesc : public NiShaderRequirementDesc
{
public:
    NiShaderLibraryDesc() = default;
    ~NiShaderLibraryDesc() override = default;

    // Appends with a reference; false for null or when the list is full.
    bool AddShaderDesc(NiShaderDesc* pkDesc);
    uint16_t GetNumShaderDescs() const { return m_kShaderDescs.GetSize(); }
    // The description at the index, or null at or past the count.
    NiShaderDesc* GetShaderDesc(uint32_t uiIndex) const;
    // The first description of that name (exact text), or null.
    NiShaderDesc* FindShaderDesc(const char* pcName) const;

private:
    NiTObjectArray<NiShaderDescPtr> m_kShaderDescs{0, 1};
};

using NiShaderLibraryDescPtr = NiPointer<NiShaderLibraryDesc>;
