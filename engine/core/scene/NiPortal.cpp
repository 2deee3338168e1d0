/*
 * Implements portal-based visibility. A room is bounded by wall planes and lists in-portals,
 * out-portals and fixtures; a portal is a polygon leading to an adjoining object; a room group
 * picks the room that holds the camera. Culling runs from group to room to out-portal to adjoiner:
 * each portal narrows the culler's frustum to its polygon's screen rectangle, culls its adjoiner,
 * then restores the frustum. Re-entry flags on portals, rooms and groups stop portal cycles from
 * recursing. Loading reads link IDs in LoadBinary and resolves them in LinkObject, then
 * PostLinkObject drops references that would make an object keep its own owner alive.
 */
#include "engine/core/scene/NiPortal.h"

#include <algorithm>
#include <cfloat>
#include <unordered_set>
#include <vector>

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/math/NiPlaneStream.h"
#include "engine/core/math/VectorUtil.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiSceneViewerStrings.h"

NiImplementRTTI(NiPortal, NiAVObject);
NiImplementRTTI(NiRoom, NiNode);
NiImplementRTTI(NiRoomGroup, NiNode);
NiImplementRTTI(NiOldWall, NiNode);

namespace
{
// Looks pkObject up in the clone map. A cloned object yields its clone cast to T, or null if the
// clone is not a T. An uncloned object, or null, is returned as it is, so references to uncloned
// objects stay shared.
template <class T>
T* CloneOf(NiCloningProcess& kCloning, T* pkObject)
{
    NiObject* pkClone = nullptr;
    if (pkObject && kCloning.m_pkCloneMap->GetAt(pkObject, pkClone))
        return NiDynamicCast(T, pkClone);
    return pkObject;
}
} // namespace

//--------------------------------------------------------------------------
// Portal
//--------------------------------------------------------------------------

NiPortal::NiPortal(const NiPoint3* pkModelVertices, uint16_t usVertices, NiAVObject* pkAdjoiner,
                   bool bActive)
{
    // The adjoiner is linked through NiObjectLink with this portal as holder, so OnLinkTargetGone
    // clears the pointer when the adjoiner goes away; the destructor unlinks it the same way.
    SetAdjoiner(pkAdjoiner);
    SetVertices(pkModelVertices, usVertices);
    SetActive(bActive);
}

NiPortal::~NiPortal()
{
    SetAdjoiner(nullptr);
}

void NiPortal::SetAdjoiner(NiAVObject* pkAdjoiner)
{
    NiObjectLink::Replace(m_pkAdjoiner, pkAdjoiner, this);
}

void NiPortal::OnLinkTargetGone(NiObjectNET* pkTarget)
{
    // Only the adjoiner is linked, so any other target is ignored.
    if (m_pkAdjoiner == pkTarget)
        m_pkAdjoiner = nullptr;
}

void NiPortal::SetVertices(const NiPoint3* pkModelVertices, uint16_t usVertices)
{
    // A null array means no vertices. World vertices start as a copy of the model ones until
    // UpdateWorldData runs, and the model bound is rebuilt from the new set.
    if (!pkModelVertices)
        usVertices = 0;
    m_kModelVertices.assign(pkModelVertices, pkModelVertices + usVertices);
    m_kWorldVertices = m_kModelVertices;
    m_kModelBound.ComputeFromData((int)usVertices, m_kModelVertices.data());
}

void NiPortal::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    for (size_t i = 0; i < m_kModelVertices.size(); i++)
    {
        // World position is R (s v) + T. With v (1,0,0), scale 2, identity rotation and translate
        // (0,5,0), the vertex lands at (2,5,0).
        m_kWorldVertices[i] =
            m_kWorld.m_Rotate * (m_kWorld.m_fScale * m_kModelVertices[i]) + m_kWorld.m_Translate;
    }
}

void NiPortal::UpdateWorldBound()
{
    // The world bound is derived from the model bound rather than from the world vertices.
    m_kWorldBound.Update(m_kModelBound, m_kWorld);
}

void NiPortal::ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft)
{
    NiMatrix3 kM = kMat;
    NiPoint3 kT = kTrn;
    // bOnLeft uses the same conjugation into model space as NiNode::ApplyTransform. The change is
    // baked into the model vertices and bound; the world vertices follow on the next
    // UpdateWorldData.
    if (bOnLeft)
    {
        NiMatrix3 kRotT = m_kLocal.m_Rotate.Transpose();
        kM = kRotT * kMat * m_kLocal.m_Rotate;
        kT = (kRotT * (kMat * m_kLocal.m_Translate + kTrn - m_kLocal.m_Translate)) /
             m_kLocal.m_fScale;
    }
    for (NiPoint3& kV : m_kModelVertices)
        kV = kM * kV + kT;
    m_kModelBound.ComputeFromData((int)m_kModelVertices.size(), m_kModelVertices.data());
}

