/*
 * Opens an SDL window that shows a device's frames and ties it to the program's own window. Open
 * checks for a display, starts SDL video once per process, titles the window after the owner, and
 * registers Pump as the win32 layer's event pump. Show copies a frame into the window and then
 * pumps. Pump turns SDL close requests into a WM_CLOSE posted to the owner. The destructor removes
 * the pump before it destroys the SDL window.
 */
#include "sdk/d3d9/vulkan/vk_window.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sdk/win32/win32_window_system.h"

namespace d3d9::vk
{
namespace
{

// An unset or empty DISPLAY and WAYLAND_DISPLAY both count as no display; either one set to a
// non-empty value is enough.
bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v)
            return true;
    return false;
}

// SDL's video side, started once for the process.
bool StartVideo()
{
    // call_once makes the first result stick: a failed start is reported once and never retried,
    // so every later Open returns null at once.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once,
                   []
                   {
                       ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
                       if (!ok)
                           std::fprintf(stderr, "d3d9: no window: %s\n", SDL_GetError());
                   });
    return ok;
}

} // namespace

std::unique_ptr<Window> Window::Open(HWND owner, uint32_t width, uint32_t height)
{
    if (!owner || !HasDisplay() || !StartVideo())
        return nullptr;
    char title[256] = {};
    // The SDL window takes the owner's title; the zeroed buffer keeps the title empty if nothing
    // is copied.
    win32::GetWindowTextA(owner, title, int(sizeof(title)));
    SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     int(width), int(height), SDL_WINDOW_SHOWN);
    if (!w)
    {
        std::fprintf(stderr, "d3d9: no window: %s\n", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<Window> window(new Window);
    window->owner_ = owner;
    window->window_ = w;
    // Its events reach the program whenever it looks at its messages.
    win32::detail::SetEventPump([raw = window.get()] { raw->Pump(); });
    return window;
}

Window::~Window()
{
    // Cleared before the window is destroyed so the win32 layer stops calling Pump on this object.
    win32::detail::SetEventPump(nullptr);
    SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
}

void Window::Resize(uint32_t width, uint32_t height)
{
    SDL_SetWindowSize(static_cast<SDL_Window*>(window_), int(width), int(height));
}

void Window::Show(const detail::Image& frame)
{
    auto* w = static_cast<SDL_Window*>(window_);
    SDL_Surface* surface = SDL_GetWindowSurface(w);
    if (surface && frame.format != D3DFMT_UNKNOWN)
    {
        SDL_Surface* source = nullptr;
        // Only 32-bit formats, read as XRGB8888 so any alpha byte is ignored, and R5G6B5 are
        // drawn; any other format leaves the window as it was, though events are still pumped.
        const uint32_t bits = FormatBitsPerPixel(frame.format);
        if (bits == 32)
            source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(frame.bytes.data()),
                                                        int(frame.width), int(frame.height), 32,
                                                        int(frame.pitch), SDL_PIXELFORMAT_XRGB8888);
        else if (frame.format == D3DFMT_R5G6B5)
            source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(frame.bytes.data()),
                                                        int(frame.width), int(frame.height), 16,
                                                        int(frame.pitch), SDL_PIXELFORMAT_RGB565);
        if (source)
        {
            // BlitScaled stretches the frame to the window's current size, so a back buffer of
            // another size still fills the window.
            SDL_BlitScaled(source, nullptr, surface, nullptr);
            SDL_FreeSurface(source);
            SDL_UpdateWindowSurface(w);
        }
    }
    Pump();
}

void Window::Pump()
{
    SDL_Event e;
    // Drains every queued event; SDL_QUIT and a window-close event both post one WM_CLOSE each.
    while (SDL_PollEvent(&e))
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            win32::PostMessageA(owner_, win32::WM_CLOSE, 0, 0);
}

} // namespace d3d9::vk
