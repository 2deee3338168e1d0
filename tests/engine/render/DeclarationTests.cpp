// Vertex declarations: entries, the device's elements, default inputs, the
// converter table, building a geometry's declaration from its materials,
// and packing geometry through declarations into the device's buffers
// (checked against a packer written here from the elements).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/geometry/NiTriStripsData.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "engine/render/NiDX9ShaderDeclaration.h"
#include "tests/engine/render/RendererFixture.h"
#include "tests/support/FakeMaterial.h"

using namespace vytest;

namespace
{

// A material that asks for the inputs it was given (or, as its base, for
// the defaults).
class InputsMaterial : public FakeMaterial
{
public:
    explicit InputsMaterial(const char* pcName) : FakeMaterial(pcName) {}
    // With m_bDefaultInputs set, this defers to FakeMaterial's own answer and passes no geometry.
    // Otherwise it copies m_kInputs in order and marks the entry after the last with END_OF_LIST
    // in its semantic index. The caller's array must therefore hold m_kInputs.size() + 1 entries,
    // and an empty list yields only the terminator.
    bool GetVertexInputSemantics(NiGeometry*, uint32_t, NiShaderRegisterEntry* pkEntries) override
    {
        if (m_bDefaultInputs)
            return FakeMaterial::GetVertexInputSemantics(nullptr, 0, pkEntries);
        size_t i = 0;
        for (; i < m_kInputs.size(); i++)
            pkEntries[i] = m_kInputs[i];
        pkEntries[i].m_uiSemanticIndex = NiShaderRegisterEntry::END_OF_LIST;
        return true;
    }
    // Appends one requested input: the stream it belongs to, the shader register, the declaration
    // type, and the semantic name with its index.
    void Add(uint32_t uiStream, uint32_t uiParameter, uint32_t uiType, const char* pcSemantic,
             uint32_t uiIndex)
    {
        NiShaderRegisterEntry k;
        k.m_uiStreamOrOffset = uiStream;
        k.m_uiShaderParameter = uiParameter;
        k.m_uiDataType = uiType;
        k.m_kSemantic = pcSemantic;
        k.m_uiSemanticIndex = uiIndex;
        m_kInputs.push_back(k);
    }
    std::vector<NiShaderRegisterEntry> m_kInputs;
};

// Each test gets a renderer from RendererTest and freshly initialised declaration tables.
// Declarations made through NewDecl are held in m_kObjects, and TearDown clears that list before
// the base tear-down runs.
class DeclarationTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_NE(Make(), nullptr);
        NiDX9ShaderDeclaration::InitializeTables();
    }
    void TearDown() override
    {
        m_kObjects.clear();
        RendererTest::TearDown();
    }
    NiDX9ShaderDeclaration* NewDecl(uint32_t uiEntries, uint32_t uiStreams)
    {
        // The renderer creates the declaration, cast here to the DX9 type. The smart pointer
        // pushed into m_kObjects keeps a reference until TearDown.
        auto* pkDecl = static_cast<NiDX9ShaderDeclaration*>(
            m_spRenderer->CreateShaderDeclaration(uiEntries, uiStreams));
        m_kObjects.push_back(pkDecl);
        return pkDecl;
    }
    std::vector<NiObjectPtr> m_kObjects;
};

using E = d3d9::D3DVERTEXELEMENT9;
// Compares all six fields of two device elements.
bool SameElement(const E& a, const E& b)
{
    return a.Stream == b.Stream && a.Offset == b.Offset && a.Type == b.Type &&
           a.Method == b.Method && a.Usage == b.Usage && a.UsageIndex == b.UsageIndex;
}

} // namespace

TEST_F(DeclarationTest, EntriesBuildElementsOffsetsAndStrides)
{
    NiDX9ShaderDeclaration* pkDecl = NewDecl(3, 2);
    ASSERT_NE(pkDecl, nullptr);
    // Offsets follow entry order and type size within each stream. POSITION as FLOAT3 takes bytes
    // 0–11, so NORMAL starts at 12 and stream 0's stride is 24. Stream 1 holds one FLOAT2, so its
    // stride is 8.
    EXPECT_TRUE(
        pkDecl->SetEntry(0, 0, 0, d3d9::D3DDECLTYPE_FLOAT3, NiFixedString("POSITION"), 0, 0));
    EXPECT_TRUE(pkDecl->SetEntry(0, 1, 3, d3d9::D3DDECLTYPE_FLOAT3, NiFixedString("NORMAL"), 0, 0));
    EXPECT_TRUE(
        pkDecl->SetEntry(1, 0, 5, d3d9::D3DDECLTYPE_FLOAT2, NiFixedString("TEXCOORD"), 0, 0));
    // Both calls lie outside a declaration of three entries over two streams and are refused
    // without touching it.
    EXPECT_FALSE(pkDecl->SetEntry(3, 0, 0, 2, NiFixedString("POSITION"), 0, 0)) << "slot";
    EXPECT_FALSE(pkDecl->SetEntry(2, 0, 0, 2, NiFixedString("POSITION"), 0, 0)) << "stream";

    d3d9::IDirect3DVertexDeclaration9* pkD3D = pkDecl->GetD3DDeclaration();
    ASSERT_NE(pkD3D, nullptr) << "the stand-in validates the elements";
    const E akExpected[] = {{0, 0, d3d9::D3DDECLTYPE_FLOAT3, 0, d3d9::D3DDECLUSAGE_POSITION, 0},
                            {0, 12, d3d9::D3DDECLTYPE_FLOAT3, 0, d3d9::D3DDECLUSAGE_NORMAL, 0},
                            {1, 0, d3d9::D3DDECLTYPE_FLOAT2, 0, d3d9::D3DDECLUSAGE_TEXCOORD, 0},
                            d3d9::D3DDECL_END()};
    // Three elements plus the D3DDECL_END terminator.
    ASSERT_EQ(pkDecl->GetElementCount(), 4u);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_TRUE(SameElement(pkDecl->GetElements()[i], akExpected[i])) << i;
    EXPECT_EQ(pkDecl->GetVertexStride(0), 24u);
    EXPECT_EQ(pkDecl->GetVertexStride(1), 8u);
    // A stream index beyond those declared reports stride 0.
    EXPECT_EQ(pkDecl->GetVertexStride(2), 0u);
    // Building the device declaration above cleared the modified flag.
    EXPECT_FALSE(pkDecl->IsModified());

    // The same five values again change nothing; a blend weight is FLOAT3
    // whatever is asked.
    EXPECT_TRUE(pkDecl->SetEntry(0, 1, 3, d3d9::D3DDECLTYPE_FLOAT3, NiFixedString("NORMAL"), 0, 0));
    // Identical values leave the flag clear, and the cached device declaration is returned again
    // instead of being rebuilt.
    EXPECT_FALSE(pkDecl->IsModified());
    EXPECT_EQ(pkDecl->GetD3DDeclaration(), pkD3D);
    EXPECT_TRUE(
        pkDecl->SetEntry(0, 2, 1, d3d9::D3DDECLTYPE_FLOAT4, NiFixedString("BLENDWEIGHT"), 0, 0));
    // The FLOAT4 request was stored as FLOAT3.
    EXPECT_EQ(pkDecl->GetStream(0)->m_pkEntries[2].m_uiDataType,
              (uint32_t)d3d9::D3DDECLTYPE_FLOAT3);
    EXPECT_TRUE(pkDecl->IsModified());

    // A removed entry leaves a gap that the offsets close over.
    EXPECT_TRUE(pkDecl->RemoveEntry(1, 0));
    // The rebuild places BLENDWEIGHT second, at offset 12 where NORMAL was, and the stride stays
    // 12 + 12 = 24.
    ASSERT_NE(pkDecl->GetD3DDeclaration(), nullptr);
    EXPECT_EQ(pkDecl->GetElements()[1].Offset, 12u);
    EXPECT_EQ(pkDecl->GetElements()[1].Usage, d3d9::D3DDECLUSAGE_BLENDWEIGHT);
    EXPECT_EQ(pkDecl->GetVertexStride(0), 24u);

    // A refusing device leaves the declaration to be built again.
    win32::test::FailNext("CreateVertexDeclaration", d3d9::D3DERR_INVALIDCALL);
    pkDecl->MarkAsModified();
    // The failed build returns null and keeps the flag set, so the following call tries again and
    // succeeds.
    EXPECT_EQ(pkDecl->GetD3DDeclaration(), nullptr);
    EXPECT_TRUE(pkDecl->IsModified());
    EXPECT_NE(pkDecl->GetD3DDeclaration(), nullptr);

    // More streams than the device takes: no declaration.
    EXPECT_EQ(NiDX9ShaderDeclaration::Create(m_spRenderer, 1, m_spRenderer->GetMaxStreams() + 1),
              nullptr);
    // Nothing used: no device declaration.
    EXPECT_EQ(NewDecl(2, 1)->GetD3DDeclaration(), nullptr);
}

