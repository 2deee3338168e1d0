/*
 * Emulates DirectInput 8 in process around one global table of device states, which starts with a
 * keyboard and a mouse and to which tests attach more. DirectInput8Create hands out A or W factory
 * objects; these enumerate snapshots of the table and create Device objects. Every Device made for
 * one instance shares that instance's DeviceState but keeps its own record of format, acquisition
 * and properties. At the end of each locked call that record is copied into the shared state. The
 * test functions feed keys, axes and buffered events, inject one-shot or lasting failures, and
 * read back what devices were asked.
 */
#include "sdk/dinput/dinput.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace dinput
{

// Compares all sixteen bytes field by field; instance lookups, Detach, SetActionMap and the
// interface check in DirectInput8Create all rely on it.
bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, 8) == 0;
}

namespace
{
// Every GUID made here shares the last three fields and differs only in Data1: Make(1) gives Data1
// 0xA0000001 and Make(0x100) gives 0xA0000100.
constexpr GUID Make(uint32_t n)
{
    return GUID{0xA0000000u | n, 0x3319, 0x11CF, {0x9C, 0x21, 0x00, 0x40, 0x95, 0x4D, 0x20, 0x01}};
}
} // namespace

const GUID GUID_XAxis = Make(1), GUID_YAxis = Make(2), GUID_ZAxis = Make(3), GUID_RxAxis = Make(4),
           GUID_RyAxis = Make(5), GUID_RzAxis = Make(6), GUID_Slider = Make(7),
           GUID_Button = Make(8), GUID_Key = Make(9), GUID_POV = Make(10),
           GUID_SysKeyboard = Make(0x100), GUID_SysMouse = Make(0x101);

// The sizes 256, 16, 20 and 80 are the ones GetDeviceState tells apart: 256 copies the keys, 16 or
// 20 copy mouse bytes, and anything else copies the joystick state.
const DIDATAFORMAT c_dfDIKeyboard{sizeof(DIDATAFORMAT), 256};
const DIDATAFORMAT c_dfDIMouse{sizeof(DIDATAFORMAT), 16};
const DIDATAFORMAT c_dfDIMouse2{sizeof(DIDATAFORMAT), 20};
const DIDATAFORMAT c_dfDIJoystick{sizeof(DIDATAFORMAT), 80};

