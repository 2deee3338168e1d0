// The physics scene's step protocol and props in a real stand-in scene.
#include "engine/core/system/NiFile.h"
#include "physics/bridge/NiPhysXMesh.h"
#include "physics/bridge/NiPhysXProp.h"
#include "physics/bridge/NiPhysXScene.h"
#include "tests/physics/bridge/BridgeTestUtil.h"

#include <cmath>
#include <limits>
#include <string>

using namespace bridgetest;

namespace
{
// A scene over a recording wrapper of the stand-in's scene.
class SceneTest : public BridgeTest
{
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        recording = physx::test::MakeRecordingScene(*scene, calls);
        physXScene = new NiPhysXScene;
        physXScene->SetPhysXScene(&physx::test::AsScene(*recording));
    }
    void TearDown() override
    {
        physXScene->SetPhysXScene(nullptr);
        physXScene = nullptr;
        physx::test::DestroyRecordingScene(recording);
        BridgeTest::TearDown();
    }
    std::string Last(const char* prefix)
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind(prefix, 0) == 0)
                return *it;
        return "";
    }
    size_t Count(const char* prefix)
    {
        size_t n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    std::vector<std::string> calls;
    physx::test::RecordingScene* recording = nullptr;
    NiPhysXScenePtr physXScene;
};

NiPointer<NiPhysXActorDesc> BoxActor(const char* name, float y, bool dynamic)
{
    NiPointer<NiPhysXActorDesc> actor = new NiPhysXActorDesc;
    actor->SetName(name);
    NxMat34 pose;
    pose.t = NxVec3(0, y, 0);
    actor->SetPose(0, pose);
    NiPointer<NiPhysXShapeDesc> box = new NiPhysXShapeDesc;
    NxBoxShapeDesc bd;
    bd.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    box->FromBoxDesc(bd);
    actor->AddShape(box);
    if (dynamic)
    {
        NiPointer<NiPhysXBodyDesc> body = new NiPhysXBodyDesc;
        NxBodyDesc b;
        b.mass = 1;
        body->FromBodyDesc(b, NxMat33());
        actor->SetBodyDesc(body);
    }
    return actor;
}

NiPointer<NiPhysXShapeDesc> MeshShape(uint32_t type, NiPhysXMeshDesc* mesh)
{
    NiPointer<NiPhysXShapeDesc> shape = new NiPhysXShapeDesc;
    shape->SetType(type);
    shape->SetMeshDesc(mesh);
    return shape;
}
} // namespace

TEST_F(SceneTest, FixedStepNumbers)
{
    // Step 1/60, one sub-step, target 1/30: two sub-steps.
    ASSERT_TRUE(physXScene->Simulate(1.0 / 30));
    EXPECT_EQ(Last("setTiming"), "setTiming 0.0166667 2 0");
    EXPECT_NEAR(physXScene->GetNextFetchTime(), 2.0 / 60, 1e-7);
    // A second start while in flight changes nothing.
    const size_t before = calls.size();
    EXPECT_TRUE(physXScene->Simulate(5.0));
    EXPECT_EQ(calls.size(), before);
    ASSERT_TRUE(physXScene->FetchResults(1.0 / 30, false));
    EXPECT_EQ(physx::test::LastSubSteps(*scene), 2u);
    EXPECT_NEAR(physXScene->GetPrevFetchTime(), 2.0 / 60, 1e-7);
    EXPECT_TRUE(physXScene->FetchResults(1.0, false)) << "nothing in flight";

    // One second ahead: 60 steps, capped at 8 sub-steps; the target still
    // moves 60 steps.
    const double from = physXScene->GetPrevFetchTime();
    ASSERT_TRUE(physXScene->Simulate(from + 1.0));
    EXPECT_EQ(Last("setTiming"), "setTiming 0.0166667 8 0");
    EXPECT_NEAR(physXScene->GetNextFetchTime(), from + 60.0 / 60, 1e-6);
    ASSERT_TRUE(physXScene->FetchResults(from + 1.0, true));
    EXPECT_EQ(physx::test::LastSubSteps(*scene), 8u);

    // The same target again: refused, unless forced (then zero sub-steps).
    const double now = physXScene->GetPrevFetchTime();
    EXPECT_FALSE(physXScene->Simulate(now));
    ASSERT_TRUE(physXScene->Simulate(now, true));
    EXPECT_EQ(Last("setTiming"), "setTiming 0.0166667 0 0");
    ASSERT_TRUE(physXScene->FetchResults(now, true));
    EXPECT_EQ(physx::test::LastSubSteps(*scene), 0u);
    // A forced earlier target: elapsed 0, fetch times unchanged.
    const size_t timings = Count("setTiming");
    ASSERT_TRUE(physXScene->Simulate(now - 5, true));
    EXPECT_EQ(Count("setTiming"), timings);
    EXPECT_EQ(Last("simulate"), "simulate 0");
    ASSERT_TRUE(physXScene->FetchResults(now, true));
    EXPECT_EQ(physXScene->GetPrevFetchTime(), now);
    // Not a number: refused, even forced.
    EXPECT_FALSE(physXScene->Simulate(std::numeric_limits<double>::quiet_NaN(), true));
}

