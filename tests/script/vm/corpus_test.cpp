// The golden corpus: every corpus/*.sol program runs and its output (print
// and every "ERROR :" line) must equal corpus/<name>.out. Each program also
// goes through a compiled file: compile, write ".sx", load, run; that gives
// the same output except that loaded code has no line table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/vm/VsPreprocessor.h"
#include "sdk/crt/u16.h"
#include "tests/script/vm/script_run.h"
#include "tests/script/vm/sx_writer.h"

namespace
{

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Includes of the corpus read corpus/<name>.inc.
bool CorpusInclude(const std::string& name, std::u16string& out)
{
    const fs::path p = fs::path(VS_CORPUS_DIR) / (name + ".inc");
    if (!fs::exists(p))
        return false;
    out = crt::Utf8ToU16(ReadFile(p));
    return true;
}

// Loaded code has no line table: every source report reads "(no data)", 0.
std::string WithoutLines(std::string text)
{
    const std::string from = "ERROR :Source:[";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
    {
        const size_t end = text.find('\n', at);
        text.replace(at, end - at, "ERROR :Source:[(no data)] Line:[0]");
    }
    return text;
}

TEST(Corpus, EveryProgramGivesItsExpectedOutput)
{
    ScriptIncludeHook = CorpusInclude;
    int programs = 0;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(VS_CORPUS_DIR))
        if (e.path().extension() == ".sol")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& sol : files)
    {
        const std::string name = sol.stem().string();
        SCOPED_TRACE(name);
        const std::u16string src = crt::Utf8ToU16(ReadFile(sol));
        const std::string expected = ReadFile(fs::path(sol).replace_extension(".out"));
        VsCodeBlockRef block;
        EXPECT_EQ(RunSource(src, name, &block), expected);
        ASSERT_TRUE(block);

        const std::vector<uint8_t> file = WriteSx(block->code, 0);
        VsCode loaded;
        std::string err;
        ASSERT_TRUE(loaded.LoadCompiled(file.data(), file.size(), &err)) << err;
        VsMachine m;
        const std::string noLines = WithoutLines(expected);
        EXPECT_EQ(RunCode(m, VsHolder(new VsCodeValue(loaded))), noLines);
        ++programs;
    }
    ScriptIncludeHook = nullptr;
    EXPECT_GE(programs, 14);
}

} // namespace
