#pragma once

// The Direct3D 9 vertex declaration: the engine-level declaration's entries
// grouped into streams, with offsets and strides computed and the device's
// declaration built on demand (again after every change), and the packing
// of a geometry's vertex data in exactly that layout. It reports the
// engine-level declaration's class record.

#include <cstdint>

#include "engine/render/NiD3DShaderDeclaration.h"

class NiDX9ShaderDeclaration : public NiD3DShaderDeclaration
{
public:
    // Null for more streams than the renderer's device takes.
    static NiDX9ShaderDeclaration* Create(NiDX9Renderer* pkRenderer, uint32_t uiEntriesPerStream,
                                          uint32_t uiStreams);
    ~NiDX9ShaderDeclaration() override;

    // Also drops the device's declaration.
    void MarkAsModified() override;
    // The stream's stride (the declaration brought up to date first); 0 out
    // of range.
    uint32_t GetVertexStride(uint32_t uiStream) override;
    void SetSoftwareVertexProcessing(bool bSoftware) { m_bSoftwareVP = bSoftware; }
    bool GetSoftwareVertexProcessing() const override { return m_bSoftwareVP; }
    // The device's declaration, built when the declaration changed (null
    // without used entries or when the device refuses; tried again then).
    d3d9::IDirect3DVertexDeclaration9* GetD3DDeclaration() override;
    bool GetD3DDeclaration(d3d9::IDirect3DVertexDeclaration9*& rpkDecl, uint32_t& ruiStreams);
    NiDX9VBBlock* PackUntransformedVB(NiGeometryData* pkData, NiSkinInstance* pkSkin,
                                      const NiSkinPartition::Partition* pkPartition,
                                      uint32_t uiChanged, NiDX9VBBlock* pkRecord, uint32_t uiStream,
                                      uint8_t* pucLocked) override;

    // The elements built last (the end marker included).
    const d3d9::D3DVERTEXELEMENT9* GetElements() const { return m_pkElements; }
    uint32_t GetElementCount() const { return m_uiElementCount; }

    // The standard register and type of a semantic (usage and index);
    // false for other usages and for texture coordinates 8 and above.
    static bool GetDefaultInput(uint32_t uiUsage, uint32_t uiUsageIndex, uint32_t& ruiRegister,
                                uint32_t& ruiType, uint32_t& ruiUsage, uint32_t& ruiMethod);
    // The usage (D3DDECLUSAGE) of a semantic name; -1 when it names none.
    static int32_t GetUsageOfSemantic(const char* pcSemantic);
    static const char* GetSemanticName(uint32_t uiUsage);

    // Fills the converter table cell of a format and a source kind.
    static void SelectConverter(uint32_t uiFormat, uint32_t uiKind);
    // The table, filled once per process.
    static void InitializeTables();

    // The integer members of the converter family (UBYTE4, SHORT2, SHORT4
    // and the colour forms of integer sources).
    static uint32_t ConvertFloatToShort(const NiD3DConvertParams& k);
    static uint32_t ConvertIntToShort(const NiD3DConvertParams& k);
    static uint32_t ConvertShortCopy(const NiD3DConvertParams& k);
    static uint32_t ConvertSignedByteToShort(const NiD3DConvertParams& k);
    static uint32_t ConvertUnsignedByteToShort(const NiD3DConvertParams& k);
    static uint32_t ConvertFloatToByte(const NiD3DConvertParams& k);
    static uint32_t ConvertIntToByte(const NiD3DConvertParams& k);
    static uint32_t ConvertShortToByte(const NiD3DConvertParams& k);
    static uint32_t ConvertByteCopy(const NiD3DConvertParams& k);
    static uint32_t ConvertIntToFloat(const NiD3DConvertParams& k);
    static uint32_t ConvertUIntToFloat(const NiD3DConvertParams& k);
    static uint32_t ConvertUByteToFloat(const NiD3DConvertParams& k);
    static uint32_t ConvertColorCopy(const NiD3DConvertParams& k);
    static uint32_t ConvertSignedByteToColor(const NiD3DConvertParams& k);

protected:
    NiDX9ShaderDeclaration() = default;
    // Writes the entry's element; the byte size of its type.
    uint32_t AppendVertexElement(const NiShaderRegisterEntry& kEntry, uint32_t uiStream);

    d3d9::D3DVERTEXELEMENT9* m_pkElements = nullptr;
    d3d9::IDirect3DVertexDeclaration9* m_pkD3DDeclaration = nullptr;
    bool m_bSoftwareVP = false;
};

using NiDX9ShaderDeclarationPtr = NiPointer<NiDX9ShaderDeclaration>;
