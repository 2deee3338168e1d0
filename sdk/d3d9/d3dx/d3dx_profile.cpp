// Shader profiles from the device's capabilities.
#include "sdk/d3d9/d3dx/d3dx9shader.h"

namespace d3d9
{
namespace
{

// Maps a device's reported shader version to the name of the highest profile it supports, and
// returns nullptr when the device is null, its caps cannot be read, or the version matches no
// profile. Caps does the fetch for both getters. Major version 3 maps to the 3_0 profile, 2 to an
// extended 2_x profile when the capability checks pass, and 1 to a 1_x profile.
bool Caps(IDirect3DDevice9* device, D3DCAPS9& caps)
{
    return device && SUCCEEDED(device->GetDeviceCaps(&caps));
}

} // namespace

const char* D3DXGetVertexShaderProfile(IDirect3DDevice9* device)
{
    D3DCAPS9 caps;
    // The high word identifies the kind of shader: vertex versions carry 0xFFFE there, and
    // anything else is refused.
    if (!Caps(device, caps) || (caps.VertexShaderVersion >> 16) != 0xFFFEu)
        return nullptr;
    const DWORD major = D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion);
    if (major >= 3)
        return "vs_3_0";
    if (major == 2)
    {
        // Extended 2.0: dynamic flow control, predication and 13 temporaries.
        const D3DVSHADERCAPS2_0& x = caps.VS20Caps;
        if (x.DynamicFlowControlDepth > 0 && x.NumTemps >= 13 && (x.Caps & D3DVS20CAPS_PREDICATION))
            return "vs_2_a";
        return "vs_2_0";
    }
    if (major == 1)
        return "vs_1_1";
    return nullptr;
}

const char* D3DXGetPixelShaderProfile(IDirect3DDevice9* device)
{
    D3DCAPS9 caps;
    if (!Caps(device, caps) || (caps.PixelShaderVersion >> 16) != 0xFFFFu)
        return nullptr;
    const DWORD major = D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion);
    const DWORD minor = D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion);
    if (major >= 3)
        return "ps_3_0";
    if (major == 2)
    {
        const D3DPSHADERCAPS2_0& x = caps.PS20Caps;
        constexpr DWORD kExtended = D3DPS20CAPS_ARBITRARYSWIZZLE |
                                    D3DPS20CAPS_GRADIENTINSTRUCTIONS | D3DPS20CAPS_PREDICATION |
                                    D3DPS20CAPS_NODEPENDENTREADLIMIT |
                                    D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT;
        // ps_2_a needs every bit in kExtended and 22 temporaries. A device short of that, but with
        // 32 temporaries and 512 slots, gets ps_2_b.
        if ((x.Caps & kExtended) == kExtended && x.NumTemps >= 22)
            return "ps_2_a";
        if (x.NumTemps >= 32 && x.NumInstructionSlots >= 512)
            return "ps_2_b";
        return "ps_2_0";
    }
    if (major == 1)
    {
        // Minor 0 also maps to ps_1_1, and a minor above 4 is clamped, so version 1.7 gives
        // ps_1_4.
        static const char* const kOnes[] = {"ps_1_1", "ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4"};
        return kOnes[minor > 4 ? 4 : minor];
    }
    return nullptr;
}

} // namespace d3d9
