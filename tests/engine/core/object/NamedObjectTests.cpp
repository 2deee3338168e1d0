/*
 * Tests the named-object layer: the name-keyed extra-data list on an object, the singly linked
 * controller chain and its targets, and how both survive stream round trips, deep copies and
 * clones. Named sets a name and returns a counted pointer. AddEveryKind adds one item of each
 * extra-data kind, each with a non-default payload. RoundTrip saves an object to in-memory bytes
 * and loads it back. Other tests feed NifBuilder bytes to check file forms and refused corrupt
 * lengths, and check viewer-string text and how math values are snapped on save. SetUp registers
 * the test loaders before each test.
 */
#include "tests/engine/core/NifBuilder.h"
#include "tests/engine/core/object/StreamFixtures.h"

#include "engine/core/math/NiBound.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiQuaternion.h"
#include "engine/core/system/NiAllocator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

using namespace niftest;

namespace
{
// Class record whose name lacks "ExtraData", with NiExtraData as its base so kind-of checks still
// treat the object as extra data.
const NiRTTI g_kOddRTTI{"OddThing", &NiExtraData::ms_RTTI};
// Overrides only GetRTTI, so it acts as plain extra data under a different class name; the
// default-naming test uses it.
class OddData : public NiExtraData
{
    const NiRTTI* GetRTTI() const override { return &g_kOddRTTI; }
};

class NamedObjectTest : public ::testing::Test
{
protected:
    // Runs before every test so streams can create TestNode and TestController objects when
    // loading.
    void SetUp() override { RegisterTestLoaders(); }
};

// Sets the name on the raw object and wraps it at once in NiPointer, so the caller holds a counted
// reference before the object is added anywhere.
template <class T>
NiPointer<T> Named(T* pkObject, const char* pcName)
{
    pkObject->SetName(pcName);
    return pkObject;
}

// One item of every kind, each with a payload that differs from the default.
void AddEveryKind(NiObjectNET* pkObject)
{
    pkObject->AddExtraData(Named(new NiExtraData, "plain"));
    pkObject->AddExtraData(Named(new NiBooleanExtraData(true), "bool"));
    pkObject->AddExtraData(Named(new NiIntegerExtraData(-17), "int"));
    pkObject->AddExtraData(Named(new NiFloatExtraData(2.5f), "float"));
    pkObject->AddExtraData(Named(new NiColorExtraData(0.1f, 0.2f, 0.3f, 0.4f), "color"));
    pkObject->AddExtraData(Named(new NiVectorExtraData(1, 2, 3, 4), "vector"));
    auto* pkBinary = new NiBinaryExtraData;
    // Includes 0 and 255 so both ends of the byte range must survive a round trip; the test reads
    // back index 3.
    const unsigned char aucBytes[] = {0, 1, 2, 255};
    pkBinary->SetValue(4, aucBytes);
    pkObject->AddExtraData(Named(pkBinary, "binary"));
    pkObject->AddExtraData(Named(new NiStringExtraData("payload text"), "string"));
    auto* pkInts = new NiIntegersExtraData;
    const int32_t aiValues[] = {5, -6, 7};
    pkInts->SetArray(3, aiValues);
    pkObject->AddExtraData(Named(pkInts, "ints"));
    auto* pkFloats = new NiFloatsExtraData;
    const float afValues[] = {0.5f, -1.25f};
    pkFloats->SetArray(2, afValues);
    pkObject->AddExtraData(Named(pkFloats, "floats"));
    auto* pkStrings = new NiStringsExtraData;
    // The null middle entry checks that a missing string stays null, not empty, after save and
    // load.
    const char* apcStrings[] = {"one", nullptr, "three"};
    pkStrings->SetArray(3, apcStrings);
    pkObject->AddExtraData(Named(pkStrings, "strings"));
    auto* pkSwitch = new NiSwitchStringExtraData;
    const char* apcSwitch[] = {"a", "b"};
    pkSwitch->SetArray(2, apcSwitch);
    // Index 1 selects "b"; the round-trip test expects both the index and that string back.
    pkSwitch->SetIndex(1);
    pkObject->AddExtraData(Named(pkSwitch, "switch"));
}

// Gives nullptr when loading fails, so callers assert on the result before using it; the inserted
// object is expected at load position 0.
NiObjectPtr RoundTrip(NiObject* pkObject)
{
    NiStream w;
    w.InsertObject(pkObject);
    std::string kFile = SaveToBytes(w);
    NiStream r;
    if (!LoadFromBytes(r, kFile))
        return nullptr;
    return r.GetObjectAt(0);
}
} // namespace

