/*
 * Gives the renderer the device texture for an engine texture. A shared helper makes
 * source-texture data on first use. The three entry points then read the size, level count, format
 * slot and device texture from that data. Preparing a texture for drawing also uploads source data
 * again when its device texture is missing or the texture is not static.
 */
#include "engine/render/NiDX9TextureManager.h"

#include "engine/core/property/NiSourceTexture.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9TextureData.h"

using namespace d3d9;

namespace
{

// Source data made under the renderer's texture-creation lock; null for a
// texture that is not a source texture.
NiDX9TextureData* TextureManagerDataOf(NiDX9Renderer* pkRenderer, NiTexture* pkTexture, bool& bMade)
{
    bMade = false;
    // Data are made only for a texture that has none and is a source texture; a rendered or
    // dynamic texture without data, or a null renderer, gives null.
    if (!pkTexture->GetRendererData())
    {
        auto* pkSource = NiDynamicCast(NiSourceTexture, pkTexture);
        if (!pkSource || !pkRenderer)
            return nullptr;
        // bMade is set once creation has been asked for; the cast below still gives null when no
        // DX9 data is linked afterwards.
        pkRenderer->CreateSourceTextureRendererData(pkSource);
        bMade = true;
    }
    return dynamic_cast<NiDX9TextureData*>(pkTexture->GetRendererData());
}

} // namespace

IDirect3DBaseTexture9* NiDX9TextureManager::PrepareTextureForRendering(NiTexture* pkTexture,
                                                                       bool& bChanged,
                                                                       bool& bMipmapped,
                                                                       bool& bNonPowerOfTwo)
{
    bChanged = bMipmapped = bNonPowerOfTwo = false;
    if (!pkTexture)
        return nullptr;
    // bChanged comes back true when the data were made by this call.
    NiDX9TextureData* pkData = TextureManagerDataOf(m_pkRenderer, pkTexture, bChanged);
    if (!pkData)
        return nullptr;
    const uint32_t uiWidth = pkData->GetWidth();
    const uint32_t uiHeight = pkData->GetHeight();
    // A zero side counts as non-power-of-two; otherwise x & (x - 1) is nonzero only off a power of
    // two, e.g. 48 & 47 = 32, while 64 & 63 = 0.
    bNonPowerOfTwo =
        !uiWidth || !uiHeight || (uiWidth & (uiWidth - 1)) || (uiHeight & (uiHeight - 1));
    if (auto* pkSource = dynamic_cast<NiDX9SourceTextureData*>(pkData))
    {
        auto* pkTextureObject = static_cast<NiSourceTexture*>(pkTexture);
        // A source texture is updated when it has no device texture yet or is not marked static; a
        // static texture that already has one is left alone.
        if (!pkSource->GetD3DTexture() || !pkTextureObject->GetStatic())
        {
            pkSource->Update();
            bChanged = true;
        }
    }
    bMipmapped = pkData->GetLevels() > 1;
    return pkData->GetD3DTexture();
}

bool NiDX9TextureManager::PrecacheTexture(NiTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    bool bMade = false;
    NiDX9TextureData* pkData = TextureManagerDataOf(m_pkRenderer, pkTexture, bMade);
    if (!pkData)
        return false;
    // Rendered and dynamic data count as ready only with a device texture; source data count as
    // ready even without one.
    if (pkData->GetTextureType() &
        (NiDX9TextureData::TEXTURETYPE_RENDERED | NiDX9TextureData::TEXTURETYPE_DYNAMIC))
        return pkData->GetD3DTexture() != nullptr;
    return true;
}

uint32_t NiDX9TextureManager::GetTextureFormatSlot(NiTexture* pkTexture)
{
    if (!pkTexture)
        return NiDX9Renderer::TEXTURE_FORMAT_COUNT;
    bool bMade = false;
    NiDX9TextureData* pkData = TextureManagerDataOf(m_pkRenderer, pkTexture, bMade);
    // The slot is kept in the pixel format's extra data; TEXTURE_FORMAT_COUNT means there are no
    // data.
    return pkData ? pkData->GetPixelFormat().GetExtraData() : NiDX9Renderer::TEXTURE_FORMAT_COUNT;
}
