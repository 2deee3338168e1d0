// A frame of the level's physics: 40 character capsules walking over a
// 5k-triangle terrain, 20 of them with attack capsules on their bones, and
// 200 rays through the level's queries; the four phases and the step.  The
// yardstick is the rigid-body library underneath doing the same queries
// directly: 200 closest rays and 40 capsule sweeps a frame against the same
// terrain.  "allocs" counts heap allocations per frame after warm-up.
#include "bench/CountingNew.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "physics/bridge/NiPhysXActorDesc.h"
#include "physics/bridge/NiPhysXMeshDesc.h"
#include "physics/bridge/NiPhysXProp.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXShapeDesc.h"
#include "physics/level/PhysX.h"
#include "physics/level/PhysXLevelManager.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// 50 x 50 cells of 8 units over the 400-unit width: 51 x 51 = 2,601 points and 5,000 triangles.
constexpr int kGrid = 50; // 50 x 50 cells, two triangles each
constexpr float kWidth = 400.0f;

float TerrainHeight(float fX, float fZ)
{
    // Heights stay within [-2, 2]; the characters are placed at this height and LibraryFrame lifts
    // its capsules from it.
    return std::sin(fX * 0.05f) * std::cos(fZ * 0.04f) * 2.0f;
}

void Terrain(std::vector<NxVec3>& kPoints, std::vector<NxU32>& kTriangles)
{
    const float fStep = kWidth / kGrid;
    for (int z = 0; z <= kGrid; ++z)
        for (int x = 0; x <= kGrid; ++x)
        {
            // Points run from -200 to 200 on both axes, 8 units apart, row by row along x.
            const float fX = x * fStep - kWidth / 2, fZ = z * fStep - kWidth / 2;
            kPoints.push_back(NxVec3(fX, TerrainHeight(fX, fZ), fZ));
        }
    for (int z = 0; z < kGrid; ++z)
        for (int x = 0; x < kGrid; ++x)
        {
            // Row stride is kGrid + 1 = 51 points; cell (x, z) splits into (i, i+51, i+1) and
            // (i+1, i+51, i+52), so cell (0, 0) gives (0, 51, 1) and (1, 51, 52).
            const NxU32 i = NxU32(z * (kGrid + 1) + x);
            kTriangles.insert(kTriangles.end(),
                              {i, i + kGrid + 1, i + 1, i + 1, i + kGrid + 1, i + kGrid + 2});
        }
}

// Only the store side keeps data and the reads return zeros; it serves to collect the cooked
// terrain mesh as bytes.
class Sink : public NxStream
{
public:
    NxU8 readByte() const override { return 0; }
    NxU16 readWord() const override { return 0; }
    NxU32 readDword() const override { return 0; }
    float readFloat() const override { return 0; }
    double readDouble() const override { return 0; }
    void readBuffer(void*, NxU32) const override {}
    NxStream& storeByte(NxU8 v) override { return storeBuffer(&v, 1); }
    NxStream& storeWord(NxU16 v) override { return storeBuffer(&v, 2); }
    NxStream& storeDword(NxU32 v) override { return storeBuffer(&v, 4); }
    NxStream& storeFloat(NxReal v) override { return storeBuffer(&v, 4); }
    NxStream& storeDouble(NxF64 v) override { return storeBuffer(&v, 8); }
    NxStream& storeBuffer(const void* b, NxU32 n) override
    {
        bytes.insert(bytes.end(), static_cast<const char*>(b), static_cast<const char*>(b) + n);
        return *this;
    }
    std::vector<char> bytes;
};

NiNodePtr Skeleton()
{
    // Four bones, each a direct child of the model node at a fixed offset; the caller moves the
    // whole model onto the terrain.
    NiNodePtr spModel = new NiNode(4);
    const struct
    {
        const char* pcName;
        NiPoint3 kAt;
    } akBones[] = {
        {"main", {0, 9, 0}}, {"head", {0, 15, 0}}, {"l_ankle", {-1, 1, 0}}, {"r_ankle", {1, 1, 0}}};
    for (const auto& kBone : akBones)
    {
        NiNodePtr spBone = new NiNode;
        spBone->SetName(kBone.pcName);
        spBone->SetTranslate(kBone.kAt);
        spModel->AttachChild(spBone);
    }
    return spModel;
}

