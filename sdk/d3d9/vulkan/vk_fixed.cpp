// GLSL of the fixed-function pipeline for one key.  The equations are the
// ones the runtime documents for vertex lighting, fog and the texture stages;
// every stage result is saturated as the fixed-function hardware does.
#include "sdk/d3d9/vulkan/vk_fixed.h"

#include <cstdarg>
#include <cstdio>

namespace d3d9::vk
{
namespace
{

// The members of this block follow FixedVertexBlock in order and size, with the struct and its
// FixedLight elements made only of vec4 and mat4 arrays, so std140 adds no padding and the CPU
// struct can be copied in as raw bytes. Reordering or resizing either side shifts every later
// member. Light must be declared before this text is emitted.
const char* const kVertexBlock = R"(layout(set = 0, binding = 0, std140) uniform VertexBlock {
    mat4 worldView;
    mat4 projection;
    mat4 normalMatrix;
    mat4 textureMatrix[8];
    vec4 materialDiffuse, materialAmbient, materialSpecular, materialEmissive;
    vec4 globalAmbient;
    vec4 misc;
    vec4 point;
    vec4 pointScale;
    vec4 viewport;
    Light lights[8];
    vec4 clipPlanes[6];
} u;
)";

// Uses the same layout rule at binding 1 for FixedPixelBlock. Both blocks are named u, which works
// because each generated shader includes only one of them.
const char* const kPixelBlock = R"(layout(set = 0, binding = 1, std140) uniform PixelBlock {
    vec4 textureFactor;
    vec4 stageConstant[8];
    vec4 fogColor;
    vec4 fog;
} u;
)";

// The attribute lets the compiler check the arguments of each call against its printf format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Output longer than 511 characters is cut short by vsnprintf rather than overflowing the
    // buffer.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return line;
}

// A material colour by its source: the material, or the vertex's colours.
std::string Source(uint8_t source, const char* material)
{
    // A colour source of vertex colour 1 or 2 reads the vertex's diffuse or specular input. Any
    // other value reads the named material member of the uniform block.
    if (source == D3DMCS_COLOR1)
        return "inDiffuse";
    if (source == D3DMCS_COLOR2)
        return "inSpecular";
    return std::string("u.") + material;
}

// The value of a texture-stage argument.
std::string Argument(uint8_t arg, int stage)
{
    std::string v;
    // The low four bits choose the register and the higher bits are modifiers. An unknown register
    // reads as zero.
    switch (arg & 0xF)
    {
    case D3DTA_DIFFUSE: v = "diffuse"; break;
    case D3DTA_CURRENT: v = "current"; break;
    case D3DTA_TEXTURE: v = "texel"; break;
    case D3DTA_TFACTOR: v = "u.textureFactor"; break;
    case D3DTA_SPECULAR: v = "specular"; break;
    case D3DTA_TEMP: v = "temp"; break;
    // The constant register is per stage, so its array index is the stage number.
    case D3DTA_CONSTANT: v = Format("u.stageConstant[%d]", stage); break;
    default: v = "vec4(0.0)"; break;
    }
    // The complement is applied before the alpha replicate. For example, texture with both
    // modifiers gives "(vec4(1.0) - texel).aaaa", which is 1 - texel.a in every channel.
    if (arg & D3DTA_COMPLEMENT)
        v = "(vec4(1.0) - " + v + ")";
    if (arg & D3DTA_ALPHAREPLICATE)
        v = v + ".aaaa";
    return v;
}

