/*
 * Implements the char16_t text helpers declared in u16.h: length, comparison and bounded copy,
 * UTF-8/UTF-16 and byte-per-unit conversion, number formatting and parsing, and a printf-style
 * formatter. The pointer overloads turn null into an empty view through View and then share the
 * view code, and both comparisons run through CompareViews with a different fold. Numbers are
 * produced and read with std::to_chars and std::from_chars, which ignore the process locale;
 * StrToL and StrToD handle blanks, signs and prefixes themselves around them. VFormatU16 parses
 * each % spec into a Spec, builds the argument as ASCII text, widens it and hands it to Pad for
 * width, and both FormatU16 overloads call it.
 */
#include "sdk/crt/u16.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace crt
{
namespace
{

// Only A-Z move, by the 32 that separates the ASCII cases; every other unit, accented letters
// included, compares as it is.
char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Units are compared after folding, up to the shorter length, and the first difference decides;
// when one view is a prefix of the other the shorter ranks first, so u"ab" against u"abc" gives
// -1.
template <class Fold>
int CompareViews(std::u16string_view a, std::u16string_view b, Fold fold)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
    {
        char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Null becomes an empty view, which is how every pointer overload treats null as an empty text.
std::u16string_view View(const char16_t* s)
{
    return s ? std::u16string_view(s, u16len(s)) : std::u16string_view();
}

// Picks the 1 to 4 byte form by range; e.g. U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9. Its only caller passes at most 0x10FFFF and has already replaced lone
// surrogates.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
    {
        out += char(cp);
    }
    else if (cp < 0x800)
    {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    else
    {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Maps 0-9 and letters of either case to 0-35, and anything else to 99, above every base, so a `<
// base` test ends a digit run at the first other character, the terminating NUL included.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// The same six characters that isspace accepts in the "C" locale.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Narrows a UTF-16 number text to ASCII; false when it holds anything else.
bool NarrowNumber(std::u16string_view s, std::string& out)
{
    out.clear();
    for (char16_t c : s)
    {
        // A non-ASCII unit, such as a full-width digit, refuses the whole text instead of being
        // cut to a byte.
        if (c >= 0x80)
            return false;
        out += char(c);
    }
    return true;
}

// Formats one floating conversion with std::to_chars, which is defined as the
// "C" locale printf of the same conversion.
std::string FloatText(double v, char conv, int precision)
{
    // Upper-case conversions also give upper-case NAN, INF and exponent letter.
    bool upper = conv == 'F' || conv == 'G' || conv == 'E';
    std::string out;
    // NaN and infinity are written here so that the sign shows and the case follows the
    // conversion; -infinity under %F gives "-INF".
    if (std::isnan(v) || std::isinf(v))
    {
        if (std::signbit(v))
            out += '-';
        out += std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        return out;
    }
    std::chars_format f = std::chars_format::fixed;
    // OR-ing 0x20 lowers an ASCII letter, so 'E' and 'e' choose the same format; f and F stay
    // fixed.
    char c = char(conv | 0x20);
    if (c == 'e')
        f = std::chars_format::scientific;
    if (c == 'g')
        f = std::chars_format::general;
    // A negative precision means none was given, and the printf default of 6 applies.
    if (precision < 0)
        precision = 6;
    // %g with precision 0 behaves as precision 1, as in printf.
    if (c == 'g' && precision == 0)
        precision = 1;
    // The cap keeps the text within buf: 309 integer digits, a sign, a point and 300 decimals make
    // 611 characters, below 700.
    if (precision > 300)
        precision = 300;
    // Fixed notation of a large double needs up to 309 integer digits.
    char buf[700];
    auto r = std::to_chars(buf, buf + sizeof buf, v, f, precision);
    if (r.ec != std::errc())
        return "?";
    out.assign(buf, r.ptr);
    // to_chars writes a lower-case 'e'; only the exponent letter can be 'e' here, since NaN and
    // infinity returned above.
    if (upper)
        for (char& ch : out)
            if (ch == 'e')
                ch = 'E';
    return out;
}

// One % conversion's flags, width and precision; precision -1 means none was given, width 0 means
// no padding.
struct Spec
{
    bool left = false, zero = false, plus = false, space = false;
    int width = 0;
    int precision = -1;
};

// Left-justification wins over the '0' flag because it is tested first. Zero fill goes between
// sign and digits: body "-42", width 6 and '0' give "-00042".
void Pad(std::u16string& out, std::u16string_view body, const Spec& sp, bool numeric)
{
    size_t w = sp.width > 0 ? size_t(sp.width) : 0;
    if (body.size() >= w)
    {
        out += body;
        return;
    }
    size_t fill = w - body.size();
    if (sp.left)
    {
        out += body;
        out.append(fill, u' ');
    }
    else if (sp.zero && numeric)
    {
        // Zeros go after any sign.
        size_t signLen =
            (!body.empty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) ? 1 : 0;
        out += body.substr(0, signLen);
        out.append(fill, u'0');
        out += body.substr(signLen);
    }
    else
    {
        out.append(fill, u' ');
        out += body;
    }
}

// Each byte becomes the unit of its unsigned value, so 0xE9 gives U+00E9 rather than a
// sign-extended unit.
std::u16string Widen(std::string_view s)
{
    std::u16string r;
    r.reserve(s.size());
    for (char c : s)
        r += char16_t(static_cast<unsigned char>(c));
    return r;
}

} // namespace

size_t u16len(const char16_t* s)
{
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

int u16cmp(const char16_t* a, const char16_t* b)
{
    return u16cmp(View(a), View(b));
}
int u16cmp(std::u16string_view a, std::u16string_view b)
{
    return CompareViews(a, b, [](char16_t c) { return c; });
}
int u16icmp(const char16_t* a, const char16_t* b)
{
    return u16icmp(View(a), View(b));
}
int u16icmp(std::u16string_view a, std::u16string_view b)
{
    return CompareViews(a, b, FoldAscii);
}

size_t u16copy(char16_t* dst, size_t cap, const char16_t* src)
{
    return u16copy(dst, cap, View(src));
}
size_t u16copy(char16_t* dst, size_t cap, std::u16string_view src)
{
    // Nothing is written when there is no room even for a terminator.
    if (!dst || cap == 0)
        return 0;
    // cap counts the terminator: a 5-unit source with cap 4 copies 3 units and puts the NUL at
    // dst[3].
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    if (n)
        std::memmove(dst, src.data(), n * sizeof(char16_t));
    dst[n] = 0;
    return n;
}

std::u16string Utf8ToU16(std::string_view s)
{
    std::u16string out;
    // A sequence never yields more units than it has bytes (4 bytes give 2 units), so the output
    // fits this reservation.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size())
    {
        unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t need;
        uint32_t min;
        if (b < 0x80)
        {
            out += char16_t(b);
            ++i;
            continue;
        }
        else if ((b & 0xE0) == 0xC0)
        {
            // Each lead byte sets its payload bits, the number of continuation bytes and the
            // smallest value its length may encode, which catches overlong forms.
            cp = b & 0x1F, need = 1, min = 0x80;
        }
        else if ((b & 0xF0) == 0xE0)
        {
            cp = b & 0x0F, need = 2, min = 0x800;
        }
        else if ((b & 0xF8) == 0xF0)
        {
            cp = b & 0x07, need = 3, min = 0x10000;
        }
        else
        {
            // A stray continuation byte or a lead of 0xF8 or above costs one U+FFFD and one byte.
            out += u'\uFFFD';
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= need; ++j)
        {
            // Running out of input counts as a broken sequence.
            if (i + j >= s.size())
                break;
            unsigned char c = static_cast<unsigned char>(s[i + j]);
            if ((c & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (j <= need)
        {
            // Truncated sequence: replace what was consumed and resume at the
            // byte that broke it.
            out += u'\uFFFD';
            // j stops at the first byte that was not a continuation; E2 82 41 gives one U+FFFD and
            // then 'A'.
            i += j;
            continue;
        }
        i += need + 1;
        // An overlong form (C0 80 decodes to 0, below 0x80), a value above 0x10FFFF or an encoded
        // surrogate becomes one U+FFFD for the whole sequence.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out += u'\uFFFD';
        }
        else if (cp >= 0x10000)
        {
            // Values above the BMP become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D
            // and 0xDE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        }
        else
        {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string U16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i)
    {
        uint32_t c = s[i];
        // A high surrogate joins a following low one: D83D DE00 rebuilds 0x1F600 and takes four
        // bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            // Either half without its partner becomes U+FFFD, written as EF BF BD.
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Latin1ToU16(std::string_view s)
{
    return Widen(s);
}

// With the default limit 0x100 this undoes Latin1ToU16; a limit of 0x80 keeps ASCII only.
std::string U16ToNarrow(std::u16string_view s, char16_t limit, char replacement)
{
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s)
        out += c < limit ? char(c) : replacement;
    return out;
}

std::string FormatInt(long long v)
{
    // 32 bytes hold the 20 characters of the most negative long long.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatFixed(double v, int decimals)
{
    return FloatText(v, 'f', decimals);
}
std::string FormatGeneral(double v, int precision)
{
    return FloatText(v, 'g', precision);
}

long StrToL(const char* s, const char** end, int base)
{
    const char* p = s;
    // *end starts at s so every early return reports that nothing was read.
    if (end)
        *end = s;
    if (!s || base < 0 || base == 1 || base > 36)
        return 0;
    while (IsBlank(*p))
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    // "0x" counts as a prefix only when a hex digit follows; for "0xg" in base 0 only the "0" is
    // read, as octal, and *end points at the 'x'.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        DigitValue(p[2]) < 16)
    {
        p += 2;
        base = 16;
    }
    else if (base == 0)
    {
        // Base 0 reads a leading 0 as octal, so "010" gives 8; the 0 is itself a valid octal
        // digit.
        base = p[0] == '0' ? 8 : 10;
    }
    const char* digits = p;
    unsigned long long acc = 0;
    bool overflow = false;
    // A negative result may reach one past LONG_MAX, so LONG_MIN can be written out.
    const unsigned long long lim =
        neg ? (unsigned long long)LONG_MAX + 1 : (unsigned long long)LONG_MAX;
    while (DigitValue(*p) < base)
    {
        // After overflow the digits are still consumed but no longer added, so *end lands after
        // the whole digit run.
        if (!overflow)
        {
            acc = acc * unsigned(base) + unsigned(DigitValue(*p));
            if (acc > lim)
                overflow = true;
        }
        ++p;
    }
    // Without digits *end stays at s even when blanks or a sign were skipped, e.g. " -x".
    if (p == digits)
        return 0;
    if (end)
        *end = p;
    if (overflow)
        return neg ? LONG_MIN : LONG_MAX;
    if (neg)
        return acc == lim ? LONG_MIN : -(long)acc;
    return (long)acc;
}

double StrToD(const char* s, const char** end)
{
    const char* p = s;
    if (end)
        *end = s;
    if (!s)
        return 0.0;
    while (IsBlank(*p))
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    // from_chars would itself take a '-' here, so a second sign is refused: "--1" gives 0 with
    // *end at s.
    if (*p == '+' || *p == '-')
        return 0.0;
    double v = 0.0;
    // from_chars reads fixed and exponent forms, "inf", "infinity" and "nan", but neither blanks
    // nor '+', which is why those were consumed above.
    auto r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument)
        return 0.0;
    if (r.ec == std::errc::result_out_of_range)
    {
        // Keep strtod's answer for out-of-range texts: infinity or zero.
        bool tiny = false;
        // A mantissa without any nonzero digit before the exponent counts as an underflow.
        for (const char* q = p; q < r.ptr && *q != 'e' && *q != 'E'; ++q)
        {
            if (*q >= '1' && *q <= '9')
                break;
            if (q + 1 == r.ptr || q[1] == 'e' || q[1] == 'E')
                tiny = true;
        }
        const char* e = p;
        while (e < r.ptr && *e != 'e' && *e != 'E')
            ++e;
        // A negative exponent also means underflow: "1e-999" gives 0 while "1e999" gives infinity.
        if (e < r.ptr && e[1] == '-')
            tiny = true;
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    // *end covers whatever from_chars consumed, out-of-range texts included.
    if (end)
        *end = r.ptr;
    // The sign is applied last, so "-1e999" gives -infinity and "-0" gives -0.0.
    return neg ? -v : v;
}

bool ParseInt(std::string_view s, int32_t& out)
{
    if (s.empty())
        return false;
    // from_chars refuses '+', so one leading '+' is skipped; "+-5" and a lone "+" keep it and
    // fail.
    size_t start = (s[0] == '+' && s.size() > 1 && s[1] != '-') ? 1 : 0;
    int32_t v = 0;
    auto r = std::from_chars(s.data() + start, s.data() + s.size(), v, 10);
    // The whole text must be read and fit int32_t: "12a", " 12" and "2147483648" all fail.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    out = v;
    return true;
}

bool ParseInt(std::u16string_view s, int32_t& out)
{
    std::string n;
    return NarrowNumber(s, n) && ParseInt(std::string_view(n), out);
}

bool ParseDouble(std::string_view s, double& out)
{
    // The copy supplies the terminator that StrToD needs.
    std::string z(s);
    // StrToD would skip leading blanks, so they are refused here; trailing ones fail the end test
    // below.
    if (z.empty() || IsBlank(z[0]))
        return false;
    const char* end = nullptr;
    double v = StrToD(z.c_str(), &end);
    // An embedded NUL stops StrToD early and so also fails this test.
    if (end != z.c_str() + z.size())
        return false;
    out = v;
    return true;
}

bool ParseDouble(std::u16string_view s, double& out)
{
    std::string n;
    return NarrowNumber(s, n) && ParseDouble(std::string_view(n), out);
}

std::u16string VFormatU16(const char16_t* fmt, va_list ap)
{
    std::u16string out;
    if (!fmt)
        return out;
    const char16_t* p = fmt;
    while (*p)
    {
        if (*p != u'%')
        {
            out += *p++;
            continue;
        }
        // The spec's start is kept so that an unfinished or unknown spec can be copied as written.
        const char16_t* start = p++;
        Spec sp;
        for (;; ++p)
        {
            if (*p == u'-')
                sp.left = true;
            else if (*p == u'0')
                sp.zero = true;
            else if (*p == u'+')
                sp.plus = true;
            else if (*p == u' ')
                sp.space = true;
            else
                break;
        }
        if (*p == u'*')
        {
            // A negative '*' width means left-justify with its magnitude, as in printf.
            sp.width = va_arg(ap, int);
            if (sp.width < 0)
                sp.left = true, sp.width = -sp.width;
            ++p;
        }
        else
        {
            // Digit widths are capped at 4096 as they build up, so a long digit run cannot
            // overflow int.
            while (*p >= u'0' && *p <= u'9')
                sp.width = sp.width * 10 + (*p++ - u'0'),
                sp.width = sp.width > 4096 ? 4096 : sp.width;
        }
        if (*p == u'.')
        {
            ++p;
            // A '.' without digits means precision 0.
            sp.precision = 0;
            if (*p == u'*')
            {
                // A negative '*' precision acts as none, since every later test asks for precision
                // >= 0.
                sp.precision = va_arg(ap, int);
                ++p;
            }
            else
            {
                while (*p >= u'0' && *p <= u'9')
                    sp.precision = sp.precision * 10 + (*p++ - u'0'),
                    sp.precision = sp.precision > 4096 ? 4096 : sp.precision;
            }
        }
        int len = 0; // 0 int, 1 long, 2 long long, 3 size_t, -1 short
        bool wide = false;
        for (;; ++p)
        {
            if (*p == u'h')
                len = -1;
            else if (*p == u'l')
                len = len == 1 ? 2 : 1, wide = true;
            else if (*p == u'z')
                len = 3;
            else
                break;
        }
        char16_t conv = *p;
        // A format ending inside a spec copies the partial spec and stops.
        if (!conv)
        {
            out.append(start, p);
            break;
        }
        ++p;
        switch (conv)
        {
        case u'%': out += u'%'; break;
        case u'd':
        case u'i':
        {
            // With 'z' the signed conversions read a ptrdiff_t and the unsigned ones a size_t.
            long long v = len == 2   ? va_arg(ap, long long)
                          : len == 1 ? va_arg(ap, long)
                          : len == 3 ? (long long)va_arg(ap, ptrdiff_t)
                                     : va_arg(ap, int);
            // Short arguments arrive promoted to int, so 'h' narrows after reading.
            if (len == -1)
                v = short(v);
            std::string digits = FormatInt(v);
            // The sign is dropped so precision zeros go between it and the digits: %.3d of -5
            // gives "-005".
            if (v < 0)
                digits.erase(0, 1);
            if (sp.precision >= 0 && digits.size() < size_t(sp.precision))
                digits.insert(0, size_t(sp.precision) - digits.size(), '0');
            // Precision 0 prints no digits for the value 0, as in printf.
            if (sp.precision == 0 && v == 0)
                digits.clear();
            std::string body = (v < 0 ? "-" : sp.plus ? "+" : sp.space ? " " : "") + digits;
            Spec p2 = sp;
            // With a precision the '0' flag is ignored: %05.3d of 7 gives "  007".
            if (sp.precision >= 0)
                p2.zero = false;
            Pad(out, Widen(body), p2, true);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        {
            unsigned long long v = len == 2   ? va_arg(ap, unsigned long long)
                                   : len == 1 ? va_arg(ap, unsigned long)
                                   : len == 3 ? (unsigned long long)va_arg(ap, size_t)
                                              : va_arg(ap, unsigned);
            if (len == -1)
                v = (unsigned short)v;
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, v, conv == u'u' ? 10 : 16);
            std::string digits(buf, r.ptr);
            if (conv == u'X')
                for (char& c : digits)
                    if (c >= 'a' && c <= 'f')
                        c = char(c - 32);
            if (sp.precision >= 0 && digits.size() < size_t(sp.precision))
                digits.insert(0, size_t(sp.precision) - digits.size(), '0');
            if (sp.precision == 0 && v == 0)
                digits.clear();
            Spec p2 = sp;
            if (sp.precision >= 0)
                p2.zero = false;
            Pad(out, Widen(digits), p2, true);
            break;
        }
        case u'c':
        {
            // The int argument is cut to a single UTF-16 unit.
            char16_t c = char16_t(va_arg(ap, int));
            Pad(out, std::u16string_view(&c, 1), sp, false);
            break;
        }
        case u's':
        {
            std::u16string_view body;
            std::u16string tmp;
            // %ls reads a char16_t text and %s a byte text widened one unit per byte; a null
            // pointer prints "(null)".
            if (wide)
            {
                const char16_t* s = va_arg(ap, const char16_t*);
                body = s ? View(s) : std::u16string_view(u"(null)");
            }
            else
            {
                const char* s = va_arg(ap, const char*);
                tmp = s ? Widen(s) : u"(null)";
                body = tmp;
            }
            // A precision cuts the text to that many units.
            if (sp.precision >= 0 && body.size() > size_t(sp.precision))
                body = body.substr(0, size_t(sp.precision));
            Pad(out, body, sp, false);
            break;
        }
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'e':
        case u'E':
        {
            double v = va_arg(ap, double);
            std::string body = FloatText(v, char(conv), sp.precision);
            // A '+' or ' ' flag is added only where FloatText put no '-', NaN and infinity
            // included.
            if (body[0] != '-' && (sp.plus || sp.space))
                body.insert(0, 1, sp.plus ? '+' : ' ');
            Spec p2 = sp;
            // Zero fill is turned off for NaN and infinity, so %05f of infinity gives "  inf".
            if (!std::isfinite(v))
                p2.zero = false;
            Pad(out, Widen(body), p2, true);
            break;
        }
        // An unknown conversion is copied from its '%' through its letter, and no argument is read
        // for it.
        default: out.append(start, p); break;
        }
    }
    return out;
}

std::u16string FormatU16(const char16_t* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::u16string r = VFormatU16(fmt, ap);
    va_end(ap);
    return r;
}

size_t FormatU16(char16_t* buf, size_t cap, const char16_t* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::u16string r = VFormatU16(fmt, ap);
    va_end(ap);
    u16copy(buf, cap, r);
    // The full length is returned even when buf was too small; a value of cap or more means the
    // copy was cut.
    return r.size();
}

} // namespace crt
