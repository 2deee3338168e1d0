// The background's day: the clock placed on the 26-hour animation day,
// the animation running on with the clock and starting again at midnight,
// and time-of-day transitions that stand in for the game clock.
#include <gtest/gtest.h>

#include <cmath>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterManager.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiNode.h"
#include "tests/support/MapModelBuilders.h"
#include "tests/world/trees/TreeTestUtil.h"
#include "world/map/MapInstance.h"
#include "world/map/MapModels.h"

namespace
{

// Remembers the time it was last run at; its end time makes the model's
// animation one second per second of the animation day.
class DayController : public NiTimeController
{
public:
    DayController() { SetEndKeyTime(kMapAnimationDaySeconds); }
    void Update(float fTime) override { m_fLast = fTime; }
    // Accepting any target lets the controller be set on plain model nodes.
    bool TargetIsRequiredType() const override { return true; }
    // Starts at -1 so a controller that was never run can be told apart, as the last test checks.
    float m_fLast = -1.0f;
};

// Each test starts at 12:00 with an activated background over a model whose dome "BG" and far ring
// "enkei" carry DayControllers. The game state record is created before activation because the
// background reads its clock.
class MapBackground : public ::testing::Test
{
protected:
    void SetUp() override
    {
        treetest::StartEngine();
        NiPropertyStartup();
        CreateGameStateRecord();
        m_spModel = vytest::MapBackgroundModel(NiColor(0.5f, 0.25f, 0.125f));
        m_pkDome = new DayController;
        m_pkDome->SetTarget(m_spModel->GetObjectByName("BG"));
        m_pkFar = new DayController;
        m_pkFar->SetTarget(m_spModel->GetObjectByName("enkei"));
        m_spBackground = new CMapModelBG;
        m_spBackground->SetModel(m_spModel);
        // The clock is set before Activate, which takes its time from it, as the 12-hour clock
        // seconds in the first test show.
        SetClock(12, 0);
        m_spBackground->Activate();
    }
    void TearDown() override
    {
        // Release the background, then its model, then the game state record.
        m_spBackground = nullptr;
        m_spModel = nullptr;
        DestroyGameStateRecord();
    }
    static void SetClock(uint8_t ucHour, uint8_t ucMinute)
    {
        // Only hour and minute are set, and the rest of the clock keeps its defaults.
        GameClock k;
        k.ucHour = ucHour;
        k.ucMinute = ucMinute;
        GetGameStateRecord()->SetClock(k);
    }
    static GameClock Clock() { return GetGameStateRecord()->GetClock(); }

