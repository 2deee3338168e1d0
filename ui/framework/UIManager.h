#pragma once
// The UI manager: the single owner of every screen, by screen id. It
// creates screens through the UI factory one at a time or in fixed sets,
// runs the per-frame update and draw passes over them, owns the UI scene (a
// root for 3-D objects shown inside menus, its light and the UI camera),
// keeps the 27 UI texture banks, and turns the input layer's button bits
// into the UI's trigger bits and four direction-key repeaters.
#include <cstdint>

#include "Src/InputSystem.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/property/NiDirectionalLight.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiVisibleArray.h"
#include "ui/framework/TextureArray.h"
#include "ui/framework/UIBase.h"

class NiRenderer;

// A screen with a drawing of its own outside the passes (the loading
// screen, the pause screen, the notice screen).
class IUIOverlayScreen
{
public:
    virtual ~IUIOverlayScreen() = default;
    virtual void DrawOverlay(NiRenderer* pkRenderer, bool bFlag) = 0;
};

class CUIManager
{
public:
    static constexpr int32_t kScreenCount = 45;
    static constexpr int32_t kBankCount = 27;
    static constexpr int32_t kScreenSetCount = 12;
    static constexpr int32_t kSetEndMark = 45;
    static constexpr int32_t kSetMaxEntries = 46;
    static constexpr int32_t kLoadingScreenId = 1;
    static constexpr int32_t kNoticeScreenId = 44;
    static constexpr int32_t kUICameraId = 1;
    static constexpr int32_t kUICameraKind = 4;

    CUIManager();
    virtual ~CUIManager();
    CUIManager(const CUIManager&) = delete;
    CUIManager& operator=(const CUIManager&) = delete;

    // The one manager: null until the game task creates it.
    static CUIManager* GetInstance() { return s_pkInstance; }
    static CUIManager* Create();
    static void Destroy();

    bool InitScene();
    bool Update();
    bool LateUpdate();
    bool Draw(NiRenderer* pkRenderer);
    bool DrawLoadingScreen(NiRenderer* pkRenderer);
    bool DrawNoticeScreen(NiRenderer* pkRenderer);
    bool DrawPauseOverlay(NiRenderer* pkRenderer, bool bFlag);

    // The screen at an id, or null (also for ids outside 0 to 44).
    virtual CUIBase* GetScreen(int iScreenId);
    bool HasScreen(int32_t iScreenId) const;
    CUIBase* GetOrCreateScreen(int32_t iScreenId);
    void CreateScreenSet(int32_t iSet);
    void DestroyScreen(int32_t iScreenId);
    void DestroyAllScreens();
    void SetAllScreenStates(int32_t iState);
    // The pause overlay (owned; replaces and deletes a previous one).
    void SetPauseOverlay(CUIBase* pkScreen);
    CUIBase* GetPauseOverlay() const { return m_pkPauseOverlay; }

    void LoadTextureBank(int32_t iBank, bool bAsynchronous);
    void ReleaseTextureBank(int32_t iBank);
    CTextureArray* GetTextureBank(int32_t iBank) const;
    bool AreTextureBanksSettled() const;
    static const char* GetTextureBankName(int32_t iBank);
    static const int32_t* GetScreenSet(int32_t iSet);

    bool IsUpRepeat() const { return m_akRepeat[REPEAT_UP].Fires(); }
    bool IsDownRepeat() const { return m_akRepeat[REPEAT_DOWN].Fires(); }
    bool IsLeftRepeat() const { return m_akRepeat[REPEAT_LEFT].Fires(); }
    bool IsRightRepeat() const { return m_akRepeat[REPEAT_RIGHT].Fires(); }

    void SetUILightSwitch(bool bOn);
    bool IsUILightOn() const;

    // Read directly by screens and widgets: this frame's newly pressed
    // buttons, and the root that screens attach 3-D objects to.
    uint32_t m_uiTriggerBits = 0;
    NiNodePtr m_spUIRoot;

protected:
    static void SetInstance(CUIManager* pkManager) { s_pkInstance = pkManager; }

private:
    enum
    {
        REPEAT_LEFT,
        REPEAT_RIGHT,
        REPEAT_UP,
        REPEAT_DOWN,
        REPEAT_COUNT
    };
    bool ScreenInTable(int32_t iScreenId) const
    {
        return iScreenId >= 0 && iScreenId < kScreenCount;
    }
    void DrawUIRoot(NiRenderer* pkRenderer);

    NiPointer<NiDirectionalLight> m_spUILight;
    NiVisibleArray m_kVisible;
    NiCullingProcessPtr m_spCulling;
    InputRepeatButton m_akRepeat[REPEAT_COUNT];
    CUIBase* m_apkScreens[kScreenCount] = {};
    CUIBase* m_pkPauseOverlay = nullptr;
    CTextureArray* m_apkBanks[kBankCount] = {};

    static inline CUIManager* s_pkInstance = nullptr;
};

// Makes the UI camera (camera 1) current, gives it the flag (its distance
// 100 when clear, 1 when set) and makes the camera that was current current
// again.
void SetUICameraFlag(bool bFlag);
