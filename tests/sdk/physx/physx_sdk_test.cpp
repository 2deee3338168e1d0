// SDK creation, stepping, cooked meshes, failure injection and recording.
#include "tests/sdk/physx/PhysxTestUtil.h"

using namespace physx_test;

// Exercises the SDK entry points: version checks, fixed-step timing and the simulate/fetchResults
// split, cooking and loading meshes, refusal of invalid descriptions, failure injection, the
// recording scene and material indices. Most tests run on the PhysxTest fixture's sdk, scene and
// log. The physx::test helpers can fail the next call of a given name, count live objects and read
// back a scene's last sub-step count. Each refusal is checked both for a null result and for
// exactly one entry in log.errors, which is cleared before each attempt.
TEST(PhysxSdk, OnlyTheOneVersionIsAccepted)
{
    NxSDKCreateError error = NXCE_NO_ERROR;
    // Any version other than NX_PHYSICS_SDK_VERSION is refused: the result is null and
    // NXCE_WRONG_VERSION is written through the error pointer.
    EXPECT_EQ(NxCreatePhysicsSDK(0x2070000, nullptr, nullptr, NxPhysicsSDKDesc(), &error), nullptr);
    EXPECT_EQ(error, NXCE_WRONG_VERSION);
    // FailNext affects only the next call of that name: the create on the next line returns null,
    // and the one after it succeeds.
    physx::test::FailNext("NxCreatePhysicsSDK");
    EXPECT_EQ(NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION), nullptr);
    NxPhysicsSDK* sdk =
        NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, NxPhysicsSDKDesc(), &error);
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(error, NXCE_NO_ERROR);
    EXPECT_TRUE(sdk->setParameter(NX_SKIN_WIDTH, 0.25f));
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.25f);
    NxReleasePhysicsSDK(sdk);
    // A live count of zero after release shows that the SDK and everything it created were freed.
    EXPECT_EQ(physx::test::LiveObjects(), 0);
}

// Semi-implicit Euler without damping: after N sub-steps of h,
// y = y0 + g h^2 N (N + 1) / 2.
TEST_F(PhysxTest, FreeFallFollowsTheStepFormula)
{
    NxActor* ball = DynamicSphere(NxVec3(0, 100, 0), 0.5f);
    ASSERT_NE(ball, nullptr);
    const float h = 1.0f / 60.0f;
    for (NxU32 round = 1; round <= 3; ++round)
    {
        Run(h, 2);
        EXPECT_EQ(physx::test::LastSubSteps(*scene), 2u);
        // Worked for the first round, with n = 2 sub-steps of h = 1/60 under gravity 10: y = 100 -
        // 10 (1/3600) 2·3/2 ≈ 99.99167 and v = -10 · 2/60 ≈ -0.333. Later rounds check n = 4 and n
        // = 6, so the state must carry across Run calls.
        const float n = float(2 * round);
        EXPECT_NEAR(ball->getGlobalPosition().y, 100.0f - 10.0f * h * h * n * (n + 1) / 2, 1e-4f);
        EXPECT_NEAR(ball->getLinearVelocity().y, -10.0f * h * n, 1e-4f);
    }
}

TEST_F(PhysxTest, TheStateReadBeforeFetchIsThePreStepState)
{
    NxActor* ball = DynamicSphere(NxVec3(0, 10, 0), 0.5f);
    scene->setTiming(1.0f / 60.0f, 1, NX_TIMESTEP_FIXED);
    // With maxIter 1 a single 1/60 step runs and the extra second goes unused; until fetchResults
    // is called, reads still give the starting y of 10.
    scene->simulate(1.0f / 60.0f + 1.0f);
    EXPECT_EQ(ball->getGlobalPosition().y, 10.0f);
    // A non-blocking fetch returns true because the step has finished. The second fetch has no
    // simulate pending, so it returns false.
    EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, false));
    EXPECT_LT(ball->getGlobalPosition().y, 10.0f);
    EXPECT_FALSE(scene->fetchResults(NX_RIGID_BODY_FINISHED, false)) << "nothing in flight";
}

