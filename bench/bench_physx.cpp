// The physics stand-in's hot paths: rays and sphere overlaps against 5k- and
// 50k-triangle meshes, a step of 200 boxes resting on a mesh, 64 controller
// moves, and 200 boxes falling onto a plane for two seconds, through the
// stand-in and, as the yardstick, through the physics library itself with
// the same settings.  The "allocs" counter is heap allocations per iteration
// after warm-up (expected 0 for the queries).
#include "bench/CountingNew.h"
#include "sdk/physx/NxCharacter.h"

#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace
{
// Writes append to data; reads copy from data starting at pos and advance it, so bytes come back
// in the order written. pos is mutable because the read methods are const.
class Bytes : public NxStream
{
public:
    NxU8 readByte() const override { return Read<NxU8>(); }
    NxU16 readWord() const override { return Read<NxU16>(); }
    NxU32 readDword() const override { return Read<NxU32>(); }
    float readFloat() const override { return Read<float>(); }
    double readDouble() const override { return Read<double>(); }
    void readBuffer(void* b, NxU32 n) const override
    {
        std::memcpy(b, data.data() + pos, n);
        pos += n;
    }
    NxStream& storeByte(NxU8 v) override { return storeBuffer(&v, 1); }
    NxStream& storeWord(NxU16 v) override { return storeBuffer(&v, 2); }
    NxStream& storeDword(NxU32 v) override { return storeBuffer(&v, 4); }
    NxStream& storeFloat(NxReal v) override { return storeBuffer(&v, 4); }
    NxStream& storeDouble(NxF64 v) override { return storeBuffer(&v, 8); }
    NxStream& storeBuffer(const void* b, NxU32 n) override
    {
        data.insert(data.end(), static_cast<const char*>(b), static_cast<const char*>(b) + n);
        return *this;
    }
    std::vector<char> data;
    mutable size_t pos = 0;

private:
    template <class T>
    T Read() const
    {
        // Copies sizeof(T) bytes into v through readBuffer: readWord takes 2 bytes, readDouble 8.
        T v;
        readBuffer(&v, sizeof v);
        return v;
    }
};

// A bumpy square terrain of about `triangles` triangles, 200 units wide.
struct World
{
    explicit World(int triangles)
    {
        // The SDK and scene are created first; the terrain actor is then added to this scene.
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc sd;
        sd.gravity = NxVec3(0, -9.8f, 0);
        scene = sdk->createScene(sd);
        // n cells per side give 2n² triangles: 5,000 gives n = 50 and exactly 5,000; 50,000 gives
        // n = int(158.1) = 158 and 49,928.
        const int n = int(std::sqrt(triangles / 2.0));
        std::vector<NxVec3> points;
        std::vector<NxU32> tris;
        // Spacing 200 / n puts the points from -100 to 100: 4 units apart for n = 50, about 1.27
        // for n = 158.
        const float step = 200.0f / float(n);
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x)
                points.push_back(NxVec3(x * step - 100, std::sin(x * 0.3f) * std::cos(z * 0.2f),
                                        z * step - 100));
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
            {
                const NxU32 i = NxU32(z * (n + 1) + x);
                // Each cell splits into two triangles using the row stride n + 1.
                tris.insert(tris.end(), {i, i + NxU32(n) + 1, i + 1, i + 1, i + NxU32(n) + 1,
                                         i + NxU32(n) + 2});
            }
        NxTriangleMeshDesc md;
        md.numVertices = NxU32(points.size());
        md.numTriangles = NxU32(tris.size() / 3);
        md.points = points.data();
        md.triangles = tris.data();
        Bytes cooked;
        // Cooking writes into cooked, and createTriangleMesh reads it back from pos 0.
        NxCookTriangleMesh(md, cooked);
        NxTriangleMeshShapeDesc shape;
        shape.meshData = sdk->createTriangleMesh(cooked);
        NxActorDesc actor;
        actor.shapes.push_back(&shape);
        scene->createActor(actor);
    }
    ~World()
    {
        // The scene is released before the SDK that made it.
        sdk->releaseScene(*scene);
        NxReleasePhysicsSDK(sdk);
    }
    NxPhysicsSDK* sdk;
    NxScene* scene;
};

