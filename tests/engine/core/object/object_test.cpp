/*
 * Checks the engine object model: reference counting through NiPointer and a global live-object
 * counter, class records and kind tests, cloning through NiCloningProcess, IsEqual, and the debug
 * viewer strings. TestLeaf, TestNode and TestDerived form a small class family. TestNode has a
 * name, a value and two child links, so one tree can check clone sharing, equality and nested
 * viewer output. Each test holds its objects in smart pointers, so the live count returns to its
 * starting value when a scope closes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/object/NiObject.h"
#include "engine/core/system/NiFixedString.h"

namespace
{

// A small object family: a node with a name, a value and children, and a
// leaf that does not override CreateClone (so it is shared by clones).
class TestLeaf : public NiObject
{
    NiDeclareRTTI
};
// Each class record names its base record, so a kind test walks up from TestLeaf to NiObject;
// NiObject's own record has no base, and that ends the walk.
constinit const NiRTTI TestLeaf::ms_RTTI("TestLeaf", &NiObject::ms_RTTI);

// Declares the TestNodePtr smart-pointer name that the tests below use for TestNode and
// TestDerived objects.
NiSmartPointer(TestNode);
class TestNode : public NiObject
{
    NiDeclareRTTI
    NiDeclareClone(TestNode)

public:
    // IsEqual compares the name, CopyMembers copies it and the viewer strings list it; a name
    // never set prints as NULL.
    NiFixedString m_kName;
    int m_iValue = 0;
    // The child links hold references, so a child shared by two parents is counted once for each
    // parent; CopyMembers clones both links, but only m_spChildA appears in the viewer strings.
    NiPointer<NiObject> m_spChildA;
    NiPointer<NiObject> m_spChildB;

    bool IsEqual(NiObject* other) override
    {
        // The base comparison returns false for null and for an object of another class, as
        // IsEqualComparesClassesThenFields checks; that is what lets the static_cast below assume
        // a TestNode.
        if (!NiObject::IsEqual(other))
            return false;
        auto* node = static_cast<TestNode*>(other);
        // The children are not compared, so two nodes with the same name and value but different
        // subtrees are equal.
        return m_kName == node->m_kName && m_iValue == node->m_iValue;
    }
    void GetViewerStrings(NiViewerStringsArray* strings) override
    {
        // The base entries come first (the NiObject title, the address and the reference count),
        // then this class's title and fields; each node therefore contributes six strings.
        NiObject::GetViewerStrings(strings);
        NiAddViewerString(strings, MakeViewerTitle(ms_RTTI.GetName()));
        NiAddViewerString(strings, MakeViewerStringText("m_kName", m_kName));
        NiAddViewerString(strings, MakeViewerStringInt("m_iValue", m_iValue));
        // Only child A is descended into, and its strings follow the parent's: in
        // ViewerStringsOfASmallTree the root fills entries 0–5 and the child fills 6–11.
        if (m_spChildA)
            m_spChildA->GetViewerStrings(strings);
    }
};
constinit const NiRTTI TestNode::ms_RTTI("TestNode", &NiObject::ms_RTTI);
NiImplementCreateClone(TestNode)

    void TestNode::CopyMembers(TestNode* dest, NiCloningProcess& cloning)
{
    // The base part is copied first, then this class's fields, so the copy order follows the class
    // chain.
    NiObject::CopyMembers(dest, cloning);
    dest->m_kName = m_kName;
    dest->m_iValue = m_iValue;
    // GetOrCreateClone consults the cloning process, so a child reached through two parents yields
    // a single clone. In CloneKeepsSharedChildrenShared, "shared" is reached from both left and
    // right, and both copies point at one clone of it.
    if (m_spChildA)
        dest->m_spChildA = m_spChildA->GetOrCreateClone(cloning);
    if (m_spChildB)
        dest->m_spChildB = m_spChildB->GetOrCreateClone(cloning);
}

// Adds no members and no clone declaration; the tests use it only as a subclass in kind tests and
// casts.
class TestDerived : public TestNode
{
    NiDeclareRTTI
};
constinit const NiRTTI TestDerived::ms_RTTI("TestDerived", &TestNode::ms_RTTI);

// Appends its id to a caller-owned vector when destroyed, so a test can read the order of
// releases. The vector must outlive every ReleaseLog that refers to it.
struct ReleaseLog : NiRefObject
{
    explicit ReleaseLog(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
    ~ReleaseLog() override { m_log.push_back(m_id); }
    std::vector<int>& m_log;
    int m_id;
};

TEST(ObjectModel, ReferenceCountsAndLiveObjectCounter)
{
    // The counter covers every live NiRefObject, so the test measures changes from this starting
    // value rather than from zero.
    const uint32_t live = NiRefObject::GetTotalObjectCount();
    TestNode* raw = new TestNode;
    // A new object starts with no references; the first smart pointer brings the count to one, and
    // the last release deletes the object, so raw is never deleted by hand.
    EXPECT_EQ(raw->GetRefCount(), 0u);
    EXPECT_EQ(NiRefObject::GetTotalObjectCount(), live + 1);
    {
        TestNodePtr a = raw;
        EXPECT_EQ(raw->GetRefCount(), 1u);
        // Assigning the object a pointer already holds must leave the count at 1 rather than
        // adding a reference and dropping one.
        a = raw; // same object: unchanged
        EXPECT_EQ(raw->GetRefCount(), 1u);
        TestNodePtr b = a;
        EXPECT_EQ(raw->GetRefCount(), 2u);
        b = nullptr;
        EXPECT_EQ(raw->GetRefCount(), 1u);
    }
    // When a leaves scope the last reference goes, the object is deleted, and the global count
    // drops back to its baseline.
    EXPECT_EQ(NiRefObject::GetTotalObjectCount(), live);
}

TEST(ObjectModel, AssignmentReleasesTheOldObjectFirst)
{
    std::vector<int> log;
    NiPointer<ReleaseLog> p = new ReleaseLog(log, 1);
    // Assigning a new object releases the old one at once, so id 1 is in the log before id 2 is
    // ever released.
    p = new ReleaseLog(log, 2);
    EXPECT_EQ(log, std::vector<int>{1});
    p = nullptr;
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(ObjectModel, ClassRecordsAndKindTests)
{
    TestNodePtr derived = new TestDerived;
    EXPECT_STREQ(derived->GetClassName(), "TestDerived");
    EXPECT_EQ(NiObject::ms_RTTI.GetBaseRTTI(), nullptr);
    // A kind test accepts the class and every base class; the exact test accepts only the class
    // itself, so a TestDerived is not an exact TestNode.
    EXPECT_TRUE(NiIsKindOf(TestNode, derived.data()));
    EXPECT_TRUE(NiIsKindOf(NiObject, derived.data()));
    EXPECT_FALSE(NiIsExactKindOf(TestNode, derived.data()));
    // The cast returns the same pointer when the object is of the named kind and null otherwise; a
    // null object gives null.
    EXPECT_EQ(NiRttiCastIfKindOf(&TestNode::ms_RTTI, derived), derived.data());
    EXPECT_EQ(NiRttiCastIfKindOf(&TestLeaf::ms_RTTI, derived), nullptr);
    EXPECT_EQ(NiRttiCastIfKindOf(&NiObject::ms_RTTI, nullptr), nullptr);
    EXPECT_FALSE(NiObject::IsKindOf(&NiObject::ms_RTTI, nullptr));
    // TestDerived gets its own record back as the streamable record, not TestNode's.
    EXPECT_EQ(derived->GetStreamableRTTI(), &TestDerived::ms_RTTI);
}

// The type tests evaluate their object argument once: an argument that
// makes an object (or steps an index) must not be run again for the cast.
TEST(ObjectModel, KindTestsEvaluateTheirArgumentOnce)
{
    TestNodePtr aspNodes[2] = {new TestDerived, new TestNode};
    int iCalls = 0;
    // Each call advances iCalls and alternates between the two nodes: the 1st and 3rd calls return
    // the TestDerived, and the 2nd and 4th return the plain TestNode. If a macro evaluated its
    // argument twice, the counts checked below would drift.
    auto Next = [&]() -> NiObject* { return aspNodes[iCalls++ % 2]; };

    EXPECT_EQ(NiDynamicCast(TestDerived, Next()), aspNodes[0].data());
    EXPECT_EQ(iCalls, 1);
    EXPECT_EQ(NiDynamicCast(TestDerived, Next()), nullptr);
    EXPECT_EQ(iCalls, 2);
    EXPECT_TRUE(NiIsKindOf(TestNode, Next()));
    EXPECT_EQ(iCalls, 3);
    EXPECT_TRUE(NiIsExactKindOf(TestNode, Next()));
    EXPECT_EQ(iCalls, 4);

    // A clone made inside the cast is made once (no second, leaked copy).
    const uint32_t uiLive = NiRefObject::GetTotalObjectCount();
    {
        // If the cast evaluated Clone() twice, the live count would rise by two and one copy would
        // never be released.
        TestNodePtr spClone = NiDynamicCast(TestNode, aspNodes[1]->Clone());
        ASSERT_TRUE(spClone);
        EXPECT_EQ(NiRefObject::GetTotalObjectCount(), uiLive + 1);
    }
    EXPECT_EQ(NiRefObject::GetTotalObjectCount(), uiLive);

    // Smart pointers and null work as before.
    EXPECT_EQ(NiDynamicCast(TestDerived, aspNodes[0]), aspNodes[0].data());
    NiObject* pkNull = nullptr;
    EXPECT_EQ(NiDynamicCast(TestNode, pkNull), nullptr);
    EXPECT_FALSE(NiIsKindOf(NiObject, pkNull));
}

TEST(ObjectModel, CloneKeepsSharedChildrenShared)
{
    TestNodePtr root = new TestNode;
    TestNodePtr left = new TestNode;
    TestNodePtr right = new TestNode;
    TestNodePtr shared = new TestNode;
    NiPointer<NiObject> leaf = new TestLeaf;
    root->m_spChildA = left;
    root->m_spChildB = right;
    left->m_spChildA = shared;
    right->m_spChildA = shared;
    shared->m_spChildA = leaf;
    shared->m_kName = "shared";

    // The graph is root→left and root→right, left and right both→shared, and shared→leaf, so one
    // node is reached along two paths.
    NiCloningProcess cloning;
    cloning.m_eCopyType = NiCloningProcess::COPY_EXACT;
    TestNodePtr copy = static_cast<TestNode*>(root->Clone(cloning));
    ASSERT_NE(copy, root);
    auto* cl = static_cast<TestNode*>(copy->m_spChildA.data());
    auto* cr = static_cast<TestNode*>(copy->m_spChildB.data());
    EXPECT_NE(cl, left.data());
    // Both cloned branches point at the same single copy of "shared", and that copy is not the
    // original.
    EXPECT_EQ(cl->m_spChildA, cr->m_spChildA);
    EXPECT_NE(cl->m_spChildA, shared.data());
    // A class without its own CreateClone is shared, not copied.
    EXPECT_EQ(static_cast<TestNode*>(cl->m_spChildA.data())->m_spChildA, leaf.data());
    EXPECT_STREQ(static_cast<TestNode*>(cl->m_spChildA.data())->m_kName, "shared");
    // The source was marked processed.
    bool processed = false;
    // The process map records the root as visited, with its processed flag set.
    EXPECT_TRUE(cloning.m_pkProcessMap->GetAt(root.data(), processed));
    EXPECT_TRUE(processed);
}

TEST(ObjectModel, CloneDefaultsComeFromTheEngineWideSettings)
{
    // These checks fix the engine-wide cloning defaults, so any change to them shows up here.
    EXPECT_EQ(NiCloningProcess::GetDefaultCopyType(), NiCloningProcess::COPY_NONE);
    EXPECT_EQ(NiCloningProcess::GetDefaultAppendCharacter(), '$');
    NiCloningProcess cloning;
    EXPECT_EQ(cloning.m_uiEffectRelationBehavior, 1u);
    EXPECT_EQ(cloning.m_uiNodeRelationBehavior, 1u);
    EXPECT_EQ(cloning.m_pkCloneMap->GetHashSize(), 37u);
}

TEST(ObjectModel, IsEqualComparesClassesThenFields)
{
    NiPointer<NiObject> a = new TestLeaf;
    NiPointer<NiObject> b = new TestLeaf;
    NiPointer<NiObject> c = new NiObject;
    // Two TestLeafs have no fields, so they are equal by class alone; a plain NiObject differs
    // only by class.
    EXPECT_TRUE(a->IsEqual(b));
    EXPECT_FALSE(a->IsEqual(c)); // different classes, no fields
    EXPECT_FALSE(a->IsEqual(nullptr));
    TestNodePtr x = new TestNode;
    TestNodePtr y = new TestNode;
    // Both names are unset, so with equal values the nodes compare equal; changing one name breaks
    // equality.
    x->m_iValue = y->m_iValue = 4;
    EXPECT_TRUE(x->IsEqual(y));
    y->m_kName = "other";
    EXPECT_FALSE(x->IsEqual(y));
}

TEST(ObjectModel, ViewerStringsOfASmallTree)
{
    TestNodePtr root = new TestNode;
    TestNodePtr child = new TestNode;
    root->m_kName = "root";
    root->m_iValue = -7;
    root->m_spChildA = child;
    NiViewerStringsArray strings(0, 4);
    root->GetViewerStrings(&strings);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < strings.GetSize(); ++i)
        texts.push_back(strings.GetAt(i));
    NiFreeViewerStrings(&strings);
    // Twelve strings means six from each of the two nodes. Entry 7, the child's address line,
    // varies from run to run and is not checked.
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[0], "--- NiObject ---");
    EXPECT_EQ(texts[1].rfind("this = 0x", 0), 0u);
    EXPECT_EQ(texts[2], "m_uiRefCount = 1");
    EXPECT_EQ(texts[3], "--- TestNode ---");
    EXPECT_EQ(texts[4], "m_kName = root");
    EXPECT_EQ(texts[5], "m_iValue = -7");
    EXPECT_EQ(texts[6], "--- NiObject ---");
    // The child is held by the local pointer and by the root's m_spChildA; the root itself has
    // only the local pointer, so it shows 1.
    EXPECT_EQ(texts[8], "m_uiRefCount = 2"); // the local pointer and the parent
    EXPECT_EQ(texts[9], "--- TestNode ---");
    EXPECT_EQ(texts[10], "m_kName = NULL");
    EXPECT_EQ(texts[11], "m_iValue = 0");
}

TEST(ObjectModel, ViewerFormats)
{
    struct Case
    {
        // Each maker returns a string allocated by the engine; the loop below frees each one with
        // NiFree after the comparison.
        char* text;
        const char* expected;
    };
    static const char* const names[] = {"ZERO", "ONE"};
    std::vector<Case> cases = {
        {MakeViewerStringText("m", nullptr), "m = NULL"},
        {MakeViewerStringText("m", "abc"), "m = abc"},
        {MakeViewerStringBool("b", true), "b = true"},
        {MakeViewerStringBool("b", false), "b = false"},
        {MakeViewerStringByte("c", 255), "c = 255"},
        {MakeViewerStringShort("s", -32768), "s = -32768"},
        {MakeViewerStringUShort("u", 65535), "u = 65535"},
        {MakeViewerStringInt("i", -2147483647 - 1), "i = -2147483648"},
        {MakeViewerStringUInt("u", 4294967295u), "u = 4294967295"},
        {MakeViewerStringFloat("f", -1.5e-38f), "f = -1.5e-38"},
        {MakeViewerStringEnum("e", 1, names, 2), "e = ONE"},
        {MakeViewerStringEnum("e", 2, names, 2), "e = UNKNOWN!!!"},
    };
    // The cases cover the extremes of each integer width, a negative float near the smallest
    // normal value, and an enum value equal to the name count. That last case falls outside the
    // table and prints UNKNOWN!!!.
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.text, c.expected);
        NiFree(c.text);
    }
    // An all-ones pointer prints as sixteen hex digits, so this expected text assumes 64-bit
    // pointers.
    char* p = MakeViewerStringPointer("p", reinterpret_cast<void*>(~uintptr_t(0)));
    EXPECT_STREQ(p, "p = 0xffffffffffffffff");
    NiFree(p);
}

} // namespace
