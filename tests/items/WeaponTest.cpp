/*
 * Tests CWeapon's levelling from experience thresholds, wear over time and by hit, name bounds,
 * the byte record round trip, skill-tree learning, model and sheath node access, and saving the
 * player's swords into the game record. WeaponWorld extends ItemTestWorld with two message texts,
 * three skills and skill tree 40, then points its sword at that tree at level 1. Each test drives
 * the sword through its public calls. It then checks the sword's own state together with what the
 * fake UI plate, sound player, achievement list and game record captured.
 */
#include "items/weapons/Weapon.h"

#include <gtest/gtest.h>

#include "engine/core/scene/NiSwitchNode.h"
#include "items/weapons/WeaponServices.h"
#include "tests/items/ItemTestWorld.h"

namespace
{
// Builds a tables::TreeNode from positional values; replaces defaults to -1 for nodes that upgrade
// no other node, and only node 3 below passes a real value (1).
tables::TreeNode Node(uint16_t id, uint8_t root, std::vector<uint16_t> children, uint16_t learnKind,
                      int16_t level, int16_t skill, int16_t replaces = -1)
{
    tables::TreeNode n;
    n.id = id;
    n.root = root;
    n.children = std::move(children);
    n.learnKind = learnKind;
    n.level = level;
    n.skill = skill;
    n.replaces = replaces;
    return n;
}

struct WeaponWorld : ItemTestWorld
{
    CWeapon sword;

    WeaponWorld()
    {
        // Text 1493 is the message the level test expects on the plate, and 2096 is the format
        // that the training test expects filled with the skill name "Rise".
        text.m_kTexts[1493] = u"Level up";
        text.m_kTexts[2096] = u"Learned %s";
        tables::Skill a, b, c;
        a.id = 0;
        a.nameId = 5;
        a.kind = 1;
        b.id = 1;
        b.nameId = 6;
        b.kind = 1;
        c.id = 2;
        c.nameId = 7;
        c.kind = 1;
        // Skills 0 to 2 take name ids 5 to 7, so learning tree node 1 (skill 1) shows "Learned
        // Rise".
        LoadSkills({a, b, c}, {{5, u"Cut"}, {6, u"Rise"}, {7, u"Fall"}});
        // Node 0 (kind 1, level 1) opens nodes 1 (kind 3, level 1) and 2
        // (kind 3, level 5); node 3 (kind 3) upgrades node 1.
        LoadTrees({{40,
                    {Node(0, 1, {1, 2, 3}, 1, 1, 0), Node(1, 0, {}, 3, 1, 1),
                     Node(2, 0, {}, 3, 5, 2), Node(3, 0, {}, 9, 1, 2, 1)}}});
        // Tree 40 at level 1 lets first-time learning pick node 0, whose level is 1, while node 2
        // stays out of reach until level 5.
        sword.GetHead().SetSkillTreeId(40);
        sword.GetHead().SetLevel(1);
    }
};
} // namespace

TEST(Weapon, LevelFiftyIsReachedOnceAtTheThreshold)
{
    WeaponWorld w;
    // Only index 48 is non-zero, so 5000 experience is needed to go from level 49 to 50. 5200
    // reaches level 50 and reads back as 5000, durability goes from 2 to 5, and one plate message
    // of kind 4 with no time limit (-1) appears.
    std::vector<uint32_t> thresholds(49, 0);
    thresholds[48] = 5000;
    w.LoadExpRates(thresholds);
    w.sword.GetHead().SetLevel(49);
    w.sword.GetHead().SetDurability(2);
    w.sword.SetExperience(5200);
    EXPECT_EQ(w.sword.GetHead().GetLevel(), 50);
    EXPECT_EQ(w.sword.GetHead().GetExperience(), 5000u);
    EXPECT_EQ(w.sword.GetHead().GetDurability(), 5);
    EXPECT_EQ(w.ui.m_kPlate.m_kMessages, (std::vector<std::u16string>{u"Level up"}));
    EXPECT_EQ(w.ui.m_kPlate.m_iLastKind, 4);
    EXPECT_EQ(w.ui.m_kPlate.m_iLastTimeLimit, -1);
    EXPECT_EQ(w.ui.m_kPlate.GetState(), 2);
    // At level 50 more experience leaves the value at 5000 and adds no second message.
    w.sword.SetExperience(9000);
    EXPECT_EQ(w.sword.GetHead().GetExperience(), 5000u);
    EXPECT_EQ(w.ui.m_kPlate.m_kMessages.size(), 1u);
}

