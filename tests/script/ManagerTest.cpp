/*
 * Follows the script manager through whole runs: event scripts and their follow-ups, cancel
 * handlers, shop scripts and their numbered states, action scripts, name parsing and reset. SetUp
 * creates the game-state record first, then builds a LoggedManager through the factory, so the
 * event-start phase and the field-map store appear in the call log among the recording world's
 * entries. TearDown destroys them in reverse order. Run calls a driver once per frame and logs
 * each frame's printed text, mode and script kind, so each expected list reads as a timeline.
 */
#include "script/ScriptManager.h"

#include <gtest/gtest.h>

#include "app/gamedata/GameStateRecord.h"
#include "script/ScriptHost.h"
#include "script/commands/EventSceneUtility.h"
#include "script/commands/ScriptParameter.h"
#include "tests/script/ScriptFakes.h"
#include "tests/script/ScriptTestUtil.h"
#include "tests/support/GameFakes.h"

namespace
{
using scripttest::CallLog;
using scripttest::Log;
using scripttest::Output;

// The manager with its event-start phase and field-map store recorded.
class LoggedManager : public CScriptManager
{
public:
    void CallEventStartPhase() override { Log("phase"); }
    void StoreFieldMap() override { Log("storeFieldMap"); }
};

class ManagerTest : public scripttest::ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        CreateGameStateRecord();
        m_pkWorld = std::make_unique<scripttest::RecordingWorld>();
        CScriptManager::SetFactory([]() -> CScriptManager* { return new LoggedManager; });
        m_pkManager = CScriptManager::Create();
        m_pkManager->Init();
        m_pkManager->GetHost()->GetMachine().SetOutput(&scripttest::Capture);
        CallLog().clear();
    }
    void TearDown() override
    {
        CScriptManager::Destroy();
        CScriptManager::SetFactory(nullptr);
        m_pkWorld.reset();
        DestroyGameStateRecord();
        ScriptFixture::TearDown();
    }

    // Runs a driver for a number of frames; each frame logs what the script
    // printed, the mode and the script kind after the driver.
    template <class Driver>
    void Run(int iFrames, Driver&& kDriver)
    {
        // Numbering restarts at 1 on every call, which is why the shop timeline repeats "frame 1".
        for (int i = 1; i <= iFrames; ++i)
        {
            // Cleared each frame, so each entry shows only that frame's printing.
            Output().clear();
            kDriver();
            Log("frame " + std::to_string(i) + " [" + Output() + "] mode " +
                std::to_string(m_pkManager->GetMode()) + " kind " +
                std::to_string(m_pkManager->GetHost()->GetScriptKind()));
        }
    }

    std::unique_ptr<scripttest::RecordingWorld> m_pkWorld;
    CScriptManager* m_pkManager = nullptr;
};

TEST_F(ManagerTest, AnEventScriptChainsItsFollowUpAndEndsWithTheStartPhase)
{
    AddSource("$/Script/scenario/p300/A00", "print(\"a\"); Wait(1); print(\"b\"); "
                                            "Require(\"scenario/p300/A01\");");
    AddSource("$/Script/scenario/p300/A01", "print(\"c\");");
    m_pkManager->SetNextScript("p300/A00");
    m_pkManager->EnterEventPart();
    ASSERT_TRUE(m_pkManager->StartNextScript());
    // The number comes from "p300" in the name. The load also raises a loading request.
    EXPECT_EQ(m_pkManager->GetScenarioNumber(), 300);
    EXPECT_EQ(m_pkManager->GetHost()->GetLoadingRequest(), 1);
    Run(4, [&] { m_pkManager->UpdateInEvent(1.0f / 30.0f); });
    // Require chains A01 in frame 3. The start phase is logged before that frame's entry, and the
    // mode is back to none with kind 0 by the frame's end.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{
                             "frame 1 [a] mode 1 kind 2",
                             "frame 2 [b] mode 1 kind 2",
                             "phase",
                             "frame 3 [c] mode 0 kind 0",
                             "frame 4 [] mode 0 kind 0",
                         }))
        << ::testing::PrintToString(CallLog());
}

