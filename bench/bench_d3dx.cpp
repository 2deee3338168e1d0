// Cost of compiling a generated 300-line shader program with the D3DX
// stand-in (preprocessing, scan, body checks, live constants, registers and
// byte code with its constant table), and of a constant look-up by name.
#include <benchmark/benchmark.h>

#include <string>

#include "sdk/d3d9/d3dx/d3dx9shader.h"

namespace
{

// A vertex program of about 300 lines (the benchmark reports the count): lights, skinning, fog and helpers.
std::string Program()
{
    // The two defines size the uniform arrays below, so Bones is 30 float4x3 registers and
    // LightPos and LightColor are 8 entries each.
    std::string s = "#define LIGHTS 8\n#define BONES 30\n";
    s += "float4x4 WorldViewProj;\nfloat4x4 World;\nfloat4x3 Bones[BONES];\n";
    s += "float4 LightPos[LIGHTS];\nfloat4 LightColor[LIGHTS];\nfloat4 FogParams;\n";
    s += "struct VIn\n{\n    float4 pos : POSITION;\n    float3 normal : NORMAL;\n"
         "    float4 weights : BLENDWEIGHT;\n    int4 indices : BLENDINDICES;\n"
         "    float2 uv : TEXCOORD0;\n};\n";
    s += "struct VOut\n{\n    float4 pos : POSITION;\n    float4 color : COLOR0;\n"
         "    float2 uv : TEXCOORD0;\n    float fog : FOG;\n};\n";
    // Each of the 15 passes adds one global named Unused and one helper function; no generated
    // function reads the Unused globals, which gives the live-constant pass something to drop.
    for (int f = 0; f < 15; ++f)
    {
        const std::string n = std::to_string(f);
        s += "float4 Unused" + n + ";\n";
        s += "float3 Helper" + n + "(float3 v, float4 l)\n{\n";
        s += "    float3 d = l.xyz - v;\n    float k = saturate(dot(normalize(d), v));\n";
        // The loop index is spliced in as a literal, so for f = 3 the line ends in "3.0)" and no
        // two helpers have the same body.
        s += "    float3 r = d * k + float3(0.5, 0.25, " + n + ".0);\n";
        s += "    if (k > 0.5)\n    {\n        r = r * 2.0;\n    }\n";
        s += "    for (int i = 0; i < 2; i++)\n    {\n        r += lerp(r, d, 0.5);\n    }\n";
        s += "    return r;\n}\n";
    }
    s += "float3 Skin(VIn i)\n{\n    float3 p = 0;\n";
    for (int b = 0; b < 4; ++b)
        s += "    p += mul(i.pos, Bones[i.indices[" + std::to_string(b) + "]]) * i.weights[" +
             std::to_string(b) + "];\n";
    s += "    return p;\n}\n";
    s += "VOut Main(VIn i)\n{\n    VOut o;\n    float3 p = Skin(i);\n"
         "    o.pos = mul(float4(p, 1), WorldViewProj);\n    float3 n = mul(i.normal, "
         "(float3x3)World);\n    float4 c = 0;\n";
    // Main calls every helper once, and f % 8 keeps the light index inside the 8-entry arrays: f =
    // 9 reads LightPos[1] and LightColor[1].
    for (int f = 0; f < 15; ++f)
        s += "    c.xyz += Helper" + std::to_string(f) + "(n, LightPos[" + std::to_string(f % 8) +
             "]) * LightColor[" + std::to_string(f % 8) + "].xyz;\n";
    s += "    o.color = c;\n    o.uv = i.uv;\n    o.fog = saturate((FogParams.y - o.pos.z) * "
         "FogParams.z);\n    return o;\n}\n";
    return s;
}

void BM_CompileProgram(benchmark::State& state)
{
    const std::string source = Program();
    int lines = 0;
    // The generated text ends with a newline, so counting '\n' gives the number of lines.
    for (char c : source)
        lines += c == '\n';
    for (auto _ : state)
    {
        d3d9::ID3DXBuffer* code = nullptr;
        d3d9::ID3DXConstantTable* table = nullptr;
        // There are no defines, no include handler and no error buffer; the entry point and
        // profile match the generated Main.
        const d3d9::HRESULT hr =
            d3d9::D3DXCompileShader(source.data(), d3d9::UINT(source.size()), nullptr, nullptr,
                                    "Main", "vs_2_0", 0, &code, nullptr, &table);
        if (hr != d3d9::D3D_OK)
        {
            // Breaking here skips the Release calls below, since code and table are not known to
            // be set on failure.
            state.SkipWithError("the program did not compile");
            break;
        }
        code->Release();
        table->Release();
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_CompileProgram)->Unit(benchmark::kMicrosecond);

void BM_ConstantByName(benchmark::State& state)
{
    const std::string source = Program();
    d3d9::ID3DXBuffer* code = nullptr;
    d3d9::ID3DXConstantTable* table = nullptr;
    // The program is compiled once outside the timed loop, so only the look-up is measured; the
    // result is not checked.
    d3d9::D3DXCompileShader(source.data(), d3d9::UINT(source.size()), nullptr, nullptr, "Main",
                            "vs_2_0", 0, &code, nullptr, &table);
    for (auto _ : state)
        benchmark::DoNotOptimize(table->GetConstantByName(nullptr, "FogParams"));
    code->Release();
    table->Release();
}
BENCHMARK(BM_ConstantByName);

} // namespace

BENCHMARK_MAIN();
