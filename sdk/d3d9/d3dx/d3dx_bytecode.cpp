// Byte code of the stand-in compiler: the version token, comment blocks
// that carry the constant table ("CTAB"), the entry point's inputs ("ISGN")
// and a hash of the program ("HASH"), and the end token.
//
// Constant-table layout (little-endian; offsets from the start of the table,
// which follows the block's four-character tag):
//   header   u32 header size (28), creator offset, version, constant count,
//            constant records offset, flags, target offset
//   record   u32 name offset; u16 register set, register index, register
//            count, 0; u32 type offset, default value offset (0: none)
//   type     u16 class, type, rows, columns, elements, member count;
//            u32 members offset
//   member   u32 name offset, type offset; u16 register offset, count
//   texts end in a zero byte; default values are 32-bit words.
#include <cstring>

#include "sdk/crt/byte_order.h"
#include "sdk/d3d9/d3dx/d3dx_front.h"

namespace d3d9::detail::shader
{
namespace
{

// The first character lands in the low byte, so the word's little-endian bytes spell the tag in
// order.
constexpr DWORD FourCC(char a, char b, char c, char d)
{
    return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 |
           DWORD(uint8_t(d)) << 24;
}

constexpr DWORD kTableTag = FourCC('C', 'T', 'A', 'B');
constexpr DWORD kInputTag = FourCC('I', 'S', 'G', 'N');
constexpr DWORD kHashTag = FourCC('H', 'A', 'S', 'H');
constexpr DWORD kSourceTag = FourCC('H', 'L', 'S', 'L');
constexpr DWORD kEndToken = D3DSIO_END;
constexpr DWORD kCommentOpcode = D3DSIO_COMMENT;
// The largest comment length the token's size field can hold, counted in words after the comment
// token.
constexpr size_t kMaxCommentWords = D3DSI_COMMENTSIZE_MASK >> D3DSI_COMMENTSIZE_SHIFT;
constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kRecordSize = 20;
constexpr uint32_t kTypeSize = 16;
constexpr uint32_t kMemberSize = 12;
// Both bound Reader::Type on damaged tables: nesting deeper than 8 and more than 65536 type
// records per table are refused, even when records point back at each other.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxNodes = 65536;

class Writer
{
public:
    std::vector<uint8_t> bytes;

    // Aligns to 4 first, so every record starts on a word boundary even after an unaligned String.
    // Returns the table offset of n zeroed bytes.
    uint32_t Reserve(size_t n)
    {
        Align();
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.resize(bytes.size() + n);
        return at;
    }
    void Align()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    // Texts are appended unaligned with their zero byte; the next Reserve pads after them.
    uint32_t String(std::string_view s)
    {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return at;
    }
    void U16(uint32_t at, uint32_t v) { crt::WriteLe16(&bytes[at], static_cast<uint16_t>(v)); }
    void U32(uint32_t at, uint32_t v) { crt::WriteLe32(&bytes[at], v); }

    // Writes a type record. Its member array follows it, and each member's name and nested type
    // are appended later. Fields are written through offsets rather than pointers, so the vector
    // may grow during the recursive calls. A member's register offset is stored relative to its
    // parent, e.g. 3 for a member at c8 of a structure at c5.
    uint32_t Type(const ConstantInfo& c)
    {
        const uint32_t at = Reserve(kTypeSize);
        U16(at, c.cls);
        U16(at + 2, c.type);
        U16(at + 4, c.rows);
        U16(at + 6, c.columns);
        U16(at + 8, c.elements);
        U16(at + 10, static_cast<uint32_t>(c.members.size()));
        if (c.members.empty())
            return at;
        const uint32_t members = Reserve(kMemberSize * c.members.size());
        U32(at + 12, members);
        for (size_t i = 0; i < c.members.size(); ++i)
        {
            const ConstantInfo& m = c.members[i];
            const uint32_t entry = members + static_cast<uint32_t>(i) * kMemberSize;
            U32(entry, String(m.name));
            U32(entry + 4, Type(m));
            U16(entry + 8, m.registerIndex - c.registerIndex);
            U16(entry + 10, m.registerCount);
        }
        return at;
    }
};

// U16 and U32 read without bounds checks, so every read position must be vetted with Fits first.
class Reader
{
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : b_(bytes) {}

