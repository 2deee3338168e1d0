/*
 * Tests for the game state record, a single fixed-size byte block whose layout is the save format:
 * each test builds a record with NewRecord, drives it through its setters, resets and pack/unpack
 * calls, and checks the raw bytes with Raw. Hooks registered before construction let the record
 * reach whichever fakes:: objects are alive in the test, such as text, sound, camera, character,
 * action-script and partner data. With no such object alive the record must take a quiet default
 * path instead. Chapter reset is covered from several sides because it clears most blocks while
 * carrying a kept companion over.
 */
#include "app/gamedata/GameStateRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/GameStateRecordHooks.h"
#include "app/gamedata/NickNameManager.h"
#include "tests/support/GameFakes.h"

namespace
{
// Reads width bytes (1, 2 or 4) at offset o as a little-endian value; callers keep o + width
// inside the record.
uint32_t Raw(const GameStateRecord& r, uint32_t o, int width)
{
    const uint8_t* p = r.Data() + o;
    uint32_t v = 0;
    // Starting from the last byte makes the first byte the lowest: money bytes D2 04 00 00 at 164
    // give 0x04D2, which is 1234.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// A record whose hooks reach the (faked) subsystems above it, as in the game.
std::unique_ptr<GameStateRecord> NewRecord()
{
    // Hooks go in before the constructor runs, because new-game setup already asks for texts such
    // as the default player name.
    RegisterGameStateRecordHooks();
    return std::make_unique<GameStateRecord>();
}
} // namespace

// The fields with their offsets, widths and new-game values, read from the
// raw bytes of a freshly created record: the save format.
TEST(GameStateRecord, NewGameValuesAtTheirOffsets)
{
    // One expected field: a name for the failure message, its byte offset, its width in bytes, and
    // its value as read little-endian.
    struct Field
    {
        const char* name;
        uint32_t offset;
        int width;
        uint32_t value;
    };
    // Indexed entries are base + index * stride: placement 199 byte 10 is 44484 + 12736 + 10 =
    // 57230, just below the battle state at 57232. The scale words hold 0x3F800000, the bit
    // pattern of 1.0f.
    const Field kFields[] = {
        {"vertical camera", 0, 1, 1},
        {"turning speed", 2, 1, 2},
        {"return strength", 3, 1, 2},
        {"music volume", 6, 1, 8},
        {"effects volume", 7, 1, 8},
        {"voice volume", 8, 1, 8},
        {"colour", 11, 1, 0},
        {"carry-over option 15", 15, 1, 0},
        {"vibration", 20, 1, 1},
        {"gauges", 22, 1, 1},
        {"option 25", 25, 1, 1},
        {"contact", 26, 1, 1},
        {"hold shortcut", 28, 1, 0},
        {"voice language", 29, 1, 1},
        {"header word 0", 128, 4, 0},
        {"header word 7", 156, 4, 0},
        {"start choice", 160, 1, 0},
        {"difficulty", 161, 1, 1},
        {"money", 164, 4, 0},
        {"clock hour", 172, 1, 8},
        {"clock minute", 173, 1, 0},
        {"clock ms", 174, 2, 0},
        {"progress", 176, 2, 0},
        {"mode byte", 182, 1, 1},
        {"current area", 183, 1, 10},
        {"custom tree count", 186, 2, 0},
        {"sheathed mask", 188, 1, 15},
        {"drawn mask", 189, 1, 15},
        {"model list entry", 224, 4, 0xFFFFFFFF},
        {"body model", 228, 4, 6},
        {"head model", 232, 4, 4},
        {"hit points", 236, 2, 1000},
        {"max hit points", 238, 2, 1000},
        {"state key 0", 240, 1, 40},
        {"state key 4", 244, 1, 0},
        {"state key 17", 257, 1, 40},
        {"state key 18", 258, 1, 0},
        {"state key 70", 310, 1, 40},
        {"state key 74", 314, 1, 0},
        {"state key 86", 326, 1, 0},
        {"state key 87", 327, 1, 40},
        {"statistic 592", 592, 4, 0xFFFFFFFF},
        {"model set 0", 952, 1, 1},
        {"model set 2", 954, 1, 1},
        {"model set 3", 955, 1, 0},
        {"model 2", 962, 1, 1},
        {"model 3", 963, 1, 0},
        {"day", 1927, 1, 1},
        {"slot table 0", 1952, 4, 0xFFFFFFFF},
        {"slot table 15", 2012, 4, 0xFFFFFFFF},
        {"carried weapons", 2016, 4, 0},
        {"chest level", 43438, 1, 2},
        {"pocket 0 entry 0", 43632, 2, 0xFFFF},
        {"pocket 2 entry 49", 44032 + 49 * 4, 2, 0xFFFF},
        {"placement 0 scale", 44484, 4, 0x3F800000},
        {"placement 0 second scale", 44488, 4, 0x3F800000},
        {"placement 0 byte 8", 44492, 1, 255},
        {"placement 0 byte 11", 44495, 1, 0},
        {"placement 199 byte 10", 44484 + 199 * 64 + 10, 1, 255},
        {"battle state", 57232, 4, 0},
        {"screen flag 328423", 328423, 1, 1},
        {"screen flag 328428", 328428, 1, 1},
        {"gap 328429", 328429, 1, 0},
        {"screen flag 328432", 328432, 1, 1},
        {"carried part 0", 329764, 4, 0xFFFFFFFF},
        {"carried part 299", 329764 + 299 * 20, 4, 0xFFFFFFFF},
        {"boxed part 999", 335764 + 999 * 20, 4, 0xFFFFFFFF},
        {"npc 0 byte 0", 355764, 1, 0},
        {"npc 0 byte 14", 355778, 1, 255},
        {"npc 511 byte 15", 355764 + 511 * 16 + 15, 1, 255},
        {"environment level 0", 365492, 1, 40},
        {"environment level 3", 365495, 1, 40},
        {"shop value", 365997, 1, 6},
        {"quick slot word", 366292, 4, 0xFFFFFFFF},
        {"quick slot 3", 366296, 2, 0xFFFF},
        {"screen identifier", 366308, 4, 0xFFFFFFFF},
        {"title save info", 366408, 4, 0},
        {"clock rate hm", 366412, 2, 0},
        {"clock rate ms", 366414, 2, 48000},
        {"second tick", 366420, 1, 0},
        {"status sub-page", 366422, 1, 255},
        {"script result", 366425, 1, 255},
        {"previous area", 366437, 1, 10},
        {"destination area", 366438, 1, 10},
        {"travel destination", 366439, 1, 255},
        {"environment copy", 366440, 4, 0x28282828},
        {"door word", 366444, 2, 0},
        {"nickname word", 366456, 4, 0},
    };
    auto r = NewRecord();
    // EXPECT rather than ASSERT, so every wrong field is reported by name and offset in one run.
    for (const Field& f : kFields)
        EXPECT_EQ(Raw(*r, f.offset, f.width), f.value) << f.name << " at " << f.offset;
    EXPECT_NE(r->GetNickNameManager(), nullptr);
    EXPECT_FLOAT_EQ(r->GetFrameTime(), 1.0f / 30.0f);
}

TEST(GameStateRecord, AccessorsWriteTheirOwnBytesOnly)
{
    auto r = NewRecord();
    // A copy of the whole record before the writes; comparing it with the copy afterwards finds
    // every byte any setter touched, including stray ones.
    std::vector<uint8_t> before(r->Data(), r->Data() + gsr::kRecordSize);
    r->SetScenarioProgress(0xBEEF);
    r->SetTrainingCounter(0x1234);
    r->SetChestSwordCount(-2);
    r->SetLearnedSkillFlag(1, 1023, 7);
    r->SetLearnedSkillFlag(0, 1024, 9); // out of range: nothing
    // Table 2 does not exist and index -1 is below range, so both calls are dropped like the call
    // above.
    r->SetLearnedSkillFlag(2, 0, 9);
    r->SetLearnedSkillFlag(0, -1, 9);
    r->SetNickNameCounter(64, 9); // would be the first reward flag
    // State keys run 0 to 319 at offsets 240 to 559, so key 320 is one past the table.
    r->SetStateByte(320, 9);
    r->SetStatisticCounter(39, 9);
    std::vector<uint8_t> after(r->Data(), r->Data() + gsr::kRecordSize);
    std::vector<uint32_t> changed;
    for (uint32_t i = 0; i < gsr::kRecordSize; ++i)
        if (before[i] != after[i])
            changed.push_back(i);
    // Seven bytes, in ascending order because the scan runs upward; any byte written by a rejected
    // call would add an offset here.
    const std::vector<uint32_t> expected = {176, 177, 43436, 43437, 328736 + 1023, 329760, 329761};
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(r->GetLearnedSkillFlag(1, 1023), 7);
    // Reads apply the same bounds as writes: an index outside the table gives 0.
    EXPECT_EQ(r->GetLearnedSkillFlag(0, 1024), 0);
    EXPECT_EQ(r->GetLearnedSkillFlag(0, -5), 0);
}

// Each view is a span whose data() minus the record base is its offset, and an index one past the
// count gives an empty span. For example, custom tree 259 starts at 57312 + 269360 = 326672 and is
// 1040 bytes long.
TEST(GameStateRecord, BlockViewsCoverTheirSpans)
{
    auto r = NewRecord();
    uint8_t* base = r->Data();
    EXPECT_EQ(r->CarriedWeaponRecord(2).data() - base, 2016 + 2 * 204);
    EXPECT_TRUE(r->CarriedWeaponRecord(3).empty());
    EXPECT_EQ(r->ChestWeaponRecord(199).data() - base, 2636 + 199 * 204);
    EXPECT_TRUE(r->ChestWeaponRecord(200).empty());
    EXPECT_EQ(r->CustomSkillTreeRecord(259).data() - base, 57312 + 259 * 1040);
    EXPECT_EQ(r->CustomSkillTreeRecord(259).size(), 1040u);
    EXPECT_TRUE(r->CustomSkillTreeRecord(260).empty());
    EXPECT_EQ(r->NpcRecord(511).data() - base, 355764 + 511 * 16);
    EXPECT_TRUE(r->NpcRecord(512).empty());
    // The index is signed, so -1 is rejected rather than wrapping to a huge index.
    EXPECT_TRUE(r->NpcRecord(-1).empty());
    EXPECT_EQ(r->CompanionEntry(39).data() - base, 980 + 39 * 8);
    EXPECT_TRUE(r->CompanionEntry(40).empty());
}

// Money stays within 0 to 99999 whatever is added.
TEST(GameStateRecord, MoneyIsClampedAndSummedWithoutOverflow)
{
    auto r = NewRecord();
    r->AddMoney(500);
    EXPECT_EQ(r->GetMoney(), 500);
    r->AddMoney(-500);
    EXPECT_EQ(r->GetMoney(), 0);
    r->AddMoney(-1);
    EXPECT_EQ(r->GetMoney(), 0);
    r->AddMoney(200000);
    EXPECT_EQ(r->GetMoney(), 99999);
    // A loaded save may hold any money word: the sum must not wrap.
    crt::WriteLe32(r->Data() + 164, 0x7FFFFFF0u);
    r->AddMoney(0x7FFFFFF0);
    EXPECT_EQ(r->GetMoney(), 99999);
    // The expected 0 shows the word is taken as signed (-2147483632); subtracting 0x7FFFFFF0 more
    // would pass the 32-bit minimum.
    crt::WriteLe32(r->Data() + 164, 0x80000010u);
    r->AddMoney(-0x7FFFFFF0);
    EXPECT_EQ(r->GetMoney(), 0);
}

TEST(GameStateRecord, UnlockFlagsIgnoreIndexesPastTheirTables)
{
    auto r = NewRecord();
    EXPECT_TRUE(r->IsModelUnlocked(2));
    EXPECT_FALSE(r->IsModelUnlocked(18));
    r->SetModelUnlocked(18, 1);
    // Model flags start at 960 (model 2 at 962), so model 18 would be byte 978 and is refused.
    EXPECT_EQ(r->Data()[978], 0);
    EXPECT_FALSE(r->IsModelSetUnlocked(8));
    // Model-set flags are the eight bytes 952 to 959; set 8 would land on model flag 0.
    r->SetModelSetUnlocked(8, 1);
    EXPECT_EQ(r->Data()[960], 1); // untouched: it is model flag 0
    r->SetModelSetUnlocked(7, 1);
    EXPECT_TRUE(r->IsModelSetUnlocked(7));
}

TEST(GameStateRecord, PlayerNameHoldsSixteenUnitsAndATerminator)
{
    fakes::FakeGameText text;
    // Text 1521 supplies the default name; the text object exists before the record, so
    // construction can read it.
    text.m_kTexts[1521] = u"Player";
    auto r = NewRecord();
    EXPECT_EQ(r->GetPlayerName(), u"Player");
    r->SetPlayerName(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(r->GetPlayerName(), u"ABCDEFGHIJKLMNOP");
    // The field starts at 190: 16 units take bytes 190 to 221 and the terminator takes 222 and
    // 223, right before the model list entry at 224.
    EXPECT_EQ(Raw(*r, 190 + 32, 2), 0u);
    EXPECT_EQ(Raw(*r, 224, 4), 0xFFFFFFFFu); // the next field is intact
    // A loaded name without a terminator is read up to the field's end.
    for (int i = 0; i < 17; ++i)
        crt::WriteLe16(r->Data() + 190 + 2 * i, u'x');
    // Seventeen units of x with no zero unit: the reader stops at the field's 17-unit end rather
    // than running into offset 224.
    EXPECT_EQ(r->GetPlayerName().size(), 17u);
}

TEST(GameStateRecord, NewGameWithoutGameTextHasAnEmptyName)
{
    auto r = NewRecord();
    EXPECT_EQ(r->GetPlayerName(), u"");
    // Read as char, only the first byte is compared, and it is zero for an empty UTF-16 text.
    EXPECT_STREQ(reinterpret_cast<const char*>(r->GetHeadingText()), "");
}

TEST(GameStateRecord, HeadingTextDefaultsToText1418)
{
    fakes::FakeGameText text;
    text.m_kTexts[1418] = u"Chapter";
    text.m_kTexts[77] = u"Other";
    auto r = NewRecord();
    // The heading is looked up by id when read, so changing the id changes the text returned.
    EXPECT_EQ(std::u16string(r->GetHeadingText()), u"Chapter");
    r->SetHeadingTextId(77);
    EXPECT_EQ(std::u16string(r->GetHeadingText()), u"Other");
}

TEST(GameStateRecord, NewGameCopiesTheCarryOverOptions)
{
    auto r = NewRecord();
    const uint8_t kOptions[] = {15, 16, 17, 18, 19};
    // Targets pair up in order: option 15 goes to 1917 and option 16 to 1916, so the first two are
    // crossed.
    const uint32_t kTargets[] = {1917, 1916, 1918, 1919, 1920};
    for (size_t i = 0; i < 5; ++i)
    {
        r->ResetOptions();
        for (uint8_t o : kOptions)
            r->SetOptionByte(o, 0);
        // Exactly one option is 1 in each pass, so a wrong pairing shows up as a 1 in the wrong
        // target.
        r->SetOptionByte(kOptions[i], 1);
        r->ResetGameData();
        for (size_t j = 0; j < 5; ++j)
            EXPECT_EQ(r->Data()[kTargets[j]], i == j ? 1 : 0) << "option " << int(kOptions[i]);
    }
}

TEST(GameStateRecord, SaveLoadLeavesOptionsAndRuntimeBytes)
{
    auto a = NewRecord();
    a->AddMoney(1234);
    a->SetDayNumber(42);
    crt::WriteLe32(a->Data() + 128, 0xCAFEF00D);
    std::vector<uint8_t> payload(gsr::kSavePayloadSize);
    a->PackSavePayload(payload.data());
    // The payload starts at record offset 128: the header word comes first, and money at record
    // offset 164 sits at payload offset 36.
    EXPECT_EQ(crt::ReadLe32(payload.data()), 0xCAFEF00Du);
    EXPECT_EQ(crt::ReadLe32(payload.data() + 32 + 4), 1234u); // money at 164

    auto b = NewRecord();
    b->SetOptionByte(6, 3);
    b->SetWarpState(4);
    b->Data()[366459] = 0;
    // Bytes 0 to 127 (options) and 366408 to 366459 of the receiving record, made to differ from
    // a's before unpacking.
    std::vector<uint8_t> optionsAndRuntime(b->Data(), b->Data() + 128);
    optionsAndRuntime.insert(optionsAndRuntime.end(), b->Data() + 366408, b->Data() + 366460);
    b->UnpackSavePayload(payload.data());
    EXPECT_EQ(b->GetMoney(), 1234);
    EXPECT_EQ(b->GetDayNumber(), 42);
    EXPECT_EQ(b->GetHeaderWord(0), 0xCAFEF00Du);
    std::vector<uint8_t> kept(b->Data(), b->Data() + 128);
    kept.insert(kept.end(), b->Data() + 366408, b->Data() + 366460);
    // The unpack brought over a's money, day and header but left both of these ranges as they
    // were.
    EXPECT_EQ(kept, optionsAndRuntime);
}

TEST(GameStateRecord, ChapterResetRefillsTheStateBytes)
{
    auto r = NewRecord();
    for (uint32_t k = 0; k < 320; ++k)
        r->SetStateByte(k, 7);
    r->ResetChapter();
    for (uint32_t o = 240; o < 560; ++o)
    {
        // Keys 0 to 17 and 70 to 87 become 40 except keys 4, 16, 74 and 86; every other key
        // becomes 0, matching the new-game values.
        const bool filled =
            (o <= 257 || (o >= 310 && o <= 327)) && o != 244 && o != 256 && o != 314 && o != 326;
        EXPECT_EQ(r->Data()[o], filled ? 40 : 0) << o;
    }
}

TEST(GameStateRecord, ChapterResetKeepsCountersAndResetsCharacterRecords)
{
    auto r = NewRecord();
    for (uint32_t o = 596; o < 752; o += 4)
        crt::WriteLe32(r->Data() + o, 5);
    r->SetTotalPlayTime(99);
    r->SetChapterPlayTime(99);
    auto npc = r->NpcRecord(3);
    std::fill(npc.begin(), npc.end(), 0x11);
    r->CompanionEntry(2)[4] = 0xFF;
    r->ResetChapter();
    for (uint32_t o = 596; o < 752; o += 4)
    {
        // Only these seven counter words survive a chapter reset; every other word from 596 to 748
        // is zeroed.
        const bool kept =
            o == 604 || o == 612 || o == 620 || o == 624 || o == 636 || o == 728 || o == 740;
        EXPECT_EQ(Raw(*r, o, 4), kept ? 5u : 0u) << o;
    }
    EXPECT_EQ(r->GetTotalPlayTime(), 99);
    EXPECT_EQ(r->GetChapterPlayTime(), 0);
    // A reset NPC record keeps byte 8 and sets bytes 14 and 15 to 255; every other byte becomes 0.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(npc.begin(), npc.end()), expected);
    // The reset clears the entry's low two bits: 0xFF becomes 0xFC.
    EXPECT_EQ(r->CompanionEntry(2)[4], 0xFC);
}

namespace
{
// A record with a current companion, the action-script manager knowing its
// save index and the partner data its entry.
struct CompanionFixture
{
    // Members are built in declaration order, so these objects exist before the record and are
    // destroyed after it.
    fakes::FakeAsManager as;
    fakes::FakePartnerData partners;
    std::unique_ptr<GameStateRecord> r = NewRecord();

    void SetCurrent(int32_t id, bool kept)
    {
        // Writes the identifier as the block's first word, 0xABCD at +8, and the kept bit 0x04 in
        // byte 244.
        auto block = r->CurrentCompanionBlock();
        crt::WriteLe32(block.data(), static_cast<uint32_t>(id));
        crt::WriteLe32(block.data() + 8, 0xABCD);
        block[244] = kept ? 0x04 : 0x00;
    }
};
} // namespace

TEST(GameStateRecord, ChapterResetCarriesAKeptCompanionOver)
{
    CompanionFixture f;
    // The action-script manager maps identifier 2500 to NPC record 7, the record that must
    // survive.
    f.as.m_kSaveIndexes[2500] = 7;
    f.as.SetLabel(2438, 2438);
    CPartnerData partner;
    partner.ucGroup = 5;
    // The entry is keyed 62, which is 2500 minus the label value 2438 set above.
    f.partners.m_kPartners[62] = partner;
    auto npc = f.r->NpcRecord(7);
    for (size_t i = 0; i < 16; ++i)
        npc[i] = static_cast<uint8_t>(i + 1);
    f.SetCurrent(2500, true);
    f.r->ResetChapter();

    EXPECT_EQ(Raw(*f.r, 1300, 4), 0u); // the current block is cleared
    // The kept copy starts at 1548 with the identifier; the +8 word lands at 1552 and byte 244 at
    // 1792, which is 1548 + 244.
    EXPECT_EQ(Raw(*f.r, 1548, 4), 2500u);
    EXPECT_EQ(Raw(*f.r, 1552, 4), 0xABCDu);
    EXPECT_EQ(Raw(*f.r, 1792, 4), 4u);
    EXPECT_EQ(f.r->GetCompanionKept(), 1);
    // The partner entry's group byte names the companion entry, and only it.
    for (size_t e = 0; e < 40; ++e)
        EXPECT_EQ(f.r->CompanionEntry(e)[4], e == 5 ? 0x02 : 0x00) << e;
    EXPECT_EQ(f.r->GetCompanionRecordKept(), 1);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(npc[i], i + 1) << i; // its character record survived
    // The neighbouring record 8 was reset, so byte 14 reads 255.
    EXPECT_EQ(f.r->NpcRecord(8)[14], 255);
}

TEST(GameStateRecord, ChapterResetNeedsBothIdentifierAndKeptBit)
{
    // An identifier without the kept bit, and the kept bit without an identifier.
    for (bool withIdentifier : {false, true})
    {
        CompanionFixture f;
        f.as.m_kSaveIndexes[0] = 7;
        f.as.m_kSaveIndexes[2500] = 7;
        // One pass gives identifier 0 with the kept bit, the other 2500 without it. Both
        // identifiers map to a save index, so only the missing half can stop the carry-over.
        f.SetCurrent(withIdentifier ? 2500 : 0, !withIdentifier);
        f.r->ResetChapter();
        EXPECT_EQ(Raw(*f.r, 1548, 4), 0u);
        EXPECT_EQ(f.r->GetCompanionKept(), 0);
        EXPECT_EQ(f.r->GetCompanionRecordKept(), 0);
    }
}

TEST(GameStateRecord, ChapterResetChecksIndexesFromOutsideData)
{
    CompanionFixture f;
    // NPC records run from 0 to 511, so 512 would start at 355764 + 8192 = 363956, the span
    // compared below.
    f.as.m_kSaveIndexes[2500] = 512; // past the table: no record is kept
    CPartnerData partner;
    partner.ucGroup = 40; // past the companion entries: no flag
    f.partners.m_kPartners[2500 % 256] = partner;
    f.SetCurrent(2500, true);
    std::vector<uint8_t> before(f.r->Data() + 363956, f.r->Data() + 363956 + 16);
    f.r->ResetChapter();
    EXPECT_EQ(f.r->GetCompanionKept(), 1);
    EXPECT_EQ(f.r->GetCompanionRecordKept(), 0);
    // Companion entries sit at 980 + 8 * e, so entry 40's byte 4 would be 1304.
    EXPECT_EQ(Raw(*f.r, 1304, 1), 0u); // where a 41st entry's flag would be
    EXPECT_EQ(std::vector<uint8_t>(f.r->Data() + 363956, f.r->Data() + 363956 + 16), before);
}

TEST(GameStateRecord, OptionColourRows)
{
    auto r = NewRecord();
    float c[4];
    struct Case
    {
        uint8_t index;
        float rgb[3];
    };
    // Indexes 10 and 11 give black and white; 12 and 255 fall back to row 0's colour.
    const Case kCases[] = {{0, {90 / 255.f, 1 / 255.f, 4 / 255.f}},
                           {10, {0, 0, 0}},
                           {11, {1, 1, 1}},
                           {12, {90 / 255.f, 1 / 255.f, 4 / 255.f}},
                           {255, {90 / 255.f, 1 / 255.f, 4 / 255.f}}};
    for (const Case& k : kCases)
    {
        r->SetOptionByte(11, k.index);
        r->GetOptionColour(c);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(c[i], k.rgb[i]) << int(k.index);
        EXPECT_EQ(c[3], 1.0f);
    }
}

TEST(GameStateRecord, CharacterTypeFlagsFollowTheTypeList)
{
    auto r = NewRecord();
    // With no character manager there is no type list, so every lookup gives -1.
    EXPECT_EQ(r->GetCharacterTypeIndex(5), -1); // no character manager
    fakes::FakeCharacterManager characters;
    for (int32_t i = 0; i < 200; ++i)
        characters.m_kTypes.push_back(1000 + i);
    EXPECT_EQ(r->SetCharacterTypeFlag(1003, 9), 3);
    // A type's flag sits at 760 plus its position in the type list: position 3 gives 763.
    EXPECT_EQ(r->Data()[763], 9);
    EXPECT_EQ(r->GetCharacterTypeFlag(1003), 9);
    EXPECT_EQ(r->SetCharacterTypeFlag(77, 1), -1);
    EXPECT_EQ(r->GetCharacterTypeFlag(77), 0);
    // Position 192 would reach the model-set flags.
    EXPECT_EQ(r->SetCharacterTypeFlag(1192, 1), -1);
    // Model set 0's new-game 1 is still there, so the refused write did not reach it.
    EXPECT_EQ(r->Data()[952], 1);
    EXPECT_EQ(r->GetCharacterTypeFlag(1192), 0);
    EXPECT_EQ(r->SetCharacterTypeFlag(1191, 4), 191);
    EXPECT_EQ(r->Data()[951], 4);
}

TEST(GameStateRecord, OptionsReachTheirConsumers)
{
    auto r = NewRecord();
    // Called with no sound or camera object alive, to show that applying options without them is a
    // no-op.
    r->ApplyOptions(); // without consumers: nothing to do
    fakes::FakeSoundManager sound;
    fakes::FakeCameraManager cameras;
    uint8_t options[128] = {};
    r->GetOptions(options);
    EXPECT_EQ(options[6], 8);
    options[6] = 10;
    options[7] = 0;
    options[8] = 5;
    r->SetOptions(options);
    // Volumes run 0 to 10 and reach the sound manager divided by 10: 10, 0 and 5 give 1.0, 0.0 and
    // 0.5.
    EXPECT_EQ(sound.m_fBgm, 1.0f);
    EXPECT_EQ(sound.m_fSe, 0.0f);
    EXPECT_EQ(sound.m_fVoice, 0.5f);
    EXPECT_EQ(cameras.m_iApplied, 1);
}

TEST(GameStateRecord, PageResetsRestoreOnlyTheirBytes)
{
    struct Page
    {
        void (GameStateRecord::*reset)();
        std::vector<int> bytes;
    };
    const Page kPages[] = {{&GameStateRecord::ResetControlOptions, {0, 1, 2, 3, 4, 5}},
                           {&GameStateRecord::ResetSoundOptions, {6, 7, 8, 20}},
                           {&GameStateRecord::ResetDisplayOptions, {9, 10, 11, 21, 22}},
                           {&GameStateRecord::ResetSpecialOptions, {12, 13, 14, 26, 27, 28}}};
    auto fresh = NewRecord();
    for (const Page& page : kPages)
    {
        auto r = NewRecord();
        for (int i = 0; i < 128; ++i)
            r->SetOptionByte(i, 0x5A);
        ((*r).*page.reset)();
        for (int i = 0; i < 128; ++i)
        {
            const bool mine =
                std::find(page.bytes.begin(), page.bytes.end(), i) != page.bytes.end();
            EXPECT_EQ(r->GetOption(i), mine ? fresh->GetOption(i) : 0x5A) << i;
        }
    }
}

TEST(GameStateRecord, ClockRestartAndSceneState)
{
    auto r = NewRecord();
    r->SetClockHour(3);
    r->SetDayNumber(9);
    r->SetAlternateEnvironment(1);
    r->Data()[365493] = 3;
    r->ResetClockAndProgress();
    // The restart sets the hour to 12, not the new-game 8.
    EXPECT_EQ(r->GetClockHour(), 12);
    EXPECT_EQ(r->GetDayNumber(), 1);
    EXPECT_EQ(r->GetAlternateEnvironment(), 0);
    EXPECT_EQ(r->GetEnvironmentLevel(1), 40);
    EXPECT_EQ(r->GetStateByte(0), 40);
    r->Data()[365492] = 17;
    r->CopyEnvironmentLevels();
    // The copy starts at 366440, whose new-game word 0x28282828 is four levels of 40.
    EXPECT_EQ(r->Data()[366440], 17);
    r->SetDoorState(5);
    r->ResetSceneState();
    EXPECT_EQ(r->GetDoorState(), 0);
    // Script result byte 366425 goes back to 255, read as -1.
    EXPECT_EQ(r->GetScriptResult(), -1);
}

TEST(GameStateRecord, GlobalAccessorLifecycle)
{
    // Expects no global record at the start; a second Create keeps the first object.
    EXPECT_EQ(GetGameStateRecord(), nullptr);
    CreateGameStateRecord();
    GameStateRecord* first = GetGameStateRecord();
    ASSERT_NE(first, nullptr);
    CreateGameStateRecord();
    EXPECT_EQ(GetGameStateRecord(), first);
    DestroyGameStateRecord();
    EXPECT_EQ(GetGameStateRecord(), nullptr);
}

TEST(GameStateRecord, StoreLiveStateTakesThePlayersHitPoints)
{
    auto r = NewRecord();
    r->StoreLiveStateInRecord(); // no managers: nothing
    fakes::FakeCharacterManager characters;
    auto& player = characters.AddCharacter(0);
    player.m_kParameter.SetMaxHitPoints(800);
    player.m_kParameter.SetHP(321);
    // Copies character 0's hit points and maximum into the record, at 236 and 238.
    r->StoreLiveStateInRecord();
    EXPECT_EQ(r->GetPlayerHitPoints(), 321);
    EXPECT_EQ(r->GetPlayerMaxHitPoints(), 800);
}

// The record stands below the subsystems: with no hook registered it acts as
// if none of them existed, even while their managers do.
TEST(GameStateRecord, WithoutHooksNoSubsystemIsAsked)
{
    CompanionFixture f;
    // Hooks are saved, replaced with default-constructed ones and restored at the end, so later
    // tests get the registered hooks back.
    const GameStateRecordHooks kSaved = GetGameStateRecordHooks();
    GetGameStateRecordHooks() = GameStateRecordHooks();
    fakes::FakeCameraManager cameras;
    fakes::FakeCharacterManager characters;
    characters.AddCharacter(0).m_kParameter.SetHP(5);
    characters.m_kTypes = {7};
    f.as.m_kSaveIndexes[2500] = 7;
    f.r->NpcRecord(7)[0] = 9;
    f.SetCurrent(2500, true);

    f.r->ApplyOptions();
    EXPECT_EQ(cameras.m_iApplied, 0);
    EXPECT_EQ(f.r->SetCharacterTypeFlag(7, 1), -1);
    f.r->StoreLiveStateInRecord();
    // Without hooks, the record keeps its new-game 1000 even though character 0 has 5.
    EXPECT_EQ(f.r->GetPlayerHitPoints(), 1000);
    // Without the action-script manager the current companion is not carried over.
    f.r->ResetChapter();
    EXPECT_EQ(Raw(*f.r, 1548, 4), 0u);
    // Without the carry-over, NPC record 7 is reset like any other.
    EXPECT_EQ(f.r->NpcRecord(7)[0], 0);
    GetGameStateRecordHooks() = kSaved;
}
