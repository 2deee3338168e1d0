#pragma once

// The simplest material: every geometry that uses it is drawn with one
// named shader from the engine-wide shader factory. The material's own name
// is the shader's name, so the material registry finds it by shader name.

#include <cstdint>

#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/geometry/NiShader.h"

class NiShaderDesc;
class NiShaderLibrary;

class NiSingleShaderMaterial : public NiMaterial
{
    NiDeclareRTTI;

public:
    // The material registered under the shader's name, else a new one
    // holding the shader (initialised when it was not). Null for null.
    static NiSingleShaderMaterial* Create(NiShader* pkShader, bool bKeepShader);
    // The material registered under the name, else a new one without a
    // shader; with bLoad the factory is asked once for the shader so that
    // it loads it.
    static NiSingleShaderMaterial* Create(const char* pcShaderName, bool bLoad);

    ~NiSingleShaderMaterial() override;

    bool IsShaderCurrent(NiShader* pkShader, NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                         const NiPropertyState* pkState, const NiDynamicEffectState* pkEffects,
                         uint32_t uiMaterialExtraData) override;
    // The cached shader when it is the requested implementation (or the
    // factory's default one for -1), else the factory's answer.
    NiShader* GetCurrentShader(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                               const NiPropertyState* pkState,
                               const NiDynamicEffectState* pkEffects,
                               uint32_t uiMaterialExtraData) override;
    bool GetVertexInputSemantics(NiGeometry* pkGeometry, uint32_t uiMaterialExtraData,
                                 NiShaderRegisterEntry* pkSemantics) override;
    // Drops the cached shader unless the material keeps it.
    void UnloadShaders() override;

    const NiFixedString& GetShaderName() const { return m_kShaderName; }
    NiShader* GetCachedShader() const { return m_spCachedShader; }
    void SetCachedShader(NiShader* pkShader) { m_spCachedShader = pkShader; }
    bool GetKeepShader() const { return m_bKeepShader; }

protected:
    NiSingleShaderMaterial(const NiFixedString& kName, bool bKeepShader);

    // Steps 1 and 2 of choosing the shader, without initialising it.
    NiShader* FindShader(uint32_t uiImplementation);

    NiFixedString m_kShaderName;
    NiShaderPtr m_spCachedShader;
    bool m_bKeepShader = false;
};

using NiSingleShaderMaterialPtr = NiPointer<NiSingleShaderMaterial>;

// The engine-wide library that offers one single-shader material per shader
// description of the factory's shader libraries.
class NiSingleShaderMaterialLibrary : public NiMaterialLibrary
{
public:
    NiSingleShaderMaterialLibrary() = default;

    const char* GetName() const { return "NiSingleShaderMaterialLibrary"; }

    NiMaterial* GetMaterial(const NiFixedString& kName) override;
    // The number of shader descriptions over the factory's libraries; 0
    // without a factory.
    uint32_t GetMaterialCount() const override;
    // The name of the description at the overall index; null beyond.
    const char* GetMaterialName(uint32_t uiIndex) const override;
    // A walk over the same descriptions; null at the end, and null without
    // a factory.
    NiShaderDesc* GetFirstMaterialDesc();
    NiShaderDesc* GetNextMaterialDesc();

    // The library made by the main library's start-up, or null.
    static NiSingleShaderMaterialLibrary* GetInstance();
    static void CreateInstance();
    static void DestroyInstance();

private:
    NiShaderLibrary* m_pkCurrentLibrary = nullptr;
    uint32_t m_uiIndex = 0;
};
