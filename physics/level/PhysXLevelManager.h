#pragma once
// The level's physics world: the facade with its scene, the character slots
// with their capsule entities and attack capsules, the step protocol run in
// four phases a frame, the queries the game asks (rays, sight, probes in
// front of characters), the level collision and its loads, and the space
// volumes.  One object, made by the game task.
//
// The queries take points and directions in level units.  In tests, a
// subclass may answer them from its own geometry (a box world): every query
// and character operation below is virtual for that reason.
#include <cstdint>

#include "app/gamedata/ManagerPort.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/math/NiTransform.h"
#include "engine/core/scene/NiNode.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/level/PhysXAction.h"
#include "physics/level/PhysXCharacterEntity.h"
#include "physics/level/PhysXLoadManager.h"
#include "physics/level/PhysXSpaceAttrib.h"

class CPhysX;

class CPhysXLevelManager : public CManagerPort<CPhysXLevelManager>,
                           public CPhysXLoadCallback,
                           public NxUserContactReport
{
public:
    static constexpr int32_t kCharacterSlots = 64;
    static constexpr int32_t kQueueCapacity = 16;
    // Load states.
    enum : int32_t
    {
        LOAD_NONE = 0,
        LOAD_LOADING = 1,
        LOAD_DONE = 2,
        LOAD_FAILED = 3,
        LOAD_INCOMPLETE = 4,
    };
    // Load ids of the level's own requests.
    enum : int32_t
    {
        LOADID_COLLISION = 1,
        LOADID_OBJECT_LIST = 2,
        LOADID_OBJECT_DATA_SWAPPED = 3,
        LOADID_OBJECT_DATA = 4,
        LOADID_PARTNER_MODEL = 6,
        LOADID_COUNT = 7,
    };
    // Character slot states.
    enum : int32_t
    {
        SLOT_UNTRACKED = 0,
        SLOT_NORMAL = 1,
        SLOT_NO_COLLISION = 2,
        SLOT_REPORT_ONLY = 3,
        SLOT_RAGDOLL = 4,
    };
    enum : int32_t
    {
        REQUEST_SHRINK = 1,
        REQUEST_PUSH = 2,
    };
    // The fall-out line.
    static constexpr float kFallOutY = -4000.0f;

    // What the physics tells the characters.
    class CharacterCallbackObject
    {
    public:
        virtual void OnCharactersBump(int32_t iSlot, int32_t iOther) = 0;
        virtual void OnObjectImpact(int32_t iSlot, int32_t iDamage, const NxVec3& kDirection,
                                    bool bFlag) = 0;
        virtual void OnItemHit(int32_t iSlot, const NxVec3& kPoint, const NxVec3& kNormal) = 0;
        virtual void OnRagdollRest(int32_t iSlot) = 0;

    protected:
        ~CharacterCallbackObject() = default;
    };

    // A safe point of the current map for a character that fell out (the
    // AI's grunt points); false when none is available.
    using SafePointHook = bool (*)(NiPoint3& kOut);
    static void SetSafePointHook(SafePointHook pfnHook) { ms_pfnSafePoint = pfnHook; }
    // Where the level's notes go (standard error unless replaced).
    using LogHook = void (*)(const char* pcLine);
    static void SetLogHook(LogHook pfnHook) { ms_pfnLog = pfnHook; }

    struct CharacterSlot
    {
        int32_t m_iState = SLOT_UNTRACKED;
        NiAVObject* m_pkModel = nullptr;
        NiAVObject* m_pkMain = nullptr;
        NiAVObject* m_pkHead = nullptr;
        NiAVObject* m_pkLeftAnkle = nullptr;
        NiAVObject* m_pkRightAnkle = nullptr;
        float m_fCapsuleHeight = 0.0f;
        float m_fCapsuleRadius = 0.0f;
        float m_fStandingHead = 0.0f;
        float m_fBodyMass = 0.0f;
        int32_t m_iPosture = 0;
        float m_fAttackHeight = 0.0f;
        float m_fAttackRadius = 0.0f;
        NxActor* m_pkAttackActor = nullptr;
        bool m_bAttackShrunk = false;
        NxVec3 m_kProbePoint;
        bool m_bRagdollSettling = false;
        bool m_bCapturePending = false;
        // Where the feet last stood on ground above the fall-out line.
        NxVec3 m_kLastSafe;
    };

    CPhysXLevelManager();
    ~CPhysXLevelManager() override;
    CPhysXLevelManager(const CPhysXLevelManager&) = delete;
    CPhysXLevelManager& operator=(const CPhysXLevelManager&) = delete;

    // The one level: made by the registered factory when there is one (test
    // doubles), else the level itself.
    static CPhysXLevelManager* Create();

    bool Initialize(NiNode* pkSceneRoot);
    // Hangs the level's scene node under the given node and builds the world.
    virtual void Init(NiNode* pkParent) { Initialize(pkParent); }
    // Starts loading "PhysX/DyObjList".
    virtual void LoadDynamicObjectList() { RequestObjectList(); }
    // Leaving play for the title: the request queue is dropped.
    virtual void EndPlay();

    // Runs the phases whose bits (1, 2, 4, 8) are set, in that order.
    void Update(double dTime, uint8_t ucMask);
    void Lock();
    void Unlock();
    bool QueueRequest(int32_t iKind, int32_t iSlot, int32_t iFlag);
    int32_t GetQueueCount() const { return m_iQueueCount; }

    // --- Character slots (0 to 63) -----------------------------------------
    // Makes a slot with a capsule of height H and radius R at a foot
    // position over a model (fitted to the model's nodes when asked); the
    // player's capsule gets the player's collision groups. -1 when no slot
    // is free or the capsule cannot be made.
    virtual int32_t AddCharacter(float fX, float fY, float fZ, NiAVObject* pkModel, float fHeight,
                                 float fRadius, bool bPlayer, bool bFitToModel, bool bSimpleKind);
    virtual void RemoveCharacter(int32_t iSlot);
    virtual CPhysXCharacterEntity* GetCharacterEntity(int32_t iSlot);
    void SetCharacterPhysicsState(int32_t iSlot, bool bEnable, bool bResponseOnly);
    int32_t GetCharacterSlotState(int32_t iSlot) const;
    const CharacterSlot* GetCharacterSlot(int32_t iSlot) const;
    virtual void StartRagdoll(int32_t iSlot, bool bStrong, bool bScatter, uint32_t uiFixedJoints);
    virtual void EndRagdoll(int32_t iSlot);
    virtual void ApplyRagdollImpulse(int32_t iSlot, const NiPoint3& kForce, const NiPoint3& kPoint);
    // Captures the slot's bone positions now, or at the next step.
    virtual void MarkCharacterSlot(int32_t iSlot, bool bNow);
    void SetCharacterCallback(CharacterCallbackObject* pkCallback) { m_pkCallback = pkCallback; }
    int32_t GetPlayerSlot() const { return m_iPlayerSlot; }
    void SetAttackCapsuleShrunk(int32_t iSlot, bool bShrink);
    void PlaceAttackCapsule(int32_t iSlot);
    void UpdatePosture(int32_t iSlot);
    bool GetAttackCapsulePosition(int32_t iSlot, NxVec3& kOut) const;
    bool OverlapsAttackCapsules(const NxVec3& kCentre, float fRadius);
    bool RaycastItemHit(const NxVec3& kOrigin, const NxVec3& kDirection, float fLength,
                        NxVec3* pkNormal);

    // --- Queries ---------------------------------------------------------
    // Casts a ray of the length from the origin along the direction against
    // the level collision and the level objects, passing through camera-
    // excluded surfaces; true with the nearest hit point and normal written
    // (each output may be null).
    virtual bool RaycastClosest(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                NiPoint3* pkHit, NiPoint3* pkNormal, float fLength);
    // A ray that stops at the ground: the surface flags of what it hit (0
    // when nothing stops it; 128 or 256 for water), the hit point and
    // normal written on a hit. A length below 0 does not limit the ray.
    virtual uint32_t RaycastGroundFlags(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                        NiPoint3* pkHit, NiPoint3* pkNormal, float fLength);
    // 0 no hit; the surface flags of level collision; 2 for anything else.
    uint32_t RaycastObject(const NiPoint3& kOrigin, const NiPoint3& kDirection, NiPoint3* pkHit,
                           NiPoint3* pkNormal, float fLength);
    // The AI's sight: true when something blocks (player-only surfaces do
    // not).
    virtual bool IsRayBlockedForAI(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                   float fLength);
    // The record index of a level object the ray hits, else -1.
    int32_t RaycastLevelObject(const NiPoint3& kOrigin, const NiPoint3& kDirection, float fLength);
    bool IsLineOfSightBlocked(int32_t iSlot, const NiPoint3& kTarget);
    int32_t FindObjectNearCharacter(int32_t iSlot, const NiPoint3& kDirection, int32_t* piKind,
                                    int32_t* piWord1, int32_t* piCount, NiPoint3* pkPosition);
    // Offers the nearest item or object at the slot's probe point to the
    // callback; what the callback took.
    virtual int32_t QueryAtCharacter(int32_t iSlot, int32_t iFirst, int32_t iSecond,
                                     CPhysXAction::CallbackObject* pkCallback);
    // Pushes the nearest sliding door around the slot's probe point (queued
    // while a step runs).
    virtual void PushAroundCharacter(int32_t iSlot);
    int32_t FindPushObjectSide(int32_t iSlot, const NiPoint3& kDirection);

    // Held objects and level objects (through the object manager).
    NiAVObject* TakeObject(int32_t iRecord);
    NxActor* PutBackHeldObject(int32_t iRecord);
    void ThrowHeldObject(int32_t iRecord, const NxVec3& kDirection, bool bStrong);
    void ReleaseHeldObject(int32_t iRecord);
    int32_t LoadLevelObjects(int32_t iFilter);
    void ClearObjects(int32_t iMode);
    void CreateObjectAt(const NxVec3& kPosition, const NxMat33& kRotation);
    NiAVObject* GetObjectNode(int32_t iRecord);
    int32_t OffsetNearestObject(const NxVec3& kPoint, const NxVec3& kOffset);
    int32_t RotateNearestObject(const NxVec3& kPoint, const NxMat33& kRotation);
    NiTransform& GetNearestObjectTransform(NiTransform& kOut, const NxVec3& kPoint);
    int32_t FindNearestObjectPosition(const NxVec3& kPoint, NxVec3& kOut, bool bOnlyDamageKind1,
                                      bool bOnlyKind1);

    // Whether a point lies in a space volume of a kind (4 water).
    virtual bool HasSpaceAttribute(float fX, float fY, float fZ, int32_t iKind);
    void CheckSpaceAttributes(float fX, float fY, float fZ,
                              CPhysXSpaceAttrib::CheckCallbackObject* pkCallback, int32_t iFilter);
    void ClearSpaceAttributes();

    // --- Loading and level collision ------------------------------------
    bool LoadLevelCollision(const char* pcName);
    bool SwapLevelCollision();
    bool RequestObjectList();
    int32_t RequestObjectData(const char* pcName);
    bool RequestPartnerModel(const char* pcName, const NiTransform& kPlacement);
    // The state of the object data of the next map area (2 once its models
    // are in).
    virtual int32_t GetLoadState();
    int32_t GetObjectListState();
    int32_t GetPendingCollisionState() const { return m_aiLoadStates[LOADID_COLLISION]; }
    int32_t GetPartnerModelState() const { return m_aiLoadStates[LOADID_PARTNER_MODEL]; }
    int32_t GetLevelCollisionState() const { return m_aiLoadStates[0]; }
    bool SwapObjectLoadStates();
    void CancelObjectData();
    int32_t GetPartnerModelSlot() const { return m_iPartnerSlot; }
    void ReleasePartnerModel();
    int32_t GetActiveCollisionSlot() const { return m_iActiveCollision; }
    int32_t GetPendingCollisionSlot() const { return m_iPendingCollision; }
    void OnLoaded(int32_t iLoadId, int32_t iResult) override;
    void OnLoadFailed(int32_t iLoadId) override;

    // The level's scene node (bit 0 of its flags hides it), or null.
    virtual NiNode* GetSceneNode() { return m_spSceneNode; }
    CPhysX* GetFacade() const { return m_pkFacade; }
    NxScene* GetScene() const { return m_pkScene; }
    NxControllerManager* GetControllerManager() const { return m_pkControllerManager; }

    // Contacts of the step.
    void onContactNotify(NxContactPair& kPair, NxU32 uiEvents) override;
    bool OnCharacterTouchesObject(NxActor* pkCharacter, NxActor* pkObject);
    void OnCharactersTouch(NxActor* pkA, NxActor* pkB);

private:
    struct Request
    {
        int32_t m_iKind = 0;
        int32_t m_iSlot = 0;
        int32_t m_iFlag = 0;
    };

    int32_t SlotOfShapeData(const void* pvUserData) const;
    int32_t SlotOfActor(const NxActor* pkActor) const;
    // A ray that passes through what the filter says, as the queries cast.
    template <class Pass>
    NxShape* CastPassing(NxVec3 kOrigin, const NxVec3& kUnit, float fLength, NxU32 uiGroups,
                         NxU32 uiHints, NxRaycastHit& kHit, Pass&& pass);
    void RunPhase1(double dTime);
    void RunPhase2();
    void RunPhase4(double dTime);
    void RunPhase8();
    void RunQueue();
    void UpdateRagdollRest();
    void PlaceHeldNode(NiAVObject* pkNode);
    void LetGoOfHeldObject(int32_t iRecord, const NxVec3* pkDirection, bool bStrong);
    void OnObjectTouchesLevel(NxActor* pkObject, float fForce);
    void OnObjectsTouch(NxActor* pkA, NxActor* pkB, float fForce);
    void OnRagdollImpact(NxActor* pkActor, float fForce);

    static inline SafePointHook ms_pfnSafePoint = nullptr;
    static inline int32_t ms_iFallOutParity = 0;
    static LogHook ms_pfnLog;
    bool m_bFitLogged = false;

    CPhysX* m_pkFacade = nullptr;
    NxScene* m_pkScene = nullptr;
    NiPhysXSDKManager* m_pkSDKManager = nullptr;
    Request m_akQueue[kQueueCapacity];
    int32_t m_iQueueCount = 0;
    int32_t m_iQueueCursor = -1;
    NiPhysXAllocator m_kAllocator;
    NiNodePtr m_spSceneNode;
    NiNode* m_pkSceneParent = nullptr;
    int32_t m_iActiveCollision = -1;
    int32_t m_iPendingCollision = -1;
    NxControllerManager* m_pkControllerManager = nullptr;
    CPhysXCharacterEntity* m_apkEntities[kCharacterSlots] = {};
    int32_t m_aiSlotIndex[kCharacterSlots] = {};
    CharacterSlot m_akSlots[kCharacterSlots];
    CharacterCallbackObject* m_pkCallback = nullptr;
    int32_t m_iPlayerSlot = -1;
    int32_t m_iPartnerSlot = -1;
    NiTransform m_kPartnerPlacement;
    int32_t m_aiLoadStates[LOADID_COUNT] = {};
};
