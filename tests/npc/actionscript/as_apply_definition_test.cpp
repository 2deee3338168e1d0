/*
 * Tests CAsNpcLoader::ApplyDefinition, which reads an NPC definition record by id and copies its
 * values into a character's parameters. Weapons, equipment and items go to fake item and character
 * managers, and stop or controller calls go to fake AI and character managers. The fixture creates
 * the global game state record so that difficulty can be set, and captures lines logged through
 * AsLogHook. It sets labels 126 and 127, which the name-id rules compare against. FillDefinition
 * writes definition 7 byte by byte at fixed offsets, which the first and third tests share.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "npc/actionscript/CAsNpcLoader.h"
#include "tests/support/GameFakes.h"
#include "tests/support/NpcFakes.h"

using namespace fakes;
using astest::DefinitionTableBuilder;

namespace
{
// Function-local static so the capture-free lambda given to AsLogHook can reach it.
std::vector<std::string>& LoggedLines()
{
    static std::vector<std::string> s_kLines;
    return s_kLines;
}

class ApplyDefinitionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGameStateRecord();
        LoggedLines().clear();
        // The previous hook is kept and put back in TearDown so later tests log as before.
        m_pfnOldLog = AsLogHook;
        AsLogHook = [](const char* pcLine) { LoggedLines().push_back(pcLine); };
        // Labels 126 and 127 hold the name-byte values 61 and 62 that choose a generated name's
        // variant.
        m_kManager.SetLabel(126, 61);
        m_kManager.SetLabel(127, 62);
    }
    void TearDown() override
    {
        AsLogHook = m_pfnOldLog;
        DestroyGameStateRecord();
    }

    // Definition 7: a named NPC (kind 3005) with a random weapon, every
    // value set and an equipment list split at 1000.
    static void FillDefinition(DefinitionTableBuilder& b)
    {
        Bytes& r = b.Record(7);
        DefinitionTableBuilder::Put16(r, 2, 33);   // save index
        DefinitionTableBuilder::Put16(r, 4, 3005); // kind
        DefinitionTableBuilder::Put16(r, 10, 25);  // NPC weapon-data entry 25
        DefinitionTableBuilder::Put16(r, 12, 501); // A
        DefinitionTableBuilder::Put16(r, 14, 502); // B
        // Offset 24 holds the equipment list's position in the file and offset 28 its count of 5;
        // 32 is hit points and 36 to 39 are the four difficulty bytes.
        DefinitionTableBuilder::Put32(r, 24, b.Array({5, 1002, 999, 1000, 1010}));
        r[28] = 5;
        r[29] = 44; // C
        DefinitionTableBuilder::Put16(r, 32, 250);
        DefinitionTableBuilder::Put16(r, 34, 503); // D
        r[36] = 11;
        r[37] = 12;
        r[38] = 13;
        r[39] = 14;
        r[40] = 6;   // class
        r[42] = 50;  // E
        r[43] = 125; // F
        r[44] = 0x21;
        r[45] = 0x44; // the two-weapons flag 4 is set
    }
    using Bytes = astest::Bytes;

    FakeCharacter& Npc(int32_t iId) { return m_kCharacters.AddCharacter(iId); }

    FakeAsManager m_kManager;
    FakeCharacterManager m_kCharacters;
    FakeItemOperations m_kItems;
    FakeAIManager m_kAI;
    FakeNameManager m_kNames;
    AsLogFunction m_pfnOldLog = nullptr;
};
} // namespace

TEST_F(ApplyDefinitionTest, CopiesTheDefinitionIntoTheCharacter)
{
    DefinitionTableBuilder b;
    FillDefinition(b);
    m_kManager.SetDefinitions(b.Build());
    // Difficulty 2 picks the third difficulty byte, offset 38, which holds 13.
    GetGameStateRecord()->SetDifficulty(2);
    FakeCharacter& k = Npc(40);
    k.m_kParameter.SetValueA(1);
    k.m_kParameter.SetValueB(2);
    CAsNpcLoader().ApplyDefinition(40, 7);

    const CCharacterParameter& p = k.m_kParameter;
    // A non-player character has its AI stopped before the definition is applied.
    EXPECT_EQ(m_kAI.m_kStopped, std::vector<int32_t>{40});
    EXPECT_EQ(p.GetClass(), 6);
    EXPECT_EQ(p.GetMaxHitPoints(), 250);
    EXPECT_EQ(p.GetHitPoints(), 250);
    EXPECT_EQ(p.GetNameId(), 3005);                 // named entry (3, 5)
    EXPECT_EQ(p.GetDamageFloor(), 503);             // value D
    // E = 50 gives 1.5 and F = 125 gives 2.25; both fit 1 + value / 100.
    EXPECT_FLOAT_EQ(p.GetDamageMultiplier(), 1.5f); // percentage E
    EXPECT_FLOAT_EQ(p.GetDefenceDivisor(), 2.25f);  // percentage F
    EXPECT_EQ(p.GetSaveIndex(), 33);
    EXPECT_EQ(p.GetDefinitionId(), 7);
    EXPECT_EQ(p.GetGroupId(), 44);       // value C
    EXPECT_EQ(p.GetRewardListId(), 501); // value A
    EXPECT_EQ(p.GetEventId(), 502);      // value B
    EXPECT_EQ(p.GetNpcFlags1(), 0x21);
    EXPECT_EQ(p.GetNpcFlags2(), 0x44);
    EXPECT_EQ(p.GetDifficultyValue(), 13); // the byte chosen by offset 161
    EXPECT_EQ(p.GetStateFlags(), 0x80000u);

    using Weapon = std::array<int32_t, 3>;
    ASSERT_EQ(m_kItems.m_kRandomWeapons.size(), 1u);
    // The random weapon is recorded as (character 40, weapon-data entry 25, 1), and no fixed blade
    // is given.
    EXPECT_EQ(m_kItems.m_kRandomWeapons[0], (Weapon{40, 25, 1}));
    EXPECT_TRUE(m_kItems.m_kBlades.empty());
    // Values of 1000 and more are special equipment, the others items.
    ASSERT_EQ(m_kCharacters.m_kSpecialEquipment.size(), 3u);
    EXPECT_EQ(m_kCharacters.m_kSpecialEquipment[0].second, 2u);
    EXPECT_EQ(m_kCharacters.m_kSpecialEquipment[1].second, 0u);
    EXPECT_EQ(m_kCharacters.m_kSpecialEquipment[2].second, 10u);
    EXPECT_EQ(m_kCharacters.m_kSpecialEquipment[0].first, &k);
    ASSERT_EQ(m_kItems.m_kNpcItems.size(), 1u);
    EXPECT_EQ(m_kItems.m_kNpcItems[0].first, 40);
    EXPECT_EQ(m_kItems.m_kNpcItems[0].second, (std::vector<uint16_t>{5, 999}));
}

TEST_F(ApplyDefinitionTest, WeaponsValuesAndDifficultyChoices)
{
    // Definition 8: a fixed weapon, value A 0 and value B 65535 (both kept
    // as they were), no equipment. Definition 9: no weapon at all.
    DefinitionTableBuilder b;
    Bytes& r8 = b.Record(8);
    // Weapon value 10007 yields the fixed blade (41, 0, 7), and no random weapon.
    DefinitionTableBuilder::Put16(r8, 10, 10007);
    DefinitionTableBuilder::Put16(r8, 14, 0xFFFF);
    // Difficulty bytes 21 to 24 at offsets 36 to 39.
    for (int i = 0; i < 4; i++)
        r8[36 + i] = uint8_t(21 + i);
    b.Record(9);
    m_kManager.SetDefinitions(b.Build());

    FakeCharacter& k = Npc(41);
    k.m_kParameter.SetValueA(1);
    k.m_kParameter.SetValueB(2);
    struct Difficulty
    {
        int8_t cByte;
        uint8_t ucChosen;
    };
    // A difficulty byte outside the four (a damaged save) chooses nothing.
    for (const Difficulty& d : {Difficulty{0, 21}, Difficulty{1, 22}, Difficulty{3, 24},
                                Difficulty{4, 0}, Difficulty{-1, 0}})
    {
        GetGameStateRecord()->SetDifficulty(d.cByte);
        CAsNpcLoader().ApplyDefinition(41, 8);
        EXPECT_EQ(k.m_kParameter.GetDifficultyValue(), d.ucChosen) << int(d.cByte);
    }
    // The earlier values 1 and 2 are kept: a 0 or 65535 in the definition does not overwrite them.
    EXPECT_EQ(k.m_kParameter.GetRewardListId(), 1);
    EXPECT_EQ(k.m_kParameter.GetEventId(), 2);
    using Blade = std::array<int32_t, 3>;
    ASSERT_EQ(m_kItems.m_kBlades.size(), 5u);
    EXPECT_EQ(m_kItems.m_kBlades[0], (Blade{41, 0, 7}));
    EXPECT_TRUE(m_kItems.m_kRandomWeapons.empty());
    EXPECT_TRUE(m_kItems.m_kNpcItems.empty());

    // Definition 9 is all zero, so no weapon of either kind is added.
    CAsNpcLoader().ApplyDefinition(41, 9);
    EXPECT_EQ(m_kItems.m_kBlades.size(), 5u);
    EXPECT_TRUE(m_kItems.m_kRandomWeapons.empty());
}

TEST_F(ApplyDefinitionTest, ThePlayerGetsAnInputControllerInstead)
{
    DefinitionTableBuilder b;
    FillDefinition(b);
    m_kManager.SetDefinitions(b.Build());
    // Character id 0 is the player: it gets input controller 0 as current, no AI stop, and its
    // definition id and state flags stay 0.
    FakeCharacter& kPlayer = Npc(0);
    CAsNpcLoader().ApplyDefinition(0, 7);
    EXPECT_EQ(m_kCharacters.m_kCreatedControllers, std::vector<int32_t>{0});
    EXPECT_TRUE(kPlayer.m_kControllers.HasController(0));
    EXPECT_EQ(kPlayer.m_kControllers.m_iCurrent, 0);
    EXPECT_TRUE(m_kAI.m_kStopped.empty());
    EXPECT_EQ(kPlayer.m_kParameter.GetDefinitionId(), 0);
    EXPECT_EQ(kPlayer.m_kParameter.GetStateFlags(), 0u);
    EXPECT_TRUE(m_kItems.m_kRandomWeapons.empty());
}

TEST_F(ApplyDefinitionTest, NameIdsAndAnEquipmentListOutsideTheFile)
{
    // Generated names (kind 10000 and more): group = class + 1, the variant
    // by the name byte against labels 126 and 127.
    DefinitionTableBuilder b;
    struct Name
    {
        uint16_t usId, usKind;
        uint8_t ucClass, ucVariant;
        int32_t iNameId;
    };
    // Kinds below 10000 (3005, 999) are the name id as they stand; generated kinds give 100500,
    // 100501 and 100102 from their class and variant bytes.
    const Name kNames[] = {{1, 3005, 0, 0, 3005},
                           {2, 999, 0, 0, 999},
                           {3, 10000, 4, 61, 100500},
                           {4, 10001, 4, 62, 100501},
                           {5, 12000, 0, 63, 100102}};
    for (const Name& n : kNames)
    {
        Bytes& r = b.Record(n.usId);
        DefinitionTableBuilder::Put16(r, 4, n.usKind);
        r[40] = n.ucClass;
        r[41] = n.ucVariant;
    }
    // Definition 6's list would run past the end of the file.
    Bytes& r6 = b.Record(6);
    // The list's offset points far past the end of the file, so the whole list is dropped with one
    // logged line naming the equipment list.
    DefinitionTableBuilder::Put32(r6, 24, 0xFFFFFF00u);
    r6[28] = 3;
    m_kManager.SetDefinitions(b.Build());
    const CAsNpcDefinitions kDefinitions = m_kManager.m_kData.GetNpcDefinitions();
    for (const Name& n : kNames)
        EXPECT_EQ(kDefinitions.GetNameId(n.usId), n.iNameId) << n.usId;
    // An id with no record gives name id 0.
    EXPECT_EQ(kDefinitions.GetNameId(77), 0); // absent

    FakeCharacter& k = Npc(42);
    CAsNpcLoader().ApplyDefinition(42, 6);
    EXPECT_TRUE(m_kItems.m_kNpcItems.empty());
    EXPECT_TRUE(m_kCharacters.m_kSpecialEquipment.empty());
    ASSERT_EQ(LoggedLines().size(), 1u);
    EXPECT_NE(LoggedLines()[0].find("equipment list"), std::string::npos);
    EXPECT_EQ(k.m_kParameter.GetStateFlags(), 0x80000u); // the rest still applies
}
