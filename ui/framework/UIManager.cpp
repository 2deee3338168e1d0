/*
 * Runs the UI from a single manager that owns the screen table, the pause overlay, the texture
 * banks and a scene root lit by its own directional light and seen through a UI camera. Screens
 * are made on demand through the factory, one at a time or by numbered sets, and are filed under
 * the id they report. Each frame the owner calls Update, then LateUpdate, then Draw. Only active
 * screens update, while drawn or active screens draw in two passes around the scene root, and
 * queued text is flushed last. Texture banks load through the file manager and report progress
 * through their load state.
 */
#include "ui/framework/UIManager.h"

#include <cmath>

#include "character/CharacterManager.h"
#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiRenderer.h"
#include "ui/framework/UIFactory.h"
#include "ui/framework/text/TextRenderer.h"

namespace
{
// Indexed by bank number, so the bank number passed to LoadTextureBank selects the file; for
// example, bank 1 loads $/UI/SystemUI.nif.
constexpr const char* kBankNames[CUIManager::kBankCount] = {
    "$/UI/GameUI.nif",
    "$/UI/SystemUI.nif",
    "$/UI/StatusUI.nif",
    "$/UI/StatusUI_Map.nif",
    "$/UI/ShopUI.nif",
    "$/UI/SmithUI.nif",
    "$/UI/HomeUI.nif",
    "$/UI/TitleUI.nif",
    "$/UI/Result.nif",
    "$/UI/SelectDataUI.nif",
    "$/UI/StatusUI_MapBattlefield.nif",
    "$/UI/StatusUI_MapCastle.nif",
    "$/UI/StatusUI_MapHinson.nif",
    "$/UI/StatusUI_MapKaido.nif",
    "$/UI/StatusUI_MapMachi.nif",
    "$/UI/StatusUI_MapSekisyo.nif",
    "$/UI/StatusUI_MapYamashiro.nif",
    "$/UI/StatusUI_MapWorld.nif",
    "$/UI/StatusUI_MapSyukuba.nif",
    "$/UI/GameOverUI.nif",
    "$/UI/VozezUI.nif",
    "$/UI/VozezUI2.nif",
    "$/UI/ShisenUI.nif",
    "$/UI/LogoUI.nif",
    "Keyboard.nif",
    "Sprites.nif",
    "$/LangSprites.nif",
};

// Screen sets in creation order, each ended by the end mark.
constexpr int32_t kSet0[] = {2, 40, 45};
// Ids recur across sets (30 in sets 1 and 8, 41 in sets 4, 5 and 6). GetOrCreateScreen returns a
// screen that already exists, so building two sets that share an id keeps a single instance.
constexpr int32_t kSet1[] = {33, 35, 30, 26, 31, 45};
constexpr int32_t kSet2[] = {10, 11, 43, 15, 16, 19, 20, 21, 22, 27, 28, 29, 37, 1, 45};
constexpr int32_t kSet3[] = {14, 45};
constexpr int32_t kSet4[] = {24, 41, 45};
constexpr int32_t kSet5[] = {25, 41, 35, 45};
constexpr int32_t kSet6[] = {0, 41, 18, 11, 1, 45};
constexpr int32_t kSet7[] = {4, 9, 45};
constexpr int32_t kSet8[] = {30, 45};
constexpr int32_t kSet9[] = {23, 39, 45};
constexpr int32_t kSet10[] = {29, 11, 10, 17, 36, 37, 38, 45};
constexpr int32_t kSet11[] = {3, 45};
// Indexed by set number; GetScreenSet range-checks the index before reading.
constexpr const int32_t* kScreenSets[CUIManager::kScreenSetCount] = {
    kSet0, kSet1, kSet2, kSet3, kSet4, kSet5, kSet6, kSet7, kSet8, kSet9, kSet10, kSet11};

// Given to every direction's repeat through Init: 10 is the wait before a held direction starts
// repeating and 2 is the spacing between repeats, counted by the repeat's Update, which the
// manager calls once per Update.
constexpr uint16_t kRepeatDelay = 10;
constexpr uint16_t kRepeatInterval = 2;
} // namespace