struct Level
{
    Level()
    {
        NiSceneGraphStartup();
        NiPhysXLibraryStartup();
        root = new NiNode(4);
        // The level manager is created and initialised on root before the terrain prop goes into a
        // slot and before any character is added.
        level = CPhysXLevelManager::Create();
        level->Initialize(root);
        CPhysX* pkFacade = CPhysX::GetInstance();
        std::vector<NxVec3> kPoints;
        std::vector<NxU32> kTriangles;
        Terrain(kPoints, kTriangles);
        NxTriangleMeshDesc kMesh;
        // The triangle count is the index count over three: 15,000 / 3 = 5,000.
        kMesh.numVertices = NxU32(kPoints.size());
        kMesh.numTriangles = NxU32(kTriangles.size() / 3);
        kMesh.points = kPoints.data();
        kMesh.triangles = kTriangles.data();
        Sink kCooked;
        // The cooked bytes land in kCooked.bytes and are handed to the mesh description with their
        // size.
        NxCookTriangleMesh(kMesh, kCooked);
        NiPointer<NiPhysXMeshDesc> spMesh = new NiPhysXMeshDesc;
        spMesh->SetName("bench-terrain");
        spMesh->SetFlags(0);
        spMesh->SetData(kCooked.bytes.data(), uint32_t(kCooked.bytes.size()));
        NiPointer<NiPhysXShapeDesc> spShape = new NiPhysXShapeDesc;
        spShape->SetType(NX_SHAPE_MESH);
        spShape->SetMeshDesc(spMesh);
        NiPointer<NiPhysXActorDesc> spActor = new NiPhysXActorDesc;
        spActor->SetName("terrain_Kusa_");
        spActor->SetPose(0, NxMat34());
        spActor->AddShape(spShape);
        NiPointer<NiPhysXPropDesc> spDesc = new NiPhysXPropDesc;
        spDesc->AddActor(spActor);
        NiPointer<NiPhysXProp> spProp = new NiPhysXProp;
        spProp->SetSnapshot(spDesc);
        // The slot takes its prop first, then its kind and its shape and actor groups, and
        // AssignSurfaceAttributes runs last.
        const int32_t iSlot = pkFacade->FindFreeSlot();
        pkFacade->GetSlot(iSlot)->m_spProp = spProp;
        pkFacade->SetSlotKind(iSlot, CPhysXSlot::KIND_SIMULATED);
        pkFacade->SetSlotShapeGroup(iSlot, 1);
        pkFacade->SetSlotActorGroup(iSlot, 2);
        pkFacade->AssignSurfaceAttributes(iSlot);
        // Forty characters on a grid of 8 columns and 5 rows, 30 units apart: i = 13 stands at x =
        // 5 * 30 - 105 = 45, z = 1 * 30 - 60 = -30, at the terrain height there.
        for (int i = 0; i < 40; ++i)
        {
            const float fX = float(i % 8) * 30.0f - 105.0f, fZ = float(i / 8) * 30.0f - 60.0f;
            // Only the first 20 get a skeleton; the other 20 pass a null model.
            NiNodePtr spModel = i < 20 ? Skeleton() : nullptr;
            if (spModel)
            {
                spModel->SetTranslate(fX, TerrainHeight(fX, fZ), fZ);
                // The models are kept here, so the nodes stay referenced for the level's life.
                models.push_back(spModel);
            }
            // LibraryFrame's capsule has radius 2.7 and a middle of 11.6, so 11.6 + 2 * 2.7 =
            // 17.0, the same pair as passed here. Only character 0 passes true in the first flag.
            slots.push_back(level->AddCharacter(fX, TerrainHeight(fX, fZ), fZ, spModel, 17.0f, 2.7f,
                                                i == 0, false, false));
        }
    }
    ~Level()
    {
        // The level manager goes first, then the models and root are dropped, and the physics
        // library is shut down last.
        CPhysXLevelManager::Destroy();
        models.clear();
        root = nullptr;
        NiPhysXLibraryShutdown();
    }
    void Frame()
    {
        ++frame;
        // Each frame advances the clock by 1/30 s; after the 60 warm-up frames it reads 2.0.
        clock += 1.0 / 30.0;
        // The phases run in the order 1, 2, 4, 8: moves are queued between phases 2 and 4, and the
        // rays are cast between 4 and 8.
        level->Update(clock, 1);
        level->Update(clock, 2);
        for (size_t i = 0; i < slots.size(); ++i)
        {
            // Walking in circles, one step a frame.
            const float fAngle = float(frame) * 0.05f + float(i);
            level->GetCharacterEntity(slots[i])->AddMove(std::cos(fAngle) * 0.6f, -0.5f,
                                                         std::sin(fAngle) * 0.6f);
        }
        level->Update(clock, 4);
        NiPoint3 kHit, kNormal;
        for (int r = 0; r < 200; ++r)
        {
            // Rays on a 20 x 10 grid: x from -190 to 171 in steps of 19, z from -190 to 152 in
            // steps of 38.
            const float fX = float(r % 20) * 19.0f - 190.0f, fZ = float(r / 20) * 38.0f - 190.0f;
            // Every fourth ray starts 5 up and heads along +x dipping by 0.1; the rest drop
            // straight down from 30. All have length 60.
            if (r % 4 == 3)
                hits += level->RaycastClosest({fX, 5.0f, fZ}, {1, -0.1f, 0}, &kHit, &kNormal, 60);
            else
                hits += level->RaycastClosest({fX, 30.0f, fZ}, {0, -1, 0}, &kHit, &kNormal, 60);
        }
        level->Update(clock, 8);
    }

    NiNodePtr root;
    CPhysXLevelManager* level = nullptr;
    std::vector<NiNodePtr> models;
    std::vector<int32_t> slots;
    double clock = 0.0;
    int frame = 0;
    int hits = 0;
};

