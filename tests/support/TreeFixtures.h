#pragma once
// Small tree descriptions for the tree kit and the game's tree code, built
// in code so every number a test checks follows from what is written here.
#include <vector>

#include "sdk/speedtree/tree_file.h"

namespace vytest
{

// A trunk of height 10 with two branches, one branch level of detail per
// entry of kLods ({sides, segments, branches, strips}), one frond level,
// two leaf levels (cards, then a mesh type) and four billboard images.
inline speedtree::TreeDescription SmallTree(std::vector<speedtree::TreeBranchLod> kLods = {
                                                {6, 2, 2, 1}, {4, 1, 1, 1}})
{
    speedtree::TreeDescription t;
    t.m_iSeed = 7;
    t.m_kTrunk = {10.0f, 0.5f, 0.2f};
    t.m_kBranches.m_usCount = 2;
    t.m_kBranches.m_fLength = 3.0f;
    t.m_kBranchLods = std::move(kLods);
    t.m_kFrondLods = {{2, 2, 1}};
    speedtree::TreeLeafCardType kCard;
    kCard.m_fWidth = 2.0f;
    kCard.m_fHeight = 1.0f;
    speedtree::TreeLeafCardType kMeshType = kCard;
    kMeshType.m_sMesh = 0;
    t.m_kCardTypes = {kCard, kMeshType};
    speedtree::TreeLeafMesh kMesh;
    kMesh.m_kPositions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    kMesh.m_kTexCoords = {0, 0, 1, 0, 0, 1};
    kMesh.m_kNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    kMesh.m_kIndices = {0, 1, 2};
    t.m_kMeshes = {kMesh};
    t.m_kLeafLods = {{6, {0.25f, 0.5f}, {0, 1}}, {3, {0.75f, 1.0f}, {0}}};
    t.m_kBillboards = {4, 2};
    t.m_kMapBank = {{"Textures\\bark.dds", "", "Textures/bark_n.dds"}, {"leaves.dds"}};
    return t;
}

inline std::vector<uint8_t> SmallTreeFile()
{
    return speedtree::WriteTreeFile(SmallTree());
}

} // namespace vytest
