// The shader preprocessor: comments, line joins, #define (object and
// function forms), #undef, #if/#ifdef/#ifndef/#elif/#else/#endif with
// integer expressions and defined(), #include through ID3DXInclude (or
// beside the including file), #line, #error and #pragma.
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "sdk/d3d9/d3dx/d3dx_front.h"
#include "sdk/win32/win32_files.h"

namespace d3d9::detail::shader
{

// Sets failed and appends "name(line): error: message" plus a newline; a file index past the end
// of files prints "memory", e.g. "memory(3): error: ...".
void Diagnostics::Error(uint32_t file, uint32_t line, std::string_view message)
{
    failed = true;
    text += file < files.size() ? files[file] : std::string("memory");
    text += "(" + std::to_string(line) + "): error: ";
    text += message;
    text += "\n";
}

void Diagnostics::Error(const Token& at, std::string_view message)
{
    Error(at.file, at.line, message);
}

// Reads in 4096-byte chunks; out is cleared only once the file opens, and the result is false on
// an open failure or a read error.
bool ReadWholeFile(const std::string& path, std::string& out)
{
    FILE* f = win32::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string_view SourceSet::Keep(std::string text)
{
    // Each text sits in its own heap string, so a returned view stays valid when texts grows and
    // moves its pointers.
    texts.push_back(std::make_unique<std::string>(std::move(text)));
    return *texts.back();
}

namespace
{

constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxExpansionDepth = 64;

bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Splits a text into logical lines of tokens.
class Lexer
{
public:
    // Tokens hold views into text, so the text must outlive the lexer and every token it yields.
    Lexer(std::string_view text, uint32_t file, Diagnostics& diag)
        : text_(text), file_(file), diag_(diag)
    {
    }

    void SetLine(uint32_t line) { line_ = line; }
    void SetFile(uint32_t file) { file_ = file; }
    uint32_t Line() const { return line_; }

    // The next logical line; false at the end of the text.
    bool NextLine(std::vector<Token>& out)
    {
        // A blank or comment-only line still returns true with an empty out; a last line with no
        // newline returns true once, then the next call returns false.
        out.clear();
        if (pos_ >= text_.size())
            return false;
        while (pos_ < text_.size())
        {
            const char c = text_[pos_];
            if (c == '\n')
            {
                ++pos_;
                ++line_;
                return true;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
            {
                ++pos_;
                continue;
            }
            // Only a backslash followed by an optional carriage return and a newline joins lines;
            // any other backslash is lexed as punctuation.
            if (c == '\\' && Continuation())
                continue;
            if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/')
            {
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
                continue;
            }
            if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*')
            {
                // A block comment can span lines: line_ counts them but the logical line goes on,
                // so tokens after the comment belong to the same line; an unterminated one is
                // reported at its starting line and ends the text.
                const uint32_t startLine = line_;
                pos_ += 2;
                while (pos_ + 1 < text_.size() && !(text_[pos_] == '*' && text_[pos_ + 1] == '/'))
                {
                    if (text_[pos_] == '\n')
                        ++line_;
                    ++pos_;
                }
                if (pos_ + 1 >= text_.size())
                {
                    diag_.Error(file_, startLine, "unterminated comment");
                    pos_ = text_.size();
                    return true;
                }
                pos_ += 2;
                continue;
            }
            out.push_back(Lex());
        }
        return true;
    }

private:
    // A backslash before a line end joins the lines.
    bool Continuation()
    {
        size_t p = pos_ + 1;
        if (p < text_.size() && text_[p] == '\r')
            ++p;
        if (p < text_.size() && text_[p] == '\n')
        {
            pos_ = p + 1;
            ++line_;
            return true;
        }
        return false;
    }

    Token Lex()
    {
        // The token takes the line and file in effect where it starts.
        Token t;
        t.line = line_;
        t.file = file_;
        const size_t start = pos_;
        const char c = text_[pos_];
        if (IsIdentStart(c))
        {
            while (pos_ < text_.size() && IsIdentChar(text_[pos_]))
                ++pos_;
            t.kind = TokKind::Ident;
        }
        else if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1])))
        {
            // Numbers take letters, digits, dots and a sign after e or E unless hex, so "1.5e-3f"
            // is one token while "0x1e+2" stops at the plus.
            const bool hex = c == '0' && pos_ + 1 < text_.size() &&
                             (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X');
            while (pos_ < text_.size())
            {
                const char d = text_[pos_];
                if (IsIdentChar(d) || d == '.')
                    ++pos_;
                else if ((d == '+' || d == '-') && !hex &&
                         (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E'))
                    ++pos_;
                else
                    break;
            }
            t.kind = TokKind::Number;
        }
        else if (c == '"')
        {
            ++pos_;
            // A string stops at a newline; an unterminated one is reported but still becomes a
            // String token without the closing quote.
            while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n')
                ++pos_;
            if (pos_ < text_.size() && text_[pos_] == '"')
                ++pos_;
            else
                diag_.Error(file_, line_, "unterminated string");
            t.kind = TokKind::String;
        }
        else
        {
            // Two-character operators are joined greedily and anything else is a single character,
            // so "<<=" lexes as "<<" then "=".
            static constexpr std::string_view kPairs[] = {"++", "--", "+=", "-=", "*=", "/=", "%=",
                                                          "==", "!=", "<=", ">=", "&&", "||", "<<",
                                                          ">>", "::", "##", "&=", "|=", "^="};
            ++pos_;
            if (pos_ < text_.size())
                for (std::string_view p : kPairs)
                    if (p[0] == c && p[1] == text_[pos_])
                    {
                        ++pos_;
                        break;
                    }
            t.kind = TokKind::Punct;
        }
        t.text = text_.substr(start, pos_ - start);
        return t;
    }

    std::string_view text_;
    size_t pos_ = 0;
    uint32_t line_ = 1;
    uint32_t file_ = 0;
    Diagnostics& diag_;
};

struct Macro
{
    bool function = false;
    std::vector<std::string_view> params;
    // Parameter names and body tokens are views into kept source texts.
    std::vector<Token> body;
};

// One record per open #if group; the stack top decides whether text is read.
struct Conditional
{
    bool active = false;       // this branch is being read
    bool taken = false;        // some branch of the group was taken
    bool parentActive = false; // the enclosing text is being read
    bool elseSeen = false;
    Token at;
};

class Preprocessor
{
public:
    Preprocessor(ID3DXInclude* include, const std::string& directory, SourceSet& storage,
                 std::vector<Token>& out, Diagnostics& diag)
        : include_(include), directory_(directory), storage_(storage), out_(out), diag_(diag)
    {
    }

    // The list ends at the first entry with a null Name; name and definition are joined by a
    // space, kept in storage so the macro's views stay valid, and lexed as file 0.
    bool Define(const D3DXMACRO* defines)
    {
        for (const D3DXMACRO* d = defines; d && d->Name; ++d)
        {
            std::string text = std::string(d->Name) + " " + (d->Definition ? d->Definition : "");
            Lexer lx(storage_.Keep(std::move(text)), 0, diag_);
            std::vector<Token> line;
            lx.NextLine(line);
            if (line.empty() || line[0].kind != TokKind::Ident)
            {
                diag_.Error(0, 0, "invalid macro definition");
                return false;
            }
            DefineFrom(line, 0);
        }
        return !diag_.failed;
    }

    bool Run(std::string_view text, uint32_t file, const void* parentData, int depth)
    {
        // conditionalBase marks where this text's groups start, so each included file must close
        // its own #if groups and cannot close its includer's.
        const size_t conditionalBase = conditionals_.size();
        Lexer lx(text, file, diag_);
        std::vector<Token> line;
        while (lx.NextLine(line))
        {
            if (line.empty())
                continue;
            // A directive is a logical line whose first token is "#"; directives are read even in
            // inactive text so nesting stays tracked.
            if (line[0].kind == TokKind::Punct && line[0].text == "#")
            {
                if (!Directive(line, lx, parentData, depth, conditionalBase))
                    return false;
                continue;
            }
            // Text is expanded one logical line at a time.
            if (Active() && !Expand(line.data(), line.data() + line.size(), out_, 0))
                return false;
        }
        if (conditionals_.size() > conditionalBase)
        {
            diag_.Error(conditionals_.back().at, "#if without #endif");
            return false;
        }
        return !diag_.failed;
    }

private:
    bool Active() const { return conditionals_.empty() || conditionals_.back().active; }

    bool Directive(const std::vector<Token>& line, Lexer& lx, const void* parentData, int depth,
                   size_t conditionalBase)
    {
        // A lone "#" is a null directive and is ignored.
        if (line.size() == 1)
            return true;
        const Token& name = line[1];
        const std::string_view d = name.text;
        if (d == "ifdef" || d == "ifndef")
        {
            bool value = false;
            // In inactive text the name is not checked and value stays false, but Push still
            // records the group so its #endif matches.
            if (Active())
            {
                if (line.size() < 3 || line[2].kind != TokKind::Ident)
                    return Fail(name, "#" + std::string(d) + " needs a name");
                value = macros_.count(line[2].text) != 0;
                if (d == "ifndef")
                    value = !value;
            }
            Push(name, value);
            return true;
        }
        if (d == "if")
        {
            bool value = false;
            if (Active() && !Evaluate(line, 2, value))
                return false;
            Push(name, value);
            return true;
        }
        if (d == "elif" || d == "else")
        {
            // elseSeen makes an #elif or #else after #else fail as if there were no #if.
            if (conditionals_.size() <= conditionalBase || conditionals_.back().elseSeen)
                return Fail(name, "#" + std::string(d) + " without #if");
            Conditional& c = conditionals_.back();
            bool value = false;
            if (d == "else")
            {
                c.elseSeen = true;
                value = true;
            }
            else if (c.parentActive && !c.taken && !Evaluate(line, 2, value))
                return false;
            // For #if 0, #elif 1, #elif 1 the first #elif becomes active and sets taken; the
            // second is neither evaluated nor active.
            c.active = c.parentActive && !c.taken && value;
            c.taken = c.taken || c.active;
            return true;
        }
        if (d == "endif")
        {
            if (conditionals_.size() <= conditionalBase)
                return Fail(name, "#endif without #if");
            conditionals_.pop_back();
            return true;
        }
        // All directives below act only in active text.
        if (!Active())
            return true;
        if (d == "define")
        {
            if (line.size() < 3 || line[2].kind != TokKind::Ident)
                return Fail(name, "#define needs a name");
            // DefineFrom reports errors only through diag_, hence the failed check; a second
            // #define of a name replaces the first.
            DefineFrom(line, 2);
            return !diag_.failed;
        }
        if (d == "undef")
        {
            if (line.size() < 3 || line[2].kind != TokKind::Ident)
                return Fail(name, "#undef needs a name");
            macros_.erase(line[2].text);
            return true;
        }
        if (d == "include")
            return Include(line, parentData, depth);
        if (d == "line")
        {
            if (line.size() < 3 || line[2].kind != TokKind::Number)
                return Fail(name, "#line needs a line number");
            // line_ has already moved past the directive line, so the line after #line gets the
            // given number.
            lx.SetLine(static_cast<uint32_t>(
                std::strtoul(std::string(line[2].text).c_str(), nullptr, 10)));
            if (line.size() >= 4 && line[3].kind == TokKind::String)
            {
                // Each #line with a name adds a new entry to files and switches the lexer's file
                // index to it.
                diag_.files.emplace_back(Unquote(line[3].text));
                lx.SetFile(static_cast<uint32_t>(diag_.files.size() - 1));
            }
            return true;
        }
        if (d == "error")
        {
            std::string message = "#error";
            for (size_t i = 2; i < line.size(); ++i)
                message += " " + std::string(line[i].text);
            return Fail(name, message);
        }
        if (d == "pragma")
            return true;
        return Fail(name, "unknown preprocessor directive #" + std::string(d));
    }

    void Push(const Token& at, bool value)
    {
        Conditional c;
        // taken starts equal to active, so a false #if still lets a later #elif or #else be read.
        c.parentActive = Active();
        c.active = c.parentActive && value;
        c.taken = c.active;
        c.at = at;
        conditionals_.push_back(c);
    }

    bool Fail(const Token& at, std::string_view message)
    {
        diag_.Error(at, message);
        return false;
    }

    static std::string_view Unquote(std::string_view s)
    {
        // Drops the first and last characters when the first is a quote or '<', without checking
        // the last one.
        if (s.size() >= 2 && (s.front() == '"' || s.front() == '<'))
            return s.substr(1, s.size() - 2);
        return s;
    }

    void DefineFrom(const std::vector<Token>& line, size_t at)
    {
        Macro m;
        const Token& name = line[at];
        size_t i = at + 1;
        // A parenthesis right after the name (no space between) makes a
        // function-like macro.
        if (i < line.size() && line[i].text == "(" &&
            line[i].text.data() == name.text.data() + name.text.size())
        {
            m.function = true;
            ++i;
            // Identifiers and commas are accepted in any order, so "(a,,b)" gives two parameters.
            while (i < line.size() && line[i].text != ")")
            {
                if (line[i].kind == TokKind::Ident)
                    m.params.push_back(line[i].text);
                else if (line[i].text != ",")
                {
                    diag_.Error(line[i], "bad macro parameter list");
                    return;
                }
                ++i;
            }
            if (i >= line.size())
            {
                diag_.Error(name, "bad macro parameter list");
                return;
            }
            ++i;
        }
        // The body is everything after the name or parameter list and may be empty.
        m.body.assign(line.begin() + static_cast<std::ptrdiff_t>(i), line.end());
        macros_[name.text] = std::move(m);
    }

    // Expands the macros of [begin, end) into `out`.  `hidden` holds the
    // macros being expanded, which are not expanded again inside themselves.
    bool Expand(const Token* begin, const Token* end, std::vector<Token>& out, int depth)
    {
        // Guards the recursion of Expand; an empty range is reported with a default Token.
        if (depth > kMaxExpansionDepth)
        {
            diag_.Error(begin < end ? *begin : Token{}, "macro expansion nested too deeply");
            return false;
        }
        for (const Token* t = begin; t < end; ++t)
        {
            if (t->kind != TokKind::Ident)
            {
                out.push_back(*t);
                continue;
            }
            auto found = macros_.find(t->text);
            if (found == macros_.end() || IsHidden(t->text))
            {
                out.push_back(*t);
                continue;
            }
            const Macro& m = found->second;
            std::vector<Token> replaced;
            if (!m.function)
            {
                replaced = m.body;
            }
            else
            {
                // A function-like name not followed by "(" in the same range is kept as it is; as
                // Run expands line by line, a call split over lines is not expanded.
                if (t + 1 >= end || t[1].text != "(")
                {
                    out.push_back(*t);
                    continue;
                }
                std::vector<std::vector<Token>> args(1);
                const Token* p = t + 2;
                int nesting = 0;
                // Commas at parenthesis depth 0 start a new argument; inner parentheses and commas
                // stay in the argument.
                for (; p < end; ++p)
                {
                    if (p->text == ")" && nesting == 0)
                        break;
                    if (p->text == "(")
                        ++nesting;
                    else if (p->text == ")")
                        --nesting;
                    if (p->text == "," && nesting == 0)
                        args.emplace_back();
                    else
                        args.back().push_back(*p);
                }
                if (p >= end)
                {
                    diag_.Error(*t, "unterminated macro call");
                    return false;
                }
                // "F()" gives zero arguments for a macro with no parameters, but one empty
                // argument for a macro with one.
                if (args.size() == 1 && args[0].empty() && m.params.empty())
                    args.clear();
                if (args.size() != m.params.size())
                {
                    diag_.Error(*t, "wrong number of macro arguments");
                    return false;
                }
                // Arguments are fully expanded before substitution; "#" and "##" in the body are
                // copied as plain tokens.
                std::vector<std::vector<Token>> expanded(args.size());
                for (size_t a = 0; a < args.size(); ++a)
                    if (!Expand(args[a].data(), args[a].data() + args[a].size(), expanded[a],
                                depth + 1))
                        return false;
                for (const Token& b : m.body)
                {
                    size_t a = 0;
                    while (a < m.params.size() &&
                           !(b.kind == TokKind::Ident && m.params[a] == b.text))
                        ++a;
                    if (a < m.params.size())
                        replaced.insert(replaced.end(), expanded[a].begin(), expanded[a].end());
                    else
                        replaced.push_back(b);
                }
                // t now points at the closing parenthesis, which the loop's increment then skips.
                t = p;
            }
            // Replacement tokens take the location of t: the macro name for object-like macros,
            // the closing parenthesis for function-like ones.
            for (Token& r : replaced)
            {
                r.line = t->line;
                r.file = t->file;
            }
            // The map key is a stable view; while the replacement is rescanned the name is hidden,
            // so "#define A A" yields A once instead of looping.
            hidden_.push_back(found->first);
            const bool ok =
                Expand(replaced.data(), replaced.data() + replaced.size(), out, depth + 1);
            hidden_.pop_back();
            if (!ok)
                return false;
        }
        return true;
    }

    bool IsHidden(std::string_view name) const
    {
        for (std::string_view h : hidden_)
            if (h == name)
                return true;
        return false;
    }

    // #if and #elif: defined(), macros, integers and C operators.
    bool Evaluate(const std::vector<Token>& line, size_t from, bool& value)
    {
        // defined is resolved before expansion so its operand is not expanded, and becomes the
        // token 1 or 0.
        static const Token kOne{TokKind::Number, "1", 0, 0};
        static const Token kZero{TokKind::Number, "0", 0, 0};
        std::vector<Token> raw;
        for (size_t i = from; i < line.size(); ++i)
        {
            if (line[i].kind == TokKind::Ident && line[i].text == "defined")
            {
                size_t n = i + 1;
                const bool paren = n < line.size() && line[n].text == "(";
                if (paren)
                    ++n;
                if (n >= line.size() || line[n].kind != TokKind::Ident ||
                    (paren && (n + 1 >= line.size() || line[n + 1].text != ")")))
                    return Fail(line[i], "bad defined() in #if");
                raw.push_back(macros_.count(line[n].text) ? kOne : kZero);
                i = paren ? n + 1 : n;
                continue;
            }
            raw.push_back(line[i]);
        }
        std::vector<Token> expr;
        if (!Expand(raw.data(), raw.data() + raw.size(), expr, 0))
            return false;
        if (expr.empty())
            return Fail(line[1], "#if needs an expression");
        // The End token keeps Peek inside the vector, since no parsing step moves past it.
        Token end{TokKind::End, "", line[1].line, line[1].file};
        expr.push_back(end);
        // The evaluator state lives in members and evalTokens_ points at the local expr, valid
        // only during this call.
        evalPos_ = 0;
        evalTokens_ = &expr;
        evalOk_ = true;
        const long long v = Ternary();
        // Leftover tokens make the expression invalid, e.g. "1 2".
        if (evalOk_ && expr[evalPos_].kind != TokKind::End)
            evalOk_ = false;
        if (!evalOk_)
            return Fail(line[1], "invalid #if expression");
        value = v != 0;
        return true;
    }

    const Token& Peek() const { return (*evalTokens_)[evalPos_]; }
    bool Accept(std::string_view p)
    {
        if (Peek().kind == TokKind::Punct && Peek().text == p)
        {
            ++evalPos_;
            return true;
        }
        return false;
    }

    // Deeply nested text ends the expression rather than the stack.
    struct Nesting
    {
        Preprocessor& p;
        explicit Nesting(Preprocessor& owner) : p(owner)
        {
            if (++p.evalDepth_ > 200)
                p.evalOk_ = false;
        }
        ~Nesting() { --p.evalDepth_; }
    };

    long long Ternary()
    {
        const Nesting nesting(*this);
        if (!evalOk_)
            return 0;
        const long long c = Binary(0);
        if (!Accept("?"))
            return c;
        // Both branches are always parsed and computed, so "1 ? 1 : 1/0" fails through the
        // division by zero.
        const long long a = Ternary();
        if (!Accept(":"))
            evalOk_ = false;
        const long long b = Ternary();
        return c ? a : b;
    }

    static int Precedence(std::string_view op)
    {
        // Higher levels bind tighter; punctuation not listed, such as ")", "?" or ":", gets -1 and
        // ends Binary.
        static constexpr std::pair<std::string_view, int> kOps[] = {
            {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4},  {"&", 5},  {"==", 6},
            {"!=", 6}, {"<", 7},  {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8},
            {">>", 8}, {"+", 9},  {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10}};
        for (const auto& [text, level] : kOps)
            if (text == op)
                return level;
        return -1;
    }

    // Precedence climbing: the right side is parsed at the operator's own level, so equal levels
    // group to the left; for "8-3-2" the inner call stops at the second minus and returns 3,
    // giving (8-3)-2 = 3.
    long long Binary(int minLevel)
    {
        long long left = Unary();
        while (evalOk_ && Peek().kind == TokKind::Punct)
        {
            const std::string_view op = Peek().text;
            const int level = Precedence(op);
            if (level < 0 || level <= minLevel)
                break;
            ++evalPos_;
            const long long right = Binary(level);
            left = Apply(op, left, right);
        }
        return left;
    }

    // Both operands are already computed, so || and && do not short-circuit.
    long long Apply(std::string_view op, long long a, long long b)
    {
        if ((op == "/" || op == "%") && b == 0)
        {
            evalOk_ = false;
            return 0;
        }
        // Shifts mask the count to 0..63, and +, - and * wrap through unsigned arithmetic instead
        // of overflowing.
        const auto ua = static_cast<unsigned long long>(a);
        if (op == "||")
            return a || b;
        if (op == "&&")
            return a && b;
        if (op == "|")
            return a | b;
        if (op == "^")
            return a ^ b;
        if (op == "&")
            return a & b;
        if (op == "==")
            return a == b;
        if (op == "!=")
            return a != b;
        if (op == "<")
            return a < b;
        if (op == ">")
            return a > b;
        if (op == "<=")
            return a <= b;
        if (op == ">=")
            return a >= b;
        if (op == "<<")
            return static_cast<long long>(ua << (b & 63));
        if (op == ">>")
            return a >> (b & 63);
        if (op == "+")
            return static_cast<long long>(ua + static_cast<unsigned long long>(b));
        if (op == "-")
            return static_cast<long long>(ua - static_cast<unsigned long long>(b));
        if (op == "*")
            return static_cast<long long>(ua * static_cast<unsigned long long>(b));
        // INT64_MIN / -1 yields INT64_MIN and INT64_MIN % -1 yields 0 rather than overflowing.
        if (a == INT64_MIN && b == -1)
            return op == "/" ? a : 0;
        return op == "/" ? a / b : a % b;
    }

    long long Unary()
    {
        const Nesting nesting(*this);
        if (!evalOk_)
            return 0;
        if (Accept("!"))
            return !Unary();
        // Negation also wraps, so -INT64_MIN stays INT64_MIN.
        if (Accept("-"))
            return static_cast<long long>(0ull - static_cast<unsigned long long>(Unary()));
        if (Accept("+"))
            return Unary();
        if (Accept("~"))
            return ~Unary();
        if (Accept("("))
        {
            const long long v = Ternary();
            if (!Accept(")"))
                evalOk_ = false;
            return v;
        }
        const Token& t = Peek();
        if (t.kind == TokKind::Number)
        {
            ++evalPos_;
            // Base 0 reads 0x hex and leading-zero octal; strtoll stops at the first character it
            // cannot use, so "1u" and "1.5" both give 1.
            return std::strtoll(std::string(t.text).c_str(), nullptr, 0);
        }
        // An identifier left after expansion counts as 0.
        if (t.kind == TokKind::Ident)
        {
            ++evalPos_;
            return 0;
        }
        evalOk_ = false;
        return 0;
    }

    bool Include(const std::vector<Token>& line, const void* parentData, int depth)
    {
        const Token& name = line[1];
        if (line.size() < 3)
            return Fail(name, "#include needs a file name");
        std::string file;
        D3DXINCLUDE_TYPE type = D3DXINC_LOCAL;
        // A quoted name is D3DXINC_LOCAL; an angle name is D3DXINC_SYSTEM, built by joining the
        // tokens up to ">", so spacing is lost: "<my file.h>" becomes "myfile.h".
        if (line[2].kind == TokKind::String)
            file = std::string(Unquote(line[2].text));
        else if (line[2].text == "<")
        {
            type = D3DXINC_SYSTEM;
            size_t i = 3;
            for (; i < line.size() && line[i].text != ">"; ++i)
                file += line[i].text;
            if (i >= line.size())
                return Fail(name, "#include needs a file name");
        }
        else
            return Fail(name, "#include needs a file name");
        if (depth + 1 > kMaxIncludeDepth)
            return Fail(name, "#include nested too deeply");

        std::string_view text;
        const void* data = nullptr;
        if (include_)
        {
            UINT bytes = 0;
            // Open failing, or a null buffer with a nonzero size, fails the include without a
            // Close call.
            if (win32::FAILED(include_->Open(type, file.c_str(), parentData, &data, &bytes)) ||
                (!data && bytes))
                return Fail(name, "cannot open include file '" + file + "'");
            // The bytes are copied into storage so tokens stay valid after Close releases the
            // buffer.
            text = storage_.Keep(std::string(static_cast<const char*>(data), bytes));
        }
        else
        {
            std::string content;
            // Without a handler the file is read from directory_ joined with "/"; an empty
            // directory_ makes every include fail.
            if (directory_.empty() || !ReadWholeFile(directory_ + "/" + file, content))
                return Fail(name, "cannot open include file '" + file + "'");
            text = storage_.Keep(std::move(content));
        }
        // The name's index in files becomes the token file id; data is handed down as the parent
        // buffer for nested includes and stays null without a handler.
        diag_.files.push_back(file);
        const bool ok = Run(text, static_cast<uint32_t>(diag_.files.size() - 1), data, depth + 1);
        if (include_)
            include_->Close(data);
        return ok;
    }

    ID3DXInclude* include_;
    // Held by reference, so the caller's string must outlive the preprocessor.
    const std::string& directory_;
    SourceSet& storage_;
    std::vector<Token>& out_;
    Diagnostics& diag_;
    // Keys are views into kept texts, so removing a macro leaves those texts in storage.
    std::unordered_map<std::string_view, Macro> macros_;
    std::vector<std::string_view> hidden_;
    std::vector<Conditional> conditionals_;
    const std::vector<Token>* evalTokens_ = nullptr;
    size_t evalPos_ = 0;
    bool evalOk_ = true;
    int evalDepth_ = 0;
};

} // namespace

bool Preprocess(std::string_view source, const D3DXMACRO* defines, ID3DXInclude* include,
                const std::string& directory, SourceSet& storage, std::vector<Token>& out,
                Diagnostics& diag)
{
    Preprocessor pp(include, directory, storage, out, diag);
    // Command-line macros are defined before the main source, which runs as file 0 at include
    // depth 0.
    const bool ok = pp.Define(defines) && pp.Run(source, 0, nullptr, 0);
    Token end;
    end.kind = TokKind::End;
    end.line = out.empty() ? 1 : out.back().line;
    end.file = out.empty() ? 0 : out.back().file;
    out.push_back(end);
    return ok && !diag.failed;
}

} // namespace d3d9::detail::shader
