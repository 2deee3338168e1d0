#pragma once
// The game system: the one object that owns the game window, the mouse
// cursor, the renderer, the frame limiter and the current game task. It
// starts every game-wide service in a fixed order, runs the Windows message
// loop, runs one frame whenever no message waits (frame limiter, update,
// draw, the sound interface's and the platform's per-frame work, the task
// switch) and tears the services down in a fixed order.
#include <cstdint>
#include <memory>

#include "app/GameTask.h"
#include "app/GameWindow.h"
#include "engine/core/object/NiSmartPointer.h"
#include "sdk/win32/win32_display.h"

class CMouseCursor;
class FrameLimiter;
class InputSystem;
class NiRenderer;

class CGameSystem
{
public:
    CGameSystem();
    virtual ~CGameSystem();
    CGameSystem(const CGameSystem&) = delete;
    CGameSystem& operator=(const CGameSystem&) = delete;

    virtual bool Init();
    virtual bool Run() = 0;
    virtual bool ReapplyDisplayMode() { return false; }
    // A state code the pause screen and the scene root look at; 0 here.
    virtual int32_t GetStateCode() { return 0; }
    virtual bool StartTask();
    virtual bool Update();
    virtual bool Draw();
    virtual bool SwitchTask();
    virtual bool CreateRenderer(uint32_t uiWidth, uint32_t uiHeight, bool bFullScreen) = 0;
    virtual bool CreateInput() = 0;
    // Whether a folder exists at the path (a trailing separator is ignored).
    virtual bool FileExists(const char* pcPath) { return false; }

    // One frame when one is due; always true.
    bool RunFrame();

    CGameTaskBase* GetTask() const { return m_spTask; }
    NiRenderer* GetRenderer() const { return m_spRenderer; }
    FrameLimiter* GetFrameLimiter() const { return m_pkFrameLimiter; }
    CMouseCursor* GetMouseCursor() const { return m_pkCursor; }
    InputSystem* GetInput() const { return m_pkInput; }
    double GetLastPlaySecond() const { return m_dLastPlaySecond; }

protected:
    // Is the game window active (the update then runs in full)?
    virtual bool IsGameActive() { return true; }

    CMouseCursor* m_pkCursor = nullptr;
    CGameTaskBasePtr m_spTask;
    FrameLimiter* m_pkFrameLimiter = nullptr;
    NiPointer<NiRenderer> m_spRenderer;
    // The performance-clock second of the last once-per-second tick.
    double m_dLastPlaySecond = 0.0;
    InputSystem* m_pkInput = nullptr;
};

class CGameSystemWin32 : public CGameSystem
{
public:
    CGameSystemWin32();
    ~CGameSystemWin32() override;

    bool Init() override;
    bool Run() override;
    // Re-creates the renderer for the current video settings.
    bool ReapplyDisplayMode() override;
    bool CreateRenderer(uint32_t uiWidth, uint32_t uiHeight, bool bFullScreen) override;
    bool CreateInput() override;
    bool FileExists(const char* pcPath) override;

    CGameWindow* GetWindow() const { return m_spWindow.get(); }
    win32::HMONITOR GetMonitor() const { return m_hMonitor; }
    const win32::MONITORINFOEXA& GetMonitorInfo() const { return m_kMonitorInfo; }

protected:
    bool IsGameActive() override;

private:
    std::unique_ptr<CGameWindow> m_spWindow;
    win32::HMONITOR m_hMonitor = nullptr;
    win32::MONITORINFOEXA m_kMonitorInfo;
};

// Makes the one game system when none exists (and returns it); null when
// one exists already, which stays the current one.
CGameSystemWin32* CreateGameSystem();
// Deletes the game system and clears both pointers.
void DestroyGameSystem();
CGameSystem* GetCurrentGameSystem();
CGameSystemWin32* GetGameSystemWin32();

// The 16:9 viewport inside a display mode of another shape (single
// precision throughout, as the game computes it): a pillar-box on a monitor
// wider than 16:9, else a letter-box. A computed side below 10 is 0.
struct GameViewport
{
    float fX = 0.0f;
    float fY = 0.0f;
    float fWidth = 0.0f;
    float fHeight = 0.0f;
    // An offset is not 0: the scene must be drawn through an off-screen
    // target.
    bool NeedsLetterBox() const { return fX != 0.0f || fY != 0.0f; }
};
GameViewport ComputeFullScreenViewport(uint32_t uiModeWidth, uint32_t uiModeHeight,
                                       float fMonitorAspect);
// The monitor rectangle's width over its height (1 for an empty rectangle).
float GetMonitorAspect();
// The 16:9 height of a width (width x 720 / 1280 in whole numbers).
uint32_t SixteenByNineHeight(uint32_t uiWidth);
