/*
 * Turns script source into one text for the lexer: comments are removed first, then each line is
 * trimmed of trailing blanks, has defined names replaced and is checked for a "#define" or
 * "#include" directive. A define stores its replacement in the table shared with every include and
 * leaves an empty line. An include is read through the host hook, run through the same steps
 * recursively with the nesting counted in State, and its output takes the directive's place. Every
 * non-empty output line is prefixed with a marker naming its source and line.
 */
#include "script/vm/VsPreprocessor.h"

#include "script/vm/VsLexer.h"
#include "sdk/crt/data_name.h"

ScriptIncludeHookFn ScriptIncludeHook = nullptr;

bool VsIsSafeIncludeName(std::string_view name)
{
    // Besides the data-name rule, an include name is never empty and holds no
    // control characters and none of the characters that end it in a directive.
    if (name.empty() || !crt::IsSafeDataName(name))
        return false;
    for (char ch : name)
    {
        const auto c = static_cast<unsigned char>(ch);
        // Control characters would break the line, and ',' and ';' are the separators of the line
        // marker, where an include name appears as the source name.
        if (c < 0x20 || c == 0x7F || ch == ',' || ch == ';')
            return false;
    }
    return true;
}

bool VsIncludeDataName(std::string_view name, std::string_view scriptFolder, std::string& out)
{
    if (!VsIsSafeIncludeName(name))
        return false;
    // The extension is what follows the last '.' of the last component.
    const size_t lastSep = name.find_last_of("/\\");
    const size_t compStart = lastSep == std::string_view::npos ? 0 : lastSep + 1;
    const size_t dot = name.rfind('.');
    // Example: for "dir.v/file" the last '.' lies before the last component, so the name has no
    // extension and becomes "dir.v/file.sol".
    if (dot == std::string_view::npos || dot < compStart)
    {
        out = std::string(name) + ".sol";
        return true;
    }
    const std::string_view ext = name.substr(dot + 1);
    if (ext.size() == 1 && (ext[0] == 'h' || ext[0] == 'H'))
    {
        // The folder is joined as given, with no separator added; "util.hh" or "a.txt" fall
        // through and are returned unchanged.
        out = std::string(scriptFolder) + std::string(name);
        return true;
    }
    out = std::string(name);
    return true;
}

// Lives for one Preprocess call and all its nested includes; error may be null, and depth counts
// the includes being processed.
struct VsPreprocessor::State
{
    VsDefineTable& defines;
    VsPreprocessError* error;
    int depth = 0;

    bool Fail(std::string what, int32_t line, std::string_view source)
    {
        if (error)
        {
            error->what = std::move(what);
            error->line = line;
            error->source = std::string(source);
        }
        return false;
    }
};

// Quoted text is copied as it is, so comment markers inside strings survive; a comment becomes one
// space when n is 0, else n newlines, so that later lines keep their line numbers; a 0xFEFF
// character outside quotes is dropped.
std::u16string VsPreprocessor::StripComments(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size())
    {
        const size_t q = VsSkipQuoted(text, p);
        if (q != p)
        {
            out.append(text.substr(p, q - p));
            p = q;
            continue;
        }
        int32_t n = 0;
        const size_t c = VsSkipComment(text, p, n);
        if (c != p)
        {
            if (n == 0)
                out.push_back(u' ');
            else
                out.append(static_cast<size_t>(n), u'\n');
            p = c;
            continue;
        }
        if (text[p] != 0xFEFF)
            out.push_back(text[p]);
        ++p;
    }
    return out;
}

bool VsPreprocessor::ExpandDefines(std::u16string& line, State& st)
{
    if (st.defines.empty())
        return true;
    size_t pos = 0;
    std::u16string key;
    // A replacement is scanned again from its start, so defined names inside it expand too; the
    // 1000-round bound stops self-reference such as "#define A A", after which the line is
    // returned as it stands and true is reported.
    for (int replaced = 0; replaced < 1000; ++replaced)
    {
        // Scan from pos for the next defined name.
        VsLexer lx(line, std::string(), false);
        lx.SetPosition(pos);
        VsDefineTable::const_iterator it;
        VsToken t;
        for (;;)
        {
            t = lx.Next();
            if (t.begin == t.end)
                return true; // end of the line
            key.assign(lx.TextOf(t));
            it = st.defines.find(key);
            if (it != st.defines.end())
                break;
        }
        // Only a line that would outgrow kVsMaxLineLength fails; the caller reports it as too
        // long.
        if (line.size() - (t.end - t.begin) + it->second.size() > kVsMaxLineLength)
            return false;
        line = line.substr(0, t.begin) + it->second + line.substr(t.end);
        pos = t.begin;
    }
    return true;
}

