#pragma once
// The game's frame-rate globals: the frame rate (30 until set), its half and
// quarter, and the frame step in seconds. Game code converts seconds to
// frames with them.

// The rate used when none is given or the one given cannot run a frame.
inline constexpr int kDefaultFrameRate = 30;
// The highest rate taken from the settings.
inline constexpr int kMaxFrameRate = 1000;

// Sets the four globals from the rate; a rate below 1 (no frame would ever
// be due) is taken as 30.
void SetFrameRate(int iRate);
int GetFrameRate();
float GetHalfFrameRate();
float GetQuarterFrameRate();
// One over the frame rate, in seconds.
float GetFrameStep();

// The rate a "LockWindowFrameRate" setting asks for: truncated toward zero;
// a value that is not a number or below 1 gives 30, one above 1000 gives 1000.
int FrameRateFromSetting(float fSetting);
