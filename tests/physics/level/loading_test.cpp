// Physics data through the file loader: level collision files built here,
// their exchange, the object list, the queue and its cancelling, damaged
// files, and the model registry.
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiSystem.h"
#include "physics/level/PhysXLoadManager.h"
#include "physics/level/PhysXModelManager.h"
#include "platform/CFileManager.h"
#include "tests/physics/level/LevelTestUtil.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace leveltest;

namespace
{
// A level collision scene file: a node, then a prop of named boxes.
std::vector<char> CollisionFile(float fGroundY, const char* pcVolumeName)
{
    // The ground's top is at fGroundY, with its box centred 1 below. The optional volume box sits
    // above it.
    NiPointer<NiPhysXPropDesc> spDesc = new NiPhysXPropDesc;
    spDesc->AddActor(MakeActor("ground_Ishi_", Box(NxVec3(0, fGroundY - 1, 0), NxVec3(50, 1, 50))));
    if (pcVolumeName)
        spDesc->AddActor(MakeActor(pcVolumeName, Box(NxVec3(0, fGroundY + 2, 0), NxVec3(3, 2, 3))));
    NiPointer<NiPhysXProp> spProp = new NiPhysXProp;
    spProp->SetSnapshot(spDesc);
    NiStream kOut;
    kOut.InsertObject(NiNodePtr(new NiNode));
    kOut.InsertObject(spProp);
    char* pcBytes = nullptr;
    size_t uiSize = 0;
    // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function and this one returns
    // the bytes.
    EXPECT_TRUE(kOut.Save(pcBytes, uiSize));
    std::vector<char> kBytes(pcBytes, pcBytes + uiSize);
    NiFree(pcBytes);
    return kBytes;
}

class LoadingTest : public LevelTest
{
protected:
    void SetUp() override
    {
        // The folder is named after the process id, so parallel runs do not share files.
        folder = (std::filesystem::temp_directory_path() /
                  ("vy-physics-level-" + std::to_string(getpid())))
                     .string();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "/Common/PhysX");
        // A fresh file manager, run without a worker and rooted at the temp folder, is in place
        // before LevelTest::SetUp. Pump steps it by hand.
        CFileManager::Destroy();
        CFileManager* pkLoader = CFileManager::Create();
        pkLoader->SetupWithoutWorker(0, "");
        pkLoader->SetOverrideRoot((folder + "/").c_str());
        LevelTest::SetUp();
        loads = CPhysXLoadManager::GetInstance();
        ASSERT_NE(loads, nullptr);
    }
    void TearDown() override
    {
        LevelTest::TearDown();
        CFileManager::Destroy();
        std::filesystem::remove_all(folder);
    }
    void Put(const std::string& kName, const std::vector<char>& kBytes)
    {
        // Files are written under Common/, the path the loader reports, as in
        // "Common/PhysX/None.nif".
        std::ofstream(folder + "/Common/" + kName, std::ios::binary)
            .write(kBytes.data(), std::streamsize(kBytes.size()));
    }
    // Steps the loader's worker and pumps both loaders.
    void Pump(int iTimes = 8)
    {
        CFileManager* pkLoader = CFileManager::GetInstance();
        for (int i = 0; i < iTimes; ++i)
        {
            pkLoader->Access().Step();
            pkLoader->Pump();
            loads->Update();
        }
    }

    std::string folder;
    CPhysXLoadManager* loads = nullptr;
};

struct Told : CPhysXLoadCallback
{
    void OnLoaded(int32_t iId, int32_t iResult) override { kLog.push_back({iId, iResult}); }
    // -100 marks a failure in the same log as the successes.
    void OnLoadFailed(int32_t iId) override { kLog.push_back({iId, -100}); }
    std::vector<std::pair<int32_t, int32_t>> kLog;
};
} // namespace