bool NiPortal::ComputeFrustum(NiCullingProcess& kCuller)
{
    const NiCamera* pkCamera = kCuller.GetCamera();
    size_t uiCount = m_kWorldVertices.size();
    // Fewer than three world vertices give no polygon, and no camera gives no view; both leave the
    // culler's frustum unchanged.
    if (!pkCamera || uiCount < 3)
        return false;

    const NiPoint3 kCam = pkCamera->GetWorldTranslate();
    const NiPoint3& kP0 = m_kWorldVertices[0];
    // The facing normal comes from the first three vertices, so their winding picks the visible
    // side. A camera behind that plane sees the portal's back and culls nothing through it.
    NiPoint3 kFacing = UnitCrossProduct(m_kWorldVertices[1] - kP0, m_kWorldVertices[2] - kP0);
    if (kFacing * (kCam - kP0) < 0.0f)
        return false;

    // Vertices move into the camera frame, undoing the camera scale. In that frame x is depth, z
    // horizontal and y vertical, as the Widen calls read them.
    const NiMatrix3 kRotT = pkCamera->GetWorldRotate().Transpose();
    const float fScale = pkCamera->GetWorldScale();
    const NiFrustum& kFrustum = kCuller.GetFrustum();

    float fHMin = FLT_MAX, fHMax = -FLT_MAX, fVMin = FLT_MAX, fVMax = -FLT_MAX;
    auto Widen = [&](float fH, float fV)
    {
        fHMin = std::min(fHMin, fH);
        fHMax = std::max(fHMax, fH);
        fVMin = std::min(fVMin, fV);
        fVMax = std::max(fVMax, fV);
    };

    std::vector<NiPoint3> kView(uiCount);
    for (size_t i = 0; i < uiCount; i++)
        kView[i] = (kRotT * (m_kWorldVertices[i] - kCam)) / fScale;

    // An orthographic frustum is compared against the raw horizontal and vertical extents.
    if (kFrustum.m_bOrtho)
    {
        for (const NiPoint3& kP : kView)
            Widen(kP.z, kP.y);
    }
    else
    {
        // Points closer than the cut distance are replaced by where their
        // edges cross it, projected at that distance.
        const double dEpsilon = (double)1e-7f;
        // Cut finds where an edge crosses x = dEpsilon and projects that point by roughly dividing
        // by the cut distance. Example: from (x -1, z 0) to (x 1, z 2) the crossing is near z 1,
        // projected to about 1e7. That side widens far past any frustum edge, and the later
        // intersection clamps it to the frustum.
        auto Cut = [&](const NiPoint3& kPrev, const NiPoint3& kCur)
        {
            double dT = (dEpsilon - kPrev.x) / ((double)kCur.x - kPrev.x);
            double dZ = kPrev.z + dT * ((double)kCur.z - kPrev.z);
            double dY = kPrev.y + dT * ((double)kCur.y - kPrev.y);
            Widen((float)(dZ * 10000000.0), (float)(dY * 10000000.0));
        };
        for (size_t i = 0; i < uiCount; i++)
        {
            const NiPoint3& kCur = kView[i];
            bool bCurIn = kCur.x > dEpsilon;
            // Points in front of the cut are projected by dividing by depth. Points behind it add
            // nothing themselves, only through their cut edges.
            if (bCurIn)
                Widen(kCur.z / kCur.x, kCur.y / kCur.x);
            if (i > 0)
            {
                const NiPoint3& kPrev = kView[i - 1];
                if ((kPrev.x > dEpsilon) != bCurIn)
                    Cut(kPrev, kCur);
            }
        }
        const NiPoint3& kFirst = kView[0];
        const NiPoint3& kLast = kView[uiCount - 1];
        // The closing edge, from the last vertex back to the first, is cut the same way.
        if ((kFirst.x > dEpsilon) != (kLast.x > dEpsilon))
            Cut(kLast, kFirst);
    }

    // If every point is behind the camera, the extents keep their FLT_MAX starting values and fail
    // this test. The comparisons are strict, so a rectangle that only touches a frustum edge is
    // rejected.
    if (!(fHMax > kFrustum.m_fLeft && fHMin < kFrustum.m_fRight && fVMax > kFrustum.m_fBottom &&
          fVMin < kFrustum.m_fTop))
    {
        return false;
    }

    // The narrowed frustum is the overlap of the portal's rectangle with the current one, and the
    // other frustum fields are copied unchanged. Example: a frustum from -1 to 1 horizontally and
    // extents from 0.2 to 3 give 0.2 to 1.
    NiFrustum kNarrow = kFrustum;
    kNarrow.m_fLeft = std::max(kFrustum.m_fLeft, fHMin);
    kNarrow.m_fRight = std::min(kFrustum.m_fRight, fHMax);
    kNarrow.m_fBottom = std::max(kFrustum.m_fBottom, fVMin);
    kNarrow.m_fTop = std::min(kFrustum.m_fTop, fVMax);
    kCuller.SetFrustum(kNarrow);
    return true;
}