TEST_F(NamedObjectTest, ExtraDataKeptInHandleOrderAndFoundByName)
{
    NiPointer<TestNode> spNode = new TestNode;
    const char* apcNames[] = {"zeta", "alpha", "mid", "beta", "omega"};
    for (const char* pcName : apcNames)
        EXPECT_TRUE(spNode->AddExtraData(Named(new NiIntegerExtraData(1), pcName)));
    EXPECT_EQ(spNode->GetExtraDataSize(), 5u);
    // Compares the addresses of the shared name strings, not their text: the list is expected to
    // be sorted by string handle, so the order need not be alphabetical.
    for (uint16_t i = 1; i < spNode->GetExtraDataSize(); i++)
        EXPECT_LT(static_cast<const void*>(spNode->GetExtraDataAt(i - 1)->GetName().c_str()),
                  static_cast<const void*>(spNode->GetExtraDataAt(i)->GetName().c_str()));
    for (const char* pcName : apcNames)
        EXPECT_STREQ(spNode->GetExtraData(pcName)->GetName(), pcName);
    EXPECT_EQ(spNode->GetExtraData("missing"), nullptr);
    // An empty fixed string matches no item, even though no item was given an empty name.
    EXPECT_EQ(spNode->GetExtraData(NiFixedString()), nullptr);

    // A duplicate name is refused and the refused item is released.
    NiExtraDataPtr spHold = Named(new NiIntegerExtraData(2), "mid");
    // The raw pointer lets the count be read after the refused add; spHold is the only holder
    // left, so a count of 1 shows the list kept no reference.
    NiExtraData* pkDuplicate = spHold;
    EXPECT_FALSE(spNode->AddExtraData(pkDuplicate));
    EXPECT_EQ(pkDuplicate->GetRefCount(), 1u);
    EXPECT_EQ(spNode->GetExtraDataSize(), 5u);

    EXPECT_TRUE(spNode->RemoveExtraData("mid"));
    EXPECT_FALSE(spNode->RemoveExtraData("mid"));
    EXPECT_EQ(spNode->GetExtraData("mid"), nullptr);
    EXPECT_EQ(spNode->GetExtraDataSize(), 4u);
    // Only four items remain, so index 4 is past the end and yields null.
    EXPECT_EQ(spNode->GetExtraDataAt(4), nullptr);
    spNode->RemoveAllExtraData();
    // Clearing frees the storage as well as the items: capacity drops to 0.
    EXPECT_EQ(spNode->GetExtraDataCapacity(), 0u);
}

TEST_F(NamedObjectTest, UnnamedExtraDataIsNamedFromItsClass)
{
    NiPointer<TestNode> spNode = new TestNode;
    NiExtraData* pkFirst = new NiExtraData;
    spNode->AddExtraData(pkFirst);
    // An unnamed item takes its class name with "ExtraData" turned into "ED", plus a three-digit
    // number of items already held: NiExtraData added first gives "NiED000"; NiStringExtraData
    // added after two items gives "NiStringED002".
    EXPECT_STREQ(pkFirst->GetName(), "NiED000");
    spNode->AddExtraData(Named(new NiIntegerExtraData, "x"));
    NiExtraData* pkString = new NiStringExtraData;
    spNode->AddExtraData(pkString);
    EXPECT_STREQ(pkString->GetName(), "NiStringED002");

    // A class whose name does not hold "ExtraData" gets only the suffix.
    NiPointer<TestNode> spOther = new TestNode;
    NiExtraData* pkOdd = new OddData;
    spOther->AddExtraData(pkOdd);
    // "OddThing" has no "ExtraData" to replace, so only "ED" and the number are used.
    EXPECT_STREQ(pkOdd->GetName(), "ED000");
}

