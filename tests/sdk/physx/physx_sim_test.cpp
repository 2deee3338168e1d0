// Simulation: the pair filter, contact reports, kinematic moves, joints and
// the character controllers.
#include "tests/sdk/physx/PhysxTestUtil.h"

#include <algorithm>
#include <cmath>

using namespace physx_test;

namespace
{

// Contact report that keeps one Entry per onContactNotify call: the pair's two actors, its event
// bits and the summed normal force, all read back by the test after a Run.
struct Contacts : NxUserContactReport
{
    void onContactNotify(NxContactPair& pair, NxU32 events) override
    {
        pairs.push_back({pair.actors[0], pair.actors[1], events, pair.sumNormalForce});
    }
    struct Entry
    {
        NxActor* a;
        NxActor* b;
        NxU32 events;
        NxVec3 force;
    };
    std::vector<Entry> pairs;
};

} // namespace

// Rule 3: collision flags, the group table and the groups-mask equation
// decide whether a falling ball lands on the ground or falls through.
TEST_F(PhysxTest, SimulationPairFilterTable)
{
    struct Case
    {
        const char* name;
        NxU32 actorFlags, shapeFlags;
        bool groupPairOn;
        NxU32 maskBits;
        bool lands;
    };
    // Each row changes one setting from the plain row, and only the plain row keeps the ball up.
    const Case cases[] = {
        {"plain", 0, 0, true, 0, true},
        {"actor collision off", NX_AF_DISABLE_COLLISION, 0, true, 0, false},
        {"shape collision off", 0, NX_SF_DISABLE_COLLISION, true, 0, false},
        {"response off", NX_AF_DISABLE_RESPONSE, 0, true, 0, false},
        {"group pair off", 0, 0, false, 0, false},
        {"mask equation fails", 0, 0, true, 1, false},
    };
    for (const Case& c : cases)
    {
        // A fresh ground and ball are made for each row and released at its end, so flags raised
        // on the ball do not leak into later rows. The scene-wide group flag and filter settings
        // are written again in each row.
        NxActor* ground = StaticBox(NxVec3(0, -1, 0), NxVec3(10, 1, 10), 2);
        NxActor* ball = DynamicSphere(NxVec3(0, 1, 0), 0.5f);
        NxShape* shape = ball->getShapes()[0];
        shape->setGroup(3);
        scene->setGroupCollisionFlag(2, 3, c.groupPairOn);
        // With both constants at 1 under XOR, a ball mask of 0 becomes 1 and a mask of 1 becomes
        // 0. Under the final AND, a 0 on the ball's side forces a zero result whatever the ground
        // gives, so the pair is filtered in the last row only.
        scene->setFilterOps(NX_FILTEROP_XOR, NX_FILTEROP_XOR, NX_FILTEROP_AND);
        NxGroupsMask k;
        k.bits0 = 1;
        scene->setFilterConstant0(k);
        scene->setFilterConstant1(k);
        NxGroupsMask m;
        m.bits0 = c.maskBits;
        shape->setGroupsMask(m);
        if (c.actorFlags)
            ball->raiseActorFlag(NxActorFlag(c.actorFlags));
        if (c.shapeFlags)
            shape->setFlag(NxShapeFlag(c.shapeFlags), true);
        for (int i = 0; i < 30; ++i)
            Run(1.0f / 60, 2);
        // Thirty Runs of two 1/60 sub-steps make one second. A ball of radius 0.5 that lands rests
        // with its centre near 0.5 on the box top at y = 0, while one that passes through falls
        // well below 0.3.
        EXPECT_EQ(ball->getGlobalPosition().y > 0.3f, c.lands) << c.name;
        scene->releaseActor(*ball);
        scene->releaseActor(*ground);
    }
}