    // Written as n <= size - at, after at <= size, so the sum at + n is never formed and cannot
    // overflow.
    bool Fits(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    uint16_t U16(uint32_t at) const { return crt::ReadLe16(&b_[at]); }
    uint32_t U32(uint32_t at) const { return crt::ReadLe32(&b_[at]); }

    // Only a zero byte inside the payload ends a text; a text running to the end of the payload is
    // refused.
    bool String(uint32_t at, std::string& out) const
    {
        if (at >= b_.size())
            return false;
        const void* nul = std::memchr(&b_[at], 0, b_.size() - at);
        if (!nul)
            return false;
        out.assign(reinterpret_cast<const char*>(&b_[at]),
                   static_cast<const uint8_t*>(nul) - &b_[at]);
        return true;
    }

    // The node count is shared by every call on this Reader, so it caps the records visited across
    // the whole table. Members take the parent's register set and add their stored offset to the
    // parent's register index.
    bool Type(uint32_t at, ConstantInfo& c, int depth)
    {
        if (depth > kMaxDepth || ++nodes_ > kMaxNodes || !Fits(at, kTypeSize))
            return false;
        const uint32_t cls = U16(at);
        const uint32_t type = U16(at + 2);
        if (cls > D3DXPC_STRUCT || type > D3DXPT_SAMPLERCUBE)
            return false;
        c.cls = static_cast<D3DXPARAMETER_CLASS>(cls);
        c.type = static_cast<D3DXPARAMETER_TYPE>(type);
        c.rows = U16(at + 4);
        c.columns = U16(at + 6);
        c.elements = U16(at + 8);
        const uint32_t count = U16(at + 10);
        if (count == 0)
            return true;
        const uint32_t members = U32(at + 12);
        // The member array is checked as a whole before any member is read, so entry + 10 stays
        // inside the payload.
        if (!Fits(members, uint64_t(count) * kMemberSize))
            return false;
        c.members.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t entry = members + i * kMemberSize;
            ConstantInfo& m = c.members[i];
            if (!String(U32(entry), m.name) || !Type(U32(entry + 4), m, depth + 1))
                return false;
            m.set = c.set;
            m.registerIndex = c.registerIndex + U16(entry + 8);
            m.registerCount = U16(entry + 10);
        }
        return true;
    }

private:
    const std::vector<uint8_t>& b_;
    size_t nodes_ = 0;
};

// One word holds the tag, and the payload is rounded up to whole words with zero padding. A
// 10-byte payload gives 1 + 3 = 4 words: the comment token, the tag, then three words. A block too
// large for the size field is refused rather than cut short.
bool AppendComment(std::vector<DWORD>& code, DWORD tag, const std::vector<uint8_t>& payload)
{
    const size_t words = 1 + (payload.size() + 3) / 4;
    if (words > kMaxCommentWords)
        return false;
    code.push_back(D3DSHADER_COMMENT(static_cast<DWORD>(words)));
    code.push_back(tag);
    const size_t at = code.size();
    code.resize(at + words - 1, 0);
    if (!payload.empty())
        std::memcpy(&code[at], payload.data(), payload.size());
    return true;
}

// The payload of the first comment block with that tag among the blocks
// that follow the version token.
bool FindBlock(const DWORD* code, size_t words, DWORD tag, std::vector<uint8_t>& payload)
{
    // Scanning stops at the first token that is not a comment, such as the end token, so only the
    // comment run right after the version is searched.
    if (!code || words < 2)
        return false;
    size_t i = 1;
    while (i < words)
    {
        const DWORD token = code[i];
        if ((token & 0xFFFFu) != kCommentOpcode)
            return false;
        const size_t length = (token >> 16) & kMaxCommentWords;
        // A length that would reach past the given word count means damaged code, and the search
        // gives up.
        if (length > words - i - 1)
            return false;
        // A zero-length comment has no room for a tag and is stepped over.
        if (length >= 1 && code[i + 1] == tag)
        {
            payload.resize((length - 1) * 4);
            if (!payload.empty())
                std::memcpy(payload.data(), &code[i + 2], payload.size());
            return true;
        }
        i += 1 + length;
    }
    return false;
}

} // namespace

// The header and every record are reserved before any text is appended, so the record offsets stay
// fixed. Texts, types and default values then follow in record order. Header words: 0 size, 4
// creator, 8 version, 12 count, 16 records, 20 flags (always 0), 24 target.
std::vector<uint8_t> SerializeConstantTable(const std::vector<ConstantInfo>& constants,
                                            DWORD version, std::string_view profile)
{
    Writer w;
    w.Reserve(kHeaderSize);
    const uint32_t records = w.Reserve(kRecordSize * constants.size());
    w.U32(0, kHeaderSize);
    w.U32(8, version);
    w.U32(12, static_cast<uint32_t>(constants.size()));
    w.U32(16, records);
    w.U32(20, 0);
    w.U32(4, w.String("stand-in shader compiler"));
    w.U32(24, w.String(profile));
    for (size_t i = 0; i < constants.size(); ++i)
    {
        const ConstantInfo& c = constants[i];
        const uint32_t r = records + static_cast<uint32_t>(i) * kRecordSize;
        w.U32(r, w.String(c.name));
        w.U16(r + 4, c.set);
        w.U16(r + 6, c.registerIndex);
        w.U16(r + 8, c.registerCount);
        w.U16(r + 10, 0);
        w.U32(r + 12, w.Type(c));
        if (!c.defaults.empty())
        {
            const uint32_t at = w.Reserve(c.defaults.size() * 4);
            for (size_t k = 0; k < c.defaults.size(); ++k)
                w.U32(at + static_cast<uint32_t>(k) * 4, c.defaults[k]);
            w.U32(r + 16, at);
        }
        else
            w.U32(r + 16, 0);
    }
    // Pads the table to whole words.
    w.Align();
    return w.bytes;
}

// Every offset is checked with Fits before it is read. On failure `out` may hold partly read
// constants and must not be used.
bool ParseConstantTable(const std::vector<uint8_t>& payload, DWORD& version,
                        std::vector<ConstantInfo>& out)
{
    Reader r(payload);
    if (!r.Fits(0, kHeaderSize))
        return false;
    const uint32_t headerSize = r.U32(0);
    const uint32_t count = r.U32(12);
    const uint32_t records = r.U32(16);
    if (headerSize < kHeaderSize || !r.Fits(0, headerSize) ||
        !r.Fits(records, uint64_t(count) * kRecordSize))
        return false;
    version = r.U32(8);
    out.clear();
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t at = records + i * kRecordSize;
        ConstantInfo& c = out[i];
        const uint32_t set = r.U16(at + 4);
        if (set > D3DXRS_SAMPLER || !r.String(r.U32(at), c.name))
            return false;
        c.set = static_cast<D3DXREGISTER_SET>(set);
        c.registerIndex = r.U16(at + 6);
        c.registerCount = r.U16(at + 8);
        if (!r.Type(r.U32(at + 12), c, 0))
            return false;
        const uint32_t defaults = r.U32(at + 16);
        if (defaults == 0)
            continue;
        // Default values count rows * columns * elements words; structures and objects cannot
        // carry them.
        const uint64_t words = uint64_t(c.rows) * c.columns * c.elements;
        if (c.cls == D3DXPC_STRUCT || c.cls == D3DXPC_OBJECT || !r.Fits(defaults, words * 4))
            return false;
        c.defaults.resize(static_cast<size_t>(words));
        for (uint64_t k = 0; k < words; ++k)
            c.defaults[k] = r.U32(defaults + static_cast<uint32_t>(k) * 4);
    }
    return true;
}

