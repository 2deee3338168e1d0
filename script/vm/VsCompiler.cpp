/*
 * Compiles preprocessed UTF-16 script text into a block's bytecode in a single recursive-descent
 * pass that emits straight through a VsCodeWriter, with no tree in between. Statements keep the
 * value stack balanced with popresult or popstack. if, while, for and switch become an operate
 * call on a root builtin, taking a list of def bodies. Expressions become chains of getattr,
 * setattr and sendmsg. One depth counter, shared by all parse calls, bounds the nesting. On any
 * failure an error line goes to the output callback and the block's code is cut to a single
 * op_end.
 */
#include "script/vm/VsCompiler.h"

#include <climits>
#include <cstdlib>

#include "script/vm/VsMachine.h"
#include "script/vm/VsPreprocessor.h"

// Holds the state shared by every parse call: the lexer, the target block, a writer appending to
// block.code, and the nesting depth.
struct VsCompiler::Context
{
    VsLexer& lx;
    VsCodeBlock& block;
    VsCodeWriter w;
    int depth = 0;

    Context(VsLexer& l, VsCodeBlock& b) : lx(l), block(b), w(b.code) {}
    std::string Narrow(const VsToken& t) const { return VsNarrow(lx.TextOf(t)); }
    // An empty token marks the end of the input.
    bool IsEnd(const VsToken& t) const { return t.begin == t.end; }
};

// Counts one level of nesting for the lifetime of a parse call.
struct DepthGuard
{
    int& depth;
    bool ok;
    // The count is raised before the comparison, so the call one level deeper than kMaxNesting
    // fails. The destructor lowers it again on every return path, including a failed one.
    explicit DepthGuard(int& d) : depth(d), ok(++d <= VsCompiler::kMaxNesting) {}
    ~DepthGuard() { --depth; }
};

VsCompiler::VsCompiler() : output_(VsDefaultOutput) {}

bool VsCompiler::CompileToBlock(std::u16string_view source, std::string_view sourceName,
                                VsCodeBlock& block)
{
    // A leading U+FEFF byte-order mark is dropped before preprocessing.
    if (!source.empty() && source.front() == 0xFEFF)
        source.remove_prefix(1);
    VsDefineTable defines;
    std::u16string text;
    VsPreprocessError perr;
    // The block is reset first, so code, line records and source names from an earlier compile are
    // gone.
    block = VsCodeBlock();
    if (!VsPreprocessor::Preprocess(source, sourceName, defines, text, &perr))
    {
        const std::string msg =
            "\nerror[" + perr.what + "] line:" + std::to_string(perr.line) + "\n";
        if (output_)
            output_(msg.c_str());
        // A lone op_end leaves a block that ends as soon as it runs.
        block.code.assign(1, op_end);
        return false;
    }
    VsLexer lx(text, std::string(sourceName), true);
    Context c(lx, block);
    Scope top;
    // The top-level scope starts empty and has no terminator, so only the end of the input
    // finishes the statements.
    if (CompileStatements(c, top, nullptr))
    {
        c.w.EmitByte(op_end);
        return true;
    }
    // The message names the text the lexer stopped at and its current line.
    const std::string msg =
        "\nerror[" + VsNarrow(lx.NextText()) + "] line:" + std::to_string(lx.Line()) + "\n";
    if (output_)
        output_(msg.c_str());
    block.code.assign(1, op_end);
    return false;
}

