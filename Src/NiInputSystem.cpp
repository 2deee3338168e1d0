/*
 * Implements the DirectInput 8 back end of the engine input layer: axis and button records,
 * keyboard, mouse and pad devices, and the system that creates, enumerates, reads and releases
 * them. Create accepts only DI8 creation parameters, stores the instance and window in
 * process-wide globals, creates DirectInput and enumerates devices: pads through an action format
 * built from kActions, keyboard and mouse by device class. Each frame ReadAllDevices only
 * refreshes device state. ReportAllActions also passes each control mapped to an attached action
 * table through the action's Evaluate and queues the changes as pooled NiActionData records, which
 * the caller drains with PopActionData or walks with the GetFirst/GetNext cursor.
 */
#include "Src/NiInputSystem.h"

#include <cmath>
#include <cstring>

using namespace dinput;

// Runtime type records that NiDynamicCastObject relies on below, for example to reach the
// keyboard, the mouse or a DI8 pad through a base pointer.
NiImplementRootRTTI(NiInputDevice);
NiImplementRTTI(NiInputKeyboard, NiInputDevice);
NiImplementRTTI(NiInputMouse, NiInputDevice);
NiImplementRTTI(NiInputGamePad, NiInputDevice);
NiImplementRTTI(NiInputDI8Keyboard, NiInputKeyboard);
NiImplementRTTI(NiInputDI8Mouse, NiInputMouse);
NiImplementRTTI(NiInputDI8GamePad, NiInputGamePad);
NiImplementRootRTTI(NiInputSystem);
NiImplementRTTI(NiDI8InputSystem, NiInputSystem);
// The DI8 parameters name the base parameters as parent, so Create can tell them from plain
// CreateParams by a dynamic cast.
constinit const NiRTTI NiInputSystem::CreateParams::ms_RTTI("NiInputSystem::CreateParams", nullptr);
constinit const NiRTTI NiDI8InputSystem::DI8CreateParams::ms_RTTI(
    "NiDI8InputSystem::DI8CreateParams", &NiInputSystem::CreateParams::ms_RTTI);

namespace
{

// Process-wide: where DirectInput and the cooperative levels come from.
win32::HINSTANCE g_instance = nullptr;
// Both are set by Create before ApplyCreateParams, which fails when either is null; the window is
// also passed for every cooperative level and to the configuration dialog.
win32::HWND g_window = nullptr;

// One default action. Its appData comes back in each buffered pad record as uAppData and picks how
// the pad's ReadDevice handles it: 0 to 7 axes, 8 the point of view, 9 to 20 buttons. appData also
// indexes the caller-supplied action names.
struct ActionDefault
{
    uintptr_t appData;
    DWORD semantic;
    const char* name;
};
// Copied into m_akActions by EnumerateDevices in this order; every appData here is at most 20 and
// so below ACTION_COUNT, which lets the name override be looked up by appData rather than by
// position.
const ActionDefault kActions[NiDI8InputSystem::ACTION_COUNT] = {
    {1, 0xFF014201, "Stick 1 Vert"},
    {0, 0xFF00C201, "Stick 1 Horz"},
    {3, 0xFF004201, "Stick 2 Vert"},
    {2, 0xFF004202, "Stick 2 Horz"},
    {5, 0xFF004203, "Stick 3 Vert"},
    {4, 0xFF004204, "Stick 3 Horz"},
    {7, 0xFF014202, "Stick 4 Vert"},
    {6, 0xFF00C202, "Stick 4 Horz"},
    {8, 0x09004601, "D-Pad (LUP/DOWN/LEFT/RIGHT)"},
    {10, 0xFF004400, "R DOWN"},
    {12, 0xFF004401, "R RIGHT"},
    {11, 0xFF004402, "R LEFT"},
    {9, 0xFF004403, "R UP"},
    {13, 0xFF004404, "L1"},
    {14, 0xFF004405, "R1"},
    {16, 0xFF004406, "SELECT"},
    {15, 0xFF004407, "START"},
    {19, 0xFF004408, "A"},
    {20, 0xFF004409, "B"},
    {17, 0xFF00440A, "L2"},
    {18, 0xFF00440B, "R2"},
};
// The pad button each button action's application data drives (9 to 20).
const int32_t kButtonOfAppData[21] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9,
                                      10, 11, 4,  6,  14, 15, 5,  7,  12, 13};

// Maps the top four flag bits to DirectInput cooperative flags: 0x50000000 gives DISCL_FOREGROUND
// | DISCL_EXCLUSIVE. Lower bits are ignored, and no check is made here that the combination is one
// DirectInput accepts.
uint32_t CooperativeLevel(uint32_t flags)
{
    uint32_t level = 0;
    level |= (flags & 0x10000000u) ? DISCL_FOREGROUND : 0;
    level |= (flags & 0x20000000u) ? DISCL_BACKGROUND : 0;
    level |= (flags & 0x40000000u) ? DISCL_EXCLUSIVE : 0;
    level |= (flags & 0x80000000u) ? DISCL_NONEXCLUSIVE : 0;
    return level;
}

// These results mean the device is not acquired at the moment rather than broken, so callers
// report NIIERR_DEVICELOST for them instead of a read failure.
bool IsLostResult(HRESULT result)
{
    return result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED ||
           result == DIERR_OTHERAPPHASPRIO;
}

// The low byte of a DirectInput device type is its main type; this accepts the contiguous run from
// joystick to first-person controller plus supplemental devices.
bool IsGameControllerType(DWORD type)
{
    const DWORD low = type & 0xFF;
    return (low >= DI8DEVTYPE_JOYSTICK && low <= DI8DEVTYPE_1STPERSON) ||
           low == DI8DEVTYPE_SUPPLEMENTAL;
}

// DirectInput keeps no event buffer until this property is set, and the buffered GetDeviceData
// reads of the keyboard and mouse need one.
uint32_t SetBufferSize(IDirectInputDevice8A* device, uint32_t size)
{
    DIPROPDWORD property{};
    property.diph.dwSize = sizeof(property);
    property.diph.dwHeaderSize = sizeof(property.diph);
    property.diph.dwHow = DIPH_DEVICE;
    property.dwData = size;
    return win32::FAILED(device->SetProperty(DIPROP_BUFFERSIZE, &property.diph))
               ? NIIERR_DEVICE_SETUP_FAILED
               : NIIERR_OK;
}

} // namespace

// ------------------------------------------------------------ records

void NiInputAxis::Update(int32_t v, double deadZone, bool inverted)
{
    // Keeps the previous raw and mapped values, mirrors an inverted reading inside the raw range,
    // normalizes it to t in 0..1 (0.5 when the range is empty) and maps the dead-zone-shaped
    // fraction onto the value range. With both ranges -1000..1000, dead zone 0.2 and input 600: t
    // = 0.8, Fraction gives 0.75, value = -1000 + 1500 = 500; inverted, 600 becomes -600 and gives
    // -500.
    lastRaw = raw;
    lastValue = value;
    raw = v;
    if (inverted)
        v = rawHigh + rawLow - v;
    const double span = double(rawHigh) - double(rawLow);
    const double t = span != 0 ? (double(v) - double(rawLow)) / span : 0.5;
    const double f = Fraction(t, deadZone);
    value = valueLow + int32_t(std::trunc((double(valueHigh) - double(valueLow)) * f));
}

