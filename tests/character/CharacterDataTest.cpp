// The character data tables: driven keys, the model list and model sets, the
// motion database and the action tables, read from bytes built here, with
// the cut and bad files each reader must refuse without reading past them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "character/CharacterModelData.h"
#include "character/joints/DrivenKeys.h"
#include "character/motion/ActionManager.h"
#include "character/motion/MotionDatabase.h"
#include "engine/core/scene/NiNode.h"
#include "sdk/crt/byte_order.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Each writer appends one field to the end of the buffer. The wider ones go through the crt
// little-endian helpers, the same order the tests later patch with crt::WriteLe16 and WriteLe32.
void U8(Bytes& k, uint8_t v)
{
    k.push_back(v);
}
void U16(Bytes& k, uint16_t v)
{
    crt::AppendLe16(k, v);
}
void U32(Bytes& k, uint32_t v)
{
    crt::AppendLe32(k, v);
}
void F32(Bytes& k, float v)
{
    crt::AppendLeF32(k, v);
}
// A one-byte length, then the characters with no terminator: "r_wrist" takes 8 bytes, and an empty
// string is a single zero byte.
void Text(Bytes& k, const std::string& s)
{
    U8(k, static_cast<uint8_t>(s.size()));
    k.insert(k.end(), s.begin(), s.end());
}
// Writes exactly n bytes: the text is cut at n or padded with zeros, so Fixed(k, "", 12) is twelve
// zero bytes.
void Fixed(Bytes& k, const std::string& s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        k.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

// The four shorts are written in this order. Key angles are stored in degrees, since a key at 90
// is read back as pi/2.
struct DriverSpec
{
    std::string kName;
    int16_t sTarget, sSource, sBefore, sAfter;
    std::vector<std::pair<float, float>> kKeys;
};
struct ItemSpec
{
    std::string kName;
    std::vector<DriverSpec> kDrivers;
};

// Builds a 32-byte header whose item count sits at offset 20, then a 48-byte entry per item, then
// each driver as 48 bytes of fields and 64 of keys. One item with one driver gives 32 + 48 + 112 =
// 192 bytes.
Bytes DrivenFile(uint32_t uiModel, const std::vector<ItemSpec>& kItems)
{
    Bytes k;
    U32(k, 1);
    Fixed(k, "", 12);
    U32(k, uiModel);
    U32(k, static_cast<uint32_t>(kItems.size()));
    Fixed(k, "", 8);
    for (const ItemSpec& kItem : kItems)
    {
        Fixed(k, kItem.kName, 32);
        U32(k, static_cast<uint32_t>(kItem.kDrivers.size()));
        Fixed(k, "", 12);
    }
    // Drivers follow the whole item table, grouped by item in table order. Only the counts in the
    // item entries tie a driver block to its item.
    for (const ItemSpec& kItem : kItems)
        for (const DriverSpec& d : kItem.kDrivers)
        {
            Fixed(k, d.kName, 32);
            U16(k, d.sTarget);
            U16(k, d.sSource);
            U16(k, d.sBefore);
            U16(k, d.sAfter);
            U16(k, static_cast<uint16_t>(d.kKeys.size()));
            Fixed(k, "", 6);
            // The key area is always eight zero-filled (angle, value) slots, while the count word
            // above carries the real number of keys.
            for (size_t p = 0; p < 8; ++p)
            {
                F32(k, p < d.kKeys.size() ? d.kKeys[p].first : 0.0f);
                F32(k, p < d.kKeys.size() ? d.kKeys[p].second : 0.0f);
            }
        }
    return k;
}

NiNodePtr Named(const char* pcName, NiNode* pkParent = nullptr)
{
    NiNodePtr sp = new NiNode;
    sp->SetName(pcName);
    if (pkParent)
        pkParent->AttachChild(sp);
    return sp;
}

DrivenKeyDriver Curve(std::vector<DrivenCurveKey> kKeys, int32_t iBefore, int32_t iAfter)
{
    DrivenKeyDriver k;
    k.kKeys = std::move(kKeys);
    k.iBeforeMode = iBefore;
    k.iAfterMode = iAfter;
    return k;
}
} // namespace

