/*
 * Creates and runs the game's single top-level window. The description takes its size from the
 * video settings, RegisterGameWindowClass refuses when a window of the class already exists, and
 * Create registers the class, makes and shows the window and records it in the platform library;
 * the destructor undoes all three. GameWindowProc hides the cursor over the active window, passes
 * typed characters to the keyboard, and toggles full screen on Alt+Enter through
 * ReapplyDisplayMode. Every message goes on to DefWindowProcW unless a case returns first.
 */
#include "app/GameWindow.h"

#include "Src/VeylithLite/vyController.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "app/GameSystem.h"
#include "sdk/win32/win32_window_system.h"

using namespace win32;

namespace
{
// The movie player's notice that its graph has events waiting.
constexpr UINT kMovieEventMessage = WM_APP + 1;
constexpr WPARAM kReturnKey = 13;

// The "Width" and "Height" settings, read once per process.
void ReadSizeSettings(int32_t& iWidth, int32_t& iHeight)
{
    // Cached in statics on the first call, so later changes to the settings, such as the mode size
    // CreateRenderer writes, never reach descriptions made afterwards. Falls back to 1280x720 when
    // there is no video card.
    static int32_t s_iWidth = 0;
    static int32_t s_iHeight = 0;
    static bool s_bRead = false;
    if (!s_bRead)
    {
        const vyVideoCard* pkVideo = vyGetPlatform().video;
        s_iWidth = pkVideo ? pkVideo->settings.width : 1280;
        s_iHeight = pkVideo ? pkVideo->settings.height : 720;
        s_bRead = true;
    }
    iWidth = s_iWidth;
    iHeight = s_iHeight;
}

bool IsCurrentGameWindowActive()
{
    // Checks the game system's window, not the window the message was sent to.
    CGameSystemWin32* pkSystem = GetGameSystemWin32();
    return pkSystem && pkSystem->GetWindow() && pkSystem->GetWindow()->IsActive();
}
} // namespace

GameWindowDesc::GameWindowDesc()
    : kCaption("WindowCaption"), kClassName("WindowClass"), lStyle(kGameWindowStyle),
      iX(int32_t(0x80000000u)), iY(int32_t(0x80000000u))
{
    // Both size pairs start out equal.
    ReadSizeSettings(iWidth, iHeight);
    iWidth2 = iWidth;
    iHeight2 = iHeight;
}

bool RegisterGameWindowClass(const char* pcClassName)
{
    // FindWindowA matches top-level windows by class name alone.
    if (FindWindowA(pcClassName, nullptr))
        return false;
    WNDCLASSEXA kClass;
    kClass.cbSize = sizeof(WNDCLASSEXA);
    kClass.style = CS_HREDRAW | CS_VREDRAW;
    kClass.lpfnWndProc = &GameWindowProc;
    kClass.cbClsExtra = 0;
    kClass.cbWndExtra = 0;
    kClass.hInstance = GetModuleHandleA(nullptr);
    kClass.hIcon = LoadIconA(kClass.hInstance, kGameIconResource);
    kClass.hIconSm = kClass.hIcon;
    kClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    kClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    kClass.lpszMenuName = kGameMenuName;
    kClass.lpszClassName = pcClassName;
    return RegisterClassExA(&kClass) != 0;
}

CGameWindow::~CGameWindow()
{
    if (m_hWindow)
        DestroyWindow(m_hWindow);
    m_hWindow = nullptr;
    // The class goes with its window, so that a later game system of this
    // process can register it again.
    if (m_bRegistered)
        UnregisterClassA(m_kDesc.kClassName.c_str(), GetModuleHandleA(nullptr));
    vyPlatformSystem& kPlatform = vyGetPlatform();
    delete kPlatform.window;
    kPlatform.window = nullptr;
}

