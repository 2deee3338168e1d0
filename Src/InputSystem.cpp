/*
 * Builds the game's per-frame input state from the engine's current controller mapping and mouse.
 * Init creates the engine input system through NiInputSystem::Create, opens its mouse and
 * keyboard, and allocates one stick row and one previous-button word for its single player. Any
 * setup error goes to Fail, which ends the program. Update must run once per frame: it folds the
 * mapping's pressed inputs, stick directions and mouse buttons into the button word and derives
 * the newly pressed bits. The stick getters then scale the stored integer sticks, while
 * InputRepeatButton turns a button word into timed repeat pulses on its own countdown.
 */
#include "Src/InputSystem.h"

#include <cmath>
#include <cstdio>

#include "Src/VeylithLite/vyControllerMapping.h"
#include "Src/VeylithLite/vySystem.h"
#include "sdk/win32/win32_shell.h"

namespace
{
// Only the name shown in Fail's warning text, ahead of the line number.
constexpr const char* kSourceFile = "InputSystem.cpp";

// Game inputs and the bits they set when pressed.
const struct
{
    uint32_t input;
    uint32_t bit;
} kButtons[] = {
    {0, INPUT_UP},
    {1, INPUT_DOWN},
    {2, INPUT_LEFT},
    {3, INPUT_RIGHT},
    {18, INPUT_DRAW_WEAPON},
    {20, INPUT_APOLOGIZE},
    {19, INPUT_GUARD},
    {21, INPUT_CHANGE_TARGET},
    {12, INPUT_STRONG_ATTACK},
    {13, INPUT_CONFIRM},
    {14, INPUT_WEAK_ATTACK},
    {15, INPUT_JUMP},
    {22, INPUT_MAP_SHORTCUT},
    {16, INPUT_PAUSE},
    {17, INPUT_REVERSE_BLADE},
    {23, INPUT_WALK_TOGGLE},
};

// The value of one mapping input, or 0 when there is no mapping or the index is at or past the
// mapping's input count, so callers need no range checks.
float InputValue(ControllerMapping* mapping, uint32_t input)
{
    return mapping && int32_t(input) < mapping->inputs.Count()
               ? mapping->inputs[int32_t(input)]->value
               : 0.0f;
}

// One stick axis from two opposing inputs: `first` pulls negative, `second` positive, scaled by
// 100 and truncated toward zero. With first 0.3 and second 0.8 the result is trunc(50.0) = 50;
// when neither input is above 0 the axis is 0.
int32_t Stick(ControllerMapping* mapping, uint32_t first, uint32_t second)
{
    const float a = InputValue(mapping, first);
    const float b = InputValue(mapping, second);
    if (a <= 0.0f && b <= 0.0f)
        return 0;
    return int32_t(std::trunc((b - a) * 100.0f));
}
} // namespace

// Dropping the counted pointer ends this layer's hold on the engine input system; the two arrays
// come from Init.
InputSystem::~InputSystem()
{
    engineInput = nullptr;
    delete[] sticks;
    delete[] previousButtons;
}

// Formats the source file, line and message into the warning box, then ends the program through
// vyFatalError; snprintf cuts text beyond 511 characters.
void InputSystem::Fail(int line, const char* message)
{
    char text[512];
    std::snprintf(text, sizeof(text), "%sファイルの%d行\n%s", kSourceFile, line, message);
    win32::MessageBoxA(nullptr, text, "WARNING!!", win32::MB_OK);
    vyFatalError("%s", "");
}

// `givenValue` is only stored in `value`. Each check calls Fail, which does not return, so every
// later step runs only after the earlier ones succeeded.
bool InputSystem::Init(NiInputSystem::CreateParams* params, uint32_t givenValue)
{
    if (!params)
        Fail(__LINE__, "Pointer is NULL");
    engineInput = NiInputSystem::Create(params);
    if (!engineInput)
        Fail(__LINE__, "InputSystem: Creation failed");
    const uint32_t status = engineInput->CheckEnumerationStatus();
    if (status == NIIERR_ENUM_NOTCOMPLETE)
        Fail(__LINE__, "EnumerateDevices failed?");
    // The engine library never reports this code; the check is kept.
    if (status == 0x80000032u)
        Fail(__LINE__, "CheckEnumerationStatus> FAILED!");
    if (!engineInput->OpenMouse())
        Fail(__LINE__, "InputSystem: OpenMouse() failed");
    if (!engineInput->OpenKeyboard())
        Fail(__LINE__, "InputSystem: OpenKeyboard() failed");
    playerCount = 1;
    // Freed first so that calling Init again replaces the arrays rather than leaking them; the
    // value-initialized replacements start all zero.
    delete[] sticks;
    delete[] previousButtons;
    sticks = new int32_t[playerCount][4]();
    previousButtons = new uint32_t[playerCount]();
    value = givenValue;
    // The returned pad is not kept, and a missing pad is not treated as an error here.
    for (uint32_t player = 0; player < playerCount; ++player)
        engineInput->OpenGamePad(player, 0);
    // GetStick1 and GetStick2 multiply the integer sticks by this factor; params is known to be
    // non-null here because Fail does not return.
    stickScale = 1.0f / float(params->axisHigh);
    buttons = 0;
    pressed = 0;
    return true;
}