// Rule 4: reports only for enabled group pairs, delivered inside fetchResults.
TEST_F(PhysxTest, ContactsAreReportedOnlyForEnabledGroupPairs)
{
    Contacts report;
    scene->setUserContactReport(&report);
    NxActor* ground = StaticBox(NxVec3(0, -1, 0), NxVec3(20, 1, 20));
    ground->setGroup(2);
    // Its bottom starts at y = 0, already on the ground's top, so the very first Run reports the
    // start of touch.
    NxActor* watched = DynamicSphere(NxVec3(0, 0.5f, 0), 0.5f, 2);
    watched->setGroup(4);
    NxActor* ignored = DynamicSphere(NxVec3(5, 0.5f, 0), 0.5f, 2);
    ignored->setGroup(5);
    // Only the group pair (2, 4) gets notify flags. ignored sits in group 5, so any entry naming
    // it fails the check below.
    scene->setActorGroupPairFlags(2, 4,
                                  NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_FORCES);

    Run(1.0f / 60, 2);
    ASSERT_FALSE(report.pairs.empty());
    for (const auto& p : report.pairs)
    {
        EXPECT_TRUE((p.a == ground && p.b == watched) || (p.a == watched && p.b == ground));
        EXPECT_NE(p.events & NX_NOTIFY_ON_START_TOUCH, 0u);
    }
    report.pairs.clear();
    for (int i = 0; i < 30; ++i)
        Run(1.0f / 60, 2);
    // Clearing after thirty settling Runs keeps only the next Run's reports. The test expects a
    // single entry for the pair from that one Run of two sub-steps.
    report.pairs.clear();
    Run(1.0f / 60, 2);
    ASSERT_EQ(report.pairs.size(), 1u);
    EXPECT_EQ(report.pairs[0].events & NX_NOTIFY_ON_START_TOUCH, 0u) << "still touching";
    // Resting: the normal force carries the weight, m g = 20.
    EXPECT_NEAR(report.pairs[0].force.magnitude(), 20.0f, 2.0f);
}

TEST_F(PhysxTest, KinematicActorsReachTheirTargetAndPushBodies)
{
    NxBodyDesc body;
    body.mass = 1;
    body.flags |= NX_BF_KINEMATIC;
    NxBoxShapeDesc paddle;
    paddle.dimensions = NxVec3(0.5f, 2, 2);
    NxActorDesc desc;
    desc.body = &body;
    desc.shapes.push_back(&paddle);
    // The paddle's right face starts at x = -1.5. Moved 0.1 per Run, it meets the ball's left side
    // at -0.5 after ten Runs and ends with its face at 0.5, pushing the ball ahead of it.
    desc.globalPose.t = NxVec3(-2, 0, 0);
    NxActor* kinematic = scene->createActor(desc);
    ASSERT_NE(kinematic, nullptr);
    NxActor* ball = DynamicSphere(NxVec3(0, 0, 0), 0.5f);
    // With gravity off, the y check isolates the push.
    ball->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);

    for (int i = 1; i <= 20; ++i)
    {
        kinematic->moveGlobalPosition(NxVec3(-2 + 0.1f * float(i), 0, 0));
        Run(1.0f / 60, 2);
        // The kinematic body must be at each target after the single Run that follows
        // moveGlobalPosition.
        EXPECT_NEAR(kinematic->getGlobalPosition().x, -2 + 0.1f * float(i), 1e-5f);
    }
    EXPECT_GT(ball->getGlobalPosition().x, 0.4f) << "pushed";
    EXPECT_NEAR(ball->getGlobalPosition().y, 0, 1e-3f) << "no gravity";
}

TEST_F(PhysxTest, BodyFlagsFreezeAndSleep)
{
    NxActor* ball = DynamicSphere(NxVec3(0, 5, 0), 0.5f);
    ball->raiseBodyFlag(NX_BF_FROZEN_POS_Y);
    ball->setLinearVelocity(NxVec3(1, 1, 0));
    // Eight sub-steps of 1/60 at 1 unit per second move x by about 0.133, above the 0.1 checked.
    // The frozen y stays at 5 despite gravity and the upward velocity.
    Run(1.0f / 60, 8);
    EXPECT_FLOAT_EQ(ball->getGlobalPosition().y, 5);
    EXPECT_GT(ball->getGlobalPosition().x, 0.1f);

    NxActor* rest = DynamicSphere(NxVec3(10, 0.5f, 0), 0.5f);
    Ground();
    // Runs up to 60 times, stopping as soon as the body sleeps.
    for (int i = 0; i < 60 && !rest->isSleeping(); ++i)
        Run(1.0f / 60, 2);
    EXPECT_TRUE(rest->isSleeping());
    // A velocity change wakes the body and adds 100 directly to a velocity that was near zero at
    // rest.
    rest->addForce(NxVec3(0, 100, 0), NX_VELOCITY_CHANGE);
    EXPECT_FALSE(rest->isSleeping());
    EXPECT_NEAR(rest->getLinearVelocity().y, 100, 1e-4f);
}

