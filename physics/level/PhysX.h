#pragma once
// The game's one front door to the physics libraries: the SDK, the level's
// one physics scene, and a fixed table of 256 slots, each holding one piece
// of level physics read from a scene file (a node and the prop whose actors
// simulate it).  The level physics manager creates, initialises and steps
// it; objects, items, characters and queries address level pieces by slot.
#include <cstdint>

#include "engine/core/scene/NiNode.h"
#include "physics/bridge/NiPhysXProp.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXScene.h"
#include "physics/bridge/NiPhysXSceneDesc.h"
#include "sdk/physx/NxPhysics.h"

class NiStream;

// Swallows every report of the SDK and never stops on an assertion.
class CPhysXOutputStream : public NxUserOutputStream
{
public:
    void reportError(NxErrorCode, const char*, const char*, int) override {}
    NxAssertResponse reportAssertViolation(const char*, const char*, int) override
    {
        return NX_AR_CONTINUE;
    }
    void print(const char*) override {}
};

struct CPhysXSlot
{
    // Kinds: what the slot's prop and node take part in.
    enum : uint32_t
    {
        KIND_FREE = 0,
        KIND_HELD = 1,      // a template for clones: not simulated, not shown
        KIND_SHOWN = 2,     // simulated, node under the scene root, poses pushed
        KIND_SIMULATED = 3, // simulated, not shown
    };
    enum : uint32_t
    {
        FLAG_RELEASE = 0x1,    // released at the next step collection
        FLAG_POSES_HELD = 0x2, // simulated poses are not pushed to the node
    };
    // What the slot's actors belong to, for contacts and queries.
    enum : int32_t
    {
        ROLE_NONE = 0,
        ROLE_LEVEL = 1,  // level geometry with surface flags
        ROLE_OBJECT = 3, // a dynamic level object
        ROLE_IGNORED = 4,
    };

    NiPhysXPropPtr m_spProp;
    NiAVObjectPtr m_spNode;
    uint32_t m_uiKind = KIND_FREE;
    uint32_t m_uiFlags = 0;
    // Every actor of the slot carries the address of this word as its user
    // data, so a contact or a ray hit finds the slot from the actor.
    int32_t m_iIndex = 0;
    // Role 1: one surface-flag word per actor (owned); role 3: the level
    // object's record (not owned).
    void* m_pvSurfaceFlags = nullptr;
    int32_t m_iRole = ROLE_NONE;
};

class CPhysX
{
public:
    static constexpr int32_t kSlotCount = 256;
    // Scene materials the level makes at start: 1 to 53.
    static constexpr int32_t kLevelMaterials = 53;

    CPhysX();
    ~CPhysX();
    CPhysX(const CPhysX&) = delete;
    CPhysX& operator=(const CPhysX&) = delete;

    // The one facade, made by the level manager.
    static CPhysX* GetInstance() { return ms_pkInstance; }
    static CPhysX* Create();
    static void Destroy();

    bool Init(NiNode* pkSceneRoot, float fGravityScale, float fSkinWidth, float fBounce,
              float fSleepEnergy, float fTimeStep, NxUserAllocator* pkAllocator);
    // Gravity for a frame rate: 60 / rate in floating point, so any rate
    // keeps the fall a second the same.
    static float GravityFor(int iFrameRate, float fGravityScale);
    void CreateMaterials(int32_t iCount);

    int32_t FindFreeSlot() const;
    int32_t CreateSlotFromStream(NiStream* pkStream, int32_t iSlot, uint32_t uiKind);
    int32_t CloneSlot(int32_t iDestination, int32_t iSource, uint32_t uiKind);
    void SetSlotKind(int32_t iSlot, uint32_t uiKind);
    void MarkSlotForRelease(int32_t iSlot);
    void ReleaseSlot(int32_t iSlot);
    void ReleaseExtraMaterials(bool bForce);

