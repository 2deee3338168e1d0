/*
 * Keeps the game's lights and decides which scene nodes each one lights. The manager owns a sun
 * wrapper, three engine lights of its own (main directional, flash ambient and effect ambient),
 * one ambient light per lighting area, and wrappers for lights added from loaded trees, split into
 * point lights and others. Update steps the wrappers and, once the camera has moved far enough,
 * switches point lights by whether they lie near the camera or along its view. AssignPointLights
 * gives each node that carries meshes up to four overlapping point lights.
 */
#include "world/lights/LightManager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/scene/NiLODNode.h"
#include "world/lights/LightDataManager.h"
#include "world/lights/LightHooks.h"

namespace
{

// A node takes at most this many dynamic effects from the point lights.
constexpr int kMaxNodeEffects = 4;
// The camera must move this far before the point lights are switched anew.
constexpr float kRecullDistance = 30.0f;
// Lights within this horizontal distance of the camera are always on.
constexpr float kNearLightDistance = 100.0f;
// The view is sampled out to this distance.
constexpr float kSampleDistance = 200.0f;

// The walk is depth first: node children are descended into, light children are visited, and
// anything else is skipped.
template <class F>
void ForEachLightInTree(NiNode* pkNode, F&& fnVisit)
{
    // Child slots are visited up to the number of children held, so a
    // tree's slots are expected to be packed.
    const unsigned int uiEnd = std::min(pkNode->GetChildCount(), pkNode->GetArrayCount());
    for (unsigned int i = 0; i < uiEnd; i++)
    {
        NiAVObject* pkChild = pkNode->GetAt(i);
        if (!pkChild)
            continue;
        if (auto* pkChildNode = NiDynamicCast(NiNode, pkChild))
            ForEachLightInTree(pkChildNode, fnVisit);
        else if (auto* pkLight = NiDynamicCast(NiLight, pkChild))
            fnVisit(pkLight);
    }
}

float HorizontalDistance(const NiPoint3& a, const NiPoint3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Ascending score; equal scores keep their order within a pass.
void CombSortByScore(std::vector<CLightPoint*>& kLights)
{
    // Each pass shrinks the gap to 3/4, raising 9 and 10 to 11, and gap-1 passes repeat until one
    // swaps nothing. Example for 8 lights: gaps 6, 4, 3, 2, 1.
    const size_t n = kLights.size();
    size_t uiGap = n;
    bool bSwapped = true;
    while (uiGap > 1 || bSwapped)
    {
        uiGap = uiGap * 3 / 4;
        if (uiGap == 0)
            uiGap = 1;
        else if (uiGap == 9 || uiGap == 10)
            uiGap = 11;
        bSwapped = false;
        for (size_t i = 0; i + uiGap < n; i++)
            if (kLights[i + uiGap]->GetScore() < kLights[i]->GetScore())
            {
                std::swap(kLights[i], kLights[i + uiGap]);
                bSwapped = true;
            }
    }
}

} // namespace

// The sun's ambient colour is set to black on the engine light and again through the wrapper. The
// flash light's ambient colour is full red and green.
CLightManager::CLightManager()
{
    NiPointer<NiDirectionalLight> spSun = new NiDirectionalLight;
    spSun->SetAmbientColor(NiColor(0.0f, 0.0f, 0.0f));
    m_pkSunLight = new CLightDirection(CLightBase::TYPE_DIRECTIONAL, spSun);
    m_pkSunLight->SetAmbientColor(NiColor(0.0f, 0.0f, 0.0f));
    m_spMainLight = new NiDirectionalLight;
    m_spMainLight->SetAmbientColor(NiColor(0.0f, 0.0f, 0.0f));
    m_spFlashLight = new NiAmbientLight;
    m_spFlashLight->SetAmbientColor(NiColor(1.0f, 1.0f, 0.0f));
    m_spEffectAmbient = new NiAmbientLight;
}

CLightManager::~CLightManager()
{
    // The wrappers go first. Then the manager's own lights drop every affected and unaffected node
    // before they are released, and the area lights and the sun wrapper go last.
    DeleteAllLights();
    for (NiLight* pkLight : {static_cast<NiLight*>(m_spEffectAmbient.data()),
                             static_cast<NiLight*>(m_spFlashLight.data()),
                             static_cast<NiLight*>(m_spMainLight.data())})
    {
        pkLight->DetachAllAffectedNodes();
        pkLight->DetachAllUnaffectedNodes();
    }
    m_spEffectAmbient = nullptr;
    m_spFlashLight = nullptr;
    m_spMainLight = nullptr;
    m_kAreaLights.clear();
    delete m_pkSunLight;
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
}

CLightManager* CLightManager::Create()
{
    if (!s_pkInstance)
        s_pkInstance = new CLightManager;
    return s_pkInstance;
}

void CLightManager::Destroy()
{
    delete s_pkInstance;
    s_pkInstance = nullptr;
}

void CLightManager::Update()
{
    // The sun updates before the other wrappers, and point-light switching runs only when there
    // are point lights.
    m_pkSunLight->Update();
    for (CLightBase* pkLight : m_kOtherLights)
        pkLight->Update();
    if (!m_kPointLights.empty())
        UpdatePointLightSwitches();
}

void CLightManager::SetPointLightCulling(bool bOn)
{
    m_bPointLightCulling = bOn;
    // Turning culling off switches every point light off; turning it on changes nothing until the
    // next Update.
    if (!bOn)
        for (CLightPoint* pkLight : m_kPointLights)
            pkLight->SetActive(false);
}

bool CLightManager::AddLight(NiPointer<NiLight> spLight)
{
    if (!spLight)
        return false;
    // Each light gets a wrapper by its effect type: point lights go to the point list, while
    // ambient, directional and spot lights go to the other list. Any other type is refused with
    // false. Adding the same light twice makes two wrappers.
    switch (spLight->GetEffectType())
    {
    case NiDynamicEffect::AMBIENT_LIGHT:
        m_kOtherLights.push_back(new CLightBase(CLightBase::TYPE_AMBIENT, spLight));
        return true;
    case NiDynamicEffect::POINT_LIGHT:
        m_kPointLights.push_back(new CLightPoint(CLightBase::TYPE_POINT, spLight));
        return true;
    case NiDynamicEffect::DIR_LIGHT:
        m_kOtherLights.push_back(new CLightDirection(
            CLightBase::TYPE_DIRECTIONAL,
            NiPointer<NiDirectionalLight>(static_cast<NiDirectionalLight*>(spLight.data()))));
        return true;
    case NiDynamicEffect::SPOT_LIGHT:
        m_kOtherLights.push_back(new CLightBase(CLightBase::TYPE_SPOT, spLight));
        return true;
    default: return false;
    }
}

void CLightManager::AddLightsInTree(NiNode* pkNode)
{
    if (pkNode)
        ForEachLightInTree(pkNode, [this](NiLight* pkLight) { AddLight(pkLight); });
}

void CLightManager::RemoveLight(NiPointer<NiLight> spLight)
{
    // Only the first wrapper holding the light is deleted, and the other list is searched before
    // the point list.
    for (auto it = m_kOtherLights.begin(); it != m_kOtherLights.end(); ++it)
        if ((*it)->GetLight() == spLight)
        {
            delete *it;
            m_kOtherLights.erase(it);
            return;
        }
    for (auto it = m_kPointLights.begin(); it != m_kPointLights.end(); ++it)
        if ((*it)->GetLight() == spLight)
        {
            delete *it;
            m_kPointLights.erase(it);
            return;
        }
}

void CLightManager::RemoveLightsInTree(NiNode* pkNode)
{
    if (!pkNode)
        return;
    ForEachLightInTree(pkNode, [this](NiLight* pkLight) { RemoveLight(pkLight); });
    // After the tree's own lights are removed, every remaining non-point wrapper is deleted as
    // well, whatever tree it came from. Point lights from elsewhere stay, and culling is switched
    // back on.
    for (CLightBase* pkLight : m_kOtherLights)
        delete pkLight;
    m_kOtherLights.clear();
    m_bPointLightCulling = true;
}

void CLightManager::DeleteAllLights()
{
    for (CLightPoint* pkLight : m_kPointLights)
        delete pkLight;
    m_kPointLights.clear();
    m_bPointLightCulling = true;
    for (CLightBase* pkLight : m_kOtherLights)
        delete pkLight;
    m_kOtherLights.clear();
}

void CLightManager::AssignPointLights(NiNode* pkRoot)
{
    for (CLightPoint* pkLight : m_kPointLights)
    {
        // Every point light first loses all its lit and excluded nodes, so assignments never pile
        // up across calls.
        pkLight->GetLight()->DetachAllAffectedNodes();
        pkLight->GetLight()->DetachAllUnaffectedNodes();
    }
    if (!m_kPointLights.empty() && pkRoot)
        AssignPointLightsToNode(pkRoot);
    // The next switching pass recomputes (unless the camera is at the
    // origin).
    m_kLastCullingPosition = NiPoint3(0.0f, 0.0f, 0.0f);
}

void CLightManager::AssignPointLightsToNode(NiAVObject* pkObject)
{
    auto* pkNode = NiDynamicCast(NiNode, pkObject);
    // A node qualifies when it is a level-of-detail node or has at least one geometry child.
    // Bounds with a zero radius get no lights, but their child nodes are still visited.
    bool bQualifies = NiIsKindOf(NiLODNode, pkObject);
    if (!bQualifies && pkNode)
        for (unsigned int i = 0; i < pkNode->GetArrayCount() && !bQualifies; i++)
            bQualifies = pkNode->GetAt(i) && NiIsKindOf(NiGeometry, pkNode->GetAt(i));

    const NiBound& kBound = pkObject->GetWorldBound();
    if (bQualifies && pkNode && kBound.GetRadius() > 0.0f)
    {
        // The free slots are four minus the effects already on the node, so a node that already
        // has four gets none.
        int iFree = kMaxNodeEffects - int(pkNode->GetEffectList().size());
        if (iFree > 0)
        {
            for (CLightPoint* pkLight : m_kPointLights)
            {
                const NiPoint3 kDelta =
                    pkLight->GetLight()->GetWorldTranslate() - kBound.GetCenter();
                // The score is the gap between the light's reach sphere and the bound sphere, and
                // a negative score means they overlap. Example: distance 40, bound radius 10 and
                // range 50 give -20.
                pkLight->SetScore(kDelta.Length() - (kBound.GetRadius() + pkLight->GetRange()));
            }
            // The sort reorders m_kPointLights itself, so the member's order changes with each
            // node that gets lights.
            CombSortByScore(m_kPointLights);
            for (CLightPoint* pkLight : m_kPointLights)
            {
                // The closest overlaps come first, and the loop stops at the first light that does
                // not overlap or when the slots run out.
                if (iFree <= 0 || pkLight->GetScore() >= 0.0f)
                    break;
                pkLight->GetLight()->AttachAffectedNode(pkNode);
                iFree--;
            }
        }
    }

    if (pkNode)
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); i++)
            if (auto* pkChild = NiDynamicCast(NiNode, pkNode->GetAt(i)))
                AssignPointLightsToNode(pkChild);
}

