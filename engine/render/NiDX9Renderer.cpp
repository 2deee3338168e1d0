#include "engine/render/NiDX9Renderer.h"

#include <algorithm>

#include "engine/render/NiD3DShaderInterface.h"

NiImplementRTTI(NiDX9Renderer, NiRenderer);

NiDX9Renderer::NiDX9Renderer(d3d9::IDirect3DDevice9* pkDevice) : m_pkD3DDevice(pkDevice)
{
    if (m_pkD3DDevice)
    {
        m_pkD3DDevice->AddRef();
        m_pkD3DDevice->GetDeviceCaps(&m_kD3DCaps9);
    }
    ms_pkRenderer = this;
}

NiDX9Renderer::~NiDX9Renderer()
{
    PurgeAllD3DShaders();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    if (ms_pkRenderer == this)
        ms_pkRenderer = nullptr;
}

NiDX9Renderer* NiDX9Renderer::GetRenderer()
{
    return NiDynamicCast(NiDX9Renderer, NiRenderer::GetRenderer());
}

void NiDX9Renderer::RegisterD3DShader(NiD3DShaderInterface* pkShader)
{
    if (!pkShader)
        return;
    // Listed once: a shader registered again moves to the head.
    auto it = std::find(m_kD3DShaders.begin(), m_kD3DShaders.end(), pkShader);
    if (it != m_kD3DShaders.end())
        m_kD3DShaders.erase(it);
    m_kD3DShaders.insert(m_kD3DShaders.begin(), pkShader);
}

void NiDX9Renderer::ReleaseD3DShader(NiD3DShaderInterface* pkShader)
{
    if (!pkShader)
        return;
    pkShader->SetD3DRenderer(nullptr);
    auto it = std::find(m_kD3DShaders.begin(), m_kD3DShaders.end(), pkShader);
    if (it != m_kD3DShaders.end())
        m_kD3DShaders.erase(it);
}

void NiDX9Renderer::PurgeAllD3DShaders()
{
    while (!m_kD3DShaders.empty())
    {
        NiD3DShaderInterface* pkShader = m_kD3DShaders.front();
        pkShader->DestroyRendererData();
        ReleaseD3DShader(pkShader);
    }
}
