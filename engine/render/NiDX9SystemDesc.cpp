/*
 * Describes what Direct3D 9 can do on each adapter, built once from a list of display formats.
 * NiDX9SystemDesc makes one NiDX9AdapterDesc per adapter ordinal. Each adapter groups its
 * enumerated modes by format and size with their refresh rates, reads the desktop mode, and then
 * builds a hardware and a reference NiDX9DeviceDesc. A device description keeps one
 * DisplayFormatInfo per distinct display format; each one probes render-target codes, matching
 * depth-stencil formats and multisample quality levels. All probing happens in constructors, and
 * the query methods afterwards only search the stored tables.
 */
#include "engine/render/NiDX9SystemDesc.h"

#include <cstdlib>

#include "engine/core/image/NiPixelFormat.h"
#include "engine/core/system/NiDebugOutput.h"

using namespace d3d9;

namespace
{

// Every mode the adapter lists for each display format, in list order; a
// mode that cannot be read is skipped.
template <class Visit>
void ForEachMode(IDirect3D9* pkD3D, uint32_t uiAdapter, const std::vector<uint32_t>& kFormats,
                 Visit&& kVisit)
{
    // Formats are visited in the order given, and within a format the modes in the adapter's index
    // order; a format with zero modes contributes nothing.
    for (uint32_t uiFormat : kFormats)
    {
        const uint32_t uiModes = pkD3D->GetAdapterModeCount(uiAdapter, uiFormat);
        for (uint32_t i = 0; i < uiModes; i++)
        {
            D3DDISPLAYMODE kMode;
            // The visitor receives the format that was asked for as well as the mode, whose own
            // Format field is what the device reported.
            if (pkD3D->EnumAdapterModes(uiAdapter, uiFormat, i, &kMode) == D3D_OK)
                kVisit(uiFormat, kMode);
        }
    }
}

} // namespace

// ---------------------------------------------------------------- format tables

uint32_t GetD3DFormatBitsPerPixel(uint32_t uiFormat)
{
    // 0 is reserved for formats that are known but have no per-pixel size, so callers can tell
    // them apart from numbers that are not formats at all.
    switch (uiFormat)
    {
    // Formats that have no size per pixel.
    case D3DFMT_UNKNOWN:
    case D3DFMT_VERTEXDATA:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case MAKEFOURCC('Y', 'U', 'Y', '2'):
    case MAKEFOURCC('U', 'Y', 'V', 'Y'):
    case MAKEFOURCC('R', 'G', 'B', 'G'):
    case MAKEFOURCC('G', 'R', 'G', 'B'):
    case D3DFMT_MULTI2_ARGB8: return 0;
    // The one-bit format is no pixel format the renderer knows.
    case D3DFMT_A1: return 0xFFFFFFFFu;
    default:
    {
        // Everything unlisted goes to the generic pixel-format table; a 0 from it means the table
        // does not know the number, which is reported as 0xFFFFFFFF rather than confused with the
        // no-size formats above.
        const uint32_t uiBits = FormatBitsPerPixel(uiFormat);
        return uiBits ? uiBits : 0xFFFFFFFFu;
    }
    }
}

// Either output pointer may be null; only the non-null ones are written.
void GetDepthStencilBits(uint32_t uiFormat, uint32_t* puiDepth, uint32_t* puiStencil)
{
    uint32_t uiDepth = 0;
    uint32_t uiStencil = 0;
    switch (uiFormat)
    {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16: uiDepth = 16; break;
    case D3DFMT_D32: uiDepth = 32; break;
    // The comma operator sets both counts in one statement, e.g. D15S1 gives depth 15 and stencil
    // 1.
    case D3DFMT_D15S1: uiDepth = 15, uiStencil = 1; break;
    case D3DFMT_D24S8: uiDepth = 24, uiStencil = 8; break;
    case D3DFMT_D24X8: uiDepth = 24; break;
    case D3DFMT_D24X4S4: uiDepth = 24, uiStencil = 4; break;
    default: break;
    }
    if (puiDepth)
        *puiDepth = uiDepth;
    if (puiStencil)
        *puiStencil = uiStencil;
}

