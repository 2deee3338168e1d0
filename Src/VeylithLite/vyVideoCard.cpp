/*
 * Builds the display-mode list for the chosen Direct3D 9 adapter and runs the per-frame platform
 * step. RefreshModes enumerates the modes of each display format and keeps those with a usable
 * depth-stencil format. It then sorts them and trims them to one per width, and FindClosestMode
 * searches that list. ReleaseLater and FreeLater queue objects and blocks; AgeDeferredLists,
 * called from PlatformFrame, lets them go after a few frame steps, and the destructor lets go of
 * whatever is still queued. PIXEL_FORMAT::Init looks a format code up in the colour table first
 * and the depth table second.
 */
#include "Src/VeylithLite/vyVideoCard.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Src/VeylithLite/vyPlatform.h"

// ------------------------------------------------------------ pixel formats

namespace
{

// One row per colour format: bits counts only the bits that carry alpha or colour, bytes the
// storage per pixel, so a padded format has bits below bytes x 8.
struct ColourFormat
{
    uint32_t format;
    uint16_t bits, bytes;
    uint32_t alphaMask, redMask, greenMask, blueMask;
    uint8_t alphaBits, redBits, greenBits, blueBits;
};

// X8R8G8B8 counts 24 bits: the padding byte carries no colour.  The two
// byte-swapped 32-bit formats are display formats the mode list asks
// about, so they are known here too (with the same counting).
const ColourFormat kColourFormats[] = {
    {20, 24, 3, 0, 0xFF0000, 0xFF00, 0xFF, 0, 8, 8, 8},
    {21, 32, 4, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 8, 8, 8, 8},
    {22, 24, 4, 0, 0xFF0000, 0xFF00, 0xFF, 0, 8, 8, 8},
    {23, 16, 2, 0, 0xF800, 0x7E0, 0x1F, 0, 5, 6, 5},
    {24, 15, 2, 0, 0x7C00, 0x3E0, 0x1F, 0, 5, 5, 5},
    {25, 16, 2, 0x8000, 0x7C00, 0x3E0, 0x1F, 1, 5, 5, 5},
    {26, 16, 2, 0xF000, 0xF00, 0xF0, 0xF, 4, 4, 4, 4},
    {27, 8, 1, 0, 0xE0, 0x1C, 0x3, 0, 3, 3, 2},
    {28, 8, 1, 0xFF, 0, 0, 0, 8, 0, 0, 0},
    {29, 16, 2, 0xFF00, 0xE0, 0x1C, 0x3, 8, 3, 3, 2},
    {30, 12, 2, 0, 0xF00, 0xF0, 0xF, 0, 4, 4, 4},
    {32, 32, 4, 0xFF000000, 0xFF, 0xFF00, 0xFF0000, 8, 8, 8, 8},
    {33, 24, 4, 0, 0xFF, 0xFF00, 0xFF0000, 0, 8, 8, 8},
};

struct DepthFormat
{
    uint32_t format;
    uint16_t depthBits, stencilBits, bytes;
};

// One row per depth format: depth bits, stencil bits and bytes per pixel. Rows are found by code,
// so their order does not matter.
const DepthFormat kDepthFormats[] = {
    {70, 16, 0, 2}, {80, 16, 0, 2}, {71, 32, 0, 4}, {73, 15, 1, 2},
    {75, 24, 8, 4}, {77, 24, 0, 4}, {79, 24, 4, 4},
};

// Where the mode query's failure is reported from.
constexpr const char* kVideoCardSourceFile = "vyVideoCard.cpp";
// Reported as the line number, after the file name, in the fatal message RefreshModes raises when
// a mode enumeration fails.
constexpr int kModeQueryLine = 724;

} // namespace

void PIXEL_FORMAT::Init(uint32_t formatCode)
{
    *this = PIXEL_FORMAT{};
    format = formatCode;
    for (const ColourFormat& c : kColourFormats)
    {
        if (c.format != formatCode)
            continue;
        kind = 1;
        bitsPerPixel = c.bits;
        bytesPerPixel = c.bytes;
        alphaBits = c.alphaBits;
        redBits = c.redBits;
        greenBits = c.greenBits;
        blueBits = c.blueBits;
        alphaMask = c.alphaMask;
        redMask = c.redMask;
        greenMask = c.greenMask;
        blueMask = c.blueMask;
        return;
    }
    for (const DepthFormat& d : kDepthFormats)
    {
        if (d.format != formatCode)
            continue;
        kind = 2;
        depthBits = d.depthBits;
        stencilBits = d.stencilBits;
        depthBytes = d.bytes;
        return;
    }
    vyFatalError("PIXEL_FORMAT::Init, Invalid Pixel Format %d", int(formatCode));
}

