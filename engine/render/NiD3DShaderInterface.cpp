#include "engine/render/NiD3DShaderInterface.h"

#include "engine/render/NiDX9Renderer.h"

NiImplementRTTI(NiD3DShaderInterface, NiShader);

NiD3DShaderInterface::~NiD3DShaderInterface()
{
    if (ms_pfnReleaseHook)
        ms_pfnReleaseHook(this);
    if (m_pkD3DRenderer)
        m_pkD3DRenderer->ReleaseD3DShader(this);
    SetD3DRenderer(nullptr);
}

bool NiD3DShaderInterface::Initialize()
{
    // A renderer still being made is not the engine-wide one yet: the
    // shaders it makes during its own start-up are linked to it first.
    NiDX9Renderer* pkRenderer = NiDX9Renderer::GetRenderer();
    if (!pkRenderer)
        pkRenderer = m_pkD3DRenderer;
    if (!pkRenderer)
        return false;
    SetD3DRenderer(pkRenderer);
    return NiShader::Initialize();
}

void NiD3DShaderInterface::SetD3DRenderer(NiDX9Renderer* pkRenderer)
{
    m_pkD3DRenderer = pkRenderer;
    if (!pkRenderer)
    {
        m_pkD3DRenderState = nullptr;
        if (m_pkD3DDevice)
            m_pkD3DDevice->Release();
        m_pkD3DDevice = nullptr;
        return;
    }
    d3d9::IDirect3DDevice9* pkDevice = pkRenderer->GetD3DDevice();
    if (pkDevice)
        pkDevice->AddRef();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = pkDevice;
    m_pkD3DRenderState = pkRenderer->GetRenderState();
}
