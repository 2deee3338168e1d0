// Loading a scene file against building the same scene in code: a tree of
// 10,000 named nodes under one root, and 2,000 geometry objects (400 shapes
// with their vertex data, a material, a texturing property and its texture;
// the shapes use 50 texture files, which exist, so that loading finds each
// file once and shares it as the game's maps do).  The ratio load / build is
// what a map change pays for its files.
#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "engine/core/system/NiEngineStartup.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void EnsureEngine()
{
    // The lambda runs once, on the first call, under C++'s thread-safe initialisation of local
    // statics; later calls only read the flag.
    static const bool s_bStarted = []
    {
        NiEngineStartup(nullptr);
        NiSceneGraphStartup();
        NiGeometryStartup();
        NiPropertyStartup();
        return true;
    }();
    (void)s_bStarted;
}

constexpr int kBranches = 100;
// 100 branches plus 100 x 99 leaves is 10,000 nodes, 10,001 with the root.
constexpr int kLeavesPerBranch = 99; // 100 + 100 x 99 = 10,000 nodes under the root

NiNode* BuildTree()
{
    // Reused for every name; the longest, "leaf99_98", fits well within 32 bytes.
    char acName[32];
    NiNode* pkRoot = new NiNode;
    pkRoot->SetName("root");
    for (int b = 0; b < kBranches; ++b)
    {
        NiNode* pkBranch = new NiNode;
        std::snprintf(acName, sizeof acName, "branch%d", b);
        pkBranch->SetName(acName);
        pkBranch->SetTranslate(float(b), 0, 0);
        pkRoot->AttachChild(pkBranch);
        for (int l = 0; l < kLeavesPerBranch; ++l)
        {
            NiNode* pkLeaf = new NiNode;
            std::snprintf(acName, sizeof acName, "leaf%d_%d", b, l);
            pkLeaf->SetName(acName);
            pkLeaf->SetTranslate(0, float(l), 0);
            // Scale grows by 0.01 per leaf: leaf 98 of a branch gets 1.98.
            pkLeaf->SetScale(1.0f + float(l) * 0.01f);
            pkBranch->AttachChild(pkLeaf);
        }
    }
    return pkRoot;
}

// A folder of 50 empty texture files, made once.
const std::string& TextureFolder()
{
    static const std::string s_kFolder = []
    {
        // mkdtemp replaces the XXXXXX in the array itself, so on success acTemplate holds the new
        // folder's path; on failure the files go straight into /tmp.
        char acTemplate[] = "/tmp/vy_bench_textures_XXXXXX";
        std::string kFolder = mkdtemp(acTemplate) ? acTemplate : "/tmp";
        for (int i = 0; i < 50; ++i)
        {
            const std::string kFile = kFolder + "/tex" + std::to_string(i) + ".dds";
            // Each file is opened for writing and closed at once, leaving it empty; a file that
            // fails to open is skipped.
            if (FILE* pkFile = std::fopen(kFile.c_str(), "wb"))
                std::fclose(pkFile);
        }
        return kFolder;
    }();
    return s_kFolder;
}

constexpr int kShapes = 400;
constexpr uint16_t kVertices = 64;
constexpr uint16_t kTriangles = 96;

struct ShapeSource
{
    std::vector<NiPoint3> kVerts, kNormals;
    std::vector<NiPoint2> kUVs;
    std::vector<uint16_t> kIndices;
    ShapeSource()
    {
        // Vertices lie on an 8 x 8 grid with rising depth: v = 13 gives (5, 1, 1.3) and texture
        // coordinates (5/7, 1/7).
        for (uint16_t v = 0; v < kVertices; ++v)
        {
            kVerts.emplace_back(float(v % 8), float(v / 8), float(v) * 0.1f);
            kNormals.emplace_back(0.0f, 0.0f, 1.0f);
            kUVs.emplace_back(float(v % 8) / 7, float(v / 8) / 7);
        }
        // Corner k of triangle t is (t + 7k) mod 64: triangle 60 uses 60, 3 and 10. 96 triangles
        // give 288 indices.
        for (uint16_t t = 0; t < kTriangles; ++t)
            for (uint16_t k = 0; k < 3; ++k)
                kIndices.push_back(uint16_t((t + k * 7) % kVertices));
    }
};

// The arrays belong to the geometry data, which frees them: the vertex
// arrays with delete[], the triangle list with NiFree.
template <class T>
T* CopyArray(const std::vector<T>& kFrom)
{
    T* p = new T[kFrom.size()];
    std::copy(kFrom.begin(), kFrom.end(), p);
    return p;
}