// Flattens a band of width deadZone around the centre to exactly 0.5 and stretches each side so
// that 0 and 1 still reach 0 and 1: with deadZone 0.2 the band is 0.4..0.6, and t = 0.2 maps to
// 0.5 × 0.2 / 0.4 = 0.25.
double NiInputAxis::Fraction(double t, double deadZone)
{
    const double lo = 0.5 - deadZone / 2;
    const double hi = 0.5 + deadZone / 2;
    if (t < lo)
        return 0.5 * t / lo;
    if (t <= hi)
        return 0.5;
    return 0.5 + 0.5 * (t - hi) / (1.0 - hi);
}

// Values are only 255 or 0, so the threshold of 32 makes `pressed` follow `down`; the previous
// pair is kept for edge tests.
void NiInputButton::Set(bool down)
{
    lastPressed = pressed;
    lastValue = value;
    value = down ? 255 : 0;
    pressed = value >= 32 ? 1 : 0;
}

// For buttons with no event in this read: copying the current state into the previous one ends a
// press or release edge after a single read.
void NiInputButton::Keep()
{
    lastPressed = pressed;
    lastValue = value;
}

// ------------------------------------------------------------ devices

NiInputDevice::NiInputDevice(NiInputDeviceInfo* info) : m_spDeviceDesc(info)
{
    // The description is marked in use for the device's lifetime and cleared again by the
    // destructor.
    if (info)
        info->inUse = true;
}

NiInputDevice::~NiInputDevice()
{
    if (m_spDeviceDesc)
        m_spDeviceDesc->inUse = false;
}

// Port in the high 16 bits, slot in the low: port 1 slot 0 gives 0x10000. Without a description
// the result is 0xFFFFFFFF, the same as an action's default deviceID.
uint32_t NiInputDevice::GetDeviceID() const
{
    return m_spDeviceDesc ? (m_spDeviceDesc->port << 16 | m_spDeviceDesc->slot) : 0xFFFFFFFFu;
}

// `limit` is the hard size of the device's arrays; a nonzero enumerated count narrows it, while a
// count of 0 lets any index under the limit pass.
bool NiInputDevice::HasDescribedControl(bool axis, uint32_t index, uint32_t limit) const
{
    if (index >= limit)
        return false;
    // Counts are known once the controls were enumerated.
    const uint32_t counted = !m_spDeviceDesc ? 0
                             : axis          ? m_spDeviceDesc->axes
                                             : m_spDeviceDesc->buttons;
    return counted == 0 || index < counted;
}

// Reads first so the actions see this frame's values; a read error skips reporting and is returned
// as is.
uint32_t NiInputDevice::UpdateActionMap(NiInputSystem& system)
{
    const uint32_t error = ReadDevice();
    return error ? error : ReportActions(system);
}

uint32_t NiInputDevice::AddMappedAction(NiInputActionTable::Action* action)
{
    // Actions for another device class are left untouched and count as no error, so each device
    // can be offered the whole table.
    if (!action || action->GetDeviceClass() != GetSemanticClass())
        return NIIERR_OK;
    // An action may map onto several devices: once one took it, it stays
    // mapped.
    auto mark = [&](uint32_t status)
    {
        if (action->status != NiInputActionTable::MAPPED)
            action->status = status;
    };
    uint32_t control = 0;
    if (!DecodeControl(action->semantic, control))
    {
        mark(NiInputActionTable::WRONG_KIND);
        return NIIERR_OK;
    }
    if (!HasControl(control))
    {
        mark(NiInputActionTable::FAILED);
        return m_uiLastError = NIIERR_ACTION_REFUSED;
    }
    try
    {
        // The current value becomes the starting `last`, so the first report comes from the first
        // change after mapping rather than from the state at mapping time.
        m_kMappedActions.push_back({action, control, GetControlValue(control)});
    }
    catch (const std::bad_alloc&)
    {
        mark(NiInputActionTable::FAILED);
        return m_uiLastError = NIIERR_ACTION_NO_MEMORY;
    }
    mark(NiInputActionTable::MAPPED);
    return NIIERR_OK;
}

// Each mapped action is reported even after an error; the last nonzero error is returned.
uint32_t NiInputDevice::ReportActions(NiInputSystem& system)
{
    uint32_t result = NIIERR_OK;
    for (MappedAction& mapped : m_kMappedActions)
        if (uint32_t error = ReportMappedAction(system, mapped, GetControlValue(mapped.control)))
            result = error;
    return result;
}

uint32_t NiInputDevice::ReportMappedAction(NiInputSystem& system, MappedAction& mapped,
                                           int32_t value)
{
    // A control's moves count only while the action applies: a key pressed
    // without the action's modifiers reports once they are held.
    const NiInputActionTable::Action& action = *mapped.action;
    if (!action.AppliesTo(GetDeviceID(), m_uiModifiers))
        return NIIERR_OK;
    // `last` is updated before Evaluate, so a move that Evaluate does not report still becomes the
    // new baseline.
    const int32_t last = mapped.last;
    mapped.last = value;
    int32_t reported = 0;
    if (!action.Evaluate(last, value, reported))
        return NIIERR_OK;
    // The device ID is passed on so the queued record names the same device that DEVICE_SPECIFIC
    // actions test.
    return system.ReportAction(action, GetDeviceID(), reported);
}

// Maps the engine key codes of modifier keys to modifier bits; every other key gives 0, which
// leaves RecordKey's modifier mask unchanged.
uint32_t NiInputKeyboard::ModifierOf(uint32_t key)
{
    switch (key)
    {
    case 29: return KMOD_LCONTROL;
    case 107: return KMOD_RCONTROL;
    case 56: return KMOD_LMENU;
    case 118: return KMOD_RMENU;
    case 130: return KMOD_LWIN;
    case 131: return KMOD_RWIN;
    case 42: return KMOD_LSHIFT;
    case 54: return KMOD_RSHIFT;
    case 58: return KMOD_CAPS_LOCK;
    }
    return 0;
}

void NiInputKeyboard::RecordKey(uint32_t key, bool down)
{
    // Code 0, which EngineKeyCode returns for keys it does not know, and codes past the array are
    // dropped.
    if (key == 0 || key >= KEY_TOTAL_COUNT)
        return;
    // Caps lock toggles only on an up-to-down change, so repeated down records, such as the
    // full-state snapshot after Acquire, do not flip it again.
    if (key == 58 && down && !m_abKeyDown[key])
        m_bCapsLock = !m_bCapsLock;
    m_abKeyDown[key] = down;
    const uint32_t bit = ModifierOf(key);
    m_uiModifiers = down ? (m_uiModifiers | bit) : (m_uiModifiers & ~bit);
}

// A keyboard semantic carries the engine key code in its low bits; those
// with 0x10000 set name no single key.
bool NiInputKeyboard::DecodeControl(uint32_t semantic, uint32_t& control) const
{
    if (semantic & 0x10000u)
        return false;
    control = semantic & 0xFFFFu;
    return true;
}

// Accepts 1 to KEY_TOTAL_COUNT - 1, the range RecordKey stores; 0 is never a key.
bool NiInputKeyboard::HasControl(uint32_t control) const
{
    return control >= 1 && control < KEY_TOTAL_COUNT;
}

int32_t NiInputKeyboard::GetControlValue(uint32_t control) const
{
    return KeyIsDown(control) ? 1 : 0;
}

bool NiInputMouse::DecodeControl(uint32_t semantic, uint32_t& control) const
{
    // Low bits 1 to 3 become axes 0 to 2, and 0x1000 to 0x1007 become buttons 0 to 7 offset by
    // BUTTON_CONTROL: 0x40001002 decodes to BUTTON_CONTROL + 2. Anything else is not a mouse
    // control.
    const uint32_t low = semantic & 0x0FFFFFFFu;
    if (low >= 1 && low <= 3)
        control = low - 1;
    else if (low >= 0x1000 && low <= 0x1007)
        control = BUTTON_CONTROL + (low - 0x1000);
    else
        return false;
    return true;
}

