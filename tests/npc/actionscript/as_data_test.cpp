/*
 * Tests CAsData, which loads NPC action-script data by chaining file requests through the
 * AsRequestLoad hook and then serves labels, definitions, text tables and a script pack.
 * FakeLoader only records each request; Deliver then plays the owner's side, RequestBuffer
 * followed by Parse, on the newest one. Parse of each file issues the next request, which is why
 * the tests hand over files strictly in order. The tests cover the five-file definition chain and
 * its failure, label and definition table rules, reading cut files, script lookup and reference
 * counts, readiness states, damaged scripts and map entrance choice.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "npc/actionscript/CAsData.h"
#include "sdk/crt/byte_order.h"
#include "sdk/crt/crt_rand.h"
#include "tests/support/AsBuilders.h"

using namespace astest;

namespace
{
// A loader stand-in: requests are recorded; the test delivers, declines or
// loses each one through the owner's two operations.
struct FakeLoader
{
    // Holds the file name, the requesting owner and the word passed back to it as userWord.
    struct Request
    {
        std::string name;
        CCallBackObjectBase* owner;
        uintptr_t word;
    };
    static std::vector<Request>& Requests()
    {
        static std::vector<Request> s_kRequests;
        return s_kRequests;
    }
    static int Record(const char* pcName, CCallBackObjectBase* pkOwner, uintptr_t uiWord)
    {
        Requests().push_back({pcName, pkOwner, uiWord});
        // Returns the request's index as its handle.
        return static_cast<int>(Requests().size() - 1);
    }
};

std::vector<std::string>& Logged()
{
    static std::vector<std::string> s_kLines;
    return s_kLines;
}

class AsDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeLoader::Requests().clear();
        Logged().clear();
        m_pfnOldRequest = AsRequestLoad;
        m_pfnOldLog = AsLogHook;
        AsRequestLoad = &FakeLoader::Record;
        AsLogHook = [](const char* pcLine) { Logged().push_back(pcLine); };
    }
    void TearDown() override
    {
        AsRequestLoad = m_pfnOldRequest;
        AsLogHook = m_pfnOldLog;
    }

    // Hands the bytes of the newest request to its owner; false when the
    // owner declined them.
    static bool Deliver(const Bytes& kBytes)
    {
        // Copied, since a Parse below may push a new request and reallocate the vector.
        FakeLoader::Request kRequest = FakeLoader::Requests().back();
        CFileRequest kRecord{};
        kRecord.size = static_cast<uint32_t>(kBytes.size());
        kRecord.userWord = kRequest.word;
        // RequestBuffer still sees a size of 0 for a missing file, so the owner can note the
        // failure; Parse is then not called.
        if (!kRequest.owner->RequestBuffer(kRecord) || kBytes.empty())
            return false;
        // The owner supplied kRecord.buffer in RequestBuffer; readCount equal to size marks a full
        // read.
        std::memcpy(kRecord.buffer, kBytes.data(), kBytes.size());
        kRecord.readCount = kRecord.size;
        kRequest.owner->Parse(kRecord);
        return true;
    }

    static Bytes Labels() { return LabelTableBuilder().WithDefaults().Build(); }

    // An NpcDefinition with definition 7 naming script "guard".
    static Bytes Definitions()
    {
        DefinitionTableBuilder b;
        Bytes& r = b.Record(7);
        DefinitionTableBuilder::Put16(r, 2, 33);                 // save index
        // Kind 10001 is at least 10000, which IsGenerated reports as true.
        DefinitionTableBuilder::Put16(r, 4, 10001);              // generated
        DefinitionTableBuilder::Put32(r, 20, b.String("guard")); // script name
        DefinitionTableBuilder::Put32(r, 24, b.Array({5, 1002, 9}));
        r[28] = 3;
        DefinitionTableBuilder::Put16(r, 32, 250);
        r[36] = 11;
        r[37] = 12;
        r[38] = 13;
        r[39] = 14;
        // A second record with id 7 and hit points 999; lookups still return the first record's
        // 250.
        Bytes& r2 = b.Record(7); // a repeated id: the first one wins
        DefinitionTableBuilder::Put16(r2, 32, 999);
        return b.Build();
    }

    static void LoadAllDefinitions(CAsData& kData)
    {
        // Files go in the order the chain requests them: labels, definitions, an empty location
        // table, the text index, then its strings.
        kData.BeginLoad();
        ASSERT_TRUE(Deliver(Labels()));
        ASSERT_TRUE(Deliver(Definitions()));
        ASSERT_TRUE(Deliver(DefinitionTableBuilder(84).Build()));
        ASSERT_TRUE(Deliver(BuildVozez({{40, 900}})));
        ASSERT_TRUE(Deliver(BuildVozezStrings({{900, {u"one", u"two", u"three"}}})));
    }

    AsRequestFunction m_pfnOldRequest = nullptr;
    AsLogFunction m_pfnOldLog = nullptr;
};
} // namespace

TEST_F(AsDataTest, TheDefinitionChainReadsFiveFilesInOrder)
{
    CAsData kData;
    // Construction alone makes the object the one GetInstance returns.
    EXPECT_EQ(CAsData::GetInstance(), &kData);
    LoadAllDefinitions(kData);
    std::vector<std::string> kNames;
    for (auto& r : FakeLoader::Requests())
        kNames.push_back(r.name);
    EXPECT_EQ(kNames,
              (std::vector<std::string>{"Transition/LabelDefinition", "Transition/NpcDefinition",
                                        "Transition/NpcLocation", "Transition/DefinitionVozez",
                                        "$/Transition/DefinitionVozezString"}));
    EXPECT_EQ(kData.GetDefinitionLoader().GetStage(), CAsPsDataManager::DONE);
    EXPECT_FALSE(kData.HasFailed());

    // A second start does nothing.
    kData.BeginLoad();
    EXPECT_EQ(FakeLoader::Requests().size(), 5u);

    // The default label table gives label 5 the value 1005.
    EXPECT_EQ(GetAsLabelValue(5), 1005);
    CAsNpcDefinitions kDefs = kData.GetNpcDefinitions();
    EXPECT_EQ(kDefs.GetSaveIndex(7), 33);
    EXPECT_EQ(kDefs.GetSaveIndex(7 + 65536), 33); // ids are taken modulo 65536
    EXPECT_EQ(kDefs.GetHitPoints(7), 250);        // the first record wins
    EXPECT_TRUE(kDefs.IsGenerated(7));
    EXPECT_STREQ(kDefs.GetScriptName(7), "guard");
    EXPECT_EQ(kDefs.GetEquipmentCount(7), 3);
    EXPECT_EQ(kDefs.GetEquipment(7, 1), 1002);
    // Index 3 equals the count of 3, so it reads 0.
    EXPECT_EQ(kDefs.GetEquipment(7, 3), 0);
    // Difficulty byte index 2 is offset 38, which holds 13.
    EXPECT_EQ(kDefs.GetChosenByte(7, 2), 13);
    EXPECT_EQ(kDefs.GetSaveIndex(8), 0);
    EXPECT_EQ(kDefs.GetScriptName(8), nullptr);
    EXPECT_EQ(std::u16string(kData.GetVozezTable()->GetText(40, 2)), u"two");
    EXPECT_EQ(std::u16string(kData.GetVozezTable()->GetText(40, 5)), u"");
    EXPECT_EQ(kData.GetVozezTable()->GetText(40, 6), nullptr);
    EXPECT_EQ(kData.GetVozezTable()->GetText(41, 1), nullptr);
}

TEST_F(AsDataTest, ADeclinedOrMissingFileStopsTheChainAndIsNamed)
{
    for (bool bMissing : {true, false})
    {
        FakeLoader::Requests().clear();
        CAsData kData;
        kData.BeginLoad();
        // Labels load, then the second file fails either way.
        ASSERT_TRUE(Deliver(Labels()));
        // NpcDefinition: missing (size 0), or too short to have a header.
        if (bMissing)
            EXPECT_FALSE(Deliver({}));
        else
            EXPECT_TRUE(Deliver(Bytes(5, 0)));
        // The failure keeps the file's name, and no third request is made.
        EXPECT_TRUE(kData.HasFailed());
        EXPECT_EQ(kData.GetFailedFile(), "Transition/NpcDefinition");
        EXPECT_EQ(FakeLoader::Requests().size(), 2u); // nothing further requested
        EXPECT_FALSE(kData.IsReady());
    }
}

TEST_F(AsDataTest, LabelTableRules)
{
    LabelTableBuilder b;
    b.WithDefaults(400);
    // Set twice keeps one entry for label 10; the raw entry adds a second one, with 79.
    b.Set(10, 77).Set(10, 78); // the builder keeps one; the file below repeats it
    b.entries.push_back({0, 0, 10, 79});
    b.entries.push_back({0, 0, 3300, 5});                  // no slot
    // Label 21's position kind chooses among its three points at random; crt::srand(1) makes the
    // 60 draws repeat from run to run, and all three x values are expected to appear.
    b.Positions(20, 1, {{1, 2, 3}});                       // kind = value of label 292: single
    b.Positions(21, 5, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}); // random (3..9)
    b.Positions(22, 4, {});                                // random, no positions
    b.Positions(23, 12, {{7, 7, 7}});                      // no position kind
    CAsLabelTable kTable;
    const Bytes kFile = b.Build(50);
    ASSERT_TRUE(kTable.Read(kFile.data(), static_cast<uint32_t>(kFile.size())));
    EXPECT_EQ(kTable.GetValue(10), 79); // the later entry wins
    EXPECT_FALSE(kTable.Has(3300));
    EXPECT_EQ(kTable.GetValue(3300), 0);
    EXPECT_EQ(kTable.GetValue(999), 0); // absent: logged once
    EXPECT_EQ(kTable.GetValue(999), 0);
    size_t uiAbsent = 0;
    for (const std::string& k : Logged())
        uiAbsent += k.find("label 999 is absent") != std::string::npos;
    EXPECT_EQ(uiAbsent, 1u);

    NiPoint3 kSingle = kTable.GetPosition(20);
    EXPECT_EQ(kSingle, NiPoint3(1, 2, 3));
    crt::srand(1);
    bool abSeen[3] = {};
    for (int i = 0; i < 60; i++)
    {
        NiPoint3 k = kTable.GetPosition(21);
        ASSERT_TRUE(k.x == 1 || k.x == 2 || k.x == 3);
        abSeen[int(k.x) - 1] = true;
    }
    EXPECT_TRUE(abSeen[0] && abSeen[1] && abSeen[2]);
    EXPECT_EQ(kTable.GetPosition(22), NiPoint3(0, 0, 0));
    EXPECT_EQ(kTable.GetPosition(23), NiPoint3(0, 0, 0));
    EXPECT_EQ(kTable.GetPosition(3000), NiPoint3(0, 0, 0));

    // Every cut of the file reads without running past it.
    for (size_t uiCut = 0; uiCut < kFile.size(); uiCut += 7)
    {
        Bytes kCut(kFile.begin(), kFile.begin() + uiCut);
        CAsLabelTable kPartial;
        kPartial.Read(kCut.data(), static_cast<uint32_t>(kCut.size()));
        kPartial.GetPosition(20);
        kPartial.GetPosition(21);
    }
}

TEST_F(AsDataTest, CutDefinitionTablesKeepTheirWholeRecords)
{
    DefinitionTableBuilder b;
    for (uint16_t i = 1; i <= 4; i++)
        b.Record(i)[32] = static_cast<uint8_t>(i);
    Bytes kFile = b.Build();
    // A 16-byte header plus 48-byte records: 16 + 96 + 20 keeps records 1 and 2 and drops the
    // partial third.
    kFile.resize(16 + 48 * 2 + 20); // two whole records and part of a third
    CAsDefinitionTable kTable;
    ASSERT_TRUE(kTable.Read(kFile.data(), static_cast<uint32_t>(kFile.size()), 48, "test"));
    EXPECT_EQ(kTable.GetCount(), 2u);
    EXPECT_TRUE(kTable.Find(2));
    EXPECT_FALSE(kTable.Find(3));
    EXPECT_EQ(kTable.GetString(100000), nullptr);
}

namespace
{
// One script with the shapes the access functions must handle.
Bytes OneScriptPack()
{
    AsPackBuilder b;
    // In "guard", op 10 has arguments {1, 2, 5}, flag 0x04 and string "hello". Bit 2 of the flag
    // matches argument 2 (5), which reads back as label 5's value 1005. Sub-script 3 holds op 12.
    b.Add("guard").sub(0).op(10, {1, 2, 5}, 0x04, "hello").op(11).sub(3).op(12, {4});
    b.Add("other").sub(1).op(20, {7});
    return b.Build();
}
} // namespace

TEST_F(AsDataTest, ScriptsComeFromThePackByStemWithReferenceCounts)
{
    CAsData kData;
    LoadAllDefinitions(kData);
    // Once the definitions are loaded, PumpScripts requests the pack file.
    kData.PumpScripts();
    EXPECT_EQ(FakeLoader::Requests().back().name, "$/Transition/AsPackFile");
    EXPECT_FALSE(kData.IsPackReady());
    // Definition 7 names "guard"; the cache is idle after delivery, so the queued request was
    // served.
    kData.RequestScript(7); // queued before the pack arrives
    ASSERT_TRUE(Deliver(OneScriptPack()));
    EXPECT_TRUE(kData.IsPackReady());
    EXPECT_TRUE(kData.IsScriptCacheIdle());

    // Lookup is by stem: folder prefixes are dropped, so both calls hold the same entry, counted
    // twice.
    const uint8_t* pucScript = kData.RetainScript("$/Transition/guard");
    ASSERT_TRUE(pucScript);
    EXPECT_EQ(kData.RetainScript("some/folder/guard"), pucScript); // the stem counts
    EXPECT_EQ(kData.GetScriptLoader().FindCached("guard")->m_iReferences, 2);
    // Two releases bring the count to 0 and the entry leaves the cache.
    kData.ReleaseScript("guard");
    kData.ReleaseScript("guard");
    EXPECT_EQ(kData.GetScriptLoader().FindCached("guard"), nullptr);
    // Gone from the cache but still in the pack: a later holder gets it back.
    EXPECT_EQ(kData.RetainScript("guard"), pucScript);
    EXPECT_EQ(kData.RetainScript("nosuch"), nullptr);

    // Access.
    const CAsLabelTable* pkLabels = kData.GetLabelTable();
    // Sub-script 0 holds two instructions; an index equal to the count, or a sub-script with no
    // code (1 or 13), gives null.
    EXPECT_EQ(GetAsInstructionCount(pucScript, 0), 2);
    EXPECT_EQ(GetAsOpcode(pucScript, 0, 0), 10);
    EXPECT_EQ(GetAsArgumentCount(pucScript, 0, 0), 3u);
    EXPECT_EQ(GetAsArgument(pucScript, 0, 0, 0, pkLabels), 1);
    EXPECT_EQ(GetAsArgument(pucScript, 0, 0, 2, pkLabels), 1005); // label 5's value
    EXPECT_EQ(GetAsArgument(pucScript, 0, 0, 3, pkLabels), 0);    // past the count
    EXPECT_STREQ(GetAsString(pucScript, 0, 0), "hello");
    EXPECT_EQ(GetAsString(pucScript, 0, 1), nullptr);
    EXPECT_EQ(GetAsInstruction(pucScript, 0, 2), nullptr); // index = count
    EXPECT_EQ(GetAsInstruction(pucScript, 1, 0), nullptr); // absent sub-script
    EXPECT_EQ(GetAsInstruction(pucScript, 13, 0), nullptr);
    EXPECT_EQ(GetAsOpcode(pucScript, 3, 0), 12);
    EXPECT_EQ(GetAsArgumentCount(nullptr, 0, 0), 0u);
}

TEST_F(AsDataTest, ReadinessFollowsTheDefinitionsThenThePackState)
{
    CAsData kData;
    EXPECT_FALSE(kData.IsReady());
    LoadAllDefinitions(kData);
    // The pack state here is set by hand and no pack is delivered, so the directory is empty.
    EXPECT_FALSE(kData.IsReady()); // 0 -> 1
    EXPECT_EQ(kData.GetScriptLoader().GetPackState(), 1u);
    kData.RequestScript(7);
    EXPECT_FALSE(kData.IsReady()); // a queued request holds it at 1
    kData.GetScriptLoader().SetPackState(2);
    kData.FlushScriptRequests(); // no such script in an empty directory: dropped
    EXPECT_TRUE(kData.IsScriptCacheIdle());
    kData.GetScriptLoader().SetPackState(1);
    EXPECT_FALSE(kData.IsReady()); // 1 -> 2
    EXPECT_TRUE(kData.IsReady());
}

TEST_F(AsDataTest, DamagedScriptsAreLeftOutOfThePack)
{
    AsPackBuilder b;
    b.Add("good").sub(0).op(1, {1});
    b.Add("bad").sub(0).op(2, {1, 2}, 0, "text");
    Bytes kPack = b.Build();
    // Point the bad script's first descriptor far past the pack.
    const uint32_t uiBad = crt::ReadLe32(kPack.data() + 16 + 8 + 4);
    crt::WriteLe32(kPack.data() + uiBad + 16, 0x7FFFFFF0u);

    CAsData kData;
    kData.PumpScripts();
    ASSERT_TRUE(Deliver(kPack));
    // Only "good" enters the directory; "bad" is dropped and named in the log.
    EXPECT_EQ(kData.GetScriptLoader().GetDirectorySize(), 1u);
    EXPECT_TRUE(kData.RetainScript("good"));
    EXPECT_FALSE(kData.RetainScript("bad"));
    bool bReported = false;
    for (const std::string& k : Logged())
        bReported |= k.find("script bad is damaged") != std::string::npos;
    EXPECT_TRUE(bReported);

    // Every cut of a pack builds a directory without reading past it.
    const Bytes kWhole = OneScriptPack();
    // <= also covers the whole pack; every 5-byte prefix must build a directory and, when guard is
    // found, read its string without running past the cut.
    for (size_t uiCut = 0; uiCut <= kWhole.size(); uiCut += 5)
    {
        CAsData kCut;
        kCut.PumpScripts();
        Deliver(Bytes(kWhole.begin(), kWhole.begin() + uiCut));
        const uint8_t* pucScript = kCut.RetainScript("guard");
        if (pucScript)
            GetAsString(pucScript, 0, 0);
    }
}

TEST_F(AsDataTest, AMissingPackFailsTheData)
{
    CAsData kData;
    kData.PumpScripts();
    // An empty delivery stands for a missing pack: the data fails and the pack is never ready.
    EXPECT_FALSE(Deliver({}));
    EXPECT_TRUE(kData.HasFailed());
    EXPECT_FALSE(kData.IsPackReady());
}

TEST_F(AsDataTest, MapEntrances)
{
    // Map label values are chosen to match map ids by their low 8 bits.
    LabelTableBuilder b;
    b.WithDefaults(400);
    // The 18 maps get label values 1 to 18 in this order, and those values serve as map ids below.
    const uint16_t aMaps[] = {1100, 1101, 1121, 1103, 1104, 1106, 1107, 1122, 1109,
                              1110, 1112, 1113, 1115, 1116, 1118, 1119, 1123, 1124};
    uint32_t uiValue = 1;
    for (uint16_t us : aMaps)
        b.Set(us, uiValue++);
    // Entrances of the first group at x = 1, 2, 3, of 1115's group x = 10, 11.
    b.Positions(3070, 1, {{1, 0, 0}});
    b.Positions(3071, 1, {{2, 0, 0}});
    b.Positions(3072, 1, {{3, 0, 0}});
    b.Positions(3220, 1, {{10, 0, 0}});
    b.Positions(3221, 1, {{11, 0, 0}});
    const Bytes kFile = b.Build();
    CAsData kData;
    kData.BeginLoad();
    ASSERT_TRUE(Deliver(kFile));

    auto Entrance = [](uint32_t uiMap, uint32_t uiPrevious, int32_t iForced)
    {
        NiPoint3 k(-1, -1, -1);
        GetMapEntrancePosition(uiMap, uiPrevious, iForced, k);
        return k.x;
    };
    const uint32_t uiMap1100 = GetAsLabelValue(1100), uiMap1107 = GetAsLabelValue(1107),
                   uiMap1113 = GetAsLabelValue(1113), uiMap1104 = GetAsLabelValue(1104),
                   uiMap1115 = GetAsLabelValue(1115), uiMap1122 = GetAsLabelValue(1122);
    // Arriving at map 1100 from 1107, 1113 or 1104 picks entrance 3070, 3071 or 3072 (x = 1, 2,
    // 3).
    EXPECT_EQ(Entrance(uiMap1100, uiMap1107, -1), 1);
    EXPECT_EQ(Entrance(uiMap1100, uiMap1113, -1), 2);
    EXPECT_EQ(Entrance(uiMap1100, uiMap1104, -1), 3);
    EXPECT_EQ(Entrance(uiMap1100 + 0x300, uiMap1104 + 0x100, -1), 3); // low 8 bits
    // A forced index of 0 takes the group's first entrance whatever the previous map.
    EXPECT_EQ(Entrance(uiMap1100, uiMap1104, 0), 1);                  // forced
    // From 1122 the map 1115 uses its second entrance, 3221 (x = 11).
    EXPECT_EQ(Entrance(uiMap1115, uiMap1122, -1), 11);
    // Map 200 matches none of the values 1 to 18, so the position keeps its -1.
    EXPECT_EQ(Entrance(200, uiMap1104, -1), -1); // in no group: left as it was
    // With no previous map the entrance is random between 10 and 11; crt::srand(7) makes the 40
    // draws repeat, and both are expected.
    crt::srand(7);
    bool abSeen[2] = {};
    for (int i = 0; i < 40; i++)
    {
        const float f = Entrance(uiMap1115, 0, -1);
        ASSERT_TRUE(f == 10 || f == 11);
        abSeen[f == 11] = true;
    }
    EXPECT_TRUE(abSeen[0] && abSeen[1]);
}
