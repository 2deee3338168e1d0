#pragma once
// A tree standing in the world: one instance of a base tree (a loaded
// CSpeedTreeWrapper) with its place, turn and scale, its level of detail,
// its visibility states and its own clones of the base tree's geometry.
// The forest keeps all instances in one array, sized once before their
// geometry is made.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/scene/NiNode.h"
#include "world/trees/SpeedTreeGeometry.h"
#include "world/trees/SpeedTreeState.h"

class CSpeedTreeEffectResources;
class CSpeedTreeWrapper;
class NiCamera;

// One instance line of the forest file.
struct SpeedTreeStfInstance
{
    std::string m_kName;
    int32_t m_iTreeIndex = 0;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
    float m_fScale = 1.0f;
    float m_fRotationY = 0.0f;
    float m_fRotationX = 0.0f;
    float m_fRotationZ = 0.0f;

    // The file is written with z up: its seven numbers are x, then the
    // negated z, then y, the rotations about x, y and z, and the scale.
    void SetFromLine(const float afNumbers[7]);
};

class SpeedTreeInstance
{
public:
    static constexpr float kInitialAlpha = 0.32941177f; // 84 / 255

    SpeedTreeInstance();
    // Copies take every value and reference; the state objects belong to
    // one record and are not copied (the copy has none).
    SpeedTreeInstance(const SpeedTreeInstance& kOther);
    SpeedTreeInstance& operator=(const SpeedTreeInstance& kOther);
    ~SpeedTreeInstance();

    // The forest build's step for one instance line: binds the base tree,
    // takes the scale, position and rotation, and draws the wind matrix
    // offset from the program's random generator.
    void Place(CSpeedTreeWrapper* pkTree, const SpeedTreeStfInstance& kLine);
    // A whole number from 0 to 10 from one value of the random generator
    // (10 only for its largest value).
    static float WindMatrixOffset(int iRandom);

    void SetPosition(float x, float y, float z);
    // Angles brought into [0, 2 pi); then the matrices follow.
    void SetRotation(float fAngleX, float fAngleY, float fAngleZ);
    void UpdateMatrices();
    void SetLod(float fLod);
    void UpdateVisibility(const NiCamera* pkCamera, const SpeedTreePlanes& kPlanes,
                          const SpeedTreePlayerMarker* pkMarker, bool bForce, bool bShadowPass);
    float GetFadeValue() const;

    void SetBranchAlphaRef();
    void SetFrondAlphaRef();
    void SetLeafCardAlphaRef(int iSlot);
    void SetLeafMeshAlphaRef(int iSlot);

    // The instance's own geometry and visibility states, and its nodes.
    void CreateGeometry(CSpeedTreeEffectResources* pkResources);
    void CreateNodes();

    // Geometry of the current levels of detail (none for a negative leaf
    // level or a level without geometry).
    SpeedTreeTriStripsPtr GetBranchGeometry() const;
    SpeedTreeTriStripsPtr GetFrondGeometry() const;
    SpeedTreeTriShapePtr GetLeafCardGeometry(int iSlot) const;
    SpeedTreeTriShapePtr GetLeafMeshGeometry(int iSlot) const;
    NiNodePtr GetBranchNode() const { return m_spBranchNode; }
    NiNodePtr GetFrondNode() const { return m_spFrondNode; }
    NiNodePtr GetLeafNode() const { return m_spLeafNode; }
    NiNodePtr GetBillboardNode() const { return m_spBillboardNode; }
    NiNodePtr GetShadowStripNode() const { return m_spShadowStripNode; }
    NiNodePtr GetShadowCardNode() const { return m_spShadowCardNode; }
    SpeedTreeTriStripsPtr GetShadowStripGeometry() const { return m_spShadowStripGeometry; }
    SpeedTreeTriShapePtr GetShadowCardGeometry() const { return m_spShadowCardGeometry; }
    SpeedTreeTriShapePtr GetBillboardGeometry() const { return m_spBillboardGeometry; }

    // Plain reads and the few writes the forest makes.
    CSpeedTreeEffectResources* GetResources() const { return m_pkResources; }
    CSpeedTreeWrapper* GetTree() const { return m_pkTree; }
    void SetTree(CSpeedTreeWrapper* pkTree) { m_pkTree = pkTree; }
    float GetX() const { return m_fX; }
    float GetY() const { return m_fY; }
    float GetZ() const { return m_fZ; }
    float GetCentreHeight() const { return m_fCentreHeight; }
    float GetRotationX() const { return m_fRotationX; }
    float GetRotationY() const { return m_fRotationY; }
    float GetRotationZ() const { return m_fRotationZ; }
    // 4 rows of 4: row i holds column i of the 3x3 block.
    const float* GetRotationScaleMatrix() const { return m_afRotationScale; }
    const float* GetRotationMatrix() const { return m_afRotation; }
    float* GetShadingValues() { return m_afShading; }
    float GetScale() const { return m_fScale; }
    void SetScale(float fScale) { m_fScale = fScale; }
    float GetWindMatrixOffset() const { return m_fWindMatrixOffset; }
    void SetWindMatrixOffset(float f) { m_fWindMatrixOffset = f; }
    float GetLod() const { return m_fLod; }
    float GetBranchAlphaValue() const { return m_fBranchAlpha; }
    int8_t GetBranchLod() const { return m_cBranchLod; }
    float GetFrondAlphaValue() const { return m_fFrondAlpha; }
    int8_t GetFrondLod() const { return m_cFrondLod; }
    float GetLeafAlphaValue(int iSlot) const { return m_afLeafAlpha[iSlot]; }
    int8_t GetLeafLod(int iSlot) const { return m_acLeafLod[iSlot]; }
    float GetBillboardFadeValue() const { return m_fBillboardFade; }
    bool IsBillboardVisible() const { return m_ucBillboardVisible != 0; }