TEST_F(NamedObjectTest, ExtraDataCapacityGrowsAndStopsAt16Bits)
{
    NiPointer<TestNode> spNode = new TestNode;
    for (int i = 0; i < 4; i++)
        spNode->AddExtraData(Named(new NiIntegerExtraData(i), std::to_string(i).c_str()));
    EXPECT_EQ(spNode->GetExtraDataCapacity(), 7u); // 0 -> 1 -> 3 -> 7
    EXPECT_FALSE(spNode->SetExtraDataSize(0));
    // A size of 0 is refused; a non-zero size sets the capacity to exactly that value.
    EXPECT_TRUE(spNode->SetExtraDataSize(40000));
    EXPECT_EQ(spNode->GetExtraDataCapacity(), 40000u);
    // Filling up: the next growth stops at 65535 rather than wrapping.
    for (int i = 4; i < 40001; i++)
        spNode->AddExtraData(Named(new NiIntegerExtraData(i), std::to_string(i).c_str()));
    // Growth is 2c+1 (0, 1, 3, 7 for the first four adds); at 40000 the next step would be 80001,
    // which does not fit 16 bits, so it is clamped to 65535.
    EXPECT_EQ(spNode->GetExtraDataCapacity(), 65535u);
    EXPECT_EQ(spNode->GetExtraDataSize(), 40001u);
}

// Prepending puts the newest controller at the head, so after A then B the chain is B then A;
// prepending null is expected to leave the head as B.
TEST_F(NamedObjectTest, ControllerChain)
{
    NiPointer<TestNode> spNode = new TestNode;
    NiPointer<TestController> spA = new TestController, spB = new TestController;
    spNode->PrependController(spA);
    spNode->PrependController(spB);
    spNode->PrependController(nullptr);
    EXPECT_EQ(spNode->GetControllers(), spB.data());
    EXPECT_EQ(spB->GetNext(), spA.data());
    EXPECT_EQ(spNode->GetControllerOfType(&TestController::ms_RTTI), spB.data());
    // A query for a base class matches a derived controller, and the head of the chain is returned
    // first.
    EXPECT_EQ(spNode->GetControllerOfType(&NiTimeController::ms_RTTI), spB.data());
    EXPECT_EQ(spNode->GetControllerOfType(&NiExtraData::ms_RTTI), nullptr);

    spNode->RemoveController(spA); // not the head
    EXPECT_EQ(spB->GetNext(), nullptr);
    // The chain dropped its reference when A was unlinked; only spA still holds it.
    EXPECT_EQ(spA->GetRefCount(), 1u);
    spNode->RemoveController(spA); // absent: nothing
    spNode->RemoveController(spB);
    EXPECT_EQ(spNode->GetControllers(), nullptr);

    // Targets: a controller joins its target's chain once.
    spA->SetTarget(spNode);
    // Setting the same target twice must not link the controller twice; its next pointer stays
    // null.
    spA->SetTarget(spNode);
    EXPECT_EQ(spNode->GetControllers(), spA.data());
    EXPECT_EQ(spA->GetNext(), nullptr);
    NiPointer<TestNode> spOther = new TestNode;
    // Retargeting unlinks the controller from the old node's chain and links it into the new
    // node's chain.
    spA->SetTarget(spOther);
    EXPECT_EQ(spNode->GetControllers(), nullptr);
    EXPECT_EQ(spOther->GetControllers(), spA.data());
    EXPECT_EQ(spA->GetTarget(), spOther.data());

    // A controller whose only owner is the old chain survives the move.
    TestController* pkLone = new TestController;
    // No smart pointer is kept, so the node's chain is the only owner and the count is 1.
    pkLone->SetTarget(spNode);
    EXPECT_EQ(pkLone->GetRefCount(), 1u);
    // If the move released the old chain's reference before the new chain took one, the count
    // would reach 0 and the object would be freed; it stays 1.
    pkLone->SetTarget(spOther);
    EXPECT_EQ(pkLone->GetRefCount(), 1u);
    EXPECT_EQ(spOther->GetControllers(), pkLone);
}

