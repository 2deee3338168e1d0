/*
 * Exercises NiStream loading and saving against byte images built with NifBuilder, and against
 * objects saved from memory. Each fixture test registers the test loaders first. Helpers build
 * named-object and integer-extra-data bodies, and a two-object file whose only top object is the
 * node. The tests cover header and version refusal, error codes that outlive later loads, old
 * layouts, endianness, files that lie about sizes and counts, truncation, links to the wrong
 * class, string tables, allocation groups, post-process hooks, the loader registry, files on disk,
 * concurrent streams, object replacement and the texture palette.
 */
#include "tests/engine/core/NifBuilder.h"
#include "tests/engine/core/object/StreamFixtures.h"

#include "engine/core/property/NiDefaultTexturePalette.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiMemStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

using namespace niftest;

namespace
{
class StreamTest : public ::testing::Test
{
protected:
    // The loader table is shared by every test, and RegisterTestLoaders fills it only on its first
    // call.
    void SetUp() override { RegisterTestLoaders(); }

    static bool LoadBytes(NiStream& kStream, const std::vector<uint8_t>& kBytes)
    {
        return kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size());
    }

    // A named object (20.3.0.9 layout) with the given extra-data links and
    // controller link.
    static Bytes NodeBody(NifBuilder& b, const std::string& name, std::vector<uint32_t> extra,
                          uint32_t controller = 0xFFFFFFFF)
    {
        // Field order is name, extra-data count, each extra-data link, then the controller link.
        // The default 0xFFFFFFFF acts as the null link, as the post-process test shows for a top
        // object.
        Bytes body = b.Body();
        b.Name(body, name);
        body.U32(static_cast<uint32_t>(extra.size()));
        for (uint32_t e : extra)
            body.U32(e);
        body.U32(controller);
        return body;
    }
    static Bytes IntegerBody(NifBuilder& b, const std::string& name, int32_t v)
    {
        Bytes body = b.Body();
        b.Name(body, name);
        body.I32(v);
        return body;
    }
    // A file with a node carrying one integer extra data.
    static NifBuilder SimpleFile()
    {
        // Object 0 is the node; its single extra-data link 1 names object 1, the integer extra
        // data.
        NifBuilder b;
        b.Add("TestNode", NodeBody(b, "root", {1}));
        b.Add("NiIntegerExtraData", IntegerBody(b, "answer", 42));
        b.top = {0};
        return b;
    }
};

// Null when there is no object at i or it is not a TestNode.
TestNode* Top(NiStream& kStream, unsigned int i = 0)
{
    return NiDynamicCast(TestNode, kStream.GetObjectAt(i));
}
} // namespace

TEST_F(StreamTest, LoadsASimpleFile)
{
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, SimpleFile().Build())) << s.GetLastErrorMessage();
    // A successful load of a well-formed little-endian file leaves code 0.
    EXPECT_EQ(s.GetLastError(), 0u);
    ASSERT_EQ(s.GetObjectCount(), 1u);
    TestNode* pkNode = Top(s);
    ASSERT_TRUE(pkNode);
    EXPECT_STREQ(pkNode->GetName(), "root");
    auto* pkInt = NiDynamicCast(NiIntegerExtraData, pkNode->GetExtraData("answer"));
    ASSERT_TRUE(pkInt);
    EXPECT_EQ(pkInt->GetValue(), 42);
}

TEST_F(StreamTest, HeaderAndVersionErrors)
{
    struct Case
    {
        const char* what;
        std::string line;
        uint32_t version;
        uint32_t user;
        uint32_t error;
    } cases[] = {
        {"no File Format", "Scene Fiel Format, Version 20.3.0.9\n", V(20, 3, 0, 9), 0, 2},
        {"too old", "Scene File Format, Version 10.0.1.0\n", V(10, 0, 1, 0), 0, 3},
        {"too new", "Scene File Format, Version 20.3.0.10\n", V(20, 3, 0, 10), 0, 4},
        {"user version", "Scene File Format, Version 20.3.0.9\n", V(20, 3, 0, 9), 1, 4},
    };
    // Each case changes one header field of a valid file. The expected codes are 2 for an
    // unrecognised header line, 3 for a version below the range, and 4 for a version above it or
    // an unknown user version. No object may be loaded in any case.
    for (const Case& c : cases)
    {
        NifBuilder b = SimpleFile();
        b.headerLine = c.line;
        b.version = c.version;
        b.userVersion = c.user;
        NiStream s;
        EXPECT_FALSE(LoadBytes(s, b.Build())) << c.what;
        EXPECT_EQ(s.GetLastError(), c.error) << c.what;
        EXPECT_EQ(s.GetObjectCount(), 0u) << c.what;
    }
    // One stream serves both loads, showing that each failing load rewrites the message.
    NiStream s;
    NifBuilder b = SimpleFile();
    b.version = V(10, 0, 1, 0);
    LoadBytes(s, b.Build());
    EXPECT_STREQ(s.GetLastErrorMessage(), "NIF version is too old.");
    b.version = V(20, 3, 0, 9);
    b.userVersion = 1;
    LoadBytes(s, b.Build());
    EXPECT_STREQ(s.GetLastErrorMessage(), "Unknown NIF user defined version.");
}