namespace
{

// Input state of one device instance, shared by every Device created for it and guarded by the
// table's mutex. Keys and buttons read 0x80 when down. Mouse deltas accumulate until
// GetDeviceState reads and zeroes them. buffered is consumed from the front by GetDeviceData. A
// readFailure other than DI_OK is returned by Acquire, GetDeviceState, GetDeviceData and Poll
// until a test resets it.
struct DeviceState
{
    test::Device spec;
    uint8_t keys[256] = {};
    LONG mouse[3] = {};
    uint8_t mouseButtons[8] = {};
    DIJOYSTATE joy{};
    std::deque<DIDEVICEOBJECTDATA> buffered;
    HRESULT readFailure = DI_OK;
    test::Record record;
    DWORD sequence = 0;
};

// Process-wide state behind one mutex. The four fail flags are one-shot: the call that sees one
// clears it. refusedFormatSize is copied into each Device when it is created. liveDevices is
// atomic because Device constructors and destructors change it without the lock.
struct Table
{
    std::mutex lock;
    std::vector<std::shared_ptr<DeviceState>> devices;
    bool failCreate = false;
    bool failCreateDevice = false;
    bool failEnumerate = false;
    bool failConfigure = false;
    std::vector<std::string> dialogs;
    DWORD refusedFormatSize = 0;
    std::atomic<int> liveDevices{0};
};

// Axes start at 32768 and every POV has all bits set; every other field is zero.
void InitialJoystick(DIJOYSTATE& joy)
{
    std::memset(&joy, 0, sizeof(joy));
    joy.lX = joy.lY = joy.lZ = joy.lRx = joy.lRy = joy.lRz = 32768;
    for (DWORD& pov : joy.rgdwPOV)
        pov = 0xFFFFFFFFu;
}

std::shared_ptr<DeviceState> MakeState(const test::Device& spec)
{
    auto state = std::make_shared<DeviceState>();
    state->spec = spec;
    InitialJoystick(state->joy);
    return state;
}

// Objects cover keys 1 to 255, each with its code as offset and also shifted into the type's
// second byte; code 0 has no object. The type's low byte is the device type that Snapshot filters
// on.
test::Device DefaultKeyboard()
{
    test::Device d;
    d.instance = GUID_SysKeyboard;
    d.product = GUID_SysKeyboard;
    d.type = DI8DEVTYPE_KEYBOARD | 0x0300;
    d.name = u"Keyboard";
    d.productName = u"Keyboard";
    for (DWORD k = 1; k < 256; ++k)
        d.objects.push_back({GUID_Key, k, DIDFT_PSHBUTTON | (k << 8), u"Key"});
    return d;
}

test::Device DefaultMouse()
{
    test::Device d;
    d.instance = GUID_SysMouse;
    d.product = GUID_SysMouse;
    d.type = DI8DEVTYPE_MOUSE | 0x0100;
    d.name = u"Mouse";
    d.productName = u"Mouse";
    // Three relative axes and eight buttons, at their mouse offsets, in the order that
    // BuildActionMap and GetCapabilities walk.
    d.objects = {{GUID_XAxis, DIMOFS_X, DIDFT_RELAXIS, u"X-axis"},
                 {GUID_YAxis, DIMOFS_Y, DIDFT_RELAXIS, u"Y-axis"},
                 {GUID_ZAxis, DIMOFS_Z, DIDFT_RELAXIS, u"Wheel"}};
    for (DWORD b = 0; b < 8; ++b)
        d.objects.push_back({GUID_Button, DIMOFS_BUTTON0 + b, DIDFT_PSHBUTTON, u"Button"});
    return d;
}

Table& TheTable()
{
    // Built once on first use and never freed, so it stays valid for calls made during static
    // destruction; C++ guarantees this initialisation runs once even across threads.
    static Table* table = []
    {
        auto* made = new Table;
        made->devices.push_back(MakeState(DefaultKeyboard()));
        made->devices.push_back(MakeState(DefaultMouse()));
        return made;
    }();
    return *table;
}

// The caller must hold the table lock. When Attach has added two devices with the same GUID, the
// first one wins.
std::shared_ptr<DeviceState> FindState(const GUID& instance)
{
    for (auto& state : TheTable().devices)
        if (state->spec.instance == instance)
            return state;
    return nullptr;
}

// Stops with room for the terminator, and characters above 0xFF become '?': capacity 4 and "Mouse"
// give "Mou".
void Narrow(const std::u16string& text, char* out, size_t capacity)
{
    size_t n = 0;
    for (char16_t c : text)
    {
        if (n + 1 >= capacity)
            break;
        out[n++] = c < 0x100 ? char(c) : '?';
    }
    out[n] = '\0';
}

void Wide(const std::u16string& text, char16_t* out, size_t capacity)
{
    // capacity must be at least 1; the copy then truncates the same way Narrow does, without any
    // character replacement.
    size_t n = std::min(text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + long(n), out);
    out[n] = 0;
}

DIDEVICEINSTANCEW InstanceW(const test::Device& spec)
{
    DIDEVICEINSTANCEW out;
    out.guidInstance = spec.instance;
    out.guidProduct = spec.product;
    out.dwDevType = spec.type;
    Wide(spec.name, out.tszInstanceName, 260);
    Wide(spec.productName, out.tszProductName, 260);
    return out;
}

DIDEVICEINSTANCEA InstanceA(const test::Device& spec)
{
    DIDEVICEINSTANCEA out;
    out.guidInstance = spec.instance;
    out.guidProduct = spec.product;
    out.dwDevType = spec.type;
    Narrow(spec.name, out.tszInstanceName, 260);
    Narrow(spec.productName, out.tszProductName, 260);
    return out;
}

// Reference-counted from 1 by the creator. Each locked method builds a Sync after its lock_guard,
// so on return Sync copies own into state->record while the lock is still held. state outlives
// Detach and Reset because the device holds a shared_ptr to it.
class Device final : public IDirectInputDevice8
{
public:
    explicit Device(std::shared_ptr<DeviceState> state) : state(std::move(state))
    {
        ++TheTable().liveDevices;
    }
    ~Device() override { --TheTable().liveDevices; }

