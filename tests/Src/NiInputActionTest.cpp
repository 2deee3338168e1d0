// Action tables on the engine input library: the report rules, the report
// queue and its pool, mapping semantics onto devices, reports from device
// reads, and the system's description, claim and dialog operations.
#include <gtest/gtest.h>

#include "Src/NiInputSystem.h"
#include "tests/Src/VeylithLite/InputFixture.h"

using namespace dinput;
using Action = NiInputActionTable::Action;

namespace
{

constexpr uint32_t kClaimable = 0x80000000u | 0x10000000u; // non-exclusive, foreground

// Evaluate(last, now, value) writes value even when it does not report: plain actions report a
// change, CONTINUOUS reports every frame, BOOLEAN reduces value to 0 or 1 but still reports any
// change, and RANGE reports only when the value enters or leaves [rangeMin, rangeMax].
TEST(InputActionRules, WhenAndWhatIsReported)
{
    struct Case
    {
        uint32_t flags;
        int32_t last, now;
        bool report;
        int32_t value;
    };
    // Range [10, 20] where the flags ask for it.
    const Case cases[] = {
        {0, 0, 0, false, 0},
        {0, 0, 5, true, 5},
        {0, 5, -3, true, -3},
        {NiInputActionTable::CONTINUOUS, 5, 5, true, 5},
        {NiInputActionTable::BOOLEAN, 0, 7, true, 1},
        {NiInputActionTable::BOOLEAN, 7, 0, true, 0},
        {NiInputActionTable::BOOLEAN, 7, 9, true, 1}, // a change, still non-zero
        {NiInputActionTable::RANGE, 5, 15, true, 15},
        {NiInputActionTable::RANGE, 15, 18, false, 18},
        {NiInputActionTable::RANGE, 18, 25, true, 25},
        {NiInputActionTable::RANGE, 25, 30, false, 30},
        {NiInputActionTable::RANGE | NiInputActionTable::BOOLEAN, 9, 10, true, 1},
        {NiInputActionTable::RANGE | NiInputActionTable::BOOLEAN, 20, 21, true, 0},
        {NiInputActionTable::RANGE | NiInputActionTable::BOOLEAN, 12, 20, false, 1},
        {NiInputActionTable::RANGE | NiInputActionTable::CONTINUOUS, 15, 18, true, 18},
    };
    // With RANGE and BOOLEAN together the value says whether now is inside the range: 9->10 enters
    // and gives 1, 20->21 leaves and gives 0.
    for (const Case& c : cases)
    {
        Action action;
        action.flags = c.flags;
        action.rangeMin = 10;
        action.rangeMax = 20;
        // The -999 start shows that value is written on every row, so RANGE 15->18 stays inside
        // and reports nothing yet still yields 18.
        int32_t value = -999;
        EXPECT_EQ(action.Evaluate(c.last, c.now, value), c.report)
            << c.flags << " " << c.last << "->" << c.now;
        EXPECT_EQ(value, c.value) << c.flags << " " << c.last << "->" << c.now;
    }

    // AppliesTo ignores deviceID and modifiers unless the flags ask. DEVICE_SPECIFIC needs the
    // same device ID, and USE_MODIFIERS needs an exact match, so 0x41 fails for 0x40 and an extra
    // modifier fails an action that wants none.
    struct Applies
    {
        uint32_t flags, deviceID, modifiers, deviceIDNow, modifiersNow;
        bool applies;
    };
    const Applies applies[] = {
        {0, 0x10000, 0x1, 0, 0, true},
        {NiInputActionTable::DEVICE_SPECIFIC, 0x10000, 0, 0x10000, 0, true},
        {NiInputActionTable::DEVICE_SPECIFIC, 0x10000, 0, 0, 0, false},
        {NiInputActionTable::USE_MODIFIERS, 0, 0x40, 7, 0x40, true},
        {NiInputActionTable::USE_MODIFIERS, 0, 0x40, 7, 0x41, false},
        {NiInputActionTable::USE_MODIFIERS, 0, 0, 7, 0x100, false},
    };
    for (const Applies& a : applies)
    {
        Action action;
        action.flags = a.flags;
        action.deviceID = a.deviceID;
        action.modifiers = a.modifiers;
        EXPECT_EQ(action.AppliesTo(a.deviceIDNow, a.modifiersNow), a.applies) << a.flags;
    }

    // The top hex digit of a semantic picks the class: 1 pad, 2 keyboard, 4 mouse; 3, 0 and F give
    // 0.
    struct Class
    {
        uint32_t semantic, deviceClass;
    };
    for (Class c : {Class{0x10000001, NiInputActionTable::SEMANTIC_GAMEPAD},
                    Class{0x2000001C, NiInputActionTable::SEMANTIC_KEYBOARD},
                    Class{0x40001000, NiInputActionTable::SEMANTIC_MOUSE}, Class{0x30000001, 0},
                    Class{0x09004601, 0}, Class{0xFF004400, 0}})
    {
        Action action;
        action.semantic = c.semantic;
        EXPECT_EQ(action.GetDeviceClass(), c.deviceClass) << std::hex << c.semantic;
    }
}

class InputActionTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        params.instance = reinterpret_cast<win32::HINSTANCE>(0x400000);
        params.window = record.window;
        params.keyboardFlags = kClaimable;
        params.mouseFlags = kClaimable;
    }
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value; callers check the pointer.
    NiInputSystemPtr Create()
    {
        NiInputSystemPtr system = NiInputSystem::Create(&params);
        EXPECT_TRUE(system);
        return system;
    }
    // Pops until the queue is empty, so the vector is oldest first and the system is left with no
    // queued data.
    static std::vector<NiActionData> Drain(NiInputSystem& system)
    {
        std::vector<NiActionData> out;
        NiActionData data;
        while (system.PopActionData(data))
            out.push_back(data);
        return out;
    }

    NiDI8InputSystem::DI8CreateParams params;
};