bool NiInputMouse::HasControl(uint32_t control) const
{
    // Three axes and eight buttons are the hard limits, matching the records ReadDevice fills.
    return control < BUTTON_CONTROL ? HasDescribedControl(true, control, 3)
                                    : HasDescribedControl(false, control - BUTTON_CONTROL, 8);
}

int32_t NiInputMouse::GetControlValue(uint32_t control) const
{
    return control < BUTTON_CONTROL ? GetAxis(control).value
                                    : int32_t(GetButton(control - BUTTON_CONTROL).value);
}

void NiInputMouse::MirrorModifiers(uint32_t keyboardModifiers)
{
    // Keyboard modifier bits 0x1 to 0x100 are copied into the mouse's modifiers shifted up by 8.
    // Only bits that changed since the last call are touched, so the mouse's other modifier bits
    // keep their value: with keyboard bits going from 0x1 to 0x3, only 0x2 changed and 0x200 is
    // set.
    const uint32_t changed = keyboardModifiers ^ m_uiMirrored;
    for (uint32_t bit = 1; bit <= 0x100; bit <<= 1)
    {
        if (!(changed & bit))
            continue;
        if (keyboardModifiers & bit)
            m_uiModifiers |= bit << 8;
        else
            m_uiModifiers &= ~(bit << 8);
    }
    m_uiMirrored = keyboardModifiers;
}

// A single motor is on for any positive value. Otherwise the level is (count + 1) × value rounded
// to nearest and clamped to 0..count: with 3 motors, 0.5 gives 2, and 1.0 gives 4, clamped to 3.
// The level chosen is returned.
uint32_t NiInputGamePad::SetMotorLevel(uint32_t motor, float value, bool commit)
{
    const uint32_t count = GetMotorCount();
    uint32_t level;
    if (count == 1)
        level = value > 0.0f ? 1 : 0;
    else
    {
        const float nearest = std::nearbyint(float(count + 1) * value);
        level = nearest <= 0 ? 0 : uint32_t(nearest);
        if (level > count)
            level = count;
    }
    SetMotorValue(motor, level, commit);
    return level;
}

// A stick control is stick number << 16 | component (1 horizontal, 2 vertical); this gives axis 2
// × (stick - 1) + component - 1, so 0x20002 (stick 2 vertical) is axis 3.
uint32_t NiInputGamePad::AxisOfStick(uint32_t control)
{
    return 2 * ((control >> 16) - 1) + (control & 0xFFFF) - 1;
}

// Pad semantics: 1 and 2 stick 1 horizontal and vertical, 3 and 4 stick 2;
// 0x100 to 0x10F buttons 0 to 15.
bool NiInputGamePad::DecodeControl(uint32_t semantic, uint32_t& control) const
{
    // Odd low values pick component 1 and even ones component 2 of stick (low + 1) / 2: 3 gives
    // 0x20001 and 4 gives 0x20002; 0x10F decodes to BUTTON_CONTROL + 15.
    const uint32_t low = semantic & 0x0FFFFFFFu;
    if (low >= 1 && low <= 4)
        control = ((low + 1) / 2) << 16 | (low % 2 ? 1 : 2);
    else if (low >= 0x100 && low <= 0x10F)
        control = BUTTON_CONTROL + (low - 0x100);
    else
        return false;
    return true;
}

bool NiInputGamePad::HasControl(uint32_t control) const
{
    // Stick controls are told apart by the value of at least 0x10000 that DecodeControl builds for
    // them; each kind is checked against its own array size.
    return control >= 0x10000 ? HasDescribedControl(true, AxisOfStick(control), AXIS_COUNT)
                              : HasDescribedControl(false, control - BUTTON_CONTROL, BUTTON_COUNT);
}

int32_t NiInputGamePad::GetControlValue(uint32_t control) const
{
    return control >= 0x10000 ? GetAxis(AxisOfStick(control)).value
                              : int32_t(GetButton(control - BUTTON_CONTROL).value);
}

// Same rule as the base version: each mapped action is updated, and the last nonzero error wins.
uint32_t NiInputGamePad::ReportActions(NiInputSystem& system)
{
    uint32_t result = NIIERR_OK;
    for (MappedAction& mapped : m_kMappedActions)
    {
        const uint32_t error = mapped.control >= 0x10000 ? UpdateStickAction(system, mapped)
                                                         : UpdateButtonAction(system, mapped);
        if (error)
            result = error;
    }
    return result;
}

uint32_t NiInputGamePad::UpdateStickAction(NiInputSystem& system, MappedAction& mapped)
{
    return ReportMappedAction(system, mapped, GetAxis(AxisOfStick(mapped.control)).value);
}

uint32_t NiInputGamePad::UpdateButtonAction(NiInputSystem& system, MappedAction& mapped)
{
    return ReportMappedAction(system, mapped,
                              int32_t(GetButton(mapped.control - BUTTON_CONTROL).value));
}

// DirectInput key codes 1-83 keep their number; the rest of the defined
// codes, in ascending order, get 84 onwards.
uint32_t NiInputDI8Keyboard::EngineKeyCode(uint32_t code)
{
    static const uint8_t kRest[] = {
        0x56, 0x57, 0x58, 0x64, 0x65, 0x66, 0x70, 0x73, 0x79, 0x7B, 0x7D, 0x7E, 0x8D,
        0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x99, 0x9C, 0x9D, 0xA0, 0xA1,
        0xA2, 0xA4, 0xAE, 0xB0, 0xB2, 0xB3, 0xB5, 0xB7, 0xB8, 0xC5, 0xC7, 0xC8, 0xC9,
        0xCB, 0xCD, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE3,
        0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED};
    // Pins the table at 61 entries, so engine codes run up to 84 + 60 = 144.
    static_assert(sizeof(kRest) == 61);
    if (code >= 1 && code <= 83)
        return code;
    for (uint32_t i = 0; i < sizeof(kRest); ++i)
        if (kRest[i] == code)
            return 84 + i;
    // Codes in neither range give 0, which RecordKey ignores.
    return 0;
}

// Takes over the reference the caller got from CreateDevice; the destructor releases it.
NiInputDI8Keyboard::NiInputDI8Keyboard(NiInputDeviceInfo* info, IDirectInputDevice8A* device,
                                       uint32_t cooperativeFlags)
    : NiInputKeyboard(info), m_pkDevice(device)
{
    // Each setup step runs only after the previous one succeeded; the first error is kept as the
    // last error and leaves the keyboard NOT_READY.
    uint32_t error = NIIERR_OK;
    if (win32::FAILED(device->SetDataFormat(&c_dfDIKeyboard)))
        error = NIIERR_DEVICE_SETUP_FAILED;
    if (!error)
        error = SetBufferSize(device, m_uiBufferSize);
    if (!error &&
        win32::FAILED(device->SetCooperativeLevel(g_window, CooperativeLevel(cooperativeFlags))))
        error = NIIERR_DEVICE_SETUP_FAILED;
    if (!error)
        error = Acquire();
    m_uiLastError = error;
    m_eStatus = error ? NOT_READY : READY;
}

NiInputDI8Keyboard::~NiInputDI8Keyboard()
{
    m_pkDevice->Unacquire();
    m_pkDevice->Release();
}

