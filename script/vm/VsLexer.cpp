/*
 * Splits UTF-16 script text into tokens while tracking a line number and a current source name.
 * SkipBlank repeatedly consumes blanks, ESC-introduced line markers and comments. Next then reads
 * one token at the cursor: a quoted text, a one-unit delimiter symbol, or a run of non-delimiters
 * that is looked up as a keyword when keywords are enabled. Peek is Next followed by Restore,
 * which resets position, line and source from the token. The lexer's mutable state is the cursor,
 * the line and the source index; markers change the last two mid-text.
 */
#include "script/vm/VsLexer.h"

#include <climits>

namespace
{

// A comment runs from open to close; closesLine counts the close itself as one line end, since for
// "//" the close is the line feed.
struct CommentKind
{
    std::u16string_view open;
    std::u16string_view close;
    bool closesLine; // the replacement is one line feed
};
constexpr CommentKind kComments[] = {
    {u"//", u"\n", true},
    {u"/*", u"*/", false},
};

bool StartsAt(std::u16string_view text, size_t p, std::u16string_view what)
{
    // The subtraction is unsigned, so callers must keep p within the text.
    return text.size() - p >= what.size() && text.compare(p, what.size(), what) == 0;
}

} // namespace

bool VsIsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool VsIsDelimiter(char16_t c)
{
    switch (c)
    {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\r':
    case u':':
    case u';':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case u'<':
    case u'>':
    case u',':
    case u'.':
    case u'+':
    case u'-':
    case u'*':
    case u'/':
    case u'%':
    case u'=':
    case u'@':
    case u'!':
    case u'#':
    case u'$':
    case u'&':
    case u'~':
    case u'\\':
    case u'|':
    case u'\0': return true;
    default: return false;
    }
}

bool VsIsQuote(char16_t c)
{
    return c == u'"' || c == u'\'';
}

int32_t VsKeywordValue(std::u16string_view t)
{
    struct Entry
    {
        std::u16string_view text;
        int32_t value;
    };
    static constexpr Entry kTable[] = {
        {u"local", 1},   {u"lc", 1},    {u"root", 2},    {u"this", 3},     {u"def", 4},
        {u"new", 5},     {u"argv", 6},  {u"args", 7},    {u"argument", 7}, {u"object", 0},
        {u"operate", 8}, {u"break", 9}, {u"return", 10}, {u"if", 11},      {u"else", 12},
        {u"while", 13},  {u"for", 14},  {u"switch", 15}, {u"case", 16},    {u"var", 17},
    };
    // Every table entry is 2 to 8 units long ("lc" up to "argument"), so other lengths skip the
    // scan.
    if (t.size() < 2 || t.size() > 8)
        return -1;
    for (const Entry& e : kTable)
        if (e.text == t)
            return e.value;
    return -1;
}

size_t VsSkipComment(std::u16string_view text, size_t p, int32_t& n)
{
    const size_t size = text.size();
again:
    for (const CommentKind& k : kComments)
    {
        if (!StartsAt(text, p, k.open))
            continue;
        for (size_t q = p + k.open.size(); q < size; ++q)
        {
            if (StartsAt(text, q, k.close))
            {
                if (k.closesLine)
                    ++n;
                p = q + k.close.size();
                goto again;
            }
            if (text[q] == u'\n')
                ++n;
        }
        // An unterminated comment swallows the rest of the text.
        return size;
    }
    return p;
}

size_t VsSkipQuoted(std::u16string_view text, size_t p)
{
    if (p >= text.size() || !VsIsQuote(text[p]))
        return p;
    const char16_t q = text[p];
    for (size_t i = p + 1; i < text.size(); ++i)
        if (text[i] == q && text[i - 1] != u'\\')
            return i + 1;
    return text.size();
}

VsLexer::VsLexer(std::u16string_view text, std::string source, bool keywords)
    : text_(text), keywords_(keywords)
{
    sources_.push_back(std::move(source));
}