// The culling process keeps the address of m_kVisible, so both are filled and cleared together in
// DrawUIRoot.
CUIManager::CUIManager() : m_kVisible(256, 64), m_spCulling(new NiCullingProcess(&m_kVisible))
{
    // Each direction combines its d-pad bit with the matching left-stick bit, so holding either
    // one repeats.
    m_akRepeat[REPEAT_LEFT].Init(INPUT_LEFT | INPUT_STICK1_LEFT, kRepeatDelay, kRepeatInterval);
    m_akRepeat[REPEAT_RIGHT].Init(INPUT_RIGHT | INPUT_STICK1_RIGHT, kRepeatDelay, kRepeatInterval);
    m_akRepeat[REPEAT_UP].Init(INPUT_UP | INPUT_STICK1_UP, kRepeatDelay, kRepeatInterval);
    m_akRepeat[REPEAT_DOWN].Init(INPUT_DOWN | INPUT_STICK1_DOWN, kRepeatDelay, kRepeatInterval);
}

CUIManager::~CUIManager()
{
    delete m_pkPauseOverlay;
    m_pkPauseOverlay = nullptr;
    DestroyAllScreens();
    for (int32_t i = 0; i < kBankCount; ++i)
        ReleaseTextureBank(i);
    m_spUILight = nullptr;
    m_spUIRoot = nullptr;
    // The singleton pointer is cleared only when it names this object, so deleting some other
    // manager leaves the registered one in place.
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
}

// Built lazily; every later call returns the same object until Destroy.
CUIManager* CUIManager::Create()
{
    if (!s_pkInstance)
        s_pkInstance = new CUIManager;
    return s_pkInstance;
}

void CUIManager::Destroy()
{
    delete s_pkInstance;
    s_pkInstance = nullptr;
}

// Safe to call again: the root, its fog and depth properties, the light and the camera are each
// built only when missing. The root gets fog off and depth test and write on.
bool CUIManager::InitScene()
{
    if (!m_spUIRoot)
    {
        m_spUIRoot = new NiNode(10);
        auto* pkFog = static_cast<NiFogProperty*>(m_spUIRoot->GetProperty(NiProperty::FOG));
        if (!pkFog)
        {
            pkFog = new NiFogProperty;
            m_spUIRoot->AttachProperty(pkFog);
        }
        pkFog->SetFog(false);
        auto* pkDepth =
            static_cast<NiZBufferProperty*>(m_spUIRoot->GetProperty(NiProperty::ZBUFFER));
        if (!pkDepth)
        {
            pkDepth = new NiZBufferProperty;
            m_spUIRoot->AttachProperty(pkDepth);
        }
        pkDepth->SetZBufferTest(true);
        pkDepth->SetZBufferWrite(true);
    }
    if (!m_spUILight)
    {
        m_spUILight = new NiDirectionalLight;
        m_spUILight->SetSwitch(true);
        m_spUILight->SetDimmer(1.0f);
        m_spUILight->SetAmbientColor(NiColor(0.5f, 0.5f, 0.5f));
        m_spUILight->SetDiffuseColor(NiColor(0.6f, 0.6f, 0.6f));
        // The light is attached to the root before the updates below so that UpdateEffects passes
        // it down to the root's geometry.
        m_spUILight->AttachAffectedNode(m_spUIRoot);
        NiMatrix3 kRotation;
        kRotation.MakeRotation(static_cast<float>(M_PI / 4.0), 0.0f, -1.0f, 1.0f);
        m_spUILight->SetRotate(kRotation);
        // The light's own Update runs first so its rotation is in place before the root updates
        // its transforms, properties and effects.
        m_spUILight->Update(0.0f);
        m_spUIRoot->Update(0.0f);
        m_spUIRoot->UpdateProperties();
        m_spUIRoot->UpdateEffects();
    }
    CCameraManager* pkCameras = CCameraManager::GetInstance();
    // Registers the UI camera kind and camera only when neither is present yet, so a repeated
    // InitScene adds nothing.
    if (pkCameras && !pkCameras->HasPrototype(kUICameraKind) && !pkCameras->HasCamera(kUICameraId))
    {
        pkCameras->RegisterUIPrototype(kUICameraKind);
        pkCameras->AddCamera(kUICameraId, kUICameraKind);
    }
    return true;
}

