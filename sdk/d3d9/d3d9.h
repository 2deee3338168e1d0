#pragma once
// Direct3D 9 stand-in: the Direct3D object with its adapters, their monitors,
// display modes, capabilities and format checks, and a headless device.
//
// Adapters are state a test configures; by default there is one adapter on a
// 1920x1080 desktop with a usual set of modes and shader model 3 capabilities.
//
// The device keeps real state: the last value of every state set on it,
// resources whose bytes live in host memory (Lock/Unlock hand out that memory,
// Clear fills it), and COM reference counts as the runtime keeps them (every
// resource holds its device, binding a resource holds a reference to it, a
// texture level or an implicit surface handed out holds its owner).  Calls are
// checked as the runtime checks them and refused with D3DERR_INVALIDCALL.
// Tests read the state, per-method call counts and an optional call log
// through d3d9::test, lose the device, and make any method fail through
// win32::test::FailNext(<method name>, <HRESULT>).
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdk/win32/win32_base.h"
#include "sdk/win32/win32_display.h"

namespace d3d9
{

using win32::BOOL;
using win32::BYTE;
using win32::DWORD;
using win32::HMONITOR;
using win32::HRESULT;
using win32::HWND;
using win32::LONG;
using win32::RECT;
using win32::UINT;
using win32::ULONG;
using win32::WORD;

using D3DCOLOR = DWORD;
inline constexpr D3DCOLOR D3DCOLOR_ARGB(DWORD a, DWORD r, DWORD g, DWORD b)
{
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

inline constexpr DWORD MAKEFOURCC(char a, char b, char c, char d)
{
    return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

// ---------------------------------------------------------------- formats

using D3DFORMAT = uint32_t;
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
inline constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
inline constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
inline constexpr D3DFORMAT D3DFMT_R3G3B2 = 27;
inline constexpr D3DFORMAT D3DFMT_A8 = 28;
inline constexpr D3DFORMAT D3DFMT_A8R3G3B2 = 29;
inline constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
inline constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 31;
inline constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
inline constexpr D3DFORMAT D3DFMT_X8B8G8R8 = 33;
inline constexpr D3DFORMAT D3DFMT_G16R16 = 34;
inline constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 35;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
inline constexpr D3DFORMAT D3DFMT_A8P8 = 40;
inline constexpr D3DFORMAT D3DFMT_P8 = 41;
inline constexpr D3DFORMAT D3DFMT_L8 = 50;
inline constexpr D3DFORMAT D3DFMT_A8L8 = 51;
inline constexpr D3DFORMAT D3DFMT_A4L4 = 52;
inline constexpr D3DFORMAT D3DFMT_V8U8 = 60;
inline constexpr D3DFORMAT D3DFMT_L6V5U5 = 61;
inline constexpr D3DFORMAT D3DFMT_X8L8V8U8 = 62;
inline constexpr D3DFORMAT D3DFMT_Q8W8V8U8 = 63;
inline constexpr D3DFORMAT D3DFMT_V16U16 = 64;
inline constexpr D3DFORMAT D3DFMT_A2W10V10U10 = 67;
inline constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
inline constexpr D3DFORMAT D3DFMT_D32 = 71;
inline constexpr D3DFORMAT D3DFMT_D15S1 = 73;
inline constexpr D3DFORMAT D3DFMT_D24S8 = 75;
inline constexpr D3DFORMAT D3DFMT_D24X8 = 77;
inline constexpr D3DFORMAT D3DFMT_D24X4S4 = 79;
inline constexpr D3DFORMAT D3DFMT_D16 = 80;
inline constexpr D3DFORMAT D3DFMT_L16 = 81;
inline constexpr D3DFORMAT D3DFMT_D32F_LOCKABLE = 82;
inline constexpr D3DFORMAT D3DFMT_D24FS8 = 83;
inline constexpr D3DFORMAT D3DFMT_VERTEXDATA = 100;
inline constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
inline constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
inline constexpr D3DFORMAT D3DFMT_Q16W16V16U16 = 110;
inline constexpr D3DFORMAT D3DFMT_R16F = 111;
inline constexpr D3DFORMAT D3DFMT_G16R16F = 112;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
inline constexpr D3DFORMAT D3DFMT_R32F = 114;
inline constexpr D3DFORMAT D3DFMT_G32R32F = 115;
inline constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
inline constexpr D3DFORMAT D3DFMT_CxV8U8 = 117;
inline constexpr D3DFORMAT D3DFMT_A1 = 118;
inline constexpr D3DFORMAT D3DFMT_DXT1 = MAKEFOURCC('D', 'X', 'T', '1');
inline constexpr D3DFORMAT D3DFMT_DXT2 = MAKEFOURCC('D', 'X', 'T', '2');
inline constexpr D3DFORMAT D3DFMT_DXT3 = MAKEFOURCC('D', 'X', 'T', '3');
inline constexpr D3DFORMAT D3DFMT_DXT4 = MAKEFOURCC('D', 'X', 'T', '4');
inline constexpr D3DFORMAT D3DFMT_DXT5 = MAKEFOURCC('D', 'X', 'T', '5');
inline constexpr D3DFORMAT D3DFMT_MULTI2_ARGB8 = MAKEFOURCC('M', 'E', 'T', '1');

// Bits per pixel of a format (per texel for block formats: 4 for DXT1, 8 for
// the other block formats); 0 for a format this stand-in does not know.
UINT FormatBitsPerPixel(D3DFORMAT format);
// True for the block-compressed formats (4x4 texel blocks).
bool IsBlockFormat(D3DFORMAT format);
// True for the depth and depth-stencil formats.
bool IsDepthFormat(D3DFORMAT format);

// ---------------------------------------------------------------- enumerations

using D3DDEVTYPE = uint32_t;
inline constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
inline constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;
inline constexpr D3DDEVTYPE D3DDEVTYPE_SW = 3;

using D3DRESOURCETYPE = uint32_t;
inline constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VOLUME = 2;
inline constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VOLUMETEXTURE = 4;
inline constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VERTEXBUFFER = 6;
inline constexpr D3DRESOURCETYPE D3DRTYPE_INDEXBUFFER = 7;

using D3DPOOL = uint32_t;
inline constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
inline constexpr D3DPOOL D3DPOOL_MANAGED = 1;
inline constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
inline constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
inline constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x10;
inline constexpr DWORD D3DUSAGE_DONOTCLIP = 0x20;
inline constexpr DWORD D3DUSAGE_POINTS = 0x40;
inline constexpr DWORD D3DUSAGE_RTPATCHES = 0x80;
inline constexpr DWORD D3DUSAGE_NPATCHES = 0x100;
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
inline constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;
inline constexpr DWORD D3DUSAGE_DMAP = 0x4000;

inline constexpr DWORD D3DLOCK_READONLY = 0x10;
inline constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
inline constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;
inline constexpr DWORD D3DLOCK_DONOTWAIT = 0x4000;
inline constexpr DWORD D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

using D3DMULTISAMPLE_TYPE = uint32_t;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONMASKABLE = 1;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_2_SAMPLES = 2;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_16_SAMPLES = 16;

using D3DSWAPEFFECT = uint32_t;
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_FLIP = 2;
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY = 3;

inline constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr DWORD D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
inline constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x1;
inline constexpr UINT D3DPRESENT_INTERVAL_TWO = 0x2;
inline constexpr UINT D3DPRESENT_INTERVAL_THREE = 0x4;
inline constexpr UINT D3DPRESENT_INTERVAL_FOUR = 0x8;
inline constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Device creation (behaviour) flags.
inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
inline constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
inline constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;

using D3DPRIMITIVETYPE = uint32_t;
inline constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;

using D3DBACKBUFFER_TYPE = uint32_t;
inline constexpr D3DBACKBUFFER_TYPE D3DBACKBUFFER_TYPE_MONO = 0;

using D3DCUBEMAP_FACES = uint32_t;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_X = 0;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_X = 1;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_Y = 2;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_Y = 3;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_Z = 4;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_Z = 5;

using D3DTEXTUREFILTERTYPE = uint32_t;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_NONE = 0;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_POINT = 1;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_LINEAR = 2;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_ANISOTROPIC = 3;

// Render states (D3DRENDERSTATETYPE): numbers below 256.
using D3DRENDERSTATETYPE = uint32_t;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
inline constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
inline constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
inline constexpr D3DRENDERSTATETYPE D3DRS_LASTPIXEL = 16;
inline constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
inline constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
inline constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHAREF = 24;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHAFUNC = 25;
inline constexpr D3DRENDERSTATETYPE D3DRS_DITHERENABLE = 26;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGENABLE = 28;
inline constexpr D3DRENDERSTATETYPE D3DRS_SPECULARENABLE = 29;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGCOLOR = 34;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGTABLEMODE = 35;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGSTART = 36;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGEND = 37;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGDENSITY = 38;
inline constexpr D3DRENDERSTATETYPE D3DRS_RANGEFOGENABLE = 48;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILENABLE = 52;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILFAIL = 53;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILZFAIL = 54;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILPASS = 55;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILFUNC = 56;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILREF = 57;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILMASK = 58;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILWRITEMASK = 59;
inline constexpr D3DRENDERSTATETYPE D3DRS_TEXTUREFACTOR = 60;
inline constexpr D3DRENDERSTATETYPE D3DRS_WRAP0 = 128;
inline constexpr D3DRENDERSTATETYPE D3DRS_WRAP7 = 135;
inline constexpr D3DRENDERSTATETYPE D3DRS_CLIPPING = 136;
inline constexpr D3DRENDERSTATETYPE D3DRS_LIGHTING = 137;
inline constexpr D3DRENDERSTATETYPE D3DRS_AMBIENT = 139;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGVERTEXMODE = 140;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORVERTEX = 141;
inline constexpr D3DRENDERSTATETYPE D3DRS_LOCALVIEWER = 142;
inline constexpr D3DRENDERSTATETYPE D3DRS_NORMALIZENORMALS = 143;
inline constexpr D3DRENDERSTATETYPE D3DRS_DIFFUSEMATERIALSOURCE = 145;
inline constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = 146;
inline constexpr D3DRENDERSTATETYPE D3DRS_AMBIENTMATERIALSOURCE = 147;
inline constexpr D3DRENDERSTATETYPE D3DRS_EMISSIVEMATERIALSOURCE = 148;
inline constexpr D3DRENDERSTATETYPE D3DRS_VERTEXBLEND = 151;
inline constexpr D3DRENDERSTATETYPE D3DRS_CLIPPLANEENABLE = 152;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE = 154;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MIN = 155;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSPRITEENABLE = 156;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALEENABLE = 157;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALE_A = 158;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALE_B = 159;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALE_C = 160;
inline constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEANTIALIAS = 161;
inline constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEMASK = 162;
inline constexpr D3DRENDERSTATETYPE D3DRS_PATCHEDGESTYLE = 163;
inline constexpr D3DRENDERSTATETYPE D3DRS_DEBUGMONITORTOKEN = 165;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MAX = 166;
inline constexpr D3DRENDERSTATETYPE D3DRS_INDEXEDVERTEXBLENDENABLE = 167;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
inline constexpr D3DRENDERSTATETYPE D3DRS_TWEENFACTOR = 170;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
inline constexpr D3DRENDERSTATETYPE D3DRS_POSITIONDEGREE = 172;
inline constexpr D3DRENDERSTATETYPE D3DRS_NORMALDEGREE = 173;
inline constexpr D3DRENDERSTATETYPE D3DRS_SCISSORTESTENABLE = 174;
inline constexpr D3DRENDERSTATETYPE D3DRS_SLOPESCALEDEPTHBIAS = 175;
inline constexpr D3DRENDERSTATETYPE D3DRS_ANTIALIASEDLINEENABLE = 176;
inline constexpr D3DRENDERSTATETYPE D3DRS_MINTESSELLATIONLEVEL = 178;
inline constexpr D3DRENDERSTATETYPE D3DRS_MAXTESSELLATIONLEVEL = 179;
inline constexpr D3DRENDERSTATETYPE D3DRS_ADAPTIVETESS_X = 180;
inline constexpr D3DRENDERSTATETYPE D3DRS_ADAPTIVETESS_Y = 181;
inline constexpr D3DRENDERSTATETYPE D3DRS_ADAPTIVETESS_Z = 182;
inline constexpr D3DRENDERSTATETYPE D3DRS_ADAPTIVETESS_W = 183;
inline constexpr D3DRENDERSTATETYPE D3DRS_ENABLEADAPTIVETESSELLATION = 184;
inline constexpr D3DRENDERSTATETYPE D3DRS_TWOSIDEDSTENCILMODE = 185;
inline constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILFAIL = 186;
inline constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILZFAIL = 187;
inline constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILPASS = 188;
inline constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILFUNC = 189;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE1 = 190;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE2 = 191;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE3 = 192;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDFACTOR = 193;
inline constexpr D3DRENDERSTATETYPE D3DRS_SRGBWRITEENABLE = 194;
inline constexpr D3DRENDERSTATETYPE D3DRS_DEPTHBIAS = 195;
inline constexpr D3DRENDERSTATETYPE D3DRS_WRAP8 = 198;
inline constexpr D3DRENDERSTATETYPE D3DRS_WRAP15 = 205;
inline constexpr D3DRENDERSTATETYPE D3DRS_SEPARATEALPHABLENDENABLE = 206;
inline constexpr D3DRENDERSTATETYPE D3DRS_SRCBLENDALPHA = 207;
inline constexpr D3DRENDERSTATETYPE D3DRS_DESTBLENDALPHA = 208;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDOPALPHA = 209;
// Render-state numbers are below this.
inline constexpr UINT kRenderStateCount = 256;
// True for a number the runtime knows as a render state.
bool IsRenderState(D3DRENDERSTATETYPE state);

inline constexpr DWORD D3DZB_FALSE = 0;
inline constexpr DWORD D3DZB_TRUE = 1;
inline constexpr DWORD D3DFILL_POINT = 1;
inline constexpr DWORD D3DFILL_WIREFRAME = 2;
inline constexpr DWORD D3DFILL_SOLID = 3;
inline constexpr DWORD D3DSHADE_FLAT = 1;
inline constexpr DWORD D3DSHADE_GOURAUD = 2;
inline constexpr DWORD D3DCULL_NONE = 1;
inline constexpr DWORD D3DCULL_CW = 2;
inline constexpr DWORD D3DCULL_CCW = 3;
inline constexpr DWORD D3DCMP_NEVER = 1;
inline constexpr DWORD D3DCMP_LESS = 2;
inline constexpr DWORD D3DCMP_EQUAL = 3;
inline constexpr DWORD D3DCMP_LESSEQUAL = 4;
inline constexpr DWORD D3DCMP_GREATER = 5;
inline constexpr DWORD D3DCMP_NOTEQUAL = 6;
inline constexpr DWORD D3DCMP_GREATEREQUAL = 7;
inline constexpr DWORD D3DCMP_ALWAYS = 8;
inline constexpr DWORD D3DBLEND_ZERO = 1;
inline constexpr DWORD D3DBLEND_ONE = 2;
inline constexpr DWORD D3DBLEND_SRCCOLOR = 3;
inline constexpr DWORD D3DBLEND_INVSRCCOLOR = 4;
inline constexpr DWORD D3DBLEND_SRCALPHA = 5;
inline constexpr DWORD D3DBLEND_INVSRCALPHA = 6;
inline constexpr DWORD D3DBLEND_DESTALPHA = 7;
inline constexpr DWORD D3DBLEND_INVDESTALPHA = 8;
inline constexpr DWORD D3DBLEND_DESTCOLOR = 9;
inline constexpr DWORD D3DBLEND_INVDESTCOLOR = 10;
inline constexpr DWORD D3DBLEND_SRCALPHASAT = 11;
inline constexpr DWORD D3DBLENDOP_ADD = 1;
inline constexpr DWORD D3DSTENCILOP_KEEP = 1;
inline constexpr DWORD D3DSTENCILOP_ZERO = 2;
inline constexpr DWORD D3DSTENCILOP_REPLACE = 3;
inline constexpr DWORD D3DSTENCILOP_INCRSAT = 4;
inline constexpr DWORD D3DSTENCILOP_DECRSAT = 5;
inline constexpr DWORD D3DSTENCILOP_INVERT = 6;
inline constexpr DWORD D3DSTENCILOP_INCR = 7;
inline constexpr DWORD D3DSTENCILOP_DECR = 8;
inline constexpr DWORD D3DFOG_NONE = 0;
inline constexpr DWORD D3DFOG_EXP = 1;
inline constexpr DWORD D3DFOG_EXP2 = 2;
inline constexpr DWORD D3DFOG_LINEAR = 3;
inline constexpr DWORD D3DMCS_MATERIAL = 0;
inline constexpr DWORD D3DMCS_COLOR1 = 1;
inline constexpr DWORD D3DMCS_COLOR2 = 2;
inline constexpr DWORD D3DVBF_DISABLE = 0;
inline constexpr DWORD D3DVBF_1WEIGHTS = 1;
inline constexpr DWORD D3DVBF_2WEIGHTS = 2;
inline constexpr DWORD D3DVBF_3WEIGHTS = 3;
inline constexpr DWORD D3DVBF_TWEENING = 255;
inline constexpr DWORD D3DVBF_0WEIGHTS = 256;

// Texture-stage states (D3DTEXTURESTAGESTATETYPE): 1 to 32.
using D3DTEXTURESTAGESTATETYPE = uint32_t;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLOROP = 1;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG1 = 2;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG2 = 3;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAOP = 4;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG1 = 5;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG2 = 6;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT00 = 7;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT01 = 8;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT10 = 9;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT11 = 10;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXCOORDINDEX = 11;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLSCALE = 22;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLOFFSET = 23;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXTURETRANSFORMFLAGS = 24;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG0 = 26;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG0 = 27;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_RESULTARG = 28;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_CONSTANT = 32;
inline constexpr UINT kTextureStageStateCount = 33;
inline constexpr UINT kMaxTextureStages = 8;

inline constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
inline constexpr DWORD D3DTSS_TCI_SPHEREMAP = 0x40000;
inline constexpr DWORD D3DTTFF_DISABLE = 0;
inline constexpr DWORD D3DTTFF_COUNT1 = 1;
inline constexpr DWORD D3DTTFF_COUNT2 = 2;
inline constexpr DWORD D3DTTFF_COUNT3 = 3;
inline constexpr DWORD D3DTTFF_COUNT4 = 4;
inline constexpr DWORD D3DTTFF_PROJECTED = 256;

inline constexpr DWORD D3DTOP_DISABLE = 1;
inline constexpr DWORD D3DTOP_SELECTARG1 = 2;
inline constexpr DWORD D3DTOP_SELECTARG2 = 3;
inline constexpr DWORD D3DTOP_MODULATE = 4;
inline constexpr DWORD D3DTOP_MODULATE2X = 5;
inline constexpr DWORD D3DTOP_MODULATE4X = 6;
inline constexpr DWORD D3DTOP_ADD = 7;
inline constexpr DWORD D3DTOP_ADDSIGNED = 8;
inline constexpr DWORD D3DTOP_ADDSIGNED2X = 9;
inline constexpr DWORD D3DTOP_SUBTRACT = 10;
inline constexpr DWORD D3DTOP_ADDSMOOTH = 11;
inline constexpr DWORD D3DTOP_BLENDDIFFUSEALPHA = 12;
inline constexpr DWORD D3DTOP_BLENDTEXTUREALPHA = 13;
inline constexpr DWORD D3DTOP_BLENDFACTORALPHA = 14;
inline constexpr DWORD D3DTOP_BLENDTEXTUREALPHAPM = 15;
inline constexpr DWORD D3DTOP_BLENDCURRENTALPHA = 16;
inline constexpr DWORD D3DTOP_PREMODULATE = 17;
inline constexpr DWORD D3DTOP_MODULATEALPHA_ADDCOLOR = 18;
inline constexpr DWORD D3DTOP_MODULATECOLOR_ADDALPHA = 19;
inline constexpr DWORD D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20;
inline constexpr DWORD D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21;
inline constexpr DWORD D3DTOP_BUMPENVMAP = 22;
inline constexpr DWORD D3DTOP_BUMPENVMAPLUMINANCE = 23;
inline constexpr DWORD D3DTOP_DOTPRODUCT3 = 24;
inline constexpr DWORD D3DTOP_MULTIPLYADD = 25;
inline constexpr DWORD D3DTOP_LERP = 26;
inline constexpr DWORD D3DTA_DIFFUSE = 0x0;
inline constexpr DWORD D3DTA_CURRENT = 0x1;
inline constexpr DWORD D3DTA_TEXTURE = 0x2;
inline constexpr DWORD D3DTA_TFACTOR = 0x3;
inline constexpr DWORD D3DTA_SPECULAR = 0x4;
inline constexpr DWORD D3DTA_TEMP = 0x5;
inline constexpr DWORD D3DTA_CONSTANT = 0x6;
inline constexpr DWORD D3DTA_COMPLEMENT = 0x10;
inline constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

// Sampler states (D3DSAMPLERSTATETYPE): 1 to 13.
using D3DSAMPLERSTATETYPE = uint32_t;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSU = 1;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSV = 2;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSW = 3;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_BORDERCOLOR = 4;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAGFILTER = 5;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MINFILTER = 6;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPFILTER = 7;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPMAPLODBIAS = 8;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXMIPLEVEL = 9;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXANISOTROPY = 10;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_SRGBTEXTURE = 11;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ELEMENTINDEX = 12;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_DMAPOFFSET = 13;
inline constexpr UINT kSamplerStateCount = 14;
inline constexpr DWORD D3DTADDRESS_WRAP = 1;
inline constexpr DWORD D3DTADDRESS_MIRROR = 2;
inline constexpr DWORD D3DTADDRESS_CLAMP = 3;
inline constexpr DWORD D3DTADDRESS_BORDER = 4;
inline constexpr DWORD D3DTADDRESS_MIRRORONCE = 5;

// Sampler (and texture) slots: 0-15 for pixel shaders, then the displacement
// map sampler and the four vertex-texture samplers.
inline constexpr DWORD D3DDMAPSAMPLER = 256;
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = 257;
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER3 = 260;
inline constexpr UINT kSamplerSlots = 21;

// Transforms (D3DTRANSFORMSTATETYPE).
using D3DTRANSFORMSTATETYPE = uint32_t;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_PROJECTION = 3;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE0 = 16;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE7 = 23;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD = 256;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLDMATRIX(UINT index)
{
    return 256 + index;
}

// Flexible vertex format bits.
inline constexpr DWORD D3DFVF_RESERVED0 = 0x001;
inline constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
inline constexpr DWORD D3DFVF_XYZ = 0x002;
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
inline constexpr DWORD D3DFVF_XYZB1 = 0x006;
inline constexpr DWORD D3DFVF_XYZB2 = 0x008;
inline constexpr DWORD D3DFVF_XYZB3 = 0x00A;
inline constexpr DWORD D3DFVF_XYZB4 = 0x00C;
inline constexpr DWORD D3DFVF_XYZB5 = 0x00E;
inline constexpr DWORD D3DFVF_XYZW = 0x4002;
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
inline constexpr DWORD D3DFVF_PSIZE = 0x020;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
inline constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
inline constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr DWORD D3DFVF_TEX0 = 0x000;
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
inline constexpr DWORD D3DFVF_TEX2 = 0x200;
inline constexpr DWORD D3DFVF_TEX3 = 0x300;
inline constexpr DWORD D3DFVF_TEX4 = 0x400;
inline constexpr DWORD D3DFVF_TEX8 = 0x800;
inline constexpr DWORD D3DFVF_LASTBETA_UBYTE4 = 0x1000;
inline constexpr DWORD D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
inline constexpr DWORD D3DFVF_RESERVED2 = 0x6000;
inline constexpr DWORD D3DFVF_TEXTUREFORMAT1 = 3;
inline constexpr DWORD D3DFVF_TEXTUREFORMAT2 = 0;
inline constexpr DWORD D3DFVF_TEXTUREFORMAT3 = 1;
inline constexpr DWORD D3DFVF_TEXTUREFORMAT4 = 2;
inline constexpr DWORD D3DFVF_TEXCOORDSIZE1(UINT coord)
{
    return D3DFVF_TEXTUREFORMAT1 << (coord * 2 + 16);
}
inline constexpr DWORD D3DFVF_TEXCOORDSIZE3(UINT coord)
{
    return D3DFVF_TEXTUREFORMAT3 << (coord * 2 + 16);
}
inline constexpr DWORD D3DFVF_TEXCOORDSIZE4(UINT coord)
{
    return D3DFVF_TEXTUREFORMAT4 << (coord * 2 + 16);
}
// True when the runtime accepts the vertex format: a known position kind,
// no reserved bit, at most eight texture coordinates, no size bits for a
// coordinate beyond the count (so bit 31 needs eight coordinates), the
// last-beta flags only with blend weights.  0 is valid (no format).
bool IsValidFVF(DWORD fvf);
// Bytes of one vertex of a valid format.
UINT FVFVertexSize(DWORD fvf);

// Vertex declarations.
using D3DDECLTYPE = BYTE;
inline constexpr BYTE D3DDECLTYPE_FLOAT1 = 0;
inline constexpr BYTE D3DDECLTYPE_FLOAT2 = 1;
inline constexpr BYTE D3DDECLTYPE_FLOAT3 = 2;
inline constexpr BYTE D3DDECLTYPE_FLOAT4 = 3;
inline constexpr BYTE D3DDECLTYPE_D3DCOLOR = 4;
inline constexpr BYTE D3DDECLTYPE_UBYTE4 = 5;
inline constexpr BYTE D3DDECLTYPE_SHORT2 = 6;
inline constexpr BYTE D3DDECLTYPE_SHORT4 = 7;
inline constexpr BYTE D3DDECLTYPE_UBYTE4N = 8;
inline constexpr BYTE D3DDECLTYPE_SHORT2N = 9;
inline constexpr BYTE D3DDECLTYPE_SHORT4N = 10;
inline constexpr BYTE D3DDECLTYPE_USHORT2N = 11;
inline constexpr BYTE D3DDECLTYPE_USHORT4N = 12;
inline constexpr BYTE D3DDECLTYPE_UDEC3 = 13;
inline constexpr BYTE D3DDECLTYPE_DEC3N = 14;
inline constexpr BYTE D3DDECLTYPE_FLOAT16_2 = 15;
inline constexpr BYTE D3DDECLTYPE_FLOAT16_4 = 16;
inline constexpr BYTE D3DDECLTYPE_UNUSED = 17;
// Bytes of one element of a declaration type (0 for UNUSED or an unknown type).
UINT DeclTypeSize(BYTE type);

inline constexpr BYTE D3DDECLMETHOD_DEFAULT = 0;
inline constexpr BYTE D3DDECLMETHOD_PARTIALU = 1;
inline constexpr BYTE D3DDECLMETHOD_PARTIALV = 2;
inline constexpr BYTE D3DDECLMETHOD_CROSSUV = 3;
inline constexpr BYTE D3DDECLMETHOD_UV = 4;
inline constexpr BYTE D3DDECLMETHOD_LOOKUP = 5;
inline constexpr BYTE D3DDECLMETHOD_LOOKUPPRESAMPLED = 6;

using D3DDECLUSAGE = BYTE;
inline constexpr BYTE D3DDECLUSAGE_POSITION = 0;
inline constexpr BYTE D3DDECLUSAGE_BLENDWEIGHT = 1;
inline constexpr BYTE D3DDECLUSAGE_BLENDINDICES = 2;
inline constexpr BYTE D3DDECLUSAGE_NORMAL = 3;
inline constexpr BYTE D3DDECLUSAGE_PSIZE = 4;
inline constexpr BYTE D3DDECLUSAGE_TEXCOORD = 5;
inline constexpr BYTE D3DDECLUSAGE_TANGENT = 6;
inline constexpr BYTE D3DDECLUSAGE_BINORMAL = 7;
inline constexpr BYTE D3DDECLUSAGE_TESSFACTOR = 8;
inline constexpr BYTE D3DDECLUSAGE_POSITIONT = 9;
inline constexpr BYTE D3DDECLUSAGE_COLOR = 10;
inline constexpr BYTE D3DDECLUSAGE_FOG = 11;
inline constexpr BYTE D3DDECLUSAGE_DEPTH = 12;
inline constexpr BYTE D3DDECLUSAGE_SAMPLE = 13;

inline constexpr UINT MAXD3DDECLLENGTH = 64;
inline constexpr UINT MAXD3DDECLUSAGEINDEX = 15;

struct D3DVERTEXELEMENT9
{
    WORD Stream = 0;
    WORD Offset = 0;
    BYTE Type = 0;
    BYTE Method = 0;
    BYTE Usage = 0;
    BYTE UsageIndex = 0;
};
// The element that ends a declaration.
inline constexpr D3DVERTEXELEMENT9 D3DDECL_END()
{
    return {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
}

// Shader byte code: the first token is the version, the last the end token.
inline constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor)
{
    return 0xFFFE0000u | (major << 8) | minor;
}
inline constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor)
{
    return 0xFFFF0000u | (major << 8) | minor;
}
inline constexpr DWORD D3DSHADER_VERSION_MAJOR(DWORD version)
{
    return (version >> 8) & 0xFF;
}
inline constexpr DWORD D3DSHADER_VERSION_MINOR(DWORD version)
{
    return version & 0xFF;
}
// A comment token: opcode 0xFFFE with the number of DWORDs that follow.
inline constexpr DWORD D3DSIO_COMMENT = 0xFFFE;
inline constexpr DWORD D3DSHADER_COMMENT(DWORD dwordCount)
{
    return ((dwordCount << 16) & 0x7FFF0000u) | D3DSIO_COMMENT;
}
inline constexpr DWORD D3DSI_COMMENTSIZE_SHIFT = 16;
inline constexpr DWORD D3DSI_COMMENTSIZE_MASK = 0x7FFF0000u;
inline constexpr DWORD D3DSI_INSTLENGTH_SHIFT = 24;
inline constexpr DWORD D3DSI_INSTLENGTH_MASK = 0x0F000000u;
inline constexpr DWORD D3DSIO_END = 0x0000FFFF;

// ---------------------------------------------------------------- results

inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = static_cast<HRESULT>(0x88760818u);
inline constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = static_cast<HRESULT>(0x88760819u);
inline constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = static_cast<HRESULT>(0x8876081Au);
inline constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = static_cast<HRESULT>(0x8876081Bu);
inline constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = static_cast<HRESULT>(0x8876081Cu);
inline constexpr HRESULT D3DERR_TOOMANYOPERATIONS = static_cast<HRESULT>(0x8876081Du);
inline constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = static_cast<HRESULT>(0x8876081Eu);
inline constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = static_cast<HRESULT>(0x8876081Fu);
inline constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = static_cast<HRESULT>(0x88760822u);
inline constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = static_cast<HRESULT>(0x88760823u);
inline constexpr HRESULT D3DERR_CONFLICTINGTEXTUREPALETTE = static_cast<HRESULT>(0x88760826u);
inline constexpr HRESULT D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827u);
inline constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
inline constexpr HRESULT D3DERR_MOREDATA = static_cast<HRESULT>(0x88760867u);
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
inline constexpr HRESULT D3DERR_INVALIDDEVICE = static_cast<HRESULT>(0x8876086Bu);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
inline constexpr HRESULT D3DERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);

