// The D3DX shader stand-in: registers, errors, the preprocessor, byte code
// and constant tables, the assembler and profiles.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/d3d9/d3dx/d3dx9shader.h"
#include "sdk/d3d9/d3dx/d3dx_front.h"
#include "tests/support/BraWriter.h"
#include "tests/support/D3D9Check.h"

using namespace d3d9;
using win32::E_FAIL;
using win32::E_OUTOFMEMORY;
using win32::S_OK;

namespace
{

// One compile: code, table and messages, released at the end.
struct Compiled
{
    // Overwritten by the constructor's call; tests compare it with D3D_OK or E_FAIL.
    HRESULT result = E_FAIL;
    // Each output pointer starts null so the destructor can tell which ones the compiler filled; a
    // failed compile leaves code and table null, as ErrorsNameTheFileAndLine checks.
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;

    // The source length is passed explicitly, so the text needs no terminating NUL. The defaults
    // compile a vs_3_0 shader with entry point Main, no macros and no include handler. Every
    // output is requested, so the message buffer and the table come back whenever the compiler
    // makes them.
    Compiled(const std::string& source, const char* profile = "vs_3_0", DWORD flags = 0,
             const D3DXMACRO* defines = nullptr, ID3DXInclude* include = nullptr,
             const char* entry = "Main")
    {
        result = D3DXCompileShader(source.data(), UINT(source.size()), defines, include, entry,
                                   profile, flags, &code, &errors, &table);
    }
    ~Compiled()
    {
        // Releases each object the compile handed out exactly once and skips null ones, from a
        // failed compile or one without messages, which keeps the fixture's live-object count at
        // zero.
        for (ID3DXBuffer* b : {code, errors})
            if (b)
                b->Release();
        if (table)
            table->Release();
    }
    std::string Errors() const
    {
        // Reads the message buffer as a C string and gives an empty string when the compiler
        // produced none, so it can be streamed after any assertion.
        return errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    }
    // Only valid after a successful compile: code is null on failure and is dereferenced here
    // without a check.
    const DWORD* Words() const { return static_cast<const DWORD*>(code->GetBufferPointer()); }
    // Looks a top-level or dotted name up in the table and fetches one description. A missing name
    // is recorded as a non-fatal failure with the name attached, so a table-driven test reports
    // every mismatch instead of stopping at the first.
    D3DXCONSTANT_DESC Desc(const char* name) const
    {
        D3DXCONSTANT_DESC d;
        // count is both input, room for one description, and output.
        UINT count = 1;
        D3DXHANDLE h = table->GetConstantByName(nullptr, name);
        EXPECT_NE(h, nullptr) << name;
        EXPECT_EQ(table->GetConstantDesc(h, &d, &count), D3D_OK);
        return d;
    }
};

class D3DXShaderTest : public ::testing::Test
{
protected:
    // Runs after every test. Each D3DX buffer and table a test created must have been released,
    // and injected failures are cleared so that a pending FailNext cannot hit the next test.
    void TearDown() override
    {
        EXPECT_EQ(test::LiveD3DXObjects(), 0);
        win32::test::ClearFailures();
    }
};

// A main function that reads every listed name.
std::string Reading(const std::string& globals, const std::vector<std::string>& names)
{
    // Each name becomes one "r += Use(name);" line, so names {"World", "Lights[1]"} give a body of
    // two such lines. Referencing a global is what keeps it in the constant table, since unused
    // globals are left out.
    std::string body;
    for (const std::string& n : names)
        body += "    r += Use(" + n + ");\n";
    // One Use overload per type the tests declare, each folding the value into a float4; samplers
    // are read with tex2Dlod at level zero.
    return globals +
           "float4 Use(float4 v) { return v; }\nfloat4 Use(float4x4 v) { return v[0]; }\n"
           "float4 Use(float4x3 v) { return v[0].xyzz; }\nfloat4 Use(float3x3 v) { return "
           "v[0].xyzz; }\nfloat4 Use(bool v) { return v; }\nfloat4 Use(int v) { return v; }\n"
           "float4 Use(sampler2D s) { return tex2Dlod(s, float4(0, 0, 0, 0)); }\n"
           "float4 Main(float4 p : POSITION) : POSITION\n{\n    float4 r = p;\n" +
           body + "    return r;\n}\n";
}

} // namespace

