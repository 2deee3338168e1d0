// The forest build on its own engine thread, as the forest runs it: the
// forest text arrives through the text loader on the main thread, the build
// thread makes the base trees, the instances, the cull engines and every
// instance's geometry, and the main thread draws nothing until the build
// says it is ready. Run under the thread checker (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sdk/crt/crt_rand.h"
#include "tests/world/trees/TreeTestUtil.h"
#include "world/forest/Forest.h"
#include "world/trees/SpeedTreeCullEngine.h"
#include "world/trees/SpeedTreeInstance.h"
#include "world/trees/SpeedTreeLoaders.h"

namespace
{

// The least forest that runs the build the way the map's forest does.
class BuildingForest : public CForest
{
public:
    BuildingForest() : m_kProcedure(this) {}
    ~BuildingForest() override
    {
        if (m_pkThread)
        {
            m_pkThread->WaitForCompletion();
            delete m_pkThread;
        }
    }

    bool ParseForestText(const char* pcText, uint32_t uiSize) override
    {
        std::vector<treetest::StfTree> kTrees;
        if (!treetest::ParseStf(pcText, uiSize, kTrees, m_kLines))
            return false;
        for (const treetest::StfTree& k : kTrees)
            m_kSizes.push_back(k.m_fSize);
        m_pkThread = NiThread::Create(&m_kProcedure);
        return m_pkThread && m_pkThread->Resume() >= 0;
    }

    bool Build() override
    {
        CSpeedWind kWind = treetest::Wind(4, 6);
        uint32_t uiFirstImage = 0;
        for (size_t t = 0; t < m_kSizes.size(); t++)
        {
            auto* pkTree = new CSpeedTreeWrapper;
            m_kTrees.emplace_back(pkTree);
            pkTree->SetModelName(t == 1 ? "kusa.spt" : "oak.spt");
            if (!pkTree->Load(m_kFile.data(), uint32_t(m_kFile.size())))
                return false;
            pkTree->SetTreeSize(m_kSizes[t], 0.0f);
            if (!pkTree->ComputeTree())
                return false;
            pkTree->SetTreeIndex(int32_t(t));
            pkTree->SetupBranches(kWind);
            pkTree->SetupFronds(kWind);
            pkTree->SetupLeafCards(kWind);
            pkTree->SetupLeafMeshes(kWind);
            pkTree->SetupShadowGeometry(kWind);
            uiFirstImage += pkTree->SetupBillboards(uiFirstImage);
            pkTree->DeleteBranchGeometry();
            pkTree->DeleteFrondGeometry();
            pkTree->DeleteLeafGeometry();
            pkTree->DeleteTransientData();
            pkTree->SetupNodes("Trees/", "");
        }
        m_kInstances.assign(m_kLines.size(), SpeedTreeInstance());
        for (size_t i = 0; i < m_kLines.size(); i++)
            m_kInstances[i].Place(m_kTrees[size_t(m_kLines[i].m_iTreeIndex)].get(), m_kLines[i]);
        int32_t iCount = int32_t(m_kInstances.size()), iTrees = int32_t(m_kTrees.size());
        if (!m_kMain.Init(m_kInstances.data(), iCount, iTrees, 10, 10, false) ||
            !m_kShadow.Init(m_kInstances.data(), iCount, iTrees, 10, 10, true))
            return false;
        for (SpeedTreeInstance& k : m_kInstances)
        {
            k.CreateGeometry(nullptr);
            k.CreateNodes();
            CSpeedTreeWrapper* pkTree = k.GetTree();
            if (pkTree->GetBranchNode() && k.GetBranchNode())
                pkTree->GetBranchNode()->AttachChild(k.GetBranchNode());
        }
        m_bReady.store(true, std::memory_order_release);
        return true;
    }

    void SetLoadState(int32_t iState) override { m_iLoadState = iState; }

    // The main thread's draw: nothing before the build is ready.
    size_t Draw()
    {
        if (!m_bReady.load(std::memory_order_acquire))
            return 0;
        m_kMain.SetCamera(NiPoint3(0, 5, -40), NiPoint3(0, 1, 0), NiPoint3(1, 0, 0),
                          NiPoint3(0, 0, -1), m_afWide);
        m_kMain.Cull(false, true);
        size_t uiDrawn = 0;
        for (int32_t t = 0; t < int32_t(m_kTrees.size()); t++)
            for (SpeedTreeInstance* p = m_kMain.BeginTree(t); p; p = m_kMain.NextInstance())
                uiDrawn++;
        return uiDrawn;
    }

    std::vector<uint8_t> m_kFile = vytest::SmallTreeFile();
    CSpeedTreeThread m_kProcedure;
    NiThread* m_pkThread = nullptr;
    std::vector<float> m_kSizes;
    std::vector<SpeedTreeStfInstance> m_kLines;
    std::vector<std::unique_ptr<CSpeedTreeWrapper>> m_kTrees;
    std::vector<SpeedTreeInstance> m_kInstances;
    CSpeedTreeCullEngine m_kMain;
    CSpeedTreeCullEngine m_kShadow;
    std::atomic<bool> m_bReady{false};
    int32_t m_iLoadState = 1;
    const float m_afWide[16] = {0.005f, 0, 0, 0, 0, 0.005f, 0, 0, 0, 0, 0.005f, 0, 0, 0, 0, 1};
};

TEST(SpeedTreeForestBuild, BuildsOnItsThreadAndNothingIsDrawnBeforeItIsReady)
{
    treetest::StartEngine();
    treetest::TreeRenderer kRenderer;
    crt::srand(12345);
    std::string kText = "oak 7 10 0 3\n"
                        "0 0 0 0 0 0 1\n"
                        "10 -20 0 0 1 0 1\n"
                        "-15 5 0 0 2 0 2\n"
                        "kusa 1 1 0 2\n"
                        "3 3 0 0 0 0 1\n"
                        "6 -6 0 0 0 0 1";
    BuildingForest kForest;
    CSTFLoader kLoader;
    CFileRequest kRequest{};
    kRequest.size = uint32_t(kText.size());
    kRequest.userWord = reinterpret_cast<uintptr_t>(static_cast<CForest*>(&kForest));
    ASSERT_TRUE(kLoader.GetCallback()->RequestBuffer(kRequest));
    std::memcpy(kRequest.buffer, kText.data(), kText.size());
    ASSERT_TRUE(kLoader.ParseForest(kRequest));
    EXPECT_EQ(kForest.m_iLoadState, 2);

    // The main thread goes on drawing frames while the build runs.
    size_t uiDrawn = 0;
    const auto kGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((uiDrawn = kForest.Draw()) == 0 && std::chrono::steady_clock::now() < kGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(kForest.m_pkThread->WaitForCompletion());
    EXPECT_EQ(kForest.m_pkThread->GetReturnValue(), 1u);
    EXPECT_EQ(uiDrawn, 5u);
    EXPECT_EQ(kForest.m_kInstances[1].GetZ(), 20.0f);

    // The build drew its wind offsets from its own generator (which starts
    // at 1 on a new thread) and left the main thread's where it was.
    int iMain = crt::rand();
    crt::srand(12345);
    EXPECT_EQ(iMain, crt::rand());
    crt::srand(1);
    for (const SpeedTreeInstance& k : kForest.m_kInstances)
        EXPECT_EQ(k.GetWindMatrixOffset(), SpeedTreeInstance::WindMatrixOffset(crt::rand()));
    EXPECT_FALSE(kRenderer.Prepared().empty());
}

} // namespace