TEST_F(InputActionTest, ReportQueueAndPool)
{
    NiInputSystemPtr system = Create();
    Action action;
    action.appData = 7;
    action.context = 0xC0;
    // Without a table, reports are refused with NIIERR_NO_ACTIONMAP, and the system keeps it as
    // its last error.
    EXPECT_EQ(system->ReportAction(action, 0, 1), NIIERR_NO_ACTIONMAP);
    EXPECT_EQ(system->ReportAllActions(), NIIERR_NO_ACTIONMAP);
    EXPECT_EQ(system->GetLastError(), NIIERR_NO_ACTIONMAP);

    NiInputActionTablePtr table = new NiInputActionTable;
    EXPECT_EQ(system->AttachActionTable(table), 0u);
    // Attaching a table switches the system to mode 1; the data pool is not created until the
    // first report, so capacity is still 0.
    EXPECT_EQ(system->GetMode(), 1u);
    EXPECT_EQ(system->GetActionTable(), table.data());
    EXPECT_EQ(system->GetActionDataCapacity(), 0u);

    // The pool starts with 8 records and doubles as reports pile up.
    struct Growth
    {
        uint32_t reports, capacity;
    };
    uint32_t made = 0;
    // Capacity doubles whenever a report finds the pool full: 8 holds reports 1-8, report 9 makes
    // 16, 17 makes 32 and 33 makes 64.
    for (Growth g : {Growth{1, 8}, Growth{8, 8}, Growth{9, 16}, Growth{17, 32}, Growth{33, 64}})
    {
        for (; made < g.reports; ++made)
        {
            action.appData = made;
            // Each report carries its index as app data and its negated index as value, so the
            // walk below can tell the records apart.
            ASSERT_EQ(system->ReportAction(action, 0x10000, -int32_t(made)), 0u);
        }
        EXPECT_EQ(system->GetActionDataCapacity(), g.capacity) << g.reports;
    }
    EXPECT_EQ(system->GetActionDataCount(), 33u);

    // Walk without taking, then take the oldest.
    const NiActionData* first = system->GetFirstActionData();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetAppData(), 0u);
    const NiActionData* second = system->GetNextActionData();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetAppData(), 1u);
    EXPECT_EQ(int32_t(second->GetValue()), -1);
    EXPECT_EQ(second->GetContext(), 0xC0u);
    EXPECT_EQ(second->GetDeviceID(), 0x10000u);
    EXPECT_EQ(second->GetSequence(), first->GetSequence() + 1);

    NiActionData popped;
    // Pop takes the head, app data 0, which the walk cursor had already passed.
    ASSERT_TRUE(system->PopActionData(popped));
    EXPECT_EQ(popped.GetAppData(), 0u);
    EXPECT_EQ(system->GetActionDataCount(), 32u);
    // The cursor stays on the record it pointed at.
    const NiActionData* third = system->GetNextActionData();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetAppData(), 2u);

    EXPECT_EQ(system->ReleaseAllActionData(), 0u);
    EXPECT_EQ(system->GetActionDataCount(), 0u);
    EXPECT_EQ(system->GetFirstActionData(), nullptr);
    EXPECT_FALSE(system->PopActionData(popped));
    EXPECT_EQ(system->GetActionDataCapacity(), 64u); // records went back, none freed

    // A supplied sequence is kept; the counter goes on from where it was.
    NiActionData data;
    // With six arguments the fifth is kept as extra and the sixth as the sequence.
    data.Set(1, 2, 3, 4, 5, 77);
    EXPECT_EQ(data.GetSequence(), 77u);
    EXPECT_EQ(data.GetExtra(), 5u);
    // Without a sequence each Set takes the next counter value, so two Sets in a row are one
    // apart.
    data.Set(1, 2, 3, 4);
    NiActionData next;
    next.Set(1, 2, 3, 4);
    EXPECT_EQ(next.GetSequence(), data.GetSequence() + 1);

    // Detaching ends action mode and frees the pool.
    ASSERT_EQ(system->ReportAction(action, 0, 1), 0u);
    EXPECT_EQ(system->AttachActionTable(nullptr), 0u);
    EXPECT_EQ(system->GetMode(), 0u);
    EXPECT_EQ(system->GetActionDataCount(), 0u);
    EXPECT_EQ(system->GetActionDataCapacity(), 0u);
}

