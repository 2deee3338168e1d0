// Data names from files and scripts become loader paths: any name must give
// a terminated path inside the record's field, or be refused with an empty
// one, in every language.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/CFileManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static CFileManager* loader = CFileManager::Create();
    loader->SetLanguage(data[0] % 9);
    const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    char path[CFileManager::kPathCapacity + 16];
    std::memset(path, 'x', sizeof(path));
    const bool fits = loader->BuildDataPath(name.c_str(), path);
    const size_t length = strnlen(path, sizeof(path));
    if (length >= CFileManager::kPathCapacity)
        __builtin_trap();
    if (!fits && length != 0)
        __builtin_trap();
    if (fits && std::strchr(name.c_str(), ':') == nullptr &&
        std::strncmp(path, "Common/", 7) != 0 &&
        std::strncmp(path, loader->GetLanguageFolder(), 3) != 0)
        __builtin_trap();
    return 0;
}