void NiPortal::OnVisible(NiCullingProcess& kCuller)
{
    // TRAVERSING stops re-entry when a chain of portals leads back to this one during the same
    // cull; an inactive portal passes nothing through.
    if (IsTraversing() || !GetActive())
        return;
    m_usFlags |= TRAVERSING;

    // ComputeFrustum sets a narrower frustum only when it returns true, so the frustum is restored
    // only on that branch, after the adjoiner has been culled.
    NiFrustum kSaved = kCuller.GetFrustum();
    if (m_pkAdjoiner && ComputeFrustum(kCuller))
    {
        m_pkAdjoiner->Cull(kCuller);
        kCuller.SetFrustum(kSaved);
    }

    m_usFlags &= (uint16_t)~TRAVERSING;
}

NiObject* NiPortal::CreateClone(NiCloningProcess& kCloning)
{
    NiPortal* pkClone = new NiPortal;
    NiAVObject::CopyMembers(pkClone, kCloning);
    // Only the active bit is copied, so a clone never starts marked as traversing.
    pkClone->m_usFlags = (uint16_t)(m_usFlags & ACTIVE);
    pkClone->m_kModelVertices = m_kModelVertices;
    pkClone->m_kWorldVertices = m_kWorldVertices;
    pkClone->m_kModelBound = m_kModelBound;
    // The clone points at the original adjoiner until ProcessClone replaces it with that
    // adjoiner's clone, if there is one.
    pkClone->SetAdjoiner(m_pkAdjoiner);
    return pkClone;
}

void NiPortal::ProcessClone(NiCloningProcess& kCloning)
{
    NiAVObject::ProcessClone(kCloning);
    // Looks up this portal's own clone; getting this portal back means it was not cloned, and
    // nothing is relinked.
    if (NiPortal* pkClone = CloneOf(kCloning, this); pkClone && pkClone != this)
        pkClone->SetAdjoiner(CloneOf(kCloning, m_pkAdjoiner));
}

bool NiPortal::IsEqual(NiObject* pkObject)
{
    if (!NiAVObject::IsEqual(pkObject))
        return false;
    NiPortal* pkOther = static_cast<NiPortal*>(pkObject);
    // Only the model vertices and the active bit are compared; the adjoiner is not.
    return m_kModelVertices == pkOther->m_kModelVertices && GetActive() == pkOther->GetActive();
}

void NiPortal::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiAVObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringBool("m_bActive", GetActive()));
    pkStrings->Add(MakeViewerStringUInt("m_usVertices", (uint32_t)m_kModelVertices.size()));
    pkStrings->Add(MakeViewerStringPointer("m_pkAdjoiner", m_pkAdjoiner));
}

//--------------------------------------------------------------------------
// Room
//--------------------------------------------------------------------------

void NiRoom::AddWall(const NiPlane& kModelPlane)
{
    Wall kWall;
    kWall.m_kModelPlane = kModelPlane;
    // The world plane keeps its default until the next UpdateWorldData fills it.
    m_kWalls.push_back(kWall);
}

void NiRoom::AttachInPortal(NiPortal* pkPortal)
{
    // In-portals are not made children; they are only switched off while this room is visited.
    if (pkPortal)
        m_kInPortals.push_back(pkPortal);
}

void NiRoom::AttachOutPortal(NiPortal* pkPortal)
{
    if (!pkPortal)
        return;
    m_kOutPortals.push_back(pkPortal);
    // Out-portals and fixtures are also children, so the child array is rebuilt. Out-portals are
    // not checked for duplicates, unlike fixtures.
    RebuildChildren();
}

void NiRoom::AddFixture(NiAVObject* pkFixture)
{
    if (!pkFixture)
        return;
    for (const NiAVObjectPtr& spFixture : m_kFixtures)
    {
        if (spFixture.data() == pkFixture)
            return;
    }
    m_kFixtures.push_back(pkFixture);
    RebuildChildren();
}

