// Geometry data and triangle data: arrays, sorting, normals, strips,
// shared normals, and their scene-file bodies with the checks on counts and
// indices that the file must pass.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/core/geometry/NiAdditionalGeometryData.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/geometry/NiTriStripsData.h"
#include "tests/engine/core/geometry/GeometryTestUtil.h"

using namespace geomtest;
using niftest::Bytes;
using niftest::NifBuilder;
using niftest::V;

namespace
{
// Runs NiGeometryStartup before each test.
class GeometryData : public ::testing::Test
{
protected:
    void SetUp() override { NiGeometryStartup(); }
};

// Unit square in the xy plane split into triangles {0,1,2} and {0,2,3}.
NiTriShapeDataPtr Quad()
{
    return new NiTriShapeData(4, Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), nullptr,
                              nullptr, nullptr, 0, 0, 2, Indices({0, 1, 2, 0, 2, 3}));
}
} // namespace

// Positions (1,0,0), (0,0,0), (1,0,0), (0,5,0) sort as (0,0,0), (0,5,0), then the two equal
// (1,0,0) in either order; the inverse array maps each vertex back to its sorted slot, and the
// caller frees both with NiFree.
TEST_F(GeometryData, VertexSortOrderGroupsEqualPositions)
{
    NiTriShapeDataPtr spData =
        new NiTriShapeData(4, Points({{1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 5, 0}}), nullptr,
                           nullptr, nullptr, 0, 0, 0, nullptr);
    uint16_t *pusSorted = nullptr, *pusInverse = nullptr;
    spData->GetVertexSortOrder(pusSorted, pusInverse, NiGeometryData::COMPARE_POSITION);
    EXPECT_EQ(pusSorted[0], 1);
    EXPECT_EQ(pusSorted[1], 3);
    EXPECT_TRUE((pusSorted[2] == 0 && pusSorted[3] == 2) ||
                (pusSorted[2] == 2 && pusSorted[3] == 0));
    for (uint16_t i = 0; i < 4; i++)
        EXPECT_EQ(pusInverse[pusSorted[i]], i);
    NiFree(pusSorted);
    NiFree(pusInverse);
}

TEST_F(GeometryData, ArraysAndQueries)
{
    // Two texture sets of four vertices each.
    NiPoint2* pkUV = new NiPoint2[8];
    NiTriShapeDataPtr spData =
        new NiTriShapeData(4, Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), nullptr,
                           nullptr, pkUV, 2, 0, 0, nullptr);
    EXPECT_TRUE(spData->ContainsVertexData(6));  // set 1
    EXPECT_FALSE(spData->ContainsVertexData(7)); // set 2 needs three sets
    EXPECT_FALSE(spData->ContainsVertexData(3));
    // Set 1 starts at set index times vertex count, 1 × 4.
    EXPECT_EQ(spData->GetTextureSet(1), pkUV + 4);
    EXPECT_EQ(spData->GetTextureSet(2), nullptr);
    EXPECT_EQ(spData->GetBound().GetRadius() > 0.0f, true);

    // Replacing an array by itself keeps it.
    NiPoint3* pkVerts = spData->GetVertices();
    spData->Replace(4, pkVerts, nullptr, nullptr, pkUV, 2, 0);
    EXPECT_EQ(spData->GetVertices(), pkVerts);

    // Normals with a binormal/tangent method hold three blocks.
    spData->Replace(4, pkVerts, nullptr, nullptr, pkUV, 2, 0x1000);
    spData->CreateNormals(true);
    // Four vertices times three blocks (normals, binormals, tangents) gives 12.
    EXPECT_EQ(spData->GetNormalArrayLength(), 12u);
    // 12 position floats, 36 normal-block floats and 8 UVs of two floats, at 4 bytes each: 48 +
    // 144 + 64 = 256 bytes.
    EXPECT_EQ(spData->GetBlockAllocationSize(), 12u * 4 + 36u * 4 + 8u * 2 * 4);
    EXPECT_TRUE(spData->ContainsVertexData(13));
}