// ---------------------------------------------------------------- records

struct D3DVECTOR
{
    float x = 0, y = 0, z = 0;
};

struct D3DCOLORVALUE
{
    float r = 0, g = 0, b = 0, a = 0;
};

// A 4x4 matrix, row by row.
struct D3DMATRIX
{
    float m[4][4] = {};
};

struct D3DRECT
{
    LONG x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct D3DVIEWPORT9
{
    DWORD X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 1;
};

struct D3DMATERIAL9
{
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power = 0;
};

using D3DLIGHTTYPE = uint32_t;
inline constexpr D3DLIGHTTYPE D3DLIGHT_POINT = 1;
inline constexpr D3DLIGHTTYPE D3DLIGHT_SPOT = 2;
inline constexpr D3DLIGHTTYPE D3DLIGHT_DIRECTIONAL = 3;

struct D3DLIGHT9
{
    D3DLIGHTTYPE Type = D3DLIGHT_DIRECTIONAL;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range = 0, Falloff = 0, Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0;
    float Theta = 0, Phi = 0;
};

struct D3DDISPLAYMODE
{
    UINT Width = 0;
    UINT Height = 0;
    UINT RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DADAPTER_IDENTIFIER9
{
    char Driver[512] = {};
    char Description[512] = {};
    char DeviceName[32] = {};
    uint32_t VendorId = 0;
    uint32_t DeviceId = 0;
};

struct D3DPRESENT_PARAMETERS
{
    UINT BackBufferWidth = 0;
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    UINT BackBufferCount = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
    HWND hDeviceWindow = nullptr;
    BOOL Windowed = 1;
    BOOL EnableAutoDepthStencil = 0;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    DWORD Flags = 0;
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = 0;
};

struct D3DSURFACE_DESC
{
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    UINT Width = 0;
    UINT Height = 0;
};

struct D3DVOLUME_DESC
{
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_VOLUME;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 0;
};

struct D3DVERTEXBUFFER_DESC
{
    D3DFORMAT Format = D3DFMT_VERTEXDATA;
    D3DRESOURCETYPE Type = D3DRTYPE_VERTEXBUFFER;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Size = 0;
    DWORD FVF = 0;
};

struct D3DINDEXBUFFER_DESC
{
    D3DFORMAT Format = D3DFMT_INDEX16;
    D3DRESOURCETYPE Type = D3DRTYPE_INDEXBUFFER;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Size = 0;
};

struct D3DLOCKED_RECT
{
    int Pitch = 0;
    void* pBits = nullptr;
};

struct D3DLOCKED_BOX
{
    int RowPitch = 0;
    int SlicePitch = 0;
    void* pBits = nullptr;
};

struct D3DBOX
{
    UINT Left = 0, Top = 0, Right = 0, Bottom = 0, Front = 0, Back = 0;
};

struct D3DDEVICE_CREATION_PARAMETERS
{
    UINT AdapterOrdinal = 0;
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    HWND hFocusWindow = nullptr;
    DWORD BehaviorFlags = 0;
};

// ---------------------------------------------------------------- capabilities

struct D3DVSHADERCAPS2_0
{
    DWORD Caps = 0;
    int DynamicFlowControlDepth = 0;
    int NumTemps = 0;
    int StaticFlowControlDepth = 0;
};

struct D3DPSHADERCAPS2_0
{
    DWORD Caps = 0;
    int DynamicFlowControlDepth = 0;
    int NumTemps = 0;
    int StaticFlowControlDepth = 0;
    int NumInstructionSlots = 0;
};

inline constexpr DWORD D3DPS20CAPS_ARBITRARYSWIZZLE = 0x1;
inline constexpr DWORD D3DPS20CAPS_GRADIENTINSTRUCTIONS = 0x2;
inline constexpr DWORD D3DPS20CAPS_PREDICATION = 0x4;
inline constexpr DWORD D3DPS20CAPS_NODEPENDENTREADLIMIT = 0x8;
inline constexpr DWORD D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT = 0x10;
inline constexpr DWORD D3DVS20CAPS_PREDICATION = 0x1;

// Capability bits the engine reads (in the words named after them).
inline constexpr DWORD D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000u;
inline constexpr DWORD D3DCAPS2_DYNAMICTEXTURES = 0x20000000u;
inline constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
inline constexpr DWORD D3DDEVCAPS_PUREDEVICE = 0x100000;
inline constexpr DWORD D3DPMISCCAPS_INDEPENDENTWRITEMASKS = 0x4000;
inline constexpr DWORD D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;
inline constexpr DWORD D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING = 0x80000;
inline constexpr DWORD D3DPRASTERCAPS_FOGVERTEX = 0x80;
inline constexpr DWORD D3DPRASTERCAPS_FOGTABLE = 0x100;
inline constexpr DWORD D3DPRASTERCAPS_WFOG = 0x100000;
inline constexpr DWORD D3DPRASTERCAPS_SCISSORTEST = 0x1000000;
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x4;
inline constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
inline constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
inline constexpr DWORD D3DPTEXTURECAPS_PROJECTED = 0x400;
inline constexpr DWORD D3DPTEXTURECAPS_CUBEMAP = 0x800;
inline constexpr DWORD D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x4000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;
inline constexpr DWORD D3DPTADDRESSCAPS_WRAP = 0x1;
inline constexpr DWORD D3DPTADDRESSCAPS_MIRROR = 0x2;
inline constexpr DWORD D3DPTADDRESSCAPS_CLAMP = 0x4;
inline constexpr DWORD D3DPTADDRESSCAPS_BORDER = 0x8;
inline constexpr DWORD D3DPTADDRESSCAPS_INDEPENDENTUV = 0x10;
inline constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
inline constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
inline constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;
inline constexpr DWORD D3DTEXOPCAPS_DISABLE = 0x1;
inline constexpr DWORD D3DTEXOPCAPS_SELECTARG1 = 0x2;
inline constexpr DWORD D3DTEXOPCAPS_SELECTARG2 = 0x4;
inline constexpr DWORD D3DTEXOPCAPS_MODULATE = 0x8;
inline constexpr DWORD D3DTEXOPCAPS_MODULATE2X = 0x10;
inline constexpr DWORD D3DTEXOPCAPS_MODULATE4X = 0x20;
inline constexpr DWORD D3DTEXOPCAPS_ADD = 0x40;
inline constexpr DWORD D3DTEXOPCAPS_BLENDTEXTUREALPHA = 0x1000;
inline constexpr DWORD D3DTEXOPCAPS_BUMPENVMAP = 0x200000;
inline constexpr DWORD D3DTEXOPCAPS_BUMPENVMAPLUMINANCE = 0x400000;
inline constexpr DWORD D3DTEXOPCAPS_DOTPRODUCT3 = 0x800000;
inline constexpr DWORD D3DTEXOPCAPS_MULTIPLYADD = 0x1000000;
inline constexpr DWORD D3DTEXOPCAPS_LERP = 0x2000000;
inline constexpr DWORD D3DSTENCILCAPS_TWOSIDED = 0x100;
inline constexpr DWORD D3DFVFCAPS_TEXCOORDCOUNTMASK = 0xFFFF;
inline constexpr DWORD D3DFVFCAPS_PSIZE = 0x100000;
inline constexpr DWORD D3DVTXPCAPS_TEXGEN = 0x1;
inline constexpr DWORD D3DVTXPCAPS_DIRECTIONALLIGHTS = 0x8;
inline constexpr DWORD D3DVTXPCAPS_POSITIONALLIGHTS = 0x10;
inline constexpr DWORD D3DDEVCAPS2_STREAMOFFSET = 0x1;
inline constexpr DWORD D3DDTCAPS_UBYTE4 = 0x1;
inline constexpr DWORD D3DDTCAPS_FLOAT16_2 = 0x100;
inline constexpr DWORD D3DDTCAPS_FLOAT16_4 = 0x200;
inline constexpr DWORD D3DPRESENT_INTERVAL_CAPS_ALL = 0x8000000Fu;

// The capability record of a device.
struct D3DCAPS9
{
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    UINT AdapterOrdinal = 0;
    DWORD Caps = 0;
    DWORD Caps2 = 0;
    DWORD Caps3 = 0;
    DWORD PresentationIntervals = 0;
    DWORD CursorCaps = 0;
    DWORD DevCaps = 0;
    DWORD PrimitiveMiscCaps = 0;
    DWORD RasterCaps = 0;
    DWORD ZCmpCaps = 0;
    DWORD SrcBlendCaps = 0;
    DWORD DestBlendCaps = 0;
    DWORD AlphaCmpCaps = 0;
    DWORD ShadeCaps = 0;
    DWORD TextureCaps = 0;
    DWORD TextureFilterCaps = 0;
    DWORD CubeTextureFilterCaps = 0;
    DWORD VolumeTextureFilterCaps = 0;
    DWORD TextureAddressCaps = 0;
    DWORD VolumeTextureAddressCaps = 0;
    DWORD LineCaps = 0;
    DWORD MaxTextureWidth = 0;
    DWORD MaxTextureHeight = 0;
    DWORD MaxVolumeExtent = 0;
    DWORD MaxTextureRepeat = 0;
    DWORD MaxTextureAspectRatio = 0;
    DWORD MaxAnisotropy = 0;
    float MaxVertexW = 0;
    float GuardBandLeft = 0;
    float GuardBandTop = 0;
    float GuardBandRight = 0;
    float GuardBandBottom = 0;
    float ExtentsAdjust = 0;
    DWORD StencilCaps = 0;
    DWORD FVFCaps = 0;
    DWORD TextureOpCaps = 0;
    DWORD MaxTextureBlendStages = 0;
    DWORD MaxSimultaneousTextures = 0;
    DWORD VertexProcessingCaps = 0;
    DWORD MaxActiveLights = 0;
    DWORD MaxUserClipPlanes = 0;
    DWORD MaxVertexBlendMatrices = 0;
    DWORD MaxVertexBlendMatrixIndex = 0;
    float MaxPointSize = 0;
    DWORD MaxPrimitiveCount = 0;
    DWORD MaxVertexIndex = 0;
    DWORD MaxStreams = 0;
    DWORD MaxStreamStride = 0;
    DWORD VertexShaderVersion = 0;
    DWORD MaxVertexShaderConst = 0;
    DWORD PixelShaderVersion = 0;
    float PixelShader1xMaxValue = 0;
    DWORD DevCaps2 = 0;
    float MaxNpatchTessellationLevel = 0;
    DWORD Reserved5 = 0;
    UINT MasterAdapterOrdinal = 0;
    UINT AdapterOrdinalInGroup = 0;
    UINT NumberOfAdaptersInGroup = 0;
    DWORD DeclTypes = 0;
    DWORD NumSimultaneousRTs = 0;
    DWORD StretchRectFilterCaps = 0;
    D3DVSHADERCAPS2_0 VS20Caps;
    D3DPSHADERCAPS2_0 PS20Caps;
    DWORD VertexTextureFilterCaps = 0;
    DWORD MaxVShaderInstructionsExecuted = 0;
    DWORD MaxPShaderInstructionsExecuted = 0;
    DWORD MaxVertexShader30InstructionSlots = 0;
    DWORD MaxPixelShader30InstructionSlots = 0;
};

// ---------------------------------------------------------------- interfaces

class IDirect3D9;
class IDirect3DDevice9;

// A device object: a resource, a declaration or a shader.
class IDirect3DResource9 : public win32::IUnknown
{
public:
    // The device, with one reference added.
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9
{
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // A null rectangle locks the whole surface.  A surface already locked, a
    // rectangle outside the surface or a surface that may not be locked
    // (default pool without dynamic or lockable use, depth formats other than
    // the lockable ones) gives D3DERR_INVALIDCALL.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    // D3DERR_INVALIDCALL when the surface is not locked.
    virtual HRESULT UnlockRect() = 0;
};

class IDirect3DVolume9 : public IDirect3DResource9
{
public:
    virtual HRESULT GetDesc(D3DVOLUME_DESC* desc) = 0;
    virtual HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
    virtual HRESULT UnlockBox() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9
{
public:
    virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9
{
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // The level as a surface, with one reference added (which holds the texture).
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9
{
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                      IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                             const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9
{
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) = 0;
    virtual HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) = 0;
    virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
    virtual HRESULT UnlockBox(UINT level) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9
{
public:
    // offset and size in bytes; size 0 locks from the offset to the end.
    // Locks nest (each needs its Unlock).  A range past the end, or
    // D3DLOCK_DISCARD / D3DLOCK_NOOVERWRITE on a buffer without dynamic use,
    // gives D3DERR_INVALIDCALL.  A discarding lock hands out fresh bytes whose
    // contents are undefined.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    // D3DERR_INVALIDCALL when the buffer is not locked.
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9
{
public:
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3DVertexDeclaration9 : public IDirect3DResource9
{
public:
    // With null elements, *count becomes the number of elements including the
    // end element; else the elements are copied and *count set.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

class IDirect3DVertexShader9 : public IDirect3DResource9
{
public:
    // The byte code the shader was made from; with null data, *size becomes
    // its size in bytes.
    virtual HRESULT GetFunction(void* data, UINT* size) = 0;
};

class IDirect3DPixelShader9 : public IDirect3DResource9
{
public:
    virtual HRESULT GetFunction(void* data, UINT* size) = 0;
};

// The Direct3D object.  Reference counted: Release at 0 deletes it; a device
// holds one reference to the Direct3D object that created it.
// GetAdapterIdentifier, GetAdapterDisplayMode and every Check method can be
// made to fail by name through win32::test::FailNext.
class IDirect3D9 : public win32::IUnknown
{
public:
    virtual UINT GetAdapterCount() = 0;
    // Null for an adapter number out of range.
    virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                         D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    // The modes of one display format, in the adapter's order.
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    // Supports win32::test::FailNext("EnumAdapterModes").
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                     D3DDISPLAYMODE* out) = 0;
    // D3D_OK when the check format is usable with that usage on the adapter
    // format; D3DERR_NOTAVAILABLE when not.
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT checkFormat) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat,
                                           D3DFORMAT depthStencilFormat) = 0;
    // D3D_OK when the device type can show that display format with that
    // back-buffer format.  Supports win32::test::FailNext("CheckDeviceType").
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
    // D3D_OK when the sample count is offered; *qualityLevels (when not null)
    // receives the number of quality levels.
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type,
                                               D3DFORMAT surfaceFormat, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE samples,
                                               DWORD* qualityLevels) = 0;
    // Supports win32::test::FailNext("GetDeviceCaps").
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    // Makes a device; the parameters may be changed (a back-buffer count above
    // 3 is lowered to 3 and the call refused, as the runtime does; a zero
    // width or height takes the window's, here 640x480).  Fails with
    // D3DERR_NOTAVAILABLE for a device type or vertex processing the
    // adapter refuses (test::AdapterConfig), and through
    // win32::test::FailNext("CreateDevice").
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                                 IDirect3DDevice9** device) = 0;
};

// The device.  Every method that returns an HRESULT can be made to fail by
// its name through win32::test::FailNext.
class IDirect3DDevice9 : public win32::IUnknown
{
public:
    // D3D_OK, D3DERR_DEVICELOST while lost, D3DERR_DEVICENOTRESET when the
    // device can be reset.
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT EvictManagedResources() = 0;
    virtual HRESULT GetDirect3D(IDirect3D9** direct3D) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) = 0;
    // Refused with D3DERR_INVALIDCALL while a default-pool resource is held
    // outside the device, or a reference to the implicit back buffer or depth
    // surface is; on success every state returns to its default, bindings are
    // released and the device is usable again.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
    // D3DERR_DEVICELOST while lost.
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window,
                            const void* dirtyRegion) = 0;
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** surface) = 0;