void NiRoom::RebuildChildren()
{
    // Every child is detached, including any attached directly through AttachChild. The array is
    // then rebuilt with the out-portals followed by the fixtures, in list order. The lists hold
    // their own references, so detaching frees nothing they name.
    for (unsigned int i = m_uiChildSize; i-- > 0;)
        DetachChildAt(i);
    m_kChildren.clear();
    m_uiChildSize = 0;
    m_uiChildCount = 0;
    for (const NiPortalPtr& spPortal : m_kOutPortals)
        AttachChild(spPortal);
    for (const NiAVObjectPtr& spFixture : m_kFixtures)
        AttachChild(spFixture);
}

bool NiRoom::Contains(const NiPoint3& kPoint) const
{
    for (const Wall& kWall : m_kWalls)
    {
        // A point is inside when it lies on the non-negative side of every world wall, n·p − c ≥
        // 0, so a room with no walls contains every point. The world planes come from
        // UpdateWorldData, which must have run.
        if (kWall.m_kWorldPlane.GetNormal() * kPoint - kWall.m_kWorldPlane.GetConstant() < 0.0f)
            return false;
    }
    return true;
}

void NiRoom::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    for (Wall& kWall : m_kWalls)
    {
        // A model plane n·x = c maps to (R n)·p = (R n)·T + s c. Example: normal (1,0,0), c 2,
        // identity rotation, scale 3 and translate (5,0,0) give constant 11, the image of model x
        // = 2.
        NiPoint3 kNormal = m_kWorld.m_Rotate * kWall.m_kModelPlane.GetNormal();
        kWall.m_kWorldPlane.SetNormal(kNormal);
        kWall.m_kWorldPlane.SetConstant(kNormal * m_kWorld.m_Translate +
                                        m_kWorld.m_fScale * kWall.m_kModelPlane.GetConstant());
    }
}

void NiRoom::ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft)
{
    NiMatrix3 kM = kMat;
    NiPoint3 kT = kTrn;
    if (bOnLeft)
    {
        NiMatrix3 kRotT = m_kLocal.m_Rotate.Transpose();
        kM = kRotT * kMat * m_kLocal.m_Rotate;
        kT = (kRotT * (kMat * m_kLocal.m_Translate + kTrn - m_kLocal.m_Translate)) /
             m_kLocal.m_fScale;
    }
    // Under x' = M x + T, a plane n·x = c becomes (n times the inverse of M)·x' = c + (n times the
    // inverse of M)·T, which the loop computes.
    NiMatrix3 kInv = kM.Inverse();
    for (Wall& kWall : m_kWalls)
    {
        // Row vector times the inverse.
        NiPoint3 kNormal = kWall.m_kModelPlane.GetNormal() * kInv;
        kWall.m_kModelPlane.SetNormal(kNormal);
        kWall.m_kModelPlane.SetConstant(kWall.m_kModelPlane.GetConstant() + kNormal * kT);
    }
    // The children, that is the out-portals and fixtures, are moved too; in-portals that are not
    // children are not.
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->ApplyTransform(kM, kT, true);
    }
}

void NiRoom::OnVisible(NiCullingProcess& kCuller)
{
    // m_bVisiting stops a portal chain that leads back into this room from culling it again inside
    // its own visit.
    if (m_bVisiting)
        return;
    m_bVisiting = true;

    // No portal may lead back into this room while it is being visited.
    size_t i = 0;
    for (const NiPortalPtr& spPortal : m_kInPortals)
    {
        // The saved flags grow with the in-portal list and are restored in the same order after
        // the visit.
        if (m_kSavedActive.size() <= i)
            m_kSavedActive.resize(i + 1);
        m_kSavedActive[i++] = spPortal->GetActive();
        spPortal->SetActive(false);
    }

    // Out-portals are culled first, each narrowing the frustum for its adjoiner and then restoring
    // it. The fixtures then see the frustum this room received. The child array itself is not
    // walked.
    for (const NiPortalPtr& spPortal : m_kOutPortals)
        spPortal->Cull(kCuller);
    for (const NiAVObjectPtr& spFixture : m_kFixtures)
        spFixture->Cull(kCuller);

    i = 0;
    for (const NiPortalPtr& spPortal : m_kInPortals)
        spPortal->SetActive(m_kSavedActive[i++]);
    m_bVisiting = false;
}

NiObject* NiRoom::CreateClone(NiCloningProcess& kCloning)
{
    NiRoom* pkClone = new NiRoom;
    // CopyMembers clones the children; the portal and fixture lists are filled in ProcessClone
    // once the clone map is complete.
    NiNode::CopyMembers(pkClone, kCloning);
    pkClone->m_kWalls = m_kWalls;
    return pkClone;
}

