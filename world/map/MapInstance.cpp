/*
 * Builds and runs one map's scene: the constructor makes the root, a background node that ignores
 * the depth buffer, the three background model objects and a culler for them. Activate rebuilds
 * the node trees from whatever models the loader set and must run before the first Update or
 * DrawBackground of a new map. DrawBackground moves the background node to the camera each frame
 * and draws it on its own with sorting turned off. Update advances the map clock and the ripple
 * fade, and the forest is owned as a raw pointer that can pass from the previous map.
 */
#include "world/map/MapInstance.h"

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterManager.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/scene/NiAccumulator.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiDrawScene.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiRenderer.h"
#include "world/forest/Forest.h"
#include "world/map/MapDataManager.h"
#include "world/map/MapHooks.h"

namespace
{
// Node flag bits the background node changes.
constexpr uint16_t kMapNodeFlag2 = 2;
constexpr uint16_t kMapNodeFlag4 = 4;
constexpr uint16_t kMapNodeFlag16 = 16;

float MapInstanceFrameSeconds()
{
    // Without a game state record the frame time is zero, so map time and any ripple fade stand
    // still.
    const GameStateRecord* pkRecord = GetGameStateRecord();
    return pkRecord ? pkRecord->GetFrameTime() : 0.0f;
}

// Blended surfaces of the map model are drawn alpha-tested instead: the
// map is drawn with the opaque geometry, unsorted.
void PrepareMapModel(NiAVObject* pkObject)
{
    // Empty child slots reach here as null, so the recursion needs no check of its own.
    if (!pkObject)
        return;
    if (NiAlphaProperty* pkAlpha =
            static_cast<NiAlphaProperty*>(pkObject->GetProperty(NiProperty::ALPHA)))
        if (pkAlpha->GetAlphaBlending())
        {
            pkAlpha->SetAlphaBlending(false);
            pkAlpha->SetAlphaTesting(true);
            pkAlpha->SetTestRef(16);
        }
    if (NiNode* pkNode = NiDynamicCast(NiNode, pkObject))
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); ++i)
            PrepareMapModel(pkNode->GetAt(i));
}

void RemoveAllChildren(NiNode* pkNode)
{
    for (unsigned int i = 0; i < pkNode->GetArrayCount(); ++i)
        pkNode->DetachChildAt(i);
}
} // namespace

CMapInstance::CMapInstance(const MapRecord* pkRecord) : m_pkRecord(pkRecord)
{
    m_spRoot = new NiNode(0);
    m_spBackgroundNode = new NiNode(0);
    // Clears bits 2 and 16 and sets bit 4, keeping every other flag the node already had.
    m_spBackgroundNode->SetFlags(uint16_t(
        (m_spBackgroundNode->GetFlags() & ~(kMapNodeFlag2 | kMapNodeFlag16)) | kMapNodeFlag4));
    NiZBufferProperty* pkDepth =
        static_cast<NiZBufferProperty*>(m_spBackgroundNode->GetProperty(NiProperty::ZBUFFER));
    // An existing depth property is reused; either way both switches below are forced off, so
    // background geometry neither tests nor writes depth.
    if (!pkDepth)
    {
        pkDepth = new NiZBufferProperty;
        pkDepth->SetFlags(15);
        m_spBackgroundNode->AttachProperty(pkDepth);
    }
    pkDepth->SetZBufferTest(false);
    pkDepth->SetZBufferWrite(false);
    m_spBackground = new CMapModelBG;
    m_spSky = new CMapModelSky;
    m_spDistantView = new CMapModelDistantView;
    m_spBackgroundCuller = new NiCullingProcess(&m_kBackgroundVisible);
}

CMapInstance::~CMapInstance()
{
    delete m_pkForest;
}

void CMapInstance::Activate()
{
    // Cleared first because the new main model may lack the ripple object, and a fade left running
    // would drive the old material.
    m_spRippleMaterial = nullptr;
    m_iFadeDirection = -1;
    m_fFadeElapsed = 0.0f;
    m_fFadeDuration = 0.0f;
    // Both trees are emptied before reattaching, so calling Activate again never attaches a model
    // twice.
    RemoveAllChildren(m_spRoot);
    RemoveAllChildren(m_spBackgroundNode);
    if (m_spMainModel)
    {
        m_spRoot->AttachChild(m_spMainModel, false);
        m_spMainModel->Update(0.0f, false);
        m_spMainModel->UpdateModelBound();
        if (NiAVObject* pkRipple =
                m_spMainModel->GetObjectByName(NiFixedString("zimen_rainripple")))
        {
            m_spRippleMaterial =
                static_cast<NiMaterialProperty*>(pkRipple->GetProperty(NiProperty::MATERIAL));
            if (m_spRippleMaterial)
                m_spRippleMaterial->SetAlpha(1.0f);
        }
    }
    if (m_spForestNode)
        m_spRoot->AttachChild(m_spForestNode, false);
    // Properties and effects are propagated before PrepareMapModel changes the alpha properties in
    // place.
    m_spRoot->UpdateEffects();
    m_spRoot->UpdateProperties();
    PrepareMapModel(m_spMainModel);

    m_spBackground->Activate();
    if (NiAVObject* pkModel = m_spBackground->GetModel())
        m_spBackgroundNode->AttachChild(pkModel, false);
    m_spSky->Activate();
    if (NiAVObject* pkModel = m_spSky->GetModel())
        m_spBackgroundNode->AttachChild(pkModel, false);
    m_spDistantView->Activate();
    if (NiAVObject* pkModel = m_spDistantView->GetModel())
        m_spBackgroundNode->AttachChild(pkModel, false);
    m_spBackgroundNode->UpdateEffects();
    m_spBackgroundNode->UpdateProperties();
    // The clock sync and distant-view refresh run only when the background has an object to sync.
    if (m_spBackground->GetBGObject())
    {
        m_spBackground->SyncToClock();
        m_spDistantView->Update();
    }
}

