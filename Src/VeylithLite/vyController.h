#pragma once
// The platform's input devices: one controller per device in use (the
// keyboard and the mouse through DirectInput, pads through XInput or
// DirectInput), read once per frame, all answering one query GetValue
// (type, index) that the controller mapping binds game inputs to.
#include <cstdint>

#include "Src/VeylithLite/vySystem.h"
#include "Src/VeylithLite/vyThread.h"
#include "sdk/dinput/dinput.h"
#include "sdk/xinput/xinput.h"

// Control types of GetValue and of the bindings.
enum : int32_t
{
    VY_CONTROL_NONE = 0,
    VY_CONTROL_KEY = 1,
    VY_CONTROL_HALF_AXIS = 2,
    VY_CONTROL_BUTTON = 3,
    VY_CONTROL_POV = 4,
};

// What the controls of each type can be indexed by, on any device: key
// codes, half-axes (six axes of two directions), buttons and POV directions
// (four POVs of four directions).
enum : int32_t
{
    VY_KEY_COUNT = 256,
    VY_HALF_AXIS_COUNT = 12,
    VY_BUTTON_COUNT = 32,
    VY_POV_DIRECTION_COUNT = 16,
};

// State-byte flags of keys and mouse buttons.
enum : uint8_t
{
    VY_STATE_REPORTED = 0x01, // the click was already reported
    VY_STATE_IGNORED = 0x02,  // held through IgnoreHeld: not down until released
    VY_STATE_DOWN = 0x80,
};
// Merges a raw state byte into a stored one: a released control or a plain
// press takes the raw byte, otherwise the flags stay until release.
uint8_t vyMergeStateByte(uint8_t stored, uint8_t raw);
inline bool vyIsStateDown(uint8_t state)
{
    return (state & 0x82) == 0x80;
}

class vyControllerObject
{
public:
    explicit vyControllerObject(const dinput::DIDEVICEOBJECTINSTANCEW& object) : object(object) {}
    virtual ~vyControllerObject() = default;
    virtual void Setup(dinput::IDirectInputDevice8W* device) {}
    dinput::DIDEVICEOBJECTINSTANCEW object;
};
class CONTROLLER_OBJECT_AXIS : public vyControllerObject
{
public:
    using vyControllerObject::vyControllerObject;
    // Range 0 to 65536, addressed by the object's data offset.
    void Setup(dinput::IDirectInputDevice8W* device) override;
};
class CONTROLLER_OBJECT_BUTTON : public vyControllerObject
{
public:
    using vyControllerObject::vyControllerObject;
};
class CONTROLLER_OBJECT_POV : public vyControllerObject
{
public:
    using vyControllerObject::vyControllerObject;
};

class vyController
{
public:
    // A DirectInput device: reads its capabilities and objects, then lets
    // the device go again (Open creates it anew).
    explicit vyController(const dinput::DIDEVICEINSTANCEW* instance);
    vyController(const vyController&) = delete;
    vyController& operator=(const vyController&) = delete;
    virtual ~vyController();

    virtual void Open() {}
    virtual void StopInput();
    virtual void Update();
    virtual void ReadState() {}
    virtual void IgnoreHeld() {}
    // 0 for types and indices the device does not have.
    virtual float GetValue(int32_t type, int32_t index) { return 0.0f; }
    virtual void SetFullScreen(bool fullScreen) {}

    bool HasDeviceOrUser() const { return device != nullptr || index != -1; }

    dinput::IDirectInputDevice8W* device = nullptr;
    int32_t index = -1; // the XInput user, -1 for DirectInput devices
    uint32_t kind = 0;  // 0 keyboard, 1 mouse, 2 pad
    float deadZone = 0.0f;
    dinput::DIDEVICEINSTANCEW instance;
    dinput::DIDEVCAPS capabilities;
    char16_t displayName[256] = {};
    char identifier[64] = {};
    ARRAY<vyControllerObject> objects{"NO NAME"};
    uint32_t axisMask = 0;

protected:
    vyController() = default;
    // Creates the device, sets its data format (a failure answers false
    // when `allowRefusal`, else is fatal), sets up the objects and the
    // cooperative level on the game window's top-most ancestor.
    bool CreateDevice(const dinput::DIDATAFORMAT& format, bool allowRefusal = false);
    void SetCooperativeLevel(uint32_t flags);
    // A read that lost the device claims it again.
    static bool IsLost(win32::HRESULT result);
};

class vyKeyboard : public vyController
{
public:
    explicit vyKeyboard(const dinput::DIDEVICEINSTANCEW* instance);
    void Open() override;
    void ReadState() override;
    void IgnoreHeld() override;
    float GetValue(int32_t type, int32_t index) override;

    // Queues a typed character (at most 32); characters above 0xFF are
    // dropped rather than cut to their low byte.
    void PushChar(uint32_t character);
    // The oldest character, 0 when none.
    uint8_t PopChar();

    uint8_t keys[256] = {};
    STRUCT_ARRAY<uint8_t> typed;
};

class vyMouse : public vyController
{
public:
    struct State
    {
        int32_t x = 0, y = 0, z = 0;
        uint8_t buttons[8] = {};
    };

    explicit vyMouse(const dinput::DIDEVICEINSTANCEW* instance);
    void Open() override;
    void ReadState() override;
    void IgnoreHeld() override;
    float GetValue(int32_t type, int32_t index) override;
    void SetFullScreen(bool fullScreen) override;

    // The cursor in game screen space (1280 x 720) or in client pixels;
    // (-1, -1) off the picture.
    static vyPoint GetCursorPosition();
    static vyPoint GetCursorPixelPosition();
    int32_t GetWheelSteps() const;

    uint32_t dataSize = 0;
    State current, previous;
    int32_t previousWheelTotal = 0, wheelTotal = 0;
    vyPoint cursor{0, 0};
    float axisScale = 1.0f;
};

class vyJoystick : public vyController
{
public:
    // A DirectInput pad.
    explicit vyJoystick(const dinput::DIDEVICEINSTANCEW* instance);
    // An XInput pad for user 0-3.
    explicit vyJoystick(int32_t user);
    void Open() override;
    void ReadState() override;
    float GetValue(int32_t type, int32_t index) override;

    bool IsXInput() const { return index != -1; }

    dinput::DIJOYSTATE joystick{};
    xinput::XINPUT_STATE pad;
};

// The controller list and the current keyboard and mouse.
struct vyControllerList
{
    ARRAY<vyController> controllers{"NO NAME"};
    vyKeyboard* keyboard = nullptr;
    vyMouse* mouse = nullptr;
    bool rescanRequested = false;
};
vyControllerList& vyGetControllers();

// The cursor this frame and the previous one, in game screen space and in
// client pixels.
struct vyCursorRecord
{
    vyPoint position{-1, -1}, previousPosition{-1, -1};
    vyPoint pixel{-1, -1}, previousPixel{-1, -1};
};
extern vyCursorRecord vyCursor;

// Creates the DirectInput interface and the controllers.
void InitControllers();
// The per-frame read (and, once asked, a rescan for new devices).
void UpdateControllers();
void ShutdownControllers();
bool HasMouseMoved();
// The platform window the devices report to (the game window's top-most
// ancestor), and the pad path chosen by "LegacyInput".
win32::HWND vyGetGameWindow();
bool vyUseXInput();
