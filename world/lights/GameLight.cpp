/*
 * Implements the light wrappers. The base class passes the attaching and detaching of lit nodes to
 * its engine light. The directional wrapper moves its light along the sun's key frames for the
 * game clock on each update. The point wrapper computes its reach from its attenuation once, and
 * on each switch it adds the level's scene node and the nearby characters to its lit nodes or
 * removes them. The hooks object is one function-local static that all lights share.
 */
#include "world/lights/GameLight.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/WorldClock.h"
#include "world/lights/LightDataManager.h"
#include "world/lights/LightHooks.h"

namespace
{

// The search compares pointer values, so a list of any element type can be searched for an engine
// light or a node.
template <class T>
bool ListHolds(const std::list<T*>& kList, const void* pv)
{
    return std::find(kList.begin(), kList.end(), pv) != kList.end();
}

} // namespace

LightHooks& GetLightHooks()
{
    static LightHooks s_kHooks;
    return s_kHooks;
}

CLightBase::CLightBase(uint32_t uiType, NiPointer<NiLight> spLight)
    : m_spLight(std::move(spLight)), m_uiType(uiType)
{
}

CLightBase::~CLightBase()
{
    m_spLight = nullptr;
    m_uiType = 0;
}

void CLightBase::AttachAffectedNode(NiPointer<NiNode> spNode)
{
    m_spLight->AttachAffectedNode(spNode);
}

void CLightBase::DetachAffectedNode(NiPointer<NiNode> spNode)
{
    m_spLight->DetachAffectedNode(spNode);
}

CLightDirection::CLightDirection(uint32_t uiType, NiPointer<NiDirectionalLight> spLight)
    : CLightBase(uiType, NiPointer<NiLight>(spLight.data()))
{
    m_spLight->SetAmbientColor(NiColor(0.0f, 0.0f, 0.0f));
}

void CLightDirection::GetSunTransform(const NiPoint3* pkPositions, const NiPoint3* pkAngles,
                                      uint32_t uiHour, uint32_t uiMinute, uint32_t uiMilliseconds,
                                      NiPoint3& kTranslate, NiMatrix3& kRotate)
{
    // Each set spans twelve hours in two quarter days: the day set from
    // 6:00 (keys 0 to 1) and 12:00 (keys 1 to 2), the night set from 18:00
    // and 0:00 likewise.
    const uint32_t uiQuarterHours = 6;
    // Example at 15:30: start 12 and k 1, so t = (55,800,000 − 43,200,000) / 21,600,000 ≈ 0.58,
    // between keys 1 and 2. At 3:00 the start stays 0 with k 1, so hours before 6 also use keys 1
    // to 2.
    uint32_t uiStart = 0;
    int k = 0;
    if (uiHour >= 18)
        uiStart = 18;
    else if (uiHour >= 12)
        uiStart = 12, k = 1;
    else if (uiHour >= 6)
        uiStart = 6;
    else
        k = 1;
    const double dNow = (double(uiHour) * 60.0 + double(uiMinute)) * 60000.0 + uiMilliseconds;
    const float t =
        float((dNow - double(uiStart) * 3600000.0) / (double(uiQuarterHours) * 3600000.0));
    kTranslate = pkPositions[k] + (pkPositions[k + 1] - pkPositions[k]) * t;
    const NiPoint3 kAngles = pkAngles[k] + (pkAngles[k + 1] - pkAngles[k]) * t;
    NiMatrix3 kX, kY, kZ;
    kX.MakeXRotation(kAngles.x);
    kY.MakeYRotation(kAngles.y);
    kZ.MakeZRotation(kAngles.z);
    kRotate = kX * kY * kZ;
}