TEST(Weapon, OneLevelPerCallAndNoThresholdNoRise)
{
    WeaponWorld w;
    w.sword.SetExperience(10); // no thresholds loaded
    EXPECT_EQ(w.sword.GetHead().GetLevel(), 1);
    EXPECT_EQ(w.sword.GetHead().GetExperience(), 10u);
    // 1000 passes both thresholds, yet the level rises only from 1 to 2, one level per call.
    w.LoadExpRates({100, 200});
    w.sword.SetExperience(1000);
    EXPECT_EQ(w.sword.GetHead().GetLevel(), 2);
}

TEST(Weapon, WearOverTime)
{
    WeaponWorld w;
    // From durability 3 the first point is lost after 1800 ticks, split as 1799 + 1 to show the
    // exact edge, and the wear timer restarts at 0. The next point goes after 1200 ticks and the
    // last after 600, which breaks the sword and returns true.
    w.sword.GetHead().SetDurability(3);
    EXPECT_FALSE(w.sword.UpdateWear(1799));
    EXPECT_EQ(w.sword.GetHead().GetDurability(), 3);
    EXPECT_FALSE(w.sword.UpdateWear(1));
    EXPECT_EQ(w.sword.GetHead().GetDurability(), 2);
    EXPECT_EQ(w.sword.GetWearTimer(), 0);
    EXPECT_FALSE(w.sword.UpdateWear(1199));
    EXPECT_EQ(w.sword.GetHead().GetDurability(), 2);
    EXPECT_FALSE(w.sword.UpdateWear(1));
    EXPECT_EQ(w.sword.GetHead().GetDurability(), 1);
    EXPECT_TRUE(w.sword.UpdateWear(600));
    EXPECT_EQ(w.sword.GetDisplayFlags() & CWeapon::DISPLAY_BROKEN, CWeapon::DISPLAY_BROKEN);
    // Sound 100 plays for each lost point and 101 when the sword breaks.
    EXPECT_EQ(w.sound.m_kPlayed, (std::vector<int>{100, 100, 101}));
    EXPECT_FALSE(w.sword.UpdateWear(100000)); // broken swords no longer wear
    // Restoring durability does not bring back wear at level 50: 100000 ticks leave it at 3.
    w.sword.GetHead().SetDurability(3);
    w.sword.GetHead().SetLevel(50);
    EXPECT_FALSE(w.sword.UpdateWear(100000));
    EXPECT_EQ(w.sword.GetHead().GetDurability(), 3);
}