TEST_F(InputActionTest, MappingSemanticsOntoDevices)
{
    // A pad with 12 buttons, and a mouse with two axes and two buttons.
    test::Attach(test::MakeGamePad(0x70, DI8DEVTYPE_GAMEPAD, u"Pad", 12));
    test::Detach(GUID_SysMouse);
    test::Device mouse;
    mouse.instance = GUID_SysMouse;
    mouse.type = DI8DEVTYPE_MOUSE;
    mouse.name = u"Mouse";
    mouse.objects = {{GUID_XAxis, DIMOFS_X, DIDFT_RELAXIS, u"X"},
                     {GUID_YAxis, DIMOFS_Y, DIDFT_RELAXIS, u"Y"},
                     {GUID_Button, DIMOFS_BUTTON0, DIDFT_PSHBUTTON, u"Left"},
                     {GUID_Button, DIMOFS_BUTTON0 + 1, DIDFT_PSHBUTTON, u"Right"}};
    test::Attach(mouse);

    NiInputSystemPtr system = Create();
    ASSERT_TRUE(system->OpenKeyboard() && system->OpenMouse() && system->GetGamePad(0));

    struct Case
    {
        uint32_t semantic, status;
        uint32_t error; // of the whole mapping when only this action is in the table
    };
    const Case cases[] = {
        {0x2000001C, NiInputActionTable::MAPPED, 0},                          // Return
        {0x20000090, NiInputActionTable::MAPPED, 0},                          // code 144
        {0x20000091, NiInputActionTable::FAILED, NIIERR_MAP_KEYBOARD_FAILED}, // past the keys
        {0x20000000, NiInputActionTable::FAILED, NIIERR_MAP_KEYBOARD_FAILED}, // no key 0
        {0x2001001C, NiInputActionTable::WRONG_KIND, 0},                      // not mapped
        {0x40000002, NiInputActionTable::MAPPED, 0},                          // Y axis
        {0x40000003, NiInputActionTable::FAILED, NIIERR_MAP_MOUSE_FAILED},    // no wheel
        {0x40001001, NiInputActionTable::MAPPED, 0},                          // button 1
        {0x40001002, NiInputActionTable::FAILED, NIIERR_MAP_MOUSE_FAILED},    // no button 2
        {0x40000004, NiInputActionTable::WRONG_KIND, 0},                      // no such kind
        {0x10000001, NiInputActionTable::MAPPED, 0},                          // stick 1 horz
        {0x10000004, NiInputActionTable::MAPPED, 0},                          // stick 2 vert
        {0x1000010B, NiInputActionTable::MAPPED, 0},                          // button 11
        {0x1000010C, NiInputActionTable::FAILED, NIIERR_MAP_GAMEPAD_FAILED},  // button 12
        {0x10000005, NiInputActionTable::WRONG_KIND, 0},                      // stick 3
        {0x10000110, NiInputActionTable::WRONG_KIND, 0},                      // button 16
        {0x09004601, NiInputActionTable::UNMAPPED, 0},                        // no class
    };
    NiInputActionTablePtr all = new NiInputActionTable;
    for (const Case& c : cases)
    {
        NiInputActionTablePtr one = new NiInputActionTable;
        Action* action = one->AddAction("one", 1, c.semantic);
        // FAILED semantics return their device's NIIERR_MAP_*_FAILED, while WRONG_KIND and
        // UNMAPPED return 0.
        EXPECT_EQ(system->AttachActionTable(one), c.error) << std::hex << c.semantic;
        EXPECT_EQ(action->status, c.status) << std::hex << c.semantic;
        all->AddAction("all", 2, c.semantic);
    }
    // The refusals leave NIIERR_ACTION_REFUSED on the keyboard and the pad even after later tables
    // were attached.
    EXPECT_EQ(system->GetKeyboard()->GetLastError(), NIIERR_ACTION_REFUSED);
    EXPECT_EQ(system->GetGamePad(0)->GetLastError(), NIIERR_ACTION_REFUSED);

    // With all of them, each device holds only what it took, and the
    // previous table's actions are gone.
    system->AttachActionTable(all);
    // Keyboard: Return and code 144. Mouse: Y axis and button 1. Pad: stick 1 horizontal, stick 2
    // vertical and button 11.
    EXPECT_EQ(system->GetKeyboard()->GetMappedActionCount(), 2u);
    EXPECT_EQ(system->GetMouse()->GetMappedActionCount(), 2u);
    EXPECT_EQ(system->GetGamePad(0)->GetMappedActionCount(), 3u);
    // Entries keep table order, so index 1 is the stick 2 vertical semantic.
    EXPECT_EQ(system->GetGamePad(0)->GetMappedAction(1).control, 0x20002u);
    EXPECT_EQ(system->AttachActionTable(all), 0u); // the same table: nothing happens
    EXPECT_EQ(system->GetGamePad(0)->GetMappedActionCount(), 3u);

    // Devices opened later, and pads enumerated with a table given at
    // creation, are mapped as they come.
    system = nullptr;
    params.actionMap = all;
    system = Create();
    EXPECT_EQ(system->GetMode(), 1u);
    // Pads are mapped during creation, so creation ends with the pad's button 12 failure as its
    // last error.
    EXPECT_EQ(system->GetLastError(), NIIERR_MAP_GAMEPAD_FAILED);
    EXPECT_EQ(system->GetGamePad(0)->GetMappedActionCount(), 3u);
    ASSERT_TRUE(system->OpenKeyboard());
    // The keyboard is mapped when it is opened, and the two unmappable keys leave
    // NIIERR_MAP_KEYBOARD_FAILED.
    EXPECT_EQ(system->GetLastError(), NIIERR_MAP_KEYBOARD_FAILED);
    EXPECT_EQ(system->GetKeyboard()->GetMappedActionCount(), 2u);
    system->AttachActionTable(nullptr);
    EXPECT_EQ(system->GetKeyboard()->GetMappedActionCount(), 0u);
    EXPECT_EQ(system->GetGamePad(0)->GetMappedActionCount(), 0u);
}

