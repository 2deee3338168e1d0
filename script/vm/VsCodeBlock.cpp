/*
 * Turns script bytecode to and from its byte form. The writer appends little-endian operands and
 * shortens a repeated name operand to a 2-byte back reference. VsReadName resolves either name
 * form in code that has already been verified. The verifier makes one pass over the bytes before
 * anything runs them, and the compiled-file parser accepts code only once that pass succeeds. The
 * line-record helpers map code offsets to the source names kept in the block.
 */
#include "script/vm/VsCodeBlock.h"

#include <algorithm>
#include <cstring>

// Any byte not listed here, 0x01 for example, is illegal. VsVerifyCode does not call this and
// steps over such bytes one at a time.
bool VsIsOpcode(uint8_t b)
{
    switch (b)
    {
    case op_end:
    case op_object:
    case op_int:
    case op_wstring:
    case op_def:
    case op_float:
    case op_list:
    case op_root:
    case op_this:
    case op_local:
    case op_getargv:
    case op_args:
    case op_result:
    case op_popresult:
    case op_popstack:
    case op_getattr:
    case op_setattr:
    case op_sendmsg:
    case op_operate:
    case op_new:
    case op_exit:
    case op_nop: return true;
    default: return false;
    }
}

// A linear search that returns the first equal entry, so a name is stored only once and its index
// never changes.
int32_t VsCodeBlock::SourceIndex(std::string_view name)
{
    for (size_t i = 0; i < sourceNames.size(); ++i)
        if (sourceNames[i] == name)
            return static_cast<int32_t>(i);
    sourceNames.emplace_back(name);
    return static_cast<int32_t>(sourceNames.size() - 1);
}

void VsCodeBlock::AddLineRecord(int32_t line, std::string_view sourceName)
{
    VsLineRecord r;
    // The current code length is the offset of the next instruction emitted, so each record marks
    // where that instruction starts.
    r.offset = static_cast<uint32_t>(code.size());
    r.line = line;
    r.source = SourceIndex(sourceName);
    lines.push_back(r);
}

void VsCodeWriter::EmitInt16(int16_t v)
{
    // The cast keeps the bit pattern: -60 is written as C4 FF.
    crt::AppendLe16(code_, static_cast<uint16_t>(v));
}

void VsCodeWriter::EmitInt32(int32_t v)
{
    crt::AppendLe32(code_, static_cast<uint32_t>(v));
}

void VsCodeWriter::EmitFloat(float v)
{
    crt::AppendLeF32(code_, v);
}

// The caller keeps at + 4 within the code; the compiler uses this to fill the length placeholder
// of a def.
void VsCodeWriter::PatchInt32(size_t at, int32_t v)
{
    crt::WriteLe32(code_.data() + at, static_cast<uint32_t>(v));
}

void VsCodeWriter::EmitName(std::string_view text)
{
    // Lengths stay at or below 1000, so the i16 cast cannot go negative.
    const size_t len = std::min(text.size(), kVsMaxNameLength);
    const size_t p = code_.size();
    EmitInt16(static_cast<int16_t>(len));
    code_.insert(code_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(len));
    // The first earlier place where the whole operand (length and text)
    // already occurs entirely before p.
    const size_t n = 2 + len;
    // With fewer than n bytes before p, no earlier copy can exist.
    if (p < n)
        return;
    // Keeping the match within 32512 bytes keeps the i16 offset f - p at or above -32512.
    const size_t from = p > static_cast<size_t>(kVsBackRefWindow) ? p - kVsBackRefWindow : 0;
    const uint8_t* base = code_.data();
    // The first match lying wholly in [from, p): a plain byte search.
    const void* hit = memmem(base + from, p - from, base + p, n);
    if (hit)
    {
        const size_t f = static_cast<size_t>(static_cast<const uint8_t*>(hit) - base);
        // Example: at p=100, the bytes 01 00 'x' already sit at f=40, so the 3-byte copy is
        // dropped and i16 -60 is written in its place.
        code_.resize(p);
        EmitInt16(static_cast<int16_t>(static_cast<int32_t>(f) - static_cast<int32_t>(p)));
    }
}

void VsCodeWriter::EmitWString(std::u16string_view text)
{
    EmitInt16(static_cast<int16_t>(text.size()));
    for (char16_t c : text)
        crt::AppendLe16(code_, static_cast<uint16_t>(c));
}

VsNameRef VsReadName(const std::vector<uint8_t>& code, size_t at)
{
    VsNameRef r;
    const int16_t l = VsReadI16(code.data() + at);
    if (l >= 0)
    {
        r.text = std::string_view(reinterpret_cast<const char*>(code.data()) + at + 2,
                                  static_cast<size_t>(l));
        r.next = at + 2 + static_cast<size_t>(l);
    }
    else
    {
        // Adding the negative offset, converted to size_t, wraps around to at - 60 for l = -60;
        // the length word and the text are read there.
        const size_t f = at + static_cast<size_t>(static_cast<ptrdiff_t>(l));
        const int16_t len = VsReadI16(code.data() + f);
        r.text = std::string_view(reinterpret_cast<const char*>(code.data()) + f + 2,
                                  static_cast<size_t>(len));
        // A back reference occupies only its own 2 bytes.
        r.next = at + 2;
    }
    return r;
}