TEST_F(LoadingTest, LevelCollisionLoadsSwapsAndLeavesCleanly)
{
    Put("PhysX/MapA.nif", CollisionFile(0, "hut_saindoor_1_"));
    Put("PhysX/MapB.nif", CollisionFile(-20, "lake_sawater_2_"));
    CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance();

    ASSERT_TRUE(level->LoadLevelCollision("PhysX/MapA.nif"));
    // The state is LOAD_LOADING right after the request and LOAD_DONE once pumped.
    EXPECT_EQ(level->GetPendingCollisionState(), CPhysXLevelManager::LOAD_LOADING);
    Pump();
    ASSERT_EQ(level->GetPendingCollisionState(), CPhysXLevelManager::LOAD_DONE);
    const int32_t iA = level->GetPendingCollisionSlot();
    ASSERT_GE(iA, 0);
    // Loaded but taking part in nothing until swapped in.
    EXPECT_FALSE(level->RaycastClosest({0, 10, 0}, {0, -1, 0}, nullptr, nullptr, 100));
    ASSERT_TRUE(level->SwapLevelCollision());
    EXPECT_EQ(level->GetActiveCollisionSlot(), iA);
    // 0x40 is the word the Ishi rows get in the facade test.
    EXPECT_EQ(level->RaycastGroundFlags({0, 10, 0}, {0, -1, 0}, nullptr, nullptr, 100), 0x40u);
    EXPECT_TRUE(level->HasSpaceAttribute(0, 1, 0, CPhysXSpaceAttrib::KIND_INDOOR));

    ASSERT_TRUE(level->LoadLevelCollision("PhysX/MapB.nif"));
    Pump();
    ASSERT_EQ(level->GetPendingCollisionState(), CPhysXLevelManager::LOAD_DONE);
    ASSERT_TRUE(level->SwapLevelCollision());
    NiPoint3 kHit;
    ASSERT_TRUE(level->RaycastClosest({0, 10, 0}, {0, -1, 0}, &kHit, nullptr, 100));
    // MapB's ground box is centred at -21, and the ray stops at its top, -20.
    EXPECT_NEAR(kHit.y, -20.0f, 1e-4) << "the lake's water volume is not collision";
    EXPECT_FALSE(level->HasSpaceAttribute(0, 1, 0, CPhysXSpaceAttrib::KIND_INDOOR))
        << "the old map's volumes left with it";
    // y = -17 lies inside MapB's water volume, which is centred at -18.
    EXPECT_TRUE(level->HasSpaceAttribute(0, -17, 0, CPhysXSpaceAttrib::KIND_WATER));
    // Swapping back and forth keeps one map's volumes registered.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(level->SwapLevelCollision());
    EXPECT_EQ(pkSpaces->GetCount(), 1);
    EXPECT_EQ(level->GetActiveCollisionSlot(), iA + 1);

    // A new load releases the pending collision and its volumes.
    Put("PhysX/MapC.nif", CollisionFile(5, nullptr));
    ASSERT_TRUE(level->LoadLevelCollision("PhysX/MapC.nif"));
    // After those even swaps MapA is the pending map, so its slot iA is the one freed at once.
    EXPECT_EQ(facade->GetSlot(iA)->m_uiKind, 0u);
    Pump();
    EXPECT_EQ(level->GetPendingCollisionState(), CPhysXLevelManager::LOAD_DONE);
}