// Emits op_end when it reaches the terminator, or the end of input at top level. Reaching the end
// of the input while a terminator is still expected fails, as with a missing '}'.
bool VsCompiler::CompileStatements(Context& c, Scope& scope, const char* terminator)
{
    DepthGuard guard(c.depth);
    if (!guard.ok)
        return false;
    for (;;)
    {
        const VsToken t = c.lx.Next();
        // The terminator is tested before the end of input.
        if (terminator && c.lx.TextIs(t, terminator))
        {
            c.w.EmitByte(op_end);
            return true;
        }
        if (c.IsEnd(t))
        {
            if (terminator)
                return false;
            c.w.EmitByte(op_end);
            return true;
        }
        if (c.lx.Is(t, u';'))
        {
            // An empty statement becomes a nop.
            c.w.EmitByte(op_nop);
            continue;
        }
        bool ok = true;
        switch (t.value)
        {
        case VsKw_break:
            // break emits exit with operand 4; return uses 3.
            c.w.EmitByte(op_exit);
            c.w.EmitInt16(4);
            break;
        case VsKw_return: ok = CompileReturn(c, scope); break;
        case VsKw_if:
        case VsKw_while:
        case VsKw_for:
        case VsKw_switch:
        case VsKw_var:
            ok = t.value == VsKw_if       ? CompileIf(c, scope)
                 : t.value == VsKw_while  ? CompileWhile(c, scope)
                 : t.value == VsKw_for    ? CompileFor(c, scope)
                 : t.value == VsKw_switch ? CompileSwitch(c, scope)
                                          : CompileVar(c, scope);
            // Each of these constructs is followed by op_popstack; CompileVar emits an op_root of
            // its own to precede it.
            if (ok)
                c.w.EmitByte(op_popstack);
            break;
        default:
            // The token is put back so that the expression parser reads it again.
            c.lx.Restore(t);
            ok = CompileExpression(c, scope);
            if (ok)
                c.w.EmitByte(op_popresult);
            break;
        }
        if (!ok)
            return false;
    }
}

// Emits op_def with a 4-byte placeholder, compiles statements up to closing (which also emits the
// body's op_end), then patches in the byte count after the length field. Example: placeholder at
// 10, l0=14, body ends at 21, length 7. A null opening means the previous block's closing already
// consumed the opening token.
bool VsCompiler::CompileBlock(const char* opening, Context& c, Scope& scope, const char* closing)
{
    if (opening)
    {
        const VsToken t = c.lx.Next();
        if (!c.lx.TextIs(t, opening))
            return false;
    }
    c.w.EmitByte(op_def);
    const size_t at = c.w.Size();
    c.w.EmitInt32(0);
    const size_t l0 = c.w.Size();
    if (!CompileStatements(c, scope, closing))
        return false;
    c.w.PatchInt32(at, static_cast<int32_t>(c.w.Size() - l0));
    return true;
}

void VsCompiler::Prologue(Context& c, const char* builtin)
{
    // Pushes local, this, the builtin fetched from root, and args, in that order.
    c.w.EmitByte(op_local);
    c.w.EmitByte(op_this);
    c.w.EmitByte(op_root);
    c.w.EmitByte(op_getattr);
    c.w.EmitName(builtin);
    c.w.EmitByte(op_args);
}

void VsCompiler::Epilogue(Context& c, int32_t count)
{
    // The list takes count values: op_args plus one for each block or expression pushed after it.
    c.w.EmitByte(op_list);
    c.w.EmitInt32(count);
    c.w.EmitByte(op_operate);
    c.w.EmitByte(op_result);
}

bool VsCompiler::CompileIf(Context& c, Scope& scope)
{
    Prologue(c, "__if");
    if (!CompileBlock("(", c, scope, ")") || !CompileBlock("{", c, scope, "}"))
        return false;
    // args, condition and body give 3; each else-if adds 2 and a final else adds 1. For example,
    // if(a){}else if(b){}else{} gives 6.
    int32_t count = 3;
    for (;;)
    {
        const VsToken t = c.lx.Next();
        if (t.value != VsKw_else)
        {
            // A token other than else is put back for the following statement.
            c.lx.Restore(t);
            break;
        }
        const VsToken t2 = c.lx.Next();
        if (t2.value == VsKw_if)
        {
            if (!CompileBlock("(", c, scope, ")") || !CompileBlock("{", c, scope, "}"))
                return false;
            count += 2;
            continue;
        }
        // A plain else: the token is put back so that CompileBlock reads the '{'.
        c.lx.Restore(t2);
        if (!CompileBlock("{", c, scope, "}"))
            return false;
        ++count;
        break;
    }
    Epilogue(c, count);
    return true;
}

bool VsCompiler::CompileWhile(Context& c, Scope& scope)
{
    Prologue(c, "__while");
    if (!CompileBlock("(", c, scope, ")") || !CompileBlock("{", c, scope, "}"))
        return false;
    Epilogue(c, 3);
    return true;
}

