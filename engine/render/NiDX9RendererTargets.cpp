// Render-target groups on the Direct3D 9 renderer: the checks that decide
// whether buffers may be combined, the depth/stencil format choice, and
// binding a group for drawing and ending its use.

#include <algorithm>

#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9PixelFormat.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9SystemDesc.h"

using namespace d3d9;

namespace
{

// Validates and binds groups of render targets on the Direct3D 9 device, and picks depth/stencil
// formats for them. ValidateRenderTargetGroup checks each colour buffer against the buffers before
// it and against the group's depth buffer through IsDepthBufferCompatible.
// Do_BeginUsingRenderTargetGroup binds the colour targets, then the depth target; on any failure
// BindFallbackGroup tries the default group once, guarded by m_bBindingFallback.
// Do_FinishUsingRenderTargetGroup queues the current group's displayable buffers in
// m_kBuffersToPresent and clears the current-group pointers that Begin set.
// FindClosestDepthStencilFormat caches one pixel format per device format in
// m_kDepthStencilFormats.
NiDX92DBufferData* DX9Data(Ni2DBuffer::RendererData* pkData)
{
    return dynamic_cast<NiDX92DBufferData*>(pkData);
}

// Bits per pixel of a device format as the group check counts them: the
// format table's value, 0 for numbers past it or without a size.
uint32_t TargetBitsPerPixel(uint32_t uiFormat)
{
    if (uiFormat >= 118)
        return 0;
    const uint32_t uiBits = GetD3DFormatBitsPerPixel(uiFormat);
    return uiBits == 0xFFFFFFFFu ? 0 : uiBits;
}

} // namespace

// Null when no default group is set; otherwise that group's depth buffer, which may itself be
// null.
NiDepthStencilBuffer* NiDX9Renderer::GetDefaultDepthStencilBuffer() const
{
    return m_spDefaultRenderTargetGroup ? m_spDefaultRenderTargetGroup->GetDepthStencilBuffer()
                                        : nullptr;
}

// Buffer 0 of the default group; FindClosestDepthStencilFormat reads its device format to choose a
// depth format.
Ni2DBuffer* NiDX9Renderer::GetDefaultBackBuffer() const
{
    return m_spDefaultRenderTargetGroup ? m_spDefaultRenderTargetGroup->GetBuffer(0) : nullptr;
}

// A group is accepted only if it has at most GetMaxBuffersPerRenderTargetGroup buffers and each
// buffer has a device surface. The buffers must all be the same size and none may be multisampled.
// Their bit depths must be equal unless the device allows independent depths, and each must fit
// the group's depth buffer. A null group fails; a group with no buffers passes unless its DX9
// depth data lacks a surface.
bool NiDX9Renderer::ValidateRenderTargetGroup(NiRenderTargetGroup* pkTarget)
{
    if (!pkTarget || pkTarget->GetBufferCount() > GetMaxBuffersPerRenderTargetGroup())
        return false;
    NiDepthStencilBuffer* pkDepth = pkTarget->GetDepthStencilBuffer();
    for (uint32_t i = 0; i < pkTarget->GetBufferCount(); i++)
    {
        const NiDX92DBufferData* pkData = DX9Data(pkTarget->GetBufferRendererData(i));
        if (!pkData || !pkData->GetSurface())
            return false;
        // Buffer i is compared with every earlier buffer j, so each pair is checked once; the
        // first buffer is only checked for a surface and against the depth buffer.
        for (uint32_t j = 0; j < i; j++)
        {
            const NiDX92DBufferData* pkOther = DX9Data(pkTarget->GetBufferRendererData(j));
            D3DSURFACE_DESC kDesc;
            if (!pkOther || !pkOther->GetSurface() ||
                pkOther->GetSurface()->GetDesc(&kDesc) != D3D_OK)
                return false;
            // Targets written together are never multisampled.
            if (kDesc.MultiSampleType != D3DMULTISAMPLE_NONE)
                return false;
            // The size of buffer i is compared with the surface description of buffer j; for
            // example, a 512x512 target beside a 1024x768 one fails here.
            if (pkTarget->GetWidth(i) != kDesc.Width || pkTarget->GetHeight(i) != kDesc.Height)
                return false;
            // Bits go through TargetBitsPerPixel, so a format it cannot size counts as 0 and fails
            // against any sized format.
            if (!GetIndependentBufferBitDepths() &&
                TargetBitsPerPixel(kDesc.Format) != pkData->GetPixelFormat()->GetBitsPerPixel())
                return false;
        }
        if (pkDepth && !IsDepthBufferCompatible(pkTarget->GetBuffer(i), pkDepth))
            return false;
    }
    // Depth data of another type, or none at all, passes; DX9 depth data must have a surface.
    if (const auto* pkDepthData = dynamic_cast<const NiDX9DepthStencilBufferData*>(
            pkTarget->GetDepthStencilBufferRendererData()))
        return pkDepthData->GetSurface() != nullptr;
    return true;
}