TEST_F(NamedObjectTest, RoundTripOfEveryExtraDataKindAndControllers)
{
    NiPointer<TestNode> spNode = new TestNode;
    spNode->SetName("root");
    AddEveryKind(spNode);
    NiPointer<TestController> spFirst = new TestController, spSecond = new TestController;
    spFirst->SetFrequency(2.0f);
    spFirst->SetPhase(0.25f);
    spFirst->SetBeginKeyTime(1.0f);
    spFirst->SetEndKeyTime(3.0f);
    spFirst->SetCycleType(NiTimeController::LOOP);
    spSecond->SetPlayBackwards(true);
    // spSecond is linked first and spFirst prepended after it, so the loaded chain is expected to
    // start with spFirst's settings followed by spSecond.
    spSecond->SetTarget(spNode);
    spFirst->SetTarget(spNode);

    NiObjectPtr spCopy = RoundTrip(spNode);
    auto* pkCopy = NiDynamicCast(TestNode, spCopy.data());
    ASSERT_TRUE(pkCopy);
    // Equality is checked both ways so that neither side's comparison can pass on fields only one
    // of them checks.
    EXPECT_TRUE(pkCopy->IsEqual(spNode));
    EXPECT_TRUE(spNode->IsEqual(pkCopy));
    EXPECT_STREQ(pkCopy->GetName(), "root");
    EXPECT_EQ(pkCopy->GetExtraDataSize(), spNode->GetExtraDataSize());

    // Field by field.
    EXPECT_TRUE(NiDynamicCast(NiBooleanExtraData, pkCopy->GetExtraData("bool"))->GetValue());
    EXPECT_EQ(NiDynamicCast(NiIntegerExtraData, pkCopy->GetExtraData("int"))->GetValue(), -17);
    EXPECT_EQ(NiDynamicCast(NiFloatExtraData, pkCopy->GetExtraData("float"))->GetValue(), 2.5f);
    EXPECT_EQ(NiDynamicCast(NiColorExtraData, pkCopy->GetExtraData("color"))->GetValue()[3], 0.4f);
    EXPECT_EQ(NiDynamicCast(NiVectorExtraData, pkCopy->GetExtraData("vector"))->GetValue()[2],
              3.0f);
    auto* pkBinary = NiDynamicCast(NiBinaryExtraData, pkCopy->GetExtraData("binary"));
    ASSERT_EQ(pkBinary->GetSize(), 4u);
    EXPECT_EQ(pkBinary->GetValue()[3], 255);
    EXPECT_STREQ(NiDynamicCast(NiStringExtraData, pkCopy->GetExtraData("string"))->GetValue(),
                 "payload text");
    auto* pkInts = NiDynamicCast(NiIntegersExtraData, pkCopy->GetExtraData("ints"));
    ASSERT_EQ(pkInts->GetSize(), 3u);
    EXPECT_EQ(pkInts->GetArray()[1], -6);
    auto* pkFloats = NiDynamicCast(NiFloatsExtraData, pkCopy->GetExtraData("floats"));
    EXPECT_EQ(pkFloats->GetValue(1), -1.25f);
    // Index 2 is past the two stored floats and reads as 0.0f.
    EXPECT_EQ(pkFloats->GetValue(2), 0.0f);
    auto* pkStrings = NiDynamicCast(NiStringsExtraData, pkCopy->GetExtraData("strings"));
    ASSERT_EQ(pkStrings->GetSize(), 3u);
    EXPECT_STREQ(pkStrings->GetValue(0), "one");
    EXPECT_EQ(pkStrings->GetValue(1), nullptr);
    auto* pkSwitch = NiDynamicCast(NiSwitchStringExtraData, pkCopy->GetExtraData("switch"));
    EXPECT_EQ(pkSwitch->GetIndex(), 1);
    EXPECT_STREQ(pkSwitch->GetValue(1), "b");

    auto* pkC1 = NiDynamicCast(TestController, pkCopy->GetControllers());
    ASSERT_TRUE(pkC1);
    EXPECT_EQ(pkC1->GetFrequency(), 2.0f);
    EXPECT_EQ(pkC1->GetPhase(), 0.25f);
    EXPECT_EQ(pkC1->GetBeginKeyTime(), 1.0f);
    EXPECT_EQ(pkC1->GetEndKeyTime(), 3.0f);
    EXPECT_EQ(pkC1->GetCycleType(), NiTimeController::LOOP);
    EXPECT_EQ(pkC1->GetTarget(), pkCopy);
    auto* pkC2 = NiDynamicCast(TestController, pkC1->GetNext());
    ASSERT_TRUE(pkC2);
    EXPECT_TRUE(pkC2->GetPlayBackwards());
    EXPECT_EQ(pkC2->GetNext(), nullptr);

    // A changed payload makes the objects differ.
    NiDynamicCast(NiFloatsExtraData, pkCopy->GetExtraData("floats"))->SetValue(0, 9.0f);
    // Changing one array element makes the nodes unequal, so node comparison reaches into
    // extra-data payloads.
    EXPECT_FALSE(pkCopy->IsEqual(spNode));
}

