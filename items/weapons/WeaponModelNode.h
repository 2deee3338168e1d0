#pragma once
// A cached sword model that swords use: the model cache counts its users and
// releases models nobody uses. The cache itself is added with the model
// loading; a sword only gives its models back.
#include <cstdint>

#include "engine/core/scene/NiNode.h"

class CWeaponModelNode : public NiNode
{
public:
    void AddUse() { ++m_uiUseCount; }
    void ReleaseUse()
    {
        if (m_uiUseCount)
            --m_uiUseCount;
    }
    uint32_t GetUseCount() const { return m_uiUseCount; }

private:
    uint32_t m_uiUseCount = 0;
};
