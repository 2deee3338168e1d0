#pragma once
// Runs a test inside a fresh working folder with the program named
// "Morvane3.exe", so the settings file is ".\Morvane3.ini" there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Src/VeylithLite/vyConfig.h"
#include "sdk/win32/win32_shell.h"

class SettingsFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous_ = std::filesystem::current_path();
        const char* base = std::getenv("VY_TEST_TMP");
        std::filesystem::path root =
            base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
        // remove_all clears any leftover from an earlier run that had the same process id.
        folder_ = root / ("settings-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        win32::test::SetModuleFileName("/opt/games/Morvane3.exe");
        win32::test::SetUserDefaultLCID(1033);
        vyResetSettingsPath();
        vyConfigSys::ResetEnableAudioForTests();
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
        win32::test::SetModuleFileName("");
        win32::test::SetUserDefaultLCID(1033);
        vyResetSettingsPath();
    }

    std::string IniPath() const { return (folder_ / "Morvane3.ini").string(); }
    // Binary mode keeps the text's line endings as given; the temporary stream flushes and closes
    // at the end of the statement.
    void WriteIni(const std::string& text) { std::ofstream(IniPath(), std::ios::binary) << text; }
    std::string ReadIni() const
    {
        std::ifstream file(IniPath(), std::ios::binary);
        std::stringstream s;
        s << file.rdbuf();
        return s.str();
    }

    std::filesystem::path previous_;
    std::filesystem::path folder_;
};
