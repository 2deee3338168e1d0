/*
 * Gives the library base its owned name, copied through NiReplaceOwnedText and freed on
 * destruction, and shader operations that build and release nothing, so a library that keeps them
 * answers null or false.
 */
#include "engine/core/shader/NiShaderLibrary.h"

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiSystem.h"

NiShaderLibrary::NiShaderLibrary(const char* pcName)
{
    SetName(pcName);
}

NiShaderLibrary::~NiShaderLibrary()
{
    NiFree(m_pcName);
}

void NiShaderLibrary::SetName(const char* pcName)
{
    NiReplaceOwnedText(m_pcName, pcName);
}

NiShader* NiShaderLibrary::GetShader(NiRenderer*, const char*, uint32_t)
{
    return nullptr;
}

bool NiShaderLibrary::ReleaseShader(NiShader*)
{
    return false;
}

bool NiShaderLibrary::ReleaseShader(const char*, uint32_t)
{
    return false;
}
