/*
 * Builds a character's surroundings from test doubles that record what they are asked and let each
 * test steer the answers through public fields. BuildRegistry, through its CharacterRegistry base,
 * answers model set and action requests. FakeAddOns makes every add-on, and each add-on derives
 * from Counted so the shared LiveAddOns counter rises and falls with them. BuildRegistry and
 * FakeAddOns keep raw pointers to the last model set, action, controller manager, hand and carried
 * items they created, for tests to inspect. FakeModelRecords, FakeAddOns and RecordedServices
 * register themselves with SetInstance in their constructors and clear it in their destructors, so
 * only one of each should live at a time.
 */
#pragma once
// A character's surroundings for the tests of the character object: a
// model set with the named bones of the node table, model records, an
// add-on factory whose add-ons record what is asked of them, a registry that
// hands out model sets and actions, and the character services recorded.
// Everything installs itself while it lives.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "character/CharacterCtrlManager.h"
#include "character/CharacterManager.h"
#include "character/CharacterModelManager.h"
#include "character/CharacterModelSet.h"
#include "character/CharacterServices.h"
#include "character/combat/CharaUnityPhysXCB.h"
#include "character/joints/CharacterJoints.h"
#include "character/object/CharacterAddOns.h"
#include "engine/core/scene/NiNode.h"
#include "tests/character/CharacterFakes.h"
#include "tests/character/CharacterWorld.h"
#include "tests/support/FakeCharacterAction.h"

namespace chartest
{

// Counts the add-ons alive, so that a release can be seen to free them all.
inline int& LiveAddOns()
{
    // A function-local static, so every test in the process shares one counter, starting at zero.
    static int s_iLive = 0;
    return s_iLive;
}

// Base for every fake add-on: constructing one adds to LiveAddOns and destroying one subtracts,
// and copying is deleted so a copy can never skew the count.
struct Counted
{
    Counted() { LiveAddOns()++; }
    Counted(const Counted&) = delete;
    ~Counted() { LiveAddOns()--; }
};

class FakeModelSet : public CCharacterModelSet
{
public:
    // Gives the model set a root with twelve named children, each stored at its node-table index;
    // indices not in the table stay null.
    FakeModelSet()
    {
        spRoot = new NiNode;
        spRoot->SetName("root");
        static const std::pair<uint32_t, const char*> s_akNodes[] = {
            {0, "main"},           {1, "waist"},          {2, "chest"},       {4, "head"},
            {13, "r_wrist"},       {14, "l_wrist"},       {19, "r_ankle"},    {20, "l_ankle"},
            {23, "r_weapon_Base"}, {24, "l_weapon_Base"}, {25, "r_hip_Base"}, {26, "l_hip_Base"}};
        // apkNodes keeps raw pointers only, and the local smart pointer goes out of scope after
        // each pass, so the nodes live on as children of spRoot.
        for (const auto& kNode : s_akNodes)
        {
            NiNodePtr sp = new NiNode;
            sp->SetName(kNode.second);
            spRoot->AttachChild(sp);
            apkNodes[kNode.first] = sp;
        }
        // Made whether or not bWithHead is set; GetSubRootNode decides at call time whether to
        // show it.
        spSub = new NiNode;
    }
    NiAVObject* GetNode(uint32_t ui) const override
    {
        // Null for an index past NODE_COUNT and also for an unfilled index such as 3, since the
        // array starts zeroed.
        return ui < NODE_COUNT ? apkNodes[ui] : nullptr;
    }
    NiAVObject* GetRootNode() const override { return spRoot; }
    NiAVObject* GetSubRootNode() const override { return bWithHead ? spSub.data() : nullptr; }
    // Only switches 0 to 2 report the set level; any other switch answers -1.
    int32_t GetLODLevel(uint32_t uiSwitch) const override { return uiSwitch < 3 ? iLOD : -1; }
    // Accepts any level, negative ones included, and never fails.
    bool SetLODLevel(int32_t i) override
    {
        iLOD = i;
        return true;
    }
    void ResetFade() override { uiFadeResets++; }
    uint8_t GetActiveByte() const override { return ucActive; }
    void SetActiveByte(uint8_t uc) override { ucActive = uc; }
    void AfterUpdate() override { uiAfterUpdates++; }

