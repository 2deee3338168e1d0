/*
 * Default class-create callback for binary shader descriptions: it never makes a shader, returning
 * null quietly for a missing name and with a debug message otherwise.
 */
#include "engine/shader/NSBShader.h"

#include "engine/core/system/NiDebugOutput.h"

NiShader* NSBShader::DefaultCreateNiBinaryShader(const char* pcClassName)
{
    if (!pcClassName || !*pcClassName)
        return nullptr;
    NiDebugOutput("NSBShader::DefaultCreateNiBinaryShader called for class name %s\n"
                  "   Did you intend to have a callback set for this???\n",
                  pcClassName);
    return nullptr;
}