void CMapInstance::DrawBackground()
{
    if (!m_spBackgroundNode)
        return;
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    // The background draws in its own order: no sorting.
    NiPointer<NiAccumulator> spSorter = pkRenderer ? pkRenderer->GetSorter() : nullptr;
    if (pkRenderer)
        pkRenderer->SetSorter(nullptr);
    CCameraManager* pkCameras = CCameraManager::GetInstance();
    if (NiCamera* pkCamera = pkCameras ? pkCameras->GetCurrentNiCamera() : nullptr)
    {
        NiPoint3 kAt = pkCamera->GetWorldLocation();
        // The node sits 50 units below the camera in y, so the sky and background move with the
        // viewer.
        kAt.y -= 50.0f;
        m_spBackgroundNode->SetTranslate(kAt);
        m_spBackgroundNode->UpdateWorldData();
        m_spBackgroundNode->UpdateWorldBound();
        if (!m_bBackgroundFrozen)
        {
            m_spBackground->Update();
            m_spDistantView->Update();
            m_spSky->Update();
        }
        DrawScene(pkCamera, m_spBackgroundNode, *m_spBackgroundCuller, &m_kBackgroundVisible);
    }
    if (pkRenderer)
        pkRenderer->SetSorter(spSorter);
}

void CMapInstance::Update()
{
    m_fMapTime += MapInstanceFrameSeconds();
    if (m_iFadeDirection != -1)
        UpdateFade();
    // The selective update gets the accumulated map time, not the frame delta.
    m_spRoot->UpdateSelected(m_fMapTime);
}

bool CMapInstance::StartFade(int32_t iDirection, float fSeconds)
{
    m_fFadeElapsed = 0.0f;
    m_fFadeDuration = 0.0f;
    m_iFadeDirection = -1;
    // Any call first stops a running fade; a missing ripple material or an unknown direction
    // leaves it stopped.
    if (!m_spRippleMaterial || (iDirection != 0 && iDirection != 1))
        return false;
    m_iFadeDirection = iDirection;
    m_fFadeDuration = fSeconds;
    m_spRippleMaterial->SetAlpha(iDirection == 1 ? 1.0f : 0.0f);
    return false;
}

void CMapInstance::UpdateFade()
{
    if (!m_spRippleMaterial)
        return;
    const int32_t iDirection = m_iFadeDirection;
    // The local copy keeps the old direction, so the last call still writes the end alpha.
    // Example: duration 2 s at 0.5 s frames writes t = 0, 0.25, 0.5, 0.75, 1; the next call sees
    // 2.5 > 2, clamps to 2, writes t = 1 and stops.
    if (m_fFadeDuration < m_fFadeElapsed)
    {
        m_iFadeDirection = -1;
        m_fFadeElapsed = m_fFadeDuration;
    }
    // A fade without duration is at its end at once.
    const float fT = m_fFadeDuration > 0.0f ? m_fFadeElapsed / m_fFadeDuration : 1.0f;
    m_spRippleMaterial->SetAlpha(iDirection == 1 ? 1.0f - fT : fT);
    // Time is added after the alpha is set, so each frame shows the value of the previous elapsed
    // time.
    m_fFadeElapsed += MapInstanceFrameSeconds();
}

void CMapInstance::CreateForest(const char* pcStfName, int32_t iWindKey)
{
    (void)pcStfName;
    (void)iWindKey;
    CForest* pkForest = CForest::Create(NiRenderer::GetRenderer());
    // When creation fails the current forest and its node are kept.
    if (!pkForest)
        return;
    delete m_pkForest;
    m_pkForest = pkForest;
    m_spForestNode = new NiNode(0);
    const MapSceneHooks& kHooks = GetMapSceneHooks();
    if (NiFogProperty* pkFog = kHooks.pfnGetSceneFog ? kHooks.pfnGetSceneFog() : nullptr)
        m_spForestNode->AttachProperty(pkFog);
}

void CMapInstance::TakeForest(CMapInstance* pkPrevious)
{
    if (!pkPrevious || !m_pkRecord || !pkPrevious->m_pkRecord ||
        m_pkRecord->asWord[MapRecord::WORD_TREE_LIST] !=
            pkPrevious->m_pkRecord->asWord[MapRecord::WORD_TREE_LIST])
        return;
    // Without this check the delete below would free the very forest being taken.
    if (m_pkForest == pkPrevious->m_pkForest)
        return; // taken already (the same pair swapped back and forth)
    delete m_pkForest;
    m_pkForest = pkPrevious->m_pkForest;
    m_spForestNode = pkPrevious->m_spForestNode;
    // The previous map gives up ownership, so its destructor will not delete the forest now used
    // here.
    pkPrevious->m_pkForest = nullptr;
    pkPrevious->m_spForestNode = nullptr;
    if (m_spForestNode && m_spForestNode->GetParent() != m_spRoot)
    {
        if (NiNode* pkOld = m_spForestNode->GetParent())
            pkOld->DetachChild(m_spForestNode);
        m_spRoot->AttachChild(m_spForestNode, false);
    }
}

bool CMapInstance::IsForestLoaded() const
{
    // A map without a forest counts as loaded; otherwise only build state 2 does.
    return !m_pkForest || m_pkForest->GetBuildState() == 2;
}