TEST_F(PhysxTest, JointsHoldTheirAxes)
{
    // A box on a locked D6 joint to the world keeps its place under gravity.
    NxActor* held = DynamicSphere(NxVec3(0, 5, 0), 0.5f);
    NxD6JointDesc d6;
    d6.actor[0] = held;
    d6.xMotion = d6.yMotion = d6.zMotion = NX_D6JOINT_MOTION_LOCKED;
    // The anchor is one unit above the ball's centre. With all three linear motions locked, the
    // ball stays at y = 5.
    d6.setGlobalAnchor(NxVec3(0, 6, 0));
    NxJoint* joint = scene->createJoint(d6);
    ASSERT_NE(joint, nullptr);
    ASSERT_NE(joint->isD6Joint(), nullptr);

    // A prismatic joint along X: the body slides along X only.
    NxActor* slider = DynamicSphere(NxVec3(10, 5, 0), 0.5f);
    // The joint must remove the z part of this velocity while x keeps moving. Sixty Runs make two
    // seconds, so x is checked only for passing 10.5.
    slider->setLinearVelocity(NxVec3(1, 0, 1));
    NxPrismaticJointDesc prismatic;
    prismatic.actor[0] = slider;
    prismatic.setGlobalAnchor(NxVec3(10, 5, 0));
    prismatic.setGlobalAxis(NxVec3(1, 0, 0));
    ASSERT_NE(scene->createJoint(prismatic), nullptr);

    for (int i = 0; i < 60; ++i)
        Run(1.0f / 60, 2);
    EXPECT_NEAR(held->getGlobalPosition().y, 5, 0.05f);
    EXPECT_NEAR(slider->getGlobalPosition().y, 5, 0.05f);
    EXPECT_NEAR(slider->getGlobalPosition().z, 0, 0.05f);
    EXPECT_GT(slider->getGlobalPosition().x, 10.5f);

    NxD6JointDesc saved;
    joint->isD6Joint()->saveToDesc(saved);
    EXPECT_EQ(saved.yMotion, NX_D6JOINT_MOTION_LOCKED);
    NxActor *a0 = nullptr, *a1 = nullptr;
    joint->getActors(&a0, &a1);
    EXPECT_EQ(a0, held);
    // actor[1] was never set, so the joint ties held to the world and the second actor reads back
    // null.
    EXPECT_EQ(a1, nullptr);
    EXPECT_TRUE(joint->addLimitPlane(NxVec3(0, 2, 0), NxVec3(0, 1, 0)));
    joint->resetLimitPlaneIterator();
    NxVec3 n;
    float d = 0;
    EXPECT_TRUE(joint->hasMoreLimitPlanes());
    joint->getNextLimitPlane(n, d);
    EXPECT_EQ(n, NxVec3(0, 1, 0));
    EXPECT_EQ(d, -1.0f) << "n.x + d = 0 through (0, 1, 0)";
    // Releasing an actor leaves its joints without it.
    scene->releaseActor(*held);
    joint->getActors(&a0, &a1);
    EXPECT_EQ(a0, nullptr);
    Run(1.0f / 60, 2);
}