TEST_F(D3DXShaderTest, RegistersFollowTheSetAndMatrixRules)
{
    // One expected row of the constant table: register set, first register, register count, class
    // and shape.
    struct Expect
    {
        const char* name;
        D3DXREGISTER_SET set;
        UINT index;
        UINT count;
        D3DXPARAMETER_CLASS cls;
        UINT rows;
        UINT columns;
        UINT elements;
    };
    // The globals cover the float, bool, integer and sampler register sets, with arrays, explicit
    // registers and both matrix majorities.
    const std::string globals = "float4x4 World;\n"          // 4 columns
                                "float4x3 Skin;\n"           // declared 4x3: 3 columns
                                "row_major float4x3 Rows;\n" // 4 rows
                                "float3x3 Normal;\n"
                                "float4 Lights[3];\n"
                                "float4x3 Bones[2];\n"
                                "float4 Pinned : register(c40);\n"
                                "bool Flag;\n"
                                "bool Flags[2];\n"
                                "int Count;\n"
                                "sampler2D Base;\n"
                                "sampler2D Second : register(s3);\n"
                                "sampler2D Third;\n";
    // Reading references every global, arrays through one element, so each one survives into the
    // table.
    Compiled c(
        Reading(globals, {"World", "Skin", "Rows", "Normal", "Lights[1]", "Bones[1]", "Pinned",
                          "Flag", "Flags[1]", "Count", "Base", "Second", "Third"}));
    ASSERT_EQ(c.result, D3D_OK) << c.Errors();
    // Float registers follow declaration order. World takes c0-c3 and Skin c4-c6, one register per
    // column of a column-major float4x3. Rows takes c7-c10, one per row, then Normal c11-c13,
    // Lights c14-c16 and Bones c17-c22 (2 elements x 3). Pinned keeps c40. The bool, int and
    // sampler sets each number from zero. Third takes s1, the lowest sampler register left free
    // beside s0 and s3. Rows and Columns keep the declared shape whatever the majority.
    const Expect table[] = {
        {"World", D3DXRS_FLOAT4, 0, 4, D3DXPC_MATRIX_COLUMNS, 4, 4, 1},
        {"Skin", D3DXRS_FLOAT4, 4, 3, D3DXPC_MATRIX_COLUMNS, 4, 3, 1},
        {"Rows", D3DXRS_FLOAT4, 7, 4, D3DXPC_MATRIX_ROWS, 4, 3, 1},
        {"Normal", D3DXRS_FLOAT4, 11, 3, D3DXPC_MATRIX_COLUMNS, 3, 3, 1},
        {"Lights", D3DXRS_FLOAT4, 14, 3, D3DXPC_VECTOR, 1, 4, 3},
        {"Bones", D3DXRS_FLOAT4, 17, 6, D3DXPC_MATRIX_COLUMNS, 4, 3, 2},
        {"Pinned", D3DXRS_FLOAT4, 40, 1, D3DXPC_VECTOR, 1, 4, 1},
        {"Flag", D3DXRS_BOOL, 0, 1, D3DXPC_SCALAR, 1, 1, 1},
        {"Flags", D3DXRS_BOOL, 1, 2, D3DXPC_SCALAR, 1, 1, 2},
        {"Count", D3DXRS_INT4, 0, 1, D3DXPC_SCALAR, 1, 1, 1},
        {"Base", D3DXRS_SAMPLER, 0, 1, D3DXPC_OBJECT, 1, 1, 1},
        {"Second", D3DXRS_SAMPLER, 3, 1, D3DXPC_OBJECT, 1, 1, 1},
        {"Third", D3DXRS_SAMPLER, 1, 1, D3DXPC_OBJECT, 1, 1, 1},
    };
    D3DXCONSTANTTABLE_DESC desc;
    ASSERT_EQ(c.table->GetDesc(&desc), D3D_OK);
    // All 13 declared globals appear, since Reading uses each one.
    EXPECT_EQ(desc.Constants, std::size(table));
    // Version holds the profile the table was built for, here vs_3_0.
    EXPECT_EQ(desc.Version, D3DVS_VERSION(3, 0));
    for (const Expect& e : table)
    {
        SCOPED_TRACE(e.name);
        const D3DXCONSTANT_DESC d = c.Desc(e.name);
        EXPECT_STREQ(d.Name, e.name);
        EXPECT_EQ(d.RegisterSet, e.set);
        EXPECT_EQ(d.RegisterIndex, e.index);
        EXPECT_EQ(d.RegisterCount, e.count);
        EXPECT_EQ(d.Class, e.cls);
        EXPECT_EQ(d.Rows, e.rows);
        EXPECT_EQ(d.Columns, e.columns);
        EXPECT_EQ(d.Elements, e.elements);
    }
    // GetSamplerIndex gives the sampler register of a sampler constant and UINT(-1) for a constant
    // in any other set.
    EXPECT_EQ(c.table->GetSamplerIndex(c.table->GetConstantByName(nullptr, "Second")), 3u);
    EXPECT_EQ(c.table->GetSamplerIndex(c.table->GetConstantByName(nullptr, "World")), UINT(-1));
}