TEST_F(SceneTest, AClockOfManyHoursStillStepsTwoSubSteps)
{
    const double start = 40.0 * 24 * 3600; // forty days
    physXScene->SetFetchTimes(start, start);
    for (int frame = 1; frame <= 30; ++frame)
    {
        ASSERT_TRUE(physXScene->Simulate(start + frame / 30.0));
        EXPECT_EQ(Last("setTiming"), "setTiming 0.0166667 2 0") << frame;
        ASSERT_TRUE(physXScene->FetchResults(start + frame / 30.0, true));
    }
}

// The step target is compared with the fetch times in double precision: a
// float clock cannot be handed over by accident.
template <class T>
concept StepsOn = requires(NiPhysXScene& s, T t)
{
    s.Simulate(t);
    s.FetchResults(t, true);
};
static_assert(StepsOn<double>);
static_assert(!StepsOn<float>, "a float clock loses whole sub-steps after minutes");

// At a steady frame rate every frame runs the same number of sub-steps, for
// as long as the game runs: the time step is half the frame step (as the game
// sets it) and the clock a double that advances by one frame step a frame.
TEST_F(SceneTest, ASteadyFrameRateKeepsItsSubStepCount)
{
    for (int fps : {30, 60})
    {
        const float frameStep = 1.0f / float(fps);
        for (int frames : {900, 100000})
        {
            physXScene->m_fTimestep = 0.5f * frameStep;
            physXScene->SetFetchTimes(0.0, 0.0);
            double clock = 0.0;
            int wrong = 0;
            for (int frame = 1; frame <= frames; ++frame)
            {
                clock += double(frameStep);
                ASSERT_TRUE(physXScene->Simulate(clock)) << fps << " fps, frame " << frame;
                ASSERT_TRUE(physXScene->FetchResults(clock, true));
                wrong += physx::test::LastSubSteps(*scene) != 2u;
                calls.clear();
            }
            EXPECT_EQ(wrong, 0) << fps << " fps, " << frames << " frames";
            EXPECT_NEAR(physXScene->GetPrevFetchTime(), clock, 1e-9);
        }
    }
}

