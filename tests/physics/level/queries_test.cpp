// The level's rays and volumes against analytic geometry over the stand-in:
// boxes, spheres, capsules and a triangle-mesh floor made here.
#include "tests/physics/level/LevelTestUtil.h"

#include <cmath>

using namespace leveltest;

namespace
{
// Fixture that adds one level slot and one water slot. The level slot holds eight actors spread
// along x, so each ray below meets only the shape it aims at. The water slot holds two volumes,
// one nested in the other.
class QueryTest : public LevelTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first, and the pieces below are added on top of it.
        LevelTest::SetUp();
        Piece kSphere;
        kSphere.eKind = Piece::SPHERE;
        kSphere.kAt = NxVec3(20, 0, 0);
        // Only kSize.x is set, and it acts as the radius: the sphere is struck at y 2 from above
        // and at x 18 from the side.
        kSphere.kSize = NxVec3(2, 0, 0);
        Piece kCapsule;
        kCapsule.eKind = Piece::CAPSULE;
        kCapsule.kAt = NxVec3(40, 0, 0);
        // The capsule is struck at y 3 from above and at x 39 from the side, so it has radius 1
        // and its cap tops out 3 above the centre.
        kCapsule.kSize = NxVec3(1, 4, 0);
        // Boxes take a centre and half extents, so the rock spans x -5..5 and y -1..1. The
        // glass_ExcCam_ box at x 80 sits in front of the wall at 85, so a ray can be seen to pass
        // it. The lone one at z 30 has nothing behind it. The gate at x 120 is used for the AI
        // sight test.
        levelSlot = AddLevel({
            MakeActor("rock_Ishi_", Box(NxVec3(0, 0, 0), NxVec3(5, 1, 5))),
            MakeActor("ball_Tuchi_", kSphere),
            MakeActor("post", kCapsule),
            MakeActor("floor_Kusa_", FloorMesh(-5, 200)),
            MakeActor("glass_ExcCam_", Box(NxVec3(80, 0, 0), NxVec3(0.5f, 5, 5))),
            MakeActor("wall", Box(NxVec3(85, 0, 0), NxVec3(0.5f, 5, 5))),
            MakeActor("lone_ExcCam_", Box(NxVec3(80, 0, 30), NxVec3(0.5f, 5, 5))),
            MakeActor("gate_OnlyPlayer_", Box(NxVec3(120, 0, 0), NxVec3(0.5f, 5, 5))),
        });
        // The water box spans y -5..-1 and x 95..105. The room spans y -6..0 and x 94..106. The
        // room encloses the water, so a point can lie in both.
        waterSlot =
            AddSlot({MakeActor("pool_SAwater_3_", Box(NxVec3(100, -3, 0), NxVec3(5, 2, 5))),
                     MakeActor("room_saindoor_7", Box(NxVec3(100, -3, 0), NxVec3(6, 3, 6)))},
                    CPhysXSlot::KIND_SIMULATED);
        // Registering reads the two volume names into the singleton. The space tests depend on
        // this order: water is entry 0 and the room is entry 1.
        CPhysXSpaceAttrib::GetInstance()->Register(waterSlot);
    }
    int32_t levelSlot = -1;
    int32_t waterSlot = -1;
};

void ExpectNear(const NiPoint3& k, float x, float y, float z, const char* pcWhat)
{
    // A 1e-4 tolerance absorbs float error in the hit points and normals.
    EXPECT_NEAR(k.x, x, 1e-4) << pcWhat;
    EXPECT_NEAR(k.y, y, 1e-4) << pcWhat;
    EXPECT_NEAR(k.z, z, 1e-4) << pcWhat;
}
} // namespace

