#pragma once

// What the renderer draws with when a geometry has no usable shader: the
// geometry untextured, in a bright colour chosen anew for every draw and
// shifted by up to a tenth of its bounding radius along each axis, so that
// it flickers and shakes and cannot be missed.

#include "engine/shader/NiD3DShader.h"

class NiDX9ErrorShader : public NiD3DShader
{
    NiDeclareRTTI;

public:
    // One pass with one untextured stage taking the texture factor.
    NiDX9ErrorShader();
    ~NiDX9ErrorShader() override;

    // The base initialisation, then the declaration of positions alone.
    bool Initialize() override;
    // A new random colour into the pass's texture factor, then the base.
    uint32_t UpdatePipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                            NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                            const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                            const NiBound& kWorldBound) override;
    // The base with the world transform moved at random.
    uint32_t SetupTransformations(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                  const NiSkinPartition::Partition* pkPartition,
                                  NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                                  const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                                  const NiBound& kWorldBound) override;

    // The colour of the last draw (A8R8G8B8).
    uint32_t GetLastColor() const { return m_uiLastColor; }

private:
    uint32_t m_uiLastColor = 0;
};
