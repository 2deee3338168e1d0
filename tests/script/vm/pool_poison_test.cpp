// The value pool poisons what it keeps, so that the sanitizer build reports a
// value used after it went back to the pool.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/vm/VsAlloc.h"
#include "tests/support/PoisonCheck.h"

namespace
{

TEST(VsPoolPoisoning, BlockInTheRingIsReported)
{
    VY_SKIP_WITHOUT_POISONING();
    VsObjPoolFlush();
    auto* block = static_cast<uint8_t*>(VsObjAlloc(40));
    std::memset(block, 1, 40);
    VsObjFree(block);
    ASSERT_EQ(VsObjPoolGetStats().ringCount, 1u);
    VY_EXPECT_POISON_REPORT(vytest::ReadByte(block + 8));
    VY_EXPECT_POISON_REPORT(vytest::WriteByte(block + 63));
    VsObjPoolFlush();
}

TEST(VsPoolPoisoning, BlockBackInTheStoreIsReported)
{
    VY_SKIP_WITHOUT_POISONING();
    VsObjPoolFlush();
    std::vector<uint8_t*> blocks;
    for (size_t i = 0; i <= kVsPoolRing; ++i)
        blocks.push_back(static_cast<uint8_t*>(VsObjAlloc(40)));
    for (uint8_t* p : blocks)
        VsObjFree(p);
    // The last one found the ring full.
    ASSERT_EQ(VsObjPoolGetStats().ringCount, kVsPoolRing);
    VY_EXPECT_POISON_REPORT(vytest::ReadByte(blocks.back()));
    VY_EXPECT_POISON_REPORT(vytest::WriteByte(blocks.back() + 39));
    VsObjPoolFlush();
}

TEST(VsPoolPoisoning, BlocksOpenExactlyTheRequestedBytes)
{
    VY_SKIP_WITHOUT_POISONING();
    VsObjPoolFlush();
    for (size_t size : {1u, 24u, 40u, 63u, 64u, 65u, 200u})
    {
        SCOPED_TRACE(size);
        // Once fresh from the heap, once again from the ring.
        for (int round = 0; round < 2; ++round)
        {
            auto* block = static_cast<uint8_t*>(VsObjAlloc(size));
            EXPECT_FALSE(crt::is_poisoned(block, size));
            std::memset(block, 0xCD, size);
            EXPECT_TRUE(crt::is_poisoned(block + size, 1));
            EXPECT_TRUE(crt::is_poisoned(block - 16, 16)); // the size class is the pool's
            VsObjFree(block);
        }
    }
    auto* block = static_cast<uint8_t*>(VsObjAlloc(24));
    vytest::WriteByte(block + 23);
    VY_EXPECT_POISON_REPORT(vytest::WriteByte(block + 24));
    VY_EXPECT_POISON_REPORT(vytest::ReadByte(block - 16));
    VsObjFree(block);
    VsObjPoolFlush();
}

} // namespace
