/*
 * Sorts a forest's tree instances into a grid of cells over the x-z plane and, each frame, culls
 * cells against the view to choose which trees draw as geometry and which as billboards. Init
 * builds the cells, bounds and margins. SetProjection, then SetCamera or SetFrustumFromCamera, set
 * the view planes and a ground footprint. Cull marks cells, updates instance visibility and LOD
 * levels, and fills billboard meshes; BeginTree and NextInstance then walk one base tree's
 * in-range instances, and GetFirstBillboardShape and GetNextBillboardShape walk the meshes.
 * Billboard meshes are pooled: each is bound to one cell in a map and returns to a free list when
 * its cell leaves the view.
 */
#include "world/trees/SpeedTreeCullEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/system/NiAllocator.h"
#include "sdk/speedtree/speedtree.h"
#include "world/trees/SpeedTreeInstance.h"
#include "world/trees/SpeedTreeMath.h"
#include "world/trees/SpeedTreeWrapper.h"
#include "world/trees/TreeLog.h"

namespace
{

// Largest float, used as the empty start for min and max searches.
constexpr float kHuge = 3.4028235e38f;
// The narrowest forest extent the grid divides: a forest of one column of
// trees still maps every position to a cell.
constexpr float kMinimumExtent = 1e-3f;
// Bytes in front of the cell array; FreeCells steps back by the same amount to find the block.
constexpr size_t kCellPrefix = 16;

// Signed distance of a point from a plane stored as (a, b, c, d), once the plane is normalised.
float Dot4(const float* pfPlane, float x, float y, float z)
{
    return pfPlane[0] * x + pfPlane[1] * y + pfPlane[2] * z + pfPlane[3];
}

float ApproxDistance(const NiPoint3& a, float x, float y, float z)
{
    float dx = a.x - x, dy = a.y - y, dz = a.z - z;
    // Uses the approximate square root, so all distances here are estimates.
    return SpeedTreeApproxSqrt(dx * dx + dy * dy + dz * dz);
}

bool IsCulled(const SpeedTreeState::CSpeedTreeBaseState* pkState)
{
    // A missing state counts as culled.
    return !pkState || pkState->GetKind() == SpeedTreeState::CULLED;
}

} // namespace

CSpeedTreeCullEngine::CSpeedTreeCullEngine() = default;

CSpeedTreeCullEngine::~CSpeedTreeCullEngine()
{
    // The cells go first; the mesh map, free list and visible list are emptied afterwards.
    FreeCells();
    m_pkBillboardRoot = nullptr;
    m_kFreeMeshes.RemoveAll();
    m_kMeshCells.RemoveAll();
    m_kVisibleCells.clear();
}

void CSpeedTreeCullEngine::FreeCells()
{
    // Does nothing without cells; afterwards the counts are -1 and m_pkCells is null.
    if (!m_pkCells)
        return;
    for (int32_t i = 0; i < m_iCellCount; i++)
        m_pkCells[i].~SCell();
    CSpeedTreeRT::Release(reinterpret_cast<unsigned char*>(m_pkCells) - kCellPrefix);
    m_pkCells = nullptr;
    m_iRows = m_iColumns = m_iCellCount = -1;
}

int32_t CSpeedTreeCullEngine::GetCell(float x, float z) const
{
    // Positions map to 0..1 across the bounds. With x bounds 0 to 100 and 4 columns, x = 60 gives
    // u = 0.6 and column int(2.4) = 2; x = 100 or more gives column 3, and x below 0 gives column
    // 0.
    float u = (x - m_afBounds[0]) * m_fInverseExtentX;
    float v = (z - m_afBounds[2]) * m_fInverseExtentZ;
    // Written so that a position that is not a number lands in the first
    // cell rather than nowhere.
    if (!(u > 0.0f))
        u = 0.0f;
    if (u >= 1.0f)
        u = 1.0f;
    if (!(v > 0.0f))
        v = 0.0f;
    if (v >= 1.0f)
        v = 1.0f;
    // u of exactly 1 picks the last column directly; the min also catches a product that rounds up
    // to m_iColumns.
    int32_t iColumn =
        u == 1.0f ? m_iColumns - 1 : std::min(int32_t(u * float(m_iColumns)), m_iColumns - 1);
    int32_t iRow = v == 1.0f ? m_iRows - 1 : std::min(int32_t(v * float(m_iRows)), m_iRows - 1);
    // Cells are stored row by row, z choosing the row and x the column.
    return iRow * m_iColumns + iColumn;
}