// The macro turns a bare suffix into a case label and its spelled-out name: VY_FORMAT_NAME(D16)
// becomes case D3DFMT_D16 returning "D3DFMT_D16". It is undefined again after the switch so it
// does not leak into later code.
const char* GetD3DFormatName(uint32_t uiFormat)
{
#define VY_FORMAT_NAME(name)                                                                       \
    case D3DFMT_##name: return "D3DFMT_" #name
    switch (uiFormat)
    {
        VY_FORMAT_NAME(R8G8B8);
        VY_FORMAT_NAME(A8R8G8B8);
        VY_FORMAT_NAME(X8R8G8B8);
        VY_FORMAT_NAME(R5G6B5);
        VY_FORMAT_NAME(X1R5G5B5);
        VY_FORMAT_NAME(A1R5G5B5);
        VY_FORMAT_NAME(A4R4G4B4);
        VY_FORMAT_NAME(R3G3B2);
        VY_FORMAT_NAME(A8);
        VY_FORMAT_NAME(A8R3G3B2);
        VY_FORMAT_NAME(X4R4G4B4);
        VY_FORMAT_NAME(A2B10G10R10);
        VY_FORMAT_NAME(A8B8G8R8);
        VY_FORMAT_NAME(X8B8G8R8);
        VY_FORMAT_NAME(G16R16);
        VY_FORMAT_NAME(A2R10G10B10);
        VY_FORMAT_NAME(A16B16G16R16);
        VY_FORMAT_NAME(A8P8);
        VY_FORMAT_NAME(P8);
        VY_FORMAT_NAME(L8);
        VY_FORMAT_NAME(A8L8);
        VY_FORMAT_NAME(A4L4);
        VY_FORMAT_NAME(V8U8);
        VY_FORMAT_NAME(L6V5U5);
        VY_FORMAT_NAME(X8L8V8U8);
        VY_FORMAT_NAME(Q8W8V8U8);
        VY_FORMAT_NAME(V16U16);
        VY_FORMAT_NAME(A2W10V10U10);
        VY_FORMAT_NAME(D16_LOCKABLE);
        VY_FORMAT_NAME(D32);
        VY_FORMAT_NAME(D15S1);
        VY_FORMAT_NAME(D24S8);
        VY_FORMAT_NAME(D24X8);
        VY_FORMAT_NAME(D24X4S4);
        VY_FORMAT_NAME(D16);
        VY_FORMAT_NAME(L16);
        VY_FORMAT_NAME(D32F_LOCKABLE);
        VY_FORMAT_NAME(D24FS8);
        VY_FORMAT_NAME(VERTEXDATA);
        VY_FORMAT_NAME(INDEX16);
        VY_FORMAT_NAME(INDEX32);
        VY_FORMAT_NAME(Q16W16V16U16);
        VY_FORMAT_NAME(R16F);
        VY_FORMAT_NAME(G16R16F);
        VY_FORMAT_NAME(A16B16G16R16F);
        VY_FORMAT_NAME(R32F);
        VY_FORMAT_NAME(G32R32F);
        VY_FORMAT_NAME(A32B32G32R32F);
        VY_FORMAT_NAME(CxV8U8);
        VY_FORMAT_NAME(DXT1);
        VY_FORMAT_NAME(DXT2);
        VY_FORMAT_NAME(DXT3);
        VY_FORMAT_NAME(DXT4);
        VY_FORMAT_NAME(DXT5);
        VY_FORMAT_NAME(MULTI2_ARGB8);
    // These four are matched by their four-character codes and given their names by hand.
    case MAKEFOURCC('U', 'Y', 'V', 'Y'): return "D3DFMT_UYVY";
    case MAKEFOURCC('R', 'G', 'B', 'G'): return "D3DFMT_R8G8_B8G8";
    case MAKEFOURCC('Y', 'U', 'Y', '2'): return "D3DFMT_YUY2";
    case MAKEFOURCC('G', 'R', 'G', 'B'): return "D3DFMT_G8R8_G8B8";
    // D3DFMT_UNKNOWN is not listed, so it also falls here and reads "UNKNOWN".
    default: return "UNKNOWN";
    }
#undef VY_FORMAT_NAME
}

// ---------------------------------------------------------------- device description

