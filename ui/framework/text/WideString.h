#pragma once
// Zero-terminated UTF-16 strings of the UI, and conversion between them and
// Shift-JIS, the 8-bit encoding of the UI's printf formats and of some
// built-in texts.
//
// The conversion keeps every JIS X 0208 character, kanji and fullwidth forms
// included. Codes from U+4E20 up are key-icon codes for the font, so a
// converted text that holds such a character shows a key icon or the
// fallback glyph where the character stood.
#include <cstddef>
#include <cstdint>

// Characters before the terminating zero; 0 for null.
size_t WideStringLength(const char16_t* pkText);
// Copies `count` characters (0: the whole source, stopping at its end either
// way) and terminates the destination.
void WideStringCopy(char16_t* pkDest, const char16_t* pkSource, size_t uiCount = 0);
// Appends the source to the destination and terminates it.
void WideStringAppend(char16_t* pkDest, const char16_t* pkSource);

// Converts up to `limit` characters (-1: no limit) and always terminates the
// destination. A byte below 0x80 is one character; any other byte starts a
// two-byte code (half-width katakana are not recognised). A lead byte right
// before the terminator ends the text there. A cell that JIS X 0208 leaves
// unassigned converts to 0, which ends the text for every reader.
char16_t* ShiftJisToWide(char16_t* pkDest, const char* pcSource, int iLimit = -1);
// The same, writing at most `capacity` units with the terminator (nothing at
// all for a capacity of 0): a longer text is cut.
char16_t* ShiftJisToWide(char16_t* pkDest, size_t uiCapacity, const char* pcSource,
                         int iLimit = -1);

// One UTF-16 character to Shift-JIS: ASCII as itself; a two-byte code with
// its lead byte in the low 8 bits, so that storing it little-endian gives
// the bytes in text order. A character with no Shift-JIS code gives '?'.
uint16_t WideCharToShiftJis(char16_t ch);

// The standard arithmetic between JIS X 0208 row/cell codes and Shift-JIS
// two-byte codes (the row or the lead byte in the high 8 bits).
uint16_t JisToShiftJis(uint16_t usJis);
uint16_t ShiftJisToJis(uint16_t usShiftJis);
// The UTF-16 character of a JIS X 0208 row/cell code, 0 when unassigned or
// out of range.
char16_t JisToWide(uint16_t usJis);

// printf into a 1,024-byte buffer (a longer result is cut there), then
// ShiftJisToWide into a destination of `capacity` units.
char16_t* FormatWide(char16_t* pkDest, size_t uiCapacity, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));

template <size_t N, class... Args>
char16_t* FormatWide(char16_t (&akDest)[N], const char* pcFormat, Args... args)
{
    return FormatWide(akDest, N, pcFormat, args...);
}