// Does nothing before Init has allocated the arrays.
void InputSystem::Update()
{
    if (!sticks || !previousButtons)
        return;
    // Saved before the word is rebuilt so that `pressed` can compare this frame with the last.
    previousButtons[0] = buttons;
    ControllerMapping* mapping = vyGetMappings().current;
    UpdateMapping(mapping);
    buttons = 0;
    int32_t* stick = sticks[0];
    stick[0] = stick[1] = stick[2] = stick[3] = 0;
    if (mapping)
    {
        for (const auto& entry : kButtons)
        {
            if (int32_t(entry.input) < mapping->inputs.Count() &&
                mapping->inputs[int32_t(entry.input)]->state == VY_INPUT_PRESSED)
                buttons |= entry.bit;
        }
    }
    // The row holds stick 1 X, Y, then stick 2 X, Y; each pair of mapping inputs gives one axis
    // through Stick.
    stick[0] = Stick(mapping, 6, 7);
    stick[1] = Stick(mapping, 4, 5);
    stick[2] = Stick(mapping, 10, 11);
    stick[3] = Stick(mapping, 8, 9);
    const uint32_t negative[4] = {INPUT_STICK1_LEFT, INPUT_STICK1_UP, INPUT_STICK2_LEFT,
                                  INPUT_STICK2_UP};
    const uint32_t positive[4] = {INPUT_STICK1_RIGHT, INPUT_STICK1_DOWN, INPUT_STICK2_RIGHT,
                                  INPUT_STICK2_DOWN};
    // The sticks hold integers, so against ±0.5 any nonzero value sets a direction bit: 1 sets the
    // positive bit, -1 the negative one.
    for (int i = 0; i < 4; ++i)
    {
        if (stick[i] < -0.5f)
            buttons |= negative[i];
        if (stick[i] > 0.5f)
            buttons |= positive[i];
    }
    if (vyMouse* mouse = vyGetControllers().mouse)
    {
        const uint32_t bits[3] = {INPUT_MOUSE_LEFT, INPUT_MOUSE_RIGHT, INPUT_MOUSE_MIDDLE};
        for (int i = 0; i < 3; ++i)
            if (vyIsStateDown(mouse->current.buttons[i]))
                buttons |= bits[i];
    }
    // Bits set now but not last frame. With last 0x3 and now 0x5: (0x3 ^ 0x5) & 0x5 = 0x4, so only
    // INPUT_LEFT is newly pressed; a held button shows here only in its first frame.
    pressed = (previousButtons[0] ^ buttons) & buttons;
}

// The player argument is not read: row 0 is always used and the call always returns true; without
// sticks both outputs are 0.
bool InputSystem::GetStick1(uint32_t, float* x, float* y) const
{
    *x = sticks ? float(sticks[0][0]) * stickScale : 0.0f;
    *y = sticks ? float(sticks[0][1]) * stickScale : 0.0f;
    return true;
}

bool InputSystem::GetStick2(uint32_t, float* x, float* y) const
{
    *x = sticks ? float(sticks[0][2]) * stickScale : 0.0f;
    *y = sticks ? float(sticks[0][3]) * stickScale : 0.0f;
    return true;
}

bool InputSystem::GetStick1Raw(uint32_t, int32_t* x, int32_t* y) const
{
    *x = sticks ? sticks[0][0] : 0;
    *y = sticks ? sticks[0][1] : 0;
    return true;
}

// Clears the held, fire and countdown state along with setting mask and times, so the next update
// with the button held fires at once.
void InputRepeatButton::Init(uint32_t newMask, uint16_t newFirstDelay, uint16_t newInterval)
{
    mask = newMask;
    firstDelay = newFirstDelay;
    interval = newInterval;
    held = 0;
    fire = 0;
    countdown = 0;
}

// Only the times change; a countdown already running finishes with its old value, and the new
// times apply from the next reload.
void InputRepeatButton::SetTimes(uint16_t newFirstDelay, uint16_t newInterval)
{
    firstDelay = newFirstDelay;
    interval = newInterval;
}

// A worked run with firstDelay 2 and interval 1, button held from update 1: fires on 1, counts
// down on 2 and 3, fires on 4 after reloading 1, counts on 5, fires on 6. Any update whose word
// has none of the mask bits clears all state.
void InputRepeatButton::Update(uint32_t buttonWord)
{
    const bool down = (mask & buttonWord) != 0;
    if (!down)
    {
        held = 0;
        fire = 0;
        countdown = 0;
    }
    else if (countdown != 0)
    {
        --countdown;
        held = 1;
        fire = 0;
    }
    else if (held)
    {
        countdown = interval;
        fire = 1;
    }
    else
    {
        countdown = firstDelay;
        held = 1;
        fire = 1;
    }
}
