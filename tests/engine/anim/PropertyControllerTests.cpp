/*
 * Tests the property controllers by driving each with a constant interpolator and checking what it
 * writes to its target. Drive sets a key range and an interpolator chosen from the value's type,
 * then runs Start and one Update. The cases cover flip-book page choice, texture transforms made
 * on demand, material and light colours with revision counts, visibility, controller ids and
 * target-type checks. Stream round trips, clones and field comparison are checked next. Hand-built
 * older files come last: key data linked from the controller must load as a collapsed
 * interpolator, and an old flip book must become step keys.
 */
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiExtraDataController.h"
#include "engine/anim/NiPropertyControllers.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/scene/NiNode.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace animtest;

namespace
{
// Gives the controller a constant interpolator and a key range over which
// its time runs as given, then updates it once.
template <class C, class T, class V>
void Drive(C* pkController, T* pkTarget, const V& kValue)
{
    // A 0 to 10 key range, so the update time of 0.5 falls inside it.
    pkController->SetBeginKeyTime(0.0f);
    pkController->SetEndKeyTime(10.0f);
    pkController->SetTarget(pkTarget);
    // The interpolator type is picked at compile time from V: float, bool, or otherwise point3,
    // which covers colours passed as NiPoint3.
    pkController->SetInterpolator(
        new typename std::conditional_t<
            std::is_same_v<V, float>, NiFloatInterpolator,
            std::conditional_t<std::is_same_v<V, bool>, NiBoolInterpolator, NiPoint3Interpolator>>(
            kValue));
    // Start must come before Update.
    pkController->Start(0.0f);
    pkController->Update(0.5f);
}
} // namespace

TEST(PropertyControllers, FlipPicksTexturesAndMaps)
{
    struct Case
    {
        float fValue;
        uint32_t uiAffected;
        uint32_t uiExpected; // texture index shown
        bool bShaderMap;
    };
    // Each case gives an input value, the affected-map selector, the texture index expected and
    // whether that texture lands in a shader map.
    const Case akCases[] = {
        {2.995f, 0, 3, false}, // the bias rounds up a value just below 3
        {10.0f, 0, 3, false},  // past the last texture: the last
        {-4.0f, 0, 0, false},
        {1.0f, 1025, 1, true}, // shader map 1, not slot 1
    };
    for (const Case& k : akCases)
    {
        NiTexturingPropertyPtr spProp = new NiTexturingProperty;
        // Base map, slot 1 and shader map 1 all start without a texture, so any texture found
        // afterwards came from the controller.
        spProp->SetBaseMap(new NiTexturingProperty::Map(nullptr, 0));
        spProp->SetMapAt(1, new NiTexturingProperty::Map(nullptr, 0));
        spProp->SetShaderMap(1, new NiTexturingProperty::ShaderMap(nullptr, 0, 7));
        NiPointer<NiFlipController> sp = new NiFlipController;
        NiSourceTexturePtr aspTextures[4];
        // Four pages, page0.tga to page3.tga, at indices 0 to 3.
        for (uint32_t i = 0; i < 4; i++)
        {
            char acName[16];
            std::snprintf(acName, sizeof(acName), "page%u.tga", i);
            aspTextures[i] = NiSourceTexture::Create(acName);
            sp->SetTexture(aspTextures[i], i);
        }
        sp->SetAffectedMap(k.uiAffected);
        Drive(sp.data(), spProp.data(), k.fValue);
        EXPECT_EQ(sp->GetIndex(), k.uiExpected) << k.fValue;
        NiTexture* pkShown = k.bShaderMap ? spProp->GetShaderMap(1)->GetTexture()
                                          : spProp->GetMapAt(k.uiAffected)->GetTexture();
        // The map that shows the page must hold the texture at the expected index.
        EXPECT_EQ(pkShown, aspTextures[k.uiExpected].data()) << k.fValue;
        // Slot 1 must keep no texture in every case, including the shader-map case whose selector
        // 1025 refers to shader map 1.
        EXPECT_EQ(spProp->GetMapAt(1)->GetTexture(), nullptr);
    }

    // Flip books never blend two pages; an empty book writes nothing.
    NiPointer<NiFlipController> spEmpty = new NiFlipController;
    // The blend interpolator only ever uses the input of highest weight, so two pages never mix.
    NiPointer<NiBlendInterpolator> spBlend = spEmpty->CreateBlendInterpolator();
    EXPECT_TRUE(spBlend->GetOnlyUseHighestWeight());
    NiTexturingPropertyPtr spProp = new NiTexturingProperty("base.tga");
    NiTexture* pkBase = spProp->GetBaseMap()->GetTexture();
    // With no textures in the book the base map keeps its original texture.
    Drive(spEmpty.data(), spProp.data(), 1.0f);
    EXPECT_EQ(spProp->GetBaseMap()->GetTexture(), pkBase);
    // The id is the affected-map selector written in decimal.
    EXPECT_STREQ(spEmpty->GetCtlrID(), "0");
}

