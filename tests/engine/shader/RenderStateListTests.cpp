/*
 * Checks render state lists and stage state sets taken from pools. Values flow from the lists and
 * sets through the renderer's state cache to the device, and the tests count device calls to show
 * which values actually reach it. SetUp binds the renderer and cache to both pool classes through
 * static setters. TearDown unbinds them and shuts down the pools before the base renderer is torn
 * down.
 */
#include <gtest/gtest.h>

#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/shader/NiD3DObjectPool.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{

class RenderStateListTest : public vytest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_NE(Make(), nullptr);
        m_pkCache = m_spRenderer->GetRenderState();
        // The lists and sets apply their values through these static bindings, so the bindings
        // must be in place before any test uses a pool object.
        NiD3DRenderStateList::SetRenderer(m_spRenderer);
        NiD3DStageStateSet::SetRenderStateCache(m_pkCache);
    }
    void TearDown() override
    {
        NiD3DRenderStateList::SetRenderer(nullptr);
        NiD3DStageStateSet::SetRenderStateCache(nullptr);
        NiD3DRenderStateList::ShutdownPools();
        NiD3DStageStateSet::ShutdownPool();
        RendererTest::TearDown();
    }
    uint64_t StateCalls() const { return test::Calls(Device(), test::Call::SetRenderState); }

    NiD3DRenderStateCache* m_pkCache = nullptr;
};

TEST_F(RenderStateListTest, AStateHasOneEntryWhicheverKindItWasSetAs)
{
    NiD3DRenderStateList* pkList = NiD3DRenderStateList::GetFreeRenderStateList();
    // Setting the same state again, this time as unsaved, moves its single entry out of the saved
    // group, so the counts become 0 and 1.
    pkList->SetRenderState(D3DRS_ZENABLE, 1, true);
    pkList->SetRenderState(D3DRS_ZENABLE, 0, false);
    EXPECT_EQ(pkList->GetSavedCount(), 0u);
    EXPECT_EQ(pkList->GetUnsavedCount(), 1u);
    uint32_t uiValue = 7;
    bool bSaved = true;
    // Both outputs are overwritten: 7 becomes 0 and true becomes false.
    ASSERT_TRUE(pkList->GetRenderState(D3DRS_ZENABLE, uiValue, bSaved));
    EXPECT_EQ(uiValue, 0u);
    EXPECT_FALSE(bSaved);
    pkList->RemoveRenderState(D3DRS_ZENABLE);
    EXPECT_FALSE(pkList->GetRenderState(D3DRS_ZENABLE, uiValue, bSaved));
    NiD3DRenderStateList::ReleaseRenderStateList(pkList);
}

TEST_F(RenderStateListTest, SavedStatesAreRestoredAndUnchangedOnesCostNothing)
{
    m_pkCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    NiD3DRenderStateList* pkList = NiD3DRenderStateList::GetFreeRenderStateList();
    pkList->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE, true);
    pkList->SetRenderState(D3DRS_ALPHAREF, 42, false);

    const uint64_t uiBefore = StateCalls();
    pkList->SetRenderStates();
    // Both states differ from what the cache holds (CW for cull mode, and no alpha reference yet),
    // so each one costs one device call.
    EXPECT_EQ(StateCalls(), uiBefore + 2);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_CULLMODE], D3DCULL_NONE);
    // Only the saved cull mode goes back to CW, both on the device and in the cache. The unsaved
    // alpha reference stays at 42.
    pkList->RestoreRenderStates();
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_CULLMODE], D3DCULL_CW);
    EXPECT_EQ(m_pkCache->GetRenderState(D3DRS_CULLMODE), D3DCULL_CW);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_ALPHAREF], 42u);

    // The unsaved state is in place; only the saved one moves again.
    const uint64_t uiAgain = StateCalls();
    pkList->SetRenderStates();
    // The cache still holds 42 for the alpha reference, so only the restored cull mode needs a
    // call.
    EXPECT_EQ(StateCalls(), uiAgain + 1);
    NiD3DRenderStateList::ReleaseRenderStateList(pkList);
}