bool VsPreprocessor::ProcessLines(std::u16string_view text, std::string_view sourceName, State& st,
                                  std::u16string& out)
{
    int32_t lineNo = 1;
    size_t p = 0;
    const std::u16string marker = u"\x1b" + crt::Latin1ToU16(sourceName) + u",";
    while (p < text.size())
    {
        size_t e = text.find(u'\n', p);
        if (e == std::u16string_view::npos)
            e = text.size();
        std::u16string line(text.substr(p, e - p));
        p = e + 1;
        // Trailing '\r' goes too, so CRLF sources give the same lines and replacements as LF ones.
        while (!line.empty() &&
               (line.back() == u' ' || line.back() == u'\t' || line.back() == u'\r'))
            line.pop_back();

        // Expansion runs before directives are recognised, so an already defined name in a
        // "#define" or "#include" line, even the one being defined, is replaced first.
        if (!ExpandDefines(line, st))
            return st.Fail("line too long after #define expansion", lineNo, sourceName);

        // Directives.
        {
            VsLexer lx(line, std::string(), false);
            const VsToken hash = lx.Next();
            if (lx.Is(hash, u'#'))
            {
                const VsToken what = lx.Next();
                if (lx.TextIs(what, "define"))
                {
                    const VsToken name = lx.Next();
                    lx.SkipBlank();
                    // The replacement is the rest of the line after the name; defining a name
                    // again overwrites it.
                    std::u16string replacement(line.substr(lx.Position()));
                    st.defines[std::u16string(lx.TextOf(name))] = std::move(replacement);
                    line.clear();
                }
                else if (lx.TextIs(what, "include"))
                {
                    const VsToken file = lx.Next();
                    std::u16string included;
                    if (file.kind == VsToken_Quoted)
                    {
                        // The opening quote is dropped, and the closing one only if it matches the
                        // opening one.
                        std::u16string_view q = lx.TextOf(file).substr(1);
                        if (!q.empty() && q.back() == lx.TextOf(file).front())
                            q.remove_suffix(1);
                        const std::string name = VsNarrow(q);
                        if (!VsIsSafeIncludeName(name))
                            return st.Fail("include \"" + name + "\": name refused", lineNo,
                                           sourceName);
                        if (st.depth >= kVsMaxIncludeDepth)
                            return st.Fail("include \"" + name + "\": nested too deeply", lineNo,
                                           sourceName);
                        std::u16string loaded;
                        // With no hook, or when the hook fails, the directive just becomes an
                        // empty line.
                        if (ScriptIncludeHook && ScriptIncludeHook(name, loaded))
                        {
                            ++st.depth;
                            const bool ok = ProcessLines(StripComments(loaded), name, st, included);
                            --st.depth;
                            // The nested call already recorded the error with the included name
                            // and line, so it is passed up unchanged.
                            if (!ok)
                                return false;
                        }
                    }
                    line = std::move(included);
                }
            }
        }

        // Empty lines get no marker but still their newline, so line counting stays in step with
        // the source.
        if (!line.empty())
        {
            out += marker;
            out += crt::Latin1ToU16(std::to_string(lineNo));
            out += u';';
        }
        out += line;
        out += u'\n';
        if (out.size() > kVsMaxPreprocessedLength)
            return st.Fail("source too large", lineNo, sourceName);
        ++lineNo;
    }
    return true;
}

bool VsPreprocessor::Preprocess(std::u16string_view text, std::string_view sourceName,
                                VsDefineTable& defines, std::u16string& out,
                                VsPreprocessError* error)
{
    State st{defines, error};
    out.clear();
    // Only out is cleared; the define table is the caller's, so names defined by earlier calls
    // stay in force.
    return ProcessLines(StripComments(text), sourceName, st, out);
}