TEST_F(NamedObjectTest, DeepCopyAndClone)
{
    NiPointer<TestNode> spNode = new TestNode;
    spNode->SetName("source");
    AddEveryKind(spNode);
    NiPointer<TestController> spControl = new TestController;
    spControl->SetTarget(spNode);

    // The copy must be a new object, equal to the source, and held only by spDeep.
    NiObjectPtr spDeep = spNode->CreateDeepCopy();
    ASSERT_TRUE(spDeep);
    EXPECT_NE(spDeep.data(), spNode.data());
    EXPECT_TRUE(spDeep->IsEqual(spNode));
    EXPECT_EQ(spDeep->GetRefCount(), 1u);

    // COPY_NONE leaves the clone unnamed, COPY_EXACT keeps "source", and COPY_UNIQUE appends "$".
    struct Case
    {
        NiCloningProcess::CopyType eType;
        const char* pcName;
    } cases[] = {{NiCloningProcess::COPY_NONE, nullptr},
                 {NiCloningProcess::COPY_EXACT, "source"},
                 {NiCloningProcess::COPY_UNIQUE, "source$"}};
    for (const Case& c : cases)
    {
        NiCloningProcess kCloning;
        kCloning.m_eCopyType = c.eType;
        NiPointer<TestNode> spClone = NiDynamicCast(TestNode, spNode->Clone(kCloning));
        ASSERT_TRUE(spClone);
        if (c.pcName)
            EXPECT_STREQ(spClone->GetName(), c.pcName);
        else
            EXPECT_FALSE(spClone->GetName().Exists());
        EXPECT_EQ(spClone->GetExtraDataSize(), spNode->GetExtraDataSize());
        ASSERT_TRUE(spClone->GetControllers());
        EXPECT_NE(spClone->GetControllers(), spNode->GetControllers());
        // Each clone gets its own controller, retargeted at the clone rather than the source.
        EXPECT_EQ(spClone->GetControllers()->GetTarget(), spClone.data());
        // Only the exact copy is compared with IsEqual.
        if (c.eType == NiCloningProcess::COPY_EXACT)
        {
            EXPECT_TRUE(spClone->IsEqual(spNode));
        }
    }
}

TEST_F(NamedObjectTest, NonStreamableControllersAreNotSaved)
{
    NiPointer<TestNode> spNode = new TestNode;
    NiPointer<TestController> spHidden = new TestController;
    // With the streamable flag cleared, the controller is left out of the file, so the loaded node
    // has no controllers.
    spHidden->m_bStreamable = false;
    spHidden->SetTarget(spNode);
    NiObjectPtr spCopy = RoundTrip(spNode);
    ASSERT_TRUE(spCopy);
    EXPECT_EQ(static_cast<TestNode*>(spCopy.data())->GetControllers(), nullptr);
}