void CSpeedTreeCullEngine::ExpandBounds(SpeedTreeInstance* pkInstances, int32_t iCount)
{
    // Each instance's model box, offset by its position, widens the current bounds; a tree without
    // a model adds only its position.
    for (int32_t i = 0; i < iCount; i++)
    {
        const SpeedTreeInstance& kInstance = pkInstances[i];
        float afBox[6] = {};
        if (kInstance.GetTree())
            kInstance.GetTree()->GetBoundingBox(afBox);
        const float afAt[3] = {kInstance.GetX(), kInstance.GetY(), kInstance.GetZ()};
        for (int a = 0; a < 3; a++)
        {
            m_afBounds[a] = std::min(m_afBounds[a], afBox[a] + afAt[a]);
            m_afBounds[3 + a] = std::max(m_afBounds[3 + a], afBox[3 + a] + afAt[a]);
        }
    }
    // A forest without width or depth gets the smallest extent, so that no
    // position divides by zero.
    for (int a : {0, 2})
    {
        // The negated test also catches NaN extents.
        if (!(m_afBounds[3 + a] - m_afBounds[a] >= kMinimumExtent))
            m_afBounds[3 + a] = m_afBounds[a] + kMinimumExtent;
    }
    // Inverse extents let GetCell multiply instead of divide.
    m_fInverseExtentX = 1.0f / (m_afBounds[3] - m_afBounds[0]);
    m_fInverseExtentZ = 1.0f / (m_afBounds[5] - m_afBounds[2]);
}