void CLightManager::RebuildAreaLights()
{
    m_kAreaLights.clear();
    const CLightDataManager* pkData = CLightDataManager::GetInstance();
    if (!pkData || !pkData->IsLoaded())
        return;
    // Records are looked up by identifiers 0 to count − 1, so only areas whose identifiers fall in
    // that range get a light.
    for (int16_t i = 0; i < pkData->GetAreaCount(); i++)
    {
        const LightDataAreaRecord* pkRecord = pkData->GetAreaRecord(i);
        if (!pkRecord)
            continue;
        NiPointer<NiAmbientLight> spLight = new NiAmbientLight;
        // Each light takes the colour and dimmer of weather set 0, band 0, and the revision is
        // advanced after both are set.
        spLight->SetAmbientColor(pkRecord->kSets.akColour[0][0]);
        spLight->SetDimmer(pkRecord->kSets.afValue[0][0]);
        spLight->IncRevisionID();
        m_kAreaLights[pkRecord->sId] = spLight;
    }
}

void CLightManager::UpdatePointLightSwitches()
{
    const LightHooks& kHooks = GetLightHooks();
    NiPoint3 kEye;
    NiMatrix3 kRotation;
    float fFov = 0.0f;
    if (!m_bPointLightCulling || !kHooks.pfnGetCurrentCamera ||
        !kHooks.pfnGetCurrentCamera(kEye, kRotation, fFov))
        return;

    // Within 30 units of the last pass each light keeps its switch, but SetActive still refreshes
    // the characters each light reaches.
    if ((kEye - m_kLastCullingPosition).Length() < kRecullDistance)
    {
        for (CLightPoint* pkLight : m_kPointLights)
            pkLight->SetActive(pkLight->GetLight()->GetSwitch());
        return;
    }

    // h is the half width of the view at the sample distance.
    const float fHalf = fFov * 0.5f * 0.01745329238474369f;
    // h = D·tan(half angle) with D = 200. Example: a 90° view gives a slant of about 282.8, so h =
    // √(80000 − 40000) = 200.
    const float fSlant = kSampleDistance / std::cos(fHalf);
    const float fSquare = fSlant * fSlant - kSampleDistance * kSampleDistance;
    const float h = fSquare > 0.0f ? std::sqrt(fSquare) : 0.0f;
    // The forward axis is the rotation's first column flattened onto the ground, and fReach is the
    // sample distance scaled by the flattened length.
    NiPoint3 kForward = kRotation.GetCol(0);
    kForward.y = 0.0f;
    const NiPoint3 kStep = kForward * h;
    const float fReach = (kForward * kSampleDistance).Length();
    // Without a width (a field of view of 0) the samples would never move.
    const bool bSample = fReach > 0.0f && h > 1e-4f;

    std::vector<bool> kOn(m_kPointLights.size(), false);
    for (size_t i = 0; i < m_kPointLights.size(); i++)
    {
        const NiPoint3& kLight = m_kPointLights[i]->GetLight()->GetWorldTranslate();
        // A light within 100 units on the ground is on outright. Otherwise sample points are
        // stepped h apart along the view, and the light is on when any point lies within h of it.
        bool bOn = HorizontalDistance(kEye, kLight) < kNearLightDistance;
        if (!bOn && bSample)
        {
            // Sampling starts below the eye at height 0 and stops once a sample is fReach or
            // farther from the eye.
            NiPoint3 q(kEye.x, 0.0f, kEye.z);
            do
            {
                if (HorizontalDistance(q, kLight) < h)
                {
                    bOn = true;
                    break;
                }
                q = q + kStep;
            } while ((q - kEye).Length() < fReach);
        }
        kOn[i] = bOn;
    }
    // Every decision is made before any light is switched, and the position is stored only after a
    // full pass.
    for (size_t i = 0; i < m_kPointLights.size(); i++)
        m_kPointLights[i]->SetActive(kOn[i]);
    m_kLastCullingPosition = kEye;
}

