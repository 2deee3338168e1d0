// Character models: the model manager loading body, head and shadow files
// in the background (one load per file however often asked, a missing file
// ending its wait), counting clones, and the model set built from them
// (node table, hands, level-of-detail switches and the fade).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "character/CharacterModelManager.h"
#include "character/motion/SequenceManager.h"
#include "engine/anim/NiAnimationLibrary.h"
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "tests/platform/LoaderFixture.h"

namespace
{
// The scene-file classes the model and pack files hold.
class ModelFileClasses : public ::testing::Environment
{
public:
    // Runs once before any test in the binary, so the stream can read and write every node,
    // geometry, property and animation class the model and pack files below contain; TearDown
    // undoes the same calls in reverse order.
    void SetUp() override
    {
        NiStreamClassStartup();
        NiSceneGraphStartup();
        NiGeometryStartup();
        NiPropertyStartup();
        NiAnimationLibraryStartup();
    }
    void TearDown() override
    {
        NiAnimationLibraryShutdown();
        NiPropertyShutdown();
        NiGeometryShutdown();
        NiSceneGraphShutdown();
        NiStreamClassShutdown();
    }
};
// The namespace-scope initializer registers the environment during static initialization, before
// gtest runs any test; gtest takes ownership of the environment object, and the pointer exists
// only to give the call somewhere to go.
const ::testing::Environment* const s_pkModelClasses =
    ::testing::AddGlobalTestEnvironment(new ModelFileClasses);

// With a null parent the node comes back unattached, so the caller must hold it, as the builders
// below do by storing roots in a NiNodePtr.
NiNode* ModelNode(const char* pcName, NiNode* pkParent)
{
    NiNode* pk = new NiNode;
    pk->SetName(pcName);
    if (pkParent)
        pkParent->AttachChild(pk);
    return pk;
}

// Makes a bone level-of-detail controller with uiLevels levels on pkObject; the model set's level
// switches later act on these controllers.
NiBoneLODController* LodOn(NiAVObject* pkObject, uint32_t uiLevels)
{
    NiBoneLODController* pk = new NiBoneLODController;
    pk->SetNumberOfBoneLODs(uiLevels);
    pk->SetTarget(pkObject);
    return pk;
}

// A body with part of the node table, the head and wrist attachments, and a
// leaf named like a node of the table.
NiNodePtr ModelBody()
{
    NiNodePtr sp = ModelNode("body", nullptr);
    NiNode* pkMain = ModelNode("main", sp);
    ModelNode("head_Base", pkMain);
    ModelNode("l_wrist_Base", pkMain);
    ModelNode("r_wrist_Base", pkMain);
    ModelNode("waist", pkMain);
    // The chest is a triangle shape rather than a node, so the set's node table is expected to
    // leave NODE_CHEST empty even though the name matches.
    NiTriShape* pkLeaf = new NiTriShape;
    pkLeaf->SetName("chest");
    pkMain->AttachChild(pkLeaf);
    LodOn(sp, 4);
    return sp;
}

// A hand root holding one node named pcHand, with its own four-level controller like the body's.
NiNodePtr ModelHand(const char* pcName, const char* pcHand)
{
    NiNodePtr sp = ModelNode(pcName, nullptr);
    ModelNode(pcHand, sp);
    LodOn(sp, 4);
    return sp;
}

vytest::Bytes ModelFile(std::initializer_list<NiObject*> kObjects)
{
    // Objects go into the stream in list order, which is the order the loader reads them back; the
    // saved buffer is copied out and released with NiFree. If Save fails, the expectation records
    // the failure and the bytes returned are empty.
    NiStream kStream;
    for (NiObject* pk : kObjects)
        kStream.InsertObject(pk);
    char* pc = nullptr;
    size_t uiSize = 0;
    EXPECT_TRUE(kStream.Save(pc, uiSize));
    vytest::Bytes k(pc, pc + uiSize);
    NiFree(pc);
    return k;
}

class ModelLoadTest : public LoaderFixture
{
protected:
    // The body file starts with an integer giving the number of parts; only iParts 5 writes the
    // four hand roots after the body, in the order low right, low left, high right, high left,
    // while any other count writes the body alone.
    void WriteModels(int32_t iParts)
    {
        if (iParts == 5)
            Put("Common/Model/body.nif",
                ModelFile({new NiIntegerExtraData(5), ModelBody(), ModelHand("rl", "r_hand_l"),
                           ModelHand("ll", "l_hand_l"), ModelHand("rh", "r_hand_h"),
                           ModelHand("lh", "l_hand_h")}));
        else
            Put("Common/Model/body.nif", ModelFile({new NiIntegerExtraData(iParts), ModelBody()}));
        // head_low is moved to (1, 2, 3) in the file so that the first test can see the set put it
        // back at the origin.
        NiNodePtr spHead = ModelNode("headroot", nullptr);
        ModelNode("head_low", spHead)->SetTranslate(1.0f, 2.0f, 3.0f);
        LodOn(spHead, 2);
        Put("Common/Model/head.nif", ModelFile({spHead}));
    }
    // Pumps the loader and steps the manager until its loads are done.
    void Settle(CCharacterModelManager& kManager)
    {
        // Each pass pumps the file manager, steps the model manager and sleeps 1 ms; the 2000-pass
        // cap keeps a stuck load from hanging the test, and the check after the loop turns that
        // case into a failure.
        for (int i = 0; i < 2000 && kManager.IsLoading(); ++i)
        {
            CFileManager::GetInstance()->Pump();
            kManager.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(kManager.IsLoading());
    }
};
} // namespace

TEST_F(ModelLoadTest, SetsBuildOnceTheirFilesLoad)
{
    WriteModels(5);
    ThreadedLoader();
    CCharacterModelManager kManager;
    kManager.Init(); // no tables here: sets are built by file names
    // Neither file is loaded yet, so the call only starts their loads and returns no set; asking
    // again while they are pending must not start them twice, which the count of six after
    // settling confirms.
    EXPECT_EQ(kManager.BuildModelSet("Model/head.nif", "Model/body.nif", ""), nullptr);
    EXPECT_EQ(kManager.BuildModelSet("Model/head.nif", "Model/body.nif", ""), nullptr);
    // A pending entry under the file name shows the load was queued.
    EXPECT_NE(kManager.FindLoad("Model/body.nif"), nullptr);
    Settle(kManager);
    EXPECT_EQ(kManager.GetModelCount(), 6u) << "five body parts and the head, each once";

    // With both files loaded, the same call now builds the set at once.
    CCharacterModelSetPtr spSet = kManager.BuildModelSet("Model/head.nif", "Model/body.nif", "");
    ASSERT_TRUE(spSet);
    EXPECT_NE(spSet->GetNode(CCharacterModelSet::NODE_MAIN), nullptr);
    EXPECT_EQ(spSet->GetNode(CCharacterModelSet::NODE_CHEST), nullptr) << "a leaf is not a node";
    EXPECT_EQ(spSet->GetNode(3), nullptr) << "the body has no neck";
    // The sub-root is the head clone, hung under the body's head_Base node.
    NiAVObject* pkHead = spSet->GetSubRootNode();
    ASSERT_TRUE(pkHead);
    EXPECT_STREQ(pkHead->GetParent()->GetName(), "head_Base");
    EXPECT_EQ(pkHead->GetObjectByName(NiFixedString("head_low"))->GetTranslate(),
              NiPoint3(0, 0, 0));
    // After construction the low hands sit under the wrist nodes; switching to pair 1 detaches the
    // low right hand and hangs the high left hand under l_wrist_Base.
    EXPECT_EQ(spSet->GetHandPair(), 0) << "construction ends with the low pair";
    EXPECT_STREQ(spSet->GetHandModel(0, true)->GetParent()->GetName(), "r_wrist_Base");
    spSet->SetHandModels(1);
    EXPECT_EQ(spSet->GetHandModel(0, true)->GetParent(), nullptr);
    EXPECT_STREQ(spSet->GetHandModel(1, false)->GetParent()->GetName(), "l_wrist_Base");

    // Models are found under the file name plus "_Body", and the use count counts the sets cloned
    // from that model. The inner scope builds a second set to raise it to 2; leaving the scope
    // drops it back, and releasing the last set removes the model from the manager.
    EXPECT_EQ(kManager.FindModel("Model/body.nif_Body")->GetUseCount(), 1);
    {
        CCharacterModelSetPtr spSecond =
            kManager.BuildModelSet("Model/head.nif", "Model/body.nif", "");
        EXPECT_EQ(kManager.FindModel("Model/body.nif_Body")->GetUseCount(), 2);
    }
    EXPECT_EQ(kManager.FindModel("Model/body.nif_Body")->GetUseCount(), 1) << "one clone less";
    spSet = nullptr;
    EXPECT_EQ(kManager.FindModel("Model/body.nif_Body"), nullptr) << "the last clone frees it";
}

TEST_F(ModelLoadTest, MissingFilesEndTheirWait)
{
    // Only the body and head files exist; the three names asked for below have no files, so each
    // load ends without a model and the count stays zero.
    WriteModels(1);
    ThreadedLoader();
    CCharacterModelManager kManager;
    kManager.Init();
    EXPECT_EQ(kManager.BuildModelSet("Model/nohead.nif", "Model/nobody.nif", "Model/noshadow.nif"),
              nullptr);
    EXPECT_NE(kManager.FindLoad("Model/nohead.nif"), nullptr);
    EXPECT_NE(kManager.FindLoad("Model/nobody.nif"), nullptr);
    EXPECT_NE(kManager.FindLoad("Model/noshadow.nif"), nullptr) << "all three asked in one call";
    Settle(kManager);
    EXPECT_EQ(kManager.GetModelCount(), 0u);

    // An empty head name skips the head: the first call starts the body load, and the second,
    // after settling, builds a set with no sub-root. WriteModels(1) wrote only the body after its
    // count, so the set gets no hands.
    EXPECT_EQ(kManager.BuildModelSet("", "Model/body.nif", ""), nullptr);
    Settle(kManager);
    CCharacterModelSetPtr spSet = kManager.BuildModelSet("", "Model/body.nif", "");
    ASSERT_TRUE(spSet) << "no head name: a set without a head";
    EXPECT_EQ(spSet->GetSubRootNode(), nullptr);
    EXPECT_EQ(spSet->GetHandModel(0, true), nullptr) << "one part: no hands";
}

// Builds a set directly from nodes, without the manager, to drive the level switches and the fade
// by hand. The low pair has a controller on each hand; the high left hand has none.
TEST(ModelSet, LevelsAndFade)
{
    NiNodePtr spBody = ModelBody();
    auto spLow = std::make_unique<CCharacterModelHand>(
        nullptr, std::make_unique<CNameModel>("r", ModelHand("r", "r_hand_l")),
        std::make_unique<CNameModel>("l", ModelHand("l", "l_hand_l")));
    NiNodePtr spRightHigh = ModelHand("rh", "r_hand_h");
    NiNodePtr spLeftHigh = ModelNode("lh", nullptr); // no controller of its own
    auto spHigh = std::make_unique<CCharacterModelHand>(
        nullptr, std::make_unique<CNameModel>("rh", spRightHigh),
        std::make_unique<CNameModel>("lh", spLeftHigh));
    CCharacterModelSetPtr spSet =
        new CCharacterModelSet(nullptr, std::make_unique<CNameModel>("b", spBody), nullptr,
                               std::move(spLow), std::move(spHigh));
    EXPECT_EQ(spSet->GetLODLevel(3), -1);
    // With the low pair attached, every controller takes the new level, so the switch reports
    // true; after changing to the high pair the left hand has no controller, and the same call
    // reports false.
    EXPECT_TRUE(spSet->SetSwitchLevel(2, 1));
    spSet->SetHandModels(1);
    EXPECT_FALSE(spSet->SetSwitchLevel(2, 2)) << "only one hand controller changed";

    // Level 3 on a visible character: 16 frames of fading, then the level.
    int32_t iFrames = 0;
    // SetSwitchLevelFaded returns false while the set fades out and true once the level is
    // applied; each UpdateFade advances one frame, and the 40-frame cap keeps a fade that never
    // ends from looping forever.
    while (!spSet->SetSwitchLevelFaded(0, 3) && iFrames < 40)
    {
        spSet->UpdateFade();
        ++iFrames;
    }
    EXPECT_EQ(iFrames, 16);
    EXPECT_EQ(spSet->GetLODLevel(0), 3);
    EXPECT_EQ(spSet->GetFadeAlpha(), 0.0f);

    // Level 1 at alpha 0: set at once, then 16 frames back to opaque.
    EXPECT_TRUE(spSet->SetSwitchLevelFaded(0, 1));
    // Because alpha was already 0, the level applied at once and the set began fading back in;
    // sixteen UpdateFade calls bring alpha to 1 and the state back to idle.
    EXPECT_EQ(spSet->GetFadeState(), CCharacterModelSet::FADE_IN);
    for (int i = 0; i < 16; ++i)
        spSet->UpdateFade();
    EXPECT_EQ(spSet->GetFadeAlpha(), 1.0f);
    EXPECT_EQ(spSet->GetFadeState(), CCharacterModelSet::FADE_IDLE);

    spSet->SetVisible(false);
    EXPECT_FALSE(spSet->IsVisible());
    spSet->SetVisible(true);
    EXPECT_TRUE(spSet->IsVisible());
}

namespace
{
// A one-second sequence under the given name; the pack tests only check names and counts, not
// playback.
NiControllerSequencePtr PackSequence(const char* pcName)
{
    NiControllerSequencePtr sp = new NiControllerSequence(NiFixedString(pcName), 1, 1);
    sp->SetEndKeyTime(1.0f);
    return sp;
}

// A pack stream: count, action flag, then (number, layers, sequences...).
void PackStream(NiStream& k, bool bAction,
                std::initializer_list<std::pair<int32_t, int32_t>> kMotions)
{
    // Count first, then the action flag, then for each motion its number, its layer count and that
    // many sequences named m<motion>_<layer>; motion 11 with two layers gives m11_0 and m11_1.
    k.InsertObject(new NiIntegerExtraData(static_cast<int32_t>(kMotions.size())));
    k.InsertObject(new NiBooleanExtraData(bAction));
    for (const auto& [iMotion, iLayers] : kMotions)
    {
        k.InsertObject(new NiIntegerExtraData(iMotion));
        k.InsertObject(new NiIntegerExtraData(iLayers));
        for (int32_t l = 0; l < iLayers; ++l)
            k.InsertObject(
                PackSequence(("m" + std::to_string(iMotion) + "_" + std::to_string(l)).c_str()));
    }
}
} // namespace

TEST(SequenceManager, PacksMotionsAndUserCounts)
{
    CSequenceManager kManager;
    using R = CSequenceManager::SequenceRequest;
    // The first pack brings motion 10 with one layer and 11 with two. The second, resident pack
    // repeats 11 with three layers and adds 12; since 11 is already held, its three sequences must
    // be skipped object by object for 12 to be read from the right place.
    NiStream kFirst;
    PackStream(kFirst, true, {{10, 1}, {11, 2}});
    kManager.ParsePackFile(kFirst, R{-1, CSequenceManager::KIND_ACTION, "a.mpk"});
    NiStream kSecond;
    PackStream(kSecond, true, {{11, 3}, {12, 1}});
    kManager.ParsePackFile(
        kSecond, R{-1, CSequenceManager::KIND_ACTION | CSequenceManager::KIND_RESIDENT, "b.mpk"});
    EXPECT_TRUE(kManager.IsMotionLoaded(12)) << "the held motion's objects are skipped exactly";
    // The first copy of motion 11 stays, so a third layer does not exist.
    EXPECT_EQ(kManager.GetSequence(11, 2), nullptr) << "motion 11 came with two layers";
    EXPECT_EQ(kManager.GetSequence(10, 1), nullptr);
    NiStream kEvent;
    // A pack whose flag marks it as events, read as an action pack, loads none of its motions.
    PackStream(kEvent, false, {{13, 1}});
    kManager.ParsePackFile(kEvent, R{-1, CSequenceManager::KIND_ACTION, "e.mpk"});
    EXPECT_FALSE(kManager.IsMotionLoaded(13)) << "an event pack asked for as actions";

    // GetSequence hands out a clone named after the stored sequence and counts one user for that
    // motion and layer.
    NiControllerSequencePtr spClone = kManager.GetSequence(10, 0);
    ASSERT_TRUE(spClone);
    EXPECT_STREQ(spClone->GetName(), "m10_0");
    EXPECT_EQ(kManager.GetUserCount(10, 0), 1);
    // Motion 12 came from the resident pack, so taking and releasing it three times leaves it with
    // no counted users, while releasing the only user of motion 10 unloads it.
    for (int i = 0; i < 3; ++i)
    {
        kManager.GetSequence(12, 0);
        kManager.ReleaseMotion(12);
    }
    EXPECT_EQ(kManager.GetUserCount(12, 0), -1) << "resident";
    kManager.ReleaseMotion(10);
    EXPECT_FALSE(kManager.IsMotionLoaded(10)) << "the last user gone";

    // A request is matched on all three arguments: the repeat of (-1, 1, "x.mpk") is dropped,
    // while the one with 129 counts as different, leaving two entries.
    kManager.Enqueue(-1, 1, "x.mpk");
    kManager.Enqueue(-1, 1, "x.mpk");
    kManager.Enqueue(-1, 129, "x.mpk");
    EXPECT_EQ(kManager.GetQueueCount(), 2u) << "the same request queues once";
    // With no pack file known for the motion, the request fails at once instead of queuing.
    kManager.RequestMotion(77, CSequenceManager::KIND_ACTION);
    EXPECT_TRUE(kManager.IsMotionMissing(77)) << "no file name: missing at once";
}

TEST_F(ModelLoadTest, AMissingPackEndsTheLoad)
{
    // No models are written here; the pack name has no file behind it.
    ThreadedLoader();
    CSequenceManager kManager;
    kManager.RequestPack("none.mpk", CSequenceManager::KIND_ACTION);
    // Update starts the queued load, so the manager reports busy until the file manager answers;
    // the pump loop, capped at 2000 passes of 1 ms, waits for that answer, after which the pack
    // counts as ended.
    kManager.Update();
    EXPECT_TRUE(kManager.IsBusy());
    for (int i = 0; i < 2000 && kManager.IsBusy(); ++i)
    {
        CFileManager::GetInstance()->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(kManager.IsBusy());
    EXPECT_TRUE(kManager.HasPackEnded("none.mpk"));
}