TEST_F(InputActionTest, DeviceReadsReportActions)
{
    const GUID pad0 = test::Attach(test::MakeGamePad(0x80, DI8DEVTYPE_GAMEPAD, u"Pad"));
    const GUID pad1 = test::Attach(test::MakeGamePad(0x81, DI8DEVTYPE_JOYSTICK, u"Stick"));
    NiInputActionTablePtr table = new NiInputActionTable;
    // Confirm is a boolean on Return; Shifted is a boolean on A that needs exactly left shift;
    // Look is mouse X; Right reports entering and leaving 50..100 on stick 1 horizontal; the last
    // is pad button 0 for device ID 1 << 16 only.
    table->AddAction("Confirm", 10, 0x2000001C, NiInputActionTable::BOOLEAN, 0xA);
    Action* shifted = table->AddAction("Shifted", 11, 0x2000001E, NiInputActionTable::BOOLEAN);
    shifted->flags |= NiInputActionTable::USE_MODIFIERS;
    shifted->modifiers = NiInputKeyboard::KMOD_LSHIFT;
    table->AddAction("Look", 12, 0x40000001);
    Action* right = table->AddAction("Right", 13, 0x10000001,
                                     NiInputActionTable::RANGE | NiInputActionTable::BOOLEAN);
    right->rangeMin = 50;
    right->rangeMax = 100;
    Action* onlyPad1 = table->AddAction("Up on pad 1", 14, 0x10000100);
    onlyPad1->flags = NiInputActionTable::DEVICE_SPECIFIC;
    // Device IDs put the pad slot in the upper 16 bits: pad 0 is 0 and pad 1 is 1 << 16, as the
    // checks below show.
    onlyPad1->deviceID = 1 << 16;
    params.actionMap = table;
    NiInputSystemPtr system = Create();
    ASSERT_TRUE(system->OpenKeyboard() && system->OpenMouse());
    ASSERT_TRUE(system->GetGamePad(0) && system->GetGamePad(1));
    EXPECT_EQ(system->ReportAllActions(), 0u);
    EXPECT_EQ(system->GetActionDataCount(), 0u); // nothing moved

    struct Expect
    {
        uint32_t appData, deviceID;
        int32_t value;
    };
    // Runs one report pass and compares the drained records, in order, with the expected app data,
    // device ID and value.
    auto check = [&](const char* step, std::vector<Expect> want)
    {
        ASSERT_EQ(system->ReportAllActions(), 0u) << step;
        const std::vector<NiActionData> got = Drain(*system);
        ASSERT_EQ(got.size(), want.size()) << step;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].GetAppData(), want[i].appData) << step << " " << i;
            EXPECT_EQ(got[i].GetDeviceID(), want[i].deviceID) << step << " " << i;
            EXPECT_EQ(int32_t(got[i].GetValue()), want[i].value) << step << " " << i;
        }
    };

    test::PushData(GUID_SysKeyboard, 0x1C, 0x80); // Return down
    test::PushData(GUID_SysKeyboard, 0x1E, 0x80); // A down, no shift
    test::PushData(GUID_SysMouse, DIMOFS_X, 6);
    // Return gives Confirm 1 and mouse X 6 gives Look 6; A without shift fails the modifier check,
    // so Shifted stays silent.
    check("keys and mouse", {{10, 0, 1}, {12, 0, 6}});
    test::PushData(GUID_SysKeyboard, 0x1E, 0x00);
    test::PushData(GUID_SysKeyboard, 0x2A, 0x80); // left shift
    test::PushData(GUID_SysKeyboard, 0x1E, 0x80);
    // With shift held, A going up and down again reports Shifted 1, and Look reports 0 because the
    // mouse did not move in this read.
    check("shift held", {{11, 0, 1}, {12, 0, 0}});
    test::PushData(GUID_SysKeyboard, 0x1C, 0x00);
    // Only Confirm changes; A stays held, so Shifted reports nothing, and Look stays at 0.
    check("Return up", {{10, 0, 0}});

    // Stick 1 horizontal is pad axis 0, fed by the stand-in's Y object.
    // Raw 100 enters [50, 100], raw 80 (value 75) stays, raw 0 leaves.
    test::PushData(pad0, DIJOFS_Y, 100);
    check("stick in", {{13, 0, 1}});
    test::PushData(pad0, DIJOFS_Y, 80);
    check("stick stays", {});
    // Raw 80 of -100..100 is t 0.9; past the dead band f = 0.5 + 0.5 × 0.3/0.4 = 0.875, value 75,
    // still inside [50, 100].
    EXPECT_EQ(system->GetGamePad(0)->GetAxis(0).value, 75);
    test::PushData(pad0, DIJOFS_Y, 0);
    check("stick out", {{13, 0, 0}});
    test::PushData(pad1, DIJOFS_Y, 100);
    // The same move on pad 1 reports with that pad's device ID.
    check("other pad", {{13, 1 << 16, 1}});

    // Button 0 is the D-pad's up: only pad 1's reports.
    test::PushData(pad0, DIJOFS_POV0, 0);
    // Angle 31500 sets up and left on pad 1, so its button 0 reports 255; pad 0's up fails the
    // device check.
    test::PushData(pad1, DIJOFS_POV0, 31500);
    check("device specific", {{14, 1 << 16, 255}});

    // A lost pad drops out of the pass, but the others still report and the pass itself returns
    // success.
    test::SetReadFailure(pad1, DIERR_INPUTLOST);
    test::PushData(GUID_SysMouse, DIMOFS_X, -2);
    check("a lost pad reports nothing", {{12, 0, -2}});
    EXPECT_EQ(system->GetGamePad(1)->GetLastError(), NIIERR_GAMEPAD_LOST);
}

