// Controller mappings read from arbitrary settings text and evaluated over
// arbitrary device states: values stay within 0 to 1, states are one of the
// three, and every binding is written back exactly as it was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Src/VeylithLite/vyConfig.h"
#include "Src/VeylithLite/vyController.h"
#include "Src/VeylithLite/vyControllerMapping.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "sdk/dinput/dinput.h"
#include "sdk/win32/win32_profile.h"
#include "sdk/win32/win32_shell.h"
#include "sdk/win32/win32_window.h"
#include "sdk/xinput/xinput.h"

namespace
{

// The devices, and the settings file kept in memory: the mapping reads and
// writes it key by key, and a file rewritten on disk at every key left the
// target at a few inputs a second.
void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    win32::test::SetModuleFileName("/vy-fuzz-mapping/Morvane3.exe");
    vyResetSettingsPath();
    win32::test::KeepProfilesInMemory(true);
    vyPlatformSystem& system = vyGetPlatform();
    static vyWindowRecord window;
    window.window = win32::CreateWindowExA(0, "Morvane3", "Morvane 3", win32::WS_VISIBLE, 0, 0,
                                           1280, 720, nullptr, nullptr, nullptr, nullptr);
    system.window = &window;
    system.systemSettings = new vyConfigSys;
    win32::SetForegroundWindow(window.window);
    win32::SetCursorPos(10, 10);
    xinput::test::Connect(0, true);
    xinput::test::Connect(1, true);
    InitControllers();
}

std::vector<InputBinding> Bindings()
{
    std::vector<InputBinding> out;
    for (ControllerMapping* mapping : vyGetMappings().mappings)
        for (ControllerInput* input : mapping->inputs)
            for (const InputBinding& b : input->bindings)
                out.push_back(b);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    if (size < 2)
        return 0;
    size_t textLength = (size_t(data[0]) | size_t(data[1]) << 8) % (size - 1);
    win32::test::SetProfileText(vyGetSettingsPath(),
                                std::string(reinterpret_cast<const char*>(data + 2), textLength));
    const uint8_t* state = data + 2 + textLength;
    const size_t stateSize = size - 2 - textLength;

    DeleteControllerMappings();
    LoadControllerMappings();
    // Device states: each byte presses a key, moves the wheel or sets a pad.
    for (size_t i = 0; i < stateSize; ++i)
    {
        const uint8_t b = state[i];
        switch (i % 4)
        {
        case 0: dinput::test::SetKey(b, true); break;
        case 1: dinput::test::MoveMouse(int8_t(b), int8_t(b) * 3, int8_t(b) * 40); break;
        case 2: dinput::test::SetMouseButton(b % 8, b & 0x80); break;
        default:
        {
            xinput::XINPUT_GAMEPAD pad;
            pad.wButtons = uint16_t(b * 257);
            pad.sThumbLX = int16_t(b * 256 - 32768);
            pad.bLeftTrigger = b;
            xinput::test::SetPad(b & 1, pad);
        }
        }
    }
    UpdateControllers();
    for (ControllerMapping* mapping : vyGetMappings().mappings)
    {
        UpdateMapping(mapping);
        for (ControllerInput* input : mapping->inputs)
        {
            if (!(input->value >= 0.0f && input->value <= 1.0f))
                __builtin_trap();
            if (input->state != 0 && input->state != 2 && input->state != 0x80)
                __builtin_trap();
            for (const InputBinding& binding : input->bindings)
                GetBindingGlyphCode(mapping->controller, binding.type, binding.index);
        }
    }
    for (int k = 0; k < 256; ++k)
        dinput::test::SetKey(uint8_t(k), false);

    // Written back and read again: the same bindings.
    const std::vector<InputBinding> before = Bindings();
    SaveControllerMappings();
    DeleteControllerMappings();
    LoadControllerMappings();
    const std::vector<InputBinding> after = Bindings();
    if (before.size() != after.size())
        __builtin_trap();
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].type != after[i].type || before[i].index != after[i].index)
            __builtin_trap();
    return 0;
}
