// Scene-file forms of the descriptors: save, load, equality, cloning, and
// the older file forms.
#include "physics/bridge/NiPhysXActorDesc.h"
#include "physics/bridge/NiPhysXJointDesc.h"
#include "physics/bridge/NiPhysXMaterialDesc.h"
#include "physics/bridge/NiPhysXMeshDesc.h"
#include "physics/bridge/NiPhysXProp.h"
#include "physics/bridge/NiPhysXScene.h"
#include "physics/bridge/NiPhysXSceneDesc.h"
#include "physics/bridge/NiPhysXShapeDesc.h"
#include "tests/engine/core/NifBuilder.h"
#include "tests/physics/bridge/BridgeTestUtil.h"

using namespace bridgetest;
using niftest::V;

namespace
{
// Unlike BridgeTest, this fixture starts only the library around each test, with no SDK and no
// scene, so everything here runs on descriptors and streams alone.
class Descriptors : public ::testing::Test
{
protected:
    void SetUp() override { NiPhysXLibraryStartup(); }
    void TearDown() override { NiPhysXLibraryShutdown(); }

    // Loads a built file; its first top object.
    NiObjectPtr Load(niftest::NifBuilder& b, uint32_t top = 0)
    {
        char line[64];
        std::snprintf(line, sizeof line, "Scene File Format, Version %u.%u.%u.%u\n",
                      b.version >> 24, (b.version >> 16) & 0xFF, (b.version >> 8) & 0xFF,
                      b.version & 0xFF);
        b.headerLine = line;
        // The built file names one top object, the index passed in, so GetObjectAt(0) below
        // returns that object rather than the first one added; a failed load gives null, which
        // some tests compare against.
        b.top = {top};
        const std::vector<uint8_t> file = b.Build();
        NiStream stream;
        if (!stream.Load(reinterpret_cast<const char*>(file.data()), file.size()))
            return nullptr;
        return stream.GetObjectAt(0);
    }

    // Both Actor and the equality test build from this, so two calls give descriptors that differ
    // in nothing.
    NiPointer<NiPhysXShapeDesc> Capsule()
    {
        NiPointer<NiPhysXShapeDesc> s = new NiPhysXShapeDesc;
        NxCapsuleShapeDesc d;
        d.radius = 0.5f;
        d.height = 2;
        d.flags = 3;
        d.name = "capsule";
        s->FromCapsuleDesc(d);
        return s;
    }

    // The body mass of 3 and the capsule as shape 0 are what the independence checks rely on: the
    // test reads the mass back after changing a clone, and finds the convex shape it adds at index
    // 1.
    NiPointer<NiPhysXActorDesc> Actor()
    {
        NiPointer<NiPhysXActorDesc> a = new NiPhysXActorDesc;
        a->SetName("body");
        a->SetDensity(2);
        a->SetActorGroup(4);
        NxMat34 pose;
        pose.M.rotY(0.3f);
        pose.t = NxVec3(1, 2, 3);
        a->SetPose(0, pose);
        a->AddShape(Capsule());
        NiPointer<NiPhysXBodyDesc> body = new NiPhysXBodyDesc;
        NxBodyDesc b;
        b.mass = 3;
        b.linearVelocity = NxVec3(1, 0, 0);
        body->FromBodyDesc(b, NxMat33());
        a->SetBodyDesc(body);
        return a;
    }
};
} // namespace