void LevelFrame(benchmark::State& state)
{
    Level kLevel;
    // Sixty untimed frames run before the allocation count is read, so one-time growth is left
    // out.
    for (int i = 0; i < 60; ++i)
        kLevel.Frame();
    const long lBefore = BenchAllocations();
    for (auto _ : state)
        kLevel.Frame();
    // The count covers only the timed frames, and kAvgIterations divides it by their number,
    // giving allocations per frame.
    state.counters["allocs"] = benchmark::Counter(double(BenchAllocations() - lBefore),
                                                  benchmark::Counter::kAvgIterations);
    // hits and frame both count from the first warm-up frame, so this is the average over every
    // frame run.
    state.counters["hits"] = double(kLevel.hits) / double(kLevel.frame);
}
BENCHMARK(LevelFrame)->Unit(benchmark::kMicrosecond);

// The same queries straight on the library: 200 closest rays and 40
// capsule sweeps (one per character move) a frame.
void LibraryFrame(benchmark::State& state)
{
    std::vector<NxVec3> kPoints;
    std::vector<NxU32> kTriangles;
    Terrain(kPoints, kTriangles);
    // Bullet's index/vertex array points into kTriangles and kPoints without copying, so both
    // vectors must outlive kWorld; declared first, they are destroyed last. Indices are read as
    // int with a stride of three NxU32.
    btTriangleIndexVertexArray kArray(int(kTriangles.size() / 3),
                                      reinterpret_cast<int*>(kTriangles.data()), 3 * sizeof(NxU32),
                                      int(kPoints.size()), &kPoints[0].x, sizeof(NxVec3));
    btBvhTriangleMeshShape kShape(&kArray, true);
    btDefaultCollisionConfiguration kConfig;
    btCollisionDispatcher kDispatcher(&kConfig);
    btDbvtBroadphase kBroadphase;
    btCollisionWorld kWorld(&kDispatcher, &kBroadphase, &kConfig);
    btCollisionObject kTerrain;
    kTerrain.setCollisionShape(&kShape);
    kWorld.addCollisionObject(&kTerrain);
    // Radius 2.7 and a middle of 11.6, 17.0 tall in all.
    btCapsuleShape kCapsule(2.7f, 11.6f);
    std::vector<btVector3> kAt;
    for (int i = 0; i < 40; ++i)
    {
        const float fX = float(i % 8) * 30.0f - 105.0f, fZ = float(i / 8) * 30.0f - 60.0f;
        // Capsules start 8.5 above the terrain, half of 17.0, at the same grid points as the
        // level's characters.
        kAt.push_back(btVector3(fX, TerrainHeight(fX, fZ) + 8.5f, fZ));
    }
    int iFrame = 0, iHits = 0;
    auto Frame = [&]
    {
        ++iFrame;
        for (size_t i = 0; i < kAt.size(); ++i)
        {
            const float fAngle = float(iFrame) * 0.05f + float(i);
            btTransform kFrom(btQuaternion::getIdentity(), kAt[i]);
            btTransform kTo(btQuaternion::getIdentity(),
                            kAt[i] +
                                btVector3(std::cos(fAngle) * 0.6f, -0.5f, std::sin(fAngle) * 0.6f));
            btCollisionWorld::ClosestConvexResultCallback kSweep(kFrom.getOrigin(),
                                                                 kTo.getOrigin());
            kWorld.convexSweepTest(&kCapsule, kFrom, kTo, kSweep);
            // On a hit the capsule stops where the sweep first touched, m_closestHitFraction of
            // the way along; otherwise it takes the full step.
            kAt[i] = kSweep.hasHit()
                         ? kFrom.getOrigin().lerp(kTo.getOrigin(), kSweep.m_closestHitFraction)
                         : kTo.getOrigin();
        }
        for (int r = 0; r < 200; ++r)
        {
            const float fX = float(r % 20) * 19.0f - 190.0f, fZ = float(r / 20) * 38.0f - 190.0f;
            const btVector3 kFrom = r % 4 == 3 ? btVector3(fX, 5, fZ) : btVector3(fX, 30, fZ);
            // The same rays as the level's: (60, -6, 0) is the direction (1, -0.1, 0) scaled to
            // length 60, and (0, -60, 0) the straight drop.
            const btVector3 kTo =
                r % 4 == 3 ? kFrom + btVector3(60, -6, 0) : kFrom + btVector3(0, -60, 0);
            btCollisionWorld::ClosestRayResultCallback kRay(kFrom, kTo);
            kWorld.rayTest(kFrom, kTo, kRay);
            iHits += kRay.hasHit();
        }
    };
    for (int i = 0; i < 60; ++i)
        Frame();
    const long lBefore = BenchAllocations();
    for (auto _ : state)
        Frame();
    state.counters["allocs"] = benchmark::Counter(double(BenchAllocations() - lBefore),
                                                  benchmark::Counter::kAvgIterations);
    state.counters["hits"] = double(iHits) / double(iFrame);
    // The terrain is taken out of the world before kWorld and the objects it refers to go out of
    // scope.
    kWorld.removeCollisionObject(&kTerrain);
}
BENCHMARK(LibraryFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
