#pragma once
// DirectInput 8 stand-in: attached devices as state (instance and product
// GUIDs, type, names, objects) that tests attach, feed and make fail.  A
// keyboard and a mouse are attached by default.  Both interface variants
// (wide and 8-bit names) share one device implementation.
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/win32/win32_base.h"

namespace dinput
{

using win32::BOOL;
using win32::DWORD;
using win32::HINSTANCE;
using win32::HRESULT;
using win32::HWND;
using win32::LONG;

struct GUID
{
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}

inline constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

inline constexpr HRESULT DI_OK = 0;
inline constexpr HRESULT DI_NOEFFECT = 1;
inline constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
inline constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
inline constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
inline constexpr HRESULT DIERR_GENERIC = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);

// Device types (low byte of dwDevType).
inline constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
inline constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
inline constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
inline constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;
inline constexpr DWORD DI8DEVTYPE_DRIVING = 0x16;
inline constexpr DWORD DI8DEVTYPE_FLIGHT = 0x17;
inline constexpr DWORD DI8DEVTYPE_1STPERSON = 0x18;
inline constexpr DWORD DI8DEVTYPE_SCREENPOINTER = 0x1A;
inline constexpr DWORD DI8DEVTYPE_SUPPLEMENTAL = 0x1C;

inline constexpr DWORD DI8DEVCLASS_ALL = 0;
inline constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;
inline constexpr DWORD DIEDBSFL_ATTACHEDONLY = 0x0;
inline constexpr BOOL DIENUM_STOP = 0;
inline constexpr BOOL DIENUM_CONTINUE = 1;

// Object type flags.
inline constexpr DWORD DIDFT_RELAXIS = 0x1;
inline constexpr DWORD DIDFT_ABSAXIS = 0x2;
inline constexpr DWORD DIDFT_AXIS = 0x3;
inline constexpr DWORD DIDFT_PSHBUTTON = 0x4;
inline constexpr DWORD DIDFT_TGLBUTTON = 0x8;
inline constexpr DWORD DIDFT_BUTTON = 0xC;
inline constexpr DWORD DIDFT_POV = 0x10;
inline constexpr DWORD DIDFT_ALL = 0;

// Capability flags.
inline constexpr DWORD DIDC_ATTACHED = 0x1;
inline constexpr DWORD DIDC_POLLEDDEVICE = 0x2;

// Cooperative levels.
inline constexpr DWORD DISCL_EXCLUSIVE = 0x1;
inline constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
inline constexpr DWORD DISCL_FOREGROUND = 0x4;
inline constexpr DWORD DISCL_BACKGROUND = 0x8;
inline constexpr DWORD DISCL_NOWINKEY = 0x10;

extern const GUID GUID_XAxis, GUID_YAxis, GUID_ZAxis, GUID_RxAxis, GUID_RyAxis, GUID_RzAxis,
    GUID_Slider, GUID_Button, GUID_Key, GUID_POV, GUID_SysKeyboard, GUID_SysMouse;

struct DIDEVICEINSTANCEW
{
    DWORD dwSize = sizeof(DIDEVICEINSTANCEW);
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType = 0;
    char16_t tszInstanceName[260] = {};
    char16_t tszProductName[260] = {};
    GUID guidFFDriver;
    uint16_t wUsagePage = 0;
    uint16_t wUsage = 0;
};

struct DIDEVICEINSTANCEA
{
    DWORD dwSize = sizeof(DIDEVICEINSTANCEA);
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType = 0;
    char tszInstanceName[260] = {};
    char tszProductName[260] = {};
    GUID guidFFDriver;
    uint16_t wUsagePage = 0;
    uint16_t wUsage = 0;
};

struct DIDEVCAPS
{
    DWORD dwSize = sizeof(DIDEVCAPS);
    DWORD dwFlags = 0;
    DWORD dwDevType = 0;
    DWORD dwAxes = 0;
    DWORD dwButtons = 0;
    DWORD dwPOVs = 0;
    DWORD dwFFSamplePeriod = 0;
    DWORD dwFFMinTimeResolution = 0;
    DWORD dwFirmwareRevision = 0;
    DWORD dwHardwareRevision = 0;
    DWORD dwFFDriverVersion = 0;
};
static_assert(sizeof(DIDEVCAPS) == 44);

struct DIDEVICEOBJECTINSTANCEW
{
    DWORD dwSize = sizeof(DIDEVICEOBJECTINSTANCEW);
    GUID guidType;
    DWORD dwOfs = 0;
    DWORD dwType = 0;
    DWORD dwFlags = 0;
    char16_t tszName[260] = {};
    DWORD dwFFMaxForce = 0;
    DWORD dwFFForceResolution = 0;
    uint16_t wCollectionNumber = 0;
    uint16_t wDesignatorIndex = 0;
    uint16_t wUsagePage = 0;
    uint16_t wUsage = 0;
    DWORD dwDimension = 0;
    uint16_t wExponent = 0;
    uint16_t wReportId = 0;
};
static_assert(sizeof(DIDEVICEOBJECTINSTANCEW) == 576);

