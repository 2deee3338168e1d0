#pragma once

// Turns the engine's textures into device textures for drawing. One per
// renderer, made at device initialisation and deleted with the renderer.
// The texture data it makes fills in around it.

#include "engine/core/system/NiMemObject.h"

class NiDX9Renderer;

class NiDX9TextureManager : public NiMemObject
{
public:
    explicit NiDX9TextureManager(NiDX9Renderer* pkRenderer) : m_pkRenderer(pkRenderer) {}
    virtual ~NiDX9TextureManager() = default;

    NiDX9Renderer* GetRenderer() const { return m_pkRenderer; }

protected:
    NiDX9Renderer* m_pkRenderer;
};