    DWORD AddRef() override { return ++references; }
    DWORD Release() override
    {
        // When the count reaches zero, acquisition is dropped in both the own record and the
        // shared record under the lock before the object deletes itself.
        const DWORD left = --references;
        if (left == 0)
        {
            {
                std::lock_guard<std::mutex> guard(TheTable().lock);
                own.acquired = false;
                state->record.acquired = false;
            }
            delete this;
        }
        return left;
    }

    HRESULT GetCapabilities(DIDEVCAPS* caps) override
    {
        if (!caps || caps->dwSize != sizeof(DIDEVCAPS))
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        *caps = DIDEVCAPS{};
        // Each object is counted once, in order of precedence: an axis bit wins over a button bit,
        // and a button bit over a POV bit.
        caps->dwFlags = DIDC_ATTACHED | (state->spec.polled ? DIDC_POLLEDDEVICE : 0);
        caps->dwDevType = state->spec.type;
        for (const test::DeviceObject& object : state->spec.objects)
        {
            caps->dwAxes += (object.type & DIDFT_AXIS) ? 1 : 0;
            caps->dwButtons +=
                (object.type & DIDFT_AXIS) == 0 && (object.type & DIDFT_BUTTON) ? 1 : 0;
            caps->dwPOVs +=
                (object.type & (DIDFT_AXIS | DIDFT_BUTTON)) == 0 && (object.type & DIDFT_POV) ? 1
                                                                                              : 0;
        }
        return DI_OK;
    }

