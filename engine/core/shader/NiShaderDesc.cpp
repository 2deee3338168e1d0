/*
 * Holds a shader's implementation requirement descriptions in an array indexed by implementation
 * and its attribute descriptions in a list. Attributes are walked by calling GetFirstAttribute,
 * which resets the shared iterator, then GetNextAttribute with the same kPos until null. Null
 * attributes are never added.
 */
#include "engine/core/shader/NiShaderDesc.h"

NiShaderDesc::~NiShaderDesc()
{
    m_kImplementations.RemoveAll();
    m_kAttributes.RemoveAll();
}

bool NiShaderDesc::SetImplementationDesc(uint32_t uiIndex, NiShaderRequirementDesc* pkDesc)
{
    if (uiIndex >= m_kImplementations.GetAllocatedSize())
    {
        // Grow to the index plus the growth step of one.
        if (!m_kImplementations.SetSize(uiIndex + 1))
            return false;
    }
    return m_kImplementations.SetAt(uiIndex, pkDesc);
}

NiShaderRequirementDesc* NiShaderDesc::GetImplementationDesc(uint32_t uiIndex) const
{
    if (uiIndex >= m_kImplementations.GetSize())
        return nullptr;
    return m_kImplementations[uiIndex];
}

void NiShaderDesc::AddAttribute(NiShaderAttributeDesc* pkAttribute)
{
    if (pkAttribute)
        m_kAttributes.AddTail(pkAttribute);
}

NiShaderAttributeDesc* NiShaderDesc::GetFirstAttribute(NiTListIterator& kPos) const
{
    kPos = m_kAttributes.GetHeadPos();
    return GetNextAttribute(kPos);
}

NiShaderAttributeDesc* NiShaderDesc::GetNextAttribute(NiTListIterator& kPos) const
{
    // A null position marks the end of the list; GetNext returns the current element and advances
    // kPos.
    if (!kPos)
        return nullptr;
    return m_kAttributes.GetNext(kPos);
}