bool VsCompiler::CompileFor(Context& c, Scope& scope)
{
    Prologue(c, "__for");
    // Initialiser, condition and step are each a statement block ending at ';', ';' and ')'. Only
    // the first one opens on '('.
    if (!CompileBlock("(", c, scope, ";") || !CompileBlock(nullptr, c, scope, ";") ||
        !CompileBlock(nullptr, c, scope, ")") || !CompileBlock("{", c, scope, "}"))
        return false;
    Epilogue(c, 5);
    return true;
}

bool VsCompiler::CompileSwitch(Context& c, Scope& scope)
{
    Prologue(c, "__switch");
    if (!c.lx.Is(c.lx.Next(), u'('))
        return false;
    // The switch value is a single expression, not a def block.
    if (!CompileExpression(c, scope))
        return false;
    if (!c.lx.Is(c.lx.Next(), u')'))
        return false;
    int32_t count = 2;
    for (;;)
    {
        const VsToken t = c.lx.Next();
        if (t.value == VsKw_case)
        {
            // Each case is an expression followed by a braced block. For example, two cases and an
            // else give 2+2+2+1 = 7.
            if (!CompileExpression(c, scope) || !CompileBlock("{", c, scope, "}"))
                return false;
            count += 2;
            continue;
        }
        if (t.value == VsKw_else)
        {
            if (!CompileBlock("{", c, scope, "}"))
                return false;
            ++count;
            break;
        }
        c.lx.Restore(t);
        break;
    }
    Epilogue(c, count);
    return true;
}

bool VsCompiler::CompileVar(Context& c, Scope& scope)
{
    VsToken t = c.lx.Next();
    for (;;)
    {
        if (t.kind != VsToken_Word)
            return false;
        const std::string name = c.Narrow(t);
        // Declaring a name again in the same scope fails.
        if (!scope.insert(name).second)
            return false;
        t = c.lx.Next();
        if (c.lx.Is(t, u'='))
        {
            // An initialiser compiles to local, the value, setattr name and popstack. A name
            // without one emits no code, but it still enters the scope, so later uses compile to
            // op_local.
            c.w.EmitByte(op_local);
            if (!CompileExpression(c, scope))
                return false;
            c.w.EmitByte(op_setattr);
            c.w.EmitName(name);
            c.w.EmitByte(op_popstack);
            c.lx.SkipBlank();
            t = c.lx.Next();
        }
        if (c.lx.Is(t, u','))
        {
            t = c.lx.Next();
            continue;
        }
        c.lx.Restore(t);
        // Leaves a value for the op_popstack that CompileStatements emits after a var.
        c.w.EmitByte(op_root);
        return true;
    }
}

bool VsCompiler::CompileReturn(Context& c, Scope& scope)
{
    c.lx.SkipBlank();
    // A bare `return;` consumes its ';' directly and emits only exit 3.
    if (c.lx.CharAt(c.lx.Position()) == u';')
    {
        c.lx.SetPosition(c.lx.Position() + 1);
    }
    else
    {
        if (!CompileExpression(c, scope))
            return false;
        // A returned value is set with popresult before the exit.
        c.w.EmitByte(op_popresult);
        c.lx.SkipBlank();
        if (!c.lx.Is(c.lx.Next(), u';'))
            return false;
    }
    c.w.EmitByte(op_exit);
    c.w.EmitInt16(3);
    return true;
}

bool VsCompiler::CompileDef(Context& c, Scope& /*outer*/)
{
    // A fresh scope: names of the enclosing code compile to op_root inside the body.
    Scope fscope;
    c.w.EmitByte(op_def);
    const size_t at = c.w.Size();
    c.w.EmitInt32(0);
    const size_t l0 = c.w.Size();
    VsToken t = c.lx.Next();
    if (c.lx.Is(t, u'('))
    {
        int32_t index = 0;
        for (;;)
        {
            t = c.lx.Next();
            if (c.lx.Is(t, u')'))
                break;
            // Indices run from 0 to 32767; the check runs before a name is used, so a parameter at
            // index 32768 fails.
            if (c.IsEnd(t) || index > INT16_MAX)
                return false; // unterminated or too many parameters
            // Commas are skipped, so the index counts names only.
            if (c.lx.Is(t, u','))
                continue;
            const std::string name = c.Narrow(t);
            // The insert result is ignored, so a repeated parameter name is accepted.
            fscope.insert(name);
            c.w.EmitByte(op_local);
            c.w.EmitByte(op_getargv);
            // Each parameter is copied from its argument slot into a local member of the same
            // name.
            c.w.EmitInt16(static_cast<int16_t>(index++));
            c.w.EmitByte(op_setattr);
            c.w.EmitName(name);
            c.w.EmitByte(op_popstack);
        }
        // The parameter list is optional: `def { ... }` reads '{' here directly.
        t = c.lx.Next();
    }
    if (!c.lx.Is(t, u'{'))
        return false;
    if (!CompileStatements(c, fscope, "}"))
        return false;
    c.w.PatchInt32(at, static_cast<int32_t>(c.w.Size() - l0));
    return true;
}

