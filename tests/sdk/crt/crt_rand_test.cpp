/*
 * Pins the rand/srand pair to fixed sequences for seeds 1 and 0 and keeps every result within
 * 0..kRandMax.
 */
#include "sdk/crt/crt_rand.h"

#include <gtest/gtest.h>

#include <thread>

// Known first outputs of the Windows C runtime generator.
TEST(CrtRand, DefaultSeedSequence)
{
    crt::srand(1);
    EXPECT_EQ(crt::rand(), 41);
    EXPECT_EQ(crt::rand(), 18467);
    EXPECT_EQ(crt::rand(), 6334);
    EXPECT_EQ(crt::rand(), 26500);
}

TEST(CrtRand, SeedZeroAndRange)
{
    crt::srand(0);
    EXPECT_EQ(crt::rand(), 38);
    EXPECT_EQ(crt::rand(), 7719);
    for (int i = 0; i < 10000; ++i)
    {
        int v = crt::rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, crt::kRandMax);
    }
}

TEST(CrtRand, StateIsPerThreadAndStartsAtOne)
{
    crt::srand(12345);
    crt::rand();
    int first = -1;
    // The new thread never calls srand, yet it yields 41, the first value after srand(1), so the
    // seed set above did not reach it.
    std::thread t([&] { first = crt::rand(); });
    t.join();
    EXPECT_EQ(first, 41);
}