TEST_F(DeclarationTest, DefaultInputsOfSemantics)
{
    // Each row gives a usage and index, whether a default exists, and the expected register and
    // type. Texture coordinates take register 5 plus their index, so index 7 lands on 12. Index 8
    // and PSIZE have no default.
    struct Case
    {
        uint32_t uiUsage, uiIndex;
        bool bOk;
        uint32_t uiRegister, uiType;
    } akCases[] = {
        {d3d9::D3DDECLUSAGE_POSITION, 0, true, 0, d3d9::D3DDECLTYPE_FLOAT3},
        {d3d9::D3DDECLUSAGE_BLENDWEIGHT, 0, true, 1, d3d9::D3DDECLTYPE_FLOAT3},
        {d3d9::D3DDECLUSAGE_BLENDINDICES, 0, true, 2, d3d9::D3DDECLTYPE_D3DCOLOR},
        {d3d9::D3DDECLUSAGE_NORMAL, 0, true, 3, d3d9::D3DDECLTYPE_FLOAT3},
        {d3d9::D3DDECLUSAGE_COLOR, 0, true, 4, d3d9::D3DDECLTYPE_D3DCOLOR},
        {d3d9::D3DDECLUSAGE_TEXCOORD, 7, true, 12, d3d9::D3DDECLTYPE_FLOAT2},
        {d3d9::D3DDECLUSAGE_TEXCOORD, 8, false, 0, 0},
        {d3d9::D3DDECLUSAGE_TANGENT, 0, true, 13, d3d9::D3DDECLTYPE_FLOAT3},
        {d3d9::D3DDECLUSAGE_BINORMAL, 0, true, 14, d3d9::D3DDECLTYPE_FLOAT3},
        {d3d9::D3DDECLUSAGE_PSIZE, 0, false, 0, 0},
    };
    for (const Case& k : akCases)
    {
        // Outputs start at 99 so that any value the call fails to write shows up as a mismatch.
        uint32_t uiRegister = 99, uiType = 99, uiUsage = 99, uiMethod = 99;
        EXPECT_EQ(NiDX9ShaderDeclaration::GetDefaultInput(k.uiUsage, k.uiIndex, uiRegister, uiType,
                                                          uiUsage, uiMethod),
                  k.bOk);
        if (k.bOk)
        {
            EXPECT_EQ(uiRegister, k.uiRegister) << k.uiUsage;
            EXPECT_EQ(uiType, k.uiType) << k.uiUsage;
            EXPECT_EQ(uiUsage, k.uiUsage);
            // On success the usage is echoed back and the method is 0; outputs are not checked
            // when the call refuses.
            EXPECT_EQ(uiMethod, 0u);
        }
    }
}