bool CUIManager::Update()
{
    const InputSystem* pkInput = InputSystem::GetInstance();
    // With no input system both words are 0, so every repeat sees all directions released and no
    // trigger bits are set.
    m_uiTriggerBits = pkInput ? pkInput->pressed : 0;
    const uint32_t uiHeld = pkInput ? pkInput->buttons : 0;
    m_akRepeat[REPEAT_UP].Update(uiHeld);
    m_akRepeat[REPEAT_DOWN].Update(uiHeld);
    m_akRepeat[REPEAT_LEFT].Update(uiHeld);
    m_akRepeat[REPEAT_RIGHT].Update(uiHeld);
    // Screens in state 1 are drawn but never updated; the pause overlay updates whatever its
    // state.
    for (CUIBase* pkScreen : m_apkScreens)
        if (pkScreen && pkScreen->GetState() == CUIBase::STATE_ACTIVE)
            pkScreen->Update();
    if (m_pkPauseOverlay)
        m_pkPauseOverlay->Update();
    return true;
}

// The screens' LateUpdate results are ignored, and this always returns true.
bool CUIManager::LateUpdate()
{
    for (CUIBase* pkScreen : m_apkScreens)
        if (pkScreen && pkScreen->GetState() == CUIBase::STATE_ACTIVE)
            pkScreen->LateUpdate();
    if (m_pkPauseOverlay)
        m_pkPauseOverlay->LateUpdate();
    return true;
}

// Requires m_spUIRoot to be set; Draw calls this only when the root exists and has children.
void CUIManager::DrawUIRoot(NiRenderer* pkRenderer)
{
    CCameraManager* pkCameras = CCameraManager::GetInstance();
    if (!pkCameras)
        return;
    // The world bound is refreshed first so that culling tests the current positions.
    m_spUIRoot->UpdateWorldBound();
    // The camera that was current comes back afterwards, whichever it was.
    const int32_t iPrevious = pkCameras->GetCurrentCameraId();
    pkCameras->SetCurrentCamera(kUICameraId);
    if (NiCamera* pkCamera = pkCameras->GetCurrentNiCamera())
    {
        // Clears the previous frame's list before this frame's culling result fills it.
        m_kVisible.RemoveAll();
        m_spCulling->Process(pkCamera, m_spUIRoot, &m_kVisible);
        // With a null renderer the root is still culled, but nothing is drawn.
        if (pkRenderer)
            for (uint32_t i = 0; i < m_kVisible.GetCount(); ++i)
                m_kVisible.GetAt(i).RenderImmediate(pkRenderer);
    }
    pkCameras->SetCurrentCamera(iPrevious);
}

// Draw order: each drawn screen's Draw, then the UI root through the UI camera, then null
// screen-space camera data while a frame is open, then each drawn screen's DrawLate, then one text
// flush. Anything queued in either screen pass is drawn after all the quads.
bool CUIManager::Draw(NiRenderer* pkRenderer)
{
    auto drawn = [](const CUIBase* pkScreen)
    {
        return pkScreen && (pkScreen->GetState() == CUIBase::STATE_DRAW_ONLY ||
                            pkScreen->GetState() == CUIBase::STATE_ACTIVE);
    };
    for (CUIBase* pkScreen : m_apkScreens)
        if (drawn(pkScreen))
            pkScreen->Draw(pkRenderer);
    if (m_spUIRoot && m_spUIRoot->GetChildCount() > 0)
        DrawUIRoot(pkRenderer);
    if (pkRenderer && pkRenderer->IsInsideFrame())
        pkRenderer->Do_SetScreenSpaceCameraData(nullptr);
    for (CUIBase* pkScreen : m_apkScreens)
        if (drawn(pkScreen))
            pkScreen->DrawLate(pkRenderer);
    if (CTextRenderer* pkText = GetTextRenderer())
        pkText->Flush();
    return true;
}

