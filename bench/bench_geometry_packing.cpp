// Geometry packing: a skinned partition of 10,000 vertices (positions, four
// weights and their bone indices, normals, two texture sets) packed through
// its vertex declaration into a device buffer, against a plain copy of the
// packed size; and a frame's preparation of 1,000 static geometries that are
// already packed, which must neither allocate nor lock a buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "bench/CountingEngineAllocator.h"
#include "bench/CountingNew.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiEngineStartup.h"
#include "engine/core/system/NiStandardAllocator.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9ShaderDeclaration.h"
#include "engine/render/NiDX9VertexBufferPacker.h"
#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "tests/support/FakeMaterial.h"

namespace
{

constexpr uint16_t kVertices = 10000;
constexpr int kStatics = 1000;

// Sums the operator-new count and the engine allocator's atomic count, so the difference of two
// readings covers allocations made through either path.
long Allocations()
{
    return BenchAllocations() + EngineAllocator().m_uiAllocations.load();
}

NiDX9Renderer* MakeRenderer()
{
    // Called only for its side effect, ahead of creating the renderer.
    EngineAllocator();
    // Nothing is drawn: the stand-in keeps state only.
    d3d9::test::SetMode(d3d9::test::Mode::StateOnly);
    // A 64 x 48 target with a stencil buffer; nothing in these benchmarks depends on its size.
    NiDX9Renderer::CreationParameters kParams;
    kParams.m_uiWidth = 64;
    kParams.m_uiHeight = 48;
    kParams.m_uiFlags = NiDX9Renderer::USE_STENCIL;
    return NiDX9Renderer::Create(kParams);
}

// Fixture shared by the two packing benchmarks: one partition of 10,000 skinned vertices
// registered with the renderer's static group, plus a six-entry declaration, all built and packed
// once outside timing.
struct SkinnedPartition
{
    // Declared first, so as a member it is destroyed last, after every object created against it.
    NiPointer<NiDX9Renderer> spRenderer = MakeRenderer();
    NiGeometryDataPtr spData;
    NiSkinPartitionPtr spPartition = new NiSkinPartition;
    NiDX9ShaderDeclarationPtr spDecl;
    // Points at the single partition; the fixture reads its renderer data only after AddGeometry
    // has run.
    NiSkinPartition::Partition* pkPart = nullptr;