TEST_F(RenderStateListTest, PoolsGrowByDoublingAndTakeEachObjectBackOnce)
{
    auto& kLists = NiD3DRenderStateList::GetListPool();
    auto& kEntries = NiD3DRenderStateList::GetEntryPool();
    std::vector<NiD3DRenderStateList*> kTaken;
    for (int i = 0; i < 9; i++)
        kTaken.push_back(NiD3DRenderStateList::GetFreeRenderStateList());
    // The first block holds 8 lists. The ninth request adds a block of twice that size, leaving 8
    // + 16 − 9 = 15 free.
    EXPECT_EQ(kLists.GetBlockSizes(), (std::vector<uint32_t>{8, 16}));
    EXPECT_EQ(kLists.GetFreeCount(), 15u);

    kTaken[0]->SetRenderState(D3DRS_ZENABLE, 1, false);
    kTaken[0]->SetRenderState(D3DRS_ZFUNC, 4, true);
    const uint32_t uiFreeEntries = kEntries.GetFreeCount();
    NiD3DRenderStateList::ReleaseRenderStateList(kTaken[0]);
    // The second release of the same list is expected to change nothing: the list count rises by
    // one to 16, and the entry count rises by exactly two.
    NiD3DRenderStateList::ReleaseRenderStateList(kTaken[0]);
    EXPECT_EQ(kEntries.GetFreeCount(), uiFreeEntries + 2);
    EXPECT_EQ(kLists.GetFreeCount(), 16u);
    for (size_t i = 1; i < kTaken.size(); i++)
        NiD3DRenderStateList::ReleaseRenderStateList(kTaken[i]);
    // All 24 lists are free again once every list taken has been returned.
    EXPECT_EQ(kLists.GetFreeCount(), 24u);

    // A list made outside the pool gives its entries back and is deleted.
    auto* pkOwn = new NiD3DRenderStateList;
    pkOwn->SetRenderState(D3DRS_ZENABLE, 1, false);
    NiD3DRenderStateList::ReleaseRenderStateList(pkOwn);
    // The list's one entry came from the entry pool and went back to it, so the free count is
    // unchanged from before.
    EXPECT_EQ(kEntries.GetFreeCount(), uiFreeEntries + 2);
}

TEST_F(RenderStateListTest, StageSetsApplyThroughTheCacheAndIgnoreUnknownSlots)
{
    NiD3DStageStateSet* pkSet = NiD3DStageStateSet::GetFreeStageStateSet();
    pkSet->SetStageState(D3DTSS_COLOROP, D3DTOP_ADD, true);
    pkSet->SetStageState(D3DTSS_COLOROP, D3DTOP_SUBTRACT, false); // replaces the saved one
    // Slot 33 is not kept, so GetStageState reports it missing.
    pkSet->SetStageState(33, 1, false);
    // The device shows this value at D3DSAMP_MAGFILTER, one above the index passed here.
    pkSet->SetSamplerState(D3DSAMP_MAGFILTER - 1, D3DTEXF_LINEAR, false, true);
    pkSet->SetSamplerState(14, 1, false, false);
    uint32_t uiValue = 0;
    bool bSaved = true;
    ASSERT_TRUE(pkSet->GetStageState(D3DTSS_COLOROP, uiValue, bSaved));
    EXPECT_EQ(uiValue, D3DTOP_SUBTRACT);
    EXPECT_FALSE(bSaved);
    EXPECT_FALSE(pkSet->GetStageState(33, uiValue, bSaved));
    EXPECT_FALSE(pkSet->GetStageState(D3DTSS_ALPHAOP, uiValue, bSaved));

    pkSet->Apply(0);
    EXPECT_EQ(test::State(Device()).stageStates[0][D3DTSS_COLOROP], D3DTOP_SUBTRACT);
    EXPECT_EQ(test::State(Device()).samplerStates[0][D3DSAMP_MAGFILTER], D3DTEXF_LINEAR);
    const uint64_t uiStage = test::Calls(Device(), test::Call::SetTextureStageState);
    const uint64_t uiSampler = test::Calls(Device(), test::Call::SetSamplerState);
    // The cache already holds every value, so applying the set again to stage 0 makes no device
    // calls.
    pkSet->Apply(0);
    EXPECT_EQ(test::Calls(Device(), test::Call::SetTextureStageState), uiStage);
    EXPECT_EQ(test::Calls(Device(), test::Call::SetSamplerState), uiSampler);

    // Past the stage limit only the sampler states go.
    const uint32_t uiLimit = NiDX9Renderer::GetMaxTextureBlendStages();
    // Only one sampler call follows here, so the entry for sampler slot 14 adds no device call.
    pkSet->Apply(uiLimit);
    EXPECT_EQ(test::Calls(Device(), test::Call::SetTextureStageState), uiStage);
    EXPECT_EQ(test::Calls(Device(), test::Call::SetSamplerState), uiSampler + 1);

    NiD3DStageStateSet::ReleaseStageStateSet(pkSet);
    NiD3DStageStateSet* pkAgain = NiD3DStageStateSet::GetFreeStageStateSet();
    EXPECT_FALSE(
        pkAgain->GetStageState(D3DTSS_COLOROP, uiValue, bSaved)); // released sets are clear
    NiD3DStageStateSet::ReleaseStageStateSet(pkAgain);
}

} // namespace
