/*
 * Checks how the settings layer finds its INI path from the executable's base name. It also checks
 * the defaults that vyConfigSys and vyConfigVid take when no file exists, and the exact text Save
 * writes. Further tests cover round trips, the language fallback, and how broken numeric values
 * are handled. Every test runs in the SettingsFolderTest fixture, where WriteIni prepares the text
 * the config objects read when built and ReadIni shows what their Save produced.
 */
#include "Src/VeylithLite/vyConfig.h"

#include <gtest/gtest.h>

#include "tests/Src/VeylithLite/SettingsFolder.h"

using ConfigTest = SettingsFolderTest;

TEST_F(ConfigTest, PathIsExecutableBaseNameInWorkingFolder)
{
    EXPECT_STREQ(vyGetSettingsPath(), ".\\Morvane3.ini");
    win32::test::SetModuleFileName("C:\\Program Files\\Game\\game.v2.exe");
    EXPECT_STREQ(vyGetSettingsPath(), ".\\Morvane3.ini"); // computed once
    // Once the path has been computed it is cached, as the previous expectation shows, and only
    // vyResetSettingsPath makes the next call read the module name again. Only the last extension
    // is replaced, so game.v2.exe becomes game.v2.ini, and the program's folder gives way to the
    // working folder.
    vyResetSettingsPath();
    EXPECT_STREQ(vyGetSettingsPath(), ".\\game.v2.ini");
}

TEST_F(ConfigTest, NoFileGivesDefaultsAndSaveWritesExactText)
{
    vyConfigSys system;
    vyConfigVid video;
    EXPECT_EQ(system.language, 0);
    EXPECT_TRUE(system.enableAudio);
    EXPECT_EQ(system.lastSaveSlot, -1);
    EXPECT_STREQ(system.cacheSize, "50%");
    EXPECT_FALSE(system.altMoviePlayer);
    EXPECT_FALSE(system.legacyInput);
    EXPECT_TRUE(system.enableDOF);
    EXPECT_EQ(system.shadowDetail, 1);
    EXPECT_EQ(system.fov, 80);
    EXPECT_EQ(video.adapterNumber, 0);
    EXPECT_EQ(video.width, 1280);
    EXPECT_EQ(video.height, 720);
    EXPECT_EQ(video.bitsPerPixel, 32);
    EXPECT_TRUE(video.fullScreen);
    EXPECT_FALSE(video.borderlessWindow);
    EXPECT_EQ(video.lockWindowFrameRate, 30.0f);
    EXPECT_FALSE(std::filesystem::exists(IniPath()));

    // The expected text omits CacheSize, EnableAudio, AltMoviePlayer, AdapterNumber and
    // BitsPerPixel, so Save writes only the listed keys. They come in this order, with CRLF line
    // ends and the float in six-decimal form.
    system.Save();
    video.Save();
    EXPECT_EQ(ReadIni(),
              "[System]\r\nLanguage=0\r\nLastSaveSlot=-1\r\nLegacyInput=0\r\nEnableDOF=1\r\n"
              "ShadowDetail=1\r\nFOV=80\r\n"
              "[Graphics]\r\nWidth=1280\r\nHeight=720\r\nFullScreen=1\r\nBorderlessWindow=0\r\n"
              "LockWindowFrameRate=30.000000\r\n");
}

TEST_F(ConfigTest, RoundTrip)
{
    {
        vyConfigSys system;
        system.language = 1;
        system.lastSaveSlot = 17;
        system.legacyInput = true;
        system.enableDOF = false;
        system.shadowDetail = 0;
        system.fov = 95;
        system.Save();
        vyConfigVid video;
        video.width = 1920;
        video.height = 1080;
        video.fullScreen = false;
        video.borderlessWindow = true;
        video.lockWindowFrameRate = 59.94f;
        video.Save();
    }
    vyConfigSys system;
    EXPECT_EQ(system.language, 1);
    EXPECT_EQ(system.lastSaveSlot, 17);
    EXPECT_TRUE(system.legacyInput);
    EXPECT_FALSE(system.enableDOF);
    EXPECT_EQ(system.shadowDetail, 0);
    EXPECT_EQ(system.fov, 95);
    vyConfigVid video;
    EXPECT_EQ(video.width, 1920);
    EXPECT_EQ(video.height, 1080);
    EXPECT_FALSE(video.fullScreen);
    EXPECT_TRUE(video.borderlessWindow);
    EXPECT_FLOAT_EQ(video.lockWindowFrameRate, 59.94f);
    // 59.94f is not exact in binary, so the file holds its six-decimal printing, 59.939999.
    // Reading it back still yields the same float.
    EXPECT_NE(ReadIni().find("LockWindowFrameRate=59.939999\r\n"), std::string::npos);
}