TEST_F(StreamTest, ErrorCodePersistsAcrossLoads)
{
    NiStream s;
    std::vector<uint8_t> junk = {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0, 0};
    EXPECT_FALSE(LoadBytes(s, junk));
    // Any line that does not hold the expected header text is refused as code 2.
    EXPECT_EQ(s.GetLastError(), 2u);
    EXPECT_TRUE(LoadBytes(s, SimpleFile().Build()));
    // A later successful load leaves the code and message from the earlier failure in place, so
    // GetLastError does not describe the last load alone.
    EXPECT_EQ(s.GetLastError(), 2u);
    EXPECT_STREQ(s.GetLastErrorMessage(), "Not a NIF file");
}

TEST_F(StreamTest, AFailedLoadKeepsEarlierResultsOnlyWhenItFailsInTheHeader)
{
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, SimpleFile().Build()));
    TestNode* pkFirst = Top(s);
    ASSERT_TRUE(pkFirst);

    // Refused in the header: the previous top objects stay.
    std::vector<uint8_t> junk = {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0, 0};
    EXPECT_FALSE(LoadBytes(s, junk));
    ASSERT_EQ(s.GetObjectCount(), 1u);
    EXPECT_EQ(Top(s), pkFirst);
    EXPECT_STREQ(Top(s)->GetName(), "root");

    // Refused after the header: the load had replaced them, nothing remains.
    std::vector<uint8_t> cut = SimpleFile().Build();
    // Dropping the last three bytes cuts the final body, so the load fails after the header, by
    // which point the earlier node is already gone.
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(LoadBytes(s, cut));
    EXPECT_EQ(s.GetObjectCount(), 0u);
}

TEST_F(StreamTest, UnknownClassSkippedOnlyWhenMarked)
{
    // With the skippable marker the unknown body is stepped over by its size and its slot stays
    // null; without it the load fails. Code 5 and the class's message are recorded either way.
    for (bool bSkippable : {true, false})
    {
        NifBuilder b;
        b.Add("TestNode", NodeBody(b, "root", {1, 2}));
        Bytes mystery = b.Body();
        mystery.U32(7).U8(1).U16(2); // seven bytes nobody understands
        b.Add("NiMystery", mystery, bSkippable);
        b.Add("NiIntegerExtraData", IntegerBody(b, "kept", 5));
        b.top = {0, 1};
        NiStream s;
        bool bLoaded = LoadBytes(s, b.Build());
        EXPECT_EQ(bLoaded, bSkippable);
        EXPECT_EQ(s.GetLastError(), 5u);
        EXPECT_STREQ(s.GetLastErrorMessage(), "NiMystery: cannot find create function.");
        if (!bSkippable)
            continue;
        ASSERT_EQ(s.GetObjectCount(), 2u);
        EXPECT_EQ(s.GetObjectAt(1), nullptr); // the skipped object
        TestNode* pkNode = Top(s);
        ASSERT_TRUE(pkNode);
        // The node's link to the skipped object resolves to null and is dropped, leaving only the
        // link to "kept".
        EXPECT_EQ(pkNode->GetExtraDataSize(), 1u);
        EXPECT_TRUE(pkNode->GetExtraData("kept"));
    }
}

