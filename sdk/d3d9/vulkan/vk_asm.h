#pragma once
// Assembled programs (Direct3D 9 instruction tokens) as SPIR-V.
#include <string>
#include <vector>

#include "sdk/d3d9/vulkan/vk_program.h"

namespace d3d9::vk
{

// Translates the instruction tokens of a vertex or pixel program; false
// with the reason when the code uses what is not translated.
bool TranslateAssembly(const std::vector<DWORD>& tokens, Program& program, std::string& error);

} // namespace d3d9::vk