// The cases fit this reading: each segment gives its lower key's value plus its slope times the
// distance past that key. Mode 1 stretches the end segments outward, and modes 0 before and 2
// after give 0 outside the keys.
TEST(DrivenKeyCurve, SegmentsBasesAndEnds)
{
    // Keys at 0, 1, 2 radians with values 0, 10, 30.
    const DrivenKeyDriver k = Curve({{0.0f, 0.0f}, {1.0f, 10.0f}, {2.0f, 30.0f}}, 1, 1);
    struct Case
    {
        float fAngle, fWant;
    };
    const Case akCases[] = {
        {0.5f, 5.0f},   // inside the first segment: S(1) = 10 * 0.5 / 1, base 0
        {1.5f, 20.0f},  // second segment: S(2) = 20 * 0.5, base y1 = 10
        {1.0f, 0.0f},   // exactly on a key: no segment qualifies
        {2.5f, 40.0f},  // after mode 1 extends the last segment: S(2) = 20 * 1.5, base y1
        {-0.5f, -5.0f}, // before mode 1: S(1) = 10 * -0.5
    };
    for (const Case& c : akCases)
        EXPECT_NEAR(EvaluateDrivenCurve(k, c.fAngle), c.fWant, 1e-4f) << c.fAngle;

    EXPECT_EQ(EvaluateDrivenCurve(Curve({{1.0f, 5.0f}}, 1, 1), 3.0f), 0.0f) << "one key";
    const DrivenKeyDriver kOther = Curve({{0.0f, 0.0f}, {1.0f, 10.0f}}, 0, 2);
    EXPECT_EQ(EvaluateDrivenCurve(kOther, 1.5f), 0.0f) << "after mode 2";
    EXPECT_EQ(EvaluateDrivenCurve(kOther, -1.0f), 0.0f) << "before mode 0";
    EXPECT_EQ(EvaluateDriverSegment(kOther, 0, 0.3f), 0.0f) << "key at angle 0";
    EXPECT_EQ(EvaluateDriverSegment(kOther, 7, 0.3f), 0.0f) << "index past the keys";
}

// The set keeps the file's item order in its slots and leaves a slot empty where no key can be
// built.
TEST(DrivenKeyData, SetFromFileSkipsForbiddenAndMissingBones)
{
    NiNodePtr spRoot = Named("root");
    // The driver block names "arm", yet it binds to this "arm_Base" node, as the pointer check
    // below shows.
    NiNodePtr spDriver = Named("arm_Base", spRoot);
    NiNodePtr spSleeve = Named("sleeve", spDriver);
    Named("l_forearm_twist", spRoot);
    NiMatrix3 kRest;
    kRest.MakeXRotation(0.25f);
    spSleeve->SetRotate(kRest);

    std::vector<ItemSpec> kItems;
    kItems.push_back({"l_forearm_twist", {}});
    kItems.push_back({"sleeve", {{"arm", 2, 2, 1, 1, {{0.0f, 0.0f}, {90.0f, 1.0f}}}}});
    kItems.push_back({"absent_bone", {}});
    // Seventeen fillers bring the file to 20 items, past the 16 slots the set is expected to hold.
    for (int i = 0; i < 17; ++i)
        kItems.push_back({"extra" + std::to_string(i), {}});
    const Bytes kFile = DrivenFile(7, kItems);

    CCharacterDrivenKeyData kData;
    ASSERT_TRUE(kData.Parse(kFile.data(), kFile.size()));
    // The file was built for model 7, so model 8 finds no record.
    EXPECT_EQ(kData.CreateDrivenKeySet(spRoot, 8), nullptr) << "no record for the model";
    std::unique_ptr<DrivenKeySet> spSet(kData.CreateDrivenKeySet(spRoot, 7));
    ASSERT_TRUE(spSet);
    EXPECT_EQ(spSet->GetCount(), 16u) << "20 items make 16 keys";
    EXPECT_EQ(spSet->GetKey(0), nullptr) << "forearm is never driven";
    EXPECT_EQ(spSet->GetKey(2), nullptr) << "the model lacks the bone";
    CCharacterDrivenKey* pkKey = spSet->GetKey(1);
    ASSERT_TRUE(pkKey);
    ASSERT_EQ(pkKey->GetDrivers().size(), 1u);
    EXPECT_EQ(pkKey->GetDrivers()[0].pkNode, spDriver.data());
    EXPECT_NEAR(pkKey->GetDrivers()[0].kKeys[1].fAngle, 3.1415927f / 2, 1e-6f);

    // The driver turns about Z: the sleeve turns about Z the other way.
    NiMatrix3 kTurn;
    kTurn.MakeZRotation(0.5f);
    spDriver->SetRotate(kTurn);
    spSet->Update(0.0f);
    EXPECT_NE(spSleeve->GetRotate(), kRest);

    // Slots run 0 to 15, so -1 and 16 lie just outside and must leave the weight at 1.
    spSet->SetWeight(-1, 0.0f);
    spSet->SetWeight(16, 0.0f);
    EXPECT_EQ(pkKey->GetWeight(), 1.0f) << "indices outside the count change nothing";
    // With weight 0, the update writes back exactly the rotation the sleeve had before the set was
    // made.
    spSet->SetWeight(1, 0.0f);
    spSet->Update(0.0f);
    EXPECT_EQ(spSleeve->GetRotate(), kRest) << "weight 0: the rest rotation";

    spSet->SetWeight(1, 1.0f);
    spSet->Update(0.0f);
    // Disabling puts the rest rotation back at once, without another Update.
    spSet->SetDrivenKeysEnabled(false);
    EXPECT_EQ(spSleeve->GetRotate(), kRest) << "disabling restores the rest";
    spSleeve->SetRotate(NiMatrix3::IDENTITY);
    spSet->Update(0.0f);
    EXPECT_EQ(spSleeve->GetRotate(), NiMatrix3::IDENTITY) << "a disabled set does nothing";
}