bool CSpeedTreeCullEngine::Init(SpeedTreeInstance* pkInstances, int32_t iInstanceCount,
                                int32_t iBaseTreeCount, int32_t iRows, int32_t iColumns,
                                bool bShadowEngine)
{
    // A grid needs at least 2 rows and 2 columns, one instance and one base tree; on failure the
    // previous cells are left as they were.
    if (iRows < 2 || iColumns < 2 || iInstanceCount < 1 || iBaseTreeCount < 1 || !pkInstances)
        return false;
    // Old cells are freed before the new grid's sizes are set.
    FreeCells();
    m_bShadowEngine = bShadowEngine;
    m_iBaseTreeCount = iBaseTreeCount;
    m_iRows = iRows;
    m_iColumns = iColumns;
    m_iCellCount = iRows * iColumns;

    // The cells live in the kit's memory behind a 16-byte prefix that holds
    // their count.
    auto* pucBlock = static_cast<unsigned char*>(
        CSpeedTreeRT::Allocate(kCellPrefix + sizeof(SCell) * size_t(m_iCellCount), alignof(SCell)));
    uint32_t uiCount = uint32_t(m_iCellCount);
    std::memcpy(pucBlock, &uiCount, sizeof uiCount);
    m_pkCells = reinterpret_cast<SCell*>(pucBlock + kCellPrefix);
    // Cells are constructed in place once the count is in the prefix; FreeCells destroys them the
    // same way.
    for (int32_t i = 0; i < m_iCellCount; i++)
        new (&m_pkCells[i]) SCell();

    ExpandBounds(pkInstances, iInstanceCount);

    // Each cell starts as its equal share of the bounds in x and z: x bounds 0 to 100 over 4
    // columns give widths of 25, so column 2 covers x 50 to 75.
    float fWidth = (m_afBounds[3] - m_afBounds[0]) / float(iColumns);
    float fDepth = (m_afBounds[5] - m_afBounds[2]) / float(iRows);
    float z0 = m_afBounds[2];
    for (int32_t r = 0; r < iRows; r++)
    {
        float z1 = z0 + fDepth;
        float x0 = m_afBounds[0];
        for (int32_t c = 0; c < iColumns; c++)
        {
            float x1 = x0 + fWidth;
            SCell& kCell = m_pkCells[r * iColumns + c];
            kCell.m_iRow = r;
            kCell.m_iColumn = c;
            kCell.m_afBox[0] = x0;
            kCell.m_afBox[2] = z0;
            kCell.m_afBox[3] = x1;
            kCell.m_afBox[5] = z1;
            x0 = x1;
        }
        z0 = z1;
    }

    // Margins collect the smallest minimum and largest maximum footprint offsets from the trunk in
    // x and z over all trees; Footprint widens the view rectangle by them.
    m_afMargins[0] = kHuge;
    m_afMargins[1] = kHuge;
    m_afMargins[2] = -kHuge;
    m_afMargins[3] = -kHuge;
    for (int32_t i = 0; i < iInstanceCount; i++)
    {
        SpeedTreeInstance* pkInstance = &pkInstances[i];
        // An instance belongs to the cell that holds its trunk position, though its footprint may
        // reach into other cells.
        SCell& kCell = m_pkCells[GetCell(pkInstance->GetX(), pkInstance->GetZ())];
        kCell.m_kInstances.push_back(pkInstance);

        // The model box is scaled by the instance scale; a tree without a model gives a zero box.
        float afBox[6] = {};
        if (pkInstance->GetTree())
            pkInstance->GetTree()->GetBoundingBox(afBox);
        for (float& f : afBox)
            f *= pkInstance->GetScale();
        // The footprint is made symmetric about the trunk: a tree may turn.
        float afFoot[6];
        for (int a : {0, 2})
        {
            // A box from -2 to 5 in x gives m = 5 and a footprint from -5 to 5, which covers any
            // turn of the tree about its trunk.
            float m = std::max(std::fabs(afBox[a]), std::fabs(afBox[3 + a]));
            afFoot[a] = afBox[a] < 0.0f ? -m : m;
            afFoot[3 + a] = afBox[3 + a] >= 0.0f ? m : -m;
        }
        afFoot[1] = afBox[1];
        afFoot[4] = afBox[4];
        const float afAt[3] = {pkInstance->GetX(), pkInstance->GetY(), pkInstance->GetZ()};
        for (int a = 0; a < 3; a++)
        {
            // The cell box grows to cover each tree's footprint at its position, height included,
            // so it may extend beyond the cell's grid rectangle.
            kCell.m_afBox[a] =
                std::min({kCell.m_afBox[a], afFoot[a] + afAt[a], afFoot[3 + a] + afAt[a]});
            kCell.m_afBox[3 + a] =
                std::max({kCell.m_afBox[3 + a], afFoot[a] + afAt[a], afFoot[3 + a] + afAt[a]});
        }
        m_afMargins[0] = std::min(m_afMargins[0], afFoot[0]);
        m_afMargins[1] = std::min(m_afMargins[1], afFoot[2]);
        m_afMargins[2] = std::max(m_afMargins[2], afFoot[3]);
        m_afMargins[3] = std::max(m_afMargins[3], afFoot[5]);
    }

    // For each cell, the instances are sorted by base tree index, the start of each tree's run is
    // recorded, and a bounding sphere is built.
    m_iLargestPopulation = 0;
    for (int32_t i = 0; i < m_iCellCount; i++)
    {
        SCell& kCell = m_pkCells[i];
        kCell.m_kFirstIndex.assign(size_t(iBaseTreeCount), -1);
        auto TreeOf = [](const SpeedTreeInstance* p)
        { return p->GetTree() ? p->GetTree()->GetTreeIndex() : -1; };
        // Sorting puts each base tree's instances in one contiguous run, which BeginTree and
        // NextInstance walk. Instances without a model (index -1) sort first and belong to no run.
        std::sort(kCell.m_kInstances.begin(), kCell.m_kInstances.end(),
                  [&](const SpeedTreeInstance* a, const SpeedTreeInstance* b)
                  { return TreeOf(a) < TreeOf(b); });
        for (size_t p = 0; p < kCell.m_kInstances.size(); p++)
        {
            int32_t iTree = TreeOf(kCell.m_kInstances[p]);
            // Only valid indices get a start; m_kFirstIndex keeps -1 for trees absent from the
            // cell.
            if (iTree >= 0 && iTree < iBaseTreeCount && kCell.m_kFirstIndex[size_t(iTree)] == -1)
                kCell.m_kFirstIndex[size_t(iTree)] = int32_t(p);
        }
        float* b = kCell.m_afBox;
        kCell.m_afCentre[0] = (b[0] + b[3]) * 0.5f;
        kCell.m_afCentre[2] = (b[2] + b[5]) * 0.5f;
        // Empty cells get a fixed height range of -1 to 100, so their sphere still has height.
        if (kCell.m_kInstances.empty())
        {
            b[1] = -1.0f;
            b[4] = 100.0f;
        }
        kCell.m_afCentre[1] = (b[1] + b[4]) * 0.5f;
        float dx = b[3] - kCell.m_afCentre[0];
        float dy = b[4] - kCell.m_afCentre[1];
        float dz = b[5] - kCell.m_afCentre[2];
        // The radius is the half-diagonal of the cell box enlarged by 10%: half-extents 30, 0 and
        // 40 give 50, then 55.
        kCell.m_fRadius = SpeedTreeApproxSqrt(dx * dx + dy * dy + dz * dz) * 1.1f;
        m_iLargestPopulation = std::max(m_iLargestPopulation, int32_t(kCell.m_kInstances.size()));
    }
    // Cells with more trees than one billboard mesh holds are logged; FillBillboards gives the
    // excess trees no quad.
    if (m_iLargestPopulation > kMaxQuadsPerMesh)
        TreeLog("tree cull: %d trees in one cell; billboard meshes hold %d", m_iLargestPopulation,
                kMaxQuadsPerMesh);
    return true;
}

// The field of view is in degrees. SetCamera and SetFrustumFromCamera read these values, so this
// must be called before them.
void CSpeedTreeCullEngine::SetProjection(float fAspect, float fFieldOfView, float fNear, float fFar)
{
    m_fAspect = fAspect;
    m_fFieldOfView = fFieldOfView;
    m_fNear = fNear;
    m_fFar = fFar;
}

