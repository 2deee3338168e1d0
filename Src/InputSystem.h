#pragma once
// The input layer the game reads for play: once per frame the current
// controller mapping's 24 inputs and the three main mouse buttons become one
// button word, the bits that went down this frame and two integer sticks.
// It also owns the engine input system, whose mouse and keyboard it opens.
#include <cstdint>

#include "Src/NiInputSystem.h"

// Button bits.
enum : uint32_t
{
    INPUT_UP = 0x00000001,
    INPUT_DOWN = 0x00000002,
    INPUT_LEFT = 0x00000004,
    INPUT_RIGHT = 0x00000008,
    INPUT_DRAW_WEAPON = 0x00000010,
    INPUT_APOLOGIZE = 0x00000020,
    INPUT_GUARD = 0x00000040,
    INPUT_CHANGE_TARGET = 0x00000080,
    INPUT_STRONG_ATTACK = 0x00000100,
    INPUT_CONFIRM = 0x00000200,
    INPUT_WEAK_ATTACK = 0x00000400,
    INPUT_JUMP = 0x00000800,
    INPUT_MAP_SHORTCUT = 0x00001000,
    INPUT_PAUSE = 0x00004000,
    INPUT_REVERSE_BLADE = 0x00008000,
    INPUT_STICK1_UP = 0x00010000,
    INPUT_STICK1_DOWN = 0x00020000,
    INPUT_STICK1_LEFT = 0x00040000,
    INPUT_STICK1_RIGHT = 0x00080000,
    INPUT_STICK2_UP = 0x00100000,
    INPUT_STICK2_DOWN = 0x00200000,
    INPUT_STICK2_LEFT = 0x00400000,
    INPUT_STICK2_RIGHT = 0x00800000,
    INPUT_MOUSE_LEFT = 0x01000000,
    INPUT_MOUSE_RIGHT = 0x02000000,
    INPUT_MOUSE_MIDDLE = 0x04000000,
    INPUT_WALK_TOGGLE = 0x08000000,
};

class InputSystem
{
public:
    InputSystem() = default;
    ~InputSystem();

    // The game's one input layer, null until the game system creates it
    // and after it is gone.
    static InputSystem* GetInstance() { return s_pkInstance; }
    static void SetInstance(InputSystem* pkInput) { s_pkInstance = pkInput; }
    InputSystem(const InputSystem&) = delete;
    InputSystem& operator=(const InputSystem&) = delete;

    // Creates the engine input system and opens its mouse and keyboard;
    // every failure shows "WARNING!!" and stops the program.
    bool Init(NiInputSystem::CreateParams* params, uint32_t value);
    void Update();

    bool GetStick1(uint32_t player, float* x, float* y) const;
    bool GetStick2(uint32_t player, float* x, float* y) const;
    bool GetStick1Raw(uint32_t player, int32_t* x, int32_t* y) const;

    NiInputSystemPtr engineInput;
    uint32_t playerCount = 0;
    float stickScale = 0.0f;
    int32_t (*sticks)[4] = nullptr; // per player: stick 1 X, Y, stick 2 X, Y
    uint32_t* previousButtons = nullptr;
    uint32_t buttons = 0;
    uint32_t pressed = 0;
    uint32_t value = 0;

private:
    [[noreturn]] static void Fail(int line, const char* message);
    static inline InputSystem* s_pkInstance = nullptr;
};

// Turns a held button into repeated steps: fires on the first update, then
// after `first delay` + 1 updates, then every `interval` + 1 updates.
class InputRepeatButton
{
public:
    void Init(uint32_t mask, uint16_t firstDelay, uint16_t interval);
    void SetTimes(uint16_t firstDelay, uint16_t interval);
    void SetTimes(const uint16_t times[2]) { SetTimes(times[0], times[1]); }
    void Update(uint32_t buttonWord);
    bool Fires() const { return fire != 0; }

    uint32_t mask = 0;
    uint8_t held = 0;
    uint8_t fire = 0;
    uint16_t countdown = 0;
    uint16_t firstDelay = 0;
    uint16_t interval = 0;
};