TEST_F(InputActionTest, PadReadsDpadAndAxes)
{
    const GUID id = test::Attach(test::MakeGamePad(0x90, DI8DEVTYPE_GAMEPAD, u"Pad"));
    NiInputSystemPtr system = Create();
    NiInputGamePad* pad = system->GetGamePad(0);
    ASSERT_NE(pad, nullptr);
    struct Pov
    {
        uint32_t angle;
        bool up, down, left, right;
    };
    const Pov povs[] = {
        {0, 1, 0, 0, 0},     {4500, 1, 0, 0, 1},        {9000, 0, 0, 0, 1},
        {13500, 0, 1, 0, 1}, {10000, 0, 1, 0, 1}, // not an exact angle: unchanged
        {18000, 0, 1, 0, 0}, {22500, 0, 1, 1, 0},       {27000, 0, 0, 1, 0},
        {31500, 1, 0, 1, 0}, {0xFFFFFFFFu, 0, 0, 0, 0},
    };
    // Angles are hundredths of a degree clockwise from up: diagonals set two buttons, 10000 is not
    // one of the eight and leaves 13500's down and right, and 0xFFFFFFFF, the centred value,
    // clears all four.
    for (const Pov& p : povs)
    {
        test::PushData(id, DIJOFS_POV0, p.angle);
        ASSERT_EQ(system->ReadAllDevices(), 0u);
        EXPECT_EQ(bool(pad->GetButton(0).pressed), p.up) << p.angle;
        EXPECT_EQ(bool(pad->GetButton(1).pressed), p.down) << p.angle;
        EXPECT_EQ(bool(pad->GetButton(2).pressed), p.left) << p.angle;
        EXPECT_EQ(bool(pad->GetButton(3).pressed), p.right) << p.angle;
    }
    // Raw 40 of -100..100: t = 0.7, f = 0.625, value 25; raw 0 the middle.
    test::PushData(id, DIJOFS_Y, 40);
    system->ReadAllDevices();
    EXPECT_EQ(pad->GetAxis(0).value, 25);
    test::PushData(id, DIJOFS_Y, 0);
    system->ReadAllDevices();
    EXPECT_EQ(pad->GetAxis(0).value, 0);
    // lastValue keeps the previous read's 25 after the axis returns to the middle.
    EXPECT_EQ(pad->GetAxis(0).lastValue, 25);
}