TEST(PropertyControllers, TextureTransformCreatesDefaultAndMarksChanges)
{
    NiTexturingPropertyPtr spProp = new NiTexturingProperty;
    NiTexturingProperty::Map* pkMap = new NiTexturingProperty::Map(nullptr, 0);
    spProp->SetMapAt(NiTexturingProperty::GLOW_INDEX, pkMap);
    NiPointer<NiTextureTransformController> sp =
        new NiTextureTransformController(spProp, pkMap, NiTextureTransformController::TT_SCALE_V);
    EXPECT_FALSE(sp->GetShaderMap());
    EXPECT_EQ(sp->GetMapIndex(), uint32_t(NiTexturingProperty::GLOW_INDEX));
    // The id joins the shader flag, the map index and the member name with dashes.
    EXPECT_STREQ(sp->GetCtlrID(), "0-4-TT_SCALE_V");

    float fValue = 7.0f;
    // Reading before any transform exists overwrites the 7 with 0.
    sp->GetTargetFloatValue(fValue);
    EXPECT_EQ(fValue, 0.0f); // a map without a transform reads 0

    // The first write creates a default transform: V scale 3, U scale 1, centre (0.5, 0.5), flip-V
    // method, and a dirty matrix.
    Drive(sp.data(), spProp.data(), 3.0f);
    auto* pkInterp = static_cast<NiFloatInterpolator*>(sp->GetInterpolator());
    NiTextureTransform* pkTransform = pkMap->GetTextureTransform();
    ASSERT_TRUE(pkTransform);
    EXPECT_EQ(pkTransform->GetScale(), NiPoint2(1.0f, 3.0f));
    EXPECT_EQ(pkTransform->GetCenter(), NiPoint2(0.5f, 0.5f));
    EXPECT_EQ(pkTransform->GetTransformMethod(), uint32_t(NiTextureTransform::METHOD_FLIP_V));
    EXPECT_TRUE(pkTransform->IsMatrixDirty());
    pkTransform->UpdateMatrix(); // the renderer took the change
    // Writing the same value of 3 again leaves the matrix clean.
    sp->Update(0.75f);
    EXPECT_FALSE(pkTransform->IsMatrixDirty()); // same value: no change
    // A new value of 2 marks the matrix dirty again.
    pkInterp->SetValue(2.0f);
    sp->Update(1.0f);
    EXPECT_TRUE(pkTransform->IsMatrixDirty());

    // The map is looked up on every write: replacing it on the property
    // leaves no stale map behind, and a missing map writes nothing.
    spProp->SetMapAt(NiTexturingProperty::GLOW_INDEX, nullptr);
    // With the glow map gone, this update must write nothing.
    sp->Update(1.25f);
    NiTexturingProperty::Map* pkNew = new NiTexturingProperty::Map(nullptr, 0);
    spProp->SetMapAt(NiTexturingProperty::GLOW_INDEX, pkNew);
    // The next update finds the new map and creates a transform on it with V scale 2.
    sp->Update(1.5f);
    ASSERT_TRUE(pkNew->GetTextureTransform());
    EXPECT_EQ(pkNew->GetTextureTransform()->GetScale().y, 2.0f);
}