TEST_F(D3DXShaderTest, PackingFlagsChooseTheDefaultMajority)
{
    // Skin takes its majority from the compile flags, while the explicit column_major on Cols
    // overrides them.
    const std::string source =
        Reading("float4x3 Skin;\ncolumn_major float4x3 Cols;\n", {"Skin", "Cols"});
    // With the row-major flag, Skin (float4x3) takes one register per row, 4 in all at c0-c3.
    // Cols, still column-major, takes 3 registers starting right after it at c4.
    Compiled rows(source, "vs_2_0", D3DXSHADER_PACKMATRIX_ROWMAJOR);
    ASSERT_EQ(rows.result, D3D_OK) << rows.Errors();
    EXPECT_EQ(rows.Desc("Skin").RegisterCount, 4u);
    EXPECT_EQ(rows.Desc("Skin").Class, D3DXPC_MATRIX_ROWS);
    EXPECT_EQ(rows.Desc("Cols").RegisterCount, 3u);
    EXPECT_EQ(rows.Desc("Cols").RegisterIndex, 4u);
}

TEST_F(D3DXShaderTest, StructuresDefaultsAndUniformParameters)
{
    // Sun is a structure of a float4 and a float3x3. Tint and Gain have initialisers that become
    // default values. Extra is a uniform parameter of Main rather than a global.
    const std::string source = R"(struct Light { float4 color; float3x3 frame; };
Light Sun;
float4 Tint = float4(0.5, -1, 2, 0.25);
float Gain = 3;
float4 Main(float4 p : POSITION, uniform float4 Extra) : POSITION
{
    return p * Sun.color * Tint * Gain + Extra + Sun.frame[0].xyzz;
}
)";
    Compiled c(source);
    ASSERT_EQ(c.result, D3D_OK) << c.Errors();
    // Sun spans 4 registers: 1 for color and 3 for frame, which begins one register after color.
    const D3DXCONSTANT_DESC sun = c.Desc("Sun");
    EXPECT_EQ(sun.Class, D3DXPC_STRUCT);
    EXPECT_EQ(sun.StructMembers, 2u);
    EXPECT_EQ(sun.RegisterCount, 4u);
    const D3DXCONSTANT_DESC frame = c.Desc("Sun.frame");
    EXPECT_EQ(frame.RegisterIndex, sun.RegisterIndex + 1);
    EXPECT_EQ(frame.RegisterCount, 3u);
    D3DXHANDLE sunHandle = c.table->GetConstantByName(nullptr, "Sun");
    // Member handles come by index or by name, relative to the structure's handle; index 2 is past
    // the two members and gives null.
    EXPECT_EQ(c.table->GetConstant(sunHandle, 0), c.table->GetConstantByName(sunHandle, "color"));
    EXPECT_EQ(c.table->GetConstant(sunHandle, 2), nullptr);

    const D3DXCONSTANT_DESC tint = c.Desc("Tint");
    ASSERT_NE(tint.DefaultValue, nullptr);
    const float expected[] = {0.5f, -1.0f, 2.0f, 0.25f};
    // DefaultValue holds the initialiser as packed floats, 4 floats or 16 bytes for Tint, and
    // Gain's scalar default 3 reads back as one float.
    EXPECT_EQ(std::memcmp(tint.DefaultValue, expected, sizeof expected), 0);
    EXPECT_EQ(tint.Bytes, 16u);
    EXPECT_EQ(*static_cast<const float*>(c.Desc("Gain").DefaultValue), 3.0f);
    // A uniform parameter of the entry point is listed under its name with a '$' in front.
    EXPECT_EQ(c.Desc("$Extra").Class, D3DXPC_VECTOR);
    // A name works as a handle too.
    UINT count = 1;
    D3DXCONSTANT_DESC byName;
    EXPECT_EQ(c.table->GetConstantDesc("Tint", &byName, &count), D3D_OK);
    EXPECT_EQ(byName.RegisterIndex, tint.RegisterIndex);
    // A name that matches nothing is refused with D3DERR_INVALIDCALL, and an index past the
    // top-level constants gives a null handle.
    EXPECT_EQ(c.table->GetConstantDesc("Nothing", &byName, &count), D3DERR_INVALIDCALL);
    EXPECT_EQ(c.table->GetConstant(nullptr, 99), nullptr);
}

