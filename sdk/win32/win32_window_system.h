#pragma once
// Win32 stand-in: what a real window system behind the stand-in's windows
// uses (where a display exists, the drawing back end shows the main window
// on it): the close message, a window's title, and the pump through which
// its events reach the message queues.
#include <functional>

#include "sdk/win32/win32_window.h"

namespace win32
{

inline constexpr UINT WM_CLOSE = 0x0010;

// Copies the title (cut to size - 1 characters, NUL-terminated); its length.
int GetWindowTextA(HWND window, char* text, int size);

namespace detail
{
// Runs on the thread that looks at its queue, whenever it peeks or waits;
// null removes it.
void SetEventPump(std::function<void()> pump);
} // namespace detail

} // namespace win32