TEST_F(SceneTest, PropsCreateShareAndRollBack)
{
    NiPointer<NiPhysXMeshDesc> convex = new NiPhysXMeshDesc;
    convex->SetName("rock");
    const std::vector<char> cube = CookedCube();
    convex->SetData(cube.data(), uint32_t(cube.size()));
    NiPointer<NiPhysXMeshDesc> ground = new NiPhysXMeshDesc;
    ground->SetName("ground");
    ground->SetFlags(0);
    const std::vector<char> quad = CookedQuad();
    ground->SetData(quad.data(), uint32_t(quad.size()));

    NiPointer<NiPhysXPropDesc> desc = new NiPhysXPropDesc;
    NiPointer<NiPhysXActorDesc> level = new NiPhysXActorDesc;
    level->AddShape(MeshShape(NX_SHAPE_MESH, ground));
    level->AddShape(MeshShape(NX_SHAPE_CONVEX, convex));
    desc->AddActor(level);
    NiPointer<NiPhysXActorDesc> box = BoxActor("box", 5, true);
    desc->AddActor(box);
    NiPointer<NiPhysXD6JointDesc> joint = new NiPhysXD6JointDesc;
    joint->SetActor(0, box);
    joint->AddLimitPlane(NxVec3(0, 1, 0), -2);
    desc->AddJoint(joint);
    NxMaterialDesc m;
    m.restitution = 0.5f;
    desc->SetMaterialAt(3, m);
    desc->SetMaterialAt(7, m);
    NiPointer<NiPhysXProp> prop = new NiPhysXProp;
    prop->SetSnapshot(desc);

    const uint32_t convexBefore = NiPhysXConvexMesh::GetCreatedCount();
    ASSERT_EQ(physXScene->AddProp(prop), 0);
    EXPECT_EQ(Count("createMaterial"), 7u) << "indices 3 and 7 make 7 materials";
    EXPECT_EQ(Count("getMaterialFromIndex 3"), 1u);
    EXPECT_EQ(Count("getMaterialFromIndex 7"), 1u);
    EXPECT_FLOAT_EQ(scene->getMaterialFromIndex(7)->getRestitution(), 0.5f);
    ASSERT_NE(level->GetActor(), nullptr);
    EXPECT_EQ(level->GetActor()->getNbShapes(), 2u);
    EXPECT_EQ(static_cast<NiPhysXShapeDesc*>(level->GetShapeAt(1))->GetShape(),
              level->GetActor()->getShapes()[1]);
    ASSERT_NE(joint->GetD6Joint(), nullptr);
    NxVec3 n;
    float d = 0;
    joint->GetJoint()->resetLimitPlaneIterator();
    joint->GetJoint()->getNextLimitPlane(n, d);
    EXPECT_EQ(n, NxVec3(0, 1, 0));
    EXPECT_FLOAT_EQ(d, -2) << "a plane through (0, 2, 0): n.x + d = 0";
    EXPECT_EQ(prop->GetScene(), physXScene.data());

    // The box hangs on its locked joint; a second step keeps it in place.
    ASSERT_TRUE(physXScene->Simulate(1.0 / 30));
    ASSERT_TRUE(physXScene->FetchResults(1.0 / 30, true));
    EXPECT_NEAR(box->GetActor()->getGlobalPosition().y, 5, 0.01);

    // A second prop naming the same meshes creates none.
    NiPointer<NiPhysXProp> second = static_cast<NiPhysXProp*>(prop->Clone());
    ASSERT_GE(physXScene->AddProp(second), 0);
    EXPECT_EQ(NiPhysXConvexMesh::GetCreatedCount(), convexBefore + 1);
    EXPECT_EQ(Count("createMaterial"), 14u) << "materials are made on every creation";

    // States: add, change, restore.
    EXPECT_EQ(desc->AddState(scene, NxMat34()), 1u);
    NxActor* body = box->GetActor();
    body->setGlobalPosition(NxVec3(3, 3, 3));
    desc->RestoreState(scene, 0, NxMat34(), false);
    EXPECT_EQ(body->getGlobalPosition(), NxVec3(0, 5, 0));

    // A failing actor rolls the whole prop back.
    NiPointer<NiPhysXPropDesc> failing = static_cast<NiPhysXPropDesc*>(desc->Clone());
    NiPointer<NiPhysXProp> third = new NiPhysXProp;
    third->SetSnapshot(failing);
    const NxU32 actorsBefore = scene->getNbActors();
    NiPointer<NiPhysXActorDesc> broken = BoxActor("broken", 0, true);
    broken->GetBodyDesc()->GetBodyDesc().mass = -1; // refused by the SDK
    failing->AddActor(broken);
    EXPECT_EQ(physXScene->AddProp(third), -1);
    EXPECT_EQ(scene->getNbActors(), actorsBefore);
    EXPECT_EQ(physXScene->GetPropCount(), 2u);

    // A joint descriptor that is not a six-degree-of-freedom one fails too.
    NiPointer<NiPhysXPropDesc> plainJoint = new NiPhysXPropDesc;
    plainJoint->AddActor(BoxActor("lone", 9, true));
    plainJoint->AddJoint(new NiPhysXJointDesc);
    NiPointer<NiPhysXProp> fourth = new NiPhysXProp;
    fourth->SetSnapshot(plainJoint);
    EXPECT_EQ(physXScene->AddProp(fourth), -1);
    EXPECT_EQ(scene->getNbActors(), actorsBefore);

    // Removing the first prop moves the last into its place.
    physXScene->RemovePropAt(0);
    EXPECT_EQ(physXScene->GetPropAt(0), second.data());
    EXPECT_EQ(level->GetActor(), nullptr);
    physXScene->ReleaseScene();
    EXPECT_EQ(physXScene->GetPhysXScene(), nullptr);
    scene = nullptr; // released by the bridge scene
}