// Every class: save, load, equal; a clone is equal and independent.
TEST_F(Descriptors, EachClassRoundTripsAndClonesIndependently)
{
    NiPointer<NiPhysXMeshDesc> mesh = new NiPhysXMeshDesc;
    mesh->SetName("rock");
    const std::vector<char> cube = CookedCube();
    mesh->SetData(cube.data(), uint32_t(cube.size()));
    const uint16_t table[3] = {1, 2, 3};
    mesh->SetTable(table, 3);
    mesh->SetFlags(NiPhysXMeshDesc::FLAG_CONVEX | NiPhysXMeshDesc::FLAG_THIS_PLATFORM);

    NiPointer<NiPhysXShapeDesc> convex = new NiPhysXShapeDesc;
    convex->SetType(NX_SHAPE_CONVEX);
    convex->SetMeshDesc(mesh);

    NiPointer<NiPhysXMaterialDesc> material = new NiPhysXMaterialDesc(3);
    NxMaterialDesc md;
    md.restitution = 0.25f;
    material->SetMaterialDesc(md, 1); // state 0 filled with the defaults

    NiPointer<NiPhysXActorDesc> actor = Actor();
    // Added after the capsule, so the convex shape is index 1, the one read through the cloned
    // prop at the end.
    actor->AddShape(convex);

    NiPointer<NiPhysXD6JointDesc> joint = new NiPhysXD6JointDesc;
    // The joint's end 0 points at this actor, which is how the cloned prop's joint can be checked
    // against the cloned actor.
    joint->SetActor(0, actor);
    joint->AddLimitPlane(NxVec3(0, 1, 0), -2);
    // A non-default drive position makes the D6-only fields take part in the round trip and the
    // equality checks.
    joint->GetD6Fields().drivePosition = NxVec3(1, 2, 3);

    NiPointer<NiPhysXSceneDesc> sceneDesc = new NiPhysXSceneDesc;
    NxBounds3 bounds;
    bounds.set(NxVec3(-1, -1, -1), NxVec3(1, 1, 1));
    NxSceneDesc sd;
    sd.maxBounds = &bounds;
    sceneDesc->SetNxSceneDesc(sd);
    // An extra compartment keyed 4, default-filled; the clone is later asked for that key.
    sceneDesc->GetCompartments()[4] = NxCompartmentDesc{};

    NiPointer<NiPhysXPropDesc> propDesc = new NiPhysXPropDesc;
    propDesc->AddActor(actor);
    propDesc->AddJoint(joint);
    propDesc->SetMaterialAt(3, md);
    NiPointer<NiPhysXProp> prop = new NiPhysXProp;
    prop->SetSnapshot(propDesc);
    prop->SetKeepMeshes(true);

    NiPointer<NiPhysXScene> scene = new NiPhysXScene;
    scene->SetSnapshot(sceneDesc);
    scene->m_uiNumSubSteps = 2;
    scene->m_usFlags |= NiPhysXScene::UPDATE_DEST;
    scene->AddProp(prop); // no SDK scene: only entered

    // Each object is saved on its own as the top object, so every class listed, including the body
    // descriptor reached through the actor, is written and read back together with what it links
    // to.
    const std::vector<NiObject*> objects = {mesh,  convex,    material, actor, actor->GetBodyDesc(),
                                            joint, sceneDesc, propDesc, prop,  scene};
    for (NiObject* object : objects)
    {
        NiObjectPtr back = RoundTrip(object);
        ASSERT_TRUE(back) << object->GetClassName();
        // IsEqual is called from each side in turn, so the comparison of both the source and the
        // loaded object is exercised.
        EXPECT_TRUE(object->IsEqual(back)) << object->GetClassName();
        EXPECT_TRUE(back->IsEqual(object)) << object->GetClassName();
        NiCloningProcess cloning;
        cloning.m_eCopyType = NiCloningProcess::COPY_EXACT;
        NiObjectPtr clone = object->Clone(cloning);
        EXPECT_TRUE(object->IsEqual(clone)) << object->GetClassName();
    }

    // Independence: changing the clone leaves the source as it was.
    NiCloningProcess exact;
    exact.m_eCopyType = NiCloningProcess::COPY_EXACT;
    // Changing the clone's body mass and pose must leave the source's mass at the 3 set in Actor,
    // so the body descriptor is copied rather than shared.
    NiPointer<NiPhysXActorDesc> actorClone = static_cast<NiPhysXActorDesc*>(actor->Clone(exact));
    actorClone->GetBodyDesc()->GetBodyDesc().mass = 9;
    actorClone->SetPose(0, NxMat34());
    EXPECT_EQ(actor->GetBodyDesc()->GetBodyDesc().mass, 3);
    EXPECT_FALSE(actor->IsEqual(actorClone));
    NiPointer<NiPhysXSceneDesc> descClone = static_cast<NiPhysXSceneDesc*>(sceneDesc->Clone());
    // Both references the test holds to the source scene descriptor are dropped before the clone's
    // bounds are read, so the clone's bounds must not depend on the source object.
    sceneDesc = nullptr;
    scene->SetSnapshot(nullptr);
    ASSERT_NE(descClone->GetNxSceneDesc().maxBounds, nullptr);
    EXPECT_EQ(descClone->GetNxSceneDesc().maxBounds->max, NxVec3(1, 1, 1));
    EXPECT_EQ(descClone->GetCompartments().count(4), 1u);
    // A cloned prop's descriptor is a clone whose joint follows the cloned actor.
    NiPointer<NiPhysXProp> propClone = static_cast<NiPhysXProp*>(prop->Clone());
    NiPhysXPropDesc* cd = propClone->GetSnapshot();
    // The clone's snapshot is a different object, yet its joint's end 0 is the clone's actor 0,
    // not the source's, while the convex shape's mesh descriptor is the very one of the source.
    ASSERT_NE(cd, propDesc.data());
    EXPECT_EQ(cd->GetJointAt(0)->GetActor(0), cd->GetActorAt(0));
    EXPECT_EQ(static_cast<NiPhysXShapeDesc*>(cd->GetActorAt(0)->GetShapeAt(1))->GetMeshDesc(),
              mesh.data())
        << "mesh descriptors are shared";
}

