// Lexer and preprocessor.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "script/vm/VsLexer.h"
#include "script/vm/VsPreprocessor.h"

namespace
{

// Narrowing through VsNarrow lets each expectation compare against a plain char literal and print
// readably when it fails.
std::string N(std::u16string_view s)
{
    return VsNarrow(s);
}

// Preprocessed text with the line markers written as <name,line>.
std::string Pre(std::u16string_view src, bool* ok = nullptr, VsPreprocessError* err = nullptr)
{
    // A fresh define table on each call keeps defines from one expectation out of the next.
    VsDefineTable defs;
    std::u16string out;
    // The source name "s" is what appears in every marker, which is why the expectations read
    // "<s,1>", "<s,2>" and so on.
    const bool r = VsPreprocessor::Preprocess(src, "s", defs, out, err);
    if (ok)
        *ok = r;
    std::string shown;
    for (size_t i = 0; i < out.size(); ++i)
    {
        // Code unit 27 (ESC) opens a line marker that runs to the next ';'. For example, ESC
        // "s,1;a" is shown as "<s,1>a".
        if (out[i] == 27)
        {
            shown += '<';
            const size_t semi = out.find(u';', i);
            shown += N(std::u16string_view(out).substr(i + 1, semi - i - 1));
            shown += '>';
            // Setting i to the ';' means the loop's ++i resumes on the first character after the
            // marker.
            i = semi;
        }
        else
        {
            // Units of 255 or more become '?', so the shown text stays one byte per unit.
            shown += out[i] < 255 ? static_cast<char>(out[i]) : '?';
        }
    }
    return shown;
}

// A fake file system for includes.
std::map<std::string, std::u16string>& Files()
{
    // These function-local statics are shared by every test in the file, so IncludeFixture clears
    // them in SetUp.
    static std::map<std::string, std::u16string> files;
    return files;
}
std::vector<std::string>& Asked()
{
    static std::vector<std::string> asked;
    return asked;
}
// Each requested name is recorded before the lookup, so tests can also check names the hook could
// not find. Returning false reports the file as absent.
bool FakeHook(const std::string& name, std::u16string& out)
{
    Asked().push_back(name);
    auto it = Files().find(name);
    if (it == Files().end())
        return false;
    out = it->second;
    return true;
}

struct IncludeFixture : ::testing::Test
{
    void SetUp() override
    {
        Files().clear();
        Asked().clear();
        // TearDown puts the hook back to nullptr, so tests outside the fixture run with no include
        // hook installed.
        ScriptIncludeHook = FakeHook;
    }
    void TearDown() override { ScriptIncludeHook = nullptr; }
};

TEST(Lexer, TokenKindsAndKeywords)
{
    // The text covers keywords and near-miss words, quoted strings with escapes, numbers, a
    // decimal that splits at '.', a "+=" that comes out as two symbols, and a non-ASCII word.
    const std::u16string text = u"argv2 argv Local lc \"a\\\"b\" 'x' 12 0x1F 1.5 += \x00e9t";
    VsLexer lx(text, "s", true);
    // value is the keyword's index for keywords, the character for symbols, -1 for words and 0 for
    // quoted strings. The last entry, an empty Symbol with value 0, is what Next returns at the
    // end of input.
    struct Want
    {
        VsTokenKind kind;
        int32_t value;
        const char* text;
    } want[] = {
        {VsToken_Word, -1, "argv2"}, {VsToken_Keyword, 6, "argv"},      {VsToken_Word, -1, "Local"},
        {VsToken_Keyword, 1, "lc"},  {VsToken_Quoted, 0, "\"a\\\"b\""}, {VsToken_Quoted, 0, "'x'"},
        {VsToken_Word, -1, "12"},    {VsToken_Word, -1, "0x1F"},        {VsToken_Word, -1, "1"},
        {VsToken_Symbol, '.', "."},  {VsToken_Word, -1, "5"},           {VsToken_Symbol, '+', "+"},
        {VsToken_Symbol, '=', "="},  {VsToken_Word, -1, "\xe9t"},       {VsToken_Symbol, 0, ""},
    };
    for (const Want& w : want)
    {
        const VsToken t = lx.Next();
        EXPECT_EQ(t.kind, w.kind) << w.text;
        EXPECT_EQ(t.value, w.value) << w.text;
        EXPECT_EQ(N(lx.TextOf(t)), w.text);
    }
    // UnescapeLiteral drops the surrounding quotes and resolves backslash escapes. An unknown
    // escape such as \q keeps only its letter, and a lone quote gives an empty string.
    EXPECT_EQ(UnescapeLiteral(u"\"a\\\"b\""), u"a\"b");
    EXPECT_EQ(UnescapeLiteral(u"\"x\\ny\\tz\\q\\\""), u"x\ny\tzq");
    EXPECT_EQ(UnescapeLiteral(u"\""), u"");
}

TEST(Lexer, LineMarkersAndCommentsMoveTheLine)
{
    const std::u16string text = u"\x1b"
                                u"inc.sol,7;a\n/* x\n y */ b\n\x1b"
                                u"main,0x10;c \x1bnoline;d";
    VsLexer lx(text, "main", false);
    VsToken t = lx.Next();
    EXPECT_EQ(lx.SourceOf(t), "inc.sol");
    EXPECT_EQ(t.line, 7);
    t = lx.Next(); // b: one line feed, then a comment with one more
    EXPECT_EQ(N(lx.TextOf(t)), "b");
    EXPECT_EQ(t.line, 9);
    t = lx.Next();
    EXPECT_EQ(lx.SourceOf(t), "main");
    EXPECT_EQ(t.line, 16); // read with base 0
    t = lx.Next();         // a marker without "," stops at its ";"
    EXPECT_TRUE(lx.Is(t, u';'));
    // A marker with no "," leaves the line where it was.
    EXPECT_EQ(t.line, 16);
}

TEST(Lexer, StrayEscapesStayOnTheirLine)
{
    // An ESC without ";" on its line is not a marker; the next line's ";"
    // stays a token.
    const std::u16string text = u"\x1b"
                                u"a,5\nb;";
    VsLexer lx(text, "main", false);
    VsToken t = lx.Next();
    EXPECT_EQ(N(lx.TextOf(t)), "a");
    EXPECT_EQ(t.line, 1);
    lx.Next(); // ,
    lx.Next(); // 5
    t = lx.Next();
    EXPECT_EQ(N(lx.TextOf(t)), "b");
    EXPECT_EQ(t.line, 2);
    EXPECT_TRUE(lx.Is(lx.Next(), u';'));
    // Many stray escapes are skipped in linear time.
    const std::u16string many = std::u16string(400000, u'\x1b') + u"z";
    VsLexer big(many, "main", false);
    EXPECT_EQ(N(big.TextOf(big.Next())), "z");
}

TEST(Preprocessor, CommentsLinesAndMarkers)
{
    // Every kept line begins with a marker naming its source and line, and a line comment is
    // dropped.
    EXPECT_EQ(Pre(u"a // c\nb"), "<s,1>a\n<s,2>b\n");
    // A block comment that spans lines becomes one space. The text after it is marked with the
    // line where the comment ends.
    EXPECT_EQ(Pre(u"a /* x\ny */ b\nc\n"), "<s,1>a\n<s,2> b\n<s,3>c\n");
    EXPECT_EQ(Pre(u"a/*x*/b"), "<s,1>a b\n");
    // A "//" inside a quoted string is kept as text.
    EXPECT_EQ(Pre(u"x = \"//no\"; y"), "<s,1>x = \"//no\"; y\n");
    // BOMs are removed. The whitespace-only second line becomes an empty line with no marker.
    EXPECT_EQ(Pre(u"\xFEFF"
                  u"a\xFEFF\n  \t\r\nb"),
              "<s,1>a\n\n<s,3>b\n");
    EXPECT_EQ(Pre(u""), "");
}

TEST(Preprocessor, Defines)
{
    // A define line leaves an empty, unmarked line. N is replaced only as a whole word, so N1
    // stays.
    EXPECT_EQ(Pre(u"#define N 3\nx = N + N1"), "\n<s,2>x = 3 + N1\n");
    // The second define line is expanded first: it defines 3 as 4.
    EXPECT_EQ(Pre(u"#define N 3\n#define N 4\nN"), "\n\n<s,3>4\n");
    // A name defined as itself stops after 1000 replacements.
    EXPECT_EQ(Pre(u"#define A A\nA"), "\n<s,2>A\n");
    // An empty define is replaced by nothing, which leaves both surrounding spaces.
    EXPECT_EQ(Pre(u"#define E\na E b"), "\n<s,2>a  b\n");
    EXPECT_EQ(Pre(u"# other\n"), "<s,1># other\n");
}

TEST(Preprocessor, RunawayExpansionIsAnError)
{
    // Define lines are themselves expanded with the earlier defines, and each of B through K is
    // eight copies of the previous name. K's body would therefore hold 8^10 copies of A's text,
    // and the preprocessor must stop with "too long" instead of building it.
    std::u16string src =
        u"#define A xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
    char16_t prev = u'A';
    for (char16_t n = u'B'; n <= u'K'; ++n)
    {
        src += u"#define ";
        src += n;
        src += u' ';
        for (int i = 0; i < 8; ++i)
            (src += prev) += u' ';
        src += u'\n';
        prev = n;
    }
    // ok starts true, so the later EXPECT_FALSE shows that Preprocess itself wrote false.
    bool ok = true;
    VsPreprocessError err;
    Pre(src, &ok, &err);
    EXPECT_FALSE(ok);
    EXPECT_NE(err.what.find("too long"), std::string::npos);
}

TEST_F(IncludeFixture, IncludesSpliceTextWithTheirOwnMarkers)
{
    Files()["lib"] = u"#define K 9\ny = K\n";
    // The included text carries markers naming "lib" with its own line numbers, and main resumes
    // at "<s,2>". K, defined inside lib, is still in effect afterwards. A name the hook cannot
    // find leaves an empty line without failing.
    EXPECT_EQ(Pre(u"#include \"lib\"\nx = K\n#include \"missing\"\nz"),
              "<s,1>\n<lib,2>y = 9\n\n<s,2>x = 9\n\n<s,4>z\n");
    EXPECT_EQ(Asked(), (std::vector<std::string>{"lib", "missing"}));
    EXPECT_EQ(Pre(u"#include lib\n"), "\n"); // not quoted: the line goes
}

TEST_F(IncludeFixture, UnsafeNamesAndCyclesFailTheCompile)
{
    // The refused names are a parent step, an absolute path, a drive prefix, a backslashed parent
    // step and the empty name. Each must fail with a message containing "refused".
    for (const char16_t* bad :
         {u"#include \"../x\"", u"#include \"/etc/passwd\"", u"#include \"C:x.sol\"",
          u"#include \"a\\..\\b\"", u"#include \"\""})
    {
        bool ok = true;
        VsPreprocessError err;
        Pre(bad, &ok, &err);
        EXPECT_FALSE(ok) << N(bad);
        EXPECT_NE(err.what.find("refused"), std::string::npos);
    }
    // Refused names never reach the hook.
    EXPECT_TRUE(Asked().empty());
    Files()["self"] = u"#include \"self\"\n";
    bool ok = true;
    VsPreprocessError err;
    Pre(u"\n#include \"self\"", &ok, &err);
    EXPECT_FALSE(ok);
    EXPECT_NE(err.what.find("nested too deeply"), std::string::npos);
    // The self-including file is asked for exactly kVsMaxIncludeDepth times before the depth error
    // ends the run.
    EXPECT_EQ(Asked().size(), static_cast<size_t>(kVsMaxIncludeDepth));
}

TEST(IncludeNames, DataNamesUseTheExactExtension)
{
    // The cases show the mapping. A name without an extension gets ".sol". A ".h" or ".H"
    // extension gets the "$/Script/" prefix. Other extensions are kept as they are. A ".h" in a
    // directory part does not count, and "..." passes while ".." is refused.
    struct Case
    {
        const char* name;
        bool ok;
        const char* data;
    } cases[] = {
        {"common", true, "common.sol"},
        {"defs.h", true, "$/Script/defs.h"},
        {"defs.H", true, "$/Script/defs.H"},
        {"data.txt", true, "data.txt"},
        {"x.html", true, "x.html"},
        {"a.h/b", true, "a.h/b.sol"},
        {"sub/x.sol", true, "sub/x.sol"},
        {"..", false, ""},
        {"a/../b", false, ""},
        {"\\a", false, ""},
        {"d:x", false, ""},
        {"a,b", false, ""},
        {"...", true, "..."},
    };
    for (const Case& c : cases)
    {
        std::string out;
        EXPECT_EQ(VsIncludeDataName(c.name, "$/Script/", out), c.ok) << c.name;
        // out is checked only when the call accepts the name.
        if (c.ok)
        {
            EXPECT_EQ(out, c.data) << c.name;
        }
    }
}

} // namespace
