#include "sdk/d3d9/vulkan/vk_asm.h"

namespace d3d9::vk
{

bool TranslateAssembly(const std::vector<DWORD>&, Program&, std::string& error)
{
    // The stand-in assembler writes a version token and no instructions, so
    // there is nothing here to draw with.
    error = "an assembled or hand-made program (byte code without a source block) is not "
            "translated";
    return false;
}

} // namespace d3d9::vk
