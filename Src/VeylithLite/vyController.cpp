/*
 * Finds input devices through DirectInput and XInput, keeps them in one process-wide list, and
 * turns their state into per-control float values. InitControllers builds the list: it enumerates
 * and opens DirectInput devices, then adds each XInput pad that answers. UpdateControllers rescans
 * now and then and updates every entry each frame, and ShutdownControllers empties the list and
 * releases DirectInput. The list also holds direct pointers to the keyboard and mouse, so any
 * controller's GetValue can read keys. UpdateMouse maps the cursor into a 1280 by 720 picture
 * space, or to -1,-1 when the cursor is off the picture.
 */
#include "Src/VeylithLite/vyController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Src/VeylithLite/vyControllerMapping.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "sdk/win32/win32_window.h"

using namespace dinput;

namespace
{

constexpr const char* kControllerSourceFile = "vyController.cpp";
// Cursor positions from GetCursorPosition are scaled into this fixed picture size, whatever the
// window or viewport size.
constexpr float kPictureWidth = 1280.0f;
constexpr float kPictureHeight = 720.0f;

// InitControllers creates this and ShutdownControllers releases it; while it is null, controller
// constructors make no device and CreateDevice ends the program.
IDirectInput8W* g_directInput = nullptr;
// Made on the first UpdateControllers call and deleted by ShutdownControllers; it spaces rescans
// more than 1.0 timer units apart.
vyTimer* g_rescanTimer = nullptr;

// Ends the program, reporting the file, the line of the failing call and the result's error name.
[[noreturn]] void DxFail(int line, win32::HRESULT result)
{
    vyFatalError("%s (%d) : DXFAIL : %s", kControllerSourceFile, line, ErrorName(result));
}

// Evaluates the call once and passes any failed HRESULT to DxFail with the macro's own line; the
// do-while form makes it a single statement, even after an unbraced if.
#define VY_DXCHECK(call)                                                                           \
    do                                                                                             \
    {                                                                                              \
        const win32::HRESULT result_ = (call);                                                     \
        if (win32::FAILED(result_))                                                                \
            DxFail(__LINE__, result_);                                                             \
    } while (0)

// Copies at most 255 characters plus the terminator, so out must hold 256 char16_t; longer names
// are cut.
void CopyName(char16_t* out, const char16_t* in)
{
    size_t n = 0;
    for (; in[n] && n + 1 < 256; ++n)
        out[n] = in[n];
    out[n] = 0;
}

// EnumObjects callback: wraps each axis, button or POV in a matching object for the controller
// passed as ref, and builds axisMask with one bit per axis. The six standard axes get bits 0 to 5;
// any other axis takes bit dwOfs / 4, or no bit at an offset of 128 or more. Other object kinds
// are skipped, and enumeration always continues.
BOOL CollectObject(const DIDEVICEOBJECTINSTANCEW* object, void* ref)
{
    auto* controller = static_cast<vyController*>(ref);
    vyControllerObject* made = nullptr;
    if (object->dwType & DIDFT_AXIS)
    {
        made = new CONTROLLER_OBJECT_AXIS(*object);
        const GUID& type = object->guidType;
        uint32_t bit;
        if (type == GUID_XAxis)
            bit = 1;
        else if (type == GUID_YAxis)
            bit = 2;
        else if (type == GUID_ZAxis)
            bit = 4;
        else if (type == GUID_RxAxis)
            bit = 8;
        else if (type == GUID_RyAxis)
            bit = 16;
        else if (type == GUID_RzAxis)
            bit = 32;
        else
            bit = object->dwOfs / 4 < 32 ? 1u << (object->dwOfs / 4) : 0;
        controller->axisMask |= bit;
    }
    else if (object->dwType & DIDFT_BUTTON)
        made = new CONTROLLER_OBJECT_BUTTON(*object);
    else if (object->dwType & DIDFT_POV)
        made = new CONTROLLER_OBJECT_POV(*object);
    if (made)
        controller->objects.Add(made);
    return DIENUM_CONTINUE;
}

float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

// Divides a signed raw value by 32768, removes the dead zone from the bottom and stretches the
// rest back to 0..1; results below 0.05 become 0. With a 0.2 dead zone, raw 16384 gives (0.5 -
// 0.2) / 0.8 = 0.375, and raw 6553 gives 0.
float HalfAxisValue(float raw, float deadZone)
{
    const float value = Clamp01((raw / 32768.0f - deadZone) / (1.0f - deadZone));
    return value < 0.05f ? 0.0f : value;
}

// index & 3 picks one of the four low bits, so indices 0, 4 and 8 share bit 1; the result is 0
// when that bit is clear, or the bit's own value (1, 2, 4 or 8) when it is set.
float PovValue(int32_t index, uint32_t bits)
{
    return float((1u << (uint32_t(index) & 3)) & bits);
}

bool HasIdentifier(const char* identifier)
{
    for (vyController* controller : vyGetControllers().controllers)
        if (std::strcmp(controller->identifier, identifier) == 0)
            return true;
    return false;
}

// EnumDevices callback. Mice and keyboards always get an entry, joysticks and gamepads only when
// XInput is off, and first-person devices always as joysticks. A device whose identifier is
// already listed is deleted unopened, so a rescan adds only new devices.
BOOL AddEnumeratedDevice(const DIDEVICEINSTANCEW* instance, void*)
{
    vyController* made = nullptr;
    // The low byte of dwDevType is the DirectInput device type; the subtype bits above it play no
    // part.
    switch (instance->dwDevType & 0xFF)
    {
    case DI8DEVTYPE_MOUSE: made = new vyMouse(instance); break;
    case DI8DEVTYPE_KEYBOARD: made = new vyKeyboard(instance); break;
    case DI8DEVTYPE_JOYSTICK:
    case DI8DEVTYPE_GAMEPAD:
        if (!vyUseXInput())
            made = new vyJoystick(instance);
        break;
    case DI8DEVTYPE_1STPERSON: made = new vyJoystick(instance); break;
    }
    if (!made)
        return DIENUM_CONTINUE;
    if (HasIdentifier(made->identifier))
    {
        delete made;
        return DIENUM_CONTINUE;
    }
    made->Open();
    vyGetControllers().controllers.Add(made);
    return DIENUM_CONTINUE;
}

// A user slot counts as connected only when XInputGetState succeeds.
bool XInputUserAnswers(int32_t user)
{
    xinput::XINPUT_STATE state;
    return xinput::XInputGetState(xinput::DWORD(user), &state) == xinput::ERROR_SUCCESS;
}

// The client area's screen origin and size; false without a window or with
// an empty client area.
bool ClientArea(win32::POINT& origin, float& width, float& height)
{
    vyPlatformSystem& system = vyGetPlatform();
    win32::HWND window = system.window ? system.window->window : nullptr;
    win32::RECT client;
    // origin starts at 0,0, so ClientToScreen turns it into the client area's top-left screen
    // point.
    origin = win32::POINT{};
    if (!window || !win32::GetClientRect(window, &client) ||
        !win32::ClientToScreen(window, &origin))
        return false;
    width = float(client.right - client.left);
    height = float(client.bottom - client.top);
    return width > 0 && height > 0;
}

bool IsFullScreen()
{
    vyPlatformSystem& system = vyGetPlatform();
    return system.video && system.video->settings.fullScreen;
}

} // namespace

