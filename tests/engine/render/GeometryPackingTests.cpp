// The fixed-function vertex packer and the index buffer manager: layouts,
// the bytes that reach the device's buffers against a packer written here,
// skin weights, the staging lock, and the index patterns of points and
// lines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "engine/render/NiDX9IndexBufferManager.h"
#include "engine/render/NiDX9VertexBufferPacker.h"
#include "tests/engine/render/RendererFixture.h"

using namespace vytest;

namespace
{

// Each test gets a renderer, a geometry manager and a vertex packer; the packer is reference
// counted, so SetUp takes a reference and TearDown gives it back.
class PackingTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_NE(Make(), nullptr);
        m_pkManager = new NiDX9GeometryGroupManager(Device(), true);
        m_pkPacker = new NiDX9VertexBufferPacker(Device());
        // The reference keeps the packer alive for the test and is released in TearDown.
        m_pkPacker->IncRefCount();
    }
    void TearDown() override
    {
        // The geometry goes first, while the manager that holds its records still exists.
        m_kData.clear();
        delete m_pkManager;
        m_pkPacker->DecRefCount();
        RendererTest::TearDown();
    }

    // usVertices vertices with the arrays asked for; values follow the
    // vertex index so that every byte is distinct.
    NiTriShapeData* MakeData(uint16_t usVertices, bool bNormals, bool bColors, uint8_t ucSets)
    {
        NiPoint3* pkVerts = new NiPoint3[usVertices];
        NiPoint3* pkNorms = bNormals ? new NiPoint3[usVertices] : nullptr;
        NiColorA* pkColors = bColors ? new NiColorA[usVertices] : nullptr;
        // Texture coordinates are stored set after set: set s of vertex i sits at s × usVertices +
        // i.
        NiPoint2* pkTex = ucSets ? new NiPoint2[usVertices * ucSets] : nullptr;
        for (uint16_t i = 0; i < usVertices; i++)
        {
            // Vertex 2 is (2.25, −4, 3.5); x alone identifies the vertex.
            pkVerts[i] = NiPoint3(i + 0.25f, -2.0f * i, 3.5f);
            if (pkNorms)
                pkNorms[i] = NiPoint3(0.0f, i * 0.125f, 1.0f);
            if (pkColors)
                pkColors[i] = NiColorA(i / 4.0f, 0.5f, 1.0f - i / 8.0f, 1.0f);
            for (uint8_t s = 0; s < ucSets; s++)
                pkTex[s * usVertices + i] = NiPoint2(i * 0.5f + s, 1.0f - s);
        }
        NiTriShapeData* pkData = new NiTriShapeData(usVertices, pkVerts, pkNorms, pkColors, pkTex,
                                                    ucSets, 0, 0, nullptr);
        // m_kData holds a smart pointer to each shape until TearDown, so the raw pointer returned
        // stays valid for the test.
        m_kData.push_back(pkData);
        return pkData;
    }

    // The bytes of the stream's range in its device buffer.
    static std::vector<uint8_t> ReadBack(const NiDX9VBBlock* pkBlock, uint32_t uiBytes)
    {
        void* pv = nullptr;
        // The lock is read-only and covers just the stream's range, starting at the block's offset
        // in the shared buffer.
        EXPECT_EQ(pkBlock->m_pkVB->Lock(pkBlock->m_uiOffset, uiBytes, &pv, d3d9::D3DLOCK_READONLY),
                  d3d9::D3D_OK);
        std::vector<uint8_t> kBytes((uint8_t*)pv, (uint8_t*)pv + uiBytes);
        pkBlock->m_pkVB->Unlock();
        return kBytes;
    }

    // The manager owned by the fixture is deleted in TearDown after the shapes are dropped.
    NiDX9GeometryGroupManager* m_pkManager = nullptr;
    NiDX9VertexBufferPacker* m_pkPacker = nullptr;
    // Smart pointers that keep every shape from MakeData alive until TearDown.
    std::vector<NiGeometryDataPtr> m_kData;
};