    NiNodePtr spRoot, spSub;
    NiAVObject* apkNodes[NODE_COUNT] = {};
    bool bWithHead = true;
    int32_t iLOD = 0;
    uint8_t ucActive = 1;
    uint32_t uiFadeResets = 0, uiAfterUpdates = 0;
};

class FakeModelRecords : public CCharacterModelManager
{
public:
    // Installs itself as the model manager for as long as it lives.
    FakeModelRecords() { SetInstance(this); }
    ~FakeModelRecords() override { SetInstance(nullptr); }
    const ModelBodyRecord* GetModelListEntry(int32_t i) const override { return Find(kBodies, i); }
    const ModelHeadRecord* GetHeadEntry(int32_t i) const override { return Find(kHeads, i); }
    const ModelSetRecord* GetModelExtraEntry(int32_t i) const override { return Find(kSets, i); }

    // Returns a pointer into the map, which stays valid while that entry is not erased; an id with
    // no entry gives null.
    template <typename T>
    static const T* Find(const std::map<int32_t, T>& kMap, int32_t i)
    {
        const auto kIt = kMap.find(i);
        return kIt == kMap.end() ? nullptr : &kIt->second;
    }
    std::map<int32_t, ModelBodyRecord> kBodies;
    std::map<int32_t, ModelHeadRecord> kHeads;
    std::map<int32_t, ModelSetRecord> kSets;
};

class FakeController : public CCharacterCtrlBase, Counted
{
};

// Controllers it is given are owned through unique_ptr and freed with the manager.
class FakeControllers : public CCharacterCtrlManager, Counted
{
public:
    bool Init(CCharacterParameter&) override { return true; }
    // A null controller is refused; reusing an id replaces the old controller and frees it.
    bool AddController(int32_t iId, CCharacterCtrlBase* pk) override
    {
        if (!pk)
            return false;
        kControllers[iId].reset(pk);
        return true;
    }
    // Only an id already added can become current.
    bool ActivateController(int32_t iId) override
    {
        if (!HasController(iId))
            return false;
        iCurrent = iId;
        return true;
    }
    bool HasController(int32_t iId) const override { return kControllers.count(iId) != 0; }
    // -1 means nothing has been activated, so the call reports false and still writes -1 out.
    bool GetCurrentId(int32_t& iId) const override
    {
        iId = iCurrent;
        return iCurrent != -1;
    }
    bool IsEnabled() const override { return true; }
    void Update() override { uiUpdates++; }

