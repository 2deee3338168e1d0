#pragma once
// The game's random generator: the 32-bit Windows C runtime's linear
// congruential generator, so that seeded sequences come out as the game's
// data and scripts expect.  The state is per thread and starts at 1.
#include <cstdint>

namespace crt
{

inline constexpr int kRandMax = 0x7FFF;

// Next value in 0..32767: s = s * 214013 + 2531011, result (s >> 16) & 0x7FFF.
int rand();
// Sets this thread's state.
void srand(uint32_t seed);

} // namespace crt
