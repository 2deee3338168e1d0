// The input layer, key repeat and the engine input library over the
// DirectInput stand-in.
#include "Src/InputSystem.h"

#include <gtest/gtest.h>

#include "sdk/win32/win32_shell.h"
#include "tests/Src/VeylithLite/FatalText.h"
#include "tests/Src/VeylithLite/InputFixture.h"

using namespace dinput;

namespace
{

// Returns the most recent message box, or an empty record when none was shown, so the find()
// checks below fail instead of reading from an empty list.
win32::test::MessageBoxRecord LastBox()
{
    const auto boxes = win32::test::MessageBoxes();
    return boxes.empty() ? win32::test::MessageBoxRecord{} : boxes.back();
}

class InputLayerTest : public InputFixture
{
protected:
    // Gives the layer DI8 parameters with the fixture's window and gamePadFlags cleared; Start and
    // the failure test both use them.
    void SetUp() override
    {
        InputFixture::SetUp();
        win32::test::ClearMessageBoxes();
        params.instance = reinterpret_cast<win32::HINSTANCE>(0x400000);
        params.window = record.window;
        params.gamePadFlags = 0;
    }
    void TearDown() override
    {
        win32::test::ClearMessageBoxes();
        InputFixture::TearDown();
    }
    // Devices, mappings and the layer as the program starts them.
    void Start()
    {
        // Same order as the program: controllers are created before their mappings are loaded, and
        // the layer comes last with value 80, which the first test reads back.
        InitControllers();
        LoadControllerMappings();
        ASSERT_TRUE(layer.Init(&params, 80));
    }
    void Step()
    {
        UpdateControllers();
        layer.Update();
    }
    ControllerInput& Input(uint32_t n) { return *vyGetMappings().current->inputs[int32_t(n)]; }