void CLightManager::AttachToAllLights(NiNode* pkNode)
{
    m_pkSunLight->AttachAffectedNode(pkNode);
    for (CLightBase* pkLight : m_kOtherLights)
        pkLight->AttachAffectedNode(pkNode);
}

void CLightManager::DetachFromAllLights(NiNode* pkNode)
{
    m_pkSunLight->DetachAffectedNode(pkNode);
    for (CLightBase* pkLight : m_kOtherLights)
        pkLight->GetLight()->DetachAllAffectedNodes();
    for (CLightPoint* pkLight : m_kPointLights)
    {
        pkLight->GetLight()->DetachAllUnaffectedNodes();
        pkLight->GetLight()->DetachAllAffectedNodes();
    }
}

void CLightManager::ExcludeFromLights(NiNode* pkNode)
{
    // This is a bit test, so only wrappers whose type has the ambient bit add the node to their
    // exclusion list.
    for (CLightBase* pkLight : m_kOtherLights)
        if (pkLight->GetType() & CLightBase::TYPE_AMBIENT)
            pkLight->GetLight()->AttachUnaffectedNode(pkNode);
}

void CLightManager::IncludeInLights(NiNode* pkNode)
{
    for (CLightBase* pkLight : m_kOtherLights)
        if (pkLight->GetType() & CLightBase::TYPE_AMBIENT)
            pkLight->GetLight()->DetachUnaffectedNode(pkNode);
}