// ------------------------------------------------------------ shared

uint8_t vyMergeStateByte(uint8_t stored, uint8_t raw)
{
    // A zero raw byte always clears the stored byte, flags included. A stored byte equal to
    // VY_STATE_DOWN is replaced by raw; otherwise raw is ORed in, so flag bits such as
    // VY_STATE_IGNORED survive until release.
    if (raw == 0 || stored == VY_STATE_DOWN)
        return raw;
    return uint8_t(stored | raw);
}

vyControllerList& vyGetControllers()
{
    // Built on the first call and never freed; every caller shares this one list.
    static vyControllerList* list = new vyControllerList;
    return *list;
}

vyCursorRecord vyCursor;

// SetCooperativeLevel is given this root ancestor, so an embedded game window still yields a
// top-level window; null without a platform window.
win32::HWND vyGetGameWindow()
{
    vyPlatformSystem& system = vyGetPlatform();
    win32::HWND window = system.window ? system.window->window : nullptr;
    return window ? win32::GetAncestor(window, win32::GA_ROOT) : nullptr;
}

// XInput is the default: only a loaded System section with LegacyInput set turns it off.
bool vyUseXInput()
{
    vyPlatformSystem& system = vyGetPlatform();
    return !(system.systemSettings && system.systemSettings->legacyInput);
}