TEST_F(StreamTest, OldLayoutsWithoutStringTableOrSizes)
{
    // 20.0.0.2: no endian byte, inline names, no object sizes.
    for (uint32_t uiVersion : {V(20, 0, 0, 2), V(10, 1, 0, 114), V(20, 1, 0, 1)})
    {
        NifBuilder b;
        b.version = uiVersion;
        b.Add("TestNode", NodeBody(b, "old", {1}));
        b.Add("NiIntegerExtraData", IntegerBody(b, "n", -3));
        b.top = {0};
        std::vector<uint8_t> bytes = b.Build();
        NiStream s;
        ASSERT_TRUE(LoadBytes(s, bytes)) << std::hex << uiVersion << " " << s.GetLastErrorMessage();
        EXPECT_EQ(s.GetFileVersion(), uiVersion);
        TestNode* pkNode = Top(s);
        ASSERT_TRUE(pkNode);
        EXPECT_STREQ(pkNode->GetName(), "old");
        auto* pkInt = NiDynamicCast(NiIntegerExtraData, pkNode->GetExtraData("n"));
        ASSERT_TRUE(pkInt);
        EXPECT_EQ(pkInt->GetValue(), -3);
    }
    // Below 10.1.0.114 every body begins with a group index.
    NifBuilder b;
    b.version = V(10, 1, 0, 113);
    // A single group of 64 bytes: index 1 names it, and the two floats take 8 of its bytes.
    b.groups = {64};
    Bytes user = b.Body();
    user.U32(1);        // object's group (base part)
    user.U32(1).U32(2); // the test class's own group index and count
    user.F32(1.5f).F32(2.5f);
    b.Add("TestGroupUser", user);
    b.top = {0};
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, b.Build())) << s.GetLastErrorMessage();
    auto* pkUser = NiDynamicCast(TestGroupUser, s.GetObjectAt(0));
    ASSERT_TRUE(pkUser);
    EXPECT_TRUE(pkUser->m_bFromGroup);
    EXPECT_EQ(pkUser->m_pfValues[1], 2.5f);
}

TEST_F(StreamTest, LongHeaderLineKeeps127Characters)
{
    NifBuilder b = SimpleFile();
    // 127 characters and no line feed: the version follows directly.
    b.headerLine = "Scene File Format" + std::string(110, 'x');
    // The 17 characters of "Scene File Format" plus 110 fill characters make exactly 127.
    ASSERT_EQ(b.headerLine.size(), 127u);
    NiStream s;
    EXPECT_TRUE(LoadBytes(s, b.Build())) << s.GetLastErrorMessage();

    // Carriage returns are dropped and do not count.
    b.headerLine = "Scene File Format\r\r\n";
    EXPECT_TRUE(LoadBytes(s, b.Build()));
}

TEST_F(StreamTest, BigEndianFile)
{
    NifBuilder b;
    // The file declares itself big-endian, so every multi-byte field is swapped on load.
    b.bigEndian = true;
    b.Add("TestNode", NodeBody(b, "big", {1}));
    Bytes f = b.Body();
    b.Name(f, "pi");
    f.F32(3.25f);
    b.Add("NiFloatExtraData", f);
    b.top = {0};
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, b.Build())) << s.GetLastErrorMessage();
    EXPECT_FALSE(s.GetSourceIsLittleEndian());
    // A swap is not an error: the code stays 0, while the message still notes the swap.
    EXPECT_EQ(s.GetLastError(), 0u);
    EXPECT_NE(std::strstr(s.GetLastErrorMessage(), "has to be endian swapped."), nullptr);
    auto* pkFloat = NiDynamicCast(NiFloatExtraData, Top(s)->GetExtraData("pi"));
    ASSERT_TRUE(pkFloat);
    EXPECT_EQ(pkFloat->GetValue(), 3.25f);

    // A big-endian save reads back the same.
    NiStream w;
    // Writing big-endian and reading back checks the swapping on the save path as well as on load.
    w.SetSaveAsLittleEndian(false);
    w.InsertObject(Top(s));
    std::string kFile = SaveToBytes(w);
    NiStream r;
    ASSERT_TRUE(LoadFromBytes(r, kFile));
    EXPECT_TRUE(Top(r)->IsEqual(Top(s)));
}