TEST_F(Descriptors, EqualityLeavesOutWhatThePartsLeaveOut)
{
    // The two capsules are equal by construction, so each pair below differs in just the one field
    // named in its message.
    NiPointer<NiPhysXShapeDesc> a = Capsule(), b = Capsule();
    NxGroupsMask m;
    m.bits2 = 5;
    b->SetGroupsMask(m);
    EXPECT_TRUE(a->IsEqual(b)) << "groups masks take no part";
    NiPointer<NiPhysXMaterialDesc> m1 = new NiPhysXMaterialDesc(1), m2 = new NiPhysXMaterialDesc(2);
    EXPECT_TRUE(m1->IsEqual(m2)) << "material indices take no part";
    NiPointer<NiPhysXProp> p1 = new NiPhysXProp, p2 = new NiPhysXProp;
    p2->SetScaleFactor(3);
    EXPECT_TRUE(p1->IsEqual(p2)) << "the scale takes no part";
    NiPointer<NiPhysXSceneDesc> s1 = new NiPhysXSceneDesc, s2 = new NiPhysXSceneDesc;
    s2->SetGroupCollision(1, 2, false);
    EXPECT_TRUE(s1->IsEqual(s2)) << "the group table takes no part";
    NiPointer<NiPhysXD6JointDesc> j1 = new NiPhysXD6JointDesc, j2 = new NiPhysXD6JointDesc;
    EXPECT_TRUE(j1->IsEqual(j2));
    // A changed drive orientation, unlike the parts checked above, makes two D6 descriptors
    // unequal.
    j2->GetD6Fields().driveOrientation = NxQuat(0, 1, 0, 0);
    EXPECT_FALSE(j1->IsEqual(j2));
    // Two rotations about one axis differ, although their difference has a
    // zero determinant.
    NiPointer<NiPhysXActorDesc> r1 = new NiPhysXActorDesc, r2 = new NiPhysXActorDesc;
    NxMat34 p;
    p.M.rotY(0.5f);
    r1->SetPose(0, p);
    p.M.rotY(1.5f);
    r2->SetPose(0, p);
    EXPECT_FALSE(r1->IsEqual(r2));
}