// Bodies dropped onto the ground, or set on a slope, come to rest where
// they lie: at their height, without drifting, turning or creeping.
namespace
{
// The angle in degrees between two orientations.
float AngleBetween(const NxMat33& a, const NxMat33& b)
{
    // r is the relative rotation; its trace is 1 + 2 cos θ, so c is cos θ. The clamp keeps
    // rounding from pushing acos outside [-1, 1]. Two equal orientations give a trace of 3, c = 1
    // and 0 degrees.
    const NxMat33 r = a * b.transposed();
    const float c = std::clamp((r.m[0][0] + r.m[1][1] + r.m[2][2] - 1.0f) * 0.5f, -1.0f, 1.0f);
    return std::acos(c) * 180.0f / 3.14159265f;
}

NxMat33 RotZ(float degrees)
{
    NxMat33 m;
    // rotZ takes radians, so the degrees are converted first.
    m.rotZ(degrees * 3.14159265f / 180.0f);
    return m;
}

struct RestCase
{
    const char* name;
    NxShapeType type;
    NxVec3 size;      // box half extents; radius and height in x and y
    float tilt;       // about Z, degrees, as dropped
    float slope;      // of the ground, about Z, degrees (0: the plane)
    float restHeight; // of the centre above the ground, along its normal
    float drop;       // of its lowest point above the ground
    float drift;      // allowed travel along the ground
};
} // namespace

