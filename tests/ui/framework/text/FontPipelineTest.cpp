#include <gtest/gtest.h>

#include <chrono>

#include "engine/core/property/NiSourceTexture.h"
#include "tests/platform/LoaderFixture.h"
#include "tests/support/FakeRenderer.h"
#include "tests/ui/framework/UITestSupport.h"
#include "ui/framework/text/ScreenMetrics.h"
#include "ui/framework/text/TextRenderer.h"

namespace
{

// The font loaded the way the game loads it: the database, the page file
// and the key-icon page through the asynchronous loader.
class FontPipeline : public LoaderFixture
{
protected:
    void SetUp() override
    {
        LoaderFixture::SetUp();
        uitest::StartEngineClasses();
        CreateScreenMetrics();
        // The pages keep their pixels (and so their size) for the checks.
        NiSourceTexture::SetDestroyAppDataFlag(false);
    }
    void TearDown() override
    {
        DestroyTextRenderer();
        DestroyScreenMetrics();
        NiSourceTexture::SetDestroyAppDataFlag(true);
        LoaderFixture::TearDown();
        uitest::StopEngineClasses();
    }
    void PutFont(bool bDatabase = true, bool bPages = true, bool bKeys = true)
    {
        if (bDatabase)
            Put("JP/Font/FontDatabase.l", uitest::SyntheticFont());
        if (bPages)
            Put("JP/Font/FontTexture.nif", uitest::TextureScene(1, 256, 128));
        if (bKeys)
            Put("Common/Keyboard.nif", uitest::TextureScene(1, 64, 32));
    }
    // The start-up wait: pump and step until the renderer settles.
    CTextRenderer* LoadFont()
    {
        CFileManager& kLoader = ThreadedLoader();
        CTextRenderer* pkRenderer = CreateTextRenderer();
        pkRenderer->LoadFonts("$/Font/FontDatabase", "$/Font/FontTexture.nif");
        uitest::WaitForFonts(kLoader, *pkRenderer);
        return pkRenderer;
    }

    vytest::FakeRenderer renderer;
};

TEST_F(FontPipeline, LoadsAndBuildsGlyphQuads)
{
    PutFont();
    uitest::KeyMapping kKeys;
    CTextRenderer* pkText = LoadFont();
    ASSERT_TRUE(pkText->IsReady());
    CEngineFontTexture* pkFont = pkText->GetFontData()->GetFontTexture();
    ASSERT_EQ(pkFont->GetPageCount(), 2u); // the font page and the key icons
    EXPECT_EQ(pkFont->GetTextureWidth(), 256u);

    pkText->DrawText(100.0f, 50.0f, u"A\u4E20");
    const auto& kList = pkFont->GetRenderList();
    ASSERT_EQ(kList.size(), 2u);
    EXPECT_EQ(kList[0]->GetPageIndex(), 0);
    EXPECT_EQ(kList[1]->GetPageIndex(), 1);

    // "A" is glyph 33 of the synthetic font: cell (16, 40) on the page.
    NiScreenElementsData* pkData = kList[0]->GetData();
    float fLeft, fTop, fWidth, fHeight;
    ASSERT_TRUE(pkData->GetRectangle(0, fLeft, fTop, fWidth, fHeight));
    EXPECT_EQ(fLeft, 100.0f / 1280.0f);
    EXPECT_EQ(fTop, 50.0f / 720.0f);
    EXPECT_FLOAT_EQ(fWidth, 10.0f / 1280.0f);
    EXPECT_FLOAT_EQ(fHeight, 20.0f / 720.0f);
    NiPoint2 akUV[4];
    ASSERT_TRUE(pkData->GetTextures(0, 0, akUV));
    EXPECT_EQ(akUV[0].x, 16.0f / 256.0f);
    EXPECT_EQ(akUV[0].y, 40.0f / 128.0f);
    EXPECT_EQ(akUV[2].x, 26.0f / 256.0f);
    EXPECT_EQ(akUV[2].y, 60.0f / 128.0f);

    // The key icon of action 0 (key 2, icon 2): its atlas cell, 24 / 0.8
    // wide and shifted 5 pixels down.
    NiScreenElementsData* pkIcon = kList[1]->GetData();
    ASSERT_TRUE(pkIcon->GetRectangle(0, fLeft, fTop, fWidth, fHeight));
    EXPECT_FLOAT_EQ(fLeft, 110.0f / 1280.0f);
    EXPECT_FLOAT_EQ(fTop, 50.0f / 720.0f + 5.0f / 720.0f);
    EXPECT_FLOAT_EQ(fWidth, 30.0f / 1280.0f);
    ASSERT_TRUE(pkIcon->GetTextures(0, 0, akUV));
    const KeyIconRect* pkCell = GetKeyIconRect(2);
    ASSERT_NE(pkCell, nullptr);
    EXPECT_EQ(akUV[0].x, pkCell->iLeft / 4096.0f);
    EXPECT_EQ(akUV[2].y, pkCell->iBottom / 2048.0f);

    // One batch inside the frame, text before icons; the quads are gone
    // afterwards and the pools are free again.
    renderer.m_bInsideFrame = true;
    pkText->Flush();
    ASSERT_EQ(renderer.m_kDraws.size(), 4u);
    EXPECT_EQ(renderer.m_kDraws[0].kKind, "begin batch");
    EXPECT_EQ(renderer.m_kDraws[1].kKind, "shape");
    EXPECT_EQ(renderer.m_kDraws[2].kKind, "shape");
    EXPECT_EQ(renderer.m_kDraws[3].kKind, "end batch");
    EXPECT_TRUE(pkFont->GetRenderList().empty());
    EXPECT_EQ(pkFont->GetPage(0)->m_uiFreeCount, 25u);
    EXPECT_EQ(pkData->GetNumPolygons(), 0);

    // A frame without text draws nothing.
    renderer.m_kDraws.clear();
    pkText->Flush();
    EXPECT_TRUE(renderer.m_kDraws.empty());
}

TEST_F(FontPipeline, BusyFrameGrowsThePool)
{
    PutFont();
    CTextRenderer* pkText = LoadFont();
    ASSERT_TRUE(pkText->IsReady());
    CEngineFontTexture* pkFont = pkText->GetFontData()->GetFontTexture();
    // 26 batches of 25 glyphs on one page: one geometry more than the pool.
    pkText->DeferFlush();
    const std::u16string kLine(25, u'x');
    for (int i = 0; i < 26; ++i)
        pkText->DrawText(0.0f, 0.0f, kLine.c_str());
    pkText->FlushNow();
    EXPECT_EQ(pkFont->GetRenderList().size(), 26u);
    EXPECT_EQ(pkFont->GetPage(0)->m_kPool.size(), 26u);
    renderer.m_bInsideFrame = true;
    pkText->Flush();
    EXPECT_EQ(renderer.m_kDraws.size(), 28u); // begin, 26 geometries, end
    EXPECT_EQ(pkFont->GetPage(0)->m_uiFreeCount, 26u);
}

TEST_F(FontPipeline, MissingFilesEndTheWait)
{
    struct Case
    {
        bool bDatabase, bPages, bKeys;
    };
    for (const Case& kCase :
         {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}})
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        PutFont(kCase.bDatabase, kCase.bPages, kCase.bKeys);
        CTextRenderer* pkText = LoadFont();
        EXPECT_EQ(pkText->GetReadyState(), CTextRenderer::READY_FAILED);
        pkText->DrawText(0.0f, 0.0f, u"nothing"); // does nothing, safely
        DestroyTextRenderer();
        CFileManager::Destroy();
    }
}