    CPhysXSlot* GetSlot(int32_t iSlot);
    // The slot an actor or shape user word names (null for anything else).
    CPhysXSlot* SlotOfUserData(const void* pvUserData);
    NiPhysXSDKManager* GetSDKManager() const { return m_pkSDKManager; }
    NiPhysXScene* GetScene() const { return m_spScene; }
    NxScene* GetPhysXScene() const { return m_pkPhysXScene; }
    NiNode* GetSceneRoot() const { return m_pkSceneRoot; }
    uint32_t GetMaterialFloor() const { return m_uiMaterialFloor; }
    double GetStepTarget() const { return m_dStepTarget; }
    void SetSlotPosesHeld(int32_t iSlot, bool bHeld);
    void SetSlotRole(int32_t iSlot, int32_t iRole);
    void SetSlotSurfaceFlags(int32_t iSlot, void* pvFlags);

    // Per-slot actor operations, walking the prop's actors in order.
    void MoveSlot(int32_t iSlot, float fDx, float fDy, float fDz);
    void RotateSlot(int32_t iSlot, const NxMat33& kRotation);
    void SetSlotActorFlag(int32_t iSlot, NxActorFlag eFlag, bool bSet);
    void SetSlotBodyFlag(int32_t iSlot, NxBodyFlag eFlag, bool bSet);
    void SetSlotShapeFlag(int32_t iSlot, NxShapeFlag eFlag, bool bSet);
    void SetSlotDamping(int32_t iSlot, float fDamping);
    void SetSlotActorGroup(int32_t iSlot, NxActorGroup uiGroup);
    void SetSlotShapeGroup(int32_t iSlot, NxCollisionGroup uiGroup);
    void SetSlotShapeMaterial(int32_t iSlot, NxMaterialIndex uiMaterial);
    float GetSlotSleepingFraction(int32_t iSlot);
    void GetSlotCentre(int32_t iSlot, NxVec3& kOut);
    bool IsSingleActorSlot(int32_t iSlot);
    NiPhysXActorDesc* FindSlotActor(int32_t iSlot, const char* pcName);

    static void SetActorShapesGroupsMask(NxActor* pkActor, const NxGroupsMask& kMask);
    static void SetActorShapesGroup(NxActor* pkActor, NxCollisionGroup uiGroup);
    static void SetActorShapesSkinWidth(NxActor* pkActor, float fWidth);
    static void SetActorShapesMaterial(NxActor* pkActor, NxMaterialIndex uiMaterial);

    // Step protocol: collect the step in flight (once a frame, with the game
    // clock), start the next, or wait for the running one.
    void CollectStep(double dTime);
    void StartStep();
    void WaitForStep();
    void Lock();
    void Unlock();

    // Surface attributes of level geometry: tags in actor names give each
    // actor a surface-flag word and its shapes a material and filtering.
    void TuneSurfaceMaterials();
    bool AssignSurfaceAttributes(int32_t iSlot);
    void ClearSurfaceAttributes(int32_t iSlot);
    // The surface-flag word of an actor of level collision: the word its
    // first shape carries when its slot has role 1, else 2.
    uint32_t GetActorSurfaceFlags(const NxActor* pkActor);

private:
    void RaiseMaterialFloor(NiPhysXProp* pkProp);
    template <class Fn>
    void ForEachActor(int32_t iSlot, bool bSimulatedOnly, Fn&& fn);

    static inline CPhysX* ms_pkInstance = nullptr;

    CPhysXSlot m_akSlots[kSlotCount];
    uint32_t m_uiMaterialFloor = 0;
    NiPhysXSDKManager* m_pkSDKManager = nullptr;
    NiPhysXScenePtr m_spScene;
    NiPhysXSceneDescPtr m_spSceneDesc;
    NiNode* m_pkSceneRoot = nullptr;
    NxScene* m_pkPhysXScene = nullptr;
    double m_dStepTarget = 0.0;
    CPhysXOutputStream m_kOutput;
    bool m_bOwnsSDK = false;
};

// Surface tags and their flags.
namespace PhysXSurface
{
enum : uint32_t
{
    DEFAULT = 0x2,
    NO_LANDING = 0x1000,
    LANDING = 0x2000,
    EXCLUDE_CAMERA = 0x4000,
    ONLY_PLAYER = 0x8000,
    ONLY_CHARACTER = 0x10000,
    AI_ONLY = 0x20000,
};
constexpr int kRows = 17;
struct Row
{
    const char* pcTag;
    uint32_t uiFlag;
    float fFriction;
    float fRestitution;
};
extern const Row kTable[kRows];
} // namespace PhysXSurface