bool CGameWindow::Create(const GameWindowDesc& kDesc)
{
    // AdjustWindowRect turns the wanted client size into an outer size for this style, without a
    // menu.
    RECT kOuter{0, 0, kDesc.iWidth, kDesc.iHeight};
    AdjustWindowRect(&kOuter, kDesc.lStyle, FALSE);
    if (!RegisterGameWindowClass(kDesc.kClassName.c_str()))
        return false;
    // Set before the window exists, so the destructor unregisters the class even when
    // CreateWindowExA fails.
    m_bRegistered = true;
    m_kDesc = kDesc;

    HINSTANCE hModule = GetModuleHandleA(nullptr);
    HWND hWindow =
        CreateWindowExA(0, kDesc.kClassName.c_str(), kDesc.kCaption.c_str(), kDesc.lStyle, kDesc.iX,
                        kDesc.iY - kHiddenStartOffset, kOuter.right - kOuter.left,
                        kOuter.bottom - kOuter.top, nullptr, nullptr, hModule, nullptr);
    if (!hWindow)
        return false;
    m_hWindow = hWindow;
    ShowWindow(hWindow, SW_SHOWNORMAL);
    SetFocus(hWindow);
    UpdateWindow(hWindow);

    vyPlatformSystem& kPlatform = vyGetPlatform();
    // An existing platform record is reused, and its window and module are overwritten.
    if (!kPlatform.window)
        kPlatform.window = new vyWindowRecord;
    kPlatform.window->window = hWindow;
    kPlatform.window->module = hModule;
    return true;
}

bool CGameWindow::IsActive() const
{
    return m_hWindow && GetActiveWindow() == m_hWindow && !IsIconic(m_hWindow);
}

LRESULT GameWindowProc(HWND hWindow, UINT uiMessage, WPARAM wParam, LPARAM lParam)
{
    switch (uiMessage)
    {
    case WM_DESTROY:
        ShowWindow(hWindow, SW_HIDE);
        PostQuitMessage(0);
        break;
    case WM_SETCURSOR:
        // The low word of lParam is the hit-test code; returning 1 stops DefWindowProcW from
        // setting the class's arrow cursor.
        if ((lParam & 0xFFFF) == HTCLIENT && IsCurrentGameWindowActive())
        {
            // Over the picture the game draws its own cursor.
            SetCursor(nullptr);
            return 1;
        }
        break;
    case WM_GETMINMAXINFO:
    {
        // The default values are filled in first, so only the maximum tracking size changes;
        // returning 0 tells the system the message was handled.
        DefWindowProcW(hWindow, uiMessage, wParam, lParam);
        // A framed window larger than the screen keeps its size.
        if (auto* pkInfo = reinterpret_cast<MINMAXINFO*>(lParam))
        {
            pkInfo->ptMaxTrackSize.x = 0x7FFFFFFF;
            pkInfo->ptMaxTrackSize.y = 0x7FFFFFFF;
        }
        return 0;
    }
    case WM_CHAR:
        // The character code in wParam is passed on unchanged.
        if (vyKeyboard* pkKeyboard = vyGetControllers().keyboard)
            pkKeyboard->PushChar(uint32_t(wParam));
        break;
    case WM_SYSKEYUP:
        // Alt+Enter released: full screen and the window mode change places.
        if (wParam == kReturnKey && vyGetPlatform().video)
        {
            vyConfigVid& kSettings = vyGetPlatform().video->settings;
            // The flag is flipped first because ReapplyDisplayMode reads it from these settings.
            kSettings.fullScreen = !kSettings.fullScreen;
            if (CGameSystem* pkSystem = GetCurrentGameSystem())
                pkSystem->ReapplyDisplayMode();
        }
        break;
    case WM_MENUCHAR:
        // No beep for Alt with a key: the menu closes.
        return MNC_CLOSE << 16;
    case kMovieEventMessage:
        // The movie player drains its graph's events when it exists.
        break;
    default: break;
    }
    // Cases that end in break, including WM_DESTROY and the movie message, still reach default
    // processing here.
    return DefWindowProcW(hWindow, uiMessage, wParam, lParam);
}