// A colour buffer fits a depth buffer only when the depth buffer is at least as large in both
// directions: 1024x768 on 1024x1024 passes, 2048x768 does not. Both must also have surfaces with
// equal multisample type and quality, and the device must report the two formats as a match for
// the adapter format. A missing depth buffer always fits; a missing colour buffer never does.
bool NiDX9Renderer::IsDepthBufferCompatible(Ni2DBuffer* pkBuffer, NiDepthStencilBuffer* pkDSBuffer)
{
    if (!pkBuffer)
        return false;
    if (!pkDSBuffer)
        return true;
    if (pkBuffer->GetWidth() > pkDSBuffer->GetWidth() ||
        pkBuffer->GetHeight() > pkDSBuffer->GetHeight())
        return false;
    const NiDX92DBufferData* pkColour = DX9Data(pkBuffer->GetRendererData());
    const NiDX92DBufferData* pkDepth = DX9Data(pkDSBuffer->GetRendererData());
    D3DSURFACE_DESC kColourDesc, kDepthDesc;
    if (!pkColour || !pkDepth || !pkColour->GetSurface() || !pkDepth->GetSurface() ||
        pkColour->GetSurface()->GetDesc(&kColourDesc) != D3D_OK ||
        pkDepth->GetSurface()->GetDesc(&kDepthDesc) != D3D_OK)
        return false;
    if (kColourDesc.MultiSampleType != kDepthDesc.MultiSampleType ||
        kColourDesc.MultiSampleQuality != kDepthDesc.MultiSampleQuality)
        return false;
    // Without a Direct3D object there is nothing to ask, so the pair is refused.
    return ms_pkD3D9 &&
           ms_pkD3D9->CheckDepthStencilMatch(m_uiAdapter, m_eDevType, m_eAdapterFormat,
                                             kColourDesc.Format, kDepthDesc.Format) == D3D_OK;
}

// The back buffer's device format is mapped to a display format. The device description then picks
// the depth/stencil format closest to the requested bits for that display format and the front
// format. The result is null when any input or the default back buffer is missing, or when no
// format is found.
const NiPixelFormat* NiDX9Renderer::FindClosestDepthStencilFormat(const NiPixelFormat* pkFront,
                                                                  uint32_t uiDepthBits,
                                                                  uint32_t uiStencilBits) const
{
    if (!pkFront || !m_pkDeviceDesc || !GetDefaultBackBuffer())
        return nullptr;
    const NiDX92DBufferData* pkBack = DX9Data(GetDefaultBackBuffer()->GetRendererData());
    if (!pkBack || !pkBack->GetPixelFormat())
        return nullptr;
    const uint32_t uiBackFormat = pkBack->GetPixelFormat()->GetRendererHint();
    const uint32_t uiDisplay = NiFrameBufferFormats::GetDisplayFormat(
        NiFrameBufferFormats::MapD3DFormatToPixelFormatIndex(uiBackFormat));
    const uint32_t uiFormat = m_pkDeviceDesc->GetDepthStencilFormat(
        uiDisplay, NiDX9PixelFormat::DetermineD3DFormat(*pkFront), uiDepthBits, uiStencilBits);
    if (uiFormat == D3DFMT_UNKNOWN)
        return nullptr;
    // Each device format is turned into a pixel format once; later calls that land on the same
    // device format return the same pointer.
    for (const auto& kEntry : m_kDepthStencilFormats)
    {
        if (kEntry.first == uiFormat)
            return kEntry.second;
    }
    NiPixelFormat* pkFormat = NiDX9PixelFormat::CreateFromD3DFormat(uiFormat);
    m_kDepthStencilFormats.emplace_back(uiFormat, pkFormat);
    return pkFormat;
}

bool NiDX9Renderer::CreateDepthStencilRendererData(NiDepthStencilBuffer* pkBuffer,
                                                   const NiPixelFormat* pkFormat,
                                                   uint16_t usMultiSample)
{
    if (!pkBuffer)
        return false;
    // Succeeds when the create call returns data; the format and multisample count are passed
    // through unchanged.
    Ni2DBuffer* pkTarget = pkBuffer;
    return NiDX9AdditionalDepthStencilBufferData::Create(m_pkD3DDevice, pkTarget, pkFormat,
                                                         usMultiSample) != nullptr;
}