TEST_F(PhysxTest, FixedSteppingRunsTheAskedSubSteps)
{
    struct Case
    {
        float h;
        NxU32 maxIter;
        float elapsed;
        NxU32 expected;
    };
    // The rows run in order on one scene. The last row gets its one step only from the half step
    // left by the row before it. The fourth row getting no step shows that time beyond maxIter
    // steps in earlier rows is not carried forward.
    const Case cases[] = {
        {1.0f / 60, 2, 2.0f / 60 + 1.0f, 2}, // the bridge's "+1 second" form
        {1.0f / 60, 8, 1.0f, 8},             // capped
        {1.0f / 60, 0, 1.0f, 0},             // zero sub-steps allowed
        {1.0f / 60, 8, 0.5f / 60, 0},        // not a whole step yet
        {1.0f / 60, 8, 0.5f / 60, 1},        // ... which the next call completes
    };
    for (const Case& c : cases)
    {
        scene->setTiming(c.h, c.maxIter, NX_TIMESTEP_FIXED);
        scene->simulate(c.elapsed);
        ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
        EXPECT_EQ(physx::test::LastSubSteps(*scene), c.expected) << c.elapsed;
    }
}

TEST_F(PhysxTest, CookedMeshesRoundTripAndBadDataGivesNullWithAReport)
{
    const std::vector<NxVec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    const std::vector<NxU32> triangles = {0, 2, 1, 1, 2, 3};
    NxTriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.points = points.data();
    desc.triangles = triangles.data();
    ByteStream cooked;
    ASSERT_TRUE(NxCookTriangleMesh(desc, cooked));
    // The expected size is a 20-byte header, then 4 vertices of three floats and 2 triangles of
    // three 32-bit indices, 12 bytes each: 92 bytes in all. The patched offsets below follow this
    // layout.
    EXPECT_EQ(cooked.bytes.size(), 20u + 4 * 12 + 2 * 12);

    NxTriangleMesh* mesh = sdk->createTriangleMesh(ByteStream(cooked.bytes));
    ASSERT_NE(mesh, nullptr);
    NxTriangleMeshDesc back;
    ASSERT_TRUE(mesh->saveToDesc(back));
    EXPECT_EQ(back.numVertices, 4u);
    EXPECT_EQ(back.numTriangles, 2u);
    // Index 4 of the saved list is the second corner of triangle {1, 2, 3}, so it must be 2.
    EXPECT_EQ(static_cast<const NxU32*>(back.triangles)[4], 2u);

    // Copies the cooked bytes and overwrites one 32-bit field at the given byte offset, leaving
    // cooked intact for the other cases.
    auto patched = [&](size_t offset, NxU32 value)
    {
        std::vector<unsigned char> b = cooked.bytes;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    // Each entry breaks one rule of the loader. Offset 20 + 48 + 4 is the second index of the
    // first triangle, and 4 there points past the four vertices 0 to 3. A triangle count of 1000
    // asks for 12000 bytes of indices against the 24 present.
    const std::vector<std::vector<unsigned char>> bad = {
        {},                                                                       // empty
        std::vector<unsigned char>(cooked.bytes.begin(), cooked.bytes.end() - 1), // short
        patched(0, 0x12345678),                                                   // magic
        patched(4, 2),                                                            // version
        patched(8, 2),                                                            // kind (convex)
        patched(12, 0xFFFFFFFF),                                                  // vertex count
        patched(16, 1000),       // more triangles than bytes
        patched(20 + 48 + 4, 4), // index out of range
    };
    for (size_t i = 0; i < bad.size(); ++i)
    {
        log.errors.clear();
        EXPECT_EQ(sdk->createTriangleMesh(ByteStream(bad[i])), nullptr) << i;
        // Each refusal must log exactly one report, so logging nothing or logging twice both fail.
        EXPECT_EQ(log.errors.size(), 1u) << i;
    }
    // A stream that failed earlier is refused even when its bytes look right.
    ByteStream failed(cooked.bytes);
    failed.failed = true;
    EXPECT_EQ(sdk->createTriangleMesh(failed), nullptr);
    // Only the first good load made a mesh; none of the refused loads left one behind.
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 1u);
    sdk->releaseTriangleMesh(*mesh);
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);
}

