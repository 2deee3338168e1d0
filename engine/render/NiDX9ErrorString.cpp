/*
 * Looks a result code up in a fixed table of Direct3D 9 and general COM failure names and returns
 * the matching name text, for the renderer's debug output.
 */
#include "engine/render/NiDX9ErrorString.h"

namespace
{

// One table row: the numeric result code and the constant name text returned for it.
struct ResultName
{
    uint32_t m_uiCode;
    const char* m_pcName;
};

// The general codes below the device range, then the device codes in order.
constexpr ResultName kNames[] = {
    {0x80004005u, "E_FAIL"},
    {0x8007000Eu, "E_OUTOFMEMORY"},
    {0x80070057u, "E_INVALIDARG"},
    {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY"},
    {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT"},
    {0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {0x8876081Au, "D3DERR_UNSUPPORTEDCOLORARG"},
    {0x8876081Bu, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {0x8876081Cu, "D3DERR_UNSUPPORTEDALPHAARG"},
    {0x8876081Du, "D3DERR_TOOMANYOPERATIONS"},
    {0x8876081Eu, "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {0x8876081Fu, "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {0x88760821u, "D3DERR_CONFLICTINGRENDERSTATE"},
    {0x88760822u, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {0x88760827u, "D3DERR_DRIVERINTERNALERROR"},
    {0x88760866u, "D3DERR_NOTFOUND"},
    {0x88760867u, "D3DERR_MOREDATA"},
    {0x88760868u, "D3DERR_DEVICELOST"},
    {0x88760869u, "D3DERR_DEVICENOTRESET"},
    {0x8876086Au, "D3DERR_NOTAVAILABLE"},
    {0x8876086Bu, "D3DERR_INVALIDDEVICE"},
    {0x8876086Cu, "D3DERR_INVALIDCALL"},
};

} // namespace

const char* NiDX9ErrorString(uint32_t uiResult)
{
    // A linear scan over the rows. Each code appears once in the table, so row order does not
    // change which name is found.
    for (const ResultName& kName : kNames)
    {
        if (kName.m_uiCode == uiResult)
            return kName.m_pcName;
    }
    return "UNKNOWN!";
}