    NiDI8InputSystem::DI8CreateParams params;
    InputSystem layer;
};

TEST_F(InputLayerTest, KeysBecomeButtonBitsAndPressedEdges)
{
    Start();
    EXPECT_EQ(layer.value, 80u);
    // Raw stick values run -100..100 and stickScale turns them into -1..1: raw 100 times 0.01
    // gives the 1.0 read below.
    EXPECT_FLOAT_EQ(layer.stickScale, 0.01f);
    test::SetKey(28, true); // Return: Confirm
    test::SetKey(32, true); // D: Move Right
    Step();
    EXPECT_EQ(layer.buttons, uint32_t(INPUT_CONFIRM | INPUT_STICK1_RIGHT));
    EXPECT_EQ(layer.pressed, layer.buttons);
    int32_t x, y;
    layer.GetStick1Raw(0, &x, &y);
    EXPECT_EQ(x, 100);
    float fx, fy;
    layer.GetStick1(5, &fx, &fy); // the player is not consulted
    EXPECT_FLOAT_EQ(fx, 1.0f);
    Step();
    EXPECT_EQ(layer.pressed, 0u); // held: pressed only on its first frame
    test::SetKey(30, true);       // A too: Move Left and Right cancel
    Step();
    layer.GetStick1Raw(0, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(layer.buttons & (INPUT_STICK1_LEFT | INPUT_STICK1_RIGHT), 0u);
    // Releasing Return for one frame and pressing it again gives a fresh edge for Confirm only,
    // since D and A stayed held throughout.
    test::SetKey(28, false);
    Step();
    test::SetKey(28, true);
    Step();
    EXPECT_EQ(layer.pressed, uint32_t(INPUT_CONFIRM));

    test::SetMouseButton(2, true);
    Step();
    EXPECT_TRUE(layer.buttons & INPUT_MOUSE_MIDDLE);
    // Once the cursor leaves the client area, mouse buttons drop out of the bits even though the
    // middle button is still down.
    win32::SetCursorPos(50, 50); // outside the client area
    Step();
    EXPECT_FALSE(layer.buttons & INPUT_MOUSE_MIDDLE);
}

TEST_F(InputLayerTest, SmallStickValues)
{
    Start();
    // "Move Right" on the wheel, scaled so that one notch step gives the value.
    Input(7).bindings[0] = InputBinding{VY_CONTROL_HALF_AXIS, 5};
    struct Case
    {
        float scale; // value = scale / 256
        int32_t x;
        uint32_t bit;
    };
    // One notch gives scale/256: 0.004, 0.01 and 1.0. Times 100 that is 0.4, 1 and 100, so the
    // first falls to x 0 and sets no bit, while even x 1 sets Move Right.
    for (Case c : {Case{1.024f, 0, 0}, Case{2.56f, 1, INPUT_STICK1_RIGHT},
                   Case{256.0f, 100, INPUT_STICK1_RIGHT}})
    {
        vyGetControllers().mouse->axisScale = c.scale;
        test::MoveMouse(0, 0, 1);
        Step();
        int32_t x, y;
        layer.GetStick1Raw(0, &x, &y);
        EXPECT_EQ(x, c.x) << c.scale;
        EXPECT_EQ(layer.buttons & INPUT_STICK1_RIGHT, c.bit) << c.scale;
    }
}

TEST_F(InputLayerTest, InitFailuresStopTheProgram)
{
    InitControllers();
    // A null parameter block gives empty text from FatalText; the message and its caption are read
    // from the box instead.
    EXPECT_EQ(FatalText([&] { layer.Init(nullptr, 80); }), "");
    EXPECT_NE(LastBox().text.find("Pointer is NULL"), std::string::npos);
    EXPECT_EQ(LastBox().caption, "WARNING!!");
    // Base-class parameters, not the DI8 kind, make creation itself fail.
    NiInputSystem::CreateParams plain;
    FatalText([&] { layer.Init(&plain, 80); });
    EXPECT_NE(LastBox().text.find("InputSystem: Creation failed"), std::string::npos);
    // With the system mouse gone, creation succeeds but opening the mouse fails.
    test::Detach(GUID_SysMouse);
    FatalText([&] { layer.Init(&params, 80); });
    EXPECT_NE(LastBox().text.find("InputSystem: OpenMouse() failed"), std::string::npos);
}

TEST(InputRepeat, FiresOnFrames1_12_15_18)
{
    struct Case
    {
        uint16_t first, interval;
        std::vector<int> frames;
    };
    // Delay 10 and interval 2 give a fire on the first held frame, ten quiet frames, then one fire
    // every third frame: 1, 12, 15, 18. Zero delays fire on every frame.
    for (const Case& c : {Case{10, 2, {1, 12, 15, 18}}, Case{0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}})
    {
        InputRepeatButton repeat;
        repeat.Init(0x10001, c.first, c.interval);
        std::vector<int> fired;
        for (int frame = 1; frame <= 20; ++frame)
        {
            repeat.Update(frame % 2 ? 0x1 : 0x10000); // either bit holds it
            if (repeat.Fires())
                fired.push_back(frame);
        }
        fired.resize(std::min(fired.size(), c.frames.size()));
        EXPECT_EQ(fired, c.frames) << c.first;
        repeat.Update(0);
        EXPECT_FALSE(repeat.Fires());
        repeat.Update(1);
        EXPECT_TRUE(repeat.Fires()); // released for one frame: starts over
    }
    InputRepeatButton times;
    const uint16_t pair[2] = {10, 2};
    times.Init(1, 0, 0);
    // SetTimes takes the first delay and the interval from a two-element array, in that order.
    times.SetTimes(pair);
    EXPECT_EQ(times.firstDelay, 10);
    EXPECT_EQ(times.interval, 2);
}

// ------------------------------------------------------------ engine library

class EngineInputTest : public InputLayerTest
{
};

TEST_F(EngineInputTest, DefaultFlagsCreateButNeverClaimTheDevices)
{
    // Keyboard flags 0 and mouse flags 8 let the devices be created, but their setup fails, so
    // neither is acquired.
    params.keyboardFlags = 0;
    params.mouseFlags = 8;
    NiInputSystemPtr system = NiInputSystem::Create(&params);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->CheckEnumerationStatus(), 0u);
    EXPECT_EQ(system->CheckEnumerationStatus(), NIIERR_ENUM_NOTCOMPLETE);
    NiInputMouse* mouse = system->OpenMouse();
    NiInputKeyboard* keyboard = system->OpenKeyboard();
    ASSERT_TRUE(mouse && keyboard);
    EXPECT_EQ(mouse->GetLastError(), NIIERR_DEVICE_SETUP_FAILED);
    EXPECT_EQ(keyboard->GetLastError(), NIIERR_DEVICE_SETUP_FAILED);
    EXPECT_FALSE(test::GetRecord(GUID_SysMouse).acquired);
    // A second open returns the same mouse object rather than a new one.
    EXPECT_EQ(system->OpenMouse(), mouse);
    EXPECT_TRUE(NiIsKindOf(NiInputMouse, mouse));
    EXPECT_TRUE(NiIsExactKindOf(NiInputDI8Mouse, mouse));
    // An unknown device type gives nullptr and records NIIERR_INVALID_DEVICE on the system.
    EXPECT_EQ(system->OpenByType(7, 0, 0), nullptr);
    EXPECT_EQ(system->GetLastError(), NIIERR_INVALID_DEVICE);
}

TEST_F(EngineInputTest, PadsTakeTheEightSlots)
{
    // Nine pads alternate gamepad and joystick types; both kinds take slots, so the ninth finds
    // none free.
    for (uint32_t i = 0; i < 9; ++i)
        test::Attach(
            test::MakeGamePad(0x40 + i, i % 2 ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK, u"Pad"));
    NiInputSystemPtr system = NiInputSystem::Create(&params);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->GetLastError(), NIIERR_NO_FREE_SLOT); // the ninth pad
    for (uint32_t slot = 0; slot < 8; ++slot)
        ASSERT_NE(system->GetGamePad(slot), nullptr) << slot;
    // An out-of-range first argument of 9 gives slot 0's pad; a valid one returns that slot's pad.
    EXPECT_EQ(system->OpenGamePad(9, 0), system->GetGamePad(0));
    EXPECT_EQ(system->OpenGamePad(3, 0), system->GetGamePad(3));
    // MakeGamePad with the same first argument yields the first pad's instance whatever type and
    // name are given, so this reads that pad's record.
    const test::Record r = test::GetRecord(test::MakeGamePad(0x40, 0, u"").instance);
    ASSERT_EQ(r.actionMapsSet.size(), 1u);
    EXPECT_EQ(r.actionMapsSet[0], "NiInput Default");
    EXPECT_EQ(r.deadZone, 2500);
    EXPECT_STREQ(static_cast<NiDI8InputSystem*>(system.data())->GetActionName(8),
                 "D-Pad (LUP/DOWN/LEFT/RIGHT)");
}