// Blocks are written in the order table, inputs, hash, source, then the end token. An empty
// profile leaves out the constant table, as the assembler's byte code has none. An empty result
// means a block did not fit.
std::vector<DWORD> WriteByteCode(const CompileResult& result, std::string_view profile)
{
    std::vector<DWORD> code{result.version};
    if (!profile.empty() &&
        !AppendComment(code, kTableTag,
                       SerializeConstantTable(result.constants, result.version, profile)))
        return {};
    std::vector<uint8_t> inputs;
    crt::AppendLe<uint32_t, crt::WriteLe32>(inputs, static_cast<uint32_t>(result.inputs.size()));
    for (const D3DXSEMANTIC& s : result.inputs)
    {
        crt::AppendLe<uint32_t, crt::WriteLe32>(inputs, s.Usage);
        crt::AppendLe<uint32_t, crt::WriteLe32>(inputs, s.UsageIndex);
    }
    std::vector<uint8_t> hash;
    crt::AppendLe<uint64_t, crt::WriteLe64>(hash, result.sourceHash);
    if (!AppendComment(code, kInputTag, inputs) || !AppendComment(code, kHashTag, hash))
        return {};
    // The text a drawing back end compiles: entry point, profile and source,
    // each a 32-bit length and its bytes.  A program too large for one
    // comment block goes without it (and draws nothing).
    if (!result.translation.empty())
    {
        std::vector<uint8_t> source;
        for (const std::string* part : {&result.entry, &result.profile, &result.translation})
        {
            crt::AppendLe<uint32_t, crt::WriteLe32>(source, static_cast<uint32_t>(part->size()));
            source.insert(source.end(), part->begin(), part->end());
        }
        // The result is ignored on purpose: a source too large for a block is simply left out.
        AppendComment(code, kSourceTag, source);
    }
    code.push_back(kEndToken);
    return code;
}