TEST_F(DeclarationTest, ConvertersByFormatAndSourceKind)
{
    struct Case
    {
        const char* pcName;
        uint32_t uiFormat, uiKind;
        std::vector<uint8_t> kSource;   // one element; empty: no source
        std::vector<uint8_t> kExpected; // the destination element
    };
    // F, I32 and I16 lay their values out as raw bytes in host order, the form the converters read
    // and write.
    auto F = [](std::initializer_list<float> k)
    {
        std::vector<uint8_t> v(k.size() * 4);
        std::memcpy(v.data(), k.begin(), v.size());
        return v;
    };
    auto I32 = [](std::initializer_list<int32_t> k)
    {
        std::vector<uint8_t> v(k.size() * 4);
        std::memcpy(v.data(), k.begin(), v.size());
        return v;
    };
    auto I16 = [](std::initializer_list<int16_t> k)
    {
        std::vector<uint8_t> v(k.size() * 2);
        std::memcpy(v.data(), k.begin(), v.size());
        return v;
    };
    using namespace d3d9;
    // Each row holds a name, destination format, source kind, one source element and the bytes
    // expected at the start of the destination. Float3 to ubyte4 truncates 2.9 to 2 and keeps only
    // the low byte, so -1.0 gives 0xFF and 256.0 gives 0. 40000.0 into a short wraps to 0x9C40,
    // and long min divides by 2^31 to -1.0. Colours pack as ARGB: 1.5 clamps to 0xFF and 0.5
    // becomes 0x80. Ushort4 keeps each value's high byte, with the fourth as alpha, giving
    // 0x0F12569A.
    const Case akCases[] = {
        {"float2 to short4", D3DDECLTYPE_SHORT4, 2, F({2.9f, -1.0f}), I16({2, -1, 0, 0})},
        {"float3 to ubyte4", D3DDECLTYPE_UBYTE4, 3, F({2.9f, -1.0f, 256.0f}), {2, 0xFF, 0, 0}},
        {"float to short, no saturation", D3DDECLTYPE_SHORT2, 1, F({40000.0f}),
         I16({(int16_t)0x9C40, 0})},
        {"long1 to colour", D3DDECLTYPE_D3DCOLOR, 5, I32({0x12345678}), I32({0x12345678})},
        {"no source to colour", D3DDECLTYPE_D3DCOLOR, 5, {}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"no source to float2", D3DDECLTYPE_FLOAT2, 2, {}, F({0.0f, 0.0f})},
        {"long min to float", D3DDECLTYPE_FLOAT1, 5, I32({INT32_MIN}), F({-1.0f})},
        // Single precision cannot hold 2147483647: it rounds to 2^31.
        {"long max to float", D3DDECLTYPE_FLOAT1, 5, I32({INT32_MAX}), F({1.0f})},
        {"byte3 to colour", D3DDECLTYPE_D3DCOLOR, 23, {1, 2, 3}, I32({(int32_t)0xFF010203})},
        {"ubyte2 to colour", D3DDECLTYPE_D3DCOLOR, 26, {1, 2}, I32({(int32_t)0xFF010200})},
        {"short min to float", D3DDECLTYPE_FLOAT1, 13, I16({-32768}), F({-1.0f})},
        {"float3 to float4", D3DDECLTYPE_FLOAT4, 3, F({1, 2, 3}), F({1, 2, 3, 0})},
        {"float4 to float2", D3DDECLTYPE_FLOAT2, 4, F({1, 2, 3, 4}), F({1, 2})},
        {"blend4 to float2", D3DDECLTYPE_FLOAT2, 32, F({0.5f, 0.25f, 0.125f, 0.125f}),
         F({0.5f, 0.25f})},
        {"colour clamped", D3DDECLTYPE_D3DCOLOR, 4, F({1.5f, 0.5f, 0.0f, 1.0f}),
         I32({(int32_t)0xFFFF8000})},
        {"float3 colour is opaque", D3DDECLTYPE_D3DCOLOR, 3, F({0.0f, 0.0f, 1.0f}),
         I32({(int32_t)0xFF0000FF})},
        {"ushort4 to colour", D3DDECLTYPE_D3DCOLOR, 20,
         I16({0x1234, 0x5678, (int16_t)0x9ABC, 0x0F00}), I32({0x0F12569A})},
        {"ubyte to float", D3DDECLTYPE_FLOAT2, 26, {255, 51}, F({1.0f, 0.2f})},
        {"sbyte to short", D3DDECLTYPE_SHORT2, 22, {0xFF, 0x02}, I16({-1, 2})},
    };
    for (const Case& k : akCases)
    {
        // Destination bytes start as 0xCD so any byte the converter leaves unwritten differs from
        // the expected value. Float3 to float4, for example, must write its fourth float as 0.
        std::vector<uint8_t> kDest(16, 0xCD);
        NiD3DConvertParams kParams;
        kParams.m_uiDestFormat = k.uiFormat;
        kParams.m_uiSourceKind = k.uiKind;
        kParams.m_usCount = 1;
        // An empty source is passed as a null pointer with size and stride 0. Those converters
        // must write defaults instead: opaque white for a colour, zeros for floats.
        kParams.m_pucSource = k.kSource.empty() ? nullptr : k.kSource.data();
        kParams.m_uiSourceElementSize = (uint32_t)k.kSource.size();
        kParams.m_uiSourceStride = (uint32_t)k.kSource.size();
        // The destination size comes from the type table. With one element per case, the
        // converter's return value must equal that size.
        kParams.m_uiDestElementSize = NiD3DShaderDeclaration::GetTypeSize(k.uiFormat);
        kParams.m_uiDestStride = kParams.m_uiDestElementSize;
        kParams.m_pucDest = kDest.data();
        NiD3DElementConverter pfn = NiD3DShaderDeclaration::GetConverter(k.uiFormat, k.uiKind);
        ASSERT_NE(pfn, nullptr) << k.pcName;
        EXPECT_EQ(pfn(kParams), kParams.m_uiDestElementSize) << k.pcName;
        EXPECT_EQ(std::vector<uint8_t>(kDest.begin(), kDest.begin() + k.kExpected.size()),
                  k.kExpected)
            << k.pcName;
    }
    // Cells that pack nothing: kind 0 everywhere, FLOAT1 into a colour,
    // the normalised and half formats.
    for (uint32_t uiFormat = 0; uiFormat < 18; uiFormat++)
    {
        // Kind 0 has a converter for every format below 18, and it writes nothing: on default
        // parameters it returns 0.
        NiD3DElementConverter pfn = NiD3DShaderDeclaration::GetConverter(uiFormat, 0);
        ASSERT_NE(pfn, nullptr);
        EXPECT_EQ(pfn(NiD3DConvertParams()), 0u);
    }
    EXPECT_EQ(NiD3DShaderDeclaration::GetConverter(D3DDECLTYPE_D3DCOLOR, 1),
              &NiD3DShaderDeclaration::ConvertNothing);
    // From UBYTE4N through UNUSED, no kind from 1 to 32 has a converter at all. GetConverter
    // returns null there, not ConvertNothing.
    for (uint32_t uiFormat = D3DDECLTYPE_UBYTE4N; uiFormat <= D3DDECLTYPE_UNUSED; uiFormat++)
    {
        for (uint32_t uiKind = 1; uiKind < 33; uiKind++)
            EXPECT_EQ(NiD3DShaderDeclaration::GetConverter(uiFormat, uiKind), nullptr);
    }
}

