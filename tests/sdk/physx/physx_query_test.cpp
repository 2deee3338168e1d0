// Rays and overlaps on every shape kind and the filtering rules of the
// queries, against analytic answers and a brute-force triangle loop.
#include "tests/sdk/physx/PhysxTestUtil.h"

#include <cmath>
#include <random>

using namespace physx_test;

namespace
{

// A ray straight down from height 10 above x, z.
NxRay Down(float x, float z)
{
    // Starting at y = 10 and pointing straight down, a hit on a surface at height h lies 10 - h
    // along the ray.
    return NxRay(NxVec3(x, 10, z), NxVec3(0, -1, 0));
}

struct Counter : NxUserRaycastReport
{
    bool onHit(const NxRaycastHit& hit) override
    {
        distances.push_back(hit.distance);
        // Returning true asks for further hits on the same ray.
        return true;
    }
    std::vector<float> distances;
};

} // namespace

TEST_F(PhysxTest, RaysHitEachShapeKindAtItsAnalyticDistance)
{
    // Each shape sits under its own x so that one ray sees one shape.
    NxMat34 tilted;
    // This is 0.5 rad about Z; the turned box below takes it as its local pose.
    tilted.M.rotZ(0.5f);
    tilted.t = NxVec3(40, 0, 0);

    NxSphereShapeDesc sphere;
    sphere.radius = 2;
    sphere.localPose.t = NxVec3(0, 1, 0);
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(1, 3, 1);
    // Half-extent 3 in Y puts the top at y = 3, so the ray at x = 10, z = 0.5, still within the
    // half-width 1, travels 7.
    box.localPose.t = NxVec3(10, 0, 0);
    NxCapsuleShapeDesc capsule; // stands upright: top at 1 + 2 + 0.5
    capsule.radius = 0.5f;
    capsule.height = 4;
    capsule.localPose.t = NxVec3(20, 1, 0);
    NxCapsuleShapeDesc lying; // along X after a quarter turn about Z
    lying.radius = 0.5f;
    lying.height = 4;
    lying.localPose.M.rotZ(1.5707964f);
    // With the axis along X from 28 to 32 at height 1, the ray at x = 30.5 meets the top of the
    // round side at 1.5.
    lying.localPose.t = NxVec3(30, 1, 0);
    NxBoxShapeDesc turned; // rotated box: top face normal is (−sin, cos, 0)
    turned.dimensions = NxVec3(1, 1, 1);
    turned.localPose = tilted;
    NxActorDesc actor;
    for (NxShapeDesc* s :
         std::initializer_list<NxShapeDesc*>{&sphere, &box, &capsule, &lying, &turned})
        actor.shapes.push_back(s);
    ASSERT_NE(scene->createActor(actor), nullptr);
    NxPlaneShapeDesc plane;
    // The plane's surface lies at y = -5, 15 below the rays' origin; the ray at x = 60 passes
    // every shape and stops there.
    plane.d = -5;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    ASSERT_NE(scene->createActor(ground), nullptr);

    struct Case
    {
        float x, z;
        float distance;
        NxVec3 normal;
    };
    // Worked distances: the sphere's top at 1 + 2 = 3 gives 7, the box also reaches 3 and the
    // upright capsule 3.5. For the turned box the hit point is tan(0.5) ≈ 0.546 along the face
    // from its centre, inside the half-width 1.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // The turned box: the ray at x = 40 meets its top face above the centre
    // at height 1 / cos(0.5).
    const Case cases[] = {
        {0, 0, 10 - 3, {0, 1, 0}},       {10, 0.5f, 10 - 3, {0, 1, 0}},
        {20, 0, 10 - 3.5f, {0, 1, 0}},   {30.5f, 0, 10 - 1.5f, {0, 1, 0}},
        {40, 0, 10 - 1 / c, {-s, c, 0}}, {60, 0, 15, {0, 1, 0}},
    };
    for (const Case& k : cases)
    {
        NxRaycastHit hit;
        // Only non-null is checked here; the distance and normal tell which shape was struck.
        NxShape* shape = scene->raycastClosestShape(Down(k.x, k.z), NX_ALL_SHAPES, hit);
        ASSERT_NE(shape, nullptr) << k.x;
        EXPECT_NEAR(hit.distance, k.distance, 1e-4f) << k.x;
        EXPECT_NEAR(hit.worldNormal.x, k.normal.x, 1e-4f) << k.x;
        EXPECT_NEAR(hit.worldNormal.y, k.normal.y, 1e-4f) << k.x;
        // The impact height and the distance must agree through the ray's unit length.
        EXPECT_NEAR(hit.worldImpact.y, 10 - k.distance, 1e-4f) << k.x;
    }
    // Off the sphere's side: through to the ground plane.
    NxRaycastHit hit;
    // At x = 2.1 the ray passes just outside the sphere's radius 2 and well short of the box's x
    // range, 9 to 11.
    scene->raycastClosestShape(Down(2.1f, 0), NX_ALL_SHAPES, hit);
    EXPECT_NEAR(hit.distance, 15, 1e-4f);
    // Every shape along the ray, nearest first.
    Counter all;
    // Down the axis the ray meets the sphere at 7 and the ground at 15; the sphere counts once
    // although the ray crosses it twice.
    EXPECT_EQ(scene->raycastAllShapes(Down(0, 0), all, NX_ALL_SHAPES), 2u);
    ASSERT_EQ(all.distances.size(), 2u);
    EXPECT_LT(all.distances[0], all.distances[1]);
    // A short ray stops before.
    EXPECT_EQ(scene->raycastClosestShape(Down(0, 0), NX_ALL_SHAPES, hit, 0xffffffff, 6.9f),
              nullptr);
}