static bool GameWindowHasParent()
{
    vyPlatformSystem& system = vyGetPlatform();
    win32::HWND window = system.window ? system.window->window : nullptr;
    return window && win32::GetParent(window) != nullptr;
}

// Gives the axis at this object's offset the range 0..65536, so 32768 is its centre;
// vyJoystick::Open and GetValue depend on that centre.
void CONTROLLER_OBJECT_AXIS::Setup(IDirectInputDevice8W* device)
{
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(range.diph);
    range.diph.dwObj = object.dwOfs;
    range.diph.dwHow = DIPH_BYOFFSET;
    range.lMin = 0;
    range.lMax = 65536;
    device->SetProperty(DIPROP_RANGE, &range.diph);
}

// ------------------------------------------------------------ base

vyController::vyController(const DIDEVICEINSTANCEW* from)
{
    // A null instance leaves every field at its default.
    if (!from)
        return;
    instance = *from;
    CopyName(displayName, instance.tszInstanceName);
    const GUID& g = instance.guidInstance;
    // The instance GUID in registry text form serves as the identifier that rescans use to spot
    // duplicates.
    std::snprintf(identifier, sizeof(identifier),
                  "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
    // Without DirectInput or a created device, the controller has no objects, and Open tries to
    // create the device again.
    if (!g_directInput || win32::FAILED(g_directInput->CreateDevice(g, &device, nullptr)))
    {
        device = nullptr;
        return;
    }
    deadZone = 0.2f;
    VY_DXCHECK(device->GetCapabilities(&capabilities));
    axisMask = 0;
    VY_DXCHECK(device->EnumObjects(&CollectObject, this, DIDFT_ALL));
    // A stable sort by offset puts objects in state-layout order and keeps enumeration order for
    // equal offsets.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const vyControllerObject* a, const vyControllerObject* b)
                     { return a->object.dwOfs < b->object.dwOfs; });
    // The device here only probes capabilities and objects; leaving device null makes Open create
    // and configure the working device through CreateDevice.
    device->Release();
    device = nullptr;
}

vyController::~vyController()
{
    if (device)
    {
        device->Unacquire();
        device->Release();
    }
}

void vyController::StopInput()
{
    if (device)
        device->Unacquire();
}

// Devices flagged as polled need Poll before their state is fresh.
void vyController::Update()
{
    if (device && (capabilities.dwFlags & DIDC_POLLEDDEVICE))
        device->Poll();
    ReadState();
}

// Both results mean the device must be acquired again; each kind then decides what its state
// keeps.
bool vyController::IsLost(win32::HRESULT result)
{
    return result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED;
}

// Returns true at once when a device exists. Otherwise it creates the device, sets the format and
// sets up each object on it. A refused format returns false only when allowRefusal is set, leaving
// the device in place for another format; any other failure ends the program.
bool vyController::CreateDevice(const DIDATAFORMAT& format, bool allowRefusal)
{
    if (device)
        return true;
    if (!g_directInput)
        vyFatalError("%s (%d) : DXFAIL : %s", kControllerSourceFile, __LINE__, "No DirectInput");
    VY_DXCHECK(g_directInput->CreateDevice(instance.guidInstance, &device, nullptr));
    const win32::HRESULT result = device->SetDataFormat(&format);
    if (win32::FAILED(result))
    {
        if (allowRefusal)
            return false;
        DxFail(__LINE__, result);
    }
    for (vyControllerObject* object : objects)
        object->Setup(device);
    return true;
}

void vyController::SetCooperativeLevel(uint32_t flags)
{
    VY_DXCHECK(device->SetCooperativeLevel(vyGetGameWindow(), flags));
}

// ------------------------------------------------------------ keyboard

vyKeyboard::vyKeyboard(const DIDEVICEINSTANCEW* from) : vyController(from)
{
    kind = 0;
}

