/*
 * Checks WriteTreeFile and ReadTreeFile. A written description reads back to one that writes
 * identical bytes, each kind of damage is refused with its own reason string, and sections with
 * unknown tags are skipped. The file starts with an 8-byte header (a magic value, then the version
 * at byte 4). Sections follow, each a 4-byte tag, a 4-byte little-endian length and that many
 * payload bytes; Section walks this layout to find a payload to damage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "sdk/crt/byte_order.h"
#include "sdk/speedtree/tree_file.h"
#include "tests/support/TreeFixtures.h"

namespace
{

using speedtree::ReadTreeFile;
using speedtree::TreeDescription;
using speedtree::WriteTreeFile;

TEST(TreeFile, WrittenFileReadsBackToTheSameBytes)
{
    TreeDescription t = vytest::SmallTree();
    t.m_bHasBounds = true;
    t.m_afBounds[0] = -1.0f;
    t.m_afBounds[5] = 4.0f;
    std::vector<uint8_t> kFile = WriteTreeFile(t);

    TreeDescription kBack;
    std::string kWhy;
    // kWhy receives the reason for any refusal.
    ASSERT_TRUE(ReadTreeFile(kFile.data(), kFile.size(), kBack, &kWhy)) << kWhy;
    EXPECT_EQ(WriteTreeFile(kBack), kFile);
    EXPECT_EQ(kBack.m_kMapBank[0][2], "Textures/bark_n.dds");
    EXPECT_EQ(kBack.m_kMeshes[0].m_kIndices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(kBack.m_kLeafLods[0].m_kCardTypes, (std::vector<uint8_t>{0, 1}));
    EXPECT_TRUE(kBack.m_bHasBounds);
}

// Finds the payload of a section so a case can damage it.
size_t Section(std::vector<uint8_t>& kFile, const char* pcTag)
{
    // Steps from section to section by 8 plus the stored length and returns the payload offset. A
    // missing tag records a failure and returns 0.
    for (size_t i = 8; i + 8 <= kFile.size();)
    {
        if (std::memcmp(&kFile[i], pcTag, 4) == 0)
            return i + 8;
        i += 8 + crt::ReadLe32(&kFile[i + 4]);
    }
    ADD_FAILURE() << pcTag;
    return 0;
}

TEST(TreeFile, DamagedFilesAreRefusedWithAReason)
{
    struct Case
    {
        const char* pcName;
        std::function<void(std::vector<uint8_t>&)> fnDamage;
        const char* pcReason;
    };
    const Case kCases[] = {
        {"magic", [](auto& f) { f[0] = 'X'; }, "not a tree file"},
        {"version", [](auto& f) { f[4] = 2; }, "unknown version"},
        {"cut in a header",
         [](auto& f) {
             // Five trailing bytes are fewer than the 8 of a section header.
             f.insert(f.end(), {1, 2, 3, 4, 5});
         },
         "truncated section header"},
        {"length beyond the file", [](auto& f) { crt::WriteLe32(&f[12], 0x7FFFFFFF); },
         "section beyond the end of the file"},
        {"section too long",
         [](auto& f)
         {
             // A trunk section one byte longer than its three floats.
             size_t at = Section(f, "TRNK");
             // The length sits in the 4 bytes before the payload. It is raised from 12 to 13, and
             // one byte is inserted after the three floats so the file stays well formed.
             crt::WriteLe32(&f[at - 4], 13);
             f.insert(f.begin() + at + 12, 0);
         },
         "section longer than its contents"},
        {"not finite", [](auto& f) { crt::WriteLeF32(&f[Section(f, "TRNK")], std::nanf("")); },
         "value not finite"},
        {"sides", [](auto& f) { crt::WriteLe16(&f[Section(f, "BLOD") + 1], 2); },
         "branch sides out of range"},
        {"branches", [](auto& f) { crt::WriteLe16(&f[Section(f, "BRCH")], 1025); },
         "branch count beyond the limit"},
        {"mesh index",
         [](auto& f)
         {
             // The last index of the one mesh (3 vertices) names vertex 3.
             size_t at = Section(f, "MESH") + 1 + 2 + 3 * 32 + 4 + 8;
             // The offset skips three 32-byte vertices and 4 more bytes. The further +8 skips two
             // 4-byte indices to reach the third.
             crt::WriteLe32(&f[at], 3);
         },
         "mesh index beyond its vertices"},
        {"card type mesh",
         [](auto& f)
         {
             // The second card type's mesh becomes 1 of 1 mesh.
             size_t at = Section(f, "CARD") + 1 + 2 * 58 - 2;
             crt::WriteLe16(&f[at], 1);
         },
         "card type names a missing mesh"},
        {"pattern",
         [](auto& f)
         {
             size_t at = Section(f, "LLOD") + 1 + 4 + 8 + 1;
             // Index 9 lies beyond the two card types.
             f[at] = 9;
         },
         "leaf pattern names a missing card type"},
    };
    for (const Case& c : kCases)
    {
        // Each case damages a fresh file so damages never stack.
        std::vector<uint8_t> kFile = vytest::SmallTreeFile();
        c.fnDamage(kFile);
        TreeDescription t;
        std::string kWhy;
        EXPECT_FALSE(ReadTreeFile(kFile.data(), kFile.size(), t, &kWhy)) << c.pcName;
        EXPECT_EQ(kWhy, c.pcReason) << c.pcName;
    }
}

TEST(TreeFile, UnknownSectionsAreSkipped)
{
    std::vector<uint8_t> kFile = vytest::SmallTreeFile();
    // Tag NEXT, length 3, then exactly 3 payload bytes.
    const uint8_t kExtra[] = {'N', 'E', 'X', 'T', 3, 0, 0, 0, 1, 2, 3};
    kFile.insert(kFile.end(), std::begin(kExtra), std::end(kExtra));
    TreeDescription t;
    EXPECT_TRUE(ReadTreeFile(kFile.data(), kFile.size(), t));
    // The known sections around the extra one still read fully.
    EXPECT_EQ(t.m_kBranchLods.size(), 2u);
}

} // namespace