uint32_t NiInputDI8Keyboard::Unacquire()
{
    m_pkDevice->Unacquire();
    return NIIERR_OK;
}

// After acquiring, the full key state is read once so keys pressed or released while the device
// was not acquired are brought up to date; all 256 codes are recorded, and unknown ones map to 0
// and are dropped.
uint32_t NiInputDI8Keyboard::Acquire()
{
    if (win32::FAILED(m_pkDevice->Acquire()))
        return NIIERR_DEVICELOST;
    uint8_t keys[256] = {};
    if (win32::SUCCEEDED(m_pkDevice->GetDeviceState(sizeof(keys), keys)))
        for (uint32_t code = 0; code < 256; ++code)
            RecordKey(EngineKeyCode(code), (keys[code] & 0x80) != 0);
    return NIIERR_OK;
}

uint32_t NiInputDI8Keyboard::ReadDevice()
{
    // Drains the event buffer 16 records at a time until a read returns none.
    for (;;)
    {
        DIDEVICEOBJECTDATA records[16];
        DWORD count = 16;
        const HRESULT result =
            m_pkDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
        // A lost device is asked to acquire again for the next frame, and this frame reports
        // NIIERR_DEVICELOST with no new keys.
        if (IsLostResult(result))
        {
            m_pkDevice->Acquire();
            return m_uiLastError = NIIERR_DEVICELOST;
        }
        if (win32::FAILED(result))
            return m_uiLastError = NIIERR_READ_FAILED;
        for (DWORD i = 0; i < count; ++i)
            RecordKey(EngineKeyCode(records[i].dwOfs), (records[i].dwData & 0x80) != 0);
        if (count == 0)
            break;
    }
    return m_uiLastError = NIIERR_OK;
}

NiInputDI8Mouse::NiInputDI8Mouse(NiInputDeviceInfo* info, IDirectInputDevice8A* device,
                                 uint32_t cooperativeFlags)
    : NiInputMouse(info), m_pkDevice(device)
{
    uint32_t error = NIIERR_OK;
    // Data format and cooperative level share one error code; the buffer size and Acquire follow
    // only when both succeeded.
    if (win32::FAILED(device->SetDataFormat(&c_dfDIMouse2)) ||
        win32::FAILED(device->SetCooperativeLevel(g_window, CooperativeLevel(cooperativeFlags))))
        error = NIIERR_DEVICE_SETUP_FAILED;
    if (!error)
        error = SetBufferSize(device, m_uiBufferSize);
    if (!error && win32::FAILED(device->Acquire()))
        error = NIIERR_DEVICELOST;
    m_uiLastError = error;
    m_eStatus = error ? NOT_READY : READY;
}

NiInputDI8Mouse::~NiInputDI8Mouse()
{
    m_pkDevice->Unacquire();
    m_pkDevice->Release();
}

uint32_t NiInputDI8Mouse::Unacquire()
{
    m_pkDevice->Unacquire();
    return NIIERR_OK;
}

uint32_t NiInputDI8Mouse::Acquire()
{
    return win32::FAILED(m_pkDevice->Acquire()) ? NIIERR_DEVICELOST : NIIERR_OK;
}

uint32_t NiInputDI8Mouse::ReadDevice()
{
    // Acquired on every read with the result ignored; a failure shows up in GetDeviceData below.
    m_pkDevice->Acquire();
    // Per-read sums of the relative X, Y and wheel moves in the buffered records; an axis with no
    // records in this read ends at 0.
    int32_t sums[3] = {};
    m_uiChangedButtons = 0;
    uint32_t error = NIIERR_OK;
    for (;;)
    {
        DIDEVICEOBJECTDATA record;
        DWORD count = 1;
        const HRESULT result =
            m_pkDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), &record, &count, 0);
        if (win32::FAILED(result))
        {
            error = IsLostResult(result) ? NIIERR_DEVICELOST : NIIERR_READ_FAILED;
            break;
        }
        if (count == 0)
            break;
        // In the mouse data format X, Y and wheel sit at offsets 0, 4 and 8 and the eight buttons
        // at 12 to 19, so offset / 4 is the axis and offset - 12 the button.
        if (record.dwOfs <= 8 && record.dwOfs % 4 == 0)
            sums[record.dwOfs / 4] += int32_t(record.dwData);
        else if (record.dwOfs >= 12 && record.dwOfs < 20)
        {
            const uint32_t button = record.dwOfs - 12;
            m_akButtons[button].Set((record.dwData & 0x80) != 0);
            m_uiChangedButtons |= 1u << button;
        }
    }
    // Axes are updated even after a read error, with the sums gathered until then.
    for (int axis = 0; axis < 3; ++axis)
    {
        m_akAxes[axis].lastValue = m_akAxes[axis].value;
        m_akAxes[axis].value = sums[axis];
    }
    for (uint32_t button = 0; button < 8; ++button)
        if (!(m_uiChangedButtons & (1u << button)))
            m_akButtons[button].Keep();
    // A null buffer with the largest count discards whatever is still buffered, so records left
    // after an error are not read next frame.
    DWORD all = 0xFFFFFFFFu;
    m_pkDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &all, 0);
    return m_uiLastError = error;
}

NiInputDI8GamePad::NiInputDI8GamePad(NiInputDeviceInfo* info, IDirectInputDevice8A* device,
                                     int32_t axisLow, int32_t axisHigh)
    : NiInputGamePad(info), m_pkDevice(device)
{
    // The enumeration's device pointer outlives its callback, so the pad takes its own reference,
    // released by the destructor.
    device->AddRef();
    // Raw and value ranges are the same, so Update changes values only through inversion and the
    // software dead zone.
    for (NiInputAxis& axis : m_akAxes)
    {
        axis.rawLow = axisLow;
        axis.rawHigh = axisHigh;
        axis.valueLow = axisLow;
        axis.valueHigh = axisHigh;
    }
    DIPROPDWORD deadZone{};
    deadZone.diph.dwSize = sizeof(deadZone);
    deadZone.diph.dwHeaderSize = sizeof(deadZone.diph);
    deadZone.diph.dwHow = DIPH_DEVICE;
    // DirectInput dead zones are given in units of 0 to 10000, so 2500 is a quarter of the axis
    // travel; SetProperty's result is ignored and the pad is READY regardless.
    deadZone.dwData = 2500;
    device->SetProperty(DIPROP_DEADZONE, &deadZone.diph);
    m_eStatus = READY;
}

NiInputDI8GamePad::~NiInputDI8GamePad()
{
    m_pkDevice->Unacquire();
    m_pkDevice->Release();
}

uint32_t NiInputDI8GamePad::Unacquire()
{
    m_pkDevice->Unacquire();
    return NIIERR_OK;
}

uint32_t NiInputDI8GamePad::Acquire()
{
    return win32::FAILED(m_pkDevice->Acquire()) ? NIIERR_GAMEPAD_LOST : NIIERR_OK;
}