// Creates the device only the first time; each Open registers this keyboard in the list, clears
// held keys and acquires again. Background mode is used when the game window has a parent.
void vyKeyboard::Open()
{
    if (!device)
    {
        CreateDevice(c_dfDIKeyboard);
        SetCooperativeLevel(DISCL_NONEXCLUSIVE |
                            (GameWindowHasParent() ? DISCL_BACKGROUND : DISCL_FOREGROUND));
    }
    vyGetControllers().keyboard = this;
    std::memset(keys, 0, sizeof(keys));
    device->Acquire();
}

void vyKeyboard::ReadState()
{
    if (!device)
        return;
    uint8_t raw[256] = {};
    const win32::HRESULT result = device->GetDeviceState(sizeof(raw), raw);
    // After a loss the frame reads as all keys up, so nothing stays held while the device is away.
    if (IsLost(result))
    {
        std::memset(raw, 0, sizeof(raw));
        device->Acquire();
    }
    if (raw[0x38] & 0x80)
    {
        // Alt+Enter belongs to the window (full screen toggle).
        raw[0x1C] = 0;
        raw[0x9C] = 0;
    }
    else if (raw[0x9C] & 0x80)
    {
        // Without Alt, code 0x9C also sets 0x1C, so both Enter codes read the same.
        raw[0x1C] = 0x80;
    }
    for (int i = 0; i < 256; ++i)
        keys[i] = vyMergeStateByte(keys[i], raw[i]);
}

// vyMergeStateByte keeps this mark on each key until it is released.
void vyKeyboard::IgnoreHeld()
{
    for (uint8_t& key : keys)
        key |= VY_STATE_IGNORED;
}

// Every controller kind reads keys through the list's keyboard; an index outside 0..255 or no
// keyboard gives 0.
static float KeyValue(int32_t index)
{
    vyKeyboard* keyboard = vyGetControllers().keyboard;
    if (!keyboard || index < 0 || index > 255)
        return 0.0f;
    return vyIsStateDown(keyboard->keys[index]) ? 1.0f : 0.0f;
}

float vyKeyboard::GetValue(int32_t type, int32_t index)
{
    return type == VY_CONTROL_KEY ? KeyValue(index) : 0.0f;
}

// Keeps at most 32 pending characters; characters above 0xFF, or any arriving while the queue is
// full, are dropped.
void vyKeyboard::PushChar(uint32_t character)
{
    if (character > 0xFF || typed.Count() >= 32)
        return;
    typed.Add(uint8_t(character));
}

// First in, first out; 0 means nothing is waiting.
uint8_t vyKeyboard::PopChar()
{
    if (typed.Count() == 0)
        return 0;
    const uint8_t first = typed[0];
    typed.Remove(0);
    return first;
}

// ------------------------------------------------------------ mouse

vyMouse::vyMouse(const DIDEVICEINSTANCEW* from) : vyController(from)
{
    kind = 1;
}

// If DIMOUSESTATE2 is refused, the 16-byte DIMOUSESTATE format is set on the same device and the
// objects are set up again; dataSize records which size (20 or 16 bytes) reads use.
void vyMouse::Open()
{
    if (!device)
    {
        dataSize = 20;
        if (!CreateDevice(c_dfDIMouse2, true))
        {
            dataSize = 16;
            VY_DXCHECK(device->SetDataFormat(&c_dfDIMouse));
            for (vyControllerObject* object : objects)
                object->Setup(device);
        }
        vyPlatformSystem& system = vyGetPlatform();
        // The cooperative mode follows the current screen mode; without a video system it counts
        // as windowed.
        SetFullScreen(system.video ? system.video->settings.fullScreen : false);
    }
    vyGetControllers().mouse = this;
    current = State{};
    previous = State{};
    device->Acquire();
}

// Foreground mode when full screen or top-level; background only for an embedded window.
void vyMouse::SetFullScreen(bool fullScreen)
{
    if (!device)
        return;
    SetCooperativeLevel(
        DISCL_NONEXCLUSIVE |
        (fullScreen || !GameWindowHasParent() ? DISCL_FOREGROUND : DISCL_BACKGROUND));
}