TEST_F(PhysxTest, BodiesComeToRestFlatOnEdgesAndOnSlopes)
{
    // Friction of 0.8 is above tan 20° ≈ 0.36, enough to hold bodies on the 20-degree slope.
    scene->getMaterialFromIndex(0)->setDynamicFriction(0.8f);
    scene->getMaterialFromIndex(0)->setStaticFriction(0.8f);
    const RestCase cases[] = {
        {"unit box flat", NX_SHAPE_BOX, {0.5f, 0.5f, 0.5f}, 0, 0, 0.5f, 0.3f, 0.02f},
        {"slab flat", NX_SHAPE_BOX, {2, 0.25f, 1}, 0, 0, 0.25f, 0.3f, 0.02f},
        {"small box flat", NX_SHAPE_BOX, {0.1f, 0.1f, 0.1f}, 0, 0, 0.1f, 0.3f, 0.02f},
        {"big box flat", NX_SHAPE_BOX, {3, 3, 3}, 0, 0, 3, 0.3f, 0.05f},
        {"box on an edge", NX_SHAPE_BOX, {0.5f, 0.5f, 0.5f}, 30, 0, 0.5f, 0.3f, 0.6f},
        {"sphere", NX_SHAPE_SPHERE, {0.5f, 0, 0}, 0, 0, 0.5f, 0.3f, 0.02f},
        {"capsule on its side", NX_SHAPE_CAPSULE, {0.3f, 1, 0}, 90, 0, 0.3f, 0.3f, 0.02f},
        {"box on a slope", NX_SHAPE_BOX, {0.5f, 0.5f, 0.5f}, 20, 20, 0.5f, 0.02f, 0.05f},
        {"capsule down a slope", NX_SHAPE_CAPSULE, {0.3f, 1, 0}, 110, 20, 0.3f, 0.02f, 0.05f},
    };
    // Under the test's gravity and the game's (three times the usual).
    std::vector<std::pair<float, RestCase>> runs;
    // This makes 18 runs: the nine cases under each of the two gravities.
    for (float g : {10.0f, 58.8f})
        for (const RestCase& c : cases)
            runs.push_back({g, c});
    for (const auto& [g, c] : runs)
    {
        scene->setGravity(NxVec3(0, -g, 0));
        // The ground: a plane, or the top face of a tilted static slab.
        NxActor* ground = nullptr;
        const NxMat33 groundTurn = RotZ(c.slope);
        // up is the ground's normal. The slab's centre goes its half thickness of 1 below the
        // origin along up, so its top face passes through the origin.
        const NxVec3 up = groundTurn * NxVec3(0, 1, 0);
        if (c.slope == 0)
            ground = Ground();
        else
        {
            NxBoxShapeDesc slab;
            slab.dimensions = NxVec3(20, 1, 20);
            NxActorDesc desc;
            desc.globalPose = NxMat34(groundTurn, up * -1.0f);
            desc.shapes.push_back(&slab);
            ground = scene->createActor(desc);
        }
        ASSERT_NE(ground, nullptr) << c.name;

        NxBoxShapeDesc box;
        NxSphereShapeDesc sphere;
        NxCapsuleShapeDesc capsule;
        NxShapeDesc* shape = &box;
        const NxMat33 turn = RotZ(c.tilt);
        // How far the body reaches below its centre along the ground's normal.
        const NxVec3 down = turn.transposed() * (up * -1.0f);
        float reach = 0;
        if (c.type == NX_SHAPE_BOX)
        {
            box.dimensions = c.size;
            // The box's reach is each half extent weighted by |down| on its axis. The unit box
            // tilted 30° on flat ground has |down.x| = 0.5 and |down.y| ≈ 0.866, so reach ≈ 0.25 +
            // 0.433 = 0.683.
            reach = std::fabs(down.x) * c.size.x + std::fabs(down.y) * c.size.y +
                    std::fabs(down.z) * c.size.z;
        }
        else if (c.type == NX_SHAPE_SPHERE)
        {
            sphere.radius = c.size.x;
            shape = &sphere;
            reach = c.size.x;
        }
        else
        {
            capsule.radius = c.size.x;
            capsule.height = c.size.y;
            shape = &capsule;
            // The capsule's axis is its local y, so reach is the radius plus half the height
            // scaled by |down.y|. Lying on its side (tilt 90), down.y is 0 and reach is 0.3. Tilt
            // 110 on a 20° slope puts the axis 90° from the slope's normal, so the capsule lies
            // along the slope.
            reach = c.size.x + 0.5f * c.size.y * std::fabs(down.y);
        }
        NxBodyDesc body;
        body.mass = 2;
        NxActorDesc desc;
        desc.body = &body;
        desc.shapes.push_back(shape);
        // The centre starts on the normal line through the origin, reach + drop above the ground,
        // so its lowest point starts drop above it.
        desc.globalPose = NxMat34(turn, up * (reach + c.drop));
        NxActor* actor = scene->createActor(desc);
        ASSERT_NE(actor, nullptr) << c.name;

        // The body gets three seconds to settle at 60 sub-steps of 1/60 per Run, then a snapshot
        // is taken. Over four more seconds it must neither move more than 0.01 nor turn more than
        // a degree.
        for (int second = 0; second < 3; ++second)
            Run(1.0f / 60, 60);
        const NxVec3 landed = actor->getGlobalPosition();
        const NxMat33 landedTurn = actor->getGlobalOrientation();
        for (int second = 0; second < 4; ++second)
            Run(1.0f / 60, 60);
        const NxVec3 at = actor->getGlobalPosition();
        // The height along the normal may be off by 3% of the rest height plus 0.01: 0.025 for the
        // unit box, 0.1 for the big box.
        EXPECT_NEAR(at.dot(up), c.restHeight, 0.03f * c.restHeight + 0.01f) << c.name << " " << g;
        // Removing the normal part leaves the travel along the ground from the drop point. The box
        // on an edge may travel up to 0.6 because it tips from its edge onto a face.
        const NxVec3 along = at - up * at.dot(up);
        EXPECT_LT(along.magnitude(), c.drift) << c.name << " " << g << ": drifted";
        EXPECT_LT((at - landed).magnitude(), 0.01f) << c.name << " " << g << ": creeps once landed";
        EXPECT_LT(AngleBetween(actor->getGlobalOrientation(), landedTurn), 1.0f)
            << c.name << " " << g << ": turns once landed";
        // At rest a box lies on a face (one axis along the ground's normal)
        // and a capsule on its side (its axis across the normal).
        const NxMat33 m = actor->getGlobalOrientation();
        float tilt = 0;
        // For a box, the axis closest to the normal gives the tilt: |column·up| is 1, and the tilt
        // 0°, when it lies on a face. For a capsule, asin of |axis·up| is the axis's angle out of
        // the ground's plane, 0 when it lies on its side. Spheres keep a tilt of 0.
        if (c.type == NX_SHAPE_BOX)
        {
            float best = 0;
            for (int axis = 0; axis < 3; ++axis)
                best = std::max(best, std::fabs(m.getColumn(axis).dot(up)));
            tilt = std::acos(std::min(best, 1.0f)) * 180.0f / 3.14159265f;
        }
        else if (c.type == NX_SHAPE_CAPSULE)
            tilt =
                std::asin(std::min(std::fabs(m.getColumn(1).dot(up)), 1.0f)) * 180.0f / 3.14159265f;
        EXPECT_LT(tilt, 2.0f) << c.name << " " << g << ": tilted";
        EXPECT_LT(actor->getLinearVelocity().magnitude(), 0.05f) << c.name << " " << g;
        EXPECT_LT(actor->getAngularVelocity().magnitude(), 0.05f) << c.name << " " << g;
        scene->releaseActor(*actor);
        scene->releaseActor(*ground);
    }
}

