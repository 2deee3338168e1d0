// Renderer creation and the display mode: the nearest display mode, the
// back-buffer size, the 16:9 viewport inside a full-screen mode of another
// shape, the scene root's drawing path, and the window's style and place.
#include "Src/VeylithLite/vyPlatform.h"
#include "app/GameSceneRoot.h"
#include "app/GameSystem.h"
#include "engine/render/NiDX9Renderer.h"
#include "world/engine/CullingSorter.h"

using namespace win32;

namespace
{
// The pixel depth CreateRenderer passes to FindClosestMode when it picks a display mode.
constexpr uint32_t kBitsPerPixel = 32;
// The options the game always asks of the renderer: a multithreaded device
// and a stencil buffer.
constexpr uint32_t kBaseRendererFlags =
    NiDX9Renderer::USE_STENCIL | NiDX9Renderer::USE_MULTITHREADED;
// The adapter and monitor are chosen at the first creation only.
bool g_bFirstRendererCall = true;

// Sets the window's frame for the new mode. Full screen and borderless windows lose the caption
// bits and gain the popup style, while a framed window loses popup and gets the caption bits. A
// full-screen window stops after the style change; any other window is sized so that its client
// area is uiWidth by uiHeight and is centred on kMonitor.
void ApplyWindowStyle(HWND hWindow, bool bFullScreen, bool bBorderless, uint32_t uiWidth,
                      uint32_t uiHeight, const RECT& kMonitor)
{
    constexpr LONG kPopup = WS_POPUP;
    LONG lStyle = GetWindowLongA(hWindow, GWL_STYLE);
    if (bFullScreen || bBorderless)
        lStyle = (lStyle & ~kCaptionBits) | kPopup;
    else
        lStyle = (lStyle & ~(kPopup | kCaptionBits)) | kCaptionBits;
    SetWindowLongA(hWindow, GWL_STYLE, lStyle);
    // SWP_FRAMECHANGED makes the system recompute the frame for the new style; without it the old
    // frame stays drawn.
    SetWindowPos(hWindow, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    if (bFullScreen)
        return;

    RECT kOuter{0, 0, LONG(uiWidth), LONG(uiHeight)};
    const BOOL bMenu = GetMenu(hWindow) != nullptr;
    // Grows the client rectangle by the frame of the new style, the menu and the extended style,
    // so the client area matches the back buffer; if this fails, the window keeps its old size and
    // place.
    if (!AdjustWindowRectEx(&kOuter, lStyle, bMenu, DWORD(GetWindowLongA(hWindow, GWL_EXSTYLE))))
        return;
    const int iOuterWidth = kOuter.right - kOuter.left;
    const int iOuterHeight = kOuter.bottom - kOuter.top;
    // Centres the outer rectangle on the monitor. For example, a monitor from 0 to 1920 and an
    // outer width of 1300 give iX = (1920 - 1300) / 2 = 310; an outer size larger than the monitor
    // gives a negative offset.
    const int iX = kMonitor.left + (kMonitor.right - kMonitor.left - iOuterWidth) / 2;
    const int iY = kMonitor.top + (kMonitor.bottom - kMonitor.top - iOuterHeight) / 2;
    // HWND_NOTOPMOST clears any topmost flag, and SWP_SHOWWINDOW shows the window at its new
    // place.
    SetWindowPos(hWindow, HWND_NOTOPMOST, iX, iY, iOuterWidth, iOuterHeight, SWP_SHOWWINDOW);
}
} // namespace

// Uses integer division, so the result rounds down: 1366 gives 983520 / 1280 = 768.
uint32_t SixteenByNineHeight(uint32_t uiWidth)
{
    return uiWidth * 720u / 1280u;
}

// The monitor's width over its height, as recorded by the platform's video card; 16:9 when there
// is no video card.
float GetMonitorAspect()
{
    const vyVideoCard* pkVideo = vyGetPlatform().video;
    if (!pkVideo)
        return 1280.0f / 720.0f;
    const RECT& kMonitor = pkVideo->monitorInfo.rcMonitor;
    const int32_t iWidth = kMonitor.right - kMonitor.left;
    const int32_t iHeight = kMonitor.bottom - kMonitor.top;
    // No monitor known: the game's own shape.
    if (iWidth <= 0 || iHeight <= 0)
        return 1280.0f / 720.0f;
    return float(iWidth) / float(iHeight);
}

// Centres the largest even-sided 16:9 picture in a full-screen mode, taking the mode to be
// stretched over the whole monitor, so the test compares the monitor's shape with 16:9. For
// example, a 1280x720 mode on a monitor of aspect 2.0 gives fTH = 1280 and fScaled = 2275.56, so
// the width is MakeEven(1137.78) = 1136, the height is 720 and fX = (1280 - 1136) / 2 = 72.
GameViewport ComputeFullScreenViewport(uint32_t uiModeWidth, uint32_t uiModeHeight,
                                       float fMonitorAspect)
{
    // Every intermediate is rounded to a float, in this order.
    const float fW = float(uiModeWidth);
    const float fH = float(uiModeHeight);
    const float fA = fMonitorAspect;
    const float fT = 1280.0f / 720.0f;
    const float fModeAspect = fW / fH;
    // Truncates toward zero and then drops to the even number below (1137 becomes 1136); any side
    // under 10 becomes 0.
    auto MakeEven = [](float fSide)
    {
        const int32_t iSide = int32_t(fSide);
        const int32_t iEven = iSide / 2 * 2;
        return iEven < 10 ? 0 : iEven;
    };

    GameViewport kViewport;
    if (fT < fA)
    {
        // Wider than 16:9: bars left and right.
        const float fTH = fT * fH;
        const float fScaled = fTH * fModeAspect;
        kViewport.fWidth = float(MakeEven(fScaled / fA));
        kViewport.fHeight = fH;
    }
    else
    {
        // Bars above and below (a 16:9 monitor gives the whole mode).
        const float fRatio = fA / fModeAspect;
        const float fScaled = fW * fRatio;
        kViewport.fWidth = fW;
        // For example, a 1920x1200 mode on a 16:10 monitor gives fRatio = 1 and fScaled = 1920, so
        // the height is MakeEven(1080) = 1080 and fY = (1200 - 1080) / 2 = 60.
        kViewport.fHeight = float(MakeEven(fScaled / fT));
    }
    kViewport.fX = (fW - kViewport.fWidth) * 0.5f;
    kViewport.fY = (fH - kViewport.fHeight) * 0.5f;
    return kViewport;
}

// Creates the renderer on the first call and recreates it on later calls, for the display mode
// nearest the requested size. It then sets the viewport, the scene's targets and the window's
// frame. A missing adapter list or Direct3D, or a failed first creation, ends the program through
// vyFatalError; every path that returns gives true.
bool CGameSystemWin32::CreateRenderer(uint32_t uiWidth, uint32_t uiHeight, bool bFullScreen)
{
    vyVideoCard* pkVideo = vyGetPlatform().video;
    HWND hWindow = m_spWindow ? m_spWindow->GetHandle() : nullptr;

    // The engine's description of the adapters; without Direct3D there is
    // nothing the game can draw with.
    if (!NiDX9Renderer::GetAdapterList() || !NiDX9Renderer::GetDirect3D())
        vyFatalError("Unable to create renderer");

    uint32_t uiFlags = kBaseRendererFlags;
    // The mode list and the monitor are captured only at the first call made while a video card
    // exists, and later calls centre on that saved monitor.
    if (g_bFirstRendererCall && pkVideo)
    {
        pkVideo->RefreshModes(NiDX9Renderer::GetDirect3D());
        m_hMonitor = pkVideo->monitor;
        m_kMonitorInfo = pkVideo->monitorInfo;
        g_bFirstRendererCall = false;
    }
    // Without a video card, adapter 0 is used.
    const uint32_t uiAdapter = pkVideo ? uint32_t(pkVideo->settings.adapterNumber) : 0;

    uint32_t uiBackWidth = uiWidth;
    uint32_t uiBackHeight = uiHeight;
    uint32_t uiModeWidth = uiWidth;
    uint32_t uiModeHeight = uiHeight;
    // This is -1 when there is no video card or no matching mode; the requested size then serves
    // as both the mode and the back buffer.
    const int32_t iMode =
        pkVideo ? pkVideo->FindClosestMode(uiWidth, uiHeight, kBitsPerPixel, 0) : -1;
    if (iMode >= 0)
    {
        const vyDisplayMode& kMode = pkVideo->modes[iMode];
        // Writes the chosen mode into the video settings, so a later ReapplyDisplayMode asks for
        // this mode's size.
        pkVideo->currentMode = iMode;
        pkVideo->settings.width = int32_t(kMode.width);
        pkVideo->settings.height = int32_t(kMode.height);
        uiModeWidth = kMode.width;
        uiModeHeight = kMode.height;
        uiBackWidth = kMode.width;
        // A windowed back buffer is 16:9 of the mode's width, so a 1280x1024 mode gives 1280x720;
        // full screen uses the whole mode.
        uiBackHeight = bFullScreen ? kMode.height : SixteenByNineHeight(kMode.width);
    }
    if (bFullScreen)
        uiFlags |= NiDX9Renderer::USE_FULLSCREEN;

    uint32_t uiStatus = 0;
    auto* pkRenderer = static_cast<NiDX9Renderer*>(m_spRenderer.data());
    if (!pkRenderer)
    {
        pkRenderer = NiDX9Renderer::Create(
            uiBackWidth, uiBackHeight, uiFlags, hWindow, hWindow, uiAdapter,
            NiDX9Renderer::DEVDESC_PURE, 0, 0, NiDX9Renderer::PRESENT_INTERVAL_ONE,
            NiDX9Renderer::SWAPEFFECT_DEFAULT, NiDX9Renderer::FBMODE_LOCKABLE, 1, 0);
        if (!pkRenderer)
            vyFatalError("Unable to create renderer");
        uiStatus = NiDX9Renderer::RECREATESTATUS_OK;
        m_spRenderer = pkRenderer;
    }
    else
    {
        // An existing renderer is recreated with the new size and flags. Any status other than OK
        // returns before the sorter, viewport, scene targets and window steps.
        uiStatus = pkRenderer->Recreate(
            uiBackWidth, uiBackHeight, uiFlags, hWindow, 0, 0, NiDX9Renderer::PRESENT_INTERVAL_ONE,
            NiDX9Renderer::SWAPEFFECT_DEFAULT, NiDX9Renderer::FBMODE_LOCKABLE, 1, 0);
    }
    if (uiStatus != NiDX9Renderer::RECREATESTATUS_OK)
        return true;
    // The game's sorter of the frame's transparent geometry.
    pkRenderer->SetSorter(new CCullingSorter);

    GameViewport kViewport;
    // In a window the viewport covers the whole back buffer; in full screen it may be letterboxed
    // inside the mode.
    if (bFullScreen)
    {
        kViewport = ComputeFullScreenViewport(uiModeWidth, uiModeHeight, GetMonitorAspect());
    }
    else
    {
        kViewport.fWidth = float(uiBackWidth);
        kViewport.fHeight = float(uiBackHeight);
    }
    if (pkVideo)
    {
        // Stored as x, y, width and height in the video card's viewport array.
        pkVideo->viewport[0] = kViewport.fX;
        pkVideo->viewport[1] = kViewport.fY;
        pkVideo->viewport[2] = kViewport.fWidth;
        pkVideo->viewport[3] = kViewport.fHeight;
    }
    if (CGameSceneRoot* pkScene = CGameSceneRoot::GetInstance())
    {
        // A letterboxed viewport gets capture targets; otherwise the scene uses the back buffer's
        // own targets.
        if (kViewport.NeedsLetterBox())
            pkScene->CreateCaptureTargets(true);
        else
            pkScene->UseBackBufferTargets();
    }

    if (hWindow)
    {
        // A borderless window gets the popup style but is still sized and centred like a framed
        // one.
        const bool bBorderless = pkVideo && pkVideo->settings.borderlessWindow;
        ApplyWindowStyle(hWindow, bFullScreen, bBorderless, uiBackWidth, uiBackHeight,
                         m_kMonitorInfo.rcMonitor);
    }
    return true;
}

bool CGameSystemWin32::ReapplyDisplayMode()
{
    const vyVideoCard* pkVideo = vyGetPlatform().video;
    if (!pkVideo)
        return true;
    // The result of CreateRenderer is not checked. The settings hold the mode size written by the
    // previous creation and the full-screen flag, which WM_SYSKEYUP may have just flipped.
    CreateRenderer(uint32_t(pkVideo->settings.width), uint32_t(pkVideo->settings.height),
                   pkVideo->settings.fullScreen);
    // Depth of field is rebuilt after the renderer and scene targets have been set up again.
    if (CGameSceneRoot* pkScene = CGameSceneRoot::GetInstance())
        pkScene->RecreateDepthOfField();
    return true;
}
