// The game-wide vector routines where single precision decides the answer.
#include <gtest/gtest.h>

#include <cmath>

#include "app/gamedata/GameMath.h"

namespace
{
TEST(GameMath, AnglesTrustOnlyDotProductsInRange)
{
    EXPECT_FLOAT_EQ(ClampedAcos(-1.0f), 3.1415927f);
    // Two opposite vectors whose dot product rounds past -1 give 0, not pi.
    const NiPoint3 kA(1.0000001f, 0.0f, 0.0f);
    const NiPoint3 kB(-1.0f, 0.0f, 0.0f);
    ASSERT_LT(kA.x * kB.x, -1.0f);
    EXPECT_EQ(AngleBetweenUnitVectors(kA, kB), 0.0f);
    EXPECT_FLOAT_EQ(AngleBetweenUnitVectors(NiPoint3(1, 0, 0), NiPoint3(0, 1, 0)), 1.5707964f);
}

TEST(GameMath, PointSegmentDistanceMeasuresToTheNearestPart)
{
    const NiPoint3 kA(0.0f, 0.0f, 0.0f);
    const NiPoint3 kB(10.0f, 0.0f, 0.0f);
    struct Case
    {
        NiPoint3 kPoint;
        float fDistance;
    } const kCases[] = {
        {NiPoint3(5.0f, 3.0f, 0.0f), 3.0f},  // beside the segment
        {NiPoint3(-4.0f, 3.0f, 0.0f), 5.0f}, // before a: to a
        {NiPoint3(13.0f, 0.0f, 4.0f), 5.0f}, // beyond b: to b
        {NiPoint3(10.0f, 0.0f, 0.0f), 0.0f}, // on an end
        {NiPoint3(0.0f, -2.0f, 0.0f), 2.0f}, // right above a
    };
    for (const Case& kCase : kCases)
        EXPECT_NEAR(PointSegmentDistance(kA, kB, kCase.kPoint), kCase.fDistance, 1e-5f)
            << kCase.kPoint.x << "," << kCase.kPoint.y << "," << kCase.kPoint.z;
}

TEST(GameMath, ClampAndLength)
{
    EXPECT_EQ(ClampFloat(5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(ClampFloat(-5.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(ClampFloat(0.25f, 0.0f, 1.0f), 0.25f);
    EXPECT_EQ(Vector3Length(NiPoint3(3.0f, 4.0f, 12.0f)), 13.0f);
    NiPoint3 kV(1.0f, 2.0f, 3.0f);
    AddVector3(kV, NiPoint3(1.0f, 1.0f, 1.0f));
    ScaleVector3(kV, 2.0f);
    EXPECT_EQ(kV, NiPoint3(4.0f, 6.0f, 8.0f));
}
} // namespace