// Cuts every 7 bytes of the 192-byte file, from 0 to 189, must each fail without leaving half-read
// records.
TEST(DrivenKeyData, BadFilesAreRefusedWithoutReadingPastThem)
{
    const Bytes kGood = DrivenFile(3, {{"sleeve", {{"arm", 2, 2, 1, 1, {{0.0f, 0.0f}}}}}});
    for (size_t uiCut = 0; uiCut < kGood.size(); uiCut += 7)
    {
        CCharacterDrivenKeyData kData;
        EXPECT_FALSE(kData.Parse(kGood.data(), uiCut)) << uiCut;
        EXPECT_TRUE(kData.GetRecords().empty());
    }
    Bytes kHuge = kGood;
    // The reader must refuse an item count that the remaining bytes can't hold.
    crt::WriteLe32(kHuge.data() + 20, 0x7FFFFFFF); // the item count
    CCharacterDrivenKeyData kData;
    EXPECT_FALSE(kData.Parse(kHuge.data(), kHuge.size()));
}

namespace
{
struct BodySpec
{
    int16_t sId;
    uint16_t usName;
    uint8_t ucListed;
    uint16_t usUnlock;
};

// Four counts come first (bodies, the 1s matching the one head and one shadow, names), then the
// extension and folder, then 24-byte bodies, a 16-byte head, a 4-byte shadow and the name pairs.
// BuildModelFileName joins folder, name and extension.
Bytes ModelList(const std::vector<BodySpec>& kBodies,
                const std::vector<std::pair<int16_t, std::string>>& kNames)
{
    Bytes k;
    U16(k, static_cast<uint16_t>(kBodies.size()));
    U16(k, 1);
    U16(k, 1);
    U16(k, static_cast<uint16_t>(kNames.size()));
    Text(k, ".nif");
    Text(k, "Character/Model/");
    // Body offsets: id 0, name id 2, flags byte 12, listed byte 13, unlock 16, scale 20.
    for (const BodySpec& b : kBodies)
    {
        U16(k, b.sId);
        U16(k, b.usName);
        U16(k, 0);
        U16(k, 4);
        U16(k, 5);
        U8(k, 1);
        U8(k, 0);
        U8(k, 2);
        U8(k, b.ucListed);
        U16(k, 9);
        U16(k, b.usUnlock);
        U16(k, 0);
        F32(k, -1.5f);
    }
    // One head (id 3, unlock 2, listed) and one shadow (id 4, name 2).
    U16(k, 3);
    U16(k, 1);
    U16(k, 0);
    U16(k, 6);
    U16(k, 7);
    // Head byte 10 is the hair-switch count and byte 11 the listed byte; unlock 2 sits at offset
    // 14.
    U8(k, 5);
    U8(k, 1);
    U16(k, 8);
    U16(k, 2);
    U16(k, 4);
    U16(k, 2);
    for (const auto& [sId, kName] : kNames)
    {
        U16(k, static_cast<uint16_t>(sId));
        Text(k, kName);
    }
    return k;
}
} // namespace

