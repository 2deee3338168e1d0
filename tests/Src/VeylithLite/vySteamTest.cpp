// Store services and the achievement rule over the store client stand-in.
#include "Src/VeylithLite/vySteam.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/Src/VeylithLite/FatalText.h"
#include "tests/support/BraWriter.h"

namespace
{

// The helper is reached through a shared accessor, so its overlay and changed flags are cleared by
// hand before each test.
class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        steam::test::Reset();
        CSteamHelper& helper = vyGetSteamHelper();
        helper.overlayActive = 0;
        helper.statisticsChanged = false;
    }
    void TearDown() override { steam::test::Reset(); }
};

TEST_F(StoreTest, AFailedStartIsFatal)
{
    steam::test::FailInit(true);
    EXPECT_EQ(FatalText([] { InitStore(); }), "Unable to initialize steam libraries");
    steam::test::FailInit(false);
    // After a failed start a second one succeeds, sends one statistics request and leaves
    // statisticsReceived at -1 until a notice arrives.
    InitStore();
    EXPECT_EQ(vyGetSteamHelper().statisticsReceived, -1);
    EXPECT_EQ(steam::test::RequestCount(), 1);
}

TEST_F(StoreTest, StatisticsAreStoredAtTheNextFrameAndRetried)
{
    const std::string folder = vytest::MakeTempFolder("store");
    steam::test::SetStoreFolder(folder);
    InitStore();
    // Setting an achievement only marks the statistics as changed; storing waits for UpdateStore.
    EXPECT_TRUE(SetAchievement(7));
    EXPECT_TRUE(vyGetSteamHelper().statisticsChanged);
    EXPECT_EQ(steam::test::StoreCount(), 0);
    // Both failed stores leave statisticsChanged set, so each following UpdateStore retries; the
    // third call succeeds and clears it.
    steam::test::FailStoreStats(2);
    UpdateStore();
    UpdateStore();
    EXPECT_TRUE(vyGetSteamHelper().statisticsChanged);
    EXPECT_EQ(steam::test::StoreCount(), 0);
    UpdateStore();
    EXPECT_FALSE(vyGetSteamHelper().statisticsChanged);
    EXPECT_EQ(steam::test::StoredAchievements(), std::vector<std::string>{"ACHIEVEMENT_07"});
    std::stringstream text;
    text << std::ifstream(folder + "/achievements.txt").rdbuf();
    EXPECT_EQ(text.str(), "ACHIEVEMENT_07\n");
    UpdateStore(); // nothing changed: nothing stored
    EXPECT_EQ(steam::test::StoreCount(), 1);
}

TEST_F(StoreTest, NoticesArriveThroughTheFrameStep)
{
    InitStore();
    // Queued notices are applied only when UpdateStore runs, not when they are queued.
    steam::test::QueueOverlay(true);
    steam::test::QueueStatsReceived(1);
    EXPECT_FALSE(IsStoreOverlayActive());
    UpdateStore();
    EXPECT_TRUE(IsStoreOverlayActive());
    EXPECT_EQ(vyGetSteamHelper().statisticsReceived, 1);
    steam::test::QueueOverlay(false);
    steam::test::QueueStatsReceived(0);
    UpdateStore();
    EXPECT_FALSE(IsStoreOverlayActive());
    EXPECT_EQ(vyGetSteamHelper().statisticsReceived, 0);
}

TEST_F(StoreTest, AllFiftyAwardStoreAchievementZero)
{
    InitStore();
    CAchievement achievements;
    // Indices 0 to 48 leave achievement 0 unset. Index 49 completes the set, after which
    // achievements 50 and 0 both read as set and the store holds 51 names.
    for (int i = 0; i < 49; ++i)
        achievements.UnlockAchievement(i);
    EXPECT_FALSE(GetAchievement(0));
    EXPECT_TRUE(achievements.IsAchievementUnlocked(48));
    EXPECT_FALSE(achievements.IsAchievementUnlocked(49));
    EXPECT_TRUE(achievements.UnlockAchievement(49));
    EXPECT_TRUE(GetAchievement(0));
    EXPECT_TRUE(GetAchievement(50));
    EXPECT_TRUE(achievements.UnlockAchievement(3)); // again: set and the rule repeated
    UpdateStore();
    EXPECT_EQ(steam::test::StoredAchievements().size(), 51u);
    EXPECT_EQ(g_pPadVibration, nullptr);
}

} // namespace
