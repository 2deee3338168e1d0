#pragma once

// The base of every shader library: a named source that builds shaders on
// demand and describes what it offers. The base builds nothing; the
// libraries above override the three shader operations and keep the
// library description.

#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

class NiRenderer;
class NiShader;
class NiShaderLibraryDesc;

class NiShaderLibrary : public NiRefObject
{
public:
    // The name is copied; null or "" leaves the library without a name.
    explicit NiShaderLibrary(const char* pcName);
    ~NiShaderLibrary() override;

    NiShaderLibrary(const NiShaderLibrary&) = delete;
    NiShaderLibrary& operator=(const NiShaderLibrary&) = delete;

    const char* GetName() const { return m_pcName; }
    // Frees the old text; null or "" leaves the name null.
    void SetName(const char* pcName);

    // The shader of that name and implementation for the renderer, or null.
    virtual NiShader* GetShader(NiRenderer* pkRenderer, const char* pcName,
                                uint32_t uiImplementation);
    // True when the library let go of the shader.
    virtual bool ReleaseShader(NiShader* pkShader);
    virtual bool ReleaseShader(const char* pcName, uint32_t uiImplementation);
    virtual NiShaderLibraryDesc* GetShaderLibraryDesc() = 0;
    virtual void SetShaderLibraryDesc(NiShaderLibraryDesc* pkDesc) = 0;

protected:
    char* m_pcName = nullptr;
};

using NiShaderLibraryPtr = NiPointer<NiShaderLibrary>;
