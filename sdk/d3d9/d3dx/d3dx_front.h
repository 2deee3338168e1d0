#pragma once
// The shader compiler's front end, private to the D3DX stand-in: the
// preprocessor, the scan of the top level and the checks of function
// bodies, the live constants and their registers, and the byte code.
//
// Rules the stand-in follows (and where it is simpler than a real compiler):
// - A global is live when its name occurs, not hidden by a local, in a
//   function reachable from the entry point.  A call reaches the overload
//   whose parameters fit the sizes of its arguments; when the sizes cannot
//   be told (expressions), every overload with that many parameters.  A use
//   inside dead code of a live function keeps it live.
// - Globals marked static, or const, are not constants of the table.
// - Registers are given per set, in declaration order, after the explicit
//   register(...) bindings: a float scalar or vector takes 1 float register,
//   a matrix one per column (one per row with row_major), an array that many
//   times its elements; bool goes to the bool set, int to the int set,
//   samplers to the sampler set, one register per element.
// - Bodies are checked for balanced brackets, undeclared names and
//   constructors whose parts are all of known size; expressions are not
//   type-checked beyond that.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/d3d9/d3dx/d3dx9shader.h"

namespace d3d9::detail::shader
{

enum class TokKind : uint8_t
{
    Ident,
    Number,
    String,
    Punct,
    End,
};

struct Token
{
    TokKind kind = TokKind::End;
    std::string_view text;
    uint32_t line = 0;
    uint32_t file = 0;
};

// Messages of one compile, in the "file(line): error: text" form.
struct Diagnostics
{
    std::vector<std::string> files{"memory"};
    std::string text;
    bool failed = false;

    void Error(const Token& at, std::string_view message);
    void Error(uint32_t file, uint32_t line, std::string_view message);
};

struct SourceSet;

// The whole of a file named as the program names it (either separator,
// any case); false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Runs the preprocessor over `source`; the tokens point into `storage`,
// which must outlive them.  `directory` is where #include looks when there
// is no include interface (empty: #include fails).  False after an error.
bool Preprocess(std::string_view source, const D3DXMACRO* defines, ID3DXInclude* include,
                const std::string& directory, SourceSet& storage, std::vector<Token>& out,
                Diagnostics& diag);

// Owns the texts the tokens of one compile point into.
struct SourceSet
{
    std::vector<std::unique_ptr<std::string>> texts;
    std::string_view Keep(std::string text);
};

// A constant of the table as the compiler lays it out.
struct ConstantInfo
{
    std::string name;
    D3DXREGISTER_SET set = D3DXRS_FLOAT4;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t elements = 1;
    std::vector<ConstantInfo> members;
    // Initial value as 32-bit words (floats as their bits); empty for none.
    std::vector<uint32_t> defaults;
};

struct CompileResult
{
    DWORD version = 0;
    std::vector<ConstantInfo> constants;
    std::vector<D3DXSEMANTIC> inputs;
    uint64_t sourceHash = 0;
    // What a drawing back end compiles (empty for assembled code).
    std::string entry, profile, translation;
};

// Compiles preprocessed tokens (ending in an End token).
bool Compile(const std::vector<Token>& tokens, std::string_view entry, std::string_view profile,
             DWORD flags, CompileResult& result, Diagnostics& diag);

// The version token of a profile name ("vs_2_0", "ps_3_0", ...); 0 when it
// is not one the compiler knows.
DWORD ProfileVersion(std::string_view profile);

// Hash of a token stream (FNV-1a over the texts), for telling programs apart.
uint64_t HashTokens(const std::vector<Token>& tokens, uint64_t seed);

// Byte code: version, comment blocks, end token; empty when a block is too
// large for a comment.  An empty profile writes no constant table.
std::vector<DWORD> WriteByteCode(const CompileResult& result, std::string_view profile);

// Reads the comment blocks of byte code of `words` words at most (the
// public calls, which get no size, pass the distance to the end token).
// The block payloads are checked against their own lengths; false when the
// code is damaged or holds no such block.
bool ReadConstantBlock(const DWORD* code, size_t words, std::vector<uint8_t>& payload);
bool ReadInputBlock(const DWORD* code, size_t words, std::vector<D3DXSEMANTIC>& inputs);
// Parses a constant-table payload; false when any count or offset is out of
// range.  The names of `out` are the full texts.
bool ParseConstantTable(const std::vector<uint8_t>& payload, DWORD& version,
                        std::vector<ConstantInfo>& out);
std::vector<uint8_t> SerializeConstantTable(const std::vector<ConstantInfo>& constants,
                                            DWORD version, std::string_view profile);

// The words up to and including the end token; 0 when `code` is null or the
// first word is no version token.  Stops at a zero word too (the runtime's
// precompiled-code loaders append four zero bytes).
size_t CodeWords(const DWORD* code);

} // namespace d3d9::detail::shader
