#pragma once
// The settings file: a profile (".ini") file named after the executable, in
// the working folder.  Two sections are read through settings objects:
// "System" (vyConfigSys) and "Graphics" (vyConfigVid).  Each object reads
// its section when built and writes the saved keys back on Save.
//
// A numeric value that is missing or is not a number gives the key's
// default; so does a zero (or, for the frame rate, anything below 1) for
// the keys where zero means nothing: FOV, Width, Height, BitsPerPixel and
// LockWindowFrameRate.
#include <cstdint>

// ".\<executable base name>.ini", computed once per process.
const char* vyGetSettingsPath();
// Computes the path again on its next use (tests change the executable name).
void vyResetSettingsPath();

class vyConfig
{
public:
    explicit vyConfig(const char* section);
    vyConfig(const vyConfig&) = delete;
    vyConfig& operator=(const vyConfig&) = delete;
    virtual ~vyConfig() = default;

    virtual void Load() {}
    virtual void Save() {}

    const char* GetPath() const { return path; }
    const char* GetSection() const { return section; }

protected:
    // Reading; `key` missing or unreadable gives `defaultValue`.
    int32_t ReadInt(const char* key, int32_t defaultValue) const;
    bool ReadBool(const char* key, bool defaultValue) const;
    float ReadFloat(const char* key, float defaultValue) const;
    // Up to capacity - 1 characters of the text.
    void ReadText(const char* key, const char* defaultValue, char* out, uint32_t capacity) const;
    // Writing: integers in decimal, bools as 0 or 1, floats with "%f".
    void WriteInt(const char* key, int32_t value) const;
    void WriteBool(const char* key, bool value) const;
    void WriteFloat(const char* key, float value) const;

    char path[256] = {};
    char section[64] = {};
    void* registryKey = nullptr; // never opened
};

// The "System" section.
class vyConfigSys : public vyConfig
{
public:
    vyConfigSys();

    void Load() override;
    // Writes Language, LastSaveSlot, LegacyInput, EnableDOF, ShadowDetail and
    // FOV, in that order.
    void Save() override;

    int32_t language = -1; // 0 English, 1 French, 2 German
    bool enableAudio = true;
    int32_t lastSaveSlot = -1;
    char cacheSize[256] = "50%";
    bool altMoviePlayer = false;
    bool legacyInput = false;
    bool enableDOF = true;
    int32_t shadowDetail = 1;
    int32_t fov = 80;

    // "EnableAudio" is read by the first "System" load of the process only.
    static void ResetEnableAudioForTests();
};

// The "Graphics" section.
class vyConfigVid : public vyConfig
{
public:
    vyConfigVid();

    void Load() override;
    // Writes Width, Height, FullScreen, BorderlessWindow and
    // LockWindowFrameRate, in that order.
    void Save() override;

    int32_t adapterNumber = 0;
    int32_t width = 1280;
    int32_t height = 720;
    int32_t bitsPerPixel = 32;
    bool fullScreen = true;
    bool borderlessWindow = false;
    float lockWindowFrameRate = 30.0f;
};
