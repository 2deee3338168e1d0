#pragma once
// The script compiler: one pass of recursive descent over the preprocessed
// source, emitting bytecode as it parses. Control statements become calls of
// the root's "__if", "__while", "__for" and "__switch"; operators become
// method calls on their left operand, which takes the whole rest of the
// expression as its argument (no precedence: a - b - c is a - (b - c)).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "script/vm/VsCodeBlock.h"
#include "script/vm/VsLexer.h"

class VsCode;

class VsCompiler
{
public:
    using Output = void (*)(const char* text);

    VsCompiler();

    // Compiles a UTF-16 source into the target (start offset 0, a new
    // block). On failure writes "\nerror[<token>] line:<n>\n" through the
    // output function and leaves the target with a single end instruction.
    bool Compile(std::u16string_view source, VsCode& target, std::string_view sourceName);
    // The same into a bare block.
    bool CompileToBlock(std::u16string_view source, std::string_view sourceName,
                        VsCodeBlock& block);

    void SetOutput(Output out) { output_ = out; }

    // Nesting limit of expressions and blocks; deeper source is a compile
    // error instead of exhausting the native stack.
    static constexpr int kMaxNesting = 400;

private:
    using Scope = std::unordered_set<std::string>;
    struct Context;

    bool CompileStatements(Context& c, Scope& scope, const char* terminator);
    bool CompileBlock(const char* opening, Context& c, Scope& scope, const char* closing);
    bool CompileIf(Context& c, Scope& scope);
    bool CompileWhile(Context& c, Scope& scope);
    bool CompileFor(Context& c, Scope& scope);
    bool CompileSwitch(Context& c, Scope& scope);
    bool CompileVar(Context& c, Scope& scope);
    bool CompileReturn(Context& c, Scope& scope);
    bool CompileDef(Context& c, Scope& scope);

    bool CompileExpression(Context& c, Scope& scope);
    bool CompileNumber(Context& c);
    bool CompileChain(Context& c, Scope& scope);
    bool CompileArithmetic(Context& c, Scope& scope, const char* method);
    bool CompileComparison(Context& c, Scope& scope, const char* withEquals, const char* plain);
    bool CompileOneArgCall(Context& c, Scope& scope, const char* method);
    void CompileUnary(Context& c, const char* method);
    bool CompileList(Context& c, Scope& scope, const char* opening, const char* closing);
    bool CompileOperate(Context& c, Scope& scope);

    void Prologue(Context& c, const char* builtin);
    void Epilogue(Context& c, int32_t count);

    Output output_;
};