// The result of a texture operation on the arguments (vec4 expressions).
std::string Operation(uint8_t op, const std::string& a0, const std::string& a1,
                      const std::string& a2)
{
    // Builds an unparenthesised GLSL expression from arguments 0, 1 and 2, so the caller must wrap
    // it before swizzling. Only multiply-add and lerp read argument 0. mix(a2, a1, f) is a1·f +
    // a2·(1 − f); for example, blending by diffuse alpha 0.25 gives a quarter of arg1.
    switch (op)
    {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    // For example, with texel 0.75 and diffuse 0.5 this gives 0.75, before the caller clamps it.
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - vec4(0.5)) * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", texel.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u.textureFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - texel.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
    case D3DTOP_PREMODULATE: return a1;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        return "vec4(" + a1 + ".rgb + " + a1 + ".a * " + a2 + ".rgb, " + a1 + ".a)";
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return "vec4(" + a1 + ".rgb * " + a2 + ".rgb + vec3(" + a1 + ".a), " + a1 + ".a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return "vec4((1.0 - " + a1 + ".a) * " + a2 + ".rgb + " + a1 + ".rgb, " + a1 + ".a)";
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return "vec4((vec3(1.0) - " + a1 + ".rgb) * " + a2 + ".rgb + vec3(" + a1 + ".a), " + a1 +
               ".a)";
    case D3DTOP_DOTPRODUCT3:
        // Taking away 0.5 and scaling by 4 is the same as dotting the two 2x−1 vectors. The result
        // is written to all four channels.
        return "vec4(4.0 * dot(" + a1 + ".rgb - vec3(0.5), " + a2 + ".rgb - vec3(0.5)))";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1; // the bump-mapping operations are not translated
    }
}

// Code 2 gives a cube sampler and 3 a volume sampler. Every other non-zero code gives a 2-D
// sampler.
const char* SamplerType(uint8_t type)
{
    return type == 2 ? "samplerCube" : type == 3 ? "sampler3D" : "sampler2D";
}

} // namespace

