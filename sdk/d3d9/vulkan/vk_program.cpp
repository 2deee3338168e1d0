#include "sdk/d3d9/vulkan/vk_program.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "sdk/d3d9/vulkan/vk_fixed.h"
#include "sdk/d3d9/vulkan/vk_spirv.h"

namespace d3d9::vk
{
namespace
{

constexpr DWORD kSourceTag = 'H' | 'L' << 8 | 'S' << 16 | uint32_t('L') << 24;

// The payload of the byte code's source block, read with every length checked.
bool SourceBlock(const std::vector<DWORD>& tokens, std::string& entry, std::string& profile,
                 std::string& text)
{
    size_t i = 1;
    while (i < tokens.size())
    {
        const DWORD t = tokens[i];
        if ((t & 0xFFFF) != D3DSIO_COMMENT)
            return false;
        const size_t length = (t & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
        if (length > tokens.size() - i - 1)
            return false;
        if (length >= 1 && tokens[i + 1] == kSourceTag)
        {
            const auto* p = reinterpret_cast<const uint8_t*>(&tokens[i + 2]);
            size_t left = (length - 1) * 4;
            for (std::string* part : {&entry, &profile, &text})
            {
                uint32_t n;
                if (left < 4)
                    return false;
                std::memcpy(&n, p, 4);
                p += 4;
                left -= 4;
                if (n > left)
                    return false;
                part->assign(reinterpret_cast<const char*>(p), n);
                p += n;
                left -= n;
            }
            return true;
        }
        i += 1 + length;
    }
    return false;
}

struct Semantic
{
    std::string name; // upper case, without the index
    uint32_t index = 0;
};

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

// The place of a varying between the stages; -1 for none.
int VaryingLocation(const Semantic& s)
{
    if (s.name == "COLOR" && s.index < 2)
        return int(kOutDiffuse + s.index);
    if (s.name == "TEXCOORD" && s.index < 10)
        return int(kOutTexCoord0 + s.index);
    if (s.name == "FOG")
        return int(kOutFog);
    return -1;
}

constexpr uint32_t kOpName = 5, kOpExtension = 10, kOpVariable = 59, kOpDecorate = 71,
                   kOpDecorateString = 5632;
constexpr uint32_t kDecorationBuiltIn = 11, kDecorationLocation = 30, kDecorationDescriptorSet = 34,
                   kDecorationBinding = 33, kDecorationUserSemantic = 5635;
constexpr uint32_t kStorageUniformConstant = 0, kStorageInput = 1, kStorageUniform = 2,
                   kStorageOutput = 3;

std::string Literal(const std::vector<uint32_t>& words, size_t at, size_t end)
{
    std::string s;
    for (size_t i = at; i < end; ++i)
        for (int b = 0; b < 4; ++b)
        {
            const char c = char((words[i] >> (8 * b)) & 0xFF);
            if (!c)
                return s;
            s += c;
        }
    return s;
}

// Fits the front end's SPIR-V to the back end's places (see the header).
bool Fit(std::vector<uint32_t>& words, Program& program, std::string& error)
{
    if (words.size() < 5)
        return false;
    std::vector<uint32_t> storage(words[3], UINT32_MAX);
    std::vector<std::string> semantic(words[3]);
    std::vector<bool> global(words[3], false);
    // First pass: what each id is.
    for (size_t i = 5; i < words.size();)
    {
        const uint32_t op = words[i] & 0xFFFF, count = words[i] >> 16;
        if (count == 0 || i + count > words.size())
            return false;
        if (op == kOpVariable && count >= 4 && words[i + 2] < storage.size())
            storage[words[i + 2]] = words[i + 3];
        if (op == kOpDecorateString && count >= 4 && words[i + 2] == kDecorationUserSemantic &&
            words[i + 1] < semantic.size())
            semantic[words[i + 1]] = Literal(words, i + 3, i + count);
        if (op == kOpName && count >= 3 && words[i + 1] < global.size())
            global[words[i + 1]] = Literal(words, i + 2, i + count) == "$Global";
        i += count;
    }
    // Second pass: rewrite decorations, drop the semantic strings.
    std::vector<uint32_t> out(words.begin(), words.begin() + 5);
    uint32_t nextInput = 0;
    for (size_t i = 5; i < words.size();)
    {
        const uint32_t op = words[i] & 0xFFFF, count = words[i] >> 16;
        std::vector<uint32_t> inst(words.begin() + long(i), words.begin() + long(i + count));
        i += count;
        if (op == kOpDecorateString || op == kOpDecorateString + 1 ||
            (op == kOpExtension &&
             Literal(inst, 1, inst.size()) == "SPV_GOOGLE_hlsl_functionality1"))
            continue;
        if (op == kOpDecorate && count >= 4)
        {
            const uint32_t id = inst[1], decoration = inst[2];
            const uint32_t kind = id < storage.size() ? storage[id] : UINT32_MAX;
            if (decoration == kDecorationLocation &&
                (kind == kStorageInput || kind == kStorageOutput))
            {
                const Semantic s = Parse(semantic[id]);
                const bool input = kind == kStorageInput;
                if (program.vertex && input)
                {
                    const int usage = UsageOf(s.name);
                    const int location = usage < 0 ? -1 : InputLocationOf(uint32_t(usage), s.index);
                    if (location < 0)
                    {
                        error = "vertex input " + semantic[id] + " has no place";
                        return false;
                    }
                    inst[3] = uint32_t(location);
                    program.inputs.push_back({inst[3], {uint32_t(usage), s.index}});
                    ++nextInput;
                }
                else if (program.vertex && (s.name == "POSITION" || s.name == "SV_POSITION"))
                {
                    inst[2] = kDecorationBuiltIn;
                    inst[3] = 0; // Position
                }
                else if (program.vertex && s.name == "PSIZE")
                {
                    inst[2] = kDecorationBuiltIn;
                    inst[3] = 1; // PointSize
                }
                else if (!program.vertex && !input)
                    inst[3] = s.name == "COLOR" || s.name == "SV_TARGET" ? s.index : inst[3];
                else
                {
                    const int location = VaryingLocation(s);
                    if (location < 0)
                    {
                        error = "varying " + semantic[id] + " has no place";
                        return false;
                    }
                    inst[3] = uint32_t(location);
                    if (program.vertex)
                        program.outputs |= 1u << location;
                }
            }
            else if (decoration == kDecorationDescriptorSet && kind != UINT32_MAX)
                inst[3] = global[id] || kind == kStorageUniform ? 0 : 1;
            else if (decoration == kDecorationBinding && kind != UINT32_MAX &&
                     (global[id] || kind == kStorageUniform))
                inst[3] = program.vertex ? 0 : 1;
            (void)kStorageUniformConstant;
        }
        out.insert(out.end(), inst.begin(), inst.end());
    }
    words.swap(out);
    return true;
}

} // namespace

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

bool TranslateProgram(const std::vector<DWORD>& tokens, Program& program, std::string& error)
{
    if (tokens.empty())
        return false;
    // The translation is not finished (its SPIR-V still fails validation):
    // it runs only where asked for, and programs draw nothing otherwise.
    if (!std::getenv("VY_D3D9_TRANSLATE_PROGRAMS"))
    {
        error = "program translation is off (VY_D3D9_TRANSLATE_PROGRAMS)";
        return false;
    }
    program.vertex = (tokens[0] & 0xFFFF0000u) == 0xFFFE0000u;
    std::string entry, profile, text;
    if (!SourceBlock(tokens, entry, profile, text))
    {
        error = "byte code without a source block (assembled or hand-made programs are not "
                "translated)";
        return false;
    }
    if (!CompileHlsl(program.vertex ? Stage::Vertex : Stage::Pixel, entry, text, program.spirv,
                     error))
        return false;
    return Fit(program.spirv, program, error);
}

} // namespace d3d9::vk