TEST_F(D3DXShaderTest, StaticInitialisersKeepWhatTheyReadLiveOnlyWhenUsed)
{
    // The reference front end runs every static initialiser at entry and so
    // also counts V; a compiler that drops unused statics does not.
    Compiled c("float4 U;\nfloat4 V;\nstatic float4 S = U * 2;\nstatic float4 T = V;\n"
               "float4 Main(float4 p : POSITION) : POSITION { return p * S; }\n");
    // U is read by S's initialiser and S by Main, so U is listed. T is never used, so V is not. S
    // is static and never gets a table entry.
    ASSERT_EQ(c.result, D3D_OK) << c.Errors();
    EXPECT_NE(c.table->GetConstantByName(nullptr, "U"), nullptr);
    EXPECT_EQ(c.table->GetConstantByName(nullptr, "V"), nullptr);
    EXPECT_EQ(c.table->GetConstantByName(nullptr, "S"), nullptr);
}

TEST_F(D3DXShaderTest, ErrorsNameTheFileAndLine)
{
    // Each case gives a profile, a source and a piece of text that must appear in the messages.
    struct Case
    {
        const char* profile;
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"vs_9_9", "float4 Main() : POSITION { return 0; }", "unknown profile 'vs_9_9'"},
        {"vs_2_0", "float4 Other() : POSITION { return 0; }", "entry point 'Main' not found"},
        {"vs_2_0", "\n\nfoo4 X;", "memory(3): error: unknown type 'foo4'"},
        {"vs_2_0", "float4 A;\nfloat3 A;", "memory(2): error: redefinition of 'A'"},
        {"vs_2_0", "float4 Main() : POSITION\n{\n  return 0;\n", "unbalanced braces"},
        {"vs_2_0", "float4 Main(float4 p) : POSITION { return p; }",
         "missing semantic for the input 'p'"},
        {"vs_2_0", "float4 Main(float4 p : WHATEVER) : POSITION { return p; }",
         "invalid input semantic 'WHATEVER'"},
        {"vs_2_0", "float4 Main(float4 p : TEXCOORD16) : POSITION { return p; }",
         "invalid input semantic 'TEXCOORD16'"},
        {"vs_2_0", "sampler2D S;\nfloat4 Main() : POSITION { return tex2Dlod(S, 0); }",
         "too many constants for the profile"},
        {"ps_2_0", "float4 Big[40];\nfloat4 Main() : COLOR { return Big[0]; }",
         "too many constants for the profile"},
        {"vs_2_0",
         "float4 A : register(c0);\nfloat4 B : register(c0);\n"
         "float4 Main() : POSITION { return A + B; }",
         "overlap"},
        {"vs_2_0", "float4 A : register(s0);\nfloat4 Main() : POSITION { return A; }",
         "register(s) does not suit 'A'"},
        {"vs_2_0", "#if 1\nfloat4 A;\n", "#if without #endif"},
        {"vs_2_0", "#error stop here\n", "memory(1): error: #error stop here"},
        {"vs_2_0", "#include \"missing.h\"\n", "cannot open include file 'missing.h'"},
        {"vs_2_0", "#line 40 \"gen.hlsl\"\nfloat4 Main() : POSITION { return Nope; }",
         "gen.hlsl(40): error: undeclared identifier 'Nope'"},
        {"vs_2_0", "float4 Main() : POSITION { return (1 + 2; }", "unbalanced parentheses"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.source);
        Compiled c(k.source, k.profile);
        // Every failure returns E_FAIL with no code and no table but with a message buffer; find
        // accepts the expected text anywhere in it.
        EXPECT_EQ(c.result, E_FAIL);
        EXPECT_EQ(c.code, nullptr);
        EXPECT_EQ(c.table, nullptr);
        EXPECT_NE(c.Errors().find(k.message), std::string::npos) << c.Errors();
    }
    ID3DXBuffer* code = nullptr;
    // A null source of length zero is refused with D3DERR_INVALIDCALL, here with no message or
    // table output requested.
    EXPECT_EQ(D3DXCompileShader(nullptr, 0, nullptr, nullptr, "Main", "vs_2_0", 0, &code, nullptr,
                                nullptr),
              D3DERR_INVALIDCALL);
}

namespace
{

// Serves named texts and records what it was asked.
class MapInclude : public ID3DXInclude
{
public:
    // Maps an include name to its text. Open hands out a pointer into the stored string, so an
    // entry must stay unchanged while a compile uses it; adding other keys to a std::map moves no
    // existing element.
    std::map<std::string, std::string> files;
    // Each successful Open in order, with the parent pointer the compiler passed: the data of the
    // including file, or null for the top-level source.
    std::vector<std::pair<std::string, const void*>> opened;
    // Opens minus closes; zero after a compile means every opened file was closed again, also when
    // the compile failed.
    int open = 0;

    HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void* parent, const void** data,
                 UINT* bytes) override
    {
        // Unknown names fail with E_FAIL and are neither recorded nor counted.
        auto f = files.find(name);
        if (f == files.end())
            return E_FAIL;
        opened.emplace_back(name, parent);
        *data = f->second.data();
        *bytes = UINT(f->second.size());
        ++open;
        return S_OK;
    }
    HRESULT Close(const void*) override
    {
        // Only counts the close; the text belongs to the map, so nothing is freed.
        --open;
        return S_OK;
    }
};

} // namespace

TEST_F(D3DXShaderTest, PreprocessorIncludesMacrosAndConditions)
{
    MapInclude include;
    include.files["common.h"] = "#include \"inner.h\"\n#define SCALE(a, b) ((a) * (b))\n";
    include.files["inner.h"] = "float4 FromInner;\n";
    // The macro list ends with a null pair; _DX9 is defined with an empty value and LEVEL as 3.
    const D3DXMACRO defines[] = {{"_DX9", ""}, {"LEVEL", "3"}, {nullptr, nullptr}};
    // With LEVEL at 3 the #if holds (3 >= 3, 3 * 2 == 6, NOPE undefined), so only High and
    // FromInner are read and the #elif and #else lines are dropped. After "#undef LEVEL" the
    // #ifndef branch is kept.
    const std::string source = R"(#include "common.h"
float4 Low;
float4 High;
float4 Never;
float4 Main(float4 p : POSITION) : POSITION
{
#if defined(_DX9) && LEVEL >= 3 && (LEVEL * 2 == 6) && !defined(NOPE)
    float4 r = SCALE(p, High) + FromInner;
#elif LEVEL > 1
    float4 r = Low;
#else
    float4 r = Never;
#endif
#ifdef NOPE
    r = Never;
#endif
#undef LEVEL
#ifndef LEVEL
    r += 1;
#endif
    return r;
}
)";
    Compiled c(source, "vs_2_0", 0, defines, &include);
    ASSERT_EQ(c.result, D3D_OK) << c.Errors();
    D3DXCONSTANTTABLE_DESC desc;
    c.table->GetDesc(&desc);
    // Only the two globals read by the taken branch are listed; Low and Never are left out.
    EXPECT_EQ(desc.Constants, 2u);
    EXPECT_NE(c.table->GetConstantByName(nullptr, "High"), nullptr);
    EXPECT_NE(c.table->GetConstantByName(nullptr, "FromInner"), nullptr);
    EXPECT_EQ(c.table->GetConstantByName(nullptr, "Low"), nullptr);
    // common.h is opened first, with no parent, then inner.h, with common.h's text as its parent.
    ASSERT_EQ(include.opened.size(), 2u);
    EXPECT_EQ(include.opened[0].second, nullptr);
    EXPECT_EQ(include.opened[1].second, include.files["common.h"].data());
    EXPECT_EQ(include.open, 0);

    // An include of itself stops at the nesting limit.
    include.files["loop.h"] = "#include \"loop.h\"\n";
    // loop.h includes itself, so each Open leads to another until the nesting limit stops the
    // compile. open returning to 0 shows every level was closed on the way out.
    Compiled loop("#include \"loop.h\"\n", "vs_2_0", 0, nullptr, &include);
    EXPECT_NE(loop.Errors().find("nested too deeply"), std::string::npos);
    EXPECT_EQ(include.open, 0);
}

TEST_F(D3DXShaderTest, CompilingFromFilesReadsIncludesBesideTheFile)
{
    const std::string folder = vytest::MakeTempFolder("d3dx_files");
    const std::string header = "float4 Shared;\n";
    // The include asks for Shared.H while the file on disk is shared.h, so the lookup beside
    // main.hlsl must not depend on letter case.
    const std::string main = "#include \"Shared.H\"\n"
                             "float4 Main(float4 p : POSITION) : POSITION { return p * Shared; }\n";
    vytest::WriteFile(folder + "/shared.h", vytest::Bytes(header.begin(), header.end()));
    vytest::WriteFile(folder + "/main.hlsl", vytest::Bytes(main.begin(), main.end()));
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    // No include handler is passed, so the include is read from the folder of the compiled file.
    ASSERT_EQ(D3DXCompileShaderFromFileA((folder + "/main.hlsl").c_str(), nullptr, nullptr, "Main",
                                         "vs_2_0", 0, &code, &errors, &table),
              D3D_OK);
    EXPECT_NE(table->GetConstantByName(nullptr, "Shared"), nullptr);
    table->Release();
    code->Release();
    // A source file that does not exist gives D3DXERR_INVALIDDATA.
    EXPECT_EQ(D3DXCompileShaderFromFileA((folder + "/none.hlsl").c_str(), nullptr, nullptr, "Main",
                                         "vs_2_0", 0, &code, &errors, &table),
              D3DXERR_INVALIDDATA);
}