// The vertex shader declares an input only for each element the key says the vertex has. Each
// input and output sits at its fixed location from the header, so that a translated program can
// take either side.
std::string FixedVertexSource(const FixedKey& key)
{
    std::string s = "#version 450\n"
                    "struct Light { vec4 diffuse, specular, ambient, position, direction, "
                    "attenuation, spot; };\n";
    s += kVertexBlock;
    s += Format("layout(location = %u) in vec4 inPosition;\n", kInPosition);
    if (key.hasNormal)
        s += Format("layout(location = %u) in vec3 inNormal;\n", kInNormal);
    if (key.hasPointSize)
        s += Format("layout(location = %u) in float inPointSize;\n", kInPointSize);
    if (key.hasDiffuse)
        s += Format("layout(location = %u) in vec4 inDiffuse;\n", kInDiffuse);
    if (key.hasSpecular)
        s += Format("layout(location = %u) in vec4 inSpecular;\n", kInSpecular);
    for (int i = 0; i < key.texCoordSets; ++i)
        s += Format("layout(location = %u) in vec4 inTex%d;\n", kInTexCoord0 + i, i);
    s += Format("layout(location = %u) out vec4 outDiffuse;\n", kOutDiffuse);
    s += Format("layout(location = %u) out vec4 outSpecular;\n", kOutSpecular);
    // Under a pixel program, all ten coordinate places are written because the program may read
    // any of them. Otherwise one place is written per stage. The places past stageCount are zeroed
    // further down.
    const int coords = key.programPixel ? 10 : key.stageCount;
    for (int i = 0; i < coords; ++i)
        s += Format("layout(location = %u) out vec4 outTex%d;\n", kOutTexCoord0 + i, i);
    s += Format("layout(location = %u) out vec4 outFog;\n", kOutFog);
    // clipCount is one past the highest enabled plane. For example, planes 0b101 give 3, and the
    // disabled plane 1 gets distance 1.0 so it never clips.
    int clipCount = 0;
    for (int i = 0; i < 6; ++i)
        if (key.clipPlanes & (1 << i))
            clipCount = i + 1;
    if (clipCount)
        s += Format("out gl_PerVertex { vec4 gl_Position; float gl_PointSize; float "
                    "gl_ClipDistance[%d]; };\n",
                    clipCount);
    s += "void main() {\n";
    // The normal stays zero for pretransformed vertices and vertices without a normal. Lit
    // vertices like that get only their ambient and emissive terms.
    s += "    vec4 eye;\n    vec3 normal = vec3(0.0, 0.0, 0.0);\n";
    if (key.pretransformed)
    {
        // Screen positions: back to the clip space the viewport maps onto them.
        s += "    float w = inPosition.w == 0.0 ? 1.0 : 1.0 / inPosition.w;\n"
             "    vec2 ndc = vec2((inPosition.x - u.viewport.x) / u.viewport.z * 2.0 - 1.0,\n"
             "                    1.0 - (inPosition.y - u.viewport.y) / u.viewport.w * 2.0);\n"
             "    gl_Position = vec4(ndc * w, inPosition.z * w, w);\n"
             "    eye = vec4(inPosition.xy, inPosition.z, 1.0);\n";
    }
    else
    {
        s += "    eye = u.worldView * vec4(inPosition.xyz, 1.0);\n"
             "    gl_Position = u.projection * eye;\n";
        if (key.hasNormal)
        {
            // The upper 3×3 drops the translation. Without the normalize step, normals keep
            // whatever scale the matrix has.
            s += "    normal = mat3(u.normalMatrix) * inNormal;\n";
            if (key.normalizeNormals)
                s += "    normal = normalize(normal);\n";
        }
    }
    // Vertices without colours count as white diffuse and black specular, both when unlit and as
    // the source of the fog factor.
    const char* vertexDiffuse = key.hasDiffuse ? "inDiffuse" : "vec4(1.0)";
    const char* vertexSpecular = key.hasSpecular ? "inSpecular" : "vec4(0.0)";
    if (key.lighting && !key.pretransformed)
    {
        s += "    vec3 sumDiffuse = vec3(0.0), sumSpecular = vec3(0.0), sumAmbient = vec3(0.0);\n";
        // A local viewer uses the direction from the vertex to the eye origin. Otherwise the
        // viewer direction is the constant −z.
        s += key.localViewer ? "    vec3 toViewer = normalize(-eye.xyz);\n"
                             : "    vec3 toViewer = vec3(0.0, 0.0, -1.0);\n";
        // Each light is unrolled with its own type's code. The light count and the types are part
        // of the key, so changing either builds a new shader.
        for (int i = 0; i < key.lightCount; ++i)
        {
            s += "    {\n";
            s += Format("        Light l = u.lights[%d];\n", i);
            if (key.lightTypes[i] == D3DLIGHT_DIRECTIONAL)
                s += "        vec3 L = -normalize(l.direction.xyz);\n        float att = 1.0;\n";
            else
            {
                // Attenuation is 1/(a0 + a1·d + a2·d²), and zero beyond the range in
                // attenuation.w. For example, a0 1, a2 0.01 and d 10 give 0.5.
                s += "        vec3 d = l.position.xyz - eye.xyz;\n"
                     "        float dist = length(d);\n"
                     "        vec3 L = d / dist;\n"
                     "        float att = dist > l.attenuation.w ? 0.0 : 1.0 / (l.attenuation.x "
                     "+ l.attenuation.y * dist + l.attenuation.z * dist * dist);\n";
                // rho is the cosine between the spot axis and the ray from the light. Inside the
                // inner cone the light is full, outside the outer cone it is zero, and in between
                // it is raised to the falloff. For example, spot 0.9, 0.7 with rho 0.8 and falloff
                // 1 gives 0.5.
                if (key.lightTypes[i] == D3DLIGHT_SPOT)
                    s += "        float rho = dot(-L, normalize(l.direction.xyz));\n"
                         "        att *= rho > l.spot.x ? 1.0 : rho <= l.spot.y ? 0.0 : "
                         "pow((rho - l.spot.y) / (l.spot.x - l.spot.y), l.spot.z);\n";
            }
            // The diffuse term uses the Lambert factor. The ambient part of each light is
            // attenuated but not scaled by nl.
            s += "        float nl = max(dot(normal, L), 0.0);\n"
                 "        sumDiffuse += l.diffuse.rgb * nl * att;\n"
                 "        sumAmbient += l.ambient.rgb * att;\n";
            if (key.specular)
                s += "        if (nl > 0.0) sumSpecular += l.specular.rgb * pow(max(dot(normal, "
                     "normalize(L + toViewer)), 0.0), u.misc.x) * att;\n";
            s += "    }\n";
        }
        s += "    vec4 md = " + Source(key.diffuseSource, "materialDiffuse") + ";\n";
        s += "    vec4 ma = " + Source(key.ambientSource, "materialAmbient") + ";\n";
        s += "    vec4 ms = " + Source(key.specularSource, "materialSpecular") + ";\n";
        s += "    vec4 me = " + Source(key.emissiveSource, "materialEmissive") + ";\n";
        // Diffuse is emissive + ambient × (global + light ambients) + diffuse × light sum, with
        // alpha taken from the diffuse source. Each result is clamped to 0..1.
        s += "    outDiffuse = clamp(vec4(me.rgb + ma.rgb * (u.globalAmbient.rgb + sumAmbient) + "
             "md.rgb * sumDiffuse, md.a), 0.0, 1.0);\n"
             "    outSpecular = clamp(vec4(ms.rgb * sumSpecular, ms.a), 0.0, 1.0);\n";
    }
    else
        s += Format("    outDiffuse = %s;\n    outSpecular = %s;\n", vertexDiffuse, vertexSpecular);
    // Fog: the factor of vertex fog, and the depth that table fog reads.
    s += key.rangeFog && !key.pretransformed ? "    float fogDepth = length(eye.xyz);\n"
                                             : "    float fogDepth = abs(eye.z);\n";
    // By default the fog factor is the specular alpha, which is the vertex's own fog value.
    std::string factor = Format("%s.a", vertexSpecular);
    // Vertex fog is worked out here only when table fog is off and the vertex is not
    // pretransformed. With start 10, end 110 and depth 60, the linear form gives 0.5.
    if (key.fog && key.fogTableMode == D3DFOG_NONE && !key.pretransformed)
    {
        if (key.fogVertexMode == D3DFOG_LINEAR)
            factor = "(u.misc.z - fogDepth) / (u.misc.z - u.misc.y)";
        else if (key.fogVertexMode == D3DFOG_EXP)
            factor = "exp(-u.misc.w * fogDepth)";
        else if (key.fogVertexMode == D3DFOG_EXP2)
            factor = "exp(-(u.misc.w * fogDepth) * (u.misc.w * fogDepth))";
    }
    // x carries the clamped vertex fog factor, and y carries the depth that the pixel shader's
    // table fog reads.
    s += "    outFog = vec4(clamp(" + factor + ", 0.0, 1.0), fogDepth, 0.0, 0.0);\n";
    // Texture coordinates of each stage.
    if (key.stageCount)
        s += "    vec3 reflected = reflect(normalize(eye.xyz), normal);\n";
    for (int st = 0; st < key.stageCount; ++st)
    {
        const FixedStage& stage = key.stages[st];
        std::string tc;
        switch (stage.coordGen)
        {
        // Generated coordinates are the eye-space normal, the eye-space position, or the
        // reflection vector.
        case 1: tc = "vec4(normal, 1.0)"; break;
        case 2: tc = "vec4(eye.xyz, 1.0)"; break;
        case 3: tc = "vec4(reflected, 1.0)"; break;
        case 4:
            // This is the sphere-map form. A reflection of (0, 0, 1) maps to (0.5, 0.5).
            tc = "vec4(reflected.xy / (2.0 * sqrt(reflected.x * reflected.x + reflected.y * "
                 "reflected.y + (reflected.z + 1.0) * (reflected.z + 1.0))) + vec2(0.5), 0.0, "
                 "1.0)";
            break;
        default:
            // A stage that names a coordinate set the vertex does not have reads (0, 0, 0, 1).
            if (stage.coordIndex >= key.texCoordSets)
                tc = "vec4(0.0, 0.0, 0.0, 1.0)";
            else
            {
                // A coordinate of n components reads as (c, 1, 0...) past them,
                // so that a 2-D coordinate takes the matrix's third row as its
                // translation.
                const int n = key.texCoordSize[stage.coordIndex];
                const char* fill[] = {"", "inTex%d.x, 1.0, 0.0, 0.0", "inTex%d.xy, 1.0, 0.0",
                                      "inTex%d.xyz, 1.0", "inTex%d"};
                // For example, set 1 with two components becomes "vec4(inTex1.xy, 1.0, 0.0)". A
                // size outside 1..4 is treated as 2.
                tc = "vec4(" + Format(fill[n < 1 || n > 4 ? 2 : n], stage.coordIndex) + ")";
            }
            break;
        }
        // The texture matrix is chosen by the stage number, not by the coordinate set.
        if (stage.transformCount)
            tc = Format("(u.textureMatrix[%d] * ", st) + tc + ")";
        s += Format("    outTex%d = ", st) + tc + ";\n";
    }
    for (int st = key.stageCount; st < coords; ++st)
        s += Format("    outTex%d = vec4(0.0);\n", st);
    if (key.points)
    {
        // The point size comes from the vertex when it has one, or from point.x otherwise. With
        // scaling it becomes height × size × sqrt(1/(A + B·d + C·d²)), so A 1, B 0, C 0 gives size
        // × height. The result is then clamped to the minimum and maximum.
        s += key.hasPointSize ? "    float size = inPointSize;\n" : "    float size = u.point.x;\n";
        if (key.pointScale)
            s += "    float pd = length(eye.xyz);\n"
                 "    size = u.point.w * size * sqrt(1.0 / (u.pointScale.x + u.pointScale.y * pd "
                 "+ u.pointScale.z * pd * pd));\n";
        s += "    gl_PointSize = clamp(size, u.point.y, u.point.z);\n";
    }
    // Each enabled plane gives the eye-space distance as a dot product with the plane.
    for (int i = 0; i < clipCount; ++i)
        s += (key.clipPlanes & (1 << i))
                 ? Format("    gl_ClipDistance[%d] = dot(vec4(eye.xyz, 1.0), u.clipPlanes[%d]);\n",
                          i, i)
                 : Format("    gl_ClipDistance[%d] = 1.0;\n", i);
    s += "}\n";
    return s;
}