void CSpeedTreeCullEngine::Footprint(const NiPoint3* pkPoints, int iCount)
{
    // The footprint is the x-z bounds of the points, widened by the tree margins. A tree whose
    // trunk lies outside but whose crown reaches in still has its cell visited.
    float afMin[2] = {kHuge, kHuge}, afMax[2] = {-kHuge, -kHuge};
    for (int i = 0; i < iCount; i++)
    {
        afMin[0] = std::min(afMin[0], pkPoints[i].x);
        afMin[1] = std::min(afMin[1], pkPoints[i].z);
        afMax[0] = std::max(afMax[0], pkPoints[i].x);
        afMax[1] = std::max(afMax[1], pkPoints[i].z);
    }
    m_afFootprint[0] = afMin[0] + m_afMargins[0];
    m_afFootprint[2] = afMin[1] + m_afMargins[1];
    m_afFootprint[3] = afMax[0] + m_afMargins[2];
    m_afFootprint[5] = afMax[1] + m_afMargins[3];
}

void CSpeedTreeCullEngine::SetCamera(const NiPoint3& kEye, const NiPoint3& kUp,
                                     const NiPoint3& kRight, const NiPoint3& kNegatedDirection,
                                     const float* pfWorldToClip)
{
    m_kEye = kEye;
    m_kUp = kUp;
    m_kRight = kRight;
    m_kNegatedDirection = kNegatedDirection;
    // The footprint is computed from the stored vectors before the planes are derived from the
    // matrix.
    ComputeFrustum();

    const float* r0 = pfWorldToClip;
    const float* r1 = pfWorldToClip + 4;
    const float* r2 = pfWorldToClip + 8;
    const float* r3 = pfWorldToClip + 12;
    // Each plane is row 3 plus or minus another row of the world-to-clip matrix: planes 0 and 1
    // use row 2, planes 2 and 3 row 0, and planes 4 and 5 row 1.
    const float afSign[6] = {1, -1, -1, 1, 1, -1};
    const float* apfRow[6] = {r2, r2, r0, r0, r1, r1};
    for (int p = 0; p < 6; p++)
    {
        float* pfPlane = m_aafPlanes[p];
        for (int k = 0; k < 4; k++)
            pfPlane[k] = r3[k] + afSign[p] * apfRow[p][k];
        float s = pfPlane[0] * pfPlane[0] + pfPlane[1] * pfPlane[1] + pfPlane[2] * pfPlane[2];
        // s times its reciprocal square root estimate gives the normal's length; dividing all four
        // terms normalises the plane, so Dot4 returns distances.
        float fLength = s * ReciprocalSqrtEstimate(s);
        float fInverse = 1.0f / fLength;
        for (int k = 0; k < 4; k++)
            pfPlane[k] *= fInverse;
    }
    // The copy is kept for RefreshFading; SetFrustumFromCamera rewrites only the main planes.
    std::memcpy(m_aafPlaneCopy, m_aafPlanes, sizeof m_aafPlanes);
}

void CSpeedTreeCullEngine::ComputeFrustum()
{
    NiPoint3 d = -m_kNegatedDirection;
    NiPoint3 kFarCentre = m_kEye + d * m_fFar;
    // Converts degrees to radians and halves the result: a 60-degree field gives 0.5236. The
    // horizontal half angle is that value scaled by the aspect.
    float h = m_fFieldOfView * 0.0174532f * 0.5f;
    NiPoint3 kRightExtent = m_kRight * (std::tan(h * m_fAspect) * m_fFar);
    NiPoint3 kUpExtent = m_kUp * (std::tan(h) * m_fFar);
    // Five points, the eye and the four far-plane corners, whose x-z bounds form the footprint.
    m_akFrustum[0] = m_kEye;
    m_akFrustum[1] = kFarCentre + kRightExtent + kUpExtent;
    m_akFrustum[2] = kFarCentre - kRightExtent + kUpExtent;
    m_akFrustum[3] = kFarCentre - kRightExtent - kUpExtent;
    m_akFrustum[4] = kFarCentre + kRightExtent - kUpExtent;
    Footprint(m_akFrustum, 5);
}

