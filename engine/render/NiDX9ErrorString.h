#pragma once

// The symbolic name of a Direct3D 9 result code, for the renderer's debug
// messages.

#include <cstdint>

// A constant text, never null: the code's name, or "UNKNOWN!" for any code
// without one (success codes included).
const char* NiDX9ErrorString(uint32_t uiResult);