TEST_F(EngineInputTest, KeyCodesAxesAndMotors)
{
    struct Key
    {
        uint32_t directInput, engine;
    };
    // Codes up to 83 keep their value; later ones are packed closer, so 0x56 becomes 84, and codes
    // without an engine key, such as 0x54 and 0xFF, give 0.
    for (Key k : {Key{1, 1}, Key{83, 83}, Key{0x56, 84}, Key{0x9D, 107}, Key{0xB8, 118},
                  Key{0xD0, 126}, Key{0xDB, 130}, Key{0xED, 144}, Key{0x54, 0}, Key{0xFF, 0}})
        EXPECT_EQ(NiInputDI8Keyboard::EngineKeyCode(k.directInput), k.engine) << k.directInput;

    NiInputAxis axis;
    axis.rawLow = -100;
    axis.rawHigh = 100;
    axis.valueLow = -100;
    axis.valueHigh = 100;
    struct Axis
    {
        int32_t raw, value;
    };
    // f = 0.5 at the middle, 0.625 at raw 40 (t = 0.7), 0.5 inside the dead zone.
    EXPECT_FLOAT_EQ(NiInputAxis::Fraction(0.5f, 0.2f), 0.5f);
    EXPECT_FLOAT_EQ(NiInputAxis::Fraction(0.7f, 0.2f), 0.625f);
    EXPECT_FLOAT_EQ(NiInputAxis::Fraction(0.55f, 0.2f), 0.5f);
    // t 0.2 lies 0.2 below the 0.4..0.6 band left by a 0.2 dead zone, and 0.2/0.4 of the lower
    // half gives f 0.25.
    EXPECT_FLOAT_EQ(NiInputAxis::Fraction(0.2f, 0.2f), 0.25f);
    // Value is low plus f times the range. Raw -70 is t 0.15, f 0.1875, value -62.5, stored as
    // -63; raw 10 is t 0.55, inside the band, so 0.
    for (Axis a : {Axis{0, 0}, Axis{10, 0}, Axis{100, 100}, Axis{-100, -100}, Axis{-70, -63}})
    {
        axis.Update(a.raw, 0.2f, false);
        EXPECT_EQ(axis.value, a.value) << a.raw;
    }
    // With mirroring, raw 100 yields -100, while lastValue and lastRaw keep the previous frame's
    // -63 and -70.
    axis.Update(100, 0.2f, true); // mirrored
    EXPECT_EQ(axis.value, -100);
    EXPECT_EQ(axis.lastValue, -63);
    EXPECT_EQ(axis.lastRaw, -70);

    test::Attach(test::MakeGamePad(0x50, DI8DEVTYPE_GAMEPAD, u"Pad"));
    NiInputSystemPtr system = NiInputSystem::Create(&params);
    NiInputGamePad* pad = system->GetGamePad(0);
    ASSERT_NE(pad, nullptr);
    // The pad exposes no motors, and SetMotorLevel returns 0 for it.
    EXPECT_EQ(pad->GetMotorCount(), 0u);
    EXPECT_EQ(pad->SetMotorLevel(0, 0.7f, true), 0u);
}

