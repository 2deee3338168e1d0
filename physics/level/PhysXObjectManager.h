#pragma once
// The level objects (static sets and dynamic objects with their records) as
// the level physics manager calls them.  Built by its own work; until its
// factory is registered the level runs without objects: loads of object
// data report "not taken" and the object operations find nothing.
#include <cstdint>

#include "app/gamedata/ManagerPort.h"
#include "engine/core/math/NiTransform.h"
#include "engine/core/scene/NiNode.h"
#include "sdk/physx/NxPhysics.h"

class CPhysXObjectManager : public CManagerPort<CPhysXObjectManager>
{
public:
    // Flags of a dynamic object's record that contacts read and write.
    enum : uint32_t
    {
        RECORD_PUSHABLE = 0x1,
        RECORD_SLIDING_DOOR = 0x2,
        RECORD_IMPACT_FLAG = 0x80,
        RECORD_IMPACT_TESTED = 0x2000,
    };

    virtual ~CPhysXObjectManager() = default;

    // Data files of the loader: 1 when the object list was taken.
    virtual int32_t LoadObjectList(const uint8_t* pucData, uint32_t uiSize) { return 0; }
    virtual void LoadCurrentStaticSet(const uint8_t* pucData, uint32_t uiSize) {}
    virtual void LoadOtherStaticSet(const uint8_t* pucData, uint32_t uiSize) {}
    virtual bool IsOtherStaticSetLoaded() { return true; }
    virtual bool AreTemplatesLoaded() { return true; }
    virtual void SwapStaticSets() {}
    virtual void EndOtherSetLoad(bool bRelease) {}

    virtual int32_t PlaceObjects(int32_t iFilter) { return 0; }
    virtual void ClearObjects(int32_t iMode) {}
    virtual void ApplyMaterialClasses() {}
    virtual void SpawnObject(int32_t iEntry, const NxVec3& kPosition, const NxMat33& kRotation) {}
    virtual void UpdateWind(float fStrength) {}
    virtual void UpdateObjects() {}

    // Contacts: the record a level object's slot carries.
    virtual uint32_t GetRecordFlags(const void* pvRecord) { return 0; }
    virtual void SetRecordFlags(void* pvRecord, uint32_t uiFlags) {}
    virtual int32_t GetImpactDamage(const void* pvRecord) { return 0; }
    virtual int32_t GetRecordIndex(const void* pvRecord) { return -1; }
    virtual int32_t GetRecordSlot(int32_t iRecord) { return -1; }
    virtual void DamageObject(void* pvRecord, int32_t iPoints) {}
    virtual void PlayImpactSound(NxActor* pkActor, int32_t iEvent, float fForce, bool bForced) {}
    // The character capsules' rule for pushing dynamic level objects.
    virtual bool AcceptsPush(NxActor* pkBody, NxActor* pkObject) { return true; }

    // Held objects and probes.
    virtual NiAVObject* TakeObject(int32_t iRecord) { return nullptr; }
    virtual NxActor* ReleaseObject(int32_t iRecord, NiAVObject** ppkNode) { return nullptr; }
    virtual bool FindObjectInSphere(const NxSphere& kSphere) { return false; }
    // Pushes the nearest sliding door in the sphere; with direction only it
    // only reports the push direction.  False when there is none.
    virtual bool PushSlidingDoor(const NxSphere& kSphere, bool bDirectionOnly, NxVec3* pkOut)
    {
        return false;
    }
    virtual int32_t FindNearestStaticObject(const NxVec3& kPoint) { return -1; }
    virtual int32_t MoveStaticObject(int32_t iObject, const NxVec3& kOffset) { return -1; }
    virtual int32_t RotateStaticObject(int32_t iObject, const NxMat33& kRotation) { return -1; }
    virtual void GetStaticObjectTransform(int32_t iObject, NiTransform& kOut) {}
    virtual int32_t FindNearestObjectPosition(const NxVec3& kPoint, NxVec3& kOut,
                                              bool bOnlyDamageKind1, bool bOnlyKind1)
    {
        return -1;
    }
};