// An independent packer: position, normal, colour (clamped, rounded to
// nearest), texture sets, in that order.
std::vector<uint8_t> ReferenceFixed(const NiGeometryData* pkData, uint32_t uiSets)
{
    // The reference writes each vertex in full before the next: position, then normal, colour and
    // texture sets.
    std::vector<uint8_t> kOut;
    auto Put = [&](const void* pv, size_t n)
    { kOut.insert(kOut.end(), (const uint8_t*)pv, (const uint8_t*)pv + n); };
    for (uint16_t i = 0; i < pkData->GetVertexCount(); i++)
    {
        Put(&pkData->GetVertices()[i], 12);
        if (pkData->GetNormals())
            Put(&pkData->GetNormals()[i], 12);
        if (pkData->GetColors())
        {
            const NiColorA& c = pkData->GetColors()[i];
            auto q = [](float f)
            {
                // Clamping before scaling keeps 1.5 at 255; 0.5 × 255 = 127.5 rounds to the even
                // 128, 0x80, under the default rounding mode.
                f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
                return (uint32_t)std::lrint(f * 255.0f);
            };
            // Alpha takes the top byte, then red, green, blue: opaque orange is 0xFFFF8000.
            uint32_t uiWord = q(c.a) << 24 | q(c.r) << 16 | q(c.g) << 8 | q(c.b);
            Put(&uiWord, 4);
        }
        for (uint32_t s = 0; s < uiSets; s++)
        {
            const NiPoint2* pkSet = pkData->GetTextureSet((uint16_t)s);
            // Sets the shape lacks are written as zero pairs, matching the set the packer reserves
            // when a shape has none.
            float af[2] = {pkSet ? pkSet[i].x : 0.0f, pkSet ? pkSet[i].y : 0.0f};
            Put(af, 8);
        }
    }
    return kOut;
}

} // namespace

TEST_F(PackingTest, FixedLayouts)
{
    struct Case
    {
        bool bNormals, bColors;
        uint8_t ucSets;
        bool bBones;
        uint32_t uiFVF, uiStride;
    } akCases[] = {
        {false, false, 0, false, d3d9::D3DFVF_XYZ | d3d9::D3DFVF_TEX1, 20}, // one set reserved
        {true, true, 2, false,
         d3d9::D3DFVF_XYZ | d3d9::D3DFVF_NORMAL | d3d9::D3DFVF_DIFFUSE | d3d9::D3DFVF_TEX2, 44},
        {true, false, 1, true, d3d9::D3DFVF_XYZB3 | d3d9::D3DFVF_NORMAL | d3d9::D3DFVF_TEX1, 44},
    };
    // Strides as traced: 12 + 8 = 20; 12 + 12 + 4 + 2 × 8 = 44; and for bones 12 + 3 × 4 weights +
    // 12 + 8 = 44.
    for (const Case& k : akCases)
    {
        NiTriShapeData* pkData = MakeData(3, k.bNormals, k.bColors, k.ucSets);
        NiSkinPartition::Partition kPart;
        // Four bones turn the position into XYZB3, a position plus three blend weights.
        kPart.m_usBones = k.bBones ? 4 : 0;
        NiDX9FixedLayout kLayout;
        NiDX9VertexBufferPacker::ComputeFixedLayout(pkData, k.bBones ? &kPart : nullptr, kLayout);
        EXPECT_EQ(kLayout.m_uiFVF, k.uiFVF);
        EXPECT_EQ(kLayout.m_uiStride, k.uiStride);
    }
    // Red 1 → 0xFF, green 0.5 → 0x80, blue 0 → 0x00, alpha 1 → 0xFF.
    EXPECT_EQ(NiDX9VertexBufferPacker::PackColor(NiColorA(1.0f, 0.5f, 0.0f, 1.0f)), 0xFFFF8000u);
    // Clamped before scaling: red 1.5 does not spill into alpha.
    EXPECT_EQ(NiDX9VertexBufferPacker::PackColor(NiColorA(1.5f, -1.0f, NAN, 0.5f)), 0x80FF0000u);
}