TEST_F(PhysxTest, ARayFromInsideASolidDoesNotHitIt)
{
    NxActor* box = StaticBox(NxVec3(0, 0, 0), NxVec3(1, 1, 1));
    // A kinematic sphere stays put; its surface at x = 4 is the first point the ray from the box's
    // centre can meet.
    DynamicSphere(NxVec3(5, 0, 0), 1)->raiseBodyFlag(NX_BF_KINEMATIC);
    NxRaycastHit hit;
    NxShape* shape =
        scene->raycastClosestShape(NxRay(NxVec3(0, 0, 0), NxVec3(1, 0, 0)), NX_ALL_SHAPES, hit);
    ASSERT_NE(shape, nullptr);
    EXPECT_NE(&shape->getActor(), box);
    // The box around the origin is skipped, so the distance is 4 to the sphere, not 0 or 1.
    EXPECT_NEAR(hit.distance, 4, 1e-5f);
    // From inside the sphere: nothing beyond it either.
    EXPECT_EQ(
        scene->raycastClosestShape(NxRay(NxVec3(5, 0, 0), NxVec3(1, 0, 0)), NX_ALL_SHAPES, hit),
        nullptr);
}

TEST_F(PhysxTest, MeshAndConvexRaysMatchABruteForceLoop)
{
    // A bumpy 20 x 20 height field as a triangle mesh.
    std::vector<NxVec3> points;
    std::vector<NxU32> tris;
    const int n = 20;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            points.push_back(NxVec3(float(x), std::sin(x * 0.7f) + std::cos(z * 0.3f), float(z)));
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
        {
            // Vertex (x, z) has index z * 21 + x, and each cell splits into two triangles. At x =
            // z = 0 they are (0, 21, 1) and (1, 21, 22), whose winding gives upward normals.
            const NxU32 i = NxU32(z * (n + 1) + x);
            tris.insert(tris.end(), {i, i + n + 1, i + 1, i + 1, i + n + 1, i + n + 2});
        }
    NxTriangleMesh* mesh = CookTriangles(points, tris);
    ASSERT_NE(mesh, nullptr);
    NxTriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    NxActorDesc actor;
    // Moving the grid by -10 on X and Z spans it from -10 to 10, centred under the ray origins.
    actor.globalPose.t = NxVec3(-10, 0, -10);
    actor.shapes.push_back(&shape);
    ASSERT_NE(scene->createActor(actor), nullptr);

    // A fixed seed keeps the 100 rays the same from run to run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-9.5f, 9.5f);
    for (int i = 0; i < 100; ++i)
    {
        const NxVec3 o(u(random), 6, u(random));
        // Heights stay within -2 to 2, so origins at y = 6 start above the surface; before
        // normalising, the tilt is at most 0.475 per unit of drop.
        NxVec3 d(u(random) * 0.05f, -1, u(random) * 0.05f);
        d.normalize();
        // Brute force: Möller–Trumbore on every triangle.
        float best = NX_MAX_F32;
        for (size_t t = 0; t < tris.size(); t += 3)
        {
            // The actor has only a translation, so adding it gives world vertices.
            const NxVec3 a = points[tris[t]] + actor.globalPose.t;
            const NxVec3 b = points[tris[t + 1]] + actor.globalPose.t;
            const NxVec3 c = points[tris[t + 2]] + actor.globalPose.t;
            const NxVec3 e1 = b - a, e2 = c - a, p = d.cross(e2);
            const float det = e1.dot(p);
            if (std::fabs(det) < 1e-9f)
                continue;
            const NxVec3 s = o - a;
            const float uu = s.dot(p) / det;
            const NxVec3 q = s.cross(e1);
            const float vv = d.dot(q) / det;
            const float tt = e2.dot(q) / det;
            // Both windings count here, and since d has unit length, tt is the distance along the
            // ray.
            if (uu >= 0 && vv >= 0 && uu + vv <= 1 && tt >= 0)
                best = std::min(best, tt);
        }
        NxRaycastHit hit;
        NxShape* s = scene->raycastClosestShape(NxRay(o, d), NX_ALL_SHAPES, hit);
        // Where brute force finds no triangle, the query must also return nothing, and the
        // reverse.
        ASSERT_EQ(s != nullptr, best < NX_MAX_F32) << i;
        if (s)
        {
            EXPECT_NEAR(hit.distance, best, 1e-3f) << i;
            EXPECT_GT(hit.worldNormal.y, 0) << "the normal faces the ray";
        }
    }

    // A convex octahedron: |x| + |y| + |z| <= 1, at x = 30.
    std::vector<NxVec3> octa = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    NxConvexMesh* convex = CookConvex(octa);
    ASSERT_NE(convex, nullptr);
    NxConvexShapeDesc cs;
    cs.meshData = convex;
    NxActorDesc ca;
    ca.globalPose.t = NxVec3(30, 0, 0);
    ca.shapes.push_back(&cs);
    ASSERT_NE(scene->createActor(ca), nullptr);
    for (float x : {0.0f, 0.25f, 0.5f})
    {
        NxRaycastHit hit;
        ASSERT_NE(scene->raycastClosestShape(Down(30 + x, 0), NX_ALL_SHAPES, hit), nullptr);
        // Each ray runs down the edge where the faces x + y + z = 1 and x + y - z = 1 meet at z =
        // 0, so the surface is at y = 1 - x there; both faces have a normal y of 1/√3.
        EXPECT_NEAR(hit.distance, 10 - (1 - x), 1e-5f);
        EXPECT_NEAR(hit.worldNormal.y, 1 / std::sqrt(3.0f), 1e-5f);
    }
    // Nearest to (0.6, 0.6, 0) is the edge point (0.5, 0.5, 0), 0.1414 away.
    EXPECT_TRUE(scene->checkOverlapSphere(NxSphere(NxVec3(30.6f, 0.6f, 0), 0.15f)));
    EXPECT_FALSE(scene->checkOverlapSphere(NxSphere(NxVec3(30.6f, 0.6f, 0), 0.13f)));
    // Nearest to (0.5, 0.5, 0.5) is the face centre, 0.2887 away.
    EXPECT_TRUE(scene->checkOverlapSphere(NxSphere(NxVec3(30.5f, 0.5f, 0.5f), 0.29f)));
    EXPECT_FALSE(scene->checkOverlapSphere(NxSphere(NxVec3(30.5f, 0.5f, 0.5f), 0.28f)));
}