bool CUIManager::DrawLoadingScreen(NiRenderer* pkRenderer)
{
    // Returns false only when the loading screen is missing or not active. An active screen that
    // is not an overlay still gives true, even though nothing was drawn.
    CUIBase* pkScreen = m_apkScreens[kLoadingScreenId];
    if (!pkScreen || pkScreen->GetState() != CUIBase::STATE_ACTIVE)
        return false;
    if (auto* pkOverlay = dynamic_cast<IUIOverlayScreen*>(pkScreen))
        pkOverlay->DrawOverlay(pkRenderer, false);
    return true;
}

bool CUIManager::DrawNoticeScreen(NiRenderer* pkRenderer)
{
    CUIBase* pkScreen = m_apkScreens[kNoticeScreenId];
    if (pkScreen && pkScreen->GetState() == CUIBase::STATE_ACTIVE)
        if (auto* pkOverlay = dynamic_cast<IUIOverlayScreen*>(pkScreen))
            pkOverlay->DrawOverlay(pkRenderer, false);
    return true;
}

bool CUIManager::DrawPauseOverlay(NiRenderer* pkRenderer, bool bFlag)
{
    // Unlike the other overlays this accepts any state of 2 or more and forwards the flag
    // unchanged.
    if (m_pkPauseOverlay && m_pkPauseOverlay->GetState() >= CUIBase::STATE_ACTIVE)
        if (auto* pkOverlay = dynamic_cast<IUIOverlayScreen*>(m_pkPauseOverlay))
            pkOverlay->DrawOverlay(pkRenderer, bFlag);
    return true;
}

// Only reads the table and never creates a screen.
CUIBase* CUIManager::GetScreen(int iScreenId)
{
    return ScreenInTable(iScreenId) ? m_apkScreens[iScreenId] : nullptr;
}

bool CUIManager::HasScreen(int32_t iScreenId) const
{
    return ScreenInTable(iScreenId) && m_apkScreens[iScreenId];
}

// The new screen is filed under the id it reports, not the one asked for. For example, asking for
// 5 from a creator whose screen reports 7 stores it at slot 7 if that slot is free and returns it,
// while slot 5 stays empty, so the next call for 5 creates again. If slot 7 is taken, the new
// screen is deleted and null is returned.
CUIBase* CUIManager::GetOrCreateScreen(int32_t iScreenId)
{
    if (!ScreenInTable(iScreenId))
        return nullptr;
    if (m_apkScreens[iScreenId])
        return m_apkScreens[iScreenId];
    CUIBase* pkScreen = UIFactoryCreate(iScreenId);
    if (!pkScreen)
        return nullptr;
    const int32_t iReported = pkScreen->GetScreenId();
    if (!ScreenInTable(iReported) || m_apkScreens[iReported])
    {
        // A screen that cannot be filed under the id it reports is not kept.
        delete pkScreen;
        return nullptr;
    }
    m_apkScreens[iReported] = pkScreen;
    return pkScreen;
}

// Stops at the end mark or after kSetMaxEntries entries; an id that fails to create is skipped
// silently.
void CUIManager::CreateScreenSet(int32_t iSet)
{
    const int32_t* piSet = GetScreenSet(iSet);
    if (!piSet)
        return;
    for (int32_t i = 0; i < kSetMaxEntries && piSet[i] != kSetEndMark; ++i)
        GetOrCreateScreen(piSet[i]);
}

void CUIManager::DestroyScreen(int32_t iScreenId)
{
    if (!ScreenInTable(iScreenId))
        return;
    delete m_apkScreens[iScreenId];
    m_apkScreens[iScreenId] = nullptr;
}

// The pause overlay is not in the table and is left alone; the destructor deletes it separately.
void CUIManager::DestroyAllScreens()
{
    for (CUIBase*& pkScreen : m_apkScreens)
    {
        delete pkScreen;
        pkScreen = nullptr;
    }
}