    // Resource creation.  Default-pool creation fails with D3DERR_DEVICELOST
    // while the device is lost.  The shared handle must be null.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                  void* sharedHandle) = 0;
    virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels,
                                        DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DVolumeTexture9** texture, void* sharedHandle) = 0;
    virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                      D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                      void* sharedHandle) = 0;
    // length must hold one vertex of a non-zero FVF; the FVF must be valid.
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, void* sharedHandle) = 0;
    // format D3DFMT_INDEX16 or D3DFMT_INDEX32; length must hold one index.
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, void* sharedHandle) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                       D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,
                                       IDirect3DSurface9** surface, void* sharedHandle) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE samples, DWORD quality,
                                              BOOL discard, IDirect3DSurface9** surface,
                                              void* sharedHandle) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DSurface9** surface,
                                                void* sharedHandle) = 0;
    // Copies texels between surfaces of one format (no scaling: the stand-in
    // refuses rectangles of different sizes with D3DERR_INVALIDCALL).
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                IDirect3DSurface9* dest, const RECT* destRect,
                                D3DTEXTUREFILTERTYPE filter) = 0;
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                        IDirect3DSurface9* dest) = 0;
    // Copies a system-memory texture into a default-pool texture of the
    // same kind, format and size: every level the destination has (its
    // level count may be lower), every face of a cube texture.
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) = 0;

    // Render targets: slot 0 may not be null; slots past the device's
    // simultaneous target count are refused.
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
    // D3DERR_NOTFOUND for an empty slot.
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;

    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // Fills the bytes of the bound colour target (the colour converted to its
    // format), depth surface and stencil bits, inside the viewport and the
    // rectangles.  Clearing depth or stencil without such a surface is refused.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;

    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
    virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    // Binding holds a reference to the texture until it is replaced.
    virtual HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD* value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetScissorRect(const RECT* rect) = 0;
    virtual HRESULT GetScissorRect(RECT* rect) = 0;
    // Only on a mixed-vertex-processing device may software processing be
    // switched off; a software device stays in software.
    virtual HRESULT SetSoftwareVertexProcessing(BOOL software) = 0;
    virtual BOOL GetSoftwareVertexProcessing() = 0;
    virtual HRESULT SetNPatchMode(float segments) = 0;
    virtual float GetNPatchMode() = 0;

    // Draws: inside BeginScene/EndScene, with a vertex format or declaration
    // (or a vertex shader), stream 0 bound, and the vertices (and indices)
    // inside the bound buffers.
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertexIndex,
                                         UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                         UINT primitiveCount) = 0;
    // Drawing from user memory unbinds stream 0 and the indices, as the runtime does.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                    const void* vertices, UINT stride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                           UINT numVertices, UINT primitiveCount,
                                           const void* indices, D3DFORMAT indexFormat,
                                           const void* vertices, UINT stride) = 0;

    // Malformed declarations (no end element within MAXD3DDECLLENGTH
    // elements, unknown type, method or usage, a stream past the device's
    // count, an offset not a multiple of 4, a usage and index given twice)
    // are refused.
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
    virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) = 0;
    // An invalid FVF is refused (IsValidFVF).
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD* fvf) = 0;

    // Byte code: a vertex (pixel) version token the device's caps allow, then
    // tokens up to the end token; anything else is refused.
    virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9** shader) = 0;
    // Constant registers: a start and count past the device's registers
    // (MaxVertexShaderConst float vectors, 16 integer vectors, 16 booleans;
    // 224 float vectors for pixel shaders 3.0, 32 for 2.0, 8 below) are refused.
    virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT vector4fCount) = 0;
    virtual HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT vector4fCount) = 0;
    virtual HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT vector4iCount) = 0;
    virtual HRESULT GetVertexShaderConstantI(UINT start, int* data, UINT vector4iCount) = 0;
    virtual HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT boolCount) = 0;
    virtual HRESULT GetVertexShaderConstantB(UINT start, BOOL* data, UINT boolCount) = 0;
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                    UINT stride) = 0;
    virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                    UINT* stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;
    virtual HRESULT GetIndices(IDirect3DIndexBuffer9** indices) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT vector4fCount) = 0;
    virtual HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT vector4fCount) = 0;
    virtual HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT vector4iCount) = 0;
    virtual HRESULT GetPixelShaderConstantI(UINT start, int* data, UINT vector4iCount) = 0;
    virtual HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT boolCount) = 0;
    virtual HRESULT GetPixelShaderConstantB(UINT start, BOOL* data, UINT boolCount) = 0;
};