    NiPointer<NiNode> m_spModel;
    DayController* m_pkDome = nullptr;
    DayController* m_pkFar = nullptr;
    CMapModelBGPtr m_spBackground;
};

constexpr float kHour = 3600.0f;

TEST_F(MapBackground, ActivationTakesTheModelsObjectsAndRate)
{
    EXPECT_FLOAT_EQ(m_spBackground->GetRate(), 1.0f);
    EXPECT_FLOAT_EQ(m_spBackground->GetClockSeconds(), 12 * kHour); // the plain clock
    // The sky colour is read from the model, and the sky_color object is hidden rather than drawn.
    EXPECT_EQ(m_spBackground->GetSkyColor(), NiColor(0.5f, 0.25f, 0.125f));
    EXPECT_TRUE(m_spModel->GetObjectByName("sky_color")->GetAppCulled());
}

TEST_F(MapBackground, SynchronisingPlacesTheClockOnTheAnimationDay)
{
    struct Case
    {
        uint8_t ucHour, ucMinute;
        float fAnimationHours;
        uint8_t ucOffset;
    };
    // Offset 0 runs up to 6:00, offset 1 from 6:00 and offset 2 from 18:00, and the offset in
    // hours is added to the clock: 12:30 gives 13.5 hours and 18:10 gives 20:10. In the hour just
    // before a switch the minutes are dropped, so 5:40 gives 5:00 and 17:59 gives 17:00 plus 1.
    for (const Case& k :
         {Case{5, 40, 5.0f, 0}, Case{6, 0, 7.0f, 1}, Case{12, 30, 13.5f, 1}, Case{17, 59, 18.0f, 1},
          Case{18, 10, 20.0f + 10.0f / 60.0f, 2}, Case{0, 15, 0.25f, 0}})
    {
        SetClock(k.ucHour, k.ucMinute);
        m_spBackground->SyncToClock();
        EXPECT_FLOAT_EQ(m_spBackground->GetAnimTime(), k.fAnimationHours * kHour)
            << int(k.ucHour) << ":" << int(k.ucMinute);
        EXPECT_EQ(m_spBackground->GetHourOffset(), k.ucOffset);
    }
}

TEST_F(MapBackground, TheAnimationFollowsTheClockAndRestartsAtMidnight)
{
    // Current from 5:30: the animation runs from its 5:00 with the clock.
    SetClock(5, 30);
    m_spBackground->SyncToClock();
    EXPECT_FLOAT_EQ(m_spBackground->GetAnimTime(), 5 * kHour);
    // Update drives the dome with the clock itself (5:30), while GetAnimTime stays at the synced
    // full hour.
    m_spBackground->Update();
    EXPECT_FLOAT_EQ(m_pkDome->m_fLast, 5.5f * kHour);
    // The far ring holds at the full hour while the clock is in hour 5.
    EXPECT_FLOAT_EQ(m_pkFar->m_fLast, 5 * kHour);
    // Without a new sync the offset stays 0, so 6:30 gives 6.5 hours, where a sync from 6:00 on
    // would add 1.
    SetClock(6, 30);
    m_spBackground->Update();
    EXPECT_FLOAT_EQ(m_spBackground->GetAnimTime(), 6.5f * kHour);
    EXPECT_FLOAT_EQ(m_pkFar->m_fLast, 6.5f * kHour);

    SetClock(23, 59);
    // A sync at 23:59 takes offset 2, and crossing midnight on Update drops the offset and starts
    // the animation day again at 0.
    m_spBackground->SyncToClock();
    SetClock(0, 0);
    m_spBackground->Update();
    EXPECT_EQ(m_spBackground->GetAnimTime(), 0.0f);
    EXPECT_EQ(m_spBackground->GetHourOffset(), 0);
    SetClock(0, 30);
    m_spBackground->Update();
    EXPECT_FLOAT_EQ(m_spBackground->GetAnimTime(), 0.5f * kHour);
}

TEST_F(MapBackground, ATransitionStandsInForTheClockUntilItEnds)
{
    SetClock(14, 20);
    // A first field of 1 puts the clock at 6:00, and 0 (below) puts it at 19:00.
    MapTransitionParams kMorning{1, 2.0f, 0.0f, 1.0f};
    m_spBackground->BeginTransition(kMorning);
    EXPECT_TRUE(m_spBackground->IsTransitionRunning());
    EXPECT_EQ(Clock().ucHour, 6);
    EXPECT_EQ(Clock().ucMinute, 0);
    GameClock kSaved;
    ASSERT_TRUE(GetClockBeforeTransition(kSaved)); // what a save stores
    EXPECT_EQ(kSaved.ucHour, 14);
    EXPECT_EQ(kSaved.ucMinute, 20);
    // A second transition keeps the first clock.
    m_spBackground->BeginTransition(MapTransitionParams{0, 1.0f, 0.0f, 1.0f});
    EXPECT_EQ(Clock().ucHour, 19);
    // Ending restores 14:20, clears the saved clock and syncs again: 14:20 plus offset 1 is 15:20.
    m_spBackground->EndTransition();
    EXPECT_FALSE(m_spBackground->IsTransitionRunning());
    EXPECT_EQ(Clock().ucHour, 14);
    EXPECT_EQ(Clock().ucMinute, 20);
    EXPECT_FALSE(GetClockBeforeTransition(kSaved));
    EXPECT_FLOAT_EQ(m_spBackground->GetAnimTime(), (15 * kHour + 20 * 60)); // offset 1
}

TEST_F(MapBackground, ATransitionWithoutDurationEndsAtOnceAndKeepsItsMinuteInTheHour)
{
    // A frame time gives Update a step to advance the transition by.
    GetGameStateRecord()->SetFrameTime(1.0f / 30.0f);
    m_spBackground->BeginTransition(MapTransitionParams{1, 0.0f, 6.0f, 7.0f});
    EXPECT_LT(Clock().ucMinute, 60);
    m_spBackground->Update();
    m_spBackground->Update();
    // A duration of 0 must still leave the dome at a finite time.
    EXPECT_TRUE(std::isfinite(m_pkDome->m_fLast));
    // The model stands at the transition's end.
    EXPECT_FLOAT_EQ(m_pkDome->m_fLast, m_spBackground->GetAnimTime());
    m_spBackground->EndTransition();
    // Ending gives back the 12:00 set in SetUp.
    EXPECT_EQ(Clock().ucHour, 12);
}

} // namespace

namespace
{

// Registers itself as the camera manager instance while it lives and always answers with its own
// camera.
class OneCamera : public CCameraManager
{
public:
    OneCamera() { SetInstance(this); }
    ~OneCamera() override { SetInstance(nullptr); }
    void ApplySettings() override {}
    NiCamera* GetCurrentNiCamera() const override { return m_spCamera; }
    NiPointer<NiCamera> m_spCamera = new NiCamera;
};

TEST_F(MapBackground, TheBackgroundNodeFollowsTheCameraWithoutDepthTest)
{
    CMapInstance kMap(nullptr);
    kMap.GetBackground()->SetModel(vytest::MapBackgroundModel(NiColor(0.1f, 0.2f, 0.3f)));
    kMap.Activate();
    // The background node is drawn with neither depth test nor depth write.
    auto* pkDepth =
        static_cast<NiZBufferProperty*>(kMap.GetBackgroundNode()->GetProperty(NiProperty::ZBUFFER));
    ASSERT_NE(pkDepth, nullptr);
    EXPECT_FALSE(pkDepth->GetZBufferTest());
    EXPECT_FALSE(pkDepth->GetZBufferWrite());
    // The model is the background node's only child.
    EXPECT_EQ(kMap.GetBackgroundNode()->GetChildCount(), 1u);

    OneCamera kCameras;
    kCameras.m_spCamera->SetTranslate(10.0f, 70.0f, -4.0f);
    kCameras.m_spCamera->Update(0.0f);
    kMap.DrawBackground();
    // x and z follow the camera, while y comes out 50 below it, at 20.
    EXPECT_EQ(kMap.GetBackgroundNode()->GetWorldTranslate(), NiPoint3(10.0f, 20.0f, -4.0f));
    EXPECT_EQ(m_pkDome->m_fLast, -1.0f); // another model: this one's clock is not run
}

} // namespace
