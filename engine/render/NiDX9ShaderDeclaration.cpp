/*
 * Converts, lays out and packs vertex elements for Direct3D 9 vertex declarations. The
 * anonymous-namespace converters read each source element component by component and write integer
 * or float destinations, and SelectConverter files them in the shared converter table by
 * destination format and source kind. GetD3DDeclaration walks every stream's used entries in
 * order, assigns packed offsets and strides, and builds the device declaration only after a
 * change. PackUntransformedVB first prepares every changed entry as offsets. It then lets plain
 * byte copies and conversions write the locked buffer 128 vertices at a time, and lets software
 * skinning overwrite positions and normals last.
 */
#include "engine/render/NiDX9ShaderDeclaration.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9VertexBufferPacker.h"

namespace
{
// Ordered so that each name's index equals its D3DDECLUSAGE value, which GetUsageOfSemantic and
// GetSemanticName rely on.
const char* const s_apcDeclSemanticNames[14] = {
    "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT",
    "BINORMAL", "TESSFACTOR",  "POSITIONT",    "COLOR",  "FOG",   "DEPTH",    "SAMPLE"};

// Components of an integer destination: UBYTE4 4, SHORT2 2, SHORT4 4.
uint32_t DeclIntegerComponents(uint32_t uiFormat)
{
    // Any other format, including the float and colour ones, gives 0, which DeclConvertComponents
    // treats as nothing to write.
    switch (uiFormat)
    {
    case d3d9::D3DDECLTYPE_UBYTE4:
    case d3d9::D3DDECLTYPE_SHORT4: return 4;
    case d3d9::D3DDECLTYPE_SHORT2: return 2;
    default: return 0;
    }
}

// The float truncated toward zero into the 32-bit range (NaN as 0).
int32_t DeclTruncate(float f)
{
    // NaN is the only value not equal to itself, so this catches it before the cast, where its
    // result would be undefined.
    if (!(f == f))
        return 0;
    // Both bounds are checked before the cast because casting an out-of-range float to int32_t is
    // undefined. 3e9 gives INT32_MAX, and -7.9 reaches the cast and gives -7.
    if (f >= 2147483647.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return (int32_t)f;
}

// Source components of type S into destination components of type D,
// each through fn; the element's remaining components zero. The component
// counts are made constants (one loop each) so that the per-vertex work
// compiles to a few moves.
template <class S, class D, uint32_t N, uint32_t M, class F>
uint32_t DeclConvertFixed(const NiD3DConvertParams& k, F fn)
{
    return NiD3DForEachVertex(k,
                              [&](const uint8_t* pucSrc, uint8_t* pucDst)
                              {
                                  // Zero-initialised, so components from N to M-1 stay 0. Two
                                  // source floats into FLOAT4 give x, y, 0, 0.
                                  D aOut[M] = {};
                                  for (uint32_t c = 0; c < N; c++)
                                  {
                                      S v;
                                      // memcpy reads the component without assuming the source is
                                      // aligned for S.
                                      std::memcpy(&v, pucSrc + c * sizeof(S), sizeof(S));
                                      aOut[c] = fn(v);
                                  }
                                  std::memcpy(pucDst, aOut, sizeof(D) * M);
                              });
}

// Turns the runtime component count n into a template constant. n never exceeds M because the
// caller takes the minimum, and the if constexpr guards keep instantiations with N greater than M
// from being generated.
template <class S, class D, uint32_t M, class F>
uint32_t DeclConvertToM(const NiD3DConvertParams& k, uint32_t n, F fn)
{
    switch (n)
    {
    case 0: return DeclConvertFixed<S, D, 0, M>(k, fn);
    case 1: return DeclConvertFixed<S, D, 1, M>(k, fn);
    case 2:
        if constexpr (M >= 2)
            return DeclConvertFixed<S, D, 2, M>(k, fn);
        break;
    case 3:
        if constexpr (M >= 3)
            return DeclConvertFixed<S, D, 3, M>(k, fn);
        break;
    case 4:
        if constexpr (M >= 4)
            return DeclConvertFixed<S, D, 4, M>(k, fn);
        break;
    }
    // Reached only for an n outside 0 to 4.
    return DeclConvertFixed<S, D, M, M>(k, fn);
}

template <class S, class D, class F>
uint32_t DeclConvertComponents(const NiD3DConvertParams& k, uint32_t uiDestComponents, F fn)
{
    // Without source data every destination element is filled. D3DCOLOR gets 0xFF in every byte,
    // which is opaque white, and every other format gets zeros.
    if (!k.m_pucSource)
    {
        uint8_t ucFill = k.m_uiDestFormat == d3d9::D3DDECLTYPE_D3DCOLOR ? 0xFF : 0x00;
        const uint32_t uiSize = k.m_uiDestElementSize;
        return NiD3DForEachVertex(k, [&](const uint8_t*, uint8_t* pucDst)
                                  { std::memset(pucDst, ucFill, uiSize); });
    }
    // The copied count is the smallest of the kind's components, what fits in the source element
    // and what the destination holds. A 3-component float kind with a 12-byte element going into
    // UBYTE4 gives min(3, 3, 4) = 3, and the fourth byte stays 0.
    uint32_t n = std::min({NiD3DShaderDeclaration::GetKindComponents(k.m_uiSourceKind),
                           k.m_uiSourceElementSize / (uint32_t)sizeof(S), uiDestComponents});
    switch (uiDestComponents)
    {
    case 1: return DeclConvertToM<S, D, 1>(k, n, fn);
    case 2: return DeclConvertToM<S, D, 2>(k, n, fn);
    case 3: return DeclConvertToM<S, D, 3>(k, n, fn);
    case 4: return DeclConvertToM<S, D, 4>(k, n, fn);
    // Any other destination count writes nothing and returns 0.
    default: return 0;
    }
}

// Whether an entry of that shader parameter is packed for these changes:
// bit 0 positions, bit 1 normals (with binormals and tangents), bit 2
// colours, bit 3 texture coordinates; everything else always.
bool DeclEntryChanged(uint32_t uiParameter, uint32_t uiChanged)
{
    // The numbers match the registers GetDefaultInput assigns: 0 position, 3 normal, 13 tangent,
    // 14 binormal, 4 colour, 5 to 12 the texture coordinates.
    switch (uiParameter)
    {
    case 0: return (uiChanged & 0x1) != 0;
    case 3:
    case 13:
    case 14: return (uiChanged & 0x2) != 0;
    case 4: return (uiChanged & 0x4) != 0;
    default: return (uiParameter >= 5 && uiParameter <= 12) ? (uiChanged & 0x8) != 0 : true;
    }
}

// One entry that is a plain copy of its source's first bytes.
struct DeclCopyOp
{
    // The source's first element. A copy op reads m_uiBytes from each vertex's source element,
    // m_uiSourceStride apart.
    const uint8_t* m_pucSource;
    uint32_t m_uiSourceStride;
    // The byte offset of the entry within the destination vertex.
    uint32_t m_uiOffset;
    uint32_t m_uiBytes;
    // Set when the source carries a vertex map, so that destination vertex i reads source vertex
    // pusReorder[i].
    bool m_bReorder;
};

// Whether the copies' byte ranges are disjoint and cover [0, stride).
bool DeclCopiesFillStride(const DeclCopyOp* pkCopies, uint32_t uiCopies, uint32_t uiStride)
{
    // Bit b stands for byte b of the vertex, so only strides of at most 64 bytes can be checked
    // and larger ones never count as filled.
    uint64_t uiCovered = 0;
    if (uiStride > 64)
        return false;
    for (uint32_t c = 0; c < uiCopies; c++)
    {
        if (pkCopies[c].m_uiOffset + pkCopies[c].m_uiBytes > uiStride)
            return false;
        const uint64_t uiBits =
            (pkCopies[c].m_uiBytes == 64 ? ~0ull : ((1ull << pkCopies[c].m_uiBytes) - 1))
            << pkCopies[c].m_uiOffset;
        // Any byte written twice fails the check. Entries with offsets 0 and 12, 12 bytes and 8
        // bytes, on a stride of 20 set bits 0 to 19 with no overlap, so the result is true.
        if (uiCovered & uiBits)
            return false;
        uiCovered |= uiBits;
    }
    return uiCovered == (uiStride == 64 ? ~0ull : ((1ull << uiStride) - 1));
}

// One copy's vertices uiFirst to uiFirst + usCount - 1, N bytes each.
template <uint32_t N>
void DeclCopyLoop(const DeclCopyOp& kOp, const uint16_t* pusReorder, uint32_t uiFirst,
                  uint16_t usCount, uint8_t* pucDest, uint32_t uiStride)
{
    const uint8_t* const pucSource = kOp.m_pucSource;
    const size_t uiSourceStride = kOp.m_uiSourceStride;
    // The destination advances by the vertex stride. The source advances by its own stride, or is
    // indexed through the map.
    uint8_t* pucDst = pucDest + (size_t)uiFirst * uiStride + kOp.m_uiOffset;
    const uint32_t uiEnd = uiFirst + usCount;
    // The partition's map is applied only when the op was prepared with a reorder.
    if (kOp.m_bReorder && pusReorder)
    {
        for (uint32_t i = uiFirst; i < uiEnd; i++, pucDst += uiStride)
            std::memcpy(pucDst, pucSource + (size_t)pusReorder[i] * uiSourceStride, N);
    }
    else
    {
        const uint8_t* pucSrc = pucSource + (size_t)uiFirst * uiSourceStride;
        for (uint32_t i = uiFirst; i < uiEnd; i++, pucDst += uiStride, pucSrc += uiSourceStride)
            std::memcpy(pucDst, pucSrc, N);
    }
}

// Vertices uiFirst to uiFirst + usCount - 1 of every copy.
void DeclRunCopies(const DeclCopyOp* pkCopies, uint32_t uiCopies, const uint16_t* pusReorder,
                   uint32_t uiFirst, uint16_t usCount, uint8_t* pucDest, uint32_t uiStride)
{
    for (uint32_t c = 0; c < uiCopies; c++)
    {
        const DeclCopyOp& kOp = pkCopies[c];
        // Fixed sizes let memcpy compile to plain moves. Any other size is skipped here.
        switch (kOp.m_uiBytes)
        {
        case 4: DeclCopyLoop<4>(kOp, pusReorder, uiFirst, usCount, pucDest, uiStride); break;
        case 8: DeclCopyLoop<8>(kOp, pusReorder, uiFirst, usCount, pucDest, uiStride); break;
        case 12: DeclCopyLoop<12>(kOp, pusReorder, uiFirst, usCount, pucDest, uiStride); break;
        case 16: DeclCopyLoop<16>(kOp, pusReorder, uiFirst, usCount, pucDest, uiStride); break;
        default: break;
        }
    }
}

// The integer-destination converter for source component type S.
template <class S, class F>
uint32_t DeclToInteger(const NiD3DConvertParams& k, F fn)
{
    // The UBYTE4 cast keeps the low 8 bits, so 300 becomes 44. The SHORT cast keeps the low 16
    // bits, so a float of -1.5 truncates to -1, passes through as 0xFFFFFFFF and lands as int16
    // -1.
    uint32_t m = DeclIntegerComponents(k.m_uiDestFormat);
    if (k.m_uiDestFormat == d3d9::D3DDECLTYPE_UBYTE4)
        return DeclConvertComponents<S, uint8_t>(k, m, [&](S v) { return (uint8_t)fn(v); });
    return DeclConvertComponents<S, int16_t>(k, m, [&](S v) { return (int16_t)(uint16_t)fn(v); });
}
} // namespace

// ---------------------------------------------------------------- members

uint32_t NiDX9ShaderDeclaration::ConvertFloatToShort(const NiD3DConvertParams& k)
{
    // No clamping to the short range beyond DeclTruncate: the value is cut to its low 16 bits by
    // DeclToInteger.
    return DeclToInteger<float>(k, [](float f) { return (uint32_t)DeclTruncate(f); });
}
uint32_t NiDX9ShaderDeclaration::ConvertIntToShort(const NiD3DConvertParams& k)
{
    return DeclToInteger<uint32_t>(k, [](uint32_t v) { return v; });
}
uint32_t NiDX9ShaderDeclaration::ConvertShortCopy(const NiD3DConvertParams& k)
{
    return DeclToInteger<uint16_t>(k, [](uint16_t v) { return (uint32_t)v; });
}
uint32_t NiDX9ShaderDeclaration::ConvertSignedByteToShort(const NiD3DConvertParams& k)
{
    return DeclToInteger<int8_t>(k, [](int8_t v) { return (uint32_t)(int32_t)v; });
}
uint32_t NiDX9ShaderDeclaration::ConvertUnsignedByteToShort(const NiD3DConvertParams& k)
{
    return DeclToInteger<uint8_t>(k, [](uint8_t v) { return (uint32_t)v; });
}
uint32_t NiDX9ShaderDeclaration::ConvertFloatToByte(const NiD3DConvertParams& k)
{
    return DeclToInteger<float>(k, [](float f) { return (uint32_t)DeclTruncate(f); });
}
uint32_t NiDX9ShaderDeclaration::ConvertIntToByte(const NiD3DConvertParams& k)
{
    return DeclToInteger<uint32_t>(k, [](uint32_t v) { return v; });
}
uint32_t NiDX9ShaderDeclaration::ConvertShortToByte(const NiD3DConvertParams& k)
{
    return DeclToInteger<uint16_t>(k, [](uint16_t v) { return (uint32_t)v; });
}
uint32_t NiDX9ShaderDeclaration::ConvertByteCopy(const NiD3DConvertParams& k)
{
    return DeclToInteger<uint8_t>(k, [](uint8_t v) { return (uint32_t)v; });
}
uint32_t NiDX9ShaderDeclaration::ConvertIntToFloat(const NiD3DConvertParams& k)
{
    // D3DDECLTYPE_FLOAT1 to FLOAT4 are 0 to 3, so adding one gives the destination's component
    // count.
    uint32_t m = k.m_uiDestFormat + 1;
    return DeclConvertComponents<int32_t, float>(k, m,
                                                 [](int32_t v)
                                                 {
                                                     // Scaling by 2^-31 maps the int32 range onto [-1,
                                                     // 1]. INT32_MIN gives exactly -1 and INT32_MAX
                                                     // rounds to 1.
                                                     float f = (float)v * (1.0f / 2147483648.0f);
                                                     return f < -1.0f ? -1.0f : f;
                                                 });
}
uint32_t NiDX9ShaderDeclaration::ConvertUIntToFloat(const NiD3DConvertParams& k)
{
    uint32_t m = k.m_uiDestFormat + 1;
    return DeclConvertComponents<uint32_t, float>(
        k, m, [](uint32_t v) { return (float)v * (1.0f / 4294967296.0f); });
}
uint32_t NiDX9ShaderDeclaration::ConvertUByteToFloat(const NiD3DConvertParams& k)
{
    uint32_t m = k.m_uiDestFormat + 1;
    // 255 gives 1.0 and 0 gives 0.0.
    return DeclConvertComponents<uint8_t, float>(k, m, [](uint8_t v) { return v / 255.0f; });
}
uint32_t NiDX9ShaderDeclaration::ConvertColorCopy(const NiD3DConvertParams& k)
{
    // One packed 32-bit value goes across unchanged.
    return DeclConvertComponents<uint32_t, uint32_t>(k, 1, [](uint32_t v) { return v; });
}
uint32_t NiDX9ShaderDeclaration::ConvertSignedByteToColor(const NiD3DConvertParams& k)
{
    // The bytes as they are (no sign handling); the same layout as the
    // unsigned form.
    return ConvertUByteToColor(k);
}

// ---------------------------------------------------------------- selection

void NiDX9ShaderDeclaration::SelectConverter(uint32_t uiFormat, uint32_t uiKind)
{
    using D = NiD3DShaderDeclaration;
    // Stays null for kinds at or past SOURCE_KIND_COUNT and for formats no branch below handles,
    // and SetConverter then stores null.
    NiD3DElementConverter pfn = nullptr;
    // Four kinds share a component type. Kinds 1 to 4 are group 1, and kind 6 gives (6 - 1) / 4 +
    // 1 = 2. Group order: float, int, uint, short, ushort, byte, ubyte, then the blend kinds,
    // which take the float converters.
    const uint32_t uiGroup = uiKind == 0 ? 0 : (uiKind - 1) / 4 + 1; // 1 float ... 8 blend
    // The component count of the kind, which the colour branch checks.
    const uint32_t n = GetKindComponents(uiKind);
    if (uiKind == 0)
    {
        pfn = &D::ConvertNothing;
    }
    else if (uiKind < SOURCE_KIND_COUNT && uiFormat <= d3d9::D3DDECLTYPE_FLOAT4)
    {
        switch (uiGroup)
        {
        case 1:
        case 8: pfn = &D::ConvertFloatCopy; break;
        case 2: pfn = &ConvertIntToFloat; break;
        case 3: pfn = &ConvertUIntToFloat; break;
        case 4: pfn = &D::ConvertShortToFloat; break;
        case 5: pfn = &D::ConvertUShortToFloat; break;
        case 6: pfn = &D::ConvertByteToFloat; break;
        case 7: pfn = &ConvertUByteToFloat; break;
        }
    }
    else if (uiKind < SOURCE_KIND_COUNT && uiFormat == d3d9::D3DDECLTYPE_D3DCOLOR)
    {
        switch (uiGroup)
        {
        // A float colour needs at least three components. Fewer components get ConvertNothing
        // instead.
        case 1: pfn = n >= 3 ? &D::ConvertFloatToColor : &D::ConvertNothing; break;
        case 2:
        // A 32-bit integer becomes a colour only as a single packed value.
        case 3: pfn = n == 1 ? &ConvertColorCopy : &D::ConvertNothing; break;
        case 4:
        // 16-bit sources become colours only with four components.
        case 5: pfn = n == 4 ? &D::Convert16ToColor : &D::ConvertNothing; break;
        case 6: pfn = &ConvertSignedByteToColor; break;
        case 7: pfn = &D::ConvertUByteToColor; break;
        case 8: pfn = n >= 3 ? &D::ConvertFloatToColor : &D::ConvertNothing; break;
        }
    }
    else if (uiKind < SOURCE_KIND_COUNT && uiFormat == d3d9::D3DDECLTYPE_UBYTE4)
    {
        switch (uiGroup)
        {
        case 1: pfn = &ConvertFloatToByte; break;
        case 2:
        case 3: pfn = &ConvertIntToByte; break;
        case 4:
        case 5: pfn = &ConvertShortToByte; break;
        case 6:
        case 7: pfn = &ConvertByteCopy; break;
        case 8: pfn = &D::ConvertNothing; break;
        }
    }
    else if (uiKind < SOURCE_KIND_COUNT &&
             (uiFormat == d3d9::D3DDECLTYPE_SHORT2 || uiFormat == d3d9::D3DDECLTYPE_SHORT4))
    {
        switch (uiGroup)
        {
        case 1: pfn = &ConvertFloatToShort; break;
        case 2:
        case 3: pfn = &ConvertIntToShort; break;
        case 4:
        case 5: pfn = &ConvertShortCopy; break;
        case 6: pfn = &ConvertSignedByteToShort; break;
        case 7: pfn = &ConvertUnsignedByteToShort; break;
        case 8: pfn = &D::ConvertNothing; break;
        }
    }
    // Called for every cell, including the null ones.
    SetConverter(uiFormat, uiKind, pfn);
}

void NiDX9ShaderDeclaration::InitializeTables()
{
    // SelectConverter is handed to the base class, which calls it for each format and kind cell.
    InitializeConverterTable(&SelectConverter);
}

// ---------------------------------------------------------------- semantics

int32_t NiDX9ShaderDeclaration::GetUsageOfSemantic(const char* pcSemantic)
{
    // A null name counts as unknown rather than being passed to strcmp.
    if (!pcSemantic)
        return -1;
    for (int32_t i = 0; i < 14; i++)
    {
        // An exact, case-sensitive match, so "texcoord" is not found.
        if (std::strcmp(pcSemantic, s_apcDeclSemanticNames[i]) == 0)
            return i;
    }
    return -1;
}

const char* NiDX9ShaderDeclaration::GetSemanticName(uint32_t uiUsage)
{
    // Out-of-range usages give null.
    return uiUsage < 14 ? s_apcDeclSemanticNames[uiUsage] : nullptr;
}

bool NiDX9ShaderDeclaration::GetDefaultInput(uint32_t uiUsage, uint32_t uiUsageIndex,
                                             uint32_t& ruiRegister, uint32_t& ruiType,
                                             uint32_t& ruiUsage, uint32_t& ruiMethod)
{
    ruiUsage = uiUsage;
    // Every default input uses method 0, the plain per-vertex read.
    ruiMethod = 0;
    switch (uiUsage)
    {
    case d3d9::D3DDECLUSAGE_POSITION:
        ruiRegister = 0;
        ruiType = d3d9::D3DDECLTYPE_FLOAT3;
        return true;
    case d3d9::D3DDECLUSAGE_BLENDWEIGHT:
        ruiRegister = 1;
        ruiType = d3d9::D3DDECLTYPE_FLOAT3;
        return true;
    case d3d9::D3DDECLUSAGE_BLENDINDICES:
        ruiRegister = 2;
        ruiType = d3d9::D3DDECLTYPE_D3DCOLOR;
        return true;
    case d3d9::D3DDECLUSAGE_NORMAL:
        ruiRegister = 3;
        ruiType = d3d9::D3DDECLTYPE_FLOAT3;
        return true;
    case d3d9::D3DDECLUSAGE_TEXCOORD:
        // Only eight texture coordinate sets exist, in registers 5 to 12. Index 3, for example,
        // gives register 8.
        if (uiUsageIndex >= 8)
            return false;
        ruiRegister = 5 + uiUsageIndex;
        ruiType = d3d9::D3DDECLTYPE_FLOAT2;
        return true;
    case d3d9::D3DDECLUSAGE_TANGENT:
        ruiRegister = 13;
        ruiType = d3d9::D3DDECLTYPE_FLOAT3;
        return true;
    case d3d9::D3DDECLUSAGE_BINORMAL:
        ruiRegister = 14;
        ruiType = d3d9::D3DDECLTYPE_FLOAT3;
        return true;
    case d3d9::D3DDECLUSAGE_COLOR:
        ruiRegister = 4;
        ruiType = d3d9::D3DDECLTYPE_D3DCOLOR;
        return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- declaration

NiDX9ShaderDeclaration* NiDX9ShaderDeclaration::Create(NiDX9Renderer* pkRenderer,
                                                       uint32_t uiEntriesPerStream,
                                                       uint32_t uiStreams)
{
    // A request for more streams than the device takes fails before anything is allocated.
    if (!pkRenderer || uiStreams > pkRenderer->GetMaxStreams())
        return nullptr;
    // The converter table is filled before any declaration is initialised or packs.
    InitializeTables();
    NiDX9ShaderDeclaration* pkDecl = new NiDX9ShaderDeclaration;
    if (!pkDecl->Initialize(pkRenderer, uiEntriesPerStream, uiStreams))
    {
        // A declaration whose initialisation failed is destroyed here, so the caller never sees
        // it.
        delete pkDecl;
        return nullptr;
    }
    return pkDecl;
}

NiDX9ShaderDeclaration::~NiDX9ShaderDeclaration()
{
    delete[] m_pkElements;
    if (m_pkD3DDeclaration)
        m_pkD3DDeclaration->Release();
}

void NiDX9ShaderDeclaration::MarkAsModified()
{
    // The device declaration is released now and rebuilt from the entries on the next
    // GetD3DDeclaration.
    m_bModified = true;
    if (m_pkD3DDeclaration)
        m_pkD3DDeclaration->Release();
    m_pkD3DDeclaration = nullptr;
}

uint32_t NiDX9ShaderDeclaration::GetVertexStride(uint32_t uiStream)
{
    if (uiStream >= m_uiStreamCount)
        return 0;
    // Called for its side effect: a modified declaration recomputes every stream's offsets and
    // strides before the stride is read.
    GetD3DDeclaration();
    return m_pkStreamEntries[uiStream].m_uiStride;
}

bool NiDX9ShaderDeclaration::GetD3DDeclaration(d3d9::IDirect3DVertexDeclaration9*& rpkDecl,
                                               uint32_t& ruiStreams)
{
    rpkDecl = GetD3DDeclaration();
    ruiStreams = m_uiStreamCount;
    return rpkDecl != nullptr;
}

uint32_t NiDX9ShaderDeclaration::AppendVertexElement(const NiShaderRegisterEntry& kEntry,
                                                     uint32_t uiStream)
{
    // Space was sized in GetD3DDeclaration for every used entry plus the end marker.
    d3d9::D3DVERTEXELEMENT9& kElement = m_pkElements[m_uiElementCount++];
    int32_t iUsage = GetUsageOfSemantic((const char*)kEntry.m_kSemantic);
    kElement.Stream = (d3d9::WORD)uiStream;
    // The offset GetD3DDeclaration stored in the entry just before this call.
    kElement.Offset = (d3d9::WORD)kEntry.m_uiStreamOrOffset;
    kElement.Type = (d3d9::BYTE)kEntry.m_uiDataType;
    kElement.Method = (d3d9::BYTE)kEntry.m_uiExtraData;
    // An unknown semantic name becomes usage 0, the POSITION usage.
    kElement.Usage = (d3d9::BYTE)(iUsage < 0 ? 0 : iUsage);
    kElement.UsageIndex = (d3d9::BYTE)kEntry.m_uiSemanticIndex;
    // The returned size moves the caller's running offset to the next element.
    return GetTypeSize(kEntry.m_uiDataType);
}

d3d9::IDirect3DVertexDeclaration9* NiDX9ShaderDeclaration::GetD3DDeclaration()
{
    // Unchanged declarations return the cached object, which may be null after an earlier failure.
    if (!m_bModified)
        return m_pkD3DDeclaration;
    if (m_pkD3DDeclaration)
        m_pkD3DDeclaration->Release();
    m_pkD3DDeclaration = nullptr;

    // Same test as in PackUntransformedVB, so a used entry here is one that gets packed there.
    auto Used = [](const NiShaderRegisterEntry& kEntry)
    {
        return kEntry.m_uiShaderParameter != NiShaderRegisterEntry::UNUSED_PARAMETER &&
               kEntry.m_uiDataType < NiShaderRegisterEntry::TYPE_UNUSED;
    };
    uint32_t uiCount = 0;
    for (uint32_t s = 0; s < m_uiStreamCount; s++)
    {
        StreamRecord& kStream = m_pkStreamEntries[s];
        // Recomputed on each rebuild, so a stream whose entries were all cleared no longer counts
        // as in use.
        kStream.m_bInUse = false;
        for (uint32_t e = 0; e < kStream.m_uiEntryCount; e++)
        {
            if (Used(kStream.m_pkEntries[e]))
            {
                uiCount++;
                kStream.m_bInUse = true;
            }
        }
    }
    // One more element for D3DDECL_END. With no used entries the count stays 0.
    if (uiCount)
        uiCount++;
    // The array is kept when it is large enough and reallocated only when it must grow.
    if (m_uiElementCapacity < uiCount)
    {
        delete[] m_pkElements;
        m_pkElements = nullptr;
    }
    if (uiCount == 0)
    {
        delete[] m_pkElements;
        m_pkElements = nullptr;
        m_uiElementCapacity = 0;
        m_uiElementCount = 0;
        return nullptr;
    }
    if (!m_pkElements)
    {
        m_pkElements = new d3d9::D3DVERTEXELEMENT9[uiCount];
        m_uiElementCapacity = uiCount;
    }
    m_uiElementCount = 0;
    for (uint32_t s = 0; s < m_uiStreamCount; s++)
    {
        StreamRecord& kStream = m_pkStreamEntries[s];
        // Offsets are packed in entry order with no padding. A FLOAT3 (12), a D3DCOLOR (4) and a
        // FLOAT2 (8) get offsets 0, 12 and 16 and a stride of 24.
        uint32_t uiOffset = 0;
        if (kStream.m_bInUse)
        {
            for (uint32_t e = 0; e < kStream.m_uiEntryCount; e++)
            {
                NiShaderRegisterEntry& kEntry = kStream.m_pkEntries[e];
                if (!Used(kEntry))
                    continue;
                kEntry.m_uiStreamOrOffset = uiOffset;
                uiOffset += AppendVertexElement(kEntry, s);
            }
        }
        // Streams out of use get stride 0.
        kStream.m_uiStride = uiOffset;
    }
    m_pkElements[m_uiElementCount++] = d3d9::D3DDECL_END();

    // m_bModified stays set on failure, so the next call tries to build the declaration again.
    if (!m_pkD3DDevice ||
        m_pkD3DDevice->CreateVertexDeclaration(m_pkElements, &m_pkD3DDeclaration) != d3d9::D3D_OK)
    {
        m_pkD3DDeclaration = nullptr;
        return nullptr;
    }
    m_bModified = false;
    return m_pkD3DDeclaration;
}

// ---------------------------------------------------------------- packing

namespace
{
// The bytes an entry copies unchanged from its source element (the
// element's first bytes, nothing widened, narrowed or filled), else 0.
uint32_t DeclPlainCopyBytes(const NiD3DShaderDeclaration::PreparedEntry& kEntry)
{
    // A float copy is plain when the source holds at least as many bytes as the destination. A
    // 4-float source into FLOAT3 copies 12 bytes. A 2-float source into FLOAT3 needs zero-filling,
    // so it gets 0 and is converted instead.
    const NiD3DConvertParams& k = kEntry.m_kParams;
    if (!k.m_pucSource)
        return 0;
    const uint32_t uiComponents = NiD3DShaderDeclaration::GetKindComponents(k.m_uiSourceKind);
    if (kEntry.m_pfnConvert == &NiD3DShaderDeclaration::ConvertFloatCopy)
    {
        const uint32_t uiCopy = std::min(uiComponents, k.m_uiSourceElementSize / 4) * 4;
        return uiCopy >= k.m_uiDestElementSize ? k.m_uiDestElementSize : 0; // 4 to 16
    }
    // A byte copy qualifies only for UBYTE4 with four source bytes per element.
    if (kEntry.m_pfnConvert == &NiDX9ShaderDeclaration::ConvertByteCopy &&
        k.m_uiDestFormat == d3d9::D3DDECLTYPE_UBYTE4 &&
        std::min(uiComponents, k.m_uiSourceElementSize) >= 4)
        return 4;
    return 0;
}
} // namespace

NiDX9VBBlock* NiDX9ShaderDeclaration::PackUntransformedVB(
    NiGeometryData* pkData, NiSkinInstance* pkSkin, const NiSkinPartition::Partition* pkPartition,
    uint32_t uiChanged, NiDX9VBBlock* pkRecord, uint32_t uiStream, uint8_t* pucLocked)
{
    if (!pkData)
        return nullptr;
    // A partition packs its own vertex count, and everything else packs the whole geometry.
    uint16_t usCount = pkPartition ? pkPartition->m_usVertices : pkData->GetVertexCount();
    // Nothing to pack: the record is returned untouched.
    if (usCount == 0)
        return pkRecord;
    d3d9::IDirect3DVertexDeclaration9* pkDecl = GetD3DDeclaration();
    if (!pkDecl || uiStream >= m_uiStreamCount)
        return nullptr;
    auto* pkStreamData = static_cast<NiDX9GeometryStreamData*>(
        pkPartition ? pkPartition->m_pkRendererData : pkData->GetRendererData());
    if (!pkStreamData)
        return nullptr;
    uint16_t usHighestMapped = 0;
    // The check also yields the highest vertex index the partition maps, which PrepareEntry uses.
    if (pkPartition && !NiDX9VertexBufferPacker::CheckPartition(pkData, pkPartition, pkStreamData,
                                                                &usHighestMapped))
        return nullptr;

    const uint32_t uiStride = m_pkStreamEntries[uiStream].m_uiStride;
    pkStreamData->SetVertexDeclaration(pkDecl);
    if (pkStreamData->GetStreamCount() < m_uiStreamCount)
        pkStreamData->SetStreamCount(m_uiStreamCount);
    pkStreamData->SetStride(uiStream, uiStride);
    // The declaration's software flag is copied only when the renderer can switch vertex
    // processing.
    if (m_pkRenderer && m_pkRenderer->GetSWVertexSwitchable())
        pkStreamData->m_bSoftwareVP = m_bSoftwareVP;

    uint8_t* pucDest = pucLocked;
    NiDX9VBBlock* pkUsed = pkRecord;
    // With a caller-locked buffer, the buffer is neither looked up nor recreated here, and it is
    // not locked or unlocked.
    if (!pucDest)
    {
        // A new buffer is needed when there is no record or buffer, when the data is volatile, or
        // when the old buffer is too small for stride times count bytes.
        bool bNew = !pkRecord || !pkRecord->m_pkVB ||
                    pkData->GetConsistency() == NiGeometryData::VOLATILE ||
                    pkRecord->m_uiSize < uiStride * usCount;
        if (!bNew)
        {
            d3d9::D3DVERTEXBUFFER_DESC kDesc;
            // A buffer whose description can't be read, or that isn't plain vertex data, is also
            // replaced.
            bNew = pkRecord->m_pkVB->GetDesc(&kDesc) != d3d9::D3D_OK ||
                   kDesc.Format != d3d9::D3DFMT_VERTEXDATA;
        }
        if (bNew)
        {
            if (pkStreamData->m_usVertices < usCount)
                pkStreamData->m_usVertices = usCount;
            if (!pkStreamData->RecreateStream(uiStream))
                return nullptr;
            pkUsed = pkStreamData->GetStream(uiStream);
            // A fresh buffer holds nothing, so every entry is packed, not just the changed ones.
            uiChanged = NiDX9VertexBufferPacker::DIRTY_ALL;
        }
        if (!m_pkVBManager || !pkUsed)
            return nullptr;
    }

    // Every entry is worked out first (destinations as offsets), so that
    // the conversion can run a tile of vertices at a time with the tile's
    // bytes in the cache, and so that a stream the entries fill entirely is
    // written without reading the old contents back.
    const StreamRecord& kStream = m_pkStreamEntries[uiStream];
    // Offsets of FLOAT3 positions and normals. These are recorded for every used entry, overflowed
    // or unchanged ones included, because the skinning step at the end needs them.
    int32_t iPositions = -1;
    int32_t iNormals = -1;
    constexpr uint32_t uiMaxPrepared = 16;
    PreparedEntry akPrepared[uiMaxPrepared];
    uint32_t auiOffsets[uiMaxPrepared];
    uint32_t uiPrepared = 0;
    uint32_t uiOverflowFrom = UINT32_MAX;
    bool bEveryEntryPrepared = true;
    for (uint32_t e = 0; e < m_uiMaxStreamEntryCount; e++)
    {
        const NiShaderRegisterEntry& kEntry = kStream.m_pkEntries[e];
        const uint32_t uiParameter = kEntry.m_uiShaderParameter;
        if (uiParameter == NiShaderRegisterEntry::UNUSED_PARAMETER ||
            kEntry.m_uiDataType >= NiShaderRegisterEntry::TYPE_UNUSED)
            continue;
        if (uiParameter == 0 && kEntry.m_uiDataType == d3d9::D3DDECLTYPE_FLOAT3)
            iPositions = (int32_t)kEntry.m_uiStreamOrOffset;
        if (uiParameter == 3 && kEntry.m_uiDataType == d3d9::D3DDECLTYPE_FLOAT3)
            iNormals = (int32_t)kEntry.m_uiStreamOrOffset;
        // After the sixteenth prepared entry the loop only keeps looking for positions and
        // normals.
        if (uiOverflowFrom != UINT32_MAX)
            continue;
        if (!DeclEntryChanged(uiParameter, uiChanged))
        {
            // An unchanged entry keeps the old bytes in the buffer, so the lock can't discard
            // them.
            bEveryEntryPrepared = false;
            continue;
        }
        if (uiPrepared == uiMaxPrepared)
        {
            uiOverflowFrom = e;
            bEveryEntryPrepared = false;
            continue;
        }
        // The destination pointer is left null here and set after the lock, when the buffer
        // address is known.
        if (PrepareEntry(usCount, pkData, pkPartition, kEntry, uiStride, nullptr, usHighestMapped,
                         akPrepared[uiPrepared]))
            auiOffsets[uiPrepared++] = kEntry.m_uiStreamOrOffset;
        else
            bEveryEntryPrepared = false;
    }

    // Plain copies (the element's bytes as they are) run as tight loops of
    // fixed-size moves. Entries are taken apart from the others only when
    // no two write the same bytes (then the order of writing is free).
    bool bDisjoint = true;
    // Every pair of prepared ranges is compared. Offsets 0 and 12 with sizes 12 and 4 don't
    // overlap, while 0 and 8 with size 12 do.
    for (uint32_t p = 0; p < uiPrepared && bDisjoint; p++)
        for (uint32_t q = p + 1; q < uiPrepared && bDisjoint; q++)
            bDisjoint =
                auiOffsets[p] + akPrepared[p].m_kParams.m_uiDestElementSize <= auiOffsets[q] ||
                auiOffsets[q] + akPrepared[q].m_kParams.m_uiDestElementSize <= auiOffsets[p];
    DeclCopyOp akCopies[uiMaxPrepared];
    uint32_t uiCopies = 0;
    bool abCopied[uiMaxPrepared] = {};
    // Any overlap anywhere sends every entry through its converter, in entry order.
    for (uint32_t p = 0; p < uiPrepared && bDisjoint; p++)
    {
        const uint32_t uiBytes = DeclPlainCopyBytes(akPrepared[p]);
        if (!uiBytes)
            continue;
        const NiD3DConvertParams& k = akPrepared[p].m_kParams;
        // The reorder flag is set only when the prepared parameters carry a vertex map.
        akCopies[uiCopies++] = {k.m_pucSource, k.m_uiSourceStride, auiOffsets[p], uiBytes,
                                k.m_pusReorder != nullptr};
        abCopied[p] = true;
    }
    // When the copies alone fill every byte of every vertex, the old
    // contents need not be read back.
    const bool bFillsAll = bEveryEntryPrepared && uiCopies == uiPrepared &&
                           DeclCopiesFillStride(akCopies, uiCopies, uiStride);

    if (!pucDest)
    {
        // LockVertexBuffer gets false as its last argument only when the copies fill every byte.
        pucDest =
            m_pkVBManager->LockVertexBuffer(pkUsed->m_pkVB, pkUsed->m_uiOffset, uiStride * usCount,
                                            pkUsed->m_uiLockFlags, !bFillsAll);
        if (!pucDest)
            return nullptr;
    }
    // Prepared offsets become addresses in the locked memory.
    for (uint32_t p = 0; p < uiPrepared; p++)
        akPrepared[p].m_kParams.m_pucDest = pucDest + auiOffsets[p];

    const uint16_t* pusReorder = pkPartition ? pkPartition->m_pusVertexMap : nullptr;
    constexpr uint32_t uiTile = 128;
    // 300 vertices run as tiles of 128, 128 and 44. In each tile the copies go first, then the
    // converted entries, which is free because their ranges are disjoint.
    for (uint32_t uiFirst = 0; uiFirst < usCount; uiFirst += uiTile)
    {
        const uint16_t usTile = (uint16_t)std::min<uint32_t>(uiTile, usCount - uiFirst);
        if (uiCopies)
            DeclRunCopies(akCopies, uiCopies, pusReorder, uiFirst, usTile, pucDest, uiStride);
        for (uint32_t p = 0; p < uiPrepared; p++)
            if (!abCopied[p])
                ConvertRange(akPrepared[p], uiFirst, usTile);
    }
    // Entries past what could be prepared pack one by one.
    for (uint32_t e = uiOverflowFrom; e < m_uiMaxStreamEntryCount; e++)
    {
        const NiShaderRegisterEntry& kEntry = kStream.m_pkEntries[e];
        if (kEntry.m_uiShaderParameter == NiShaderRegisterEntry::UNUSED_PARAMETER ||
            kEntry.m_uiDataType >= NiShaderRegisterEntry::TYPE_UNUSED ||
            !DeclEntryChanged(kEntry.m_uiShaderParameter, uiChanged))
            continue;
        PackEntry(usCount, pkData, pkPartition, kEntry, uiStride,
                  pucDest + kEntry.m_uiStreamOrOffset);
    }
    uint8_t* pucPositions = iPositions >= 0 ? pucDest + iPositions : nullptr;
    uint8_t* pucNormals = iNormals >= 0 ? pucDest + iNormals : nullptr;

    // Software skinning: the skin deforms positions and normals into the
    // stream over what was copied.
    if (pkSkin && !pkPartition && pucPositions && (uiChanged & 0x1) && pkData->GetVertices())
    {
        // The stride lets Deform write straight into the interleaved stream, over the positions
        // and normals just packed.
        pkSkin->Deform(pkData->GetVertices(), pucNormals ? pkData->GetNormals() : nullptr, usCount,
                       reinterpret_cast<NiPoint3*>(pucPositions),
                       pucNormals ? reinterpret_cast<NiPoint3*>(pucNormals) : nullptr, nullptr,
                       nullptr, uiStride);
    }

    // Only a buffer locked here is unlocked. A failed unlock returns null even though the data was
    // written.
    if (!pucLocked && !m_pkVBManager->UnlockVertexBuffer(pkUsed->m_pkVB))
        return nullptr;
    return pkUsed;
}