TEST_F(ManagerTest, ACancelledEventRunsItsHandlerThenEnds)
{
    AddSource("$/Script/other/Cancel",
              "OnCancelEvent = def () { print(\"h\"); Wait(1); print(\"i\"); }; "
              "print(\"a\"); ScriptEnd(); print(\"never\");");
    m_pkManager->SetNextScript("other/Cancel");
    m_pkManager->EnterEventPart();
    m_pkManager->StartNextScript();
    m_pkManager->SetPartnerHold(true);
    // ScriptEnd in frame 1 swaps in the handler: "h" in frame 2, then "i" in frame 3 after its
    // Wait. The tracker update and the phase come between those two frames.
    Run(5, [&] { m_pkManager->UpdateInEvent(0.5f); });
    EXPECT_EQ(CallLog(), (std::vector<std::string>{
                             "frame 1 [a] mode 1 kind 3",
                             "frame 2 [h] mode 1 kind 3",
                             "tracker.Update",
                             "phase",
                             "frame 3 [i] mode 0 kind 0",
                             "frame 4 [] mode 0 kind 0",
                             "frame 5 [] mode 0 kind 0",
                         }))
        << ::testing::PrintToString(CallLog());
    EXPECT_FALSE(m_pkManager->IsPartnerHold());
    // Matches the 0.5 passed to each update.
    EXPECT_FLOAT_EQ(m_pkManager->GetLastTriggerTime(), 0.5f);
}

TEST_F(ManagerTest, AShopScriptStepsTheKeepersStatesAndEndsThroughItsClosingState)
{
    fakes::FakeCharacterManager kCharacters;
    fakes::FakeCharacterAction& kKeeper = kCharacters.AddCharacter(5).m_kAction;
    GetGameStateRecord()->SetShopNumber(3);
    GetGameStateRecord()->SetShopKeeperId(5);
    GetGameStateRecord()->AddMoney(1234);
    AddSource(
        "$/Script/shop/Shop03",
        "ShopTop = def () { print(\"top\"); }; ShopTemper2 = def () { print(\"t2\"); }; "
        "ShopLookAt = def () { print(\"look\"); }; "
        "ShopLookThink1 = def () { print(\"1\"); }; ShopLookThink2 = def () { print(\"2\"); }; "
        "ShopLookThink3 = def () { print(\"3\"); }; ShopEnd = def () { print(\"end\"); }; "
        "print(\"open\");");
    m_pkManager->StartShopScript();
    // Starting the shop records the money held on entry.
    EXPECT_EQ(GetGameStateRecord()->GetShopEntryMoney(), GetGameStateRecord()->GetMoney());
    EXPECT_NE(GetGameStateRecord()->GetMoney(), 0);
    EXPECT_EQ(m_pkManager->GetHost()->GetScriptKind(), SCRIPT_KIND_SHOP);
    Run(1, [&] { m_pkManager->UpdateInShop(); });

    // The keeper's balloon holds back the temper states only.
    scripttest::RecordingWorld::Balloons()->m_iShowing = 5;
    Output().clear();
    // While balloon 5 is showing, only state 0's ShopTop prints; state 10 prints nothing.
    m_pkManager->CallShopScript(10);
    m_pkManager->CallShopScript(0);
    Log("calls [" + Output() + "]");
    scripttest::RecordingWorld::Balloons()->m_iShowing = -1;

    // The look-around: a state each time the keeper's motion ends.
    m_pkManager->CallShopScript(14);
    // A 0 marks the end of the keeper's motion. Traced: each 0 moves the mode up by one, and the
    // next update runs the next think function, giving modes 51 to 56 and prints 1, 2 and 3.
    const float afMotionFrames[] = {30.0f, 30.0f, 0.0f, 30.0f, 0.0f, 45.0f, 0.0f};
    for (float fFrame : afMotionFrames)
    {
        kKeeper.fMotionFrame = fFrame;
        Run(1, [&] { m_pkManager->UpdateInShop(); });
    }
    EXPECT_TRUE(m_pkManager->IsShopLookDone());
    Output().clear();
    // State 7 calls ShopEnd at once, and the next update leaves mode and kind at 0.
    m_pkManager->CallShopScript(7);
    Log("calls [" + Output() + "]");
    Run(1, [&] { m_pkManager->UpdateInShop(); });
    EXPECT_EQ(CallLog(), (std::vector<std::string>{
                             "frame 1 [open] mode 1 kind 1",
                             "balloons.Close(5)",
                             "balloons.Update",
                             "calls [top]",
                             "balloons.Close(5)",
                             "balloons.Update",
                             "balloons.Close(5)",
                             "balloons.Update",
                             "frame 1 [1] mode 51 kind 1",
                             "frame 1 [] mode 51 kind 1",
                             "frame 1 [] mode 52 kind 1",
                             "balloons.Close(5)",
                             "balloons.Update",
                             "frame 1 [2] mode 53 kind 1",
                             "frame 1 [] mode 54 kind 1",
                             "balloons.Close(5)",
                             "balloons.Update",
                             "frame 1 [3] mode 55 kind 1",
                             "frame 1 [] mode 56 kind 1",
                             "balloons.Close(5)",
                             "balloons.Update",
                             "calls [end]",
                             "frame 1 [] mode 0 kind 0",
                         }))
        << ::testing::PrintToString(CallLog());
}