// Level collision is triangle meshes: bodies rest on them at the game's
// gravity as on a plane, also across and beside the inner edge of two
// coplanar triangles (contacts with that edge would kick them sideways).
TEST_F(PhysxTest, BodiesRestOnTriangleMeshesAtGameGravity)
{
    scene->setGravity(NxVec3(0, -58.8f, 0));
    scene->getMaterialFromIndex(0)->setDynamicFriction(0.8f);
    scene->getMaterialFromIndex(0)->setStaticFriction(0.8f);
    // Two triangles sharing the diagonal from (20, 0, -20) to (-20, 0, 20) form a 40 by 40 floor
    // at y = 0.
    NxTriangleMesh* mesh =
        CookTriangles({{-20, 0, -20}, {20, 0, -20}, {-20, 0, 20}, {20, 0, 20}}, {0, 2, 1, 1, 2, 3});
    ASSERT_NE(mesh, nullptr);
    NxTriangleMeshShapeDesc floor;
    floor.meshData = mesh;
    NxActorDesc floorDesc;
    floorDesc.shapes.push_back(&floor);
    NxActor* ground = scene->createActor(floorDesc);
    ASSERT_NE(ground, nullptr);
    // rest is the centre height on the floor, equal to the radius: 0.3 for the capsule, 0.5 for
    // the sphere. The sphere at x = 2.3, z = -2 is 0.3/√2 ≈ 0.21 from the edge line, inside its
    // radius, so it still reaches across the edge.
    struct Case
    {
        const char* name;
        NxShapeType type;
        NxVec3 at; // the diagonal x = -z is the inner edge
        float rest;
    } cases[] = {
        {"capsule lying across the edge", NX_SHAPE_CAPSULE, {0, 0.3f, 0}, 0.3f},
        {"capsule lying beside the edge", NX_SHAPE_CAPSULE, {3, 0.3f, -2}, 0.3f},
        {"sphere landing on the edge", NX_SHAPE_SPHERE, {2, 1.5f, -2}, 0.5f},
        {"sphere landing near the edge", NX_SHAPE_SPHERE, {2.3f, 1.5f, -2}, 0.5f},
    };
    for (const Case& c : cases)
    {
        NxSphereShapeDesc sphere;
        sphere.radius = 0.5f;
        NxCapsuleShapeDesc capsule;
        capsule.radius = 0.3f;
        capsule.height = 1.0f;
        NxBodyDesc body;
        body.mass = 2;
        NxActorDesc desc;
        desc.body = &body;
        desc.shapes.push_back(c.type == NX_SHAPE_SPHERE ? static_cast<NxShapeDesc*>(&sphere)
                                                        : static_cast<NxShapeDesc*>(&capsule));
        // Capsules lie along x (turned about z), across the diagonal.
        desc.globalPose = NxMat34(c.type == NX_SHAPE_CAPSULE ? RotZ(90) : NxMat33(), c.at);
        NxActor* actor = scene->createActor(desc);
        ASSERT_NE(actor, nullptr) << c.name;
        for (int second = 0; second < 5; ++second)
            Run(1.0f / 60, 60);
        const NxVec3 at = actor->getGlobalPosition();
        EXPECT_NEAR(at.y, c.rest, 0.02f) << c.name;
        // Only horizontal travel from the drop point is checked; the fall itself is expected.
        EXPECT_LT(NxVec3(at.x - c.at.x, 0, at.z - c.at.z).magnitude(), 0.05f)
            << c.name << ": moved";
        EXPECT_LT(actor->getLinearVelocity().magnitude(), 0.05f) << c.name;
        EXPECT_LT(actor->getAngularVelocity().magnitude(), 0.05f) << c.name;
        scene->releaseActor(*actor);
    }
    scene->releaseActor(*ground);
    // The mesh is released only after the actor that uses it.
    sdk->releaseTriangleMesh(*mesh);
}

