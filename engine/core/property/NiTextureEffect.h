#pragma once

// A dynamic effect that projects a texture. The effect state sorts texture
// effects by their kind; the projection itself is built on this class.

#include <cstdint>

#include "engine/core/property/NiDynamicEffect.h"
#include "engine/core/scene/NiRenderer.h"

class NiTextureEffect : public NiDynamicEffect
{
    NiDeclareRTTI;

public:
    enum TextureType : uint32_t
    {
        PROJECTED_LIGHT = 0,
        PROJECTED_SHADOW = 1,
        ENVIRONMENT_MAP = 2,
        FOG_MAP = 3,
        TEXTURE_TYPE_MAX = 4
    };

    NiTextureEffect() { m_ucEffectType = TEXTURE_EFFECT; }
    ~NiTextureEffect() override { NiRenderer::PurgeEffectStatic(this); }

    TextureType GetTextureType() const { return m_eTextureType; }
    void SetTextureType(TextureType eType) { m_eTextureType = eType; }

protected:
    TextureType m_eTextureType = PROJECTED_LIGHT;
};

using NiTextureEffectPtr = NiPointer<NiTextureEffect>;
