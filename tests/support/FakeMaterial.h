#pragma once
// A material and a shader for tests. The material hands out one shader per
// request it is asked to answer as not current, counts its calls, and can
// be told to refuse making shaders; the shader counts its set-ups.
// Header-only, so any test program that links the engine core can use it.

#include <cstdint>

#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/geometry/NiShader.h"

namespace vytest
{

class FakeShader : public NiShader
{
public:
    bool SetupGeometry(NiGeometry* pkGeometry) override
    {
        m_uiSetups++;
        m_pkLastGeometry = pkGeometry;
        return true;
    }
    uint32_t m_uiSetups = 0;
    NiGeometry* m_pkLastGeometry = nullptr;
};

class FakeMaterial : public NiMaterial
{
public:
    explicit FakeMaterial(const char* pcName) : NiMaterial(NiFixedString(pcName)) {}

    bool IsShaderCurrent(NiShader* pkShader, NiGeometry*, const NiSkinInstance*,
                         const NiPropertyState*, const NiDynamicEffectState*,
                         uint32_t uiExtraData) override
    {
        m_uiCurrentTests++;
        m_uiLastExtraData = uiExtraData;
        return m_bShadersCurrent && pkShader != nullptr;
    }
    NiShader* GetCurrentShader(NiGeometry*, const NiSkinInstance*, const NiPropertyState*,
                               const NiDynamicEffectState*, uint32_t uiExtraData) override
    {
        m_uiShadersMade++;
        m_uiLastExtraData = uiExtraData;
        if (m_bRefuse)
            return nullptr;
        m_spLastShader = new FakeShader;
        return m_spLastShader;
    }
    // An empty list, or (m_bDefaultInputs) a request for the default
    // inputs of the geometry.
    bool GetVertexInputSemantics(NiGeometry*, uint32_t, NiShaderRegisterEntry* pkEntries) override
    {
        if (pkEntries && m_bDefaultInputs)
        {
            pkEntries[0].m_uiSemanticIndex = NiShaderRegisterEntry::DEFAULT_INPUTS;
            return false;
        }
        if (pkEntries)
            pkEntries[0].m_uiSemanticIndex = NiShaderRegisterEntry::END_OF_LIST;
        return true;
    }
    void UnloadShaders() override
    {
        m_uiUnloads++;
        m_spLastShader = nullptr;
    }

    // Whether IsShaderCurrent answers yes for a shader.
    bool m_bShadersCurrent = true;
    bool m_bRefuse = false;
    bool m_bDefaultInputs = false;
    uint32_t m_uiCurrentTests = 0;
    uint32_t m_uiShadersMade = 0;
    uint32_t m_uiUnloads = 0;
    uint32_t m_uiLastExtraData = 0;
    NiPointer<FakeShader> m_spLastShader;
};

} // namespace vytest