void vyMouse::ReadState()
{
    if (!device)
        return;
    previous = current;
    DIMOUSESTATE2 raw{};
    win32::HRESULT result = device->GetDeviceState(dataSize, &raw);
    // After a loss the mouse is opened again, which also clears both states, and read once more.
    if (IsLost(result))
    {
        Open();
        raw = DIMOUSESTATE2{};
        device->GetDeviceState(dataSize, &raw);
    }
    win32::POINT screen;
    win32::GetCursorPos(&screen);
    cursor = vyPoint{float(screen.x), float(screen.y)};
    current.x = raw.lX;
    current.y = raw.lY;
    current.z = raw.lZ;
    // The wheel total keeps accumulating for GetWheelSteps even while the cursor is outside.
    previousWheelTotal = wheelTotal;
    wheelTotal += raw.lZ;
    win32::POINT origin;
    float width = 0, height = 0;
    // Buttons count only while the cursor is inside the client area; outside, both states are
    // cleared so nothing reads as held.
    const bool inside = ClientArea(origin, width, height) && cursor.x >= float(origin.x) &&
                        cursor.x < float(origin.x) + width && cursor.y >= float(origin.y) &&
                        cursor.y < float(origin.y) + height;
    if (inside)
    {
        // The smaller format carries only 4 buttons; the rest read as up.
        const int buttons = dataSize == 20 ? 8 : 4;
        for (int i = 0; i < 8; ++i)
            current.buttons[i] =
                vyMergeStateByte(current.buttons[i], i < buttons ? raw.rgbButtons[i] : 0);
    }
    else
    {
        current = State{};
        previous = State{};
    }
}

void vyMouse::IgnoreHeld()
{
    for (uint8_t& button : current.buttons)
        button |= VY_STATE_IGNORED;
}

// For half axes, index / 2 picks x, y or z movement; odd indices take the positive direction and
// even ones the negative. The movement is scaled by axisScale / 256 and negatives become 0: with
// axisScale 1, an x move of +64 gives index 1 the value 0.25 and index 0 zero.
float vyMouse::GetValue(int32_t type, int32_t index)
{
    switch (type)
    {
    case VY_CONTROL_KEY: return KeyValue(index);
    case VY_CONTROL_HALF_AXIS:
    {
        if (index < 0 || index > 5)
            return 0.0f;
        const int32_t movement[3] = {current.x, current.y, current.z};
        const float signedMove = float(movement[index / 2]) * ((index & 1) ? 1.0f : -1.0f);
        const float value = signedMove * axisScale * 0.00390625f;
        return value < 0.0f ? 0.0f : value;
    }
    case VY_CONTROL_BUTTON:
        return index >= 0 && index < 8 && (current.buttons[index] & 0x80) ? 1.0f : 0.0f;
    }
    return 0.0f;
}

// Whole steps of 256 wheel units, with integer division truncating each total; going from 200 to
// 300 gives 0 - 1 = -1, so positive wheel movement yields negative steps.
int32_t vyMouse::GetWheelSteps() const
{
    return previousWheelTotal / 256 - wheelTotal / 256;
}

// Full screen reads the viewport as x, y, width, height relative to the monitor's top-left;
// windowed needs the game window or its parent in the foreground and scales the client area. For a
// 1920-wide client, a cursor 960 pixels right of the origin gives x = 960 * 1280 / 1920 = 640.
vyPoint vyMouse::GetCursorPosition()
{
    const vyPoint off{-1, -1};
    vyPlatformSystem& system = vyGetPlatform();
    win32::POINT screen;
    win32::GetCursorPos(&screen);
    float x, y;
    if (IsFullScreen())
    {
        const float* view = system.video->viewport;
        // An empty viewport would divide by zero, so it counts as off.
        if (view[2] <= 0 || view[3] <= 0)
            return off;
        x = ((float(screen.x) - float(system.video->monitorInfo.rcMonitor.left)) - view[0]) *
            kPictureWidth / view[2];
        y = ((float(screen.y) - float(system.video->monitorInfo.rcMonitor.top)) - view[1]) *
            kPictureHeight / view[3];
    }
    else
    {
        win32::HWND window = system.window ? system.window->window : nullptr;
        win32::HWND foreground = win32::GetForegroundWindow();
        win32::HWND parent = win32::GetParent(window);
        if (!window || (foreground != window && (!parent || foreground != parent)))
            return off;
        win32::POINT origin;
        float width = 0, height = 0;
        if (!ClientArea(origin, width, height))
            return off;
        x = (float(screen.x) - float(origin.x)) * kPictureWidth / width;
        y = (float(screen.y) - float(origin.y)) * kPictureHeight / height;
    }
    if (!(x >= 0 && x < kPictureWidth && y >= 0 && y <= kPictureHeight))
        return off;
    return vyPoint{x, y};
}