void NiRoom::ProcessClone(NiCloningProcess& kCloning)
{
    NiNode::ProcessClone(kCloning);
    NiRoom* pkClone = CloneOf(kCloning, this);
    // A room that was not cloned, or whose clone is not a room, is left alone.
    if (!pkClone || pkClone == this)
        return;
    // The children (out-portals and fixtures) were cloned with the node;
    // the lists follow them, keeping objects that were not cloned.
    for (const NiPortalPtr& spPortal : m_kInPortals)
        pkClone->m_kInPortals.push_back(CloneOf(kCloning, spPortal.data()));
    for (const NiPortalPtr& spPortal : m_kOutPortals)
        pkClone->m_kOutPortals.push_back(CloneOf(kCloning, spPortal.data()));
    for (const NiAVObjectPtr& spFixture : m_kFixtures)
        pkClone->m_kFixtures.push_back(CloneOf(kCloning, spFixture.data()));
}

bool NiRoom::IsEqual(NiObject* pkObject)
{
    if (!NiNode::IsEqual(pkObject))
        return false;
    NiRoom* pkOther = static_cast<NiRoom*>(pkObject);
    if (m_kWalls.size() != pkOther->m_kWalls.size())
        return false;
    for (size_t i = 0; i < m_kWalls.size(); i++)
    {
        // Walls are compared by model plane in order, then each list entry by entry.
        if (m_kWalls[i].m_kModelPlane != pkOther->m_kWalls[i].m_kModelPlane)
            return false;
    }
    auto ListsEqual = [](const auto& kA, const auto& kB)
    {
        if (kA.size() != kB.size())
            return false;
        auto itB = kB.begin();
        for (const auto& spA : kA)
        {
            const auto& spB = *itB++;
            if ((spA.data() == nullptr) != (spB.data() == nullptr))
                return false;
            if (spA && !spA->IsEqual(spB))
                return false;
        }
        return true;
    };
    return ListsEqual(m_kInPortals, pkOther->m_kInPortals) &&
           ListsEqual(m_kOutPortals, pkOther->m_kOutPortals) &&
           ListsEqual(m_kFixtures, pkOther->m_kFixtures);
}

void NiRoom::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiNode::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringUInt("m_uiWalls", (uint32_t)m_kWalls.size()));
    for (size_t i = 0; i < m_kWalls.size(); i++)
    {
        char acName[32];
        std::snprintf(acName, sizeof(acName), "wall[%u]", (unsigned int)i);
        pkStrings->Add(m_kWalls[i].m_kModelPlane.GetViewerString(acName));
    }
}

//--------------------------------------------------------------------------
// Room group
//--------------------------------------------------------------------------

void NiRoomGroupCullingProcess::Process(const NiCamera* pkCamera, NiAVObject* pkScene,
                                        NiVisibleArray* pkVisibleSet)
{
    // The set of appended geometry is cleared at the start of every pass, so each pass may add a
    // given geometry once.
    m_kAppended.clear();
    NiCullingProcess::Process(pkCamera, pkScene, pkVisibleSet);
}

void NiRoomGroupCullingProcess::AppendVirtual(NiGeometry& kVisible)
{
    if (!m_pkVisibleSet)
        return;
    // Geometry reached through several portals in one pass enters the visible set only on its
    // first arrival. With no visible set, nothing is recorded.
    if (m_kAppended.insert(&kVisible).second)
        m_pkVisibleSet->Add(kVisible);
}

// The group owns a separate culling process, so rooms are culled with their own bookkeeping of
// appended geometry.
NiRoomGroup::NiRoomGroup() : m_spRoomCuller(new NiRoomGroupCullingProcess) {}

void NiRoomGroup::AddRoom(NiRoom* pkRoom)
{
    if (pkRoom)
        m_kRooms.push_back(pkRoom);
}

NiRoom* NiRoomGroup::FindRoom(const NiPoint3& kPoint) const
{
    for (const NiRoomPtr& spRoom : m_kRooms)
    {
        // Rooms are tested in list order and the first that contains the point wins; a room with
        // no walls claims any point that reaches it in the search.
        if (spRoom && spRoom->Contains(kPoint))
            return spRoom;
    }
    return nullptr;
}