TEST_F(DeclarationTest, GeometryDeclarationsMergeMaterialInputsAndDefaults)
{
    NiPoint3* pkVerts = new NiPoint3[3];
    NiColorA* pkColors = new NiColorA[3];
    NiPoint2* pkTex = new NiPoint2[6];
    // Three vertices with colours and two texture sets, no normals and no triangles.
    NiPointer<NiTriShape> spShape =
        new NiTriShape(new NiTriShapeData(3, pkVerts, nullptr, pkColors, pkTex, 2, 0, 0, nullptr));

    NiPointer<InputsMaterial> spA = new InputsMaterial("InputsA");
    // Material A asks for POSITION and NORMAL on stream 0. Material B asks for POSITION on stream
    // 0 and TEXCOORD on stream 1. Both are applied to the shape, with A as the active one.
    spA->Add(0, 0, d3d9::D3DDECLTYPE_FLOAT3, "POSITION", 0);
    spA->Add(0, 3, d3d9::D3DDECLTYPE_FLOAT3, "NORMAL", 0);
    NiPointer<InputsMaterial> spB = new InputsMaterial("InputsB");
    spB->Add(0, 0, d3d9::D3DDECLTYPE_FLOAT3, "POSITION", 0);
    spB->Add(1, 5, d3d9::D3DDECLTYPE_FLOAT2, "TEXCOORD", 0);
    spShape->ApplyAndSetActiveMaterial(spA);
    spShape->ApplyMaterial(spB);
    // The merge keeps POSITION once: stream 0 holds POSITION and NORMAL, stream 1 holds TEXCOORD,
    // and the widest stream has 2 entries. Explicit inputs are taken as asked, so NORMAL appears
    // even though the data has no normals.
    ASSERT_TRUE(NiShaderDeclaration::CreateForGeometry(spShape));
    NiShaderDeclaration* pkDecl = spShape->GetShaderDeclaration();
    ASSERT_NE(pkDecl, nullptr);
    ASSERT_EQ(pkDecl->GetStreamCount(), 2u);
    EXPECT_EQ(pkDecl->GetMaxStreamEntryCount(), 2u);
    EXPECT_EQ(pkDecl->GetStream(0)->m_pkEntries[0].m_kSemantic, NiFixedString("POSITION"));
    EXPECT_EQ(pkDecl->GetStream(0)->m_pkEntries[1].m_kSemantic, NiFixedString("NORMAL"));
    EXPECT_EQ(pkDecl->GetStream(0)->m_uiEntryCount, 2u);
    EXPECT_EQ(pkDecl->GetStream(1)->m_pkEntries[0].m_kSemantic, NiFixedString("TEXCOORD"));
    EXPECT_EQ(pkDecl->GetStream(1)->m_uiEntryCount, 1u);

    // A material that asks for the defaults: position, colour, the two
    // texture sets (no skin, no normals).
    NiPointer<NiTriShape> spPlain = new NiTriShape(new NiTriShapeData(
        3, new NiPoint3[3], nullptr, new NiColorA[3], new NiPoint2[6], 2, 0, 0, nullptr));
    NiPointer<InputsMaterial> spDefaults = new InputsMaterial("InputsDefaults");
    spDefaults->m_bDefaultInputs = true;
    spPlain->ApplyAndSetActiveMaterial(spDefaults);
    ASSERT_TRUE(NiShaderDeclaration::CreateForGeometry(spPlain));
    pkDecl = spPlain->GetShaderDeclaration();
    const char* apcExpected[] = {"POSITION", "COLOR", "TEXCOORD", "TEXCOORD"};
    // Default registers are POSITION 0, COLOR 4, and TEXCOORD 5 plus the set index. The two sets
    // therefore take 5 and 6, and the second carries semantic index 1.
    const uint32_t auiParameters[] = {0, 4, 5, 6};
    ASSERT_EQ(pkDecl->GetStream(0)->m_uiEntryCount, 4u);
    for (uint32_t i = 0; i < 4; i++)
    {
        const NiShaderRegisterEntry& k = pkDecl->GetStream(0)->m_pkEntries[i];
        EXPECT_EQ(k.m_kSemantic, NiFixedString(apcExpected[i]));
        EXPECT_EQ(k.m_uiShaderParameter, auiParameters[i]);
    }
    EXPECT_EQ(pkDecl->GetStream(0)->m_pkEntries[3].m_uiSemanticIndex, 1u);
    // Null geometry is refused.
    EXPECT_FALSE(NiShaderDeclaration::CreateForGeometry(nullptr));
}

