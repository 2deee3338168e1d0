#pragma once

// The Direct3D side of a vertex declaration, between the engine-level
// declaration and its Direct3D 9 form: it links the renderer (its device
// and vertex-buffer packer), packs one declaration entry of a geometry into
// a vertex buffer through a process-wide table of converters (element
// format by source kind), and is what the renderer's packing code calls on
// a geometry's declaration. It lives with the renderer, which makes the
// declarations and packs through them.
//
// Source kinds are the additional-geometry-data element types: 0 none, 1-4
// FLOAT1-4, 5-8 LONG1-4, 9-12 ULONG1-4, 13-16 SHORT1-4, 17-20 USHORT1-4,
// 21-24 BYTE1-4, 25-28 UBYTE1-4, 29-32 BLEND1-4. Every converter stays
// inside the source element it reads and the destination element it
// writes.

#include <cstdint>

#include "engine/core/geometry/NiShaderDeclaration.h"
#include "engine/core/geometry/NiSkinPartition.h"
#include "sdk/d3d9/d3d9.h"

class NiDX9Renderer;
class NiDX9VertexBufferPacker;
class NiGeometryData;
class NiSkinInstance;
struct NiDX9VBBlock;

// What one converter call converts.
struct NiD3DConvertParams
{
    uint32_t m_uiDestFormat = 0;
    uint32_t m_uiSourceKind = 0;
    uint16_t m_usCount = 0;
    // Vertex i reads source element m_pusReorder[i] (i without it).
    const uint16_t* m_pusReorder = nullptr;
    // Null: the geometry lacks the component.
    const uint8_t* m_pucSource = nullptr;
    uint32_t m_uiSourceElementSize = 0;
    uint32_t m_uiSourceStride = 0;
    uint32_t m_uiDestElementSize = 0;
    uint32_t m_uiDestStride = 0;
    uint8_t* m_pucDest = nullptr;
};

// Bytes written: vertex count x destination element size (0: nothing).
using NiD3DElementConverter = uint32_t (*)(const NiD3DConvertParams&);

// Runs fn(source element or null, destination element) for every vertex.
// The parameters are read into locals first: the byte writes may alias
// anything, and the compiler would otherwise load them again per vertex.
template <class F>
inline uint32_t NiD3DForEachVertex(const NiD3DConvertParams& k, F fn)
{
    const uint32_t uiCount = k.m_usCount;
    const uint16_t* const pusReorder = k.m_pusReorder;
    const uint8_t* const pucSource = k.m_pucSource;
    const size_t uiSourceStride = k.m_uiSourceStride;
    uint8_t* pucDest = k.m_pucDest;
    const size_t uiDestStride = k.m_uiDestStride;
    if (!pucSource)
    {
        for (uint32_t i = 0; i < uiCount; i++, pucDest += uiDestStride)
            fn(static_cast<const uint8_t*>(nullptr), pucDest);
    }
    else if (pusReorder)
    {
        for (uint32_t i = 0; i < uiCount; i++, pucDest += uiDestStride)
            fn(pucSource + (size_t)pusReorder[i] * uiSourceStride, pucDest);
    }
    else
    {
        const uint8_t* pucSrc = pucSource;
        for (uint32_t i = 0; i < uiCount; i++, pucDest += uiDestStride, pucSrc += uiSourceStride)
            fn(pucSrc, pucDest);
    }
    return uiCount * k.m_uiDestElementSize;
}

// Reports the engine-level declaration's class record (as its Direct3D 9
// form does); the renderer tells it apart by its C++ type.
class NiD3DShaderDeclaration : public NiShaderDeclaration
{
public:
    static constexpr uint32_t DECLTYPE_COUNT = 18;
    static constexpr uint32_t SOURCE_KIND_SLOTS = 38;
    static constexpr uint32_t SOURCE_KIND_COUNT = 33;

    ~NiD3DShaderDeclaration() override;

    // Links the renderer (its packer and a reference on its device) and
    // makes the streams of empty entries. True.
    bool Initialize(NiDX9Renderer* pkRenderer, uint32_t uiEntriesPerStream, uint32_t uiStreams);

    // Packs one entry of usCount vertices at the destination stride; bytes
    // written, 0 when nothing was packed.
    uint32_t PackEntry(uint16_t usCount, NiGeometryData* pkData,
                       const NiSkinPartition::Partition* pkPartition,
                       const NiShaderRegisterEntry& kEntry, uint32_t uiStride, uint8_t* pucDest);

