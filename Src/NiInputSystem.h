#pragma once
// The engine's input library over DirectInput 8: an input system that
// enumerates the attached devices and creates device objects for the
// keyboard, the mouse and up to eight game pads, reads them on request and
// builds DirectInput action maps for the pads.  With an action table
// attached, devices also report the application actions their controls
// drive.  The game creates it once and opens its keyboard and mouse; play
// input comes from the platform devices.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Src/NiInputActionTable.h"

#include "engine/core/object/NiRTTI.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/scene/NiRenderer.h"

using NiRendererPtr = NiPointer<NiRenderer>;
#include "sdk/dinput/dinput.h"

// Error codes of the system and the devices.
enum : uint32_t
{
    NIIERR_OK = 0,
    NIIERR_NOT_IMPLEMENTED = 0x80000001,
    NIIERR_INVALIDPARAMS = 0x80000002,
    NIIERR_ENUM_FAILED = 0x80000003,
    NIIERR_INVALID_DEVICE = 0x80000004,
    NIIERR_DEVICE_NOT_FOUND = 0x80000005,
    NIIERR_DEVICELOST = 0x80000006,
    NIIERR_DEVICE_CREATE_FAILED = 0x80000007,
    NIIERR_DEVICE_SETUP_FAILED = 0x80000008,
    NIIERR_READ_FAILED = 0x80000009,
    NIIERR_GAMEPAD_LOST = 0x8000000A,
    NIIERR_NO_FREE_SLOT = 0x8000000B,
    NIIERR_ACTIONMAP_FAILED = 0x8000000C,
    NIIERR_ACTION_NO_MEMORY = 0x8000000D,
    NIIERR_NO_ACTIONMAP = 0x8000000F,
    NIIERR_MAP_GAMEPAD_FAILED = 0x80000011,
    NIIERR_MAP_KEYBOARD_FAILED = 0x80000012,
    NIIERR_MAP_MOUSE_FAILED = 0x80000013,
    NIIERR_ACTION_REFUSED = 0x80000014,
    NIIERR_ENUM_NOTCOMPLETE = 0x80000030,
    NIIERR_ENUM_COMPLETE = 0x80000031,
};

class NiInputDeviceInfo : public NiRefObject
{
public:
    enum Type : uint32_t
    {
        NIID_NONE = 0,
        NIID_KEYBOARD = 1,
        NIID_MOUSE = 2,
        NIID_GAMEPAD = 3,
    };
    struct Control
    {
        std::string name;
        uint32_t type = 0; // 0 button, 1 axis, 2 POV
        uint32_t index = 0;
        uint32_t flags = 0;
    };

    uint32_t type = NIID_NONE;
    uint32_t port = 0;
    uint32_t slot = 0;
    std::string name;
    std::string productName;
    bool inUse = false;
    std::vector<Control> controls;
    uint32_t buttons = 0, axes = 0, povs = 0;
    dinput::GUID instance; // of the DirectInput device
};
NiSmartPointer(NiInputDeviceInfo);

// ------------------------------------------------------------ devices

class NiInputSystem;

class NiInputDevice : public NiRefObject
{
    NiDeclareRootRTTI(NiInputDevice);

public:
    enum Status : int32_t
    {
        NOT_READY = -1,
        READY = 0,
        LOST = 2,
    };

    // An action of the attached table bound to one control of the device,
    // with the control's value when last looked at.
    struct MappedAction
    {
        NiInputActionTable::ActionPtr action;
        uint32_t control = 0;
        int32_t last = 0;
    };

    explicit NiInputDevice(NiInputDeviceInfo* info);
    ~NiInputDevice() override;

    virtual uint32_t ReadDevice() { return NIIERR_OK; }
    // Reads the device, then reports its mapped actions to the system.
    virtual uint32_t UpdateActionMap(NiInputSystem& system);
    virtual uint32_t Unacquire() { return NIIERR_OK; }
    virtual uint32_t Acquire() { return NIIERR_OK; }
    // Binds an action whose semantic names this device's class to the
    // control it names.  Other classes are left alone; a semantic naming no
    // control of the class marks the action WRONG_KIND; a control this
    // device lacks marks it FAILED and answers NIIERR_ACTION_REFUSED.
    virtual uint32_t AddMappedAction(NiInputActionTable::Action* action);