uint32_t NiInputDI8GamePad::ReadDevice()
{
    // Acquired on every read; a pad that cannot be acquired stays LOST until a later read
    // succeeds.
    if (Acquire() != NIIERR_OK)
    {
        m_eStatus = LOST;
        return m_uiLastError = NIIERR_GAMEPAD_LOST;
    }
    m_eStatus = READY;
    // Polled devices update their buffered data only when polled, so this comes before the read.
    m_pkDevice->Poll();
    DIDEVICEOBJECTDATA records[17];
    // One read of up to 17 records; any further records stay buffered for the next read.
    DWORD count = 17;
    m_uiChangedButtons = 0;
    m_uiChangedAxes = 0;
    if (win32::FAILED(m_pkDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0)))
        return m_uiLastError = NIIERR_READ_FAILED;
    auto press = [&](uint32_t button, bool down)
    {
        m_akButtons[button].Set(down);
        m_uiChangedButtons |= 1u << button;
    };
    for (DWORD i = 0; i < count; ++i)
    {
        const uintptr_t appData = records[i].uAppData;
        const DWORD data = records[i].dwData;
        if (appData < 8)
        {
            // Axis records carry their axis index as appData; bit appData of m_uiInvertMask
            // inverts that axis, and 0.2 is the software dead zone.
            m_akAxes[appData].Update(int32_t(data), 0.2, (m_uiInvertMask >> appData) & 1);
            m_uiChangedAxes |= 1u << appData;
        }
        else if (appData == 8)
        {
            // Up 0, down 1, left 2, right 3 by exact angle; others change nothing.
            static const struct
            {
                DWORD angle;
                uint32_t bits;
            } kAngles[] = {{0, 1},     {4500, 9},  {9000, 8},  {13500, 10},
                           {18000, 2}, {22500, 6}, {27000, 4}, {31500, 5}};
            // 4500 gives bits 9, up (1) and right (8); 0xFFFFFFFF is the centred value and
            // releases all four direction buttons.
            int32_t bits = -1;
            if (data == 0xFFFFFFFFu)
                bits = 0;
            for (const auto& a : kAngles)
                if (a.angle == data)
                    bits = int32_t(a.bits);
            if (bits >= 0)
                for (uint32_t b = 0; b < 4; ++b)
                    press(b, (bits >> b) & 1);
        }
        else if (appData <= 20)
        {
            // Button actions 9 to 20 reach pad buttons through kButtonOfAppData; appData above 20
            // is ignored.
            press(uint32_t(kButtonOfAppData[appData]), (data & 0x80) != 0);
        }
    }
    // Buttons and axes without a record in this read copy their current state into the previous
    // one, so a change shows for exactly one read.
    for (uint32_t b = 0; b < BUTTON_COUNT; ++b)
        if (!(m_uiChangedButtons & (1u << b)))
            m_akButtons[b].Keep();
    for (uint32_t a = 0; a < AXIS_COUNT; ++a)
    {
        if (!(m_uiChangedAxes & (1u << a)))
        {
            m_akAxes[a].lastRaw = m_akAxes[a].raw;
            m_akAxes[a].lastValue = m_akAxes[a].value;
        }
    }
    return m_uiLastError = NIIERR_OK;
}

// ------------------------------------------------------------ system

NiInputSystem* NiInputSystem::Create(CreateParams* params)
{
    // Only DI8 creation parameters are accepted; anything else gives null.
    auto* di8 = NiDynamicCastObject<NiDI8InputSystem::DI8CreateParams>(params);
    if (!di8)
        return nullptr;
    // Returned uncounted, as every new engine object: the caller's counted
    // pointer takes it.
    auto* system = new NiDI8InputSystem;
    for (uint32_t i = 0; i < NiDI8InputSystem::ACTION_COUNT; ++i)
    {
        // Supplied names are copied into the system's strings, so the caller's name buffers need
        // not outlive Create.
        system->m_abHasName[i] = di8->actionNames[i] != nullptr;
        if (di8->actionNames[i])
            system->m_akActionNames[i] = di8->actionNames[i];
    }
    g_instance = di8->instance;
    g_window = di8->window;
    // ApplyCreateParams needs the globals set just above; on failure the half-made system is
    // deleted.
    if (system->ApplyCreateParams(params) != NIIERR_OK)
    {
        delete system;
        return nullptr;
    }
    // The enumeration result is not checked here; CheckEnumerationStatus reports completion
    // afterwards.
    system->EnumerateDevices();
    return system;
}

// The queue only holds pointers into the action pool, so it is emptied first; the devices are
// dropped after it.
NiInputSystem::~NiInputSystem()
{
    m_kActionData.clear();
    m_spKeyboard = nullptr;
    m_spMouse = nullptr;
    for (NiInputDevicePtr& pad : m_aspGamePads)
        pad = nullptr;
}

NiInputDevice* NiInputSystem::OpenByType(uint32_t type, uint32_t port, uint32_t slot)
{
    switch (type)
    {
    case NiInputDeviceInfo::NIID_KEYBOARD: return OpenKeyboard();
    case NiInputDeviceInfo::NIID_MOUSE: return OpenMouse();
    case NiInputDeviceInfo::NIID_GAMEPAD: return OpenGamePad(port, slot);
    }
    m_uiLastError = NIIERR_INVALID_DEVICE;
    return nullptr;
}

uint32_t NiInputSystem::ReleaseDevice(NiInputDevice* device)
{
    if (!device)
        return NIIERR_INVALIDPARAMS;
    // Clearing the system's pointer ends its hold on the device; a pointer that is none of the
    // system's devices gives NIIERR_INVALID_DEVICE.
    if (m_spKeyboard.data() == device)
        m_spKeyboard = nullptr;
    else if (m_spMouse.data() == device)
        m_spMouse = nullptr;
    else
    {
        for (NiInputDevicePtr& pad : m_aspGamePads)
        {
            if (pad.data() == device)
            {
                pad = nullptr;
                return NIIERR_OK;
            }
        }
        return NIIERR_INVALID_DEVICE;
    }
    return NIIERR_OK;
}

NiInputGamePad* NiInputSystem::OpenGamePad(uint32_t, uint32_t)
{
    m_uiLastError = NIIERR_NOT_IMPLEMENTED;
    return nullptr;
}
NiInputMouse* NiInputSystem::OpenMouse()
{
    m_uiLastError = NIIERR_NOT_IMPLEMENTED;
    return nullptr;
}
NiInputKeyboard* NiInputSystem::OpenKeyboard()
{
    m_uiLastError = NIIERR_NOT_IMPLEMENTED;
    return nullptr;
}

NiInputDevice* NiInputSystem::OpenByInfo(NiInputDeviceInfo* info)
{
    if (!info)
    {
        m_uiLastError = NIIERR_INVALIDPARAMS;
        return nullptr;
    }
    return OpenGamePad(info->port, info->slot);
}

uint32_t NiInputSystem::ReadAllDevices()
{
    return UpdateDevices(false);
}

uint32_t NiInputSystem::ReportAllActions()
{
    // Actions are reported only in action mode, which AttachActionTable sets when given a table.
    if (m_uiMode != 1 || !m_spActionMap)
        return m_uiLastError = NIIERR_NO_ACTIONMAP;
    return UpdateDevices(true);
}

uint32_t NiInputSystem::UpdateDevices(bool report)
{
    m_uiLastError = NIIERR_OK;
    auto update = [&](NiInputDevice* device)
    {
        if (!device)
            return;
        const uint32_t error = report ? device->UpdateActionMap(*this) : device->ReadDevice();
        // Only lost devices and exhausted records are passed up; other device errors stay in the
        // device's own last error, and when several devices fail the last one checked wins.
        if (error == NIIERR_DEVICELOST || error == NIIERR_ACTION_NO_MEMORY)
            m_uiLastError = error;
    };
    update(m_spKeyboard);
    // The keyboard is read first so that its modifiers are current when copied into the mouse,
    // before the mouse's actions test them.
    if (NiInputMouse* mouse = GetMouse())
        if (NiInputKeyboard* keyboard = GetKeyboard())
            mouse->MirrorModifiers(keyboard->GetModifiers());
    update(m_spMouse);
    for (NiInputDevicePtr& pad : m_aspGamePads)
        update(pad);
    return m_uiLastError;
}

