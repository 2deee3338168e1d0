#pragma once
// Trees for the tree tests: a wrapper grown from a description of our own
// (tests/support/TreeFixtures.h) through the builders in the forest's
// order, a fake renderer that records the geometry handed for preparation,
// and a camera whose projection a test sets directly.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/geometry/NiShaderDeclaration.h"
#include "engine/core/scene/NiCamera.h"
#include "sdk/speedtree/speed_wind.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/TreeFixtures.h"
#include "world/trees/SpeedTreeInstance.h"
#include "world/trees/SpeedTreeWrapper.h"

namespace treetest
{

// Registers the engine's scene, geometry and extra-data classes once (deep copies go
// through a scene-file stream).
void StartEngine();

// A wrapper over a tree file that the holder keeps alive.
struct Tree
{
    std::vector<uint8_t> m_kFile;
    std::unique_ptr<CSpeedTreeWrapper> m_pkWrapper;
    CSpeedTreeWrapper* operator->() const { return m_pkWrapper.get(); }
    CSpeedTreeWrapper& operator*() const { return *m_pkWrapper; }
};

// Loaded and computed, no geometry built yet.
Tree Load(const speedtree::TreeDescription& kTree, const std::string& kName = "oak.spt");
// Every builder in the forest's order, the kit's copies deleted, nodes set
// up; the tree index as given.
Tree Build(const speedtree::TreeDescription& kTree, const CSpeedWind& kWind,
           const std::string& kName = "oak.spt", int32_t iTreeIndex = 0);

// One tree line of a forest text.
struct StfTree
{
    std::string m_kName;
    int m_iSeed = 0;
    float m_fSize = 0.0f;
    float m_fVariance = 0.0f;
    int m_iCount = 0;
};

// Reads a forest text the way the map's forest does (tree lines, each
// followed by its instance lines); false at the first line that does not
// read whole.
bool ParseStf(const char* pcText, uint32_t uiSize, std::vector<StfTree>& kTrees,
              std::vector<SpeedTreeStfInstance>& kLines);

// A wind of the given counts.
CSpeedWind Wind(uint32_t uiMatrices = 4, uint32_t uiLeafAngles = 8);

// A renderer that makes plain declarations and records the geometry it
// is asked to prepare (from any thread).
class TreeRenderer : public vytest::FakeRenderer
{
public:
    bool PrecacheGeometry(NiGeometry* pkGeometry, uint32_t, uint32_t) override
    {
        std::lock_guard<std::mutex> kLock(m_kLock);
        m_kPrepared.push_back(pkGeometry);
        return true;
    }
    NiShaderDeclaration* CreateShaderDeclaration(uint32_t uiEntries, uint32_t uiStreams) override;

    std::vector<NiGeometry*> Prepared()
    {
        std::lock_guard<std::mutex> kLock(m_kLock);
        return m_kPrepared;
    }

private:
    std::mutex m_kLock;
    std::vector<NiGeometry*> m_kPrepared;
};

// A camera whose world-to-clip rows a test writes.
class MatrixCamera : public NiCamera
{
public:
    void SetRows(const float afRows[16])
    {
        for (int i = 0; i < 16; i++)
            m_aafWorldToCam[i / 4][i % 4] = afRows[i];
    }
};

} // namespace treetest