void CSpeedTreeCullEngine::SetFrustumFromCamera(const NiCamera& kCamera)
{
    const NiTransform& kWorld = kCamera.GetWorldTransform();
    m_kEye = kWorld.m_Translate;
    float fFar = kCamera.GetViewFrustum().m_fFar;
    // Only the ground plane matters here: the view is flattened to x and z.
    NiPoint3 kDirection = kWorld.m_Rotate.GetCol(0);
    NiPoint3 kUp = kWorld.m_Rotate.GetCol(1);
    // The camera's world rotation columns 0, 1 and 2 serve as view direction, up and right, each
    // flattened to y = 0.
    NiPoint3 kRight = kWorld.m_Rotate.GetCol(2);
    kDirection.y = kUp.y = kRight.y = 0.0f;
    float h = m_fFieldOfView * 0.0174532f * 0.5f;
    NiPoint3 kFarCentre = m_kEye + kDirection * fFar;
    // The far centre and the eye are put on y = 0, so the footprint lies in the ground plane.
    kFarCentre.y = 0.0f;
    NiPoint3 kRightExtent = kRight * (std::tan(h * m_fAspect) * fFar);
    NiPoint3 kUpExtent = kUp * (std::tan(h) * fFar);
    NiPoint3 kEye(m_kEye.x, 0.0f, m_kEye.z);
    m_akFrustum[0] = kEye;
    m_akFrustum[1] = kFarCentre + kRightExtent + kUpExtent;
    m_akFrustum[2] = kFarCentre - kRightExtent + kUpExtent;
    m_akFrustum[3] = kFarCentre - kRightExtent - kUpExtent;
    m_akFrustum[4] = kFarCentre + kRightExtent - kUpExtent;
    Footprint(m_akFrustum, 5);

    NiCullingPlanes kPlanes;
    FrustumPlanesFromCamera(kCamera, kPlanes);
    // The engine's planes are reordered into this class's plane order, and the constant is negated
    // so that Dot4 yields the normal's dot product minus the engine plane's constant.
    const uint32_t auiOrder[6] = {0, 1, 3, 2, 5, 4};
    for (int p = 0; p < 6; p++)
    {
        const NiPlane& kPlane = kPlanes.GetPlane(auiOrder[p]);
        m_aafPlanes[p][0] = kPlane.m_kNormal.x;
        m_aafPlanes[p][1] = kPlane.m_kNormal.y;
        m_aafPlanes[p][2] = kPlane.m_kNormal.z;
        m_aafPlanes[p][3] = -kPlane.m_fConstant;
    }
}

int32_t CSpeedTreeCullEngine::CheckCellFrustum(const SCell& kCell) const
{
    for (const float* pfPlane : m_aafPlanes)
    {
        // Returns 2 once the cell's sphere lies wholly behind any plane, else 0; a sphere crossing
        // a plane counts as inside.
        if (Dot4(pfPlane, kCell.m_afCentre[0], kCell.m_afCentre[1], kCell.m_afCentre[2]) <
            -kCell.m_fRadius)
            return 2;
    }
    return 0;
}

int32_t CSpeedTreeCullEngine::CheckCellRange(const SCell& kCell) const
{
    float fDistance =
        ApproxDistance(m_kEye, kCell.m_afCentre[0], kCell.m_afCentre[1], kCell.m_afCentre[2]);
    // 1 when any part of the sphere is nearer than m_fLodEnd: a centre 120 away with radius 30 is
    // in range for a LOD end of 100.
    return m_fLodEnd > fDistance - kCell.m_fRadius ? 1 : 0;
}

void CSpeedTreeCullEngine::UpdateCellLods(SCell& kCell)
{
    for (SpeedTreeInstance* pkInstance : kCell.m_kInstances)
    {
        float fDistance =
            ApproxDistance(m_kEye, pkInstance->GetX(), pkInstance->GetY(), pkInstance->GetZ());
        // The level falls linearly from 1 at m_fLodStart: with start 100 and scale 0.01, a tree
        // 150 away gets 0.5, and one 250 or more away gets 0.
        float fLod = 1.0f - (fDistance - m_fLodStart) * m_fLodScale;
        if (fLod <= 0.0f)
            fLod = 0.0f;
        if (fLod >= 1.0f)
            fLod = 1.0f;
        pkInstance->SetLod(fLod);
    }
}

void CSpeedTreeCullEngine::Cull(bool bShadowPass, bool bForce)
{
    if (!m_pkCells)
        return;
    // Every cell starts out marked outside, so cells beyond the footprint rectangle count as
    // outside in UpdateBillboards.
    for (int32_t i = 0; i < m_iCellCount; i++)
        m_pkCells[i].m_iFrustum = 2;
    m_kVisibleCells.clear();

    // The footprint's two corners give the range of rows and columns tested; GetCell clamps both
    // into the grid.
    int32_t c0 = GetCell(m_afFootprint[0], m_afFootprint[2]);
    int32_t c1 = GetCell(m_afFootprint[3], m_afFootprint[5]);
    int32_t iRow0 = c0 / m_iColumns, iColumn0 = c0 % m_iColumns;
    int32_t iRow1 = c1 / m_iColumns, iColumn1 = c1 % m_iColumns;
    // The shadow pass passes no camera and skips LOD levels and billboards.
    const NiCamera* pkCamera = bShadowPass ? nullptr : m_pkCamera;
    for (int32_t r = iRow0; r <= iRow1; r++)
    {
        for (int32_t c = iColumn0; c <= iColumn1; c++)
        {
            SCell& kCell = m_pkCells[r * m_iColumns + c];
            kCell.m_iFrustum = CheckCellFrustum(kCell);
            if (kCell.m_iFrustum == 2)
                continue;
            kCell.m_iInRange = CheckCellRange(kCell);
            // Only cells within LOD range update their instances; cells beyond it are still listed
            // as visible for their billboards.
            if (kCell.m_iInRange)
            {
                for (SpeedTreeInstance* pkInstance : kCell.m_kInstances)
                    pkInstance->UpdateVisibility(pkCamera, m_aafPlanes, &m_kMarker, bForce,
                                                 bShadowPass);
                if (!bShadowPass)
                    UpdateCellLods(kCell);
            }
            m_kVisibleCells.push_back(&kCell);
        }
    }
    if (bShadowPass)
        return;
    UpdateBillboards();
    // The billboard root is updated only after meshes were created or refilled.
    if (m_pkBillboardRoot && m_bNeedsUpdate)
    {
        m_bNeedsUpdate = false;
        m_pkBillboardRoot->Update(0.0f);
    }
    if (m_pkBillboardRoot && m_bNeedsPropertyUpdate)
    {
        m_bNeedsPropertyUpdate = false;
        m_pkBillboardRoot->UpdateProperties();
    }
}