TEST_F(D3DXShaderTest, ByteCodeCarriesVersionTableAndInputs)
{
    // Unused is never read and stays out of the table. The five struct members and the extra
    // parameter give six inputs.
    const std::string source = R"(float4x4 WorldViewProj;
float4 Unused;
struct In { float4 pos : POSITION; float3 n : NORMAL; float2 uv0 : TEXCOORD0;
            float2 uv3 : TEXCOORD3; float4 c : COLOR1; };
float4 Main(In i, float4 w : BLENDWEIGHT) : POSITION
{
    return mul(i.pos, WorldViewProj) * w;
}
)";
    Compiled c(source, "vs_2_0");
    ASSERT_EQ(c.result, D3D_OK) << c.Errors();
    const DWORD* words = c.Words();
    EXPECT_EQ(D3DXGetShaderVersion(words), D3DVS_VERSION(2, 0));
    // The size read from the tokens equals the buffer size, and the last DWORD of the buffer is
    // the end token.
    EXPECT_EQ(D3DXGetShaderSize(words), c.code->GetBufferSize());
    EXPECT_EQ(words[c.code->GetBufferSize() / 4 - 1], D3DSIO_END);

    UINT count = 0;
    // The first call, with a null array, only returns the count; the second fills an array of that
    // size.
    ASSERT_EQ(D3DXGetShaderInputSemantics(words, nullptr, &count), D3D_OK);
    ASSERT_EQ(count, 6u);
    std::vector<D3DXSEMANTIC> inputs(count);
    ASSERT_EQ(D3DXGetShaderInputSemantics(words, inputs.data(), &count), D3D_OK);
    // Inputs come in declaration order, struct members first and then w. Usage indices come from
    // the semantic suffix, so TEXCOORD3 gives 3 and COLOR1 gives 1.
    const std::pair<UINT, UINT> expected[] = {
        {D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_NORMAL, 0}, {D3DDECLUSAGE_TEXCOORD, 0},
        {D3DDECLUSAGE_TEXCOORD, 3}, {D3DDECLUSAGE_COLOR, 1},  {D3DDECLUSAGE_BLENDWEIGHT, 0}};
    for (UINT i = 0; i < count; ++i)
    {
        EXPECT_EQ(inputs[i].Usage, expected[i].first) << i;
        EXPECT_EQ(inputs[i].UsageIndex, expected[i].second) << i;
    }

    // The table read back from the code (as after a cache file) is the
    // compiler's table.
    std::vector<DWORD> copy(words, words + c.code->GetBufferSize() / 4);
    ID3DXConstantTable* again = nullptr;
    // Reading the table from a copy shows that it comes from the code words themselves, and its
    // bytes must equal the compiler's table.
    ASSERT_EQ(D3DXGetShaderConstantTable(copy.data(), &again), D3D_OK);
    ASSERT_EQ(again->GetBufferSize(), c.table->GetBufferSize());
    EXPECT_EQ(
        std::memcmp(again->GetBufferPointer(), c.table->GetBufferPointer(), again->GetBufferSize()),
        0);
    D3DXCONSTANT_DESC d;
    count = 1;
    // Index 0 at top level is WorldViewProj, the only constant, with 4 registers.
    ASSERT_EQ(again->GetConstantDesc(again->GetConstant(nullptr, 0), &d, &count), D3D_OK);
    EXPECT_STREQ(d.Name, "WorldViewProj");
    EXPECT_EQ(d.RegisterCount, 4u);
    again->Release();

    // Another program or another profile gives other code.
    Compiled other(source + "\n// a comment changes nothing\n", "vs_2_0");
    // The same text plus a comment compiles to byte-identical code, while adding a global gives
    // different bytes.
    ASSERT_EQ(other.code->GetBufferSize(), c.code->GetBufferSize());
    EXPECT_EQ(std::memcmp(other.Words(), words, c.code->GetBufferSize()), 0);
    Compiled changed(source + "float4 More;\n", "vs_2_0");
    EXPECT_NE(std::memcmp(changed.Words(), words, c.code->GetBufferSize()), 0);
}