TEST_F(ManagerTest, TheShopsWeaponStateRestartsTheScriptAndAClosedShopCallsNothing)
{
    AddSource("$/Script/shop/ShopKajiya", "ShopTop = def () { print(\"top\"); }; print(\"run\");");
    // Shop number -1 selects shop/ShopKajiya.
    GetGameStateRecord()->SetShopNumber(-1);
    m_pkManager->EnterEventPart();
    m_pkManager->GetHost()->GetEventScene()->SetPromptResult(7);
    m_pkManager->StartShopScript();
    Run(1, [&] { m_pkManager->UpdateInShop(); });
    m_pkManager->CallShopScript(5);
    EXPECT_EQ(m_pkManager->GetMode(), SCRIPT_MODE_SHOP_WEAPON);
    EXPECT_EQ(GetGameStateRecord()->GetShopOutcome(), -1);
    // State 5 sets the weapon mode and an outcome of -1, and stores the scene's prompt result of
    // 7.
    EXPECT_EQ(m_pkManager->GetHost()->GetEventScene()->GetStoredPromptResult(), 7);
    // The closing state keeps the weapon outcome's mode.
    m_pkManager->CallShopScript(7);
    EXPECT_EQ(m_pkManager->GetMode(), SCRIPT_MODE_SHOP_WEAPON);
    Run(2, [&] { m_pkManager->UpdateInShop(); });
    // The first update after the weapon state prints "run" again, because the script was
    // restarted, and ends with mode none.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{
                             "frame 1 [run] mode 1 kind 1",
                             "balloons.Close(0)",
                             "balloons.Update",
                             "frame 1 [run] mode 0 kind 0",
                             "frame 2 [] mode 0 kind 0",
                         }))
        << ::testing::PrintToString(CallLog());
}

TEST_F(ManagerTest, ShopNumbersChooseTheScript)
{
    struct Case
    {
        int8_t cShop;
        const char* pcScript; // null: none is started
    };
    const Case kCases[] = {{-1, "shop/ShopKajiya"},
                           {-2, "shop/ShopKajiya2"},
                           {3, "shop/Shop03"},
                           {7, "shop/Shop07"},
                           {8, nullptr}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(int(c.cShop));
        GetGameStateRecord()->SetShopNumber(c.cShop);
        scripttest::DebugText().clear();
        m_pkManager->StartShopScript();
        // No script sources are added, so the failure text names the script each number chose.
        // Number 8 chooses none and prints nothing, yet the kind is set to shop every time.
        if (c.pcScript)
            EXPECT_EQ(scripttest::DebugText(),
                      std::string("<<< Script Load Failure !! (") + c.pcScript + ") >>>\n");
        else
            EXPECT_EQ(scripttest::DebugText(), "");
        EXPECT_EQ(m_pkManager->GetHost()->GetScriptKind(), SCRIPT_KIND_SHOP);
    }
}

TEST_F(ManagerTest, AnActionScriptChainsAFollowUpInTheSameFrameAsKindFour)
{
    AddSource("$/Script/other/Sacrifice", "print(\"s\"); Require(\"other/Next\");");
    AddSource("$/Script/other/Next", "print(\"n\"); Wait(1);");
    GetGameStateRecord()->SetPartnerReason(3);
    ASSERT_TRUE(m_pkManager->LoadScript("other/Sacrifice", 0));
    // The chained script also runs as kind 4: "s" in frame 1 and "n" in frame 2. Mode and kind
    // return to 0 once its Wait is over.
    Run(3, [&] { m_pkManager->UpdateInAction(); });
    EXPECT_EQ(CallLog(), (std::vector<std::string>{
                             "frame 1 [s] mode 1 kind 4",
                             "frame 2 [n] mode 1 kind 4",
                             "frame 3 [] mode 0 kind 0",
                         }))
        << ::testing::PrintToString(CallLog());
    // The partner reason set to 3 before the run is cleared to 0.
    EXPECT_EQ(GetGameStateRecord()->GetPartnerReason(), 0);
}