const uint32_t NiDX9DeviceDesc::ms_auiDepthFormats[DEPTH_FORMAT_COUNT] = {
    D3DFMT_D16_LOCKABLE, D3DFMT_D32,           D3DFMT_D15S1,  D3DFMT_D24S8, D3DFMT_D24X8,
    D3DFMT_D24X4S4,      D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8, D3DFMT_D16};

NiDX9DeviceDesc::DisplayFormatInfo::DisplayFormatInfo(IDirect3D9* pkD3D, uint32_t uiAdapter,
                                                      uint32_t uiDeviceType, uint32_t uiFormat,
                                                      bool bFullscreen, bool bWindowed)
    : m_uiFormat(uiFormat), m_bWindowed(bWindowed), m_bFullscreen(bFullscreen)
{
    // Which multisample types the display format offers in each mode.
    uint32_t uiWindowedMask = 0;
    uint32_t uiFullscreenMask = 0;
    // The fourth argument selects windowed (1) or full-screen (0); type n sets bit n-1, so type 4
    // sets 0x8. A mode the format is not offered in is never probed, and its mask stays 0.
    for (uint32_t uiType = 1; uiType <= MULTISAMPLE_TYPES; uiType++)
    {
        if (bWindowed && pkD3D->CheckDeviceMultiSampleType(uiAdapter, uiDeviceType, uiFormat, 1,
                                                           uiType, nullptr) == D3D_OK)
            uiWindowedMask |= 1u << (uiType - 1);
        if (bFullscreen && pkD3D->CheckDeviceMultiSampleType(uiAdapter, uiDeviceType, uiFormat, 0,
                                                             uiType, nullptr) == D3D_OK)
            uiFullscreenMask |= 1u << (uiType - 1);
    }

    // Each of the renderer's frame-buffer codes 1 to 17 is tried as a render target on this
    // display format.
    for (uint32_t uiIndex = 1; uiIndex <= 17; uiIndex++)
    {
        const uint32_t uiTarget = NiFrameBufferFormats::GetD3DFormatFromCode(uiIndex);
        // A code that cannot be a render-target surface here gets no record at all.
        if (pkD3D->CheckDeviceFormat(uiAdapter, uiDeviceType, uiFormat, D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_SURFACE, uiTarget) != D3D_OK)
            continue;

        // Starts all zero: unsupported, with no quality levels.
        DepthStencilRecord kRecord;
        bool bAny = false;
        for (uint32_t d = 0; d < DEPTH_FORMAT_COUNT; d++)
        {
            const uint32_t uiDepth = ms_auiDepthFormats[d];
            // A depth format counts only if it is a depth-stencil surface format on this display
            // format and also matches this particular render target.
            if (pkD3D->CheckDeviceFormat(uiAdapter, uiDeviceType, uiFormat, D3DUSAGE_DEPTHSTENCIL,
                                         D3DRTYPE_SURFACE, uiDepth) != D3D_OK ||
                pkD3D->CheckDepthStencilMatch(uiAdapter, uiDeviceType, uiFormat, uiTarget,
                                              uiDepth) != D3D_OK)
                continue;
            bAny = true;
            // Support is recorded only for the modes the display format was constructed with, so a
            // windowed-only format leaves the full-screen half at zero.
            kRecord.m_akWindowed[d].m_ucSupported = bWindowed ? 1 : 0;
            kRecord.m_akFullscreen[d].m_ucSupported = bFullscreen ? 1 : 0;
            // Quality levels are asked only for multisample types the display format itself
            // passed, this time against the depth format; the count is kept in its low 8 bits.
            for (uint32_t uiType = 1; uiType <= MULTISAMPLE_TYPES; uiType++)
            {
                const uint32_t uiBit = 1u << (uiType - 1);
                DWORD uiLevels = 0;
                if ((uiWindowedMask & uiBit) &&
                    pkD3D->CheckDeviceMultiSampleType(uiAdapter, uiDeviceType, uiDepth, 1, uiType,
                                                      &uiLevels) == D3D_OK)
                    kRecord.m_akWindowed[d].m_aucQualityLevels[uiType - 1] =
                        uint8_t(uiLevels & 0xFF);
                // Cleared so the full-screen query starts from zero.
                uiLevels = 0;
                if ((uiFullscreenMask & uiBit) &&
                    pkD3D->CheckDeviceMultiSampleType(uiAdapter, uiDeviceType, uiDepth, 0, uiType,
                                                      &uiLevels) == D3D_OK)
                    kRecord.m_akFullscreen[d].m_aucQualityLevels[uiType - 1] =
                        uint8_t(uiLevels & 0xFF);
            }
        }
        // A render target with no matching depth format is dropped, which is why GetRecord returns
        // null for it.
        if (bAny)
            m_kRenderTargets.emplace_back(uiTarget, kRecord);
    }
}