TEST_F(D3DXShaderTest, DamagedByteCodeIsRefused)
{
    Compiled c("float4 A;\nfloat4 Main(float4 p : POSITION) : POSITION { return p * A; }",
               "vs_2_0");
    ASSERT_EQ(c.result, D3D_OK);
    const std::vector<DWORD> good(c.Words(), c.Words() + c.code->GetBufferSize() / 4);
    std::vector<uint8_t> payload;
    namespace s = detail::shader;
    // ReadConstantBlock pulls the constant table bytes out of the code words, and
    // ParseConstantTable decodes them into a version and a list of constants.
    ASSERT_TRUE(s::ReadConstantBlock(good.data(), good.size(), payload));
    DWORD version = 0;
    std::vector<s::ConstantInfo> constants;
    ASSERT_TRUE(s::ParseConstantTable(payload, version, constants));

    // Every truncation of the code and every single-word corruption of the
    // table is either read in range or refused.
    for (size_t n = 0; n < good.size(); ++n)
        s::ReadConstantBlock(good.data(), n, payload);
    // Each 4-byte slot of the table is overwritten in turn with zero, a small value, the 16-bit
    // maximum, the largest signed value, all ones and the table size, which hit offsets and counts
    // at their edges. The results are ignored, because the parser only has to stay inside the
    // buffer.
    for (size_t at = 0; at + 4 <= payload.size(); at += 4)
        for (uint32_t value : {0u, 3u, 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, uint32_t(payload.size())})
        {
            std::vector<uint8_t> bad = payload;
            std::memcpy(&bad[at], &value, 4);
            s::ParseConstantTable(bad, version, constants);
        }
    // A table whose strings lose their ends is refused.
    std::vector<uint8_t> cut(payload.begin(), payload.end() - 8);
    EXPECT_FALSE(s::ParseConstantTable(cut, version, constants));

    // A version token and an end token with nothing between them: code without a constant block,
    // so the table request fails and leaves the output null.
    const DWORD noTable[] = {D3DVS_VERSION(2, 0), D3DSIO_END};
    ID3DXConstantTable* table = nullptr;
    EXPECT_EQ(D3DXGetShaderConstantTable(noTable, &table), D3DXERR_INVALIDDATA);
    EXPECT_EQ(table, nullptr);
    // The first word is no version token, so the size comes back as 0 and the table lookup fails.
    const DWORD notCode[] = {0x12345678, D3DSIO_END};
    EXPECT_EQ(D3DXGetShaderConstantTable(notCode, &table), D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXGetShaderSize(notCode), 0u);
    UINT count = 0;
    EXPECT_EQ(D3DXGetShaderInputSemantics(noTable, nullptr, &count), D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXGetShaderVersion(nullptr), 0u);
}

TEST_F(D3DXShaderTest, AssemblerReadsTheVersionAndInputDeclarations)
{
    struct Case
    {
        const char* source;
        DWORD version;
    };
    // Accepted version lines use underscores or dots, may follow ';' or '//' comment lines and may
    // come from a macro. The failing cases are an unknown version, a usage index too large for any
    // integer, a program without a version line and an empty program.
    const Case cases[] = {
        {"; a comment\nvs_2_0\ndcl_position v0\ndcl_texcoord1 v1\nmov oPos, v0\n",
         D3DVS_VERSION(2, 0)},
        {"// comment\nvs.1.1\nmov oPos, v0", D3DVS_VERSION(1, 1)},
        {"ps_1_4\ntexld r0, t0\n", D3DPS_VERSION(1, 4)},
        {"ps.2.0\ndcl t0\n", D3DPS_VERSION(2, 0)},
        {"ps_3_0\n", D3DPS_VERSION(3, 0)},
        {"#define VERSION vs_3_0\nVERSION\n", D3DVS_VERSION(3, 0)},
        {"vs_4_0\n", 0},
        {"vs_2_0\ndcl_texcoord99999999999999999999 v0\n", 0},
        {"mov r0, r1\n", 0},
        {"", 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.source);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXAssembleShader(k.source, UINT(std::strlen(k.source)), nullptr,
                                              nullptr, 0, &code, &errors);
        // Version 0 marks a case that must fail with E_FAIL and still deliver a message buffer.
        if (k.version == 0)
        {
            EXPECT_EQ(hr, E_FAIL);
            ASSERT_NE(errors, nullptr);
            errors->Release();
            continue;
        }
        ASSERT_EQ(hr, D3D_OK);
        const auto* words = static_cast<const DWORD*>(code->GetBufferPointer());
        EXPECT_EQ(D3DXGetShaderVersion(words), k.version);
        ID3DXConstantTable* table = nullptr;
        // Assembled code carries no constant table, so asking for one fails.
        EXPECT_EQ(D3DXGetShaderConstantTable(words, &table), D3DXERR_INVALIDDATA);
        code->Release();
    }
    const char* source = "vs_2_0\ndcl_position v0\ndcl_texcoord1 v1\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(
        D3DXAssembleShader(source, UINT(std::strlen(source)), nullptr, nullptr, 0, &code, nullptr),
        D3D_OK);
    // Two slots for the two dcl lines; dcl_texcoord1 reads as TEXCOORD usage with index 1.
    D3DXSEMANTIC inputs[2];
    UINT count = 2;
    ASSERT_EQ(D3DXGetShaderInputSemantics(static_cast<const DWORD*>(code->GetBufferPointer()),
                                          inputs, &count),
              D3D_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(inputs[1].Usage, UINT(D3DDECLUSAGE_TEXCOORD));
    EXPECT_EQ(inputs[1].UsageIndex, 1u);
    code->Release();
}