TEST_F(Descriptors, StatesOutOfRangeReadDefaultsAndGapsAreFilled)
{
    NiPointer<NiPhysXMaterialDesc> material = new NiPhysXMaterialDesc;
    NxMaterialDesc d;
    d.restitution = 0.5f;
    NxSpringDesc spring;
    d.spring = &spring;
    material->SetMaterialDesc(d, 0);
    EXPECT_EQ(material->GetStateCount(), 1u);
    material->SetMaterialDesc(d, 0);
    EXPECT_EQ(material->GetStateCount(), 1u);
    // With one state stored, setting state 3 fills states 1 and 2 with defaults, so the count goes
    // from 1 to 4; setting state 0 a second time above replaced it without growing the count.
    material->SetMaterialDesc(d, 3);
    EXPECT_EQ(material->GetStateCount(), 4u);
    NxMaterialDesc out;
    material->GetMaterialDesc(out, 2);
    EXPECT_EQ(out.restitution, 0) << "a gap holds the defaults";
    // Checking a non-zero default shows the gap holds a full default description, not zeroed
    // memory.
    EXPECT_EQ(out.dirOfAnisotropy, NxVec3(1, 0, 0));
    material->GetMaterialDesc(out, 99);
    EXPECT_EQ(out.restitution, 0) << "beyond the count: the defaults";
    material->GetMaterialDesc(out, 3);
    EXPECT_EQ(out.restitution, 0.5f);
    EXPECT_EQ(out.spring, nullptr) << "springs are not stored";

    NiPointer<NiPhysXBodyDesc> body = new NiPhysXBodyDesc;
    NxBodyDesc b;
    b.linearVelocity = NxVec3(1, 2, 3);
    body->FromBodyDesc(b, NxMat33());
    // A second FromBodyDesc replaces state 0 instead of appending, so the count stays 1.
    body->FromBodyDesc(b, NxMat33());
    EXPECT_EQ(body->GetStateCount(), 1u);
    NxBodyDesc read;
    body->ToBodyDesc(read, 5, NxMat33());
    EXPECT_EQ(read.linearVelocity, NxVec3()) << "beyond the count: at rest";
    body->UpdateState(nullptr, 5, NxMat33());
    EXPECT_EQ(body->GetStateCount(), 1u) << "updating a missing state is refused";
}

