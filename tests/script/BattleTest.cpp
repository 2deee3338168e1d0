/*
 * Drives the battle script commands through a full script manager and checks what they hand on to
 * the battle controller, the recording world and the action-script manager. SetUp builds a plain
 * manager through the factory, sends script printing to the capture and clears the shared call
 * log, so only a script's own effects are compared. RunScript loads a text, then updates until the
 * manager's mode returns to none; tests then read the call log, the returned output and the
 * controller's state. Record gives a fake character its maximum and current hit points before a
 * command reads them.
 */
#include "script/commands/ScriptBattle.h"

#include <gtest/gtest.h>

#include <new>

#include "npc/actionscript/CAsManager.h"
#include "script/ScriptManager.h"
#include "script/commands/ScriptCharacter.h"
#include "tests/script/ScriptFakes.h"
#include "tests/script/ScriptTestUtil.h"
#include "tests/support/GameFakes.h"

namespace
{
using scripttest::CallLog;
using scripttest::Log;
using scripttest::Output;

// The action-script run flags, recorded.
class RecordingAs : public CAsManager
{
public:
    // Logs the call, then stores any nonzero run value as running; the test can also seed the map
    // directly.
    void SetNpcScriptRunning(int32_t iId, int32_t iRun) override
    {
        Log("as.Run(" + std::to_string(iId) + "," + std::to_string(iRun) + ")");
        m_kRunning[iId] = iRun != 0;
    }
    bool IsNpcScriptRunning(int32_t iId) const override
    {
        // An id that was never set reads as not running.
        const auto kFound = m_kRunning.find(iId);
        return kFound != m_kRunning.end() && kFound->second;
    }
    void ResetNpc(int32_t iId, bool bRestart) override
    {
        Log("as.Reset(" + std::to_string(iId) + "," + std::to_string(bRestart) + ")");
    }
    // Lists every id in the map, running or stopped, in ascending order because the map is
    // ordered; the restart pass checks each of them.
    void GetNpcCharacterIds(std::vector<int32_t>& kOut) const override
    {
        kOut.clear();
        for (const auto& [iId, bRun] : m_kRunning)
            kOut.push_back(iId);
    }
    std::map<int32_t, bool> m_kRunning;
};

class BattleTest : public scripttest::ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        m_pkWorld = std::make_unique<scripttest::RecordingWorld>();
        // The factory has to be in place before Create; TearDown sets it back to null after
        // Destroy.
        CScriptManager::SetFactory([]() -> CScriptManager* { return new CScriptManager; });
        m_pkManager = CScriptManager::Create();
        m_pkManager->Init();
        // Sends script print calls into the capture that Output() returns.
        m_pkManager->GetHost()->GetMachine().SetOutput(&scripttest::Capture);
        CallLog().clear();
    }
    void TearDown() override
    {
        // The manager is destroyed before the world is reset.
        CScriptManager::Destroy();
        CScriptManager::SetFactory(nullptr);
        m_pkWorld.reset();
        ScriptFixture::TearDown();
    }

    // Runs a script (under a scenario folder, to give its number) to its end.
    std::string RunScript(const std::string& kName, const std::string& kText)
    {
        AddSource("$/Script/" + kName, kText);
        EXPECT_TRUE(m_pkManager->LoadScript(kName.c_str(), 0));
        // Cleared after the load, so the result holds only what the updates printed.
        Output().clear();
        // At most ten updates, so a script that never ends cannot hold up the test; the loop stops
        // as soon as the mode is SCRIPT_MODE_NONE.
        for (int i = 0; i < 10 && m_pkManager->GetMode() != SCRIPT_MODE_NONE; ++i)
            m_pkManager->UpdateInAction();
        return Output();
    }

    // Returns the fake's own parameter record, so a test can read back what a command wrote into
    // it.
    static CCharacterParameter& Record(fakes::FakeCharacter& kCharacter, int32_t iHp, int32_t iMax)
    {
        kCharacter.m_kParameter.SetMaxHitPoints(iMax);
        kCharacter.m_kParameter.SetHP(iHp);
        return kCharacter.m_kParameter;
    }

    std::unique_ptr<scripttest::RecordingWorld> m_pkWorld;
    CScriptManager* m_pkManager = nullptr;
};