TEST_F(FontPipeline, DatabaseChecks)
{
    CFontDataManager kFont("", "");
    // Short, wrong page count, and a count beyond the bytes.
    EXPECT_FALSE(kFont.ParseDatabase({1, 0, 20}));
    EXPECT_FALSE(kFont.ParseDatabase(uitest::FontDatabase({{u'A', 0, 0, 10, 0}}, 20, 2)));
    std::vector<uint8_t> kBytes = uitest::FontDatabase({{u'A', 0, 0, 10, 0}, {u'B', 0, 0, 10, 0}});
    kBytes[0] = 200;
    CFontDataManager kCut("", "");
    ASSERT_TRUE(kCut.ParseDatabase(kBytes));
    EXPECT_NE(kCut.FindGlyph(u'B'), nullptr);
    // The first record of a code wins.
    CFontDataManager kTwice("", "");
    ASSERT_TRUE(
        kTwice.ParseDatabase(uitest::FontDatabase({{u'A', 1, 0, 10, 0}, {u'A', 2, 0, 12, 0}})));
    EXPECT_EQ(kTwice.FindGlyph(u'A')->usX, 1);
    EXPECT_EQ(kTwice.FindGlyph(u'Z'), nullptr);
    EXPECT_EQ(kTwice.GetLineHeight(), 20);
}

} // namespace

TEST_F(FontPipeline, FrameDrawsPageByPageInTheOrderTextCame)
{
    PutFont();
    uitest::KeyMapping kKeys;
    CTextRenderer* pkText = LoadFont();
    ASSERT_TRUE(pkText->IsReady());
    CEngineFontTexture* pkFont = pkText->GetFontData()->GetFontTexture();
    // Four flushes alternate key icons (page 1) and text (page 0).
    pkText->DeferFlush();
    const char16_t* apcLines[] = {u"\u4E20", u"A", u"\u4E20\u4E20", u"AA"};
    for (const char16_t* pcLine : apcLines)
    {
        pkText->DrawText(0.0f, 0.0f, pcLine);
        pkText->FlushNow();
    }
    const std::vector<FontCustomGeometry*> kCame = pkFont->GetRenderList();
    ASSERT_EQ(kCame.size(), 4u);
    ASSERT_EQ(kCame[0]->GetPageIndex(), 1);
    ASSERT_EQ(kCame[1]->GetPageIndex(), 0);

    renderer.m_bInsideFrame = true;
    pkText->Flush();
    ASSERT_EQ(renderer.m_kDraws.size(), 6u);
    const FontCustomGeometry* apExpected[] = {kCame[1], kCame[3], kCame[0], kCame[2]};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(renderer.m_kDraws[i + 1].pvObject, apExpected[i]) << i;
}
