/*
 * Ties a Direct3D 9 shader to the renderer's device and render state. Initialize links the current
 * renderer before base initialization, and SetD3DRenderer holds one device reference. The
 * destructor takes the shader out of the factory cache and the renderer, then unlinks.
 */
#include "engine/shader/NiD3DShaderInterface.h"

#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DShaderFactory.h"

NiImplementRTTI(NiD3DShaderInterface, NiShader);

NiD3DShaderInterface::~NiD3DShaderInterface()
{
    // Every key the factory filed it under goes, whether or not the shader
    // knows it was handed out as the preferred implementation.
    if (NiD3DShaderFactory* pkFactory = NiD3DShaderFactory::GetD3DFactory())
        pkFactory->RemoveShaderEverywhere(this);
    if (m_pkD3DRenderer)
        m_pkD3DRenderer->ReleaseD3DShader(this);
    SetD3DRenderer(nullptr);
}

bool NiD3DShaderInterface::Initialize()
{
    NiDX9Renderer* pkRenderer = NiDX9Renderer::GetRenderer();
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
    // The new device is referenced before the old one is released, so relinking the same renderer
    // never lets its count reach zero in between.
    d3d9::IDirect3DDevice9* pkDevice = pkRenderer->GetD3DDevice();
    if (pkDevice)
        pkDevice->AddRef();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = pkDevice;
    m_pkD3DRenderState = pkRenderer->GetRenderState();
}