uint32_t NiInputSystem::MapActions(NiInputDevice* device, uint32_t failure)
{
    if (!device || !m_spActionMap)
        return NIIERR_OK;
    uint32_t result = NIIERR_OK;
    // Each action is offered even after a failure; any failure is reported as the device-kind code
    // the caller gave.
    for (uint32_t i = 0; i < m_spActionMap->GetActionCount(); ++i)
        if (device->AddMappedAction(m_spActionMap->GetAction(i)) != NIIERR_OK)
            result = failure;
    if (result)
        m_uiLastError = result;
    return result;
}

void NiInputSystem::ClearAllMappedActions()
{
    if (m_spKeyboard)
        m_spKeyboard->ClearMappedActions();
    if (m_spMouse)
        m_spMouse->ClearMappedActions();
    for (NiInputDevicePtr& pad : m_aspGamePads)
        if (pad)
            pad->ClearMappedActions();
}

uint32_t NiInputSystem::AttachActionTable(NiInputActionTable* map)
{
    // Attaching the table already attached changes nothing, and its mappings stay in place.
    if (map == m_spActionMap.data())
        return NIIERR_OK;
    // The old table's actions leave the devices before the new ones come:
    // they would otherwise go on reporting next to the new table's.
    ClearAllMappedActions();
    m_spActionMap = map;
    if (map)
    {
        m_uiMode = 1;
        if (!m_pkActionPool)
            m_pkActionPool = std::make_unique<NiActionDataPool>();
        // Statuses are cleared before mapping so that each action's status reflects this attach
        // alone.
        map->ResetStatus();
        uint32_t result = NIIERR_OK;
        if (uint32_t error = MapActions(m_spKeyboard, NIIERR_MAP_KEYBOARD_FAILED))
            result = error;
        if (uint32_t error = MapActions(m_spMouse, NIIERR_MAP_MOUSE_FAILED))
            result = error;
        for (NiInputDevicePtr& pad : m_aspGamePads)
            if (uint32_t error = MapActions(pad, NIIERR_MAP_GAMEPAD_FAILED))
                result = error;
        return m_uiLastError = result;
    }
    // Detaching gives each queued record back before the pool is freed, since the queue only holds
    // pointers into the pool.
    if (m_uiMode == 1)
    {
        ReleaseAllActionData();
        m_pkActionPool.reset();
        m_uiMode = 0;
    }
    return m_uiLastError = NIIERR_OK;
}

uint32_t NiInputSystem::ReportAction(const NiInputActionTable::Action& action, uint32_t deviceID,
                                     int32_t value)
{
    // Without an attached table there is no pool; when no block can be allocated the report is
    // dropped with NIIERR_ACTION_NO_MEMORY, which UpdateDevices passes up.
    if (!m_pkActionPool)
        return NIIERR_NO_ACTIONMAP;
    NiActionData* data = m_pkActionPool->Take();
    if (!data)
        return NIIERR_ACTION_NO_MEMORY;
    // Records are queued oldest first; the sequence comes from the process-wide counter.
    data->Set(action.appData, deviceID, uint32_t(value), action.context);
    m_kActionData.push_back(data);
    return NIIERR_OK;
}

uint32_t NiInputSystem::GetActionDataCapacity() const
{
    return m_pkActionPool ? m_pkActionPool->GetCapacity() : 0;
}

bool NiInputSystem::PopActionData(NiActionData& out)
{
    if (m_kActionData.empty())
        return false;
    NiActionData* oldest = m_kActionData.front();
    // The caller gets a copy and the record goes back to the pool at once; moving the cursor back
    // keeps a GetNextActionData walk on the same next record.
    out = *oldest;
    m_kActionData.pop_front();
    m_pkActionPool->Give(oldest);
    if (m_uiActionCursor > 0)
        --m_uiActionCursor;
    return true;
}

const NiActionData* NiInputSystem::GetFirstActionData()
{
    m_uiActionCursor = 0;
    return GetNextActionData();
}

// Walks the queue without removing anything; GetFirstActionData restarts the walk.
const NiActionData* NiInputSystem::GetNextActionData()
{
    return m_uiActionCursor < m_kActionData.size() ? m_kActionData[m_uiActionCursor++] : nullptr;
}

uint32_t NiInputSystem::ReleaseAllActionData()
{
    // Records are only queued while a pool exists, so each goes back to it.
    for (NiActionData* data : m_kActionData)
        m_pkActionPool->Give(data);
    m_kActionData.clear();
    m_uiActionCursor = 0;
    return NIIERR_OK;
}

uint32_t NiInputSystem::AcquireAllDevices()
{
    uint32_t result = NIIERR_OK;
    // Each device's Acquire result becomes its own last error; the last failure becomes the
    // system's result.
    auto claim = [&](NiInputDevice* device)
    {
        if (!device)
            return;
        const uint32_t error = device->Acquire();
        device->SetLastError(error);
        if (error)
            result = error;
    };
    claim(m_spKeyboard);
    claim(m_spMouse);
    for (NiInputDevicePtr& pad : m_aspGamePads)
        claim(pad);
    return m_uiLastError = result;
}

uint32_t NiInputSystem::ShowDeviceDialog()
{
    return m_uiLastError = NIIERR_NOT_IMPLEMENTED;
}

uint32_t NiInputSystem::RemoveDeviceDesc(uint32_t port, uint32_t slot)
{
    for (size_t i = 0; i < m_kDeviceDescs.size(); ++i)
    {
        if (m_kDeviceDescs[i]->port == port && m_kDeviceDescs[i]->slot == slot)
        {
            m_kDeviceDescs.erase(m_kDeviceDescs.begin() + long(i));
            // With the cursor at 3 and entry 1 removed, the cursor moves to 2 and still points at
            // the entry that was next.
            if (i < m_uiDescCursor)
                --m_uiDescCursor;
            return m_uiLastError = NIIERR_OK;
        }
    }
    return m_uiLastError = NIIERR_INVALID_DEVICE;
}

NiInputDeviceInfo* NiInputSystem::GetFirstDeviceDesc()
{
    m_uiDescCursor = 0;
    return GetNextDeviceDesc();
}

NiInputDeviceInfo* NiInputSystem::GetNextDeviceDesc()
{
    return m_uiDescCursor < m_kDeviceDescs.size() ? m_kDeviceDescs[m_uiDescCursor++].data()
                                                  : nullptr;
}

NiInputDeviceInfo* NiInputSystem::FindDeviceDesc(uint32_t port, uint32_t slot) const
{
    for (const NiInputDeviceInfoPtr& info : m_kDeviceDescs)
        if (info->port == port && info->slot == slot)
            return info;
    return nullptr;
}

uint32_t NiInputSystem::CheckEnumerationStatus()
{
    // One-shot: the first call after enumeration gives NIIERR_OK and clears the flag, later calls
    // give NIIERR_ENUM_NOTCOMPLETE, and EnumerateDevices may run again.
    if (!m_bEnumerationFinished)
        return NIIERR_ENUM_NOTCOMPLETE;
    m_bEnumerationFinished = false;
    return NIIERR_OK;
}

uint32_t NiInputSystem::ReleaseAll()
{
    m_spKeyboard = nullptr;
    m_spMouse = nullptr;
    for (NiInputDevicePtr& pad : m_aspGamePads)
        pad = nullptr;
    m_kDeviceDescs.clear();
    m_uiDescCursor = 0;
    return NIIERR_OK;
}

