// Compiled programs draw through their source (the stand-in compiler's byte
// code carries it, with every constant in the register the constant table
// gives it); assembled ones are refused.
// Pictures are checked against values computed here; every test runs under
// the validation layer and fails on any message of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/d3d9/d3d9_draw.h"
#include "sdk/d3d9/d3dx/d3dx9shader.h"
#include "tests/sdk/d3d9/d3dx/ShaderTexts.h"
#include "tests/support/D3D9DrawFixture.h"

using namespace d3d9;

namespace
{

constexpr UINT kSize = 16;

struct Vertex
{
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};

class ProgramDrawTest : public vytest::D3D9DrawFixture<kSize>
{
protected:
    void SetUp() override
    {
        D3D9DrawFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
            {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        device->SetVertexDeclaration(declaration);
        test::ResetStats();
    }

    void TearDown() override
    {
        if (device)
        {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
            for (DWORD s = 0; s < 16; ++s)
                device->SetTexture(s, nullptr);
        }
        for (win32::IUnknown* o : owned)
            o->Release();
        if (declaration)
            declaration->Release();
        D3D9DrawFixture::TearDown();
    }

    // Compiled byte code of `source` at `entry` (null on failure, reported).
    ID3DXBuffer* Compile(const char* source, const char* entry, const char* profile,
                         ID3DXConstantTable** table = nullptr)
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCompileShader(source, UINT(std::strlen(source)), nullptr, nullptr,
                                             entry, profile, 0, &code, &errors, table);
        EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer())
                                         : "");
        if (errors)
            errors->Release();
        if (code)
            owned.push_back(code);
        if (table && *table)
            owned.push_back(*table);
        return code;
    }

    // Sets the program of the byte code (a vertex or pixel program by its
    // version token).
    void Use(ID3DXBuffer* code)
    {
        ASSERT_NE(code, nullptr);
        const auto* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        if ((tokens[0] >> 16) == 0xFFFE)
        {
            IDirect3DVertexShader9* vs = nullptr;
            ASSERT_EQ(device->CreateVertexShader(tokens, &vs), D3D_OK);
            owned.push_back(vs);
            device->SetVertexShader(vs);
        }
        else
        {
            IDirect3DPixelShader9* ps = nullptr;
            ASSERT_EQ(device->CreatePixelShader(tokens, &ps), D3D_OK);
            owned.push_back(ps);
            device->SetPixelShader(ps);
        }
    }

    // A one-texel texture of that colour.
    IDirect3DTexture9* Texel(D3DCOLOR colour)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(
            device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        *static_cast<D3DCOLOR*>(locked.pBits) = colour;
        texture->UnlockRect(0);
        owned.push_back(texture);
        return texture;
    }

    // Clears to black and draws a quad over pixels [0, 8) x [0, 8) in
    // screen units (the vertex program maps them, or they are taken as
    // clip space by a fixed-function pass with identity matrices).
    void DrawQuad(D3DCOLOR colour = 0xFFFFFFFF)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        const Vertex quad[4] = {{0, 0, 0.5f, colour, 0, 0},
                                {8, 0, 0.5f, colour, 1, 0},
                                {0, 8, 0.5f, colour, 0, 1},
                                {8, 8, 0.5f, colour, 1, 1}};
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // Expects the pixel to be the colour (components in 0..1) within a step.
    void ExpectNear(UINT x, UINT y, const double (&want)[4], const char* what)
    {
        const D3DCOLOR got = Pixel(x, y);
        const int shifts[4] = {16, 8, 0, 24};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(double((got >> shifts[i]) & 0xFF), want[i] * 255, 1.0)
                << what << ": component "
                << "rgba"[i] << " of " << std::hex << got;
    }

    IDirect3DVertexDeclaration9* declaration = nullptr;
    std::vector<win32::IUnknown*> owned;
};

