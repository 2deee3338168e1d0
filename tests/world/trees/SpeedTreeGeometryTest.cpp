/*
 * Unit checks for the tree math and geometry helpers. They cover the approximate square roots, the
 * packing of a wind matrix index and weight into one float, and the shared tree alpha property.
 * They also check how SpeedTreeStreams assembles per-vertex float streams into additional geometry
 * data, and how the tree shape classes keep their class and kind when cloned. Each test stands
 * alone with no shared state.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "world/trees/SpeedTreeGeometry.h"
#include "world/trees/SpeedTreeMath.h"

namespace
{

TEST(SpeedTreeMath, ApproximateRootsAreTheTunedEstimates)
{
    // The estimate for 9 is exactly 3.125, bit for bit, not 3. The loop below allows 7% error for
    // it and 0.2% for FastSqrt.
    EXPECT_EQ(std::bit_cast<uint32_t>(SpeedTreeApproxSqrt(9.0f)), 0x40480000u);
    EXPECT_EQ(SpeedTreeApproxSqrt(9.0f), 3.125f);
    for (float x : {0.25f, 2.0f, 10.0f, 12345.0f})
    {
        EXPECT_NEAR(SpeedTreeApproxSqrt(x), std::sqrt(x), 0.07f * std::sqrt(x)) << x;
        EXPECT_NEAR(FastSqrt(x), std::sqrt(x), 0.002f * std::sqrt(x)) << x;
    }
}

TEST(SpeedTreeGeometry, WindInfluencePacksIndexAndWeight)
{
    struct Case
    {
        uint32_t uiMatrices;
        uint8_t ucIndex;
        float fWeight;
        float fPacked;
    };
    // Compared with exact float equality. The result depends on the matrix count as well as on
    // index and weight: index 2 with weight 0 gives 6 under three matrices, while index 0 with
    // weight 0 gives 0 under four.
    const Case kCases[] = {
        {4, 3, 1.0f, 7.98f},
        {4, 0, 0.0f, 0.0f},
        {4, 1, 0.5f, 2.0f + 0.49f},
        {3, 2, 0.0f, 6.0f},
        // No wind matrices: no sway, whatever the vertex says.
        {0, 3, 1.0f, 0.0f},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(PackWindInfluence(c.uiMatrices, c.ucIndex, c.fWeight), c.fPacked)
            << c.uiMatrices << " " << int(c.ucIndex);
}

TEST(SpeedTreeGeometry, TreeAlphaCutsOutAtEightyFour)
{
    NiPointer<NiAlphaProperty> spAlpha = MakeTreeAlphaProperty();
    EXPECT_EQ(spAlpha->GetFlags(), 0x12EC);
    EXPECT_EQ(spAlpha->GetTestRef(), 84);
}

TEST(SpeedTreeGeometry, StreamsAreOneCopiedBlockAStreamOfFloats)
{
    // Two streams: stream 0 takes four floats per vertex and stream 1 takes one, matching the
    // FLOAT4 and FLOAT1 types checked below.
    SpeedTreeStreams kStreams{4, 1};
    for (int v = 0; v < 2; v++)
    {
        kStreams.Add(0, {1.0f + v, 2.0f, 3.0f, 4.0f});
        kStreams.Add(1, {9.0f + v});
    }
    // Build(2) turns the two vertices added to each stream into one data stream each, in stream
    // order.
    NiPointer<NiAdditionalGeometryData> spData = kStreams.Build(2);
    EXPECT_EQ(spData->GetDataStreamCount(), 2u);
    unsigned char* pucData;
    uint32_t uiType, uiTotal, uiUnit, uiStride;
    uint16_t usCount;
    ASSERT_TRUE(spData->GetDataStream(1, pucData, uiType, usCount, uiTotal, uiUnit, uiStride));
    EXPECT_EQ(uiType, NiAdditionalGeometryData::AGD_NITYPE_FLOAT1);
    EXPECT_EQ(uiUnit, 4u);
    EXPECT_EQ(uiStride, 4u);
    // Vertex 1 of stream 1 is 9 + 1 = 10.
    EXPECT_EQ(reinterpret_cast<float*>(pucData)[1], 10.0f);
    ASSERT_TRUE(spData->GetDataStream(0, pucData, uiType, usCount, uiTotal, uiUnit, uiStride));
    EXPECT_EQ(uiType, NiAdditionalGeometryData::AGD_NITYPE_FLOAT4);
    EXPECT_EQ(uiStride, 16u);
    // Float 4 begins vertex 1's four-float record, 1 + 1 = 2.
    EXPECT_EQ(reinterpret_cast<float*>(pucData)[4], 2.0f);
    // The built block lives apart from the stream's own vector, so Build copies the floats.
    EXPECT_NE(pucData,
              reinterpret_cast<unsigned char*>(const_cast<float*>(kStreams.GetStream(0).data())));
}

TEST(SpeedTreeGeometry, TreeGeometryKeepsItsClassAndKindThroughClones)
{
    // Clone must give back the same subclass with its kind, and the clone reports no owner.
    NiPointer<SpeedTreeTriShape> spShape = new SpeedTreeTriShape(new NiTriShapeData);
    EXPECT_STREQ(spShape->GetClassName(), "SpeedTreeTriShape");
    spShape->SetKind(SPEEDTREE_LEAF_MESH);
    NiPointer<NiObject> spClone = spShape->Clone();
    auto* pkClone = NiDynamicCast(SpeedTreeTriShape, spClone.data());
    ASSERT_NE(pkClone, nullptr);
    EXPECT_EQ(pkClone->GetKind(), SPEEDTREE_LEAF_MESH);
    EXPECT_EQ(pkClone->GetOwner(), nullptr);

    NiPointer<SpeedTreeTriStrips> spStrips = new SpeedTreeTriStrips(new NiTriStripsData);
    EXPECT_STREQ(spStrips->GetClassName(), "SpeedTreeTriStrips");
    // Strip geometry is still an NiTriStrips for kind checks.
    EXPECT_TRUE(NiIsKindOf(NiTriStrips, spStrips));
}

} // namespace
