/*
 * Builds one shared table of HLSL test programs, each paired with the verdict a compiler must
 * reach on it: its stage, its profile, whether it compiles with entry point Main, and the sorted
 * names of the uniforms it really uses. Accepted texts probe what counts as live. Globals read
 * only by uncalled functions, by the unselected preprocessor branch or by the overload that is not
 * chosen are left out, and const and static globals are not uniforms. A global read under if
 * (false) and a uniform parameter of Main are kept. Rejected texts each carry one error, such as a
 * three-component float4 constructor, an undeclared name, a duplicate global or a function called
 * before its declaration, and list no live names. The drawing test and the comparison test both
 * read this table, so an edit changes the expectations of both.
 */
#include "tests/sdk/d3d9/d3dx/ShaderTexts.h"

namespace d3dxtest
{

// Returns the table by const reference, so callers iterate one shared vector rather than copies,
// and the order of entries is the order in which loops over it report failures. Each live list
// must stay in ascending byte order, because callers sort their own findings and compare whole
// vectors. In BonesRowMajorAndUniformParameter the list reads Bones, R, U, even though the
// declarations come in the order R, Bones, U.
const std::vector<ShaderText>& ShaderTexts()
{
    // A function-local static is built on the first call and kept until the program exits, and
    // C++11 makes that first initialisation happen once even if several threads call at the same
    // time. The name, stage, profile and source fields point at string literals, which also live
    // for the whole program, so the stored pointers stay valid. In
    // BonesRowMajorAndUniformParameter, U is a uniform parameter rather than a global; a compiler
    // may name it with a leading '$', which the comparison strips before matching this list.
    static const std::vector<ShaderText> texts = {
        {"TransformSkipsUnusedGlobal",
         "vert",
         "vs_2_0",
         true,
         {"ViewProj", "World"},
         R"(float4x4 World;
float4x4 ViewProj;
float4 Unused;
struct VIn { float4 pos : POSITION; float2 uv : TEXCOORD0; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut Main(VIn i)
{
    VOut o;
    o.pos = mul(mul(i.pos, World), ViewProj);
    o.uv = i.uv;
    return o;
}
)"},
        {"HelperChainAndDeadFunction",
         "vert",
         "vs_2_0",
         true,
         {"DeadInLive", "Far", "Near"},
         R"(float4 Near;
float4 Far;
float4 OnlyInDeadFunction;
float4 DeadInLive;
float4 Inner(float4 p) { return p * Far; }
float4 Outer(float4 p) { return Inner(p) + Near; }
float4 NeverCalled(float4 p) { return p * OnlyInDeadFunction; }
float4 Main(float4 p : POSITION) : POSITION
{
    float4 r = Outer(p);
    if (false)
        r = DeadInLive;
    return r;
}
)"},
        {"PixelSetsOfEveryKind",
         "frag",
         "ps_3_0",
         true,
         {"Base", "Col", "Count", "Env", "M3", "UseIt"},
         R"(sampler2D Base;
samplerCUBE Env;
sampler2D NotSampled;
float4 Col[4];
bool UseIt;
int Count;
float3x3 M3;
float4 Main(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(Base, uv) * Col[2];
    if (UseIt)
        c += texCUBE(Env, float3(uv, 1));
    c.xyz = mul(c.xyz, M3);
    return c * Count;
}
)"},
        {"ConstAndStaticAreNotUniforms",
         "vert",
         "vs_2_0",
         true,
         {"Plain", "Scale"},
         R"(const float4 K = float4(1, 2, 3, 4);
static float4 S = float4(1, 2, 3, 4);
float4 Plain = {1, 2, 3, 4};
float4 Scale;
float4 Main(float4 p : POSITION) : POSITION
{
    return p * Scale + K + S + Plain;
}
)"},
        {"BonesRowMajorAndUniformParameter",
         "vert",
         "vs_2_0",
         true,
         {"Bones", "R", "U"},
         R"(row_major float4x3 R;
float4x3 Bones[20];
float4 Main(float4 p : POSITION, uniform float4 U, int4 idx : BLENDINDICES) : POSITION
{
    float4 a = float4(0.5, 0.5, 0.5, 0.5);
    float3 b = mul(p, Bones[idx.x]);
    return a + U + float4(b, 1) + float4(mul(p, R), 0);
}
)"},
        {"MacrosPickTheConstant",
         "frag",
         "ps_2_0",
         true,
         {"Tint"},
         R"(#define USE_TINT 1
#define SCALE(x) ((x) * 2.0)
float4 Tint;
float4 Other;
float4 Main(float2 uv : TEXCOORD0) : COLOR
{
#if defined(USE_TINT) && USE_TINT > 0
    return SCALE(Tint);
#else
    return Other;
#endif
}
)"},
        {"LineDirectiveProjectionAndDiscard",
         "frag",
         "ps_2_0",
         true,
         {"Map", "Ref"},
         R"(#line 2 "generated.hlsl"
sampler2D Map;
float Ref;
float4 Main(float4 proj : TEXCOORD0) : COLOR
{
    float4 c = tex2Dproj(Map, proj);
    if (c.a < Ref)
        discard;
    clip(c.a - 0.5);
    return c;
}
)"},
        {"LoopsAndDeclaratorLists",
         "vert",
         "vs_3_0",
         true,
         {"Lights"},
         R"(float4 Lights[4];
float4 Main(float4 p : POSITION, float3 n : NORMAL) : POSITION
{
    float4 sum = 0, extra = 1;
    for (int i = 0; i < 4; i++)
    {
        float d = saturate(dot(n, Lights[i].xyz));
        sum += d * extra;
    }
    return p + sum;
}
)"},
        {"OverloadChosenByArguments",
         "vert",
         "vs_2_0",
         true,
         {"A"},
         R"(float4 A;
float4 B;
float4 Pick(float4 v) { return v * A; }
float4 Pick(float3 v) { return float4(v, 1) * B; }
float4 Main(float4 p : POSITION) : POSITION
{
    return Pick(p);
}
)"},
        {"StaticInitialiserReadsUniform",
         "vert",
         "vs_2_0",
         true,
         {"Base"},
         R"(float4 Base;
static const float4 Twice = float4(2, 2, 2, 2);
float4 Main(float4 p : POSITION) : POSITION
{
    return p * Base * Twice;
}
)"},
        {"CastsSwizzlesAndIntrinsics",
         "frag",
         "ps_2_0",
         true,
         {"Fog", "Light"},
         R"(float4 Light;
float3 Fog;
float4 Main(float3 n : TEXCOORD0, float4 c : COLOR0) : COLOR
{
    float3 l = normalize((float3)Light);
    float k = pow(saturate(dot(normalize(n), l)), 8.0);
    float4 r = float4(lerp(c.rgb, Fog, k), c.a);
    r.xy = r.yx;
    return r;
}
)"},
        {"ConstructorMissingAComponent",
         "frag",
         "ps_2_0",
         false,
         {},
         R"(float4 Main() : COLOR
{
    return float4(0.0, 0.0, 0.0);
}
)"},
        {"ConstructorWithTooMuch",
         "frag",
         "ps_2_0",
         false,
         {},
         R"(float4 Main(float4 c : COLOR0) : COLOR
{
    return float4(c, 1.0);
}
)"},
        {"UndeclaredVariable",
         "frag",
         "ps_2_0",
         false,
         {},
         R"(float4 Main() : COLOR
{
    return Foo;
}
)"},
        {"UndeclaredFunction",
         "frag",
         "ps_2_0",
         false,
         {},
         R"(float4 Main(float4 c : COLOR0) : COLOR
{
    return Brighten(c);
}
)"},
        {"LocalOutOfScope",
         "frag",
         "ps_2_0",
         false,
         {},
         R"(float4 Main(float4 c : COLOR0) : COLOR
{
    {
        float4 inner = c;
    }
    return inner;
}
)"},
        {"UnbalancedBraces",
         "vert",
         "vs_2_0",
         false,
         {},
         R"(float4 Main(float4 p : POSITION) : POSITION
{
    if (p.x > 0)
    {
        p.x = 0;
    return p;
}
)"},
        {"UnknownType",
         "vert",
         "vs_2_0",
         false,
         {},
         R"(flaot4 Scale;
float4 Main(float4 p : POSITION) : POSITION
{
    return p;
}
)"},
        {"DuplicateGlobal",
         "vert",
         "vs_2_0",
         false,
         {},
         R"(float4 Scale;
float3 Scale;
float4 Main(float4 p : POSITION) : POSITION
{
    return p;
}
)"},
        {"MissingEntryPoint",
         "vert",
         "vs_2_0",
         false,
         {},
         R"(float4 NotMain(float4 p : POSITION) : POSITION
{
    return p;
}
)"},
        {"LocalDeclaredTwice",
         "vert",
         "vs_2_0",
         false,
         {},
         R"(float4 Main(float4 p : POSITION) : POSITION
{
    float4 a = p;
    float4 a = p * 2;
    return a;
}
)"},
        {"UseBeforeDeclaration",
         "vert",
         "vs_2_0",
         false,
         {},
         R"(float4 Main(float4 p : POSITION) : POSITION
{
    return Later(p);
}
float4 Later(float4 p) { return p; }
)"},
        // The programs of the engine's shader-program and constant-map tests.
        {"ProgramColorWorldSkin",
         "vert",
         "vs_2_0",
         true,
         {"Color", "Skin", "World"},
         R"(float4 Color;
float4x4 World;
float4x3 Skin;
float4 Main(float4 p : POSITION) : POSITION
{ return p + Color + World[0] + Skin[0].xyzz; }
)"},
        {"ProgramPaddedColor",
         "vert",
         "vs_2_0",
         true,
         {"Color", "Pad"},
         R"(float4 Pad[3];
float4 Color;
float4 Main(float4 p : POSITION) : POSITION
{ return p + Pad[0] + Color; }
)"},
        {"ProgramTint",
         "frag",
         "ps_2_0",
         true,
         {"Tint"},
         R"(float4 Tint;
float4 Main() : COLOR { return Tint; }
)"},
        {"ProgramSkinnedWithLights",
         "vert",
         "vs_2_0",
         true,
         {"Bones", "LightA", "LightB", "WVP"},
         R"(float4x4 WVP;
float4x3 Bones[4];
float4 LightA;
float4 LightB;
float4 UseBone(float4x3 v) { return v[0].xyzz; }
float4 Main(float4 p : POSITION) : POSITION
{ return p + WVP[0] + UseBone(Bones[1]) + LightA + LightB; }
)"},
        {"ProgramUnknownName",
         "vert",
         "vs_2_0",
         false,
         {},
         R"(float4 Main() : POSITION { return Nope; }
)"},
    };
    // Within a run this refers to the same vector on every call, so two calls iterate identical
    // entries in identical order.
    return texts;
}

} // namespace d3dxtest