// Open runs only for state 2, and only after the new state has been written. The pause overlay is
// not affected.
void CUIManager::SetAllScreenStates(int32_t iState)
{
    for (CUIBase* pkScreen : m_apkScreens)
        if (pkScreen)
        {
            pkScreen->SetState(iState);
            if (iState == CUIBase::STATE_ACTIVE)
                pkScreen->Open();
        }
}

// Takes ownership of the new overlay. Passing the current overlay does nothing, so it is not
// deleted while still in use; passing null deletes the current one.
void CUIManager::SetPauseOverlay(CUIBase* pkScreen)
{
    if (pkScreen == m_pkPauseOverlay)
        return;
    delete m_pkPauseOverlay;
    m_pkPauseOverlay = pkScreen;
}

// An out-of-range bank, or a slot that already holds a bank (failed banks included), is ignored,
// so reloading needs ReleaseTextureBank first. The bank is stored before loading starts, so even a
// failure occupies the slot and holds AreTextureBanksSettled at false.
void CUIManager::LoadTextureBank(int32_t iBank, bool bAsynchronous)
{
    if (iBank < 0 || iBank >= kBankCount || m_apkBanks[iBank])
        return;
    auto* pkBank = new CTextureArray;
    m_apkBanks[iBank] = pkBank;
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader)
    {
        pkBank->SetLoadState(CTextureArray::STATE_FAILED);
        return;
    }
    if (bAsynchronous)
    {
        // Requested is written before the request, so whatever state the bank's own callbacks set
        // during or after the request is the state that remains.
        pkBank->SetLoadState(CTextureArray::STATE_REQUESTED);
        if (!pkLoader->RequestLoad(kBankNames[iBank], pkBank, 0))
            pkBank->SetLoadState(CTextureArray::STATE_FAILED);
    }
    else if (!pkLoader->LoadNow(kBankNames[iBank], pkBank, 0))
        pkBank->SetLoadState(CTextureArray::STATE_FAILED);
}

// The bank's destructor withdraws any request still queued, so a bank can be released while it is
// loading.
void CUIManager::ReleaseTextureBank(int32_t iBank)
{
    if (iBank < 0 || iBank >= kBankCount)
        return;
    delete m_apkBanks[iBank];
    m_apkBanks[iBank] = nullptr;
}

CTextureArray* CUIManager::GetTextureBank(int32_t iBank) const
{
    return iBank >= 0 && iBank < kBankCount ? m_apkBanks[iBank] : nullptr;
}

// Empty slots and banks that are idle or loaded count as settled. For example, one requested bank
// among loaded ones gives false, and a failed bank keeps the result false until it is released.
bool CUIManager::AreTextureBanksSettled() const
{
    for (const CTextureArray* pkBank : m_apkBanks)
        if (pkBank && (pkBank->GetLoadState() == CTextureArray::STATE_REQUESTED ||
                       pkBank->GetLoadState() == CTextureArray::STATE_FAILED))
            return false;
    return true;
}

const char* CUIManager::GetTextureBankName(int32_t iBank)
{
    return iBank >= 0 && iBank < kBankCount ? kBankNames[iBank] : nullptr;
}

const int32_t* CUIManager::GetScreenSet(int32_t iSet)
{
    return iSet >= 0 && iSet < kScreenSetCount ? kScreenSets[iSet] : nullptr;
}

void CUIManager::SetUILightSwitch(bool bOn)
{
    // Does nothing before InitScene has built the light.
    if (m_spUILight)
        m_spUILight->SetSwitch(bOn, false);
}

bool CUIManager::IsUILightOn() const
{
    return m_spUILight && m_spUILight->GetSwitch();
}

// Makes the UI camera current only for the ApplyUICameraFlag call, then restores whichever camera
// was current before.
void SetUICameraFlag(bool bFlag)
{
    CCameraManager* pkCameras = CCameraManager::GetInstance();
    if (!pkCameras)
        return;
    const int32_t iPrevious = pkCameras->GetCurrentCameraId();
    pkCameras->SetCurrentCamera(CUIManager::kUICameraId);
    pkCameras->ApplyUICameraFlag(bFlag);
    pkCameras->SetCurrentCamera(iPrevious);
}
