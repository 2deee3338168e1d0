// Statement and expression shapes, and compile errors.
#include <gtest/gtest.h>

#include <string>

#include "script/vm/VsCompiler.h"
#include "tests/script/vm/disasm.h"

namespace
{

// Collects compiler output; Compile clears it first, so it only ever holds the latest compile's
// messages.
std::string g_out;

// Everything one compilation yields: the verdict, the listing of the produced block, the text the
// compiler printed, and the block itself for tests that inspect raw bytes or line records.
struct Result
{
    bool ok;
    std::string code;
    std::string message;
    VsCodeBlock block;
};

// The block is disassembled even after a failed compile; the error tests rely on a failure leaving
// code that lists as just "end".
Result Compile(std::u16string_view src)
{
    g_out.clear();
    VsCompiler comp;
    comp.SetOutput([](const char* t) { g_out += t; });
    Result r;
    r.ok = comp.CompileToBlock(src, "src", r.block);
    r.code = Disassemble(r.block.code);
    r.message = g_out;
    return r;
}

// Records a test failure carrying the compiler's message when the source does not compile, so the
// shape tables need no separate success check.
std::string Disassembled(std::u16string_view src)
{
    Result r = Compile(src);
    EXPECT_TRUE(r.ok) << r.message;
    return r.code;
}

// Every listing ends in "end end", since even empty source compiles to two end bytes. A binary
// operator compiles to its left operand, then object, the right operand, list(1), sendmsg with the
// operator's message name, and result; a top-level expression statement ends in popresult.
TEST(Compiler, ExpressionShapes)
{
    struct Case
    {
        std::u16string_view src;
        const char* code;
    } cases[] = {
        // Right grouping: a * b + c is a * (b + c).
        {u"2 * 3 + 1", "int(2) new object int(3) new object int(1) list(1) sendmsg(Add) result "
                       "list(1) sendmsg(Mul) result "
                       "popresult end end"},
        {u"x += 1", "root getattr(x) object int(1) list(1) sendmsg(Add) result popresult end end"},
        {u"-2", "int(2) new object list(0) sendmsg(Inv) result popresult end end"},
        {u"!a", "root getattr(a) new object list(0) sendmsg(Not) result popresult end end"},
        {u"a[0] = 5", "root getattr(a) object int(0) list(1) sendmsg(at) result object int(5) "
                      "list(1) sendmsg(Set) result "
                      "popresult end end"},
        {u"a.b = 5", "root getattr(a) int(5) setattr(b) popresult end end"},
        {u"root x", "root getattr(x) popresult end end"},
        {u"x == 1", "root getattr(x) object int(1) list(1) sendmsg(eq) result popresult end end"},
        {u"x != 1", "root getattr(x) object int(1) list(1) sendmsg(ne) result popresult end end"},
        {u"x <= 1", "root getattr(x) object int(1) list(1) sendmsg(le) result popresult end end"},
        {u"x > 1", "root getattr(x) object int(1) list(1) sendmsg(gt) result popresult end end"},
        {u"[]", "list(0) popresult end end"},
        {u"[1, \"ab\"]", "int(1) wstring(ab) list(2) popresult end end"},
        {u"0x10; 1.5; (3).ToString()", "int(16) popresult nop float(1.500000) popresult nop int(3) "
                                       "object list(0) sendmsg(ToString) result "
                                       "popresult end end"},
        {u"new x", "root getattr(x) new popresult end end"},
        {u"this.f()", "this object list(0) sendmsg(f) result popresult end end"},
        {u"args; argument; lc; local; object",
         "args popresult nop args popresult nop local popresult nop local "
         "popresult nop object popresult end end"},
        {u"'x'", "object popresult end end"},
        {u"operate (this; f; [1])",
         "object this root getattr(f) int(1) list(1) operate result popresult end end"},
        {u"operate @(this; f;)",
         "local this root getattr(f) list(0) operate result popresult end end"},
        {u"var g = def () { return this; }; g()",
         "local def(6) this popresult exit(3) end setattr(g) popstack root popstack nop local "
         "object list(0) "
         "sendmsg(g) result popresult end end"},
    };
    // VsNarrow makes the source printable, so a mismatch names the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(Disassembled(c.src), c.code) << VsNarrow(c.src);
}

// Control statements compile to an operate call of a root builtin (__if, __while, __for, __switch)
// whose list holds args followed by each condition and body as a def block; the rows show return
// as exit(3) and break as exit(4).
TEST(Compiler, StatementShapes)
{
    struct Case
    {
        std::u16string_view src;
        const char* code;
    } cases[] = {
        {u"return;", "exit(3) end end"},
        {u"break", "exit(4) end end"},
        {u"if (a) {b} else if (c) {d} else {e}",
         "local this root getattr(__if) args def(7) root getattr(a) popresult end def(7) root "
         "getattr(b) popresult "
         "end def(7) root getattr(c) popresult end def(7) root getattr(d) popresult end def(7) "
         "root getattr(e) "
         "popresult end list(6) operate result popstack end end"},
        {u"while (1) {}", "local this root getattr(__while) args def(7) int(1) popresult end "
                          "def(1) end list(3) operate result "
                          "popstack end end"},
        // The third part of a for runs up to ")", its ";" separate statements.
        {u"for (i = 0; i < 3; i += 1; j) {}", "local this root getattr(__for) args def(12) root "
                                              "int(0) setattr(i) popresult end def(23) root "
                                              "getattr(i) object int(3) list(1) sendmsg(lt) result "
                                              "popresult end def(31) root getattr(i) object "
                                              "int(1) list(1) sendmsg(Add) result popresult nop "
                                              "root getattr(j) popresult end def(1) end list(5) "
                                              "operate result popstack end end"},
        {u"switch (x) case 1 {a} case \"t\" {b} else {c}",
         "local this root getattr(__switch) args root getattr(x) int(1) def(7) root getattr(a) "
         "popresult end "
         "wstring(t) def(7) root getattr(b) popresult end def(7) root getattr(c) popresult end "
         "list(7) "
         "operate result popstack end end"},
        {u"var a, b = 2; a = b", "local int(2) setattr(b) popstack root popstack nop local local "
                                 "getattr(b) setattr(a) popresult end end"},
        {u"h = def (x, y) { x }", "root def(24) local getargv(0) setattr(x) popstack local "
                                  "getargv(1) setattr(y) popstack local "
                                  "getattr(x) popresult end setattr(h) popresult end end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Disassembled(c.src), c.code) << VsNarrow(c.src);
}

// Each failing source must report the offending token in brackets and its line number; an empty
// bracket is the end of the input.
TEST(Compiler, ErrorsReportTheTokenAndLine)
{
    struct Case
    {
        std::u16string_view src;
        const char* message;
    } cases[] = {
        {u"return 1", "\nerror[] line:2\n"},
        {u"x = 3.ToString()", "\nerror[(] line:1\n"},
        {u"\n\nx = 08", "\nerror[] line:3\n"},
        {u"var a, a;", "\nerror[;] line:1\n"},
        {u"var a;\nif (1) { var a; }", "\nerror[;] line:2\n"},
        {u"f = def () { x", "\nerror[] line:2\n"},
        {u"}", "\nerror[] line:1\n"},
        {u"x = = 1", "\nerror[1] line:1\n"},
        {u"[1, ]", "\nerror[] line:1\n"},
        {u"a && b", "\nerror[b] line:1\n"},
        {u"a ! b", "\nerror[b] line:1\n"},
        {u"x.if", "\nerror[] line:1\n"},
        {u"#x", "\nerror[x] line:1\n"},
        // The end of the input where an operand is expected (the end lies
        // after the last line feed, hence the line after the last).
        {u"x = ", "\nerror[] line:2\n"},
        {u"f(1, ", "\nerror[] line:2\n"},
        {u"x = 1 +", "\nerror[] line:2\n"},
        {u"return", "\nerror[] line:2\n"},
        {u"f = def (a, b", "\nerror[] line:2\n"},
        {u"#include \"../up\"", "\nerror[include \"../up\": name refused] line:1\n"},
    };
    for (const Case& c : cases)
    {
        Result r = Compile(c.src);
        EXPECT_FALSE(r.ok) << VsNarrow(c.src);
        EXPECT_EQ(r.message, c.message) << VsNarrow(c.src);
        // A failed compile leaves a single end byte, never partial code.
        EXPECT_EQ(r.code, "end") << VsNarrow(c.src);
    }
}

TEST(Compiler, LimitsOfLiteralsNamesAndNesting)
{
    // A wide literal of 32767 units compiles, one more does not.
    std::u16string ok = u"x = \"" + std::u16string(32767, u'a') + u"\"";
    // 32767 units is the largest signed 16-bit count, which matches the 16-bit length that wstring
    // operands carry.
    EXPECT_TRUE(Compile(ok).ok);
    std::u16string big = u"x = \"" + std::u16string(32768, u'a') + u"\"";
    EXPECT_FALSE(Compile(big).ok);

    // Names are cut to 1000 bytes.
    Result r = Compile(u"x = root." + std::u16string(1001, u'n'));
    ASSERT_TRUE(r.ok);
    // The listing has root twice: one is the scope that receives x, as in "a.b = 5", the other is
    // the explicit root written in the source.
    EXPECT_EQ(r.code,
              "root root getattr(" + std::string(1000, 'n') + ") setattr(x) popresult end end");

    // Deep nesting is a compile error, not a stack overflow.
    std::u16string deep(100000, u'(');
    // Because operators group to the right, each added "+ 1" nests one level deeper, so a long sum
    // is deep nesting just like the parentheses; 5000 terms must fail cleanly while 100 still
    // compile.
    EXPECT_FALSE(Compile(deep).ok);
    std::u16string chain = u"x = 1";
    for (int i = 0; i < 5000; ++i)
        chain += u" + 1";
    EXPECT_FALSE(Compile(chain).ok);
    std::u16string fine = u"x = 1";
    for (int i = 0; i < 100; ++i)
        fine += u" + 1";
    EXPECT_TRUE(Compile(fine).ok);
}

// A name repeated close by is written as a back reference to its earlier inline copy; the
// 16400-unit string, twice as many bytes, pushes the first "x" out of reach, so the second one is
// written inline again.
TEST(Compiler, NameBackReferencesStayWithinTheWindow)
{
    // A second "x" far away is written inline again.
    std::u16string src = u"x = 1; y = \"" + std::u16string(16400, u'z') + u"\"; x = 2";
    Result r = Compile(src);
    ASSERT_TRUE(r.ok);
    const auto& code = r.block.code;
    // The last setattr's name is inline: 39 01 00 78 right before the 36 00 00 tail.
    ASSERT_GE(code.size(), 7u);
    EXPECT_EQ(code[code.size() - 7], op_setattr);
    EXPECT_EQ(VsReadI16(&code[code.size() - 6]), 1);

    Result near = Compile(u"x = 1; x = 2");
    // Reads the second setattr's name operand at offset 19 as a signed 16-bit value; with nothing
    // between the two statements it is a negative back reference, not an inline length.
    EXPECT_EQ(VsReadI16(&near.block.code[19]), -12);
}

TEST(Compiler, LineRecordsFollowTheSource)
{
    Result r = Compile(u"a = 1\n\nb = 2");
    ASSERT_TRUE(r.ok);
    ASSERT_GE(r.block.lines.size(), 2u);
    EXPECT_EQ(r.block.lines.front().line, 1);
    EXPECT_EQ(r.block.lines.back().line, 3);
    // The block keeps the source name passed to CompileToBlock, once.
    EXPECT_EQ(r.block.sourceNames, std::vector<std::string>{"src"});
}

} // namespace