    std::map<int32_t, std::unique_ptr<CCharacterCtrlBase>> kControllers;
    int32_t iCurrent = -1;
    uint32_t uiUpdates = 0;
};

// Serves both draw switches and humiliate switches, with the name passed at creation kept for
// tests to match.
class FakeSwitch : public CCharacterDrawHumiliate, Counted
{
public:
    explicit FakeSwitch(std::string kName) : kName(std::move(kName)) {}
    void SetOn(bool b) override { bOn = b; }
    // Marks the switch started and always reports success.
    bool Start() override { return bStarted = true; }
    void Reset() override { bStarted = false; }
    std::string kName;
    bool bOn = true;
    bool bStarted = false;
};

// kCalls logs release, throw, place, finish-take and hand-over in call order; TakeWorldItem and
// Grab leave no entry.
class FakeHand : public CCharaHandObject, Counted
{
public:
    int32_t GetState() const override { return iState; }
    void ReleasePhysicsObject() override { kCalls.push_back("Release"); }
    // The throw flag goes into the log, so throw(true) shows as "Throw:1".
    void ThrowPhysicsObject(bool b) override { kCalls.push_back(b ? "Throw:1" : "Throw:0"); }
    bool PlaceWorldItem() override
    {
        kCalls.push_back("Place");
        return true;
    }
    // The answer is whatever the test put in bTakes.
    bool TakeWorldItem(NiAVObject*, int32_t, bool) override { return bTakes; }
    void FinishTake() override { kCalls.push_back("FinishTake"); }
    bool HandOver(CCharacterBase*) override
    {
        kCalls.push_back("HandOver");
        return true;
    }
    void Grab(void*, int32_t) override {}
    int32_t iState = STATE_EMPTY;
    bool bTakes = true;
    std::vector<std::string> kCalls;
};

class FakeCarriedItems : public CarriedItemParts, Counted
{
public:
    // An item already carried is refused and keeps its point; a new item starts visible.
    bool Add(uint32_t uiItem, uint32_t uiPoint) override
    {
        if (kPoints.count(uiItem))
            return false;
        kPoints[uiItem] = uiPoint;
        kVisible[uiItem] = true;
        return true;
    }
    // Overwrites the point, or adds one for an item never added, without touching visibility.
    void Move(uint32_t uiItem, uint32_t uiPoint) override { kPoints[uiItem] = uiPoint; }
    void SetVisible(uint32_t uiItem, bool b) override { kVisible[uiItem] = b; }
    // Changes only items that already have a visibility entry, and skips the entry keyed 139,
    // which keeps its own setting.
    void SetAllVisible(bool b) override
    {
        for (auto& k : kVisible)
            if (k.first != 139)
                k.second = b;
    }
    std::map<uint32_t, uint32_t> kPoints;
    std::map<uint32_t, bool> kVisible;
};

struct FakeHead : CCharacterJointHead, Counted
{
};
struct FakeLegs : CCharacterJointIK, Counted
{
};
struct FakeDrivenKeys : DrivenKeySet, Counted
{
};
struct FakeFacial : FacialPlayer, Counted
{
    void Update(float) override {}
};
struct FakeHitCallback : CCharaUnityPhysXCB, Counted
{
};

class FakeAddOns : public ICharacterAddOnFactory
{
public:
    // Installs itself as the add-on factory for as long as it lives.
    FakeAddOns() { SetInstance(this); }
    ~FakeAddOns() override { SetInstance(nullptr); }

    CCharacterCtrlManager* CreateCtrlManager(CCharacterBase&) override
    {
        // With bControllers cleared, the character gets no controller manager and pkControllers
        // keeps its old value.
        return bControllers ? pkControllers = new FakeControllers : nullptr;
    }
    CCharacterCtrlBase* CreateDeadController(CCharacterBase&) override
    {
        return new FakeController;
    }
    CCharacterJointHead* CreateHeadJoint(CCharacterBase&, NiAVObject*, NiAVObject*,
                                         int32_t) override
    {
        return new FakeHead;
    }
    FacialPlayer* CreateFacial(CCharacterBase&, NiAVObject*, int32_t) override
    {
        return new FakeFacial;
    }
    CCharacterJointIK* CreateLegReach(CCharacterBase&, NiAVObject*) override
    {
        return new FakeLegs;
    }
    DrivenKeySet* CreateDrivenKeys(CCharacterBase&, NiAVObject*, int32_t) override
    {
        return new FakeDrivenKeys;
    }
    // Both switch kinds come back as FakeSwitch, named after the string they were given.
    CCharacterDrawSwitch* CreateDrawSwitch(NiAVObject*, const char* pc) override
    {
        return new FakeSwitch(pc);
    }
    CCharacterDrawHumiliate* CreateDrawHumiliate(NiAVObject*, const char* pc) override
    {
        return new FakeSwitch(pc);
    }
    // pkHand and pkCarried always point at the most recent creation.
    CCharaHandObject* CreateHandObject(CCharacterBase&) override { return pkHand = new FakeHand; }
    CarriedItemParts* CreateCarriedItemParts(CCharacterBase&, CCharacterModelSet*) override
    {
        return pkCarried = new FakeCarriedItems;
    }
    CCharaUnityPhysXCB* CreateHitCallback(CCharacterBase&) override { return new FakeHitCallback; }

