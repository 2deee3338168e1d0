#pragma once

// Controllers that animate one value of a render property or a light:
// material alpha and colours, visibility, a texture map's transform, the
// texture a map shows (flip books), and a light's colours and dimmer. Each
// runs the single-interpolator update and writes the sampled value into its
// target; a missing target, map, light or material writes nothing.

#include "engine/anim/NiSingleInterpController.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/property/NiTexturingProperty.h"

#include <string>
#include <vector>

// Material alpha; the material counts a revision for every write.
class NiAlphaController : public NiFloatInterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiAlphaController);

public:
    NiAlphaController() = default;

    void GetTargetFloatValue(float& fValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetFloatValue(const float& fValue) override;
};
NiSmartPointer(NiAlphaController);

// Visibility of a scene object: false culls it, true shows it.
class NiVisController : public NiBoolInterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiVisController);

public:
    NiVisController() = default;

    void GetTargetBoolValue(bool& bValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetBoolValue(const bool& bValue) override;
};
NiSmartPointer(NiVisController);

// One part of the texture transform of a map of a texturing property: a
// map-array slot, or a shader map when m_bShaderMap is set. A map without a
// transform is given the default one on the first write.
class NiTextureTransformController : public NiFloatInterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiTextureTransformController);

public:
    enum TransformMember : uint32_t
    {
        TT_TRANSLATE_U = 0,
        TT_TRANSLATE_V = 1,
        TT_ROTATE = 2,
        TT_SCALE_U = 3,
        TT_SCALE_V = 4
    };

    NiTextureTransformController() = default;
    // Finds the map among the target's slots, then among its shader maps.
    NiTextureTransformController(NiTexturingProperty* pkTarget, NiTexturingProperty::Map* pkMap,
                                 TransformMember eOperation);

    bool GetShaderMap() const { return m_bShaderMap; }
    uint32_t GetMapIndex() const { return m_uiMapIndex; }
    void SetMapIndex(bool bShaderMap, uint32_t uiIndex)
    {
        m_bShaderMap = bShaderMap;
        m_uiMapIndex = uiIndex;
    }
    uint32_t GetAffectedMember() const { return m_eOperation; }
    void SetAffectedMember(TransformMember eOperation) { m_eOperation = eOperation; }
    // The driven map of the current target, null when there is none.
    NiTexturingProperty::Map* GetMap() const;

    void GetTargetFloatValue(float& fValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    const char* GetCtlrID() override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetFloatValue(const float& fValue) override;

    bool m_bShaderMap = false;
    uint32_t m_uiMapIndex = 0;
    uint32_t m_eOperation = TT_TRANSLATE_U;
    std::string m_kCtlrID;
};
NiSmartPointer(NiTextureTransformController);

// Flip-book animation: the float value picks the texture that a map of a
// texturing property shows. m_uiAffectedMap below 1024 is a map-array
// slot; 1024 and above address shader map (value - 1024).
class NiFlipController : public NiFloatInterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiFlipController);

public:
    static constexpr uint32_t SHADER_MAP_BASE = 1024;

    NiFlipController() = default;

    uint32_t GetAffectedMap() const { return m_uiAffectedMap; }
    void SetAffectedMap(uint32_t uiMap) { m_uiAffectedMap = uiMap; }
    uint32_t GetTextureArraySize() const { return uint32_t(m_kTextures.size()); }
    NiTexture* GetTextureAt(uint32_t uiIndex) const
    {
        return uiIndex < m_kTextures.size() ? m_kTextures[uiIndex].data() : nullptr;
    }
    // Stores the texture at the index, growing the array as needed.
    void SetTexture(NiTexture* pkTexture, uint32_t uiIndex);
    uint32_t GetIndex() const { return m_uiIndex; }

    void GetTargetFloatValue(float& fValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    // Only the highest-weighted source counts: textures are never blended.
    NiBlendInterpolator* CreateBlendInterpolator(unsigned short usIndex = 0,
                                                 bool bManagerControlled = false,
                                                 bool bAccumulateAnimations = false,
                                                 float fWeightThreshold = 0.0f,
                                                 uint8_t ucArraySize = 2) const override;
    const char* GetCtlrID() override;

protected:
    void SetTargetFloatValue(const float& fValue) override;

    std::vector<NiTexturePtr> m_kTextures;
    uint32_t m_uiIndex = 0;
    uint32_t m_uiAffectedMap = 0;
    std::string m_kCtlrID;
};
NiSmartPointer(NiFlipController);

// One colour of a material, selected by bits 0-2 of the flags; components
// are clamped to [0, 1].
class NiMaterialColorController : public NiPoint3InterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiMaterialColorController);

public:
    enum MaterialColor : uint16_t
    {
        AMB = 0,
        DIFF = 1,
        SPEC = 2,
        SELF_ILLUM = 3
    };

    NiMaterialColorController() = default;

    MaterialColor GetType() const { return MaterialColor(m_usFlags & 0x7); }
    void SetType(MaterialColor eType) { m_usFlags = uint16_t((m_usFlags & ~0x7) | (eType & 0x7)); }

    void GetTargetPoint3Value(NiPoint3& kValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    const char* GetCtlrID() override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetPoint3Value(const NiPoint3& kValue) override;

    uint16_t m_usFlags = 0;
};
NiSmartPointer(NiMaterialColorController);

// A light's ambient colour (bit 0 set: diffuse and specular go black) or
// its diffuse colour (bit 0 clear: specular follows it, ambient goes black).
class NiLightColorController : public NiPoint3InterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiLightColorController);

public:
    NiLightColorController() = default;

    bool GetAmbient() const { return (m_usFlags & 1) != 0; }
    void SetAmbient(bool bAmbient) { m_usFlags = uint16_t((m_usFlags & ~1) | (bAmbient ? 1 : 0)); }

    void GetTargetPoint3Value(NiPoint3& kValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    const char* GetCtlrID() override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetPoint3Value(const NiPoint3& kValue) override;

    uint16_t m_usFlags = 0;
};
NiSmartPointer(NiLightColorController);

// A light's dimmer; each write counts a revision of the light.
class NiLightDimmerController : public NiFloatInterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiLightDimmerController);

public:
    NiLightDimmerController() = default;

    void GetTargetFloatValue(float& fValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetFloatValue(const float& fValue) override;
};
NiSmartPointer(NiLightDimmerController);
