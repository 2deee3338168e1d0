#pragma once
// Measuring around the text renderer at the UI's nominal text scale (the UI
// draws text at 0.8 times its nominal scale, and these functions measure
// the same way), the UI language code, chip sizes, and word wrapping for
// texts with spaces between words.
#include <cstdint>
#include <string>

#include "engine/core/math/NiPoint2.h"

inline constexpr float kUITextScale = 0.8f;

// 1, 2 or 3, set once at start-up from the language setting (setting 1
// gives 2, 2 gives 3, anything else 1).
void SetUILanguage(int32_t iCode);
int32_t GetUILanguage();
int32_t UILanguageFromSetting(int32_t iSetting);

// Sum over every character (escapes and line feeds included) of the
// spacing times the state's scale x plus the glyph width times scale x 0.8.
float MeasureTextWidth(const char16_t* pkText, float fScale);
float GetLineHeight(float fScale);
// The point from which a centre-aligned line is centred in the rectangle.
NiPoint2 GetAlignedTextOrigin(const char16_t* pkText, float fScale, float fX, float fY,
                              float fWidth, float fHeight);
// The scale at which the text fits the maximum width less 20 pixels.
float FitTextScale(const char16_t* pkText, float fScale, float fMaxWidth);

// Pixel sizes of chips (zero for a chip beyond the table).
float GetUIChipWidth(int32_t iChip);
float GetUIChipHeight(int32_t iChip);
float SumUIChipWidths(const int32_t* piChips, int32_t iCount);
float SumUIChipHeights(const int32_t* piChips, int32_t iCount);

// Splits the first word off the text (the word keeps its trailing space);
// returns the rest.
std::u16string TakeWord(const std::u16string& kText, std::u16string& kWord, float& fWidth);
// The text with line feeds where the words pass the width.
std::u16string WrapWords(const char16_t* pkText, float fWidth);
// Draws the word-wrapped text; leaves the wrap width set to the width.
void DrawTextWrapped(float fX, float fY, const char16_t* pkText, float fWidth);
