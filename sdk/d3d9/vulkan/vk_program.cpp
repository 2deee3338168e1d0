/*
 * Translates Direct3D 9 shader byte code into SPIR-V for the Vulkan back end. TranslateProgram
 * reads the stage and model from the version token, then looks for a source block among the
 * comment tokens that follow it. Without one, the tokens go to the assembly translator; with one,
 * the embedded HLSL is compiled and Fit rewrites the result. Fit reads the module twice to collect
 * semantics, names, bindings and float types, then copies it once. During the copy, integer vertex
 * inputs become float inputs converted on load, locations are remapped through InputLocationOf and
 * VaryingLocationOf, and sets and bindings move to the back end's layout, while the Program
 * records inputs, outputs and sampler kinds.
 */
#include "sdk/d3d9/vulkan/vk_program.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "sdk/d3d9/vulkan/vk_asm.h"
#include "sdk/d3d9/vulkan/vk_fixed.h"
#include "sdk/d3d9/vulkan/vk_spirv.h"
#include "sdk/d3d9/vulkan/vk_spirv_edit.h"

namespace d3d9::vk
{
namespace
{

// The tag's four characters are packed low byte first into one token, to match the first payload
// word of the source comment.
constexpr DWORD kSourceTag = 'H' | 'L' << 8 | 'S' << 16 | uint32_t('L') << 24;

// The payload of the byte code's source block, read with every length
// checked; 0 when there is none, -1 when the block is damaged.
int SourceBlock(const std::vector<DWORD>& tokens, std::string& entry, std::string& profile,
                std::string& text)
{
    // Token 0 is the version token and comments follow it directly, so the scan stops at the first
    // instruction that is not a comment.
    size_t i = 1;
    while (i < tokens.size())
    {
        const DWORD t = tokens[i];
        if ((t & 0xFFFF) != D3DSIO_COMMENT)
            return 0;
        // The payload length is counted in tokens and excludes the comment token itself.
        const size_t length = (t & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
        // The check is written so it cannot wrap: i < size means size - i - 1 never underflows.
        if (length > tokens.size() - i - 1)
            return -1;
        if (length >= 1 && tokens[i + 1] == kSourceTag)
        {
            const auto* p = reinterpret_cast<const uint8_t*>(&tokens[i + 2]);
            // These are the payload bytes after the tag word; a length of 5 gives 16 bytes.
            size_t left = (length - 1) * 4;
            // The block holds three strings in order, entry point, profile and text, each a 4-byte
            // length followed by that many bytes with no padding. The remaining count is checked
            // before every read, so a short block yields -1 instead of a read past the end.
            for (std::string* part : {&entry, &profile, &text})
            {
                uint32_t n;
                if (left < 4)
                    return -1;
                std::memcpy(&n, p, 4);
                p += 4;
                left -= 4;
                if (n > left)
                    return -1;
                part->assign(reinterpret_cast<const char*>(p), n);
                p += n;
                left -= n;
            }
            return 1;
        }
        // Skips this comment and its payload to reach the next token.
        i += 1 + length;
    }
    return 0;
}

struct Semantic
{
    std::string name; // upper case, without the index
    uint32_t index = 0;
};

// Splits a semantic by peeling off trailing digits, so "texcoord3" gives "TEXCOORD" and 3. Without
// digits the index stays 0, and text made only of digits gives an empty name.
Semantic Parse(const std::string& text)
{
    Semantic s;
    size_t end = text.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(text[end - 1])))
        --end;
    for (size_t i = 0; i < end; ++i)
        s.name += char(std::toupper(static_cast<unsigned char>(text[i])));
    if (end < text.size())
        s.index = uint32_t(std::atoi(text.c_str() + end));
    return s;
}

// The position in kNames matches the D3DDECLUSAGE numbering (POSITION 0 through SAMPLE 13), so the
// result is used directly as the usage value; -1 means unknown.
int UsageOf(const std::string& name)
{
    static const char* const kNames[] = {
        "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT",
        "BINORMAL", "TESSFACTOR",  "POSITIONT",    "COLOR",  "FOG",   "DEPTH",    "SAMPLE"};
    for (int i = 0; i < 14; ++i)
        if (name == kNames[i])
            return i;
    return -1;
}

// Fits the HLSL front end's SPIR-V to the back end's places (see the header).
bool Fit(std::vector<uint32_t>& words, Program& program, std::string& error)
{
    SpirvModule m;
    if (!m.Read(words))
    {
        error = "the front end's code is damaged";
        return false;
    }
    const std::vector<uint32_t>& w = m.Words();
    std::vector<std::string> semantic(m.Bound());
    std::vector<bool> global(m.Bound(), false);
    std::vector<uint32_t> binding(m.Bound(), 0);
    std::vector<bool> builtIn(m.Bound(), false);
    uint32_t floatType = 0, floatVector[5] = {};
    // The first pass collects facts per id: semantic strings, ids named "$Global", binding
    // numbers, built-in variables, and the ids of the 32-bit float type and its vectors, indexed
    // by component count.
    for (size_t at : m.Instructions())
    {
        const uint32_t op = m.Op(at), count = m.Count(at);
        if (op == spv::OpDecorateString && count >= 4 && w[at + 2] == spv::DecorationUserSemantic &&
            w[at + 1] < semantic.size())
            semantic[w[at + 1]] = m.Literal(at + 3, at + count);
        if (op == spv::OpName && count >= 3 && w[at + 1] < global.size())
            global[w[at + 1]] = m.Literal(at + 2, at + count) == "$Global";
        if (op == spv::OpDecorate && count >= 4 && w[at + 2] == spv::DecorationBinding &&
            w[at + 1] < binding.size())
            binding[w[at + 1]] = w[at + 3];
        if (op == spv::OpDecorate && count >= 4 && w[at + 2] == spv::DecorationBuiltIn &&
            w[at + 1] < builtIn.size())
            builtIn[w[at + 1]] = true;
        if (op == spv::OpTypeFloat && count >= 3 && w[at + 2] == 32)
            floatType = w[at + 1];
        if (op == spv::OpTypeVector && count >= 4 && floatType && w[at + 2] == floatType &&
            w[at + 3] <= 4)
            floatVector[w[at + 3]] = w[at + 1];
    }
    // Slot 1 holds the scalar itself, so floatVector[n] serves every count from 1 to 4.
    floatVector[1] = floatType;
    // Vertex inputs are floats in Direct3D 9 (an integer input converts
    // them): such inputs are read as floats and converted where loaded.
    // The variables move to the end of the global section, after the types
    // they now need.
    std::vector<uint32_t> moved;
    std::vector<uint32_t> convert(m.Bound(), 0); // variable: the conversion opcode
    std::vector<uint32_t> floatOf(m.Bound(), 0); // variable: its float type
    // New ids start at the module's bound; out[3] is set to the final value at the end, so the
    // header covers them.
    uint32_t next = m.Bound();
    for (size_t at : m.Instructions())
    {
        // Only user inputs of vertex programs are candidates; built-in inputs are left alone.
        if (!program.vertex || m.Op(at) != spv::OpVariable || m.Count(at) < 4 ||
            w[at + 3] != spv::StorageInput || builtIn[w[at + 2]])
            continue;
        const uint32_t id = w[at + 2], type = m.Pointee(id);
        const uint32_t n = m.Components(type);
        // Finds the scalar type, looking through a vector to its component type.
        size_t scalar = m.Definition(type);
        if (scalar && m.Op(scalar) == spv::OpTypeVector)
            scalar = m.Definition(w[scalar + 2]);
        if (!scalar || m.Op(scalar) != spv::OpTypeInt || n < 1 || n > 4)
            continue;
        // The signedness word of OpTypeInt picks the conversion: signed integers take
        // OpConvertFToS, unsigned ones OpConvertFToU.
        convert[id] = w[scalar + 3] ? spv::OpConvertFToS : spv::OpConvertFToU;
        // The float type and vector are declared only when the module lacks them, and they go into
        // `moved` ahead of the pointer type that uses them.
        if (!floatType)
        {
            floatType = floatVector[1] = next++;
            moved.insert(moved.end(), {3u << 16 | spv::OpTypeFloat, floatType, 32});
        }
        if (!floatVector[n])
        {
            floatVector[n] = next++;
            moved.insert(moved.end(), {4u << 16 | spv::OpTypeVector, floatVector[n], floatType, n});
        }
        floatOf[id] = floatVector[n];
        const uint32_t pointer = next++;
        // The new variable reuses the original id, so decorations and the entry point's interface
        // still name it; the second pass drops the original OpVariable.
        moved.insert(moved.end(),
                     {4u << 16 | spv::OpTypePointer, pointer, spv::StorageInput, floatVector[n],
                      4u << 16 | spv::OpVariable, pointer, id, spv::StorageInput});
    }
    // Samplers: a vertex program has no textures here; a pixel program's
    // kinds decide what an empty binding holds.
    for (size_t at : m.Instructions())
    {
        // Every UniformConstant variable is taken as a sampler here.
        if (m.Op(at) != spv::OpVariable || m.Count(at) < 4 ||
            w[at + 3] != spv::StorageUniformConstant)
            continue;
        if (program.vertex)
        {
            error = "vertex programs that read textures are not translated";
            return false;
        }
        const uint32_t id = w[at + 2];
        // Looks through a sampled image to the image type beneath it.
        size_t type = m.Definition(m.Pointee(id));
        if (type && m.Op(type) == spv::OpTypeSampledImage)
            type = m.Definition(w[type + 2]);
        // A binding of 16 or more would index past samplers[16], so it is refused.
        if (!type || m.Op(type) != spv::OpTypeImage || binding[id] >= 16)
        {
            error = "a sampler of the program is not translated";
            return false;
        }
        // SPIR-V Dim values are mapped to the kinds of Program::samplers: Cube (3) gives 2, 3D (2)
        // gives 3, and every other dimension gives 1.
        const uint32_t dim = w[type + 3];
        program.samplers[binding[id]] = dim == 3 ? 2 : dim == 2 ? 3 : 1;
    }
    // Second pass: rewrite decorations, drop the semantic strings.
    std::vector<uint32_t> out(w.begin(), w.begin() + 5);
    bool first = true;
    for (size_t at : m.Instructions())
    {
        const uint32_t op = m.Op(at), count = m.Count(at);
        std::vector<uint32_t> inst(w.begin() + long(at), w.begin() + long(at + count));
        // The moved declarations go right before the first function, after every other global, so
        // the types they use are already declared.
        if (op == spv::OpFunction && first)
        {
            out.insert(out.end(), moved.begin(), moved.end());
            first = false;
        }
        if (op == spv::OpVariable && count >= 4 && convert[inst[2]])
            continue;
        // A load of a converted input becomes two instructions: a float load into a fresh id, then
        // the conversion. The conversion keeps the original result type and id, so every later use
        // stays valid.
        if (op == spv::OpLoad && count >= 4 && inst[3] < convert.size() && convert[inst[3]])
        {
            const uint32_t loaded = next++;
            out.insert(out.end(), {4u << 16 | spv::OpLoad, floatOf[inst[3]], loaded, inst[3],
                                   4u << 16 | convert[inst[3]], inst[1], inst[2], loaded});
            continue;
        }
        if ((op == spv::OpAccessChain || op == spv::OpInBoundsAccessChain) && count >= 4 &&
            inst[3] < convert.size() && convert[inst[3]])
        {
            error = "an integer vertex input read by parts is not translated";
            return false;
        }
        // Semantic strings and the extension that permits them are dropped once read.
        if (op == spv::OpDecorateString || op == spv::OpMemberDecorateString ||
            (op == spv::OpExtension &&
             m.Literal(at + 1, at + count) == "SPV_GOOGLE_hlsl_functionality1"))
            continue;
        if (op == spv::OpDecorate && count >= 4)
        {
            const uint32_t id = inst[1], decoration = inst[2];
            // The result is UINT32_MAX when the id is not a variable.
            const uint32_t kind = m.Storage(id);
            if (decoration == spv::DecorationLocation &&
                (kind == spv::StorageInput || kind == spv::StorageOutput))
            {
                const std::string& text = id < semantic.size() ? semantic[id] : std::string();
                const Semantic s = Parse(text);
                const bool input = kind == spv::StorageInput;
                // Vertex inputs are placed by usage and index; for example TEXCOORD2 is usage 5,
                // index 2, which places it at kInTexCoord0 + 2. Each placement is recorded in
                // program.inputs.
                if (program.vertex && input)
                {
                    const int usage = UsageOf(s.name);
                    const int location = usage < 0 ? -1 : InputLocationOf(uint32_t(usage), s.index);
                    if (location < 0)
                    {
                        error = "vertex input " + text + " has no place";
                        return false;
                    }
                    inst[3] = uint32_t(location);
                    program.inputs.push_back({inst[3], {uint32_t(usage), s.index}});
                }
                else if (program.vertex && (s.name == "POSITION" || s.name == "SV_POSITION"))
                {
                    inst[2] = spv::DecorationBuiltIn;
                    inst[3] = spv::BuiltInPosition;
                }
                else if (program.vertex && s.name == "PSIZE")
                {
                    inst[2] = spv::DecorationBuiltIn;
                    inst[3] = spv::BuiltInPointSize;
                }
                else if (!program.vertex && !input)
                {
                    if (s.name != "COLOR" && s.name != "SV_TARGET")
                    {
                        error = "pixel output " + text + " is not translated";
                        return false;
                    }
                    inst[3] = s.index;
                }
                else
                {
                    // What remains are vertex outputs and pixel inputs. Both are placed by
                    // VaryingLocationOf, so the two stages meet at the same location.
                    const int location = VaryingLocationOf(s.name, s.index);
                    if (location < 0)
                    {
                        error = "varying " + text + " has no place";
                        return false;
                    }
                    inst[3] = uint32_t(location);
                    if (program.vertex)
                    {
                        // Records each varying place written and its width; for example a float2
                        // TEXCOORD1 sets bit kOutTexCoord0 + 1 and a size of 2.
                        program.outputs |= 1u << location;
                        program.outputSize[location] = uint8_t(m.Components(m.Pointee(id)));
                    }
                }
            }
            else if (decoration == spv::DecorationDescriptorSet && kind != UINT32_MAX)
                inst[3] = global[id] || kind == spv::StorageUniform ? 0 : 1;
            else if (decoration == spv::DecorationBinding && kind != UINT32_MAX &&
                     (global[id] || kind == spv::StorageUniform))
                inst[3] = program.vertex ? 0 : 1;
        }
        out.insert(out.end(), inst.begin(), inst.end());
    }
    // The bound is raised to cover every id allocated by either pass.
    out[3] = next;
    // `words` is replaced only on success, while the Program fields may already be partly filled
    // when a failure occurs.
    words.swap(out);
    return true;
}

} // namespace

