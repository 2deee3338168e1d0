/*
 * Fills one vertex-declaration element per vertex, in the destination format it asks for, from a
 * geometry stream: positions, normals, colours, texture sets, skin weights, bone-palette bytes,
 * the blocks stored after the normals, or an additional-geometry-data stream. A process-wide table
 * maps each (destination format, source kind) pair to a converter function, and
 * InitializeConverterTable fills it once. PrepareEntry resolves the source pointer, kind, element
 * size, stride, reorder map and converter into a PreparedEntry. PackEntry runs that entry over all
 * vertices, and ConvertRange runs it over a subrange. When the source is null or too short for the
 * reads, most converters fill the element as missing instead of reading it.
 */
#include "engine/render/NiD3DShaderDeclaration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "engine/core/geometry/NiAdditionalGeometryData.h"
#include "engine/core/geometry/NiGeometryData.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9VertexBufferPacker.h"

namespace
{
// Indexed [destination format][source kind]. It is zero-initialised, so any pair never set gives
// null and PrepareEntry refuses that entry.
NiD3DElementConverter s_aapfnDeclConverters[NiD3DShaderDeclaration::DECLTYPE_COUNT]
                                           [NiD3DShaderDeclaration::SOURCE_KIND_SLOTS] = {};
// Guards the single fill of the table. The ready flag is set inside that same call.
std::once_flag s_kDeclConverterOnce;
bool s_bDeclConvertersReady = false;

// Indexed by destination format. GetTypeSize returns 0 past these 17 entries.
constexpr uint32_t s_auiDeclTypeSizes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};

// Components of a float destination (FLOAT1-4), else 0.
uint32_t DeclFloatComponents(uint32_t uiFormat)
{
    // Relies on D3DDECLTYPE_FLOAT1 to FLOAT4 being 0 to 3, so FLOAT3 (2) gives 3.
    return uiFormat <= d3d9::D3DDECLTYPE_FLOAT4 ? uiFormat + 1 : 0;
}

// Fills every destination element: 0xFF bytes for colours, else zeros.
uint32_t DeclFillMissing(const NiD3DConvertParams& k)
{
    // Used whenever the source is null, which includes a source that PrepareEntry dropped for
    // being too short.
    uint8_t ucFill = k.m_uiDestFormat == d3d9::D3DDECLTYPE_D3DCOLOR ? 0xFF : 0x00;
    return NiD3DForEachVertex(k, [&](const uint8_t*, uint8_t* pucDst)
                              { std::memset(pucDst, ucFill, k.m_uiDestElementSize); });
}

// Components of the source that lie inside its element.
uint32_t DeclSourceComponents(const NiD3DConvertParams& k, uint32_t uiComponentSize)
{
    // Takes the smaller of the kind's component count and how many components fit in the element.
    // A 12-byte element read as 4-byte components gives at most 3.
    return std::min(NiD3DShaderDeclaration::GetKindComponents(k.m_uiSourceKind),
                    k.m_uiSourceElementSize / uiComponentSize);
}

template <class T>
uint32_t DeclIntegerToFloat(const NiD3DConvertParams& k, float fScale, bool bClampNegative)
{
    if (!k.m_pucSource)
        return DeclFillMissing(k);
    // n components are read and converted, and the destination gets m floats, with those past n
    // left at 0. For example, a two-component short source into FLOAT4 writes x, y, 0, 0.
    uint32_t n =
        std::min(DeclSourceComponents(k, sizeof(T)), DeclFloatComponents(k.m_uiDestFormat));
    uint32_t m = DeclFloatComponents(k.m_uiDestFormat);
    return NiD3DForEachVertex(k,
                              [&](const uint8_t* pucSrc, uint8_t* pucDst)
                              {
                                  float afOut[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                                  for (uint32_t c = 0; c < n; c++)
                                  {
                                      T v;
                                      std::memcpy(&v, pucSrc + c * sizeof(T), sizeof(T));
                                      float f = (float)v * fScale;
                                      // Signed sources have one more negative code than positive.
                                      // -32768 / 32767 lands slightly below -1, so it is clamped
                                      // to -1.
                                      if (bClampNegative && f < -1.0f)
                                          f = -1.0f;
                                      afOut[c] = f;
                                  }
                                  std::memcpy(pucDst, afOut, 4 * m);
                              });
}

uint32_t DeclColorChannel(float f)
{
    // Written as !(f > 0) so that NaN also maps to 0.
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    // Rounds to nearest under the default rounding mode, so 0.5 gives 127.5, which becomes 128.
    return (uint32_t)std::nearbyint(f * 255.0f);
}
} // namespace

