/*
 * Builds the textures a renderer draws into and the texture an application locks. Each Create
 * checks that a renderer exists and that the size is allowed, builds the object and its pixel
 * buffers, then asks the renderer for its device data. Keep turns a refusal into null and frees
 * the object. Rendered textures and cube maps take their sizes from their buffers, dynamic
 * textures from stored fields. Lock and UnLock go through the current renderer with the device
 * data it made.
 */
#include "engine/core/property/NiRenderedTexture.h"

#include "engine/core/scene/NiRenderer.h"

NiImplementRTTI(NiRenderedTexture, NiTexture);
NiImplementRTTI(NiRenderedCubeMap, NiRenderedTexture);
NiImplementRTTI(NiDynamicTexture, NiTexture);

namespace
{
// The new texture when the renderer made its data; otherwise the
// half-made texture goes and the answer is null.
template <class T>
T* Keep(T* pkTexture, bool bMade)
{
    // Wrapping the object in a smart pointer that leaves scope at once frees it, unless the
    // renderer kept a reference to it.
    if (bMade)
        return pkTexture;
    NiPointer<T> spGone = pkTexture;
    return nullptr;
}

bool IsPowerOfTwo(uint32_t ui)
{
    // A power of two has a single set bit, so ui & (ui - 1) clears it and leaves 0: 64 & 63 is 0,
    // but 48 & 47 is 32. Zero is ruled out on its own, because 0 & (0 - 1) is also 0.
    return ui != 0 && (ui & (ui - 1)) == 0;
}
} // namespace

bool NiRenderedTexture::IsSizeAllowed(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRendererFlags)
{
    if (IsPowerOfTwo(uiWidth) && IsPowerOfTwo(uiHeight))
        return true;
    // Either capability bit is enough. For example, 640 by 480 passes only when one of the two
    // bits is set, while 256 by 512 always passes.
    return (uiRendererFlags &
            (NiRenderer::CAPS_NONPOW2_TEXT | NiRenderer::CAPS_NONPOW2_CONDITIONAL_TEXT)) != 0;
}

NiRenderedTexture* NiRenderedTexture::Create(uint32_t uiWidth, uint32_t uiHeight,
                                             NiRenderer* pkRenderer, const FormatPrefs& kPrefs,
                                             uint32_t uiUsage)
{
    if (!pkRenderer || !IsSizeAllowed(uiWidth, uiHeight, pkRenderer->GetFlags()))
        return nullptr;
    auto* pkTexture = new NiRenderedTexture;
    pkTexture->m_kFormatPrefs = kPrefs;
    pkTexture->m_spBuffer = new Ni2DBuffer(uiWidth, uiHeight);
    // If the renderer refuses, Keep frees the texture together with its new buffer and null is
    // returned.
    return Keep(pkTexture, pkRenderer->CreateRenderedTextureRendererData(pkTexture, uiUsage));
}

NiRenderedTexture::~NiRenderedTexture()
{
    // The buffer goes before the renderer data and the list entry.
    m_spBuffer = nullptr;
}

uint32_t NiRenderedTexture::GetWidth() const
{
    return m_spBuffer ? m_spBuffer->GetWidth() : 0;
}

uint32_t NiRenderedTexture::GetHeight() const
{
    return m_spBuffer ? m_spBuffer->GetHeight() : 0;
}

NiRenderedCubeMap* NiRenderedCubeMap::Create(uint32_t uiSize, NiRenderer* pkRenderer,
                                             const FormatPrefs& kPrefs)
{
    // A cube face must have a power-of-two edge even on renderers that accept other sizes for 2-D
    // textures, and zero fails too.
    if (!pkRenderer || !IsPowerOfTwo(uiSize))
        return nullptr;
    auto* pkCube = new NiRenderedCubeMap;
    pkCube->m_kFormatPrefs = kPrefs;
    // All six faces share one square size, which is why GetWidth and GetHeight read face 0 for the
    // whole cube.
    for (Ni2DBufferPtr& spFace : pkCube->m_aspFaceBuffers)
        spFace = new Ni2DBuffer(uiSize, uiSize);
    return Keep(pkCube, pkRenderer->CreateRenderedCubeMapRendererData(pkCube));
}

NiRenderedCubeMap::~NiRenderedCubeMap()
{
    for (Ni2DBufferPtr& spFace : m_aspFaceBuffers)
        spFace = nullptr;
}

uint32_t NiRenderedCubeMap::GetWidth() const
{
    return m_aspFaceBuffers[0] ? m_aspFaceBuffers[0]->GetWidth() : 0;
}

uint32_t NiRenderedCubeMap::GetHeight() const
{
    return m_aspFaceBuffers[0] ? m_aspFaceBuffers[0]->GetHeight() : 0;
}

NiDynamicTexture* NiDynamicTexture::Create(uint32_t uiWidth, uint32_t uiHeight,
                                           const FormatPrefs& kPrefs, bool bFlag)
{
    // Unlike the other Create functions, this one uses the engine's current renderer rather than
    // one passed in.
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer || !NiRenderedTexture::IsSizeAllowed(uiWidth, uiHeight, pkRenderer->GetFlags()))
        return nullptr;
    auto* pkTexture = new NiDynamicTexture;
    pkTexture->m_kFormatPrefs = kPrefs;
    pkTexture->m_uiWidth = uiWidth;
    pkTexture->m_uiHeight = uiHeight;
    pkTexture->m_bFlag = bFlag;
    return Keep(pkTexture, pkRenderer->CreateDynamicTextureRendererData(pkTexture));
}

void* NiDynamicTexture::Lock(int32_t& iPitch)
{
    // The pitch is cleared first, so a caller sees 0 when there is no renderer.
    iPitch = 0;
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    return pkRenderer ? pkRenderer->LockDynamicTexture(m_pkRendererData, iPitch) : nullptr;
}

bool NiDynamicTexture::UnLock()
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    // False without a current renderer; otherwise the renderer's own answer.
    return pkRenderer && pkRenderer->UnLockDynamicTexture(m_pkRendererData);
}