bool CSpeedTreeCullEngine::Advance()
{
    // Moves to the next visible cell that is in range and holds the current base tree, and sets
    // the position to the start of that tree's run; false when no such cell remains.
    while (++m_iIterCell < int32_t(m_kVisibleCells.size()))
    {
        const SCell& kCell = *m_kVisibleCells[size_t(m_iIterCell)];
        if (m_iIterTree >= 0 && size_t(m_iIterTree) < kCell.m_kFirstIndex.size() &&
            kCell.m_kFirstIndex[size_t(m_iIterTree)] != -1 && kCell.m_iInRange == 1)
        {
            m_uiIterPosition = size_t(kCell.m_kFirstIndex[size_t(m_iIterTree)]);
            return true;
        }
    }
    return false;
}

SpeedTreeInstance* CSpeedTreeCullEngine::BeginTree(int32_t iBaseTree)
{
    // Starts a walk over one base tree's instances; the cursor is shared, so another BeginTree
    // restarts it.
    m_iIterTree = iBaseTree;
    m_iIterCell = -1;
    if (!Advance())
        return nullptr;
    return NextInstance();
}

SpeedTreeInstance* CSpeedTreeCullEngine::NextInstance()
{
    while (m_iIterCell >= 0 && m_iIterCell < int32_t(m_kVisibleCells.size()))
    {
        const SCell& kCell = *m_kVisibleCells[size_t(m_iIterCell)];
        // A run ends at the cell's end or at the first instance of another tree; the walk then
        // goes on in the next matching cell.
        if (m_uiIterPosition >= kCell.m_kInstances.size() ||
            !kCell.m_kInstances[m_uiIterPosition]->GetTree() ||
            kCell.m_kInstances[m_uiIterPosition]->GetTree()->GetTreeIndex() != m_iIterTree)
        {
            if (!Advance())
                return nullptr;
            continue;
        }
        SpeedTreeInstance* pkInstance = kCell.m_kInstances[m_uiIterPosition++];
        bool bSkip;
        // The shadow engine skips trees without branch shadow strips and trees whose shadow state
        // is culled.
        if (m_bShadowEngine)
            bSkip = !pkInstance->GetTree()->GetBranchShadowStripData() ||
                    IsCulled(pkInstance->GetShadowState());
        else
            // A tree at level 0 is drawn only as its billboard.
            bSkip = pkInstance->GetLod() == 0.0f || IsCulled(pkInstance->GetMainState());
        if (!bSkip)
            return pkInstance;
    }
    return nullptr;
}

// Only instances in the fading state are updated, with the planes saved by SetCamera and without
// forcing.
void CSpeedTreeCullEngine::RefreshFading(const std::vector<SpeedTreeInstance*>& kInstances)
{
    for (SpeedTreeInstance* pkInstance : kInstances)
    {
        const auto* pkState = pkInstance->GetMainState();
        if (pkState && pkState->GetKind() == SpeedTreeState::FADING)
            pkInstance->UpdateVisibility(m_pkCamera, m_aafPlaneCopy, &m_kMarker, false, false);
    }
}

