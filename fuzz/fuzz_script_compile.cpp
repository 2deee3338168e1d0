// Script sources through the preprocessor and the compiler. The input is
// UTF-16LE text; every include name reads the input itself, so nesting and
// cycles are exercised as well.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/vm/VsCodeBlock.h"
#include "script/vm/VsCompiler.h"
#include "script/vm/VsPreprocessor.h"

namespace
{

std::u16string g_text;
int g_includes = 0;

// A handful of successful includes per input are enough to cover nesting
// and the depth limit without re-reading the input thousands of times.
bool SelfInclude(const std::string&, std::u16string& out)
{
    if (++g_includes > 24)
        return false;
    out = g_text;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_text.clear();
    g_includes = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        g_text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    ScriptIncludeHook = SelfInclude;
    VsCompiler comp;
    comp.SetOutput([](const char*) {});
    VsCodeBlock block;
    const bool ok = comp.CompileToBlock(g_text, "fuzz", block);
    // Whatever compiles must pass the checks made on loaded code.
    if (ok && !VsVerifyCode(block.code, 0, nullptr))
        __builtin_trap();
    return 0;
}
