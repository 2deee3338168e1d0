#include "world/map/MapModels.h"

#include <cmath>

#include "app/gamedata/SceneGraphUtils.h"
#include "app/gamedata/WorldClock.h"
#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/scene/NiNode.h"
#include "world/lights/LightManager.h"
#include "world/map/MapHooks.h"

namespace
{
// The clock a time-of-day transition replaced, kept until it ends; one
// for the whole game (a second transition keeps the first clock).
GameClock s_kMapSavedClock;
// True from BeginTransition until EndTransition restores s_kMapSavedClock; a new background's
// constructor clears it, and so does Activate without a running transition.
bool s_bMapTransitionPending = false;

float MapClockSeconds(const GameClock& kClock)
{
    // ClockToMilliseconds gives the time of day in ms; e.g. 12:00 gives 43,200,000 ms, and so
    // 43200 s.
    return float(ClockToMilliseconds(kClock)) * 0.001f;
}

NiFogProperty* MapSceneFog()
{
    const MapSceneHooks& kHooks = GetMapSceneHooks();
    // Null when no fog hook is installed, in which case the fog colour copies do nothing.
    return kHooks.pfnGetSceneFog ? kHooks.pfnGetSceneFog() : nullptr;
}

// The frame's seconds of the game loop.
float MapFrameSeconds()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    // 0 without a game state record, so a transition does not advance then.
    return pkRecord ? pkRecord->GetFrameTime() : 0.0f;
}

// After the game clock jumped: the lights, the world clock and the scene
// follow at once.
void RefreshAfterClockJump()
{
    // Lights are updated first, then the time-of-day hook is called if installed.
    if (CLightManager* pkLights = CLightManager::GetInstance())
        pkLights->Update();
    const MapSceneHooks& kHooks = GetMapSceneHooks();
    if (kHooks.pfnRefreshTimeOfDay)
        kHooks.pfnRefreshTimeOfDay();
}

NiAVObject* FindMapObject(NiAVObject* pkModel, const char* pcName)
{
    return pkModel ? pkModel->GetObjectByName(NiFixedString(pcName)) : nullptr;
}

// The model's fog switched off and its depth property dropped: the
// background draws without either.
void PrepareBackgroundProperties(NiAVObject* pkModel, bool bFogOff)
{
    if (bFogOff)
    {
        // A missing fog property is created and attached, so that fog is switched off explicitly
        // rather than inherited.
        NiFogProperty* pkFog = static_cast<NiFogProperty*>(pkModel->GetProperty(NiProperty::FOG));
        if (!pkFog)
        {
            pkFog = new NiFogProperty;
            pkModel->AttachProperty(pkFog);
        }
        pkFog->SetFog(false);
    }
    if (NiProperty* pkDepth = pkModel->GetProperty(NiProperty::ZBUFFER))
        pkModel->DetachProperty(pkDepth);
}

void PushDown(NiAVObject* pkModel)
{
    // Pushes property and effect state down the model after its properties change.
    pkModel->UpdateProperties();
    pkModel->UpdateEffects();
}
} // namespace

uint8_t GetMapHourOffset(uint8_t ucHour)
{
    // Worked values: 5 gives 0, 6 gives 1, 17 gives 1 and 18 gives 2, so clock 18:30 samples
    // animation hour 20:30.
    if (ucHour >= 18)
        return 2;
    return ucHour < 6 ? 0 : 1;
}

bool GetClockBeforeTransition(GameClock& kClock)
{
    // Reads the file-level state, so it reports a transition started by any background.
    if (!s_bMapTransitionPending)
        return false;
    kClock = s_kMapSavedClock;
    return true;
}

// ------------------------------------------------------------ background

CMapModelBG::CMapModelBG()
{
    // Clears the shared pending flag whenever a background is built, which forgets any clock saved
    // by an earlier one.
    s_bMapTransitionPending = false;
}