TEST_F(EngineInputTest, DeviceReads)
{
    params.keyboardFlags = 0x80000000u | 0x10000000u;
    params.mouseFlags = 0x80000000u | 0x10000000u;
    const GUID padId = test::Attach(test::MakeGamePad(0x60, DI8DEVTYPE_GAMEPAD, u"Pad"));
    NiInputSystemPtr system = NiInputSystem::Create(&params);
    NiInputKeyboard* keyboard = system->OpenKeyboard();
    NiInputMouse* mouse = system->OpenMouse();
    NiInputGamePad* pad = system->GetGamePad(0);
    ASSERT_TRUE(keyboard && mouse && pad);
    EXPECT_EQ(keyboard->GetLastError(), 0u);

    test::PushData(GUID_SysKeyboard, 0xB8, 0x80); // right Alt
    test::PushData(GUID_SysKeyboard, 0x3A, 0x80); // caps lock
    // Two buffered X moves within one read add up to 12; the second mouse button's 0x80 reads back
    // as 255.
    test::PushData(GUID_SysMouse, DIMOFS_X, 5);
    test::PushData(GUID_SysMouse, DIMOFS_X, 7);
    test::PushData(GUID_SysMouse, DIMOFS_BUTTON0 + 1, 0x80);
    EXPECT_EQ(system->ReadAllDevices(), 0u);
    // Right Alt is DirectInput 0xB8, engine key 118, and it also sets KMOD_RMENU.
    EXPECT_TRUE(keyboard->KeyIsDown(118));
    EXPECT_EQ(keyboard->GetModifiers(),
              uint32_t(NiInputKeyboard::KMOD_RMENU | NiInputKeyboard::KMOD_CAPS_LOCK));
    EXPECT_TRUE(keyboard->GetCapsLock());
    EXPECT_EQ(mouse->GetAxis(0).value, 12);
    EXPECT_EQ(mouse->GetButton(1).value, 255u);
    EXPECT_EQ(mouse->GetModifiers(), uint32_t(0x8 | 0x100) << 8);

    // A lost mouse makes the whole read return NIIERR_DEVICELOST; a lost pad instead shows on the
    // pad itself, with status LOST.
    test::SetReadFailure(GUID_SysMouse, DIERR_INPUTLOST);
    EXPECT_EQ(system->ReadAllDevices(), NIIERR_DEVICELOST);
    test::SetReadFailure(GUID_SysMouse, DI_OK);
    test::SetReadFailure(padId, DIERR_INPUTLOST);
    system->ReadAllDevices();
    EXPECT_EQ(pad->GetLastError(), NIIERR_GAMEPAD_LOST);
    EXPECT_EQ(pad->GetStatus(), NiInputDevice::LOST);
}

} // namespace