// Damping slows a body smoothly whatever its value: each step keeps
// 1 / (1 + d h) of the velocity, so a damping above 1 still leaves motion.
TEST_F(PhysxTest, DampingSlowsSmoothlyForAnyValue)
{
    for (float d : {0.0f, 0.5f, 1.0f, 6.5f})
    {
        NxSphereShapeDesc sphere;
        NxBodyDesc body;
        body.mass = 1;
        body.flags = NX_BF_DISABLE_GRAVITY;
        // Zero sleep thresholds keep the slowing body from being put to sleep while its velocity
        // is still being checked.
        body.sleepLinearVelocity = 0;
        body.sleepAngularVelocity = 0;
        body.linearVelocity = NxVec3(10, 0, 0);
        body.angularVelocity = NxVec3(0, 0, 10);
        body.linearDamping = d;
        body.angularDamping = d;
        NxActorDesc desc;
        desc.body = &body;
        desc.shapes.push_back(&sphere);
        NxActor* actor = scene->createActor(desc);
        ASSERT_NE(actor, nullptr);
        Run(1.0f / 60, 60);
        // Each of the 60 sub-steps keeps 1/(1 + d/60) of the velocity. For d = 6.5 that is about
        // 0.9023 per step and about 0.00209 after 60, so about 0.0209 is left of 10; d = 0 leaves
        // all 10.
        const float expected = 10.0f * std::pow(1.0f / (1.0f + d / 60.0f), 60.0f);
        EXPECT_NEAR(actor->getLinearVelocity().x, expected, 0.005f * expected + 1e-4f) << d;
        EXPECT_NEAR(actor->getAngularVelocity().z, expected, 0.005f * expected + 1e-4f) << d;
        EXPECT_GT(actor->getAngularVelocity().z, 0.0f) << d;
        // Set later, the same law.
        actor->setLinearDamping(2 * d);
        actor->setLinearVelocity(NxVec3(10, 0, 0));
        Run(1.0f / 60, 30);
        const float later = 10.0f * std::pow(1.0f / (1.0f + 2 * d / 60.0f), 30.0f);
        EXPECT_NEAR(actor->getLinearVelocity().x, later, 0.005f * later + 1e-4f) << d;
        scene->releaseActor(*actor);
    }
}

// ------------------------------------------------------------ controllers

namespace
{
// Records the shape and world normal of every shape hit and returns NX_ACTION_NONE;
// controller-to-controller hits are ignored.
struct Hits : NxUserControllerHitReport
{
    NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override
    {
        shapes.push_back(hit.shape);
        normals.push_back(hit.worldNormal);
        return NX_ACTION_NONE;
    }
    NxControllerAction onControllerHit(const NxControllersHit&) override { return NX_ACTION_NONE; }
    std::vector<NxShape*> shapes;
    std::vector<NxVec3> normals;
};
} // namespace

