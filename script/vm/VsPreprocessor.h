#pragma once
// The source preprocessor: comments out, "#define" names expanded,
// "#include" files spliced in, and every non-empty line prefixed with a
// hidden line marker (ESC, source name, ",", line, ";").

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// Reads the text of an included file (name as written in the source,
// narrowed to 8 bits). Set by the host before compiling; tests set their own.
using ScriptIncludeHookFn = bool (*)(const std::string& name, std::u16string& out);
extern ScriptIncludeHookFn ScriptIncludeHook;

// Defined names and their replacements, shared by a source and its includes.
using VsDefineTable = std::unordered_map<std::u16string, std::u16string>;

// Nesting limit of "#include"; deeper nesting (an include cycle) fails the
// compile.
inline constexpr int kVsMaxIncludeDepth = 16;
// Bounds on what define expansion may build: one line, and the whole output.
inline constexpr size_t kVsMaxLineLength = 32 * 1024;
inline constexpr size_t kVsMaxPreprocessedLength = 8 * 1024 * 1024;

// An include name may only name a file inside the script data: a relative
// name without "..", drive or root, of printable characters, and without the
// line marker's separators "," and ";".
bool VsIsSafeIncludeName(std::string_view name);

// The data name an include name reads: no extension gives name + ".sol", the
// extension "h" (exactly, any case) gives folder + name, any other extension
// the name unchanged. False for a name VsIsSafeIncludeName refuses.
bool VsIncludeDataName(std::string_view name, std::string_view scriptFolder, std::string& out);

struct VsPreprocessError
{
    std::string what; // e.g. the refused include name and why
    int32_t line = 0; // line of the directive in its source
    std::string source;
};

class VsPreprocessor
{
public:
    // Comments stripped, then lines processed. False (with `error`) on a
    // refused include, too deep an include nesting or runaway expansion.
    static bool Preprocess(std::u16string_view text, std::string_view sourceName,
                           VsDefineTable& defines, std::u16string& out, VsPreprocessError* error);
    static std::u16string StripComments(std::u16string_view text);

private:
    struct State;
    static bool ProcessLines(std::u16string_view text, std::string_view sourceName, State& st,
                             std::u16string& out);
    static bool ExpandDefines(std::u16string& line, State& st);
};