// Logs the reason, then binds the default group once. It returns false even when that bind
// succeeds, so the caller still reports the requested group as failed while the default group is
// bound.
bool NiDX9Renderer::BindFallbackGroup(uint32_t uiClearMode, const char* pcReason)
{
    NiDebugOutput("NiDX9Renderer::BeginUsingRenderTargetGroup> Failed - %s", pcReason);
    // One attempt at the back buffer; a group that fails while that attempt
    // runs (the default group itself) ends it without another.
    if (m_bBindingFallback || !m_spDefaultRenderTargetGroup)
        return false;
    // Cleared again after the call, so the next failed group can fall back once more.
    m_bBindingFallback = true;
    const bool bBound = Do_BeginUsingRenderTargetGroup(m_spDefaultRenderTargetGroup, uiClearMode);
    m_bBindingFallback = false;
    if (!bBound)
        NiDebugOutput("NiDX9Renderer::BeginUsingRenderTargetGroup> Failed - %s",
                      "Setting the default target failed as well.");
    return false;
}

bool NiDX9Renderer::Do_BeginUsingRenderTargetGroup(NiRenderTargetGroup* pkTarget,
                                                   uint32_t uiClearMode)
{
    // A lost device reports success without touching the device, and no current group is recorded.
    if (m_bDeviceLost)
        return true;
    if (!pkTarget || !m_pkD3DDevice)
        return false;

    // Slots 1 and up are cleared first so that targets of a wider earlier group do not stay bound;
    // slot 0 is not cleared and is replaced by the new group's first buffer.
    for (uint32_t i = 1; i < NiDX92DBufferData::MAX_RENDER_TARGETS; i++)
        NiDX92DBufferData::ClearRenderTarget(m_pkD3DDevice, i);

    for (uint32_t i = 0; i < pkTarget->GetBufferCount(); i++)
    {
        NiDX92DBufferData* pkData = DX9Data(pkTarget->GetBufferRendererData(i));
        // A buffer without DX9 data is skipped and leaves its slot as it was; a failed set falls
        // back to the default group.
        if (pkData && !pkData->SetRenderTarget(m_pkD3DDevice, i))
            return BindFallbackGroup(uiClearMode,
                                     "Setting an output target failed. Resetting to default "
                                     "target.");
    }

    // The depth target is set after the colour targets. A group without DX9 depth data gets no
    // depth/stencil buffer, and a failure to unset it also falls back.
    if (auto* pkDepth = dynamic_cast<NiDX9DepthStencilBufferData*>(
            pkTarget->GetDepthStencilBufferRendererData()))
    {
        if (!pkDepth->SetDepthTarget(m_pkD3DDevice))
            return BindFallbackGroup(uiClearMode,
                                     "Setting the depth/stencil buffer failed. Resetting to "
                                     "default target.");
    }
    else if (!NiDX92DBufferData::ClearDepthStencilTarget(m_pkD3DDevice))
    {
        return BindFallbackGroup(uiClearMode,
                                 "Setting the depth/stencil buffer to NULL failed. Resetting to "
                                 "default target.");
    }

    m_pkCurrRenderTargetGroup = pkTarget;
    // The onscreen group is recorded only when buffer 0 holds onscreen data; otherwise it keeps
    // its earlier value.
    if (dynamic_cast<NiDX9OnscreenBufferData*>(pkTarget->GetBufferRendererData(0)))
        m_pkCurrOnscreenRenderTargetGroup = pkTarget;
    // The clear runs only after every target is bound, so it reaches the new group.
    Do_ClearBuffer(nullptr, uiClearMode);
    return true;
}

// Queues each buffer of the current group that can display a frame for presenting, then clears
// both current-group pointers, even when no group was bound. A lost device returns true and leaves
// the pointers set.
bool NiDX9Renderer::Do_FinishUsingRenderTargetGroup()
{
    if (m_bDeviceLost)
        return true;
    if (m_pkCurrRenderTargetGroup)
    {
        for (uint32_t i = 0; i < m_pkCurrRenderTargetGroup->GetBufferCount(); i++)
        {
            NiDX92DBufferData* pkData =
                DX9Data(m_pkCurrRenderTargetGroup->GetBufferRendererData(i));
            if (!pkData || !pkData->CanDisplayFrame())
                continue;
            // Shown once however often the group was ended this frame.
            if (std::find(m_kBuffersToPresent.begin(), m_kBuffersToPresent.end(), pkData) ==
                m_kBuffersToPresent.end())
                m_kBuffersToPresent.push_back(pkData);
        }
    }
    m_pkCurrRenderTargetGroup = nullptr;
    m_pkCurrOnscreenRenderTargetGroup = nullptr;
    return true;
}