void CMapModelBG::Activate()
{
    // SetModel must come first. The "sky_color" object is hidden and kept only as the source of
    // the sky colour.
    if (!m_spModel)
        return;
    PrepareBackgroundProperties(m_spModel, true);
    m_spSceneFog = MapSceneFog();
    m_pkBGObject = FindMapObject(m_spModel, "BG");
    m_pkFarObject = FindMapObject(m_spModel, "enkei");
    if (NiAVObject* pkSky = FindMapObject(m_spModel, "sky_color"))
    {
        pkSky->SetAppCulled(true);
        m_spSkyColorMaterial =
            static_cast<NiMaterialProperty*>(pkSky->GetProperty(NiProperty::MATERIAL));
    }
    PushDown(m_spModel);
    m_spModel->SetDefaultMaterialNeedsUpdateFlag(false);
    m_spModel->SetMaterialNeedsUpdate(true);
    // m_fRate converts clock seconds to animation time: an animation 93.6 s long gives 93.6 /
    // 93600 = 0.001, so 12:00 (43200 s) samples 43.2.
    m_fLength = GetMaxControllerTimeRecursive(m_spModel, 0.0f);
    m_fRate = m_fLength / kMapAnimationDaySeconds;
    // Without a running transition, the animation starts at the plain clock, with no hour offset
    // until SyncToClock.
    if (!IsTransitionRunning())
    {
        const GameStateRecord* pkRecord = GetGameStateRecord();
        m_fClockSeconds = pkRecord ? MapClockSeconds(pkRecord->GetClock()) : 0.0f;
        m_fAnimTime = m_fClockSeconds * m_fRate;
        s_bMapTransitionPending = false;
    }
}

void CMapModelBG::SyncToClock()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (IsTransitionRunning() || !pkRecord)
        return;
    GameClock kClock = pkRecord->GetClock();
    // Hours 5 and 17 are pinned to the full hour before the offset is added, e.g. 17:40 becomes
    // 17:00 and then 18:00 of the animation day.
    if (kClock.ucHour == 5 || kClock.ucHour == 17)
    {
        kClock.ucMinute = 0;
        kClock.usMilliseconds = 0;
    }
    m_ucHourOffset = GetMapHourOffset(kClock.ucHour);
    kClock.ucHour = uint8_t(kClock.ucHour + m_ucHourOffset);
    m_fClockSeconds = MapClockSeconds(kClock);
    m_fAnimTime = m_fClockSeconds * m_fRate;
}

void CMapModelBG::CopySkyColourToFog()
{
    // Needs both the fog and the "sky_color" material; if either is missing, the fog colour is
    // left alone.
    if (m_spSceneFog && m_spSkyColorMaterial)
        m_spSceneFog->SetFogColor(m_spSkyColorMaterial->GetAmbientColor());
}

void CMapModelBG::Update()
{
    if (!m_spModel)
        return;
    if (IsTransitionRunning())
    {
        // Elapsed time is clamped first, so the model rests at the transition's end once the
        // duration is over. Elapsed time advances after the sample, so the first frame shows the
        // start.
        if (m_fTransitionDuration < m_fTransitionElapsed)
            m_fTransitionElapsed = m_fTransitionDuration;
        m_spModel->Update(m_fTransitionRate * m_fTransitionElapsed + m_fAnimTime, true);
        CopySkyColourToFog();
        m_fTransitionElapsed += MapFrameSeconds();
        return;
    }
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    GameClock kClock = pkRecord->GetClock();
    float fHeld = 0.0f;
    // At hours 5 and 17, fHeld is the time already spent in the hour, in animation units.
    // Subtracting it keeps the far object, or the whole model, at the full hour while the BG
    // object and the stored time advance.
    if (kClock.ucHour == 5 || kClock.ucHour == 17)
    {
        GameClock kInHour = kClock;
        kInHour.ucHour = 0;
        fHeld = MapClockSeconds(kInHour) * m_fRate;
    }
    kClock.ucHour = uint8_t(kClock.ucHour + m_ucHourOffset);
    float fDelta;
    const float fSeconds = MapClockSeconds(kClock);
    // A smaller offset time means the day wrapped. E.g. the stored 93000 s (23:50 plus 2 h)
    // against 00:05, which reads 7500 s with the old offset, restarts the day with a delta of 300
    // s.
    if (fSeconds < m_fClockSeconds)
    {
        // The clock went back (midnight): start the day again from the
        // plain clock.
        kClock.ucHour = uint8_t(kClock.ucHour - m_ucHourOffset);
        m_fClockSeconds = 0.0f;
        m_fAnimTime = 0.0f;
        m_ucHourOffset = 0;
        fDelta = MapClockSeconds(kClock);
    }
    else
        fDelta = fSeconds - m_fClockSeconds;
    // Animation time advances from the last sampled time by the clock delta times m_fRate, not
    // from the absolute clock.
    const float fTime = m_fRate * fDelta + m_fAnimTime;
    if (m_pkBGObject && m_pkFarObject)
    {
        m_pkBGObject->UpdateControllers(fTime);
        // The far object turns 0.00015 rad about the y axis on each update, whatever the clock
        // does.
        m_fFarAngle -= 0.00015f;
        NiMatrix3 kTurn;
        kTurn.MakeYRotation(m_fFarAngle);
        m_pkFarObject->SetRotate(kTurn);
        m_pkFarObject->UpdateControllers(fTime - fHeld);
    }
    else
        m_spModel->UpdateControllers(fTime - fHeld);
    // The full model update runs at fTime after the controllers; the stored animation time and
    // clock seconds advance last.
    m_spModel->Update(fTime, false);
    CopySkyColourToFog();
    m_fAnimTime = fTime;
    m_fClockSeconds += fDelta;
}

