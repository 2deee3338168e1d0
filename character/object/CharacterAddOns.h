#pragma once
// What a character builds around its model besides the joints: the draw
// switches that show or hide optional parts, the hand object that holds
// what is not its sword, the carried-item parts fixed to its body, and the
// factory through which the character creates all of its add-ons. The
// character owns each add-on it creates and deletes it when it is released.
#include <cstdint>

class CCharacterBase;
class CCharacterCtrlManager;
class CCharacterJointHead;
class CCharacterJointIK;
class CCharacterModelSet;
class CCharaUnityPhysXCB;
class DrivenKeySet;
class ExtraJointSet;
class FacialPlayer;
class NiAVObject;
struct ModelBodyRecord;
struct ModelHeadRecord;

// The switch nodes of one optional part (the name and its "_low" and
// "_low2" variants), turned on or off together.
class CCharacterDrawSwitch
{
public:
    virtual ~CCharacterDrawSwitch() = default;
    virtual void Update(float fFrameStep) {}
    virtual void SetOn(bool bOn) = 0;
};

// The stripped-look switch: its parts drop and fade out, then switch off.
class CCharacterDrawHumiliate : public CCharacterDrawSwitch
{
public:
    // Starts the drop; false unless idle.
    virtual bool Start() = 0;
    // Back on and opaque.
    virtual void Reset() = 0;
};

// What a character holds in a hand that is not its sword.
class CCharaHandObject
{
public:
    // What is held.
    enum : int32_t
    {
        STATE_EMPTY = 0,
        STATE_SCENE_OBJECT = 1,
        STATE_PHYSICS_OBJECT = 2,
        STATE_WORLD_ITEM = 3,
        STATE_LIST_PART = 4,
        STATE_LIST_ITEM = 5,
        STATE_PART_SHOWN = 6,
        STATE_ITEM_SHOWN = 7,
        STATE_SHOWN_UNCONFIRMED = 9,
    };

    virtual ~CCharaHandObject() = default;
    virtual int32_t GetState() const = 0;
    // The level releases the held physics object (it falls), or throws it
    // along the owner's facing.
    virtual void ReleasePhysicsObject() = 0;
    virtual void ThrowPhysicsObject(bool bFlag) = 0;
    // Puts the held world item down at the hand; true when it was placed.
    virtual bool PlaceWorldItem() = 0;
    // Takes a sword lying in the world into a hand (0 left) by its model;
    // with the place flag the hold ends by putting it down. False when the
    // hand is busy.
    virtual bool TakeWorldItem(NiAVObject* pkModel, int32_t iHand, bool bPlace) = 0;
    // Ends taking what the hand holds (into the weapon slots or the
    // possessions).
    virtual void FinishTake() = 0;
    // Uses the shown item on another character; true when it was used.
    virtual bool HandOver(CCharacterBase* pkCharacter) = 0;
    // Passes a grab by the level's queries on (object and value).
    virtual void Grab(void* pkObject, int32_t iValue) = 0;
};

// Item models fixed to body attach points.
class CarriedItemParts
{
public:
    virtual ~CarriedItemParts() = default;
    // Adds an item at an attach point unless it is present already.
    virtual bool Add(uint32_t uiItemId, uint32_t uiAttachPoint) = 0;
    virtual void Move(uint32_t uiItemId, uint32_t uiAttachPoint) = 0;
    virtual void SetVisible(uint32_t uiItemId, bool bVisible) = 0;
    // Every item but 139.
    virtual void SetAllVisible(bool bVisible) = 0;
};

// Creates a character's add-ons. The subsystems that build them install
// their own (SetInstance); without a factory, or for an add-on the factory
// does not make, creation gives null and the character goes without it.
class ICharacterAddOnFactory
{
public:
    virtual ~ICharacterAddOnFactory() = default;

    static ICharacterAddOnFactory* GetInstance() { return s_pkInstance; }
    static void SetInstance(ICharacterAddOnFactory* pkFactory) { s_pkInstance = pkFactory; }

    virtual CCharacterCtrlManager* CreateCtrlManager(CCharacterBase& kCharacter) { return nullptr; }
    // The dead controller that takes over a character that is out of the
    // fight.
    virtual class CCharacterCtrlBase* CreateDeadController(CCharacterBase& kCharacter)
    {
        return nullptr;
    }
    virtual CCharacterJointHead* CreateHeadJoint(CCharacterBase& kCharacter, NiAVObject* pkMainRoot,
                                                 NiAVObject* pkSecondRoot, int32_t iSetupId)
    {
        return nullptr;
    }
    virtual FacialPlayer* CreateFacial(CCharacterBase& kCharacter, NiAVObject* pkFaceRoot,
                                       int32_t iFacialId)
    {
        return nullptr;
    }
    virtual CCharacterJointIK* CreateLegReach(CCharacterBase& kCharacter, NiAVObject* pkMainRoot)
    {
        return nullptr;
    }
    // The driven keys of a body id.
    virtual DrivenKeySet* CreateDrivenKeys(CCharacterBase& kCharacter, NiAVObject* pkMainRoot,
                                           int32_t iBodyId)
    {
        return nullptr;
    }
    // The extra joints named by the body's and the head's joint-extra ids;
    // null when neither names data.
    virtual ExtraJointSet* CreateExtraJoints(CCharacterBase& kCharacter, NiAVObject* pkMainRoot,
                                             const ModelBodyRecord* pkBody,
                                             const ModelHeadRecord* pkHead)
    {
        return nullptr;
    }
    // A switch over a family of switch-node names; the humiliate kind for
    // the stripped look.
    virtual CCharacterDrawSwitch* CreateDrawSwitch(NiAVObject* pkMainRoot, const char* pcName)
    {
        return nullptr;
    }
    virtual CCharacterDrawHumiliate* CreateDrawHumiliate(NiAVObject* pkMainRoot, const char* pcName)
    {
        return nullptr;
    }
    virtual CCharaHandObject* CreateHandObject(CCharacterBase& kCharacter) { return nullptr; }
    virtual CarriedItemParts* CreateCarriedItemParts(CCharacterBase& kCharacter,
                                                     CCharacterModelSet* pkModelSet)
    {
        return nullptr;
    }
    virtual CCharaUnityPhysXCB* CreateHitCallback(CCharacterBase& kCharacter) { return nullptr; }

private:
    static inline ICharacterAddOnFactory* s_pkInstance = nullptr;
};