    void ClearMappedActions() { m_kMappedActions.clear(); }
    uint32_t GetMappedActionCount() const { return uint32_t(m_kMappedActions.size()); }
    const MappedAction& GetMappedAction(uint32_t i) const { return m_kMappedActions[i]; }
    // port << 16 | slot of the description, all bits set without one.
    uint32_t GetDeviceID() const;

    NiInputDeviceInfo* GetDeviceDesc() const { return m_spDeviceDesc; }
    int32_t GetStatus() const { return m_eStatus; }
    uint32_t GetModifiers() const { return m_uiModifiers; }
    uint32_t GetLastError() const { return m_uiLastError; }
    void SetLastError(uint32_t error) { m_uiLastError = error; }

protected:
    // The semantic class this device takes (NiInputActionTable::SEMANTIC_*).
    virtual uint32_t GetSemanticClass() const { return 0; }
    // The control a semantic of this class names; false for none.
    virtual bool DecodeControl(uint32_t semantic, uint32_t& control) const { return false; }
    virtual bool HasControl(uint32_t control) const { return false; }
    // Whether axis or button `index` is below `limit` and below the count
    // the description gives, when it gives one.
    bool HasDescribedControl(bool axis, uint32_t index, uint32_t limit) const;
    virtual int32_t GetControlValue(uint32_t control) const { return 0; }
    // Reports every mapped action whose control moved as its flags ask.
    virtual uint32_t ReportActions(NiInputSystem& system);
    uint32_t ReportMappedAction(NiInputSystem& system, MappedAction& mapped, int32_t value);

    NiInputDeviceInfoPtr m_spDeviceDesc;
    int32_t m_eStatus = NOT_READY;
    uint32_t m_uiModifiers = 0;
    std::vector<MappedAction> m_kMappedActions;
    uint32_t m_uiLastError = NIIERR_OK;
};
NiSmartPointer(NiInputDevice);

// An axis: raw and value now and last, the raw range and the value range.
struct NiInputAxis
{
    int32_t raw = 0, value = 0, lastRaw = 0, lastValue = 0;
    int32_t rawLow = 0, rawHigh = 255;
    int32_t valueLow = -1, valueHigh = 1;

    // Moves now to last, then takes raw v through a centred dead zone of
    // width `deadZone` (0 to 1) into the value range.  Worked in double, so
    // that exact fractions (raw 40 of -100..100 is 0.625) land exactly.
    void Update(int32_t v, double deadZone, bool inverted);
    // Where t (0 to 1 over the raw range) lands, 0 to 1, outside a centred
    // dead zone.
    static double Fraction(double t, double deadZone);
};

struct NiInputButton
{
    uint8_t pressed = 0, lastPressed = 0;
    uint32_t value = 0, lastValue = 0;
    void Set(bool down);
    void Keep();
};

class NiInputKeyboard : public NiInputDevice
{
    NiDeclareRTTI;

public:
    static constexpr uint32_t KEY_TOTAL_COUNT = 145;
    // Modifier bits.
    enum : uint32_t
    {
        KMOD_LCONTROL = 0x1,
        KMOD_RCONTROL = 0x2,
        KMOD_LMENU = 0x4,
        KMOD_RMENU = 0x8,
        KMOD_LWIN = 0x10,
        KMOD_RWIN = 0x20,
        KMOD_LSHIFT = 0x40,
        KMOD_RSHIFT = 0x80,
        KMOD_CAPS_LOCK = 0x100,
    };

    using NiInputDevice::NiInputDevice;
    bool KeyIsDown(uint32_t key) const { return key < KEY_TOTAL_COUNT && m_abKeyDown[key]; }
    bool GetCapsLock() const { return m_bCapsLock; }
    // Sets or clears a key (engine code) and its modifier bit; a press of
    // caps lock toggles the caps-lock flag.
    void RecordKey(uint32_t key, bool down);
    // The modifier bit of an engine key code, 0 for others.
    static uint32_t ModifierOf(uint32_t key);

protected:
    uint32_t GetSemanticClass() const override { return NiInputActionTable::SEMANTIC_KEYBOARD; }
    bool DecodeControl(uint32_t semantic, uint32_t& control) const override;
    bool HasControl(uint32_t control) const override;
    int32_t GetControlValue(uint32_t control) const override;

    bool m_bCapsLock = false;
    bool m_abKeyDown[KEY_TOTAL_COUNT] = {};
};

