/*
 * Exercises the UI manager's screen registry, per-state update and draw passes, key repeat, scene
 * and camera setup, and texture-bank loading, using recording fakes. RecordingScreen appends every
 * pass it receives to the shared g_kCalls, so tests compare the exact order of calls across
 * screens. MakeScreen gives each id its own factory function for RegisterUIScreen. FakeCameras
 * installs itself as the camera manager for its lifetime and records switches and flag calls. The
 * fixture clears g_kCalls and the global screen registry before creating the manager, and on
 * teardown destroys the manager before clearing the registry again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "character/CharacterManager.h"
#include "tests/platform/LoaderFixture.h"
#include "tests/support/FakeRenderer.h"
#include "tests/ui/framework/UITestSupport.h"
#include "ui/framework/UIFactory.h"
#include "ui/framework/UIManager.h"
#include "ui/framework/text/TextRenderer.h"

namespace
{

// Every pass a recording screen receives, in order, across all screens.
std::vector<std::string> g_kCalls;

class RecordingScreen : public CUIBase
{
public:
    // A negative iReported falls back to the id, so a screen reports its own id unless told
    // otherwise; MakeScreen<48, 9> records "... 48" but GetScreenId returns 9.
    explicit RecordingScreen(int32_t iId, int32_t iReported = -1)
        : m_iId(iId), m_iReported(iReported < 0 ? iId : iReported)
    {
    }
    ~RecordingScreen() override { Note("delete"); }
    void Update() override { Note("update"); }
    bool LateUpdate() override
    {
        Note("late");
        return true;
    }
    bool Draw(NiRenderer*) override
    {
        Note("draw");
        return true;
    }
    bool DrawLate(NiRenderer*) override
    {
        Note("drawlate");
        return true;
    }
    // Returning false keeps the manager from retiring a screen on its own, so only the tests'
    // calls remove screens.
    bool IsFinished() override { return false; }
    int32_t GetScreenId() const override { return m_iReported; }
    void Open() override { Note("open"); }

private:
    void Note(const char* pcWhat)
    {
        // Entries read like "draw 5" and always carry the constructed id, not the reported one.
        g_kCalls.push_back(pcWhat + std::string(" ") + std::to_string(m_iId));
    }
    int32_t m_iId;
    int32_t m_iReported;
};

// REPORTED defaults to ID; each instantiation is a distinct function, so every registered id gets
// its own factory.
template <int ID, int REPORTED = ID>
CUIBase* MakeScreen()
{
    return new RecordingScreen(ID, REPORTED);
}

class FakeCameras : public CCameraManager
{
public:
    // The destructor clears the instance again so no later test reaches a destroyed stack object.
    FakeCameras() { SetInstance(this); }
    ~FakeCameras() override { SetInstance(nullptr); }
    void ApplySettings() override {}
    int32_t GetCurrentCameraId() const override { return current; }
    void SetCurrentCamera(int32_t iId) override
    {
        current = iId;
        switches.push_back(iId);
    }
    NiCamera* GetCurrentNiCamera() const override { return nullptr; }
    bool HasPrototype(int32_t iKind) const override { return iKind == prototypeKind; }
    bool HasCamera(int32_t iId) const override { return iId == cameraId; }
    void RegisterUIPrototype(int32_t iKind) override { prototypeKind = iKind; }
    void AddCamera(int32_t iId, int32_t iKind) override { cameraId = iId; }
    // Encodes the camera current at the call with the flag, so camera 1 with true reads 11.
    void ApplyUICameraFlag(bool bFlag) override { flags.push_back(current * 10 + bFlag); }

    // Starting at 7 lets the tests tell restoring the previous camera apart from falling back to
    // camera 0.
    int32_t current = 7;
    int32_t prototypeKind = -1;
    int32_t cameraId = -1;
    std::vector<int32_t> switches;
    std::vector<int32_t> flags;
};

class UIManagerTest : public LoaderFixture
{
protected:
    void SetUp() override
    {
        LoaderFixture::SetUp();
        uitest::StartEngineClasses();
        g_kCalls.clear();
        // The registry is global, so factories from an earlier test would otherwise leak into this
        // one.
        ClearUIScreenRegistry();
        manager = CUIManager::Create();
    }
    void TearDown() override
    {
        CUIManager::Destroy();
        ClearUIScreenRegistry();
        // TriggerBitsAndKeyRepeat installs a stack InputSystem, which must not outlive its test as
        // the instance.
        InputSystem::SetInstance(nullptr);
        LoaderFixture::TearDown();
        uitest::StopEngineClasses();
    }
    CUIManager* manager = nullptr;
};

// Set 11 is expected to bring in screen 3, and set 10 brings in 29 and 11 plus ids with no
// factory, which stay absent; rebuilding a set keeps screens that already exist along with their
// state.
TEST_F(UIManagerTest, ScreenSetsCreateOnlyMissingScreens)
{
    RegisterUIScreen(29, &MakeScreen<29>);
    RegisterUIScreen(11, &MakeScreen<11>);
    RegisterUIScreen(3, &MakeScreen<3>);
    manager->CreateScreenSet(11);
    EXPECT_TRUE(manager->HasScreen(3));
    manager->GetScreen(3)->SetState(2);
    manager->CreateScreenSet(10); // 29, 11 and classes that do not exist
    EXPECT_TRUE(manager->HasScreen(29));
    EXPECT_TRUE(manager->HasScreen(11));
    EXPECT_FALSE(manager->HasScreen(10));
    manager->CreateScreenSet(11); // already there: kept with its state
    EXPECT_EQ(manager->GetScreen(3)->GetState(), 2);
    EXPECT_EQ(manager->GetScreen(44), nullptr);
    EXPECT_EQ(manager->GetScreen(45), nullptr);
    EXPECT_FALSE(manager->HasScreen(-1));
    manager->CreateScreenSet(12); // no such set
    EXPECT_EQ(manager->GetOrCreateScreen(50), nullptr);
}

TEST_F(UIManagerTest, ScreensAreFiledUnderTheIdTheyReport)
{
    // Screens are filed under the id they report, not the id they were registered with.
    RegisterUIScreen(48, &MakeScreen<48, 9>); // the home variant reports 9
    RegisterUIScreen(20, &MakeScreen<20, 60>);
    // Id 52 lies beyond the factory table, so creating it yields null and registering it fails.
    EXPECT_EQ(UIFactoryCreate(52), nullptr);
    EXPECT_FALSE(RegisterUIScreen(52, &MakeScreen<1>));
    CUIBase* pkHome = UIFactoryCreate(48);
    ASSERT_NE(pkHome, nullptr);
    EXPECT_EQ(pkHome->GetScreenId(), 9);
    EXPECT_EQ(pkHome->GetState(), 0);
    delete pkHome;
    // An id reported outside the table cannot be filed: the screen goes.
    EXPECT_EQ(manager->GetOrCreateScreen(20), nullptr);
    EXPECT_FALSE(manager->HasScreen(20));
}

TEST_F(UIManagerTest, PassesFollowTheStates)
{
    RegisterUIScreen(2, &MakeScreen<2>);
    RegisterUIScreen(5, &MakeScreen<5>);
    RegisterUIScreen(7, &MakeScreen<7>);
    // The screens are created out of order, yet the passes reach 2 before 5. State 2 gets update,
    // late and draw; state 1 only draws; state 0 gets nothing.
    for (int32_t iId : {7, 2, 5})
        manager->GetOrCreateScreen(iId);
    manager->GetScreen(2)->SetState(2);
    manager->GetScreen(5)->SetState(1);
    // screen 7 stays off
    vytest::FakeRenderer kRenderer;
    kRenderer.m_bInsideFrame = true;
    manager->Update();
    manager->LateUpdate();
    manager->Draw(&kRenderer);
    EXPECT_EQ(g_kCalls, (std::vector<std::string>{"update 2", "late 2", "draw 2", "draw 5",
                                                  "drawlate 2", "drawlate 5"}));
    // The screen-space camera comes between the two draws, once.
    ASSERT_EQ(kRenderer.m_kDraws.size(), 1u);
    EXPECT_EQ(kRenderer.m_kDraws[0].kKind, "screen space");

    g_kCalls.clear();
    // Setting every state to 2 opens each screen, including screen 2, which was already at 2, and
    // screen 7, which was off; setting 0 opens none.
    manager->SetAllScreenStates(2);
    EXPECT_EQ(g_kCalls, (std::vector<std::string>{"open 2", "open 5", "open 7"}));
    g_kCalls.clear();
    manager->SetAllScreenStates(0);
    EXPECT_TRUE(g_kCalls.empty());
    manager->DestroyScreen(5);
    EXPECT_EQ(g_kCalls, (std::vector<std::string>{"delete 5"}));
}

TEST_F(UIManagerTest, TriggerBitsAndKeyRepeat)
{
    InputSystem kInput;
    InputSystem::SetInstance(&kInput);
    std::vector<int> kFired;
    // Down is held for 20 frames but pressed only on frame 0. Repeat fires on the press, then at
    // frame 11, then every 3 frames (14, 17).
    for (int iFrame = 0; iFrame < 20; ++iFrame)
    {
        kInput.buttons = INPUT_STICK1_DOWN;
        kInput.pressed = iFrame == 0 ? uint32_t(INPUT_STICK1_DOWN) : 0u;
        manager->Update();
        if (manager->IsDownRepeat())
            kFired.push_back(iFrame);
        EXPECT_FALSE(manager->IsUpRepeat());
    }
    EXPECT_EQ(kFired, (std::vector<int>{0, 11, 14, 17}));
    // No new press on the last frame, so no trigger bits remain.
    EXPECT_EQ(manager->m_uiTriggerBits, 0u);
    kInput.pressed = INPUT_CONFIRM;
    kInput.buttons = 0;
    // A fresh confirm press shows up in the trigger bits, and releasing down ends the repeat.
    manager->Update();
    EXPECT_EQ(manager->m_uiTriggerBits, uint32_t(INPUT_CONFIRM));
    EXPECT_FALSE(manager->IsDownRepeat());
}

TEST_F(UIManagerTest, SceneAndCameras)
{
    FakeCameras kCameras;
    // InitScene is expected to register camera prototype kind 4 and add camera 1.
    EXPECT_TRUE(manager->InitScene());
    ASSERT_TRUE(manager->m_spUIRoot);
    EXPECT_EQ(kCameras.prototypeKind, 4);
    EXPECT_EQ(kCameras.cameraId, 1);
    EXPECT_TRUE(manager->IsUILightOn());
    manager->SetUILightSwitch(false);
    EXPECT_FALSE(manager->IsUILightOn());

    // With a child under the root the draw pass uses camera 1 and then
    // brings back the camera that was current (7), not camera 0.
    manager->m_spUIRoot->AttachChild(new NiNode);
    manager->Draw(nullptr);
    EXPECT_EQ(kCameras.switches, (std::vector<int32_t>{1, 7}));
    EXPECT_EQ(kCameras.current, 7);
    kCameras.switches.clear();
    SetUICameraFlag(true);
    EXPECT_EQ(kCameras.flags, (std::vector<int32_t>{11}));
    EXPECT_EQ(kCameras.current, 7);
}

TEST_F(UIManagerTest, TextureBanks)
{
    // A five-texture scene, so index 4 exists and index 5 does not.
    Put("JP/UI/SystemUI.nif", uitest::TextureScene(5, 4, 4));
    Put("JP/UI/StatusUI.nif", {}); // empty
    CFileManager& kLoader = ThreadedLoader();

    // A false second argument loads synchronously, so the state is final on return.
    manager->LoadTextureBank(1, false); // waits
    CTextureArray* pkBank = manager->GetTextureBank(1);
    ASSERT_NE(pkBank, nullptr);
    EXPECT_EQ(pkBank->GetLoadState(), CTextureArray::STATE_LOADED);
    EXPECT_NE(pkBank->GetTexture(4), nullptr);
    EXPECT_EQ(pkBank->GetTexture(5), nullptr);
    EXPECT_TRUE(manager->AreTextureBanksSettled());
    manager->LoadTextureBank(1, false); // already loaded: nothing
    EXPECT_EQ(manager->GetTextureBank(1), pkBank);

    // Missing and empty files fail, and the waits on them end.
    manager->LoadTextureBank(6, false);
    EXPECT_EQ(manager->GetTextureBank(6)->GetLoadState(), CTextureArray::STATE_FAILED);
    EXPECT_FALSE(manager->AreTextureBanksSettled());
    manager->LoadTextureBank(2, true);
    EXPECT_EQ(manager->GetTextureBank(2)->GetLoadState(), CTextureArray::STATE_REQUESTED);
    // Bank 2 loads asynchronously; the loader is pumped until the request leaves the requested
    // state, with a 20-second cap.
    const auto kEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (manager->GetTextureBank(2)->GetLoadState() == CTextureArray::STATE_REQUESTED &&
           std::chrono::steady_clock::now() < kEnd)
        kLoader.Pump();
    EXPECT_EQ(manager->GetTextureBank(2)->GetLoadState(), CTextureArray::STATE_FAILED);
    EXPECT_EQ(manager->GetTextureBank(2)->GetTexture(0), nullptr);
    manager->ReleaseTextureBank(6);
    manager->ReleaseTextureBank(2);
    EXPECT_TRUE(manager->AreTextureBanksSettled());
    manager->ReleaseTextureBank(2); // empty slot: nothing
    // Bank 27 is outside the bank range, so no slot is created.
    manager->LoadTextureBank(27, true);
    EXPECT_EQ(manager->GetTextureBank(27), nullptr);

    // A bank deleted while its request is queued is never called back.
    manager->LoadTextureBank(1 + 1, true);
    manager->ReleaseTextureBank(2);
    kLoader.WaitAll();
    EXPECT_EQ(manager->GetTextureBank(2), nullptr);
}

TEST_F(UIManagerTest, ScreensStartFromTheUITextState)
{
    CTextRenderer* pkText = CreateTextRenderer();
    ASSERT_TRUE(pkText->LoadFontsFromMemory(uitest::SyntheticFont()));
    pkText->SetColor(1, 2, 3);
    pkText->SetWrapWidth(99);
    // Constructing a screen resets the shared text state to the UI defaults, discarding the colour
    // 1, 2, 3 and wrap width 99 set above.
    RecordingScreen kScreen(3);
    EXPECT_EQ(pkText->GetState()->kValues.fScaleX, 0.8f);
    EXPECT_EQ(pkText->GetState()->kValues.fScaleY, 0.8f);
    EXPECT_EQ(pkText->GetState()->kValues.uiWrapWidth, 0u);
    EXPECT_EQ(pkText->GetState()->kValues.fRed, 1.0f);
    DestroyTextRenderer();
}

} // namespace