TEST_F(GeometryData, EqualityNeedsColoursOnBothSides)
{
    NiTriShapeDataPtr spA = Quad();
    NiTriShapeDataPtr spB = Quad();
    EXPECT_TRUE(spA->IsEqual(spB));
    // Only B gets colours; the check fails in both directions, so one-sided colours are never
    // equal.
    spB->Replace(4, spB->GetVertices(), nullptr, new NiColorA[4], nullptr, 0, 0);
    EXPECT_FALSE(spA->IsEqual(spB));
    EXPECT_FALSE(spB->IsEqual(spA));
}

// A texture-set count of 3 with no coordinate array is expected to come back as 0 sets after the
// copy. The copy is also expected to have no dirty bits despite MarkAsChanged and still to compare
// equal.
TEST_F(GeometryData, SaveDropsATextureCountWithoutCoordinates)
{
    NiTriShapeDataPtr spData =
        new NiTriShapeData(3, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), nullptr, nullptr, nullptr,
                           3, 0, 1, Indices({0, 1, 2}));
    spData->MarkAsChanged(NiGeometryData::VERTEX_MASK);
    NiObjectPtr spCopy = spData->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    NiTriShapeData* pkCopy = NiDynamicCast(NiTriShapeData, spCopy.data());
    ASSERT_TRUE(pkCopy);
    EXPECT_EQ(pkCopy->GetTextureSets(), 0);
    EXPECT_EQ(pkCopy->GetDirtyFlags() & NiGeometryData::DIRTY_MASK, 0);
    EXPECT_TRUE(pkCopy->IsEqual(spData));
}

// Strips of 4 and 3 indices: the first yields {0,1,2} and {2,1,3}, where odd triangles swap their
// first two corners to keep the winding, and the second strip starts fresh at index 4.
TEST_F(GeometryData, StripWalkAndStripData)
{
    NiTriStripsDataPtr spStrips =
        new NiTriStripsData(7, new NiPoint3[7], nullptr, nullptr, nullptr, 0, 0, 3, 2,
                            Indices({4, 3}), Indices({0, 1, 2, 3, 4, 5, 6}));
    const uint16_t aaExpected[3][3] = {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}};
    for (uint16_t t = 0; t < 3; t++)
    {
        uint16_t i0 = 99, i1 = 99, i2 = 99;
        spStrips->GetTriangleIndices(t, i0, i1, i2);
        EXPECT_EQ(i0, aaExpected[t][0]);
        EXPECT_EQ(i1, aaExpected[t][1]);
        EXPECT_EQ(i2, aaExpected[t][2]);
    }

    std::vector<uint16_t> kList(36);
    uint16_t* pusList = NiAllocArray<uint16_t>(36);
    std::fill(pusList, pusList + 36, 0);
    NiTriShapeDataPtr spShape =
        new NiTriShapeData(3, new NiPoint3[3], nullptr, nullptr, nullptr, 0, 0, 12, pusList);
    uint16_t usStrips = 0;
    const uint16_t *pusLengths = nullptr, *pusIndices = nullptr;
    uint32_t uiCount = 0;
    // A triangle list reports each triangle as a strip with no length array: 12 strips over the
    // list's 3 × 12 = 36 indices.
    spShape->GetStripData(usStrips, pusLengths, pusIndices, uiCount);
    EXPECT_EQ(usStrips, 12);
    EXPECT_EQ(pusLengths, nullptr);
    EXPECT_EQ(pusIndices, pusList);
    EXPECT_EQ(uiCount, 36u);

    // The dynamic data reports 5 strips, the last constructor argument, rather than the 12
    // triangles, and 3 × 5 = 15 indices.
    NiTriShapeDynamicDataPtr spDynamic = new NiTriShapeDynamicData(
        3, new NiPoint3[3], nullptr, nullptr, nullptr, 0, 0, 12, Indices({0, 1, 2}), 3, 5);
    spDynamic->GetStripData(usStrips, pusLengths, pusIndices, uiCount);
    EXPECT_EQ(usStrips, 5);
    EXPECT_EQ(uiCount, 15u);
}

