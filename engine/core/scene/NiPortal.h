#pragma once

// Portals and rooms: a room group holds the rooms of one area; a room is a
// node bounded by wall planes whose children are its outgoing portals and its
// fixtures; a portal is a convex polygon leading into an adjoining room.
// Culling a room group starts in the room that holds the camera and culls
// outward through the portals, narrowing the frustum to each portal.

#include <cstdint>
#include <list>
#include <unordered_set>
#include <vector>

#include "engine/core/object/NiObjectLink.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiNode.h"

// The adjoiner holds no reference (rooms and portals that see each other
// would otherwise keep each other alive): it is a registered link, cleared
// when the adjoiner goes.
class NiPortal : public NiAVObject, public NiObjectLinkHolder
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    enum : uint16_t
    {
        ACTIVE = 0x0001,
        TRAVERSING = 0x0002
    };

    NiPortal() = default;
    NiPortal(const NiPoint3* pkModelVertices, uint16_t usVertices, NiAVObject* pkAdjoiner,
             bool bActive = true);
    ~NiPortal() override;

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    void UpdateWorldData() override;
    void UpdateWorldBound() override;
    void ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft) override;
    void OnVisible(NiCullingProcess& kCuller) override;

    bool GetActive() const { return (m_usFlags & ACTIVE) != 0; }
    void SetActive(bool bActive)
    {
        m_usFlags = bActive ? (uint16_t)(m_usFlags | ACTIVE) : (uint16_t)(m_usFlags & ~ACTIVE);
    }
    bool IsTraversing() const { return (m_usFlags & TRAVERSING) != 0; }
    uint16_t GetPortalFlags() const { return m_usFlags; }

    NiAVObject* GetAdjoiner() const { return m_pkAdjoiner; }
    void SetAdjoiner(NiAVObject* pkAdjoiner);
    void OnLinkTargetGone(NiObjectNET* pkTarget) override;

    void SetVertices(const NiPoint3* pkModelVertices, uint16_t usVertices);
    uint16_t GetVertexCount() const { return (uint16_t)m_kModelVertices.size(); }
    const NiPoint3& GetVertex(uint16_t i) const { return m_kModelVertices[i]; }
    const NiPoint3& GetWorldVertex(uint16_t i) const { return m_kWorldVertices[i]; }
    const NiBound& GetModelBound() const { return m_kModelBound; }

    // Narrows the culler's frustum to this portal's screen extent; false
    // when the portal cannot be seen.
    bool ComputeFrustum(NiCullingProcess& kCuller);

protected:
    uint16_t m_usFlags = 0;
    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::vector<NiPoint3> m_kModelVertices;
    NiAVObject* m_pkAdjoiner = nullptr;
    NiBound m_kModelBound;
    std::vector<NiPoint3> m_kWorldVertices;
};

using NiPortalPtr = NiPointer<NiPortal>;

class NiRoom : public NiNode
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    struct Wall
    {
        NiPlane m_kModelPlane;
        NiPlane m_kWorldPlane;
    };

    NiRoom() = default;

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
    void PostLinkObject(NiStream& kStream) override;

    void UpdateWorldData() override;
    void ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft) override;
    void OnVisible(NiCullingProcess& kCuller) override;

    void AddWall(const NiPlane& kModelPlane);
    unsigned int GetWallCount() const { return (unsigned int)m_kWalls.size(); }
    const Wall& GetWall(unsigned int i) const { return m_kWalls[i]; }

    void AttachInPortal(NiPortal* pkPortal);
    void AttachOutPortal(NiPortal* pkPortal);
    // Appends the object and rebuilds the children: out-portals, then
    // fixtures.
    void AddFixture(NiAVObject* pkFixture);
    const std::list<NiPortalPtr>& GetInPortals() const { return m_kInPortals; }
    const std::list<NiPortalPtr>& GetOutPortals() const { return m_kOutPortals; }
    const std::list<NiAVObjectPtr>& GetFixtures() const { return m_kFixtures; }

    // On the inner side of every wall (a room without walls holds every
    // point).
    bool Contains(const NiPoint3& kPoint) const;
    bool IsVisiting() const { return m_bVisiting; }

protected:
    void RebuildChildren();

    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::vector<Wall> m_kWalls;
    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::list<NiPortalPtr> m_kInPortals;
    std::vector<bool> m_kSavedActive;
    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::list<NiPortalPtr> m_kOutPortals;
    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::list<NiAVObjectPtr> m_kFixtures;
    bool m_bVisiting = false;
};

using NiRoomPtr = NiPointer<NiRoom>;

// Culls through rooms and portals, appending each visible object once even
// when several portals lead to it.
class NiRoomGroupCullingProcess : public NiCullingProcess
{
public:
    NiRoomGroupCullingProcess() : NiCullingProcess(nullptr, true) {}

    void Process(const NiCamera* pkCamera, NiAVObject* pkScene,
                 NiVisibleArray* pkVisibleSet) override;
    void AppendVirtual(NiGeometry& kVisible) override;

protected:
    std::unordered_set<NiGeometry*> m_kAppended;
};

using NiRoomGroupCullingProcessPtr = NiPointer<NiRoomGroupCullingProcess>;

class NiRoomGroup : public NiNode
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiRoomGroup();

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void PostLinkObject(NiStream& kStream) override;

    void OnVisible(NiCullingProcess& kCuller) override;

    void AddRoom(NiRoom* pkRoom);
    const std::list<NiRoomPtr>& GetRooms() const { return m_kRooms; }
    NiRoom* FindRoom(const NiPoint3& kPoint) const;
    NiAVObject* GetShell() const { return m_spShell; }
    void SetShell(NiAVObject* pkShell) { m_spShell = pkShell; }
    NiRoom* GetLastRoom() const { return m_spLastRoom; }

protected:
    NiAVObjectPtr m_spShell;
    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::list<NiRoomPtr> m_kRooms;
    NiRoomPtr m_spLastRoom;
    NiRoomGroupCullingProcessPtr m_spRoomCuller;
    // Set while the room culler runs, so that a portal leading back into
    // this group does not restart (and then cut short) the running pass.
    bool m_bCulling = false;
};

using NiRoomGroupPtr = NiPointer<NiRoomGroup>;

// A node followed by one plane that nothing uses; read from old files.
class NiOldWall : public NiNode
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiOldWall() = default;
    // Saved as a plain node: only the node part is written, and this class
    // has no loader of its own under its record name.
    const NiRTTI* GetStreamableRTTI() const override { return &NiNode::ms_RTTI; }

    const NiPlane& GetPlane() const { return m_kPlane; }

protected:
    NiPlane m_kPlane;
};
