#pragma once

// A dynamic effect that projects a texture onto the geometry below the
// nodes it affects: as a projected light, a projected shadow, an
// environment map or a fog map. Each world-data update turns the
// model-space projection (and the optional clipping plane) into the
// world-space one the renderer applies; the effect state sorts texture
// effects by their kind.

#include <cstdint>

#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPlane.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/property/NiDynamicEffect.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/system/NiFixedString.h"

class NiTextureEffect : public NiDynamicEffect
{
    NiDeclareRTTI;
    NiDeclareClone(NiTextureEffect);
    NiDeclareStream;

public:
    enum TextureType : uint32_t
    {
        PROJECTED_LIGHT = 0,
        PROJECTED_SHADOW = 1,
        ENVIRONMENT_MAP = 2,
        FOG_MAP = 3,
        TEXTURE_TYPE_MAX = 4
    };
    enum CoordGenType : uint32_t
    {
        WORLD_PARALLEL = 0,
        WORLD_PERSPECTIVE = 1,
        SPHERE_MAP = 2,
        SPECULAR_CUBE_MAP = 3,
        DIFFUSE_CUBE_MAP = 4,
        NUM_COORD_GEN = 5
    };

    NiTextureEffect();
    // Tells the renderer to drop the effect's data, then lets go of the
    // texture.
    ~NiTextureEffect() override;

    TextureType GetTextureType() const { return m_eTextureType; }
    void SetTextureType(TextureType eType) { m_eTextureType = eType; }
    CoordGenType GetTextureCoordGen() const { return m_eCoordMode; }
    void SetTextureCoordGen(CoordGenType eMode) { m_eCoordMode = eMode; }
    NiTexture* GetEffectTexture() const { return m_spTexture; }
    void SetEffectTexture(NiTexture* pkTexture) { m_spTexture = pkTexture; }
    NiTexturingProperty::FilterMode GetTextureFilter() const { return m_eFilter; }
    void SetTextureFilter(NiTexturingProperty::FilterMode e) { m_eFilter = e; }
    NiTexturingProperty::ClampMode GetTextureClamp() const { return m_eClamp; }
    void SetTextureClamp(NiTexturingProperty::ClampMode e) { m_eClamp = e; }

    const NiMatrix3& GetModelProjectionMatrix() const { return m_kModelProjMat; }
    void SetModelProjectionMatrix(const NiMatrix3& k) { m_kModelProjMat = k; }
    const NiPoint3& GetModelProjectionTranslation() const { return m_kModelProjTrans; }
    void SetModelProjectionTranslation(const NiPoint3& k) { m_kModelProjTrans = k; }
    const NiMatrix3& GetWorldProjectionMatrix() const { return m_kWorldProjMat; }
    const NiPoint3& GetWorldProjectionTranslation() const { return m_kWorldProjTrans; }

    bool GetClippingPlaneEnable() const { return m_bPlaneEnable; }
    void SetClippingPlaneEnable(bool b) { m_bPlaneEnable = b; }
    const NiPlane& GetModelClippingPlane() const { return m_kModelPlane; }
    void SetModelClippingPlane(const NiPlane& k) { m_kModelPlane = k; }
    const NiPlane& GetWorldClippingPlane() const { return m_kWorldPlane; }

    // World projection and plane from the world transform; counts a
    // revision.
    void UpdateProjection();
    void UpdateWorldData() override;

    // The engine-wide kind names (0 to 3), made at start-up.
    static const NiFixedString& GetTextureTypeName(uint32_t uiType);
    // The kind of a name: the same handle, or equal text ignoring case.
    static bool GetTextureTypeFromName(const char* pcName, uint32_t& uiType);
    static void CreateTypeNames();
    static void ReleaseTypeNames();

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiMatrix3 m_kModelProjMat{1, 0, 0, 0, 1, 0, 0, 0, 1};
    NiPoint3 m_kModelProjTrans{0, 0, 0};
    NiMatrix3 m_kWorldProjMat{1, 0, 0, 0, 1, 0, 0, 0, 1};
    NiPoint3 m_kWorldProjTrans{0, 0, 0};
    NiTexturePtr m_spTexture;
    NiTexturingProperty::FilterMode m_eFilter = NiTexturingProperty::FILTER_NEAREST;
    NiTexturingProperty::ClampMode m_eClamp = NiTexturingProperty::WRAP_S_WRAP_T;
    TextureType m_eTextureType = PROJECTED_LIGHT;
    CoordGenType m_eCoordMode = WORLD_PARALLEL;
    bool m_bPlaneEnable = false;
    NiPlane m_kModelPlane{NiPoint3(1, 0, 0), 0.0f};
    NiPlane m_kWorldPlane{NiPoint3(1, 0, 0), 0.0f};
};

using NiTextureEffectPtr = NiPointer<NiTextureEffect>;