// Each block builds one object by hand in an older file form and checks that the loader reads
// exactly the fields that form has.
TEST_F(Descriptors, OlderFileForms)
{
    // A body from before 20.3.0.0 has no sleep energy fields.
    {
        niftest::NifBuilder b;
        b.version = V(20, 2, 0, 9);
        niftest::Bytes body = b.Body();
        for (int i = 0; i < 12; ++i)
            body.F32(i % 4 == 0 ? 1.0f : 0.0f);
        body.F32(0).F32(0).F32(0).F32(2); // inertia, mass
        body.U32(0);                      // no states
        body.F32(0.4f).F32(0).F32(0.05f).F32(-1).F32(0).U32(0x900).F32(-1).F32(-1).U32(4);
        b.Add("NiPhysXBodyDesc", body);
        NiObjectPtr o = Load(b);
        auto* loaded = NiDynamicCast(NiPhysXBodyDesc, o);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetBodyDesc().mass, 2);
        EXPECT_EQ(loaded->GetBodyDesc().sleepEnergyThreshold, -1);
        EXPECT_EQ(loaded->GetBodyDesc().sleepDamping, 0);
    }
    // An actor of 20.3.0.3 carries a legacy word after its group.
    for (uint32_t version : {V(20, 3, 0, 0), V(20, 3, 0, 3), V(20, 3, 0, 6)})
    {
        niftest::NifBuilder b;
        b.version = version;
        niftest::Bytes body = b.Body();
        body.U32(b.String("a")).U32(0).I32(-1).F32(1).U32(0).U16(2);
        if (version == V(20, 3, 0, 3))
            body.U32(0xDEAD);
        body.U32(0).I32(-1).I32(-1).I32(-1);
        b.Add("NiPhysXActorDesc", body);
        NiObjectPtr kept = Load(b);
        auto* loaded = NiDynamicCast(NiPhysXActorDesc, kept);
        // On failure the version is printed in hex, so each packed byte shows as two digits.
        ASSERT_NE(loaded, nullptr) << std::hex << version;
        EXPECT_EQ(loaded->GetActorGroup(), 2);
    }
    // Materials before 20.2.3.1: 57 bytes a record, read back as 44.
    {
        niftest::NifBuilder b;
        b.version = V(20, 2, 0, 9);
        niftest::Bytes body = b.Body();
        // The 32-bit 2 is the record count, read back as two states.
        body.U16(7).U32(2);
        for (int r = 0; r < 2; ++r)
        {
            // Each record is eight floats, three words, one byte and three more words: 32 + 12 + 1
            // + 12 = 57 bytes; the third float, 0.1 times the record number, is what record 1's
            // restitution is checked against.
            body.F32(0.5f).F32(0.6f).F32(0.1f * float(r)).F32(0).F32(0).F32(1).F32(0).F32(0);
            body.U32(0).U32(1).U32(2).U8(9).U32(1).U32(2).U32(3);
        }
        b.Add("NiPhysXMaterialDesc", body);
        NiObjectPtr o = Load(b);
        auto* loaded = NiDynamicCast(NiPhysXMaterialDesc, o);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetStateCount(), 2u);
        NxMaterialDesc d;
        loaded->GetMaterialDesc(d, 1);
        EXPECT_FLOAT_EQ(d.restitution, 0.1f);
        EXPECT_EQ(d.restitutionCombineMode, NX_CM_MULTIPLY);
        // Subtracting an empty descriptor's saved size leaves only the state records: two at 44
        // bytes give 88, so records read in the 57-byte form are written back in the newer one.
        const size_t newSize = Save(loaded).size();
        NiPointer<NiPhysXMaterialDesc> empty = new NiPhysXMaterialDesc;
        EXPECT_EQ(newSize - Save(empty).size(), 2u * 44);
    }
    // A mesh descriptor of 20.3.0.4 has the older flag; 20.3.0.1 none, and
    // 20.3.0.0 no paging mode either.
    for (uint32_t version : {V(20, 3, 0, 0), V(20, 3, 0, 1), V(20, 3, 0, 4)})
    {
        niftest::NifBuilder b;
        b.version = version;
        niftest::Bytes body = b.Body();
        body.U8(0).U32(b.String("m")).U32(0).U32(5);
        if (version >= V(20, 3, 0, 1))
            body.U32(2);
        if (version >= V(20, 3, 0, 2))
            body.U8(1);
        b.Add("NiPhysXMeshDesc", body);
        NiObjectPtr kept = Load(b);
        auto* loaded = NiDynamicCast(NiPhysXMeshDesc, kept);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetMeshFlags(), 5u);
        EXPECT_FALSE(loaded->IsConvex());
        EXPECT_EQ(loaded->GetPagingMode(), version >= V(20, 3, 0, 1) ? 2u : 0u);
        EXPECT_EQ((loaded->GetFlags() & NiPhysXMeshDesc::FLAG_OLDER) != 0,
                  version == V(20, 3, 0, 4));
    }
}