TEST_F(PackingTest, PackedBytesMatchAReferencePacker)
{
    const struct
    {
        bool bNormals, bColors;
        uint8_t ucSets;
    } akCases[] = {{false, false, 0}, {true, true, 2}, {true, false, 1}, {false, true, 3}};
    for (const auto& k : akCases)
    {
        NiTriShapeData* pkData = MakeData(7, k.bNormals, k.bColors, k.ucSets);
        ASSERT_TRUE(m_pkManager->AddGeometry(
            pkData, nullptr, m_pkManager->GetGroup(NiGeometryGroupManager::UNSHARED)));
        // With no block given, the packer places the stream itself and returns the new block.
        NiDX9VBBlock* pkBlock = m_pkPacker->PackVertices(pkData, nullptr, 0, nullptr, nullptr);
        ASSERT_NE(pkBlock, nullptr);
        auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
        // A shape with no texture sets is still packed with one, as the layout reserves.
        uint32_t uiSets = k.ucSets ? k.ucSets : 1;
        std::vector<uint8_t> kExpected = ReferenceFixed(pkData, uiSets);
        // Stride × 7 vertices must equal the reference's byte count, so the layouts agree before
        // the bytes are compared.
        EXPECT_EQ(pkRecord->GetStride(0) * 7, kExpected.size());
        EXPECT_EQ(ReadBack(pkBlock, (uint32_t)kExpected.size()), kExpected);

        // A second pack of changed colours alone reuses the buffer.
        if (pkData->GetColors())
        {
            pkData->GetColors()[3] = NiColorA(1.0f, 0.5f, 0.0f, 1.0f);
            pkData->GetVertices()[3] = NiPoint3(99.0f, 99.0f, 99.0f); // not marked: kept
            EXPECT_EQ(m_pkPacker->PackVertices(
                          pkData, nullptr, NiDX9VertexBufferPacker::DIRTY_COLORS, pkBlock, nullptr),
                      pkBlock);
            std::vector<uint8_t> kBytes = ReadBack(pkBlock, (uint32_t)kExpected.size());
            // The colour follows the position (12 bytes) and, if present, the normal (12 more):
            // with stride 44, vertex 3's colour starts at 132 + 24 = 156.
            uint32_t uiColorAt = 3 * pkRecord->GetStride(0) + (k.bNormals ? 24 : 12);
            uint32_t uiWord;
            std::memcpy(&uiWord, &kBytes[uiColorAt], 4);
            EXPECT_EQ(uiWord, 0xFFFF8000u);
            float fX;
            std::memcpy(&fX, &kBytes[3 * pkRecord->GetStride(0)], 4);
            // 3.25 is vertex 3's original x, so the 99 written to positions never reached the
            // buffer.
            EXPECT_EQ(fX, 3.25f);
        }
    }
}

