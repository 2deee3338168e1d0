// Writes fuzz seeds of the animation reader for the controllers, the morpher,
// the path and look-at interpolators and old files' controllers when
// VY_ANIM_SEEDS names a folder (run this test with the variable set and
// commit what it writes to fuzz/seeds/anim). Without the variable it only
// checks that the scenes load back as they were saved.

#include "engine/anim/NiExtraDataController.h"
#include "engine/anim/NiGeomMorpherController.h"
#include "engine/anim/NiLegacyControllers.h"
#include "engine/anim/NiLookAtInterpolator.h"
#include "engine/anim/NiPathInterpolator.h"
#include "engine/anim/NiPropertyControllers.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace animtest;

namespace
{
// Two linear keys, 0 at time 0 and 1 at time 1. Each call makes a new data object, so no two
// interpolators below share one.
NiFloatDataPtr Ramp()
{
    NiFloatDataPtr sp = new NiFloatData;
    sp->ReplaceAnim(FloatKeys(AnimationKey::LINKEY, {{0.0f, 0.0f}, {1.0f, 1.0f}}), 2,
                    AnimationKey::LINKEY);
    return sp;
}

// One scene with a controller of every kind this library adds.
NiNodePtr ControllerScene()
{
    NiNodePtr spRoot = new NiNode;
    spRoot->SetName("Root");
    NiNodePtr spEye = new NiNode;
    spEye->SetName("Eye");
    spEye->SetTranslate(NiPoint3(0, 5, 1));
    spRoot->AttachChild(spEye);

    // The parentheses value-initialize the four vertices to zero.
    NiPoint3* pkVerts = new NiPoint3[4]();
    NiPointer<NiTriShape> spShape =
        new NiTriShape(new NiTriShapeData(4, pkVerts, nullptr, nullptr, nullptr, 0, 0, 0, nullptr));
    spShape->SetName("Face");
    spRoot->AttachChild(spShape);
    NiMorphDataPtr spMorph = new NiMorphData;
    // Two targets of four vertices each, matching the shape; target 1 differs from the zero base
    // only at vertex 2.
    spMorph->SetTargets(2, 4);
    spMorph->SetTargetName(0, "Base");
    spMorph->SetTargetName(1, "Smile");
    spMorph->GetTargetVerts(1)[2] = NiPoint3(0, 1, 0);
    NiPointer<NiGeomMorpherController> spMorpher = new NiGeomMorpherController(spMorph);
    // The ramp drives target index 1, the one named Smile.
    spMorpher->SetInterpolator(new NiFloatInterpolator(Ramp()), 1);
    spMorpher->SetTarget(spShape);

    NiMaterialPropertyPtr spMaterial = new NiMaterialProperty;
    spShape->AttachProperty(spMaterial);
    NiPointer<NiMaterialColorController> spColor = new NiMaterialColorController;
    spColor->SetInterpolator(new NiPoint3Interpolator(NiPoint3(1, 0.5f, 0)));
    spColor->SetTarget(spMaterial);
    NiPointer<NiAlphaController> spAlpha = new NiAlphaController;
    spAlpha->SetInterpolator(new NiFloatInterpolator(Ramp()));
    spAlpha->SetTarget(spMaterial);
    NiTexturingPropertyPtr spTexturing = new NiTexturingProperty("base.tga");
    spShape->AttachProperty(spTexturing);
    NiPointer<NiFlipController> spFlip = new NiFlipController;
    spFlip->SetTexture(NiSourceTexture::Create("page0.tga"), 0);
    spFlip->SetTexture(NiSourceTexture::Create("page1.tga"), 1);
    spFlip->SetInterpolator(new NiFloatInterpolator(Ramp()));
    spFlip->SetTarget(spTexturing);
    // This controller receives its property and map through the constructor and gets no SetTarget
    // call.
    NiPointer<NiTextureTransformController> spTT = new NiTextureTransformController(
        spTexturing, spTexturing->GetBaseMap(), NiTextureTransformController::TT_ROTATE);
    spTT->SetInterpolator(new NiFloatInterpolator(Ramp()));

    NiNodePtr spHead = new NiNode;
    spHead->SetName("Head");
    spRoot->AttachChild(spHead);
    NiPointer<NiLookAtInterpolator> spLookAt =
        new NiLookAtInterpolator(spEye, NiLookAtInterpolator::Z, true);
    spLookAt->SetRollInterpolator(new NiFloatInterpolator(Ramp()));
    NiPointer<NiTransformController> spAim = new NiTransformController;
    spAim->SetInterpolator(spLookAt);
    spAim->SetTarget(spHead);
    NiFloatsExtraData* pkFloats = new NiFloatsExtraData;
    const float af[4] = {0, 1, 2, 3};
    pkFloats->SetArray(4, af);
    pkFloats->SetName("Glow");
    spHead->AddExtraData(pkFloats);
    // The name matches the extra data attached as Glow just above on the same Head node, which
    // this controller targets.
    NiPointer<NiFloatsExtraDataPoint3Controller> spGlow =
        new NiFloatsExtraDataPoint3Controller("Glow", 1);
    spGlow->SetInterpolator(new NiPoint3Interpolator(NiPoint3(7, 8, 9)));
    spGlow->SetTarget(spHead);

    NiNodePtr spMover = new NiNode;
    spRoot->AttachChild(spMover);
    NiPosDataPtr spPath = new NiPosData;
    // Keys come from the create function for linear position keys and sit in one packed array, so
    // each is reached through GetKeyAt with that key type's size. Their positions are (0,0,0),
    // (1,1,0) and (2,4,0).
    AnimationKey* pkKeys =
        AnimationKey::GetCreateFunction(AnimationKey::POSKEY, AnimationKey::LINKEY)(3);
    const unsigned char ucSize =
        AnimationKey::GetKeySize(AnimationKey::POSKEY, AnimationKey::LINKEY);
    for (unsigned int i = 0; i < 3; i++)
    {
        auto* pk = static_cast<PosKey*>(pkKeys->GetKeyAt(i, ucSize));
        pk->m_fTime = float(i);
        pk->m_kPos = NiPoint3(float(i), float(i * i), 0.0f);
    }
    spPath->ReplaceAnim(pkKeys, 3, AnimationKey::LINKEY);
    NiPointer<NiPathInterpolator> spPathInterp = new NiPathInterpolator(spPath, Ramp());
    spPathInterp->SetFlags(NiPathCurve::CONSTANT_SPEED_MASK | NiPathCurve::FOLLOW_MASK |
                           NiPathCurve::OPEN_CURVE_MASK);
    // Arc lengths are set up only after the keys and the flags are in place.
    spPathInterp->SetUpArcLengths();
    NiPointer<NiTransformController> spMove = new NiTransformController;
    spMove->SetInterpolator(spPathInterp);
    spMove->SetTarget(spMover);
    return spRoot;
}

// An old file: a path, a look-at with keyframes, and a roll controller.
std::vector<uint8_t> LegacyScene()
{
    // Records are numbered from 0 in the order they are added, and every link below names one of
    // those numbers, as the trailing comments mark.
    niftest::NifBuilder kFile;
    kFile.version = niftest::V(10, 1, 0, 0);
    const uint32_t NONE = 0xFFFFFFFF;
    // Root, record 0, lists records 1 to 3 as its children and is the only top object.
    kFile.top.push_back(kFile.Add("NiNode", NodeRecord(kFile, "Root", NONE, {1, 2, 3})));
    kFile.Add("NiNode", NodeRecord(kFile, "Eye", NONE, {}, NiPoint3(0, 10, 5)));
    kFile.Add("NiNode", NodeRecord(kFile, "Head", 4, {}));
    kFile.Add("NiNode", NodeRecord(kFile, "Mover", 7, {}));
    // The look-at controller targets record 2, Head, and chains to the roll controller at 5. It
    // ends with a 16-bit word and a link to record 1, Eye.
    niftest::Bytes l = ControllerRecord(kFile, 2, Ctlr::Time, NONE, 5);
    l.U16(0x05).U32(1);
    kFile.Add("NiLookAtController", l); // 4
    niftest::Bytes r = ControllerRecord(kFile, 2, Ctlr::Time, NONE, 6);
    r.U32(8);
    kFile.Add("NiRollController", r); // 5
    niftest::Bytes k = ControllerRecord(kFile, 2, Ctlr::SingleInterp);
    k.U32(9);
    kFile.Add("NiKeyframeController", k); // 6
    niftest::Bytes p = ControllerRecord(kFile, 3, Ctlr::Time);
    // The path controller drives Mover, record 3, and links the position data at 10 and the float
    // data at 8.
    p.U16(0x3E).I32(1).F32(0.3f).F32(0.1f).U16(2).U32(10).U32(8);
    kFile.Add("NiPathController", p); // 7
    niftest::Bytes f = RecordHead(kFile);
    f.U32(2).U32(AnimationKey::LINKEY).F32(0).F32(0).F32(1).F32(1);
    kFile.Add("NiFloatData", f); // 8
    AddOldKeyframeData(kFile);   // 9
    niftest::Bytes d = RecordHead(kFile);
    d.U32(3).U32(AnimationKey::TCBKEY);
    for (int i = 0; i < 3; i++)
        d.F32(float(i)).F32(float(i)).F32(float(2 - i)).F32(float(i % 2)).F32(0).F32(0).F32(0);
    kFile.Add("NiPosData", d); // 10
    return kFile.Build();
}

// ASSERT_TRUE inside this void helper returns only from the helper, so a folder that cannot be
// written fails the test without ending the caller early.
void WriteSeed(const char* pcFolder, const char* pcName, const unsigned char* puc, size_t ui)
{
    const std::string kPath = std::string(pcFolder) + "/" + pcName;
    FILE* pkFile = std::fopen(kPath.c_str(), "wb");
    ASSERT_TRUE(pkFile) << kPath;
    std::fwrite(puc, 1, ui, pkFile);
    std::fclose(pkFile);
}
} // namespace

