#pragma once
// The game's frame-rate globals: the frame rate (30 until set), its half and
// quarter, and the frame step in seconds. Game code converts seconds to
// frames with them.

// Sets the four globals from the rate.
void SetFrameRate(int iRate);
int GetFrameRate();
float GetHalfFrameRate();
float GetQuarterFrameRate();
// One over the frame rate, in seconds.
float GetFrameStep();
