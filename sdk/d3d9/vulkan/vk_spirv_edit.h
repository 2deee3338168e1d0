#pragma once
// Small edits of SPIR-V modules: reading their instructions, finding or
// adding types, and adding code where a fragment program ends.
#include <cstdint>
#include <string>
#include <vector>

namespace d3d9::vk
{

namespace spv
{
// The opcodes and enumerants the back end's edits use.
enum : uint32_t
{
    OpName = 5,
    OpExtension = 10,
    OpExtInstImport = 11,
    OpExtInst = 12,
    OpMemoryModel = 14,
    OpEntryPoint = 15,
    OpExecutionMode = 16,
    OpCapability = 17,
    OpTypeVoid = 19,
    OpTypeBool = 20,
    OpTypeInt = 21,
    OpTypeFloat = 22,
    OpTypeVector = 23,
    OpTypeMatrix = 24,
    OpTypeImage = 25,
    OpTypeSampler = 26,
    OpTypeSampledImage = 27,
    OpTypeArray = 28,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpTypeFunction = 33,
    OpConstant = 43,
    OpSpecConstantTrue = 48,
    OpSpecConstantFalse = 49,
    OpSpecConstant = 50,
    OpFunction = 54,
    OpFunctionEnd = 56,
    OpVariable = 59,
    OpLoad = 61,
    OpStore = 62,
    OpAccessChain = 65,
    OpInBoundsAccessChain = 66,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpVectorShuffle = 79,
    OpCompositeConstruct = 80,
    OpCompositeExtract = 81,
    OpConvertFToU = 109,
    OpConvertFToS = 110,
    OpFNegate = 127,
    OpFSub = 131,
    OpFMul = 133,
    OpFDiv = 136,
    OpLogicalNotEqual = 165,
    OpLogicalAnd = 167,
    OpFOrdLessThan = 184,
    OpFOrdGreaterThanEqual = 190,
    OpSelectionMerge = 247,
    OpLabel = 248,
    OpBranchConditional = 250,
    OpKill = 252,
    OpReturn = 253,
    OpDecorateString = 5632,
    OpMemberDecorateString = 5633,

    DecorationSpecId = 1,
    DecorationBuiltIn = 11,
    DecorationLocation = 30,
    DecorationBinding = 33,
    DecorationDescriptorSet = 34,
    DecorationUserSemantic = 5635,

    BuiltInPosition = 0,
    BuiltInPointSize = 1,
    BuiltInFragCoord = 15,
    BuiltInFragDepth = 22,

    StorageUniformConstant = 0,
    StorageInput = 1,
    StorageUniform = 2,
    StorageOutput = 3,

    GlslExp = 27,
    GlslFClamp = 43,
    GlslFMix = 46,
};
} // namespace spv

// A module's words with an index of what each id is.
class SpirvModule
{
public:
    // False when the words are no well-formed module.
    bool Read(std::vector<uint32_t> words);

    std::vector<uint32_t>& Words() { return words_; }
    uint32_t Bound() const { return words_[3]; }

    // The word offsets of every instruction, in order.
    const std::vector<size_t>& Instructions() const { return at_; }
    uint32_t Op(size_t at) const { return words_[at] & 0xFFFF; }
    uint32_t Count(size_t at) const { return words_[at] >> 16; }

    // Where the instruction that defines `id` starts; 0 for none.
    size_t Definition(uint32_t id) const { return id < defined_.size() ? defined_[id] : 0; }
    // The storage class of a variable; UINT32_MAX for no variable.
    uint32_t Storage(uint32_t id) const;
    // The type a variable points to; 0 for no variable.
    uint32_t Pointee(uint32_t variable) const;
    // Components of a scalar or vector type (0 for anything else).
    uint32_t Components(uint32_t type) const;
    // The text of a literal string starting at word `at` of an instruction
    // that ends at `end`.
    std::string Literal(size_t at, size_t end) const;

private:
    std::vector<uint32_t> words_;
    std::vector<size_t> at_;
    std::vector<size_t> defined_;
};

// What Direct3D 9 does after a pixel program of a model below 3.0 (fog)
// and after every pixel program (alpha test).  The numbers are
// specialisation constants of the edited module (see PixelTailConstants).
struct PixelTail
{
    bool alphaTest = false;
    // 0 none; 1 the factor the vertex stage sends; 2 linear, 3 exp and
    // 4 exp2 of the pixel's eye depth.
    uint8_t fog = 0;
};

// The specialisation constants of a tail, in their id order (0 up).
struct PixelTailConstants
{
    float alphaFrom = 0, alphaTo = 0; // the alpha that passes: [from, to)
    uint32_t alphaInvert = 0;         // passes outside instead
    float fogColor[3] = {};
    float fogStart = 0, fogEnd = 1, fogDensity = 0;
};

// The module of a fragment program with the tail added at each return of
// its entry point; false (with the reason) when the module's output is not
// one the tail can read.  `fogLocation` is where the vertex stage sends its
// fog factor.
bool AddPixelTail(const std::vector<uint32_t>& in, const PixelTail& tail, uint32_t fogLocation,
                  std::vector<uint32_t>& out, std::string& error);

} // namespace d3d9::vk
