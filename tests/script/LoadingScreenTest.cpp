/*
 * Checks how the script host opens and holds the loading screen against the current screen fade,
 * and how the SetScriptType native sets the event scene's mode and settle count. LoadingUI is the
 * UI manager instance for as long as it lives, and it hands out one stub screen, id 1, that counts
 * its Open calls. The fixture creates and initialises the fade before each test and destroys it
 * after; Fade starts a fade of the given mode.
 */
#include <gtest/gtest.h>

#include "app/gamedata/ScreenFade.h"
#include "script/ScriptBinder.h"
#include "script/ScriptHost.h"
#include "script/ScriptManager.h"
#include "script/commands/EventSceneUtility.h"
#include "script/commands/ScriptScene.h"
#include "ui/framework/UIBase.h"
#include "ui/framework/UIManager.h"

namespace
{

class LoadingScreen : public CUIBase
{
public:
    void Update() override {}
    bool Draw(NiRenderer*) override { return true; }
    bool IsFinished() override { return false; }
    int32_t GetScreenId() const override { return 1; }
    void Open() override { ++m_iOpened; }
    int m_iOpened = 0;
};

class LoadingUI : public CUIManager
{
public:
    // The UI manager instance is set for this object's lifetime and cleared again in the
    // destructor.
    LoadingUI() { SetInstance(this); }
    ~LoadingUI() override { SetInstance(nullptr); }
    CUIBase* GetScreen(int iScreenId) override { return iScreenId == 1 ? &m_kScreen : nullptr; }
    LoadingScreen m_kScreen;
};

class LoadingScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateScreenFade();
        CScreenFade::GetInstance()->Init();
    }
    void TearDown() override { DestroyScreenFade(); }

    static void Fade(int32_t iMode) { CScreenFade::GetInstance()->Start(iMode, 100.0f); }

    // Declared before the host, so the host is destroyed first while this UI is still the
    // instance.
    LoadingUI m_kUI;
    CScriptSystem m_kHost;
};

TEST_F(LoadingScreenTest, ARequestOpensTheScreenUnlessTheFadeIsClear)
{
    Fade(FADE_NONE);
    m_kHost.SetLoadingScreen(1);
    // With no fade running, the request is counted but the screen stays off.
    EXPECT_EQ(m_kUI.m_kScreen.GetState(), CUIBase::STATE_OFF);
    // The request counts, the screen adds one while it is up.
    EXPECT_EQ(m_kHost.IsLoadingScreenShown(), 1);

    // 255 stands for 1.
    Fade(FADE_WIPE_OUT);
    m_kHost.SetLoadingScreen(255);
    EXPECT_EQ(m_kHost.GetLoadingRequest(), 1);
    EXPECT_EQ(m_kUI.m_kScreen.GetState(), CUIBase::STATE_ACTIVE);
    EXPECT_EQ(m_kUI.m_kScreen.m_iOpened, 1);
    EXPECT_EQ(m_kHost.IsLoadingScreenShown(), 2);
    // An update while the screen is up does not open it again; it sets the countdown to 30.
    m_kHost.UpdateLoadingScreen();
    EXPECT_EQ(m_kUI.m_kScreen.m_iOpened, 1);
    EXPECT_EQ(m_kHost.GetLoadingCountdown(), 30);
}

TEST_F(LoadingScreenTest, AnEndedRequestKeepsTheScreenUpWhileTheScreenIsDarkened)
{
    struct Case
    {
        int32_t iMode;
        int iFramesUp; // updates after the request ended that still show it
    };
    // After the request ends, a wipe-out or hold-black fade keeps the screen up for 29 more
    // updates. No fade, or a fade-in, takes it off at the next update.
    for (const Case& c :
         {Case{FADE_WIPE_OUT, 29}, Case{FADE_NONE, 0}, Case{FADE_HOLD_BLACK, 29}, Case{FADE_IN, 0}})
    {
        SCOPED_TRACE(c.iMode);
        Fade(FADE_WIPE_OUT);
        m_kHost.SetLoadingScreen(1);
        m_kHost.UpdateLoadingScreen();
        Fade(c.iMode);
        m_kHost.SetLoadingScreen(0);
        int iUp = 0;
        for (int i = 0; i < 40; ++i)
        {
            m_kHost.UpdateLoadingScreen();
            if (m_kUI.m_kScreen.GetState() == CUIBase::STATE_OFF)
                break;
            ++iUp;
        }
        EXPECT_EQ(iUp, c.iFramesUp);
        EXPECT_EQ(m_kHost.IsLoadingScreenShown(), 0);
    }
}

TEST_F(LoadingScreenTest, SetScriptTypeSetsTheSceneModeAndTheSettleCount)
{
    // Gives the SetScriptType native an event scene whose mode it can set.
    m_kHost.CreateEventScene();
    m_kHost.Start(false);
    VsMachine& kMachine = m_kHost.GetMachine();
    auto kRun = [&](const char* pcCall)
    {
        // Calls the native by path with a one-integer list taken from the case's digit, and a
        // plain 0 as the third argument.
        kMachine.CallPath(
            "SetScriptType",
            [&]
            {
                VsHolder spArgs = VsMachine::MakeList();
                VsCast<VsList>(spArgs)->PushBack(VsMachine::MakeInt(pcCall[0] - '0'));
                return spArgs;
            }(),
            VsMachine::MakePlainInt(0));
    };
    struct Case
    {
        const char* pcType;
        int32_t iSettleBefore;
        int32_t iSettleAfter;
    };
    // Traced: type 1 turns a settle count of 0 into 1, type 0 turns 5 into -1, type 1 leaves -2
    // alone, and type 4 leaves 7 alone. The mode always becomes the type.
    for (const Case& c : {Case{"1", 0, 1}, Case{"0", 5, -1}, Case{"1", -2, -2}, Case{"4", 7, 7}})
    {
        SCOPED_TRACE(c.pcType);
        GetScriptSceneState().iSettleFrames = c.iSettleBefore;
        kRun(c.pcType);
        EXPECT_EQ(m_kHost.GetEventScene()->GetMode(), c.pcType[0] - '0');
        EXPECT_EQ(GetScriptSceneState().iSettleFrames, c.iSettleAfter);
    }
}

} // namespace
