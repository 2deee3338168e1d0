#pragma once
// Programs from Direct3D 9 byte code as SPIR-V.
//
// Compiled programs carry their source (the stand-in compiler's "HLSL"
// block: entry point, profile, and the text with every constant bound to its
// register); the shader front end's HLSL side compiles it.  Assembled
// programs (instruction tokens) are written out as GLSL first.  Either way
// the result reads its inputs and writes its outputs at the places of
// vk_fixed.h (vertex inputs by usage, varyings by meaning, the position and
// point size as built-ins), its constants from one uniform block per stage
// in register order (set 0, binding 0 for vertex programs and 1 for pixel
// programs; floats from byte 0, integers from c256, booleans from c272),
// and its samplers at set 1 by their register.
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/d3d9/d3d9.h"

namespace d3d9::vk
{

struct Program
{
    bool vertex = true;
    // The model of the byte code (1 to 3).
    uint32_t major = 2;
    std::vector<uint32_t> spirv;
    // Vertex programs: the (usage, index) each input location reads.
    std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> inputs;
    // The varying places a vertex program writes (bit per place), and the
    // components it writes at each.
    uint32_t outputs = 0;
    uint8_t outputSize[16] = {};
    // Pixel programs: the texture kind each sampler register is read as
    // (0 none, 1 2-D, 2 cube, 3 volume).
    uint8_t samplers[16] = {};
};

// False with the reason in `error` when the byte code cannot be translated.
bool TranslateProgram(const std::vector<DWORD>& tokens, Program& program, std::string& error);

// Where the back end reads a vertex input of that usage and index; -1 for
// one it has no place for.
int InputLocationOf(uint32_t usage, uint32_t index);
// The varying place of a semantic ("COLOR", "TEXCOORD", "FOG" and an
// index); -1 for one without.
int VaryingLocationOf(const std::string& name, uint32_t index);

} // namespace d3d9::vk