TEST_F(NamedObjectTest, ExtraDataEdgeCases)
{
    // Equal values, different names: equal. Same bits, different kinds: not.
    NiPointer<NiFloatExtraData> spA = Named(new NiFloatExtraData(1.0f), "a");
    NiPointer<NiFloatExtraData> spB = Named(new NiFloatExtraData(1.0f), "b");
    NiPointer<NiIntegerExtraData> spI = new NiIntegerExtraData(0x3F800000);
    EXPECT_TRUE(spA->IsEqual(spB));
    EXPECT_FALSE(spA->IsEqual(spI));
    // Comparing with null gives false.
    EXPECT_FALSE(spA->IsEqual(nullptr));

    // NaN never equals its own clone.
    NiPointer<NiFloatsExtraData> spNaN = new NiFloatsExtraData;
    const float afNaN[] = {std::nanf("")};
    spNaN->SetArray(1, afNaN);
    NiObjectPtr spClone = spNaN->Clone();
    EXPECT_FALSE(spNaN->IsEqual(spClone));
    // The array holds one float, so index 1 is out of range and SetValue reports failure.
    EXPECT_FALSE(spNaN->SetValue(1, 0.0f));

    // The switch index survives cloning only inside the array.
    NiPointer<NiSwitchStringExtraData> spSwitch = new NiSwitchStringExtraData;
    const char* apc[] = {"x", "y", "z"};
    spSwitch->SetArray(3, apc);
    // Index 5 is outside three strings, so the clone is expected to reset it to -1; the in-range
    // index 2 is kept.
    spSwitch->SetIndex(5);
    NiObjectPtr spS1 = spSwitch->Clone();
    EXPECT_EQ(static_cast<NiSwitchStringExtraData*>(spS1.data())->GetIndex(), -1);
    spSwitch->SetIndex(2);
    NiObjectPtr spS2 = spSwitch->Clone();
    EXPECT_EQ(static_cast<NiSwitchStringExtraData*>(spS2.data())->GetIndex(), 2);

    // Binary of size 0 clones to no buffer.
    NiPointer<NiBinaryExtraData> spEmpty = new NiBinaryExtraData;
    NiObjectPtr spE = spEmpty->Clone();
    EXPECT_EQ(static_cast<NiBinaryExtraData*>(spE.data())->GetValue(), nullptr);
    // Two empty binaries with no buffer compare equal.
    EXPECT_TRUE(spEmpty->IsEqual(spE));
}

TEST_F(NamedObjectTest, ExtraDataFileForms)
{
    NifBuilder b;
    Bytes node = b.Body();
    b.Name(node, "n");
    // A count of 4, then the block indices 1 to 4 of the blocks added next in this order, followed
    // by one more word of 0xFFFFFFFF.
    node.U32(4).U32(1).U32(2).U32(3).U32(4).U32(0xFFFFFFFF);
    b.Add("TestNode", node);
    Bytes boolean = b.Body();
    b.Name(boolean, "flag");
    // Any non-zero byte reads as true; 7 is used so the save below can show it written back as 1.
    boolean.U8(7);
    b.Add("NiBooleanExtraData", boolean);
    // This block has no bytes at all; after linking it is dropped from the node, leaving three
    // items.
    Bytes weights = b.Body(); // nothing at all, not even a name
    b.Add("NiVertWeightsExtraData", weights);
    Bytes strings = b.Body();
    b.Name(strings, "list");
    // Two entries: a zero-length first entry loads as null, the second as "second".
    strings.U32(2).U32(0).Str("second");
    b.Add("NiStringsExtraData", strings);
    Bytes binary = b.Body();
    b.Name(binary, "bin");
    // A size word of 0 and no bytes loads as an empty binary.
    binary.U32(0);
    b.Add("NiBinaryExtraData", binary);
    // Only block 0 is listed as a top-level object.
    b.top = {0};
    NiStream s;
    ASSERT_TRUE(s.Load(reinterpret_cast<const char*>(b.Build().data()), b.Build().size()))
        << s.GetLastErrorMessage();
    auto* pkNode = NiDynamicCast(TestNode, s.GetObjectAt(0));
    ASSERT_TRUE(pkNode);
    // The vertex weights are dropped after linking.
    EXPECT_EQ(pkNode->GetExtraDataSize(), 3u);
    auto* pkFlag = NiDynamicCast(NiBooleanExtraData, pkNode->GetExtraData("flag"));
    ASSERT_TRUE(pkFlag);
    EXPECT_TRUE(pkFlag->GetValue());
    auto* pkList = NiDynamicCast(NiStringsExtraData, pkNode->GetExtraData("list"));
    EXPECT_EQ(pkList->GetValue(0), nullptr);
    EXPECT_STREQ(pkList->GetValue(1), "second");
    EXPECT_EQ(NiDynamicCast(NiBinaryExtraData, pkNode->GetExtraData("bin"))->GetSize(), 0u);

    // Saved again: the flag is written as 1 and the empty binary as one size word.
    NiStream w;
    w.InsertObject(pkFlag);
    std::string kFile = SaveToBytes(w);
    Bytes expect;
    expect.U32(0).U8(1); // name index 0, then the byte
    // The saved bytes must contain name index 0 followed by byte 1, showing the loaded 7 was
    // normalised.
    EXPECT_NE(kFile.find(std::string(expect.data.begin(), expect.data.end())), std::string::npos);
}