TEST_F(QueryTest, ClosestRaysHitEachShapeWhereTheGeometrySays)
{
    // Directions need not be unit length. The sphere-top case uses (0,-3,0) and still lands at y
    // 2. The slanted mesh case (1,-1,0) drops 10 from y 5 to the floor at -5, so it lands at x 70.
    struct Case
    {
        const char* pcWhat;
        NiPoint3 kOrigin, kDirection;
        NiPoint3 kHit, kNormal;
    } akCases[] = {
        {"box top", {0, 10, 0}, {0, -1, 0}, {0, 1, 0}, {0, 1, 0}},
        {"box side", {-10, 0.5f, 1}, {2, 0, 0}, {-5, 0.5f, 1}, {-1, 0, 0}},
        {"sphere top", {20, 10, 0}, {0, -3, 0}, {20, 2, 0}, {0, 1, 0}},
        {"sphere side", {10, 0, 0}, {1, 0, 0}, {18, 0, 0}, {-1, 0, 0}},
        {"capsule cap", {40, 10, 0}, {0, -1, 0}, {40, 3, 0}, {0, 1, 0}},
        {"capsule side", {30, 1, 0}, {1, 0, 0}, {39, 1, 0}, {-1, 0, 0}},
        {"mesh floor", {60, 10, 0}, {0, -1, 0}, {60, -5, 0}, {0, 1, 0}},
        {"mesh at a slant", {60, 5, 0}, {1, -1, 0}, {70, -5, 0}, {0, 1, 0}},
        {"camera glass passed", {70, 0, 0}, {1, 0, 0}, {84.5f, 0, 0}, {-1, 0, 0}},
    };
    for (const Case& k : akCases)
    {
        NiPoint3 kHit, kNormal;
        // A length of 100 covers every case; the farthest hit, the wall face at 84.5 reached from
        // x 70, is 14.5 away.
        ASSERT_TRUE(level->RaycastClosest(k.kOrigin, k.kDirection, &kHit, &kNormal, 100.0f))
            << k.pcWhat;
        // Normals face back toward the ray, for example (-1,0,0) for each side hit made along +x.
        ExpectNear(kHit, k.kHit.x, k.kHit.y, k.kHit.z, k.pcWhat);
        ExpectNear(kNormal, k.kNormal.x, k.kNormal.y, k.kNormal.z, k.pcWhat);
    }
    // Camera glass with nothing behind it: nothing; too short: nothing; no
    // direction: nothing.
    EXPECT_FALSE(level->RaycastClosest({70, 0, 30}, {1, 0, 0}, nullptr, nullptr, 100.0f));
    // The rock's top at y 1 is 9 below the origin, so a length of 8.9 falls short.
    EXPECT_FALSE(level->RaycastClosest({0, 10, 0}, {0, -1, 0}, nullptr, nullptr, 8.9f));
    EXPECT_FALSE(level->RaycastClosest({0, 10, 0}, {0, 0, 0}, nullptr, nullptr, 100.0f));
}

TEST_F(QueryTest, RaysReportSurfacesWaterAndWhatTheAISees)
{
    NiPoint3 kHit;
    // Each shape type reports its own nonzero code. The kHit output may be set while the normal
    // output is null.
    EXPECT_EQ(level->RaycastObject({0, 10, 0}, {0, -1, 0}, &kHit, nullptr, 100), 0x40u);
    EXPECT_EQ(level->RaycastObject({20, 10, 0}, {0, -1, 0}, nullptr, nullptr, 100), 0x4u);
    EXPECT_EQ(level->RaycastObject({40, 10, 0}, {0, -1, 0}, nullptr, nullptr, 100), 0x2u);
    // Going up from above the floor meets nothing, so the result is 0, as it is for a zero
    // direction.
    EXPECT_EQ(level->RaycastObject({60, 10, 0}, {0, 1, 0}, nullptr, nullptr, 100), 0u);
    EXPECT_EQ(level->RaycastObject({60, 10, 0}, {0, 0, 0}, nullptr, nullptr, 100), 0u);

    // Ground flags: the surface stopped at, water by its volume's number,
    // camera glass passed through, no limit below length 0.
    EXPECT_EQ(level->RaycastGroundFlags({0, 10, 0}, {0, -1, 0}, &kHit, nullptr, 100), 0x40u);
    // The length -1 means no limit, so the floor 15 below is found.
    EXPECT_EQ(level->RaycastGroundFlags({60, 10, 0}, {0, -1, 0}, nullptr, nullptr, -1), 0x8u);
    // The water box is a volume in the water slot, yet the ray stops at its top. That top is y -1,
    // which is the centre -3 plus the half height 2.
    EXPECT_EQ(level->RaycastGroundFlags({100, 10, 0}, {0, -1, 0}, &kHit, nullptr, 100), 128u);
    EXPECT_NEAR(kHit.y, -1.0f, 1e-4);
    // A length of 5 from y 10 ends at y 5, well above the floor at -5.
    EXPECT_EQ(level->RaycastGroundFlags({60, 10, 0}, {0, -1, 0}, nullptr, nullptr, 5), 0u);

    // The AI looks through player-only gates but not through walls.
    EXPECT_FALSE(level->IsRayBlockedForAI({110, 0, 0}, {1, 0, 0}, 20));
    // From x 75, a length of 20 reaches x 95, across both the glass at 79.5 and the wall at 84.5.
    EXPECT_TRUE(level->IsRayBlockedForAI({75, 0, 0}, {1, 0, 0}, 20));
    // 75 + 4 ends at x 79, half a unit before the glass face.
    EXPECT_FALSE(level->IsRayBlockedForAI({75, 0, 0}, {1, 0, 0}, 4)) << "short of the glass";
    EXPECT_EQ(level->RaycastLevelObject({0, 10, 0}, {0, -1, 0}, 100), -1);
}