TEST_F(InputActionTest, DescriptionsClaimsAndDialog)
{
    const GUID pad0 = test::Attach(test::MakeGamePad(0xA0, DI8DEVTYPE_GAMEPAD, u"Pad", 10, 1));
    const GUID pad1 = test::Attach(test::MakeGamePad(0xA1, DI8DEVTYPE_GAMEPAD, u"Pad"));
    NiInputSystemPtr system = Create();
    ASSERT_TRUE(system->OpenMouse());

    // Pads first (by semantics), then the keyboard and the mouse.
    std::vector<uint32_t> types;
    for (NiInputDeviceInfo* info = system->GetFirstDeviceDesc(); info;
         info = system->GetNextDeviceDesc())
        types.push_back(info->type);
    // Types read 3 for a pad, 1 for the keyboard and 2 for the mouse; the keyboard is listed
    // though it was never opened.
    EXPECT_EQ(types, (std::vector<uint32_t>{3, 3, 1, 2}));
    EXPECT_EQ(system->GetDeviceDescCount(), 4u);

    // Controls of a pad and of the mouse, from their objects.
    NiInputDeviceInfo* first = system->FindDeviceDesc(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, 3u);
    EXPECT_EQ(first->axes, 6u);
    EXPECT_EQ(first->buttons, 10u);
    EXPECT_EQ(first->povs, 1u);
    // Controls list axes first, then the POV, then buttons: 6 + 1 + 10 = 17, so control 6 is the
    // POV (type 2) and control 8 is button index 1 (type 0).
    ASSERT_EQ(first->controls.size(), 17u);
    EXPECT_EQ(first->controls[6].name, "POV");
    EXPECT_EQ(first->controls[6].type, 2u);
    EXPECT_EQ(first->controls[8].type, 0u);
    EXPECT_EQ(first->controls[8].index, 1u);
    const NiInputDeviceInfo* mouse = system->GetMouse()->GetDeviceDesc();
    EXPECT_EQ(mouse->axes, 3u);
    EXPECT_EQ(mouse->buttons, 8u);

    // Open by description, then remove descriptions while walking them.
    NiInputDeviceInfo* second = system->FindDeviceDesc(1, 0);
    // Opening by the second pad's description returns the pad already in slot 1, not a new device.
    EXPECT_EQ(system->OpenByInfo(second), system->GetGamePad(1));
    EXPECT_EQ(system->OpenByInfo(nullptr), nullptr);
    EXPECT_EQ(system->GetLastError(), NIIERR_INVALIDPARAMS);
    EXPECT_EQ(system->GetFirstDeviceDesc(), first);
    EXPECT_EQ(system->GetNextDeviceDesc(), second);
    // Removing the first pad's description, already passed by the walk, leaves the cursor usable.
    EXPECT_EQ(system->RemoveDeviceDesc(0, 0), 0u);
    EXPECT_EQ(system->GetDeviceDescCount(), 3u);
    EXPECT_EQ(system->GetNextDeviceDesc()->type, 1u); // the walk goes on at the keyboard
    EXPECT_EQ(system->RemoveDeviceDesc(5, 0), NIIERR_INVALID_DEVICE);
    EXPECT_EQ(system->GetGamePad(0)->GetDeviceDesc(), first); // the pad keeps its own

    // Claim all: each device keeps its own result.
    test::SetReadFailure(pad1, DIERR_INPUTLOST);
    // The call returns the failing pad's error while the other devices record 0.
    EXPECT_EQ(system->AcquireAllDevices(), NIIERR_GAMEPAD_LOST);
    EXPECT_EQ(system->GetGamePad(1)->GetLastError(), NIIERR_GAMEPAD_LOST);
    EXPECT_EQ(system->GetGamePad(0)->GetLastError(), 0u);
    EXPECT_EQ(system->GetMouse()->GetLastError(), 0u);
    test::SetReadFailure(pad1, DI_OK);

    // The dialog shows the action format, then the pads' maps are set again.
    EXPECT_EQ(system->ShowDeviceDialog(), 0u);
    EXPECT_EQ(test::DialogsShown(), (std::vector<std::string>{"NiInput Default"}));
    EXPECT_EQ(test::GetRecord(pad0).actionMapsSet.size(), 2u);
    EXPECT_TRUE(test::GetRecord(pad0).acquired);
    // When configuring fails the call returns NIIERR_ACTIONMAP_FAILED and pad1's maps are not set
    // a third time.
    test::FailConfigure(true);
    EXPECT_EQ(system->ShowDeviceDialog(), NIIERR_ACTIONMAP_FAILED);
    EXPECT_EQ(test::GetRecord(pad1).actionMapsSet.size(), 2u);
}

} // namespace