namespace
{

// The bytes of one vertex range of a stream block.
std::vector<uint8_t> ReadBlock(const NiDX9VBBlock* pkBlock, uint32_t uiBytes)
{
    void* pv = nullptr;
    // Locks read-only at the block's offset inside its vertex buffer, so uiBytes counts from the
    // block's start, not the buffer's.
    EXPECT_EQ(pkBlock->m_pkVB->Lock(pkBlock->m_uiOffset, uiBytes, &pv, d3d9::D3DLOCK_READONLY),
              d3d9::D3D_OK);
    std::vector<uint8_t> k((uint8_t*)pv, (uint8_t*)pv + uiBytes);
    pkBlock->m_pkVB->Unlock();
    return k;
}

// Reads uiCount 16-bit indices from the start of the index buffer.
std::vector<uint16_t> ReadIndices(d3d9::IDirect3DIndexBuffer9* pkIB, uint32_t uiCount)
{
    void* pv = nullptr;
    EXPECT_EQ(pkIB->Lock(0, uiCount * 2, &pv, d3d9::D3DLOCK_READONLY), d3d9::D3D_OK);
    std::vector<uint16_t> k((uint16_t*)pv, (uint16_t*)pv + uiCount);
    pkIB->Unlock();
    return k;
}

// Packs a colour the way the tests expect it in device data. Each channel is clamped to [0, 1],
// scaled by 255 and rounded to nearest with lrint, so 0.5 gives 127.5, which rounds to 128.
// Channels are placed in ARGB order from the high byte down.
uint32_t ReferenceColor(const NiColorA& c)
{
    auto q = [](float f)
    {
        f = std::fmin(std::fmax(f, 0.0f), 1.0f);
        return (uint32_t)std::lrint(f * 255.0f);
    };
    return q(c.a) << 24 | q(c.r) << 16 | q(c.g) << 8 | q(c.b);
}

// An independent packer: for every element of the declaration's stream, the
// vertex's source value written at the element's offset in its type.
std::vector<uint8_t> ReferenceStream(const d3d9::D3DVERTEXELEMENT9* pkElements, uint32_t uiStream,
                                     uint32_t uiStride, const NiGeometryData* pkData,
                                     const NiSkinPartition::Partition* pkPart)
{
    // With a partition, only its m_usVertices vertices are laid out, each read from data vertex
    // m_pusVertexMap[i]. Without one, every data vertex is laid out in order. Bytes that no
    // element covers stay 0.
    const uint32_t uiCount = pkPart ? pkPart->m_usVertices : pkData->GetVertexCount();
    std::vector<uint8_t> kOut(uiCount * uiStride, 0);
    const uint32_t n = pkData->GetVertexCount();
    for (uint32_t i = 0; i < uiCount; i++)
    {
        uint32_t v = pkPart ? pkPart->m_pusVertexMap[i] : i;
        // Walks the elements until the D3DDECL_END marker, whose Stream is 0xFF, and keeps only
        // those on the requested stream.
        for (const d3d9::D3DVERTEXELEMENT9* e = pkElements; e->Stream != 0xFF; e++)
        {
            if (e->Stream != uiStream)
                continue;
            uint8_t* p = kOut.data() + i * uiStride + e->Offset;
            float af[4] = {0, 0, 0, 0};
            // Most sources are three floats; texture coordinates and any FLOAT2 element write two.
            uint32_t uiFloats = 3;
            switch (e->Usage)
            {
            case d3d9::D3DDECLUSAGE_POSITION: std::memcpy(af, &pkData->GetVertices()[v], 12); break;
            case d3d9::D3DDECLUSAGE_NORMAL: std::memcpy(af, &pkData->GetNormals()[v], 12); break;
            case d3d9::D3DDECLUSAGE_BINORMAL:
                // Binormals and tangents sit in the normal array after the normals, at n + v and
                // 2n + v, the layout FillArrays builds.
                std::memcpy(af, &pkData->GetNormals()[n + v], 12);
                break;
            case d3d9::D3DDECLUSAGE_TANGENT:
                std::memcpy(af, &pkData->GetNormals()[2 * n + v], 12);
                break;
            case d3d9::D3DDECLUSAGE_TEXCOORD:
                std::memcpy(af, &pkData->GetTextureSet(e->UsageIndex)[v], 8);
                uiFloats = 2;
                break;
            case d3d9::D3DDECLUSAGE_BLENDWEIGHT:
                // Three of the vertex's weights (a fourth is implied).
                for (uint32_t b = 0; b < 3 && b < pkPart->m_usBonesPerVertex; b++)
                    af[b] = pkPart->m_pfWeights[i * pkPart->m_usBonesPerVertex + b];
                break;
            // Blend weights and indices are read by partition vertex i, not by the mapped data
            // vertex v. Indices fill four bytes, with unused slots left at 0.
            case d3d9::D3DDECLUSAGE_BLENDINDICES:
            {
                uint8_t auc[4] = {0, 0, 0, 0};
                for (uint32_t b = 0; b < pkPart->m_usBonesPerVertex; b++)
                    auc[b] = pkPart->m_pucBonePalette[i * pkPart->m_usBonesPerVertex + b];
                std::memcpy(p, auc, 4);
                // These cases write their own bytes, so they skip the float copy at the end of the
                // loop.
                continue;
            }
            case d3d9::D3DDECLUSAGE_COLOR:
            {
                uint32_t uiWord = ReferenceColor(pkData->GetColors()[v]);
                std::memcpy(p, &uiWord, 4);
                continue;
            }
            }
            if (e->Type == d3d9::D3DDECLTYPE_FLOAT2)
                uiFloats = 2;
            std::memcpy(p, af, 4 * uiFloats);
        }
    }
    return kOut;
}

// Data with every array; values distinct per vertex. Binormals and tangents
// follow the normals when bNBT.
void FillArrays(uint16_t usVertices, bool bNBT, NiPoint3*& pkVerts, NiPoint3*& pkNorms,
                NiColorA*& pkColors, NiPoint2*& pkTex)
{
    pkVerts = new NiPoint3[usVertices];
    // With bNBT, normals, binormals and tangents form three blocks of usVertices each, with block
    // b starting at b * usVertices.
    pkNorms = new NiPoint3[usVertices * (bNBT ? 3 : 1)];
    pkColors = new NiColorA[usVertices];
    pkTex = new NiPoint2[usVertices * 2];
    for (uint16_t i = 0; i < usVertices; i++)
    {
        pkVerts[i] = NiPoint3(i * 1.5f, 2.0f - i, 0.25f * i);
        for (uint32_t b = 0; b < (bNBT ? 3u : 1u); b++)
            pkNorms[b * usVertices + i] = NiPoint3(b + 0.5f, i * 0.125f, -1.0f * b);
        // Alpha alternates between 0.25 and 1.0 so colour packing is checked with both values.
        pkColors[i] = NiColorA(i / 10.0f, 1.0f - i / 10.0f, 0.5f, i % 2 ? 1.0f : 0.25f);
        pkTex[i] = NiPoint2(i * 0.5f, 1.0f);
        // The second texture set starts at index usVertices.
        pkTex[usVertices + i] = NiPoint2(-1.0f, i * 2.0f);
    }
}

} // namespace