bool VsCompiler::CompileNumber(Context& c)
{
    const VsToken word = c.lx.Next();
    std::string text = c.Narrow(word);
    bool isFloat = false;
    // A '.' right after the digits makes the number a float; the fraction token is appended to the
    // text.
    if (c.lx.CharAt(c.lx.Position()) == u'.')
    {
        c.lx.SetPosition(c.lx.Position() + 1);
        const VsToken frac = c.lx.Next();
        text += '.';
        text += c.Narrow(frac);
        isFloat = true;
    }
    // A NUL inside the text would cut the C string short, so such text is refused outright.
    if (text.find('\0') != std::string::npos)
        return false;
    const char* end = nullptr;
    if (isFloat)
    {
        const double v = crt::StrToD(text.c_str(), &end);
        // The whole text must be consumed, or the number is rejected.
        if (end != text.c_str() + text.size())
            return false;
        c.w.EmitByte(op_float);
        // The value is parsed as a double and narrowed to float: "3.5" becomes op_float 3.5f.
        c.w.EmitFloat(static_cast<float>(v));
    }
    else
    {
        long v = crt::StrToL(text.c_str(), &end, 0);
        if (end != text.c_str() + text.size())
            return false;
        // Read as a 32-bit strtol reads it: clamped to the int range.
        if (v > INT32_MAX)
            v = INT32_MAX;
        if (v < INT32_MIN)
            v = INT32_MIN;
        c.w.EmitByte(op_int);
        c.w.EmitInt32(static_cast<int32_t>(v));
    }
    return true;
}

// Picks the primary form from the first character or token, then hands the rest to CompileChain.
bool VsCompiler::CompileExpression(Context& c, Scope& scope)
{
    DepthGuard guard(c.depth);
    if (!guard.ok)
        return false;
    // Every expression, nested ones included, adds a line record at its first byte.
    c.block.AddLineRecord(c.lx.Line(), c.lx.Source());
    c.lx.SkipBlank();
    const char16_t ch = c.lx.CharAt(c.lx.Position());
    if (ch >= u'0' && ch <= u'9')
    {
        if (!CompileNumber(c))
            return false;
        return CompileChain(c, scope);
    }
    if (ch == u'"')
    {
        const VsToken t = c.lx.Next();
        const std::u16string text = UnescapeLiteral(c.lx.TextOf(t));
        // The wide-string count is an i16, so longer text fails.
        if (text.size() > static_cast<size_t>(INT16_MAX))
            return false; // not representable
        c.w.EmitByte(op_wstring);
        c.w.EmitWString(text);
        return CompileChain(c, scope);
    }
    if (ch == u'(')
    {
        c.lx.SetPosition(c.lx.Position() + 1);
        if (!CompileExpression(c, scope))
            return false;
        c.lx.SkipBlank();
        if (!c.lx.Is(c.lx.Next(), u')'))
            return false;
        return CompileChain(c, scope);
    }
    if (ch == u'[')
    {
        if (!CompileList(c, scope, "[", "]"))
            return false;
        return CompileChain(c, scope);
    }
    if (ch == u'!' || ch == u'-')
    {
        c.lx.SetPosition(c.lx.Position() + 1);
        // The operand includes its whole chain, so "-a+b" compiles as Inv applied to a+b.
        if (!CompileExpression(c, scope))
            return false;
        CompileUnary(c, ch == u'!' ? "Not" : "Inv");
        return true;
    }
    const VsToken t = c.lx.Next();
    switch (t.value)
    {
    case VsKw_object:
        // The end of the input (or a NUL) is no operand.
        if (t.kind == VsToken_Symbol)
            return false;
        c.w.EmitByte(op_object);
        break;
    case VsKw_local: c.w.EmitByte(op_local); break;
    case VsKw_root: c.w.EmitByte(op_root); break;
    case VsKw_this: c.w.EmitByte(op_this); break;
    case VsKw_def: return CompileDef(c, scope);
    case VsKw_new:
        // The operand, together with its chain, is compiled before op_new.
        if (!CompileExpression(c, scope))
            return false;
        c.w.EmitByte(op_new);
        break;
    case VsKw_args: c.w.EmitByte(op_args); break;
    case VsKw_operate:
        if (!CompileOperate(c, scope))
            return false;
        break;
    default:
        if (t.kind == VsToken_Symbol)
            return false;
        // A word declared in this scope (by var or as a parameter) reads from local, any other
        // word from root. The token is put back so that CompileChain emits it as the member: "x"
        // becomes root, getattr "x".
        c.w.EmitByte(scope.count(c.Narrow(t)) ? op_local : op_root);
        c.lx.Restore(t);
        break;
    }
    c.lx.SkipBlank();
    // An optional '.' after the primary is skipped.
    if (c.lx.CharAt(c.lx.Position()) == u'.')
        c.lx.SetPosition(c.lx.Position() + 1);
    return CompileChain(c, scope);
}

