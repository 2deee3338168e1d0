#pragma once
// Culls one forest's tree instances by a fixed grid of cells on the ground
// (x and z; y is up). Each frame and camera it finds the cells the view
// reaches, updates the visibility states and levels of detail of the
// instances in the cells within range, keeps one batched billboard mesh a
// visible cell, and hands out, base tree by base tree, the instances that
// are drawn one by one. A forest has two: the main engine (fading, levels
// of detail, billboards) and the shadow engine (frustum test only; hands out
// the instances that cast a branch shadow).
#include <cstdint>
#include <vector>

#include "engine/core/math/NiPoint3.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiTList.h"
#include "engine/core/system/NiTMap.h"
#include "world/trees/SpeedTreeGeometry.h"
#include "world/trees/SpeedTreeState.h"

class NiCamera;
class SpeedTreeInstance;

class CSpeedTreeCullEngine
{
public:
    struct SCell
    {
        int32_t m_iRow = -1;
        int32_t m_iColumn = -1;
        // Minimum x, y, z then maximum x, y, z.
        float m_afBox[6] = {3.4028235e38f,  3.4028235e38f,  3.4028235e38f,
                            -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        float m_afCentre[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        float m_fRadius = 3.4028235e38f;
        // 0 when the view reached the cell this frame, 2 when not.
        int32_t m_iFrustum = 2;
        // 1 while the cell lies nearer than the level-of-detail end.
        int32_t m_iInRange = 1;
        // Sorted by base tree index after Init.
        std::vector<SpeedTreeInstance*> m_kInstances;
        // Where each base tree's instances begin (-1: none here).
        std::vector<int32_t> m_kFirstIndex;
        int32_t m_iBillboardCount = 0;
        SpeedTreeTriShape* m_pkBillboardMesh = nullptr;
    };

    // A billboard mesh holds at most this many quads, so that its vertices
    // stay within 16-bit indices; a denser cell shows its first ones only.
    static constexpr int32_t kMaxQuadsPerMesh = 16383;

    CSpeedTreeCullEngine();
    ~CSpeedTreeCullEngine();
    CSpeedTreeCullEngine(const CSpeedTreeCullEngine&) = delete;
    CSpeedTreeCullEngine& operator=(const CSpeedTreeCullEngine&) = delete;

    // Once, over the forest's whole instance array; false (nothing changed)
    // for fewer than 2 rows or columns, no instances, no base trees or no
    // array.
    bool Init(SpeedTreeInstance* pkInstances, int32_t iInstanceCount, int32_t iBaseTreeCount,
              int32_t iRows, int32_t iColumns, bool bShadowEngine);
    void SetProjection(float fAspect, float fFieldOfView, float fNear, float fFar);
    // Main engine: the camera's eye, up, right and negated view direction
    // and its world-to-clip matrix (16 floats, 4 rows).
    void SetCamera(const NiPoint3& kEye, const NiPoint3& kUp, const NiPoint3& kRight,
                   const NiPoint3& kNegatedDirection, const float* pfWorldToClip);
    // Shadow engine: the view from an engine camera.
    void SetFrustumFromCamera(const NiCamera& kCamera);
    // The cell pass; force makes every state judge by the sphere alone.
    void Cull(bool bShadowPass, bool bForce);
    // Instances to draw, base tree by base tree.
    SpeedTreeInstance* BeginTree(int32_t iBaseTree);
    SpeedTreeInstance* NextInstance();
    // When the camera did not move: only the fading instances step on.
    void RefreshFading(const std::vector<SpeedTreeInstance*>& kInstances);
    // The billboard meshes with their quad counts.
    SpeedTreeTriShape* GetFirstBillboardShape(int32_t& iCount);
    SpeedTreeTriShape* GetNextBillboardShape(int32_t& iCount);

    // The cell of a ground position (outside the forest: a border cell).
    int32_t GetCell(float x, float z) const;

    // The camera the fade tests project with (main engine only).
    void SetFadeCamera(const NiCamera* pkCamera) { m_pkCamera = pkCamera; }
    SpeedTreePlayerMarker& GetPlayerMarker() { return m_kMarker; }
    // Whoever changes the distances writes all three together.
    void SetLodDistances(float fStart, float fEnd, float fScale)
    {
        m_fLodStart = fStart;
        m_fLodEnd = fEnd;
        m_fLodScale = fScale;
    }
    // The node the billboard meshes hang under (kept alive by its owner).
    void SetBillboardRoot(NiNode* pkRoot) { m_pkBillboardRoot = pkRoot; }

    int32_t GetRows() const { return m_iRows; }
    int32_t GetColumns() const { return m_iColumns; }
    int32_t GetCellCount() const { return m_iCellCount; }
    SCell* GetCells() const { return m_pkCells; }
    const std::vector<SCell*>& GetVisibleCells() const { return m_kVisibleCells; }
    const float* GetForestBounds() const { return m_afBounds; }
    const float* GetFootprint() const { return m_afFootprint; }
    const float* GetMargins() const { return m_afMargins; }
    const SpeedTreePlanes& GetPlanes() const { return m_aafPlanes; }
    const SpeedTreePlanes& GetPlaneCopy() const { return m_aafPlaneCopy; }
    const NiPoint3* GetFrustumPoints() const { return m_akFrustum; }
    int32_t GetLargestPopulation() const { return m_iLargestPopulation; }
    uint32_t GetFreeMeshCount() const { return m_kFreeMeshes.GetSize(); }

private:
    void ExpandBounds(SpeedTreeInstance* pkInstances, int32_t iCount);
    void ComputeFrustum();
    void Footprint(const NiPoint3* pkPoints, int iCount);
    int32_t CheckCellFrustum(const SCell& kCell) const;
    int32_t CheckCellRange(const SCell& kCell) const;
    void UpdateCellLods(SCell& kCell);
    bool Advance();
    void UpdateBillboards();
    SpeedTreeTriShape* ObtainBillboardShape();
    void FillBillboards(SpeedTreeTriShape* pkMesh, SCell& kCell,
                        const std::vector<SpeedTreeInstance*>& kInstances, bool bNear);
    void FreeCells();

    const NiCamera* m_pkCamera = nullptr;
    SCell* m_pkCells = nullptr;
    int32_t m_iRows = -1;
    int32_t m_iColumns = -1;
    int32_t m_iCellCount = -1;
    std::vector<SCell*> m_kVisibleCells;
    float m_afBounds[6] = {3.4028235e38f,  3.4028235e38f,  3.4028235e38f,
                           -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    // Smallest footprint x and z minimum, largest x and z maximum.
    float m_afMargins[4] = {};
    float m_fInverseExtentX = 0.0f;
    float m_fInverseExtentZ = 0.0f;
    int32_t m_iBaseTreeCount = -1;

    int32_t m_iIterTree = -1;
    size_t m_uiIterPosition = 0;
    int32_t m_iIterCell = 0;
    NiTMapIterator m_kMapCursor = nullptr;

    float m_fAspect = 1.3333334f;
    float m_fFieldOfView = 40.0f;
    float m_fNear = 1.0f;
    float m_fFar = 1000.0f;
    float m_fLodStart = 300.0f;
    float m_fLodEnd = 1000.0f;
    float m_fLodScale = 1.0f / 700.0f;
    NiPoint3 m_kEye;
    NiPoint3 m_kRight;
    NiPoint3 m_kUp;
    NiPoint3 m_kNegatedDirection;
    SpeedTreePlayerMarker m_kMarker;
    float m_aafPlaneCopy[6][4] = {};
    float m_aafPlanes[6][4] = {};
    // Minimum x, y, z then maximum x, y, z; only x and z are used.
    float m_afFootprint[6] = {};
    NiPoint3 m_akFrustum[5];

    NiTPointerMap<SpeedTreeTriShape*, SCell*> m_kMeshCells{37};
    NiTPointerList<SpeedTreeTriShape*> m_kFreeMeshes;
    // Every mesh made, so that none outlives the engine unreleased when no
    // root holds it.
    std::vector<SpeedTreeTriShapePtr> m_kMeshes;
    int32_t m_iLargestPopulation = 0;
    NiNode* m_pkBillboardRoot = nullptr;
    bool m_bNeedsUpdate = false;
    bool m_bNeedsPropertyUpdate = false;
    bool m_bShadowEngine = false;
};