// Null when a test made it fail (win32::test::FailNext("Direct3DCreate9")).
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// The name of a Direct3D or Win32 result code ("D3DERR_INVALIDCALL", ...),
// or "Unknown" for a code without one.
const char* DXGetErrorStringA(HRESULT result);

// ---------------------------------------------------------------- test access

namespace test
{

// Capability presets.  Standard: shader model 3 hardware (vs_3_0/ps_3_0,
// 256 vertex constants, 4 render targets, 8 stages, 16 samplers).
D3DCAPS9 StandardCaps();
// Shader model 2 with extended flow control (profiles vs_2_a / ps_2_a).
D3DCAPS9 ShaderModel2ACaps();
// Plain shader model 2.0.
D3DCAPS9 ShaderModel2Caps();
// Vertex shaders 1.1, pixel shaders 1.4, one render target, 4 stages.
D3DCAPS9 ShaderModel1Caps();
// No shaders at all: fixed function only, 2 stages.
D3DCAPS9 FixedFunctionCaps();

struct AdapterConfig
{
    win32::RECT monitor{0, 0, 1920, 1080};
    std::string deviceName = "\\\\.\\DISPLAY1";
    std::string description = "Stand-in Display Adapter";
    D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
    // Every mode of every display format.
    std::vector<D3DDISPLAYMODE> modes;
    // Depth formats the adapter accepts as depth-stencil surfaces.
    std::vector<D3DFORMAT> depthFormats{D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};
    // (render-target format, depth format) pairs that CheckDepthStencilMatch refuses.
    std::vector<std::pair<D3DFORMAT, D3DFORMAT>> depthMismatches;
    // The capabilities of the hardware device (the reference device reports
    // the same with its own device type).
    D3DCAPS9 caps = StandardCaps();
    // Formats CheckDeviceFormat refuses whatever the usage.
    std::vector<D3DFORMAT> refusedFormats;
    // Formats CheckDeviceFormat refuses as render targets.
    std::vector<D3DFORMAT> refusedRenderTargets;
    // Formats CheckDeviceFormat refuses for textures and for cube textures.
    std::vector<D3DFORMAT> refusedTextureFormats;
    std::vector<D3DFORMAT> refusedCubeFormats;
    // Highest sample count offered (0 or 1: none), and quality levels per count.
    UINT maxSamples = 4;
    DWORD qualityLevels = 1;
    // Behaviour flags (D3DCREATE_*) whose devices CreateDevice refuses, and
    // device types it refuses.
    DWORD refusedBehavior = 0;
    std::vector<D3DDEVTYPE> refusedDeviceTypes;
};

// An adapter on a desktop of that size offering, in X8R8G8B8 and A8R8G8B8,
// the usual widths from 640 up to the desktop at 60 and 75 Hz.
AdapterConfig StandardAdapter(UINT desktopWidth = 1920, UINT desktopHeight = 1080);
// A machine without a display: a 1024x768 desktop but no display modes, so
// only windowed devices can be made.
AdapterConfig HeadlessAdapter();
// Replaces the adapters seen by Direct3D objects created from now on (and
// the monitors of the Win32 stand-in).
void SetAdapters(const std::vector<AdapterConfig>& adapters);
// Back to the default single standard adapter.
void ResetAdapters();
// Direct3D objects alive now.
int LiveObjects();
// Every COM object of the stand-in alive now: Direct3D objects, devices and
// the device objects made by CreateXxx.  Tests check it returns to where it
// was (tests/support/D3D9Check.h).
int LiveComObjects();
// The reference count of an object (as AddRef/Release would report it).
ULONG RefCount(win32::IUnknown* object);

// The device methods counted per call (the order of the enumeration is the
// order of CallName).
enum class Call : int
{
    TestCooperativeLevel,
    Reset,
    Present,
    GetBackBuffer,
    CreateTexture,
    CreateVolumeTexture,
    CreateCubeTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    CreateOffscreenPlainSurface,
    StretchRect,
    GetRenderTargetData,
    UpdateTexture,
    SetRenderTarget,
    SetDepthStencilSurface,
    BeginScene,
    EndScene,
    Clear,
    SetTransform,
    SetViewport,
    SetMaterial,
    SetLight,
    LightEnable,
    SetClipPlane,
    SetRenderState,
    SetTexture,
    SetTextureStageState,
    SetSamplerState,
    SetScissorRect,
    SetSoftwareVertexProcessing,
    SetNPatchMode,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    DrawIndexedPrimitiveUP,
    CreateVertexDeclaration,
    SetVertexDeclaration,
    SetFVF,
    CreateVertexShader,
    SetVertexShader,
    SetVertexShaderConstantF,
    SetVertexShaderConstantI,
    SetVertexShaderConstantB,
    SetStreamSource,
    SetIndices,
    CreatePixelShader,
    SetPixelShader,
    SetPixelShaderConstantF,
    SetPixelShaderConstantI,
    SetPixelShaderConstantB,
    Count
};
// The method name of a counted call ("SetRenderState", ...).
const char* CallName(Call call);

struct StreamBinding
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

struct LastDraw
{
    Call call = Call::Count;
    D3DPRIMITIVETYPE type = 0;
    UINT primitiveCount = 0;
    UINT startVertex = 0;
    UINT startIndex = 0;
    int baseVertex = 0;
};

// What a device holds now: the last value of every state, the bindings and
// the counters.  Read through State(device); valid while the device lives.
struct DeviceState
{
    DWORD renderStates[kRenderStateCount] = {};
    DWORD stageStates[kMaxTextureStages][kTextureStageStateCount] = {};
    DWORD samplerStates[kSamplerSlots][kSamplerStateCount] = {};
    IDirect3DBaseTexture9* textures[kSamplerSlots] = {};
    // D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTUREn and the 256 world matrices.
    D3DMATRIX view, projection, texture[8], world[256];
    D3DMATERIAL9 material;
    std::vector<D3DLIGHT9> lights;
    std::vector<BOOL> lightEnabled;
    float clipPlanes[6][4] = {};
    D3DVIEWPORT9 viewport;
    RECT scissor;
    BOOL softwareVertexProcessing = 0;
    float nPatchSegments = 0;
    DWORD fvf = 0;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    float vertexConstF[256][4] = {};
    int vertexConstI[16][4] = {};
    BOOL vertexConstB[16] = {};
    float pixelConstF[224][4] = {};
    int pixelConstI[16][4] = {};
    BOOL pixelConstB[16] = {};
    StreamBinding streams[16];
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DSurface9* renderTargets[4] = {};
    IDirect3DSurface9* depthStencil = nullptr;
    bool inScene = false;
    // Calls per method since creation (or ResetCounters), refused ones included.
    uint64_t calls[int(Call::Count)] = {};
    uint64_t primitivesDrawn = 0;
    uint64_t presents = 0;
    uint64_t resets = 0;
    LastDraw lastDraw;
};

const DeviceState& State(IDirect3DDevice9* device);
uint64_t Calls(IDirect3DDevice9* device, Call call);
void ResetCounters(IDirect3DDevice9* device);
// The call log: while on, each device call appends a line such as
// "SetRenderState(7, 1)" or "DrawPrimitive(4, 0, 2)"; off by default (and
// then the device allocates nothing per state call).
void SetCallLog(IDirect3DDevice9* device, bool on);
const std::vector<std::string>& CallLog(IDirect3DDevice9* device);
void ClearCallLog(IDirect3DDevice9* device);
// Loses the device: TestCooperativeLevel answers D3DERR_DEVICELOST until
// MakeResettable, then D3DERR_DEVICENOTRESET until a successful Reset.
void LoseDevice(IDirect3DDevice9* device);
void MakeResettable(IDirect3DDevice9* device);
// The presentation parameters in use.
D3DPRESENT_PARAMETERS PresentParameters(IDirect3DDevice9* device);
// The bytes of a surface (for tests that check what Clear or a copy wrote);
// rows are `pitch` bytes apart.
const std::vector<uint8_t>& SurfaceBytes(IDirect3DSurface9* surface, UINT* pitch = nullptr);

} // namespace test
} // namespace d3d9
