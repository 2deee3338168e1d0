#pragma once
// What every tree draw needs of the tree effect library: its eight
// techniques, each with the vertex declaration that feeds it the streams
// the tree builders make, the two billboard materials, and the slots
// through which the forest draw writes the shared shader constants. The
// game makes one after loading the tree effect library and keeps it until
// shut-down.
#include <cstdint>

#include "engine/core/geometry/NiShaderDeclaration.h"
#include "engine/core/property/NiSingleShaderMaterial.h"
#include "engine/core/shader/NiGlobalConstantEntry.h"
#include "engine/core/system/NiFixedString.h"

class D3DXSpeedTreeEffectShader;
class NiRenderer;

// One shared constant: its name, the factory's entry of that name (null
// when no loaded effect declares it), and the entry's size and data as
// found. The entry belongs to the factory's registry, which counts its
// registrations with the entry's references: the slot holds none.
struct SpeedTreeConstantSlot
{
    NiFixedString m_kName;
    NiGlobalConstantEntry* m_pkEntry = nullptr;
    uint32_t m_uiSize = 0;
    void* m_pvData = nullptr;
};

class CSpeedTreeEffectResources
{
public:
    enum Technique : uint32_t
    {
        BRANCHES,
        FRONDS,
        LEAF_CARDS,
        LEAF_MESHES,
        BILLBOARDS1,
        BILLBOARDS2,
        BRANCH_SHADOW,
        LEAF_SHADOW,
        TECHNIQUE_COUNT
    };
    enum Declaration : uint32_t
    {
        DECL_BRANCH,
        DECL_FROND,
        DECL_LEAF_CARD,
        DECL_LEAF_MESH,
        DECL_BILLBOARD,
        DECL_BRANCH_SHADOW,
        DECL_LEAF_SHADOW,
        DECLARATION_COUNT
    };
    // The constant slots, as the effect files name them; three names come
    // twice, each with a slot of its own.
    enum Slot : uint32_t
    {
        TREE_POS,
        TREE_SCALE,
        WIND_MATRICES,
        WIND_MATRIX_OFFSET,
        LIGHT_DIR,
        LIGHT_DIFFUSE,
        LIGHT_DIFFUSE2,
        MATERIAL_AMBIENT,
        MATERIAL_DIFFUSE,
        DIFFUSE_SCALE,
        CAMERA_ANGLES,
        CAMERA_AZIMUTH_TRIG,
        SELF_SHADOW_MOTION,
        BRANCH_LOD_VALUES,
        INSTANCE_TRANSFORM,
        ALPHA_BLEND_MODIFIER,
        LEAF_ANGLES,
        LEAF_ANGLE_SCALARS,
        LEAF_ANGLES2,
        LEAF_ANGLE_SCALARS2,
        TEX_COORDS_360,
        SPECIAL_AZIMUTH,
        SLOT_COUNT
    };

    static const char* const kTechniqueNames[TECHNIQUE_COUNT];
    static const char* const kSlotNames[SLOT_COUNT];

    explicit CSpeedTreeEffectResources(NiRenderer* pkRenderer);
    ~CSpeedTreeEffectResources();
    CSpeedTreeEffectResources(const CSpeedTreeEffectResources&) = delete;
    CSpeedTreeEffectResources& operator=(const CSpeedTreeEffectResources&) = delete;

    // Makes the declarations, fetches the techniques (a technique the
    // library lacks stays null and is skipped), hands each its declaration
    // and the render-state option, finds the billboard materials and fills
    // the constant slots.
    bool Init();
    bool IsInitialized() const { return m_bInitialized; }

    D3DXSpeedTreeEffectShader* GetTechnique(uint32_t uiTechnique) const;
    NiShaderDeclaration* GetDeclaration(uint32_t uiDeclaration) const;
    NiSingleShaderMaterial* GetBillboardMaterial(int i) const { return m_aspBillboardMaterials[i]; }
    const SpeedTreeConstantSlot& GetSlot(uint32_t uiSlot) const { return m_akSlots[uiSlot]; }
    NiRenderer* GetRenderer() const { return m_pkRenderer; }

private:
    void CreateDeclarations();

    SpeedTreeConstantSlot m_akSlots[SLOT_COUNT];
    NiShaderDeclarationPtr m_aspDeclarations[DECLARATION_COUNT];
    NiShaderPtr m_aspTechniques[TECHNIQUE_COUNT];
    NiSingleShaderMaterialPtr m_aspBillboardMaterials[2];
    bool m_bInitialized = false;
    NiRenderer* m_pkRenderer;
};