// Each textured stage gets a sampler at set 1, with the binding equal to its stage number. A stage
// without a texture has no binding.
std::string FixedPixelSource(const FixedKey& key)
{
    std::string s = "#version 450\n";
    s += kPixelBlock;
    for (int st = 0; st < key.stageCount; ++st)
        if (key.stages[st].textureType)
            s += Format("layout(set = 1, binding = %d) uniform %s texture%d;\n", st,
                        SamplerType(key.stages[st].textureType), st);
    // A varying a vertex program does not write reads as its default; one
    // it writes with fewer components takes the rest from the default.
    std::string widen;
    auto input = [&](uint32_t location, const std::string& name, const char* fallback)
    {
        // When no vertex program mask is given, every place counts as four components. A written
        // place of size 0 or 4 is declared as a plain vec4.
        const uint8_t size = key.varyings ? key.varyingSize[location] : 4;
        if (key.varyings && !(key.varyings & (1u << location)))
            s += "const vec4 " + name + " = " + fallback + ";\n";
        else if (size >= 1 && size < 4)
        {
            static const char* const kTypes[] = {"", "float", "vec2", "vec3"};
            static const char* const kRest[] = {"", ".yzw", ".zw", ".w"};
            s += Format("layout(location = %u) in %s ", location, kTypes[size]) + name + "_;\n";
            s += "vec4 " + name + ";\n";
            // For example, a program writing two components of inTex0 gets "inTex0 = vec4(inTex0_,
            // vec4(0.0, 0.0, 0.0, 1.0).zw)", which is (u, v, 0, 1).
            widen += "    " + name + " = vec4(" + name + "_, " + fallback + kRest[size] + ");\n";
        }
        else
            s += Format("layout(location = %u) in vec4 ", location) + name + ";\n";
    };
    // The defaults are white diffuse, black specular, and a fog factor of 1, which means no fog.
    input(kOutDiffuse, "inDiffuse", "vec4(1.0)");
    input(kOutSpecular, "inSpecular", "vec4(0.0)");
    for (int st = 0; st < key.stageCount; ++st)
        input(kOutTexCoord0 + st, Format("inTex%d", st), "vec4(0.0, 0.0, 0.0, 1.0)");
    input(kOutFog, "inFog", "vec4(1.0)");
    s += "layout(location = 0) out vec4 outColor;\n";
    // The widening lines run first so that the vec4 copies are set before any stage reads them.
    // Current starts as the diffuse colour, and texel is 1 until a stage samples.
    s += "void main() {\n" + widen +
         "    vec4 diffuse = inDiffuse, specular = inSpecular;\n"
         "    vec4 current = diffuse, temp = vec4(0.0), texel = vec4(1.0);\n";
    for (int st = 0; st < key.stageCount; ++st)
    {
        const FixedStage& stage = key.stages[st];
        s += "    {\n";
        if (stage.textureType)
        {
            // With point sprites, every textured stage samples at the sprite coordinate instead of
            // its own coordinate.
            std::string tc =
                key.pointSprite ? "vec4(gl_PointCoord, 0.0, 1.0)" : Format("inTex%d", st);
            // A projected lookup divides by the last transformed component. For example, a count
            // of 3 gives tc / tc.z.
            if (stage.projected && stage.transformCount >= 2)
            {
                static const char* const kLast[] = {"x", "x", "y", "z", "w"};
                tc = "(" + tc + " / " + tc + "." + kLast[stage.transformCount] + ")";
            }
            // A 2-D texture samples with xy, and cube and volume textures sample with xyz.
            s += "        texel = texture(" + Format("texture%d, ", st) + tc +
                 (stage.textureType == 1 ? ".xy" : ".xyz") + ");\n";
        }
        else
            s += "        texel = vec4(1.0);\n";
        const std::string c0 = Argument(stage.colorArg[0], st),
                          c1 = Argument(stage.colorArg[1], st),
                          c2 = Argument(stage.colorArg[2], st);
        const std::string x0 = Argument(stage.alphaArg[0], st),
                          x1 = Argument(stage.alphaArg[1], st),
                          x2 = Argument(stage.alphaArg[2], st);
        // The colour result is clamped per stage, which keeps each stage in 0..1.
        s += "        vec3 rgb = clamp((" + Operation(stage.colorOp, c0, c1, c2) +
             ").rgb, 0.0, 1.0);\n";
        // A disabled alpha operation carries the previous alpha through.
        s += stage.alphaOp == D3DTOP_DISABLE
                 ? "        float a = current.a;\n"
                 : "        float a = clamp((" + Operation(stage.alphaOp, x0, x1, x2) +
                       ").a, 0.0, 1.0);\n";
        // A stage that writes temp leaves current untouched for the next stage.
        s += stage.resultTemp ? "        temp = vec4(rgb, a);\n"
                              : "        current = vec4(rgb, a);\n";
        s += "    }\n";
    }
    // Specular is added after all stages, then clamped.
    if (key.specular)
        s += "    current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    // Table fog uses the interpolated depth in inFog.y with start, end and density from u.fog.
    // Otherwise it uses the vertex factor in inFog.x. The colour moves towards fogColor as the
    // factor drops from 1 to 0.
    if (key.fog)
    {
        std::string factor = "inFog.x";
        if (key.fogTableMode == D3DFOG_LINEAR)
            factor = "(u.fog.y - inFog.y) / (u.fog.y - u.fog.x)";
        else if (key.fogTableMode == D3DFOG_EXP)
            factor = "exp(-u.fog.z * inFog.y)";
        else if (key.fogTableMode == D3DFOG_EXP2)
            factor = "exp(-(u.fog.z * inFog.y) * (u.fog.z * inFog.y))";
        s += "    current.rgb = mix(u.fogColor.rgb, current.rgb, clamp(" + factor +
             ", 0.0, 1.0));\n";
    }
    if (key.alphaFunc)
    {
        // The table is indexed by comparison function 1..8, from never to always. Values of 9 or
        // more pass every pixel.
        static const char* const kPass[] = {"",      "false",  "a < r",  "a == r", "a <= r",
                                            "a > r", "a != r", "a >= r", "true"};
        // Both sides are rounded to 0..255, so a reference of 128/255 and an alpha of 0.5 both
        // become 128.
        s += "    float a = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n"
             "    float r = floor(u.fog.w * 255.0 + 0.5);\n";
        s += std::string("    if (!(") + kPass[key.alphaFunc < 9 ? key.alphaFunc : 8] +
             ")) discard;\n";
    }
    s += "    outColor = current;\n}\n";
    return s;
}

} // namespace d3d9::vk