TEST_F(SceneTest, MeshDescriptorsRefuseWhatTheyCannotName)
{
    NiPointer<NiPhysXMeshDesc> nameless = new NiPhysXMeshDesc;
    const std::vector<char> cube = CookedCube();
    nameless->SetData(cube.data(), uint32_t(cube.size()));
    NxConvexShapeDesc d;
    nameless->ToConvexDesc(d, true, true);
    EXPECT_EQ(d.meshData, nullptr);
    EXPECT_NE(std::string(NiPhysXMeshDesc::GetLastMessage()).find("without a name"),
              std::string::npos);
    NiPointer<NiPhysXMeshDesc> longName = new NiPhysXMeshDesc;
    longName->SetName(std::string(300, 'a').c_str());
    longName->ToConvexDesc(d, true, true);
    EXPECT_EQ(d.meshData, nullptr);

    // Cooked for another platform only: refused with the check on.
    NiPointer<NiPhysXMeshDesc> foreign = new NiPhysXMeshDesc;
    foreign->SetName("foreign");
    foreign->SetData(cube.data(), uint32_t(cube.size()));
    foreign->SetFlags(NiPhysXMeshDesc::FLAG_CONVEX | NiPhysXMeshDesc::FLAG_OTHER_PLATFORM_A);
    foreign->ToConvexDesc(d, false, true);
    EXPECT_EQ(d.meshData, nullptr);
    EXPECT_STREQ(NiPhysXMeshDesc::GetLastMessage(),
                 "NiPhysXMeshDesc::ToConvexDesc: PhysX Convex mesh foreign was cooked for a "
                 "different platform\n");
    foreign->ToConvexDesc(d, false, false);
    EXPECT_NE(d.meshData, nullptr) << "the check off: used as it is";
    EXPECT_EQ(foreign->GetDataSize(), 0u) << "not kept";
    // Bad bytes make no mesh and register nothing.
    NiPointer<NiPhysXMeshDesc> bad = new NiPhysXMeshDesc;
    bad->SetName("bad");
    bad->SetData("junk", 4);
    bad->ToConvexDesc(d, true, true);
    EXPECT_EQ(d.meshData, nullptr);
    EXPECT_EQ(manager->GetConvexMesh("bad").data(), nullptr);
}

namespace
{
// A source that records the steps it is asked for.
class RecordingSrc : public NiPhysXRigidBodySrc
{
public:
    void UpdateToActor(double start, double end) override { steps.push_back({start, end}); }
    std::vector<std::pair<double, double>> steps;
};
} // namespace

TEST_F(SceneTest, WheelsAreLeftOutAndSourcesFollowTheirProp)
{
    // A wheel between two boxes: two box shapes, the second box gets the
    // second shape, the wheel none.
    NiPointer<NiPhysXActorDesc> actor = BoxActor("cart", 1, false);
    NiPointer<NiPhysXShapeDesc> wheel = new NiPhysXShapeDesc;
    wheel->SetType(NX_SHAPE_WHEEL);
    actor->AddShape(wheel);
    NiPointer<NiPhysXShapeDesc> second = new NiPhysXShapeDesc;
    NxBoxShapeDesc bd;
    bd.localPose.t = NxVec3(2, 0, 0);
    second->FromBoxDesc(bd);
    actor->AddShape(second);
    NiPointer<NiPhysXPropDesc> desc = new NiPhysXPropDesc;
    desc->AddActor(actor);
    NiPointer<RecordingSrc> source = new RecordingSrc;
    actor->SetSource(source);
    NiPointer<NiPhysXProp> prop = new NiPhysXProp;
    prop->SetSnapshot(desc);
    ASSERT_GE(physXScene->AddProp(prop), 0);
    ASSERT_NE(actor->GetActor(), nullptr);
    ASSERT_EQ(actor->GetActor()->getNbShapes(), 2u);
    EXPECT_EQ(wheel->GetShape(), nullptr);
    EXPECT_EQ(second->GetShape(), actor->GetActor()->getShapes()[1]);
    EXPECT_EQ(source->GetTarget(), actor->GetActor());

    // A source added to a prop in a scene joins the scene's sources, and is
    // asked for each step while the scene updates its sources.
    EXPECT_EQ(prop->AddSource(source), 0u);
    EXPECT_EQ(physXScene->GetSourcesCount(), 1u);
    physXScene->m_usFlags |= NiPhysXScene::UPDATE_SRC;
    ASSERT_TRUE(physXScene->Simulate(1.0 / 30));
    ASSERT_TRUE(physXScene->FetchResults(1.0 / 30, true));
    ASSERT_EQ(source->steps.size(), 1u);
    EXPECT_NEAR(source->steps[0].second, 1.0 / 30, 1e-7);
    physXScene->RemoveProp(prop);
    EXPECT_EQ(physXScene->GetSourcesCount(), 0u);
    EXPECT_EQ(source->GetTarget(), nullptr);
}

