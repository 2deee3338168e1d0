#pragma once
// The display object: the "Graphics" settings, the monitor of the chosen
// adapter, the full-screen display modes the game offers (one per width),
// the mode in use, and two deferred-release lists aged by the platform
// frame step.  Also the pixel-format table of Direct3D 9 surface formats.
#include <cstdint>

#include "Src/VeylithLite/vyConfig.h"
#include "Src/VeylithLite/vySystem.h"
#include "sdk/d3d9/d3d9.h"
#include "sdk/win32/win32_display.h"

struct PIXEL_FORMAT
{
    uint32_t kind = 0; // bit 1: colour format, bit 2: depth format
    uint32_t format = 0;
    uint16_t bitsPerPixel = 0;
    uint16_t bytesPerPixel = 0;
    uint8_t alphaBits = 0, redBits = 0, greenBits = 0, blueBits = 0;
    uint32_t alphaMask = 0, redMask = 0, greenMask = 0, blueMask = 0;
    uint16_t depthBits = 0;
    uint16_t stencilBits = 0;
    uint16_t depthBytes = 0;

    // Fills the record from the format table; any other code is fatal
    // "PIXEL_FORMAT::Init, Invalid Pixel Format %d".
    void Init(uint32_t formatCode);
};

struct vyDisplayMode
{
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    uint32_t format;       // the display format
    uint32_t bitsPerPixel; // from PIXEL_FORMAT
    uint32_t depthFormat;  // the depth-stencil format found for it
};

// An interface kept alive for a few frames after its owner let it go.
struct vyReleaseLaterEntry
{
    int32_t age = 0;
    win32::IUnknown* object = nullptr;
};

// A memory block kept for a few frames after its owner let it go.
struct vyFreeLaterEntry
{
    int32_t age = 0;
    void* block = nullptr;
};

class vyVideoCard
{
public:
    // Reads the "Graphics" settings; a width or height of -1 becomes 1280 or 720.
    vyVideoCard();
    // Releases and frees what the deferred lists still hold.
    ~vyVideoCard();
    vyVideoCard(const vyVideoCard&) = delete;
    vyVideoCard& operator=(const vyVideoCard&) = delete;

    // Takes the chosen adapter's monitor and enumerates its modes (clamping
    // an adapter number out of range to 0).  A failing mode query is fatal
    // "%s (%d) : DXFAIL : %s".
    void RefreshModes(d3d9::IDirect3D9* direct3D);
    // The mode nearest in width, then in height, the earlier one on a tie;
    // -1 when there are no modes.  Bits and refresh are not compared.
    int32_t FindClosestMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) const;

    // The platform frame step (sound voices, controllers, store, mouse, the
    // timer's elapsed time and frame delta, the deferred lists).
    void PlatformFrame();
    // Ages the deferred lists once: an entry whose age passes 4 is released
    // (on its fifth frame step).
    void AgeDeferredLists();

    // Keeps `object` (one reference, which the list then owns) or `block`
    // (from vyMalloc) for a few frames.
    void ReleaseLater(win32::IUnknown* object);
    void FreeLater(void* block);

    vyConfigVid settings;
    win32::HMONITOR monitor = nullptr;
    win32::MONITORINFOEXA monitorInfo;
    STRUCT_ARRAY<vyDisplayMode> modes;
    int32_t currentMode = -1;
    ARRAY<vyReleaseLaterEntry> releaseLater{"vyVideoCard::releaseLater"};
    ARRAY<vyFreeLaterEntry> freeLater{"vyVideoCard::freeLater"};
    float viewport[4] = {0, 0, 0, 0}; // left, top, width, height
};
