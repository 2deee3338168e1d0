// The contact report: characters touching level objects, the impact rule,
// pushable objects, flying items against attack capsules.  Level objects
// come from a recording object manager of this test.
#include "physics/level/PhysXObjectManager.h"
#include "tests/physics/level/LevelTestUtil.h"

using namespace leveltest;

namespace
{
// Per-object data for these tests. AddObject hands its address to the slot as the surface-flags
// pointer, and RecordingObjects casts every void pointer it receives back to Record, so each
// object slot here must point at one.
struct Record
{
    // Holds the bits the test sets up front and the bits the level writes back through
    // SetRecordFlags, such as RECORD_IMPACT_TESTED.
    uint32_t uiFlags = 0;
    int32_t iDamage = 0;
    // Tests read the loss straight from this value: going from 1000 to 900 means the level dealt
    // 100 points.
    int32_t iHitPoints = 1000;
};

// Construction registers this manager through SetInstance and destruction sets the instance back
// to null. Every call reads or writes the Record behind the pointer it is given.
class RecordingObjects : public CPhysXObjectManager
{
public:
    RecordingObjects() { SetInstance(this); }
    ~RecordingObjects() override { SetInstance(nullptr); }
    uint32_t GetRecordFlags(const void* pv) override
    {
        return static_cast<const Record*>(pv)->uiFlags;
    }
    void SetRecordFlags(void* pv, uint32_t ui) override { static_cast<Record*>(pv)->uiFlags = ui; }
    int32_t GetImpactDamage(const void* pv) override
    {
        return static_cast<const Record*>(pv)->iDamage;
    }
    // Plain subtraction with no clamp, so repeated hits can take the value below zero.
    void DamageObject(void* pv, int32_t i) override { static_cast<Record*>(pv)->iHitPoints -= i; }
};

// Each callback becomes one text line in kLog, so tests can compare exact strings and counts.
struct RecordingCharacters : CPhysXLevelManager::CharacterCallbackObject
{
    void OnCharactersBump(int32_t iSlot, int32_t iOther) override
    {
        kLog.push_back("bump " + std::to_string(iSlot) + " " + std::to_string(iOther));
    }
    // Only the slot, the damage and the flag are logged (the flag as "1" or "0"). The vector is
    // ignored, so "impact 0 40 1" reads as slot 0, damage 40, flag set.
    void OnObjectImpact(int32_t iSlot, int32_t iDamage, const NxVec3&, bool bFlag) override
    {
        kLog.push_back("impact " + std::to_string(iSlot) + " " + std::to_string(iDamage) + " " +
                       (bFlag ? "1" : "0"));
    }
    void OnItemHit(int32_t iSlot, const NxVec3&, const NxVec3&) override
    {
        kLog.push_back("item " + std::to_string(iSlot));
    }
    void OnRagdollRest(int32_t iSlot) override { kLog.push_back("rest " + std::to_string(iSlot)); }
    std::vector<std::string> kLog;
};

class ContactTest : public LevelTest
{
protected:
    // The base SetUp runs first so that level exists before the object manager is made and the
    // callback is pointed at the member characters.
    void SetUp() override
    {
        LevelTest::SetUp();
        objects = std::make_unique<RecordingObjects>();
        level->SetCharacterCallback(&characters);
    }
    void TearDown() override
    {
        // The object manager is dropped before the base teardown, in the reverse order of SetUp.
        objects.reset();
        LevelTest::TearDown();
    }
    // A dynamic box as a level object (role 3) with its record.
    NxActor* AddObject(Record& kRecord, NxVec3 kAt)
    {
        // A box of extent 1, 1, 1 at kAt, given a body of mass 5.
        NiPointer<NiPhysXActorDesc> spActor = MakeActor("crate", Box(kAt, NxVec3(1, 1, 1)));
        NiPointer<NiPhysXBodyDesc> spBody = new NiPhysXBodyDesc;
        NxBodyDesc kBody;
        kBody.mass = 5;
        // Gravity is off for the body, so its motion is only the velocity the test gives it.
        kBody.flags |= NX_BF_DISABLE_GRAVITY;
        spBody->FromBodyDesc(kBody, NxMat33());
        spActor->SetBodyDesc(spBody);
        const int32_t iSlot = AddSlot({spActor}, CPhysXSlot::KIND_SIMULATED);
        facade->SetSlotRole(iSlot, CPhysXSlot::ROLE_OBJECT);
        // The slot keeps kRecord's address: the later hit-point checks read the same Record the
        // level damaged.
        facade->SetSlotSurfaceFlags(iSlot, &kRecord);
        facade->SetSlotActorGroup(iSlot, 4);
        return spActor->GetActor();
    }

    std::unique_ptr<RecordingObjects> objects;
    RecordingCharacters characters;
};
} // namespace