void NiRoomGroup::OnVisible(NiCullingProcess& kCuller)
{
    const NiCamera* pkCamera = kCuller.GetCamera();
    if (!pkCamera)
        return;
    NiPoint3 kCam = pkCamera->GetWorldTranslate();

    // The room found last time is tried first, which skips the search while the camera stays in
    // it.
    NiRoom* pkRoom = m_spLastRoom;
    if (!pkRoom || !pkRoom->Contains(kCam))
        pkRoom = FindRoom(kCam);

    if (!pkRoom)
    {
        // Outside every room, the shell, if any, is culled with the outer culler and the
        // remembered room is forgotten. Without a shell, the last room is culled instead, with the
        // outer culler.
        if (m_spShell)
        {
            m_spLastRoom = nullptr;
            m_spShell->Cull(kCuller);
        }
        else if (m_spLastRoom)
        {
            m_spLastRoom->Cull(kCuller);
        }
        return;
    }

    // m_bCulling stops a portal chain that reaches this group again from starting a nested room
    // cull.
    if (m_bCulling)
        return;
    m_spLastRoom = pkRoom;
    m_bCulling = true;
    // The room is culled by a fresh pass of the group's own process from the camera, writing into
    // the outer culler's visible set.
    m_spRoomCuller->Process(pkCamera, pkRoom, kCuller.GetVisibleSet());
    m_bCulling = false;
}

NiObject* NiRoomGroup::CreateClone(NiCloningProcess& kCloning)
{
    NiRoomGroup* pkClone = new NiRoomGroup;
    NiNode::CopyMembers(pkClone, kCloning);
    if (m_spShell)
    {
        NiObject* pkShell = m_spShell->GetOrCreateClone(kCloning);
        // A shell clone that is not an NiAVObject leaves the clone without a shell.
        pkClone->m_spShell = NiDynamicCast(NiAVObject, pkShell);
    }
    for (const NiRoomPtr& spRoom : m_kRooms)
    {
        NiObject* pkRoom = spRoom->GetOrCreateClone(kCloning);
        // Rooms keep their order. AddRoom drops a null, so a room whose clone is not an NiRoom is
        // left out.
        pkClone->AddRoom(NiDynamicCast(NiRoom, pkRoom));
    }
    return pkClone;
}

bool NiRoomGroup::IsEqual(NiObject* pkObject)
{
    if (!NiNode::IsEqual(pkObject))
        return false;
    NiRoomGroup* pkOther = static_cast<NiRoomGroup*>(pkObject);
    NiAVObject* pkShellA = m_spShell;
    NiAVObject* pkShellB = pkOther->m_spShell;
    // Shells must both be absent or compare equal; rooms are then compared pairwise in list order.
    if ((pkShellA == nullptr) != (pkShellB == nullptr))
        return false;
    if (pkShellA && !pkShellA->IsEqual(pkShellB))
        return false;
    if (m_kRooms.size() != pkOther->m_kRooms.size())
        return false;
    auto itB = pkOther->m_kRooms.begin();
    for (const NiRoomPtr& spA : m_kRooms)
    {
        const NiRoomPtr& spB = *itB++;
        if ((spA.data() == nullptr) != (spB.data() == nullptr))
            return false;
        if (spA && !spA->IsEqual(spB))
            return false;
    }
    return true;
}

//--------------------------------------------------------------------------
// Scene-file bodies
//--------------------------------------------------------------------------

NiImplementCreateObject(NiPortal);
NiImplementCreateObject(NiRoom);
NiImplementCreateObject(NiRoomGroup);
NiImplementCreateObject(NiOldWall);

bool NiPortal::LoadBinary(NiStream& kStream)
{
    if (!NiAVObject::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usFlags);
    // A traversing bit stored in the file is cleared, since it only marks a cull in progress.
    m_usFlags &= (uint16_t)~TRAVERSING;
    uint16_t usReserved = 0;
    // A reserved 16-bit field is read and discarded; SaveBinary writes zero there.
    NiStreamLoadBinary(kStream, usReserved);
    uint16_t usVertices = 0;
    NiStreamLoadBinary(kStream, usVertices);
    // The count is checked against the bytes left, 12 per vertex, before anything is allocated, so
    // a bad count fails the load instead of reserving memory.
    if (!kStream.CanReadCount(usVertices, 12))
    {
        kStream.SetLoadFailed("portal vertices run past the end of the file");
        return false;
    }
    m_kModelVertices.assign(usVertices, NiPoint3(0.0f, 0.0f, 0.0f));
    for (NiPoint3& kV : m_kModelVertices)
        kV.LoadBinary(kStream);
    m_kWorldVertices = m_kModelVertices;
    m_kModelBound.ComputeFromData((int)usVertices, m_kModelVertices.data());
    // The adjoiner's link ID is read here and resolved in LinkObject.
    kStream.ReadLinkID();
    return !kStream.GetLoadFailed();
}