// ------------------------------------------------------------ vyVideoCard

vyVideoCard::vyVideoCard()
{
    // Each dimension is checked on its own: a width of 1600 with a height of -1 gives 1600 x 720.
    // Any value other than -1 is kept as read.
    if (settings.width == -1)
        settings.width = 1280;
    if (settings.height == -1)
        settings.height = 720;
}

vyVideoCard::~vyVideoCard()
{
    // Queued entries are let go here without ageing. A null object is skipped, while each block
    // goes to vyFree.
    for (vyReleaseLaterEntry* entry : releaseLater)
        if (entry->object)
            entry->object->Release();
    for (vyFreeLaterEntry* entry : freeLater)
        vyFree(entry->block);
}

void vyVideoCard::RefreshModes(d3d9::IDirect3D9* direct3D)
{
    using namespace d3d9;
    UINT adapterCount = direct3D->GetAdapterCount();
    // An out-of-range adapter number falls back to 0 and is written back into the settings, so
    // later reads see the adapter actually used.
    if (settings.adapterNumber < 0 || UINT(settings.adapterNumber) >= adapterCount)
        settings.adapterNumber = 0;
    UINT adapter = UINT(settings.adapterNumber);
    monitor = direct3D->GetAdapterMonitor(adapter);
    monitorInfo = win32::MONITORINFOEXA{};
    win32::GetMonitorInfoA(monitor, &monitorInfo);

    // The list is rebuilt from scratch on each call.
    modes.RemoveAll();
    static const D3DFORMAT kDisplayFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8B8G8R8,
                                                D3DFMT_A8B8G8R8};
    static const D3DFORMAT kDepthChoices[] = {D3DFMT_D32, D3DFMT_D24S8, D3DFMT_D16};
    // Each mode is tried against the depth choices in the order D32, D24S8, D16. The first one the
    // HAL device accepts as a depth-stencil surface for the mode's format, and that also matches
    // it, is recorded. A mode with none is left out.
    for (D3DFORMAT format : kDisplayFormats)
    {
        UINT count = direct3D->GetAdapterModeCount(adapter, format);
        for (UINT i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE mode;
            HRESULT result = direct3D->EnumAdapterModes(adapter, format, i, &mode);
            if (win32::FAILED(result))
                vyFatalError("%s (%d) : DXFAIL : %s", kVideoCardSourceFile, kModeQueryLine,
                             DXGetErrorStringA(result));
            for (D3DFORMAT depth : kDepthChoices)
            {
                if (win32::FAILED(direct3D->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, mode.Format,
                                                              D3DUSAGE_DEPTHSTENCIL,
                                                              D3DRTYPE_SURFACE, depth)))
                    continue;
                if (win32::FAILED(direct3D->CheckDepthStencilMatch(
                        adapter, D3DDEVTYPE_HAL, mode.Format, mode.Format, depth)))
                    continue;
                PIXEL_FORMAT pixel;
                pixel.Init(mode.Format);
                modes.Add({mode.Width, mode.Height, mode.RefreshRate, mode.Format,
                           pixel.bitsPerPixel, depth});
                // The break keeps one entry per enumerated mode.
                break;
            }
        }
    }

    // Distance from 60 Hz, branched so the unsigned subtraction never wraps: 59 Hz and 75 Hz give
    // 1 and 15, so 59 Hz sorts first.
    auto refreshDistance = [](const vyDisplayMode& m)
    { return m.refreshRate > 60 ? m.refreshRate - 60 : 60 - m.refreshRate; };
    // The sort is stable, so modes equal in width, height and refresh distance keep their
    // enumeration order: kDisplayFormats order first, then adapter index.
    std::stable_sort(modes.begin(), modes.end(),
                     [&](const vyDisplayMode& a, const vyDisplayMode& b)
                     {
                         if (a.width != b.width)
                             return a.width < b.width;
                         if (a.height != b.height)
                             return a.height < b.height;
                         return refreshDistance(a) < refreshDistance(b);
                     });

    // One mode per width: the tallest whose shape is at least as wide as the
    // desktop's, or the shortest when none is.
    const win32::RECT& area = monitorInfo.rcMonitor;
    float desktopHeight = float(area.bottom - area.top);
    // A zero-height monitor rectangle makes the desktop aspect infinite, so no mode reaches it and
    // each width keeps its shortest mode.
    float desktopAspect = desktopHeight > 0.0f ? float(area.right - area.left) / desktopHeight
                                               : std::numeric_limits<float>::infinity();
    auto aspect = [](const vyDisplayMode& m) {
        return m.height ? float(m.width) / float(m.height) : std::numeric_limits<float>::infinity();
    };
    std::vector<vyDisplayMode> kept;
    // Within one width the modes run from shortest to tallest, so aspect falls as end moves on.
    // Example: with a 1920 x 1080 desktop (1.778) and width 1280 at heights 600, 720 and 1024, 720
    // (1.778) replaces 600 (2.133) while 1024 (1.25) does not, so 1280 x 720 is kept.
    for (int32_t i = 0; i < modes.Count();)
    {
        int32_t end = i;
        vyDisplayMode choice = modes[i];
        while (end < modes.Count() && modes[end].width == choice.width)
        {
            float shape = aspect(modes[end]);
            // The strict shape < aspect(choice) test keeps a later mode of the same height
            // (another refresh rate) from replacing the earlier one, which is the one nearest 60
            // Hz.
            if (end > i && !(shape < desktopAspect) && shape < aspect(choice))
                choice = modes[end];
            ++end;
        }
        kept.push_back(choice);
        i = end;
    }
    // The survivors were gathered in a separate vector because the loop reads modes while
    // choosing.
    modes.RemoveAll();
    for (const vyDisplayMode& m : kept)
        modes.Add(m);
}

