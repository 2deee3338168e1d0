// Geometry groups: shared chunks with their tightest-fit room list, the
// dynamic rings, the manager's groups, and the records that groups make and
// release.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "tests/engine/render/RendererFixture.h"

using namespace vytest;

namespace
{

// Each test gets a fresh renderer from Make() before its body runs; no test builds its own device.
class GeometryGroupTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // A null renderer is a fatal failure inside SetUp, and googletest then skips the test
        // body, so no test runs without a device.
        ASSERT_NE(Make(), nullptr);
    }
};

// A triangle shape of usVertices positions (no other arrays).
NiTriShapeData* MakePositions(uint16_t usVertices)
{
    // Vertex i sits at (i, 0, 0), so vertices are distinct and usVertices × 12 bytes of positions
    // result, e.g. 10 vertices give 120 bytes.
    NiPoint3* pkVerts = new NiPoint3[usVertices];
    for (uint16_t i = 0; i < usVertices; i++)
        pkVerts[i] = NiPoint3((float)i, 0.0f, 0.0f);
    // The null and zero arguments give a shape with positions only: no normals, colours or texture
    // sets.
    return new NiTriShapeData(usVertices, pkVerts, nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
}

uint32_t CountChunks(NiDX9VBChunkList& kList)
{
    return kList.GetChunkCount();
}

} // namespace

TEST_F(GeometryGroupTest, ChunksShareBuffersAndKeepTheRoomListTight)
{
    // The list is keyed by the plain XYZ vertex format, so every block it hands out is a
    // 12-byte-per-vertex stream in a shared buffer.
    NiDX9VBChunkList kList(Device(), d3d9::D3DFVF_XYZ, 0);
    // Two 1,000-byte streams share one 65,536-byte buffer at 0 and 1000.
    NiDX9VBBlock* pkA = kList.AllocateBlock(1000, false);
    NiDX9VBBlock* pkB = kList.AllocateBlock(1000, false);
    ASSERT_TRUE(pkA && pkB);
    EXPECT_EQ(pkA->m_pkVB, pkB->m_pkVB);
    EXPECT_EQ(pkA->m_uiOffset, 0u);
    EXPECT_EQ(pkB->m_uiOffset, 1000u);
    d3d9::D3DVERTEXBUFFER_DESC kDesc;
    pkA->m_pkVB->GetDesc(&kDesc);
    // The shared buffer has the chunk size of 65,536 bytes, not the 2,000 bytes asked so far, and
    // carries the list's vertex format.
    EXPECT_EQ(kDesc.Size, 65536u);
    EXPECT_EQ(kDesc.FVF, d3d9::D3DFVF_XYZ);

    // A stream larger than the chunk size gets a chunk of exactly its size.
    NiDX9VBBlock* pkBig = kList.AllocateBlock(70000, false);
    ASSERT_TRUE(pkBig);
    // 70,000 exceeds 65,536, so no rounding up to a multiple of the chunk size happens.
    EXPECT_EQ(pkBig->m_pkChunk->m_uiSize, 70000u);
    // Two chunks result: the shared 65,536-byte one holding both 1,000-byte blocks, and the
    // 70,000-byte one.
    EXPECT_EQ(CountChunks(kList), 2u);

    // Freeing the upper block lowers the mark to the end of the lower one.
    NiDX9VBChunk* pkChunk = pkA->m_pkChunk;
    // pkB ends at 2,000, the top of the used range, so freeing it pulls the mark back to pkA's end
    // at 1,000.
    kList.FreeBlock(pkB);
    EXPECT_EQ(pkChunk->m_uiHighWaterMark, 1000u);
    // Freeing the lower one first leaves the mark until the upper goes.
    pkB = kList.AllocateBlock(1000, false);
    EXPECT_EQ(pkB->m_uiOffset, 1000u);
    kList.FreeBlock(pkA);
    // pkA at 0 leaves a hole below pkB, so the mark stays at pkB's end while the free total
    // already counts the hole: 65,536 − 1,000 for pkB.
    EXPECT_EQ(pkChunk->m_uiHighWaterMark, 2000u);
    EXPECT_EQ(pkChunk->m_uiFreeTotal, 65536u - 1000u);
    kList.FreeBlock(pkB);
    // With both blocks gone the shared chunk holds nothing and is dropped, leaving only the
    // 70,000-byte chunk.
    EXPECT_EQ(CountChunks(kList), 1u) << "an empty chunk is released";
    kList.FreeBlock(pkBig);
    EXPECT_EQ(CountChunks(kList), 0u);

    // A chunk with 100 bytes left is not in the room list: a 50-byte request
    // makes a new chunk.
    NiDX9VBBlock* pkNearlyFull = kList.AllocateBlock(65436, false);
    ASSERT_TRUE(pkNearlyFull);
    EXPECT_EQ(kList.GetFirstRoom(), nullptr);
    NiDX9VBBlock* pkSmall = kList.AllocateBlock(50, false);
    ASSERT_TRUE(pkSmall);
    EXPECT_NE(pkSmall->m_pkChunk, pkNearlyFull->m_pkChunk);

    // The room list is ascending: a request takes the tightest chunk.
    NiDX9VBBlock* pkMid = kList.AllocateBlock(40000, true);
    ASSERT_TRUE(pkMid);
    // 20,000 fits both chunks; the ascending room list reaches the 25,536-byte chunk first, so the
    // tighter one wins.
    NiDX9VBBlock* pkFit = kList.AllocateBlock(20000, false);
    EXPECT_EQ(pkFit->m_pkChunk, pkMid->m_pkChunk) << "25,536 free beats 65,486 free";
    // Walks the whole room list pairwise; each chunk must have no more free end bytes than the one
    // after it.
    for (NiDX9VBChunk* pk = kList.GetFirstRoom(); pk && pk->m_pkRoomNext; pk = pk->m_pkRoomNext)
    {
        EXPECT_LE(pk->m_uiFreeAtEnd, pk->m_pkRoomNext->m_uiFreeAtEnd);
    }
}

