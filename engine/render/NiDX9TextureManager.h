#pragma once

// Turns the engine's textures into device textures for drawing: makes a
// source texture's device data the first time it is drawn or precached,
// uploads a changed image again, and reports what the drawing code needs
// to know about the result. One per renderer, made at device
// initialisation and deleted with the renderer.

#include <cstdint>

#include "engine/core/system/NiMemObject.h"
#include "sdk/d3d9/d3d9.h"

class NiDX9Renderer;
class NiTexture;

class NiDX9TextureManager : public NiMemObject
{
public:
    explicit NiDX9TextureManager(NiDX9Renderer* pkRenderer) : m_pkRenderer(pkRenderer) {}
    virtual ~NiDX9TextureManager() = default;

    NiDX9Renderer* GetRenderer() const { return m_pkRenderer; }

    // The texture's device texture (null without one), made or updated as
    // needed; bChanged says whether it was, bMipmapped whether it has more
    // than one level, bNonPowerOfTwo whether a side is 0 or not a power of
    // two.
    virtual d3d9::IDirect3DBaseTexture9* PrepareTextureForRendering(NiTexture* pkTexture,
                                                                    bool& bChanged,
                                                                    bool& bMipmapped,
                                                                    bool& bNonPowerOfTwo);
    // Makes a source texture's data ahead of drawing; false for a texture of
    // another kind without data, or rendered or dynamic data without a
    // device texture.
    virtual bool PrecacheTexture(NiTexture* pkTexture);
    // The format-table slot of the texture's device format (making source
    // data first); 22 without data.
    virtual uint32_t GetTextureFormatSlot(NiTexture* pkTexture);

protected:
    NiDX9Renderer* m_pkRenderer;
};
