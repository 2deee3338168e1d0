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
const char* const s_apcDeclSemanticNames[14] = {
    "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT",
    "BINORMAL", "TESSFACTOR",  "POSITIONT",    "COLOR",  "FOG",   "DEPTH",    "SAMPLE"};

// Components of an integer destination: UBYTE4 4, SHORT2 2, SHORT4 4.
uint32_t DeclIntegerComponents(uint32_t uiFormat)
{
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
    if (!(f == f))
        return 0;
    if (f >= 2147483647.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return (int32_t)f;
}

// Source components of type S into destination components of type D,
// each through fn; the element's remaining components zero.
template <class S, class D, class F>
uint32_t DeclConvertComponents(const NiD3DConvertParams& k, uint32_t uiDestComponents, F fn)
{
    if (!k.m_pucSource)
    {
        uint8_t ucFill = k.m_uiDestFormat == d3d9::D3DDECLTYPE_D3DCOLOR ? 0xFF : 0x00;
        for (uint32_t i = 0; i < k.m_usCount; i++)
            std::memset(k.m_pucDest + (size_t)i * k.m_uiDestStride, ucFill, k.m_uiDestElementSize);
        return (uint32_t)k.m_usCount * k.m_uiDestElementSize;
    }
    uint32_t n = std::min({NiD3DShaderDeclaration::GetKindComponents(k.m_uiSourceKind),
                           k.m_uiSourceElementSize / (uint32_t)sizeof(S), uiDestComponents});
    for (uint32_t i = 0; i < k.m_usCount; i++)
    {
        uint32_t uiIndex = k.m_pusReorder ? k.m_pusReorder[i] : i;
        const uint8_t* pucSrc = k.m_pucSource + (size_t)uiIndex * k.m_uiSourceStride;
        uint8_t* pucDst = k.m_pucDest + (size_t)i * k.m_uiDestStride;
        D aOut[4] = {};
        for (uint32_t c = 0; c < n; c++)
        {
            S v;
            std::memcpy(&v, pucSrc + c * sizeof(S), sizeof(S));
            aOut[c] = fn(v);
        }
        std::memcpy(pucDst, aOut, sizeof(D) * uiDestComponents);
    }
    return (uint32_t)k.m_usCount * k.m_uiDestElementSize;
}

// The integer-destination converter for source component type S.
template <class S, class F>
uint32_t DeclToInteger(const NiD3DConvertParams& k, F fn)
{
    uint32_t m = DeclIntegerComponents(k.m_uiDestFormat);
    if (k.m_uiDestFormat == d3d9::D3DDECLTYPE_UBYTE4)
        return DeclConvertComponents<S, uint8_t>(k, m, [&](S v) { return (uint8_t)fn(v); });
    return DeclConvertComponents<S, int16_t>(k, m, [&](S v) { return (int16_t)(uint16_t)fn(v); });
}
} // namespace

// ---------------------------------------------------------------- members

