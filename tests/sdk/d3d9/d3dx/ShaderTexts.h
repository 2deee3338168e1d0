#pragma once
// Shader texts of the D3DX tests: each is compiled by the stand-in and, when
// the reference front end is installed, by it too, and both must agree on
// whether the text compiles and on which uniforms are live.
#include <string>
#include <vector>

namespace d3dxtest
{

struct ShaderText
{
    const char* name;
    // "vert" or "frag".
    const char* stage;
    const char* profile;
    bool accepted;
    // Live uniforms, sorted, as the reference names them (no '$').
    std::vector<std::string> live;
    const char* source;
};

const std::vector<ShaderText>& ShaderTexts();

} // namespace d3dxtest
