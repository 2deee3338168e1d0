#pragma once
// Input devices over the DirectInput and XInput stand-ins: a settings file
// in a fresh folder, a windowed game window at (100, 50) with a 1280 x 720
// client area in the foreground, and the cursor inside it.
#include "Src/VeylithLite/vyController.h"
#include "Src/VeylithLite/vyControllerMapping.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "sdk/dinput/dinput.h"
#include "sdk/win32/win32_window.h"
#include "sdk/xinput/xinput.h"
#include "tests/Src/VeylithLite/SettingsFolder.h"

class InputFixture : public SettingsFolderTest
{
protected:
    void SetUp() override
    {
        // Runs first so the working folder and settings path are already fresh when the
        // vyConfigSys below is constructed.
        SettingsFolderTest::SetUp();
        dinput::test::Reset();
        xinput::test::Reset();
        vyPlatformSystem& system = vyGetPlatform();
        record.window = win32::CreateWindowExA(0, "Morvane3", "Morvane 3", win32::WS_VISIBLE, 100,
                                               50, 1280, 720, nullptr, nullptr, nullptr, nullptr);
        system.window = &record;
        // Owned through raw pointers on the platform object; TearDown deletes both and sets them
        // back to null so no later test sees them.
        system.systemSettings = new vyConfigSys;
        system.video = new vyVideoCard;
        system.video->settings.fullScreen = false;
        win32::SetForegroundWindow(record.window);
        win32::SetCursorPos(200, 100);
    }
    void TearDown() override
    {
        ShutdownControllers();
        vyPlatformSystem& system = vyGetPlatform();
        delete system.video;
        system.video = nullptr;
        delete system.systemSettings;
        system.systemSettings = nullptr;
        system.window = nullptr;
        win32::DestroyWindow(record.window);
        win32::SetForegroundWindow(nullptr);
        dinput::test::Reset();
        xinput::test::Reset();
        // Clears any language hook a test installed so it cannot carry into the next test.
        vySetGameTextLanguageHook(nullptr);
        SettingsFolderTest::TearDown();
    }

    static vyControllerList& list() { return vyGetControllers(); }
    static void Frame() { UpdateControllers(); }
    static void SetLegacyInput(bool legacy)
    {
        // Valid only between SetUp and TearDown, while systemSettings points at the fixture's
        // object.
        vyGetPlatform().systemSettings->legacyInput = legacy;
    }

    vyWindowRecord record;
};