TEST_F(PackingTest, SkinPartitionsWriteWeightsAndRefuseBadMaps)
{
    NiTriShapeData* pkData = MakeData(4, true, false, 1);
    NiSkinPartition::Partition kPart;
    // Partition vertex 0 reads data vertex 3 and vertex 1 reads data vertex 1; the weights sum to
    // 0.9 for vertex 0 and 1.0 for vertex 1.
    uint16_t ausMap[2] = {3, 1};
    float afWeights[4] = {0.5f, 0.4f, 0.25f, 0.75f};
    uint16_t ausBones[2] = {0, 1};
    kPart.m_usVertices = 2;
    kPart.m_usBones = 2;
    kPart.m_usBonesPerVertex = 2;
    kPart.m_pusVertexMap = ausMap;
    kPart.m_pfWeights = afWeights;
    kPart.m_pusBones = ausBones;
    // Room for two vertices of the 44-byte skinned layout; the 0xCD fill shows any byte left
    // unwritten.
    uint8_t aucDest[2 * 44] = {};
    std::memset(aucDest, 0xCD, sizeof(aucDest));
    NiDX9VBBlock kGiven;
    // A block given by the caller is returned as it is.
    EXPECT_EQ(m_pkPacker->PackSkinPartition(pkData, &kPart, 0xFFF, &kGiven, aucDest), &kGiven);
    EXPECT_TRUE(m_kLog.Contains("ILLEGAL WEIGHTS! Vertex    0 - Weight Sum  0.90000  ( 0.10000)"));
    // Vertex 1's weights sum to exactly 1, so only vertex 0 is logged.
    EXPECT_FALSE(m_kLog.Contains("Vertex    1"));
    float afOut[3];
    // The weights start at byte 12, right after the position.
    std::memcpy(afOut, aucDest + 12, 12);
    EXPECT_EQ(afOut[0], 0.5f) << "two bones: only the first weight";
    EXPECT_EQ(afOut[1], 0.0f);
    EXPECT_EQ(afOut[2], 0.0f);
    NiPoint3 kPos;
    std::memcpy(&kPos, aucDest, 12);
    EXPECT_EQ(kPos, pkData->GetVertices()[3]) << "read through the vertex map";

    // A map naming a vertex the data does not have is refused, once logged.
    ausMap[1] = 4;
    // Clearing the log makes the next check see only this call's message.
    m_kLog.Lines().clear();
    EXPECT_EQ(m_pkPacker->PackSkinPartition(pkData, &kPart, 0xFFF, nullptr, aucDest), nullptr);
    EXPECT_TRUE(m_kLog.Contains("outside the data"));
    // A palette naming a bone outside the partition is refused too.
    ausMap[1] = 1;
    // Entry 2 names a bone but the partition has only 2 bones, 0 and 1.
    uint8_t aucPalette[4] = {0, 1, 2, 0};
    kPart.m_pucBonePalette = aucPalette;
    EXPECT_EQ(m_pkPacker->PackSkinPartition(pkData, &kPart, 0xFFF, nullptr, aucDest), nullptr);
    kPart.m_pucBonePalette = nullptr;
    // kPart is left holding no pointers to the local arrays when it goes out of scope.
    kPart.m_pusVertexMap = nullptr;
    kPart.m_pfWeights = nullptr;
    kPart.m_pusBones = nullptr;
}

TEST_F(PackingTest, StagingReadsBackOnlyWithoutDiscardOrNoOverwrite)
{
    // Each buffer is 64 dynamic, write-only, default-pool bytes, all set to one fill byte.
    auto MakeVB = [&](uint8_t ucFill)
    {
        d3d9::IDirect3DVertexBuffer9* pkVB = nullptr;
        Device()->CreateVertexBuffer(64, d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY, 0,
                                     d3d9::D3DPOOL_DEFAULT, &pkVB, nullptr);
        void* pv = nullptr;
        pkVB->Lock(0, 64, &pv, 0);
        std::memset(pv, ucFill, 64);
        pkVB->Unlock();
        return pkVB;
    };
    d3d9::IDirect3DVertexBuffer9* pkA = MakeVB(0xAA);
    d3d9::IDirect3DVertexBuffer9* pkB = MakeVB(0xBB);
    // A lock with no flags reads the buffer back: A's 0xAA bytes appear.
    uint8_t* puc = m_pkPacker->LockVertexBuffer(pkA, 0, 64, 0);
    ASSERT_NE(puc, nullptr);
    EXPECT_EQ(puc[10], 0xAA);
    EXPECT_TRUE(m_pkPacker->IsLocked());
    EXPECT_TRUE(m_pkPacker->UnlockVertexBuffer(pkA));
    puc = m_pkPacker->LockVertexBuffer(pkB, 0, 64, d3d9::D3DLOCK_DISCARD);
    ASSERT_NE(puc, nullptr);
    // B holds 0xBB, so seeing 0xAA shows the discard lock handed out the staging bytes left by A.
    EXPECT_EQ(puc[10], 0xAA) << "the old contents are not read back";
    puc[10] = 0x11;
    EXPECT_TRUE(m_pkPacker->UnlockVertexBuffer(pkB));
    // A lock the buffer refuses takes no lock.
    EXPECT_EQ(m_pkPacker->LockVertexBuffer(pkB, 60, 16, 0), nullptr);
    EXPECT_FALSE(m_pkPacker->IsLocked());
    pkA->Release();
    pkB->Release();
}