    SkinnedPartition()
    {
        NiPoint3* pkVerts = new NiPoint3[kVertices];
        NiPoint3* pkNorms = new NiPoint3[kVertices];
        // Two texture sets laid end to end: set 0 at [0, kVertices) and set 1 at [kVertices, 2 *
        // kVertices), filled with equal values.
        NiPoint2* pkTex = new NiPoint2[2 * kVertices];
        for (uint32_t i = 0; i < kVertices; i++)
        {
            pkVerts[i] = NiPoint3(float(i), 1.0f, 2.0f);
            pkNorms[i] = NiPoint3(0.0f, 0.0f, 1.0f);
            pkTex[i] = pkTex[kVertices + i] = NiPoint2(0.5f, float(i));
        }
        spData = new NiTriShapeData(kVertices, pkVerts, pkNorms, nullptr, pkTex, 2, 0, 0, nullptr);
        pkPart = new NiSkinPartition::Partition[1];
        pkPart->m_usVertices = kVertices;
        pkPart->m_usBones = 4;
        pkPart->m_usBonesPerVertex = 4;
        pkPart->m_pusVertexMap = NiAllocArray<uint16_t>(kVertices);
        pkPart->m_pfWeights = NiAllocArray<float>(4u * kVertices);
        pkPart->m_pucBonePalette = NiAllocArray<uint8_t>(4u * kVertices);
        for (uint32_t i = 0; i < kVertices; i++)
        {
            // The vertex map runs backwards: partition vertex 0 reads data vertex 9,999 and vertex
            // 9,999 reads data vertex 0, so packing reads the source out of order.
            pkPart->m_pusVertexMap[i] = uint16_t(kVertices - 1 - i);
            for (uint32_t b = 0; b < 4; b++)
            {
                // Four weights of 0.25 per vertex sum to 1, on palette slots 0 to 3, each at index
                // 4 * i + b; vertex 2 uses entries 8 to 11.
                pkPart->m_pfWeights[4 * i + b] = 0.25f;
                pkPart->m_pucBonePalette[4 * i + b] = uint8_t(b);
            }
        }
        spPartition->SetPartitions(pkPart, 1);
        // Six entries in one stream; the stride this gives is what Bytes() multiplies by the
        // vertex count.
        spDecl = NiDX9ShaderDeclaration::Create(spRenderer, 6, 1);
        spDecl->SetEntry(0, 0, d3d9::D3DDECLTYPE_FLOAT3, 0);
        spDecl->SetEntry(1, 1, d3d9::D3DDECLTYPE_FLOAT3, 0);
        spDecl->SetEntry(2, 2, d3d9::D3DDECLTYPE_UBYTE4, 0);
        spDecl->SetEntry(3, 3, d3d9::D3DDECLTYPE_FLOAT3, 0);
        spDecl->SetEntry(4, 5, d3d9::D3DDECLTYPE_FLOAT2, 0);
        spDecl->SetEntry(5, 6, d3d9::D3DDECLTYPE_FLOAT2, 0);
        spRenderer->GetStaticGroup()->AddGeometry(spData, nullptr, pkPart);
        // The cast relies on AddGeometry having attached a geometry stream record to the
        // partition; its count is set so the record covers all 10,000 vertices.
        auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkPart->m_pkRendererData);
        pkRecord->m_usVertices = kVertices;
        // An untimed first pack with no block passed in; the timed loops instead pass the record's
        // stream 0 back in.
        spDecl->PackUntransformedVB(spData, nullptr, pkPart, 0xFFF, nullptr, 0, nullptr);
    }
    ~SkinnedPartition()
    {
        // Releases the declaration, partition and data in that order, all while spRenderer still
        // lives.
        spDecl = nullptr;
        spPartition = nullptr;
        spData = nullptr;
    }
    // Size of one packed pass: stream 0's stride times 10,000 vertices, used for the throughput
    // figures.
    uint32_t Bytes() const { return spDecl->GetVertexStride(0) * kVertices; }
};

void BM_PackSkinnedPartition(benchmark::State& state)
{
    SkinnedPartition kSkin;
    // Fetched once outside the loop, so each timed call only repacks into the record's stream 0.
    auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(kSkin.pkPart->m_pkRendererData);
    for (auto _ : state)
    {
        NiDX9VBBlock* pkBlock = kSkin.spDecl->PackUntransformedVB(
            kSkin.spData, nullptr, kSkin.pkPart, 0xFFF, pkRecord->GetStream(0), 0, nullptr);
        benchmark::DoNotOptimize(pkBlock);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSkin.Bytes());
    // Reports the declaration's stride so the memcpy baseline's 60 bytes per vertex can be checked
    // against it.
    state.counters["stride"] = kSkin.spDecl->GetVertexStride(0);
}
BENCHMARK(BM_PackSkinnedPartition)->Unit(benchmark::kMicrosecond);