TEST_F(NamedObjectTest, LyingExtraDataLengthsAreRefused)
{
    struct Case
    {
        const char* pcClass;
        // Each count claims far more entries than the single following word can hold.
        uint32_t uiCount;
    } cases[] = {{"NiBinaryExtraData", 0xFFFFFFFF},
                 {"NiIntegersExtraData", 0x40000000},
                 {"NiFloatsExtraData", 0xFFFFFFF0},
                 {"NiStringsExtraData", 0xFFFFFFFF}};
    for (const Case& c : cases)
    {
        NifBuilder b;
        Bytes body = b.Body();
        b.Name(body, "x");
        body.U32(c.uiCount).U32(1);
        b.Add(c.pcClass, body);
        b.top = {0};
        NiStream s;
        std::vector<uint8_t> kBytes = b.Build();
        EXPECT_FALSE(s.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()))
            << c.pcClass;
        // The load must fail specifically as corrupt data, for every class in the table.
        EXPECT_EQ(s.GetLastError(), NiStream::ERR_CORRUPT) << c.pcClass;
    }
    // A string entry whose length runs past the data.
    NifBuilder b;
    Bytes body = b.Body();
    b.Name(body, "x");
    // One entry whose length word is 0xFFFFFFFF, followed by only one more word.
    body.U32(1).U32(0xFFFFFFFF).U32(0);
    b.Add("NiStringsExtraData", body);
    b.top = {0};
    std::vector<uint8_t> kBytes = b.Build();
    NiStream s;
    EXPECT_FALSE(s.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()));
}

TEST_F(NamedObjectTest, ViewerStrings)
{
    NiPointer<TestNode> spNode = new TestNode;
    spNode->SetName("viewer");
    spNode->AddExtraData(Named(new NiIntegerExtraData(3), "i"));
    NiPointer<TestController> spControl = new TestController;
    spControl->SetTarget(spNode);
    NiViewerStringsArray kStrings;
    spNode->GetViewerStrings(&kStrings);
    std::string kAll;
    // Null entries are skipped, because building a std::string from a null pointer is undefined.
    for (unsigned int i = 0; i < kStrings.GetSize(); i++)
        if (kStrings.GetAt(i))
            kAll += std::string(kStrings.GetAt(i)) + "\n";
    // The strings were allocated by GetViewerStrings and are freed here; kAll already holds copies
    // for the checks below.
    NiFreeViewerStrings(&kStrings);
    // The node section starts with its header line and then the name; the controller lines below
    // show the defaults: CLAMP, active, and not playing backwards.
    EXPECT_NE(kAll.find("--- NiObjectNET ---\nm_kName = viewer\n"), std::string::npos) << kAll;
    EXPECT_NE(kAll.find("m_iValue = 3"), std::string::npos);
    EXPECT_NE(kAll.find("cycle type = CLAMP\nActive = true\nPlay Backwards = false"),
              std::string::npos)
        << kAll;

    // Each GetViewerString returns an allocated C string, freed with NiFree; each value type has
    // its own layout, such as centre then radius for a bound and three decimals for a colour.
    char* pc = NiBound(NiPoint3(1, 2, 3), 4).GetViewerString("b");
    EXPECT_STREQ(pc, "b = (1, 2, 3) , 4");
    NiFree(pc);
    pc = NiColorA(1, 0.5f, 0, 1).GetViewerString("c");
    EXPECT_STREQ(pc, "c = (1.000,0.500,0.000,1.000)");
    NiFree(pc);
    pc = NiQuaternion(1, 0, 0, 0).GetViewerString("q");
    EXPECT_STREQ(pc, "q: (w=1,x=0,y=0,z=0)");
    NiFree(pc);
    pc = NiMatrix3::IDENTITY.GetViewerString("m");
    EXPECT_STREQ(pc, "m = ((1,0,0),(0,1,0),(0,0,1))");
    NiFree(pc);
}