TEST_F(PackingTest, IndexPatternsAndBufferReuse)
{
    NiDX9IndexBufferManager* pkIB = new NiDX9IndexBufferManager(Device());
    pkIB->IncRefCount();
    // Indices are 16 bits, 2 bytes each.
    auto Read = [](d3d9::IDirect3DIndexBuffer9* pk, uint32_t uiCount)
    {
        void* pv = nullptr;
        pk->Lock(0, uiCount * 2, &pv, d3d9::D3DLOCK_READONLY);
        std::vector<uint16_t> k((uint16_t*)pv, (uint16_t*)pv + uiCount);
        pk->Unlock();
        return k;
    };
    d3d9::IDirect3DIndexBuffer9* pkPoints = pkIB->ResizeTempPointConnectivity(
        2, false, d3d9::D3DUSAGE_WRITEONLY, d3d9::D3DPOOL_MANAGED);
    ASSERT_NE(pkPoints, nullptr);
    // Each point becomes four vertices and two triangles, (0,1,2) and (0,2,3); point 1 starts at
    // vertex 4.
    EXPECT_EQ(Read(pkPoints, 12), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    // One point needs 6 indices, fewer than the 12 in place, so the buffer is kept.
    EXPECT_EQ(pkIB->ResizeTempPointConnectivity(1, false, d3d9::D3DUSAGE_WRITEONLY,
                                                d3d9::D3DPOOL_MANAGED),
              pkPoints)
        << "a buffer that fits is kept";
    // Zero points give no buffer.
    EXPECT_EQ(pkIB->ResizeTempPointConnectivity(0, false, d3d9::D3DUSAGE_WRITEONLY,
                                                d3d9::D3DPOOL_MANAGED),
              nullptr);

    const uint8_t aucFlags[3] = {1, 0, 1};
    d3d9::IDirect3DIndexBuffer9* pkLines = pkIB->ResizeTempLineConnectivity(
        3, aucFlags, d3d9::D3DUSAGE_WRITEONLY, d3d9::D3DPOOL_MANAGED);
    ASSERT_NE(pkLines, nullptr);
    EXPECT_EQ(pkIB->GetLineIndexCount(), 4u);
    // Flag 1 at vertex 0 links 0 to 1, flag 0 at vertex 1 adds nothing, and flag 1 at vertex 2
    // links 2 back to 0: four indices.
    EXPECT_EQ(Read(pkLines, 4), (std::vector<uint16_t>{0, 1, 2, 0}));

    const uint16_t ausIndices[6] = {0, 1, 2, 2, 1, 3};
    uint32_t uiSize = 0;
    d3d9::IDirect3DIndexBuffer9* pkOwn = pkIB->PackBuffer(
        ausIndices, 6, 8, nullptr, uiSize, d3d9::D3DPOOL_MANAGED, d3d9::D3DUSAGE_WRITEONLY);
    ASSERT_NE(pkOwn, nullptr);
    // The size is taken from the room asked, 8 × 2 = 16 bytes, not from the six indices.
    EXPECT_EQ(uiSize, 16u);
    EXPECT_EQ(Read(pkOwn, 6), std::vector<uint16_t>(ausIndices, ausIndices + 6));
    // Three indices fit the existing buffer with the same pool and usage, so the same buffer is
    // returned.
    EXPECT_EQ(pkIB->PackBuffer(ausIndices, 3, 8, pkOwn, uiSize, d3d9::D3DPOOL_MANAGED,
                               d3d9::D3DUSAGE_WRITEONLY),
              pkOwn);
    // Another usage makes a new buffer.
    d3d9::IDirect3DIndexBuffer9* pkOther =
        pkIB->PackBuffer(ausIndices, 3, 8, pkOwn, uiSize, d3d9::D3DPOOL_MANAGED, 0);
    EXPECT_NE(pkOther, pkOwn);
    // More indices than room are refused, not written past the buffer.
    EXPECT_EQ(pkIB->PackBuffer(ausIndices, 6, 3, nullptr, uiSize, d3d9::D3DPOOL_MANAGED, 0),
              nullptr);
    // The test holds both buffers and gives each back, then drops its reference to the index
    // manager.
    pkOther->Release();
    pkOwn->Release();
    pkIB->DecRefCount();
}
