#include "Src/NiInputSystem.h"

#include <cmath>
#include <cstring>

using namespace dinput;

NiImplementRootRTTI(NiInputDevice);
NiImplementRTTI(NiInputKeyboard, NiInputDevice);
NiImplementRTTI(NiInputMouse, NiInputDevice);
NiImplementRTTI(NiInputGamePad, NiInputDevice);
NiImplementRTTI(NiInputDI8Keyboard, NiInputKeyboard);
NiImplementRTTI(NiInputDI8Mouse, NiInputMouse);
NiImplementRTTI(NiInputDI8GamePad, NiInputGamePad);
NiImplementRootRTTI(NiInputSystem);
NiImplementRTTI(NiDI8InputSystem, NiInputSystem);
constinit const NiRTTI NiInputSystem::CreateParams::ms_RTTI("NiInputSystem::CreateParams", nullptr);
constinit const NiRTTI NiDI8InputSystem::DI8CreateParams::ms_RTTI(
    "NiDI8InputSystem::DI8CreateParams", &NiInputSystem::CreateParams::ms_RTTI);

namespace
{

// Process-wide: where DirectInput and the cooperative levels come from.
win32::HINSTANCE g_instance = nullptr;
win32::HWND g_window = nullptr;

struct ActionDefault
{
    uintptr_t appData;
    DWORD semantic;
    const char* name;
};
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

uint32_t CooperativeLevel(uint32_t flags)
{
    uint32_t level = 0;
    level |= (flags & 0x10000000u) ? DISCL_FOREGROUND : 0;
    level |= (flags & 0x20000000u) ? DISCL_BACKGROUND : 0;
    level |= (flags & 0x40000000u) ? DISCL_EXCLUSIVE : 0;
    level |= (flags & 0x80000000u) ? DISCL_NONEXCLUSIVE : 0;
    return level;
}

bool IsLostResult(HRESULT result)
{
    return result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED ||
           result == DIERR_OTHERAPPHASPRIO;
}

bool IsGameControllerType(DWORD type)
{
    const DWORD low = type & 0xFF;
    return (low >= DI8DEVTYPE_JOYSTICK && low <= DI8DEVTYPE_1STPERSON) ||
           low == DI8DEVTYPE_SUPPLEMENTAL;
}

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

void NiInputAxis::Update(int32_t v, float deadZone, bool inverted)
{
    lastRaw = raw;
    lastValue = value;
    raw = v;
    if (inverted)
        v = rawHigh + rawLow - v;
    const float span = float(rawHigh - rawLow);
    const float t = span != 0 ? float(v - rawLow) / span : 0.5f;
    const float f = Fraction(t, deadZone);
    value = valueLow + int32_t(std::trunc(float(valueHigh - valueLow) * f));
}

float NiInputAxis::Fraction(float t, float deadZone)
{
    const float lo = 0.5f - deadZone / 2;
    const float hi = 0.5f + deadZone / 2;
    if (t < lo)
        return 0.5f * t / lo;
    if (t <= hi)
        return 0.5f;
    return 0.5f + 0.5f * (t - hi) / (1.0f - hi);
}

void NiInputButton::Set(bool down)
{
    lastPressed = pressed;
    lastValue = value;
    value = down ? 255 : 0;
    pressed = value >= 32 ? 1 : 0;
}

void NiInputButton::Keep()
{
    lastPressed = pressed;
    lastValue = value;
}

// ------------------------------------------------------------ devices

NiInputDevice::NiInputDevice(NiInputDeviceInfo* info) : m_spDeviceDesc(info)
{
    if (info)
        info->inUse = true;
}

NiInputDevice::~NiInputDevice()
{
    if (m_spDeviceDesc)
        m_spDeviceDesc->inUse = false;
}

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
    if (key == 0 || key >= KEY_TOTAL_COUNT)
        return;
    if (key == 58 && down && !m_abKeyDown[key])
        m_bCapsLock = !m_bCapsLock;
    m_abKeyDown[key] = down;
    const uint32_t bit = ModifierOf(key);
    m_uiModifiers = down ? (m_uiModifiers | bit) : (m_uiModifiers & ~bit);
}

void NiInputMouse::MirrorModifiers(uint32_t keyboardModifiers)
{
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
    static_assert(sizeof(kRest) == 61);
    if (code >= 1 && code <= 83)
        return code;
    for (uint32_t i = 0; i < sizeof(kRest); ++i)
        if (kRest[i] == code)
            return 84 + i;
    return 0;
}

NiInputDI8Keyboard::NiInputDI8Keyboard(NiInputDeviceInfo* info, IDirectInputDevice8A* device,
                                       uint32_t cooperativeFlags)
    : NiInputKeyboard(info), m_pkDevice(device)
{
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
    for (;;)
    {
        DIDEVICEOBJECTDATA records[16];
        DWORD count = 16;
        const HRESULT result =
            m_pkDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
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
    m_pkDevice->Acquire();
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
        if (record.dwOfs <= 8 && record.dwOfs % 4 == 0)
            sums[record.dwOfs / 4] += int32_t(record.dwData);
        else if (record.dwOfs >= 12 && record.dwOfs < 20)
        {
            const uint32_t button = record.dwOfs - 12;
            m_akButtons[button].Set((record.dwData & 0x80) != 0);
            m_uiChangedButtons |= 1u << button;
        }
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        m_akAxes[axis].lastValue = m_akAxes[axis].value;
        m_akAxes[axis].value = sums[axis];
    }
    for (uint32_t button = 0; button < 8; ++button)
        if (!(m_uiChangedButtons & (1u << button)))
            m_akButtons[button].Keep();
    DWORD all = 0xFFFFFFFFu;
    m_pkDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &all, 0);
    return m_uiLastError = error;
}