    bool bControllers = true;
    FakeControllers* pkControllers = nullptr;
    FakeHand* pkHand = nullptr;
    FakeCarriedItems* pkCarried = nullptr;
};

// The registry's side of a character's build: model sets, actions and the
// root all characters hang under.
class BuildRegistry : public CharacterRegistry
{
public:
    // Installing as the registry is done by the CharacterRegistry base constructor.
    BuildRegistry() { spRoot = new NiNode; }

    CCharacterModelSet* CreateModelSetById(int32_t i) override
    {
        // Every request is logged as text, for example "model set 12", even when bModels is false
        // and null comes back.
        kAsked.push_back("model set " + std::to_string(i));
        return bModels ? pkModelSet = new FakeModelSet : nullptr;
    }
    CCharacterModelSet* CreateModelSetFromParts(int32_t a, int32_t b, int32_t c) override
    {
        // For parts 1, 2 and 3 the log line reads "parts 1 2 3".
        kAsked.push_back("parts " + std::to_string(a) + " " + std::to_string(b) + " " +
                         std::to_string(c));
        return bModels ? pkModelSet = new FakeModelSet : nullptr;
    }
    NiNode* GetRootNode() override { return spRoot; }
    CCharacterAction* CreateAction(int32_t, CCharacterBase*) override
    {
        if (!bActions)
            return nullptr;
        // Each call makes a new action set to accept, and pkAction moves to it.
        pkAction = new fakes::FakeCharacterAction;
        pkAction->bAccept = true;
        return pkAction;
    }
    bool IsActionDataReady(CCharacterAction*) override { return bReady; }
    bool SetupSingleSkillSlot(CCharacterAction*, uint32_t uiSlot, int32_t iSkill) override
    {
        // Logged as, for example, "slot 2 skill 40".
        kAsked.push_back("slot " + std::to_string(uiSlot) + " skill " + std::to_string(iSkill));
        return true;
    }
    // Weapon action data never counts as loaded, and every request for it succeeds.
    bool IsWeaponActionDataLoaded(CCharacterAction*, CWeaponSkillTree*) override { return false; }
    bool RequestWeaponActionData(CCharacterAction*, CWeaponSkillTree*, uint32_t) override
    {
        return true;
    }
    // kReleased lists released ids in call order, duplicates included.
    void OnCharacterReleased(int32_t i) override { kReleased.push_back(i); }

    NiNodePtr spRoot;
    bool bModels = true, bActions = true, bReady = true;
    FakeModelSet* pkModelSet = nullptr;
    fakes::FakeCharacterAction* pkAction = nullptr;
    std::vector<std::string> kAsked;
    std::vector<int32_t> kReleased;
};

class RecordedServices : public ICharacterServices
{
public:
    // Installs itself as the character services for as long as it lives.
    RecordedServices() { SetInstance(this); }
    ~RecordedServices() override { SetInstance(nullptr); }
    void ShowInfoMessage(int32_t iText, int32_t) override { kTexts.push_back(iText); }
    void AttachToLightGroup(NiAVObject*, int32_t i) override { kLightGroups.push_back(i); }
    void StartPadVibration(int32_t iPattern, int32_t iPad) override
    {
        // Packs both values into one number, so pattern 3 on pad 1 is stored as 31; this reads
        // back cleanly only for pads 0 to 9.
        kVibrations.push_back(iPattern * 10 + iPad);
    }
    std::vector<int32_t> kTexts, kLightGroups, kVibrations;
};

} // namespace chartest
