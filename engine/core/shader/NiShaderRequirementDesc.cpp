/*
 * Routes each kind of version through Widen, which stretches the matching min/max pair. The pair
 * starts as 0xFFFFFFFF and 0, so the first version becomes both bounds.
 */
#include "engine/core/shader/NiShaderRequirementDesc.h"

// Both tests can fire on the first call. For example, with the pair starting empty, adding 5 gives
// min 5 and max 5; adding 3 next gives min 3 and max 5.
void NiShaderRequirementDesc::Widen(uint32_t& uiMin, uint32_t& uiMax, uint32_t uiVersion)
{
    if (uiVersion < uiMin)
        uiMin = uiVersion;
    if (uiVersion > uiMax)
        uiMax = uiVersion;
}

void NiShaderRequirementDesc::AddVertexShaderVersion(uint32_t uiVersion)
{
    Widen(m_uiMinVertex, m_uiMaxVertex, uiVersion);
}

void NiShaderRequirementDesc::AddGeometryShaderVersion(uint32_t uiVersion)
{
    Widen(m_uiMinGeometry, m_uiMaxGeometry, uiVersion);
}

void NiShaderRequirementDesc::AddPixelShaderVersion(uint32_t uiVersion)
{
    Widen(m_uiMinPixel, m_uiMaxPixel, uiVersion);
}

void NiShaderRequirementDesc::AddUserDefinedVersion(uint32_t uiVersion)
{
    Widen(m_uiMinUser, m_uiMaxUser, uiVersion);
}
