#pragma once

// A shader library of the Direct3D 9 renderer: keeps the renderer it builds
// shaders for and the library description. The effect library derives
// from it.

#include "engine/core/shader/NiShaderLibrary.h"
#include "engine/core/shader/NiShaderLibraryDesc.h"

class NiDX9Renderer;

class NiD3DShaderLibrary : public NiShaderLibrary
{
public:
    NiD3DShaderLibrary(const char* pcName, NiDX9Renderer* pkRenderer = nullptr)
        : NiShaderLibrary(pcName), m_pkD3DRenderer(pkRenderer)
    {
    }

    NiShaderLibraryDesc* GetShaderLibraryDesc() override { return m_spLibraryDesc; }
    // Replaces the description (the old one loses this library's reference).
    void SetShaderLibraryDesc(NiShaderLibraryDesc* pkDesc) override { m_spLibraryDesc = pkDesc; }
    virtual void SetRenderer(NiDX9Renderer* pkRenderer) { m_pkD3DRenderer = pkRenderer; }
    NiDX9Renderer* GetRenderer() const { return m_pkD3DRenderer; }

protected:
    NiDX9Renderer* m_pkD3DRenderer;
    uint32_t m_uiReserved = 0;
    NiShaderLibraryDescPtr m_spLibraryDesc;
};

using NiD3DShaderLibraryPtr = NiPointer<NiD3DShaderLibrary>;