// Usages at index 0 have fixed places. COLOR and TEXCOORD take consecutive places by index, so
// COLOR1 goes to kInDiffuse + 1. POSITION1 and NORMAL1 use 18 and 19, and anything else gives -1.
int InputLocationOf(uint32_t usage, uint32_t index)
{
    if (index == 0)
        switch (usage)
        {
        case D3DDECLUSAGE_POSITION:
        case D3DDECLUSAGE_POSITIONT: return int(kInPosition);
        case D3DDECLUSAGE_NORMAL: return int(kInNormal);
        case D3DDECLUSAGE_PSIZE: return int(kInPointSize);
        case D3DDECLUSAGE_BLENDWEIGHT: return 13;
        case D3DDECLUSAGE_BLENDINDICES: return 14;
        case D3DDECLUSAGE_TANGENT: return 15;
        case D3DDECLUSAGE_BINORMAL: return 16;
        case D3DDECLUSAGE_FOG: return 17;
        default: break;
        }
    if (usage == D3DDECLUSAGE_COLOR && index < 2)
        return int(kInDiffuse + index);
    if (usage == D3DDECLUSAGE_TEXCOORD && index < 8)
        return int(kInTexCoord0 + index);
    if (usage == D3DDECLUSAGE_POSITION && index == 1)
        return 18;
    if (usage == D3DDECLUSAGE_NORMAL && index == 1)
        return 19;
    return -1;
}