void VsLexer::ReadLineMarker()
{
    // A marker lies on one line. A scan that found no ";" before the line
    // end holds for every later ESC up to that end too, so a text full of
    // stray ESC characters costs linear time.
    if (pos_ >= noMarkerFrom_ && pos_ < noMarkerTo_)
        return;
    // A marker is the text up to the next ";" on the same line.
    size_t semi = pos_;
    while (semi < text_.size() && text_[semi] != u';' && text_[semi] != u'\n')
        ++semi;
    if (semi >= text_.size() || text_[semi] != u';')
    {
        noMarkerFrom_ = pos_;
        noMarkerTo_ = semi;
        return;
    }
    std::string seg;
    seg.reserve(semi - pos_);
    for (size_t i = pos_; i < semi; ++i)
        seg.push_back(static_cast<char>(text_[i] & 0xFF));
    const size_t comma = seg.find(',');
    if (comma == std::string::npos)
    {
        // Without a comma the marker is ignored and the ";" is left for the next token.
        pos_ = semi;
        return;
    }
    std::string name = seg.substr(0, comma);
    uint32_t id = 0;
    // Names are looked up linearly and only appended, so source indices already stored in tokens
    // stay valid.
    while (id < sources_.size() && sources_[id] != name)
        ++id;
    if (id == sources_.size())
        sources_.push_back(std::move(name));
    source_ = id;
    // Base 0 lets the number's prefix choose hex or octal. The result is clamped into int32_t.
    long v = crt::StrToL(seg.c_str() + comma + 1, nullptr, 0);
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    line_ = static_cast<int32_t>(v);
    pos_ = semi + 1;
}

void VsLexer::SkipBlank()
{
    const size_t size = text_.size();
    for (;;)
    {
        // Each pass may uncover more blanks, markers or comments, so the loop ends only when a
        // pass makes no progress.
        const size_t start = pos_;
        while (pos_ < size && VsIsBlank(text_[pos_]))
        {
            if (text_[pos_] == u'\n')
                ++line_;
            ++pos_;
        }
        // An ESC (code 27) introduces a line marker.
        if (pos_ < size && text_[pos_] == 27)
        {
            ++pos_;
            ReadLineMarker();
        }
        int32_t n = 0;
        pos_ = VsSkipComment(text_, pos_, n);
        line_ += n;
        if (pos_ == start)
            return;
    }
}

VsToken VsLexer::Next()
{
    SkipBlank();
    VsToken t;
    t.line = line_;
    t.source = source_;
    t.begin = pos_;
    const size_t size = text_.size();
    // The end of the text reads as a symbol with value 0.
    if (pos_ >= size)
    {
        t.kind = VsToken_Symbol;
        t.value = 0;
        t.end = pos_;
        return t;
    }
    const char16_t c = text_[pos_];
    if (VsIsQuote(c))
    {
        t.kind = VsToken_Quoted;
        t.value = 0;
        t.end = VsSkipQuoted(text_, pos_);
    }
    else if (VsIsDelimiter(c))
    {
        t.kind = VsToken_Symbol;
        t.value = c;
        t.end = pos_ + 1;
    }
    else
    {
        size_t e = pos_;
        while (e < size && !VsIsDelimiter(text_[e]))
            ++e;
        t.end = e;
        // With keywords off, every non-delimiter run is a Word.
        const int32_t kw = keywords_ ? VsKeywordValue(text_.substr(pos_, e - pos_)) : -1;
        if (kw >= 0)
        {
            t.kind = VsToken_Keyword;
            t.value = kw;
        }
        else
        {
            t.kind = VsToken_Word;
            t.value = -1;
        }
    }
    pos_ = t.end;
    return t;
}

void VsLexer::Restore(const VsToken& t)
{
    pos_ = t.begin;
    line_ = t.line;
    source_ = t.source;
}

VsToken VsLexer::Peek()
{
    VsToken t = Next();
    Restore(t);
    return t;
}

std::u16string_view VsLexer::NextText()
{
    return TextOf(Peek());
}

bool VsLexer::TextIs(const VsToken& t, std::string_view s) const
{
    if (t.end - t.begin != s.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (text_[t.begin + i] != static_cast<unsigned char>(s[i]))
            return false;
    return true;
}

bool VsLexer::StartsWith(std::string_view s) const
{
    if (text_.size() - pos_ < s.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (text_[pos_ + i] != static_cast<unsigned char>(s[i]))
            return false;
    return true;
}

std::u16string UnescapeLiteral(std::u16string_view q)
{
    std::u16string out;
    if (q.size() < 2)
        return out;
    const std::u16string_view body = q.substr(1, q.size() - 2);
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i)
    {
        char16_t c = body[i];
        if (c == u'\\')
        {
            // A lone backslash at the end of the body is dropped.
            if (i + 1 >= body.size())
                break; // a backslash before the closing quote
            c = body[++i];
            if (c == u'n')
                c = u'\n';
            else if (c == u't')
                c = u'\t';
        }
        out.push_back(c);
    }
    return out;
}