// Unscaled pixel offsets from the monitor or client origin, kept only inside the configured video
// size, which is 1280 by 720 without a video system.
vyPoint vyMouse::GetCursorPixelPosition()
{
    const vyPoint off{-1, -1};
    vyPlatformSystem& system = vyGetPlatform();
    win32::POINT screen;
    win32::GetCursorPos(&screen);
    float x, y;
    if (IsFullScreen())
    {
        x = float(screen.x) - float(system.video->monitorInfo.rcMonitor.left);
        y = float(screen.y) - float(system.video->monitorInfo.rcMonitor.top);
    }
    else
    {
        win32::POINT origin;
        float width = 0, height = 0;
        if (!ClientArea(origin, width, height))
            return off;
        x = float(screen.x) - float(origin.x);
        y = float(screen.y) - float(origin.y);
    }
    const float width = float(system.video ? system.video->settings.width : 1280);
    const float height = float(system.video ? system.video->settings.height : 720);
    if (!(x >= 0 && x < width && y >= 0 && y <= height))
        return off;
    return vyPoint{x, y};
}

// -1,-1 marks an off-picture position, so moving onto or off the picture does not count as
// movement.
bool HasMouseMoved()
{
    const vyPoint& a = vyCursor.position;
    const vyPoint& b = vyCursor.previousPosition;
    const bool valid = !(a.x == -1 && a.y == -1) && !(b.x == -1 && b.y == -1);
    return valid && (a.x != b.x || a.y != b.y);
}

// ------------------------------------------------------------ joystick

vyJoystick::vyJoystick(const DIDEVICEINSTANCEW* from) : vyController(from)
{
    kind = 2;
}

// An XInput pad for a user slot: it has no DirectInput device, a short identifier such as "{00}"
// that no GUID identifier matches, a name counting from "Controller 1", and fixed capabilities.
vyJoystick::vyJoystick(int32_t user)
{
    index = user;
    kind = 2;
    deadZone = 0.2f;
    std::snprintf(identifier, sizeof(identifier), "{%02x}", unsigned(user));
    char text[32];
    std::snprintf(text, sizeof(text), "Controller %d", user + 1);
    // <= also copies the terminator; the text is plain ASCII, so widening each char is enough.
    for (size_t i = 0; i <= std::strlen(text); ++i)
        displayName[i] = char16_t(text[i]);
    // 0x7F sets bits 0 to 6, so the mask lets every half-axis index pass for a pad.
    axisMask = 0x7F;
    capabilities.dwAxes = 6;
    capabilities.dwButtons = 10;
    capabilities.dwPOVs = 1;
}

// DirectInput is set up only when neither this pad nor the settings use XInput. Each Open puts
// both states at rest: axes at the 32768 centre and POVs at 0xFFFFFFFF, which GetValue reads as
// zero.
void vyJoystick::Open()
{
    if (!IsXInput() && !vyUseXInput())
    {
        if (!device)
        {
            CreateDevice(c_dfDIJoystick);
            SetCooperativeLevel(GameWindowHasParent() ? DISCL_NONEXCLUSIVE | DISCL_BACKGROUND
                                                      : DISCL_EXCLUSIVE | DISCL_FOREGROUND);
        }
        device->Acquire();
    }
    pad = xinput::XINPUT_STATE{};
    std::memset(&joystick, 0, sizeof(joystick));
    joystick.lX = joystick.lY = joystick.lZ = 32768;
    joystick.lRx = joystick.lRy = joystick.lRz = 32768;
    for (auto& pov : joystick.rgdwPOV)
        pov = 0xFFFFFFFFu;
}