// Maps x, y in [0, 16] onto the screen: the rows of the matrix as the
// program reads them (its registers are the matrix's columns).
const float kScreen[4][4] = {
    {2.0f / kSize, 0, 0, -1}, {0, -2.0f / kSize, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};

const char* const kProgram = R"(
float4x4 WorldViewProj;
float4 Unused;
float4 Tint;
int Steps;
bool Invert;
sampler2D Base;
struct VertexOut { float4 position : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
VertexOut VMain(float3 position : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0)
{
    VertexOut o;
    o.position = mul(float4(position, 1.0), WorldViewProj);
    o.colour = colour;
    o.uv = uv;
    return o;
}
float4 PMain(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(Base, uv) * colour * Tint * Steps;
    if (Invert)
        c.rgb = 1.0 - c.rgb;
    return c;
}
)";

UINT RegisterOf(ID3DXConstantTable* table, const char* name)
{
    D3DXCONSTANT_DESC desc;
    UINT count = 1;
    EXPECT_EQ(table->GetConstantDesc(name, &desc, &count), D3D_OK) << name;
    return desc.RegisterIndex;
}

TEST_F(ProgramDrawTest, CompiledProgramsReadTheirConstantsFromTheTableRegisters)
{
    ID3DXConstantTable* vsTable = nullptr;
    ID3DXConstantTable* psTable = nullptr;
    Use(Compile(kProgram, "VMain", "vs_2_0", &vsTable));
    Use(Compile(kProgram, "PMain", "ps_2_0", &psTable));
    ASSERT_TRUE(vsTable && psTable);
    device->SetVertexShaderConstantF(RegisterOf(vsTable, "WorldViewProj"), &kScreen[0][0], 4);
    const float tint[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    device->SetPixelShaderConstantF(RegisterOf(psTable, "Tint"), tint, 1);
    const int steps[4] = {2, 0, 0, 0};
    device->SetPixelShaderConstantI(RegisterOf(psTable, "Steps"), steps, 1);
    const BOOL invert = 1;
    device->SetPixelShaderConstantB(RegisterOf(psTable, "Invert"), &invert, 1);
    device->SetTexture(psTable->GetSamplerIndex("Base"), Texel(0xFF808080));
    DrawQuad(0xFF40C0FF);
    EXPECT_EQ(test::Stats().drawsRefused, 0u);
    // texel 0.502 x colour x tint x 2, inverted.
    const double texel = 128.0 / 255.0;
    const double want[4] = {1 - std::min(1.0, texel * (0x40 / 255.0) * 0.5 * 2),
                            1 - std::min(1.0, texel * (0xC0 / 255.0) * 1.0 * 2),
                            1 - std::min(1.0, texel * (0xFF / 255.0) * 0.25 * 2), 1.0};
    ExpectNear(3, 3, want, "inside");
    EXPECT_EQ(Pixel(12, 12), 0xFF000000u);
}

TEST_F(ProgramDrawTest, EveryProgramTheCompilerAcceptsTranslates)
{
    // Each with the fixed-function half for the other stage, drawn once:
    // no refusal and no layer message (interfaces, blocks and samplers fit).
    for (const d3dxtest::ShaderText& text : d3dxtest::ShaderTexts())
    {
        if (!text.accepted)
            continue;
        SCOPED_TRACE(text.name);
        ID3DXBuffer* code = Compile(text.source, "Main", text.profile);
        ASSERT_NE(code, nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        Use(code);
        DrawQuad();
        EXPECT_EQ(test::Stats().drawsRefused, 0u);
        const std::vector<std::string> messages = test::TakeValidationMessages();
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
}

const char* const kFlat = R"(
float4x4 WorldViewProj;
float FogFactor;
float4 Colour;
struct VertexOut { float4 position : POSITION; float fog : FOG; };
VertexOut VMain(float3 position : POSITION)
{
    VertexOut o;
    o.position = mul(float4(position, 1.0), WorldViewProj);
    o.fog = FogFactor;
    return o;
}
float4 PMain() : COLOR0
{
    return Colour;
}
)";

TEST_F(ProgramDrawTest, PixelProgramsAreAlphaTestedAndFoggedBelowModelThree)
{
    ID3DXConstantTable* vsTable = nullptr;
    ID3DXConstantTable* psTable = nullptr;
    Use(Compile(kFlat, "VMain", "vs_2_0", &vsTable));
    ID3DXBuffer* model2 = Compile(kFlat, "PMain", "ps_2_0", &psTable);
    ID3DXBuffer* model3 = Compile(kFlat, "PMain", "ps_3_0");
    ASSERT_TRUE(vsTable && psTable && model2 && model3);
    device->SetVertexShaderConstantF(RegisterOf(vsTable, "WorldViewProj"), &kScreen[0][0], 4);
    const UINT colour = RegisterOf(psTable, "Colour");
    Use(model2);

    // Alpha test: the program's alpha (as the target keeps it, in 255ths)
    // against the reference 0x80.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func)
        for (int alpha : {0x7F, 0x80, 0x81})
        {
            device->SetRenderState(D3DRS_ALPHAFUNC, func);
            const float c[4] = {1, 0.5f, 0.25f, float(alpha) / 255.0f};
            device->SetPixelShaderConstantF(colour, c, 1);
            DrawQuad();
            const bool pass[9] = {
                false,         false,         alpha<0x80, alpha == 0x80, alpha <= 0x80, alpha> 0x80,
                alpha != 0x80, alpha >= 0x80, true};
            EXPECT_EQ(Pixel(3, 3) != 0xFF000000u, pass[func])
                << "function " << func << ", alpha " << alpha;
        }
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);

    // Fog: the vertex program's factor, or the table's of the eye depth
    // (here w = 1), blends towards the fog colour; a model 3 program fogs
    // itself, so nothing is added to it.
    const float green[4] = {0, 1, 0, 1};
    device->SetPixelShaderConstantF(colour, green, 1);
    const float factor[4] = {0.25f, 0, 0, 0};
    device->SetVertexShaderConstantF(RegisterOf(vsTable, "FogFactor"), factor, 1);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    const float start = 0, end = 4, density = 0.5f;
    device->SetRenderState(D3DRS_FOGSTART, *reinterpret_cast<const DWORD*>(&start));
    device->SetRenderState(D3DRS_FOGEND, *reinterpret_cast<const DWORD*>(&end));
    device->SetRenderState(D3DRS_FOGDENSITY, *reinterpret_cast<const DWORD*>(&density));
    struct Case
    {
        DWORD table;
        ID3DXBuffer* program;
        double factor;
    } cases[] = {{D3DFOG_NONE, model2, 0.25},
                 {D3DFOG_LINEAR, model2, (4.0 - 1.0) / 4.0},
                 {D3DFOG_EXP, model2, std::exp(-0.5)},
                 {D3DFOG_EXP2, model2, std::exp(-0.25)},
                 {D3DFOG_LINEAR, model3, 1.0}};
    for (const Case& k : cases)
    {
        device->SetRenderState(D3DRS_FOGTABLEMODE, k.table);
        Use(k.program);
        DrawQuad();
        const double want[4] = {0, k.factor, 1 - k.factor, 1};
        ExpectNear(3, 3, want, k.program == model3 ? "model 3" : "model 2");
    }
    EXPECT_EQ(test::Stats().drawsRefused, 0u);
}

TEST_F(ProgramDrawTest, ProgramsWithoutATranslationDrawNothingAndAreCounted)
{
    // An assembled program (its byte code has no source block) and compiled
    // byte code whose source block claims more than it holds.
    ID3DXBuffer* assembled = nullptr;
    const char* text = "ps_2_0\nmov oC0, c0\n";
    ASSERT_EQ(
        D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &assembled, nullptr),
        D3D_OK);
    owned.push_back(assembled);
    ID3DXBuffer* compiled = Compile(kProgram, "PMain", "ps_2_0");
    ASSERT_NE(compiled, nullptr);
    const auto* begin = static_cast<const DWORD*>(compiled->GetBufferPointer());
    std::vector<DWORD> damaged(begin, begin + compiled->GetBufferSize() / 4);
    // The source block (tag "HLSL") gets an entry point longer than itself.
    const DWORD tag = 'H' | 'L' << 8 | 'S' << 16 | DWORD('L') << 24;
    bool found = false;
    for (size_t i = 1; i + 2 < damaged.size() && (damaged[i] & 0xFFFF) == D3DSIO_COMMENT;
         i += 1 + (damaged[i] >> 16))
        if (damaged[i + 1] == tag)
        {
            damaged[i + 2] = 0x7FFFFFFF;
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    const DWORD* programs[2] = {static_cast<const DWORD*>(assembled->GetBufferPointer()),
                                damaged.data()};
    for (const DWORD* tokens : programs)
    {
        IDirect3DPixelShader9* ps = nullptr;
        ASSERT_EQ(device->CreatePixelShader(tokens, &ps), D3D_OK);
        owned.push_back(ps);
        device->SetPixelShader(ps);
        test::ResetStats();
        DrawQuad();
        EXPECT_EQ(test::Stats().drawsRefused, 1u);
        EXPECT_EQ(Pixel(3, 3), 0xFF000000u);
    }
}

} // namespace