TEST(Weapon, WearByHitAndTheBladeEffect)
{
    WeaponWorld w;
    fakes::FakeEffectManager effects;
    // Root moved to x = 10 holds switch node s_tousin with two children, and the inactive second
    // one (index 0 is active) holds j_tousinCenter at (1, 2, 3).
    NiNodePtr root = new NiNode(1);
    NiPointer<NiSwitchNode> blade = new NiSwitchNode();
    blade->SetName("s_tousin");
    blade->UpdateOnlyActiveChild(true);
    NiNodePtr shown = new NiNode(1);
    NiNodePtr hidden = new NiNode(1);
    NiNodePtr centre = new NiNode(0);
    centre->SetName("j_tousinCenter");
    centre->SetTranslate(NiPoint3(1.0f, 2.0f, 3.0f));
    hidden->AttachChild(centre);
    blade->AttachChild(shown);
    blade->AttachChild(hidden);
    blade->SetIndex(0);
    root->AttachChild(blade);
    root->SetTranslate(NiPoint3(10.0f, 0.0f, 0.0f));
    root->Update(0.0f);
    w.sword.SetRoot(root);

    // Nothing plays with durability 0. WearByHit returns true only on the hit that takes
    // durability to 0.
    EXPECT_FALSE(w.sword.WearByHit()); // durability 0 as constructed: nothing
    EXPECT_TRUE(w.sound.m_kPlayed.empty());
    w.sword.GetHead().SetDurability(2);
    EXPECT_FALSE(w.sword.WearByHit());
    EXPECT_TRUE(w.sword.WearByHit());
    EXPECT_EQ(w.sword.GetHead().GetDurability(), 0);
    EXPECT_EQ(w.sound.m_kPlayed, (std::vector<int>{100, 101}));
    ASSERT_EQ(effects.m_kStarted.size(), 2u);
    // The first effect starts at (11, 2, 3): root x 10 plus the centre's (1, 2, 3), the centre's
    // world position though its branch is not the active child.
    EXPECT_EQ(effects.m_kStarted[0], (std::array<float, 3>{11.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(blade->GetUpdateOnlyActiveChild());
}

TEST(Weapon, NamesAreBoundedTo32Units)
{
    CWeapon sword;
    // 40 units are cut to 32, and the record's name field holds all 32 with no terminator.
    const std::u16string forty(40, u'k');
    sword.SetName(forty.c_str());
    EXPECT_EQ(sword.GetName(), forty.substr(0, 32));
    EXPECT_EQ(sword.GetRecordName(), forty.substr(0, 32)); // no terminator needed
    // After a shorter name the record's units from 5 to 31 are zero, so no trace of the earlier
    // 40-unit name remains; unit 4 is the final 't' of "Short".
    sword.SetName(u"Short");
    EXPECT_EQ(sword.GetName(), u"Short");
    WeaponRecord record;
    sword.BuildRecord(record);
    for (size_t i = 5; i < 32; ++i)
        EXPECT_EQ(record.GetNameUnit(i), 0) << i;
    EXPECT_EQ(record.GetNameUnit(4), u't');
}

TEST(Weapon, FreshRecordAndRoundTrip)
{
    CWeapon fresh;
    WeaponRecord record;
    fresh.BuildRecord(record);
    // A default weapon writes 188 zero bytes, yet each of the 4 part slots reads back as -1.
    for (size_t i = 0; i < 188; ++i)
        ASSERT_EQ(record.Data()[i], 0) << i;
    for (size_t s = 0; s < 4; ++s)
        EXPECT_EQ(record.GetPartId(s), -1);

    WeaponRecord stored;
    // Fills every byte with i * 7 + 1 truncated to 8 bits, so neighbouring bytes differ; the first
    // 204 bytes must survive SetFromRecord then BuildRecord unchanged.
    for (size_t i = 0; i < wrec::kRecordSize; ++i)
        stored.Data()[i] = static_cast<uint8_t>(i * 7 + 1);
    stored.Data()[185] = stored.Data()[186] = stored.Data()[187] = 0; // zero by definition
    CWeapon sword;
    sword.SetFromRecord(stored);
    WeaponRecord again;
    sword.BuildRecord(again);
    EXPECT_EQ(std::vector<uint8_t>(again.Data(), again.Data() + 204),
              std::vector<uint8_t>(stored.Data(), stored.Data() + 204));
}

TEST(Weapon, FirstTimeLearningTakesKindOneUpToTheLevel)
{
    WeaponWorld w;
    // Only node 0 is learned (kind 1, level 1 ≤ 1); node 1 (kind 3) is not. No message, record
    // flag or training count results.
    w.sword.LearnFirstTimeSkills();
    EXPECT_EQ(w.sword.GetSkillFlag(0), 1);
    EXPECT_EQ(w.sword.GetSkillFlag(1), 0);
    EXPECT_EQ(w.sword.GetSkillsInitialised(), 1u);
    EXPECT_TRUE(w.ui.m_kPlate.m_kMessages.empty());
    EXPECT_EQ(w.record->GetTrainingCounter(), 0);
    EXPECT_EQ(w.record->GetLearnedSkillFlag(0, 0), 0);

    // Level 0 is below node 0's level 1, so nothing is learned.
    CWeapon tooLow;
    tooLow.GetHead().SetSkillTreeId(40);
    tooLow.GetHead().SetLevel(0);
    tooLow.LearnFirstTimeSkills();
    EXPECT_EQ(tooLow.GetSkillFlag(0), 0);
}

TEST(Weapon, TrainingShowsMessagesAndRegistersSkills)
{
    WeaponWorld w;
    w.sword.LearnFirstTimeSkills();
    // Learns node 1 (level 1) but not node 2 (level 5), shows the formatted message, sets the
    // record's flag for (0, 1), counts one training and unlocks achievement 32.
    w.sword.TrainWeaponSkill(3, 0);
    EXPECT_EQ(w.sword.GetSkillFlag(1), 1);
    EXPECT_EQ(w.sword.GetSkillFlag(2), 0); // needs level 5
    EXPECT_EQ(w.ui.m_kPlate.m_kMessages, (std::vector<std::u16string>{u"Learned Rise"}));
    EXPECT_EQ(w.record->GetLearnedSkillFlag(0, 1), 1);
    EXPECT_EQ(w.record->GetTrainingCounter(), 1);
    EXPECT_EQ(w.achievements.m_kUnlocked, (std::vector<int>{32}));

    w.sword.GetHead().SetLevel(5);
    w.sword.TrainWeaponSkill(17, 0); // kind 17 does nothing
    EXPECT_EQ(w.sword.GetSkillFlag(2), 0);
    w.sword.TrainWeaponSkill(8, 0); // kinds 8-10 look at the node's children only
    EXPECT_EQ(w.sword.GetSkillFlag(2), 0);
    // At level 5, kind 3 with second argument 1 learns node 2.
    w.sword.TrainWeaponSkill(3, 1);
    EXPECT_EQ(w.sword.GetSkillFlag(2), 1);
    // Kind 9 learns node 3, which replaces node 1, so node 1's flag becomes 2; the record counts
    // one mastered sword and achievement 26 is the newest.
    w.sword.TrainWeaponSkill(9, 0);
    EXPECT_EQ(w.sword.GetSkillFlag(3), 1);
    EXPECT_EQ(w.sword.GetSkillFlag(1), 2);
    EXPECT_EQ(w.record->GetMasteredSwordCount(), 1);
    EXPECT_EQ(w.achievements.m_kUnlocked.back(), 26);
}

TEST(Weapon, LearnAllMarksUpgradesReplaced)
{
    WeaponWorld w;
    // Learns every node up to the level, and node 1 gets flag 2 because node 3 replaces it.
    w.sword.LearnAllSkills();
    EXPECT_EQ(w.sword.GetSkillFlag(0), 1);
    EXPECT_EQ(w.sword.GetSkillFlag(1), 2);
    EXPECT_EQ(w.sword.GetSkillFlag(3), 1);
    EXPECT_EQ(w.sword.GetSkillsInitialised(), 1u);
    // ResetSkills clears every flag and the initialised marker; flags exist for 0 to 63 only, so
    // index 64 reads 0 and writes are dropped.
    w.sword.ResetSkills();
    EXPECT_EQ(w.sword.GetSkillFlag(0), 0);
    EXPECT_EQ(w.sword.GetSkillsInitialised(), 0u);
    EXPECT_EQ(w.sword.GetSkillFlag(64), 0);
    w.sword.SetSkillFlag(64, 1); // no state past 63
    EXPECT_EQ(w.sword.GetSkillFlag(64), 0);
}

TEST(Weapon, ModelAndSheathNodesOnlyWhenAssembled)
{
    CWeapon sword;
    // GetModelNode is null until the ASSEMBLED state flag is set; the sheath node also needs its
    // own flags to contain 0x100.
    NiNodePtr root = new NiNode(0);
    NiNodePtr saya = new NiNode(0);
    sword.SetRoot(root);
    sword.SetSheathNode(saya);
    saya->SetFlags(0);
    EXPECT_EQ(sword.GetModelNode(), nullptr);
    sword.SetStateFlags(CWeapon::ASSEMBLED);
    EXPECT_EQ(sword.GetModelNode().data(), root.data());
    EXPECT_EQ(sword.GetSheathNode(), nullptr);
    saya->SetFlags(0x100);
    EXPECT_EQ(sword.GetSheathNode().data(), static_cast<NiAVObject*>(saya.data()));
}

TEST(Weapon, PlayerSwordsIntoTheRecord)
{
    WeaponWorld w;
    // With no player character there is nothing to save and the call returns false.
    EXPECT_FALSE(SavePlayerWeapons());
    fakes::FakeCharacterManager characters;
    auto& player = characters.AddCharacter(0);
    // Filled slots 0 and 2 become records 0 and 1 in order; each record starts with the blade id
    // as little-endian 16 bits, and b's skill flag 3 sits at byte 120 + 3.
    CWeapon a, b;
    a.GetHead().SetBladeId(11);
    b.GetHead().SetBladeId(22);
    b.SetSkillFlag(3, 1);
    player.m_kParameter.SetWeaponInSlot(0, &a);
    player.m_kParameter.SetWeaponInSlot(2, &b);
    player.m_kParameter.SetCurrentSlot(2);
    player.m_kParameter.SetWeaponKind(10);
    w.record->StoreLiveStateInRecord();
    EXPECT_EQ(w.record->GetCarriedSwordCount(), 2);
    EXPECT_EQ(crt::ReadLe16(w.record->CarriedWeaponRecord(0).data()), 11);
    EXPECT_EQ(crt::ReadLe16(w.record->CarriedWeaponRecord(1).data()), 22);
    EXPECT_EQ(w.record->CarriedWeaponRecord(1)[120 + 3], 1);
    EXPECT_EQ(w.record->GetCurrentWeaponSlot(), 2);
    // Weapon kind 10 shows up as a flag of 1 in the record.
    EXPECT_EQ(w.record->GetWeaponKind10Flag(), 1);
}