TEST_F(Descriptors, OlderSceneDescriptionForms)
{
    auto common = [](niftest::NifBuilder& b, niftest::Bytes& body)
    { body.F32(0).F32(-9.8f).F32(0).F32(1.0f / 60).U32(8).U32(0).U8(0).U8(0).U32(0); };
    // The fields after each form's own middle part, written the same way for all three forms.
    auto tail = [](niftest::Bytes& body)
    {
        for (int i = 0; i < 1024; ++i)
            body.U8(1);
        body.U32(1).U32(1).U32(0);
        for (int i = 0; i < 8; ++i)
            body.U32(0);
        body.U8(1);
    };
    // 20.3.0.3: two compartments made from the count, then four thread words.
    {
        niftest::NifBuilder b;
        b.version = V(20, 3, 0, 3);
        niftest::Bytes body = b.Body();
        common(b, body);
        body.U8(0).U8(0);
        // Of the four words after the count of 2, the last, 14, must land in workerThreadPriority,
        // so the load has to take exactly the words in front of it.
        body.U32(0x44).U32(0).U32(0).U32(0).U32(0).U32(2).U32(11).U32(12).U32(13).U32(14);
        tail(body);
        b.Add("NiPhysXSceneDesc", body);
        NiObjectPtr kept = Load(b);
        auto* loaded = NiDynamicCast(NiPhysXSceneDesc, kept);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetCompartments().size(), 2u);
        // Two entries in all and a sum of 2 over keys 1 and 2 mean the compartments made from the
        // count are keyed 1 and 2.
        EXPECT_EQ(loaded->GetCompartments().count(1) + loaded->GetCompartments().count(2), 2u);
        EXPECT_EQ(loaded->GetNxSceneDesc().workerThreadPriority, 14u);
        EXPECT_FLOAT_EQ(loaded->GetNxSceneDesc().gravity.y, -9.8f);
    }
    // 20.2.0.7: an ignored word before the gravity, one byte for the thread
    // block, the legacy lists, and the legacy state count.
    {
        niftest::NifBuilder b;
        b.version = V(20, 2, 0, 7);
        niftest::Bytes body = b.Body();
        body.U32(0xABCD);
        common(b, body);
        body.U32(0).U32(0); // two ignored words (before 20.3.0.0)
        body.U8(1).U8(0);
        body.U8(0);                // thread block
        body.U32(0).U32(0).U32(0); // legacy lists, empty
        tail(body);
        body.U32(3); // legacy state count
        b.Add("NiPhysXSceneDesc", body);
        NiObjectPtr kept = Load(b);
        auto* loaded = NiDynamicCast(NiPhysXSceneDesc, kept);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->GetNxSceneDesc().groundPlane);
        EXPECT_EQ(loaded->GetLegacyStateCount(), 3u);
    }
    // A compartment count the file cannot back fails the load.
    {
        niftest::NifBuilder b;
        b.version = V(20, 3, 0, 9);
        niftest::Bytes body = b.Body();
        common(b, body);
        body.U8(0).U8(0);
        for (int i = 0; i < 13; ++i)
            body.U32(0);
        tail(body);
        // The file ends right after this count of 0x40000000, that is 1073741824 compartments with
        // no bytes behind them, so Load is expected to return null.
        body.U32(0x40000000);
        b.Add("NiPhysXSceneDesc", body);
        EXPECT_EQ(Load(b), nullptr);
    }
}