// A file the reader must refuse with an error code, never a crash.
TEST_F(StreamTest, LyingFilesFailCleanly)
{
    struct Case
    {
        const char* what;
        void (*make)(NifBuilder&);
    } cases[] = {
        {"body shorter than its size", [](NifBuilder& b) { b.objects[1].sizeOverride = 12; }},
        {"body longer than its size", [](NifBuilder& b) { b.objects[1].sizeOverride = 4; }},
        {"class index beyond the table", [](NifBuilder& b) { b.objects[1].classIndex = 9; }},
        {"link id beyond the objects", [](NifBuilder& b) { b.objects[0].body[8] = 7; }},
        {"top object beyond the objects", [](NifBuilder& b) { b.top = {5}; }},
        {"string index beyond the table", [](NifBuilder& b) { b.objects[0].body[0] = 9; }},
        {"string longer than the longest", [](NifBuilder& b) { b.longestOverride = 2; }},
        {"huge object count", [](NifBuilder& b) { b.objectCountOverride = 0x7FFFFFFF; }},
        {"huge extra-data count",
         [](NifBuilder& b)
         {
             // Bytes 4 to 7 of the node body hold its extra-data count. Written little-endian, FF
             // FF FF 7F reads as 0x7FFFFFFF, far more links than the body holds.
             b.objects[0].body[4] = 0xFF;
             b.objects[0].body[5] = 0xFF;
             b.objects[0].body[6] = 0xFF;
             b.objects[0].body[7] = 0x7F;
         }},
        {"class name over 255 characters",
         [](NifBuilder& b) { b.classes[0] = std::string(256, 'N'); }},
        {"skipped body beyond the data",
         [](NifBuilder& b)
         {
             b.classes.push_back("NiMystery");
             // A skippable object of an unknown class whose declared size reaches far past the end
             // of the data.
             b.objects.push_back({2, true, {1, 2}, 0x10000000});
         }},
    };
    // Each case starts from a fresh valid file, so every corruption is tested on its own.
    for (const Case& c : cases)
    {
        NifBuilder b = SimpleFile();
        c.make(b);
        NiStream s;
        EXPECT_FALSE(LoadBytes(s, b.Build())) << c.what;
        EXPECT_NE(s.GetLastError(), 0u) << c.what;
        EXPECT_EQ(s.GetObjectCount(), 0u) << c.what;
    }
}

TEST_F(StreamTest, EveryTruncationFails)
{
    NifBuilder b = SimpleFile();
    std::vector<uint8_t> bytes = b.Build();
    // Every prefix, from 0 bytes up to one byte short, must fail and load nothing. The full file
    // loading afterwards shows that the failures come from the cut.
    for (size_t n = 0; n < bytes.size(); n++)
    {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        NiStream s;
        EXPECT_FALSE(LoadBytes(s, cut)) << n;
        EXPECT_EQ(s.GetObjectCount(), 0u);
    }
    NiStream s;
    EXPECT_TRUE(LoadBytes(s, bytes));
}

TEST_F(StreamTest, TruncatedOldFileWithoutSizes)
{
    NifBuilder b = SimpleFile();
    b.version = V(20, 0, 0, 2);
    b.objects.clear();
    b.strings.clear();
    b.Add("TestNode", NodeBody(b, "root", {1}));
    b.Add("NiIntegerExtraData", IntegerBody(b, "answer", 42));
    std::vector<uint8_t> bytes = b.Build();
    // With no object sizes in this layout, each cut has to be caught while the fields themselves
    // are read.
    for (size_t n = 0; n < bytes.size(); n++)
    {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        NiStream s;
        EXPECT_FALSE(LoadBytes(s, cut)) << n;
    }
}

TEST_F(StreamTest, LinkToWrongClassIsNull)
{
    NifBuilder b;
    // The node's controller link names an extra data, its extra-data list
    // names the node itself.
    b.Add("TestNode", NodeBody(b, "root", {0, 1}, 1));
    b.Add("NiIntegerExtraData", IntegerBody(b, "n", 1));
    b.top = {0};
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, b.Build())) << s.GetLastErrorMessage();
    TestNode* pkNode = Top(s);
    // Controller link 1 names an integer extra data, which is not a controller, so no chain is
    // attached.
    EXPECT_EQ(pkNode->GetControllers(), nullptr);
    // Link 0 names the node itself, not an extra data, and is dropped; only link 1 remains.
    EXPECT_EQ(pkNode->GetExtraDataSize(), 1u);
}

TEST_F(StreamTest, SharedChildIsWrittenOnce)
{
    NiPointer<TestNode> spA = new TestNode, spB = new TestNode;
    spA->SetName("a");
    spB->SetName("b");
    NiExtraDataPtr spShared = new NiIntegerExtraData(9);
    spShared->SetName("shared");
    spA->AddExtraData(spShared);
    spB->AddExtraData(spShared);

    NiStream w;
    w.InsertObject(spA);
    w.InsertObject(spB);
    NiStream r;
    // The shared extra data is written once and both nodes link to its index, so the reload gives
    // one object seen from both.
    ASSERT_TRUE(LoadFromBytes(r, SaveToBytes(w)));
    ASSERT_EQ(r.GetObjectCount(), 2u);
    NiExtraData* pkA = Top(r, 0)->GetExtraData("shared");
    NiExtraData* pkB = Top(r, 1)->GetExtraData("shared");
    ASSERT_TRUE(pkA);
    EXPECT_EQ(pkA, pkB);
}