TEST(ModelData, ListRulesRecordsAndFileNames)
{
    // The second id 1 uses name 2, which lets the lookup show which record wins.
    const Bytes kList =
        ModelList({{1, 1, 0, 0}, {56, 1, 0, 3}, {57, 1, 1, 4}, {58, 1, 1, 0xFFFF}, {1, 2, 0, 0}},
                  {{1, "body01"}, {2, "shadow"}});
    CCharacterModelDataManager kData;
    ASSERT_TRUE(kData.ParseModelList(kList.data(), kList.size()));
    std::vector<int16_t> kListed;
    for (const ModelBodyRecord* pk : kData.GetBodyList())
        kListed.push_back(pk->sBodyId);
    // 56 only by its byte 13 (not here), 57 twice, 58 by byte 13 only; the
    // repeated id 1 keeps its first record.
    EXPECT_EQ(kListed, (std::vector<int16_t>{1, 57, 57, 58, 1}));
    ASSERT_TRUE(kData.FindBodyRecord(1));
    EXPECT_EQ(kData.FindBodyRecord(1)->usFileNameId, 1);
    EXPECT_EQ(kData.FindBodyRecord(57)->fScale, -1.5f);
    EXPECT_EQ(kData.FindBodyRecord(57)->ucFlags, 2);
    EXPECT_EQ(kData.FindHeadRecord(3)->ucHairSwitches, 5);
    EXPECT_EQ(kData.GetHeadList().size(), 2u) << "an unlock index and byte 11: listed twice";
    EXPECT_EQ(kData.FindShadowRecord(4)->usFileNameId, 2);
    EXPECT_EQ(kData.FindBodyRecord(70000), nullptr);
    EXPECT_EQ(kData.BuildModelFileName(1), "Character/Model/body01.nif");
    EXPECT_EQ(kData.BuildModelFileName(9), "") << "unknown name id";
    EXPECT_FALSE(kData.IsBodyUnlocked(58)) << "no game-state record, no unlock index";

    // The list is 188 bytes; each cut from 0 to 185 in steps of 5 must fail and leave nothing
    // loaded.
    for (size_t uiCut = 0; uiCut + 1 < kList.size(); uiCut += 5)
    {
        CCharacterModelDataManager kCut;
        EXPECT_FALSE(kCut.ParseModelList(kList.data(), uiCut)) << uiCut;
        EXPECT_FALSE(kCut.IsModelListLoaded());
    }
    const Bytes kEmpty = ModelList({}, {});
    // Keeps the four counts of an empty list (0, 1, 1, 0) and adds two zero bytes as empty
    // extension and folder.
    Bytes kBare(kEmpty.begin(), kEmpty.begin() + 8);
    U8(kBare, 0);
    U8(kBare, 0);
    CCharacterModelDataManager kNone;
    EXPECT_FALSE(kNone.ParseModelList(kBare.data(), kBare.size())) << "counts say one head";
    // With both counts zeroed, a list of no records is accepted, even by a manager whose earlier
    // parse failed.
    crt::WriteLe16(kBare.data() + 2, 0);
    crt::WriteLe16(kBare.data() + 4, 0);
    EXPECT_TRUE(kNone.ParseModelList(kBare.data(), kBare.size()));
    EXPECT_TRUE(kNone.IsModelListLoaded());
}

TEST(ModelData, ModelSetsAndTheirList)
{
    Bytes k;
    // There are three records of eight shorts. The body id is word 2 and the accessory set is word
    // 5, so record 11 gives body 57 and set 7.
    U16(k, 3);
    const uint16_t aus[3][8] = {
        {10, 3, 1, 4, 2, 0xFFFF, 1, 0}, {11, 99, 57, 99, 5, 7, 0, 0}, {10, 0, 0, 0, 0, 0, 1, 0}};
    for (const auto& r : aus)
        for (uint16_t v : r)
            U16(k, v);
    CCharacterModelDataManager kData;
    ASSERT_TRUE(kData.ParseModelSet(k.data(), k.size()));
    ASSERT_TRUE(kData.FindModelSetRecord(11));
    EXPECT_EQ(kData.FindModelSetRecord(11)->usAccessorySetId, 7);
    EXPECT_EQ(kData.FindModelSetRecord(10)->usBodyId, 1) << "the first of a repeated id";
    // Unlike bodies, a repeated model-set id adds no list entry: three records give two entries.
    EXPECT_EQ(kData.GetModelSetList().size(), 2u);
    // One byte short of 50 cuts the last record.
    EXPECT_FALSE(kData.ParseModelSet(k.data(), k.size() - 1));
}