// Each loop pass makes a fresh Record and a new object slot, so the two speeds are judged
// independently.
TEST_F(ContactTest, ObjectsStrikingCharactersAtSpeedHurtOnce)
{
    const int32_t iSlot = level->AddCharacter(0, 0, 0, nullptr, 17, 2.7f, false, false, false);
    // The expected log line names slot 0 for this character.
    CPhysXCharacterEntity* pkEntity = level->GetCharacterEntity(iSlot);
    // Closing speeds just under and at the threshold, toward the character.
    for (float fSpeed : {24.9f, 25.0f})
    {
        characters.kLog.clear();
        Record kRecord;
        kRecord.iDamage = 40;
        kRecord.uiFlags = CPhysXObjectManager::RECORD_IMPACT_FLAG;
        NxActor* pkObject = AddObject(kRecord, NxVec3(10, 8.5f, 0));
        // The object sits at x = 10 and moves along -x toward the character at the origin, so the
        // closing speed is 24.9 in the first pass and 25.0 in the second.
        pkObject->setLinearVelocity(NxVec3(-fSpeed, 0, 0));
        NxContactPair kPair;
        kPair.actors[0] = pkEntity->GetBody();
        kPair.actors[1] = pkObject;
        // START_TOUCH and then TOUCH for the same pair. The one-entry log at 25.0 shows the second
        // notification adds no second impact.
        level->onContactNotify(kPair, NX_NOTIFY_ON_START_TOUCH);
        level->onContactNotify(kPair, NX_NOTIFY_ON_TOUCH);
        // At 24.9 nothing is logged and no damage is dealt. At exactly 25.0 a single impact of 40
        // is logged with the flag set, and 100 hit points are lost.
        if (fSpeed < 25.0f)
        {
            EXPECT_TRUE(characters.kLog.empty());
            EXPECT_EQ(kRecord.iHitPoints, 1000);
        }
        else
        {
            ASSERT_EQ(characters.kLog.size(), 1u) << "tested once until the object clears it";
            EXPECT_EQ(characters.kLog[0], "impact 0 40 1");
            EXPECT_EQ(kRecord.iHitPoints, 900);
        }
        // The tested bit is set at both speeds, so even a slow contact uses up this object's
        // single test.
        EXPECT_TRUE(kRecord.uiFlags & CPhysXObjectManager::RECORD_IMPACT_TESTED);
    }
}

TEST_F(ContactTest, PushableObjectsArePushedAlongTheWalk)
{
    const int32_t iSlot = level->AddCharacter(0, 0, 0, nullptr, 17, 2.7f, false, false, false);
    CPhysXCharacterEntity* pkEntity = level->GetCharacterEntity(iSlot);
    pkEntity->AddMove(0.5f, 0, 0);
    // Move is called before the touch, so the push reads the walk that AddMove gave.
    pkEntity->Move();
    Record kRecord;
    // Both records start with RECORD_IMPACT_TESTED, and only RECORD_PUSHABLE sets them apart, so
    // that bit alone decides the two opposite return values.
    kRecord.uiFlags =
        CPhysXObjectManager::RECORD_PUSHABLE | CPhysXObjectManager::RECORD_IMPACT_TESTED;
    NxActor* pkObject = AddObject(kRecord, NxVec3(4, 8.5f, 0));
    // False means the level handled the push itself by setting the object's velocity. The plain
    // object below returns true instead.
    EXPECT_FALSE(level->OnCharacterTouchesObject(pkEntity->GetBody(), pkObject));
    // Walking (0.2) along +x minus 0.2 along the normal (-x): 0.4 along +x.
    EXPECT_NEAR(pkObject->getLinearVelocity().x, 0.4f, 1e-4);
    // A plain object is not pushable: the controller's push rule lets it go.
    Record kPlain;
    kPlain.uiFlags = CPhysXObjectManager::RECORD_IMPACT_TESTED;
    EXPECT_TRUE(level->OnCharacterTouchesObject(pkEntity->GetBody(),
                                                AddObject(kPlain, NxVec3(-4, 8.5f, 0))));
}

TEST_F(ContactTest, FlyingItemsHitAttackCapsulesButNotThePlayers)
{
    NiNodePtr spModels[2];
    int32_t aiSlots[2];
    for (int i = 0; i < 2; ++i)
    {
        // The root node is sized for the four bones attached below.
        spModels[i] = new NiNode(4);
        const struct
        {
            const char* pcName;
            NiPoint3 kAt;
        } akBones[] = {{"main", {0, 9, 0}},
                       {"head", {0, 15, 0}},
                       {"l_ankle", {-1, 1, 0}},
                       {"r_ankle", {1, 1, 0}}};
        // The four named bones at fixed offsets are what Update reads to place the attack
        // capsules.
        for (const auto& kBone : akBones)
        {
            NiNodePtr spBone = new NiNode;
            spBone->SetName(kBone.pcName);
            spBone->SetTranslate(kBone.kAt);
            spModels[i]->AttachChild(spBone);
        }
        // The model is moved to the character's own x, 0 for the first and 40 for the second, so
        // each capsule ends up around its owner.
        spModels[i]->SetTranslate(float(i) * 40.0f, 0, 0);
        // Only the first character gets true here. The first raycast shows that character's
        // capsule is passed over, so this flag marks the player.
        aiSlots[i] = level->AddCharacter(float(i) * 40.0f, 0, 0, spModels[i], 17, 2.7f, i == 0,
                                         false, false);
    }
    level->Update(1.0 / 30, 8); // places the attack capsules
    NxVec3 kNormal;
    // A ray from x = -20 of length 30 ends at x = 10, so it can only cross the character at x = 0.
    EXPECT_FALSE(level->RaycastItemHit(NxVec3(-20, 9, 0), NxVec3(1, 0, 0), 30, &kNormal))
        << "only the player's capsule on the way";
    // From x = 20 to x = 50 the ray crosses the character at x = 40, and the normal faces back
    // along the ray, toward -x.
    EXPECT_TRUE(level->RaycastItemHit(NxVec3(20, 9, 0), NxVec3(1, 0, 0), 30, &kNormal));
    EXPECT_NEAR(kNormal.x, -1.0f, 1e-3);
    // Only the hit logged anything, and it names the second character's slot.
    ASSERT_EQ(characters.kLog.size(), 1u);
    EXPECT_EQ(characters.kLog[0], "item " + std::to_string(aiSlots[1]));
    // A zero direction never hits, and a null normal pointer is accepted.
    EXPECT_FALSE(level->RaycastItemHit(NxVec3(20, 9, 0), NxVec3(), 30, nullptr));
}