void Rays(benchmark::State& state)
{
    World world(int(state.range(0)));
    std::mt19937 random(1);
    std::uniform_real_distribution<float> u(-95, 95);
    std::vector<NxRay> rays;
    // 1,024 downward rays from height 20 over -95 to 95, inside the ±100 terrain; the fixed seed
    // makes every run cast the same rays.
    for (int i = 0; i < 1024; ++i)
        rays.push_back(NxRay(NxVec3(u(random), 20, u(random)), NxVec3(0, -1, 0)));
    NxRaycastHit hit;
    size_t i = 0;
    // 64 untimed casts run before the count is read, so one-time allocation isn't counted.
    for (int w = 0; w < 64; ++w)
        world.scene->raycastClosestShape(rays[w], NX_ALL_SHAPES, hit);
    const uint64_t before = BenchAllocations();
    // i++ & 1023 cycles through the 1,024 rays: the 1,025th iteration reuses ray 0.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            world.scene->raycastClosestShape(rays[i++ & 1023], NX_ALL_SHAPES, hit));
    state.counters["allocs"] =
        benchmark::Counter(double(BenchAllocations() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Rays)->Arg(5000)->Arg(50000);

void SphereOverlaps(benchmark::State& state)
{
    World world(int(state.range(0)));
    std::mt19937 random(2);
    std::uniform_real_distribution<float> u(-95, 95);
    std::vector<NxSphere> spheres;
    for (int i = 0; i < 1024; ++i)
        spheres.push_back(NxSphere(NxVec3(u(random), 0.5f, u(random)), 1.5f));
    // Room for 16 results, the count passed to each overlap.
    NxShape* found[16];
    size_t i = 0;
    for (int w = 0; w < 64; ++w)
        world.scene->overlapSphereShapes(spheres[w], NX_ALL_SHAPES, 16, found, nullptr);
    const uint64_t before = BenchAllocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(world.scene->overlapSphereShapes(
            spheres[i++ & 1023], NX_ALL_SHAPES, 16, found, nullptr));
    state.counters["allocs"] =
        benchmark::Counter(double(BenchAllocations() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(SphereOverlaps)->Arg(5000)->Arg(50000);

void StepOf200Boxes(benchmark::State& state)
{
    World world(50000);
    NxBodyDesc body;
    body.mass = 1;
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    for (int i = 0; i < 200; ++i)
    {
        NxActorDesc actor;
        actor.body = &body;
        actor.shapes.push_back(&box);
        // 200 boxes in a 20 x 10 grid, 4 apart, at height 3: i = 45 sits at x = 5 * 4 - 40 = -20,
        // z = 2 * 4 - 20 = -12.
        actor.globalPose.t = NxVec3(float(i % 20) * 4 - 40, 3, float(i / 20) * 4 - 20);
        world.scene->createActor(actor);
    }
    // A fixed 1/60 step with up to two substeps per simulate call.
    world.scene->setTiming(1.0f / 60, 2, NX_TIMESTEP_FIXED);
    for (auto _ : state)
    {
        world.scene->simulate(2.0f / 60 + 1);
        // fetchResults blocks until the step is done, so each iteration includes the whole step.
        world.scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
}
BENCHMARK(StepOf200Boxes)->Unit(benchmark::kMicrosecond);

void ControllerMoves64(benchmark::State& state)
{
    World world(50000);
    NxControllerManager* manager = NxCreateControllerManager(nullptr);
    std::vector<NxController*> controllers;
    for (int i = 0; i < 64; ++i)
    {
        NxCapsuleControllerDesc desc;
        desc.radius = 0.5f;
        desc.height = 1.5f;
        desc.skinWidth = 0.05f;
        desc.stepOffset = 0.5f;
        // An 8 x 8 grid 10 units apart, from -40 to 30 on both axes, 3 up.
        desc.position.set(double(i % 8) * 10 - 40, 3, double(i / 8) * 10 - 40);
        controllers.push_back(manager->createController(world.scene, desc));
    }
    float angle = 0;
    for (auto _ : state)
    {
        // Each iteration turns the heading by 0.05 rad and moves all 64 once by 0.2 across and 0.3
        // down.
        angle += 0.05f;
        for (NxController* c : controllers)
        {
            NxU32 flags = 0;
            c->move(NxVec3(std::cos(angle) * 0.2f, -0.3f, std::sin(angle) * 0.2f), 0xffffffff,
                    0.01f, flags);
        }
    }
    NxReleaseControllerManager(manager);
}
BENCHMARK(ControllerMoves64)->Unit(benchmark::kMicrosecond);

// 200 unit boxes in a 20 x 10 grid, dropped from 2-6 m onto a plane and
// stepped at 60 Hz for two seconds: they land, slide and go to sleep.
constexpr int kFallingBoxes = 200;
// 120 frames of 1/60 s make the two seconds.
constexpr int kFallFrames = 120;
constexpr float kFallStep = 1.0f / 60;

NxVec3 FallStart(int i)
{
    // Columns 1.5 apart from -15 to 13.5, ten rows from -7.5 to 6, height cycling with i % 7: i =
    // 27 starts at (-4.5, 6.2, -6).
    return NxVec3(float(i % 20) * 1.5f - 15, 2 + float(i % 7) * 0.7f, float(i / 20) * 1.5f - 7.5f);
}

void FallOf200BoxesStandIn(benchmark::State& state)
{
    double height = 0;
    for (auto _ : state)
    {
        // Building the scene and its 200 boxes is excluded; only the 120 simulate and fetch pairs
        // are timed.
        state.PauseTiming();
        NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc sd;
        sd.gravity = NxVec3(0, -9.8f, 0);
        sd.groundPlane = true;
        NxScene* scene = sdk->createScene(sd);
        scene->setTiming(kFallStep, 1, NX_TIMESTEP_FIXED);
        std::vector<NxActor*> boxes;
        NxBodyDesc body;
        body.mass = 1;
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < kFallingBoxes; ++i)
        {
            NxActorDesc actor;
            actor.body = &body;
            actor.shapes.push_back(&box);
            actor.globalPose.t = FallStart(i);
            boxes.push_back(scene->createActor(actor));
        }
        state.ResumeTiming();
        for (int f = 0; f < kFallFrames; ++f)
        {
            scene->simulate(kFallStep);
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
        // Heights are read and the scene freed with timing paused.
        state.PauseTiming();
        height = 0;
        for (NxActor* a : boxes)
            height += a->getGlobalPosition().y;
        sdk->releaseScene(*scene);
        NxReleasePhysicsSDK(sdk);
        state.ResumeTiming();
    }
    // height holds the last iteration's sum; its mean over 200 boxes is given in millimetres, so a
    // unit box resting on the plane, centred at 0.5, reads 500.
    state.counters["mean_height_mm"] = height / kFallingBoxes * 1000;
}
BENCHMARK(FallOf200BoxesStandIn)->Unit(benchmark::kMillisecond);

// The same scene in the library with the stand-in's settings: eight solver
// iterations in a fixed order, whole contact patches against the plane, no
// friction or bounce, the SDK's damping law applied before each step and
// its default sleep speeds.
void FallOf200BoxesLibrary(benchmark::State& state)
{
    double height = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        btDefaultCollisionConfiguration configuration;
        configuration.setPlaneConvexMultipointIterations();
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0, -9.8f, 0));
        world.getSolverInfo().m_numIterations = 8;
        world.getSolverInfo().m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
        btStaticPlaneShape planeShape(btVector3(0, 1, 0), 0);
        btCollisionObject plane;
        plane.setCollisionShape(&planeShape);
        plane.setFriction(0);
        plane.setRestitution(0);
        world.addCollisionObject(&plane);
        btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
        btVector3 inertia;
        boxShape.calculateLocalInertia(1, inertia);
        std::vector<std::unique_ptr<btRigidBody>> boxes;
        for (int i = 0; i < kFallingBoxes; ++i)
        {
            // A null motion state, so each body's transform is set directly below; the
            // interpolation transform is set to match so the first step starts from the same pose.
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &boxShape, inertia);
            auto body = std::make_unique<btRigidBody>(info);
            const NxVec3 p = FallStart(i);
            body->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            body->setInterpolationWorldTransform(body->getWorldTransform());
            // Bullet's own damping is zero; the angular damping is applied by hand in the step
            // loop instead.
            body->setDamping(0, 0);
            body->setSleepingThresholds(0.15f, 0.14f);
            body->setFriction(0);
            body->setRestitution(0);
            world.addRigidBody(body.get());
            boxes.push_back(std::move(body));
        }
        state.ResumeTiming();
        for (int f = 0; f < kFallFrames; ++f)
        {
            for (auto& b : boxes)
                if (b->isActive())
                    b->setAngularVelocity(b->getAngularVelocity() / (1.0f + 0.05f * kFallStep));
            // With maxSubSteps 0 Bullet takes exactly one step of kFallStep per call.
            world.stepSimulation(kFallStep, 0, kFallStep);
        }
        state.PauseTiming();
        height = 0;
        for (auto& b : boxes)
        {
            height += b->getWorldTransform().getOrigin().y();
            // Each body is removed while its unique_ptr still holds it; boxes is declared after
            // world, so at the end of the iteration the bodies are destroyed before the world.
            world.removeRigidBody(b.get());
        }
        // The plane is removed too, before it and the world go out of scope.
        world.removeCollisionObject(&plane);
        state.ResumeTiming();
    }
    state.counters["mean_height_mm"] = height / kFallingBoxes * 1000;
}
BENCHMARK(FallOf200BoxesLibrary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
