#pragma once
// The game's own mouse cursor as the game system holds it: made on the game
// window at start-up, updated every frame (also while the window is
// inactive) and drawn after the UI. The cursor's code registers the factory
// that makes it; while none is registered the game runs without a drawn
// cursor.
#include <cstdint>

#include "sdk/win32/win32_window.h"

class NiRenderer;
class NiScreenElements;

class CMouseCursor
{
public:
    using Factory = CMouseCursor* (*)(win32::HWND hWindow);

    // A cursor on the window; null while no factory is registered.
    static CMouseCursor* Create(win32::HWND hWindow)
    {
        return s_pfnFactory ? s_pfnFactory(hWindow) : nullptr;
    }
    static void SetFactory(Factory pfnFactory) { s_pfnFactory = pfnFactory; }

    virtual ~CMouseCursor() = default;

    // Called once after construction.
    virtual void Init() {}
    virtual void Update() {}
    virtual void Draw(NiRenderer* pkRenderer) {}
    virtual bool GetPosition(int32_t* piX, int32_t* piY) { return false; }
    virtual uint32_t GetHeldButtons() { return 0; }
    virtual uint32_t GetClickedButtons() { return 0; }
    virtual bool IsOverElement(NiScreenElements* pkElement, int iPolygon) { return false; }

private:
    static inline Factory s_pfnFactory = nullptr;
};
