// Fake objects: points that fall, bounce off the level by rays and settle.
#include "physics/level/PhysXFakeObject.h"
#include "tests/physics/level/LevelTestUtil.h"

using namespace leveltest;

namespace
{
// Logs each callback in order, and keeps the speed and place of the latest bounce for the checks.
struct Calls : CPhysXFakeObject::CFakeObjectCallback
{
    void OnTimer(uintptr_t uiUser) override { kLog.push_back("timer " + std::to_string(uiUser)); }
    void OnReleased(uintptr_t uiUser) override { kLog.push_back("released"); }
    void OnBounce(const NxVec3& kAt, float fSpeed, uintptr_t) override
    {
        kLog.push_back("bounce");
        fLastSpeed = fSpeed;
        kLastAt = kAt;
    }
    std::vector<std::string> kLog;
    float fLastSpeed = 0.0f;
    NxVec3 kLastAt;
};

class FakeObjectTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // The level's ground (group 1) and an object's box (group 3).
        AddLevel({MakeActor("ground", Box(NxVec3(0, -1, 0), NxVec3(100, 1, 100)))});
    }
};
} // namespace

TEST_F(FakeObjectTest, FallsBouncesAndSettles)
{
    Calls kCalls;
    NiNodePtr spNode = new NiNode;
    {
        // The object lives in this block so its destruction, which logs "released", happens before
        // the final check.
        CPhysXFakeObject kObject(scene);
        // A null node is refused.
        EXPECT_FALSE(kObject.Start(nullptr, 0.5f, -0.3f, 0.98f, 0.4f, false));
        // The start position is set before Start, which reads it.
        kObject.m_kPosition = NxVec3(0, 5, 0);
        ASSERT_TRUE(kObject.Start(spNode, 0.5f, -0.3f, 0.98f, 0.4f, false));
        EXPECT_FALSE(kObject.Start(spNode, 0.5f, -0.3f, 0.98f, 0.4f, false)) << "already active";
        kObject.m_pkCallback = &kCalls;
        kObject.m_uiUser = 7;
        // OnTimer is expected on the 12th update.
        kObject.m_iTimer = 12;
        int iTimerAt = -1;
        // 120 updates, 1/30 apart, cover four seconds, which is long enough to bounce and settle.
        for (int i = 1; i <= 120; ++i)
        {
            kObject.Update(float(i) / 30);
            if (iTimerAt < 0 && !kCalls.kLog.empty() && kCalls.kLog.back() == "timer 7")
                iTimerAt = i;
        }
        EXPECT_EQ(iTimerAt, 12) << "the timer counts updates, landed or not";
        ASSERT_NE(std::find(kCalls.kLog.begin(), kCalls.kLog.end(), "bounce"), kCalls.kLog.end());
        EXPECT_GT(kCalls.fLastSpeed, 0.0f);
        EXPECT_TRUE(kObject.m_bSettled);
        EXPECT_NEAR(kObject.m_kPosition.y, 0.55f, 0.1f) << "resting on the ground";
        EXPECT_NEAR(spNode->GetTranslate().y, kObject.m_kPosition.y, 0.06f);
    }
    EXPECT_EQ(kCalls.kLog.back(), "released");
}

TEST_F(FakeObjectTest, PinnedObjectsStayAndSettledPairsAreNotPushed)
{
    NiNodePtr spNode = new NiNode;
    CPhysXFakeObject kPinned(scene);
    // The last Start argument is true here, which pins the object: its node is placed at the start
    // position and it stays there.
    kPinned.m_kPosition = NxVec3(1, 9, 1);
    ASSERT_TRUE(kPinned.Start(spNode, 0.5f, -0.3f, 0.98f, 0.4f, true));
    EXPECT_EQ(spNode->GetTranslate(), NiPoint3(1, 9, 1));
    Calls kCalls;
    kPinned.m_pkCallback = &kCalls;
    kPinned.m_iTimer = 3;
    for (int i = 0; i < 5; ++i)
        kPinned.Update(0.0f);
    EXPECT_EQ(kPinned.m_kPosition, NxVec3(1, 9, 1));
    // The frame count still advances for a pinned object, and with m_iTimer 3 its timer fires with
    // the default user value 0.
    EXPECT_EQ(kPinned.m_iFrame, 5);
    EXPECT_EQ(kCalls.kLog.front(), "timer 0");
    // kCalls is destroyed before kPinned, and destroying an object reports OnReleased, so the
    // callback is cleared first.
    kPinned.m_pkCallback = nullptr;

    CPhysXFakeObject kA(scene), kB(scene);
    // Radius 1 each at a distance of 1, so the two overlap by 1.
    kA.m_fRadius = kB.m_fRadius = 1.0f;
    kA.m_fBounce = kB.m_fBounce = 0.5f;
    kB.m_kPosition = NxVec3(1, 0, 0);
    kA.m_bSettled = kB.m_bSettled = true;
    kA.Collide(kB);
    // Two settled objects are not pushed apart.
    EXPECT_EQ(kA.m_kVelocity, NxVec3());
    kB.m_bSettled = false;
    kA.Collide(kB);
    // (2 - 1) * 0.5 * 0.5 along -x for A.
    EXPECT_NEAR(kA.m_kVelocity.x, -0.25f, 1e-6);
    // The push is equal and opposite, and A is no longer settled.
    EXPECT_NEAR(kB.m_kVelocity.x, 0.25f, 1e-6);
    EXPECT_FALSE(kA.m_bSettled);
}
