#pragma once
// UTF-16 text helpers shared by the whole program.  Game text is char16_t
// (wchar_t is 32 bits on Linux and is not used for it).  Every number
// conversion here is pinned to the "C" locale whatever the process locale is.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace crt
{

// Length of a NUL-terminated text in code units; 0 for a null pointer.
size_t u16len(const char16_t* s);

// Code-unit comparison: negative, 0 or positive like strcmp.  Null pointers
// compare as empty texts.
int u16cmp(const char16_t* a, const char16_t* b);
int u16cmp(std::u16string_view a, std::u16string_view b);
// The same, folding the ASCII letters A-Z onto a-z first.
int u16icmp(const char16_t* a, const char16_t* b);
int u16icmp(std::u16string_view a, std::u16string_view b);

// Copies src into dst (capacity cap code units, terminator included),
// cutting it when it does not fit; dst is always terminated when cap > 0.
// Returns the number of code units copied (without the terminator).
size_t u16copy(char16_t* dst, size_t cap, const char16_t* src);
size_t u16copy(char16_t* dst, size_t cap, std::u16string_view src);

// UTF-8 <-> UTF-16.  Malformed input (bad bytes, overlong forms, lone
// surrogates) becomes U+FFFD; nothing is dropped silently.
std::u16string Utf8ToU16(std::string_view s);
std::string U16ToUtf8(std::u16string_view s);

// Byte-per-unit conversions: each byte becomes the code unit of the same
// value, and back each unit below `limit` becomes its byte, every other unit
// the byte `replacement`.
std::u16string Latin1ToU16(std::string_view s);
std::string U16ToNarrow(std::u16string_view s, char16_t limit = 0x100, char replacement = '?');

// Number formatting in the "C" locale.
std::string FormatInt(long long v);
// printf "%f" with the given number of decimals (default 6).
std::string FormatFixed(double v, int decimals = 6);
// printf "%g" with the given precision (default 6).
std::string FormatGeneral(double v, int precision = 6);

// strtol-like: skips leading blanks, optional sign, base 0 accepts "0x" hex
// and leading-0 octal; out-of-range values are clamped to the long range.
// *end receives the first unread character (s itself when nothing was read).
long StrToL(const char* s, const char** end, int base);
// strtod-like in the "C" locale (decimal point '.').  Accepts leading blanks,
// a sign, decimal and exponent forms, "inf", "infinity" and "nan".
double StrToD(const char* s, const char** end);

// Whole-text parsers: true only when the entire text is a number in range.
bool ParseInt(std::string_view s, int32_t& out);
bool ParseInt(std::u16string_view s, int32_t& out);
bool ParseDouble(std::string_view s, double& out);
bool ParseDouble(std::u16string_view s, double& out);

// printf-style formatting over char16_t.  Conversions: %d %i %u %x %X %s
// (8-bit const char*) %ls (const char16_t*) %f %g %e %c %%, with the flags
// '-' '0' '+' ' ', a width and a precision (numbers or '*') and the length
// modifiers h l ll z.  Unknown conversions are copied as they stand.
std::u16string FormatU16(const char16_t* fmt, ...);
std::u16string VFormatU16(const char16_t* fmt, va_list ap);
// Bounded form: writes at most cap - 1 units and a terminator into buf
// (nothing when cap is 0) and returns the full length the text would have.
size_t FormatU16(char16_t* buf, size_t cap, const char16_t* fmt, ...);

} // namespace crt
