// The compiled-script file and the checks made on untrusted code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/VsCodeBlock.h"
#include "tests/script/vm/sx_writer.h"

namespace
{

// Parses into a throwaway VsCompiledFile, so a test only sees whether the bytes were accepted and,
// when asked, the error text.
bool Parse(const std::vector<uint8_t>& file, std::string* err = nullptr)
{
    VsCompiledFile f;
    return VsParseCompiledFile(file.data(), file.size(), f, err);
}

TEST(CompiledFile, HeaderChecks)
{
    EXPECT_TRUE(Parse(WriteSx({}, 0))); // 20 bytes, empty code
    // Dropping one byte from the smallest valid file must make parsing fail, so 20 bytes is a hard
    // minimum.
    std::vector<uint8_t> nineteen = WriteSx({}, 0);
    nineteen.pop_back();
    EXPECT_FALSE(Parse(nineteen));
    std::vector<uint8_t> magic = WriteSx({op_end}, 0);
    // Only one byte of the leading signature changes and the rest of the file stays valid, so the
    // refusal comes from the signature check alone.
    magic[3] = '1';
    EXPECT_FALSE(Parse(magic));
    // The code length beyond the file.
    std::vector<uint8_t> longer = WriteSx({op_end, op_end}, 0);
    // The header still declares two code bytes while only one remains after the pop.
    longer.pop_back();
    EXPECT_FALSE(Parse(longer));
    // Bytes after the code are ignored.
    std::vector<uint8_t> trailing = WriteSx({op_end}, 0);
    trailing.push_back(0xEE);
    VsCompiledFile f;
    ASSERT_TRUE(VsParseCompiledFile(trailing.data(), trailing.size(), f, nullptr));
    // The parsed code holds exactly the declared bytes; the extra 0xEE is not appended to it.
    EXPECT_EQ(f.code, std::vector<uint8_t>{op_end});
}

TEST(CompiledFile, MalformedCodeIsRefused)
{
    // Each row gives the code bytes, the start offset written into the header, and whether parsing
    // must succeed.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> code;
        uint32_t start;
        bool ok;
    } cases[] = {
        {"plain",
         {op_root, op_int, 1, 0, 0, 0, op_setattr, 1, 0, 'x', op_popresult, op_end, op_end},
         0,
         true},
        {"start beyond the code", {op_end}, 2, false},
        {"start at the end", {op_end}, 1, true},
        {"start inside an operand", {op_int, 1, 0, 0, 0, op_end}, 2, false},
        {"truncated i32", {op_int, 1, 0}, 0, false},
        {"truncated name", {op_getattr, 5, 0, 'a'}, 0, false},
        {"back reference before the code", {op_getattr, 0xF0, 0xFF}, 0, false},
        {"back reference to itself", {op_getattr, 0xFE, 0xFF}, 0, false},
        {"back reference to a negative length", {0xFF, 0xFF, op_getattr, 0xFE, 0xFF}, 0, false},
        {"good back reference", {op_getattr, 1, 0, 'x', op_getattr, 0xFC, 0xFF, op_end}, 0, true},
        {"back reference running into itself",
         {op_nop, op_nop, op_nop, 5, 0, op_getattr, 0xFD, 0xFF},
         0,
         false},
        {"negative text length", {op_wstring, 0xFF, 0xFF, op_end}, 0, false},
        {"text past the end", {op_wstring, 2, 0, 'a', 0, op_end}, 0, false},
        {"negative argument index", {op_getargv, 0xFF, 0xFF, op_end}, 0, false},
        {"negative list count", {op_list, 0xFF, 0xFF, 0xFF, 0xFF, op_end}, 0, false},
        {"body past the end", {op_def, 9, 0, 0, 0, op_end}, 0, false},
        {"body ending inside an instruction",
         {op_def, 2, 0, 0, 0, op_int, 1, 0, 0, 0, op_end},
         0,
         false},
        {"body ending at the end", {op_def, 1, 0, 0, 0, op_end}, 0, true},
        {"illegal bytes are single instructions", {'A', 'B', op_end}, 1, true},
    };
    for (const Case& c : cases)
    {
        std::string err;
        // Streaming the row name and the error text makes a failing row identify itself.
        EXPECT_EQ(Parse(WriteSx(c.code, c.start), &err), c.ok) << c.what << ": " << err;
        if (!c.ok)
        {
            // Every refusal must also fill in err, so a rejected file always carries a reason.
            EXPECT_FALSE(err.empty()) << c.what;
        }
    }
}

} // namespace