TEST_F(BattleTest, CommandsHandTheControllerTheirRulesWithNormalisedLabels)
{
    // The script sits under scenario/p050, so labels without a folder get "p050/".
    // "scenario/p100/B" keeps its own folder as p100/B, and "Scenario/K" loses its prefix
    // entirely. SetAllKill becomes a kill rule with -1 and 0. SetLimitPos with six arguments adds
    // a position rule; with three it adds a reach rule with a trailing 0.
    const std::string kOut = RunScript(
        "scenario/p050/X",
        "Battle.SetLimitDogeza(\"A00_1_00\", 1); Battle.SetLimitTime(\"scenario/p100/B\", 2.5, 0); "
        "Battle.SetLimitKill(\"Scenario/K\", 3, 1); Battle.SetAllKill(\"L\"); "
        "Battle.SetLimitPos(\"P\", 4, 1.0, 2.0, 3.0, 5.0, 1); Battle.SetLimitPos(\"R\", 4, 7, "
        "6.0); "
        "Battle.SetLimitKillList(\"KL\", 1, 2, 3); Battle.SetWakiZako(11, 1, 0, 2, 12, 3, 99); "
        "Battle.SetTarget(2, 3); Battle.SetTarget(3, 0); Battle.SetChase(2, 300, 40.0); "
        "Battle.AddWakiZakoPoint(1.0, 2.0, 3.0); Battle.InfoPlate(\"plate\", 1); "
        "Battle.Start(10.0); print(Battle.GetResultID());");
    // Right after Start the result id prints as 0.
    EXPECT_EQ(kOut, "0");
    EXPECT_EQ(CallLog(), (std::vector<std::string>{
                             "battle.AddDogezaRule(p050/A00_1_00,1)",
                             "battle.AddTimeRule(p100/B,2.5,0)",
                             "battle.AddKillRule(K,3,1)",
                             "battle.AddKillRule(p050/L,-1,0)",
                             "battle.AddPosRule(p050/P,4,1,2,3,5,1)",
                             "battle.AddReachRule(p050/R,4,7,6,0)",
                             "battle.AddKillListRule(p050/KL,1,2,3)",
                             "battle.AddGrunt(11)",
                             "battle.AddGrunt(12)",
                             "crowd.SetMembers(11 0 12 |100,1| 1 2 3)",
                             "battle.SetChase(2,44,40)",
                             "crowd.AddPoint(1,2,3)",
                             "battle.ShowInfoPlate",
                         }))
        << ::testing::PrintToString(CallLog());
    CBattleController* pkBattle = GetBattleController();
    EXPECT_TRUE(pkBattle->IsRunning());
    // Ten seconds are 300 of the controller's frames whatever the display rate.
    EXPECT_EQ(pkBattle->GetEndDelay(), 300);
    // SetTarget(2, 3) and SetTarget(3, 0) give two pairs, and the battle list holds their first
    // arguments in call order, {2, 3}.
    EXPECT_EQ(pkBattle->GetTargetPairs().size(), 2u);
    EXPECT_EQ(pkBattle->GetBattleList(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(pkBattle->GetInfoPlateText(), u"plate");
}

TEST_F(BattleTest, SetLimitHpKeepsHitPointsAboveTheLimitWithTheDamageStop)
{
    struct Case
    {
        const char* pcName;
        int32_t iHp, iMax, iLimit, iKeep;
        int32_t iHpAfter, iStopAfter;
    };
    const Case kCases[] = {
        {"above the limit: only the damage stop", 80, 100, 30, 0, 80, 30},
        {"at the limit: one above it", 30, 100, 30, 0, 31, 30},
        {"limit at the maximum", 100, 100, 100, 0, 100, 99},
        {"keep-alive raises a zero limit and low hit points", 1, 100, 0, 1, 2, 1},
        {"negative limit above: nothing", 50, 100, -1, 0, 50, -7},
    };
    fakes::FakeCharacterManager kCharacters;
    fakes::FakeCharacter& kEnemy = kCharacters.AddCharacter(8);
    // The same enemy serves every case; Record resets its hit points and maximum at the start of
    // each one.
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcName);
        CCharacterParameter& kRecord = Record(kEnemy, c.iHp, c.iMax);
        // The floor is preset to -7 each round, so a case that leaves it alone shows up. The
        // negative-limit case ends with -7.
        kRecord.SetDamageFloor(-7);
        CallLog().clear();
        // Traced cases: 30 of 100 with limit 30 gives 31 and a stop of 30; a limit equal to the
        // maximum leaves 100 and stops at 99; keep-alive with limit 0 raises 1 to 2 with a stop of
        // 1.
        RunScript("scenario/p100/H", "Battle.SetLimitHP(\"h\", 8, " + std::to_string(c.iLimit) +
                                         ", " + std::to_string(c.iKeep) + ", 1);");
        EXPECT_EQ(kRecord.GetHitPoints(), c.iHpAfter);
        EXPECT_EQ(kRecord.GetDamageFloor(), c.iStopAfter);
        ASSERT_EQ(CallLog().size(), 1u);
        // Only the prefix is compared: the label, normalised under p100, and character 8. The
        // later arguments are not checked here.
        EXPECT_EQ(CallLog()[0].substr(0, 26), "battle.AddHpRule(p100/h,8,");
    }
    // A character that does not exist adds no rule.
    CallLog().clear();
    // Character 9 was never added to the fake manager.
    RunScript("scenario/p100/H", "Battle.SetLimitHP(\"h\", 9, 5);");
    EXPECT_TRUE(CallLog().empty());
}

