/*
 * Reads and edits SPIR-V word streams. SpirvModule::Read checks the header, splits the words into
 * instruction offsets and records where each result id of a type, variable, constant, function,
 * label or import is defined. The accessors follow those definitions to answer storage class,
 * pointee type and component counts. AddPixelTail uses the module to find a pixel program's entry
 * point, types, colour output and section boundaries. It builds new imports, declarations,
 * decorations and code in separate buffers, then splices them in while copying the module in
 * order, putting fog blending and an alpha test driven by specialisation constants before every
 * return of the entry point.
 */
#include "sdk/d3d9/vulkan/vk_spirv_edit.h"

#include <cstring>
#include <initializer_list>

namespace d3d9::vk
{

// Each entry of at_ is the offset of an instruction's first word. defined_[id] holds the offset of
// the instruction defining that id, where 0 means undefined, since offset 0 is the magic number
// and no instruction can start there.
bool SpirvModule::Read(std::vector<uint32_t> words)
{
    words_ = std::move(words);
    at_.clear();
    // Checks the SPIR-V magic number and caps the id bound in word 3 at 2^22, which keeps defined_
    // bounded.
    if (words_.size() < 5 || words_[0] != 0x07230203u || words_[3] > (1u << 22))
        return false;
    defined_.assign(words_[3], 0);
    for (size_t i = 5; i < words_.size();)
    {
        const uint32_t op = words_[i] & 0xFFFF, count = words_[i] >> 16;
        // A zero word count would loop forever, and an oversized one would read past the end.
        if (count == 0 || count > words_.size() - i)
            return false;
        at_.push_back(i);
        // The result id: second word for types, third for the rest that have one.
        uint32_t result = 0;
        // Type declarations carry the result id in word 1; variables, constants and functions put
        // a result type there and the id in word 2.
        if ((op >= spv::OpTypeVoid && op <= spv::OpTypeFunction) || op == spv::OpExtInstImport ||
            op == spv::OpLabel)
            result = count > 1 ? words_[i + 1] : 0;
        else if (op == spv::OpVariable || op == spv::OpConstant || op == spv::OpFunction ||
                 (op >= spv::OpSpecConstantTrue && op <= spv::OpSpecConstant))
            result = count > 2 ? words_[i + 2] : 0;
        // Ids at or beyond the header's bound are not recorded.
        if (result && result < defined_.size())
            defined_[result] = i;
        i += count;
    }
    return true;
}

uint32_t SpirvModule::Storage(uint32_t id) const
{
    const size_t at = Definition(id);
    return at && Op(at) == spv::OpVariable && Count(at) >= 4 ? words_[at + 3] : UINT32_MAX;
}

// Follows the variable to its pointer type (word 1), then to the pointed-to type (word 3 of
// OpTypePointer); the result is 0 when any link is missing.
uint32_t SpirvModule::Pointee(uint32_t variable) const
{
    const size_t at = Definition(variable);
    if (!at || Op(at) != spv::OpVariable)
        return 0;
    const size_t pointer = Definition(words_[at + 1]);
    return pointer && Op(pointer) == spv::OpTypePointer && Count(pointer) >= 4 ? words_[pointer + 3]
                                                                               : 0;
}

// Scalars count as 1 and vectors as their component count; matrices, arrays and structs give 0.
uint32_t SpirvModule::Components(uint32_t type) const
{
    const size_t at = Definition(type);
    if (!at)
        return 0;
    switch (Op(at))
    {
    case spv::OpTypeFloat:
    case spv::OpTypeInt:
    case spv::OpTypeBool: return 1;
    case spv::OpTypeVector: return Count(at) >= 4 ? words_[at + 3] : 0;
    default: return 0;
    }
}

// SPIR-V strings pack four bytes per word, low byte first, and end at the first zero byte. Reading
// also stops at `end` or at the end of the module, so an unterminated literal is cut there.
std::string SpirvModule::Literal(size_t at, size_t end) const
{
    std::string s;
    for (size_t i = at; i < end && i < words_.size(); ++i)
        for (int b = 0; b < 4; ++b)
        {
            const char c = char((words_[i] >> (8 * b)) & 0xFF);
            if (!c)
                return s;
            s += c;
        }
    return s;
}

namespace
{

// The word count is the operands plus the opcode word, so OpTypeVector with 3 operands gets a
// count of 4.
void Emit(std::vector<uint32_t>& out, uint32_t op, std::initializer_list<uint32_t> operands)
{
    out.push_back(uint32_t(operands.size() + 1) << 16 | op);
    out.insert(out.end(), operands.begin(), operands.end());
}

// An OpConstant of a float stores its bit pattern as a single word.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

} // namespace

bool AddPixelTail(const std::vector<uint32_t>& in, const PixelTail& tail, uint32_t fogLocation,
                  std::vector<uint32_t>& out, std::string& error)
{
    SpirvModule m;
    if (!m.Read(in))
    {
        error = "the program's code is damaged";
        return false;
    }
    const std::vector<uint32_t>& w = m.Words();
    uint32_t entry = 0, glsl = 0, floatType = 0, boolType = 0, vec3 = 0, vec4 = 0;
    uint32_t colour = 0, fragCoord = 0;
    size_t entryAt = 0, firstType = 0, firstFunction = 0, memoryModel = 0, lastAnnotation = 0;
    std::vector<uint32_t> located; // variables with a Location 0
    for (size_t at : m.Instructions())
    {
        const uint32_t op = m.Op(at), count = m.Count(at);
        // Only the first entry point is patched.
        if (op == spv::OpEntryPoint && count >= 4 && !entry)
        {
            entry = w[at + 2];
            entryAt = at;
        }
        else if (op == spv::OpExtInstImport && m.Literal(at + 2, at + count) == "GLSL.std.450")
            glsl = w[at + 1];
        else if (op == spv::OpMemoryModel)
            memoryModel = at;
        else if (op == spv::OpDecorate || op == spv::OpMemberDecorate ||
                 op == spv::OpDecorateString || op == spv::OpMemberDecorateString)
        {
            // New decorations are inserted after the last existing one, which keeps them in the
            // annotation section.
            lastAnnotation = at;
            // Variables at Location 0 are collected, and the output among them becomes the colour
            // the tail rewrites; when there are several, the last one wins.
            if (op == spv::OpDecorate && count >= 4 && w[at + 2] == spv::DecorationLocation &&
                w[at + 3] == 0)
                located.push_back(w[at + 1]);
            if (op == spv::OpDecorate && count >= 4 && w[at + 2] == spv::DecorationBuiltIn &&
                w[at + 3] == spv::BuiltInFragCoord)
                fragCoord = w[at + 1];
        }
        else if (op >= spv::OpTypeVoid && op <= spv::OpTypeFunction)
        {
            if (!firstType)
                firstType = at;
            // A float vector is recognised only once the float type has been seen, which
            // define-before-use order in SPIR-V provides.
            if (op == spv::OpTypeFloat && w[at + 2] == 32)
                floatType = w[at + 1];
            else if (op == spv::OpTypeBool)
                boolType = w[at + 1];
            else if (op == spv::OpTypeVector && floatType && w[at + 2] == floatType)
            {
                if (w[at + 3] == 3)
                    vec3 = w[at + 1];
                else if (w[at + 3] == 4)
                    vec4 = w[at + 1];
            }
        }
        else if (op == spv::OpFunction && !firstFunction)
            firstFunction = at;
    }
    for (uint32_t id : located)
        if (m.Storage(id) == spv::StorageOutput)
            colour = id;
    if (!entry || !memoryModel || !firstType || !firstFunction || !floatType)
    {
        error = "the program's code is damaged";
        return false;
    }
    if (!lastAnnotation)
    {
        error = "the program's code has no decorations";
        return false;
    }
    // The colour must be a four-component float output, so a program writing a float3 colour is
    // refused.
    if (!colour || m.Pointee(colour) != vec4 || !vec4)
    {
        error = "the program writes no four-component colour";
        return false;
    }

    uint32_t next = m.Bound();
    auto fresh = [&] { return next++; };
    std::vector<uint32_t> imports, annotations, globals, code;
    if (!glsl)
    {
        glsl = fresh();
        imports.push_back(5u << 16 | spv::OpExtInstImport);
        imports.push_back(glsl);
        // The name is padded with zero bytes to four words, so the string keeps its terminator;
        // the whole instruction is 5 words.
        const char name[16] = "GLSL.std.450";
        uint32_t packed[4];
        std::memcpy(packed, name, 16);
        imports.insert(imports.end(), packed, packed + 4);
    }
    if (!boolType)
    {
        boolType = fresh();
        Emit(globals, spv::OpTypeBool, {boolType});
    }
    if (!vec3)
    {
        vec3 = fresh();
        Emit(globals, spv::OpTypeVector, {vec3, floatType, 3});
    }
    const uint32_t zero = fresh(), one = fresh();
    // An OpConstant value word of 0 is the bit pattern of 0.0f.
    Emit(globals, spv::OpConstant, {floatType, zero, 0});
    Emit(globals, spv::OpConstant, {floatType, one, Bits(1.0f)});
    // Specialisation constants, in the order of PixelTailConstants.
    uint32_t constant[9];
    // Nine specialisation constants take SpecIds 0 to 8, all floats defaulting to 0 except index
    // 2, which is a boolean. Below, 0 and 1 bound the alpha range, 2 inverts the test, 3 to 5 are
    // the fog colour, 6 and 7 are the linear fog's start and end depths, and 8 scales depth for
    // exponential fog.
    for (uint32_t i = 0; i < 9; ++i)
    {
        constant[i] = fresh();
        if (i == 2)
            Emit(globals, spv::OpSpecConstantFalse, {boolType, constant[i]});
        else
            Emit(globals, spv::OpSpecConstant, {floatType, constant[i], 0});
        Emit(annotations, spv::OpDecorate, {constant[i], spv::DecorationSpecId, i});
    }
    std::vector<uint32_t> interface;
    uint32_t fogInput = 0;
    // Fog mode 1 reads the vertex stage's factor as one float at fogLocation.
    if (tail.fog == 1)
    {
        // The vertex stage's fog factor: one component of its fog place.
        const uint32_t pointer = fresh();
        fogInput = fresh();
        Emit(globals, spv::OpTypePointer, {pointer, spv::StorageInput, floatType});
        Emit(globals, spv::OpVariable, {pointer, fogInput, spv::StorageInput});
        Emit(annotations, spv::OpDecorate, {fogInput, spv::DecorationLocation, fogLocation});
        interface.push_back(fogInput);
    }
    // The depth-based modes need FragCoord; an existing FragCoord built-in is reused.
    if (tail.fog >= 2 && !fragCoord)
    {
        const uint32_t pointer = fresh();
        fragCoord = fresh();
        Emit(globals, spv::OpTypePointer, {pointer, spv::StorageInput, vec4});
        Emit(globals, spv::OpVariable, {pointer, fragCoord, spv::StorageInput});
        Emit(annotations, spv::OpDecorate,
             {fragCoord, spv::DecorationBuiltIn, spv::BuiltInFragCoord});
        interface.push_back(fragCoord);
    }

    // The code before each return of the entry point.
    std::vector<uint32_t> before;
    // tailCode runs once per OpReturn, so each copy takes fresh ids, because SPIR-V ids must be
    // unique.
    auto tailCode = [&]()
    {
        before.clear();
        uint32_t c = fresh();
        Emit(before, spv::OpLoad, {vec4, c, colour});
        if (tail.fog)
        {
            uint32_t factor = fresh();
            if (tail.fog == 1)
                Emit(before, spv::OpLoad, {floatType, factor, fogInput});
            else
            {
                // The eye depth: the clip w the pixel's 1 / w comes from.
                const uint32_t coord = fresh(), inverse = fresh(), depth = fresh();
                // FragCoord.w holds 1/w, so dividing 1 by it recovers the clip w that serves as
                // depth.
                Emit(before, spv::OpLoad, {vec4, coord, fragCoord});
                Emit(before, spv::OpCompositeExtract, {floatType, inverse, coord, 3});
                Emit(before, spv::OpFDiv, {floatType, depth, one, inverse});
                // Linear fog computes (end - depth) / (end - start); with start 10, end 110 and
                // depth 60 the factor is 0.5.
                if (tail.fog == 2)
                {
                    const uint32_t a = fresh(), b = fresh();
                    Emit(before, spv::OpFSub, {floatType, a, constant[7], depth});
                    Emit(before, spv::OpFSub, {floatType, b, constant[7], constant[6]});
                    Emit(before, spv::OpFDiv, {floatType, factor, a, b});
                }
                else
                {
                    // Mode 3 gives exp(-k*depth) and mode 4 gives exp(-(k*depth)^2); with k 0.01
                    // and depth 200 these are about 0.135 and 0.018.
                    uint32_t t = fresh();
                    Emit(before, spv::OpFMul, {floatType, t, constant[8], depth});
                    if (tail.fog == 4)
                    {
                        const uint32_t t2 = fresh();
                        Emit(before, spv::OpFMul, {floatType, t2, t, t});
                        t = t2;
                    }
                    const uint32_t negative = fresh();
                    Emit(before, spv::OpFNegate, {floatType, negative, t});
                    Emit(before, spv::OpExtInst, {floatType, factor, glsl, spv::GlslExp, negative});
                }
            }
            // The clamped factor mixes from the fog colour at 0 to the program's colour at 1.
            // Shuffle index 6 takes component 3 of the second vector, so the original alpha is
            // kept.
            const uint32_t clamped = fresh(), rgb = fresh(), fogColour = fresh(), mixBy = fresh(),
                           mixed = fresh(), result = fresh();
            Emit(before, spv::OpExtInst,
                 {floatType, clamped, glsl, spv::GlslFClamp, factor, zero, one});
            Emit(before, spv::OpVectorShuffle, {vec3, rgb, c, c, 0, 1, 2});
            Emit(before, spv::OpCompositeConstruct,
                 {vec3, fogColour, constant[3], constant[4], constant[5]});
            Emit(before, spv::OpCompositeConstruct, {vec3, mixBy, clamped, clamped, clamped});
            Emit(before, spv::OpExtInst, {vec3, mixed, glsl, spv::GlslFMix, fogColour, rgb, mixBy});
            Emit(before, spv::OpVectorShuffle, {vec4, result, mixed, c, 0, 1, 2, 6});
            Emit(before, spv::OpStore, {colour, result});
            // Later steps, such as the alpha test, read the fogged colour.
            c = result;
        }
        if (tail.alphaTest)
        {
            // The alpha the target keeps (saturated) against the reference's range.
            const uint32_t raw = fresh(), a = fresh(), ge = fresh(), lt = fresh(), inside = fresh(),
                           pass = fresh(), kill = fresh(), merge = fresh();
            Emit(before, spv::OpCompositeExtract, {floatType, raw, c, 3});
            Emit(before, spv::OpExtInst, {floatType, a, glsl, spv::GlslFClamp, raw, zero, one});
            Emit(before, spv::OpFOrdGreaterThanEqual, {boolType, ge, a, constant[0]});
            Emit(before, spv::OpFOrdLessThan, {boolType, lt, a, constant[1]});
            Emit(before, spv::OpLogicalAnd, {boolType, inside, ge, lt});
            Emit(before, spv::OpLogicalNotEqual, {boolType, pass, inside, constant[2]});
            Emit(before, spv::OpSelectionMerge, {merge, 0});
            Emit(before, spv::OpBranchConditional, {pass, merge, kill});
            Emit(before, spv::OpLabel, {kill});
            Emit(before, spv::OpKill, {});
            Emit(before, spv::OpLabel, {merge});
        }
    };

    out.assign(w.begin(), w.begin() + 5);
    bool inEntry = false;
    for (size_t at : m.Instructions())
    {
        const uint32_t op = m.Op(at), count = m.Count(at);
        // New imports go just before OpMemoryModel, which follows the import section.
        if (at == memoryModel)
            out.insert(out.end(), imports.begin(), imports.end());
        // New types and constants go before the first function, after every existing global, so
        // they may use the existing float type.
        if (at == firstFunction)
            out.insert(out.end(), globals.begin(), globals.end());
        if (op == spv::OpFunction)
            inEntry = w[at + 2] == entry;
        else if (op == spv::OpFunctionEnd)
            inEntry = false;
        // The tail goes before each OpReturn inside the entry point's function, so it runs on
        // every return path there; other functions are copied unchanged.
        if (op == spv::OpReturn && inEntry)
        {
            tailCode();
            out.insert(out.end(), before.begin(), before.end());
        }
        if (at == entryAt)
        {
            // The entry point's word count grows by the number of new interface variables appended
            // to it.
            out.push_back(uint32_t(count + interface.size()) << 16 | op);
            out.insert(out.end(), w.begin() + long(at + 1), w.begin() + long(at + count));
            out.insert(out.end(), interface.begin(), interface.end());
        }
        else
            out.insert(out.end(), w.begin() + long(at), w.begin() + long(at + count));
        if (at == lastAnnotation)
            out.insert(out.end(), annotations.begin(), annotations.end());
    }
    // The bound is raised to cover every id taken by fresh().
    out[3] = next;
    return true;
}

} // namespace d3d9::vk