void CLightManager::ExcludeFromAllLights(NiNode* pkNode)
{
    m_pkSunLight->GetLight()->AttachUnaffectedNode(pkNode);
    for (CLightBase* pkLight : m_kOtherLights)
        pkLight->GetLight()->AttachUnaffectedNode(pkNode);
    for (CLightPoint* pkLight : m_kPointLights)
        pkLight->GetLight()->AttachUnaffectedNode(pkNode);
}

void CLightManager::IncludeInAllLights(NiNode* pkNode)
{
    m_pkSunLight->GetLight()->DetachUnaffectedNode(pkNode);
    for (CLightBase* pkLight : m_kOtherLights)
        pkLight->GetLight()->DetachUnaffectedNode(pkNode);
    for (CLightPoint* pkLight : m_kPointLights)
        pkLight->GetLight()->DetachUnaffectedNode(pkNode);
}

void CLightManager::UseMapAmbientLights(NiNode* pkNode)
{
    // The node is kept out of every area light and is lit by the ambient lights from loaded trees,
    // which need an exact type match here.
    for (auto& [sId, spLight] : m_kAreaLights)
        spLight->AttachUnaffectedNode(pkNode);
    for (CLightBase* pkLight : m_kOtherLights)
        if (pkLight->GetType() == CLightBase::TYPE_AMBIENT)
            pkLight->AttachAffectedNode(pkNode);
}

void CLightManager::ReleaseMapAmbientLights(NiNode* pkNode)
{
    for (auto& [sId, spLight] : m_kAreaLights)
        spLight->DetachUnaffectedNode(pkNode);
    for (CLightBase* pkLight : m_kOtherLights)
        if (pkLight->GetType() == CLightBase::TYPE_AMBIENT)
            pkLight->DetachAffectedNode(pkNode);
}