void NiPortal::LinkObject(NiStream& kStream)
{
    NiAVObject::LinkObject(kStream);
    SetAdjoiner(kStream.GetObjectFromLinkIDAs<NiAVObject>());
}

bool NiPortal::RegisterStreamables(NiStream& kStream)
{
    return NiAVObject::RegisterStreamables(kStream);
}

void NiPortal::SaveBinary(NiStream& kStream)
{
    NiAVObject::SaveBinary(kStream);
    // Written in the layout LoadBinary reads: flags without the traversing bit, a zero reserved
    // field, a 16-bit vertex count, the vertices, then the adjoiner link.
    NiStreamSaveBinary(kStream, (uint16_t)(m_usFlags & ~TRAVERSING));
    NiStreamSaveBinary(kStream, (uint16_t)0);
    NiStreamSaveBinary(kStream, (uint16_t)m_kModelVertices.size());
    for (const NiPoint3& kV : m_kModelVertices)
        kV.SaveBinary(kStream);
    kStream.SaveLinkID(m_pkAdjoiner);
}

bool NiRoom::LoadBinary(NiStream& kStream)
{
    if (!NiNode::LoadBinary(kStream))
        return false;
    uint32_t uiWalls = 0;
    NiStreamLoadBinary(kStream, uiWalls);
    // Walls take 16 bytes each in the file; the count is checked against the remaining bytes
    // before the array is allocated.
    if (!kStream.CanReadCount(uiWalls, 16))
    {
        kStream.SetLoadFailed("room walls run past the end of the file");
        return false;
    }
    m_kWalls.assign(uiWalls, Wall());
    for (Wall& kWall : m_kWalls)
        NiLoadPlane(kStream, kWall.m_kModelPlane);
    // Three link groups follow, in-portals, out-portals, then fixtures; LinkObject consumes them
    // in that order after NiNode's groups.
    kStream.ReadMultipleLinkIDs();
    kStream.ReadMultipleLinkIDs();
    kStream.ReadMultipleLinkIDs();
    return !kStream.GetLoadFailed();
}

namespace
{
// True when pkHolder can be reached from pkFrom through the references that
// keep scene objects alive: node children, a room's fixtures and out-portals,
// a room group's shell and rooms. A file that names an object's owner in one
// of its lists would otherwise make a ring of references that is never freed.
bool KeepsAlive(NiAVObject* pkFrom, const NiAVObject* pkHolder)
{
    // An explicit stack with a visited set, so shared objects and reference cycles are walked once
    // and the search ends.
    std::vector<NiAVObject*> kPending{pkFrom};
    std::unordered_set<const NiAVObject*> kSeen;
    while (!kPending.empty())
    {
        NiAVObject* pkObject = kPending.back();
        kPending.pop_back();
        if (!pkObject || !kSeen.insert(pkObject).second)
            continue;
        // Reaching the holder counts as keeping it alive, including when pkFrom is the holder
        // itself.
        if (pkObject == pkHolder)
            return true;
        if (NiNode* pkNode = NiDynamicCast(NiNode, pkObject))
        {
            for (unsigned int i = 0; i < pkNode->GetArrayCount(); i++)
                kPending.push_back(pkNode->GetAt(i));
        }
        if (NiRoom* pkRoom = NiDynamicCast(NiRoom, pkObject))
        {
            for (const NiAVObjectPtr& spFixture : pkRoom->GetFixtures())
                kPending.push_back(spFixture);
            for (const NiPortalPtr& spPortal : pkRoom->GetOutPortals())
                kPending.push_back(spPortal);
        }
        if (NiRoomGroup* pkGroup = NiDynamicCast(NiRoomGroup, pkObject))
        {
            // A null shell is pushed too and skipped when popped.
            kPending.push_back(pkGroup->GetShell());
            for (const NiRoomPtr& spRoom : pkGroup->GetRooms())
                kPending.push_back(spRoom);
        }
    }
    return false;
}

template <class List>
void DropOwners(List& kList, const NiAVObject* pkHolder)
{
    // Null entries are kept; every other entry that leads back to the holder is erased from the
    // list.
    kList.remove_if([&](const auto& spEntry) { return spEntry && KeepsAlive(spEntry, pkHolder); });
}
} // namespace

void NiRoom::PostLinkObject(NiStream& kStream)
{
    NiNode::PostLinkObject(kStream);
    // Every link is resolved now: fixtures that would keep this room alive
    // from below are dropped. Portals own no scene objects, so their lists
    // cannot close a ring.
    DropOwners(m_kFixtures, this);
}