NiInputKeyboard* NiInputSystem::GetKeyboard() const
{
    return NiDynamicCastObject<NiInputKeyboard>(m_spKeyboard.data());
}
NiInputMouse* NiInputSystem::GetMouse() const
{
    return NiDynamicCastObject<NiInputMouse>(m_spMouse.data());
}
NiInputGamePad* NiInputSystem::GetGamePad(uint32_t slot) const
{
    // Slots may be empty, and slots past MAX_GAMEPADS give null.
    return slot < MAX_GAMEPADS ? NiDynamicCastObject<NiInputGamePad>(m_aspGamePads[slot].data())
                               : nullptr;
}

NiDI8InputSystem::~NiDI8InputSystem()
{
    ReleaseAll();
}

uint32_t NiDI8InputSystem::ReleaseAll()
{
    // Devices are released before the DirectInput interface they were created from.
    NiInputSystem::ReleaseAll();
    if (m_pkDirectInput)
        m_pkDirectInput->Release();
    m_pkDirectInput = nullptr;
    return NIIERR_OK;
}

const char* NiDI8InputSystem::GetActionName(uint32_t i) const
{
    // The name in effect, caller-supplied or the default from kActions, as set by
    // EnumerateDevices.
    return i < ACTION_COUNT ? m_akActions[i].lptszActionName : nullptr;
}

uint32_t NiDI8InputSystem::ApplyCreateParams(CreateParams* params)
{
    m_spRenderer = params->renderer;
    m_uiKeyboardFlags = params->keyboardFlags;
    m_uiMouseFlags = params->mouseFlags;
    m_uiGamePadFlags = params->gamePadFlags;
    m_iAxisLow = params->axisLow;
    m_iAxisHigh = params->axisHigh;
    // Attached before DirectInput exists, when no device is open yet; devices map the table as
    // they are opened.
    AttachActionTable(params->actionMap);
    if (!g_instance || !g_window)
        return m_uiLastError = NIIERR_INVALIDPARAMS;
    void* made = nullptr;
    if (win32::FAILED(DirectInput8Create(g_instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &made,
                                         nullptr)))
        return m_uiLastError = NIIERR_ENUM_FAILED;
    m_pkDirectInput = static_cast<IDirectInput8A*>(made);
    return m_uiLastError = NIIERR_OK;
}

NiInputDeviceInfo* NiDI8InputSystem::AddDescription(const DIDEVICEINSTANCEA& instance,
                                                    uint32_t type, uint32_t port)
{
    // The slot keeps its default here; EnumBySemantics sets it for pads.
    NiInputDeviceInfo* info = new NiInputDeviceInfo;
    info->type = type;
    info->port = port;
    info->name = instance.tszInstanceName;
    info->productName = instance.tszProductName;
    info->instance = instance.guidInstance;
    m_kDeviceDescs.push_back(info);
    return info;
}

NiInputDeviceInfo* NiDI8InputSystem::FindDescription(uint32_t type) const
{
    for (const NiInputDeviceInfoPtr& info : m_kDeviceDescs)
        if (info->type == type)
            return info;
    return nullptr;
}

win32::BOOL NiDI8InputSystem::EnumBySemantics(const DIDEVICEINSTANCEA* instance,
                                              IDirectInputDevice8A* device, win32::DWORD,
                                              win32::DWORD, void* ref)
{
    auto* self = static_cast<NiDI8InputSystem*>(ref);
    // Other devices are skipped here; keyboard and mouse descriptions come from EnumAll.
    if (!IsGameControllerType(instance->dwDevType))
        return DIENUM_CONTINUE;
    // The first empty pad slot becomes the pad's port, and its slot number is set to 0.
    uint32_t slot = MAX_GAMEPADS;
    for (uint32_t i = 0; i < MAX_GAMEPADS; ++i)
    {
        if (!self->m_aspGamePads[i])
        {
            slot = i;
            break;
        }
    }
    if (slot == MAX_GAMEPADS)
    {
        self->m_uiLastError = NIIERR_NO_FREE_SLOT;
        // With every slot taken the error is recorded, but enumeration goes on.
        return DIENUM_CONTINUE;
    }
    if (self->SetPadActionMap(device) != NIIERR_OK)
        return DIENUM_CONTINUE;
    NiInputDeviceInfo* info =
        self->AddDescription(*instance, NiInputDeviceInfo::NIID_GAMEPAD, slot);
    info->slot = 0;
    // Controls are enumerated before the pad is built so that HasDescribedControl can use their
    // counts when actions are mapped.
    self->EnumerateControls(info, device);
    auto* pad = new NiInputDI8GamePad(info, device, self->m_iAxisLow, self->m_iAxisHigh);
    pad->SetPadIndex(slot);
    self->m_aspGamePads[slot] = pad;
    self->MapActions(pad, NIIERR_MAP_GAMEPAD_FAILED);
    // Always continues, so each attached controller is visited.
    return DIENUM_CONTINUE;
}

uint32_t NiDI8InputSystem::SetPadActionMap(IDirectInputDevice8A* device)
{
    // DirectInput sets an action map only on an unacquired device; the device is acquired again
    // once both steps succeed and left unacquired on failure.
    device->Unacquire();
    if (win32::FAILED(device->BuildActionMap(&m_kActionFormat, nullptr, 0)) ||
        win32::FAILED(device->SetActionMap(&m_kActionFormat, nullptr, 0)))
        return m_uiLastError = NIIERR_ACTIONMAP_FAILED;
    device->Acquire();
    return NIIERR_OK;
}

uint32_t NiDI8InputSystem::ShowDeviceDialog()
{
    if (!m_pkDirectInput)
        return m_uiLastError = NIIERR_INVALIDPARAMS;
    DICONFIGUREDEVICESPARAMSA dialog;
    dialog.dwcFormats = 1;
    dialog.lprgFormats = &m_kActionFormat;
    dialog.hwnd = g_window;
    // After the dialog, each open DI8 pad gets the edited format applied again; the last failing
    // pad's error is returned.
    if (win32::FAILED(m_pkDirectInput->ConfigureDevices(nullptr, &dialog, DICD_EDIT, nullptr)))
        return m_uiLastError = NIIERR_ACTIONMAP_FAILED;
    uint32_t result = NIIERR_OK;
    for (NiInputDevicePtr& pad : m_aspGamePads)
        if (auto* di8 = NiDynamicCastObject<NiInputDI8GamePad>(pad.data()))
            if (uint32_t error = SetPadActionMap(di8->GetDirectInputDevice()))
                result = error;
    return m_uiLastError = result;
}

namespace
{
// EnumObjects callback that adds each axis, button or point-of-view control to the description
// with a running index per kind; other objects are skipped.
struct ControlCollector
{
    NiInputDeviceInfo* info;
    static BOOL Add(const DIDEVICEOBJECTINSTANCEW* object, void* ref)
    {
        NiInputDeviceInfo& info = *static_cast<ControlCollector*>(ref)->info;
        NiInputDeviceInfo::Control control;
        if (object->dwType & DIDFT_AXIS)
        {
            control.type = 1;
            control.index = info.axes++;
        }
        else if (object->dwType & DIDFT_BUTTON)
        {
            control.type = 0;
            control.index = info.buttons++;
        }
        else if (object->dwType & DIDFT_POV)
        {
            control.type = 2;
            control.index = info.povs++;
        }
        else
            return DIENUM_CONTINUE;
        control.flags = object->dwType;
        // Narrows the wide name to at most 260 characters, turning characters at or above 0x100
        // into '?'.
        for (size_t i = 0; i < 260 && object->tszName[i]; ++i)
            control.name += object->tszName[i] < 0x100 ? char(object->tszName[i]) : '?';
        info.controls.push_back(std::move(control));
        return DIENUM_CONTINUE;
    }
};
} // namespace

