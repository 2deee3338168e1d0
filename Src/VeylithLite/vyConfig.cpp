/*
 * Reads and writes settings in an INI file named after the executable in the current directory,
 * through the Windows private-profile functions. vyGetSettingsPath builds that path once under a
 * lock. Each vyConfig copies the path and a section name at construction, so a later
 * vyResetSettingsPath affects only objects made afterwards. vyConfigSys and vyConfigVid load their
 * fields when constructed, with defaults and range fixes, and their Save writes back only part of
 * what Load read.
 */
#include "Src/VeylithLite/vyConfig.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Src/VeylithLite/vyPlatform.h"
#include "sdk/crt/u16.h"
#include "sdk/win32/win32_profile.h"
#include "sdk/win32/win32_shell.h"

namespace
{

// g_path and g_havePath are only read or written under g_pathLock.
std::mutex g_pathLock;
bool g_havePath = false;
char g_path[256];

// A value no key can hold: tells a missing key from a present one.
const char kMissing[] = "\x01";

// EnableAudio is read from the file once and cached here; later vyConfigSys objects reuse the
// cached value until ResetEnableAudioForTests clears the flag.
bool g_enableAudioRead = false;
bool g_enableAudio = true;

// Leading blanks, a sign and at least one digit; the rest is ignored, as
// the profile functions read integers.  False when no digit comes.
bool ParseLeadingInt(const char* text, int32_t* out)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    // Digits accumulate in unsigned arithmetic, so a run too long for 32 bits wraps, and negation
    // also works on the unsigned value: "-12" gives 0u - 12, which converts back to -12.
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10u + uint32_t(*p++ - '0');
    *out = static_cast<int32_t>(negative ? 0u - value : value);
    return true;
}

} // namespace

const char* vyGetSettingsPath()
{
    std::lock_guard<std::mutex> guard(g_pathLock);
    if (!g_havePath)
    {
        char module[1024] = {};
        win32::GetModuleFileNameA(nullptr, module, sizeof(module));
        // The base name: no folder, no extension.
        const char* base = module;
        // The text after the last backslash, slash or colon is the base name, and the text from
        // its last dot on is cut, so C:\Games\Run.exe gives .\Run.ini.
        for (const char* p = module; *p; ++p)
            if (*p == '\\' || *p == '/' || *p == ':')
                base = p + 1;
        std::string name = base;
        size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
        // snprintf cuts a long name to fit the 256 bytes of g_path.
        std::snprintf(g_path, sizeof(g_path), ".\\%s.ini", name.c_str());
        g_havePath = true;
    }
    return g_path;
}

void vyResetSettingsPath()
{
    std::lock_guard<std::mutex> guard(g_pathLock);
    // Clearing the flag makes the next vyGetSettingsPath call rebuild the path.
    g_havePath = false;
}

// ------------------------------------------------------------ vyConfig

vyConfig::vyConfig(const char* sectionName)
{
    std::snprintf(path, sizeof(path), "%s", vyGetSettingsPath());
    std::snprintf(section, sizeof(section), "%s", sectionName ? sectionName : "");
}

int32_t vyConfig::ReadInt(const char* key, int32_t defaultValue) const
{
    char text[256];
    win32::GetPrivateProfileStringA(section, key, kMissing, text, sizeof(text), path);
    int32_t value = 0;
    // A missing key leaves kMissing in text, and an empty or non-numeric value fails the parse;
    // both give defaultValue, while "42abc" reads as 42.
    if (std::strcmp(text, kMissing) == 0 || !ParseLeadingInt(text, &value))
        return defaultValue;
    return value;
}

bool vyConfig::ReadBool(const char* key, bool defaultValue) const
{
    // Any nonzero integer reads as true; a value with no digit, such as "yes", gives the default.
    return ReadInt(key, defaultValue ? 1 : 0) != 0;
}

float vyConfig::ReadFloat(const char* key, float defaultValue) const
{
    // The default goes in as text so a missing key parses back to it; a value with no number at
    // its start also returns defaultValue.
    std::string fallback = crt::FormatFixed(defaultValue);
    char text[256];
    win32::GetPrivateProfileStringA(section, key, fallback.c_str(), text, sizeof(text), path);
    const char* end = text;
    double value = crt::StrToD(text, &end);
    if (end == text)
        return defaultValue;
    return static_cast<float>(value);
}