TEST_F(GeometryData, ListNormalsMatchADoublePrecisionReference)
{
    NiPoint3 akPos[5] = {{0, 0, 0}, {2, 0, 0.5f}, {2, 3, 1}, {0, 3, -1}, {1, 1.5f, 4}};
    const uint16_t ausTris[] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    NiTriShapeDataPtr spData = new NiTriShapeData(
        5, Points({akPos[0], akPos[1], akPos[2], akPos[3], akPos[4]}), nullptr, nullptr, nullptr, 0,
        0, 4, Indices({0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4}));
    spData->CalculateNormals();
    ASSERT_TRUE(spData->GetNormals());
    EXPECT_TRUE(spData->GetDirtyFlags() & NiGeometryData::NORMAL_MASK);

    // Reference: each triangle's unit face normal from (b − a) × (c − b) is added to all three
    // corners, and each vertex sum is normalised below.
    double aadRef[5][3] = {};
    for (int t = 0; t < 4; t++)
    {
        const NiPoint3& a = akPos[ausTris[3 * t]];
        const NiPoint3& b = akPos[ausTris[3 * t + 1]];
        const NiPoint3& c = akPos[ausTris[3 * t + 2]];
        double e1[3] = {(double)b.x - a.x, (double)b.y - a.y, (double)b.z - a.z};
        double e2[3] = {(double)c.x - b.x, (double)c.y - b.y, (double)c.z - b.z};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; k++)
            for (int d = 0; d < 3; d++)
                aadRef[ausTris[3 * t + k]][d] += n[d] / l;
    }
    // The table-driven square root is good to about half a percent.
    for (int v = 0; v < 5; v++)
    {
        double l = std::sqrt(aadRef[v][0] * aadRef[v][0] + aadRef[v][1] * aadRef[v][1] +
                             aadRef[v][2] * aadRef[v][2]);
        const NiPoint3& n = spData->GetNormals()[v];
        EXPECT_NEAR(n.x, aadRef[v][0] / l, 5e-3) << v;
        EXPECT_NEAR(n.y, aadRef[v][1] / l, 5e-3) << v;
        EXPECT_NEAR(n.z, aadRef[v][2] / l, 5e-3) << v;
    }
}

TEST_F(GeometryData, StripNormalsSkipRepeatedIndices)
{
    NiTriStripsDataPtr spStrips =
        new NiTriStripsData(4, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}), nullptr,
                            nullptr, nullptr, 0, 0, 1, 1, Indices({3}), Indices({0, 1, 2}));
    spStrips->CalculateNormals();
    // The single triangle lies in the xy plane with counter-clockwise corners, so vertex 0 gets
    // +z.
    EXPECT_NEAR(spStrips->GetNormals()[0].z, 1.0f, 1e-3);
    EXPECT_EQ(spStrips->GetNormals()[3], NiPoint3(0, 0, 0));

    NiTriStripsDataPtr spDegenerate =
        new NiTriStripsData(4, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}), nullptr,
                            nullptr, nullptr, 0, 0, 1, 1, Indices({3}), Indices({3, 1, 3}));
    spDegenerate->CalculateNormals();
    for (int v = 0; v < 4; v++)
        EXPECT_EQ(spDegenerate->GetNormals()[v], NiPoint3(0, 0, 0));
}