class NiInputMouse : public NiInputDevice
{
    NiDeclareRTTI;

public:
    using NiInputDevice::NiInputDevice;
    const NiInputAxis& GetAxis(uint32_t axis) const { return m_akAxes[axis < 3 ? axis : 0]; }
    const NiInputButton& GetButton(uint32_t b) const { return m_akButtons[b < 8 ? b : 0]; }
    // The keyboard's modifier bits mirrored, shifted left by 8.
    void MirrorModifiers(uint32_t keyboardModifiers);

protected:
    // Controls: axes 0-2, buttons BUTTON_CONTROL + 0-7.
    static constexpr uint32_t BUTTON_CONTROL = 0x100;
    uint32_t GetSemanticClass() const override { return NiInputActionTable::SEMANTIC_MOUSE; }
    bool DecodeControl(uint32_t semantic, uint32_t& control) const override;
    bool HasControl(uint32_t control) const override;
    int32_t GetControlValue(uint32_t control) const override;

    NiInputAxis m_akAxes[3];
    NiInputButton m_akButtons[8];
    uint32_t m_uiMirrored = 0;
};

class NiInputGamePad : public NiInputDevice
{
    NiDeclareRTTI;

public:
    static constexpr uint32_t BUTTON_COUNT = 16;
    static constexpr uint32_t AXIS_COUNT = 8;

    using NiInputDevice::NiInputDevice;
    const NiInputButton& GetButton(uint32_t b) const { return m_akButtons[b < 16 ? b : 0]; }
    const NiInputAxis& GetAxis(uint32_t a) const { return m_akAxes[a < 8 ? a : 0]; }
    uint32_t GetPadIndex() const { return m_uiPadIndex; }
    void SetPadIndex(uint32_t index) { m_uiPadIndex = index; }

    // Motors: none on a DirectInput pad.
    virtual uint32_t GetMotorCount() const { return 0; }
    virtual void SetMotorValue(uint32_t motor, uint32_t value, bool commit) {}
    virtual uint32_t GetMotorMaxValue(uint32_t motor) const { return 0; }
    virtual void StartMotors() {}
    virtual void StopMotors() {}
    // The level set: 1 when a one-motor pad gets a positive value, else the
    // nearest integer to (count + 1) x value, at most count.
    uint32_t SetMotorLevel(uint32_t motor, float value, bool commit);

    // Reports of a stick action (control stick << 16 | 1 horizontal, 2
    // vertical) and of a button action.
    virtual uint32_t UpdateStickAction(NiInputSystem& system, MappedAction& mapped);
    virtual uint32_t UpdateButtonAction(NiInputSystem& system, MappedAction& mapped);

protected:
    // Controls: sticks 1-2 as above, buttons BUTTON_CONTROL + 0-15.
    static constexpr uint32_t BUTTON_CONTROL = 0x100;
    // The axis of a stick control.
    static uint32_t AxisOfStick(uint32_t control);
    uint32_t GetSemanticClass() const override { return NiInputActionTable::SEMANTIC_GAMEPAD; }
    bool DecodeControl(uint32_t semantic, uint32_t& control) const override;
    bool HasControl(uint32_t control) const override;
    int32_t GetControlValue(uint32_t control) const override;
    uint32_t ReportActions(NiInputSystem& system) override;

    NiInputButton m_akButtons[BUTTON_COUNT];
    NiInputAxis m_akAxes[AXIS_COUNT];
    uint32_t m_uiInvertMask = 0;
    uint32_t m_uiPadIndex = 0;
};

class NiInputDI8Keyboard : public NiInputKeyboard
{
    NiDeclareRTTI;

public:
    NiInputDI8Keyboard(NiInputDeviceInfo* info, dinput::IDirectInputDevice8A* device,
                       uint32_t cooperativeFlags);
    ~NiInputDI8Keyboard() override;
    uint32_t ReadDevice() override;
    uint32_t Unacquire() override;
    // Claims the device and reads the whole key state again.
    uint32_t Acquire() override;
    // The engine key code of a DirectInput key code, 0 for none.
    static uint32_t EngineKeyCode(uint32_t directInputCode);

private:
    dinput::IDirectInputDevice8A* m_pkDevice;
    uint32_t m_uiBufferSize = 64;
};

class NiInputDI8Mouse : public NiInputMouse
{
    NiDeclareRTTI;

public:
    NiInputDI8Mouse(NiInputDeviceInfo* info, dinput::IDirectInputDevice8A* device,
                    uint32_t cooperativeFlags);
    ~NiInputDI8Mouse() override;
    uint32_t ReadDevice() override;
    uint32_t Unacquire() override;
    uint32_t Acquire() override;

private:
    dinput::IDirectInputDevice8A* m_pkDevice;
    uint32_t m_uiBufferSize = 64;
    uint32_t m_uiChangedButtons = 0;
};

