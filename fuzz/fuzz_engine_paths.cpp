// Path helpers and memory-stream line reading over arbitrary bytes: paths
// come from scene files and settings, so none of this may overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/system/NiMemStream.h"
#include "engine/core/system/NiPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // Assigning the string to its own c_str() ends it at the first zero byte, so text.size() is
    // the C-string length that the length checks below compare against.
    text = text.c_str(); // up to the first zero byte
    // Keeping at most NI_MAX_PATH - 1 characters leaves room for the terminator, which the memcpy
    // copies along as the extra byte.
    if (text.size() >= NI_MAX_PATH)
        text.resize(NI_MAX_PATH - 1);

    char path[NI_MAX_PATH];
    std::memcpy(path, text.c_str(), text.size() + 1);
    StandardizePathSeparators(path);
    // Both passes rewrite the path in place, so they may shorten it but never lengthen it past
    // what was copied in.
    if (std::strlen(path) > text.size())
        std::abort();
    RemoveDotSegments(path);
    if (std::strlen(path) > text.size())
        std::abort();
    (void)IsRelativePath(path);
    (void)SkipPathRoot(path);

    NiPathParts parts(text.c_str());
    char composed[NI_MAX_PATH];
    parts.ComposePath(composed, sizeof(composed));

    NiFileSearchPath search;
    search.SetFilePath(text.c_str());
    search.SetReferencePath(text.c_str());
    char candidate[NI_MAX_PATH];
    int guard = 0;
    // The search over the file and reference paths must run out within four candidates; a
    // generator that never ends aborts here instead of hanging.
    while (search.GetNextSearchPath(candidate, sizeof(candidate)))
        if (++guard > 4)
            std::abort();

    char absolute[NI_MAX_PATH];
    ConvertToAbsolutePath(absolute, sizeof(absolute), text.c_str(), "D:\\base\\dir");

    // The stream reads the raw input, zero bytes included.
    NiMemStream stream(data, static_cast<uint32_t>(size));
    char line[32];
    uint32_t total = 0;
    for (;;)
    {
        // The 32-byte buffer cuts long lines, so a line may take several calls; a return of 0 ends
        // the loop.
        const uint32_t used = stream.ReadLine(line, sizeof(line));
        if (used == 0)
            break;
        total += used;
        // The summed byte counts may never exceed the input size.
        if (total > size)
            std::abort();
    }
    return 0;
}