TEST_F(DeclarationTest, PackedStreamsAndIndicesMatchAReferencePacker)
{
    // Lists and strips with normals, colours and two texture sets, with and
    // without binormals and tangents; positions alone.
    for (int iCase = 0; iCase < 4; iCase++)
    {
        const uint16_t usVertices = 10;
        NiPoint3 *pkVerts, *pkNorms;
        NiColorA* pkColors;
        NiPoint2* pkTex;
        // Case 0 is a triangle list with normals, colours and two texture sets. Case 1 adds
        // binormals and tangents, case 2 uses strips, and case 3 has positions only.
        bool bNBT = iCase == 1;
        FillArrays(usVertices, bNBT, pkVerts, pkNorms, pkColors, pkTex);
        NiPointer<NiGeometry> spGeom;
        std::vector<uint16_t> kIndices;
        if (iCase == 3)
        {
            // Case 3 keeps only the positions, so the other arrays FillArrays made are freed here.
            delete[] pkNorms;
            delete[] pkColors;
            delete[] pkTex;
            uint16_t* pus = (uint16_t*)NiAlloc(6 * 2);
            kIndices = {0, 1, 2, 2, 1, 9};
            std::memcpy(pus, kIndices.data(), 12);
            spGeom = new NiTriShape(
                new NiTriShapeData(usVertices, pkVerts, nullptr, nullptr, nullptr, 0, 0, 2, pus));
        }
        else if (iCase == 2)
        {
            // Two strips of 5 and 4 indices, 9 in all, give (5 − 2) + (4 − 2) = 5 triangles.
            uint16_t* pusLengths = (uint16_t*)NiAlloc(4);
            pusLengths[0] = 5;
            pusLengths[1] = 4;
            uint16_t* pusLists = (uint16_t*)NiAlloc(9 * 2);
            kIndices = {0, 1, 2, 3, 4, 5, 6, 7, 8};
            std::memcpy(pusLists, kIndices.data(), 18);
            spGeom = new NiTriStrips(new NiTriStripsData(usVertices, pkVerts, pkNorms, pkColors,
                                                         pkTex, 2, 0, 5, 2, pusLengths, pusLists));
        }
        else
        {
            uint16_t* pus = (uint16_t*)NiAlloc(9 * 2);
            // Three triangles. Vertex 6 is never indexed, yet all 10 vertices are compared below,
            // so it must still be packed.
            kIndices = {0, 1, 2, 3, 4, 5, 7, 8, 9};
            std::memcpy(pus, kIndices.data(), 18);
            spGeom = new NiTriShape(new NiTriShapeData(usVertices, pkVerts, pkNorms, pkColors,
                                                       pkTex, 2, bNBT ? 0x1000 : 0, 3, pus));
        }
        NiPointer<InputsMaterial> spMaterial = new InputsMaterial("PackDefaults");
        spMaterial->m_bDefaultInputs = true;
        spGeom->ApplyAndSetActiveMaterial(spMaterial);

        // No partition is passed, so the whole data is packed. The record must use the geometry's
        // own declaration, one stream and no FVF.
        NiDX9GeometryStreamData* pkRecord = m_spRenderer->PackGeometryForDraw(spGeom, nullptr);
        ASSERT_NE(pkRecord, nullptr) << iCase;
        auto* pkDecl = static_cast<NiDX9ShaderDeclaration*>(spGeom->GetShaderDeclaration());
        ASSERT_NE(pkDecl, nullptr);
        ASSERT_EQ(pkRecord->GetStreamCount(), 1u);
        EXPECT_EQ(pkRecord->GetVertexDeclaration(), pkDecl->GetD3DDeclaration());
        EXPECT_EQ(pkRecord->GetFVF(), 0u);
        uint32_t uiStride = pkDecl->GetVertexStride(0);
        EXPECT_EQ(pkRecord->GetStride(0), uiStride);
        // The expected bytes come from the reference packer, driven by the declaration's own
        // elements. Layout and values are thus checked apart from the engine's packing code.
        EXPECT_EQ(
            ReadBlock(pkRecord->GetStream(0), uiStride * usVertices),
            ReferenceStream(pkDecl->GetElements(), 0, uiStride, spGeom->GetModelData(), nullptr))
            << iCase;
        ASSERT_NE(pkRecord->GetIndexBuffer(), nullptr);
        EXPECT_EQ(ReadIndices(pkRecord->GetIndexBuffer(), (uint32_t)kIndices.size()), kIndices);
        EXPECT_EQ(pkRecord->GetPrimitiveType(),
                  (uint32_t)(iCase == 2 ? d3d9::D3DPT_TRIANGLESTRIP : d3d9::D3DPT_TRIANGLELIST));
        if (bNBT)
        {
            // Register 13 is the default tangent input.
            EXPECT_TRUE(pkRecord->HasComponent(13));
            EXPECT_EQ(pkDecl->GetElementCount(), 8u) << "pos, normal, colour, 2 uv, bin, tan, end";
        }
        // Packed static data is not packed again while drawing.
        spGeom->GetModelData()->SetConsistency(NiGeometryData::STATIC);
        // Counters are reset just before, so only the repeated call is counted.
        d3d9::test::ResetCounters(Device());
        EXPECT_EQ(m_spRenderer->PackGeometryForDraw(spGeom, nullptr), pkRecord);
        EXPECT_EQ(d3d9::test::Calls(Device(), d3d9::test::Call::CreateVertexBuffer), 0u);
    }
}

