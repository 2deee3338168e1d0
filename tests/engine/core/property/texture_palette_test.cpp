#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/property/NiDefaultTexturePalette.h"
#include "engine/core/property/NiSourceTexture.h"

namespace
{

// Texture that is not a source texture: the list search passes it over.
class OtherTexture : public NiTexture
{
    NiDeclareRTTI;
};
constinit const NiRTTI OtherTexture::ms_RTTI("OtherTexture", &NiTexture::ms_RTTI);

std::vector<NiTexture*> ListedTextures()
{
    std::vector<NiTexture*> kList;
    NiCriticalSectionLock kLock(NiTexture::GetListLock());
    for (NiTexture* p = NiTexture::GetListHead(); p; p = p->GetListNext())
        kList.push_back(p);
    return kList;
}

} // namespace

TEST(TextureList, TexturesJoinOnConstructionAndLeaveOnDestruction)
{
    const size_t uiBefore = ListedTextures().size();
    NiSourceTexturePtr spA = NiSourceTexture::Create("a.dds");
    NiSourceTexturePtr spB = NiSourceTexture::Create("b.dds");
    NiSourceTexturePtr spC = NiSourceTexture::Create("c.dds");
    std::vector<NiTexture*> kList = ListedTextures();
    ASSERT_EQ(kList.size(), uiBefore + 3);
    EXPECT_EQ(kList[uiBefore], spA.data());
    EXPECT_EQ(NiTexture::GetListTail(), spC.data());

    spB = nullptr; // from the middle
    kList = ListedTextures();
    ASSERT_EQ(kList.size(), uiBefore + 2);
    EXPECT_EQ(kList[uiBefore + 1], spC.data());
    EXPECT_EQ(spC->GetListPrev(), spA.data());
    spC = nullptr; // the tail
    EXPECT_EQ(NiTexture::GetListTail(), spA.data());
    spA = nullptr;
    EXPECT_EQ(ListedTextures().size(), uiBefore);
}

TEST(TextureList, SourceTextureNamesAndClones)
{
    NiSourceTexturePtr spTex = NiSourceTexture::Create("maps//stone/wall.dds");
    ASSERT_TRUE(spTex);
    EXPECT_STREQ(spTex->GetFilename().c_str(), "maps\\stone\\wall.dds");
    EXPECT_EQ(spTex->GetPlatformSpecificFilename(), spTex->GetFilename());
    EXPECT_EQ(NiSourceTexture::Create(nullptr), nullptr);
    EXPECT_EQ(NiSourceTexture::Create(""), nullptr);
    EXPECT_EQ(NiSourceTexture::Create(std::string(300, 'a').c_str()), nullptr);

    // Cloned scenes share their textures.
    NiObjectPtr spClone = spTex->Clone();
    EXPECT_EQ(spClone.data(), spTex.data());
}

TEST(TexturePalette, EntriesHoldReferencesAndCopyTheirKeys)
{
    NiSourceTexturePtr spA = NiSourceTexture::Create("a.dds");
    NiSourceTexturePtr spB = NiSourceTexture::Create("b.dds");
    {
        NiDefaultTexturePalettePtr spPalette = new NiDefaultTexturePalette;
        char acName[] = "wall";
        spPalette->SetTexture(acName, spA);
        acName[0] = 'b'; // the palette kept its own copy
        EXPECT_EQ(spPalette->GetTexture("wall", nullptr), spA.data());
        EXPECT_EQ(spPalette->GetTexture("ball", nullptr), nullptr);
        EXPECT_EQ(spA->GetRefCount(), 2u);
        // A map hit is answered even for the texture to skip, and adds no
        // reference.
        EXPECT_EQ(spPalette->GetTexture("wall", spA), spA.data());
        EXPECT_EQ(spA->GetRefCount(), 2u);

        // Replacing releases the earlier texture.
        spPalette->SetTexture("wall", spB);
        EXPECT_EQ(spPalette->GetTexture("wall", nullptr), spB.data());
        EXPECT_EQ(spA->GetRefCount(), 1u);
        EXPECT_EQ(spB->GetRefCount(), 2u);
        EXPECT_EQ(spPalette->GetCount(), 1u);

        spPalette->SetTexture("floor", spA);
        EXPECT_TRUE(spPalette->RemoveTexture("floor"));
        EXPECT_FALSE(spPalette->RemoveTexture("floor"));
        EXPECT_EQ(spA->GetRefCount(), 1u);
        EXPECT_EQ(spPalette->GetTexture("floor", nullptr), nullptr);

        EXPECT_EQ(spPalette->GetTexture(nullptr, nullptr), nullptr);
        spPalette->SetTexture(nullptr, spA);
        EXPECT_EQ(spPalette->GetCount(), 1u);
    }
    // The palette's destruction releases what it held.
    EXPECT_EQ(spB->GetRefCount(), 1u);
}

