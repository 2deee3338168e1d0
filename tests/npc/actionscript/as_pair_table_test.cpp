#include <gtest/gtest.h>

#include <vector>

#include "npc/actionscript/CAsPairTable.h"
#include "tests/support/GameFakes.h"
#include "tests/support/NpcFakes.h"

namespace
{
fakes::FakeCharacterManager* g_pkCharacters = nullptr;

// An NPC whose character stands at (x, 100 id, z): heights differ, only x
// and z count.
CAsPairTable::Npc At(int32_t iId, float fRange, float fX, float fZ, uint32_t uiScript = 0)
{
    g_pkCharacters->AddCharacter(iId).m_kParameter.SetPosition(NiPoint3(fX, 100.0f * iId, fZ));
    CAsPairTable::Npc k;
    k.m_iCharacterId = iId;
    k.m_fSensorRange = fRange;
    k.m_uiScript = uiScript;
    return k;
}

class AsPairTable : public ::testing::Test
{
protected:
    void SetUp() override { g_pkCharacters = &m_kCharacters; }
    void TearDown() override { g_pkCharacters = nullptr; }
    fakes::FakeCharacterManager m_kCharacters;
};
} // namespace

TEST_F(AsPairTable, PairsByHorizontalRangeInBothDirections)
{
    // A wall between 1 and 3, not between 1 and 2.
    fakes::FakePhysicsLevel kLevel;
    kLevel.AddBox(NiPoint3(-0.5f, -1000, 3.5f), NiPoint3(0.5f, 1000, 4.5f));
    auto spTable = std::make_unique<CAsPairTable>();
    // 1 and 2 are 5 apart: 1's range 5.9 (-> 5) reaches, 2's 4 does not.
    // 3 sees 1 (range 10) but the line is blocked. 4 runs script 10.
    spTable->Refresh({At(1, 5.9f, 0, 0), At(2, 4, 3, 4), At(3, 10, 0, 8), At(4, 50, 1, 1, 10)});
    EXPECT_TRUE(spTable->IsVisiblePair(1, 2));
    EXPECT_TRUE(spTable->IsVisiblePair(2, 1));
    EXPECT_FALSE(spTable->IsVisiblePair(1, 3)); // recorded not visible
    EXPECT_FALSE(spTable->IsVisiblePair(1, 4)); // script 10 takes no part
    // A pair recorded as not visible stays so when the line clears.
    kLevel.m_kBoxes.clear();
    spTable->Refresh({At(1, 5.9f, 0, 0), At(3, 10, 0, 8)});
    EXPECT_FALSE(spTable->IsVisiblePair(3, 1));

    // The larger range coming second gives a second entry for the same pair.
    CAsPairTable kTwo;
    kTwo.AddPair(7, 8, 20);
    kTwo.AddPair(8, 7, 10); // smaller than the entry found: the search goes on
    kTwo.AddPair(7, 8, 30); // larger: the first entry widens
    auto kEntries = kTwo.GetUsedEntries();
    ASSERT_EQ(kEntries.size(), 2u);
    EXPECT_EQ(kEntries[0].m_usRange, 30);
    EXPECT_EQ(kEntries[1].m_usRange, 10);
}

TEST_F(AsPairTable, TheManagerAnswersFromItsTable)
{
    fakes::FakeAsManager kManager;
    kManager.GetPairTable().Refresh({At(1, 10, 0, 0), At(2, 10, 3, 4)});
    EXPECT_TRUE(kManager.IsVisiblePair(2, 1));
    EXPECT_FALSE(kManager.IsVisiblePair(1, 3));
}

TEST_F(AsPairTable, NpcsWithoutACharacterTakePartInNoPair)
{
    CAsPairTable kTable;
    CAsPairTable::Npc kGhost;
    kGhost.m_iCharacterId = 99;
    kGhost.m_fSensorRange = 1000;
    kTable.Refresh({At(1, 1000, 0, 0), kGhost, At(2, 1000, 1, 0)});
    EXPECT_EQ(kTable.GetUsedCount(), 1u);
    EXPECT_TRUE(kTable.IsVisiblePair(1, 2));
    EXPECT_FALSE(kTable.IsVisiblePair(1, 99));
}

TEST_F(AsPairTable, ElevenInsertionsPerRefreshAndAgeingOfFiveAfterTwenty)
{
    std::vector<CAsPairTable::Npc> kCrowd;
    for (int32_t i = 0; i < 60; i++)
        kCrowd.push_back(At(i + 1, 1000, float(i), 0));

    auto spAgeing = std::make_unique<CAsPairTable>();
    spAgeing->Refresh(kCrowd);
    EXPECT_EQ(spAgeing->GetUsedCount(), 11u);
    for (int i = 1; i < 20; i++)
        spAgeing->Refresh({});
    EXPECT_EQ(spAgeing->GetRefreshCount(), 20u);
    EXPECT_EQ(spAgeing->GetUsedCount(), 11u); // no ageing before the counter reaches 20
    spAgeing->Refresh({});
    EXPECT_EQ(spAgeing->GetUsedCount(), 6u);
    spAgeing->Refresh({});
    EXPECT_EQ(spAgeing->GetUsedCount(), 1u);
    spAgeing->Refresh({});
    EXPECT_EQ(spAgeing->GetUsedCount(), 0u);

    // A full table: 500 in use, and a refresh can only refill what ageing
    // freed.
    auto spTable = std::make_unique<CAsPairTable>();
    for (int i = 0; i < 200 && spTable->GetFreeCount() > 0; i++)
        spTable->Refresh(kCrowd);
    ASSERT_EQ(spTable->GetUsedCount(), 500u);
    spTable->Refresh(kCrowd);
    EXPECT_EQ(spTable->GetUsedCount(), 500u);
    spTable->AddPair(9000, 9001, 1); // this refresh's insertions are used up
    EXPECT_FALSE(spTable->IsVisiblePair(9000, 9001));

    spTable->Reset();
    EXPECT_EQ(spTable->GetUsedCount(), 0u);
    EXPECT_EQ(spTable->GetFreeCount(), 500u);
    EXPECT_EQ(spTable->GetRefreshCount(), 0u);
}
