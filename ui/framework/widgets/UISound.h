#pragma once
// The UI's sound vocabulary: confirming, moving the cursor, cancelling and
// a set of effect sounds, each by variant within its group. False (and no
// sound) without a sound manager or for a variant beyond its group.
#include <cstdint>

bool PlayUIDecideSound(uint32_t uiVariant);
bool PlayUICursorSound(uint32_t uiVariant);
bool PlayUICancelSound(uint32_t uiVariant);
bool PlayUIEffectSound(uint32_t uiVariant);
