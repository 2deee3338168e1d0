#pragma once
// The level's physics world as the game task, the characters and the action
// scripts use it: ray casts, the character slots with their capsule
// entities, ragdolls, the queries around a character and the space volumes.
// The physics subsystem registers the factory; while it is absent no level
// exists, and callers skip what needs it.

#include <cstdint>

#include "app/gamedata/ManagerPort.h"
#include "engine/core/math/NiPoint3.h"

class NiAVObject;
class NiNode;

// The attack and contact queries of the level; a character's hit callback
// derives from its callback object.
class CPhysXAction
{
public:
    class CallbackObject
    {
    public:
        virtual ~CallbackObject() = default;
    };
};

// One character's capsule in the level: the controller that walks it and
// the foot position and ground contact it reports after each step.
class CPhysXCharacterEntity
{
public:
    // Ground flags: bit 0 on ground; further bits the ground's surface.
    enum : uint32_t
    {
        GROUND_ON = 0x1,
    };

    virtual ~CPhysXCharacterEntity() = default;

    // Adds to the move the next step makes.
    virtual void AddMove(float fX, float fY, float fZ) = 0;
    virtual uint32_t GetGroundFlags() const = 0;
    // The last head-room result: a ceiling stopped the move.
    virtual bool IsCeilingBlocked() const = 0;
    // The foot position, and its change over the last step.
    virtual void GetFootPosition(NiPoint3& kOut) const = 0;
    virtual void GetFootDelta(NiPoint3& kOut) const = 0;
    // Puts the feet at a position, at the next step or at once.
    virtual void Teleport(float fX, float fY, float fZ, bool bNow) = 0;
};

class CPhysXLevelManager : public CManagerPort<CPhysXLevelManager>
{
public:
    static constexpr int32_t kCharacterSlots = 64;
    // Load states.
    enum : int32_t
    {
        LOAD_NONE = 0,
        LOAD_DONE = 2,
    };

    virtual ~CPhysXLevelManager() = default;

    // Hangs the level's scene node under the given node.
    virtual void Init(NiNode* pkParent) {}
    // Starts loading "PhysX/DyObjList".
    virtual void LoadDynamicObjectList() {}
    virtual int32_t GetLoadState() { return LOAD_DONE; }
    // The level's scene node (bit 0 of its flags hides it), or null.
    virtual NiNode* GetSceneNode() { return nullptr; }
    // Leaving play for the title.
    virtual void EndPlay() {}

    // Casts a ray of the length from the origin along the direction against
    // the level collision and the level objects; true with the nearest hit
    // point and normal written (each output may be null).
    virtual bool RaycastClosest(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                NiPoint3* pkHit, NiPoint3* pkNormal, float fLength) = 0;
    // A ray that stops at the ground: the surface flags of what it hit (0
    // when nothing stops it), the hit point and normal written on a hit. A
    // length below 0 does not limit the ray.
    virtual uint32_t RaycastGroundFlags(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                        NiPoint3* pkHit, NiPoint3* pkNormal, float fLength) = 0;

    // --- Character slots (0 to 63) -----------------------------------------
    // Makes a slot with a capsule of height H and radius R at a foot
    // position over a model (fitted to the model's nodes when asked); the
    // player's capsule gets the player's collision groups. -1 when no slot
    // is free or the capsule cannot be made.
    virtual int32_t AddCharacter(float fX, float fY, float fZ, NiAVObject* pkModel, float fHeight,
                                 float fRadius, bool bPlayer, bool bFitToModel,
                                 bool bSimpleKind) = 0;
    virtual void RemoveCharacter(int32_t iSlot) = 0;
    virtual CPhysXCharacterEntity* GetCharacterEntity(int32_t iSlot) = 0;
    virtual void StartRagdoll(int32_t iSlot, bool bStrong, bool bScatter,
                              uint32_t uiFixedJoints) = 0;
    virtual void EndRagdoll(int32_t iSlot) = 0;
    virtual void ApplyRagdollImpulse(int32_t iSlot, const NiPoint3& kForce,
                                     const NiPoint3& kPoint) = 0;
    // Captures the slot's bone positions now, or at the next step.
    virtual void MarkCharacterSlot(int32_t iSlot, bool bNow) = 0;
    // Offers the nearest item or object at the slot's probe point to the
    // callback; what the callback took.
    virtual int32_t QueryAtCharacter(int32_t iSlot, int32_t iFirst, int32_t iSecond,
                                     CPhysXAction::CallbackObject* pkCallback) = 0;
    // Pushes the nearest sliding door around the slot's probe point (queued
    // while a step runs).
    virtual void PushAroundCharacter(int32_t iSlot) = 0;

    // Whether a point lies in a space volume of a kind (4 water).
    virtual bool HasSpaceAttribute(float fX, float fY, float fZ, int32_t iKind) = 0;
};

// The physics data loader's pump, run once per frame by the game system.
class CPhysXLoadManager : public CManagerPort<CPhysXLoadManager>
{
public:
    virtual ~CPhysXLoadManager() = default;

    virtual void Pump() {}
};