TEST_F(PhysxTest, OverlapsOfEachShapeKindAtTheirBoundaries)
{
    // The box spans -1 to 1 on each axis, the upright capsule's segment runs from y = -1 to 1 at x
    // = 10, and the quad is a flat 2 by 2 square at y = 0 around x = 20.
    StaticBox(NxVec3(0, 0, 0), NxVec3(1, 1, 1));
    NxCapsuleShapeDesc capsule;
    capsule.radius = 0.5f;
    capsule.height = 2;
    NxActorDesc a;
    a.globalPose.t = NxVec3(10, 0, 0);
    a.shapes.push_back(&capsule);
    scene->createActor(a);
    std::vector<NxVec3> quad = {{-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}, {1, 0, 1}};
    NxTriangleMeshShapeDesc ms;
    ms.meshData = CookTriangles(quad, {0, 2, 1, 1, 2, 3});
    NxActorDesc m;
    m.globalPose.t = NxVec3(20, 0, 0);
    m.shapes.push_back(&ms);
    scene->createActor(m);

    struct Case
    {
        NxVec3 center;
        float radius;
        bool overlaps;
    };
    const Case cases[] = {
        {{2.0f, 0, 0}, 1.01f, true},        {{2.0f, 0, 0}, 0.99f, false},        // box face
        {{2, 2, 0}, 1.42f, true},           {{2, 2, 0}, 1.41f, false},           // box edge
        {{10, 1.9f, 0}, 0.41f, true},       {{10, 1.9f, 0}, 0.39f, false},       // capsule tip
        {{11.5f, 0.5f, 0}, 1.01f, true},    {{11.5f, 0.5f, 0}, 0.99f, false},    // capsule side
        {{20.5f, 0.5f, 0.5f}, 0.51f, true}, {{20.5f, 0.5f, 0.5f}, 0.49f, false}, // triangle
    };
    // Each pair brackets the exact distance: 1 to the box face, √2 ≈ 1.414 to the edge at (1, 1,
    // 0), 0.9 - 0.5 to the capsule tip, 1.5 - 0.5 to its side, and 0.5 above the quad.
    for (const Case& c : cases)
        EXPECT_EQ(scene->checkOverlapSphere(NxSphere(c.center, c.radius)), c.overlaps)
            << c.center.x << " " << c.radius;
    // Capsules: a segment passing through the box with both ends outside.
    EXPECT_TRUE(scene->checkOverlapCapsule(NxCapsule(NxSegment({-3, 0, 0}, {3, 0, 0}), 0.1f)));
    // The segment at y = 1.5 lies 0.5 above the box's top face, so radii 0.51 and 0.49 fall on
    // either side.
    EXPECT_TRUE(
        scene->checkOverlapCapsule(NxCapsule(NxSegment({-3, 1.5f, 0}, {3, 1.5f, 0}), 0.51f)));
    EXPECT_FALSE(
        scene->checkOverlapCapsule(NxCapsule(NxSegment({-3, 1.5f, 0}, {3, 1.5f, 0}), 0.49f)));
    // The segment crosses the quad's plane at (20, 0, 0), so even a radius of 0.01 overlaps.
    EXPECT_TRUE(scene->checkOverlapCapsule(NxCapsule(NxSegment({20, 1, 0}, {20, -1, 0}), 0.01f)));
}