TEST_F(SceneTest, JointDescriptorsPlaceWorldEndsAndCaptureLiveJoints)
{
    NiPointer<NiPhysXActorDesc> actor = BoxActor("hinge", 5, true);
    NiPointer<NiPhysXPropDesc> desc = new NiPhysXPropDesc;
    desc->AddActor(actor);
    NiPointer<NiPhysXProp> prop = new NiPhysXProp;
    prop->SetSnapshot(desc);
    ASSERT_GE(physXScene->AddProp(prop), 0);

    // End 1 has no actor: its frame is given in the simulation's frame.
    NiPointer<NiPhysXD6JointDesc> joint = new NiPhysXD6JointDesc;
    joint->SetActor(0, actor);
    NxD6JointDesc fields;
    fields.localAnchor[1] = NxVec3(1, 0, 0);
    joint->FromD6JointDesc(fields);
    joint->SetActor(0, actor);
    NxMat34 pose;
    pose.M.rotY(1.5707964f);
    pose.t = NxVec3(0, 10, 0);
    NxD6JointDesc out;
    joint->ToD6JointDesc(out, pose);
    EXPECT_EQ(out.actor[0], actor->GetActor());
    EXPECT_EQ(out.actor[1], nullptr);
    EXPECT_NEAR(out.localAnchor[1].x, 0, 1e-6f);
    EXPECT_NEAR(out.localAnchor[1].y, 10, 1e-6f);
    EXPECT_NEAR(out.localAnchor[1].z, -1, 1e-6f);
    EXPECT_EQ(out.localAnchor[0], NxVec3()) << "an end with an actor is unchanged";

    // Created twice: the second joint is kept, the first forgotten (it stays
    // in the scene).
    joint->AddLimitPlane(NxVec3(0, 1, 0), -2);
    ASSERT_NE(joint->CreateJoint(scene, NxMat34()), nullptr);
    NxJoint* first = joint->GetJoint();
    ASSERT_NE(joint->CreateJoint(scene, NxMat34()), nullptr);
    EXPECT_NE(joint->GetJoint(), first);
    EXPECT_EQ(scene->getNbJoints(), 2u);
    joint->RemoveJoint(scene);
    EXPECT_EQ(scene->getNbJoints(), 1u);

    // Capturing a live joint: its planes replace the stored ones, and an
    // actor the map does not know keeps the end's descriptor.
    NiPointer<NiPhysXD6JointDesc> captured = new NiPhysXD6JointDesc;
    NiPointer<NiPhysXActorDesc> previous = new NiPhysXActorDesc;
    captured->SetActor(0, previous);
    captured->AddLimitPlane(NxVec3(1, 0, 0), 7);
    NiTPointerMap<NxActor*, NiPhysXActorDesc*> known;
    NxD6Joint* live = first->isD6Joint();
    ASSERT_NE(live, nullptr);
    captured->FromD6Joint(live, known, NxMat34());
    EXPECT_EQ(captured->GetActor(0), previous.data());
    EXPECT_EQ(captured->GetLimitPlaneCount(), 1u);
    EXPECT_EQ(captured->GetLimitPlaneNormal(0), NxVec3(0, 1, 0));
    EXPECT_EQ(captured->GetLimitPlaneD(0), -2.0f) << "the constant it was given back";
    known.SetAt(actor->GetActor(), actor);
    captured->FromD6Joint(live, known, NxMat34());
    EXPECT_EQ(captured->GetActor(0), actor.data());
    EXPECT_EQ(captured->GetLimitPlaneCount(), 1u) << "read again: replaced, not appended";
    scene->releaseJoint(*first);
}

namespace
{
std::string s_kOpened;
NiFile* RecordOpen(const char* name, NiFile::OpenMode, uint32_t)
{
    s_kOpened = name;
    return nullptr;
}
} // namespace

TEST_F(SceneTest, MeshFilesAreOpenedWithStandardSeparators)
{
    NiFile::SetFileCreateFunc(&RecordOpen);
    NiPointer<NiPhysXMeshDesc> named = new NiPhysXMeshDesc;
    named->SetName("PhysX/Meshes//rock.mesh");
    NxConvexShapeDesc d;
    named->ToConvexDesc(d, true, true);
    NiFile::SetFileCreateFunc(nullptr);
    EXPECT_EQ(s_kOpened, "PhysX\\Meshes\\rock.mesh");
    EXPECT_EQ(d.meshData, nullptr) << "no file: no mesh";
    EXPECT_EQ(manager->GetConvexMesh("PhysX/Meshes//rock.mesh").data(), nullptr);
}
