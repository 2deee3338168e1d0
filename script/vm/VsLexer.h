#pragma once
// Tokens of the script language over UTF-16 source text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/crt/u16.h"

enum VsTokenKind : int32_t
{
    VsToken_Symbol = 0,
    VsToken_Keyword = 1,
    VsToken_Word = 2,
    VsToken_Quoted = 3,
};

// Keyword token values.
enum VsKeyword : int32_t
{
    VsKw_object = 0,
    VsKw_local = 1,
    VsKw_root = 2,
    VsKw_this = 3,
    VsKw_def = 4,
    VsKw_new = 5,
    VsKw_argv = 6,
    VsKw_args = 7,
    VsKw_operate = 8,
    VsKw_break = 9,
    VsKw_return = 10,
    VsKw_if = 11,
    VsKw_else = 12,
    VsKw_while = 13,
    VsKw_for = 14,
    VsKw_switch = 15,
    VsKw_case = 16,
    VsKw_var = 17,
};

struct VsToken
{
    VsTokenKind kind = VsToken_Symbol;
    // Symbol: the character (0 at the end); Keyword: its value; Word: -1;
    // Quoted: 0.
    int32_t value = 0;
    size_t begin = 0; // range in the lexer's text (quotes included)
    size_t end = 0;
    int32_t line = 1;
    uint32_t source = 0; // index of the source name in the lexer
};

bool VsIsBlank(char16_t c);
bool VsIsDelimiter(char16_t c);
bool VsIsQuote(char16_t c);

// The keyword value of a text, or -1 (case-sensitive).
int32_t VsKeywordValue(std::u16string_view text);

// Comment skipping: returns the position after any run of adjacent comments
// starting at p (p itself when there is none) and adds their line ends to n.
size_t VsSkipComment(std::u16string_view text, size_t p, int32_t& n);
// Position after a quoted text starting at p (the end when unterminated),
// or p when there is no quote at p.
size_t VsSkipQuoted(std::u16string_view text, size_t p);

class VsLexer
{
public:
    // The text must outlive the lexer. `keywords` off for the preprocessor's
    // own line scans.
    VsLexer(std::u16string_view text, std::string source, bool keywords);

    VsToken Next();
    VsToken Peek();
    std::u16string_view NextText();

    void SkipBlank();
    size_t Position() const { return pos_; }
    void SetPosition(size_t p) { pos_ = p < text_.size() ? p : text_.size(); }
    void Restore(const VsToken& t);
    int32_t Line() const { return line_; }
    const std::string& Source() const { return sources_[source_]; }
    const std::string& SourceOf(const VsToken& t) const { return sources_[t.source]; }
    std::u16string_view Text() const { return text_; }
    std::u16string_view TextOf(const VsToken& t) const
    {
        return text_.substr(t.begin, t.end - t.begin);
    }
    // The code unit at the position (0 at the end).
    char16_t CharAt(size_t p) const { return p < text_.size() ? text_[p] : u'\0'; }
    bool Is(const VsToken& t, char16_t c) const
    {
        return t.end - t.begin == 1 && text_[t.begin] == c;
    }
    bool TextIs(const VsToken& t, std::string_view s) const;
    bool StartsWith(std::string_view s) const;
    bool AtEnd() const { return pos_ >= text_.size(); }

private:
    void ReadLineMarker();

    std::u16string_view text_;
    size_t pos_ = 0;
    int32_t line_ = 1;
    uint32_t source_ = 0;
    std::vector<std::string> sources_; // every source name seen so far
    bool keywords_;
    size_t noMarkerFrom_ = 0; // ESCs in [from, to) start no marker
    size_t noMarkerTo_ = 0;
};

// The text of a double-quoted literal without its quotes, with \n, \t and
// \<any> resolved.
std::u16string UnescapeLiteral(std::u16string_view quoted);

// Narrowing used for names: a code unit below 255 becomes that byte, any
// other becomes '?'.
inline std::string VsNarrow(std::u16string_view text)
{
    return crt::U16ToNarrow(text, 255, '?');
}
