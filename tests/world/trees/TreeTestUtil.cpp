#include "tests/world/trees/TreeTestUtil.h"

#include <gtest/gtest.h>

#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/scene/NiSceneGraphStartup.h"

namespace treetest
{

void StartEngine()
{
    static std::once_flag s_kOnce;
    std::call_once(s_kOnce,
                   []
                   {
                       NiSceneGraphStartup();
                       NiGeometryStartup();
                   });
}

Tree Load(const speedtree::TreeDescription& kTree, const std::string& kName)
{
    StartEngine();
    Tree t;
    t.m_kFile = speedtree::WriteTreeFile(kTree);
    t.m_pkWrapper.reset(new CSpeedTreeWrapper);
    t->SetModelName(kName);
    EXPECT_TRUE(t->Load(t.m_kFile.data(), uint32_t(t.m_kFile.size())));
    EXPECT_TRUE(t->ComputeTree()) << CSpeedTreeRT::GetCurrentError();
    return t;
}

Tree Build(const speedtree::TreeDescription& kTree, const CSpeedWind& kWind,
           const std::string& kName, int32_t iTreeIndex)
{
    Tree t = Load(kTree, kName);
    t->SetTreeIndex(iTreeIndex);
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
        CreateStreams(uiEntries, uiStreams);
    }
};
} // namespace

NiShaderDeclaration* TreeRenderer::CreateShaderDeclaration(uint32_t uiEntries, uint32_t uiStreams)
{
    return new PlainDeclaration(uiEntries, uiStreams);
}

} // namespace treetest
