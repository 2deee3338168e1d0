#pragma once
// Win32 stand-in: windows as state (class name, title, styles, position,
// shown and minimised) and the thread's message queue.  Nothing is drawn.
// A window class may carry a window procedure, which DispatchMessage calls.
#include <cstdint>
#include <functional>
#include <string>

#include "sdk/win32/win32_base.h"
#include "sdk/win32/win32_display.h"

namespace win32
{

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

inline constexpr LONG WS_OVERLAPPED = 0x00000000;
inline constexpr LONG WS_POPUP = static_cast<LONG>(0x80000000u);
inline constexpr LONG WS_MINIMIZE = 0x20000000;
inline constexpr LONG WS_VISIBLE = 0x10000000;
inline constexpr LONG WS_CAPTION = 0x00C00000;
inline constexpr LONG WS_SYSMENU = 0x00080000;
inline constexpr LONG WS_THICKFRAME = 0x00040000;
inline constexpr LONG WS_MINIMIZEBOX = 0x00020000;
inline constexpr LONG WS_MAXIMIZEBOX = 0x00010000;
inline constexpr LONG WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_MENUCHAR = 0x0120;
inline constexpr UINT WM_APP = 0x8000;

// WM_SETCURSOR's hit-test code for the client area; WM_MENUCHAR's answer
// that closes the menu.
inline constexpr WORD HTCLIENT = 1;
inline constexpr LRESULT MNC_CLOSE = 1;

inline constexpr UINT PM_NOREMOVE = 0x0;
inline constexpr UINT PM_REMOVE = 0x1;

struct POINT
{
    LONG x = 0;
    LONG y = 0;
};

struct MSG
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// Window classes: the procedure DispatchMessage calls for windows of that class.
BOOL RegisterClassProcA(const char* className, WNDPROC procedure);

using ATOM = WORD;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using HMENU = void*;
using HGDIOBJ = void*;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr int WHITE_BRUSH = 0;
inline constexpr uintptr_t IDC_ARROW = 32512;

struct WNDCLASSEXA
{
    UINT cbSize = sizeof(WNDCLASSEXA);
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};

// A class registered twice fails (ERROR_CLASS_ALREADY_EXISTS) until it is
// unregistered; the description is kept for tests.
ATOM RegisterClassExA(const WNDCLASSEXA* description);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
// Resources of the module and the system: handles that stand for them.
HICON LoadIconA(HINSTANCE instance, uintptr_t resource);
HCURSOR LoadCursorA(HINSTANCE instance, uintptr_t resource);
HGDIOBJ GetStockObject(int object);
// The cursor shown over the windows; null hides it. Returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);

// The outer rectangle for a client rectangle. Windows have no frame here,
// so the rectangle stays as it is.
BOOL AdjustWindowRect(RECT* rect, LONG style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, LONG style, BOOL menu, DWORD exStyle);
HMENU GetMenu(HWND window);

// The default processing: WM_CLOSE destroys the window; the rest answer 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The keyboard focus and the active window of the program. Showing a
// window, or giving it the focus, makes it active; a destroyed window is no
// longer active.
HWND SetFocus(HWND window);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
BOOL UpdateWindow(HWND window);

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));
// Moves and sizes (unless SWP_NOMOVE, SWP_NOSIZE), shows (SWP_SHOWWINDOW).
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags);
BOOL GetWindowRect(HWND window, RECT* rect);

struct MINMAXINFO
{
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, LONG style, int x,
                     int y, int width, int height, HWND parent, void* menu, HINSTANCE instance,
                     void* parameter);
// Sends WM_DESTROY to the window's procedure, then the window is gone.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
HWND FindWindowA(const char* className, const char* title);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
// SW_MINIMIZE sets the minimised style bit, SW_RESTORE and the showing
// commands clear it; returns whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL IsIconic(HWND window);

// Parents and the client area.  A window has no frame here: its client area
// is the rectangle it was created with, in screen coordinates.
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
HWND GetParent(HWND window);
// GA_PARENT: the parent; GA_ROOT: the top-most window of the parent chain.
HWND GetAncestor(HWND window, UINT flags);
// (0, 0, width, height).
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
// The cursor in screen coordinates, and the window the user works with.
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);

// Messages for a window go to the queue of the thread that created it;
// messages without a window (and the quit message) to the calling thread's.
// Peeking, getting and waiting use the calling thread's queue.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);
BOOL PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
// Waits until the queue holds a message.  With a test hook set, the hook
// runs instead whenever the queue is empty (so a test can act "while the
// program waits"); the wait then returns when the hook posted something.
BOOL WaitMessage();

namespace test
{
// Runs when WaitMessage finds the queue empty; null removes it.
void SetWaitMessageHook(std::function<void()> hook);
// Messages dispatched so far on this thread, for tests.
int DispatchedCount();
// The registered description of a class (false when none is registered).
bool GetRegisteredClass(const char* className, WNDCLASSEXA* description);
// The cursor SetCursor set last.
HCURSOR CurrentCursor();
} // namespace test

} // namespace win32