    HRESULT EnumObjects(BOOL (*callback)(const DIDEVICEOBJECTINSTANCEW*, void*), void* ref,
                        DWORD) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        // Objects are copied under the lock and the callback runs unlocked, so it can call back
        // into this API without deadlocking on the non-recursive mutex.
        std::vector<test::DeviceObject> objects;
        {
            std::lock_guard<std::mutex> guard(TheTable().lock);
            Sync sync{*this};
            objects = state->spec.objects;
        }
        for (const test::DeviceObject& object : objects)
        {
            DIDEVICEOBJECTINSTANCEW instance;
            instance.guidType = object.guidType;
            instance.dwOfs = object.offset;
            instance.dwType = object.type;
            Wide(object.name, instance.tszName, 260);
            if (callback(&instance, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }

    HRESULT GetProperty(DIPROP property, DIPROPHEADER* header) override
    {
        if (!header)
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        // Only the buffer size is readable, and it is this device's own value, not the shared
        // record's; the header is treated as a DIPROPDWORD.
        if (property == DIPROP_BUFFERSIZE)
        {
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = own.bufferSize;
            return DI_OK;
        }
        return DIERR_INVALIDPARAM;
    }

    HRESULT SetProperty(DIPROP property, const DIPROPHEADER* header) override
    {
        if (!header)
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        test::Record& record = own;
        switch (property)
        {
        case DIPROP_BUFFERSIZE:
            // The buffer size can change only while the device is unacquired; the dead zone and
            // ranges can change at any time.
            if (record.acquired)
                return DIERR_ACQUIRED;
            record.bufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            return DI_OK;
        case DIPROP_DEADZONE:
            record.deadZone = LONG(reinterpret_cast<const DIPROPDWORD*>(header)->dwData);
            return DI_OK;
        case DIPROP_RANGE:
        {
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // A range needs lMin < lMax. Each accepted call appends an entry, so two calls for one
            // object leave two entries in order.
            if (range->lMin >= range->lMax)
                return DIERR_INVALIDPARAM;
            record.ranges.push_back({header->dwObj, {range->lMin, range->lMax}});
            return DI_OK;
        }
        }
        return DIERR_INVALIDPARAM;
    }

    HRESULT Acquire() override
    {
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        test::Record& record = own;
        // A data format must be set first. An injected read failure is checked next and does not
        // count as an acquire; every other call increments acquireCount, including a repeated
        // acquire that returns DI_NOEFFECT.
        if (record.dataFormatSize == 0)
            return DIERR_INVALIDPARAM;
        if (state->readFailure != DI_OK)
            return state->readFailure;
        ++record.acquireCount;
        if (record.acquired)
            return DI_NOEFFECT;
        record.acquired = true;
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        const bool was = own.acquired;
        own.acquired = false;
        return was ? DI_OK : DI_NOEFFECT;
    }

    HRESULT GetDeviceState(DWORD size, void* data) override
    {
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        test::Record& record = own;
        // The size must equal the stored format size exactly. A read failure also drops
        // acquisition, so the caller has to acquire again, and that keeps failing while the
        // failure is set.
        if (!data || size != record.dataFormatSize)
            return DIERR_INVALIDPARAM;
        if (state->readFailure != DI_OK)
        {
            record.acquired = false;
            return state->readFailure;
        }
        if (!record.acquired)
            return DIERR_NOTACQUIRED;
        if (size == 256)
            std::memcpy(data, state->keys, 256);
        else if (size == 16 || size == 20)
        {
            DIMOUSESTATE2 mouse{};
            mouse.lX = state->mouse[0];
            mouse.lY = state->mouse[1];
            mouse.lZ = state->mouse[2];
            std::memcpy(mouse.rgbButtons, state->mouseButtons, 8);
            std::memcpy(data, &mouse, size);
            state->mouse[0] = state->mouse[1] = state->mouse[2] = 0;
        }
        else
            std::memcpy(data, &state->joy, sizeof(DIJOYSTATE));
        return DI_OK;
    }

    HRESULT GetDeviceData(DWORD size, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override
    {
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        // data may be null, in which case the call counts entries without copying them; when data
        // is given, size must match the record size.
        if (!count || (data && size != sizeof(DIDEVICEOBJECTDATA)))
            return DIERR_INVALIDPARAM;
        if (state->readFailure != DI_OK)
        {
            own.acquired = false;
            *count = 0;
            return state->readFailure;
        }
        if (!own.acquired)
        {
            *count = 0;
            return DIERR_NOTACQUIRED;
        }
        DWORD given = 0;
        // Takes up to *count entries from the front of the instance's queue: with 5 queued and
        // *count 3, three are returned and two remain. uAppData is replaced by the value the
        // action map set gives for that offset.
        while (given < *count && given < state->buffered.size())
        {
            if (data)
            {
                data[given] = state->buffered[given];
                const auto mapped = appDataByOffset.find(data[given].dwOfs);
                if (mapped != appDataByOffset.end())
                    data[given].uAppData = mapped->second;
            }
            ++given;
        }
        // DIGDD_PEEK leaves the queue untouched, so the next call returns the same entries.
        if (!(flags & DIGDD_PEEK))
            state->buffered.erase(state->buffered.begin(), state->buffered.begin() + given);
        *count = given;
        return DI_OK;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        if (!format || own.acquired)
            return DIERR_INVALIDPARAM;
        // A size that a test refused before this device was created is rejected; any other size is
        // stored without further checks.
        if (refusedFormatSize && format->dwDataSize == refusedFormatSize)
            return DIERR_INVALIDPARAM;
        own.dataFormatSize = format->dwDataSize;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        const DWORD level = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD ground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        // Exactly one of exclusive and non-exclusive, exactly one of foreground and background,
        // and a window are required: EXCLUSIVE|FOREGROUND passes, EXCLUSIVE alone fails.
        if (level == 0 || level == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || ground == 0 ||
            ground == (DISCL_FOREGROUND | DISCL_BACKGROUND) || !window)
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        own.cooperativeFlags = flags;
        own.cooperativeWindow = window;
        return DI_OK;
    }

    HRESULT Poll() override
    {
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        // pollCount counts every call, including calls that then fail; an acquired device that is
        // not polled returns DI_NOEFFECT.
        ++own.pollCount;
        if (state->readFailure != DI_OK)
            return state->readFailure;
        if (!own.acquired)
            return DIERR_NOTACQUIRED;
        return state->spec.polled ? DI_OK : DI_NOEFFECT;
    }

    HRESULT BuildActionMap(DIACTIONFORMATA* format, const char*, DWORD) override
    {
        if (!format || format->dwActionSize != sizeof(DIACTIONA))
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        // Map each action to an object of the kind its semantic names, in
        // object order.
        uint32_t axes = 0, buttons = 0, povs = 0;
        for (DWORD i = 0; i < format->dwNumActions; ++i)
        {
            DIACTIONA& action = format->rgoAction[i];
            // Bits 8 to 14 of the semantic pick the kind: 0x4200 is an axis, 0x4400 a button, and
            // any other value a POV.
            const DWORD kind = action.dwSemantic & 0x00007F00u;
            uint32_t* next = kind == 0x4200 ? &axes : kind == 0x4400 ? &buttons : &povs;
            const DWORD want = kind == 0x4200   ? DIDFT_AXIS
                               : kind == 0x4400 ? DIDFT_BUTTON
                                                : DIDFT_POV;
            action.dwHow = DIAH_UNMAPPED;
            uint32_t seen = 0;
            for (size_t o = 0; o < state->spec.objects.size(); ++o)
            {
                if (!(state->spec.objects[o].type & want))
                    continue;
                // A counter advances only on a match, so once objects of a kind run out, the
                // remaining actions of that kind stay DIAH_UNMAPPED. dwObjID holds the object's
                // index, not its offset.
                if (seen++ == *next)
                {
                    action.dwHow = DIAH_DEFAULT;
                    action.guidInstance = state->spec.instance;
                    action.dwObjID = DWORD(o);
                    ++*next;
                    break;
                }
            }
        }
        own.actionMapsBuilt.push_back(format->tszActionMap);
        return DI_OK;
    }

    HRESULT SetActionMap(DIACTIONFORMATA* format, const char*, DWORD) override
    {
        if (!format)
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(TheTable().lock);
        Sync sync{*this};
        if (own.acquired)
            return DIERR_ACQUIRED;
        own.actionMapsSet.push_back(format->tszActionMap);
        // A map with zero data size still stores 1, so Acquire's check that a format is set passes
        // afterwards.
        own.dataFormatSize = format->dwDataSize ? format->dwDataSize : 1;
        appDataByOffset.clear();
        for (DWORD i = 0; i < format->dwNumActions; ++i)
        {
            const DIACTIONA& action = format->rgoAction[i];
            // Only mapped actions for this instance with an index inside the object list
            // contribute; the map is rebuilt from scratch on every call.
            if (action.dwHow != DIAH_UNMAPPED && action.guidInstance == state->spec.instance &&
                action.dwObjID < state->spec.objects.size())
                appDataByOffset[state->spec.objects[action.dwObjID].offset] = action.uAppData;
        }
        return DI_OK;
    }

    // Each device object claims and formats on its own; the instance's
    // record shows the device last asked something.
    struct Sync
    {
        Device& device;
        // Runs when the method returns; it is declared after the lock_guard, so it is destroyed
        // first and the copy happens while the lock is still held.
        ~Sync() { device.state->record = device.own; }
    };

    std::shared_ptr<DeviceState> state;
    test::Record own;
    // Keyed by object offset, so GetDeviceData can tag buffered entries.
    std::map<DWORD, uintptr_t> appDataByOffset; // of the action map set
    // Copied from the table at creation; later calls to RefuseDataFormatSize do not affect this
    // device.
    DWORD refusedFormatSize = 0;
    DWORD references = 1;
};

template <class Base, class DeviceInterface>
HRESULT CreateDeviceFor(const GUID& instance, DeviceInterface** device)
{
    // *device is nulled before any check, so every failure leaves it null. A pending create
    // failure is consumed even when the GUID is unknown.
    if (!device)
        return DIERR_INVALIDPARAM;
    *device = nullptr;
    std::shared_ptr<DeviceState> state;
    DWORD refused = 0;
    {
        Table& table = TheTable();
        std::lock_guard<std::mutex> guard(table.lock);
        if (table.failCreateDevice)
        {
            table.failCreateDevice = false;
            return DIERR_GENERIC;
        }
        state = FindState(instance);
        refused = table.refusedFormatSize;
    }
    if (!state)
        return DIERR_DEVICENOTREG;
    // Constructed outside the lock; the constructor touches only the atomic live count.
    auto* made = new Device(state);
    made->refusedFormatSize = refused;
    *device = made;
    return DI_OK;
}

// Copies the matching specs under the lock so enumeration callbacks run unlocked. A class matches
// DI8DEVCLASS_ALL or the low byte of a device's type.
std::vector<test::Device> Snapshot(DWORD deviceClass)
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    std::vector<test::Device> out;
    for (auto& state : TheTable().devices)
    {
        const DWORD low = state->spec.type & 0xFF;
        if (deviceClass == DI8DEVCLASS_ALL || deviceClass == low)
            out.push_back(state->spec);
    }
    return out;
}

// Reads and clears the one-shot flag in a single locked step, so exactly one enumeration fails.
bool TakeEnumerateFailure()
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    const bool fail = TheTable().failEnumerate;
    TheTable().failEnumerate = false;
    return fail;
}

class InputW final : public IDirectInput8W
{
public:
    DWORD AddRef() override { return ++references; }
    DWORD Release() override
    {
        const DWORD left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8W** device, void*) override
    {
        return CreateDeviceFor<InputW>(instance, device);
    }
    HRESULT EnumDevices(DWORD deviceClass, EnumDevicesCallbackW callback, void* ref, DWORD) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        if (TakeEnumerateFailure())
            return DIERR_GENERIC;
        for (const test::Device& spec : Snapshot(deviceClass))
        {
            const DIDEVICEINSTANCEW instance = InstanceW(spec);
            if (callback(&instance, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
    DWORD references = 1;
};

class InputA final : public IDirectInput8A
{
public:
    DWORD AddRef() override { return ++references; }
    DWORD Release() override
    {
        const DWORD left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8A** device, void*) override
    {
        return CreateDeviceFor<InputA>(instance, device);
    }
    HRESULT EnumDevices(DWORD deviceClass, EnumDevicesCallbackA callback, void* ref, DWORD) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        if (TakeEnumerateFailure())
            return DIERR_GENERIC;
        for (const test::Device& spec : Snapshot(deviceClass))
        {
            const DIDEVICEINSTANCEA instance = InstanceA(spec);
            if (callback(&instance, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
    // Creates a fresh device for each spec and passes the callback how many devices follow it. Its
    // own reference is released after the callback returns, so the device survives only if the
    // callback added a reference. Devices that fail creation are skipped, but the remaining count
    // still drops for them.
    HRESULT EnumDevicesBySemantics(const char*, DIACTIONFORMATA* format,
                                   EnumDevicesBySemanticsCallbackA callback, void* ref,
                                   DWORD) override
    {
        if (!callback || !format)
            return DIERR_INVALIDPARAM;
        if (TakeEnumerateFailure())
            return DIERR_GENERIC;
        std::vector<test::Device> devices = Snapshot(DI8DEVCLASS_ALL);
        DWORD remaining = DWORD(devices.size());
        for (const test::Device& spec : devices)
        {
            --remaining;
            IDirectInputDevice8A* device = nullptr;
            if (CreateDeviceFor<InputA>(spec.instance, &device) != DI_OK)
                continue;
            const DIDEVICEINSTANCEA instance = InstanceA(spec);
            // The callee keeps the device by adding a reference.
            const BOOL go = callback(&instance, device, 0, remaining, ref);
            device->Release();
            if (go == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
    HRESULT ConfigureDevices(void*, DICONFIGUREDEVICESPARAMSA* params, DWORD, void*) override
    {
        // Records the action map name of each format as a shown dialog; a one-shot failure records
        // nothing.
        if (!params || (params->dwcFormats && !params->lprgFormats))
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(TheTable().lock);
        if (TheTable().failConfigure)
        {
            TheTable().failConfigure = false;
            return DIERR_GENERIC;
        }
        for (DWORD i = 0; i < params->dwcFormats; ++i)
            TheTable().dialogs.push_back(params->lprgFormats[i].tszActionMap);
        return DI_OK;
    }
    DWORD references = 1;
};

} // namespace

const char* ErrorName(HRESULT result)
{
    switch (result)
    {
    case DI_OK: return "DI_OK";
    case DI_NOEFFECT: return "DI_NOEFFECT";
    case DIERR_INPUTLOST: return "DIERR_INPUTLOST";
    case DIERR_NOTACQUIRED: return "DIERR_NOTACQUIRED";
    case DIERR_OTHERAPPHASPRIO: return "DIERR_OTHERAPPHASPRIO";
    case DIERR_INVALIDPARAM: return "DIERR_INVALIDPARAM";
    case DIERR_DEVICENOTREG: return "DIERR_DEVICENOTREG";
    case DIERR_NOTINITIALIZED: return "DIERR_NOTINITIALIZED";
    case DIERR_GENERIC: return "DIERR_GENERIC";
    case DIERR_ACQUIRED: return "DIERR_ACQUIRED";
    }
    return "Unknown";
}

// The one-shot create failure is checked before the version and the interface, so a pending
// failure is consumed even by a call that would fail anyway.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, void** out, void*)
{
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    {
        std::lock_guard<std::mutex> guard(TheTable().lock);
        if (TheTable().failCreate)
        {
            TheTable().failCreate = false;
            return DIERR_GENERIC;
        }
    }
    if (version != DIRECTINPUT_VERSION)
        return DIERR_INVALIDPARAM;
    if (iid == IID_IDirectInput8W)
        *out = static_cast<IDirectInput8W*>(new InputW);
    else if (iid == IID_IDirectInput8A)
        *out = static_cast<IDirectInput8A*>(new InputA);
    else
        return DIERR_INVALIDPARAM;
    return DI_OK;
}

namespace test
{

// Adds the device without a duplicate check and returns its instance GUID for the other test
// calls.
GUID Attach(const Device& device)
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    TheTable().devices.push_back(MakeState(device));
    return device.instance;
}

// Removes every entry with that GUID. Existing Device objects keep their state, but tests can no
// longer reach it through WithState.
void Detach(const GUID& instance)
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    auto& devices = TheTable().devices;
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&](const auto& s) { return s->spec.instance == instance; }),
                  devices.end());
}

// The instance's last byte is the low byte of id. The six absolute axes sit at offsets 0 to 20,
// the LONG positions of lX to lRz. POVs are capped at 4 and buttons at 32, so a request for 40
// buttons gives 32.
Device MakeGamePad(uint32_t id, DWORD type, const std::u16string& name, uint32_t buttons,
                   uint32_t povs)
{
    Device d;
    d.instance = GUID{id, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, uint8_t(id)}};
    d.product = GUID{0xC0DE0000u | id, 0, 0, {}};
    d.type = type;
    d.name = name;
    d.productName = name;
    const GUID axes[] = {GUID_XAxis, GUID_YAxis, GUID_ZAxis, GUID_RxAxis, GUID_RyAxis, GUID_RzAxis};
    for (DWORD a = 0; a < 6; ++a)
        d.objects.push_back({axes[a], a * 4, DIDFT_ABSAXIS, u"Axis"});
    for (DWORD p = 0; p < povs && p < 4; ++p)
        d.objects.push_back({GUID_POV, DIJOFS_POV0 + p * 4, DIDFT_POV, u"POV"});
    for (DWORD b = 0; b < buttons && b < 32; ++b)
        d.objects.push_back({GUID_Button, DIJOFS_BUTTON0 + b, DIDFT_PSHBUTTON, u"Button"});
    return d;
}

// Restores the default devices and clears the flags, dialogs and refused size. liveDevices is left
// alone, and live Device objects keep their old states.
void Reset()
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.devices.clear();
    table.devices.push_back(MakeState(DefaultKeyboard()));
    table.devices.push_back(MakeState(DefaultMouse()));
    table.failCreate = table.failCreateDevice = table.failEnumerate = table.failConfigure = false;
    table.dialogs.clear();
    table.refusedFormatSize = 0;
}

namespace
{
// Runs f under the lock only when the instance exists; an unknown GUID does nothing.
template <class F>
void WithState(const GUID& instance, F f)
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    if (auto state = FindState(instance))
        f(*state);
}
} // namespace

void SetKey(uint8_t code, bool down)
{
    // code is a uint8_t, so it always indexes the 256-byte key array.
    WithState(GUID_SysKeyboard, [&](DeviceState& s) { s.keys[code] = down ? 0x80 : 0; });
}

void MoveMouse(LONG x, LONG y, LONG z)
{
    // Deltas add up until the next GetDeviceState on the mouse returns and clears them.
    WithState(GUID_SysMouse,
              [&](DeviceState& s)
              {
                  s.mouse[0] += x;
                  s.mouse[1] += y;
                  s.mouse[2] += z;
              });
}

void SetMouseButton(uint32_t button, bool down)
{
    WithState(GUID_SysMouse,
              [&](DeviceState& s)
              {
                  if (button < 8)
                      s.mouseButtons[button] = down ? 0x80 : 0;
              });
}

void SetAxis(const GUID& instance, DWORD offset, LONG value)
{
    WithState(instance,
              [&](DeviceState& s)
              {
                  // Writes a LONG at a byte offset, but only when it ends before DIJOFS_POV0, that
                  // is, within the axes and sliders: offset 4 sets lY.
                  if (offset + 4 <= DIJOFS_POV0)
                      std::memcpy(reinterpret_cast<uint8_t*>(&s.joy) + offset, &value, 4);
              });
}

void SetButton(const GUID& instance, uint32_t button, bool down)
{
    WithState(instance,
              [&](DeviceState& s)
              {
                  if (button < 32)
                      s.joy.rgbButtons[button] = down ? 0x80 : 0;
              });
}

void SetPov(const GUID& instance, uint32_t pov, DWORD value)
{
    WithState(instance,
              [&](DeviceState& s)
              {
                  if (pov < 4)
                      s.joy.rgdwPOV[pov] = value;
              });
}

void PushData(const GUID& instance, DWORD offset, DWORD data)
{
    WithState(instance,
              [&](DeviceState& s)
              {
                  DIDEVICEOBJECTDATA record;
                  record.dwOfs = offset;
                  record.dwData = data;
                  // Sequence numbers start at 1 for each instance and never reset, even when the
                  // queue is drained.
                  record.dwSequence = ++s.sequence;
                  s.buffered.push_back(record);
              });
}

void SetReadFailure(const GUID& instance, HRESULT result)
{
    // The failure lasts until a test sets DI_OK again, unlike the one-shot table flags.
    WithState(instance, [&](DeviceState& s) { s.readFailure = result; });
}

void FailCreate(bool fail)
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    // The flag is cleared by the first DirectInput8Create that sees it.
    TheTable().failCreate = fail;
}

void FailCreateDevice(bool fail)
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    TheTable().failCreateDevice = fail;
}

void FailEnumerate(bool fail)
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    TheTable().failEnumerate = fail;
}

void FailConfigure(bool fail)
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    TheTable().failConfigure = fail;
}

std::vector<std::string> DialogsShown()
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    return TheTable().dialogs;
}

void RefuseDataFormatSize(DWORD size)
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    // Only devices created after this call pick up the refused size.
    TheTable().refusedFormatSize = size;
}

Record GetRecord(const GUID& instance)
{
    Record out;
    // An unknown instance yields a default-constructed Record.
    WithState(instance, [&](DeviceState& s) { out = s.record; });
    return out;
}

int LiveDeviceCount()
{
    std::lock_guard<std::mutex> guard(TheTable().lock);
    return TheTable().liveDevices;
}

} // namespace test

} // namespace dinput
