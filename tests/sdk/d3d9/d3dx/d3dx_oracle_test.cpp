// The stand-in compiler against an independent front end for the same
// language (glslangValidator in its DX9-compatible mode): both must accept
// and reject the same texts and find the same live uniforms.  The reference
// is a test-time tool only; under CI a missing tool fails the test.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "sdk/d3d9/d3dx/d3dx9shader.h"
#include "tests/sdk/d3d9/d3dx/ShaderTexts.h"
#include "tests/support/BraWriter.h"

using namespace d3d9;
using d3dxtest::ShaderText;

namespace
{

const char* kTool = "glslangValidator";

// Asks the shell whether the tool is on the PATH; command -v exits with 0 only when it is found,
// and all output is discarded.
bool ToolInstalled()
{
    return std::system("command -v glslangValidator >/dev/null 2>&1") == 0;
}

struct Verdict
{
    bool accepted = false;
    std::vector<std::string> live;
    std::string output;
};

// Compiles with entry Main and keeps any error text. It then collects every constant the table
// lists, by index, with a leading '$' removed so that a uniform parameter matches the reference's
// naming. Every buffer and the table are released, which the object count checked at the end of
// the first test relies on.
Verdict Ours(const ShaderText& t)
{
    Verdict v;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    const std::string source = t.source;
    v.accepted = SUCCEEDED(D3DXCompileShader(source.data(), UINT(source.size()), nullptr, nullptr,
                                             "Main", t.profile, 0, &code, &errors, &table));
    if (errors)
    {
        v.output = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (table)
    {
        D3DXCONSTANTTABLE_DESC desc;
        table->GetDesc(&desc);
        for (UINT i = 0; i < desc.Constants; ++i)
        {
            D3DXCONSTANT_DESC c;
            UINT count = 1;
            table->GetConstantDesc(table->GetConstant(nullptr, i), &c, &count);
            std::string name = c.Name;
            if (!name.empty() && name[0] == '$')
                name.erase(0, 1);
            v.live.push_back(name);
        }
        table->Release();
    }
    if (code)
        code->Release();
    // Sorting makes the comparison independent of the order in which the table enumerates its
    // constants.
    std::sort(v.live.begin(), v.live.end());
    return v;
}

Verdict Reference(const ShaderText& t, const std::string& folder)
{
    const std::string path = folder + "/" + t.name + ".hlsl";
    vytest::WriteFile(path, vytest::Bytes(t.source, t.source + std::string(t.source).size()));
    const std::string command = std::string(kTool) + " -D --hlsl-dx9-compatible -S " + t.stage +
                                " -e Main -V -q -o /dev/null " + path + " 2>&1";
    Verdict v;
    FILE* pipe = popen(command.c_str(), "r");
    // If the pipe cannot be opened, the verdict stays rejected with no output.
    if (!pipe)
        return v;
    char line[1024];
    while (fgets(line, sizeof line, pipe))
        v.output += line;
    // pclose returns the wait status, so the exit code is read through WIFEXITED and WEXITSTATUS.
    const int status = pclose(pipe);
    // The reference only warns about a missing entry point.
    v.accepted = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                 v.output.find("Entry point not found") == std::string::npos;
    const size_t start = v.output.find("Uniform reflection:\n");
    if (v.accepted && start != std::string::npos)
    {
        size_t at = start + std::string("Uniform reflection:\n").size();
        // Reads one line per uniform until an empty line; each keeps the text before its first
        // colon, so a line "Tint: ..." yields Tint.
        while (at < v.output.size() && v.output[at] != '\n')
        {
            const size_t end = v.output.find('\n', at);
            const std::string entry = v.output.substr(at, end - at);
            v.live.push_back(entry.substr(0, entry.find(':')));
            // A last line without a newline makes end npos, and jumping to the end of the output
            // stops the loop.
            at = end == std::string::npos ? v.output.size() : end + 1;
        }
    }
    std::sort(v.live.begin(), v.live.end());
    return v;
}

} // namespace

TEST(D3DXOracle, StandInMatchesItsExpectations)
{
    for (const ShaderText& t : d3dxtest::ShaderTexts())
    {
        SCOPED_TRACE(t.name);
        const Verdict ours = Ours(t);
        EXPECT_EQ(ours.accepted, t.accepted) << ours.output;
        EXPECT_EQ(ours.live, t.live);
        // Accepted texts must compile with no message at all, and rejected ones must explain
        // themselves.
        EXPECT_EQ(ours.output.empty(), t.accepted) << "rejections carry a message";
    }
    EXPECT_EQ(test::LiveD3DXObjects(), 0);
}

TEST(D3DXOracle, ReferenceFrontEndAgrees)
{
    if (!ToolInstalled())
    {
        // Outside CI a missing tool only skips, so local runs still pass without it.
        if (std::getenv("CI"))
            FAIL() << "glslangValidator is missing (scripts/setup.sh installs glslang-tools)";
        GTEST_SKIP() << "glslangValidator is not installed";
    }
    // Each text is written here under its own name before the tool reads it.
    const std::string folder = vytest::MakeTempFolder("d3dx_oracle");
    for (const ShaderText& t : d3dxtest::ShaderTexts())
    {
        SCOPED_TRACE(t.name);
        const Verdict reference = Reference(t, folder);
        EXPECT_EQ(reference.accepted, t.accepted) << reference.output;
        EXPECT_EQ(reference.live, t.live) << reference.output;
    }
}