TEST_F(GeometryGroupTest, DeclarationStreamsMakeChunksWithoutAVertexFormat)
{
    // A stride key (bit 31) is no vertex format: the buffer is made with
    // none, so the device accepts it.
    NiDX9VBChunkList kList(Device(), 36u | 0x80000000u, 0);
    // 360 bytes are ten vertices of the 36-byte stride in the key.
    NiDX9VBBlock* pkBlock = kList.AllocateBlock(360, false);
    ASSERT_NE(pkBlock, nullptr);
    d3d9::D3DVERTEXBUFFER_DESC kDesc;
    pkBlock->m_pkVB->GetDesc(&kDesc);
    // FVF 0 shows the stride key with bit 31 was not passed to the device as a vertex format.
    EXPECT_EQ(kDesc.FVF, 0u);
}

TEST_F(GeometryGroupTest, MixedGeometriesCreatedAndPurgedTwiceLeaveTheSameChunks)
{
    NiDX9GeometryGroupManager kManager(Device(), true);
    NiGeometryGroup* pkGroup = kManager.GetGroup(NiGeometryGroupManager::SHARED);
    // The cast reaches the shared group's chunk count, which the base group type does not offer.
    auto* pkShared = static_cast<NiDX9SharedGeometryGroup*>(pkGroup);

    // Run reports its peak chunk count through the reference; an ASSERT failing inside the lambda
    // returns from Run only, not from the test.
    auto Run = [&](uint32_t& ruiPeakChunks)
    {
        // The fixed seed gives both runs the same sizes and the same order of frees, which is what
        // lets their peaks be compared.
        std::mt19937 kRandom(7);
        std::vector<NiGeometryDataPtr> kData;
        for (int i = 0; i < 1000; i++)
        {
            // Sizes run from 1 to 3,000 vertices, 12 to 36,000 bytes, so many shapes share each
            // buffer and leave holes of many sizes.
            NiGeometryData* pkData = MakePositions((uint16_t)(1 + kRandom() % 3000));
            kData.push_back(pkData);
            ASSERT_TRUE(kManager.AddGeometry(pkData, nullptr, pkGroup));
            auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
            // The record has to describe one 12-byte XYZ stream before RecreateStream can place it
            // in a shared buffer.
            pkRecord->m_usVertices = pkData->GetVertexCount();
            pkRecord->SetFVF(d3d9::D3DFVF_XYZ);
            pkRecord->SetStreamCount(1);
            pkRecord->SetStride(0, 12);
            ASSERT_TRUE(pkRecord->RecreateStream(0));
            // A stream must begin on a whole vertex of its buffer: a block at byte 1,200 has base
            // vertex 100.
            EXPECT_EQ(pkRecord->m_uiBaseVertex * 12, pkRecord->GetStream(0)->m_uiOffset);
            // Free every third one at once, so holes come and go.
            if (i % 3 == 2)
            {
                // At i = 2 this frees element 1, at i = 5 element 4, so the middle one of each
                // three goes while its neighbours stay.
                EXPECT_TRUE(kManager.RemoveGeometry(kData[i - 1], nullptr));
            }
        }
        // The peak is read while a third of the shapes have already been freed but before the rest
        // go.
        ruiPeakChunks = pkShared->GetChunkCount();
        // A third of these were removed already; their second removal fails, and the result is
        // ignored.
        for (NiGeometryData* pkData : kData)
            kManager.RemoveGeometry(pkData, nullptr);
        EXPECT_EQ(pkShared->GetChunkCount(), 0u);
        EXPECT_TRUE(kManager.IsGroupEmpty(pkGroup));
    };
    uint32_t uiFirst = 0, uiSecond = 0;
    Run(uiFirst);
    Run(uiSecond);
    // More than ten chunks shows the workload really spanned many buffers.
    EXPECT_GT(uiFirst, 10u);
    // Equal peaks show the first run returned every chunk, so the second run rebuilt exactly the
    // same layout.
    EXPECT_EQ(uiFirst, uiSecond);
    // Releasing succeeds only because the group is empty again.
    EXPECT_TRUE(kManager.ReleaseGroup(pkGroup));
}

