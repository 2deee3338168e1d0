#pragma once
// The one top-level window the game draws into: its description, the window
// class (a class whose window exists already refuses a second copy of the
// game), creation, the window procedure and the activity test that gates
// the game's update.
#include <cstdint>
#include <string>

#include "sdk/win32/win32_window.h"

// The program title: the window caption, the fatal-error caption and the
// name of the single-instance lock.
inline constexpr const char* kGameTitle = "Morvane 3";
inline constexpr const char* kGameWindowClass = "Morvane3";
inline constexpr const char* kGameMenuName = "IDR_MENU";
inline constexpr uintptr_t kGameIconResource = 101;
// Visible, caption, system menu, minimise box.
inline constexpr win32::LONG kGameWindowStyle = 0x10CA0000;
// The caption bits a framed window has and a full-screen one lacks.
inline constexpr win32::LONG kCaptionBits = 0x00CA0000;
// The distance above its final place a new window starts at.
inline constexpr int kHiddenStartOffset = 1000000;

struct GameWindowDesc
{
    // Caption "WindowCaption", class "WindowClass", the standard style, both
    // size pairs from the "Width" and "Height" settings, the default position.
    GameWindowDesc();

    std::string kCaption;
    std::string kClassName;
    win32::LONG lStyle;
    int32_t iWidth;
    int32_t iHeight;
    int32_t iWidth2;
    int32_t iHeight2;
    int32_t iX;
    int32_t iY;
};

class CGameWindow
{
public:
    CGameWindow() = default;
    // Destroys the window when there is one.
    ~CGameWindow();
    CGameWindow(const CGameWindow&) = delete;
    CGameWindow& operator=(const CGameWindow&) = delete;

    // Registers the class, creates, shows and focuses the window (a million
    // pixels above its final place: the renderer creation places it) and
    // gives it to the platform library. False when a window of the class
    // exists already or the system refuses.
    bool Create(const GameWindowDesc& kDesc);
    // The window is the active one and is not minimised.
    bool IsActive() const;

    win32::HWND GetHandle() const { return m_hWindow; }
    const GameWindowDesc& GetDesc() const { return m_kDesc; }

private:
    win32::HWND m_hWindow = nullptr;
    GameWindowDesc m_kDesc;
    bool m_bRegistered = false;
};

// False when a top-level window of the class exists already or the class
// cannot be registered.
bool RegisterGameWindowClass(const char* pcClassName);

win32::LRESULT GameWindowProc(win32::HWND hWindow, win32::UINT uiMessage, win32::WPARAM wParam,
                              win32::LPARAM lParam);