namespace
{

bool Fail(std::string* error, const char* what, size_t at)
{
    // Always returns false, so callers can return its result directly.
    if (error)
        *error = std::string(what) + " at offset " + std::to_string(at);
    return false;
}

// Checks the name operand whose i16 is at `at`; returns the offset past it or 0.
bool CheckName(const std::vector<uint8_t>& code, size_t at, size_t& next, std::string* error)
{
    const size_t size = code.size();
    // The caller keeps at at or below size, so this subtraction cannot wrap.
    if (size - at < 2)
        return Fail(error, "truncated name", at);
    const int16_t l = VsReadI16(code.data() + at);
    if (l >= 0)
    {
        // Comparing the remaining room instead of at + 2 + l avoids overflow.
        if (size - at - 2 < static_cast<size_t>(l))
            return Fail(error, "name runs past the code", at);
        next = at + 2 + static_cast<size_t>(l);
        return true;
    }
    // A back reference: the length word l bytes back, the text right after
    // it, all of it before this operand.
    const size_t back = static_cast<size_t>(-static_cast<int32_t>(l));
    if (back > at)
        return Fail(error, "name reference before the code", at);
    const size_t f = at - back;
    // A distance below 2 would make the length word overlap this operand.
    if (at - f < 2)
        return Fail(error, "bad name reference", at);
    const int16_t len = VsReadI16(code.data() + f);
    // The referenced text must end at or before this operand; the target does not need to be an
    // instruction boundary.
    if (len < 0 || f + 2 + static_cast<size_t>(len) > at)
        return Fail(error, "bad name reference", at);
    next = at + 2;
    return true;
}

} // namespace

bool VsVerifyCode(const std::vector<uint8_t>& code, uint32_t start, std::string* error)
{
    const size_t size = code.size();
    // The extra entry lets the offset just past the last byte count as a boundary, both for a body
    // that ends the code and for start == size.
    std::vector<bool> boundary(size + 1, false);
    struct Jump
    {
        size_t from;
        size_t to;
    };
    std::vector<Jump> jumps;
    size_t pos = 0;
    while (pos < size)
    {
        boundary[pos] = true;
        const size_t at = pos;
        const uint8_t op = code[pos++];
        // pos never passes size, so size - pos cannot wrap.
        auto need = [&](size_t n) { return size - pos >= n; };
        switch (op)
        {
        case op_int:
        case op_float:
            if (!need(4))
                return Fail(error, "truncated operand", at);
            pos += 4;
            break;
        case op_list:
            if (!need(4))
                return Fail(error, "truncated operand", at);
            if (VsReadI32(code.data() + pos) < 0)
                return Fail(error, "negative list count", at);
            pos += 4;
            break;
        case op_def:
        {
            if (!need(4))
                return Fail(error, "truncated operand", at);
            // A negative length turns into a huge unsigned value and fails the check below.
            const uint32_t len = static_cast<uint32_t>(VsReadI32(code.data() + pos));
            pos += 4;
            // The sum is taken in 64 bits; for example 0xFFFFFFFF plus pos exceeds size and is
            // rejected. The body itself is not skipped: the loop decodes it inline.
            const uint64_t to = static_cast<uint64_t>(pos) + len;
            if (to > size)
                return Fail(error, "function body runs past the code", at);
            jumps.push_back({at, static_cast<size_t>(to)});
            break;
        }
        case op_getargv:
            if (!need(2))
                return Fail(error, "truncated operand", at);
            if (VsReadI16(code.data() + pos) < 0)
                return Fail(error, "negative argument index", at);
            pos += 2;
            break;
        case op_exit:
            if (!need(2))
                return Fail(error, "truncated operand", at);
            pos += 2;
            break;
        case op_wstring:
        {
            if (!need(2))
                return Fail(error, "truncated operand", at);
            const int16_t n = VsReadI16(code.data() + pos);
            pos += 2;
            if (n < 0 || !need(2 * static_cast<size_t>(n)))
                return Fail(error, "bad text length", at);
            pos += 2 * static_cast<size_t>(n);
            break;
        }
        case op_getattr:
        case op_setattr:
        case op_sendmsg:
        {
            size_t next = 0;
            if (!CheckName(code, pos, next, error))
                return false;
            pos = next;
            break;
        }
        default: break; // no operands (illegal bytes are skipped one at a time)
        }
    }
    boundary[size] = true;
    // Targets are checked only after the pass, because only then are all boundaries marked.
    for (const Jump& j : jumps)
        if (!boundary[j.to])
            return Fail(error, "function body ends inside an instruction", j.from);
    if (start > size || !boundary[start])
        return Fail(error, "bad start offset", start);
    return true;
}

bool VsParseCompiledFile(const uint8_t* data, size_t size, VsCompiledFile& out, std::string* error)
{
    if (size < kVsSxHeaderSize)
    {
        if (error)
            *error = "file too short";
        return false;
    }
    // The code length is read at offset 8 and the start offset at 4; bytes 12 to 19 are never
    // read.
    if (std::memcmp(data, "VS00", 4) != 0)
    {
        if (error)
            *error = "not a compiled script";
        return false;
    }
    const uint32_t start = static_cast<uint32_t>(VsReadI32(data + 4));
    const uint32_t length = static_cast<uint32_t>(VsReadI32(data + 8));
    // Comparing against the space left after the header avoids overflow in header + length; bytes
    // past the code are ignored.
    if (length > size - kVsSxHeaderSize)
    {
        if (error)
            *error = "code length runs past the file";
        return false;
    }
    std::vector<uint8_t> code(data + kVsSxHeaderSize, data + kVsSxHeaderSize + length);
    if (!VsVerifyCode(code, start, error))
        return false;
    // out is assigned only after verification, so every failure leaves it as it was.
    out.start = start;
    out.code = std::move(code);
    return true;
}