NiInputDI8GamePad::NiInputDI8GamePad(NiInputDeviceInfo* info, IDirectInputDevice8A* device,
                                     int32_t axisLow, int32_t axisHigh)
    : NiInputGamePad(info), m_pkDevice(device)
{
    device->AddRef();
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
    if (Acquire() != NIIERR_OK)
    {
        m_eStatus = LOST;
        return m_uiLastError = NIIERR_GAMEPAD_LOST;
    }
    m_eStatus = READY;
    m_pkDevice->Poll();
    DIDEVICEOBJECTDATA records[17];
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
            m_akAxes[appData].Update(int32_t(data), 0.2f, (m_uiInvertMask >> appData) & 1);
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
            press(uint32_t(kButtonOfAppData[appData]), (data & 0x80) != 0);
        }
    }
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
    auto* di8 = NiDynamicCastObject<NiDI8InputSystem::DI8CreateParams>(params);
    if (!di8)
        return nullptr;
    // Returned uncounted, as every new engine object: the caller's counted
    // pointer takes it.
    auto* system = new NiDI8InputSystem;
    for (uint32_t i = 0; i < NiDI8InputSystem::ACTION_COUNT; ++i)
    {
        system->m_abHasName[i] = di8->actionNames[i] != nullptr;
        if (di8->actionNames[i])
            system->m_akActionNames[i] = di8->actionNames[i];
    }
    g_instance = di8->instance;
    g_window = di8->window;
    if (system->ApplyCreateParams(params) != NIIERR_OK)
    {
        delete system;
        return nullptr;
    }
    system->EnumerateDevices();
    return system;
}

NiInputSystem::~NiInputSystem()
{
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

uint32_t NiInputSystem::ReadAllDevices()
{
    m_uiLastError = NIIERR_OK;
    auto read = [&](NiInputDevice* device)
    {
        if (device && device->ReadDevice() == NIIERR_DEVICELOST)
            m_uiLastError = NIIERR_DEVICELOST;
    };
    read(m_spKeyboard);
    if (NiInputMouse* mouse = GetMouse())
        if (NiInputKeyboard* keyboard = GetKeyboard())
            mouse->MirrorModifiers(keyboard->GetModifiers());
    read(m_spMouse);
    for (NiInputDevicePtr& pad : m_aspGamePads)
        read(pad);
    return m_uiLastError;
}

uint32_t NiInputSystem::CheckEnumerationStatus()
{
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
    return slot < MAX_GAMEPADS ? NiDynamicCastObject<NiInputGamePad>(m_aspGamePads[slot].data())
                               : nullptr;
}

NiDI8InputSystem::~NiDI8InputSystem()
{
    ReleaseAll();
}

uint32_t NiDI8InputSystem::ReleaseAll()
{
    NiInputSystem::ReleaseAll();
    if (m_pkDirectInput)
        m_pkDirectInput->Release();
    m_pkDirectInput = nullptr;
    return NIIERR_OK;
}

const char* NiDI8InputSystem::GetActionName(uint32_t i) const
{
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
    if (!IsGameControllerType(instance->dwDevType))
        return DIENUM_CONTINUE;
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
        return DIENUM_CONTINUE;
    }
    device->Unacquire();
    if (win32::FAILED(device->BuildActionMap(&self->m_kActionFormat, nullptr, 0)) ||
        win32::FAILED(device->SetActionMap(&self->m_kActionFormat, nullptr, 0)))
    {
        self->m_uiLastError = NIIERR_ACTIONMAP_FAILED;
        return DIENUM_CONTINUE;
    }
    device->Acquire();
    NiInputDeviceInfo* info =
        self->AddDescription(*instance, NiInputDeviceInfo::NIID_GAMEPAD, slot);
    info->slot = 0;
    auto* pad = new NiInputDI8GamePad(info, device, self->m_iAxisLow, self->m_iAxisHigh);
    pad->SetPadIndex(slot);
    self->m_aspGamePads[slot] = pad;
    return DIENUM_CONTINUE;
}

win32::BOOL NiDI8InputSystem::EnumAll(const DIDEVICEINSTANCEA* instance, void* ref)
{
    auto* self = static_cast<NiDI8InputSystem*>(ref);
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
    if (m_bEnumerationFinished)
        return m_uiLastError = NIIERR_ENUM_COMPLETE;
    for (uint32_t i = 0; i < ACTION_COUNT; ++i)
    {
        DIACTIONA& action = m_akActions[i];
        action = DIACTIONA{};
        action.uAppData = kActions[i].appData;
        action.dwSemantic = kActions[i].semantic;
        const uint32_t named = uint32_t(kActions[i].appData);
        action.lptszActionName = named < ACTION_COUNT && m_abHasName[named]
                                     ? m_akActionNames[named].c_str()
                                     : kActions[i].name;
    }
    m_kActionFormat = DIACTIONFORMATA{};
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
    if (NiInputMouse* mouse = GetMouse())
        return mouse;
    NiInputDeviceInfo* info = nullptr;
    IDirectInputDevice8A* device = CreateDeviceOfType(NiInputDeviceInfo::NIID_MOUSE, info);
    if (!device)
        return nullptr;
    m_spMouse = new NiInputDI8Mouse(info, device, m_uiMouseFlags);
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
    m_spKeyboard = new NiInputDI8Keyboard(info, device, m_uiKeyboardFlags);
    return GetKeyboard();
}
