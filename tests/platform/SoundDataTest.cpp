/*
 * Checks how CSoundDataManager parses the sound database and sample packs, using byte buffers
 * written by the builders in SoundDbBuilders.h. ParseSoundDb fills per-kind tables that FindSe,
 * FindVoice, FindMusic and FindVoiceStream search by id. ParsePack then gives each non-streamed
 * record a slot: the pack entry whose 32-byte name matches. The tests change counts, sizes and
 * names in place to check that short or inconsistent input is bounded by its byte length.
 */
#include "platform/CSoundDataManager.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/platform/SoundTestUtil.h"

namespace
{

TEST(SoundData, LookupsByNumberVariantAndChance)
{
    // Seeds std::rand so that the count of picks between duplicate ids below repeats from run to
    // run.
    std::srand(7);
    CSoundDataManager data;
    // Two effect records share id 7, and FindSe is expected to return either one, about half the
    // time each.
    SoundDbEntry se1 = Record("a", 7, SOUND_KIND_EFFECT);
    SoundDbEntry se2 = Record("b", 7, SOUND_KIND_EFFECT);
    std::vector<SoundDbEntry> voices;
    // Three voice records with id 30 carry their variant in nearDistance: one of variant 0 and two
    // of variant 1. A lookup of variant 1 therefore has two candidates, and both must match.
    for (int variant : {0, 1, 1})
    {
        SoundDbEntry v = Record("v", 30, SOUND_KIND_VOICE);
        v.nearDistance = uint16_t(variant);
        voices.push_back(v);
    }
    SoundDbEntry step = Record("f_step01", 9, SOUND_KIND_EFFECT);
    // This record is written with level 9, yet FindSe is expected to return it with level 4, so
    // the parser rewrites the level of this record.
    step.level = 9;
    // The sections are, in order: effects, voices, an empty ambience section, and one record of
    // kind 3 in the music section. The builder writes the fifth section empty.
    const vytest::Bytes db = BuildSoundDb({{se1, se2, step}, voices, {}, {Record("m", 3, 3)}});
    data.ParseSoundDb(db.data(), uint32_t(db.size()));

    // Across 2000 picks, record a should come back about 1000 times; the window of plus or minus
    // 150 allows for the spread of a fair choice.
    int first = 0;
    for (int i = 0; i < 2000; ++i)
        first += std::strcmp(data.FindSe(7)->entry->name, "a") == 0 ? 1 : 0;
    EXPECT_GT(first, 850);
    EXPECT_LT(first, 1150);
    // No record carries id 8, so the lookup finds nothing.
    EXPECT_EQ(data.FindSe(8), nullptr);
    EXPECT_EQ(data.FindSe(9)->entry->level, 4);

    // No voice of id 30 has variant 2. A variant of -1 is expected to return the variant-0 record.
    EXPECT_EQ(data.FindVoice(30, 2), nullptr);
    EXPECT_EQ(data.FindVoice(30, -1)->entry->Variant(), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(data.FindVoice(30, 1)->entry->Variant(), 1);
    EXPECT_EQ(data.FindMusic(3)->entry->kind, SOUND_KIND_MUSIC);
    // Id 3 exists only as music, so the voice-stream lookup misses it: each lookup searches its
    // own kind's table.
    EXPECT_EQ(data.FindVoiceStream(3), nullptr);
}

TEST(SoundData, RecordsNeedTheirSectionsAndCountsTheirBytes)
{
    // Each case puts one record of one kind into one section and states whether any table keeps
    // it. For example, a voice record is dropped from section 0 but kept in section 1, and kind 6
    // in section 4 is kept nowhere.
    struct Case
    {
        int section;
        int kind;
        bool kept;
    };
    for (const Case& c :
         {Case{0, SOUND_KIND_AMBIENCE, false}, Case{2, SOUND_KIND_AMBIENCE, true},
          Case{0, SOUND_KIND_VOICE, false}, Case{1, SOUND_KIND_VOICE, true},
          Case{0, SOUND_KIND_VOICE_STREAM, false}, Case{3, SOUND_KIND_SCRIPT_STREAM, true},
          Case{0, SOUND_KIND_EFFECT, true}, Case{4, 6, false}})
    {
        std::vector<std::vector<SoundDbEntry>> sections(5);
        sections[size_t(c.section)].push_back(Record("x", 1, c.kind));
        const vytest::Bytes db = BuildSoundDb(sections);
        CSoundDataManager data;
        data.ParseSoundDb(db.data(), uint32_t(db.size()));
        size_t total = 0;
        // Sums the records across all six kind tables, so a record filed under any kind is
        // counted.
        for (uint8_t k = 0; k < 6; ++k)
            total += data.Table(k).size();
        EXPECT_EQ(total, c.kept ? 1u : 0u) << c.section << " " << c.kind;
    }
    // A count larger than the bytes: nothing of that section, no overread.
    vytest::Bytes db = BuildSoundDb({{Record("a", 1, 1), Record("b", 2, 1)}});
    // Sets the low byte of section 0's little-endian count to 200, while only two records follow
    // it.
    db[0] = 200;
    CSoundDataManager data;
    data.ParseSoundDb(db.data(), uint32_t(db.size()));
    EXPECT_TRUE(data.Table(SOUND_KIND_EFFECT).empty());
    // Truncated anywhere: never a crash.
    const vytest::Bytes full = BuildSoundDb({{Record("a", 1, 1)}, {Record("v", 2, 2)}});
    // Cuts the buffer at every seventh byte from 0, landing inside counts and inside records.
    // Nothing is asserted; the parse only has to return.
    for (size_t cut = 0; cut < full.size(); cut += 7)
    {
        CSoundDataManager partial;
        partial.ParseSoundDb(full.data(), uint32_t(cut));
    }
}

TEST(SoundData, PacksAreBoundedAndNumbered)
{
    CSoundDataManager data;
    SoundDbEntry a = Record("alpha", 1, SOUND_KIND_EFFECT);
    SoundDbEntry b = Record("beta", 2, SOUND_KIND_EFFECT);
    // Same name as the first record, but streamed, so ParsePack must leave it without a slot.
    SoundDbEntry streamed = Record("alpha", 3, SOUND_KIND_EFFECT, 5, true);
    const vytest::Bytes db = BuildSoundDb({{a, b, streamed}});
    data.ParseSoundDb(db.data(), uint32_t(db.size()));
    // Pack number 1 holds two entries, alpha of 5 bytes and beta of 2 bytes, each after a 32-byte
    // name and a 4-byte size.
    const vytest::Bytes pack = BuildPack(1, {{"alpha", vytest::Bytes(5, 1)}, {"beta", {2, 2}}});
    ASSERT_TRUE(data.ParsePack(pack.data(), uint32_t(pack.size())));
    ASSERT_NE(data.FindSe(1)->slot, nullptr);
    EXPECT_EQ(data.FindSe(1)->slot->size, 5u);
    EXPECT_EQ(data.FindSe(2)->slot->size, 2u);
    EXPECT_EQ(data.FindSe(2)->slot->data[0], 2);
    EXPECT_EQ(data.FindSe(3)->slot, nullptr); // streamed records have none

    vytest::Bytes wrongNumber = pack;
    // The low byte of the pack number becomes 3, and ParsePack refuses a pack with that number.
    wrongNumber[0] = 3;
    EXPECT_FALSE(data.ParsePack(wrongNumber.data(), uint32_t(wrongNumber.size())));
    // An entry whose size runs past the pack ends the lookup.
    vytest::Bytes lying = pack;
    // Bytes 40 and 41 are the low two bytes of alpha's size, after the 8-byte header and the
    // 32-byte name. They turn 5 into 65535, far past the end of the pack. Beta loses its slot as
    // well because the walk stops at alpha.
    lying[8 + 32] = 0xFF;
    lying[8 + 33] = 0xFF;
    ASSERT_TRUE(data.ParsePack(lying.data(), uint32_t(lying.size())));
    EXPECT_EQ(data.FindSe(1)->slot, nullptr);
    EXPECT_EQ(data.FindSe(2)->slot, nullptr);
    // A count larger than the entries the bytes hold keeps the entries that
    // fit; a lookup stops at the end of the data.
    for (uint8_t top : {uint8_t(0), uint8_t(0xFF)})
    {
        vytest::Bytes many = pack;
        // Bytes 4 to 7 hold the entry count. With top 0 it reads 0x000000FF; with top 0xFF it
        // reads 0xFF0000FF. Both exceed the two entries present.
        many[4] = 0xFF;
        many[7] = top;
        ASSERT_TRUE(data.ParsePack(many.data(), uint32_t(many.size()))) << int(top);
        ASSERT_NE(data.FindSe(1)->slot, nullptr);
        EXPECT_EQ(data.FindSe(1)->slot->size, 5u);
        ASSERT_NE(data.FindSe(2)->slot, nullptr);
        EXPECT_EQ(data.FindSe(2)->slot->data[0], 2);
        // Pack(1) returns the pack numbered 1. A name not in it is not found, even though the
        // count claims more entries.
        SoundPack* kept = data.Pack(1);
        EXPECT_EQ(kept->Find("gamma"), nullptr);
    }
    // A name without its terminator matches only by its 32 bytes.
    SoundPack raw;
    vytest::Bytes unterminated = BuildPack(1, {{"x", {1}}});
    // Fills the whole 32-byte name field with n, leaving no terminator.
    std::memset(unterminated.data() + 8, 'n', 32);
    // Assign takes the bytes after the pack number, starting at the count.
    ASSERT_TRUE(raw.Assign(unterminated.data() + 4, uint32_t(unterminated.size() - 4)));
    // Exactly 32 n characters match; one more or one fewer does not, so all 32 name bytes take
    // part in the comparison.
    EXPECT_NE(raw.Find(std::string(32, 'n').c_str()), nullptr);
    EXPECT_EQ(raw.Find(std::string(33, 'n').c_str()), nullptr);
    EXPECT_EQ(raw.Find(std::string(31, 'n').c_str()), nullptr);
}

} // namespace