uint32_t NiDX9ShaderDeclaration::ConvertFloatToShort(const NiD3DConvertParams& k)
{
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
    uint32_t m = k.m_uiDestFormat + 1;
    return DeclConvertComponents<int32_t, float>(k, m,
                                                 [](int32_t v)
                                                 {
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
    return DeclConvertComponents<uint8_t, float>(k, m, [](uint8_t v) { return v / 255.0f; });
}
uint32_t NiDX9ShaderDeclaration::ConvertColorCopy(const NiD3DConvertParams& k)
{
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
    NiD3DElementConverter pfn = nullptr;
    const uint32_t uiGroup = uiKind == 0 ? 0 : (uiKind - 1) / 4 + 1; // 1 float ... 8 blend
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
        case 1: pfn = n >= 3 ? &D::ConvertFloatToColor : &D::ConvertNothing; break;
        case 2:
        case 3: pfn = n == 1 ? &ConvertColorCopy : &D::ConvertNothing; break;
        case 4:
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
    SetConverter(uiFormat, uiKind, pfn);
}

void NiDX9ShaderDeclaration::InitializeTables()
{
    InitializeConverterTable(&SelectConverter);
}

// ---------------------------------------------------------------- semantics

int32_t NiDX9ShaderDeclaration::GetUsageOfSemantic(const char* pcSemantic)
{
    if (!pcSemantic)
        return -1;
    for (int32_t i = 0; i < 14; i++)
    {
        if (std::strcmp(pcSemantic, s_apcDeclSemanticNames[i]) == 0)
            return i;
    }
    return -1;
}

const char* NiDX9ShaderDeclaration::GetSemanticName(uint32_t uiUsage)
{
    return uiUsage < 14 ? s_apcDeclSemanticNames[uiUsage] : nullptr;
}

bool NiDX9ShaderDeclaration::GetDefaultInput(uint32_t uiUsage, uint32_t uiUsageIndex,
                                             uint32_t& ruiRegister, uint32_t& ruiType,
                                             uint32_t& ruiUsage, uint32_t& ruiMethod)
{
    ruiUsage = uiUsage;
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
    if (!pkRenderer || uiStreams > pkRenderer->GetMaxStreams())
        return nullptr;
    InitializeTables();
    NiDX9ShaderDeclaration* pkDecl = new NiDX9ShaderDeclaration;
    if (!pkDecl->Initialize(pkRenderer, uiEntriesPerStream, uiStreams))
    {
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
    m_bModified = true;
    if (m_pkD3DDeclaration)
        m_pkD3DDeclaration->Release();
    m_pkD3DDeclaration = nullptr;
}

uint32_t NiDX9ShaderDeclaration::GetVertexStride(uint32_t uiStream)
{
    if (uiStream >= m_uiStreamCount)
        return 0;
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
    d3d9::D3DVERTEXELEMENT9& kElement = m_pkElements[m_uiElementCount++];
    int32_t iUsage = GetUsageOfSemantic((const char*)kEntry.m_kSemantic);
    kElement.Stream = (d3d9::WORD)uiStream;
    kElement.Offset = (d3d9::WORD)kEntry.m_uiStreamOrOffset;
    kElement.Type = (d3d9::BYTE)kEntry.m_uiDataType;
    kElement.Method = (d3d9::BYTE)kEntry.m_uiExtraData;
    kElement.Usage = (d3d9::BYTE)(iUsage < 0 ? 0 : iUsage);
    kElement.UsageIndex = (d3d9::BYTE)kEntry.m_uiSemanticIndex;
    return GetTypeSize(kEntry.m_uiDataType);
}

d3d9::IDirect3DVertexDeclaration9* NiDX9ShaderDeclaration::GetD3DDeclaration()
{
    if (!m_bModified)
        return m_pkD3DDeclaration;
    if (m_pkD3DDeclaration)
        m_pkD3DDeclaration->Release();
    m_pkD3DDeclaration = nullptr;

    auto Used = [](const NiShaderRegisterEntry& kEntry)
    {
        return kEntry.m_uiShaderParameter != NiShaderRegisterEntry::UNUSED_PARAMETER &&
               kEntry.m_uiDataType < NiShaderRegisterEntry::TYPE_UNUSED;
    };
    uint32_t uiCount = 0;
    for (uint32_t s = 0; s < m_uiStreamCount; s++)
    {
        StreamRecord& kStream = m_pkStreamEntries[s];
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
    if (uiCount)
        uiCount++;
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
        kStream.m_uiStride = uiOffset;
    }
    m_pkElements[m_uiElementCount++] = d3d9::D3DDECL_END();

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

NiDX9VBBlock* NiDX9ShaderDeclaration::PackUntransformedVB(
    NiGeometryData* pkData, NiSkinInstance* pkSkin, const NiSkinPartition::Partition* pkPartition,
    uint32_t uiChanged, NiDX9VBBlock* pkRecord, uint32_t uiStream, uint8_t* pucLocked)
{
    if (!pkData)
        return nullptr;
    uint16_t usCount = pkPartition ? pkPartition->m_usVertices : pkData->GetVertexCount();
    if (usCount == 0)
        return pkRecord;
    d3d9::IDirect3DVertexDeclaration9* pkDecl = GetD3DDeclaration();
    if (!pkDecl || uiStream >= m_uiStreamCount)
        return nullptr;
    auto* pkStreamData = static_cast<NiDX9GeometryStreamData*>(
        pkPartition ? pkPartition->m_pkRendererData : pkData->GetRendererData());
    if (!pkStreamData)
        return nullptr;
    if (pkPartition && !NiDX9VertexBufferPacker::CheckPartition(pkData, pkPartition, pkStreamData))
        return nullptr;

    const uint32_t uiStride = m_pkStreamEntries[uiStream].m_uiStride;
    pkStreamData->SetVertexDeclaration(pkDecl);
    if (pkStreamData->GetStreamCount() < m_uiStreamCount)
        pkStreamData->SetStreamCount(m_uiStreamCount);
    pkStreamData->SetStride(uiStream, uiStride);
    if (m_pkRenderer && m_pkRenderer->GetSWVertexSwitchable())
        pkStreamData->m_bSoftwareVP = m_bSoftwareVP;

    uint8_t* pucDest = pucLocked;
    NiDX9VBBlock* pkUsed = pkRecord;
    if (!pucDest)
    {
        bool bNew = !pkRecord || !pkRecord->m_pkVB ||
                    pkData->GetConsistency() == NiGeometryData::VOLATILE ||
                    pkRecord->m_uiSize < uiStride * usCount;
        if (!bNew)
        {
            d3d9::D3DVERTEXBUFFER_DESC kDesc;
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
            uiChanged = NiDX9VertexBufferPacker::DIRTY_ALL;
        }
        if (!m_pkVBManager || !pkUsed)
            return nullptr;
        pucDest = m_pkVBManager->LockVertexBuffer(pkUsed->m_pkVB, pkUsed->m_uiOffset,
                                                  uiStride * usCount, pkUsed->m_uiLockFlags);
        if (!pucDest)
            return nullptr;
    }

    const StreamRecord& kStream = m_pkStreamEntries[uiStream];
    uint8_t* pucPositions = nullptr;
    uint8_t* pucNormals = nullptr;
    for (uint32_t e = 0; e < m_uiMaxStreamEntryCount; e++)
    {
        const NiShaderRegisterEntry& kEntry = kStream.m_pkEntries[e];
        const uint32_t uiParameter = kEntry.m_uiShaderParameter;
        if (uiParameter == NiShaderRegisterEntry::UNUSED_PARAMETER ||
            kEntry.m_uiDataType >= NiShaderRegisterEntry::TYPE_UNUSED)
            continue;
        uint8_t* pucEntry = pucDest + kEntry.m_uiStreamOrOffset;
        bool bPack;
        switch (uiParameter)
        {
        case 0: bPack = (uiChanged & 0x1) != 0; break;
        case 3:
        case 13:
        case 14: bPack = (uiChanged & 0x2) != 0; break;
        case 4: bPack = (uiChanged & 0x4) != 0; break;
        default:
            bPack = (uiParameter >= 5 && uiParameter <= 12) ? (uiChanged & 0x8) != 0 : true;
            break;
        }
        if (uiParameter == 0 && kEntry.m_uiDataType == d3d9::D3DDECLTYPE_FLOAT3)
            pucPositions = pucEntry;
        if (uiParameter == 3 && kEntry.m_uiDataType == d3d9::D3DDECLTYPE_FLOAT3)
            pucNormals = pucEntry;
        if (bPack)
            PackEntry(usCount, pkData, pkPartition, kEntry, uiStride, pucEntry);
    }
    // Software skinning: the skin deforms positions and normals into the
    // stream over what was copied.
    if (pkSkin && !pkPartition && pucPositions && (uiChanged & 0x1) && pkData->GetVertices())
    {
        pkSkin->Deform(pkData->GetVertices(), pucNormals ? pkData->GetNormals() : nullptr, usCount,
                       reinterpret_cast<NiPoint3*>(pucPositions),
                       pucNormals ? reinterpret_cast<NiPoint3*>(pucNormals) : nullptr, nullptr,
                       nullptr, uiStride);
    }

    if (!pucLocked && !m_pkVBManager->UnlockVertexBuffer(pkUsed->m_pkVB))
        return nullptr;
    return pkUsed;
}