TEST_F(QueryTest, SpaceVolumesEncloseTheirInsideOnly)
{
    CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance();
    // Only the two setup volumes are registered, and their numbers come from the digits in their
    // names.
    ASSERT_EQ(pkSpaces->GetCount(), 2);
    EXPECT_EQ(pkSpaces->GetEntry(0).m_iKind, CPhysXSpaceAttrib::KIND_WATER);
    EXPECT_EQ(pkSpaces->GetEntry(0).m_iValue, 3);
    EXPECT_EQ(pkSpaces->GetEntry(1).m_iKind, CPhysXSpaceAttrib::KIND_INDOOR);
    EXPECT_EQ(pkSpaces->GetEntry(1).m_iValue, 7);
    // The water box spans y -5 to -1, the room -6 to 0.
    EXPECT_TRUE(level->HasSpaceAttribute(100, -2, 0, CPhysXSpaceAttrib::KIND_WATER));
    // The point at y -0.5 is above the water top at -1 but below the room top at 0.
    EXPECT_FALSE(level->HasSpaceAttribute(100, -0.5f, 0, CPhysXSpaceAttrib::KIND_WATER))
        << "above the water, inside the room";
    EXPECT_TRUE(level->HasSpaceAttribute(100, -0.5f, 0, CPhysXSpaceAttrib::KIND_INDOOR));
    EXPECT_FALSE(level->HasSpaceAttribute(100, -2, 0, CPhysXSpaceAttrib::KIND_HOME));
    // x 120 lies outside both volumes, whose widest span is x 94..106.
    EXPECT_FALSE(level->HasSpaceAttribute(120, -2, 0, CPhysXSpaceAttrib::KIND_WATER));

    // Records every kind and value pair that the walk reports, in the order reported.
    struct Recorder : CPhysXSpaceAttrib::CheckCallbackObject
    {
        int32_t OnSpaceAttribute(int32_t iKind, int32_t iValue) override
        {
            kSeen.push_back({iKind, iValue});
            return 0;
        }
        std::vector<std::pair<int32_t, int32_t>> kSeen;
    } kAll, kWater;
    // A filter of -1 reports every volume enclosing the point; here both do.
    level->CheckSpaceAttributes(100, -2, 0, &kAll, -1);
    ASSERT_EQ(kAll.kSeen.size(), 2u);
    level->CheckSpaceAttributes(100, -2, 0, &kWater, CPhysXSpaceAttrib::KIND_WATER);
    ASSERT_EQ(kWater.kSeen.size(), 1u);
    EXPECT_EQ(kWater.kSeen[0], std::make_pair(4, 3));
}

TEST_F(QueryTest, SpaceNamesAndPlacesAreKeptTidy)
{
    CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance();
    // The names test the parser: a keyword with no number, an upper-case keyword with a number,
    // two keywords in one name, and a name with no keyword.
    const int32_t iSlot =
        AddSlot({MakeActor("a_samapload_", Box(NxVec3(0, 50, 0), NxVec3(1, 1, 1))),
                 MakeActor("b_SAHOME_12_x", Box(NxVec3(0, 60, 0), NxVec3(1, 1, 1))),
                 MakeActor("c_saevent_2_samapchange_5", Box(NxVec3(0, 70, 0), NxVec3(1, 1, 1))),
                 MakeActor("d_plain", Box(NxVec3(0, 80, 0), NxVec3(1, 1, 1)))},
                CPhysXSlot::KIND_SIMULATED);
    pkSpaces->Register(iSlot);
    // 2 + 3 = 5, so d_plain adds no entry.
    ASSERT_EQ(pkSpaces->GetCount(), 5);
    EXPECT_EQ(pkSpaces->GetEntry(2).m_iKind, CPhysXSpaceAttrib::KIND_MAP_LOAD);
    EXPECT_EQ(pkSpaces->GetEntry(2).m_iValue, 0) << "nothing after the keyword";
    EXPECT_EQ(pkSpaces->GetEntry(3).m_iKind, CPhysXSpaceAttrib::KIND_HOME);
    EXPECT_EQ(pkSpaces->GetEntry(3).m_iValue, 12);
    EXPECT_EQ(pkSpaces->GetEntry(4).m_iKind, CPhysXSpaceAttrib::KIND_MAP_CHANGE)
        << "lower kind wins";
    EXPECT_EQ(pkSpaces->GetEntry(4).m_iValue, 5);
    NxActor* pkVolume = pkSpaces->GetEntry(2).m_pkActor;
    // A registered volume loses its collision and has its first shape moved to group 5.
    EXPECT_TRUE(pkVolume->readActorFlag(NX_AF_DISABLE_COLLISION));
    EXPECT_EQ(pkVolume->getShapes()[0]->getGroup(), 5u);

    // Unregistering frees the places; registering a slot again and again
    // never fills the table.
    pkSpaces->Unregister(iSlot);
    EXPECT_EQ(pkSpaces->GetCount(), 2);
    // After unregistering, the old actor maps to no kind, which is -1.
    EXPECT_EQ(pkSpaces->GetAttribute(pkVolume, nullptr), -1);
    // 200 unregister and register pairs must leave the count at 5 and entry 4 in place, so
    // unregistering has to free each place it took.
    for (int i = 0; i < 200; ++i)
    {
        pkSpaces->Unregister(iSlot);
        pkSpaces->Register(iSlot);
    }
    EXPECT_EQ(pkSpaces->GetCount(), 5);
    int32_t iValue = 0;
    EXPECT_EQ(pkSpaces->GetAttribute(pkSpaces->GetEntry(4).m_pkActor, &iValue),
              CPhysXSpaceAttrib::KIND_MAP_CHANGE);
    EXPECT_EQ(iValue, 5);
}