// The top half of the version token must be 0xFFFE (vertex) or 0xFFFF (pixel); anything else gives
// 0. The walk steps over whole comments so that a payload word equal to the end token is not
// mistaken for it. The end token is counted in the size; a zero token ends the code without being
// counted.
size_t CodeWords(const DWORD* code)
{
    if (!code)
        return 0;
    const DWORD kind = code[0] >> 16;
    if (kind != 0xFFFEu && kind != 0xFFFFu)
        return 0;
    size_t i = 1;
    while (true)
    {
        const DWORD token = code[i];
        if (token == kEndToken)
            return i + 1;
        if (token == 0)
            return i;
        if ((token & 0xFFFFu) == kCommentOpcode)
            i += 1 + ((token >> 16) & kMaxCommentWords);
        else
            ++i;
    }
}

bool ReadConstantBlock(const DWORD* code, size_t words, std::vector<uint8_t>& payload)
{
    return FindBlock(code, words, kTableTag, payload);
}

bool ReadInputBlock(const DWORD* code, size_t words, std::vector<D3DXSEMANTIC>& inputs)
{
    std::vector<uint8_t> payload;
    if (!FindBlock(code, words, kInputTag, payload) || payload.size() < 4)
        return false;
    const uint32_t count = crt::ReadLe32(payload.data());
    // The count is bounded by the payload size, eight bytes per entry, before anything is read or
    // resized.
    if (count > (payload.size() - 4) / 8)
        return false;
    inputs.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        inputs[i].Usage = crt::ReadLe32(&payload[4 + i * 8]);
        inputs[i].UsageIndex = crt::ReadLe32(&payload[8 + i * 8]);
    }
    return true;
}

} // namespace d3d9::detail::shader