void CSpeedTreeCullEngine::UpdateBillboards()
{
    // Meshes of cells the view left go back to the free list.
    std::vector<SpeedTreeTriShape*> kLeft;
    // Meshes are collected first and released after the walk, so the map is not changed while it
    // is being iterated.
    for (NiTMapIterator kPos = m_kMeshCells.GetFirstPos(); kPos;)
    {
        SpeedTreeTriShape* pkMesh;
        SCell* pkCell;
        m_kMeshCells.GetNext(kPos, pkMesh, pkCell);
        if (pkCell->m_iFrustum == 2)
        {
            pkCell->m_pkBillboardMesh = nullptr;
            kLeft.push_back(pkMesh);
        }
    }
    for (SpeedTreeTriShape* pkMesh : kLeft)
    {
        m_kFreeMeshes.AddHead(pkMesh);
        m_kMeshCells.RemoveAt(pkMesh);
    }

    for (SCell* pkCell : m_kVisibleCells)
    {
        // Empty cells get no mesh.
        if (pkCell->m_kInstances.empty())
            continue;
        SpeedTreeTriShape* pkMesh;
        // Cells in range refill their quads on every cull, taking a mesh if they lack one.
        if (pkCell->m_iInRange)
        {
            pkMesh = pkCell->m_pkBillboardMesh ? pkCell->m_pkBillboardMesh : ObtainBillboardShape();
            FillBillboards(pkMesh, *pkCell, pkCell->m_kInstances, true);
        }
        else if (!pkCell->m_pkBillboardMesh)
        {
            // Far quads are built once, when the cell comes into view.
            pkMesh = ObtainBillboardShape();
            FillBillboards(pkMesh, *pkCell, pkCell->m_kInstances, false);
        }
        else
        {
            continue;
        }
        // The cell and its mesh refer to each other until the cell leaves the view.
        pkCell->m_pkBillboardMesh = pkMesh;
        m_kMeshCells.SetAt(pkMesh, pkCell);
    }
}

SpeedTreeTriShape* CSpeedTreeCullEngine::ObtainBillboardShape()
{
    // A freed mesh is reused as it stands; FillBillboards overwrites its contents.
    if (!m_kFreeMeshes.IsEmpty())
        return m_kFreeMeshes.RemoveHead();

    // Meshes are sized for the fullest cell, between 1 and kMaxQuadsPerMesh quads: 10 quads give
    // 40 vertices, 640 bytes per stream, 60 indices and 20 triangles.
    uint32_t n = uint32_t(std::clamp(m_iLargestPopulation, 1, kMaxQuadsPerMesh));
    uint16_t usVertices = uint16_t(4 * n);
    auto* pkExtra = new NiAdditionalGeometryData(usVertices, 3);
    // Three float4 streams, 16 bytes per vertex each, zero-filled and marked volatile, since
    // FillBillboards rewrites them.
    for (uint32_t s = 0; s < 3; s++)
    {
        uint32_t uiBytes = 16u * usVertices;
        auto* pucBlock = NiAllocArray<unsigned char>(uiBytes);
        std::memset(pucBlock, 0, uiBytes);
        pkExtra->SetDataBlock(s, pucBlock, uiBytes, false);
        pkExtra->SetDataStream(s, s, 0, NiAdditionalGeometryData::AGD_NITYPE_FLOAT4, usVertices, 16,
                               16);
        pkExtra->SetConsistency(s, NiGeometryData::VOLATILE);
    }
    // Quad k: triangles (4k, 4k+1, 4k+2) and (4k, 4k+2, 4k+3).
    uint16_t* pusList = NiAllocArray<uint16_t>(6 * size_t(n));
    for (uint32_t k = 0; k < n; k++)
    {
        uint16_t b = uint16_t(4 * k);
        uint16_t* t = pusList + 6 * k;
        t[0] = b;
        t[1] = uint16_t(b + 1);
        t[2] = uint16_t(b + 2);
        t[3] = b;
        t[4] = uint16_t(b + 2);
        t[5] = uint16_t(b + 3);
    }
    auto* pkData = new NiTriShapeData(usVertices, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                      uint16_t(2 * n), pusList);
    pkData->CreateVertices(true);
    pkData->SetConsistency(NiGeometryData::VOLATILE);
    pkData->SetAdditionalGeometryData(pkExtra);
    // A new mesh hangs under the billboard root when there is one and is kept in m_kMeshes; the
    // flags make Cull update the root and its properties.
    SpeedTreeTriShapePtr spMesh = new SpeedTreeTriShape(pkData);
    spMesh->SetKind(SPEEDTREE_BILLBOARD);
    spMesh->AttachProperty(MakeTreeAlphaProperty());
    if (m_pkBillboardRoot)
        m_pkBillboardRoot->AttachChild(spMesh);
    m_kMeshes.push_back(spMesh);
    m_bNeedsUpdate = true;
    m_bNeedsPropertyUpdate = true;
    return spMesh;
}