TEST_F(GeometryGroupTest, RingsOverwriteUntilFullAndDiscardWhenTheyWrapOrGrow)
{
    NiDX9DynamicVBRing kRing(Device(), d3d9::D3DFVF_XYZ);
    d3d9::IDirect3DVertexBuffer9* pkVB = nullptr;
    uint32_t uiOffset = 0, uiFlags = 0;

    // Bytes asked, then the offset, lock flags and ring capacity expected after that request.
    struct Step
    {
        uint32_t uiBytes;
        uint32_t uiOffset;
        uint32_t uiFlags;
        uint32_t uiCapacity;
    };
    // 1,200 + 600 + 248 = 2,048 fills the ring exactly, so the next 12 bytes wrap to 0 with a
    // discard; 2,049 exceeds 2,048 and forces growth to 2,080.
    const Step akSteps[] = {
        {1200, 0, d3d9::D3DLOCK_DISCARD, 2048},
        {600, 1200, d3d9::D3DLOCK_NOOVERWRITE, 2048},
        {248, 1800, d3d9::D3DLOCK_NOOVERWRITE, 2048},
        {12, 0, d3d9::D3DLOCK_DISCARD, 2048},   // full: wraps
        {2049, 0, d3d9::D3DLOCK_DISCARD, 2080}, // grows: 2048 + 32
        {24, 2049, d3d9::D3DLOCK_NOOVERWRITE, 2080},
        {32, 0, d3d9::D3DLOCK_DISCARD, 2080}, // 2073 + 32 > 2080: wraps
        {32, 32, d3d9::D3DLOCK_NOOVERWRITE, 2080},
    };
    for (const Step& kStep : akSteps)
    {
        // Each call returns the buffer, the offset to write at and the lock flags the caller must
        // use.
        ASSERT_TRUE(kRing.Allocate(kStep.uiBytes, false, false, pkVB, uiOffset, uiFlags));
        EXPECT_EQ(uiOffset, kStep.uiOffset) << kStep.uiBytes;
        EXPECT_EQ(uiFlags, kStep.uiFlags) << kStep.uiBytes;
        EXPECT_EQ(kRing.GetCapacity(), kStep.uiCapacity) << kStep.uiBytes;
    }
    d3d9::D3DVERTEXBUFFER_DESC kDesc;
    pkVB->GetDesc(&kDesc);
    // The buffer reports the last grown size, made dynamic and write-only in the default pool.
    EXPECT_EQ(kDesc.Size, 2080u);
    EXPECT_EQ(kDesc.Pool, d3d9::D3DPOOL_DEFAULT);
    EXPECT_EQ(kDesc.Usage, d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY);
    // A multiple of 16 is kept as asked.
    ASSERT_TRUE(kRing.Allocate(4096, false, false, pkVB, uiOffset, uiFlags));
    EXPECT_EQ(kRing.GetCapacity(), 4096u);
    // Asked to discard: from the start whatever room is left.
    ASSERT_TRUE(kRing.Allocate(16, true, false, pkVB, uiOffset, uiFlags));
    EXPECT_EQ(uiOffset, 0u);
    EXPECT_EQ(uiFlags, d3d9::D3DLOCK_DISCARD);
}