namespace
{
// A triangle-shape body at the file's version.
Bytes ShapeBody(NifBuilder& kFile, uint16_t usVertices, uint16_t usTriangles, uint32_t uiLength,
                bool bList, std::vector<uint16_t> kList,
                std::vector<std::vector<uint16_t>> kGroups = {})
{
    // Vertices are placed at (i, i % 3, 0).
    std::vector<NiPoint3> kVerts;
    for (uint16_t i = 0; i < usVertices; i++)
        kVerts.push_back(NiPoint3((float)i, (float)(i % 3), 0));
    // After the shared data part come the triangle count, list length, list-present byte, the
    // list, then the shared-normal groups, each as a count followed by its indices.
    Bytes b = DataBody(kFile, kVerts);
    b.U16(usTriangles);
    b.U32(uiLength);
    b.U8(bList ? 1 : 0);
    for (uint16_t us : kList)
        b.U16(us);
    b.U16((uint16_t)kGroups.size());
    for (const auto& kGroup : kGroups)
    {
        b.U16((uint16_t)kGroup.size());
        for (uint16_t us : kGroup)
            b.U16(us);
    }
    return b;
}

Bytes StripsBody(NifBuilder& kFile, uint16_t usTriangles, std::vector<uint16_t> kLengths,
                 std::vector<uint16_t> kList)
{
    // Five fixed vertices, so valid strip indices run 0 to 4.
    Bytes b = DataBody(kFile, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}});
    b.U16(usTriangles);
    b.U16((uint16_t)kLengths.size());
    for (uint16_t us : kLengths)
        b.U16(us);
    // The points-present byte and the indices are written only when there is at least one strip.
    if (!kLengths.empty())
    {
        b.U8(1);
        for (uint16_t us : kList)
            b.U16(us);
    }
    return b;
}
} // namespace

// Groups of 2, 5 and 1 indices. The test expects a 3-slot block to take {1,2}, leaving 1 spare.
// {0,1,2,0,1} then needs a new 6-slot block at the head of the pool. {2} fills that head block's
// last slot at offset 5.
TEST_F(GeometryData, SharedNormalGroupsFillTheirIndexPool)
{
    NifBuilder kFile;
    kFile.Add("NiTriShapeData",
              ShapeBody(kFile, 3, 1, 3, true, {0, 1, 2}, {{1, 2}, {0, 1, 2, 0, 1}, {2}}));
    kFile.top = {0};
    NiStream kStream;
    ASSERT_TRUE(LoadFile(kStream, kFile)) << kStream.GetLastErrorMessage();
    NiTriShapeData* pkData = NiDynamicCast(NiTriShapeData, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkData);
    const NiSharedNormalIndexBlock* pkHead = pkData->GetSharedNormalIndexPool();
    ASSERT_TRUE(pkHead && pkHead->m_pkNext);
    EXPECT_EQ(pkHead->m_uiCapacity, 6u);
    EXPECT_EQ(pkHead->m_pkNext->m_uiCapacity, 3u);
    EXPECT_EQ(pkHead->m_uiRemaining, 0u);
    EXPECT_EQ(pkHead->m_pkNext->m_uiRemaining, 1u);
    EXPECT_EQ(pkData->GetSharedNormalGroups()[2].m_pusIndices, pkHead->m_pusBlock + 5);

    NiObjectPtr spCopy = pkData->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    EXPECT_EQ(static_cast<NiTriShapeData*>(spCopy.data())->GetSharedNormalGroupCount(), 3);
}

TEST_F(GeometryData, ListPresentWithLengthZeroLoadsWithoutAList)
{
    NifBuilder kFile;
    // The list-present byte is set but the length is 0, so no list is allocated.
    kFile.Add("NiTriShapeData", ShapeBody(kFile, 3, 1, 0, true, {}));
    kFile.top = {0};
    NiStream kStream;
    ASSERT_TRUE(LoadFile(kStream, kFile));
    NiTriShapeData* pkData = NiDynamicCast(NiTriShapeData, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkData);
    EXPECT_EQ(pkData->GetTriList(), nullptr);
    pkData->CalculateNormals(); // walks no triangles
    uint16_t i0 = 7, i1 = 7, i2 = 7;
    // With no list, the outputs are left untouched, still 7.
    pkData->GetTriangleIndices(0, i0, i1, i2);
    EXPECT_EQ(i0, 7);
}