NiAmbientLight* CLightManager::GetAreaLight(int16_t sId) const
{
    auto it = m_kAreaLights.find(sId);
    return it == m_kAreaLights.end() ? nullptr : it->second.data();
}

void CLightManager::AttachToAreaLight(NiNode* pkNode, int16_t sId)
{
    if (NiAmbientLight* pkLight = GetAreaLight(sId))
        pkLight->AttachAffectedNode(pkNode);
}

void CLightManager::DetachFromAreaLight(NiNode* pkNode, int16_t sId)
{
    if (NiAmbientLight* pkLight = GetAreaLight(sId))
        pkLight->DetachAffectedNode(pkNode);
}

void CLightManager::AttachToMainLight(NiNode* pkNode)
{
    m_spMainLight->AttachAffectedNode(pkNode);
}

void CLightManager::DetachFromMainLight(NiNode* pkNode)
{
    m_spMainLight->DetachAffectedNode(pkNode);
}

void CLightManager::ExcludeFromMainLight(NiNode* pkNode)
{
    m_spMainLight->AttachUnaffectedNode(pkNode);
}

void CLightManager::AttachToFlashLight(NiNode* pkNode)
{
    m_spFlashLight->AttachAffectedNode(pkNode);
}

void CLightManager::DetachFromFlashLight(NiNode* pkNode)
{
    m_spFlashLight->DetachAffectedNode(pkNode);
}

bool CLightManager::IsFlashLit(NiNode* pkNode) const
{
    // True only when the node itself is on the flash light's affected list; exclusions are not
    // consulted.
    const auto& kList = m_spFlashLight->GetAffectedNodeList();
    return std::find(kList.begin(), kList.end(), pkNode) != kList.end();
}

void CLightManager::ExcludeFromFlashLight(NiNode* pkNode)
{
    m_spFlashLight->AttachUnaffectedNode(pkNode);
}

void CLightManager::IncludeInFlashLight(NiNode* pkNode)
{
    m_spFlashLight->DetachUnaffectedNode(pkNode);
}

void CLightManager::AttachToEffectAmbient(NiNode* pkNode)
{
    if (m_spEffectAmbient)
        m_spEffectAmbient->AttachAffectedNode(pkNode);
}

void CLightManager::DetachFromEffectAmbient(NiNode* pkNode)
{
    if (m_spEffectAmbient)
        m_spEffectAmbient->DetachAffectedNode(pkNode);
}

void RefreshNodeLighting(NiNode* pkNode)
{
    if (CLightManager* pk = CLightManager::GetInstance())
    {
        // Map nodes use the loaded ambient lights instead of the area lights and are kept out of
        // the flash light. ReleaseNodeLighting undoes these steps in reverse order.
        pk->UseMapAmbientLights(pkNode);
        pk->ExcludeFromFlashLight(pkNode);
    }
}

void ReleaseNodeLighting(NiNode* pkNode)
{
    if (CLightManager* pk = CLightManager::GetInstance())
    {
        pk->IncludeInFlashLight(pkNode);
        pk->ReleaseMapAmbientLights(pkNode);
    }
}

void ApplyAreaLighting(NiNode* pkNode, int16_t sId)
{
    if (CLightManager* pk = CLightManager::GetInstance())
    {
        // Area nodes are lit by their area's light and kept out of the loaded ambient lights and
        // the flash light. ReleaseAreaLighting reverses these steps.
        pk->AttachToAreaLight(pkNode, sId);
        pk->ExcludeFromLights(pkNode);
        pk->ExcludeFromFlashLight(pkNode);
    }
}

void ReleaseAreaLighting(NiNode* pkNode, int16_t sId)
{
    if (CLightManager* pk = CLightManager::GetInstance())
    {
        pk->IncludeInFlashLight(pkNode);
        pk->IncludeInLights(pkNode);
        pk->DetachFromAreaLight(pkNode, sId);
    }
}

void ApplyEffectNodeLighting(NiNode* pkNode, bool bWithEffectAmbient)
{
    if (CLightManager* pk = CLightManager::GetInstance())
    {
        // Effect nodes get the map-node setup and are also kept out of the loaded ambient, flash
        // and main lights. The effect ambient light is added only on request.
        if (bWithEffectAmbient)
            pk->AttachToEffectAmbient(pkNode);
        pk->UseMapAmbientLights(pkNode);
        pk->ExcludeFromLights(pkNode);
        pk->ExcludeFromFlashLight(pkNode);
        pk->ExcludeFromMainLight(pkNode);
    }
}