TEST_F(ManagerTest, NamesGiveTheScenarioNumberAndTheFolder)
{
    struct Case
    {
        const char* pcNext;
        int32_t iKind;
        int32_t iScenario;
        const char* pcFailure;
    };
    const Case kCases[] = {
        {"p415/X01", SCRIPT_KIND_SCENARIO, 415, "scenario/p415/X01"},
        {"other/WeatherChange", SCRIPT_KIND_OTHER, 415, "other/WeatherChange"},
        {"p300/A00_3_02", SCRIPT_KIND_SCENARIO, 300, "scenario/p300/A00_3_02"},
        {"pxy/A00", SCRIPT_KIND_SCENARIO, 300, "scenario/pxy/A00"},
    };
    // A "pNNN/" name is a scenario with number NNN and loads from scenario/. An "other/" name, or
    // "pxy" with no digits, keeps the previous number: 415, then 300.
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcNext);
        m_pkManager->SetNextScript(c.pcNext);
        scripttest::DebugText().clear();
        m_pkManager->StartNextScript();
        EXPECT_EQ(m_pkManager->GetHost()->GetScriptKind(), c.iKind);
        EXPECT_EQ(m_pkManager->GetScenarioNumber(), c.iScenario);
        EXPECT_EQ(scripttest::DebugText(),
                  std::string("<<< Script Load Failure !! (") + c.pcFailure + ") >>>\n");
        // A failed load ends on the next update like a finished script.
        EXPECT_EQ(m_pkManager->GetMode(), SCRIPT_MODE_RUNNING);
        m_pkManager->UpdateInAction();
        EXPECT_EQ(m_pkManager->GetMode(), SCRIPT_MODE_NONE);
    }
    // A name longer than the buffer is cut, not written past it.
    m_pkManager->SetNextScript(std::string(200, 'n').c_str());
    // The 200-character name comes back as 63 characters.
    EXPECT_EQ(std::string(m_pkManager->GetNextScript()), std::string(63, 'n'));
}

TEST_F(ManagerTest, TheStartScriptComesFromTheCommonFolderAndGroupsArePublished)
{
    // The start script is read when the manager is initialised, so the manager is rebuilt after
    // the compiled Script/Start is added. That path is outside "$/Script/".
    CScriptManager::Destroy();
    AddCompiled("Script/Start", "Helper = def () { print(\"helper\"); };");
    m_pkManager = CScriptManager::Create();
    m_pkManager->Init();
    m_pkManager->GetHost()->GetMachine().SetOutput(&scripttest::Capture);
    AddSource("$/Script/other/Use", "Helper(); Sound.Stop(3); Battle.ShokeiStand(); "
                                    "print(Character); ");
    ASSERT_TRUE(m_pkManager->LoadScript("other/Use", 0));
    Output().clear();
    m_pkManager->UpdateInAction();
    // The groups that register nothing yet get no root member.
    EXPECT_EQ(Output().substr(0, 6), "helper");
    EXPECT_NE(Output().find("attribute not found: Character"), std::string::npos) << Output();
}

TEST_F(ManagerTest, ResetClearsTheRunAndTheGroupsAndTheBattle)
{
    m_pkManager->SetNextScript("p100/A");
    m_pkManager->SetMode(SCRIPT_MODE_SHOP_END);
    m_pkManager->SetGeneralFlag(1);
    m_pkManager->Reset();
    EXPECT_EQ(m_pkManager->GetMode(), SCRIPT_MODE_NONE);
    EXPECT_STREQ(m_pkManager->GetNextScript(), "");
    EXPECT_EQ(m_pkManager->GetGeneralFlag(), 0);
    // Reset leaves the phase mode at 1 and the last trigger at kind 7 with id 0. Its only logged
    // call is the battle controller's reset.
    EXPECT_EQ(m_pkManager->GetPhaseMode(), 1);
    int32_t iKind = 0, iId = 1;
    m_pkManager->GetLastTrigger(iKind, iId);
    EXPECT_EQ(iKind, 7);
    EXPECT_EQ(iId, 0);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"battle.Reset"}));
}

} // namespace