void vyJoystick::ReadState()
{
    if (IsXInput())
    {
        // Zeroed first, so a failed read leaves the pad at rest.
        pad = xinput::XINPUT_STATE{};
        xinput::XInputGetState(xinput::DWORD(index), &pad);
        return;
    }
    if (!device)
        return;
    DIJOYSTATE raw;
    const win32::HRESULT result = device->GetDeviceState(sizeof(raw), &raw);
    // A lost pad only claims its device again: the state keeps its last
    // values this frame.
    if (IsLost(result))
        device->Acquire();
    else if (win32::SUCCEEDED(result))
        joystick = raw;
}

// For half axes, index / 2 picks the axis and its axisMask bit, and each half reports one
// direction through HalfAxisValue. DirectInput values are recentred, with odd indices taking the
// positive side. Trigger bytes are multiplied by 255 before the 32768 scale, so a fully pressed
// trigger clamps to 1.
float vyJoystick::GetValue(int32_t type, int32_t idx)
{
    switch (type)
    {
    case VY_CONTROL_KEY: return KeyValue(idx);
    case VY_CONTROL_HALF_AXIS:
    {
        const int32_t count = IsXInput() ? 10 : 12;
        if (idx < 0 || idx >= count || !(axisMask & (1u << (idx / 2))))
            return 0.0f;
        float raw;
        if (IsXInput())
        {
            const xinput::XINPUT_GAMEPAD& g = pad.Gamepad;
            const float values[10] = {-float(g.sThumbLX),
                                      float(g.sThumbLX),
                                      float(g.sThumbLY),
                                      -float(g.sThumbLY),
                                      float(g.bRightTrigger) * 255,
                                      float(g.bLeftTrigger) * 255,
                                      -float(g.sThumbRX),
                                      float(g.sThumbRX),
                                      float(g.sThumbRY),
                                      -float(g.sThumbRY)};
            raw = values[idx];
        }
        else
        {
            const LONG axes[6] = {joystick.lX,  joystick.lY,  joystick.lZ,
                                  joystick.lRx, joystick.lRy, joystick.lRz};
            const float centred = float(axes[idx / 2]) - 32768.0f;
            raw = (idx & 1) ? centred : -centred;
        }
        return HalfAxisValue(raw, deadZone);
    }
    case VY_CONTROL_BUTTON:
        if (IsXInput())
        {
            static const uint16_t kMasks[10] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100,
                                                0x0200, 0x0020, 0x0010, 0x0040, 0x0080};
            return idx >= 0 && idx < 10 && (pad.Gamepad.wButtons & kMasks[idx]) ? 1.0f : 0.0f;
        }
        return idx >= 0 && idx < 32 ? float(joystick.rgbButtons[idx]) : 0.0f;
    // POV indices come in fours: index / 4 picks the hat and index & 3 the direction bit.
    case VY_CONTROL_POV:
    {
        if (idx < 0)
            return 0.0f;
        if (IsXInput())
            return idx < 4 ? PovValue(idx, pad.Gamepad.wButtons & 0xF) : 0.0f;
        if (idx / 4 >= 4)
            return 0.0f;
        // DirectInput gives hat angles in hundredths of a degree, with 0xFFFF or 0xFFFFFFFF
        // meaning centred. Below 9000 or above 27000 gives bit 1, exactly 9000 bit 8, exactly
        // 27000 bit 4, and anything between bit 2; 4500 reads as bit 1 only.
        const uint32_t v = joystick.rgdwPOV[idx / 4];
        uint32_t bits = 0;
        if (v == 0xFFFFFFFFu || v == 0xFFFF)
            bits = 0;
        else if (v < 9000 || v > 27000)
            bits = 1;
        else if (v == 9000)
            bits = 8;
        else if (v == 27000)
            bits = 4;
        else
            bits = 2;
        return PovValue(idx, bits);
    }
    }
    return 0.0f;
}

// ------------------------------------------------------------ the list

