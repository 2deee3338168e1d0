#pragma once

// The description of one shader a library can make: its requirements, the
// number of implementations with one description each (indexed by
// implementation number), and its tunable attributes in the order added.
// Implementation descriptions are held by counted reference, so a
// description that the library also keeps elsewhere (a technique's) is freed
// exactly once, by whichever holder lets go last.

#include <cstdint>

#include "engine/core/shader/NiShaderAttributeDesc.h"
#include "engine/core/shader/NiShaderRequirementDesc.h"
#include "engine/core/system/NiTArray.h"
#include "engine/core/system/NiTList.h"

class NiShaderDesc : public NiShaderRequirementDesc
{
public:
    NiShaderDesc() = default;
    ~NiShaderDesc() override;

    void SetNumberOfImplementations(uint32_t uiCount) { m_uiImplementations = uiCount; }
    uint32_t GetNumberOfImplementations() const { return m_uiImplementations; }

    // Stores the description at the implementation number, growing the
    // slots as needed; a replaced description loses this holder's
    // reference. False for an index beyond what the slots can hold.
    bool SetImplementationDesc(uint32_t uiIndex, NiShaderRequirementDesc* pkDesc);
    // The description at the index, or null when none is stored there.
    NiShaderRequirementDesc* GetImplementationDesc(uint32_t uiIndex) const;

    // Appends with a reference; null does nothing.
    void AddAttribute(NiShaderAttributeDesc* pkAttribute);
    uint32_t GetNumberOfAttributes() const { return m_kAttributes.GetSize(); }
    // Walk over the attributes in the order added; null after the last.
    NiShaderAttributeDesc* GetFirstAttribute(NiTListIterator& kPos) const;
    NiShaderAttributeDesc* GetNextAttribute(NiTListIterator& kPos) const;

private:
    uint32_t m_uiImplementations = 0;
    NiTObjectArray<NiShaderRequirementDescPtr> m_kImplementations{0, 1};
    NiTObjectList<NiShaderAttributeDescPtr> m_kAttributes;
};

using NiShaderDescPtr = NiPointer<NiShaderDesc>;
