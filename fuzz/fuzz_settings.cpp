// Feeds arbitrary bytes to the settings reader as the settings file: both
// settings objects must read it without a crash, keep their texts
// terminated, and never end with a frame rate, size or FOV no frame loop or
// window could use.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Src/VeylithLite/vyConfig.h"
#include "sdk/win32/win32_profile.h"
#include "sdk/win32/win32_shell.h"

namespace
{

const std::string& Folder()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string* folder = []
    {
        char pattern[] = "/tmp/vy-fuzz-settings-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            __builtin_trap();
        win32::test::SetModuleFileName(std::string(made) + "/Morvane3.exe");
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return new std::string(made);
    }();
    return *folder;
}

// The settings file is looked for in the working folder: step into the
// scratch folder while reading, and back out for the fuzzer's own files.
class InFolder
{
public:
    explicit InFolder(const std::string& folder)
    {
        if (!::getcwd(previous_, sizeof(previous_)) || ::chdir(folder.c_str()) != 0)
            __builtin_trap();
    }
    ~InFolder()
    {
        if (::chdir(previous_) != 0)
            __builtin_trap();
    }

private:
    char previous_[4096];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = Folder() + "/Morvane3.ini";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        __builtin_trap();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    InFolder inside(Folder());
    vyConfigSys::ResetEnableAudioForTests();
    vyConfigSys system;
    if (system.language < 0 || system.language > 2)
        __builtin_trap();
    if (system.fov == 0)
        __builtin_trap();
    if (std::memchr(system.cacheSize, '\0', sizeof(system.cacheSize)) == nullptr)
        __builtin_trap();
    vyConfigVid video;
    if (!std::isfinite(video.lockWindowFrameRate) || video.lockWindowFrameRate < 1.0f)
        __builtin_trap();
    if (video.width == 0 || video.height == 0 || video.bitsPerPixel == 0)
        __builtin_trap();

    // A key list comes back within the buffer, each name terminated and the
    // list ended by a second terminator (a list cut short ends in two).
    char list[64];
    win32::DWORD n =
        win32::GetPrivateProfileStringA("System", nullptr, "", list, sizeof(list), path.c_str());
    if (n > sizeof(list) - 1 || list[n] != '\0')
        __builtin_trap();
    bool cut = n == sizeof(list) - 2 && list[n + 1] == '\0';
    if (n > 0 && list[n - 1] != '\0' && !cut)
        __builtin_trap();
    return 0;
}