TEST_F(BattleTest, CharacterSettingsAndGroups)
{
    fakes::FakeCharacterManager kCharacters;
    CCharacterParameter& kPlayer = Record(kCharacters.AddCharacter(0), 800, 1000);
    CCharacterParameter& kEnemy = Record(kCharacters.AddCharacter(4), 80, 100);
    RunScript("other/Params",
              "Battle.SetCharaParam(0, 0, 500); Battle.SetCharaParam(4, 0, 300); "
              "Battle.SetCharaParam(4, 1, 3); Battle.SetCharaParam(4, 1, 11); "
              "Battle.NoCritical(4); Battle.SetDamageStop(4, 9); Battle.SetGroup(4, 2); "
              "Battle.SetGroup(0, 1);");
    // The player's maximum stays; the hit points are capped at the value.
    EXPECT_EQ(kPlayer.GetMaxHitPoints(), 1000);
    // The player's hit points drop from 800 to 500. Enemy 4 has both its maximum and its hit
    // points set to 300, from 100 and 80.
    EXPECT_EQ(kPlayer.GetHitPoints(), 500);
    EXPECT_EQ(kEnemy.GetMaxHitPoints(), 300);
    EXPECT_EQ(kEnemy.GetHitPoints(), 300);
    EXPECT_EQ(kEnemy.GetDifficultyValue(), 2);
    EXPECT_NE(kEnemy.GetBattleFlags() & CCharacterParameter::BATTLE_UNKILLABLE, 0u);
    EXPECT_EQ(kEnemy.GetDamageFloor(), 9);
    EXPECT_EQ(kEnemy.GetGroupId(), 2);
    // Only the group changes reach the log; the other commands write straight into the parameter
    // records.
    EXPECT_EQ(CallLog(),
              (std::vector<std::string>{"battle.SetGroup(4,2)", "battle.SetGroup(0,1)"}));
    RunScript("other/Params", "Battle.NoCritical(4, 0);");
    // NoCritical with a second argument of 0 clears the flag that the one-argument call set.
    EXPECT_EQ(kEnemy.GetBattleFlags() & CCharacterParameter::BATTLE_UNKILLABLE, 0u);

    // A boss: model set 23 in another group than the player's.
    fakes::FakeCharacter& kBoss = kCharacters.AddCharacter(7);
    // The descriptor goes in through the constructor, so the fake's record is destroyed and
    // rebuilt at the same address; kBoss.m_kParameter keeps naming it.
    kBoss.m_kParameter.~CCharacterParameter();
    new (&kBoss.m_kParameter) CCharacterParameter(CharacterDescriptor{7, 23});
    kBoss.m_kParameter.SetGroupId(2);
    // Group 2 differs from the player's group, which is 1 after SetGroup(0, 1). Once the boss
    // shares that group it no longer counts. The player and the enemy built without model set 23
    // never count.
    EXPECT_TRUE(CScriptBattle::IsBossOpponent(7));
    kBoss.m_kParameter.SetGroupId(kPlayer.GetGroupId());
    EXPECT_FALSE(CScriptBattle::IsBossOpponent(7));
    EXPECT_FALSE(CScriptBattle::IsBossOpponent(0));
    EXPECT_FALSE(CScriptBattle::IsBossOpponent(4));
}