TEST_F(StreamTest, UnnamedObjectsWriteEmptyStringEntries)
{
    NiPointer<TestNode> spA = new TestNode, spB = new TestNode;
    spA->SetName("parent");
    NiPointer<TestController> spC = new TestController;
    spB->PrependController(spC); // a second object reached through a chain

    NiStream w;
    w.InsertObject(spA);
    w.InsertObject(spB);
    w.InsertObject(new TestNode);
    std::string file = SaveToBytes(w);

    // The string table: "parent", then one empty entry per unnamed object.
    Bytes table;
    // 3 entries, longest length 6 ("parent"), the string "parent", then two zero-length entries.
    table.U32(3).U32(6).Str("parent").U32(0).U32(0);
    std::string tableBytes(table.data.begin(), table.data.end());
    EXPECT_NE(file.find(tableBytes), std::string::npos);
}

// Saving with the stream a file was loaded with keeps the loaded strings in
// their places and lists none of them twice, however often it saves.
TEST_F(StreamTest, SavingWithTheLoadingStreamListsEachStringOnce)
{
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, SimpleFile().Build())) << s.GetLastErrorMessage();
    Bytes table;
    // 2 entries, longest length 6 ("answer"), then "root" and "answer". Each round's save must
    // write exactly this table, with no repeated strings.
    table.U32(2).U32(6).Str("root").Str("answer");
    const std::string tableBytes(table.data.begin(), table.data.end());
    for (int round = 0; round < 2; round++)
    {
        const std::string file = SaveToBytes(s);
        EXPECT_NE(file.find(tableBytes), std::string::npos) << "round " << round;
        NiStream again;
        // The saved bytes must also load on a separate stream, not only contain the table.
        ASSERT_TRUE(LoadFromBytes(again, file)) << again.GetLastErrorMessage();
        ASSERT_TRUE(Top(again));
        EXPECT_STREQ(Top(again)->GetName(), "root");
    }
}

TEST_F(StreamTest, PostProcessFunctionsSeeEveryTopObject)
{
    // Static so that the lambda needs no capture and can convert to the plain function pointer
    // that registration takes.
    static std::vector<NiObject*> s_kSeen;
    s_kSeen.clear();
    auto pfn = [](NiStream&, NiObject* pkTop) { s_kSeen.push_back(pkTop); };
    NiStream::RegisterPostProcessFunction(pfn);
    NifBuilder b = SimpleFile();
    // The null link in the middle leaves slot 1 empty; the hook runs only for the two real top
    // objects, in order.
    b.top = {0, 0xFFFFFFFF, 1};
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, b.Build()));
    NiStream::UnregisterPostProcessFunction(pfn);
    ASSERT_EQ(s_kSeen.size(), 2u);
    EXPECT_EQ(s_kSeen[0], s.GetObjectAt(0));
    EXPECT_EQ(s_kSeen[1], s.GetObjectAt(2));
    EXPECT_EQ(s.GetObjectAt(1), nullptr);

    s_kSeen.clear();
    // The same stream loads again after unregistering, and the hook is no longer called.
    ASSERT_TRUE(LoadBytes(s, b.Build()));
    EXPECT_TRUE(s_kSeen.empty());
}

TEST_F(StreamTest, RegistryAddsAndRemovesLoaders)
{
    NiStream::RegisterLoader("TemporaryClass", TestNode::CreateObject);
    // GetLoader returns the very function pointer that was registered.
    EXPECT_EQ(NiStream::GetLoader("TemporaryClass"), &TestNode::CreateObject);
    EXPECT_EQ(NiStream::GetLoader("temporaryclass"), nullptr); // names are case-sensitive
    NiStream::UnregisterLoader("TemporaryClass");
    EXPECT_EQ(NiStream::GetLoader("TemporaryClass"), nullptr);
}