// The same conversion into plain memory (no lock, no staging copies).
void BM_PackSkinnedPartitionIntoMemory(benchmark::State& state)
{
    SkinnedPartition kSkin;
    auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(kSkin.pkPart->m_pkRendererData);
    // Destination sized to exactly one packed pass and passed as the last argument.
    std::vector<uint8_t> kOut(kSkin.Bytes());
    for (auto _ : state)
    {
        NiDX9VBBlock* pkBlock = kSkin.spDecl->PackUntransformedVB(
            kSkin.spData, nullptr, kSkin.pkPart, 0xFFF, pkRecord->GetStream(0), 0, kOut.data());
        benchmark::DoNotOptimize(pkBlock);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSkin.Bytes());
}
BENCHMARK(BM_PackSkinnedPartitionIntoMemory)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfThePackedSize(benchmark::State& state)
{
    // 60 bytes per vertex times 10,000 vertices is 600,000 bytes per copy.
    const size_t uiBytes = 60u * kVertices;
    std::vector<uint8_t> kFrom(uiBytes, 1), kTo(uiBytes);
    for (auto _ : state)
    {
        std::memcpy(kTo.data(), kFrom.data(), uiBytes);
        // Keeps the copy from being dropped, since kTo is never read.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(uiBytes));
}
BENCHMARK(BM_MemcpyOfThePackedSize)->Unit(benchmark::kMicrosecond);

// Times the per-frame cost of preparing 1,000 static triangles packed during setup; the counters
// show whether that frame work allocates or locks.
void BM_PrepareStaticGeometryFrame(benchmark::State& state)
{
    NiPointer<NiDX9Renderer> spRenderer = MakeRenderer();
    NiPointer<vytest::FakeMaterial> spMaterial = new vytest::FakeMaterial("PackDefaults");
    spMaterial->m_bDefaultInputs = true;
    std::vector<NiPointer<NiTriShape>> kShapes;
    for (int i = 0; i < kStatics; i++)
    {
        // One triangle per shape: three vertices and the index list 0, 1, 2.
        NiPoint3* pkVerts = new NiPoint3[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        uint16_t* pus = NiAllocArray<uint16_t>(3);
        pus[0] = 0;
        pus[1] = 1;
        pus[2] = 2;
        NiTriShape* pkShape =
            new NiTriShape(new NiTriShapeData(3, pkVerts, nullptr, nullptr, nullptr, 0, 0, 1, pus));
        // Set before packing; each shape is packed once here, outside the timed region.
        pkShape->GetModelData()->SetConsistency(NiGeometryData::STATIC);
        pkShape->ApplyAndSetActiveMaterial(spMaterial);
        // A null record means a shape could not be packed; the run stops with an error rather than
        // timing a partly packed set.
        if (!spRenderer->PackGeometryForDraw(pkShape, nullptr))
        {
            state.SkipWithError("a geometry was not packed");
            return;
        }
        kShapes.push_back(pkShape);
    }
    d3d9::IDirect3DDevice9* pkDevice = spRenderer->GetD3DDevice();
    // Both baselines are read after setup, so only the timed frames are counted.
    const long lBefore = Allocations();
    const uint64_t uiLocksBefore = spRenderer->GetVBManager()->GetLockCount();
    for (auto _ : state)
    {
        for (NiTriShape* pkShape : kShapes)
        {
            // Called again every frame on a shape already packed, so a frame measures this call
            // plus the two device binds.
            NiDX9GeometryStreamData* pkRecord = spRenderer->PackGeometryForDraw(pkShape, nullptr);
            NiDX9VBBlock* pkBlock = pkRecord->GetStream(0);
            pkDevice->SetStreamSource(0, pkBlock->m_pkVB, 0, pkRecord->GetStride(0));
            pkDevice->SetIndices(pkRecord->GetIndexBuffer());
        }
    }
    // Differences divided by iterations; one iteration is one frame of 1,000 shapes.
    state.counters["allocs_per_frame"] =
        double(Allocations() - lBefore) / double(state.iterations());
    state.counters["locks_per_frame"] =
        double(spRenderer->GetVBManager()->GetLockCount() - uiLocksBefore) /
        double(state.iterations());
    // kIsRate divides the count by elapsed time and kInvert turns it into time per geometry: 1,000
    // frames of 1,000 shapes in 2 s give 2 µs each.
    state.counters["ns_per_geometry"] =
        benchmark::Counter(double(kStatics) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Unbinds the stream and index buffer before the shapes are released, so the device holds no
    // pointer into their buffers.
    pkDevice->SetStreamSource(0, nullptr, 0, 0);
    pkDevice->SetIndices(nullptr);
    kShapes.clear();
}
BENCHMARK(BM_PrepareStaticGeometryFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
