/*
 * Checks CSpeedWind in two ways. First, a saved wind state loads back to the same bytes, and
 * damaged files are refused without disturbing what was loaded. Second, Advance moves the final
 * strength toward its target and produces rotation matrices for wind and leaf angles. Matrices are
 * read as 16 floats with each row at a stride of 4.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sdk/speedtree/speed_wind.h"

namespace
{

// Rows of a rotation are unit length and at right angles.
void ExpectRotation(const float* m)
{
    // Takes the dot product of every pair of rows in the upper 3x3 block. A row with itself must
    // give 1 and two different rows must give 0, within 1e-5.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
        {
            float f =
                m[4 * i] * m[4 * j] + m[4 * i + 1] * m[4 * j + 1] + m[4 * i + 2] * m[4 * j + 2];
            EXPECT_NEAR(f, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    // m[15] is the bottom-right corner of the 4x4 matrix.
    EXPECT_EQ(m[15], 1.0f);
}

TEST(SpeedWind, FileRoundTripAndRefusals)
{
    CSpeedWind kWind;
    kWind.SetQuantities(6, 3);
    kWind.SetWindStrengthAndDirection(0.5f, 0.0f, 0.0f, 2.0f);
    kWind.SetMotion(20.0f, 8.0f, 4.0f, 1.0f);
    std::vector<uint8_t> kFile = kWind.Save();

    CSpeedWind kBack;
    ASSERT_TRUE(kBack.Load(kFile.data(), uint32_t(kFile.size())));
    EXPECT_EQ(kBack.GetNumWindMatrices(), 6u);
    EXPECT_EQ(kBack.GetNumLeafAngleMatrices(), 3u);
    EXPECT_EQ(kBack.Save(), kFile);

    // The file minus its last byte must fail to load.
    std::vector<uint8_t> kCut(kFile.begin(), kFile.end() - 1);
    EXPECT_FALSE(kBack.Load(kCut.data(), uint32_t(kCut.size())));
    std::vector<uint8_t> kMany = kFile;
    kMany[8] = 65;
    EXPECT_FALSE(kBack.Load(kMany.data(), uint32_t(kMany.size())));
    // The two failed loads leave the six matrices from the earlier good load in place.
    EXPECT_EQ(kBack.GetNumWindMatrices(), 6u);
}

TEST(SpeedWind, AdvancingEasesTheStrengthAndBendsAboutTheCrossAxis)
{
    CSpeedWind kWind;
    kWind.SetQuantities(2, 2);
    // With two matrices, index 2 is one past the end and yields null.
    EXPECT_EQ(kWind.GetWindMatrix(2), nullptr);
    kWind.SetWindStrengthAndDirection(1.0f, 1.0f, 0.0f, 0.0f);
    // Starting from 0 toward a target of 1, a step of 0.25 leaves the strength at 0.25. The
    // following step of 5 stops it at 1 rather than passing it.
    kWind.Advance(0.25f, true, true, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(kWind.GetFinalStrength(), 0.25f);
    kWind.Advance(5.0f, true, true, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(kWind.GetFinalStrength(), 1.0f);
    for (uint32_t i = 0; i < 2; i++)
    {
        const float* m = kWind.GetWindMatrix(i);
        ExpectRotation(m);
        // Blowing along x bends about z: y turns toward x, z stays.
        EXPECT_GT(m[4], 0.0f);
        EXPECT_FLOAT_EQ(m[10], 1.0f);
        ExpectRotation(kWind.GetLeafAngleMatrix(i));
    }

    CSpeedWind kNone;
    kNone.SetQuantities(0, 0);
    // With zero matrices, Advance still runs and leaves nothing to fetch.
    kNone.Advance(1.0f, true, true, 0, 0, 1);
    EXPECT_EQ(kNone.GetNumWindMatrices(), 0u);
    EXPECT_EQ(kNone.GetWindMatrix(0), nullptr);
}

} // namespace