bool VsCompiler::CompileChain(Context& c, Scope& scope)
{
    for (;;)
    {
        const VsToken t = c.lx.Next();
        if (t.kind == VsToken_Word)
        {
            const std::string name = c.Narrow(t);
            const VsToken n = c.lx.Peek();
            // "name(...)" sends name to op_object with an argument list; "name@(...)" uses
            // op_local in place of op_object.
            if (c.lx.Is(n, u'(') || c.lx.Is(n, u'@'))
            {
                if (c.lx.Is(n, u'@'))
                {
                    c.lx.Next();
                    c.w.EmitByte(op_local);
                }
                else
                {
                    c.w.EmitByte(op_object);
                }
                if (!CompileList(c, scope, "(", ")"))
                    return false;
                c.w.EmitByte(op_sendmsg);
                c.w.EmitName(name);
                c.w.EmitByte(op_result);
                continue;
            }
            // A lone '=' assigns the rest of the expression and ends the chain.
            if (c.lx.Is(n, u'=') && !c.lx.StartsWith("=="))
            {
                c.lx.Next();
                if (!CompileExpression(c, scope))
                    return false;
                c.w.EmitByte(op_setattr);
                c.w.EmitName(name);
                return true;
            }
            c.w.EmitByte(op_getattr);
            c.w.EmitName(name);
            continue;
        }
        // A keyword or quoted token directly after a chain is an error.
        if (t.kind == VsToken_Keyword || t.kind == VsToken_Quoted)
            return false;
        bool ok = true;
        switch (t.value)
        {
        case u'.': continue;
        case u'[':
            // a[i] compiles as a one-argument call to "at".
            if (!CompileOneArgCall(c, scope, "at"))
                return false;
            if (!c.lx.Is(c.lx.Next(), u']'))
                return false;
            continue;
        // The argument of a binary operator is a full expression that takes the rest of the chain.
        // Operators therefore group to the right, with no precedence: "a-b-c" compiles as a Sub of
        // (b-c).
        case u'+': ok = CompileArithmetic(c, scope, "Add"); break;
        case u'-': ok = CompileArithmetic(c, scope, "Sub"); break;
        case u'*': ok = CompileArithmetic(c, scope, "Mul"); break;
        case u'/': ok = CompileArithmetic(c, scope, "Div"); break;
        case u'%': ok = CompileArithmetic(c, scope, "Mod"); break;
        case u'&': ok = CompileArithmetic(c, scope, "And"); break;
        case u'|': ok = CompileArithmetic(c, scope, "Or"); break;
        case u'<': ok = CompileComparison(c, scope, "le", "lt"); break;
        case u'>': ok = CompileComparison(c, scope, "ge", "gt"); break;
        // After a primary, '==' calls eq and a single '=' calls Set.
        case u'=': ok = CompileComparison(c, scope, "eq", "Set"); break;
        // A '!' without '=' has no plain method and fails.
        case u'!': ok = CompileComparison(c, scope, "ne", nullptr); break;
        default: c.lx.Restore(t); return true;
        }
        if (!ok)
            return false;
    }
}

