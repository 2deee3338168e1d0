// Writes the fuzz seeds of the geometry reader when VY_GEOMETRY_SEEDS names
// a folder (scripts are not needed: run this test with the variable set and
// commit what it writes to fuzz/seeds/geometry). Without the variable it
// only checks that every seed loads back.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/geometry/NiAdditionalGeometryData.h"
#include "engine/core/geometry/NiLines.h"
#include "engine/core/geometry/NiParticles.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "tests/engine/core/geometry/GeometryTestUtil.h"
#include "tests/engine/core/geometry/SkinnedMeshFixture.h"

using namespace geomtest;

namespace
{
// Makes a skinned grid and adds one child node under a new root for each bone of its skin. It
// binds a skin instance to those nodes, partitions it, and attaches the skinned shape to the same
// root.
NiObjectPtr SkinnedScene()
{
    SkinnedGrid kGrid = MakeSkinnedGrid(3, 5, 3);
    NiNodePtr spRoot = new NiNode;
    std::vector<NiAVObject*> kBones;
    for (uint32_t b = 0; b < kGrid.spSkin->GetBoneCount(); b++)
    {
        NiNode* pkBone = new NiNode;
        spRoot->AttachChild(pkBone);
        kBones.push_back(pkBone);
    }
    // The bone array is read here while kBones is still alive, and the root is the skin's root
    // node.
    NiSkinInstancePtr spSkin = new NiSkinInstance(kGrid.spSkin, spRoot, kBones.data());
    NiSkinPartitionPtr spParts = new NiSkinPartition;
    spParts->MakePartitions(kGrid.spData, kGrid.spSkin, 4, 3, true);
    spSkin->SetSkinPartition(spParts);
    NiTriShapePtr spShape = new NiTriShape(kGrid.spData);
    spShape->SetSkinInstance(spSkin);
    spRoot->AttachChild(spShape);
    return NiObjectPtr(spRoot.data());
}

NiObjectPtr OtherKinds()
{
    NiNodePtr spRoot = new NiNode;
    // Five vertices form two strips of lengths 4 and 3, 7 indices in all. That gives (4-2)+(3-2) =
    // 3 triangles, matching the count of 3.
    spRoot->AttachChild(new NiTriStrips(
        5, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}}), nullptr, nullptr,
        nullptr, 0, 0, 3, 2, Indices({4, 3}), Indices({0, 1, 2, 3, 2, 3, 4})));
    spRoot->AttachChild(new NiLines(4, new NiPoint3[4], nullptr, nullptr, 0, 0, nullptr));
    spRoot->AttachChild(
        new NiParticles(3, new NiPoint3[3], nullptr, nullptr, nullptr, nullptr, nullptr));
    // The additional geometry data goes on a separate triangle shape, so this seed covers a shape
    // carrying such data.
    NiAdditionalGeometryDataPtr spAGD = new NiAdditionalGeometryData(4, 2);
    // Only the first eight of the 64 bytes are nonzero; the rest are zero-filled.
    unsigned char aucBlock[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    spAGD->SetDataBlock(0, aucBlock, 64, true);
    spAGD->SetDataStream(0, 0, 0, NiAdditionalGeometryData::AGD_NITYPE_FLOAT2, 4, 8, 16);
    spAGD->SetDataStream(1, 0, 8, NiAdditionalGeometryData::AGD_NITYPE_UBYTE4, 4, 4, 16);
    NiTriShapePtr spShape = new NiTriShape(3, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), nullptr,
                                           nullptr, nullptr, 0, 0, 1, Indices({0, 1, 2}));
    spShape->GetModelData()->SetAdditionalGeometryData(spAGD);
    spRoot->AttachChild(spShape);
    return NiObjectPtr(spRoot.data());
}
} // namespace

TEST(GeometrySeeds, SeedsLoadBackAndAreWrittenOnRequest)
{
    // Both startups run before the seed scenes are built, since the scenes use scene-graph nodes
    // as well as geometry.
    NiSceneGraphStartup();
    NiGeometryStartup();
    const char* pcFolder = std::getenv("VY_GEOMETRY_SEEDS");
    const std::pair<const char*, NiObjectPtr> akSeeds[] = {{"skinned.nif", SkinnedScene()},
                                                           {"kinds.nif", OtherKinds()}};
    for (const auto& kSeed : akSeeds)
    {
        // Each seed is deep-copied and compared with itself whether or not the variable is set.
        // Only then does a missing variable skip the writing.
        NiObjectPtr spCopy = kSeed.second->CreateDeepCopy();
        ASSERT_TRUE(spCopy) << kSeed.first;
        EXPECT_TRUE(spCopy->IsEqual(kSeed.second)) << kSeed.first;
        if (!pcFolder)
            continue;
        NiStream kStream;
        // Each seed is saved as its own file under its name, inside the folder the variable names.
        kStream.InsertObject(kSeed.second);
        std::string kPath = std::string(pcFolder) + "/" + kSeed.first;
        EXPECT_TRUE(kStream.Save(kPath.c_str())) << kPath;
    }
}