TEST_F(StreamTest, AllocationGroupsAreSharedAndFallBack)
{
    NifBuilder b;
    b.groups = {16, 1u << 30}; // the second is cut to the bytes that remain
    Bytes u1 = b.Body();
    // Group 1, three floats: 12 of group 1's 16 bytes.
    u1.U32(1).U32(3).F32(1).F32(2).F32(3);
    Bytes u2 = b.Body();
    u2.U32(1).U32(2).F32(4).F32(5); // does not fit what is left of group 1
    Bytes u3 = b.Body();
    u3.U32(2).U32(1).F32(6);
    b.Add("TestGroupUser", u1);
    b.Add("TestGroupUser", u2);
    b.Add("TestGroupUser", u3);
    b.top = {0, 1, 2};
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, b.Build())) << s.GetLastErrorMessage();
    auto* p1 = NiDynamicCast(TestGroupUser, s.GetObjectAt(0));
    auto* p2 = NiDynamicCast(TestGroupUser, s.GetObjectAt(1));
    auto* p3 = NiDynamicCast(TestGroupUser, s.GetObjectAt(2));
    EXPECT_TRUE(p1->m_bFromGroup);
    // u2 needs 8 bytes but only 4 remain in group 1, so it falls back to the heap and drops its
    // group pointer.
    EXPECT_FALSE(p2->m_bFromGroup);
    EXPECT_TRUE(p3->m_bFromGroup);
    // Group 2 asked for 1 GiB but got only the bytes left in the file, well under 1000.
    EXPECT_LT(p3->GetGroup()->GetSize(), 1000u);
    EXPECT_EQ(p2->m_pfValues[1], 5.0f);

    // The stream holds its groups until the objects are removed; the users
    // keep theirs alive after that.
    NiAllocationGroupPtr spGroup = p1->GetGroup();
    // Three references: the stream's group table, p1's m_spGroup and spGroup. p2 cleared its
    // pointer on fallback.
    EXPECT_EQ(spGroup->GetRefCount(), 3u);
    s.RemoveAllObjects();
    EXPECT_EQ(spGroup->GetRefCount(), 1u); // only this test's pointer now
}

TEST_F(StreamTest, GroupsTogetherReserveNoMoreThanTheFileHolds)
{
    // Every group claims 1 GiB: together they get only the bytes that follow
    // the group table, and a body of a group left empty loads from the heap.
    NifBuilder b;
    // 64 groups of 1 GiB claim 64 GiB in all.
    b.groups.assign(64, 1u << 30);
    Bytes u = b.Body();
    // Group 64 ends up with too little room for 8 bytes, so this user reads into a heap array.
    u.U32(64).U32(2).F32(7).F32(8);
    b.Add("TestGroupUser", u);
    b.top = {0};
    std::vector<uint8_t> kBytes = b.Build();
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, kBytes)) << s.GetLastErrorMessage();
    uint64_t uiTotal = 0;
    for (uint32_t i = 1; i <= 64; i++)
    {
        ASSERT_NE(s.GetGroupFromIndex(i), nullptr);
        uiTotal += s.GetGroupFromIndex(i)->GetSize();
    }
    // The total over all 64 groups is bounded by the file size, not by the 64 GiB claimed.
    EXPECT_LE(uiTotal, kBytes.size());
    auto* p = NiDynamicCast(TestGroupUser, s.GetObjectAt(0));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->m_bFromGroup);
    EXPECT_EQ(p->m_pfValues[1], 8.0f);
}

TEST_F(StreamTest, GroupsAreSizedOnSave)
{
    NiPointer<TestGroupUser> spA = new TestGroupUser, spB = new TestGroupUser;
    NiAllocationGroupPtr spGroup = new NiAllocationGroup(64);
    // Both users carve 8 bytes from one shared 64-byte group.
    for (TestGroupUser* p : {spA.data(), spB.data()})
    {
        p->m_uiCount = 2;
        p->m_pfValues = static_cast<float*>(spGroup->Allocate(8));
        p->m_pfValues[0] = 1;
        p->m_pfValues[1] = 2;
        p->SetGroup(spGroup);
    }
    NiStream w;
    w.InsertObject(spA);
    w.InsertObject(spB);
    std::string file = SaveToBytes(w);
    // One group of 16 bytes (two arrays of two floats).
    Bytes groups;
    // Group count 1 and size 16, which is 2 users times GetBlockAllocationSize 8, not the group's
    // 64-byte capacity; then group index 1 and count 2.
    groups.U32(1).U32(16).U32(1).U32(2);
    EXPECT_NE(file.find(std::string(groups.data.begin(), groups.data.end())), std::string::npos);
}