TEST_F(BattleTest, ActionScriptsStopForStagedCharactersAndRunAgainAfterADecidedFight)
{
    RecordingAs kScripts;
    CScriptCharacter* pkCharacters = m_pkManager->GetCharacterGroup();
    // Characters 5 and 6 are staged; 9 is not.
    pkCharacters->Stage(5);
    pkCharacters->Stage(6);
    RunScript("other/Stop", "Battle.StopActionScript(5); Battle.StopActionScript(9, 1, 1); "
                            "Battle.StopActionScript(0); Battle.StopActionScript(-1, 0);");
    // Traced: StopActionScript(5) stops 5; (9, 1, 1) resets 9 with restart 1; (0) logs nothing;
    // (-1, 0) turns the scripts of staged 5 and 6 back on.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"as.Run(5,0)", "as.Reset(9,1)", "as.Run(5,1)",
                                                   "as.Run(6,1)"}))
        << ::testing::PrintToString(CallLog());

    // 5 and 8 are stopped and 6 is running; 8 was never staged.
    kScripts.m_kRunning = {{5, false}, {6, true}, {8, false}};
    CallLog().clear();
    GetBattleController()->SetRuleDecided(true);
    // The load on its own, with no update, starts every listed id that is not running: 5 and 8.
    // Running 6 is skipped.
    m_pkManager->LoadScript("other/Stop", 0);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"as.Run(5,1)", "as.Run(8,1)"}));
}

TEST_F(BattleTest, BattleQueriesReadTheController)
{
    CBattleController* pkBattle = GetBattleController();
    EXPECT_FALSE(CScriptManager::IsBattleActive());
    pkBattle->SetRunning(true);
    // Running alone is not enough; the battle reads as active only after Settle.
    EXPECT_FALSE(CScriptManager::IsBattleActive());
    pkBattle->Settle();
    EXPECT_TRUE(CScriptManager::IsBattleActive());
    pkBattle->SetBoss(true);
    EXPECT_TRUE(CScriptManager::IsBossBattle());
    pkBattle->SetRunning(false);
    // Once running is off the boss query is false, even though SetBoss(true) was called.
    EXPECT_FALSE(CScriptManager::IsBossBattle());
    pkBattle->SetResultFlag(1, true);
    EXPECT_TRUE(CScriptManager::HasBattleResult());
    // With running off, a set result flag still makes the battle read as active.
    EXPECT_TRUE(CScriptManager::IsBattleActive());
    pkBattle->SetDecidedFrames(31);
    EXPECT_TRUE(CScriptManager::IsBattleClosing());
    // The update answers true only while no end delay is left.
    scripttest::RecordingWorld::Battle()->m_bDecides = true;
    pkBattle->SetEndDelay(5);
    EXPECT_FALSE(CScriptManager::UpdateBattle());
    pkBattle->SetEndDelay(0);
    EXPECT_TRUE(CScriptManager::UpdateBattle());
    // Without a controller every query is false.
    CBattleController::Destroy();
    EXPECT_FALSE(CScriptManager::IsBattleActive());
    EXPECT_FALSE(CScriptManager::UpdateBattle());
}

} // namespace
