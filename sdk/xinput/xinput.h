#pragma once
// XInput stand-in: four pad users whose connection and state tests set.
// Nothing vibrates: the game never asks for it.
#include <cstdint>

#include "sdk/win32/win32_base.h"

namespace xinput
{

using win32::DWORD;

inline constexpr DWORD XUSER_MAX_COUNT = 4;
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_BAD_ARGUMENTS = 160;

inline constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
inline constexpr uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
inline constexpr uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
inline constexpr uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
inline constexpr uint16_t XINPUT_GAMEPAD_START = 0x0010;
inline constexpr uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
inline constexpr uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
inline constexpr uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
inline constexpr uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
inline constexpr uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
inline constexpr uint16_t XINPUT_GAMEPAD_A = 0x1000;
inline constexpr uint16_t XINPUT_GAMEPAD_B = 0x2000;
inline constexpr uint16_t XINPUT_GAMEPAD_X = 0x4000;
inline constexpr uint16_t XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD
{
    uint16_t wButtons = 0;
    uint8_t bLeftTrigger = 0;
    uint8_t bRightTrigger = 0;
    int16_t sThumbLX = 0;
    int16_t sThumbLY = 0;
    int16_t sThumbRX = 0;
    int16_t sThumbRY = 0;
};

struct XINPUT_STATE
{
    DWORD dwPacketNumber = 0;
    XINPUT_GAMEPAD Gamepad;
};

// ERROR_SUCCESS with the pad's state for a connected user 0-3;
// ERROR_DEVICE_NOT_CONNECTED (state untouched) otherwise.
DWORD XInputGetState(DWORD user, XINPUT_STATE* state);

namespace test
{
// Connects or disconnects a user; a new connection starts idle.
void Connect(DWORD user, bool connected);
// Sets a connected user's pad; the packet number moves on.
void SetPad(DWORD user, const XINPUT_GAMEPAD& pad);
// Every user disconnected.
void Reset();
} // namespace test

} // namespace xinput
