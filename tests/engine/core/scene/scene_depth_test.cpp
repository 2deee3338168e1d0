// Scene files that nest nodes deeply: loading refuses a nesting past the
// fixed bound with the stream's error, and a refused tree is released
// without recursing; a chain at the bound loads and runs the recursive
// passes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiNode.h"
#include "tests/engine/core/NifBuilder.h"
#include "tests/engine/core/scene/SceneTestUtil.h"

using niftest::NifBuilder;

namespace
{
// A chain of plain nodes, each the only child of the one before; the file
// lists them in the given order (top-down or bottom-up), so both link
// orders are exercised.
std::vector<uint8_t> BuildChain(uint32_t uiCount, bool bBottomUp)
{
    NifBuilder b;
    auto Index = [&](uint32_t uiLevel) { return bBottomUp ? uiCount - 1 - uiLevel : uiLevel; };
    for (uint32_t uiIndex = 0; uiIndex < uiCount; uiIndex++)
    {
        uint32_t uiLevel = bBottomUp ? uiCount - 1 - uiIndex : uiIndex;
        auto body = b.Body();
        body.U32(0xFFFFFFFF).U32(0).U32(0xFFFFFFFF); // name, extra data, controller
        body.U16(0);                                 // flags
        body.F32(0).F32(0).F32(1);                   // translate
        for (int i = 0; i < 9; i++)
            body.F32(i % 4 == 0 ? 1.0f : 0.0f); // rotate
        body.F32(1.0f);                         // scale
        body.U32(0).U32(0xFFFFFFFF);            // properties, collision
        if (uiLevel + 1 < uiCount)
            body.U32(1).U32(Index(uiLevel + 1));
        else
            body.U32(0);
        body.U32(0); // effects
        b.Add("NiNode", body);
    }
    b.top = {Index(0)};
    return b.Build();
}

uint32_t ChainDepth(NiAVObject* pkTop)
{
    uint32_t uiDepth = 0;
    for (NiAVObject* pk = pkTop; pk;)
    {
        uiDepth++;
        NiNode* pkNode = NiDynamicCast(NiNode, pk);
        pk = pkNode ? pkNode->GetAt(0) : nullptr;
    }
    return uiDepth;
}
} // namespace

TEST(SceneDepth, ChainAtTheBoundLoadsAndRunsTheRecursivePasses)
{
    RegisterSceneTestLoaders();
    for (bool bBottomUp : {false, true})
    {
        std::vector<uint8_t> kBytes = BuildChain(NiStream::MAX_NODE_DEPTH, bBottomUp);
        NiStream kStream;
        ASSERT_TRUE(kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()))
            << kStream.GetLastErrorMessage();
        NiNodePtr spRoot = NiDynamicCast(NiNode, kStream.GetObjectAt(0));
        ASSERT_TRUE(spRoot);
        kStream.RemoveAllObjects();
        EXPECT_EQ(ChainDepth(spRoot), NiStream::MAX_NODE_DEPTH);

        spRoot->Update(0.0f);
        // Each level moves one unit along z.
        NiAVObject* pkLeaf = spRoot;
        while (NiNode* pkNode = NiDynamicCast(NiNode, pkLeaf))
        {
            if (!pkNode->GetAt(0))
                break;
            pkLeaf = pkNode->GetAt(0);
        }
        EXPECT_FLOAT_EQ(pkLeaf->GetWorldTranslate().z, float(NiStream::MAX_NODE_DEPTH));

        NiCameraPtr spCamera = new NiCamera;
        spCamera->Update(0.0f);
        NiVisibleArray kVisible;
        NiCullingProcess kCuller(&kVisible);
        kCuller.Process(spCamera, spRoot, nullptr);
        spRoot = nullptr; // the release recurses once per level
    }
}

TEST(SceneDepth, DeeperNestingIsRefusedWithTheStreamsError)
{
    RegisterSceneTestLoaders();
    // One past the bound, and a chain far deeper than the stack could take.
    for (uint32_t uiCount : {NiStream::MAX_NODE_DEPTH + 1, 100000u})
    {
        for (bool bBottomUp : {false, true})
        {
            std::vector<uint8_t> kBytes = BuildChain(uiCount, bBottomUp);
            NiStream kStream;
            EXPECT_FALSE(kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()))
                << uiCount << " " << bBottomUp;
            EXPECT_EQ(kStream.GetLastError(), NiStream::ERR_CORRUPT);
            EXPECT_NE(std::strstr(kStream.GetLastErrorMessage(), "nest deeper than"), nullptr)
                << kStream.GetLastErrorMessage();
            EXPECT_EQ(kStream.GetObjectCount(), 0u);
        }
    }
}