TEST_F(GeometryData, BodiesWithBadCountsOrIndicesFail)
{
    struct Case
    {
        const char* pcName;
        bool bStrips;
        std::function<Bytes(NifBuilder&)> fnBody;
    };
    const Case akCases[] = {
        {"list length not three per triangle", false,
         [](NifBuilder& f) {
             // One triangle needs exactly 3 list indices, not 4.
             return ShapeBody(f, 3, 1, 4, true, {0, 1, 2, 0});
         }},
        {"list index beyond the vertices", false,
         [](NifBuilder& f) {
             // Index 3 names a fourth vertex of a three-vertex shape.
             return ShapeBody(f, 3, 1, 3, true, {0, 1, 3});
         }},
        {"shared-normal index beyond the vertices", false,
         [](NifBuilder& f) {
             // Group {9} names a vertex beyond the three.
             return ShapeBody(f, 3, 1, 3, true, {0, 1, 2}, {{1}, {9}, {}});
         }},
        {"strip shorter than two", true,
         [](NifBuilder& f) {
             // The strip length of 1 is below the minimum of 2.
             return StripsBody(f, 1, {1, 4}, {0, 1, 2, 3, 4});
         }},
        {"strip lengths not summing to the index count", true,
         [](NifBuilder& f) {
             // A strip of L indices gives L − 2 triangles, so 2 triangles in one strip need 4
             // indices, not 3.
             return StripsBody(f, 2, {3}, {0, 1, 2});
         }},
        {"strip index beyond the vertices", true,
         [](NifBuilder& f) {
             // Index 5 is past the five vertices 0 to 4.
             return StripsBody(f, 1, {3}, {0, 1, 5});
         }},
    };
    for (const Case& k : akCases)
    {
        NifBuilder kFile;
        kFile.Add(k.bStrips ? "NiTriStripsData" : "NiTriShapeData", k.fnBody(kFile));
        kFile.top = {0};
        NiStream kStream;
        EXPECT_FALSE(LoadFile(kStream, kFile)) << k.pcName;
        EXPECT_EQ(kStream.GetLastError(), NiStream::ERR_CORRUPT) << k.pcName;
    }
}

TEST_F(GeometryData, DynamicActiveCountsAreClampedOnLoad)
{
    NifBuilder kFile;
    Bytes b = ShapeBody(kFile, 3, 1, 3, true, {0, 1, 2});
    // Dynamic data appends active vertex and triangle counts; 40 and 9 exceed the 3 vertices and 1
    // triangle.
    b.U16(40).U16(9);
    kFile.Add("NiTriShapeDynamicData", b);
    kFile.top = {0};
    NiStream kStream;
    ASSERT_TRUE(LoadFile(kStream, kFile));
    NiTriShapeDynamicData* pkData = NiDynamicCast(NiTriShapeDynamicData, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkData);
    EXPECT_EQ(pkData->GetActiveVertexCount(), 3);
    EXPECT_EQ(pkData->GetActiveTriangleCount(), 1);
}

