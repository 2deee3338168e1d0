#pragma once
// The window a person sees the frames of a device in: an SDL2 window, where
// a display exists (DISPLAY or WAYLAND_DISPLAY set); none elsewhere.
#include <cstdint>
#include <memory>

#include "sdk/d3d9/d3d9_backend.h"

namespace d3d9::vk
{

class Window
{
public:
    // Null when there is no display (or no window to stand for).
    static std::unique_ptr<Window> Open(HWND owner, uint32_t width, uint32_t height);
    ~Window();

    // Shows the frame (a back buffer read back into its host bytes) and
    // hands the window's events to the program: closing it posts the close
    // message to the program's window.
    void Show(const detail::Image& frame);
    void Resize(uint32_t width, uint32_t height);
    // Hands the window's events to the program.
    void Pump();

private:
    Window() = default;

    HWND owner_ = nullptr;
    void* window_ = nullptr; // SDL_Window
};

} // namespace d3d9::vk