void vyConfig::ReadText(const char* key, const char* defaultValue, char* out,
                        uint32_t capacity) const
{
    win32::GetPrivateProfileStringA(section, key, defaultValue, out, capacity, path);
}

void vyConfig::WriteInt(const char* key, int32_t value) const
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    win32::WritePrivateProfileStringA(section, key, text, path);
}

void vyConfig::WriteBool(const char* key, bool value) const
{
    win32::WritePrivateProfileStringA(section, key, value ? "1" : "0", path);
}

void vyConfig::WriteFloat(const char* key, float value) const
{
    win32::WritePrivateProfileStringA(section, key, crt::FormatFixed(value).c_str(), path);
}

// ------------------------------------------------------------ vyConfigSys

vyConfigSys::vyConfigSys() : vyConfig("System")
{
    Load();
}

void vyConfigSys::ResetEnableAudioForTests()
{
    g_enableAudioRead = false;
}

void vyConfigSys::Load()
{
    if (!g_enableAudioRead)
    {
        g_enableAudio = ReadBool("EnableAudio", true);
        g_enableAudioRead = true;
    }
    enableAudio = g_enableAudio;

    // -1 means not set and is replaced from the user's language; every result is then clamped to
    // 0..2.
    language = ReadInt("Language", -1);
    if (language == -1)
    {
        switch (GetUserLanguage())
        {
        case 2: language = 1; break; // French
        case 3: language = 2; break; // German
        default: language = 0; break;
        }
    }
    if (language < 0)
        language = 0;
    if (language > 2)
        language = 2;

    lastSaveSlot = ReadInt("LastSaveSlot", -1);
    ReadText("CacheSize", "50%", cacheSize, sizeof(cacheSize));
    altMoviePlayer = ReadBool("AltMoviePlayer", false);
    legacyInput = ReadBool("LegacyInput", false);
    enableDOF = ReadBool("EnableDOF", true);
    shadowDetail = ReadInt("ShadowDetail", 1);
    fov = ReadInt("FOV", 80);
    // Missing keys already give their defaults, so these zero checks catch an explicit 0 in the
    // file.
    if (fov == 0)
        fov = 80;
}

void vyConfigSys::Save()
{
    // CacheSize, AltMoviePlayer and EnableAudio are read by Load but not written here.
    WriteInt("Language", language);
    WriteInt("LastSaveSlot", lastSaveSlot);
    WriteBool("LegacyInput", legacyInput);
    WriteBool("EnableDOF", enableDOF);
    WriteInt("ShadowDetail", shadowDetail);
    WriteInt("FOV", fov);
}

// ------------------------------------------------------------ vyConfigVid

vyConfigVid::vyConfigVid() : vyConfig("Graphics")
{
    Load();
}

void vyConfigVid::Load()
{
    adapterNumber = ReadInt("AdapterNumber", 0);
    width = ReadInt("Width", 1280);
    if (width == 0)
        width = 1280;
    height = ReadInt("Height", 720);
    if (height == 0)
        height = 720;
    bitsPerPixel = ReadInt("BitsPerPixel", 32);
    if (bitsPerPixel == 0)
        bitsPerPixel = 32;
    fullScreen = ReadBool("FullScreen", true);
    borderlessWindow = ReadBool("BorderlessWindow", false);
    lockWindowFrameRate = ReadFloat("LockWindowFrameRate", 30.0f);
    // No frame would ever be due at a rate of 0 (the step is 1 / rate).
    if (!std::isfinite(lockWindowFrameRate) || lockWindowFrameRate < 1.0f)
        lockWindowFrameRate = 30.0f;
}

// AdapterNumber and BitsPerPixel are read by Load but not written, so they keep whatever the file
// holds.
void vyConfigVid::Save()
{
    WriteInt("Width", width);
    WriteInt("Height", height);
    WriteBool("FullScreen", fullScreen);
    WriteBool("BorderlessWindow", borderlessWindow);
    WriteFloat("LockWindowFrameRate", lockWindowFrameRate);
}