TEST_F(D3DXShaderTest, BuffersAndInjectedFailure)
{
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(12, &buffer), D3D_OK);
    EXPECT_EQ(buffer->GetBufferSize(), 12u);
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetBufferPointer());
    // A new buffer is zero-filled.
    EXPECT_EQ(std::count(bytes, bytes + 12, 0), 12);
    // AddRef takes the count to 2, so the two Releases return 1 and then 0, which frees the
    // buffer.
    buffer->AddRef();
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 0u);
    // The next D3DXCreateBuffer is made to fail with E_OUTOFMEMORY. It must also write null to the
    // output, which still held the freed pointer.
    win32::test::FailNext("D3DXCreateBuffer", DWORD(E_OUTOFMEMORY));
    EXPECT_EQ(D3DXCreateBuffer(12, &buffer), E_OUTOFMEMORY);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(D3DXShaderTest, ProfilesFollowTheCapsAndTheDeviceTakesTheCode)
{
    struct Case
    {
        D3DCAPS9 caps;
        const char* vertex;
        const char* pixel;
    };
    // Each caps set maps to the vertex and pixel profiles a device with those caps reports;
    // fixed-function caps give null for both.
    const Case cases[] = {
        {test::StandardCaps(), "vs_3_0", "ps_3_0"},
        {test::ShaderModel2ACaps(), "vs_2_a", "ps_2_a"},
        {test::ShaderModel2Caps(), "vs_2_0", "ps_2_0"},
        {test::ShaderModel1Caps(), "vs_1_1", "ps_1_4"},
        {test::FixedFunctionCaps(), nullptr, nullptr},
    };
    // A null device gives a null profile.
    EXPECT_EQ(D3DXGetVertexShaderProfile(nullptr), nullptr);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.vertex ? k.vertex : "none");
        // Each case builds a device over a single adapter that carries the case's caps.
        vytest::D3D9LeakCheck leaks;
        test::AdapterConfig adapter = test::StandardAdapter();
        adapter.caps = k.caps;
        test::SetAdapters({adapter});
        IDirect3DDevice9* device = vytest::CreateTestDevice();
        ASSERT_NE(device, nullptr);
        const char* vs = D3DXGetVertexShaderProfile(device);
        const char* ps = D3DXGetPixelShaderProfile(device);
        EXPECT_STREQ(vs, k.vertex);
        EXPECT_STREQ(ps, k.pixel);
        // The vs_1_1 case skips this part. The other cases compile a pass-through vertex shader
        // and pixel shader for the device's own profiles and create them on the device.
        if (vs && std::string(vs) != "vs_1_1")
        {
            // Code compiled for the device's own profile is code it accepts.
            Compiled v("float4 Main(float4 p : POSITION) : POSITION { return p; }", vs);
            Compiled p("float4 Main(float4 c : COLOR0) : COLOR { return c; }", ps);
            ASSERT_EQ(v.result, D3D_OK) << v.Errors();
            ASSERT_EQ(p.result, D3D_OK) << p.Errors();
            IDirect3DVertexShader9* vertex = nullptr;
            IDirect3DPixelShader9* pixel = nullptr;
            EXPECT_EQ(device->CreateVertexShader(v.Words(), &vertex), D3D_OK);
            EXPECT_EQ(device->CreatePixelShader(p.Words(), &pixel), D3D_OK);
            if (vertex)
                vertex->Release();
            if (pixel)
                pixel->Release();
            // A device whose pixel profile is lower than ps_3_0 must refuse ps_3_0 code. On a
            // ps_3_0 device the compile still runs, but the check is skipped.
            Compiled newer("float4 Main(float4 c : COLOR0) : COLOR { return c; }", "ps_3_0");
            if (std::string(ps) != "ps_3_0")
            {
                EXPECT_EQ(device->CreatePixelShader(newer.Words(), &pixel), D3DERR_INVALIDCALL);
            }
        }
        device->Release();
    }
    // Restores the default adapters for later tests.
    test::ResetAdapters();
}