    // One entry's conversion worked out once (source, converter, checks),
    // so that a stream can be converted a tile of vertices at a time with
    // every entry of the tile still in the cache.
    struct PreparedEntry
    {
        NiD3DElementConverter m_pfnConvert = nullptr;
        NiD3DConvertParams m_kParams;
    };
    // False when the entry packs nothing. uiHighestMapped: the highest
    // vertex-map entry of the partition's first usCount (HighestMapped).
    // The destination may be set later (null until then).
    bool PrepareEntry(uint16_t usCount, NiGeometryData* pkData,
                      const NiSkinPartition::Partition* pkPartition,
                      const NiShaderRegisterEntry& kEntry, uint32_t uiStride, uint8_t* pucDest,
                      uint32_t uiHighestMapped, PreparedEntry& kOut);
    static uint32_t HighestMapped(const NiSkinPartition::Partition* pkPartition, uint16_t usCount);
    // Converts vertices uiFirst to uiFirst + usCount - 1 of a prepared entry.
    static void ConvertRange(const PreparedEntry& kEntry, uint32_t uiFirst, uint16_t usCount);

    // What the renderer's packing calls.
    // The device's declaration, built when the declaration changed.
    virtual d3d9::IDirect3DVertexDeclaration9* GetD3DDeclaration() = 0;
    virtual uint32_t GetVertexStride(uint32_t uiStream) = 0;
    virtual bool GetSoftwareVertexProcessing() const = 0;
    // Packs stream uiStream of the data (or partition) into its record's
    // buffer, or into pucLocked when given. The record used, or null.
    virtual NiDX9VBBlock* PackUntransformedVB(NiGeometryData* pkData, NiSkinInstance* pkSkin,
                                              const NiSkinPartition::Partition* pkPartition,
                                              uint32_t uiChanged, NiDX9VBBlock* pkRecord,
                                              uint32_t uiStream, uint8_t* pucLocked) = 0;

    NiDX9Renderer* GetRenderer() const { return m_pkRenderer; }

    // ---- the converter table ----

    // Fills the table once per process: the size table and, through the
    // selection, every cell of formats 0-17 by kinds 0-32.
    static void InitializeConverterTable(void (*pfnSelect)(uint32_t uiFormat, uint32_t uiKind));
    static bool IsConverterTableReady();
    static void SetConverter(uint32_t uiFormat, uint32_t uiKind, NiD3DElementConverter pfn);
    static NiD3DElementConverter GetConverter(uint32_t uiFormat, uint32_t uiKind);
    // Bytes of a declaration type; 0 for 17 and above.
    static uint32_t GetTypeSize(uint32_t uiType);
    // Components of a source kind (0 for none and past the list).
    static uint32_t GetKindComponents(uint32_t uiKind);

    // The float and colour members of the converter family.
    static uint32_t ConvertNothing(const NiD3DConvertParams& kParams);
    // Float sources into float elements: the common components copied, the
    // rest of the element zero (equal, fewer or more components alike).
    static uint32_t ConvertFloatCopy(const NiD3DConvertParams& kParams);
    static uint32_t ConvertShortToFloat(const NiD3DConvertParams& kParams);
    static uint32_t ConvertUShortToFloat(const NiD3DConvertParams& kParams);
    static uint32_t ConvertByteToFloat(const NiD3DConvertParams& kParams);
    // Colours are clamped to [0, 1] before the scaling.
    static uint32_t ConvertFloatToColor(const NiD3DConvertParams& kParams);
    static uint32_t Convert16ToColor(const NiD3DConvertParams& kParams);
    // One to four unsigned bytes: red, green, blue, alpha; missing colour
    // bytes are 0 and a missing alpha 0xFF.
    static uint32_t ConvertUByteToColor(const NiD3DConvertParams& kParams);

protected:
    NiD3DShaderDeclaration() = default;

    NiDX9Renderer* m_pkRenderer = nullptr;
    NiDX9VertexBufferPacker* m_pkVBManager = nullptr;
    d3d9::IDirect3DDevice9* m_pkD3DDevice = nullptr;
    uint32_t m_uiElementCapacity = 0;
    uint32_t m_uiElementCount = 0;
};

using NiD3DShaderDeclarationPtr = NiPointer<NiD3DShaderDeclaration>;