TEST(TexturePalette, SearchOfTheTextureList)
{
    NiPointer<OtherTexture> spOther = new OtherTexture;
    NiSourceTexturePtr spFirst = NiSourceTexture::Create("Maps/Rock.DDS");
    NiSourceTexturePtr spSecond = NiSourceTexture::Create("maps\\rock.dds");
    NiDefaultTexturePalettePtr spPalette = new NiDefaultTexturePalette(true);
    EXPECT_TRUE(spPalette->GetSearchGlobalTextureList());

    struct Case
    {
        const char* pcName;
        NiTexture* pkSkip;
        NiTexture* pkExpected;
    };
    const Case akCases[] = {
        {"maps\\rock.dds", nullptr, spFirst},  // case ignored; the oldest first
        {"MAPS\\ROCK.DDS", spFirst, spSecond}, // the one to skip is passed over
        {"maps\\rock.dds", spSecond, spFirst}, {"maps\\rock", nullptr, nullptr}, // whole names only
        {"maps/rock.dds", nullptr, nullptr}, // names are compared as stored
    };
    for (const Case& k : akCases)
        EXPECT_EQ(spPalette->GetTexture(k.pcName, k.pkSkip), k.pkExpected) << k.pcName;
    EXPECT_EQ(spFirst->GetRefCount(), 1u);

    // An entry of the palette comes before the search.
    spPalette->SetTexture("maps\\rock.dds", spOther);
    EXPECT_EQ(spPalette->GetTexture("maps\\rock.dds", nullptr), spOther.data());

    // With the search off only entries are found.
    spPalette->SetSearchGlobalTextureList(false);
    EXPECT_FALSE(spPalette->GetSearchGlobalTextureList());
    EXPECT_EQ(spPalette->GetTexture("MAPS\\ROCK.DDS", nullptr), nullptr);
    EXPECT_EQ(NiDefaultTexturePalette().GetTexture("maps\\rock.dds", nullptr), nullptr);

    // A destroyed texture is no longer found.
    spPalette->SetSearchGlobalTextureList(true);
    spFirst = nullptr;
    EXPECT_EQ(spPalette->GetTexture("MAPS\\ROCK.DDS", nullptr), spSecond.data());
}

// Textures made and released on other threads while a palette searches the
// list: the walk only ever meets whole, listed textures.
TEST(TexturePalette, SearchWhileOtherThreadsMakeAndDropTextures)
{
    NiSourceTexturePtr spKept = NiSourceTexture::Create("kept.dds");
    NiDefaultTexturePalettePtr spPalette = new NiDefaultTexturePalette(true);
    std::atomic<bool> bStop{false};
    std::vector<std::thread> kWorkers;
    for (int t = 0; t < 3; t++)
        kWorkers.emplace_back(
            [&bStop]
            {
                while (!bStop.load())
                {
                    NiSourceTexturePtr spTemp = NiSourceTexture::Create("temp.dds");
                    spTemp = nullptr;
                }
            });
    int iFound = 0;
    for (int i = 0; i < 2000; i++)
    {
        if (spPalette->GetTexture("KEPT.DDS", nullptr) == spKept.data())
            iFound++;
        spPalette->GetTexture("missing.dds", nullptr);
    }
    bStop = true;
    for (std::thread& k : kWorkers)
        k.join();
    EXPECT_EQ(iFound, 2000);
}