const NiDX9DeviceDesc::DepthStencilRecord* NiDX9DeviceDesc::DisplayFormatInfo::GetRecord(
    uint32_t uiRenderTarget) const
{
    // Linear search; the first pair with that target wins.
    for (const auto& [uiTarget, kRecord] : m_kRenderTargets)
    {
        if (uiTarget == uiRenderTarget)
            return &kRecord;
    }
    return nullptr;
}

uint32_t NiDX9DeviceDesc::DisplayFormatInfo::FindClosestDepthStencil(uint32_t uiRenderTarget,
                                                                     uint32_t uiDepth,
                                                                     uint32_t uiStencil) const
{
    const DepthStencilRecord* pkRecord = GetRecord(uiRenderTarget);
    if (!pkRecord)
        return 0;
    // The full-screen half decides; a display format offered only windowed
    // (the desktop's on an adapter that lists no modes) has only the other.
    const DepthEntry* pkHalf = m_bFullscreen ? pkRecord->m_akFullscreen : pkRecord->m_akWindowed;
    // Far-off starting values make the first supported format always pass both comparisons and
    // become the first candidate.
    int64_t iBestDepth = 0x7FFFFFFF;
    int64_t iBestStencil = 0x7FFFFFFF;
    uint32_t uiResult = 0;
    for (uint32_t d = 0; d < DEPTH_FORMAT_COUNT; d++)
    {
        if (!pkHalf[d].m_ucSupported)
            continue;
        uint32_t uiBitsDepth = 0;
        uint32_t uiBitsStencil = 0;
        // The floating-point depth formats yield 0 and 0 bits here, so they win only when little
        // depth and stencil are asked for.
        GetDepthStencilBits(ms_auiDepthFormats[d], &uiBitsDepth, &uiBitsStencil);
        // A later format wins a tie; one closer in depth but farther in
        // stencil is passed over.
        if (std::llabs(int64_t(uiBitsDepth) - int64_t(uiDepth)) <=
                std::llabs(iBestDepth - int64_t(uiDepth)) &&
            std::llabs(int64_t(uiBitsStencil) - int64_t(uiStencil)) <=
                std::llabs(iBestStencil - int64_t(uiStencil)))
        {
            iBestDepth = uiBitsDepth;
            iBestStencil = uiBitsStencil;
            uiResult = ms_auiDepthFormats[d];
        }
    }
    return uiResult;
}

NiDX9DeviceDesc::NiDX9DeviceDesc(IDirect3D9* pkD3D, uint32_t uiAdapter, uint32_t uiDeviceType,
                                 uint32_t uiDesktopFormat,
                                 const std::vector<uint32_t>& kDisplayFormats)
    : m_uiDeviceType(uiDeviceType)
{
    // On failure DeviceType is zeroed so IsValid reports false; the description then keeps no
    // display formats and is not windowed-capable.
    if (pkD3D->GetDeviceCaps(uiAdapter, uiDeviceType, &m_kCaps) != D3D_OK)
    {
        m_kCaps.DeviceType = 0;
        return;
    }

    ForEachMode(pkD3D, uiAdapter, kDisplayFormats,
                [&](uint32_t, const D3DDISPLAYMODE& kMode)
                {
                    // Only the first mode of each distinct format builds an info; every later mode
                    // of that format is skipped.
                    if (FindDisplayFormat(kMode.Format))
                        return;
                    // Windowed use means the mode's format works as a back buffer over the
                    // desktop's format in a window (last argument 1).
                    const bool bWindowed =
                        pkD3D->CheckDeviceType(uiAdapter, uiDeviceType, uiDesktopFormat,
                                               kMode.Format, 1) == D3D_OK;
                    // Full screen is offered because the adapter listed a mode in this format.
                    m_kDisplayFormats.push_back(std::make_unique<DisplayFormatInfo>(
                        pkD3D, uiAdapter, uiDeviceType, kMode.Format, true, bWindowed));
                });

    // An adapter without a display attached lists no modes at all; it can
    // still draw windowed in the desktop's format.
    if (m_kDisplayFormats.empty() &&
        pkD3D->CheckDeviceType(uiAdapter, uiDeviceType, uiDesktopFormat, uiDesktopFormat, 1) ==
            D3D_OK)
    {
        NiDebugOutput("NiDX9DeviceDesc> Adapter %u lists no display modes - offering the desktop "
                      "format %s for windowed use only\n",
                      uiAdapter, GetD3DFormatName(uiDesktopFormat));
        // Built with full screen false, so FindClosestDepthStencil reads its windowed half.
        m_kDisplayFormats.push_back(std::make_unique<DisplayFormatInfo>(
            pkD3D, uiAdapter, uiDeviceType, uiDesktopFormat, false, true));
    }

    const DisplayFormatInfo* pkDesktop = FindDisplayFormat(uiDesktopFormat);
    // Needs the desktop's own format to be described and usable windowed; false when the caps read
    // failed, since the list is then empty.
    m_bWindowedCapable = pkDesktop && pkDesktop->IsWindowed();
}