TEST(AllocationGroup, CarvesUntilFull)
{
    NiAllocationGroupPtr spGroup = new NiAllocationGroup(24);
    void* p1 = spGroup->Allocate(10);
    void* p2 = spGroup->Allocate(8); // starts at 12
    EXPECT_NE(p1, nullptr);
    // The 10 bytes are rounded up to 12, so the second block spans 12 to 20. Another 8 would need
    // 28 > 24 and fails, while 4 fits exactly.
    EXPECT_EQ(static_cast<char*>(p2) - static_cast<char*>(p1), 12);
    EXPECT_EQ(spGroup->Allocate(8), nullptr);
    EXPECT_NE(spGroup->Allocate(4), nullptr);
    // Three successful allocations; the failed one is not counted as a user.
    EXPECT_EQ(spGroup->GetUserCount(), 3u);
    NiAllocationGroupPtr spEmpty = new NiAllocationGroup(0);
    // A zero-size group refuses even one byte.
    EXPECT_EQ(spEmpty->Allocate(1), nullptr);
}

TEST_F(StreamTest, FilesAndBinaryStreams)
{
    // VY_TEST_TMP chooses the scratch directory, with /tmp used otherwise.
    const char* pcTmp = std::getenv("VY_TEST_TMP");
    std::string kDir = pcTmp ? pcTmp : "/tmp";
    std::filesystem::create_directories(kDir);
    std::string kPath = kDir + "/stream_test_scene.nif";

    NiPointer<TestNode> spNode = new TestNode;
    spNode->SetName("on disk");
    NiStream w;
    w.InsertObject(spNode);
    ASSERT_TRUE(w.Save(kPath.c_str()));

    NiStream r;
    ASSERT_TRUE(r.Load(kPath.c_str())) << r.GetLastErrorMessage();
    EXPECT_TRUE(Top(r)->IsEqual(spNode));
    // The name is kept with the engine's separators.
    std::string kStandard = kPath;
    std::replace(kStandard.begin(), kStandard.end(), '/', '\\');
    // GetFileName reports the path with every '/' turned into '\\'.
    EXPECT_STREQ(r.GetFileName(), kStandard.c_str());

    NiStream missing;
    EXPECT_FALSE(missing.Load((kDir + "/no_such_scene.nif").c_str()));
    EXPECT_EQ(missing.GetLastError(), NiStream::ERR_CANNOT_OPEN);
    EXPECT_STREQ(missing.GetLastErrorMessage(), "Cannot open file.");
    EXPECT_FALSE(w.Save((kDir + "/no_such_folder/x.nif").c_str()));
    // A null binary stream is refused with false.
    EXPECT_FALSE(r.Load(static_cast<NiBinaryStream*>(nullptr)));

    // A memory stream over the same bytes.
    std::string kBytes = SaveToBytes(w);
    // The memory stream reads the bytes saved again from w, the same stream that wrote the file.
    NiMemStream kMem(kBytes.data(), static_cast<uint32_t>(kBytes.size()));
    NiStream m;
    ASSERT_TRUE(m.Load(&kMem));
    EXPECT_TRUE(Top(m)->IsEqual(spNode));
    std::filesystem::remove(kPath);
}

TEST_F(StreamTest, MainLibraryStartupRegistersTheExtraDataKinds)
{
    // Shutdown empties the loader registry, so the extra-data loaders are gone until startup
    // registers them again.
    NiStreamClassShutdown();
    EXPECT_EQ(NiStream::GetLoader("NiStringsExtraData"), nullptr);
    NiStreamClassStartup();
    EXPECT_NE(NiStream::GetLoader("NiStringsExtraData"), nullptr);
    EXPECT_NE(NiStream::GetLoader("NiVertWeightsExtraData"), nullptr);
}

