#pragma once
// A renderer for tests: installs itself as the engine-wide renderer while it
// lives, records every purge and draw it is asked for, and answers the
// capability flags the test sets. Header-only, so any test program that
// links the engine core can use it.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/property/NiRenderedTexture.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/scene/NiRenderer.h"

namespace vytest
{

class FakeRenderer : public NiRenderer
{
public:
    FakeRenderer() { ms_pkRenderer = this; }
    ~FakeRenderer() override
    {
        if (ms_pkRenderer == this)
            ms_pkRenderer = nullptr;
    }

    void PurgeMaterial(NiProperty* pkMaterial) override { m_kMaterials.push_back(pkMaterial); }
    void PurgeEffect(NiDynamicEffect* pkEffect) override { m_kEffects.push_back(pkEffect); }
    void PurgeGeometryData(NiGeometryData* pkData) override { m_kGeometryData.push_back(pkData); }
    void PurgeSkinPartitionRendererData(NiSkinPartition* pkPartition) override
    {
        m_kSkinPartitions.push_back(pkPartition);
    }
    void PurgeSkinInstance(NiSkinInstance* pkSkin) override { m_kSkinInstances.push_back(pkSkin); }
    uint32_t GetFlags() const override { return m_uiFlags; }

    // Texture data: each request is counted; a test may refuse them all.
    // An accepted request gives the texture a renderer data of its own.
    bool CreateSourceTextureRendererData(NiSourceTexture* pkTexture) override
    {
        return MakeTextureData(pkTexture);
    }
    bool CreateRenderedTextureRendererData(NiRenderedTexture* pkTexture, uint32_t) override
    {
        return MakeTextureData(pkTexture);
    }
    bool CreateRenderedCubeMapRendererData(NiRenderedCubeMap* pkTexture) override
    {
        return MakeTextureData(pkTexture);
    }
    bool CreateDynamicTextureRendererData(NiDynamicTexture* pkTexture) override
    {
        return MakeTextureData(pkTexture);
    }

    void Do_BatchRenderShape(NiTriShape* pkShape) override { Record("shape", pkShape); }
    void Do_BatchRenderStrips(NiTriStrips* pkStrips) override { Record("strips", pkStrips); }
    void Do_RenderPoints(NiParticles* pkParticles) override { Record("points", pkParticles); }
    void Do_RenderLines(NiLines* pkLines) override { Record("lines", pkLines); }

    // Frames and batches: a test says whether a frame is being drawn (and
    // a render-target group used, as batches ask).
    bool IsInsideFrame() const override { return m_bInsideFrame; }
    bool CanUseGroup() const override { return m_bInsideFrame; }
    void Do_BeginBatch(NiPropertyState* pkProperties, NiDynamicEffectState* pkEffects) override
    {
        NiRenderer::Do_BeginBatch(pkProperties, pkEffects);
        Record("begin batch", nullptr);
    }
    void Do_EndBatch() override { Record("end batch", nullptr); }
    void Do_SetScreenSpaceCameraData(const NiRect* pkViewport) override
    {
        Record("screen space", pkViewport);
    }

    // One draw: its kind, the object and the states current at the call.
    struct Draw
    {
        std::string kKind;
        const void* pvObject;
        NiPropertyState* pkProperties;
        NiDynamicEffectState* pkEffects;
    };

    uint32_t m_uiFlags = 0;
    bool m_bInsideFrame = false;
    bool m_bRefuseTextures = false;
    uint32_t m_uiTextureRequests = 0;
    std::vector<NiProperty*> m_kMaterials;
    std::vector<NiDynamicEffect*> m_kEffects;
    std::vector<NiGeometryData*> m_kGeometryData;
    std::vector<NiSkinPartition*> m_kSkinPartitions;
    std::vector<NiSkinInstance*> m_kSkinInstances;
    std::vector<Draw> m_kDraws;

private:
    bool MakeTextureData(NiTexture* pkTexture)
    {
        m_uiTextureRequests++;
        if (m_bRefuseTextures)
            return false;
        pkTexture->SetRendererData(new NiTexture::RendererData);
        return true;
    }
    void Record(const char* pcKind, const void* pvObject)
    {
        m_kDraws.push_back({pcKind, pvObject, GetCurrentPropertyState(), GetCurrentEffectState()});
    }
};

} // namespace vytest
