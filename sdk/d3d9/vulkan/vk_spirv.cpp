#include "sdk/d3d9/vulkan/vk_spirv.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <mutex>

namespace d3d9::vk
{
namespace
{

// The front end keeps process-wide tables: set up once, never torn down
// (other threads may still compile while the process ends).
void StartFrontEnd()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

} // namespace

namespace
{

// Parses, links and writes SPIR-V for a shader set up by the caller.
bool Finish(glslang::TShader& shader, EShLanguage language, int version, EShMessages messages,
            bool optimize, std::vector<uint32_t>& spirv, std::string& error)
{
    if (!shader.parse(GetDefaultResources(), version, false, messages))
    {
        error = shader.getInfoLog();
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages))
    {
        error = program.getInfoLog();
        return false;
    }
    spirv.clear();
    glslang::SpvOptions options;
    options.disableOptimizer = !optimize;
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &options);
    return true;
}

void Target(glslang::TShader& shader, glslang::EShSource source, EShLanguage language)
{
    shader.setEnvInput(source, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
}

} // namespace

bool CompileGlsl(Stage stage, const std::string& source, std::vector<uint32_t>& spirv,
                 std::string& error)
{
    StartFrontEnd();
    const EShLanguage language = stage == Stage::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    Target(shader, glslang::EShSourceGlsl, language);
    return Finish(shader, language, 450, EShMessages(EShMsgSpvRules | EShMsgVulkanRules), false,
                  spirv, error);
}

bool CompileHlsl(Stage stage, const std::string& entry, const std::string& source,
                 std::vector<uint32_t>& spirv, std::string& error)
{
    StartFrontEnd();
    const EShLanguage language = stage == Stage::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    // The program's entry point is wrapped by a "main" that the pipelines name.
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint(entry.c_str());
    Target(shader, glslang::EShSourceHlsl, language);
    // The semantics go into the code, where the back end finds them.
    shader.setEnvTargetHlslFunctionality1();
    return Finish(shader, language, 100,
                  EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                              EShMsgHlslDX9Compatible | EShMsgHlslLegalization),
                  true, spirv, error);
}

} // namespace d3d9::vk