const NiDX9DeviceDesc::DisplayFormatInfo* NiDX9DeviceDesc::FindDisplayFormat(
    uint32_t uiFormat) const
{
    // Linear search by format; formats are unique here because the constructor skips repeats.
    for (const auto& spInfo : m_kDisplayFormats)
    {
        if (spInfo->GetFormat() == uiFormat)
            return spInfo.get();
    }
    return nullptr;
}

uint32_t NiDX9DeviceDesc::GetDefaultFrameBufferFormat(bool bWindowed, uint32_t uiBitsPerPixel) const
{
    // Searched in construction order, so the first listed format of matching bits and mode wins; a
    // format whose bit count is 0xFFFFFFFF never matches an ordinary request.
    for (const auto& spInfo : m_kDisplayFormats)
    {
        const bool bUsable = bWindowed ? spInfo->IsWindowed() : spInfo->IsFullscreen();
        if (bUsable && GetD3DFormatBitsPerPixel(spInfo->GetFormat()) == uiBitsPerPixel)
            return NiFrameBufferFormats::MapD3DFormatToPixelFormatIndex(spInfo->GetFormat());
    }
    return 0;
}

uint32_t NiDX9DeviceDesc::GetDepthStencilFormat(uint32_t uiDisplayFormat, uint32_t uiRenderTarget,
                                                uint32_t uiDepth, uint32_t uiStencil) const
{
    const DisplayFormatInfo* pkInfo = FindDisplayFormat(uiDisplayFormat);
    if (!pkInfo)
        return 0;
    // Example: depth 16 with stencil 1 becomes 15/1, aiming at D15S1; depth 32 with stencil 4
    // becomes 24/8, aiming at D24S8. The closest-format search then decides among what is
    // supported.
    if (uiStencil == 1)
        uiDepth = uiDepth < 17 ? 15 : 24;
    else if (uiStencil >= 2)
        uiDepth = 24, uiStencil = 8;
    return pkInfo->FindClosestDepthStencil(uiRenderTarget, uiDepth, uiStencil);
}

// ---------------------------------------------------------------- adapter description

uint32_t NiDX9AdapterDesc::ModeDesc::GetClosestRefreshRate(uint32_t uiRequested) const
{
    // A request of 0 is passed through unchanged.
    if (uiRequested == 0)
        return 0;
    uint32_t uiBest = 0;
    // -1 marks that nothing is chosen yet, so the first rate is always taken; strict less-than
    // keeps the earlier rate on a tie. Example: rates 60, 75 and 85 with a request of 72 give
    // distances 12, 3 and 13, so 75 is returned. An empty list gives 0.
    int64_t iBestDistance = -1;
    for (uint32_t uiRate : m_kRefreshRates)
    {
        const int64_t iDistance = std::llabs(int64_t(uiRate) - int64_t(uiRequested));
        if (iBestDistance < 0 || iDistance < iBestDistance)
        {
            iBestDistance = iDistance;
            uiBest = uiRate;
        }
    }
    return uiBest;
}