int32_t vyVideoCard::FindClosestMode(uint32_t width, uint32_t height, uint32_t, uint32_t) const
{
    int32_t best = -1;
    int64_t bestWidth = 0;
    int64_t bestHeight = 0;
    for (int32_t i = 0; i < modes.Count(); ++i)
    {
        // Differences are taken in 64 bits so a mode narrower than the request does not wrap.
        // Example: for 1300 x 740 against 1280 x 720 and 1360 x 768, the width differences are 20
        // and 60, so index 0 wins whatever the heights.
        int64_t dw = std::llabs(int64_t(modes[i].width) - int64_t(width));
        int64_t dh = std::llabs(int64_t(modes[i].height) - int64_t(height));
        if (best < 0 || dw < bestWidth || (dw == bestWidth && dh < bestHeight))
        {
            best = i;
            bestWidth = dw;
            bestHeight = dh;
        }
    }
    return best;
}

void vyVideoCard::ReleaseLater(win32::IUnknown* object)
{
    // The entry starts at age 0. A null object is accepted and simply skipped when the entry
    // expires.
    auto* entry = new vyReleaseLaterEntry;
    entry->object = object;
    releaseLater.Add(entry);
}

void vyVideoCard::FreeLater(void* block)
{
    auto* entry = new vyFreeLaterEntry;
    entry->block = block;
    freeLater.Add(entry);
}

void vyVideoCard::AgeDeferredLists()
{
    // Both lists are walked from the end so that Remove(i) shifts only entries already visited.
    for (int32_t i = releaseLater.Count() - 1; i >= 0; --i)
    {
        vyReleaseLaterEntry* entry = releaseLater[i];
        if (++entry->age > 4)
        {
            if (entry->object)
                entry->object->Release();
            releaseLater.Remove(i);
        }
    }
    for (int32_t i = freeLater.Count() - 1; i >= 0; --i)
    {
        vyFreeLaterEntry* entry = freeLater[i];
        if (++entry->age > 4)
        {
            vyFree(entry->block);
            freeLater.Remove(i);
        }
    }
}

void vyVideoCard::PlatformFrame()
{
    vyPlatformSystem& system = vyGetPlatform();
    UpdateAudioVoices();
    UpdateControllers();
    UpdateStore();
    UpdateMouse();
    // GetTime is read before GetDelta(true) moves the delta's reference point to now.
    system.elapsedTime = system.timer.GetTime();
    system.frameDelta = system.timer.GetDelta(true);
    // The frame delta is capped at 0.1 s, so a 0.5 s stall reaches the game as 0.1 s.
    if (system.frameDelta >= 0.1f)
        system.frameDelta = 0.1f;
    // Ageing runs once per platform frame step, after the device updates and the timing.
    AgeDeferredLists();
}