// A 20.3.0.1 scene with two legacy actors becomes one prop holding both,
// with the scene's sources and destinations.
TEST_F(Descriptors, LegacyActorsBecomeOneProp)
{
    niftest::NifBuilder b;
    b.version = V(20, 3, 0, 1);
    // Each legacy actor is its own object in the file; Add returns its index, which the scene
    // descriptor below links to.
    auto actor = [&](const char* name)
    {
        niftest::Bytes body = b.Body();
        body.U32(b.String(name)).U32(0).I32(-1).F32(1).U32(0).U16(0).U32(0);
        body.U32(0).I32(-1).I32(-1).I32(-1);
        return b.Add("NiPhysXActorDesc", body);
    };
    const uint32_t a0 = actor("one"), a1 = actor("two");
    niftest::Bytes desc = b.Body();
    desc.F32(0).F32(-10).F32(0).F32(1.0f / 60).U32(8).U32(0).U8(0).U8(0).U32(0);
    desc.U8(0).U8(0);
    desc.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    // A list count of 2 followed by the two actor indices; the next two zeros leave the other
    // lists empty.
    desc.U32(2).U32(a0).U32(a1).U32(0).U32(0);
    for (int i = 0; i < 1024; ++i)
        desc.U8(1);
    desc.U32(1).U32(1).U32(0);
    for (int i = 0; i < 8; ++i)
        desc.U32(0);
    desc.U8(1).U32(1);
    const uint32_t sd = b.Add("NiPhysXSceneDesc", desc);
    niftest::Bytes scene = b.Body();
    scene.I32(-1).U32(0).I32(-1); // name, extra data, controller
    // Nine floats with 1 at indices 0, 4 and 8 and 0 elsewhere: the 3 x 3 identity rotation.
    for (int i = 0; i < 9; ++i)
        scene.F32(i % 4 == 0 ? 1.0f : 0.0f);
    scene.F32(0).F32(0).F32(0).F32(1); // translation, scale
    // This 2 is expected back as the created prop's scale factor, and the keep-meshes byte below
    // as its keep-meshes flag.
    scene.F32(2);                      // scale to world
    scene.U32(0).U32(0);               // sources, destinations
    scene.F32(1.0f / 60).U8(1);        // time step, keep meshes
    // Links the scene descriptor built above by its index.
    scene.U32(sd).U16(0x10);
    const uint32_t top = b.Add("NiPhysXScene", scene);
    // The scene is passed as the top object, so Load returns it rather than the first actor added.
    NiObjectPtr kept = Load(b, top);
    auto* loaded = NiDynamicCast(NiPhysXScene, kept);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetPropCount(), 1u);
    NiPhysXProp* prop = loaded->GetPropAt(0);
    EXPECT_EQ(prop->GetScaleFactor(), 2);
    EXPECT_TRUE(prop->GetKeepMeshes());
    ASSERT_NE(prop->GetSnapshot(), nullptr);
    EXPECT_EQ(prop->GetSnapshot()->GetActorCount(), 2u);
    EXPECT_EQ(prop->GetSnapshot()->GetNumStates(), 1u);
    EXPECT_EQ(loaded->GetSnapshot()->GetLegacyActors().GetSize(), 0u);
}

TEST_F(Descriptors, ShapeKindsStreamTheirOwnFields)
{
    NiPointer<NiPhysXShapeDesc> plane = new NiPhysXShapeDesc;
    NxPlaneShapeDesc pd;
    pd.normal = NxVec3(0, 1, 0);
    pd.d = 2;
    plane->FromPlaneDesc(pd);
    const std::vector<char> bytes = Save(plane);
    // The body's end: the distance, then the normal.
    float tailValues[4];
    // Skipping the body's last 8 bytes, the 16 before them hold the distance at index 0 and the
    // normal after it, so normal.y = 1 sits at index 2.
    std::memcpy(tailValues, bytes.data() + bytes.size() - 8 - 16, 16);
    EXPECT_EQ(tailValues[0], 2.0f);
    EXPECT_EQ(tailValues[2], 1.0f);
    // FromShapeDesc keeps a type already set.
    NxSphereShapeDesc sphere;
    // A sphere description passed to a shape already typed as a plane leaves the type at plane.
    plane->FromShapeDesc(sphere);
    EXPECT_EQ(plane->GetType(), uint32_t(NX_SHAPE_PLANE));
    // A wheel reads no kind fields: the next object starts right after.
    niftest::NifBuilder b;
    niftest::Bytes wheel = b.Body();
    wheel.U32(NX_SHAPE_WHEEL);
    for (int i = 0; i < 12; ++i)
        wheel.F32(0);
    wheel.U32(8).U16(0).U16(0).F32(1).F32(-1).F32(-1).I32(-1).U32(0).U32(0).U32(0).U32(0);
    b.Add("NiPhysXShapeDesc", wheel);
    NiObjectPtr kept = Load(b);
    auto* loaded = NiDynamicCast(NiPhysXShapeDesc, kept);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetType(), uint32_t(NX_SHAPE_WHEEL));
}
