/*
 * Defines the shared colour constants; both NiColorA ones have alpha 1.
 */
#include "engine/core/math/NiColor.h"

const NiColor NiColor::WHITE(1.0f, 1.0f, 1.0f);
const NiColor NiColor::BLACK(0.0f, 0.0f, 0.0f);
const NiColorA NiColorA::WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const NiColorA NiColorA::BLACK(0.0f, 0.0f, 0.0f, 1.0f);
