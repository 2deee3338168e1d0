#pragma once

// The fixed-function shader: what draws every geometry without a
// programmable shader. For each draw it rebuilds its passes from the
// geometry's texturing property (base, dark, detail and glow maps, decals)
// and its alpha and vertex-colour state, fitting the texture stages into
// as few passes as the device's stage and texture limits allow and
// blending later passes onto earlier ones.

#include <cstdint>
#include <vector>

#include "engine/core/property/NiTexturingProperty.h"
#include "engine/shader/NiD3DShader.h"

class NiD3DTextureStage;
class NiDynamicEffectState;
class NiTextureEffect;

class NiD3DDefaultShader : public NiD3DShader
{
    NiDeclareRTTI;

public:
    NiD3DDefaultShader();
    ~NiD3DDefaultShader() override;

    // The base initialisation, then the device's texture-operation
    // capabilities (blend-texture-alpha, the bump operation).
    bool Initialize() override;
    // The property state and the lights are applied; the lighting state is
    // remembered.
    uint32_t PreProcessPipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                                const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                                const NiBound& kWorldBound) override;
    // The passes built anew for this draw; 0xFFFFFFFF (no passes) without
    // buffers to draw.
    uint32_t UpdatePipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                            NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                            const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                            const NiBound& kWorldBound) override;
    uint32_t PostProcessPipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                 NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                                 const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                                 const NiBound& kWorldBound) override;

    // A frame begins: nothing kept from the effects of the last one (an
    // effect state's address may be reused by a new state).
    void ResetFrame();

    bool GetBlendTextureAlpha() const { return m_uiBlendTextureAlpha != 0; }
    uint32_t GetBumpOperation() const { return m_uiBumpOp; }

private:
    using Map = NiTexturingProperty::Map;

    // What the construction reads from the draw's states.
    struct Inputs
    {
        const NiTexturingProperty* m_pkTexturing = nullptr;
        const Map* m_pkBase = nullptr;
        const Map* m_pkDark = nullptr;
        const Map* m_pkDetail = nullptr;
        const Map* m_pkGlow = nullptr;
        std::vector<const Map*> m_kDecals;
        uint32_t m_uiApplyMode = 0;
        bool m_bAlphaBlended = false;
        bool m_bAlphaTested = false;
        uint32_t m_uiAlphaSource = 0;
        bool m_bBaseAlphaNeeded = false;
        bool m_bBlendVertexAlpha = false;
        bool m_bFog = false;
    };

    uint32_t ConstructPipeline(NiGeometry* pkGeometry, NiGeometryRendererData* pkBuffers,
                               const NiPropertyState* pkState);
    void CollectEffects(const NiDynamicEffectState* pkEffects);

    // Pass primitives.
    bool NewPass(uint32_t uiSrc, uint32_t uiDest, bool bEndWithBaseAlpha, bool bVertexAlpha);
    void EndPass();
    bool HasRoom(bool bTextured) const;
    uint32_t OpenPassStages() const;
    NiD3DTextureStage* AddStage(const Map* pkMap);
    uint32_t CoordinateIndex(const Map* pkMap) const;

    // The effect arrays (kept while the effect state stays the same).
    std::vector<NiTextureEffect*> m_kClippedLights;
    std::vector<NiTextureEffect*> m_kUnclippedLights;
    std::vector<NiTextureEffect*> m_kClippedShadows;
    std::vector<NiTextureEffect*> m_kUnclippedShadows;
    std::vector<NiTextureEffect*> m_kEnvironmentMaps;
    std::vector<NiTextureEffect*> m_kFogMaps;
    const NiDynamicEffectState* m_pkLastEffects = nullptr;

    // The pass being built.
    NiD3DPassPtr m_spOpenPass;
    const Map* m_pkOpenBase = nullptr;
    bool m_bEndWithBaseAlpha = false;
    bool m_bVertexAlphaPending = false;
    uint32_t m_uiHighestCoordinate = 0;
    uint32_t m_uiStagesLeft = 0;
    uint32_t m_uiTexturesLeft = 0;
    std::vector<uint32_t> m_kPassBlends;

    uint32_t m_uiSavedLighting = 0;
    uint32_t m_uiBlendTextureAlpha = 0;
    uint32_t m_uiBumpOp = 1;
    uint32_t m_uiDecalBlending = 1;
};
