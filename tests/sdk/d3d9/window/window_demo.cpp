// A small program of ours that does what the game does with its window:
// makes it through the Win32 stand-in, draws and presents frames, and runs
// its message loop until the window is closed.
//   window_demo run <frames>   draws <frames> frames, then waits (20 s at
//                              most) for the close; exit 0 on a clean close
//   window_demo close <title>  asks the window of that title to close, as a
//                              person clicking its close button does
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "sdk/win32/win32_window_system.h"

// The X client side of the close request (last: its macros are short names).
#include <X11/Xlib.h>

namespace
{

constexpr const char* kTitle = "Stand-in window check";

bool g_closed = false;

win32::LRESULT Procedure(win32::HWND window, win32::UINT message, win32::WPARAM, win32::LPARAM)
{
    if (message == win32::WM_CLOSE)
    {
        g_closed = true;
        win32::DestroyWindow(window);
        win32::PostQuitMessage(0);
    }
    return 0;
}

struct Vertex
{
    float x, y, z, rhw;
    d3d9::D3DCOLOR colour;
};

int Run(int frames)
{
    win32::RegisterClassProcA("StandInWindowCheck", Procedure);
    win32::HWND window = win32::CreateWindowExA(0, "StandInWindowCheck", kTitle,
                                                win32::WS_OVERLAPPEDWINDOW | win32::WS_VISIBLE, 0,
                                                0, 160, 120, nullptr, nullptr, nullptr, nullptr);
    d3d9::IDirect3D9* d3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    d3d9::D3DPRESENT_PARAMETERS p;
    p.BackBufferWidth = 160;
    p.BackBufferHeight = 120;
    p.BackBufferFormat = d3d9::D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = 1;
    d3d9::IDirect3DDevice9* device = nullptr;
    if (d3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, window,
                          d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) != d3d9::D3D_OK)
        return 3;
    d3d->Release();
    device->SetRenderState(d3d9::D3DRS_LIGHTING, 0);
    device->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_NONE);
    device->SetFVF(d3d9::D3DFVF_XYZRHW | d3d9::D3DFVF_DIFFUSE);
    for (int f = 1; f <= frames; ++f)
    {
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, d3d9::D3DCOLOR_ARGB(255, 20 * f, 40, 90),
                      1, 0);
        const float x = float(10 * f);
        const Vertex v[3] = {{x, 10, 0.5f, 1, 0xFFFF4000},
                             {x + 90, 30, 0.5f, 1, 0xFF40FF00},
                             {x + 20, 110, 0.5f, 1, 0xFF0040FF}};
        device->BeginScene();
        device->DrawPrimitiveUP(d3d9::D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex));
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    std::printf("presented %d\n", frames);
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    win32::MSG msg;
    bool quit = false;
    while (!quit && std::chrono::steady_clock::now() < end)
    {
        while (win32::PeekMessageA(&msg, nullptr, 0, 0, win32::PM_REMOVE))
        {
            if (msg.message == win32::WM_QUIT)
                quit = true;
            win32::DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    device->Release();
    // What the driver holds for the process goes too (as the tests do).
    d3d9::test::ShutDownVulkan();
    return quit && g_closed ? 0 : 2;
}

// Sends the window manager's close request to the window of that title.
int Close(const char* title)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 4;
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, root, &root, &parent, &children, &count);
    int result = 5;
    for (unsigned i = 0; i < count; ++i)
    {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name && std::strcmp(name, title) == 0)
        {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = children[i];
            e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", True);
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &e);
            XFlush(display);
            result = 0;
        }
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "run") == 0)
        return Run(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "close") == 0)
        return Close(argv[2]);
    std::fprintf(stderr, "usage: window_demo run <frames> | close <title>\n");
    return 1;
}