TEST(AnimationSeeds, ScenesLoadBackAsSaved)
{
    NiNodePtr spScene = ControllerScene();
    NiStream kWriter;
    kWriter.InsertObject(spScene);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    ASSERT_TRUE(kWriter.Save(pcBuffer, uiSize));
    NiStream kReader;
    ASSERT_TRUE(kReader.Load(pcBuffer, uiSize)) << kReader.GetLastErrorMessage();
    // The reader's first object is the saved root, compared with the original scene as a whole.
    EXPECT_TRUE(spScene->IsEqual(kReader.GetObjectAt(0)));

    const std::vector<uint8_t> kLegacy = LegacyScene();
    NiStream kOld;
    ASSERT_TRUE(LoadBytes(kOld, kLegacy)) << kOld.GetLastErrorMessage();

    // Seeds are written only after both files have loaded, because a failed load ends the test at
    // its ASSERT first.
    if (const char* pcFolder = std::getenv("VY_ANIM_SEEDS"))
    {
        WriteSeed(pcFolder, "controllers.nif", reinterpret_cast<unsigned char*>(pcBuffer), uiSize);
        WriteSeed(pcFolder, "legacy-0a010000.nif", kLegacy.data(), kLegacy.size());
    }
    // The saved buffer is freed only here because the controllers seed is written from it.
    NiFree(pcBuffer);
}