TEST_F(StreamTest, StreamsOnSeveralThreadsAtOnce)
{
    NiPointer<TestNode> spNode = new TestNode;
    spNode->SetName("shared scene");
    spNode->AddExtraData(new NiStringExtraData("text"));
    NiPointer<TestController> spControl = new TestController;
    spControl->SetTarget(spNode);
    NiStream w;
    w.InsertObject(spNode);
    const std::string kFile = SaveToBytes(w);

    std::atomic<int> iGood{0};
    std::vector<std::thread> kThreads;
    // 4 threads times 50 rounds makes 200. Each round loads, compares with spNode and saves again,
    // and counts only when the new bytes equal the original file.
    for (int t = 0; t < 4; t++)
    {
        kThreads.emplace_back(
            [&]
            {
                for (int i = 0; i < 50; i++)
                {
                    NiStream s;
                    if (LoadFromBytes(s, kFile) && s.GetObjectAt(0) &&
                        s.GetObjectAt(0)->IsEqual(spNode))
                    {
                        NiStream again;
                        again.InsertObject(s.GetObjectAt(0));
                        if (SaveToBytes(again) == kFile)
                            iGood++;
                    }
                }
            });
    }
    for (auto& kThread : kThreads)
        kThread.join();
    EXPECT_EQ(iGood.load(), 200);
}

TEST_F(StreamTest, ReplacedObjectAndDuplicateNames)
{
    NifBuilder b;
    // Node links: 1 is the replacer, and 2 and 3 are two integer extra data both named "dup".
    b.Add("TestNode", NodeBody(b, "root", {1, 2, 3}));
    Bytes replacer = b.Body();
    replacer.I32(77);
    b.Add("TestReplacer", replacer);
    b.Add("NiIntegerExtraData", IntegerBody(b, "dup", 1));
    b.Add("NiIntegerExtraData", IntegerBody(b, "dup", 2));
    b.top = {0};
    NiStream s;
    ASSERT_TRUE(LoadBytes(s, b.Build())) << s.GetLastErrorMessage();
    TestNode* pkNode = Top(s);
    // The link to the replaced object names its replacement.
    auto* pkReplaced = NiDynamicCast(NiIntegerExtraData, pkNode->GetExtraData("replacement"));
    ASSERT_TRUE(pkReplaced);
    EXPECT_EQ(pkReplaced->GetValue(), 77);
    // Of two items with one name, the first is kept.
    auto* pkDup = NiDynamicCast(NiIntegerExtraData, pkNode->GetExtraData("dup"));
    ASSERT_TRUE(pkDup);
    EXPECT_EQ(pkDup->GetValue(), 1);
    // The replacement plus the first "dup"; the second "dup" is not added.
    EXPECT_EQ(pkNode->GetExtraDataSize(), 2u);
}

TEST_F(StreamTest, ExtraDataCountBeyond16BitsIsRefused)
{
    NifBuilder b;
    // 70000 links exceed 65535, the largest 16-bit count.
    std::vector<uint32_t> kLinks(70000, 1);
    b.Add("TestNode", NodeBody(b, "root", kLinks));
    b.Add("NiIntegerExtraData", IntegerBody(b, "n", 1));
    b.top = {0};
    NiStream s;
    EXPECT_FALSE(LoadBytes(s, b.Build()));
    EXPECT_EQ(s.GetLastError(), NiStream::ERR_CORRUPT);
}

TEST_F(StreamTest, TexturePalette)
{
    // A new stream has a default palette that does not search the
    // engine-wide texture list.
    NiStream kStream;
    // dynamic_cast checks the palette's actual type.
    auto* pkDefault = dynamic_cast<NiDefaultTexturePalette*>(kStream.GetTexturePalette());
    ASSERT_NE(pkDefault, nullptr);
    EXPECT_FALSE(pkDefault->GetSearchGlobalTextureList());

    NiSourceTexturePtr spWall = NiSourceTexture::Create("maps/wall.dds");
    // An unknown name gives null until SetTexture records it.
    EXPECT_EQ(kStream.GetTexture("maps\\wall.dds", nullptr), nullptr);
    kStream.SetTexture("maps\\wall.dds", spWall);
    EXPECT_EQ(kStream.GetTexture("maps\\wall.dds", nullptr), spWall.data());

    // Setting no palette: lookups answer null and records are dropped.
    kStream.SetTexturePalette(nullptr);
    EXPECT_EQ(kStream.GetTexture("maps\\wall.dds", nullptr), nullptr);
    kStream.SetTexture("maps\\wall.dds", spWall);
    // With no palette the record is dropped, so the only reference left is spWall's own.
    EXPECT_EQ(spWall->GetRefCount(), 1u);

    // Passing true makes this palette search the engine-wide texture list, so it finds spWall
    // without having recorded it, and the upper-case name still matches.
    NiDefaultTexturePalettePtr spShared = new NiDefaultTexturePalette(true);
    kStream.SetTexturePalette(spShared);
    EXPECT_EQ(kStream.GetTexture("MAPS\\WALL.DDS", nullptr), spWall.data());
}
