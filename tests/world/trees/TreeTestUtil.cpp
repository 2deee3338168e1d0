/*
 * Shared helpers for the tree tests. They start the engine classes once, turn a tree description
 * into file bytes and a loaded wrapper (Load), and run the full setup sequence ending in scene
 * nodes (Build). They also read forest text into trees and instance lines, make a wind with given
 * quantities, and supply a shader declaration for the test renderer. The bytes written by Load
 * stay in the returned Tree next to the wrapper that was loaded from them.
 */
#include "tests/world/trees/TreeTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiSceneGraphStartup.h"

namespace treetest
{

void StartEngine()
{
    // call_once keeps the startups from running twice, even when tests in several files each call
    // StartEngine.
    static std::once_flag s_kOnce;
    std::call_once(s_kOnce,
                   []
                   {
                       NiSceneGraphStartup();
                       NiGeometryStartup();
                       NiStreamClassStartup();
                   });
}

Tree Load(const speedtree::TreeDescription& kTree, const std::string& kName)
{
    StartEngine();
    Tree t;
    // The bytes are stored in the Tree with the wrapper, because the wrapper keeps a pointer to
    // the image it was loaded from.
    t.m_kFile = speedtree::WriteTreeFile(kTree);
    t.m_pkWrapper.reset(new CSpeedTreeWrapper);
    t->SetModelName(kName);
    // EXPECT rather than ASSERT, because a fatal failure cannot return from a function that
    // returns a Tree; the caller gets the Tree either way.
    EXPECT_TRUE(t->Load(t.m_kFile.data(), uint32_t(t.m_kFile.size())));
    EXPECT_TRUE(t->ComputeTree()) << CSpeedTreeRT::GetCurrentError();
    return t;
}

Tree Build(const speedtree::TreeDescription& kTree, const CSpeedWind& kWind,
           const std::string& kName, int32_t iTreeIndex)
{
    Tree t = Load(kTree, kName);
    t->SetTreeIndex(iTreeIndex);
    // Every geometry setup runs before the geometry and transient data are deleted, and the nodes
    // are made last from what remains. Textures are looked for under "Textures/".
    t->SetupBranches(kWind);
    t->SetupFronds(kWind);
    t->SetupLeafCards(kWind);
    t->SetupLeafMeshes(kWind);
    t->SetupShadowGeometry(kWind);
    t->SetupBillboards(0);
    t->DeleteBranchGeometry();
    t->DeleteFrondGeometry();
    t->DeleteLeafGeometry();
    t->DeleteTransientData();
    t->SetupNodes("Textures/", "");
    return t;
}

bool ParseStf(const char* pcText, uint32_t uiSize, std::vector<StfTree>& kTrees,
              std::vector<SpeedTreeStfInstance>& kLines)
{
    uint32_t uiAt = 0;
    // The text is a header line of name, seed, size, variance and count, followed by that many
    // lines of seven numbers; input with no bytes returns true and adds nothing.
    while (uiAt < uiSize)
    {
        char acName[64];
        StfTree kTree;
        int n = 0;
        // sscanf stops at a zero byte, not at uiSize, so the text must be zero-terminated as the
        // forest text loader's buffer is. %63s keeps the name inside acName.
        if (std::sscanf(pcText + uiAt, "%63s %d %g %g %d\n%n", acName, &kTree.m_iSeed,
                        &kTree.m_fSize, &kTree.m_fVariance, &kTree.m_iCount, &n) != 5 ||
            n == 0)
            return false;
        uiAt += uint32_t(n);
        kTree.m_kName = acName;
        kTrees.push_back(kTree);
        for (int i = 0; i < kTree.m_iCount; i++)
        {
            float a[7];
            n = 0;
            if (std::sscanf(pcText + uiAt, "%g %g %g %g %g %g %g\n%n", &a[0], &a[1], &a[2], &a[3],
                            &a[4], &a[5], &a[6], &n) != 7 ||
                n == 0)
                return false;
            uiAt += uint32_t(n);
            SpeedTreeStfInstance k;
            k.m_kName = acName;
            // Each instance line refers to its tree by the tree's position in kTrees: the first
            // tree is index 0.
            k.m_iTreeIndex = int32_t(kTrees.size()) - 1;
            k.SetFromLine(a);
            kLines.push_back(k);
        }
    }
    return true;
}

CSpeedWind Wind(uint32_t uiMatrices, uint32_t uiLeafAngles)
{
    CSpeedWind kWind;
    kWind.SetQuantities(uiMatrices, uiLeafAngles);
    return kWind;
}

namespace
{
class PlainDeclaration : public NiShaderDeclaration
{
public:
    PlainDeclaration(uint32_t uiEntries, uint32_t uiStreams)
    {
        // CreateStreams sets up the entry and stream counts that the renderer asked for.
        CreateStreams(uiEntries, uiStreams);
    }
};
} // namespace

NiShaderDeclaration* TreeRenderer::CreateShaderDeclaration(uint32_t uiEntries, uint32_t uiStreams)
{
    // Returns a new object that the caller must delete.
    return new PlainDeclaration(uiEntries, uiStreams);
}

} // namespace treetest
