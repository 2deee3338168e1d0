#pragma once

// Between the engine's pixel-format descriptions and Direct3D 9 format
// codes. Every surface and texture the renderer takes from the device gets
// a description made from its format; every format the renderer creates a
// resource in is turned back into a device code.

#include <cstdint>

#include "engine/core/image/NiPixelFormat.h"

class NiDX9PixelFormat
{
public:
    // Overwrites the description with the fixed one for the device code
    // (the catch-all one-channel, 0-bit description for a code without
    // one), then keeps the code as its renderer hint and 0 as extra word.
    static void InitFromD3DFormat(uint32_t uiD3DFormat, NiPixelFormat& kFormat);
    // A new description (the caller deletes it) filled as above.
    static NiPixelFormat* CreateFromD3DFormat(uint32_t uiD3DFormat);
    // The device code for a description: its renderer hint when set,
    // otherwise decided by kind, size and channel masks; 0 when none fits.
    static uint32_t DetermineD3DFormat(const NiPixelFormat& kFormat);
};
