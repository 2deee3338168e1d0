#pragma once
// SPIR-V from shader text through the shader front end's libraries.
#include <cstdint>
#include <string>
#include <vector>

namespace d3d9::vk
{

enum class Stage
{
    Vertex,
    Pixel,
};

// Compiles GLSL (Vulkan dialect, version 450) to SPIR-V; false with the
// front end's messages in `error`.
bool CompileGlsl(Stage stage, const std::string& source, std::vector<uint32_t>& spirv,
                 std::string& error);

// Compiles Direct3D 9 style HLSL (samplers and legacy intrinsics) at an
// entry point, with the semantics kept as decorations in the code.
bool CompileHlsl(Stage stage, const std::string& entry, const std::string& source,
                 std::vector<uint32_t>& spirv, std::string& error);

} // namespace d3d9::vk
