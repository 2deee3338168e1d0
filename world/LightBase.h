#pragma once
// The game's wrapper around an engine light: the light manager talks to the
// lights it manages through it. Type codes: 1 ambient, 2 directional, 4
// point, 8 spot; bit 0 picks the ambient wrappers.
#include <cstdint>

#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/property/NiLight.h"

class CLightBase
{
public:
    enum : uint32_t
    {
        TYPE_AMBIENT = 1,
        TYPE_DIRECTIONAL = 2,
        TYPE_POINT = 4,
        TYPE_SPOT = 8,
    };

    CLightBase(uint32_t uiType, NiLight* pkLight) : m_spLight(pkLight), m_uiType(uiType) {}
    virtual ~CLightBase() { m_uiType = 0; }
    CLightBase(const CLightBase&) = delete;
    CLightBase& operator=(const CLightBase&) = delete;

    virtual void Update() {}
    virtual NiLight* GetLight() const { return m_spLight; }
    virtual uint32_t GetType() const { return m_uiType; }
    virtual const NiColor& GetDiffuseColor() const { return m_spLight->GetDiffuseColor(); }
    virtual void SetDiffuseColor(const NiColor& k) { m_spLight->SetDiffuseColor(k); }
    virtual const NiColor& GetAmbientColor() const { return m_spLight->GetAmbientColor(); }
    virtual void SetAmbientColor(const NiColor& k) { m_spLight->SetAmbientColor(k); }
    virtual const NiMatrix3& GetRotate() const { return m_spLight->GetRotate(); }
    virtual void SetRotate(const NiMatrix3& k) { m_spLight->SetRotate(k); }
    virtual float GetDimmer() const { return m_spLight->GetDimmer(); }

protected:
    NiLightPtr m_spLight;
    uint32_t m_uiType;
};