TEST_F(LoadingTest, FailedLoadsReadAsFailed)
{
    // Missing: failed.  A file without a prop: failed, never done.
    ASSERT_TRUE(level->LoadLevelCollision("PhysX/None.nif"));
    Pump();
    EXPECT_EQ(level->GetPendingCollisionState(), CPhysXLevelManager::LOAD_FAILED);
    // The loader reports the missing path relative to the root.
    EXPECT_STREQ(NiGetLastMessageBoxText(), "File Not Found!!\nCommon/PhysX/None.nif");
    NiStream kOnlyNode;
    kOnlyNode.InsertObject(NiNodePtr(new NiNode));
    char* pcBytes = nullptr;
    size_t uiSize = 0;
    ASSERT_TRUE(kOnlyNode.Save(pcBytes, uiSize));
    Put("PhysX/Empty.nif", std::vector<char>(pcBytes, pcBytes + uiSize));
    NiFree(pcBytes);
    ASSERT_TRUE(level->LoadLevelCollision("PhysX/Empty.nif"));
    Pump();
    EXPECT_EQ(level->GetPendingCollisionState(), CPhysXLevelManager::LOAD_FAILED);
    // Swapping refuses a failed pending load.
    EXPECT_FALSE(level->SwapLevelCollision());

    // The object list without an object manager is not taken: failed.
    ASSERT_TRUE(level->RequestObjectList());
    EXPECT_EQ(level->GetObjectListState(), CPhysXLevelManager::LOAD_LOADING);
    // The file is written only after the request, and the pumps then deliver it.
    Put("PhysX/DyObjList.l", {1, 0, 0, 0});
    Pump();
    EXPECT_EQ(level->GetObjectListState(), CPhysXLevelManager::LOAD_FAILED);

    // The object data of the next area: asked twice while loading, once.
    EXPECT_EQ(level->RequestObjectData("PhysX/AreaSet"), 1);
    EXPECT_EQ(level->RequestObjectData("PhysX/AreaSet"), 1);
    // The second request for the same data while loading is not queued again.
    EXPECT_EQ(loads->GetQueueLength(), 1);
    Put("PhysX/AreaSet.l", {0, 0, 0, 0});
    Pump();
    EXPECT_EQ(level->GetLoadState(), CPhysXLevelManager::LOAD_DONE);
}

TEST_F(LoadingTest, DamagedCollisionFilesAreRefusedAtEveryLength)
{
    const std::vector<char> kGood = CollisionFile(0, "pool_sawater_1_");
    // The live count is taken before, so the check after shows each refused parse released
    // everything it made.
    const uint32_t uiLiveBefore = uint32_t(physx::test::LiveObjects());
    // Every prefix shorter than the whole file is refused, and each one still empties the stream.
    for (size_t uiLength = 0; uiLength < kGood.size(); ++uiLength)
    {
        NiStream kStream;
        kStream.Load(kGood.data(), uiLength);
        const int32_t iSlot =
            CPhysXLoadManager::ParseLoaded(PHYSX_LOAD_SIMULATED_SLOT, &kStream, nullptr, 0);
        ASSERT_EQ(iSlot, -1) << "cut at " << uiLength;
        EXPECT_EQ(kStream.GetObjectCount(), 0u);
    }
    EXPECT_EQ(uint32_t(physx::test::LiveObjects()), uiLiveBefore) << "nothing made is kept";
    NiStream kWhole;
    ASSERT_TRUE(kWhole.Load(kGood.data(), kGood.size()));
    EXPECT_GE(CPhysXLoadManager::ParseLoaded(PHYSX_LOAD_SIMULATED_SLOT, &kWhole, nullptr, 0), 0);
}