bool VsCompiler::CompileArithmetic(Context& c, Scope& scope, const char* method)
{
    // The compound form (such as "+=") consumes its '='; only the plain operator emits op_new
    // before the call.
    if (c.lx.CharAt(c.lx.Position()) == u'=')
    {
        c.lx.SetPosition(c.lx.Position() + 1);
    }
    else
    {
        c.w.EmitByte(op_new);
    }
    return CompileOneArgCall(c, scope, method);
}

bool VsCompiler::CompileComparison(Context& c, Scope& scope, const char* withEquals,
                                   const char* plain)
{
    const char* method = plain;
    // "<=" gives le and "<" gives lt.
    if (c.lx.CharAt(c.lx.Position()) == u'=')
    {
        c.lx.SetPosition(c.lx.Position() + 1);
        method = withEquals;
    }
    if (!method)
        return false;
    return CompileOneArgCall(c, scope, method);
}

bool VsCompiler::CompileOneArgCall(Context& c, Scope& scope, const char* method)
{
    // Uses the same shape as a method call in CompileChain, with exactly one argument.
    c.w.EmitByte(op_object);
    if (!CompileExpression(c, scope))
        return false;
    c.w.EmitByte(op_list);
    c.w.EmitInt32(1);
    c.w.EmitByte(op_sendmsg);
    c.w.EmitName(method);
    c.w.EmitByte(op_result);
    return true;
}

void VsCompiler::CompileUnary(Context& c, const char* method)
{
    // "-x" compiles x, then new, object, an empty list and a send of Inv.
    c.w.EmitByte(op_new);
    c.w.EmitByte(op_object);
    c.w.EmitByte(op_list);
    c.w.EmitInt32(0);
    c.w.EmitByte(op_sendmsg);
    c.w.EmitName(method);
    c.w.EmitByte(op_result);
}

bool VsCompiler::CompileList(Context& c, Scope& scope, const char* opening, const char* closing)
{
    if (!c.lx.TextIs(c.lx.Next(), opening))
        return false;
    const VsToken t = c.lx.Peek();
    if (c.lx.TextIs(t, closing))
    {
        // An immediately closed list emits list 0.
        c.lx.Next();
        c.w.EmitByte(op_list);
        c.w.EmitInt32(0);
        return true;
    }
    int32_t count = 0;
    for (;;)
    {
        if (!CompileExpression(c, scope))
            return false;
        ++count;
        const VsToken s = c.lx.Next();
        if (c.lx.Is(s, u','))
            continue;
        if (c.lx.TextIs(s, closing))
            break;
        // A trailing comma fails, because the next expression meets the closing token.
        return false;
    }
    c.w.EmitByte(op_list);
    c.w.EmitInt32(count);
    return true;
}

bool VsCompiler::CompileOperate(Context& c, Scope& scope)
{
    Scope fresh;
    // Without '@', the first two parts are compiled in an empty scope, so every word in them reads
    // from root.
    Scope* first = &fresh;
    VsToken t = c.lx.Next();
    if (c.lx.Is(t, u'@'))
    {
        c.w.EmitByte(op_local);
        first = &scope;
        t = c.lx.Next();
    }
    else
    {
        c.w.EmitByte(op_object);
    }
    if (!c.lx.Is(t, u'('))
        return false;
    if (!CompileExpression(c, *first))
        return false;
    if (!c.lx.Is(c.lx.Next(), u';'))
        return false;
    if (!CompileExpression(c, *first))
        return false;
    if (!c.lx.Is(c.lx.Next(), u';'))
        return false;
    // The third part is optional; when it is absent, an empty list is pushed in its place.
    if (c.lx.Is(c.lx.Peek(), u')'))
    {
        c.lx.Next();
        c.w.EmitByte(op_list);
        c.w.EmitInt32(0);
    }
    else
    {
        if (!CompileExpression(c, scope))
            return false;
        if (!c.lx.Is(c.lx.Next(), u')'))
            return false;
    }
    c.w.EmitByte(op_operate);
    c.w.EmitByte(op_result);
    return true;
}
