// Byte-exact bytecode of small sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/VsCompiler.h"

namespace
{

// Compiles src and returns the raw code bytes even when compiling fails; ok receives the
// compiler's verdict and message collects whatever the compiler printed.
std::vector<uint8_t> CompileBytes(std::u16string_view src, bool* ok = nullptr,
                                  std::string* message = nullptr)
{
    // The output lambda captures nothing, so it reaches the caller's buffer through this static,
    // which each call re-points; a null message discards the output.
    static std::string* sink;
    sink = message;
    VsCompiler comp;
    comp.SetOutput(
        [](const char* t)
        {
            if (sink)
                *sink += t;
        });
    VsCodeBlock block;
    const bool r = comp.CompileToBlock(src, "test", block);
    if (ok)
        *ok = r;
    return block.code;
}

// Parses space-separated two-digit hex pairs into bytes, so "0a ff" gives {10, 255}; spaces are
// skipped and every other position must start a full pair.
std::vector<uint8_t> Hex(std::string_view hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < hex.size();)
    {
        if (hex[i] == ' ')
        {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

TEST(CompilerBytes, ExamplesFromTheLanguageDefinition)
{
    struct Case
    {
        std::u16string_view src;
        std::string_view hex;
    } cases[] = {
        {u"", "00 00"},
        {u";", "54 00 00"},
        {u"x = 1", "30 21 01 00 00 00 39 01 00 78 36 00 00"},
        {u"x = 1; x = 2",
         "30 21 01 00 00 00 39 01 00 78 36 54 30 21 02 00 00 00 39 F4 FF 36 00 00"},
        {u"f = def (a) { return a; }", "30 23 12 00 00 00 32 33 00 00 39 01 00 61 37 32 38 FA FF "
                                       "36 53 03 00 00 39 01 00 66 36 00 00"},
        // f(1, 2): root, fresh local, arguments, call, result.
        {u"f(1, 2)", "30 20 21 01 00 00 00 21 02 00 00 00 25 02 00 00 00 50 01 00 66 35 36 00 00"},
        {u"f@(1, 2)", "30 32 21 01 00 00 00 21 02 00 00 00 25 02 00 00 00 50 01 00 66 35 36 00 00"},
    };
    for (const Case& c : cases)
    {
        bool ok = false;
        // The source is narrowed for the failure message by truncating each UTF-16 unit to a char.
        EXPECT_EQ(CompileBytes(c.src, &ok), Hex(c.hex)) << std::string(c.src.begin(), c.src.end());
        EXPECT_TRUE(ok);
    }
}

} // namespace