NiD3DShaderDeclaration::~NiD3DShaderDeclaration()
{
    // Drops the device reference taken in Initialize.
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = nullptr;
}

bool NiD3DShaderDeclaration::Initialize(NiDX9Renderer* pkRenderer, uint32_t uiEntriesPerStream,
                                        uint32_t uiStreams)
{
    m_pkRenderer = pkRenderer;
    m_pkVBManager = pkRenderer ? pkRenderer->GetVBManager() : nullptr;
    d3d9::IDirect3DDevice9* pkDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    // AddRef comes before Release, so re-initialising with the same device never lets its count
    // reach zero in between.
    if (pkDevice)
        pkDevice->AddRef();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = pkDevice;
    CreateStreams(uiEntriesPerStream, uiStreams);
    // Reports success whatever the device lookup gave, including a null renderer.
    return true;
}

// ---------------------------------------------------------------- table

void NiD3DShaderDeclaration::InitializeConverterTable(void (*pfnSelect)(uint32_t, uint32_t))
{
    // call_once turns later calls into no-ops, so a second pfnSelect is ignored. pfnSelect is
    // called once per (format, kind) pair below SOURCE_KIND_COUNT, and after that only
    // SetConverter changes the table.
    std::call_once(s_kDeclConverterOnce,
                   [pfnSelect]
                   {
                       for (uint32_t uiFormat = 0; uiFormat < DECLTYPE_COUNT; uiFormat++)
                       {
                           for (uint32_t uiKind = 0; uiKind < SOURCE_KIND_COUNT; uiKind++)
                               pfnSelect(uiFormat, uiKind);
                       }
                       s_bDeclConvertersReady = true;
                   });
}

bool NiD3DShaderDeclaration::IsConverterTableReady()
{
    return s_bDeclConvertersReady;
}

void NiD3DShaderDeclaration::SetConverter(uint32_t uiFormat, uint32_t uiKind,
                                          NiD3DElementConverter pfn)
{
    // Accepts kinds up to SOURCE_KIND_SLOTS, while the one-time fill only visits kinds below
    // SOURCE_KIND_COUNT.
    if (uiFormat < DECLTYPE_COUNT && uiKind < SOURCE_KIND_SLOTS)
        s_aapfnDeclConverters[uiFormat][uiKind] = pfn;
}

NiD3DElementConverter NiD3DShaderDeclaration::GetConverter(uint32_t uiFormat, uint32_t uiKind)
{
    if (uiFormat >= DECLTYPE_COUNT || uiKind >= SOURCE_KIND_SLOTS)
        return nullptr;
    return s_aapfnDeclConverters[uiFormat][uiKind];
}

uint32_t NiD3DShaderDeclaration::GetTypeSize(uint32_t uiType)
{
    return uiType < 17 ? s_auiDeclTypeSizes[uiType] : 0;
}

uint32_t NiD3DShaderDeclaration::GetKindComponents(uint32_t uiKind)
{
    // Kinds cycle through 1 to 4 components: kind 3 gives 3 and kind 6 gives 2. A palette kind 24
    // + b gives b, so 26 for two bones gives 25 % 4 + 1 = 2.
    if (uiKind == 0 || uiKind >= SOURCE_KIND_COUNT)
        return 0;
    return (uiKind - 1) % 4 + 1;
}

