/*
 * These tests check the interned NiFixedString table and the reference-counted NiString.
 * ReferenceHash recomputes the table's hash: it multiplies by 33, adds each byte as a signed value
 * and takes the result modulo 513, so the tests can predict a text's bucket. CollidingText
 * searches generated names for ones that land in the same bucket. The fixed-string tests cover
 * sharing, reference counts that include the table's own reference, slot reuse, bucket growth and
 * concurrent use. The NiString tests cover capacity rounding, copy-on-write sharing, appending to
 * itself, substrings and formatting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/system/NiFixedString.h"
#include "engine/core/system/NiString.h"

namespace
{

uint32_t ReferenceHash(const std::string& s)
{
    uint32_t h = 0;
    for (char c : s)
        h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h % 513u;
}

// Finds the n-th text (from 0) that lands in the same bucket as the given one.
std::string CollidingText(const std::string& with, int nth = 0)
{
    const uint32_t target = ReferenceHash(with);
    for (int i = 0;; ++i)
    {
        std::string candidate = "collide" + std::to_string(i);
        // nth is decremented only on a match, so nth = 1 skips the first colliding candidate and
        // returns the second. The loop keeps going until it finds one.
        if (candidate != with && ReferenceHash(candidate) == target && nth-- == 0)
            return candidate;
    }
}

TEST(FixedString, InterningSharesOneEntry)
{
    NiFixedString a("interned-once");
    NiFixedString b("interned-once");
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.GetRefCount(), 3u); // two handles and the table
    EXPECT_EQ(a.GetLength(), 13u);
    EXPECT_TRUE(a == "interned-once");
    EXPECT_TRUE(a.EqualsNoCase("INTERNED-ONCE"));
    NiFixedString none;
    EXPECT_FALSE(none.Exists());
    EXPECT_EQ(none.GetLength(), 0u);
    // A null text gives an empty handle whose c_str is null.
    EXPECT_EQ(NiFixedString(nullptr).c_str(), nullptr);
}

TEST(FixedString, LastHandleFreesTheEntryAndEmptiesItsSlot)
{
    NiGlobalStringTable& table = NiGlobalStringTable::Get();
    const uint32_t entries = table.GetTotalEntryCount();
    {
        // While this handle lives, the table holds one more entry. When its only handle is
        // destroyed, the count drops back. The new handle's count of 2, its own plus the table's,
        // shows a fresh entry.
        NiFixedString s("short-lived text");
        EXPECT_EQ(table.GetTotalEntryCount(), entries + 1);
    }
    EXPECT_EQ(table.GetTotalEntryCount(), entries);
    NiFixedString again("short-lived text");
    EXPECT_EQ(again.GetRefCount(), 2u);
}

TEST(FixedString, CollidingTextsShareABucketAndReuseHoles)
{
    const std::string first = "bucket-mate";
    const std::string second = CollidingText(first);
    NiFixedString a(first.c_str());
    NiFixedString b(second.c_str());
    const uint32_t bucket = NiGlobalStringTable::GetBucket(a);
    EXPECT_EQ(bucket, ReferenceHash(first));
    EXPECT_EQ(NiGlobalStringTable::GetBucket(b), bucket);
    EXPECT_NE(a.c_str(), b.c_str());
    NiGlobalStringTable& table = NiGlobalStringTable::Get();
    const uint32_t slotA = table.GetBucketSlot(bucket, a);
    const uint32_t slotB = table.GetBucketSlot(bucket, b);
    // The first text inserted takes the earlier slot of the shared bucket.
    ASSERT_LT(slotA, slotB);
    // Free the first entry: a later entry of the bucket fills its slot.
    a = nullptr;
    // The second collider goes into the slot that a left free, instead of after b.
    const std::string third = CollidingText(first, 1);
    NiFixedString c(third.c_str());
    EXPECT_EQ(table.GetBucketSlot(bucket, c), slotA);
}

// Runs in a fresh copy of the program, so that the table holds only what
// this test puts in it.
TEST(FixedString, BucketsStartWithFortySlotsAndGrowByTen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 1 if the bucket count or the starting capacity differs from what is
    // expected. It then keeps 41 distinct texts of one bucket alive, one more than 40, and needs a
    // capacity of 50. Exit code 2 marks a growth failure apart from a wrong start.
    EXPECT_EXIT(
        {
            NiGlobalStringTable& table = NiGlobalStringTable::Get();
            const uint32_t bucket = ReferenceHash("growth-seed");
            if (NiGlobalStringTable::NUM_BUCKETS != 513 || table.GetBucketCapacity(bucket) != 40)
                std::_Exit(1);
            std::vector<NiFixedString> held;
            for (int i = 0; held.size() < 41; ++i)
            {
                const std::string text = "grow" + std::to_string(i);
                if (ReferenceHash(text) == bucket)
                    held.emplace_back(text.c_str());
            }
            const bool ok =
                table.GetBucketCapacity(bucket) == 50 && table.GetBucketSize(bucket) == 41;
            std::_Exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FixedString, HighBytesHashAsNegative)
{
    const char text[] = "\xE3\x81\x82-name";
    // The first three bytes are above 127 and are negative as signed char, so the table's hash
    // must match ReferenceHash, which sign-extends them.
    EXPECT_EQ(NiGlobalStringTable::HashText(text), ReferenceHash(text));
    // And differs from treating them as unsigned.
    uint32_t unsignedHash = 0;
    for (const char* p = text; *p; ++p)
        unsignedHash = unsignedHash * 33u + static_cast<unsigned char>(*p);
    EXPECT_NE(NiGlobalStringTable::HashText(text), unsignedHash % 513u);
}

TEST(FixedString, AssignmentOrder)
{
    NiFixedString a("assign-a");
    NiFixedString b("assign-b");
    // a drops its own entry and shares b's, so b's count is 3: a, b and the table.
    a = b;
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(b.GetRefCount(), 3u);
    a = a; // self
    EXPECT_EQ(b.GetRefCount(), 3u);
    a = a.c_str(); // its own text: nothing
    EXPECT_EQ(b.GetRefCount(), 3u);
    a = "assign-c";
    EXPECT_STREQ(a, "assign-c");
    // a moving to new text releases its share of b's entry, so the count falls back to 2.
    EXPECT_EQ(b.GetRefCount(), 2u);
}

TEST(FixedString, FixedStringMapUsesHandles)
{
    NiTFixedStringMap<int> map(7);
    // The keys are temporaries, and lookups use fresh handles. Interning makes a fresh handle of
    // the same text equal to the stored key.
    map.SetAt(NiFixedString("key-one"), 1);
    map.SetAt(NiFixedString("key-two"), 2);
    int v = 0;
    EXPECT_TRUE(map.GetAt(NiFixedString("key-one"), v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(map.RemoveAt(NiFixedString("key-two")));
    EXPECT_FALSE(map.GetAt(NiFixedString("key-two"), v));
}

TEST(FixedString, ConcurrentInterningAndRelease)
{
    std::atomic<bool> mismatch{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&mismatch]
            {
                // Four threads cycle through 37 texts 2000 times. When both handles go out of
                // scope, the entry's last handle is gone, so entries are freed and made again
                // while other threads intern the same texts.
                for (int i = 0; i < 2000; ++i)
                {
                    const std::string text = "shared-" + std::to_string(i % 37);
                    NiFixedString a(text.c_str());
                    NiFixedString b(text.c_str());
                    if (a.c_str() != b.c_str() || std::strcmp(a, text.c_str()) != 0)
                        mismatch = true;
                }
            });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(mismatch);
}

TEST(EngineString, CapacityLadder)
{
    struct Case
    {
        uint32_t characters;
        uint32_t capacity;
    };
    for (Case c : std::vector<Case>{{0, 32},
                                    {18, 32},
                                    {19, 64},
                                    {50, 64},
                                    {51, 128},
                                    {241, 255},
                                    {242, 512},
                                    {1010, 1024},
                                    {1011, 1025}})
    {
        // The pairs sit at the edges of each step. 18 and 19 characters straddle 32 and 64, 241
        // and 242 straddle 255 and 512, and at 1011 the capacity is 1025, no longer a power of
        // two. A string built from that many characters must report the same capacity.
        EXPECT_EQ(NiString::RoundCapacity(c.characters), c.capacity) << c.characters;
        NiString s(std::string(c.characters, 'x').c_str());
        EXPECT_EQ(s.GetCapacity(), c.capacity) << c.characters;
        EXPECT_EQ(s.GetLength(), c.characters);
    }
}

TEST(EngineString, CopiesShareUntilWritten)
{
    NiString a("shared text");
    // A copy shares the buffer, with a count of 2. Assigning, appending and ToLower on a shared
    // copy must each give the copy its own buffer, so a keeps its text.
    NiString b(a);
    EXPECT_EQ(a.GetText(), b.GetText());
    EXPECT_EQ(a.GetRefCount(), 2u);
    b = "changed";
    EXPECT_STREQ(a, "shared text");
    EXPECT_STREQ(b, "changed");
    NiString c(a);
    c += "!";
    EXPECT_STREQ(a, "shared text");
    EXPECT_STREQ(c, "shared text!");
    NiString d(a);
    d.ToLower();
    EXPECT_STREQ(a, "shared text");
    // DeepCopy gives a separate buffer even from a string that could be shared.
    NiString deep = NiString::DeepCopy(a);
    EXPECT_NE(deep.GetText(), a.GetText());
}

TEST(EngineString, AppendingToItself)
{
    NiString s("abc");
    // The appended text lives in s's own buffer, so it must still be read correctly while s grows.
    s += s;
    EXPECT_STREQ(s, "abcabc");
    // GetText() + 3 points into s at "abc", so s becomes "abcabcabc". The + operators that follow
    // build a new string and leave s unchanged.
    s += s.GetText() + 3;
    EXPECT_STREQ(s, "abcabcabc");
    NiString t = s + '!' + "?";
    EXPECT_STREQ(t, "abcabcabc!?");
    EXPECT_STREQ(s, "abcabcabc");
}

TEST(EngineString, AppendingWithRoomKeepsTheBuffer)
{
    // A private buffer with room takes appended text in place: appending
    // must not copy the buffer each time.
    NiString s("a");
    const char* buffer = s.GetText();
    for (int i = 0; i < 16; ++i)
        s += 'b';
    s += "cc";
    EXPECT_EQ(s.GetText(), buffer); // 19 characters still fit 32 bytes
    EXPECT_EQ(s.GetCapacity(), 32u);
    EXPECT_EQ(s.GetRefCount(), 1u);
    EXPECT_STREQ(s, "abbbbbbbbbbbbbbbbcc");
    // One more does not fit: a larger block, the text carried over.
    s += 'd';
    EXPECT_NE(s.GetText(), buffer);
    EXPECT_EQ(s.GetCapacity(), 64u);
    EXPECT_STREQ(s, "abbbbbbbbbbbbbbbbccd");
    // Appending a part of its own text still works with room to spare.
    NiString t = NiString::CreateWithCapacity(40);
    t += "xyz";
    // t.GetText() + 1 is "yz" inside t's own buffer, which has room from CreateWithCapacity(40).
    // The result is "xyzyz", and a count of 1 shows no copy was made.
    t += t.GetText() + 1;
    EXPECT_STREQ(t, "xyzyz");
    EXPECT_EQ(t.GetRefCount(), 1u);
}

TEST(EngineString, SubstringsAndSearch)
{
    NiString s("data\\maps\\scene.nif");
    EXPECT_TRUE(s.GetSubstring(2, 2).IsEmpty());
    EXPECT_STREQ(s.GetSubstring(0, s.GetLength()), s);
    // GetSubstring takes a start and an end index and excludes the end: characters 5 to 8 of the
    // path are "maps". An end past the text gives an empty string, not a clamped one.
    EXPECT_STREQ(s.GetSubstring(5, 9), "maps");
    EXPECT_TRUE(s.GetSubstring(5, 100).IsEmpty());
    EXPECT_EQ(s.Find("maps"), 5);
    // The search starts at index 6, after the 'm' of "maps", so there is no match. An empty needle
    // also gives -1.
    EXPECT_EQ(s.Find("maps", 6), -1);
    EXPECT_EQ(s.Find(""), -1);
    EXPECT_EQ(s.FindReverse('\\'), 9);
    // The last backslash is at index 9, and the terminator is never matched.
    EXPECT_EQ(s.FindReverse('\0'), -1);
    EXPECT_TRUE(NiString("Scene").EqualsNoCase("sCENE"));
    EXPECT_FALSE(NiString("Scene").EqualsNoCase("scenes"));
    // An empty NiString equals "" when case is ignored, and it sorts before "a".
    EXPECT_TRUE(NiString().EqualsNoCase(""));
    EXPECT_TRUE(NiString() < NiString("a"));
}

TEST(EngineString, FormattingGrowsUntilTheTextFits)
{
    NiString s;
    s.Format("%s-%d", "value", 42);
    EXPECT_STREQ(s, "value-42");
    const std::string longText(3000, 'z');
    s.Format("[%s]", longText.c_str());
    // 3000 characters plus the two brackets give 3002, so Format must keep growing its buffer
    // until the whole result fits.
    EXPECT_EQ(s.GetLength(), 3002u);
    // An argument that points into the string's own buffer.
    s.Format("%s%s", s.GetText(), "!");
    EXPECT_EQ(s.GetLength(), 3003u);
}

} // namespace
