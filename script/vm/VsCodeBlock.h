#pragma once
// Compiled script code: the shared code container, the instruction set, the
// compiled-script file (".sx") and the emitter the compiler writes through.

#include "sdk/crt/byte_order.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Opcode bytes. Every other byte value is an illegal instruction.
enum VsOp : uint8_t
{
    op_end = 0x00,
    op_object = 0x20,
    op_int = 0x21,
    op_wstring = 0x22,
    op_def = 0x23,
    op_float = 0x24,
    op_list = 0x25,
    op_root = 0x30,
    op_this = 0x31,
    op_local = 0x32,
    op_getargv = 0x33,
    op_args = 0x34,
    op_result = 0x35,
    op_popresult = 0x36,
    op_popstack = 0x37,
    op_getattr = 0x38,
    op_setattr = 0x39,
    op_sendmsg = 0x50,
    op_operate = 0x51,
    op_new = 0x52,
    op_exit = 0x53,
    op_nop = 0x54,
};

// True for the 22 defined opcodes.
bool VsIsOpcode(uint8_t b);

// Maps a code offset to the source line it was compiled from.
struct VsLineRecord
{
    uint32_t offset = 0; // from the first code byte
    int32_t line = 0;
    int32_t source = 0; // index into VsCodeBlock::sourceNames
};

class VsObj;

// The slot a name was last found in at one instruction: valid while the
// member table with that identity is at that version (it has not changed).
struct VsLookupCache
{
    uint64_t table = 0; // identity (QrlHashMap::Id); 0 never is one
    uint64_t version = 0;
    void* slot = nullptr;
};

// What the interpreter decodes once per instruction offset of a block and
// keeps: operands, name hashes and the shape of short instruction runs that
// it can run in one go (see VsCode.cpp).
struct VsDecodedOp
{
    // After the instruction (getattr, setattr, sendmsg); for an if
    // statement's prologue, the offset of its first def.
    uint32_t next = 0;
    uint8_t shape = 0;   // a run the interpreter recognises (0: none)
    uint8_t operand = 0; // opcode of the run's operand instruction
    uint8_t turns = 0;   // turns the run takes after its first instruction's
    // For a member run whose block ends with it: the instructions after the
    // call (popresult, nops, end; see VsInterp::WholeBlock), else 0.
    uint8_t whole = 0;
    uint32_t hash = 0;       // of name
    std::string_view name;   // the name operand (of the run's member, builtin or "eq")
    uint32_t methodHash = 0; // of method
    std::string_view method; // the run's method name
    uint32_t runEnd = 0;     // offset after the run
    // The integer operand; the blocks of an if statement, the items after a
    // switch's value, the offset of a nested call's inner call.
    int32_t iv = 0;
    float fv = 0.0f; // float operand
    // The value a literal instruction made last, held (counted) so that it
    // can be made again without a new value once no one else holds it.
    VsObj* literal = nullptr;
    VsLookupCache nameCache;   // where name was last found
    VsLookupCache methodCache; // where method was last found
};
struct VsDecodedCode
{
    VsDecodedCode() = default;
    // A copy of a block decodes its code afresh.
    VsDecodedCode(const VsDecodedCode&) {}
    VsDecodedCode& operator=(const VsDecodedCode& o)
    {
        if (this != &o)
            Clear();
        return *this;
    }
    ~VsDecodedCode();
    // Drops every entry and what the entries hold.
    void Clear();
    // Lets go of the values kept by literal instructions of every block
    // (when the last machine goes: a kept value shares its prototype's
    // members, which may hold code of the block that keeps it).
    static void ReleaseLiterals();
    // Takes a counted reference to the value as the literal of entry d.
    void KeepLiteral(VsDecodedOp& d, VsObj* value);

    // The code bytes the entries were decoded from; other bytes (the code
    // was changed or copied) drop them.
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<uint32_t> index; // per offset: 0 or 1 + position in ops
    std::vector<VsDecodedOp> ops;

private:
    void DropLiterals();
    // Blocks that keep literal values, linked for ReleaseLiterals.
    VsDecodedCode* m_pPrevKeeping = nullptr;
    VsDecodedCode* m_pNextKeeping = nullptr;
    bool m_bKeeping = false;
};

// The compiled code of one script, shared by every code value made from it.
struct VsCodeBlock
{
    std::vector<uint8_t> code;
    std::vector<VsLineRecord> lines;
    std::vector<std::string> sourceNames;
    // Filled by the interpreter as the code runs. Code that has run is not
    // changed in place; new bytes (another vector or length) are noticed.
    VsDecodedCode decoded;

    // Position of an equal name in sourceNames, appending it when absent.
    int32_t SourceIndex(std::string_view name);
    // Appends {current code length, line, index of sourceName}.
    void AddLineRecord(int32_t line, std::string_view sourceName);
};
using VsCodeBlockRef = std::shared_ptr<VsCodeBlock>;

// Appends instructions and operands to a block's code bytes.
class VsCodeWriter
{
public:
    explicit VsCodeWriter(std::vector<uint8_t>& code) : code_(code) {}
    void EmitByte(uint8_t b) { code_.push_back(b); }
    void EmitInt16(int16_t v);
    void EmitInt32(int32_t v);
    void EmitFloat(float v);
    // A name operand, cut to 1000 bytes; a repeat of earlier bytes within
    // 32512 bytes becomes a 2-byte back reference.
    void EmitName(std::string_view text);
    // A wide-string operand: the i16 count of code units, then the units.
    // The caller keeps the count at or below 32767.
    void EmitWString(std::u16string_view text);
    // Overwrites the 4 bytes at `at` (a placeholder written earlier).
    void PatchInt32(size_t at, int32_t v);
    size_t Size() const { return code_.size(); }

private:
    std::vector<uint8_t>& code_;
};

inline constexpr size_t kVsMaxNameLength = 1000;
inline constexpr int32_t kVsBackRefWindow = 32512;
inline constexpr size_t kVsSxHeaderSize = 20;

// Little-endian operand readers; the caller has checked the bounds.
inline int16_t VsReadI16(const uint8_t* p)
{
    return crt::ReadLeI16(p);
}
inline int32_t VsReadI32(const uint8_t* p)
{
    return crt::ReadLeI32(p);
}
inline float VsReadF32(const uint8_t* p)
{
    return crt::ReadLeF32(p);
}

// Resolves a name operand at `at` (the offset of its i16) in verified code:
// the text and the offset just past the operand.
struct VsNameRef
{
    std::string_view text;
    size_t next = 0;
};
VsNameRef VsReadName(const std::vector<uint8_t>& code, size_t at);

// Checks code bytes before anything runs them: every instruction decodes
// completely inside the code, names and back references point at earlier
// text, wide-string counts fit, argument indices are not negative, every
// function body ends on an instruction boundary inside the code, and the
// start offset is an instruction boundary. On failure `error` says why.
bool VsVerifyCode(const std::vector<uint8_t>& code, uint32_t start, std::string* error);

// The compiled-script file: "VS00", start offset, code length, two reserved
// words, the code bytes. Parsing checks the header and the whole code.
struct VsCompiledFile
{
    uint32_t start = 0;
    std::vector<uint8_t> code;
};
bool VsParseCompiledFile(const uint8_t* data, size_t size, VsCompiledFile& out, std::string* error);