void CLightDirection::Update()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    const CLightDataManager* pkData = CLightDataManager::GetInstance();
    if (pkRecord && pkData)
    {
        const uint32_t uiHour = pkRecord->GetClockHour();
        // Only the hour is filled in, so the band depends on the hour alone; band 3 selects the
        // night key set in the light data.
        GameClock kClock;
        kClock.ucHour = uint8_t(uiHour);
        const int32_t iBand = GetTimeBand(kClock);
        NiPoint3 kTranslate;
        NiMatrix3 kRotate;
        GetSunTransform(pkData->GetSunPositions(iBand), pkData->GetSunAngles(iBand), uiHour,
                        pkRecord->GetClockMinute(), pkRecord->GetClockMilliseconds(), kTranslate,
                        kRotate);
        m_spLight->SetTranslate(kTranslate);
        m_spLight->SetRotate(kRotate);
    }
    // This runs even without the record or the data, so the world transform still follows any
    // transform that was set by hand.
    m_spLight->Update(0.0f, true);
}

CLightPoint::CLightPoint(uint32_t uiType, NiPointer<NiLight> spLight)
    : CLightBase(uiType, std::move(spLight))
{
    if (auto* pkPoint = NiDynamicCast(NiPointLight, m_spLight.data()))
        m_fRange = ComputeRange(pkPoint->GetConstantAttenuation(), pkPoint->GetLinearAttenuation(),
                                pkPoint->GetQuadraticAttenuation());
}

float CLightPoint::ComputeRange(float c, float l, float q)
{
    // Solves c + l·d + q·d² = 10 for d. With linear terms only, d = (10 − c)/l, and with no
    // distance terms the range is 100. Example with c 1, l 0, q 1: the discriminant is 36, and (6
    // − 0)/2 = 3.
    if (q == 0.0f)
        return l == 0.0f ? 100.0f : (10.0f - c) / l;
    const float d = l * l - 4.0f * q * (c - 10.0f);
    // An attenuation that never reaches 10 lights nothing.
    if (!(d > 0.0f))
        return 0.0f;
    return (std::sqrt(d) - l) / (2.0f * q);
}

void CLightPoint::SetActive(bool bOn)
{
    const LightHooks& kHooks = GetLightHooks();
    // The level node and the switch change only when the state differs. The character pass below
    // runs on every call, whether the light is on or off, so calling with the current state just
    // refreshes which characters are lit.
    if (m_spLight->GetSwitch() != bOn)
    {
        NiNode* pkLevel = kHooks.pfnGetLevelSceneNode ? kHooks.pfnGetLevelSceneNode() : nullptr;
        if (pkLevel)
        {
            const bool bListed = ListHolds(pkLevel->GetEffectList(), m_spLight.data());
            // The light is attached only when it is not yet in the level node's effect list and
            // detached only when it is, so the list never holds it twice.
            if (bOn != bListed)
            {
                if (bOn)
                    m_spLight->AttachAffectedNode(pkLevel);
                else
                    m_spLight->DetachAffectedNode(pkLevel);
                pkLevel->UpdateEffects();
            }
        }
        m_spLight->SetSwitch(bOn, false);
    }

    if (!kHooks.pfnCollectCharacters)
        return;
    std::vector<LightCharacter> kCharacters;
    kHooks.pfnCollectCharacters(kCharacters);
    const float fReach2 = m_fRange * m_fRange;
    const NiPoint3& kLight = m_spLight->GetWorldTranslate();
    for (const LightCharacter& k : kCharacters)
    {
        // Characters at their farthest level of detail keep whatever state they had.
        if (!k.m_pkRoot || k.m_bFarthestDetail)
            continue;
        const NiPoint3 kDelta = kLight - k.m_pkRoot->GetWorldTranslate();
        const bool bListed = ListHolds(m_spLight->GetAffectedNodeList(), k.m_pkRoot);
        if (kDelta.SqrLength() < fReach2)
        {
            if (bListed)
                continue;
            m_spLight->AttachAffectedNode(k.m_pkRoot);
        }
        else
        {
            if (!bListed)
                continue;
            m_spLight->DetachAffectedNode(k.m_pkRoot);
        }
        // A character's effects are rebuilt only when its light list changed; the continue
        // statements above skip the rest.
        k.m_pkRoot->UpdateEffects();
    }
}
