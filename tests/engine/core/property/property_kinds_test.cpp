/*
 * Checks the twelve property kinds: their defaults, which fields equality compares, and how older
 * file layouts load into the current fields. It also covers moving old decal slots in
 * NiTexturingProperty, rejecting impossible map counts, save, load and clone round trips, viewer
 * strings, and deep copies used as fuzz seeds. NifBuilder assembles a file block by block from raw
 * bytes, and NetBody writes the prefix shared by every property block. LoadTop loads that file and
 * returns its first top object as the class asked for. The fixture starts the property subsystem
 * before each test and shuts it down after.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/property/NiStencilProperty.h"
#include "engine/core/property/NiSwitchProperties.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/core/NifBuilder.h"
#include "tests/engine/core/object/StreamFixtures.h"

using niftest::Bytes;
using niftest::NifBuilder;
using niftest::V;

namespace
{
class PropertyKinds : public ::testing::Test
{
protected:
    // Each test runs between one startup and one shutdown, so state set up by the subsystem does
    // not carry over between tests.
    void SetUp() override { NiPropertyStartup(); }
    void TearDown() override { NiPropertyShutdown(); }
};

// The NiObjectNET part of a property body: name, no extra data, no
// controller.
Bytes NetBody(NifBuilder& kFile)
{
    Bytes b = kFile.Body();
    if (kFile.version < V(10, 1, 0, 114))
        b.U32(0); // group index
    kFile.Name(b, "");
    b.U32(0);
    b.U32(0xFFFFFFFF);
    return b;
}

template <class T>
NiPointer<T> LoadTop(const NifBuilder& kFile, bool bExpectOk = true)
{
    std::vector<uint8_t> kBytes = kFile.Build();
    NiStream kStream;
    const bool bOk = kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size());
    EXPECT_EQ(bOk, bExpectOk);
    // A failed load or an empty stream gives null, and the EXPECT above has already reported
    // whether the load result matched bExpectOk.
    if (!bOk || kStream.GetObjectCount() == 0)
        return nullptr;
    NiObject* pkTop = kStream.GetObjectAt(0);
    // A top object of another class also comes back as null through the cast.
    return NiDynamicCast(T, pkTop);
}

std::string SaveToBytes(const std::vector<NiObject*>& kTops)
{
    NiStream kStream;
    // Objects are inserted as top objects in the given order; SaveKeepEveryKind relies on getting
    // them back at the same indexes.
    for (NiObject* pkTop : kTops)
        kStream.InsertObject(pkTop);
    return niftest::SaveToBytes(kStream);
}

std::vector<NiObjectPtr> LoadFromBytes(const std::string& kBytes)
{
    NiStream kStream;
    EXPECT_TRUE(niftest::LoadFromBytes(kStream, kBytes));
    std::vector<NiObjectPtr> kTops;
    for (unsigned int i = 0; i < kStream.GetObjectCount(); i++)
        kTops.push_back(kStream.GetObjectAt(i));
    return kTops;
}

std::vector<std::string> ViewerStrings(NiObject* pkObject)
{
    NiViewerStringsArray kArray(0, 8);
    pkObject->GetViewerStrings(&kArray);
    std::vector<std::string> kTexts;
    for (unsigned int i = 0; i < kArray.GetSize(); i++)
        if (kArray.GetAt(i))
            kTexts.push_back(kArray.GetAt(i));
    NiFreeViewerStrings(&kArray);
    return kTexts;
}
} // namespace

TEST_F(PropertyKinds, DefaultsOfEveryKind)
{
    // A geometry with nothing above it renders with the twelve defaults.
    NiPropertyStatePtr spState = new NiPropertyState;
    // The names are listed in type order: slot i of a default state must hold a property whose
    // Type() is i.
    const char* apcClasses[NiProperty::MAX_TYPES] = {
        "NiAlphaProperty",       "NiDitherProperty",           "NiFogProperty",
        "NiMaterialProperty",    "NiRendererSpecificProperty", "NiShadeProperty",
        "NiSpecularProperty",    "NiStencilProperty",          "NiTexturingProperty",
        "NiVertexColorProperty", "NiWireframeProperty",        "NiZBufferProperty"};
    for (unsigned int i = 0; i < NiProperty::MAX_TYPES; ++i)
    {
        NiProperty* pkProperty = spState->GetProperty(i);
        ASSERT_NE(pkProperty, nullptr) << i;
        EXPECT_STREQ(pkProperty->GetRTTI()->GetName(), apcClasses[i]);
        EXPECT_EQ(pkProperty->Type(), i);
    }

    NiAlphaProperty kAlpha;
    EXPECT_EQ(kAlpha.GetFlags(), 0x00EC);
    EXPECT_FALSE(kAlpha.GetAlphaBlending());
    EXPECT_EQ(kAlpha.GetSrcBlendMode(), NiAlphaProperty::ALPHA_SRCALPHA);
    EXPECT_EQ(kAlpha.GetDestBlendMode(), NiAlphaProperty::ALPHA_INVSRCALPHA);
    EXPECT_FALSE(kAlpha.GetAlphaTesting());
    EXPECT_EQ(kAlpha.GetTestMode(), NiAlphaProperty::TEST_ALWAYS);
    EXPECT_EQ(kAlpha.GetTestRef(), 0);
    EXPECT_EQ(NiZBufferProperty().GetFlags(), 0x000F);
    EXPECT_EQ(NiZBufferProperty().GetTestFunction(), NiAlphaProperty::TEST_LESSEQUAL);
    EXPECT_EQ(NiStencilProperty().GetFlags(), 0x4180);
    EXPECT_EQ(NiStencilProperty().GetStencilMask(), 0xFFFFFFFFu);
    EXPECT_EQ(NiVertexColorProperty().GetFlags(), 0x0008);
    EXPECT_EQ(NiFogProperty().GetDepth(), 1.0f);
    EXPECT_TRUE(NiShadeProperty().GetSmooth());

    NiMaterialPropertyPtr spMaterial = new NiMaterialProperty;
    EXPECT_EQ(spMaterial->GetAmbientColor(), NiColor(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(spMaterial->GetDiffuseColor(), NiColor(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(spMaterial->GetSpecularColor(), NiColor(0, 0, 0));
    EXPECT_EQ(spMaterial->GetEmittance(), NiColor(0, 0, 0));
    EXPECT_EQ(spMaterial->GetShineness(), 4.0f);
    EXPECT_EQ(spMaterial->GetAlpha(), 1.0f);
    // A new material starts at revision 1, and each SetAlpha call raises it even when the value
    // does not change, so two calls bring it to 3.
    EXPECT_EQ(spMaterial->GetRevisionID(), 1u);
    spMaterial->SetAlpha(0.5f);
    spMaterial->SetAlpha(0.5f);
    EXPECT_EQ(spMaterial->GetRevisionID(), 3u);
    NiMaterialPropertyPtr spOther = new NiMaterialProperty;
    // Each material gets its own index; a clone gets a new index and a revision of 1, yet still
    // compares equal. Equality therefore ignores both index and revision.
    EXPECT_NE(spOther->GetIndex(), spMaterial->GetIndex());
    spOther->SetAlpha(0.5f);
    EXPECT_TRUE(spOther->IsEqual(spMaterial));
    NiObjectPtr spClone = spMaterial->Clone();
    EXPECT_NE(static_cast<NiMaterialProperty*>(spClone.data())->GetIndex(), spMaterial->GetIndex());
    EXPECT_EQ(static_cast<NiMaterialProperty*>(spClone.data())->GetRevisionID(), 1u);
    EXPECT_TRUE(spClone->IsEqual(spMaterial));
}

TEST_F(PropertyKinds, EqualityRules)
{
    NiAlphaPropertyPtr spA = new NiAlphaProperty;
    NiAlphaPropertyPtr spB = new NiAlphaProperty;
    // Setting the 0xC000 bits of the alpha flags does not affect equality, but turning on the
    // no-sorter setting does.
    spB->SetFlags(spA->GetFlags() | 0xC000);
    EXPECT_TRUE(spA->IsEqual(spB));
    spB->SetNoSorter(true);
    EXPECT_FALSE(spA->IsEqual(spB));

    NiStencilPropertyPtr spS1 = new NiStencilProperty;
    NiStencilPropertyPtr spS2 = new NiStencilProperty;
    spS2->SetFlags(spS1->GetFlags() | 0x0000);
    EXPECT_TRUE(spS1->IsEqual(spS2));
    // Toggling the 0x8000 bit of the stencil flags makes the two unequal; OR-ing in nothing above
    // must leave them equal.
    spS2->SetFlags(spS1->GetFlags() ^ 0x8000);
    EXPECT_FALSE(spS1->IsEqual(spS2));

    NiShadePropertyPtr spShade1 = new NiShadeProperty;
    NiShadePropertyPtr spShade2 = new NiShadeProperty;
    spShade1->SetFlags(0x0003);
    spShade2->SetFlags(0x0001);
    // These shade flags differ only in 0x0002, and equality ignores that bit.
    EXPECT_TRUE(spShade1->IsEqual(spShade2));

    NiFogPropertyPtr spFog1 = new NiFogProperty;
    NiFogPropertyPtr spFog2 = new NiFogProperty;
    spFog2->SetDepth(2.0f);
    EXPECT_FALSE(spFog1->IsEqual(spFog2));
    EXPECT_FALSE(spFog1->IsEqual(spA)); // another class

    NiTexturingPropertyPtr spT1 = new NiTexturingProperty;
    NiTexturingPropertyPtr spT2 = new NiTexturingProperty;
    // Texturing equality looks inside the bump map, so a luma offset of 0.25 against the default
    // makes them differ until it is reset.
    spT1->SetBumpMap(new NiTexturingProperty::BumpMap);
    auto* pkBump = new NiTexturingProperty::BumpMap;
    pkBump->m_fLumaOffset = 0.25f;
    spT2->SetBumpMap(pkBump);
    EXPECT_FALSE(spT1->IsEqual(spT2));
    pkBump->m_fLumaOffset = 0.0f;
    EXPECT_TRUE(spT1->IsEqual(spT2));
}

TEST_F(PropertyKinds, OlderFilesUpgradeTheirSeparateFields)
{
    {
        NifBuilder kFile;
        kFile.version = V(20, 0, 0, 5);
        Bytes b = NetBody(kFile);
        // The older layout stores the z-buffer settings as separate values; the loader packs them
        // into one flags word, expected here as 0x000B.
        b.U16(0x0003).U32(2);
        kFile.Add("NiZBufferProperty", b);
        kFile.top = {0};
        NiZBufferPropertyPtr sp = LoadTop<NiZBufferProperty>(kFile);
        ASSERT_TRUE(sp);
        EXPECT_EQ(sp->GetFlags(), 0x000B);
    }
    {
        NifBuilder kFile;
        kFile.version = V(20, 0, 0, 5);
        Bytes b = NetBody(kFile);
        // The separate stencil fields are packed into the flags word, while the reference and mask
        // stay separate values.
        b.U8(1).U32(7).U32(5).U32(0xFF).U32(0).U32(1).U32(2).U32(3);
        kFile.Add("NiStencilProperty", b);
        kFile.top = {0};
        NiStencilPropertyPtr sp = LoadTop<NiStencilProperty>(kFile);
        ASSERT_TRUE(sp);
        EXPECT_EQ(sp->GetFlags(), 0x7D11);
        EXPECT_EQ(sp->GetStencilReference(), 5u);
        EXPECT_EQ(sp->GetStencilMask(), 0xFFu);
    }
    {
        NifBuilder kFile;
        kFile.version = V(20, 0, 0, 5);
        Bytes b = NetBody(kFile);
        // The flags word is read before the source and lighting values; those values must come out
        // as SOURCE_AMB_DIFF and LIGHTING_E.
        b.U16(0).U32(2).U32(0);
        kFile.Add("NiVertexColorProperty", b);
        kFile.top = {0};
        NiVertexColorPropertyPtr sp = LoadTop<NiVertexColorProperty>(kFile);
        ASSERT_TRUE(sp);
        EXPECT_EQ(sp->GetSourceMode(), NiVertexColorProperty::SOURCE_AMB_DIFF);
        EXPECT_EQ(sp->GetLightingMode(), NiVertexColorProperty::LIGHTING_E);
    }
    {
        // Apply mode 4 of an old file reads as modulate.
        NifBuilder kFile;
        kFile.version = V(10, 1, 0, 106);
        Bytes b = NetBody(kFile);
        // Apply mode 4, a zero flags value and a map count of zero; no maps are read.
        b.U32(4).U32(0).U32(0);
        kFile.Add("NiTexturingProperty", b);
        kFile.top = {0};
        NiTexturingPropertyPtr sp = LoadTop<NiTexturingProperty>(kFile);
        ASSERT_TRUE(sp);
        EXPECT_EQ(sp->GetApplyMode(), NiTexturingProperty::APPLY_MODULATE);
        EXPECT_EQ(sp->GetMapCount(), 0u);
    }
}

TEST_F(PropertyKinds, ViewerStringsNameUnknownValues)
{
    NiAlphaPropertyPtr spAlpha = new NiAlphaProperty;
    // 12 is outside the blend-function table, so its viewer string reads UNKNOWN!!!.
    spAlpha->SetSrcBlendMode(NiAlphaProperty::AlphaFunction(12));
    std::vector<std::string> kTexts = ViewerStrings(spAlpha);
    EXPECT_NE(std::find(kTexts.begin(), kTexts.end(), "m_eSrcBlend = UNKNOWN!!!"), kTexts.end());
    EXPECT_NE(std::find(kTexts.begin(), kTexts.end(), "--- NiAlphaProperty ---"), kTexts.end());

    NiTexturingPropertyPtr spTex = new NiTexturingProperty;
    spTex->SetDecalMap(1, new NiTexturingProperty::Map);
    kTexts = ViewerStrings(spTex);
    // Decal 1 is listed as map slot 9, one past decal 0, which DecalCase places in slot 8.
    EXPECT_NE(std::find(kTexts.begin(), kTexts.end(), "MultiTexture Decal Map 1 = 9"),
              kTexts.end());
    EXPECT_NE(std::find(kTexts.begin(), kTexts.end(), "Clamp Mode  = WRAP_S_WRAP_T"), kTexts.end());
}

TEST_F(PropertyKinds, MapNames)
{
    uint32_t uiKind = 99;
    // Name lookup ignores case: "base" finds 0 and "SHADER" finds 9.
    EXPECT_TRUE(NiTexturingProperty::GetMapIndexFromName("base", uiKind));
    EXPECT_EQ(uiKind, 0u);
    EXPECT_TRUE(NiTexturingProperty::GetMapIndexFromName("SHADER", uiKind));
    EXPECT_EQ(uiKind, 9u);
    EXPECT_TRUE(NiTexturingProperty::GetMapIndexFromName(
        NiTexturingProperty::GetMapName(NiTexturingProperty::PARALLAX_INDEX), uiKind));
    EXPECT_EQ(uiKind, 7u);
    EXPECT_FALSE(NiTexturingProperty::GetMapIndexFromName("Decal0", uiKind));
    // Names with a number attached, and null, are both rejected.
    EXPECT_FALSE(NiTexturingProperty::GetMapIndexFromName(nullptr, uiKind));
    EXPECT_STREQ(NiTexturingProperty::GetMapName(8).c_str(), "Decal");
}

namespace
{
struct DecalCase
{
    const char* pcName;
    uint32_t uiVersion;
    // pcName labels the trace, and uiVersion is the file version. uiSlots is the expected map
    // count after loading and uiDecals the expected decal count. Each kExpected pair gives a
    // loaded slot and the file slot whose map must end up there.
    std::vector<int> kPresent; // file slots with a map (tagged by slot in its flags)
    uint32_t uiSlots;
    std::vector<std::pair<uint32_t, int>> kExpected; // slot → original file slot
    uint32_t uiDecals;
};

// A texturing property body: N slots, the listed ones present with their
// file slot number as texture-coordinate index.
Bytes TexturingBody(NifBuilder& kFile, uint32_t uiCount, const std::vector<int>& kPresent)
{
    Bytes b = NetBody(kFile);
    if (kFile.version < V(20, 1, 0, 2))
        b.U32(2);
    else
        b.U16(0x0004);
    b.U32(uiCount);
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        // Each slot starts with a presence byte; an absent slot writes nothing else.
        const bool bPresent = std::find(kPresent.begin(), kPresent.end(), int(i)) != kPresent.end();
        b.U8(bPresent ? 1 : 0);
        if (!bPresent)
            continue;
        b.U32(0xFFFFFFFF);
        if (kFile.version < V(20, 1, 0, 2))
            b.U32(3).U32(1).U32(i);
        else
            b.U16(uint16_t(0x3100 | i));
        if (kFile.version < V(10, 3, 0, 4))
            b.U16(0).U16(0);
        b.U8(0);
        if (i == 5)
            for (int k = 0; k < 6; ++k)
                b.F32(0.5f);
        if (i == 7 && kFile.version >= V(20, 2, 0, 5))
            b.F32(0.5f);
    }
    // A closing count of zero ends the block.
    b.U32(0);
    return b;
}
} // namespace

TEST_F(PropertyKinds, OldDecalsMoveWithoutLoss)
{
    const DecalCase akCases[] = {
        {"six entries stay six", V(20, 0, 0, 5), {0, 5}, 6, {{0, 0}, {5, 5}}, 0},
        {"seventh entry becomes decal 0", V(20, 0, 0, 5), {0, 6}, 9, {{0, 0}, {8, 6}}, 1},
        {"both old decals before two file decals",
         V(20, 0, 0, 5),
         {6, 7, 8, 9},
         14,
         {{8, 6}, {9, 7}, {10, 8}, {11, 9}},
         4},
        {"decal 0 alone before two file decals",
         V(20, 0, 0, 5),
         {6, 8, 9},
         13,
         {{8, 6}, {9, 8}, {10, 9}},
         3},
        // The open case: decal 1 alone, file decals behind it.
        {"decal 1 alone before two file decals",
         V(20, 0, 0, 5),
         {7, 8, 9},
         14,
         {{9, 7}, {10, 8}, {11, 9}},
         3},
        {"decal 1 alone", V(10, 1, 0, 106), {0, 7}, 10, {{0, 0}, {9, 7}}, 1},
        {"newer file keeps its slots", V(20, 2, 0, 7), {6, 7, 8}, 9, {{6, 6}, {7, 7}, {8, 8}}, 1},
    };
    for (const DecalCase& k : akCases)
    {
        SCOPED_TRACE(k.pcName);
        NifBuilder kFile;
        kFile.version = k.uiVersion;
        uint32_t uiCount = 0;
        // The block holds one more entry than the highest present slot; for {6, 7, 8, 9} that is
        // 10 entries.
        for (int i : k.kPresent)
            uiCount = std::max<uint32_t>(uiCount, uint32_t(i) + 1);
        kFile.Add("NiTexturingProperty", TexturingBody(kFile, uiCount, k.kPresent));
        kFile.top = {0};
        NiTexturingPropertyPtr sp = LoadTop<NiTexturingProperty>(kFile);
        ASSERT_TRUE(sp);
        EXPECT_EQ(sp->GetMapCount(), k.uiSlots);
        uint32_t uiFound = 0;
        for (uint32_t i = 0; i < sp->GetMapCount(); ++i)
            uiFound += sp->GetMapAt(i) ? 1 : 0;
        // Counting the non-null maps ensures no map was duplicated or lost in the move; the loop
        // below checks where each one landed.
        EXPECT_EQ(uiFound, k.kExpected.size());
        for (const auto& kSlot : k.kExpected)
        {
            NiTexturingProperty::Map* pkMap = sp->GetMapAt(kSlot.first);
            ASSERT_NE(pkMap, nullptr) << kSlot.first;
            EXPECT_EQ(pkMap->GetTextureIndex(), uint32_t(kSlot.second));
        }
        EXPECT_EQ(sp->GetDecalMapCount(), k.uiDecals);
        // An index far past the map count returns null rather than reading outside the array.
        EXPECT_EQ(sp->GetMapAt(1000), nullptr);
    }
}

TEST_F(PropertyKinds, MapCountsBeyondTheDataFail)
{
    NifBuilder kFile;
    kFile.version = V(20, 2, 0, 7);
    Bytes b = NetBody(kFile);
    // A map count of 0x7FFFFFFF is far more than the bytes that follow, so the load must fail and
    // LoadTop returns null.
    b.U16(0x0004).U32(0x7FFFFFFF);
    kFile.Add("NiTexturingProperty", b);
    kFile.top = {0};
    EXPECT_FALSE(LoadTop<NiTexturingProperty>(kFile, false));
}

TEST_F(PropertyKinds, LinksOfAnotherClassBecomeNull)
{
    NifBuilder kFile;
    kFile.version = V(20, 2, 0, 7);
    Bytes b = NetBody(kFile);
    // One present base map whose texture link points at block 1; the block added next is an
    // NiAlphaProperty, not a texture.
    b.U16(0x0004).U32(1).U8(1).U32(1).U16(0x3100).U8(0).U32(0);
    kFile.Add("NiTexturingProperty", b);
    Bytes alpha = NetBody(kFile);
    alpha.U16(0x00EC).U8(0);
    kFile.Add("NiAlphaProperty", alpha);
    kFile.top = {0};
    NiTexturingPropertyPtr sp = LoadTop<NiTexturingProperty>(kFile);
    ASSERT_TRUE(sp);
    ASSERT_NE(sp->GetBaseMap(), nullptr);
    // The map is kept but its texture comes back null, because the linked block is of the wrong
    // class.
    EXPECT_EQ(sp->GetBaseMap()->GetTexture(), nullptr);
}

TEST_F(PropertyKinds, SaveLoadAndCloneKeepEveryKind)
{
    std::vector<NiPropertyPtr> kProps;
    NiAlphaPropertyPtr spAlpha = new NiAlphaProperty;
    // Each property gets values that differ from its defaults, so the round trip proves those
    // fields are saved and loaded.
    spAlpha->SetFlags(0xC0ED);
    spAlpha->SetTestRef(77);
    kProps.push_back(spAlpha.data());
    NiZBufferPropertyPtr spZ = new NiZBufferProperty;
    spZ->SetTestFunction(NiAlphaProperty::TEST_GREATER);
    kProps.push_back(spZ.data());
    NiStencilPropertyPtr spStencil = new NiStencilProperty;
    spStencil->SetStencilReference(9);
    spStencil->SetDrawMode(NiStencilProperty::DRAW_CW);
    kProps.push_back(spStencil.data());
    NiFogPropertyPtr spFog = new NiFogProperty;
    spFog->SetFogColor(NiColor(0.1f, 0.2f, 0.3f));
    spFog->SetFogFunction(NiFogProperty::FOG_RANGE_SQ);
    kProps.push_back(spFog.data());
    kProps.push_back(new NiVertexColorProperty);
    NiMaterialPropertyPtr spMat = new NiMaterialProperty;
    spMat->SetEmittance(NiColor(1, 0, 0));
    spMat->SetShineness(12.0f);
    kProps.push_back(spMat.data());
    kProps.push_back(new NiDitherProperty);
    kProps.push_back(new NiShadeProperty);
    kProps.push_back(new NiSpecularProperty);
    kProps.push_back(new NiWireframeProperty);
    kProps.push_back(new NiRendererSpecificProperty);

    NiTexturingPropertyPtr spTex = new NiTexturingProperty;
    NiSourceTexturePtr spTexture = NiSourceTexture::Create("stone.tga");
    NiTextureTransform kTransform({0.5f, 0.25f}, 1.0f, {2, 2}, {0.5f, 0.5f}, 1);
    spTex->SetBaseMap(
        new NiTexturingProperty::Map(spTexture, 1, NiTexturingProperty::CLAMP_S_WRAP_T,
                                     NiTexturingProperty::FILTER_TRILERP, &kTransform));
    spTex->SetParallaxMap(new NiTexturingProperty::ParallaxMap);
    spTex->SetDecalMap(0, new NiTexturingProperty::Map(spTexture, 2));
    spTex->SetShaderMap(2, new NiTexturingProperty::ShaderMap(spTexture, 0, 42));
    kProps.push_back(spTex.data());

    std::vector<NiObject*> kTops;
    for (NiProperty* pk : kProps)
        kTops.push_back(pk);
    const std::string kBytes = SaveToBytes(kTops);
    std::vector<NiObjectPtr> kLoaded = LoadFromBytes(kBytes);
    ASSERT_EQ(kLoaded.size(), kProps.size());
    for (size_t i = 0; i < kProps.size(); ++i)
    {
        SCOPED_TRACE(kProps[i]->GetRTTI()->GetName());
        // Tops come back in insertion order, so each loaded object is compared with the original
        // at the same index; each clone must be a different object yet equal.
        EXPECT_TRUE(kProps[i]->IsEqual(kLoaded[i]));
        NiObjectPtr spClone = kProps[i]->Clone();
        EXPECT_NE(spClone.data(), kProps[i].data());
        EXPECT_TRUE(kProps[i]->IsEqual(spClone));
    }
    auto* pkLoadedTex = static_cast<NiTexturingProperty*>(kLoaded.back().data());
    // Adding a decal and a shader map gives multi-texture on load; the shader map at index 2 keeps
    // its id 42.
    EXPECT_TRUE(pkLoadedTex->GetMultiTexture());
    EXPECT_EQ(pkLoadedTex->GetDecalMapCount(), 1u);
    EXPECT_EQ(pkLoadedTex->GetShaderMap(2)->m_uiID, 42u);
    ASSERT_NE(pkLoadedTex->GetBaseMap()->GetTextureTransform(), nullptr);
    // A loaded texture transform reports its matrix as dirty, so it is rebuilt before first use.
    EXPECT_TRUE(pkLoadedTex->GetBaseMap()->GetTextureTransform()->IsMatrixDirty());

    // A default texturing property saves nine empty slots and no shader maps.
    NiTexturingPropertyPtr spEmpty = new NiTexturingProperty;
    std::vector<NiObjectPtr> kEmpty = LoadFromBytes(SaveToBytes({spEmpty.data()}));
    ASSERT_EQ(kEmpty.size(), 1u);
    auto* pkEmpty = static_cast<NiTexturingProperty*>(kEmpty[0].data());
    EXPECT_EQ(pkEmpty->GetMapCount(), 9u);
    EXPECT_EQ(pkEmpty->GetShaderArrayCount(), 0u);
    EXPECT_FALSE(pkEmpty->GetMultiTexture());
}

TEST_F(PropertyKinds, TexturingMapsAndShaderMaps)
{
    // Constructing from a file name creates a base map, with modulate apply mode and multi-texture
    // off.
    NiTexturingPropertyPtr spTex = new NiTexturingProperty("base.tga");
    ASSERT_NE(spTex->GetBaseMap(), nullptr);
    EXPECT_FALSE(spTex->GetMultiTexture());
    EXPECT_EQ(spTex->GetApplyMode(), NiTexturingProperty::APPLY_MODULATE);
    spTex->SetDarkMap(new NiTexturingProperty::Map);
    // Multi-texture follows whether the dark map is present, and setting it by hand afterwards
    // makes it true again.
    EXPECT_TRUE(spTex->GetMultiTexture());
    spTex->SetDarkMap(nullptr);
    EXPECT_FALSE(spTex->GetMultiTexture());
    spTex->SetMultiTexture(true);
    EXPECT_TRUE(spTex->GetMultiTexture());

    EXPECT_EQ(spTex->GetShaderArrayCount(), 0u);
    // Storing null at an unused index does not grow the shader array; a real map at index 3 grows
    // it to 4.
    spTex->SetShaderMap(3, nullptr);
    EXPECT_EQ(spTex->GetShaderArrayCount(), 0u);
    spTex->SetShaderMap(3, new NiTexturingProperty::ShaderMap);
    EXPECT_EQ(spTex->GetShaderArrayCount(), 4u);
    spTex->SetShaderMap(3, new NiTexturingProperty::ShaderMap); // old one deleted (ASan)
    spTex->SetShaderMap(3, nullptr);
    // Clearing index 3 leaves the array length alone; an index far outside the array returns null.
    EXPECT_EQ(spTex->GetShaderMap(3), nullptr);
    EXPECT_EQ(spTex->GetShaderMap(400), nullptr);

    // A plain map in the bump slot is not handed out as a bump map.
    spTex->SetMapAt(NiTexturingProperty::BUMP_INDEX, new NiTexturingProperty::Map);
    EXPECT_EQ(spTex->GetBumpMap(), nullptr);
}

// Writes the scene fuzz target's property seeds when VY_PROPERTY_SEEDS names
// a folder (run this test with the variable set and commit what it writes
// to fuzz/seeds/scene); without it only checks that the seeds copy deeply.
TEST_F(PropertyKinds, SeedsCopyDeeplyAndAreWrittenOnRequest)
{
    // NiNode needs the scene-graph subsystem as well, and the fixture starts only the property
    // subsystem.
    NiSceneGraphStartup();
    NiNodePtr spRoot = new NiNode;
    spRoot->AttachProperty(new NiAlphaProperty);
    spRoot->AttachProperty(new NiZBufferProperty);
    spRoot->AttachProperty(new NiStencilProperty);
    spRoot->AttachProperty(new NiFogProperty);
    spRoot->AttachProperty(new NiVertexColorProperty);
    spRoot->AttachProperty(new NiMaterialProperty);
    spRoot->AttachProperty(new NiShadeProperty);
    spRoot->AttachProperty(new NiWireframeProperty);
    NiTexturingProperty* pkTex = new NiTexturingProperty;
    NiSourceTexturePtr spTexture = NiSourceTexture::Create("seed.tga");
    NiTextureTransform kTransform({0.1f, 0.2f}, 0.3f, {1, 2}, {0.5f, 0.5f}, 0);
    pkTex->SetBaseMap(
        new NiTexturingProperty::Map(spTexture, 0, NiTexturingProperty::CLAMP_S_CLAMP_T,
                                     NiTexturingProperty::FILTER_TRILERP, &kTransform));
    pkTex->SetBumpMap(new NiTexturingProperty::BumpMap);
    pkTex->SetDecalMap(1, new NiTexturingProperty::Map(spTexture, 1));
    pkTex->SetShaderMap(0, new NiTexturingProperty::ShaderMap(spTexture, 0, 7));
    spRoot->AttachProperty(pkTex);
    NiTextureEffectPtr spEffect = new NiTextureEffect;
    spEffect->SetEffectTexture(spTexture);
    spEffect->SetTextureCoordGen(NiTextureEffect::SPHERE_MAP);
    spRoot->AttachChild(spEffect);

    // The deep copy covers the attached properties, the texturing maps and the child effect, and
    // must compare equal to the original tree.
    NiObjectPtr spCopy = spRoot->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    EXPECT_TRUE(spCopy->IsEqual(spRoot));

    const char* pcFolder = std::getenv("VY_PROPERTY_SEEDS");
    // Without the variable the test stops here, so an ordinary run writes no files.
    if (!pcFolder)
        return;
    NiStream kStream;
    kStream.InsertObject(spRoot);
    const std::string kPath = std::string(pcFolder) + "/properties.nif";
    EXPECT_TRUE(kStream.Save(kPath.c_str()));
    // An old file whose decal 1 stands alone before the file's decals.
    NifBuilder kFile;
    kFile.version = V(20, 0, 0, 5);
    kFile.headerLine = "Scene File Format, Version 20.0.0.5\n";
    // Ten entries with slots 0, 5, 7, 8 and 9 present, the same layout as the "decal 1 alone"
    // cases above.
    kFile.Add("NiTexturingProperty", TexturingBody(kFile, 10, {0, 5, 7, 8, 9}));
    kFile.top = {0};
    const std::vector<uint8_t> kBytes = kFile.Build();
    FILE* pkFile = std::fopen((std::string(pcFolder) + "/old_decals.nif").c_str(), "wb");
    ASSERT_NE(pkFile, nullptr);
    std::fwrite(kBytes.data(), 1, kBytes.size(), pkFile);
    std::fclose(pkFile);
}
