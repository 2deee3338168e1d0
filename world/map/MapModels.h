#pragma once
// The three background models of a map: the background proper, the sky and
// the distant view. They hang under the map's background node, which is
// drawn centred on the camera without depth test. Their key-frame
// animations cover one game day, so the game clock drives them; their
// colours become the scene's fog colour and the renderer's clear colour.
//
// The background's animation day has 26 hours: hours 0-5 map to themselves,
// 6-17 one hour later and 18-23 two hours later (hours 5 and 17 are held at
// the full hour), so that the dawn and dusk stretches of the animation are
// longer than the clock's.
#include <cstdint>

#include "app/gamedata/GameStateRecord.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

class NiAVObject;
class NiAmbientLight;
class NiFogProperty;
class NiMaterialProperty;
class NiTexturingProperty;

// Seconds of the background's animation day.
inline constexpr float kMapAnimationDaySeconds = 93600.0f;

// A time-of-day transition of an event scene: the direction word picks the
// morning (non-zero, 6:00) or the evening (19:00) stand-in clock; from and
// to are hours of the animation day the transition runs between.
struct MapTransitionParams
{
    uint16_t usDirection = 0;
    float fDuration = 0.0f;
    float fFrom = 0.0f;
    float fTo = 0.0f;
};

// The hour offset of the animation day for a clock hour: 0 before 6:00,
// 1 for 6-17, 2 from 18:00.
uint8_t GetMapHourOffset(uint8_t ucHour);
// While a transition stands in for the game clock: the clock it replaced
// (what a save must store). False when none runs.
bool GetClockBeforeTransition(GameClock& kClock);

class CMapModelBG : public NiRefObject
{
public:
    CMapModelBG();

    void SetModel(NiAVObject* pkModel) { m_spModel = pkModel; }
    NiAVObject* GetModel() const { return m_spModel; }

    void Activate();
    void SyncToClock();
    void Update();
    NiColor GetSkyColor() const;
    void BeginTransition(const MapTransitionParams& kParams);
    void EndTransition();
    bool IsTransitionRunning() const { return m_iTransition != -1; }

    NiAVObject* GetBGObject() const { return m_pkBGObject; }
    float GetAnimTime() const { return m_fAnimTime; }
    float GetClockSeconds() const { return m_fClockSeconds; }
    float GetRate() const { return m_fRate; }
    float GetLength() const { return m_fLength; }
    uint8_t GetHourOffset() const { return m_ucHourOffset; }

private:
    void CopySkyColourToFog();

    NiPointer<NiAVObject> m_spModel;
    NiAVObject* m_pkBGObject = nullptr;
    NiAVObject* m_pkFarObject = nullptr;
    float m_fRate = 0.0f;
    float m_fLength = 0.0f;
    float m_fAnimTime = 0.0f;
    float m_fClockSeconds = 0.0f;
    int32_t m_iTransition = -1;
    uint8_t m_ucHourOffset = 0;
    float m_fTransitionElapsed = 0.0f;
    float m_fTransitionDuration = 0.0f;
    float m_fTransitionRate = 0.0f;
    NiPointer<NiMaterialProperty> m_spSkyColorMaterial;
    NiPointer<NiFogProperty> m_spSceneFog;
    float m_fFarAngle = 0.0f;
};
NiSmartPointer(CMapModelBG);

class CMapModelSky : public NiRefObject
{
public:
    void SetModel(NiAVObject* pkModel) { m_spModel = pkModel; }
    NiAVObject* GetModel() const { return m_spModel; }
    void Activate();
    void Update();
    NiAmbientLight* GetAmbientLight() const { return m_spAmbientLight; }

private:
    NiPointer<NiAVObject> m_spModel;
    NiPointer<NiAmbientLight> m_spAmbientLight;
    NiPointer<NiTexturingProperty> m_spCloudTexturing;
    float m_fCloudTime = 0.0f;
};
NiSmartPointer(CMapModelSky);

class CMapModelDistantView : public NiRefObject
{
public:
    void SetModel(NiAVObject* pkModel) { m_spModel = pkModel; }
    NiAVObject* GetModel() const { return m_spModel; }
    void Activate();
    void Update();

private:
    NiPointer<NiAVObject> m_spModel;
    NiPointer<NiMaterialProperty> m_spMaterial;
    NiPointer<NiFogProperty> m_spSceneFog;
    float m_fLength = 0.0f;
};
NiSmartPointer(CMapModelDistantView);
