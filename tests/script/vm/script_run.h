#pragma once
// Running compiled code in a fresh machine for the tests, with everything
// the machine writes collected in one text.
#include <string>
#include <vector>

#include "script/vm/VsCode.h"
#include "script/vm/VsCompiler.h"
#include "script/vm/VsMachine.h"
#include "tests/script/vm/VsTestUtil.h"

inline std::string& CapturedOutput()
{
    return vstest::Out();
}
inline void CaptureOutput(const char* text)
{
    vstest::Capture(text);
}

// Starts the code on the root, as the host starts a script, and steps the
// machine with the host's budget until no thread is left (or a pass limit).
inline std::string RunCode(VsMachine& m, const VsHolder& code, int maxPasses = 10000)
{
    CapturedOutput().clear();
    m.SetOutput(CaptureOutput);
    m.StartCode(code);
    for (int i = 0; i < maxPasses && !m.Step(9999); ++i)
    {
    }
    return CapturedOutput();
}

inline std::string RunBytes(const std::vector<uint8_t>& bytes, uint32_t start = 0)
{
    VsMachine m;
    auto block = std::make_shared<VsCodeBlock>();
    block->code = bytes;
    return RunCode(m, VsCode::MakeValue(block, start));
}

// Compile errors are collected as well.
inline std::string RunSource(std::u16string_view src, std::string_view name = "src",
                             VsCodeBlockRef* blockOut = nullptr)
{
    VsMachine m;
    CapturedOutput().clear();
    VsCompiler comp;
    comp.SetOutput(CaptureOutput);
    VsCode code;
    comp.Compile(src, code, name);
    if (blockOut)
        *blockOut = code.Block();
    const std::string compileOut = CapturedOutput();
    return compileOut + RunCode(m, VsHolder(new VsCodeValue(code)));
}