// TEXCOORD accepts indices 0 to 9, so TEXCOORD9 goes to kOutTexCoord0 + 9; COLOR accepts only 0
// and 1.
int VaryingLocationOf(const std::string& name, uint32_t index)
{
    if (name == "COLOR" && index < 2)
        return int(kOutDiffuse + index);
    if (name == "TEXCOORD" && index < 10)
        return int(kOutTexCoord0 + index);
    if (name == "FOG" && index == 0)
        return int(kOutFog);
    return -1;
}

bool TranslateProgram(const std::vector<DWORD>& tokens, Program& program, std::string& error)
{
    if (tokens.empty())
    {
        error = "empty byte code";
        return false;
    }
    // A high half of 0xFFFE marks a vertex program and 0xFFFF a pixel program; the major version
    // sits in bits 8 to 15, so 0xFFFE0300 is a vertex program with model 3.
    const DWORD kind = tokens[0] & 0xFFFF0000u;
    if (kind != 0xFFFE0000u && kind != 0xFFFF0000u)
    {
        error = "byte code without a version token";
        return false;
    }
    program.vertex = kind == 0xFFFE0000u;
    program.major = (tokens[0] >> 8) & 0xFF;
    std::string entry, profile, text;
    const int source = SourceBlock(tokens, entry, profile, text);
    if (source < 0)
    {
        error = "the byte code's source block is damaged";
        return false;
    }
    // Without a source block, the instruction tokens themselves are translated.
    if (source == 0)
        return TranslateAssembly(tokens, program, error);
    if (!CompileHlsl(program.vertex ? Stage::Vertex : Stage::Pixel, entry, text, program.spirv,
                     error))
        return false;
    return Fit(program.spirv, program, error);
}

} // namespace d3d9::vk