    SpeedTreeState::CSpeedTreeBaseState* GetMainState() const { return m_pkMainState; }
    SpeedTreeState::CSpeedTreeBaseState* GetShadowState() const { return m_pkShadowState; }
    void SetMainState(SpeedTreeState::CSpeedTreeBaseState* p) { m_pkMainState = p; }
    void SetShadowState(SpeedTreeState::CSpeedTreeBaseState* p) { m_pkShadowState = p; }
    SpeedTreeState::CSpeedTreeStateVisible* GetVisibleState() const { return m_pkVisible.get(); }
    SpeedTreeState::CSpeedTreeStateCulled* GetCulledState() const { return m_pkCulled.get(); }
    SpeedTreeState::CSpeedTreeFadeEffect* GetFadeEffect() const { return m_pkFade.get(); }

    const std::vector<SpeedTreeTriStripsPtr>& GetBranchGeometryArray() const
    {
        return m_kBranchGeometry;
    }
    const std::vector<SpeedTreeTriStripsPtr>& GetFrondGeometryArray() const
    {
        return m_kFrondGeometry;
    }
    const std::vector<SpeedTreeTriShapePtr>& GetLeafCardGeometryArray() const
    {
        return m_kLeafCardGeometry;
    }
    const std::vector<SpeedTreeTriShapePtr>& GetLeafMeshGeometryArray() const
    {
        return m_kLeafMeshGeometry;
    }
    const std::vector<NiPointer<NiAlphaProperty>>& GetBranchAlphaArray() const
    {
        return m_kBranchAlpha;
    }
    const std::vector<NiPointer<NiAlphaProperty>>& GetLeafCardAlphaArray() const
    {
        return m_kLeafCardAlpha;
    }

private:
    void CopyFrom(const SpeedTreeInstance& kOther);

    CSpeedTreeEffectResources* m_pkResources = nullptr;
    CSpeedTreeWrapper* m_pkTree = nullptr;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
    float m_fCentreHeight = 0.0f;
    float m_fRotationX = 0.0f;
    float m_fRotationY = 0.0f;
    float m_fRotationZ = 0.0f;
    float m_afRotationScale[16] = {};
    float m_afRotation[16] = {};
    float m_afShading[7] = {};
    float m_fScale = 1.0f;
    float m_fWindMatrixOffset = 0.0f;
    float m_fLod = 1.0f;
    float m_fBranchAlpha = kInitialAlpha;
    int8_t m_cBranchLod = 0;
    float m_fFrondAlpha = kInitialAlpha;
    int8_t m_cFrondLod = 0;
    float m_afLeafAlpha[2] = {kInitialAlpha, kInitialAlpha};
    int8_t m_acLeafLod[2] = {0, 0};
    float m_fBillboardFade = 0.0f;
    uint8_t m_ucBillboardVisible = 0;

    SpeedTreeState::CSpeedTreeBaseState* m_pkMainState = nullptr;
    SpeedTreeState::CSpeedTreeBaseState* m_pkShadowState = nullptr;
    std::unique_ptr<SpeedTreeState::CSpeedTreeStateVisible> m_pkVisible;
    std::unique_ptr<SpeedTreeState::CSpeedTreeStateCulled> m_pkCulled;
    std::unique_ptr<SpeedTreeState::CSpeedTreeFadeEffect> m_pkFade;

    NiNodePtr m_spBranchNode;
    std::vector<SpeedTreeTriStripsPtr> m_kBranchGeometry;
    std::vector<NiPointer<NiAlphaProperty>> m_kBranchAlpha;
    NiNodePtr m_spFrondNode;
    std::vector<SpeedTreeTriStripsPtr> m_kFrondGeometry;
    std::vector<NiPointer<NiAlphaProperty>> m_kFrondAlpha;
    NiNodePtr m_spLeafNode;
    std::vector<SpeedTreeTriShapePtr> m_kLeafCardGeometry;
    std::vector<NiPointer<NiAlphaProperty>> m_kLeafCardAlpha;
    std::vector<SpeedTreeTriShapePtr> m_kLeafMeshGeometry;
    std::vector<NiPointer<NiAlphaProperty>> m_kLeafMeshAlpha;
    NiNodePtr m_spBillboardNode;
    SpeedTreeTriShapePtr m_spBillboardGeometry;
    NiPointer<NiAlphaProperty> m_spBillboardAlpha;
    NiNodePtr m_spShadowStripNode;
    NiNodePtr m_spShadowCardNode;
    SpeedTreeTriStripsPtr m_spShadowStripGeometry;
    SpeedTreeTriShapePtr m_spShadowCardGeometry;
};

// Orders one base tree's instances for drawing: nearest level of detail
// first (equal values in no particular order).
void SortByLod(std::vector<SpeedTreeInstance*>& kInstances);