TEST_F(PhysxTest, ConvexCookingKeepsTheHull)
{
    // A cube with a point inside it: the hull has the 8 corners only.
    std::vector<NxVec3> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(NxVec3(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
    points.push_back(NxVec3(0.1f, 0.2f, 0.3f));
    NxConvexMesh* mesh = CookConvex(points);
    ASSERT_NE(mesh, nullptr);
    NxConvexMeshDesc back;
    mesh->saveToDesc(back);
    // The point inside the cube is dropped, leaving the 8 corners, and the cube's 6 faces split
    // into 2 triangles each give 12.
    EXPECT_EQ(back.numVertices, 8u);
    EXPECT_EQ(back.numTriangles, 12u);
    sdk->releaseConvexMesh(*mesh);
}

TEST_F(PhysxTest, InvalidDescriptionsGiveNullAndAReport)
{
    NxSphereShapeDesc noRadius;
    noRadius.radius = 0;
    NxActorDesc a1;
    a1.shapes.push_back(&noRadius);

    NxBoxShapeDesc box;
    NxBodyDesc body; // no mass, and no density either
    NxActorDesc a2;
    a2.body = &body;
    // Zero density at both the actor and the shape, plus a body with no mass, leaves nothing from
    // which to derive a mass.
    a2.density = 0;
    box.density = 0;
    a2.shapes.push_back(&box);

    NxPlaneShapeDesc plane;
    NxBodyDesc massive;
    massive.mass = 1;
    NxActorDesc a3; // a moving plane
    a3.body = &massive;
    a3.shapes.push_back(&plane);

    // A box without volume, static or moving.
    NxBoxShapeDesc flat;
    flat.dimensions = NxVec3(1, 0, 1);
    NxActorDesc a4;
    a4.shapes.push_back(&flat);
    NxActorDesc a5;
    a5.body = &massive;
    a5.shapes.push_back(&flat);

    // A moving body with neither a mass nor a density of its own: the
    // shape's default density alone gives it none.
    NxSphereShapeDesc ball;
    NxActorDesc a6;
    a6.body = &body;
    a6.shapes.push_back(&ball);

    // Each of the six descriptions must be refused with exactly one report.
    for (const NxActorDesc* d : {&a1, &a2, &a3, &a4, &a5, &a6})
    {
        log.errors.clear();
        EXPECT_EQ(scene->createActor(*d), nullptr);
        EXPECT_EQ(log.errors.size(), 1u);
    }

    // A density, or a shape's own mass, is enough.
    NxActorDesc dense = a6;
    dense.density = 2;
    NxActor* fromDensity = scene->createActor(dense);
    ASSERT_NE(fromDensity, nullptr);
    // The mass is density times the sphere's volume: 2 · 4/3 · π ≈ 8.378, which implies a default
    // radius of 1.
    EXPECT_NEAR(fromDensity->getMass(), 2 * 4.0f / 3.0f * 3.14159265f, 1e-4f);
    NxSphereShapeDesc heavy;
    heavy.mass = 3;
    NxActorDesc shapeMass;
    shapeMass.body = &body;
    shapeMass.shapes.push_back(&heavy);
    NxActor* fromShape = scene->createActor(shapeMass);
    ASSERT_NE(fromShape, nullptr);
    // A shape's own mass is taken as given, and no density is needed.
    EXPECT_FLOAT_EQ(fromShape->getMass(), 3);

    // Resizing to nothing is refused like a description would be.
    NxBoxShapeDesc cube;
    NxActorDesc a7;
    a7.shapes.push_back(&cube);
    NxActor* boxActor = scene->createActor(a7);
    ASSERT_NE(boxActor, nullptr);
    NxBoxShape* shape = boxActor->getShapes()[0]->isBox();
    ASSERT_NE(shape, nullptr);
    log.errors.clear();
    shape->setDimensions(NxVec3(1, 1, 0));
    EXPECT_EQ(log.errors.size(), 1u);
    // The refused resize leaves the old dimensions in place, shown here as 1, 1, 1.
    EXPECT_EQ(shape->getDimensions(), NxVec3(1, 1, 1));
    scene->releaseActor(*boxActor);
    scene->releaseActor(*fromShape);
    scene->releaseActor(*fromDensity);

    NxD6JointDesc joint; // no dynamic actor
    // A default D6 description names no dynamic actor, so it is refused.
    EXPECT_EQ(scene->createJoint(joint), nullptr);
    // No actors remain: the refused descriptions created none, and the three that were made have
    // been released.
    EXPECT_EQ(scene->getNbActors(), 0u);
}

TEST_F(PhysxTest, FailureInjectionAndLiveCounts)
{
    const int before = physx::test::LiveObjects();
    physx::test::FailNext("createActor");
    // The injected failure makes the first StaticBox return null; the second one succeeds.
    EXPECT_EQ(StaticBox(NxVec3(), NxVec3(1, 1, 1)), nullptr);
    NxActor* box = StaticBox(NxVec3(), NxVec3(1, 1, 1));
    ASSERT_NE(box, nullptr);
    // The count rises by two because the actor and its one shape each count, and the failed
    // attempt left nothing behind.
    EXPECT_EQ(physx::test::LiveObjects(), before + 2); // actor and shape
    scene->releaseActor(*box);
    EXPECT_EQ(physx::test::LiveObjects(), before);
    physx::test::FailNext("createScene");
    EXPECT_EQ(sdk->createScene(NxSceneDesc()), nullptr);
}

TEST_F(PhysxTest, TheRecordingSceneLogsAndForwards)
{
    std::vector<std::string> calls;
    // rec wraps the fixture's scene and appends one text line to calls for each call. AsScene
    // gives rec the NxScene interface, so the calls below go through the wrapper.
    physx::test::RecordingScene* rec = physx::test::MakeRecordingScene(*scene, calls);
    NxScene& s = physx::test::AsScene(*rec);
    s.setTiming(1.0f / 60, 2, NX_TIMESTEP_FIXED);
    s.simulate(2.0f / 60 + 1);
    s.flushStream();
    s.fetchResults(NX_RIGID_BODY_FINISHED, true);
    // Floats are logged with six significant digits: 1/60 shows as 0.0166667 and 2/60 + 1 as
    // 1.03333. The timestep enum is logged as its integer, and a blocking fetch as the word block.
    const std::vector<std::string> expected = {"setTiming 0.0166667 2 0", "simulate 1.03333",
                                               "flushStream", "fetchResults block"};
    EXPECT_EQ(calls, expected);
    // The wrapped scene ran two sub-steps, so the calls were forwarded as well as logged.
    EXPECT_EQ(physx::test::LastSubSteps(*scene), 2u);
    physx::test::DestroyRecordingScene(rec);
}

TEST_F(PhysxTest, MaterialsKeepIndicesAndUnknownIndicesReadTheDefault)
{
    // A new scene already holds one material, the default at index 0.
    EXPECT_EQ(scene->getNbMaterials(), 1u);
    NxMaterialDesc d;
    d.restitution = 0.5f;
    NxMaterial* m1 = scene->createMaterial(d);
    NxMaterial* m2 = scene->createMaterial(d);
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1->getMaterialIndex(), 1);
    EXPECT_EQ(m2->getMaterialIndex(), 2);
    // Index 9 was never created, so the lookup falls back to the default material.
    EXPECT_EQ(scene->getMaterialFromIndex(9)->getMaterialIndex(), 0);
    // Brace order puts 2 in damper, as the check after saveToDesc expects.
    NxSpringDesc spring{1, 2, 3};
    d.spring = &spring;
    m1->loadFromDesc(d);
    NxSpringDesc out;
    NxMaterialDesc back;
    back.spring = &out;
    m1->saveToDesc(back);
    EXPECT_FLOAT_EQ(back.restitution, 0.5f);
    EXPECT_EQ(out.damper, 2.0f);
    scene->releaseMaterial(*m1);
    // Releasing m1 takes the count from 3 to 2.
    EXPECT_EQ(scene->getNbMaterials(), 2u);
    EXPECT_EQ(scene->createMaterial(d)->getMaterialIndex(), 1) << "a freed index is reused";
}