uint32_t NiDI8InputSystem::EnumerateControls(NiInputDeviceInfo* info, IDirectInputDevice8A* device)
{
    if (!info || !device)
        return m_uiLastError = NIIERR_INVALIDPARAMS;
    // Controls and counts are reset so a second enumeration of the same description does not add
    // to the first.
    info->controls.clear();
    info->buttons = info->axes = info->povs = 0;
    ControlCollector collector{info};
    if (win32::FAILED(device->EnumObjects(&ControlCollector::Add, &collector, DIDFT_ALL)))
        return m_uiLastError = NIIERR_ENUM_FAILED;
    return NIIERR_OK;
}

win32::BOOL NiDI8InputSystem::EnumAll(const DIDEVICEINSTANCEA* instance, void* ref)
{
    auto* self = static_cast<NiDI8InputSystem*>(ref);
    // Only keyboards, mice and screen pointers get descriptions here, all on port 0.
    switch (instance->dwDevType & 0xFF)
    {
    case DI8DEVTYPE_KEYBOARD:
        self->AddDescription(*instance, NiInputDeviceInfo::NIID_KEYBOARD, 0);
        break;
    case DI8DEVTYPE_MOUSE:
    case DI8DEVTYPE_SCREENPOINTER:
        self->AddDescription(*instance, NiInputDeviceInfo::NIID_MOUSE, 0);
        break;
    }
    return DIENUM_CONTINUE;
}

uint32_t NiDI8InputSystem::EnumerateDevices()
{
    if (!m_pkDirectInput)
        return m_uiLastError = NIIERR_INVALIDPARAMS;
    // Runs again only after CheckEnumerationStatus has cleared the finished flag.
    if (m_bEnumerationFinished)
        return m_uiLastError = NIIERR_ENUM_COMPLETE;
    for (uint32_t i = 0; i < ACTION_COUNT; ++i)
    {
        DIACTIONA& action = m_akActions[i];
        action = DIACTIONA{};
        action.uAppData = kActions[i].appData;
        action.dwSemantic = kActions[i].semantic;
        const uint32_t named = uint32_t(kActions[i].appData);
        // Names are looked up by appData; the format keeps pointers to these strings and to
        // m_akActions, so both must stay unchanged while the format is in use.
        action.lptszActionName = named < ACTION_COUNT && m_abHasName[named]
                                     ? m_akActionNames[named].c_str()
                                     : kActions[i].name;
    }
    m_kActionFormat = DIACTIONFORMATA{};
    // Four bytes of data per action.
    m_kActionFormat.dwDataSize = ACTION_COUNT * 4;
    m_kActionFormat.dwNumActions = ACTION_COUNT;
    m_kActionFormat.rgoAction = m_akActions;
    m_kActionFormat.guidActionMap =
        GUID{0x4E49494Eu, 0x7075, 0x7444, {'e', 'f', 'a', 'u', 'l', 't', 0, 1}};
    m_kActionFormat.dwGenre = 0x09000000;
    m_kActionFormat.lAxisMin = m_iAxisLow;
    m_kActionFormat.lAxisMax = m_iAxisHigh;
    std::strcpy(m_kActionFormat.tszActionMap, "NiInput Default");

    uint32_t result = NIIERR_OK;
    // Pads first, by semantics, then keyboard and mouse by class; when the first call fails the
    // second is skipped, and enumeration counts as finished either way.
    if (win32::FAILED(m_pkDirectInput->EnumDevicesBySemantics(
            nullptr, &m_kActionFormat, &EnumBySemantics, this, DIEDBSFL_ATTACHEDONLY)) ||
        win32::FAILED(
            m_pkDirectInput->EnumDevices(DI8DEVCLASS_ALL, &EnumAll, this, DIEDFL_ATTACHEDONLY)))
        result = NIIERR_ENUM_FAILED;
    m_bEnumerationFinished = true;
    return result;
}

NiInputGamePad* NiDI8InputSystem::OpenGamePad(uint32_t port, uint32_t)
{
    if (!m_pkDirectInput)
    {
        m_uiLastError = NIIERR_INVALIDPARAMS;
        return nullptr;
    }
    // Opens no device: it returns an enumerated pad on the given port, or the first pad found when
    // the port is MAX_GAMEPADS or higher.
    for (uint32_t i = 0; i < MAX_GAMEPADS; ++i)
    {
        NiInputGamePad* pad = GetGamePad(i);
        if (pad && (port >= MAX_GAMEPADS || pad->GetDeviceDesc()->port == port))
            return pad;
    }
    m_uiLastError = NIIERR_DEVICE_NOT_FOUND;
    return nullptr;
}

// The system device of a type: its description and a new device over it,
// or null with the error set.
IDirectInputDevice8A* NiDI8InputSystem::CreateDeviceOfType(uint32_t type, NiInputDeviceInfo*& info)
{
    // The first description of the type is used, and the caller owns the device reference
    // returned.
    info = FindDescription(type);
    if (!info)
    {
        m_uiLastError = NIIERR_DEVICE_NOT_FOUND;
        return nullptr;
    }
    IDirectInputDevice8A* device = nullptr;
    if (win32::FAILED(m_pkDirectInput->CreateDevice(info->instance, &device, nullptr)))
    {
        m_uiLastError = NIIERR_DEVICE_CREATE_FAILED;
        return nullptr;
    }
    return device;
}

NiInputMouse* NiDI8InputSystem::OpenMouse()
{
    if (!m_pkDirectInput)
    {
        m_uiLastError = NIIERR_INVALIDPARAMS;
        return nullptr;
    }
    // A mouse that is already open is returned as is.
    if (NiInputMouse* mouse = GetMouse())
        return mouse;
    NiInputDeviceInfo* info = nullptr;
    IDirectInputDevice8A* device = CreateDeviceOfType(NiInputDeviceInfo::NIID_MOUSE, info);
    if (!device)
        return nullptr;
    // Controls are enumerated before construction so action mapping can check control counts; the
    // mouse is stored even when its setup failed, with status NOT_READY.
    EnumerateControls(info, device);
    m_spMouse = new NiInputDI8Mouse(info, device, m_uiMouseFlags);
    MapActions(m_spMouse, NIIERR_MAP_MOUSE_FAILED);
    return GetMouse();
}

NiInputKeyboard* NiDI8InputSystem::OpenKeyboard()
{
    if (!m_pkDirectInput)
    {
        m_uiLastError = NIIERR_INVALIDPARAMS;
        return nullptr;
    }
    if (NiInputKeyboard* keyboard = GetKeyboard())
        return keyboard;
    NiInputDeviceInfo* info = nullptr;
    IDirectInputDevice8A* device = CreateDeviceOfType(NiInputDeviceInfo::NIID_KEYBOARD, info);
    if (!device)
        return nullptr;
    EnumerateControls(info, device);
    m_spKeyboard = new NiInputDI8Keyboard(info, device, m_uiKeyboardFlags);
    // Actions of a table already attached are mapped onto the new keyboard.
    MapActions(m_spKeyboard, NIIERR_MAP_KEYBOARD_FAILED);
    return GetKeyboard();
}