TEST_F(NamedObjectTest, MathFileFormsSnapOnSave)
{
    // A float extra data stands in for any object: the value types' forms
    // go through the same stream calls.
    class MathHolder : public NiExtraData
    {
    public:
        // Entry (0,0) and the quaternion's x component are tiny non-zero values that saving is
        // expected to snap to zero.
        NiMatrix3 m_kMatrix{1e-9f, 0, 0, 0, 1, 0, 0, 0, 1};
        NiQuaternion m_kQuat{1, 5e-9f, 0, 0};
        // Writes only the two math values, so the file body is just their floats.
        void SaveBinary(NiStream& kStream) override
        {
            m_kMatrix.SaveBinary(kStream);
            m_kQuat.SaveBinary(kStream);
        }
    };
    NiPointer<MathHolder> spHolder = new MathHolder;
    NiStream w;
    w.InsertObject(spHolder);
    std::string kFile = SaveToBytes(w);
    // Saving changes the object itself, not only the bytes written.
    EXPECT_EQ(spHolder->m_kMatrix.GetEntry(0, 0), 0.0f);
    EXPECT_EQ(spHolder->m_kQuat.m_fX, 0.0f);
    Bytes expect;
    // The first five matrix floats after snapping: row 0 all zero, then row 1 starting 0, 1.
    expect.F32(0).F32(0).F32(0).F32(0).F32(1);
    EXPECT_NE(kFile.find(std::string(expect.data.begin(), expect.data.end())), std::string::npos);
}

TEST_F(NamedObjectTest, ColourExtraData)
{
    NiPointer<NiColorExtraData> spColor = new NiColorExtraData;
    // A new colour item defaults to opaque black.
    EXPECT_EQ(spColor->GetColor(), NiColorA(0.0f, 0.0f, 0.0f, 1.0f));
    spColor->SetValue(NiColorA(1.0f, 0.5f, 0.0f, 1.0f));
    spColor->SetName("tint");

    NiViewerStringsArray kStrings;
    spColor->GetViewerStrings(&kStrings);
    ASSERT_GE(kStrings.GetSize(), 1u);
    // The colour line is expected to be the last viewer string, after the base-class lines.
    EXPECT_STREQ(kStrings.GetAt(kStrings.GetSize() - 1u), "Color = (1.000,0.500,0.000,1.000)");
    NiFreeViewerStrings(&kStrings);

    // Equal by colour alone, and only to exactly its own class.
    NiPointer<NiColorExtraData> spSame = Named(new NiColorExtraData(1.0f, 0.5f, 0.0f, 1.0f), "x");
    EXPECT_TRUE(spColor->IsEqual(spSame));
    // Its base is NiColorExtraData, so kind-of checks would match; IsEqual still refuses it, so
    // the class must match exactly.
    static const NiRTTI s_kDerived{"DerivedColor", &NiColorExtraData::ms_RTTI};
    class DerivedColor : public NiColorExtraData
    {
    public:
        using NiColorExtraData::NiColorExtraData;
        const NiRTTI* GetRTTI() const override { return &s_kDerived; }
    };
    NiPointer<DerivedColor> spDerived = new DerivedColor(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_FALSE(spColor->IsEqual(spDerived));

    // A NaN component is never equal, not even to itself.
    spSame->SetValue(NiColorA(1.0f, std::nanf(""), 0.0f, 1.0f));
    // A NaN component makes even a self-comparison unequal.
    EXPECT_FALSE(spSame->IsEqual(spSame));
    const float afA[4] = {1, 2, 3, std::nanf("")};
    EXPECT_FALSE(NiQuaternion::IsEqual(afA, afA));
    // IsNotEqual stays consistent with IsEqual and reports true for the NaN array.
    EXPECT_TRUE(NiQuaternion::IsNotEqual(afA, afA));
}