void CSpeedTreeCullEngine::FillBillboards(SpeedTreeTriShape* pkMesh, SCell& kCell,
                                          const std::vector<SpeedTreeInstance*>& kAll, bool bNear)
{
    std::vector<SpeedTreeInstance*> kShown;
    if (bNear)
    {
        // Near cells show the billboards of the instances far enough to
        // have one, by the sphere alone.
        for (SpeedTreeInstance* pkInstance : kAll)
        {
            if (!pkInstance->IsBillboardVisible())
                continue;
            // Visibility is forced without a camera, so only the sphere against m_aafPlanes
            // decides.
            pkInstance->UpdateVisibility(nullptr, m_aafPlanes, nullptr, true, false);
            if (!IsCulled(pkInstance->GetMainState()))
                kShown.push_back(pkInstance);
        }
    }
    else
    {
        // Far cells show every instance at full fade.
        kShown = kAll;
    }
    // Instances beyond one mesh's capacity get no quad.
    if (kShown.size() > size_t(kMaxQuadsPerMesh))
        kShown.resize(size_t(kMaxQuadsPerMesh));
    // The count is stored before the empty check, so a cell with nothing shown reports 0 quads.
    kCell.m_iBillboardCount = int32_t(kShown.size());
    if (kShown.empty())
        return;

    auto* pkData = static_cast<NiTriShapeData*>(pkMesh->GetModelData());
    NiAdditionalGeometryData* pkExtra = pkData->GetAdditionalGeometryData();
    uint32_t auiSize[3];
    float* apfStream[3];
    for (uint32_t s = 0; s < 3; s++)
        apfStream[s] = reinterpret_cast<float*>(pkExtra->GetDataBlock(s, auiSize[s]));
    NiPoint3* pkVertices = pkData->GetVertices();
    // All positions are zeroed, so quads left over from an earlier fill collapse to a point; the
    // active triangle count also limits what is drawn.
    std::fill(pkVertices, pkVertices + pkData->GetVertexCount(), NiPoint3(0.0f, 0.0f, 0.0f));

    for (size_t k = 0; k < kShown.size(); k++)
    {
        const SpeedTreeInstance* pkInstance = kShown[k];
        const CSpeedTreeWrapper* pkTree = pkInstance->GetTree();
        const float* apfSource[2] = {nullptr, nullptr};
        if (NiTriShapeData* pkSource = pkTree ? pkTree->GetBillboardData() : nullptr)
        {
            if (NiAdditionalGeometryData* pkSourceExtra = pkSource->GetAdditionalGeometryData())
            {
                for (uint32_t s = 0; s < 2; s++)
                {
                    uint32_t uiSize = 0;
                    auto* pf =
                        reinterpret_cast<const float*>(pkSourceExtra->GetDataBlock(s, uiSize));
                    // A tree's billboard streams are used only if they hold at least 64 bytes
                    // (four float4 corners); otherwise the quad gets zeros.
                    apfSource[s] = uiSize >= 64 ? pf : nullptr;
                }
            }
        }
        float fFirst = bNear ? pkInstance->GetBillboardFadeValue() : 1.0f;
        float fValue = pkTree ? pkTree->GetBillboardValue() : 0.0f;
        for (size_t v = 0; v < 4; v++)
        {
            // All four corners of quad k sit at the tree's position; the streams carry the rest of
            // each corner's data.
            size_t uiVertex = 4 * k + v;
            pkVertices[uiVertex] =
                NiPoint3(pkInstance->GetX(), pkInstance->GetY(), pkInstance->GetZ());
            for (uint32_t s = 0; s < 2; s++)
            {
                float* pfTo = apfStream[s] + 4 * uiVertex;
                if (apfSource[s])
                    std::memcpy(pfTo, apfSource[s] + 4 * v, 16);
                else
                    std::fill(pfTo, pfTo + 4, 0.0f);
            }
            float* pfTo = apfStream[2] + 4 * uiVertex;
            // Stream 2 holds, for each corner, the fade value, the negated y rotation, the scale
            // and the tree's billboard value.
            pfTo[0] = fFirst;
            pfTo[1] = -pkInstance->GetRotationY();
            pfTo[2] = pkInstance->GetScale();
            pfTo[3] = fValue;
        }
    }
    // Two triangles are drawn per quad: 7 shown trees draw 14 triangles.
    pkData->SetActiveTriangleCount(uint16_t(2 * kShown.size()));
    pkData->MarkAsChanged(0x31);
    m_bNeedsUpdate = true;
}

SpeedTreeTriShape* CSpeedTreeCullEngine::GetFirstBillboardShape(int32_t& iCount)
{
    // Resets the cursor over the mesh-to-cell map. Each call returns a mesh with its cell's quad
    // count, and null with a count of 0 at the end.
    m_kMapCursor = m_kMeshCells.GetFirstPos();
    return GetNextBillboardShape(iCount);
}

SpeedTreeTriShape* CSpeedTreeCullEngine::GetNextBillboardShape(int32_t& iCount)
{
    iCount = 0;
    if (!m_kMapCursor)
        return nullptr;
    SpeedTreeTriShape* pkMesh;
    SCell* pkCell;
    m_kMeshCells.GetNext(m_kMapCursor, pkMesh, pkCell);
    iCount = pkCell->m_iBillboardCount;
    return pkMesh;
}