class NiInputDI8GamePad : public NiInputGamePad
{
    NiDeclareRTTI;

public:
    NiInputDI8GamePad(NiInputDeviceInfo* info, dinput::IDirectInputDevice8A* device,
                      int32_t axisLow, int32_t axisHigh);
    ~NiInputDI8GamePad() override;
    uint32_t ReadDevice() override;
    uint32_t Unacquire() override;
    uint32_t Acquire() override;
    dinput::IDirectInputDevice8A* GetDirectInputDevice() const { return m_pkDevice; }

private:
    dinput::IDirectInputDevice8A* m_pkDevice;
    uint32_t m_uiChangedButtons = 0;
    uint32_t m_uiChangedAxes = 0;
};

// ------------------------------------------------------------ the system

class NiInputSystem : public NiRefObject
{
    NiDeclareRootRTTI(NiInputSystem);

public:
    class CreateParams : public NiMemObject
    {
        NiDeclareRootRTTI(CreateParams);

    public:
        virtual ~CreateParams() = default;
        NiInputActionTablePtr actionMap;
        uint32_t keyboardFlags = 0;
        uint32_t mouseFlags = 8;
        uint32_t gamePadFlags = 8;
        int32_t axisLow = -100;
        int32_t axisHigh = 100;
        NiRendererPtr renderer;
    };

    static constexpr uint32_t MAX_GAMEPADS = 8;

    // A DirectInput system for DI8CreateParams; null for anything else or
    // when DirectInput cannot be created.
    static NiInputSystem* Create(CreateParams* params);
    ~NiInputSystem() override;

    virtual NiInputDevice* OpenByType(uint32_t type, uint32_t port, uint32_t slot);
    virtual uint32_t ReleaseDevice(NiInputDevice* device);
    // The game pad of the description's port and slot.
    virtual NiInputDevice* OpenByInfo(NiInputDeviceInfo* info);
    virtual NiInputGamePad* OpenGamePad(uint32_t port, uint32_t slot);
    virtual NiInputMouse* OpenMouse();
    virtual NiInputKeyboard* OpenKeyboard();
    virtual uint32_t ReadAllDevices();
    // As ReadAllDevices, each device also reporting its mapped actions.
    virtual uint32_t ReportAllActions();
    virtual NiInputActionTable* GetActionTable() const { return m_spActionMap; }
    // Replaces the action table: the old table's actions leave the devices,
    // the new one's are mapped onto the open devices.  Null ends action
    // mode and frees the reports and their pool.
    virtual uint32_t AttachActionTable(NiInputActionTable* map);

    // Reports, oldest first.  A popped report is copied out and its record
    // goes back to the pool; First/Next walk the queue without taking.
    virtual uint32_t GetActionDataCount() const { return uint32_t(m_kActionData.size()); }
    virtual bool PopActionData(NiActionData& out);
    virtual const NiActionData* GetFirstActionData();
    virtual const NiActionData* GetNextActionData();
    virtual uint32_t ReleaseAllActionData();
    // Claims every device; each result becomes that device's error.  Answers
    // the last failure, 0 when every claim held.
    virtual uint32_t AcquireAllDevices();

    virtual uint32_t CheckEnumerationStatus();
    virtual uint32_t ShowDeviceDialog();
    virtual uint32_t ReleaseAll();

    virtual uint32_t RemoveDeviceDesc(uint32_t port, uint32_t slot);
    virtual uint32_t GetDeviceDescCount() const { return uint32_t(m_kDeviceDescs.size()); }
    virtual NiInputDeviceInfo* GetFirstDeviceDesc();
    virtual NiInputDeviceInfo* GetNextDeviceDesc();
    virtual NiInputDeviceInfo* FindDeviceDesc(uint32_t port, uint32_t slot) const;

    // Queues a report of the action from the device; NIIERR_NO_ACTIONMAP
    // outside action mode, NIIERR_ACTION_NO_MEMORY when the pool cannot grow.
    uint32_t ReportAction(const NiInputActionTable::Action& action, uint32_t deviceID,
                          int32_t value);
    // Records the pool holds, 0 without one.
    uint32_t GetActionDataCapacity() const;

