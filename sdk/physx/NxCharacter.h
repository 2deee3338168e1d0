#pragma once
// Physics SDK stand-in: capsule character controllers.  Each controller owns
// a kinematic capsule actor in its scene; move() sweeps the capsule through
// the scene and slides it along what it touches (up by the step offset,
// sideways, then down again), reporting every touched shape to the hit
// report.  The rules are written in sdk/physx/README.md.
#include "sdk/physx/NxPhysics.h"

class NxController;

enum NxHeightFieldAxis
{
    NX_X = 0,
    NX_Y = 1,
    NX_Z = 2,
};

enum NxControllerType
{
    NX_CONTROLLER_BOX = 0,
    NX_CONTROLLER_CAPSULE = 1,
};

enum NxControllerAction
{
    NX_ACTION_NONE = 0,
    NX_ACTION_PUSH = 1,
};

enum NxCapsuleClimbingMode
{
    CLIMB_EASY = 0,
    CLIMB_CONSTRAINED = 1,
};

enum NxCCTInteractionFlag
{
    NXIF_INTERACTION_INCLUDE = 0,
    NXIF_INTERACTION_EXCLUDE = 1,
    NXIF_INTERACTION_USE_FILTER = 2,
};

enum NxControllerFlag
{
    NXCC_COLLISION_SIDES = 1 << 0,
    NXCC_COLLISION_UP = 1 << 1,
    NXCC_COLLISION_DOWN = 1 << 2,
};

struct NxControllerShapeHit
{
    NxController* controller = nullptr;
    NxShape* shape = nullptr;
    NxExtendedVec3 worldPos;
    NxVec3 worldNormal;
    NxU32 id = 0;
    NxVec3 dir;
    float length = 0;
};

struct NxControllersHit
{
    NxController* controller = nullptr;
    NxController* other = nullptr;
};

class NxUserControllerHitReport
{
public:
    virtual NxControllerAction onShapeHit(const NxControllerShapeHit& hit) = 0;
    virtual NxControllerAction onControllerHit(const NxControllersHit& hit) = 0;
    virtual ~NxUserControllerHitReport() = default;
};

struct NxControllerDesc
{
    NxExtendedVec3 position;
    NxHeightFieldAxis upDirection = NX_Y;
    float slopeLimit = 0.707f; // cosine; 0 = no limit
    float skinWidth = 0.1f;
    float stepOffset = 0.5f;
    NxUserControllerHitReport* callback = nullptr;
    NxCCTInteractionFlag interactionFlag = NXIF_INTERACTION_INCLUDE;
    void* userData = nullptr;

    NxControllerType getType() const { return type; }
    virtual ~NxControllerDesc() = default;
    virtual bool isValid() const;

protected:
    explicit NxControllerDesc(NxControllerType t) : type(t) {}
    NxControllerType type;
};

struct NxCapsuleControllerDesc : NxControllerDesc
{
    float radius = 0;
    float height = 0; // cylinder length between the hemisphere centres
    NxCapsuleClimbingMode climbingMode = CLIMB_EASY;

    NxCapsuleControllerDesc() : NxControllerDesc(NX_CONTROLLER_CAPSULE) {}
    bool isValid() const override;
};

class NxController
{
public:
    // Sweeps by disp over the shapes of the active groups (shapes whose
    // group bit is set) that pass the groups mask; collisionFlags receives
    // NXCC_COLLISION_* bits.
    virtual void move(const NxVec3& disp, NxU32 activeGroups, float minDist, NxU32& collisionFlags,
                      float sharpness = 1.0f, const NxGroupsMask* groupsMask = nullptr) = 0;
    virtual bool setPosition(const NxExtendedVec3& position) = 0;
    virtual const NxExtendedVec3& getPosition() const = 0;
    virtual const NxExtendedVec3& getFilteredPosition() const = 0;
    virtual NxActor* getActor() const = 0;
    virtual void setStepOffset(float offset) = 0;
    virtual void setCollision(bool enabled) = 0;
    virtual void setInteraction(NxCCTInteractionFlag flag) = 0;
    virtual NxCCTInteractionFlag getInteraction() const = 0;
    virtual NxControllerType getType() = 0;
    void* getUserData() const { return userData; }

    void* userData = nullptr;

protected:
    virtual ~NxController() = default;
};

class NxCapsuleController : public NxController
{
public:
    virtual float getRadius() const = 0;
    virtual bool setRadius(float radius) = 0;
    virtual float getHeight() const = 0;
    virtual bool setHeight(float height) = 0;
    virtual NxCapsuleClimbingMode getClimbingMode() const = 0;
    virtual bool setClimbingMode(NxCapsuleClimbingMode mode) = 0;
};

class NxControllerManager
{
public:
    virtual NxU32 getNbControllers() const = 0;
    virtual NxController* getController(NxU32 index) = 0;
    virtual NxController* createController(NxScene* scene, const NxControllerDesc& desc) = 0;
    virtual void releaseController(NxController& controller) = 0;
    virtual void purgeControllers() = 0;
    // Controllers move their actors as they move, so this only keeps the
    // call the game makes once per frame.
    virtual void updateControllers() = 0;

protected:
    virtual ~NxControllerManager() = default;
};

NxControllerManager* NxCreateControllerManager(NxUserAllocator* allocator);
void NxReleaseControllerManager(NxControllerManager* manager);