uint16_t* CopyIndices(const std::vector<uint16_t>& kFrom)
{
    // Allocated with NiAlloc so that it pairs with the NiFree the geometry data uses for the
    // triangle list.
    auto* p = static_cast<uint16_t*>(NiAlloc(kFrom.size() * sizeof(uint16_t)));
    std::copy(kFrom.begin(), kFrom.end(), p);
    return p;
}

NiNode* BuildShapes()
{
    // Built once and shared by every call; each shape gets its own copies of the arrays.
    static const ShapeSource s_kSource;
    const std::string& kFolder = TextureFolder();
    char acName[256];
    NiNode* pkRoot = new NiNode;
    pkRoot->SetName("shapes");
    for (int i = 0; i < kShapes; ++i)
    {
        NiTriShapeData* pkData = new NiTriShapeData(
            kVertices, CopyArray(s_kSource.kVerts), CopyArray(s_kSource.kNormals), nullptr,
            CopyArray(s_kSource.kUVs), 1, 0, kTriangles, CopyIndices(s_kSource.kIndices));
        NiTriShape* pkShape = new NiTriShape(pkData);
        std::snprintf(acName, sizeof acName, "shape%d", i);
        pkShape->SetName(acName);
        pkShape->SetTranslate(float(i), 0, 0);
        NiMaterialProperty* pkMaterial = new NiMaterialProperty;
        pkMaterial->SetDiffuseColor(NiColor(float(i % 10) / 10, 0.5f, 0.5f));
        pkShape->AttachProperty(pkMaterial);
        // i % 50 picks the texture, so shapes 0, 50, 100 and so on all name tex0.dds; the 400
        // shapes share 50 files.
        std::snprintf(acName, sizeof acName, "%s/tex%d.dds", kFolder.c_str(), i % 50);
        NiTexturingProperty* pkTexturing = new NiTexturingProperty;
        pkTexturing->SetBaseMap(new NiTexturingProperty::Map(NiSourceTexture::Create(acName), 0));
        pkShape->AttachProperty(pkTexturing);
        pkRoot->AttachChild(pkShape);
    }
    return pkRoot;
}

std::string Save(NiObject* pkTop)
{
    NiStream kStream;
    kStream.InsertObject(pkTop);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    kStream.Save(pcBuffer, uiSize);
    // The bytes are copied into the string before the stream's buffer is freed.
    std::string kBytes(pcBuffer, uiSize);
    NiFree(pcBuffer);
    return kBytes;
}

template <NiNode* (*Build)()>
void BuildInCode(benchmark::State& state)
{
    EnsureEngine();
    for (auto _ : state)
    {
        // Only Build is timed; releasing the tree runs with timing paused.
        NiNodePtr spRoot = Build();
        benchmark::DoNotOptimize(spRoot.data());
        state.PauseTiming();
        spRoot = nullptr;
        state.ResumeTiming();
    }
}

template <NiNode* (*Build)()>
void LoadFile(benchmark::State& state)
{
    EnsureEngine();
    // The source is built and saved once before timing and its pointer dropped, so every iteration
    // loads the same bytes.
    NiNodePtr spSource = Build();
    const std::string kBytes = Save(spSource);
    spSource = nullptr;
    for (auto _ : state)
    {
        NiStream* pkStream = new NiStream;
        // The saved file has one top-level object, the root, so any other count is treated as a
        // failed load.
        if (!pkStream->Load(kBytes.data(), kBytes.size()) || pkStream->GetObjectCount() != 1)
        {
            state.SkipWithError(pkStream->GetLastErrorMessage());
            delete pkStream;
            // The error is recorded and the stream freed before leaving the loop, so no later
            // iteration runs.
            break;
        }
        // Holding the root keeps the loaded tree referenced after the stream is deleted; both are
        // released with timing paused.
        NiObjectPtr spTop = pkStream->GetObjectAt(0);
        benchmark::DoNotOptimize(spTop.data());
        state.PauseTiming();
        delete pkStream;
        spTop = nullptr;
        state.ResumeTiming();
    }
    // The size of the saved file, the same for every iteration.
    state.counters["bytes"] = double(kBytes.size());
}

// Each scene is registered twice, built in code and loaded from its file, under names that pair
// the two.
BENCHMARK_TEMPLATE(BuildInCode, BuildTree)
    ->Name("Tree10000/BuildInCode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LoadFile, BuildTree)->Name("Tree10000/LoadFile")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BuildInCode, BuildShapes)
    ->Name("Geometry2000/BuildInCode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LoadFile, BuildShapes)
    ->Name("Geometry2000/LoadFile")
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