TEST_F(GeometryData, LoadedDataHasNoChangeBitsAndFullActiveCount)
{
    NifBuilder kFile;
    Bytes b = kFile.Body();
    // Hand-written body in the DataBody layout: two vertices, keep flags 0x11, compress flags 3,
    // then the vertices present.
    b.U32(0).U16(2).U8(0x11).U8(3).U8(1);
    b.F32(0).F32(0).F32(0).F32(1).F32(0).F32(0);
    b.U16(0).U8(0);
    b.F32(0.5f).F32(0).F32(0).F32(0.5f);
    b.U8(0);
    b.U16(0x800F); // volatile with stray change bits
    b.U32(0xFFFFFFFF);
    b.U16(0); // triangles
    b.U32(0).U8(0).U16(0);
    kFile.Add("NiTriShapeData", b);
    kFile.top = {0};
    NiStream kStream;
    ASSERT_TRUE(LoadFile(kStream, kFile)) << kStream.GetLastErrorMessage();
    NiTriShapeData* pkData = NiDynamicCast(NiTriShapeData, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkData);
    EXPECT_EQ(pkData->GetDirtyFlags(), NiGeometryData::VOLATILE);
    EXPECT_EQ(pkData->GetActiveVertexCount(), 2);
    EXPECT_EQ(pkData->GetKeepFlags(), 0x11);
    EXPECT_EQ(pkData->GetCompressFlags(), 3);
}

TEST_F(GeometryData, VersionGatesOfTheDataBody)
{
    // Before 10.1.0.114 the group index belongs to the object part; before
    // 10.3.0.7 there is no additional-data link.
    for (uint32_t uiVersion : {V(10, 1, 0, 101), V(10, 1, 0, 114), V(10, 3, 0, 5), V(10, 3, 0, 7),
                               V(20, 2, 0, 5), V(20, 2, 0, 7)})
    {
        NifBuilder kFile;
        kFile.version = uiVersion;
        kFile.Add("NiTriShapeData", ShapeBody(kFile, 3, 1, 3, true, {0, 1, 2}));
        kFile.top = {0};
        NiStream kStream;
        ASSERT_TRUE(LoadFile(kStream, kFile))
            << std::hex << uiVersion << " " << kStream.GetLastErrorMessage();
        NiTriShapeData* pkData = NiDynamicCast(NiTriShapeData, kStream.GetObjectAt(0));
        ASSERT_TRUE(pkData);
        EXPECT_EQ(pkData->GetVertexCount(), 3);
        EXPECT_EQ(pkData->GetTriList()[2], 2);
        // Each version must also survive a deep copy unchanged.
        NiObjectPtr spCopy = pkData->CreateDeepCopy();
        ASSERT_TRUE(spCopy);
        EXPECT_TRUE(spCopy->IsEqual(pkData));
    }
}

TEST_F(GeometryData, ArraysFromAnUndersizedGroupComeFromTheHeap)
{
    // The group holds the positions of the first object only.
    NifBuilder kFile;
    // One group of 36 bytes, three positions of 12 bytes, enough for the first object only.
    kFile.groups = {36};
    kFile.Add("NiTriShapeData", ShapeBody(kFile, 3, 1, 3, true, {0, 1, 2}));
    // The first body byte is the low byte of the little-endian group index, turning DataBody's 0
    // into 1, the only group.
    kFile.objects.back().body[0] = 1; // group 1
    kFile.Add("NiTriShapeData", ShapeBody(kFile, 3, 1, 3, true, {0, 1, 2}));
    kFile.objects.back().body[0] = 1;
    kFile.top = {0, 1};
    NiTriShapeDataPtr spA, spB;
    {
        NiStream kStream;
        ASSERT_TRUE(LoadFile(kStream, kFile)) << kStream.GetLastErrorMessage();
        spA = NiDynamicCast(NiTriShapeData, kStream.GetObjectAt(0));
        spB = NiDynamicCast(NiTriShapeData, kStream.GetObjectAt(1));
    }
    ASSERT_TRUE(spA && spB);
    // Both hold the group; the arrays stay readable after the stream is gone.
    EXPECT_TRUE(spA->GetGroup());
    EXPECT_EQ(spA->GetGroup(), spB->GetGroup());
    EXPECT_EQ(spA->GetVertices()[1].x, 1.0f);
    EXPECT_EQ(spB->GetVertices()[2].x, 2.0f);
    // Dropping A leaves B's vertices readable because B holds its own reference to the group.
    spA = nullptr;
    EXPECT_EQ(spB->GetVertices()[2].x, 2.0f);
}