class ControllerTest : public PhysxTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the ground box is made in its scene, with its top at y =
        // 0.
        PhysxTest::SetUp();
        manager = NxCreateControllerManager(nullptr);
        ground = StaticBox(NxVec3(0, -1, 0), NxVec3(50, 1, 50));
    }
    void TearDown() override
    {
        // The manager is released before the base TearDown.
        NxReleaseControllerManager(manager);
        PhysxTest::TearDown();
    }
    NxController* Make(float x)
    {
        // A radius of 1 and a height of 4 put the capsule's bottom 3 below its centre, so it rests
        // at 3 + 0.25 skin = 3.25 on ground at y = 0. The step offset of 2.275 decides which step
        // the climbing test can take.
        NxCapsuleControllerDesc desc;
        desc.radius = 1;
        desc.height = 4;
        desc.skinWidth = 0.25f;
        desc.stepOffset = 2.275f;
        desc.slopeLimit = 0;
        desc.climbingMode = CLIMB_CONSTRAINED;
        desc.callback = &hits;
        desc.position.set(x, 3.3, 0); // the bottom 0.05 above the skin
        return manager->createController(scene, desc);
    }
    // Walks +X in steps of 0.2, with a little fall each move.
    void Walk(NxController* c, int moves, NxU32 groups = 0xffffffff)
    {
        for (int i = 0; i < moves; ++i)
        {
            NxU32 flags = 0;
            // Each move asks for 0.2 along x and 0.5 down, keeping the controller pressed onto
            // whatever is below it. flags is refilled on every call and not read.
            c->move(NxVec3(0.2f, -0.5f, 0), groups, 0.01f, flags);
        }
    }

    NxControllerManager* manager = nullptr;
    NxActor* ground = nullptr;
    Hits hits;
};

TEST_F(ControllerTest, StandsOnTheGroundAndStopsAtAWall)
{
    NxController* c = Make(0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->getActor(), nullptr);
    // The controller is backed by a kinematic actor.
    EXPECT_TRUE(c->getActor()->readBodyFlag(NX_BF_KINEMATIC));
    NxActor* wall = StaticBox(NxVec3(10, 5, 0), NxVec3(1, 5, 5));
    // Sixty moves ask for 12 units along x, more than is needed to reach the wall.
    Walk(c, 60);
    // Centre stops radius + skin before the wall face at x = 9.
    EXPECT_NEAR(c->getPosition().x, 9 - 1.25, 0.02);
    EXPECT_NEAR(c->getPosition().y, 1 + 2 + 0.25, 0.02) << "skin above the ground";
    bool wallSeen = false;
    for (NxShape* s : hits.shapes)
        wallSeen = wallSeen || &s->getActor() == wall;
    EXPECT_TRUE(wallSeen);
    NxU32 flags = 0;
    c->move(NxVec3(0.2f, -0.5f, 0), 0xffffffff, 0.01f, flags);
    // Pressed against the wall while standing on the ground, one more move reports a side
    // collision and a down collision, and nothing else.
    EXPECT_EQ(flags, NxU32(NXCC_COLLISION_SIDES | NXCC_COLLISION_DOWN));
    // Filtered out by its group, the wall lets the controller through.
    wall->getShapes()[0]->setGroup(7);
    // The mask ~(1 << 7) leaves out group 7, so the wall is skipped.
    Walk(c, 20, ~(1u << 7));
    EXPECT_GT(c->getPosition().x, 9.0);
}

TEST_F(ControllerTest, ClimbsAStepBelowTheOffsetButNotAbove)
{
    NxController* low = Make(0);
    // Its top at 2.0 is below the 2.275 step offset, so the controller can climb it.
    StaticBox(NxVec3(10, 1, 0), NxVec3(5, 1, 3)); // top at 2.0
    Walk(low, 60);
    EXPECT_GT(low->getPosition().x, 9.0);
    // The expected height is the step top of 2 plus the standing height of 3.25.
    EXPECT_NEAR(low->getPosition().y, 2 + 3.25, 0.05) << "on top of the step";

    NxController* high = Make(0);
    // At z = 20 it is clear of the first step, whose half depth in z is 3.
    high->setPosition(NxExtendedVec3(0, 3.3, 20));
    StaticBox(NxVec3(10, 1.5f, 20), NxVec3(5, 1.5f, 3)); // top at 3.0
    Walk(high, 60);
    // Its top at 3.0 is above the step offset, so the controller stops at the face x = 5, less
    // radius and skin of 1.25: 3.75.
    EXPECT_NEAR(high->getPosition().x, 5 - 1.25, 0.05);
    EXPECT_NEAR(high->getPosition().y, 3.25, 0.05);
}