TEST_F(GeometryGroupTest, ManagerGroupsAndRecords)
{
    NiDX9GeometryGroupManager kManager(Device(), true);
    // Constructing the manager makes it the one the static accessor returns.
    EXPECT_EQ(NiGeometryGroupManager::GetManager(), &kManager);
    NiGeometryGroup* pkUnshared = kManager.GetGroup(NiGeometryGroupManager::UNSHARED);
    // Asking for the unshared group again returns the same group and adds none.
    EXPECT_EQ(kManager.GetGroup(NiGeometryGroupManager::UNSHARED), pkUnshared);
    EXPECT_EQ(kManager.GetGroupCount(), 1u);
    // Every request for a shared group makes a new one, taking the count from 1 to 3.
    EXPECT_NE(kManager.GetGroup(NiGeometryGroupManager::SHARED),
              kManager.GetGroup(NiGeometryGroupManager::SHARED));
    EXPECT_EQ(kManager.GetGroupCount(), 3u);
    // A kind of 3 is refused with null rather than a group.
    EXPECT_EQ(kManager.GetGroup(3), nullptr);
    NiGeometryGroup* pkDynamic = kManager.GetGroup(NiGeometryGroupManager::DYNAMIC);
    EXPECT_TRUE(pkDynamic->IsDynamic());
    EXPECT_FALSE(pkUnshared->IsDynamic());

    NiGeometryDataPtr spData = MakePositions(10);
    EXPECT_TRUE(kManager.AddGeometry(spData, nullptr, pkUnshared));
    // The geometry already holds a renderer record from the first call, so a second add into any
    // group fails.
    EXPECT_FALSE(kManager.AddGeometry(spData, nullptr, pkUnshared)) << "already has a record";
    EXPECT_FALSE(kManager.ReleaseGroup(pkUnshared)) << "not empty";
    auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(spData->GetRendererData());
    ASSERT_NE(pkRecord, nullptr);
    EXPECT_EQ(pkRecord->GetGroup(), pkUnshared);
    // A triangle shape's record draws as a triangle list.
    EXPECT_EQ(pkRecord->GetPrimitiveType(), (uint32_t)d3d9::D3DPT_TRIANGLELIST);
    pkRecord->m_usVertices = 10;
    pkRecord->SetFVF(d3d9::D3DFVF_XYZ);
    pkRecord->SetStreamCount(1);
    pkRecord->SetStride(0, 12);
    ASSERT_TRUE(pkRecord->RecreateStream(0));
    EXPECT_TRUE(pkRecord->AllStreamsValid());
    d3d9::D3DVERTEXBUFFER_DESC kDesc;
    pkRecord->GetStream(0)->m_pkVB->GetDesc(&kDesc);
    // 10 vertices × 12 bytes = 120: the unshared group gives the stream a buffer of exactly its
    // size, in the managed pool.
    EXPECT_EQ(kDesc.Size, 120u);
    EXPECT_EQ(kDesc.Pool, d3d9::D3DPOOL_MANAGED);

    EXPECT_TRUE(kManager.RemoveGeometry(spData, nullptr));
    // Removal clears the geometry's record link, so a second removal finds nothing and fails.
    EXPECT_EQ(spData->GetRendererData(), nullptr);
    EXPECT_FALSE(kManager.RemoveGeometry(spData, nullptr));
    // Releasing succeeds once no geometry is left.
    EXPECT_TRUE(kManager.ReleaseGroup(pkUnshared));
    // Four groups existed after the dynamic one was asked for; releasing the unshared group leaves
    // 3.
    EXPECT_EQ(kManager.GetGroupCount(), 3u);

    // A manager that goes before its geometry clears the geometry's link.
    NiGeometryDataPtr spLeft = MakePositions(4);
    kManager.AddGeometry(spLeft, nullptr, pkDynamic);
    EXPECT_NE(spLeft->GetRendererData(), nullptr);
    // A second manager, separate from kManager, whose geometry holds a live stream when it is
    // deleted.
    auto* pkOther = new NiDX9GeometryGroupManager(Device(), true);
    NiGeometryDataPtr spOther = MakePositions(4);
    pkOther->AddGeometry(spOther, nullptr, pkOther->GetGroup(NiGeometryGroupManager::UNSHARED));
    auto* pkOtherRecord = static_cast<NiDX9GeometryStreamData*>(spOther->GetRendererData());
    pkOtherRecord->m_usVertices = 4;
    pkOtherRecord->SetStreamCount(1);
    pkOtherRecord->SetStride(0, 12);
    pkOtherRecord->SetFVF(d3d9::D3DFVF_XYZ);
    ASSERT_TRUE(pkOtherRecord->RecreateStream(0));
    delete pkOther;
    EXPECT_EQ(spOther->GetRendererData(), nullptr);
    // Deleting the other manager left kManager's own geometry in place and removable.
    EXPECT_TRUE(kManager.RemoveGeometry(spLeft, nullptr));
}

TEST_F(GeometryGroupTest, RecordFlagsAnswerTheSemanticsTheyHold)
{
    NiDX9GeometryStreamData kRecord;
    // Normals, colours and two texture sets are set, four things in all.
    kRecord.SetFlags(NiDX9GeometryStreamData::NORMALS | NiDX9GeometryStreamData::COLORS |
                     (2u << NiDX9GeometryStreamData::TEXTURE_SET_SHIFT));
    // Exactly indices 3 to 6 report present for those four flags; everything else, including 0,
    // reports absent.
    const bool abExpected[16] = {false, false, false, true,  true,  true,  true,  false,
                                 false, false, false, false, false, false, false, false};
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(kRecord.HasComponent(i), abExpected[i]) << i;
    kRecord.SetFlags(NiDX9GeometryStreamData::BINORMALS_TANGENTS);
    // The single binormal-and-tangent flag answers for both 13 and 14.
    EXPECT_TRUE(kRecord.HasComponent(13));
    EXPECT_TRUE(kRecord.HasComponent(14));
    // A default-constructed record has no streams, so they cannot all be valid.
    EXPECT_FALSE(kRecord.AllStreamsValid()) << "no streams";
}