void InitControllers()
{
    // Starts from an empty list and a new DirectInput object, so a second call rebuilds
    // everything.
    ShutdownControllers();
    vyPlatformSystem& system = vyGetPlatform();
    void* made = nullptr;
    VY_DXCHECK(
        DirectInput8Create(system.module, DIRECTINPUT_VERSION, IID_IDirectInput8W, &made, nullptr));
    g_directInput = static_cast<IDirectInput8W*>(made);
    VY_DXCHECK(g_directInput->EnumDevices(DI8DEVCLASS_ALL, &AddEnumeratedDevice, nullptr,
                                          DIEDFL_ATTACHEDONLY));
    vyControllerList& list = vyGetControllers();
    // Walks backwards so removals do not shift entries not yet visited.
    for (int32_t i = list.controllers.Count() - 1; i >= 0; --i)
        if (!list.controllers[i]->device && list.controllers[i]->index == -1)
            list.controllers.Remove(i);
    if (vyUseXInput())
    {
        for (int32_t user = 0; user < 4; ++user)
        {
            if (!XInputUserAnswers(user))
                continue;
            auto* pad = new vyJoystick(user);
            pad->Open();
            list.controllers.Add(pad);
        }
    }
    // Characters at 0x100 or above become '?'; if no printable character other than '?' remains,
    // the name becomes "Keyboard". The mouse then takes the keyboard's name.
    if (list.keyboard)
    {
        bool readable = false;
        for (char16_t& c : list.keyboard->displayName)
        {
            if (c == 0)
                break;
            if (c >= 0x100)
                c = u'?';
            readable = readable || (c >= 0x20 && c <= 0xFF && c != u'?');
        }
        if (!readable)
            CopyName(list.keyboard->displayName, u"Keyboard");
        if (list.mouse)
            std::memcpy(list.mouse->displayName, list.keyboard->displayName,
                        sizeof(list.mouse->displayName));
    }
}

void UpdateControllers()
{
    vyControllerList& list = vyGetControllers();
    if (!g_rescanTimer)
        g_rescanTimer = new vyTimer;
    // A request waits until the timer passes 1.0 and stays set until then; each rescan restarts
    // the timer.
    if (list.rescanRequested && g_rescanTimer->GetTime() > 1.0f)
    {
        // Entries from before onward are the ones this rescan added, and only they get a mapping
        // read.
        const int32_t before = list.controllers.Count();
        g_rescanTimer->Reset();
        if (vyUseXInput())
        {
            for (int32_t user = 0; user < 4; ++user)
            {
                if (!XInputUserAnswers(user))
                    continue;
                auto* pad = new vyJoystick(user);
                if (HasIdentifier(pad->identifier))
                {
                    delete pad;
                    continue;
                }
                pad->Open();
                list.controllers.Add(pad);
            }
        }
        else if (g_directInput)
        {
            VY_DXCHECK(g_directInput->EnumDevices(DI8DEVCLASS_ALL, &AddEnumeratedDevice, nullptr,
                                                  DIEDFL_ATTACHEDONLY));
        }
        for (int32_t i = before; i < list.controllers.Count(); ++i)
            ReadControllerMapping(list.controllers[i]);
        list.rescanRequested = false;
    }
    // Every entry is updated each frame, whether or not a rescan ran.
    for (vyController* controller : list.controllers)
        controller->Update();
}

// Unacquires each device before the list empties and DirectInput is released; mappings and the
// rescan timer go too, leaving the state InitControllers starts from.
void ShutdownControllers()
{
    vyControllerList& list = vyGetControllers();
    for (vyController* controller : list.controllers)
        if (controller->device)
            controller->StopInput();
    list.controllers.RemoveAll();
    list.keyboard = nullptr;
    list.mouse = nullptr;
    if (g_directInput)
        g_directInput->Release();
    g_directInput = nullptr;
    DeleteControllerMappings();
    // The rescan timer belongs to the list it rescans: a list made again
    // starts a new one on its first update.
    delete g_rescanTimer;
    g_rescanTimer = nullptr;
}

// The platform frame step's and the pause handling's calls.
void UpdateMouse()
{
    // Previous takes current first, so HasMouseMoved compares this call with the last.
    vyCursor.previousPosition = vyCursor.position;
    vyCursor.position = vyMouse::GetCursorPosition();
    vyCursor.previousPixel = vyCursor.pixel;
    vyCursor.pixel = vyMouse::GetCursorPixelPosition();
}

void IgnoreHeldMouseButtons()
{
    if (vyMouse* mouse = vyGetControllers().mouse)
        mouse->IgnoreHeld();
}