// ---------------------------------------------------------------- members

uint32_t NiD3DShaderDeclaration::ConvertNothing(const NiD3DConvertParams&)
{
    // Leaves the destination untouched.
    return 0;
}

uint32_t NiD3DShaderDeclaration::ConvertFloatCopy(const NiD3DConvertParams& k)
{
    if (!k.m_pucSource)
        return DeclFillMissing(k);
    // The bytes copied are the source components times 4, capped at the destination size, and the
    // rest is zeroed. Two floats into FLOAT4 copy 8 bytes and zero 8.
    const uint32_t uiCopy = std::min(DeclSourceComponents(k, 4) * 4, k.m_uiDestElementSize);
    const uint32_t uiZero = k.m_uiDestElementSize - uiCopy;
    // Fixed sizes let the copies inline (this is the bulk of most packing).
    auto Copy = [&](auto kBytes)
    {
        // integral_constant carries the size as a compile-time value, so each memcpy has a
        // constant length.
        constexpr uint32_t N = decltype(kBytes)::value;
        return NiD3DForEachVertex(k,
                                  [&](const uint8_t* pucSrc, uint8_t* pucDst)
                                  {
                                      std::memcpy(pucDst, pucSrc, N);
                                      if (uiZero)
                                          std::memset(pucDst + N, 0, uiZero);
                                  });
    };
    switch (uiCopy)
    {
    case 4: return Copy(std::integral_constant<uint32_t, 4>());
    case 8: return Copy(std::integral_constant<uint32_t, 8>());
    case 12: return Copy(std::integral_constant<uint32_t, 12>());
    case 16: return Copy(std::integral_constant<uint32_t, 16>());
    // Any other length, including 0 when the kind has no components, is copied with a run-time
    // size.
    default:
        return NiD3DForEachVertex(k,
                                  [&](const uint8_t* pucSrc, uint8_t* pucDst)
                                  {
                                      std::memcpy(pucDst, pucSrc, uiCopy);
                                      std::memset(pucDst + uiCopy, 0, uiZero);
                                  });
    }
}

uint32_t NiD3DShaderDeclaration::ConvertShortToFloat(const NiD3DConvertParams& k)
{
    // Signed 16-bit codes are scaled by 1/32767 and clamped below at -1, so 32767 gives 1.
    return DeclIntegerToFloat<int16_t>(k, 1.0f / 32767.0f, true);
}

uint32_t NiD3DShaderDeclaration::ConvertUShortToFloat(const NiD3DConvertParams& k)
{
    // The codes 0 to 65535 map onto 0 to 1, so no clamp is needed.
    return DeclIntegerToFloat<uint16_t>(k, 1.0f / 65535.0f, false);
}

uint32_t NiD3DShaderDeclaration::ConvertByteToFloat(const NiD3DConvertParams& k)
{
    // Signed bytes: 127 gives 1, and -128 is clamped to -1.
    return DeclIntegerToFloat<int8_t>(k, 1.0f / 127.0f, true);
}

