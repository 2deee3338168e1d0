/*
 * Keeps the shader descriptions in one array. Lookups run bounds-checked by index or linearly by
 * name.
 */
#include "engine/core/shader/NiShaderLibraryDesc.h"

#include <cstring>

bool NiShaderLibraryDesc::AddShaderDesc(NiShaderDesc* pkDesc)
{
    if (!pkDesc)
        return false;
    // The array's Add reports failure with a negative index, which becomes false here.
    return m_kShaderDescs.Add(pkDesc) >= 0;
}

NiShaderDesc* NiShaderLibraryDesc::GetShaderDesc(uint32_t uiIndex) const
{
    if (uiIndex >= m_kShaderDescs.GetSize())
        return nullptr;
    return m_kShaderDescs[uiIndex];
}

NiShaderDesc* NiShaderLibraryDesc::FindShaderDesc(const char* pcName) const
{
    if (!pcName)
        return nullptr;
    for (uint32_t i = 0; i < m_kShaderDescs.GetSize(); ++i)
    {
        NiShaderDesc* pkDesc = m_kShaderDescs[i];
        // Entries that are null or unnamed are skipped. With duplicate names, the lowest index
        // wins.
        if (pkDesc && pkDesc->GetName() && std::strcmp(pkDesc->GetName(), pcName) == 0)
            return pkDesc;
    }
    return nullptr;
}
