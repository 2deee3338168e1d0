#pragma once
// Checks for the sanitizer build's pool poisoning: a block back in its pool
// (or never handed out) must be reported when it is touched.
#include <gtest/gtest.h>

#include <cstdint>

#include "sdk/crt/poison.h"

// The checks need the address sanitizer; other builds skip them.
#define VY_SKIP_WITHOUT_POISONING()                                                                \
    if (!crt::kPoisoning)                                                                          \
    GTEST_SKIP() << "pools are poisoned only in the address sanitizer build"

// Expects the sanitizer to stop the program at the statement with a report of
// a touch of poisoned memory.
#define VY_EXPECT_POISON_REPORT(statement) EXPECT_DEATH(statement, "use-after-poison")

namespace vytest
{
// An access the sanitizer checks and the optimiser keeps.
inline uint8_t ReadByte(const void* p)
{
    return *static_cast<const volatile uint8_t*>(p);
}
inline void WriteByte(void* p, uint8_t value = 0x5A)
{
    *static_cast<volatile uint8_t*>(p) = value;
}
} // namespace vytest