// Rule 1: rays ignore the collision flags and honour the raycast flag, the
// group bits and the groups mask.  Rule 2: overlaps honour the collision
// flags of actor and shape.
TEST_F(PhysxTest, QueryFilterTables)
{
    // Group 5 is the box shape's collision group, tested against the groups bit masks below.
    NxActor* box = StaticBox(NxVec3(0, 0, 0), NxVec3(1, 1, 1), 5);
    NxShape* shape = box->getShapes()[0];
    const NxRay ray = Down(0, 0);
    // The sphere's bottom is at y = 0.5, inside the box.
    const NxSphere sphere(NxVec3(0, 1.5f, 0), 1);
    // Worked through the formula in the cases: Q = S = 0 give 1 & 1 = 1 and pass, Q = 1 gives 0 &
    // 1 = 0 and fails, and Q = S = 3 give 2 & 2 = 2 and pass.
    scene->setFilterOps(NX_FILTEROP_XOR, NX_FILTEROP_XOR, NX_FILTEROP_AND);
    scene->setFilterBool(true);
    NxGroupsMask k0;
    k0.bits0 = 1;
    scene->setFilterConstant0(k0);
    scene->setFilterConstant1(k0);

    struct Case
    {
        const char* name;
        NxU32 actorFlags, shapeFlags, groups;
        bool useMask;
        NxU32 queryBits, shapeBits;
        bool ray, overlap;
    };
    const NxU32 all = 0xffffffff;
    const Case cases[] = {
        {"plain", 0, 0, all, false, 0, 0, true, true},
        {"actor collision off", NX_AF_DISABLE_COLLISION, 0, all, false, 0, 0, true, false},
        {"shape collision off", 0, NX_SF_DISABLE_COLLISION, all, false, 0, 0, true, false},
        {"raycasting off", 0, NX_SF_DISABLE_RAYCASTING, all, false, 0, 0, false, true},
        {"group 5 masked out", 0, 0, ~(1u << 5), false, 0, 0, false, false},
        {"only group 5", 0, 0, 1u << 5, false, 0, 0, true, true},
        // ((Q ^ 1) & (S ^ 1)) != 0
        {"masks 0 and 0 pass", 0, 0, all, true, 0, 0, true, true},
        {"query mask 1 fails", 0, 0, all, true, 1, 0, false, false},
        {"shape mask 1 fails", 0, 0, all, true, 0, 1, false, false},
        {"masks 3 and 3 pass", 0, 0, all, true, 3, 3, true, true},
    };
    for (const Case& c : cases)
    {
        // Every flag and mask is set afresh for each case, so one case's settings never carry into
        // the next.
        box->clearActorFlag(NX_AF_DISABLE_COLLISION);
        if (c.actorFlags)
            box->raiseActorFlag(NxActorFlag(c.actorFlags));
        shape->setFlag(NX_SF_DISABLE_COLLISION, c.shapeFlags & NX_SF_DISABLE_COLLISION);
        shape->setFlag(NX_SF_DISABLE_RAYCASTING, c.shapeFlags & NX_SF_DISABLE_RAYCASTING);
        NxGroupsMask shapeMask;
        shapeMask.bits0 = c.shapeBits;
        shape->setGroupsMask(shapeMask);
        NxGroupsMask queryMask;
        queryMask.bits0 = c.queryBits;
        // Without useMask a null mask is passed, so those cases test only the flags and group
        // bits.
        const NxGroupsMask* mask = c.useMask ? &queryMask : nullptr;
        NxRaycastHit hit;
        EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, c.groups, NX_MAX_F32,
                                             0xffffffff, mask) != nullptr,
                  c.ray)
            << c.name;
        EXPECT_EQ(scene->checkOverlapSphere(sphere, NX_ALL_SHAPES, c.groups, mask), c.overlap)
            << c.name;
        NxShape* found[16];
        // The box is the scene's only shape, so an overlap finds exactly one.
        EXPECT_EQ(scene->overlapSphereShapes(sphere, NX_ALL_SHAPES, 16, found, nullptr, c.groups,
                                             mask) == 1,
                  c.overlap)
            << c.name;
    }
    // Static and dynamic selection.
    NxRaycastHit hit;
    // The box has no body, so it is a static shape.
    EXPECT_EQ(scene->raycastClosestShape(ray, NX_DYNAMIC_SHAPES, hit), nullptr);
    EXPECT_NE(scene->raycastClosestShape(ray, NX_STATIC_SHAPES, hit), nullptr);
}