void NiRoomGroup::PostLinkObject(NiStream& kStream)
{
    NiNode::PostLinkObject(kStream);
    // A shell that leads back to this group is dropped, as are rooms that do so.
    if (m_spShell && KeepsAlive(m_spShell, this))
        m_spShell = nullptr;
    DropOwners(m_kRooms, this);
}

void NiRoom::LinkObject(NiStream& kStream)
{
    // The base link consumes the children and effects first, matching the order of LoadBinary's
    // groups.
    NiNode::LinkObject(kStream);
    // Missing entries and links to objects of the wrong class are dropped.
    NiStreamLinkEach<NiPortal>(kStream, [&](NiPortal* p) { m_kInPortals.push_back(p); });
    NiStreamLinkEach<NiPortal>(kStream, [&](NiPortal* p) { m_kOutPortals.push_back(p); });
    NiStreamLinkEach<NiAVObject>(kStream, [&](NiAVObject* p) { m_kFixtures.push_back(p); });
}

bool NiRoom::RegisterStreamables(NiStream& kStream)
{
    if (!NiNode::RegisterStreamables(kStream))
        return false;
    // Every list registers its objects, including in-portals that are not children; a failure is
    // not passed on.
    for (const NiPortalPtr& spPortal : m_kInPortals)
        spPortal->RegisterStreamables(kStream);
    for (const NiPortalPtr& spPortal : m_kOutPortals)
        spPortal->RegisterStreamables(kStream);
    for (const NiAVObjectPtr& spFixture : m_kFixtures)
        spFixture->RegisterStreamables(kStream);
    return true;
}

void NiRoom::SaveBinary(NiStream& kStream)
{
    NiNode::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, (uint32_t)m_kWalls.size());
    for (const Wall& kWall : m_kWalls)
        NiSavePlane(kStream, kWall.m_kModelPlane);
    // Each list is saved in list order; LinkObject appends to the back, so the order survives a
    // round trip.
    NiStreamSaveLinkList(kStream, m_kInPortals);
    NiStreamSaveLinkList(kStream, m_kOutPortals);
    NiStreamSaveLinkList(kStream, m_kFixtures);
}

bool NiRoomGroup::LoadBinary(NiStream& kStream)
{
    if (!NiNode::LoadBinary(kStream))
        return false;
    // The shell's link ID comes first, then the rooms' group, in the order LinkObject reads them.
    kStream.ReadLinkID();
    kStream.ReadMultipleLinkIDs();
    return !kStream.GetLoadFailed();
}

void NiRoomGroup::LinkObject(NiStream& kStream)
{
    NiNode::LinkObject(kStream);
    m_spShell = kStream.GetObjectFromLinkIDAs<NiAVObject>();
    // Each at the front: the list runs from the file's last room to its
    // first, and saving walks it back.
    NiStreamLinkEach<NiRoom>(kStream, [&](NiRoom* p) { m_kRooms.push_front(p); });
}

bool NiRoomGroup::RegisterStreamables(NiStream& kStream)
{
    if (!NiNode::RegisterStreamables(kStream))
        return false;
    if (m_spShell)
        m_spShell->RegisterStreamables(kStream);
    for (const NiRoomPtr& spRoom : m_kRooms)
        spRoom->RegisterStreamables(kStream);
    return true;
}

void NiRoomGroup::SaveBinary(NiStream& kStream)
{
    NiNode::SaveBinary(kStream);
    kStream.SaveLinkID(m_spShell);
    // Rooms are written from the back, so LinkObject, pushing each to the front, rebuilds the same
    // order.
    NiStreamSaveLinkList(kStream, m_kRooms.rbegin(), m_kRooms.rend(),
                         static_cast<uint32_t>(m_kRooms.size()));
}

bool NiOldWall::LoadBinary(NiStream& kStream)
{
    if (!NiNode::LoadBinary(kStream))
        return false;
    // The plane follows the node body in the file; the other NiOldWall stream methods only forward
    // to NiNode.
    NiLoadPlane(kStream, m_kPlane);
    return !kStream.GetLoadFailed();
}

void NiOldWall::LinkObject(NiStream& kStream)
{
    NiNode::LinkObject(kStream);
}

bool NiOldWall::RegisterStreamables(NiStream& kStream)
{
    return NiNode::RegisterStreamables(kStream);
}

void NiOldWall::SaveBinary(NiStream& kStream)
{
    NiNode::SaveBinary(kStream);
}

bool NiOldWall::IsEqual(NiObject* pkObject)
{
    return NiNode::IsEqual(pkObject);
}