// 65535 passes through, other values halve rounding up (7 and 8 both give 4), and 0xFFFD gives
// 0xFFFF.
TEST(MotionDatabase, HalvesFrames)
{
    const std::pair<uint16_t, uint16_t> akCases[] = {
        {65535, 65535}, {1, 1}, {2, 1}, {3, 2}, {7, 4}, {8, 4}, {0xFFFD, 0xFFFF}};
    for (const auto& [usIn, usOut] : akCases)
        EXPECT_EQ(HalveFrame(usIn), usOut) << usIn;
}

namespace
{
// Each record is 32 fixed bytes, then lists of 3, 2 and 2 shorts counted by A, B and C, then 10
// bytes per link: 66 bytes with two links, 46 with none.
void MotionBytes(Bytes& k, uint16_t usNumber, uint8_t ucLinks)
{
    U16(k, usNumber);
    // The reader halves these frames, so 10 and 21 come back as 5 and 11, while 65535 stays.
    for (uint16_t f : {10, 21, 6, 0, 65535})
        U16(k, f);
    F32(k, 50.0f);
    // The record later gains bit 0 once, however many attack windows it has.
    U32(k, 0x100);
    U32(k, 0xF0);
    U16(k, 9);
    U8(k, 0);
    U8(k, 0);
    U8(k, 1); // A
    U8(k, 1); // B
    U8(k, 1); // C
    U8(k, ucLinks);
    for (uint16_t v : {4, 2, 11})
        U16(k, v);
    for (uint16_t v : {3, 13})
        U16(k, v);
    for (uint16_t v : {17, 40})
        U16(k, v);
    for (uint8_t l = 0; l < ucLinks; ++l)
        for (uint16_t v : {100, 2, 4, 6, 8})
            U16(k, v);
}

void AttackBytes(Bytes& k, int16_t sMotion, uint16_t usPart)
{
    U16(k, static_cast<uint16_t>(sMotion));
    U16(k, 3);
    U16(k, usPart);
    U32(k, 0x12345678);
    for (uint16_t f : {4, 8, 1, 1, 2, 6, 1})
        U16(k, f);
}
} // namespace

TEST(MotionDatabase, RecordsAttackWindowsAndPartNames)
{
    Bytes kMotions;
    U16(kMotions, 2);
    MotionBytes(kMotions, 5, 2);
    MotionBytes(kMotions, 6, 0);
    Bytes kAttacks;
    U16(kAttacks, 3);
    AttackBytes(kAttacks, 5, 1);
    AttackBytes(kAttacks, 99, 1); // no such motion
    AttackBytes(kAttacks, 5, 2);
    Bytes kParts;
    // Part 2's empty name must read back as "", not null.
    U16(kParts, 2);
    U16(kParts, 1);
    Text(kParts, "r_wrist");
    U16(kParts, 2);
    Text(kParts, "");

    CMotionDatabase kDatabase;
    ASSERT_TRUE(kDatabase.ParseMotionDatabase(kMotions.data(), kMotions.size()));
    ASSERT_TRUE(kDatabase.ParseAttackDatabase(kAttacks.data(), kAttacks.size()));
    ASSERT_TRUE(kDatabase.ParseAttackPartTable(kParts.data(), kParts.size()));
    const MotionRecord* pk = kDatabase.GetMotionRecord(5);
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->usStartFrame, 5);
    EXPECT_EQ(pk->usEndFrame, 11);
    EXPECT_EQ(pk->usLoopEndFrame, 65535);
    EXPECT_EQ(pk->usCancelFrame, 5);
    EXPECT_EQ(pk->GetReferenceHeight(), 50.0f);
    EXPECT_EQ(pk->uiFlags, 0x101u) << "bit 0 once for two windows";
    ASSERT_EQ(pk->kAttackWindows.size(), 2u);
    EXPECT_EQ(pk->kAttackWindows[0].usAttackPart, 1);
    EXPECT_EQ(pk->kAttackWindows[1].usAttackPart, 2);
    EXPECT_EQ(pk->kAttackWindows[0].uiAttackFlags, 0x12345678u);
    EXPECT_EQ(pk->kAttackWindows[0].usHomingEndFrame, 3);
    ASSERT_EQ(pk->kLinks.size(), 2u);
    EXPECT_EQ(pk->kLinks[1].usWindowLength, 4);
    EXPECT_EQ(pk->kEffectKeys[0].usFrame, 6);
    EXPECT_EQ(pk->kEventKeys[0].usId, 17);
    EXPECT_EQ(kDatabase.GetMotionRecord(6)->uiFlags, 0x100u);
    EXPECT_EQ(kDatabase.GetMotionRecord(99), nullptr);
    EXPECT_STREQ(kDatabase.GetAttackPartName(1), "r_wrist");
    EXPECT_STREQ(kDatabase.GetAttackPartName(2), "");
    EXPECT_EQ(kDatabase.GetAttackPartName(3), nullptr);

    // A list count that runs past the end keeps the records before it.
    CMotionDatabase kCut;
    // Cutting 3 of the 114 bytes stops the second motion short, and the first, already read,
    // stays.
    EXPECT_FALSE(kCut.ParseMotionDatabase(kMotions.data(), kMotions.size() - 3));
    EXPECT_EQ(kCut.GetMotionCount(), 1u);
    // Thirteen bytes end inside the second part's id.
    EXPECT_FALSE(kCut.ParseAttackPartTable(kParts.data(), kParts.size() - 2));
}