TEST_F(PhysxTest, OverlapSphereShapesCountsAllAndStoresWhatFits)
{
    // Twenty boxes overlap the sphere, more than the 16 slots given.
    for (int i = 0; i < 20; ++i)
        StaticBox(NxVec3(float(i) * 0.1f, 0, 0), NxVec3(0.5f, 0.5f, 0.5f));
    NxShape* found[16] = {};
    EXPECT_EQ(
        scene->overlapSphereShapes(NxSphere(NxVec3(1, 0, 0), 1), NX_ALL_SHAPES, 16, found, nullptr),
        20u);
    // The return counts all 20 overlaps although only 16 fit; every slot must be filled.
    for (NxShape* s : found)
        EXPECT_NE(s, nullptr);
}

// Every query kind sees a moving body where the step left it, not where it
// was (the broad phase's boxes are brought up to date when a query comes).
TEST_F(PhysxTest, QueriesAfterAStepSeeBodiesWhereTheStepLeftThem)
{
    NxActor* ball = DynamicSphere(NxVec3(0, 5, 0), 0.5f);
    ASSERT_NE(ball, nullptr);
    ball->setLinearVelocity(NxVec3(30, 0, 0));
    // 30 m/s for 4 steps of 1/60 s is 2 m; gravity also lowers the ball a little, so the ray below
    // is aimed at its measured position.
    Run(1.0f / 60.0f, 4); // two metres along x
    const NxVec3 at = ball->getGlobalPosition();
    ASSERT_GT(at.x, 1.9f);

    NxRaycastHit hit;
    const NxRay down(NxVec3(at.x, 10, at.z), NxVec3(0, -1, 0));
    EXPECT_EQ(scene->raycastClosestShape(down, NX_ALL_SHAPES, hit, ~0u, 100, ~0u, nullptr),
              ball->getShapes()[0]);
    // The ball, of radius 0.5, now sits about 2 m away, so a ray through its starting x and z
    // finds nothing.
    EXPECT_FALSE(scene->raycastAnyShape(Down(0, 0), NX_ALL_SHAPES, ~0u, 100, nullptr))
        << "nothing is left where the ball started";
    EXPECT_TRUE(scene->checkOverlapSphere(NxSphere(at, 0.1f), NX_ALL_SHAPES, ~0u, nullptr));
    // A sphere of 0.1 at the old centre is more than 1.9 from the new one, beyond the combined
    // radius of 0.6.
    EXPECT_FALSE(
        scene->checkOverlapSphere(NxSphere(NxVec3(0, 5, 0), 0.1f), NX_ALL_SHAPES, ~0u, nullptr));
}
