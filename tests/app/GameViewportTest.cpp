// The 16:9 viewport inside a full-screen display mode, in single precision
// as the game computes it, and the 16:9 back-buffer height of a window.
#include <gtest/gtest.h>

#include "app/GameSystem.h"

namespace
{

TEST(GameViewport, PillarAndLetterBoxesOfTheMonitorShapes)
{
    struct Case
    {
        uint32_t uiWidth, uiHeight;   // the display mode
        int32_t iMonitorW, iMonitorH; // the monitor's shape
        float fX, fY, fWidth, fHeight;
        bool bLetterBox;
    } const kCases[] = {
        {1920, 1080, 1920, 1080, 0, 0, 1920, 1080, false},
        {1600, 1200, 1600, 1200, 0, 150, 1600, 900, true},
        {2560, 1080, 2560, 1080, 320, 0, 1920, 1080, true},
        {1366, 768, 1366, 768, 1, 0, 1364, 768, true},
        {1024, 768, 1920, 1080, 0, 1, 1024, 766, true},
        // A side below 10 pixels is none at all.
        {12, 9, 16, 9, 0, 4.5f, 12, 0, true},
    };
    for (const Case& kCase : kCases)
    {
        SCOPED_TRACE(testing::Message() << kCase.uiWidth << "x" << kCase.uiHeight);
        const GameViewport kViewport = ComputeFullScreenViewport(
            kCase.uiWidth, kCase.uiHeight, float(kCase.iMonitorW) / float(kCase.iMonitorH));
        EXPECT_EQ(kViewport.fX, kCase.fX);
        EXPECT_EQ(kViewport.fY, kCase.fY);
        EXPECT_EQ(kViewport.fWidth, kCase.fWidth);
        EXPECT_EQ(kViewport.fHeight, kCase.fHeight);
        EXPECT_EQ(kViewport.NeedsLetterBox(), kCase.bLetterBox);
    }
}

TEST(GameViewport, AWindowTakesTheSixteenByNineHeightOfItsWidth)
{
    EXPECT_EQ(SixteenByNineHeight(1366), 768u);
    EXPECT_EQ(SixteenByNineHeight(1280), 720u);
    EXPECT_EQ(SixteenByNineHeight(1920), 1080u);
    EXPECT_EQ(SixteenByNineHeight(0), 0u);
}

} // namespace