uint32_t NiD3DShaderDeclaration::ConvertFloatToColor(const NiD3DConvertParams& k)
{
    if (!k.m_pucSource)
        return DeclFillMissing(k);
    uint32_t n = DeclSourceComponents(k, 4);
    // Fewer than three components leaves the destination unwritten and returns 0.
    if (n < 3)
        return 0;
    return NiD3DForEachVertex(k,
                              [&](const uint8_t* pucSrc, uint8_t* pucDst)
                              {
                                  // Alpha defaults to 1, so an RGB source packs with alpha 255.
                                  float af[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                                  std::memcpy(af, pucSrc, 4 * std::min(n, 4u));
                                  // Packed as A<<24 | R<<16 | G<<8 | B, the D3DCOLOR layout.
                                  uint32_t uiWord = DeclColorChannel(af[3]) << 24 |
                                                    DeclColorChannel(af[0]) << 16 |
                                                    DeclColorChannel(af[1]) << 8 |
                                                    DeclColorChannel(af[2]);
                                  std::memcpy(pucDst, &uiWord, 4);
                              });
}

uint32_t NiD3DShaderDeclaration::Convert16ToColor(const NiD3DConvertParams& k)
{
    if (!k.m_pucSource)
        return DeclFillMissing(k);
    // Needs all four 16-bit channels inside the element; otherwise nothing is written and 0 is
    // returned.
    if (DeclSourceComponents(k, 2) < 4)
        return 0;
    return NiD3DForEachVertex(k,
                              [&](const uint8_t* pucSrc, uint8_t* pucDst)
                              {
                                  uint16_t aus[4];
                                  std::memcpy(aus, pucSrc, 8);
                                  // Each channel keeps only its high byte, so 0xFFFF gives 0xFF
                                  // and 0x8000 gives 0x80.
                                  uint32_t uiWord = (uint32_t)(aus[3] >> 8) << 24 |
                                                    (uint32_t)(aus[0] >> 8) << 16 |
                                                    (uint32_t)(aus[1] >> 8) << 8 |
                                                    (uint32_t)(aus[2] >> 8);
                                  std::memcpy(pucDst, &uiWord, 4);
                              });
}

uint32_t NiD3DShaderDeclaration::ConvertUByteToColor(const NiD3DConvertParams& k)
{
    if (!k.m_pucSource)
        return DeclFillMissing(k);
    uint32_t n = DeclSourceComponents(k, 1);
    return NiD3DForEachVertex(k,
                              [&](const uint8_t* pucSrc, uint8_t* pucDst)
                              {
                                  // Missing components read as 0 and missing alpha as 0xFF, so two
                                  // bytes {5, 9} pack as 0xFF050900.
                                  uint8_t auc[4] = {0, 0, 0, 0xFF};
                                  std::memcpy(auc, pucSrc, std::min(n, 4u));
                                  uint32_t uiWord = (uint32_t)auc[3] << 24 |
                                                    (uint32_t)auc[0] << 16 | (uint32_t)auc[1] << 8 |
                                                    auc[2];
                                  std::memcpy(pucDst, &uiWord, 4);
                              });
}

// ---------------------------------------------------------------- packing

uint32_t NiD3DShaderDeclaration::PackEntry(uint16_t usCount, NiGeometryData* pkData,
                                           const NiSkinPartition::Partition* pkPartition,
                                           const NiShaderRegisterEntry& kEntry, uint32_t uiStride,
                                           uint8_t* pucDest)
{
    // A null destination or a failed preparation returns 0 and writes nothing.
    PreparedEntry kPrepared;
    if (!pucDest || !PrepareEntry(usCount, pkData, pkPartition, kEntry, uiStride, pucDest,
                                  HighestMapped(pkPartition, usCount), kPrepared))
        return 0;
    return kPrepared.m_pfnConvert(kPrepared.m_kParams);
}

uint32_t NiD3DShaderDeclaration::HighestMapped(const NiSkinPartition::Partition* pkPartition,
                                               uint16_t usCount)
{
    // Without a vertex map, PrepareEntry sets no reorder map either, so this 0 is never used as a
    // bound.
    if (!pkPartition || !pkPartition->m_pusVertexMap)
        return 0;
    return NiDX9VertexBufferPacker::HighestOf(pkPartition->m_pusVertexMap, usCount);
}

bool NiD3DShaderDeclaration::PrepareEntry(uint16_t usCount, NiGeometryData* pkData,
                                          const NiSkinPartition::Partition* pkPartition,
                                          const NiShaderRegisterEntry& kEntry, uint32_t uiStride,
                                          uint8_t* pucDest, uint32_t uiHighestMapped,
                                          PreparedEntry& kOut)
{
    uint32_t uiFormat = kEntry.m_uiDataType;
    // Formats from UNUSED upward, missing geometry data and an empty count all fail before any
    // source is looked at.
    if (uiFormat >= d3d9::D3DDECLTYPE_UNUSED || !pkData || usCount == 0)
        return false;
    const uint32_t uiParameter = kEntry.m_uiShaderParameter;
    // Bone-palette bytes with a D3DCOLOR destination are handled as UBYTE4. From here on the
    // converter lookup and the destination element size both use that format.
    if (uiParameter == 2 && uiFormat == d3d9::D3DDECLTYPE_D3DCOLOR)
        uiFormat = d3d9::D3DDECLTYPE_UBYTE4;

    const uint8_t* pucSource = nullptr;
    uint32_t uiKind = 0;
    uint32_t uiElement = 0;
    uint32_t uiSourceStride = 0;
    // The number of source elements the reads may reach.
    uint32_t uiSourceCount = pkData->GetVertexCount();
    const uint16_t usVertices = pkData->GetVertexCount();

    if (uiParameter == NiShaderRegisterEntry::UNUSED_PARAMETER)
        return false;
    // The high bit selects an additional-geometry-data stream, with its index in the low 31 bits.
    // That stream then supplies the kind, element size, stride and source count.
    if (uiParameter & 0x80000000u)
    {
        NiAdditionalGeometryData* pkAGD = pkData->GetAdditionalGeometryData();
        unsigned char* pucData = nullptr;
        uint32_t uiType = 0, uiTotal = 0, uiUnit = 0, uiAGDStride = 0;
        uint16_t usAGDCount = 0;
        if (pkAGD && pkAGD->GetDataStream(uiParameter & 0x7FFFFFFFu, pucData, uiType, usAGDCount,
                                          uiTotal, uiUnit, uiAGDStride))
        {
            pucSource = pucData;
            uiKind = uiType;
            uiElement = uiUnit;
            uiSourceStride = uiAGDStride;
            uiSourceCount = usAGDCount;
        }
        else
        {
            // A missing stream keeps a null source under a four-float kind, so the converter fills
            // the element as missing.
            uiKind = NiAdditionalGeometryData::AGD_NITYPE_FLOAT4;
        }
    }
    else
    {
        switch (uiParameter)
        {
        case 0:
            pucSource = (const uint8_t*)pkData->GetVertices();
            uiKind = 3;
            uiElement = uiSourceStride = 12;
            break;
        case 1:
        {
            // Skin weights exist only on a partition, so unskinned geometry cannot feed this
            // parameter.
            if (!pkPartition || !pkPartition->m_pfWeights)
                return false;
            uint32_t uiBones = pkPartition->m_usBonesPerVertex;
            if (uiBones < 1 || uiBones > 4)
                return false;
            pucSource = (const uint8_t*)pkPartition->m_pfWeights;
            // With four bones, only the first three weights are read per vertex, while the stride
            // still steps over all four: kind 3, element 12, stride 16. With two bones the values
            // are kind 2, element 8, stride 8.
            uiKind = uiBones == 4 ? 3 : uiBones;
            uiElement = 4 * (uiBones == 4 ? 3 : uiBones);
            uiSourceStride = 4 * uiBones;
            // Weights and palette are indexed by partition vertex, so their bound is the
            // partition's vertex count, not the geometry's.
            uiSourceCount = pkPartition->m_usVertices;
            break;
        }
        case 2:
        {
            if (!pkPartition || !pkPartition->m_pucBonePalette)
                return false;
            uint32_t uiBones = pkPartition->m_usBonesPerVertex;
            if (uiBones < 1 || uiBones > 4)
                return false;
            pucSource = pkPartition->m_pucBonePalette;
            // Uses kind 24 + bones, which GetKindComponents turns back into the bone count, with
            // one byte per bone.
            uiKind = 24 + uiBones;
            uiElement = uiSourceStride = uiBones;
            uiSourceCount = pkPartition->m_usVertices;
            break;
        }
        case 3:
            pucSource = (const uint8_t*)pkData->GetNormals();
            uiKind = 3;
            uiElement = uiSourceStride = 12;
            break;
        case 4:
            pucSource = (const uint8_t*)pkData->GetColors();
            uiKind = 4;
            uiElement = uiSourceStride = 16;
            break;
        case 13:
        case 14:
            // Without normals or the method flag, the source stays null and the element is filled
            // as missing.
            if (pkData->GetNormals() && pkData->GetNormalBinormalTangentMethod())
            {
                // Reads the block of vertex-count points that starts two vertex counts (13) or one
                // (14) past the start of the normals.
                const NiPoint3* pkBlock =
                    pkData->GetNormals() + (uiParameter == 13 ? 2u : 1u) * usVertices;
                pucSource = (const uint8_t*)pkBlock;
            }
            uiKind = 3;
            uiElement = uiSourceStride = 12;
            break;
        default:
            if (uiParameter >= 5 && uiParameter <= 12)
            {
                // Parameters 5 to 12 pick texture sets 0 to 7, at two floats per vertex.
                pucSource = (const uint8_t*)pkData->GetTextureSet((uint16_t)(uiParameter - 5));
                uiKind = 2;
                uiElement = uiSourceStride = 8;
                break;
            }
            return false;
        }
    }

    // A (format, kind) pair with no converter in the table fails the entry.
    NiD3DElementConverter pfnConvert = GetConverter(uiFormat, uiKind);
    if (!pfnConvert)
        return false;

    kOut.m_pfnConvert = pfnConvert;
    NiD3DConvertParams& kParams = kOut.m_kParams;
    kParams.m_uiDestFormat = uiFormat;
    kParams.m_uiSourceKind = uiKind;
    kParams.m_usCount = usCount;
    // Geometry streams go through the partition's vertex map. Weights and palette are already
    // stored per partition vertex, so they take no map.
    kParams.m_pusReorder = (pkPartition && uiParameter != 1 && uiParameter != 2)
                               ? pkPartition->m_pusVertexMap
                               : nullptr;
    kParams.m_pucSource = pucSource;
    kParams.m_uiSourceElementSize = uiElement;
    kParams.m_uiSourceStride = uiSourceStride;
    kParams.m_uiDestElementSize = GetTypeSize(uiFormat);
    kParams.m_uiDestStride = uiStride;
    kParams.m_pucDest = pucDest;

    // Never read past the source: every index the reads use must lie
    // inside it (a short source packs as missing).
    if (pucSource)
    {
        // For example, 100 vertices with no map from a source of 80 gives a highest index of 99,
        // which is not below 80, so the source is dropped.
        const uint32_t uiHighest = kParams.m_pusReorder ? uiHighestMapped : usCount - 1u;
        if (uiHighest >= uiSourceCount)
            kParams.m_pucSource = nullptr;
    }
    return true;
}

void NiD3DShaderDeclaration::ConvertRange(const PreparedEntry& kEntry, uint32_t uiFirst,
                                          uint16_t usCount)
{
    // Works on a copy, so one prepared entry can serve many ranges.
    NiD3DConvertParams kParams = kEntry.m_kParams;
    kParams.m_usCount = usCount;
    kParams.m_pucDest += (size_t)uiFirst * kParams.m_uiDestStride;
    // With a map, only the map pointer moves, because its entries index the full source. Without
    // one, the source itself advances by the same number of vertices as the destination.
    if (kParams.m_pusReorder)
        kParams.m_pusReorder += uiFirst;
    else if (kParams.m_pucSource)
        kParams.m_pucSource += (size_t)uiFirst * kParams.m_uiSourceStride;
    kEntry.m_pfnConvert(kParams);
}