// Data formats: which state record GetDeviceState fills.
struct DIDATAFORMAT
{
    DWORD dwSize;
    DWORD dwDataSize; // 256 keyboard, 16 mouse, 20 extended mouse, 80 joystick
};
extern const DIDATAFORMAT c_dfDIKeyboard, c_dfDIMouse, c_dfDIMouse2, c_dfDIJoystick;

struct DIMOUSESTATE
{
    LONG lX, lY, lZ;
    uint8_t rgbButtons[4];
};
struct DIMOUSESTATE2
{
    LONG lX, lY, lZ;
    uint8_t rgbButtons[8];
};
struct DIJOYSTATE
{
    LONG lX, lY, lZ, lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    uint8_t rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

// Offsets inside DIJOYSTATE / DIMOUSESTATE2.
inline constexpr DWORD DIJOFS_X = 0, DIJOFS_Y = 4, DIJOFS_Z = 8, DIJOFS_RX = 12, DIJOFS_RY = 16,
                       DIJOFS_RZ = 20, DIJOFS_SLIDER0 = 24, DIJOFS_POV0 = 32, DIJOFS_BUTTON0 = 48;
inline constexpr DWORD DIMOFS_X = 0, DIMOFS_Y = 4, DIMOFS_Z = 8, DIMOFS_BUTTON0 = 12;

// Properties.
struct DIPROPHEADER
{
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
inline constexpr DWORD DIPH_DEVICE = 0;
inline constexpr DWORD DIPH_BYOFFSET = 1;
struct DIPROPDWORD
{
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE
{
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};
enum DIPROP : uint32_t
{
    DIPROP_BUFFERSIZE = 1,
    DIPROP_RANGE = 4,
    DIPROP_DEADZONE = 5,
};

// Buffered input.
struct DIDEVICEOBJECTDATA
{
    DWORD dwOfs = 0;
    DWORD dwData = 0;
    DWORD dwTimeStamp = 0;
    DWORD dwSequence = 0;
    uintptr_t uAppData = 0;
};
inline constexpr DWORD DIGDD_PEEK = 0x1;

// Action maps.
struct DIACTIONA
{
    uintptr_t uAppData = 0;
    DWORD dwSemantic = 0;
    DWORD dwFlags = 0;
    const char* lptszActionName = nullptr;
    GUID guidInstance;
    DWORD dwObjID = 0;
    DWORD dwHow = 0;
};
inline constexpr DWORD DIAH_UNMAPPED = 0;
inline constexpr DWORD DIAH_DEFAULT = 0x20;

struct DIACTIONFORMATA
{
    DWORD dwSize = sizeof(DIACTIONFORMATA);
    DWORD dwActionSize = sizeof(DIACTIONA);
    DWORD dwDataSize = 0;
    DWORD dwNumActions = 0;
    DIACTIONA* rgoAction = nullptr;
    GUID guidActionMap;
    DWORD dwGenre = 0;
    DWORD dwBufferSize = 0;
    LONG lAxisMin = 0;
    LONG lAxisMax = 0;
    HINSTANCE hInstString = nullptr;
    char tszActionMap[260] = {};
};

// The device configuration dialog: which action formats it shows, over
// which window.
struct DICONFIGUREDEVICESPARAMSA
{
    DWORD dwSize = sizeof(DICONFIGUREDEVICESPARAMSA);
    DWORD dwcUsers = 0;
    const char* lptszUserNames = nullptr;
    DWORD dwcFormats = 0;
    DIACTIONFORMATA* lprgFormats = nullptr;
    HWND hwnd = nullptr;
};
inline constexpr DWORD DICD_DEFAULT = 0;
inline constexpr DWORD DICD_EDIT = 1;

class IDirectInputDevice8
{
public:
    virtual ~IDirectInputDevice8() = default;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    virtual HRESULT EnumObjects(BOOL (*callback)(const DIDEVICEOBJECTINSTANCEW*, void*), void* ref,
                                DWORD flags) = 0;
    virtual HRESULT GetProperty(DIPROP property, DIPROPHEADER* header) = 0;
    virtual HRESULT SetProperty(DIPROP property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    virtual HRESULT GetDeviceData(DWORD size, DIDEVICEOBJECTDATA* data, DWORD* count,
                                  DWORD flags) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT Poll() = 0;
    virtual HRESULT BuildActionMap(DIACTIONFORMATA* format, const char* user, DWORD flags) = 0;
    virtual HRESULT SetActionMap(DIACTIONFORMATA* format, const char* user, DWORD flags) = 0;
};
using IDirectInputDevice8W = IDirectInputDevice8;
using IDirectInputDevice8A = IDirectInputDevice8;

using EnumDevicesCallbackW = BOOL (*)(const DIDEVICEINSTANCEW*, void*);
using EnumDevicesCallbackA = BOOL (*)(const DIDEVICEINSTANCEA*, void*);
using EnumDevicesBySemanticsCallbackA = BOOL (*)(const DIDEVICEINSTANCEA*, IDirectInputDevice8A*,
                                                 DWORD flags, DWORD remaining, void*);

class IDirectInput8W
{
public:
    virtual ~IDirectInput8W() = default;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    virtual HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8W** device,
                                 void* outer) = 0;
    virtual HRESULT EnumDevices(DWORD deviceClass, EnumDevicesCallbackW callback, void* ref,
                                DWORD flags) = 0;
};

class IDirectInput8A
{
public:
    virtual ~IDirectInput8A() = default;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    virtual HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8A** device,
                                 void* outer) = 0;
    virtual HRESULT EnumDevices(DWORD deviceClass, EnumDevicesCallbackA callback, void* ref,
                                DWORD flags) = 0;
    virtual HRESULT EnumDevicesBySemantics(const char* user, DIACTIONFORMATA* format,
                                           EnumDevicesBySemanticsCallbackA callback, void* ref,
                                           DWORD flags) = 0;
    virtual HRESULT ConfigureDevices(void* callback, DICONFIGUREDEVICESPARAMSA* params, DWORD flags,
                                     void* ref) = 0;
};

// Interface identifiers of the two variants.
enum REFIID : uint32_t
{
    IID_IDirectInput8W = 1,
    IID_IDirectInput8A = 2,
};

// The name of a result code ("DIERR_INPUTLOST"), "Unknown" for others.
const char* ErrorName(HRESULT result);

// Creates the interface of the variant asked for (version 0x0800 only).
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, void** out, void* outer);

namespace test
{
struct DeviceObject
{
    GUID guidType;
    DWORD offset = 0;
    DWORD type = 0; // DIDFT_ABSAXIS, DIDFT_PSHBUTTON, DIDFT_POV ...
    std::u16string name;
};

struct Device
{
    GUID instance;
    GUID product;
    DWORD type = 0; // DI8DEVTYPE_* in the low byte
    std::u16string name;
    std::u16string productName;
    std::vector<DeviceObject> objects;
    bool polled = false;
};

// Attaches a device; returns its instance GUID.
GUID Attach(const Device& device);
void Detach(const GUID& instance);
// A plain joystick or pad with X, Y, Z, Rx, Ry, Rz, `buttons` buttons and
// `povs` POVs; the instance GUID's first field is `id`.
Device MakeGamePad(uint32_t id, DWORD type, const std::u16string& name, uint32_t buttons = 16,
                   uint32_t povs = 1);
// Only the default keyboard and mouse attached; nothing failing; records
// cleared.
void Reset();

// State that reads return.
void SetKey(uint8_t code, bool down);
void MoveMouse(LONG x, LONG y, LONG z);
void SetMouseButton(uint32_t button, bool down);
void SetAxis(const GUID& instance, DWORD offset, LONG value);
void SetButton(const GUID& instance, uint32_t button, bool down);
void SetPov(const GUID& instance, uint32_t pov, DWORD value);
// A buffered record for GetDeviceData; a device with an action map set
// gives it the application data of the action mapped to the object.
void PushData(const GUID& instance, DWORD offset, DWORD data);

// Reads and acquisitions of the device fail with `result` until cleared
// (DI_OK clears).
void SetReadFailure(const GUID& instance, HRESULT result);
// The next DirectInput8Create / CreateDevice / EnumDevices fails.
void FailCreate(bool fail);
void FailCreateDevice(bool fail);
void FailEnumerate(bool fail);
// The next configuration dialog fails.
void FailConfigure(bool fail);
// Names of the action formats the configuration dialog was shown for.
std::vector<std::string> DialogsShown();
// Every device created from now on refuses data formats of that size.
void RefuseDataFormatSize(DWORD size);

// What was asked of the devices.
struct Record
{
    DWORD cooperativeFlags = 0;
    HWND cooperativeWindow = nullptr;
    DWORD dataFormatSize = 0;
    bool acquired = false;
    int acquireCount = 0;
    int pollCount = 0;
    DWORD bufferSize = 0;
    LONG deadZone = -1;
    std::vector<std::pair<DWORD, std::pair<LONG, LONG>>> ranges; // offset -> range
    std::vector<std::string> actionMapsBuilt;
    std::vector<std::string> actionMapsSet;
};
// The record of the last device created for the instance.
Record GetRecord(const GUID& instance);
// Devices created and not yet released.
int LiveDeviceCount();
} // namespace test

} // namespace dinput