TEST_F(DeclarationTest, SkinPartitionsPackWeightsAndIndicesThroughTheirMaps)
{
    const uint16_t usVertices = 6;
    NiPoint3 *pkVerts, *pkNorms;
    NiColorA* pkColors;
    NiPoint2* pkTex;
    FillArrays(usVertices, false, pkVerts, pkNorms, pkColors, pkTex);
    NiPointer<NiTriShape> spShape = new NiTriShape(
        new NiTriShapeData(usVertices, pkVerts, pkNorms, pkColors, pkTex, 2, 0, 0, nullptr));
    NiSkinPartitionPtr spPartition = new NiSkinPartition;
    auto* pkParts = new NiSkinPartition::Partition[1];
    NiSkinPartition::Partition& kPart = pkParts[0];
    // The partition covers 4 of the 6 vertices through the map {5, 0, 3, 2}. Each vertex has four
    // bone slots with weights 0.25 and palette entries i % 3, all below the 3 bones.
    kPart.m_usVertices = 4;
    kPart.m_usBones = 3;
    kPart.m_usBonesPerVertex = 4;
    kPart.m_usTriangles = 2;
    kPart.m_pusVertexMap = (uint16_t*)NiAlloc(4 * 2);
    const uint16_t ausMap[4] = {5, 0, 3, 2};
    std::memcpy(kPart.m_pusVertexMap, ausMap, 8);
    kPart.m_pfWeights = (float*)NiAlloc(16 * 4);
    for (int i = 0; i < 16; i++)
        kPart.m_pfWeights[i] = 0.25f;
    kPart.m_pucBonePalette = (uint8_t*)NiAlloc(16);
    for (int i = 0; i < 16; i++)
        kPart.m_pucBonePalette[i] = (uint8_t)(i % 3);
    kPart.m_pusBones = (uint16_t*)NiAlloc(6);
    // Two triangles in partition-local numbering (0–3). They must come back from the index buffer
    // unchanged.
    kPart.m_pusTriList = (uint16_t*)NiAlloc(12);
    const uint16_t ausTris[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(kPart.m_pusTriList, ausTris, 12);
    spPartition->SetPartitions(pkParts, 1);
    NiPointer<NiSkinInstance> spSkin = new NiSkinInstance;
    spSkin->SetSkinPartition(spPartition);
    spShape->SetSkinInstance(spSkin);
    NiPointer<InputsMaterial> spMaterial = new InputsMaterial("SkinDefaults");
    spMaterial->m_bDefaultInputs = true;
    spShape->ApplyAndSetActiveMaterial(spMaterial);

    NiDX9GeometryStreamData* pkRecord = m_spRenderer->PackGeometryForDraw(spShape, &kPart);
    ASSERT_NE(pkRecord, nullptr);
    EXPECT_EQ(kPart.m_pkRendererData, pkRecord);
    auto* pkDecl = static_cast<NiDX9ShaderDeclaration*>(spShape->GetShaderDeclaration());
    uint32_t uiStride = pkDecl->GetVertexStride(0);
    // Three weight floats are packed, not four, giving 12 + 12 + 4 + 12 + 4 + 16 = 60 bytes.
    EXPECT_EQ(uiStride, 12u + 12u + 4u + 12u + 4u + 16u)
        << "pos, weights, indices, normal, colour, 2 uv";
    EXPECT_EQ(ReadBlock(pkRecord->GetStream(0), uiStride * 4),
              ReferenceStream(pkDecl->GetElements(), 0, uiStride, spShape->GetModelData(), &kPart));
    EXPECT_EQ(ReadIndices(pkRecord->GetIndexBuffer(), 6),
              std::vector<uint16_t>(ausTris, ausTris + 6));

    // A partition naming a bone outside its palette is not packed.
    kPart.m_pucBonePalette[5] = 7;
    // The log is cleared so Contains sees only this attempt's message.
    m_kLog.Lines().clear();
    // VOLATILE data and released partition records make the next call pack again instead of
    // returning the stored record. Palette entry 7 falls outside the 3 bones, so that pack is
    // refused.
    spShape->GetModelData()->SetConsistency(NiGeometryData::VOLATILE);
    NiDX9ReleasePartitionRecords(spPartition);
    EXPECT_EQ(m_spRenderer->PackGeometryForDraw(spShape, &kPart), nullptr);
    EXPECT_TRUE(m_kLog.Contains("outside the palette"));
}

TEST_F(DeclarationTest, LongStreamsPackInTilesAndPartialRepacksKeepTheRest)
{
    // More vertices than one tile of the packing, read through a reversed
    // map, with colours (converted) beside plain copies; and the same
    // without colours, where plain copies fill every byte.
    for (bool bColors : {true, false})
    {
        const uint16_t usVertices = 300;
        NiPoint3 *pkVerts, *pkNorms;
        NiColorA* pkColors;
        NiPoint2* pkTex;
        FillArrays(usVertices, false, pkVerts, pkNorms, pkColors, pkTex);
        if (!bColors)
        {
            delete[] pkColors;
            pkColors = nullptr;
        }
        NiPointer<NiTriShape> spShape = new NiTriShape(
            new NiTriShapeData(usVertices, pkVerts, pkNorms, pkColors, pkTex, 2, 0, 0, nullptr));
        NiSkinPartitionPtr spPartition = new NiSkinPartition;
        auto* pkParts = new NiSkinPartition::Partition[1];
        NiSkinPartition::Partition& kPart = pkParts[0];
        // There are 290 partition vertices, mapped in reverse: vertex i reads data vertex 299 − i,
        // so data vertices 0–9 go unused.
        kPart.m_usVertices = usVertices - 10;
        kPart.m_usBones = 2;
        kPart.m_usBonesPerVertex = 2;
        kPart.m_pusVertexMap = (uint16_t*)NiAlloc(kPart.m_usVertices * 2);
        kPart.m_pfWeights = (float*)NiAlloc(kPart.m_usVertices * 2 * 4);
        kPart.m_pucBonePalette = (uint8_t*)NiAlloc(kPart.m_usVertices * 2);
        for (uint16_t i = 0; i < kPart.m_usVertices; i++)
        {
            kPart.m_pusVertexMap[i] = uint16_t(usVertices - 1 - i);
            // Weights are i/300 and 1 − i/300, and the palette alternates between 0,1 and 1,0,
            // both within the 2 bones.
            kPart.m_pfWeights[2 * i] = i / 300.0f;
            kPart.m_pfWeights[2 * i + 1] = 1.0f - i / 300.0f;
            kPart.m_pucBonePalette[2 * i] = uint8_t(i % 2);
            kPart.m_pucBonePalette[2 * i + 1] = uint8_t(1 - i % 2);
        }
        kPart.m_pusBones = (uint16_t*)NiAlloc(4);
        spPartition->SetPartitions(pkParts, 1);
        NiPointer<NiSkinInstance> spSkin = new NiSkinInstance;
        spSkin->SetSkinPartition(spPartition);
        spShape->SetSkinInstance(spSkin);
        NiPointer<InputsMaterial> spMaterial = new InputsMaterial("TileDefaults");
        spMaterial->m_bDefaultInputs = true;
        spShape->ApplyAndSetActiveMaterial(spMaterial);

        NiDX9GeometryStreamData* pkRecord = m_spRenderer->PackGeometryForDraw(spShape, &kPart);
        ASSERT_NE(pkRecord, nullptr) << bColors;
        auto* pkDecl = static_cast<NiDX9ShaderDeclaration*>(spShape->GetShaderDeclaration());
        const uint32_t uiStride = pkDecl->GetVertexStride(0);
        const uint32_t uiBytes = uiStride * kPart.m_usVertices;
        const std::vector<uint8_t> kFirst = ReadBlock(pkRecord->GetStream(0), uiBytes);
        EXPECT_EQ(kFirst, ReferenceStream(pkDecl->GetElements(), 0, uiStride,
                                          spShape->GetModelData(), &kPart))
            << bColors;

        // Positions and normals change; only positions are repacked: the
        // normals in the buffer stay those packed before.
        for (uint16_t i = 0; i < usVertices; i++)
        {
            pkVerts[i].x += 100.0f;
            pkNorms[i] = NiPoint3(9.0f, 9.0f, 9.0f);
        }
        // Repacks into the existing stream block in place; a non-null result means success.
        ASSERT_NE(pkDecl->PackUntransformedVB(spShape->GetModelData(), nullptr, &kPart, 0x1,
                                              pkRecord->GetStream(0), 0, nullptr),
                  nullptr);
        // kWant is the first pack with each vertex's first 12 bytes replaced by its moved
        // position, read through the map. Element 0 is checked below to be POSITION, so every
        // other byte, including the stale normals, must survive.
        std::vector<uint8_t> kWant = kFirst;
        for (uint16_t i = 0; i < kPart.m_usVertices; i++)
            std::memcpy(&kWant[i * uiStride], &pkVerts[kPart.m_pusVertexMap[i]], 12);
        EXPECT_EQ(pkDecl->GetElements()[0].Usage, d3d9::D3DDECLUSAGE_POSITION);
        EXPECT_EQ(ReadBlock(pkRecord->GetStream(0), uiBytes), kWant) << bColors;
    }
}

TEST_F(DeclarationTest, PrecacheQueuesPacksAtFrameStartAndStaticDataDropsWhatItDoesNotKeep)
{
    auto MakeShape = [](uint16_t usVertices)
    {
        NiPoint3 *pkVerts, *pkNorms;
        NiColorA* pkColors;
        NiPoint2* pkTex;
        FillArrays(usVertices, false, pkVerts, pkNorms, pkColors, pkTex);
        // One triangle over vertices 0, 1 and 2.
        uint16_t* pus = (uint16_t*)NiAlloc(6);
        pus[0] = 0;
        pus[1] = 1;
        pus[2] = 2;
        return NiPointer<NiTriShape>(new NiTriShape(
            new NiTriShapeData(usVertices, pkVerts, pkNorms, pkColors, pkTex, 2, 0, 1, pus)));
    };
    NiPointer<InputsMaterial> spMaterial = new InputsMaterial("PrecacheDefaults");
    spMaterial->m_bDefaultInputs = true;

    NiPointer<NiTriShape> spStatic = MakeShape(8);
    spStatic->ApplyAndSetActiveMaterial(spMaterial);
    NiGeometryData* pkData = spStatic->GetModelData();
    // STATIC with keep flags 0: once packed, the data drops its arrays.
    pkData->SetConsistency(NiGeometryData::STATIC);
    pkData->SetKeepFlags(0);
    ASSERT_TRUE(m_spRenderer->PrecacheGeometry(spStatic, 30, 4));
    EXPECT_EQ(m_spRenderer->GetPrecacheQueueLength(), 1u);
    auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
    ASSERT_NE(pkRecord, nullptr);
    EXPECT_TRUE(pkRecord->AllStreamsValid()) << "ranges are allocated when queued";
    auto* pkDecl = static_cast<NiDX9ShaderDeclaration*>(spStatic->GetShaderDeclaration());
    ASSERT_NE(pkDecl, nullptr);
    uint32_t uiStride = pkDecl->GetVertexStride(0);
    // The expected bytes are computed now, while the arrays still exist; after the frame they are
    // gone.
    std::vector<uint8_t> kExpected =
        ReferenceStream(pkDecl->GetElements(), 0, uiStride, pkData, nullptr);

    // A volatile object is packed when drawn; nothing is queued.
    NiPointer<NiTriShape> spVolatile = MakeShape(4);
    spVolatile->ApplyAndSetActiveMaterial(spMaterial);
    spVolatile->GetModelData()->SetConsistency(NiGeometryData::VOLATILE);
    // This returns true though nothing is queued, so the queue length stays 1.
    EXPECT_TRUE(m_spRenderer->PrecacheGeometry(spVolatile, 30, 4));
    // Purging queued data takes its records out of the queue.
    NiPointer<NiTriShape> spGone = MakeShape(5);
    spGone->ApplyAndSetActiveMaterial(spMaterial);
    EXPECT_TRUE(m_spRenderer->PrecacheGeometry(spGone, 30, 4));
    EXPECT_EQ(m_spRenderer->GetPrecacheQueueLength(), 2u);
    // Dropping the only pointer the test holds takes the shape's record out of the queue, from 2
    // to 1.
    spGone = nullptr;
    EXPECT_EQ(m_spRenderer->GetPrecacheQueueLength(), 1u);

    // The frame processes the queue. Afterwards it is empty and the static shape's buffers hold
    // the reference bytes.
    m_spRenderer->BeginFrame();
    m_spRenderer->EndFrame();
    EXPECT_EQ(m_spRenderer->GetPrecacheQueueLength(), 0u);
    EXPECT_EQ(ReadBlock(pkRecord->GetStream(0), uiStride * 8), kExpected);
    EXPECT_EQ(ReadIndices(pkRecord->GetIndexBuffer(), 3), (std::vector<uint16_t>{0, 1, 2}));
    // Keep flags 0: the arrays are gone; the packed data still answers.
    EXPECT_EQ(pkData->GetVertices(), nullptr);
    EXPECT_EQ(pkData->GetNormals(), nullptr);
    EXPECT_EQ(pkData->GetColors(), nullptr);
    EXPECT_EQ(pkData->GetTextures(), nullptr);
    EXPECT_EQ(static_cast<NiTriShapeData*>(pkData)->GetTriList(), nullptr);
    // ContainsVertexData still reports normals after the normal array itself is gone.
    EXPECT_TRUE(pkData->ContainsVertexData(NiGeometryData::SEMANTIC_NORMAL));

    // Already packed: nothing queued, true.
    EXPECT_TRUE(m_spRenderer->PrecacheGeometry(spStatic, 30, 4));
    EXPECT_EQ(m_spRenderer->GetPrecacheQueueLength(), 0u);

    // No shader: refused with the message.
    NiPointer<InputsMaterial> spRefusing = new InputsMaterial("PrecacheRefusing");
    spRefusing->m_bRefuse = true;
    NiPointer<NiTriShape> spNoShader = MakeShape(3);
    spNoShader->SetName("Nameless");
    spNoShader->ApplyAndSetActiveMaterial(spRefusing);
    // The refusal and its message are checked only when the renderer has no default material.
    if (!m_spRenderer->GetDefaultMaterial())
    {
        EXPECT_FALSE(m_spRenderer->PrecacheGeometry(spNoShader, 30, 4));
        EXPECT_TRUE(m_kLog.Contains("PrecacheGeometry> No shader found for object Nameless!"));
    }
}