TEST_F(LoadingTest, TheQueueLoadsOneFileAtATimeAndCancels)
{
    Put("PhysX/A.nif", CollisionFile(0, nullptr));
    Put("PhysX/B.nif", CollisionFile(0, nullptr));
    Told kTold;
    // -7 is a sentinel, so a written slot shows as a value of 0 or more.
    int32_t iA = -7, iB = -7;
    ASSERT_TRUE(loads->RequestFile("PhysX/A.nif", PHYSX_LOAD_HELD_SLOT, &iA, &kTold, 10, 0));
    ASSERT_TRUE(loads->RequestFile("PhysX/B.nif", PHYSX_LOAD_HELD_SLOT, &iB, &kTold, 11, 0));
    // Only one record of the file access is taken while the second request waits.
    EXPECT_EQ(CFileManager::GetInstance()->Access().FreeCount(), CFileAccess::kRecordCount - 1)
        << "only the first is with the file loader";
    // Three passes are enough for the first file only. Id 10 is reported, and its slot is held.
    Pump(3);
    ASSERT_EQ(kTold.kLog.size(), 1u);
    EXPECT_EQ(kTold.kLog[0].first, 10);
    EXPECT_GE(iA, 0);
    EXPECT_EQ(facade->GetSlot(iA)->m_uiKind, uint32_t(CPhysXSlot::KIND_HELD));
    Pump();
    ASSERT_EQ(kTold.kLog.size(), 2u);
    // For a held slot the reported result equals the slot written to iB.
    EXPECT_EQ(kTold.kLog[1], std::make_pair(11, iB));

    // Three of tag 2 among others: all three go, the rest keep their order.
    CFileManager::Destroy();
    CFileManager::Create(); // not set up: requests wait in the queue
    // Tags run 0, 2, 2, 2, 0, so cancelling tag 2 removes Q1 to Q3.
    for (int i = 0; i < 5; ++i)
        loads->RequestFile(("PhysX/Q" + std::to_string(i)).c_str(), PHYSX_LOAD_MODEL, nullptr,
                           &kTold, 20 + i, i == 0 || i == 4 ? 0 : 2);
    EXPECT_EQ(loads->CancelRequests(nullptr, nullptr, 2), 3);
    EXPECT_EQ(loads->GetQueueLength(), 2);
    // "physx/q4" removes "PhysX/Q4", so names match without case. Once it is gone, a second try
    // finds nothing.
    EXPECT_EQ(loads->CancelRequests("physx/q4", nullptr, 0), 1);
    EXPECT_EQ(loads->CancelRequests("PhysX/Q4", nullptr, 0), 0);
    EXPECT_EQ(loads->GetQueueLength(), 1);
}

TEST_F(LoadingTest, ModelRegistryHoldsAndShowsModels)
{
    CPhysXModelManager* pkModels = CPhysXModelManager::GetInstance();
    ASSERT_EQ(pkModels->GetCapacity(), 64);
    NiNode* pkLevelNode = level->GetSceneNode();
    const unsigned int uiChildren = pkLevelNode->GetChildCount();
    NiStream kStream;
    kStream.InsertObject(NiNodePtr(new NiNode));
    // The template gets id 0 and stays out of the drawn scene.
    const int32_t iTemplate = pkModels->AddModelFromStream(&kStream, 0);
    ASSERT_EQ(iTemplate, 0);
    EXPECT_EQ(kStream.GetObjectCount(), 0u);
    EXPECT_EQ(pkLevelNode->GetChildCount(), uiChildren) << "a template is not drawn";
    const int32_t iClone = pkModels->CloneModel(iTemplate, 1);
    ASSERT_EQ(iClone, 1);
    // A clone made with 1 as the second argument is attached under the level node.
    EXPECT_EQ(pkModels->GetModel(iClone)->m_spModel->GetParent(), pkLevelNode);
    // A stream whose first object is no scene object: -1, emptied anyway.
    kStream.InsertObject(NiPointer<NiPhysXPropDesc>(new NiPhysXPropDesc));
    EXPECT_EQ(pkModels->AddModelFromStream(&kStream, 1), -1);
    EXPECT_EQ(kStream.GetObjectCount(), 0u);
    // Full at 64.
    for (int i = 2; i < 64; ++i)
        ASSERT_EQ(pkModels->CloneModel(iTemplate, 0), i);
    EXPECT_EQ(pkModels->CloneModel(iTemplate, 0), -1);
    // Bad ids change nothing.
    for (int32_t iBad : {-1, 64, 1000})
    {
        pkModels->ReleaseModel(iBad);
        EXPECT_EQ(pkModels->GetModel(iBad), nullptr);
        EXPECT_EQ(pkModels->CloneModel(iBad, 1), -1);
    }
    pkModels->ReleaseModel(iClone);
    // Release drops the model and detaches it, so the level node's child count is back to where it
    // started.
    EXPECT_EQ(pkModels->GetModel(iClone)->m_spModel, nullptr);
    EXPECT_EQ(pkLevelNode->GetChildCount() - uiChildren, 0u);
    pkModels->ReleaseModel(iClone);
}
