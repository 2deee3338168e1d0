#pragma once
// Programs from Direct3D 9 byte code as SPIR-V.
//
// Compiled programs carry their source (the stand-in compiler's "HLSL"
// block: entry point, profile, and the text with every constant bound to its
// register); the shader front end's HLSL side compiles it.  Its result is
// then fitted to the places the back end uses: inputs and outputs by
// semantic (see vk_fixed.h), POSITION out of a vertex program as the
// position, the constant block at set 0 (binding 0 for vertex programs, 1
// for pixel programs), samplers at set 1 by their register.  Byte code
// without that block (assembled or hand-made programs) is not translated.
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/d3d9/d3d9.h"

namespace d3d9::vk
{

struct Program
{
    bool vertex = true;
    std::vector<uint32_t> spirv;
    // Vertex programs: the (usage, index) each input location reads.
    std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> inputs;
    // The varying locations a vertex program writes (bit per location).
    uint32_t outputs = 0;
};

// False with the reason in `error` when the byte code cannot be translated.
bool TranslateProgram(const std::vector<DWORD>& tokens, Program& program, std::string& error);

// Where the back end reads a vertex input of that usage and index; -1 for
// one it has no place for.
int InputLocationOf(uint32_t usage, uint32_t index);

} // namespace d3d9::vk