TEST(PropertyControllers, MaterialAndLightColours)
{
    NiMaterialPropertyPtr spMaterial = new NiMaterialProperty;
    NiPointer<NiMaterialColorController> spColor = new NiMaterialColorController;
    // The type selects the specular colour.
    spColor->SetType(NiMaterialColorController::SPEC);
    uint32_t uiRevision = spMaterial->GetRevisionID();
    // Each channel is clamped to [0, 1]: 1.5 becomes 1 and −0.2 becomes 0. One write raises the
    // revision by exactly one.
    Drive(spColor.data(), spMaterial.data(), NiPoint3(1.5f, -0.2f, 0.5f));
    EXPECT_EQ(spMaterial->GetSpecularColor(), NiColor(1.0f, 0.0f, 0.5f));
    EXPECT_EQ(spMaterial->GetRevisionID(), uiRevision + 1);
    EXPECT_STREQ(spColor->GetCtlrID(), "SPEC");

    // A selector past the four colours changes nothing, the revision included.
    NiPointer<NiMaterialColorController> spNone = new NiMaterialColorController;
    // Selector 5 lies past the four colours: no colour, no revision change and a null id.
    spNone->SetType(NiMaterialColorController::MaterialColor(5));
    uiRevision = spMaterial->GetRevisionID();
    Drive(spNone.data(), spMaterial.data(), NiPoint3(0.1f, 0.1f, 0.1f));
    EXPECT_EQ(spMaterial->GetRevisionID(), uiRevision);
    EXPECT_EQ(spNone->GetCtlrID(), nullptr);

    NiPointer<NiAlphaController> spAlpha = new NiAlphaController;
    uiRevision = spMaterial->GetRevisionID();
    Drive(spAlpha.data(), spMaterial.data(), 0.25f);
    EXPECT_EQ(spMaterial->GetAlpha(), 0.25f);
    EXPECT_EQ(spMaterial->GetRevisionID(), uiRevision + 1);

    // Ambient blackens diffuse and specular; diffuse drives specular too.
    NiPointer<NiPointLight> spLight = new NiPointLight;
    NiPointer<NiLightColorController> spAmbient = new NiLightColorController;
    spAmbient->SetAmbient(true);
    // Ambient mode clamps 2.0 to 1 in the ambient colour, and diffuse and specular come out black.
    Drive(spAmbient.data(), spLight.data(), NiPoint3(0.5f, 0.25f, 2.0f));
    EXPECT_EQ(spLight->GetAmbientColor(), NiColor(0.5f, 0.25f, 1.0f));
    EXPECT_EQ(spLight->GetDiffuseColor(), NiColor(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(spLight->GetSpecularColor(), NiColor(0.0f, 0.0f, 0.0f));
    EXPECT_STREQ(spAmbient->GetCtlrID(), "Ambient");
    // The ambient controller lets go of the light before a diffuse controller drives it.
    spAmbient->SetTarget(nullptr);
    NiPointer<NiLightColorController> spDiffuse = new NiLightColorController;
    // Diffuse mode writes the colour to diffuse and specular, and ambient reads black.
    Drive(spDiffuse.data(), spLight.data(), NiPoint3(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(spLight->GetAmbientColor(), NiColor(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(spLight->GetSpecularColor(), NiColor(0.2f, 0.4f, 0.6f));
    EXPECT_STREQ(spDiffuse->GetCtlrID(), "Diffuse");

    NiPointer<NiLightDimmerController> spDimmer = new NiLightDimmerController;
    uiRevision = spLight->GetRevisionID();
    Drive(spDimmer.data(), spLight.data(), 0.75f);
    EXPECT_EQ(spLight->GetDimmer(), 0.75f);
    EXPECT_EQ(spLight->GetRevisionID(), uiRevision + 1);

    // Controllers refuse targets of the wrong kind.
    EXPECT_FALSE(spDimmer->InterpTargetIsCorrectType(spMaterial));
    EXPECT_FALSE(spColor->InterpTargetIsCorrectType(spLight));
}

TEST(PropertyControllers, VisibilityCullsAndShows)
{
    NiNodePtr spNode = new NiNode;
    NiPointer<NiVisController> sp = new NiVisController;
    // false sets the node's app-culled flag, and reading back reports the node as not visible.
    Drive(sp.data(), spNode.data(), false);
    EXPECT_TRUE(spNode->GetAppCulled());
    bool bVisible = true;
    sp->GetTargetBoolValue(bVisible);
    EXPECT_FALSE(bVisible);
    static_cast<NiBoolInterpolator*>(sp->GetInterpolator())->SetValue(true);
    sp->Update(1.0f);
    EXPECT_FALSE(spNode->GetAppCulled());
}

// Each controller saves, loads, compares and clones with its own fields.
TEST(PropertyControllers, RecordsRoundTripAndClone)
{
    NiPointer<NiTextureTransformController> spTT = new NiTextureTransformController;
    // Shader map 3 and a rotate member, so a round trip has fields to preserve beyond the
    // defaults.
    spTT->SetMapIndex(true, 3);
    spTT->SetAffectedMember(NiTextureTransformController::TT_ROTATE);
    NiPointer<NiFlipController> spFlip = new NiFlipController;
    spFlip->SetAffectedMap(1027);
    spFlip->SetTexture(NiSourceTexture::Create("a.tga"), 1);
    NiPointer<NiMaterialColorController> spMat = new NiMaterialColorController;
    spMat->SetType(NiMaterialColorController::SELF_ILLUM);
    NiPointer<NiLightColorController> spLight = new NiLightColorController;
    spLight->SetAmbient(true);
    NiPointer<NiFloatsExtraDataPoint3Controller> spFloats =
        new NiFloatsExtraDataPoint3Controller("Glow", 2);
    // Nine controllers. Each is given a float interpolator only for saving, comparing and cloning;
    // none is updated here.
    std::vector<NiPointer<NiSingleInterpController>> kControllers = {
        new NiAlphaController,
        new NiVisController,
        new NiLightDimmerController,
        spTT,
        spFlip,
        spMat,
        spLight,
        spFloats,
        new NiColorExtraDataController("Tint")};
    for (auto& sp : kControllers)
    {
        sp->SetInterpolator(new NiFloatInterpolator(0.5f));
        // Each one must survive a save and load, compare equal to its loaded copy and its clone,
        // and list at least one viewer string, which is freed after.
        NiObjectPtr spLoaded = RoundTrip(sp);
        ASSERT_TRUE(spLoaded) << sp->GetClassName();
        EXPECT_TRUE(sp->IsEqual(spLoaded)) << sp->GetClassName();
        NiObjectPtr spClone = sp->Clone();
        EXPECT_TRUE(sp->IsEqual(spClone)) << sp->GetClassName();
        NiViewerStringsArray kStrings;
        sp->GetViewerStrings(&kStrings);
        EXPECT_GT(kStrings.GetSize(), 0u);
        NiFreeViewerStrings(&kStrings);
    }
    NiObjectPtr spFlipLoaded = RoundTrip(spFlip);
    auto* pkFlip = NiDynamicCast(NiFlipController, spFlipLoaded);
    ASSERT_TRUE(pkFlip);
    // The texture array keeps its size of 2, with slot 0 empty and slot 1 filled, as set above.
    EXPECT_EQ(pkFlip->GetTextureArraySize(), 2u);
    EXPECT_EQ(pkFlip->GetTextureAt(0), nullptr);
    EXPECT_TRUE(pkFlip->GetTextureAt(1));
    EXPECT_STREQ(spFlip->GetCtlrID(), "1027");

    // The fields count in the comparison.
    NiPointer<NiTextureTransformController> spOther =
        static_cast<NiTextureTransformController*>(spTT->Clone());
    // Switching only the shader flag must make the comparison fail.
    spOther->SetMapIndex(false, 3);
    EXPECT_FALSE(spTT->IsEqual(spOther));
}

// Files older than interpolators link key data from the controller; the
// data becomes a collapsed interpolator of the controller's kind.
TEST(PropertyControllers, OldFilesLinkKeyData)
{
    // Each case names the controller class, the class of its key data, any class-specific fields
    // after the common record, and the interpolator type expected once loaded.
    struct Case
    {
        const char* pcClass;
        const char* pcData;
        std::function<void(niftest::Bytes&)> fnFields;
        const NiRTTI* pkInterp;
    };
    const Case akCases[] = {
        {"NiAlphaController", "NiFloatData", nullptr, &NiFloatInterpolator::ms_RTTI},
        {"NiVisController", "NiVisData", nullptr, &NiBoolInterpolator::ms_RTTI},
        {"NiMaterialColorController", "NiPosData", [](niftest::Bytes& b) { b.U16(1); },
         &NiPoint3Interpolator::ms_RTTI},
        {"NiLightColorController", "NiPosData", [](niftest::Bytes& b) { b.U16(0); },
         &NiPoint3Interpolator::ms_RTTI},
        {"NiTextureTransformController", "NiFloatData",
         [](niftest::Bytes& b) { b.U8(0).U32(6).U32(2); }, &NiFloatInterpolator::ms_RTTI},
        {"NiFloatExtraDataController", "NiFloatData", [](niftest::Bytes& b) { b.Str("E"); },
         &NiFloatInterpolator::ms_RTTI},
        {"NiFloatsExtraDataController", "NiFloatData", [](niftest::Bytes& b) { b.Str("E").I32(1); },
         &NiFloatInterpolator::ms_RTTI},
        {"NiColorExtraDataController", "NiColorData", [](niftest::Bytes& b) { b.Str("E"); },
         &NiColorInterpolator::ms_RTTI},
    };
    for (const Case& k : akCases)
    {
        niftest::NifBuilder kFile;
        kFile.version = niftest::V(10, 1, 0, 100);
        niftest::Bytes b = ControllerRecord(kFile, 0xFFFFFFFF, Ctlr::SingleInterp);
        // Class-specific fields go after the common controller record and before the data link.
        if (k.fnFields)
            k.fnFields(b);
        b.U32(1); // the key data
        // The controller is record 0 and the only top-level object; its data follows as record 1.
        kFile.top.push_back(kFile.Add(k.pcClass, b));
        // Two keys of one value: collapsed into a constant.
        niftest::Bytes d = RecordHead(kFile);
        // Two keys. Each variant below writes both keys with one value, so the loaded channel must
        // be constant.
        d.U32(2);
        const std::string kData = k.pcData;
        if (kData == "NiVisData")
            d.F32(0).U8(1).F32(1).U8(1);
        else if (kData == "NiPosData")
            d.U32(AnimationKey::LINKEY).F32(0).F32(1).F32(2).F32(3).F32(1).F32(1).F32(2).F32(3);
        else if (kData == "NiColorData")
            d.U32(AnimationKey::LINKEY).F32(0).F32(1).F32(0).F32(0).F32(1);
        else
            d.U32(AnimationKey::LINKEY).F32(0).F32(4).F32(1).F32(4);
        // Colour data takes more fields per key, so its second key, again the same colour, is
        // written separately.
        if (kData == "NiColorData")
            d.F32(1).F32(1).F32(0).F32(0).F32(1);
        kFile.Add(k.pcData, d);
        NiStream kStream;
        // On failure the stream's last error is printed with the class name.
        ASSERT_TRUE(LoadBytes(kStream, kFile.Build()))
            << k.pcClass << kStream.GetLastErrorMessage();
        auto* pkCtlr = NiDynamicCast(NiSingleInterpController, kStream.GetObjectAt(0));
        ASSERT_TRUE(pkCtlr) << k.pcClass;
        NiInterpolator* pkInterp = pkCtlr->GetInterpolator();
        ASSERT_TRUE(pkInterp) << k.pcClass;
        EXPECT_EQ(pkInterp->GetRTTI(), k.pkInterp) << k.pcClass;
        // Equal keys collapse into a constant channel 0.
        EXPECT_TRUE(static_cast<NiKeyBasedInterpolator*>(pkInterp)->IsChannelConstant(0))
            << k.pcClass;
        // Map slots of files before 20.2.0.5 moved up by two from slot 6.
        if (auto* pkTT = NiDynamicCast(NiTextureTransformController, pkCtlr))
            EXPECT_EQ(pkTT->GetMapIndex(), 8u);
    }
}

// An old flip book times its own pages: one step per texture, the last one
// held for one more period.
TEST(PropertyControllers, OldFlipBookBecomesStepKeys)
{
    niftest::NifBuilder kFile;
    kFile.version = niftest::V(10, 1, 0, 0);
    niftest::Bytes b = ControllerRecord(kFile, 0xFFFFFFFF, Ctlr::SingleInterp);
    // Start time 1.0, period 0.5, three pages, then three texture link entries.
    b.U32(0).F32(1.0f).F32(0.5f).U32(3).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
    kFile.top.push_back(kFile.Add("NiFlipController", b));
    NiStream kStream;
    ASSERT_TRUE(LoadBytes(kStream, kFile.Build())) << kStream.GetLastErrorMessage();
    auto* pkFlip = NiDynamicCast(NiFlipController, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkFlip);
    EXPECT_EQ(pkFlip->GetTextureArraySize(), 3u);
    // The range runs from 1.0 to 1.0 + 3 × 0.5 = 2.5, so the last page is held one period longer.
    EXPECT_EQ(pkFlip->GetBeginKeyTime(), 1.0f);
    EXPECT_EQ(pkFlip->GetEndKeyTime(), 2.5f);
    auto* pkInterp = NiDynamicCast(NiFloatInterpolator, pkFlip->GetInterpolator());
    ASSERT_TRUE(pkInterp && pkInterp->GetData());
    // Four step keys: pages 0, 1 and 2 at 1.0, 1.5 and 2.0, and page 2 again at 2.5.
    EXPECT_EQ(pkInterp->GetData()->GetNumKeys(), 4u);
    EXPECT_EQ(pkInterp->GetData()->GetType(), AnimationKey::STEPKEY);
    // 1.7 lies between 1.5 and 2.0, so it shows page 1. 2.2 and 2.6 both show page 2, the last one
    // held.
    for (auto [fTime, fPage] : {std::pair{1.0f, 0.0f}, {1.7f, 1.0f}, {2.2f, 2.0f}, {2.6f, 2.0f}})
    {
        float f = -1.0f;
        ASSERT_TRUE(pkInterp->Update(fTime, nullptr, f));
        EXPECT_EQ(f, fPage) << fTime;
    }
}