NiColor CMapModelBG::GetSkyColor() const
{
    return m_spSkyColorMaterial ? m_spSkyColorMaterial->GetAmbientColor() : NiColor(0, 0, 0);
}

void CMapModelBG::BeginTransition(const MapTransitionParams& kParams)
{
    // The rate is in animation units per transition second: from 0 to 1 hour over 2 s at rate
    // 0.001 gives 3600 × 0.001 / 2 = 1.8 per second.
    m_fTransitionElapsed = 0.0f;
    m_iTransition = kParams.usDirection;
    m_fTransitionDuration = kParams.fDuration;
    // A transition without duration jumps to its end at once.
    m_fTransitionRate = kParams.fDuration > 0.0f
                            ? (kParams.fTo - kParams.fFrom) * 3600.0f * m_fRate / kParams.fDuration
                            : 0.0f;
    GameClock kClock;
    kClock.ucHour = kParams.usDirection != 0 ? 6 : 19;
    // Minutes of the from hour, kept within the hour.
    const float fMinutes = 3600.0f * kParams.fFrom;
    // Non-finite or huge minute counts become 0 before the conversion to int32_t, which could not
    // represent them.
    const int32_t iMinutes =
        std::isfinite(fMinutes) && std::fabs(fMinutes) < 2.0e9f ? int32_t(fMinutes) : 0;
    kClock.ucMinute = uint8_t((iMinutes & 0xFF) % 60);
    kClock.usMilliseconds = 0;
    m_fClockSeconds = MapClockSeconds(kClock);
    m_fAnimTime = m_fClockSeconds * m_fRate;
    // A zero-length transition puts the animation at its end at once.
    if (kParams.fDuration <= 0.0f)
        m_fAnimTime += (kParams.fTo - kParams.fFrom) * 3600.0f * m_fRate;
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (pkRecord)
    {
        // Only the first transition saves the real clock; later ones overwrite the game clock but
        // keep the saved one.
        if (!s_bMapTransitionPending)
        {
            s_kMapSavedClock = pkRecord->GetClock();
            s_bMapTransitionPending = true;
        }
        pkRecord->SetClock(kClock);
    }
    // The game clock has jumped, so the lights and the world clock follow.
    RefreshAfterClockJump();
}

void CMapModelBG::EndTransition()
{
    // Does nothing unless this background has a transition running.
    if (!IsTransitionRunning())
        return;
    GameClock kClock = s_kMapSavedClock;
    // Uses the saved clock when one is pending, otherwise the current clock. The animation is
    // re-synced with the hour offset as SyncToClock does, but without pinning hours 5 and 17.
    if (!s_bMapTransitionPending)
        if (const GameStateRecord* pkRecord = GetGameStateRecord())
            kClock = pkRecord->GetClock();
    m_ucHourOffset = GetMapHourOffset(kClock.ucHour);
    kClock.ucHour = uint8_t(kClock.ucHour + m_ucHourOffset);
    m_fClockSeconds = MapClockSeconds(kClock);
    m_fAnimTime = m_fClockSeconds * m_fRate;
    m_iTransition = -1;
    // The game clock is restored, and the scene refreshed, only when a saved clock is pending.
    if (s_bMapTransitionPending)
    {
        if (GameStateRecord* pkRecord = GetGameStateRecord())
            pkRecord->SetClock(s_kMapSavedClock);
        s_bMapTransitionPending = false;
        RefreshAfterClockJump();
    }
}

