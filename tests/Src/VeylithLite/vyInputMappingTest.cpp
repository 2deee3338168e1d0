// Controller mappings: defaults, the settings file, evaluation and glyphs.
#include <gtest/gtest.h>

#include "tests/Src/VeylithLite/InputFixture.h"

using namespace dinput;

namespace
{

// Adds lookups over the live mapping list, so tests can reach a pad's mapping by the identifier
// written in the settings file, such as {00}.
class MappingTest : public InputFixture
{
protected:
    // A linear scan comparing identifiers as C strings. It returns nullptr when no controller
    // matches, so callers assert on the result before dereferencing.
    ControllerMapping* MappingOf(const char* identifier)
    {
        for (ControllerMapping* m : vyGetMappings().mappings)
            if (std::strcmp(m->controller->identifier, identifier) == 0)
                return m;
        return nullptr;
    }
    // Returned as std::string so it can be joined into the expected section header and Controller=
    // line.
    static std::string MouseId() { return vyGetControllers().mouse->identifier; }
};

TEST_F(MappingTest, DefaultsAreWrittenAsTheSettingsFileShows)
{
    // Connecting pad 0 before InitControllers gives a second controller, so loading with no file
    // builds two default mappings.
    xinput::test::Connect(0, true);
    InitControllers();
    LoadControllerMappings();
    ASSERT_EQ(vyGetMappings().mappings.Count(), 2); // mouse (with the keyboard) and pad 0
    EXPECT_TRUE(IsCurrentMappingMouse());
    SaveControllerMappings();
    const std::string ini = ReadIni();
    // The keyboard-and-mouse mapping is current by default, so its identifier is what the
    // Controller= line names.
    EXPECT_NE(ini.find("[Controller " + MouseId() + "]"), std::string::npos);
    EXPECT_NE(ini.find("Controller=" + MouseId()), std::string::npos);
    // Later searches start at the pad section's offset, so each Input line is matched inside the
    // pad's block.
    const size_t pad = ini.find("[Controller {00}]");
    ASSERT_NE(pad, std::string::npos);
    EXPECT_NE(ini.find("Input13=3,0,0,0", pad), std::string::npos);
    EXPECT_NE(ini.find("Input23=0,0,0,0", pad), std::string::npos);
    // Each value is two type,index pairs. This one must come before the pad section, in the mouse
    // mapping's block.
    EXPECT_NE(ini.find("Input13=1,28,0,0"), std::string::npos);
    EXPECT_LT(ini.find("Input13=1,28,0,0"), pad);
}

TEST_F(MappingTest, StoredBindingsOverrideTheDefaultsAndAreKeptUnchanged)
{
    xinput::test::Connect(0, true);
    // Each line tests a different parse outcome: two numbers only, a rejected first pair, text,
    // indices out of range, a number too large for int32 and an empty value.
    WriteIni("[System]\r\nController={00}\r\n[Controller {00}]\r\n"
             "Input05=1,31\r\nInput06=-1,-1,2,3\r\nInput07=junk\r\nInput08=3,999,4,-7\r\n"
             "Input09=2,99999999999,3,1\r\nInput10=\r\n");
    InitControllers();
    LoadControllerMappings();
    ControllerMapping* pad = MappingOf("{00}");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(vyGetMappings().current, pad);
    struct Case
    {
        int input;
        InputBinding first, second;
    };
    // A two-number line keeps the second binding empty. Where the first pair is rejected (6, 8, 9)
    // or nothing parses (7, 10), the input's default first binding stays, and a valid second pair
    // such as 2,3 in input 6 is still taken.
    for (Case c : {Case{5, {1, 31}, {0, 0}}, Case{6, {2, 0}, {2, 3}}, Case{7, {2, 1}, {0, 0}},
                   Case{8, {2, 8}, {0, 0}}, Case{9, {2, 9}, {0, 0}}, Case{10, {2, 7}, {0, 0}}})
    {
        const ControllerInput& input = *pad->inputs[c.input];
        EXPECT_EQ(input.bindings[0].type, c.first.type) << c.input;
        EXPECT_EQ(input.bindings[0].index, c.first.index) << c.input;
        EXPECT_EQ(input.bindings[1].type, c.second.type) << c.input;
        EXPECT_EQ(input.bindings[1].index, c.second.index) << c.input;
    }
    // Out-of-range controls were dropped: the defaults are written back.
    SaveControllerMappings();
    // Button 999 was dropped, so what is written back for input 8 is its default {2,8} followed by
    // an empty pair.
    EXPECT_NE(ReadIni().find("Input08=2,8,0,0"), std::string::npos);
    EXPECT_NE(ReadIni().find("Controller={00}"), std::string::npos);
}

// Each binding read from the file names a control its kind can index (256
// keys, 12 half-axes, 32 buttons, 4 POVs of 4 directions); any other is
// dropped like a bad line, and the input keeps its default there.
TEST_F(MappingTest, BindingsOutsideWhatTheirKindIndexesAreDropped)
{
    xinput::test::Connect(0, true);
    struct Case
    {
        const char* value;
        InputBinding first, second;
    };
    // Input 4 defaults to half-axis 2 and nothing.
    const Case cases[] = {
        {"1,255,1,256", {1, 255}, {0, 0}}, {"1,-1,1,0", {2, 2}, {1, 0}},
        {"2,11,2,12", {2, 11}, {0, 0}},    {"2,2147483647", {2, 2}, {0, 0}},
        {"3,31,3,32", {3, 31}, {0, 0}},    {"3,2147483647,3,0", {2, 2}, {3, 0}},
        {"4,15,4,16", {4, 15}, {0, 0}},    {"4,-2147483648", {2, 2}, {0, 0}},
        {"5,0,-7,1", {2, 2}, {0, 0}},      {"0,0,0,0", {0, 0}, {0, 0}},
    };
    // Worked cases. In 1,255,1,256, key 255 is kept and 256 is dropped. In 3,2147483647,3,0, the
    // huge button index loses to the default half-axis 2 while button 0 is kept second. Types 5
    // and -7 index nothing, and 0,0,0,0 explicitly clears both bindings.
    for (const Case& c : cases)
    {
        // Each case writes a file holding only the pad section, so nothing from the previous
        // case's file carries over.
        WriteIni(std::string("[Controller {00}]\r\nInput04=") + c.value + "\r\n");
        // Mappings go before the controllers because each mapping points at its controller.
        // Re-initialising then rebuilds the defaults before the file is applied.
        DeleteControllerMappings();
        ShutdownControllers();
        InitControllers();
        LoadControllerMappings();
        ControllerMapping* pad = MappingOf("{00}");
        ASSERT_NE(pad, nullptr);
        const ControllerInput& input = *pad->inputs[4];
        EXPECT_EQ(input.bindings[0].type, c.first.type) << c.value;
        EXPECT_EQ(input.bindings[0].index, c.first.index) << c.value;
        EXPECT_EQ(input.bindings[1].type, c.second.type) << c.value;
        EXPECT_EQ(input.bindings[1].index, c.second.index) << c.value;
        // The glyph lookup runs on every kept binding, including empty type 0, with its result
        // ignored. Only the call itself has to cope with what the loader let through.
        for (const InputBinding& b : input.bindings)
            GetBindingGlyphCode(pad->controller, b.type, b.index);
    }
}

TEST_F(MappingTest, ParsingStopsAtTheFirstNumberThatCannotBeRead)
{
    struct Case
    {
        const char* text;
        int read;
        int32_t first;
    };
    // The result counts numbers read before the first failure. 2147483648 overflows int32, so
    // nothing is read and values[0] keeps -1, while INT32_MIN fits. A leading space is accepted,
    // but the space before the comma ends parsing after 3.
    for (Case c : {Case{"1,2,3,4", 4, 1}, Case{"-5,2", 2, -5}, Case{"x", 0, -1},
                   Case{"2147483648,1", 0, -1}, Case{"-2147483648,1", 2, INT32_MIN},
                   Case{"7,", 1, 7}, Case{" 3 ,4", 1, 3}, Case{"", 0, -1}})
    {
        // Prefilled with -1 so an untouched slot shows that nothing was written there.
        int32_t values[4] = {-1, -1, -1, -1};
        EXPECT_EQ(vyParseBindingText(c.text, values), c.read) << c.text;
        EXPECT_EQ(values[0], c.first) << c.text;
    }
}

TEST_F(MappingTest, AMissingPadLeavesKeyboardAndMouseCurrent)
{
    // Pad {03} is named but not connected, so the keyboard-and-mouse mapping stays current.
    WriteIni("[System]\r\nController={03}\r\n");
    InitControllers();
    LoadControllerMappings();
    EXPECT_TRUE(IsCurrentMappingMouse());
}

TEST_F(MappingTest, EvaluationThresholdAndAltSuppression)
{
    xinput::test::Connect(0, true);
    InitControllers();
    LoadControllerMappings();
    ControllerMapping* mouse = vyGetMappings().current;
    AddBinding(mouse, 4, VY_CONTROL_HALF_AXIS, 5); // wheel up also moves up
    // Wheel value 128 leaves the input at 0 and 129 gives 0x80, so the threshold lies between
    // them.
    for (auto [z, state] : {std::pair{128, 0u}, {129, 0x80u}})
    {
        test::MoveMouse(0, 0, z);
        UpdateControllers();
        UpdateMapping(mouse);
        EXPECT_EQ(mouse->inputs[4]->state, state) << z;
    }

    // Confirm bound to pad A, then to Return: Alt held while A is pressed
    // suppresses it until A is released.
    ControllerMapping* pad = MappingOf("{00}");
    // Writing slot 1 keeps the default A binding in slot 0, so Confirm answers to both A and the
    // key.
    pad->inputs[13]->bindings[1] = InputBinding{1, 0x1C};
    test::SetKey(0x38, true);
    xinput::XINPUT_GAMEPAD a;
    a.wButtons = xinput::XINPUT_GAMEPAD_A;
    xinput::test::SetPad(0, a);
    UpdateControllers();
    UpdateMapping(pad);
    EXPECT_EQ(pad->inputs[13]->state, VY_INPUT_SUPPRESSED);
    test::SetKey(0x38, false);
    UpdateControllers();
    UpdateMapping(pad);
    // Letting go of Alt alone does not lift the suppression while A is still down.
    EXPECT_EQ(pad->inputs[13]->state, VY_INPUT_SUPPRESSED);
    xinput::test::SetPad(0, xinput::XINPUT_GAMEPAD{});
    UpdateControllers();
    UpdateMapping(pad);
    EXPECT_EQ(pad->inputs[13]->state, VY_INPUT_RELEASED);
    xinput::test::SetPad(0, a);
    UpdateControllers();
    UpdateMapping(pad);
    // Once A has been released, the next press of A is an ordinary press.
    EXPECT_EQ(pad->inputs[13]->state, VY_INPUT_PRESSED);
    // Walk Toggle has no pad binding and never presses.
    EXPECT_EQ(pad->inputs[23]->bindings[0].type, 0);
    EXPECT_EQ(pad->inputs[23]->bindings.Count(), 2);
}

TEST_F(MappingTest, GlyphsNamesAndNoDevices)
{
    xinput::test::Connect(0, true);
    InitControllers();
    vyController* mouse = vyGetControllers().mouse;
    // The test relies on the connected pad sitting at index 2 of the controller list.
    vyController* pad = vyGetControllers().controllers[2];
    // The same button binding gives different glyphs on the mouse and on the pad. A key binding
    // returns its own index, and type 0 returns -1.
    EXPECT_EQ(GetBindingGlyphCode(mouse, 3, 1), 0xF1);
    EXPECT_EQ(GetBindingGlyphCode(pad, 3, 1), 0xFB);
    EXPECT_EQ(GetBindingGlyphCode(pad, 4, 6), 0x11C);
    EXPECT_EQ(GetBindingGlyphCode(pad, 2, 3), 0x125);
    EXPECT_EQ(GetBindingGlyphCode(pad, 1, 28), 28);
    EXPECT_EQ(GetBindingGlyphCode(pad, 0, 0), -1);

    EXPECT_EQ(std::u16string(GetInputDisplayName(13)), u"Confirm");
    // The language hook picks the table GetInputDisplayName reads from; under language 2, input 24
    // has an empty name.
    vySetGameTextLanguageHook([] { return 1; });
    EXPECT_EQ(std::u16string(GetInputDisplayName(13)), u"Confirmer");
    vySetGameTextLanguageHook([] { return 2; });
    EXPECT_EQ(std::u16string(GetInputDisplayName(21)), u"Ziel Ändern");
    EXPECT_EQ(std::u16string(GetInputDisplayName(24)), u"");

    // Without any keyboard or mouse nothing is current and nothing breaks.
    ShutdownControllers();
    // Detaching both system devices before re-initialising leaves no keyboard-and-mouse controller
    // for a mapping.
    test::Detach(GUID_SysKeyboard);
    test::Detach(GUID_SysMouse);
    InitControllers();
    LoadControllerMappings();
    EXPECT_EQ(vyGetMappings().current, nullptr);
    EXPECT_FALSE(IsCurrentMappingMouse());
    // The null current mapping is passed in and must be tolerated; the save that follows then
    // writes no [System] section.
    UpdateMapping(vyGetMappings().current);
    SaveControllerMappings();
    EXPECT_EQ(ReadIni().find("[System]"), std::string::npos);
    EXPECT_EQ(vyGetControllers().controllers[0]->GetValue(1, 30), 0.0f);
}

} // namespace
