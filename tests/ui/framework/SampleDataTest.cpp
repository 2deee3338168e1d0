// The UI files of the generated sample data load the way the game loads
// them: the font with its pages and key icons, the chip table and the
// texture banks read at start-up.
#ifdef VY_SAMPLEDATA_DIR
#include <gtest/gtest.h>

#include <chrono>

#include "tests/platform/LoaderFixture.h"
#include "tests/ui/framework/UITestSupport.h"
#include "ui/framework/UIManager.h"
#include "ui/framework/text/ScreenMetrics.h"
#include "ui/framework/text/TextRenderer.h"
#include "ui/framework/widgets/UIChipUVMT.h"

namespace
{

class SampleData : public LoaderFixture
{
protected:
    // The base setup runs first. Then every mount is dropped and only the sample-data directory is
    // mounted, so the loads below read the generated files.
    void SetUp() override
    {
        LoaderFixture::SetUp();
        fs().RemoveAllMounts();
        fs().Mount(VY_SAMPLEDATA_DIR);
        uitest::StartEngineClasses();
        CreateScreenMetrics();
    }
    // The UI singletons go before the base teardown, and the engine classes, started after the
    // base setup, are stopped after it.
    void TearDown() override
    {
        CUIManager::Destroy();
        CUIChipUVMT::Destroy();
        DestroyTextRenderer();
        DestroyScreenMetrics();
        LoaderFixture::TearDown();
        uitest::StopEngineClasses();
    }
};

TEST_F(SampleData, FontChipsAndBanksLoad)
{
    CFileManager& kLoader = ThreadedLoader();
    CTextRenderer* pkText = CreateTextRenderer();
    pkText->LoadFonts("$/Font/FontDatabase", "$/Font/FontTexture.nif");
    uitest::WaitForFonts(kLoader, *pkText);
    // One 20-second deadline, taken after the fonts are ready, bounds the chip-table wait below.
    const auto kEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    ASSERT_TRUE(pkText->IsReady());
    EXPECT_EQ(pkText->GetFontData()->GetFontTexture()->GetPageCount(), 2u);
    EXPECT_GT(pkText->GetState()->fLineHeight, 10.0f);
    EXPECT_EQ(pkText->GetGlyph(u'A').usCode, u'A');
    EXPECT_EQ(pkText->GetState()->kFallbackGlyph.usCode, 0x25CF);
    const TextLayoutResult kSize = pkText->MeasureText(u"Sword of the north", 1.0f);
    EXPECT_GT(kSize.iWidth, 100);

    CUIChipUVMT::Create();
    ASSERT_EQ(LoadUIChipUVTable(), 1);
    kLoader.WaitForCallback(CUIChipUVMT::GetInstance()->GetCallback());
    // Pumps the loader until the table has records or the deadline passes, so a timeout fails the
    // count check below instead of hanging the test.
    while (CUIChipUVMT::GetInstance()->GetRecordCount() == 0 &&
           std::chrono::steady_clock::now() < kEnd)
        kLoader.Pump();
    EXPECT_EQ(CUIChipUVMT::GetInstance()->GetRecordCount(), 839u);

    CUIManager* pkUI = CUIManager::Create();
    for (int32_t iBank : {1, 2, 6, 24, 25, 26})
    {
        // Passing false is expected to finish the load before the call returns, since the state is
        // checked straight away.
        pkUI->LoadTextureBank(iBank, false);
        ASSERT_NE(pkUI->GetTextureBank(iBank), nullptr);
        EXPECT_EQ(pkUI->GetTextureBank(iBank)->GetLoadState(), CTextureArray::STATE_LOADED)
            << iBank;
        EXPECT_NE(pkUI->GetTextureBank(iBank)->GetTexture(0), nullptr) << iBank;
    }
    // The manager's own settled check must agree once all six banks are in.
    EXPECT_TRUE(pkUI->AreTextureBanksSettled());
}

} // namespace
#endif