TEST(ActionTables, RowsDamageAndPacks)
{
    Bytes kTable;
    // There are 3 motion columns and 2 rows. 0xFFFF reads back as -1, and lookups pass over the
    // second row of id 7.
    U16(kTable, 3);
    U16(kTable, 2);
    for (uint16_t v : {7, 100, 0xFFFF, 101, 7, 1, 2, 3})
        U16(kTable, v);
    Bytes kDamage;
    // One damage record: id 4 and four values, the last being usDrawnAlt.
    U16(kDamage, 1);
    for (uint16_t v : {4, 50, 51, 52, 53})
        U16(kDamage, v);
    Bytes kPacks;
    U16(kPacks, 2);
    U16(kPacks, 7);
    Text(kPacks, "NPC07");
    U16(kPacks, 8);
    Text(kPacks, "");

    CActionManager kManager;
    ASSERT_TRUE(kManager.ParseActionTable(kTable.data(), kTable.size()));
    ASSERT_TRUE(kManager.ParseDamageTable(kDamage.data(), kDamage.size()));
    ASSERT_TRUE(kManager.ParseActionPack(kPacks.data(), kPacks.size()));
    const ActionRow* pkRow = kManager.FindActionRow(7);
    ASSERT_TRUE(pkRow);
    EXPECT_EQ(pkRow->kMotions, (std::vector<int16_t>{100, -1, 101})) << "the first row of an id";
    EXPECT_EQ(kManager.FindDamageRecord(4)->usDrawnAlt, 53);
    EXPECT_EQ(kManager.FindActionPack(7)->kPackName, "NPC07.mpk");
    EXPECT_EQ(kManager.FindActionPack(8)->kPackName, ".mpk");
    EXPECT_EQ(kManager.FindActionRow(9), nullptr);

    Bytes kEmpty;
    U16(kEmpty, 3);
    U16(kEmpty, 0);
    CActionManager kNone;
    EXPECT_TRUE(kNone.ParseActionTable(kEmpty.data(), kEmpty.size()));
    EXPECT_TRUE(kNone.IsActionTableLoaded());
    CActionManager kCut;
    // Each buffer here is one byte short; the packs cut falls inside NPC07's letters. A failed
    // table parse leaves the manager unloaded.
    EXPECT_FALSE(kCut.ParseActionTable(kTable.data(), kTable.size() - 1));
    EXPECT_FALSE(kCut.ParseDamageTable(kDamage.data(), kDamage.size() - 1));
    EXPECT_FALSE(kCut.ParseActionPack(kPacks.data(), 7));
    EXPECT_FALSE(kCut.IsActionTableLoaded());
    EXPECT_EQ(CActionManager::GetWeaponKindRow(10), 11);
    EXPECT_EQ(CActionManager::GetWeaponKindSlot(11), 0);
    EXPECT_EQ(CActionManager::GetWeaponSlotComboSlot(3), -1);
}