    uint32_t GetLastError() const { return m_uiLastError; }
    int32_t GetAxisLow() const { return m_iAxisLow; }
    int32_t GetAxisHigh() const { return m_iAxisHigh; }
    NiInputKeyboard* GetKeyboard() const;
    NiInputMouse* GetMouse() const;
    NiInputGamePad* GetGamePad(uint32_t slot) const;
    NiInputDeviceInfo* GetDeviceDesc(uint32_t i) const { return m_kDeviceDescs[i]; }
    uint32_t GetMode() const { return m_uiMode; }

protected:
    NiInputSystem() = default;
    uint32_t UpdateDevices(bool report);
    // Maps the table's actions onto the device; `failure` when a control
    // refused one or no memory was left.
    uint32_t MapActions(NiInputDevice* device, uint32_t failure);
    void ClearAllMappedActions();

    uint32_t m_uiLastError = NIIERR_OK;
    NiRendererPtr m_spRenderer;
    uint32_t m_uiMode = 0;
    uint32_t m_uiKeyboardFlags = 0, m_uiMouseFlags = 0, m_uiGamePadFlags = 0;
    int32_t m_iAxisLow = -100, m_iAxisHigh = 100;
    bool m_bEnumerationFinished = false;
    std::vector<NiInputDeviceInfoPtr> m_kDeviceDescs;
    NiInputDevicePtr m_spKeyboard;
    NiInputDevicePtr m_spMouse;
    NiInputDevicePtr m_aspGamePads[MAX_GAMEPADS];
    size_t m_uiDescCursor = 0;
    NiInputActionTablePtr m_spActionMap;
    std::deque<NiActionData*> m_kActionData;
    size_t m_uiActionCursor = 0;
    std::unique_ptr<NiActionDataPool> m_pkActionPool;
};
NiSmartPointer(NiInputSystem);

class NiDI8InputSystem : public NiInputSystem
{
    NiDeclareRTTI;

public:
    static constexpr uint32_t ACTION_COUNT = 21;

    class DI8CreateParams : public CreateParams
    {
        NiDeclareRTTI;

    public:
        win32::HINSTANCE instance = nullptr;
        win32::HWND window = nullptr;
        const char* actionNames[ACTION_COUNT] = {};
    };

    ~NiDI8InputSystem() override;

    NiInputGamePad* OpenGamePad(uint32_t port, uint32_t slot) override;
    NiInputMouse* OpenMouse() override;
    NiInputKeyboard* OpenKeyboard() override;
    uint32_t ReleaseAll() override;
    // Shows the device configuration dialog for the action format, then
    // builds and sets the pads' action maps again.
    uint32_t ShowDeviceDialog() override;

    // Applies the parameters and creates DirectInput; 0 or an error code.
    uint32_t ApplyCreateParams(CreateParams* params);
    uint32_t EnumerateDevices();
    // Control descriptions and counts of the description from the device's
    // objects.
    uint32_t EnumerateControls(NiInputDeviceInfo* info, dinput::IDirectInputDevice8A* device);
    const dinput::DIACTIONFORMATA& GetActionFormat() const { return m_kActionFormat; }
    const char* GetActionName(uint32_t i) const;

private:
    friend class NiInputSystem;
    NiDI8InputSystem() = default;
    static win32::BOOL EnumBySemantics(const dinput::DIDEVICEINSTANCEA* instance,
                                       dinput::IDirectInputDevice8A* device, win32::DWORD flags,
                                       win32::DWORD remaining, void* self);
    static win32::BOOL EnumAll(const dinput::DIDEVICEINSTANCEA* instance, void* self);
    NiInputDeviceInfo* AddDescription(const dinput::DIDEVICEINSTANCEA& instance, uint32_t type,
                                      uint32_t port);
    NiInputDeviceInfo* FindDescription(uint32_t type) const;
    dinput::IDirectInputDevice8A* CreateDeviceOfType(uint32_t type, NiInputDeviceInfo*& info);
    // Gives up the claim, builds and sets the action format, claims again.
    uint32_t SetPadActionMap(dinput::IDirectInputDevice8A* device);

    dinput::IDirectInput8A* m_pkDirectInput = nullptr;
    dinput::DIACTIONA m_akActions[ACTION_COUNT];
    dinput::DIACTIONFORMATA m_kActionFormat;
    std::string m_akActionNames[ACTION_COUNT];
    bool m_abHasName[ACTION_COUNT] = {};
};
NiSmartPointer(NiDI8InputSystem);
