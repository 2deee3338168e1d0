// Platform input devices: the device list, reads, the merge rule and the
// values GetValue answers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/Src/VeylithLite/FatalText.h"
#include "tests/Src/VeylithLite/InputFixture.h"

using namespace dinput;

namespace
{

using ControllerTest = InputFixture;

// Scans the live controller list by identifier. It returns null both when no entry matches and
// when the match is not a vyJoystick, because of the dynamic_cast. Most callers dereference the
// result at once; only the rescan test checks it for null.
vyJoystick* FindPad(const char* identifier)
{
    for (vyController* c : vyGetControllers().controllers)
        if (std::strcmp(c->identifier, identifier) == 0)
            return dynamic_cast<vyJoystick*>(c);
    return nullptr;
}

TEST_F(ControllerTest, TheListFollowsThePadPath)
{
    test::Attach(test::MakeGamePad(0x11, DI8DEVTYPE_GAMEPAD, u"Pad"));
    test::Attach(test::MakeGamePad(0x12, DI8DEVTYPE_1STPERSON, u"Wheel"));
    xinput::test::Connect(0, true);
    xinput::test::Connect(2, true);

    InitControllers(); // XInput: DirectInput pads are not listed
    std::vector<std::string> ids;
    for (vyController* c : list().controllers)
        ids.push_back(c->identifier);
    // The keyboard and mouse come first, then the XInput slots in slot order. Slot 1 is empty, so
    // slot 2 is third in the list, yet it keeps the name "{02}" and the display name "Controller
    // 3": the slot number plus one, not its list position.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[2], "{00}");
    EXPECT_EQ(ids[3], "{02}");
    EXPECT_EQ(list().keyboard->kind, 0u);
    EXPECT_EQ(list().mouse->kind, 1u);
    EXPECT_EQ(std::u16string(list().mouse->displayName), u"Keyboard");
    EXPECT_EQ(std::u16string(FindPad("{02}")->displayName), u"Controller 3");

    // In legacy mode the two DirectInput devices replace the XInput slots, still after the
    // keyboard and mouse. Each is named by its instance GUID in braces.
    SetLegacyInput(true);
    InitControllers();
    ids.clear();
    for (vyController* c : list().controllers)
        ids.push_back(c->identifier);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[2], "{00000011-1234-5678-0102-030405060711}");
    const vyJoystick* pad = FindPad(ids[2].c_str());
    EXPECT_EQ(pad->axisMask, 0x3Fu);
    EXPECT_EQ(pad->objects.Count(), 6 + 1 + 16);
    // Each pad gets one range per axis (six, matching the six bits of axisMask) and is claimed
    // exclusively. The keyboard is claimed non-exclusively.
    const test::Record r = test::GetRecord(pad->instance.guidInstance);
    EXPECT_EQ(r.cooperativeFlags, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    EXPECT_EQ(r.ranges.size(), 6u);
    EXPECT_TRUE(r.acquired);
    EXPECT_EQ(test::GetRecord(GUID_SysKeyboard).cooperativeFlags,
              DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
}

TEST_F(ControllerTest, ARescanAddsNewPadsAfterASecond)
{
    InitControllers();
    LoadControllerMappings();
    xinput::test::Connect(1, true);
    // The request alone does not rescan. The first Frame keeps only the keyboard and mouse, and
    // the flag stays set until a frame runs after the one-second gap.
    list().rescanRequested = true;
    Frame(); // the timer has only just started
    EXPECT_EQ(list().controllers.Count(), 2);
    win32::Sleep(1100);
    Frame();
    EXPECT_FALSE(list().rescanRequested);
    ASSERT_NE(FindPad("{01}"), nullptr);
    EXPECT_EQ(vyGetMappings().mappings.Count(), 2);
}

TEST_F(ControllerTest, FailuresOfTheDeviceLayerAreFatal)
{
    test::FailCreate(true);
    // rfind with position 0 can match only at index 0, so this checks that the fatal text starts
    // with the source file name.
    EXPECT_EQ(FatalText([] { InitControllers(); }).rfind("vyController.cpp (", 0), 0u);
    test::FailEnumerate(true);
    EXPECT_NE(FatalText([] { InitControllers(); }).find(": DXFAIL : DIERR_GENERIC"),
              std::string::npos);
}

TEST_F(ControllerTest, KeysMergeAltEnterAndIgnoreHeld)
{
    InitControllers();
    vyKeyboard& keyboard = *list().keyboard;
    // Each SetKey takes effect only on the next Frame, which is why a Frame follows every change
    // before GetValue is read.
    test::SetKey(0x9C, true); // keypad Enter reads as Return too
    Frame();
    EXPECT_EQ(keyboard.GetValue(1, 0x1C), 1.0f);
    test::SetKey(0x38, true); // with Left Alt both read up
    Frame();
    EXPECT_EQ(keyboard.GetValue(1, 0x1C), 0.0f);
    EXPECT_EQ(keyboard.GetValue(1, 0x9C), 0.0f);
    test::SetKey(0x38, false);
    test::SetKey(0x9C, false);

    test::SetKey(30, true);
    Frame();
    // IgnoreHeld marks keys that are down, leaving the stored byte at 0x82. Such a key reads 0
    // until it is released and pressed again, as the next steps show.
    keyboard.IgnoreHeld();
    Frame();
    EXPECT_EQ(keyboard.GetValue(1, 30), 0.0f); // held through IgnoreHeld
    EXPECT_EQ(keyboard.keys[30], 0x82);
    test::SetKey(30, false);
    Frame();
    test::SetKey(30, true);
    Frame();
    EXPECT_EQ(keyboard.GetValue(1, 30), 1.0f);
    // The mouse and a pad read keys through the keyboard; nothing else does.
    EXPECT_EQ(list().mouse->GetValue(1, 30), 1.0f);
    // Only type 1 with an index from 0 to 255 reads a key. Other types, index 256, index -1 and
    // the unknown type 9 all read 0.
    for (auto [type, index] : {std::pair{2, 0}, {3, 0}, {4, 0}, {1, 256}, {1, -1}, {9, 30}})
        EXPECT_EQ(keyboard.GetValue(type, index), 0.0f) << type << "," << index;

    // A lost keyboard is claimed again and reads as released.
    test::SetReadFailure(GUID_SysKeyboard, DIERR_INPUTLOST);
    Frame();
    EXPECT_EQ(keyboard.GetValue(1, 30), 0.0f);
    test::SetReadFailure(GUID_SysKeyboard, DI_OK);
    Frame(); // claimed again
    Frame();
    EXPECT_EQ(keyboard.GetValue(1, 30), 1.0f);
}

TEST_F(ControllerTest, MergeRule)
{
    struct Case
    {
        uint8_t stored, raw, merged;
    };
    // A raw release (0x00) always clears the byte. A raw press keeps any marked stored value such
    // as 0x82 or 0x83, and turns 0x00 into 0x80. This is why an ignored key stays ignored exactly
    // until it goes up.
    for (Case c : {Case{0x00, 0x80, 0x80}, Case{0x80, 0x80, 0x80}, Case{0x82, 0x80, 0x82},
                   Case{0x83, 0x80, 0x83}, Case{0x82, 0x00, 0x00}, Case{0x80, 0x00, 0x00}})
        EXPECT_EQ(vyMergeStateByte(c.stored, c.raw), c.merged);
}

TEST_F(ControllerTest, TypedCharacters)
{
    InitControllers();
    vyKeyboard& keyboard = *list().keyboard;
    EXPECT_EQ(keyboard.PopChar(), 0);
    keyboard.PushChar(0x4E2D); // not an 8-bit character: dropped, not cut to 0x2D
    keyboard.PushChar('a');
    // 'a' plus 39 'b' makes 40 pushes, but only 32 are kept and the first pop is still 'a'. So
    // pushes beyond 32 are dropped; the oldest characters are not overwritten.
    for (int i = 1; i < 40; ++i)
        keyboard.PushChar('b');
    EXPECT_EQ(keyboard.typed.Count(), 32);
    EXPECT_EQ(keyboard.PopChar(), 'a');
    EXPECT_EQ(keyboard.PopChar(), 'b');
}

TEST_F(ControllerTest, MouseWheelButtonsAndClientArea)
{
    InitControllers();
    vyMouse& mouse = *list().mouse;
    struct Case
    {
        int32_t z;
        int32_t index;
        float value;
    };
    // Each frame's wheel movement is divided by 256: 120 gives 0.46875, 240 gives 0.9375 and 128
    // gives 0.5. Upward movement reads on index 5, downward on index 4, and the opposite index
    // reads 0.
    for (Case c : {Case{120, 5, 0.46875f}, Case{240, 5, 0.9375f}, Case{-120, 4, 0.46875f},
                   Case{120, 4, 0.0f}, Case{128, 5, 0.5f}})
    {
        test::MoveMouse(0, 0, c.z);
        Frame();
        EXPECT_EQ(mouse.GetValue(2, c.index), c.value) << c.z;
    }
    // Both pairs differ by 120, yet they give -1 and 0. So the steps depend on the totals
    // themselves, not only on their difference.
    mouse.previousWheelTotal = 240;
    mouse.wheelTotal = 360;
    EXPECT_EQ(mouse.GetWheelSteps(), -1);
    mouse.previousWheelTotal = 0;
    mouse.wheelTotal = 120;
    EXPECT_EQ(mouse.GetWheelSteps(), 0);

    test::SetMouseButton(2, true);
    Frame();
    EXPECT_EQ(mouse.GetValue(3, 2), 1.0f);
    win32::SetCursorPos(99, 100); // outside the client area: state cleared
    Frame();
    EXPECT_EQ(mouse.GetValue(3, 2), 0.0f);
    EXPECT_EQ(mouse.GetValue(3, 8), 0.0f);
    EXPECT_EQ(mouse.GetValue(2, 6), 0.0f);

    // The extended format refused: the basic one with four buttons.
    test::RefuseDataFormatSize(20);
    InitControllers();
    EXPECT_EQ(list().mouse->dataSize, 16u);
}

TEST_F(ControllerTest, CursorEdges)
{
    InitControllers();
    struct Case
    {
        int x, y;
        float gx, gy;
    };
    // The client area starts at (100, 50). Its left edge (x 99), its top edge (y 49) and x 1280
    // all give -1, -1, while a y offset of 720 still maps to 720.
    for (Case c : {Case{100, 50, 0, 0}, Case{100 + 1279, 50 + 720, 1279, 720},
                   Case{100 + 1280, 60, -1, -1}, Case{99, 60, -1, -1}, Case{200, 49, -1, -1}})
    {
        win32::SetCursorPos(c.x, c.y);
        const vyPoint p = vyMouse::GetCursorPosition();
        EXPECT_EQ(p.x, c.gx) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.gy) << c.x << "," << c.y;
    }
    win32::SetCursorPos(740, 410);
    EXPECT_EQ(vyMouse::GetCursorPixelPosition().x, 640.0f);
    win32::SetForegroundWindow(nullptr); // another program in front
    EXPECT_EQ(vyMouse::GetCursorPosition().x, -1.0f);
    win32::SetForegroundWindow(record.window);

    // Full screen scales the viewport; an empty viewport is off the picture.
    vyVideoCard& video = *vyGetPlatform().video;
    video.settings.fullScreen = true;
    video.monitorInfo.rcMonitor = {0, 0, 1920, 1080};
    // The viewport reads as x, y, width, height mapped onto 1280 by 720. With x = (960 - 0) / 1920
    // * 1280 = 640 and y = (540 - 60) / 960 * 720 = 360, the cursor lands at (640, 360).
    const float viewport[4] = {0, 60, 1920, 960};
    std::copy(viewport, viewport + 4, video.viewport);
    win32::SetCursorPos(960, 540);
    EXPECT_EQ(vyMouse::GetCursorPosition().x, 640.0f);
    EXPECT_EQ(vyMouse::GetCursorPosition().y, 360.0f);
    std::fill(video.viewport, video.viewport + 4, 0.0f);
    EXPECT_EQ(vyMouse::GetCursorPosition().x, -1.0f);
    video.settings.fullScreen = false;

    // A window with an empty client area.
    win32::HWND empty = win32::CreateWindowExA(0, "Morvane3", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                               nullptr, nullptr);
    win32::HWND game = record.window;
    // The fixture's window is swapped for the empty one and restored afterwards, so later steps
    // see the game window again.
    record.window = empty;
    win32::SetForegroundWindow(empty);
    EXPECT_EQ(vyMouse::GetCursorPosition().x, -1.0f);
    EXPECT_EQ(vyMouse::GetCursorPixelPosition().x, -1.0f);
    record.window = game;
    win32::DestroyWindow(empty);
}

TEST_F(ControllerTest, PadValues)
{
    SetLegacyInput(true);
    const GUID id = test::Attach(test::MakeGamePad(0x21, DI8DEVTYPE_JOYSTICK, u"Stick"));
    InitControllers();
    vyJoystick& pad = *FindPad("{00000021-1234-5678-0102-030405060721}");

    struct Axis
    {
        float travel;
        int32_t index;
        float value;
    };
    // Raw values are centred on 32768. X splits into index 0 for negative travel and index 1 for
    // positive travel. Travel of 0.23 still reads 0, while 0.3 reads 0.125.
    for (Axis a : {Axis{0.3f, 1, 0.125f}, Axis{0.23f, 1, 0.0f}, Axis{-0.3f, 0, 0.125f},
                   Axis{-0.3f, 1, 0.0f}, Axis{1.0f, 1, 1.0f}})
    {
        test::SetAxis(id, DIJOFS_X, LONG(32768 + std::lround(a.travel * 32768)));
        Frame();
        EXPECT_NEAR(pad.GetValue(2, a.index), a.value, 1e-4) << a.travel;
    }
    struct Pov
    {
        DWORD angle;
        float up, down, left, right;
    };
    // POV directions read as 1, 2, 4 and 8 (up, down, left, right), not 1.0. The diagonals 4500
    // and 13500 read only up and only down. Both 0xFFFFFFFF and 0xFFFF read as centred.
    for (Pov p : {Pov{4500, 1, 0, 0, 0}, Pov{9000, 0, 0, 0, 8}, Pov{13500, 0, 2, 0, 0},
                  Pov{27000, 0, 0, 4, 0}, Pov{0xFFFFFFFFu, 0, 0, 0, 0}, Pov{0xFFFF, 0, 0, 0, 0}})
    {
        test::SetPov(id, 0, p.angle);
        Frame();
        EXPECT_EQ(pad.GetValue(4, 0), p.up) << p.angle;
        EXPECT_EQ(pad.GetValue(4, 1), p.down) << p.angle;
        EXPECT_EQ(pad.GetValue(4, 2), p.left) << p.angle;
        EXPECT_EQ(pad.GetValue(4, 3), p.right) << p.angle;
    }
    test::SetButton(id, 3, true);
    Frame();
    // A DirectInput button reads its raw byte, 128, where keys and XInput buttons read 1.0.
    EXPECT_EQ(pad.GetValue(3, 3), 128.0f);
    for (auto [type, index] : {std::pair{2, 12}, {2, -1}, {3, 32}, {4, 16}, {4, -1}})
        EXPECT_EQ(pad.GetValue(type, index), 0.0f) << type << "," << index;

    // A lost pad claims its device again and keeps its last state.
    test::SetReadFailure(id, DIERR_INPUTLOST);
    Frame();
    test::SetReadFailure(id, DI_OK);
    Frame();
    EXPECT_EQ(pad.GetValue(3, 3), 128.0f);
}

TEST_F(ControllerTest, XInputPadValues)
{
    xinput::test::Connect(0, true);
    InitControllers();
    vyJoystick& pad = *FindPad("{00}");
    xinput::XINPUT_GAMEPAD g;
    g.sThumbLX = int16_t(std::lround(0.3 * 32768));
    g.sThumbLY = 32767;
    g.sThumbRX = -32768;
    g.bLeftTrigger = 128;
    g.wButtons = xinput::XINPUT_GAMEPAD_B | xinput::XINPUT_GAMEPAD_DPAD_LEFT;
    xinput::test::SetPad(0, g);
    Frame();
    // XInput sticks go through the same scaling as DirectInput axes: 0.3 of travel reads 0.125 on
    // index 1. The D-pad maps onto POV values, so left reads 4 on index 2.
    EXPECT_NEAR(pad.GetValue(2, 1), 0.125f, 1e-4);
    EXPECT_EQ(pad.GetValue(2, 0), 0.0f);
    EXPECT_NEAR(pad.GetValue(2, 2), 1.0f, 1e-4);   // up
    EXPECT_EQ(pad.GetValue(2, 6), 1.0f);           // right stick left
    EXPECT_NEAR(pad.GetValue(2, 5), 0.995f, 1e-3); // left trigger, half its travel
    EXPECT_EQ(pad.GetValue(3, 1), 1.0f);
    EXPECT_EQ(pad.GetValue(3, 0), 0.0f);
    EXPECT_EQ(pad.GetValue(3, 10), 0.0f);
    EXPECT_EQ(pad.GetValue(4, 2), 4.0f);
    EXPECT_EQ(pad.GetValue(4, 6), 0.0f); // there is one POV
    xinput::test::Connect(0, false);     // unplugged: idle
    Frame();
    EXPECT_EQ(pad.GetValue(3, 1), 0.0f);
}

} // namespace