// ------------------------------------------------------------ sky

void CMapModelSky::Activate()
{
    if (!m_spModel)
        return;
    // The first ambient light along the first nodes: a node is entered (its
    // later siblings are not visited), an empty slot ends the walk.
    m_spAmbientLight = nullptr;
    NiNode* pkNode = NiDynamicCast(NiNode, m_spModel.data());
    while (pkNode && !m_spAmbientLight)
    {
        NiNode* pkNext = nullptr;
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); ++i)
        {
            NiAVObject* pkChild = pkNode->GetAt(i);
            if (!pkChild)
                break;
            if (NiNode* pkChildNode = NiDynamicCast(NiNode, pkChild))
            {
                pkNext = pkChildNode;
                break;
            }
            if (NiAmbientLight* pkLight = NiDynamicCast(NiAmbientLight, pkChild))
            {
                m_spAmbientLight = pkLight;
                break;
            }
        }
        pkNode = pkNext;
    }
    // Depth is dropped, but fog is left as it stands for the sky.
    PrepareBackgroundProperties(m_spModel, false);
    if (NiAVObject* pkCloud = FindMapObject(m_spModel, "BG_d_cloud"))
        m_spCloudTexturing =
            static_cast<NiTexturingProperty*>(pkCloud->GetProperty(NiProperty::TEXTURING));
    // The sky is sampled at time 0 here and on every update; only its cloud texturing and ambient
    // light change with time.
    m_spModel->Update(0.0f, true);
    PushDown(m_spModel);
}

void CMapModelSky::Update()
{
    if (!m_spModel)
        return;
    m_spModel->Update(0.0f, false);
    // Cloud texture time grows by 0.00001 per update, independent of frame time.
    m_fCloudTime += 0.00001f;
    if (m_spCloudTexturing)
        m_spCloudTexturing->Update(m_fCloudTime);
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    GameClock kClock = pkRecord->GetClock();
    if (kClock.ucHour == 5 || kClock.ucHour == 17)
    {
        kClock.ucMinute = 0;
        kClock.usMilliseconds = 0;
    }
    // Same hour pinning and offset as the background; the light gets the fraction of a 24-hour
    // day, e.g. 12:00 becomes 13:00, giving 46800 / 86400 ≈ 0.54.
    kClock.ucHour = uint8_t(kClock.ucHour + GetMapHourOffset(kClock.ucHour));
    const float fDay = MapClockSeconds(kClock) / 86400.0f;
    if (m_spAmbientLight)
        m_spAmbientLight->Update(fDay, true);
}

// ------------------------------------------------------------ distant view

void CMapModelDistantView::Activate()
{
    if (!m_spModel)
        return;
    PrepareBackgroundProperties(m_spModel, true);
    m_spSceneFog = MapSceneFog();
    // Only direct children are searched, and only the first geometry child counts, even if it has
    // no material.
    if (NiNode* pkNode = NiDynamicCast(NiNode, m_spModel.data()))
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); ++i)
            if (NiGeometry* pkGeometry = NiDynamicCast(NiGeometry, pkNode->GetAt(i)))
            {
                m_spMaterial = NiDynamicCast(NiMaterialProperty,
                                             pkGeometry->GetProperty(NiProperty::MATERIAL));
                break;
            }
    PushDown(m_spModel);
    m_fLength = GetMaxControllerTimeRecursive(m_spModel, 0.0f);
}

void CMapModelDistantView::Update()
{
    if (!m_spModel)
        return;
    // The distant view samples a plain 24-hour day with no hour offset: noon gives half the
    // animation length.
    if (const GameStateRecord* pkRecord = GetGameStateRecord())
        m_spModel->Update(m_fLength * (float(ClockToMilliseconds(pkRecord->GetClock())) / 1000.0f) /
                              86400.0f,
                          true);
    if (m_spMaterial && m_spSceneFog)
        m_spSceneFog->SetFogColor(m_spMaterial->GetAmbientColor());
}