NiDX9AdapterDesc::NiDX9AdapterDesc(IDirect3D9* pkD3D, uint32_t uiAdapter,
                                   const std::vector<uint32_t>& kDisplayFormats)
    : m_uiAdapter(uiAdapter)
{
    // The result is not checked.
    pkD3D->GetAdapterIdentifier(uiAdapter, 0, &m_kIdentifier);

    ForEachMode(pkD3D, uiAdapter, kDisplayFormats,
                [&](uint32_t uiFormat, const D3DDISPLAYMODE& kMode)
                {
                    // Modes are grouped by requested format and size; a repeat only adds its
                    // refresh rate.
                    bool bMatched = false;
                    for (const auto& spMode : m_kModes)
                    {
                        if (spMode->m_uiFormat == uiFormat && spMode->m_uiWidth == kMode.Width &&
                            spMode->m_uiHeight == kMode.Height)
                        {
                            spMode->m_kRefreshRates.push_back(kMode.RefreshRate);
                            bMatched = true;
                        }
                    }
                    if (bMatched)
                        return;
                    auto spMode = std::make_unique<ModeDesc>();
                    spMode->m_uiWidth = kMode.Width;
                    spMode->m_uiHeight = kMode.Height;
                    spMode->m_uiFormat = kMode.Format;
                    // May be 0 or 0xFFFFFFFF for formats without a per-pixel size.
                    spMode->m_uiBitsPerPixel = GetD3DFormatBitsPerPixel(kMode.Format);
                    spMode->m_kRefreshRates.push_back(kMode.RefreshRate);
                    m_kModes.push_back(std::move(spMode));
                });

    // The desktop mode's format is what each device description treats as the desktop format.
    pkD3D->GetAdapterDisplayMode(uiAdapter, &m_kDesktop);
    // Both device types are described for every adapter; one whose caps cannot be read comes out
    // invalid rather than null.
    m_spHAL = std::make_unique<NiDX9DeviceDesc>(pkD3D, uiAdapter, D3DDEVTYPE_HAL, m_kDesktop.Format,
                                                kDisplayFormats);
    m_spREF = std::make_unique<NiDX9DeviceDesc>(pkD3D, uiAdapter, D3DDEVTYPE_REF, m_kDesktop.Format,
                                                kDisplayFormats);
}

const NiDX9DeviceDesc* NiDX9AdapterDesc::GetDeviceDesc(uint32_t uiDeviceType) const
{
    if (uiDeviceType == D3DDEVTYPE_HAL)
        return m_spHAL.get();
    if (uiDeviceType == D3DDEVTYPE_REF)
        return m_spREF.get();
    return nullptr;
}

const NiDX9AdapterDesc::ModeDesc* NiDX9AdapterDesc::FindMode(uint32_t uiFormat, uint32_t uiWidth,
                                                             uint32_t uiHeight,
                                                             uint32_t* puiRefreshRate) const
{
    // The request is read before the loop so every matching mode is measured against the caller's
    // value, not against an earlier answer.
    const uint32_t uiRequested = puiRefreshRate ? *puiRefreshRate : 0;
    const ModeDesc* pkFound = nullptr;
    for (const auto& spMode : m_kModes)
    {
        if (spMode->m_uiFormat != uiFormat || spMode->m_uiWidth != uiWidth ||
            spMode->m_uiHeight != uiHeight)
            continue;
        // Later matches overwrite earlier ones, so the last matching mode in the list wins.
        pkFound = spMode.get();
        if (puiRefreshRate)
            *puiRefreshRate = spMode->GetClosestRefreshRate(uiRequested);
    }
    return pkFound;
}

// ---------------------------------------------------------------- system description

NiDX9SystemDesc::NiDX9SystemDesc(IDirect3D9* pkD3D, const std::vector<uint32_t>& kDisplayFormats)
{
    m_uiAdapterCount = pkD3D->GetAdapterCount();
    // Adapters are stored in ordinal order, so GetAdapter(i) describes Direct3D adapter i.
    m_kAdapters.reserve(m_uiAdapterCount);
    for (uint32_t i = 0; i < m_uiAdapterCount; i++)
        m_kAdapters.push_back(std::make_unique<NiDX9AdapterDesc>(pkD3D, i, kDisplayFormats));
}