TEST_F(ConfigTest, LanguageClampAndLocale)
{
    struct Case
    {
        const char* file;
        win32::LCID locale;
        int language;
    };
    // Each case gives the file text, the user locale and the expected language. Language 7 clamps
    // to 2 and -5 clamps to 0. A missing key, the text abc, or -1 all leave the choice to the
    // locale: 1031 and 7 give 2, 1036 gives 1, and 3084 gives 0.
    const Case cases[] = {
        {"[System]\nLanguage=7\n", 1033, 2},
        {"[System]\nLanguage=-5\n", 1033, 0},
        {"[System]\nLanguage=1\n", 1031, 1},
        {"", 1031, 2},
        {"", 1036, 1},
        {"", 3084, 0},
        {"[System]\nLanguage=-1\n", 7, 2},
        {"[System]\nLanguage=abc\n", 1036, 1},
    };
    for (const Case& c : cases)
    {
        WriteIni(c.file);
        win32::test::SetUserDefaultLCID(c.locale);
        vyConfigSys system;
        EXPECT_EQ(system.language, c.language) << c.file << " locale " << c.locale;
    }
}

TEST_F(ConfigTest, GermanLocaleIsRecordedOnSave)
{
    // The language taken from the locale, rather than from the file, is what Save records.
    win32::test::SetUserDefaultLCID(1031);
    vyConfigSys system;
    system.Save();
    EXPECT_NE(ReadIni().find("Language=2\r\n"), std::string::npos);
}

TEST_F(ConfigTest, EnableAudioIsReadOnlyOnceAndNotSaved)
{
    WriteIni("[System]\nEnableAudio=0\nCacheSize=256\nAltMoviePlayer=1\n");
    vyConfigSys first;
    EXPECT_FALSE(first.enableAudio);
    EXPECT_STREQ(first.cacheSize, "256");
    EXPECT_TRUE(first.altMoviePlayer);
    // The second object still sees audio off although the file now says 1, so the first value read
    // is the one kept. CacheSize and AltMoviePlayer are read from the file, but Save adds neither.
    WriteIni("[System]\nEnableAudio=1\n");
    vyConfigSys second;
    EXPECT_FALSE(second.enableAudio);
    second.Save();
    EXPECT_NE(ReadIni().find("EnableAudio=1\r\n"), std::string::npos); // kept, not rewritten
    EXPECT_EQ(ReadIni().find("CacheSize"), std::string::npos);
}

TEST_F(ConfigTest, BrokenNumbersFallBackToDefaults)
{
    // Zero, empty or non-numeric values such as lots, x and maybe each fall back to the field's
    // default instead of being stored.
    WriteIni("[System]\nFOV=0\nShadowDetail=lots\nLastSaveSlot=\n"
             "[Graphics]\nWidth=0\nHeight=wide\nBitsPerPixel=0\nAdapterNumber=x\n"
             "LockWindowFrameRate=0\nFullScreen=maybe\n");
    vyConfigSys system;
    EXPECT_EQ(system.fov, 80);
    EXPECT_EQ(system.shadowDetail, 1);
    EXPECT_EQ(system.lastSaveSlot, -1);
    vyConfigVid video;
    EXPECT_EQ(video.width, 1280);
    EXPECT_EQ(video.height, 720);
    EXPECT_EQ(video.bitsPerPixel, 32);
    EXPECT_EQ(video.adapterNumber, 0);
    EXPECT_TRUE(video.fullScreen);
    EXPECT_EQ(video.lockWindowFrameRate, 30.0f);

    // Negative, not-a-number, infinite, empty and 0.5 rates are all refused like zero, leaving 30.
    for (const char* rate : {"fast", "-60", "nan", "inf", "0.5", ""})
    {
        WriteIni(std::string("[Graphics]\nLockWindowFrameRate=") + rate + "\n");
        EXPECT_EQ(vyConfigVid().lockWindowFrameRate, 30.0f) << rate;
    }
    // An exact 60 is kept, and Width=-1 passes through unchanged, unlike Width=0.
    WriteIni("[Graphics]\nLockWindowFrameRate=60.000000\nWidth=-1\n");
    vyConfigVid sixty;
    EXPECT_EQ(sixty.lockWindowFrameRate, 60.0f);
    EXPECT_EQ(sixty.width, -1); // -1 is the display object's to interpret
}
