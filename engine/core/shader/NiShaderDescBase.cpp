/*
 * Frees both owned texts on destruction; each setter passes its member and the new text to
 * NiReplaceOwnedText, which swaps in the new copy.
 */
#include "engine/core/shader/NiShaderDescBase.h"

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiSystem.h"

NiShaderDescBase::~NiShaderDescBase()
{
    NiFree(m_pcName);
    NiFree(m_pcDescription);
}

void NiShaderDescBase::SetName(const char* pcName)
{
    NiReplaceOwnedText(m_pcName, pcName);
}

void NiShaderDescBase::SetDescription(const char* pcDescription)
{
    NiReplaceOwnedText(m_pcDescription, pcDescription);
}
