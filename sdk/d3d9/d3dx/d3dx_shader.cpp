// The D3DX shader calls over the stand-in front end: buffers, compiling,
// assembling, constant tables and the byte-code queries.
#include <atomic>
#include <cctype>
#include <cstring>

#include "sdk/d3d9/d3dx/d3dx9shader.h"
#include "sdk/d3d9/d3dx/d3dx_front.h"

namespace d3d9
{
namespace
{

using namespace detail::shader;

// Implements the D3DX shader calls. Source text is preprocessed into tokens and compiled; assembly
// is instead only scanned for its version statement and dcl_ inputs. WriteByteCode then produces
// the DWORD token stream, which is returned in a Buffer. A ConstantTable is always built by
// reading the constant block back out of finished byte code, so tables from a compile and from
// D3DXGetShaderConstantTable take the same path. The entry points null every output first, and
// compile or assemble errors return E_FAIL with the diagnostics text in an error buffer. g_live
// counts the Counted objects alive, which test::LiveD3DXObjects reports.
std::atomic<int> g_live{0};

// Shared reference counting: an object starts with one reference held by its creator, and the
// Release that brings the count to zero deletes it. Both the counter and g_live are atomic.
template <class Interface>
class Counted : public Interface
{
public:
    Counted() { ++g_live; }
    ~Counted() override { --g_live; }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The remaining count is taken from the decrement itself, because refs_ must not be read
        // after delete this.
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

class Buffer final : public Counted<ID3DXBuffer>
{
public:
    // The bytes start zero-filled. An empty buffer reports a null pointer rather than an empty
    // vector's data.
    explicit Buffer(size_t size) : bytes_(size, 0) {}
    void* GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

// Keeps the raw constant block as its buffer contents and flattens the tree of ConstantInfo into
// nodes_. The address of each Node is handed out as its D3DXHANDLE, and nodes_ is not changed
// after construction, so handles stay valid for the table's life.
class ConstantTable final : public Counted<ID3DXConstantTable>
{
public:
    ConstantTable(std::vector<uint8_t> payload, DWORD version, std::vector<ConstantInfo> constants)
        : payload_(std::move(payload)), version_(version), top_(std::move(constants))
    {
        // nodes_ is reserved to the exact count of constants and nested members, so it is
        // allocated once.
        size_t total = 0;
        CountNodes(top_, total);
        nodes_.reserve(total);
        for (const ConstantInfo& c : top_)
            nodes_.push_back({&c, 0, 0});
        // Members follow their parents, each structure's members together.
        for (size_t i = 0; i < nodes_.size(); ++i)
        {
            // The layout is breadth-first: top-level constants occupy the first top_.size() slots,
            // and each node's members form one contiguous run starting at firstChild. For example,
            // top constants A and B, with A holding x and y, give A, B, A.x, A.y. A.firstChild is
            // then 2 with 2 children, and B.firstChild is 4 with 0.
            nodes_[i].firstChild = nodes_.size();
            nodes_[i].children = nodes_[i].info->members.size();
            for (const ConstantInfo& m : nodes_[i].info->members)
                nodes_.push_back({&m, 0, 0});
        }
    }

    void* GetBufferPointer() override { return payload_.empty() ? nullptr : payload_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(payload_.size()); }

    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        desc->Creator = creator_;
        desc->Version = version_;
        desc->Constants = static_cast<UINT>(top_.size());
        return D3D_OK;
    }

    HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) override
    {
        // constant may be a handle or a name string; see Resolve.
        const Node* node = Resolve(constant);
        if (!node || !count)
            return D3DERR_INVALIDCALL;
        // count must be non-null. desc is filled only when *count says there is room for at least
        // one, and on success *count comes back as 1.
        if (desc && *count >= 1)
            Describe(*node->info, *desc);
        *count = 1;
        return D3D_OK;
    }

    UINT GetSamplerIndex(D3DXHANDLE constant) override
    {
        const Node* node = Resolve(constant);
        if (!node || node->info->set != D3DXRS_SAMPLER)
            return static_cast<UINT>(-1);
        return node->info->registerIndex;
    }

    D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) override
    {
        size_t first = 0;
        size_t count = top_.size();
        if (parent)
        {
            const Node* p = Resolve(parent);
            if (!p)
                return nullptr;
            first = p->firstChild;
            count = p->children;
        }
        // A null parent indexes the top-level constants; otherwise index counts within the
        // parent's members. An index past the end gives nullptr.
        if (index >= count)
            return nullptr;
        return Handle(nodes_[first + index]);
    }

    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) override
    {
        if (!name)
            return nullptr;
        const Node* node = Find(parent, name);
        return node ? Handle(*node) : nullptr;
    }

private:
    struct Node
    {
        // Points into top_ or into a members vector nested in it, so those vectors must stay
        // unchanged while the table lives.
        const ConstantInfo* info;
        size_t firstChild;
        size_t children;
    };

    static void CountNodes(const std::vector<ConstantInfo>& list, size_t& total)
    {
        for (const ConstantInfo& c : list)
        {
            ++total;
            CountNodes(c.members, total);
        }
    }

    static D3DXHANDLE Handle(const Node& node) { return reinterpret_cast<D3DXHANDLE>(&node); }

    // One of our handles, else the handle read as a name.
    const Node* Resolve(D3DXHANDLE handle) const
    {
        if (!handle)
            return nullptr;
        const auto p = reinterpret_cast<uintptr_t>(handle);
        const auto begin = reinterpret_cast<uintptr_t>(nodes_.data());
        const uintptr_t end = begin + nodes_.size() * sizeof(Node);
        // A handle is taken as a node only when it points inside nodes_ exactly at the start of a
        // Node. Any other non-null value is read as a C string naming a constant from the top of
        // the table, for example "light.color".
        if (p >= begin && p < end && (p - begin) % sizeof(Node) == 0)
            return &nodes_[(p - begin) / sizeof(Node)];
        return Find(nullptr, handle);
    }

    // "name" or "name.member..." below the parent (the table for null).
    const Node* Find(D3DXHANDLE parent, const char* name) const
    {
        size_t first = 0;
        size_t count = top_.size();
        if (parent)
        {
            const Node* p = Resolve(parent);
            if (!p)
                return nullptr;
            first = p->firstChild;
            count = p->children;
        }
        const char* dot = std::strchr(name, '.');
        // Only the part before the first dot is matched. With a dot, the rest is looked up among
        // the matched node's members. For "light.color" the length is 5, the top-level "light" is
        // found, and Find recurses with its handle and "color". The first node with a matching
        // name wins.
        const size_t length = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
        for (size_t i = first; i < first + count; ++i)
        {
            const std::string& n = nodes_[i].info->name;
            if (n.size() == length && std::memcmp(n.data(), name, length) == 0)
                return dot ? Find(Handle(nodes_[i]), dot + 1) : &nodes_[i];
        }
        return nullptr;
    }

    static UINT Bytes(const ConstantInfo& c)
    {
        // Objects count 4 bytes per element, structures the sum of their members times elements,
        // and other classes 4 bytes per component. A float4x4[2] gives 4*4*4*2 = 128.
        if (c.cls == D3DXPC_OBJECT)
            return 4 * c.elements;
        if (c.cls == D3DXPC_STRUCT)
        {
            UINT sum = 0;
            for (const ConstantInfo& m : c.members)
                sum += Bytes(m);
            return sum * c.elements;
        }
        return 4 * c.rows * c.columns * c.elements;
    }

    static void Describe(const ConstantInfo& c, D3DXCONSTANT_DESC& d)
    {
        d.Name = c.name.c_str();
        d.RegisterSet = c.set;
        d.RegisterIndex = c.registerIndex;
        d.RegisterCount = c.registerCount;
        d.Class = c.cls;
        d.Type = c.type;
        d.Rows = c.rows;
        d.Columns = c.columns;
        d.Elements = c.elements;
        d.StructMembers = static_cast<UINT>(c.members.size());
        d.Bytes = Bytes(c);
        // Name and DefaultValue point into this table's ConstantInfo, so they stay usable only
        // while the table is alive.
        d.DefaultValue = c.defaults.empty() ? nullptr : c.defaults.data();
    }

    static constexpr const char* creator_ = "stand-in shader compiler";
    std::vector<uint8_t> payload_;
    DWORD version_;
    std::vector<ConstantInfo> top_;
    std::vector<Node> nodes_;
};

ID3DXBuffer* MakeBuffer(const void* data, size_t size)
{
    // The new Buffer comes with one reference for the caller. data is read only when size is
    // nonzero.
    auto* b = new Buffer(size);
    if (size)
        std::memcpy(b->GetBufferPointer(), data, size);
    return b;
}

HRESULT Fail(const Diagnostics& diag, ID3DXBuffer** errorMsgs)
{
    if (errorMsgs)
        *errorMsgs = MakeBuffer(diag.text.c_str(), diag.text.size() + 1);
    return win32::E_FAIL;
}

ID3DXConstantTable* TableFromCode(const DWORD* code, size_t words)
{
    std::vector<uint8_t> payload;
    std::vector<ConstantInfo> constants;
    DWORD version = 0;
    // Byte code with no readable constant block, or a block that fails to parse, gives nullptr.
    if (!ReadConstantBlock(code, words, payload) ||
        !ParseConstantTable(payload, version, constants))
        return nullptr;
    return new ConstantTable(std::move(payload), version, std::move(constants));
}

struct Request
{
    // Passed through to Preprocess together with include and directory.
    const D3DXMACRO* defines;
    ID3DXInclude* include;
    std::string directory;
    // Becomes diag.files[0], the file name shown in diagnostics.
    std::string fileName;
    DWORD flags;
};

HRESULT CompileText(std::string_view source, const Request& request, const char* functionName,
                    const char* profile, ID3DXBuffer** shader, ID3DXBuffer** errorMsgs,
                    ID3DXConstantTable** constantTable)
{
    Diagnostics diag;
    diag.files[0] = request.fileName;
    SourceSet storage;
    // The token list of a program is large; each thread keeps its block
    // for the next compile rather than asking the system again.
    thread_local std::vector<Token> tokens;
    // Cleared so that tokens from this thread's previous compile do not carry over.
    tokens.clear();
    CompileResult result;
    if (!Preprocess(source, request.defines, request.include, request.directory, storage, tokens,
                    diag) ||
        !Compile(tokens, functionName, profile, request.flags, result, diag))
        return Fail(diag, errorMsgs);
    const std::vector<DWORD> code = WriteByteCode(result, profile);
    // WriteByteCode signals failure with an empty vector, which is reported here as an oversized
    // constant table.
    if (code.empty())
    {
        diag.Error(0, 1, "the constant table is too large");
        return Fail(diag, errorMsgs);
    }
    if (constantTable)
    {
        *constantTable = TableFromCode(code.data(), code.size());
        if (!*constantTable)
        {
            diag.Error(0, 1, "the constant table could not be read back");
            return Fail(diag, errorMsgs);
        }
    }
    *shader = MakeBuffer(code.data(), code.size() * sizeof(DWORD));
    return D3D_OK;
}

// "vs_2_0", "vs.2.0", "ps_1_4", "vs_2_x", "ps_2_sw"...: the version token, or 0.
DWORD AsmVersion(std::string_view text)
{
    // Text shorter than six characters, or any prefix other than vs or ps followed by '_' or '.',
    // gives 0.
    if (text.size() < 6 || (text.substr(0, 3) != "vs_" && text.substr(0, 3) != "vs." &&
                            text.substr(0, 3) != "ps_" && text.substr(0, 3) != "ps."))
        return 0;
    // The separator found after vs or ps is replaced everywhere, so "vs.2.0" becomes "vs_2_0". The
    // _x names map to the _a profiles, and ProfileVersion then turns the name into a version
    // token.
    const char sep = text[2];
    std::string name(text);
    for (char& c : name)
        if (c == sep)
            c = '_';
    name[2] = '_';
    if (name == "vs_2_x")
        name = "vs_2_a";
    if (name == "ps_2_x")
        name = "ps_2_a";
    return ProfileVersion(name);
}

HRESULT AssembleText(std::string_view text, const Request& request, ID3DXBuffer** shader,
                     ID3DXBuffer** errorMsgs)
{
    // ';' starts a comment to the end of the line in shader assembly.
    std::string source(text);
    // Comment text is overwritten with spaces rather than removed, so offsets and line numbers in
    // diagnostics still match the caller's text.
    for (size_t i = 0; i < source.size(); ++i)
        if (source[i] == ';')
            for (; i < source.size() && source[i] != '\n'; ++i)
                source[i] = ' ';
    Diagnostics diag;
    diag.files[0] = request.fileName;
    SourceSet storage;
    std::vector<Token> tokens;
    if (!Preprocess(source, request.defines, request.include, request.directory, storage, tokens,
                    diag))
        return Fail(diag, errorMsgs);
    if (tokens.size() < 2)
    {
        diag.Error(tokens.back(), "the shader names no version");
        return Fail(diag, errorMsgs);
    }
    // The version is the first statement: "vs_2_0" is one token, "vs.2.0"
    // lexes as "vs" followed by the number ".2.0".
    std::string first(tokens[0].text);
    size_t used = 1;
    // The two tokens are joined only when the number starts with '.' and is on the same line, so
    // "vs" and ".2.0" become "vs.2.0". A single "vs_2_0" token is used as it is.
    if (tokens[0].kind == TokKind::Ident && tokens.size() > 2 &&
        tokens[1].kind == TokKind::Number && !tokens[1].text.empty() && tokens[1].text[0] == '.' &&
        tokens[1].line == tokens[0].line)
    {
        first += tokens[1].text;
        used = 2;
    }
    CompileResult result;
    result.version = AsmVersion(first);
    if (result.version == 0)
    {
        diag.Error(tokens[0], "unknown shader version '" + first + "'");
        return Fail(diag, errorMsgs);
    }
    // Input declarations: "dcl_texcoord1 v2", "dcl_position0 v0".
    for (size_t i = used; i + 1 < tokens.size(); ++i)
    {
        // Every remaining token is scanned. A dcl_ token counts only when the next token starts
        // with 'v' or 't', so a declaration of an 's' register such as "dcl_2d s0" is passed over.
        const std::string_view t = tokens[i].text;
        if (t.substr(0, 4) != "dcl_" || tokens[i + 1].text.empty() ||
            (tokens[i + 1].text[0] != 'v' && tokens[i + 1].text[0] != 't'))
            continue;
        std::string_view usage = t.substr(4);
        // Trailing digits form the usage index. In "texcoord12", digits stops at 8, leaving usage
        // "texcoord" and index "12".
        size_t digits = usage.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(usage[digits - 1])))
            --digits;
        static constexpr std::pair<std::string_view, UINT> kUsages[] = {
            {"position", 0},   {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},
            {"psize", 4},      {"texcoord", 5},    {"tangent", 6},      {"binormal", 7},
            {"tessfactor", 8}, {"positiont", 9},   {"color", 10},       {"fog", 11},
            {"depth", 12},     {"sample", 13}};
        const std::string_view index = usage.substr(digits);
        // The index must be one digit or a two-digit value from 10 to 15, so "16" and "123" are
        // errors.
        if (index.size() > 2 || (index.size() == 2 && (index[0] != '1' || index[1] > '5')))
        {
            diag.Error(tokens[i], "usage index out of range in '" + std::string(t) + "'");
            return Fail(diag, errorMsgs);
        }
        const UINT number = index.empty() ? 0 : UINT(std::atoi(std::string(index).c_str()));
        // Names compare in full, so "positiont" is not taken for "position". A name missing from
        // kUsages adds no input and raises no error.
        for (const auto& [name, value] : kUsages)
            if (usage.substr(0, digits) == name)
            {
                result.inputs.push_back({value, number});
                break;
            }
    }
    // The hash covers every token together with the version. WriteByteCode receives an empty
    // profile name for assembled code.
    result.sourceHash = HashTokens(tokens, result.version);
    const std::vector<DWORD> code = WriteByteCode(result, "");
    *shader = MakeBuffer(code.data(), code.size() * sizeof(DWORD));
    return D3D_OK;
}

std::string DirectoryOf(const std::string& file)
{
    // Returns the path up to the last '/' or '\\', so "fx/water.fx" gives "fx". A bare file name
    // gives ".".
    const size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

void ClearOutputs(ID3DXBuffer** shader, ID3DXBuffer** errorMsgs,
                  ID3DXConstantTable** constantTable = nullptr)
{
    // Each entry point below calls this before checking its arguments, so every output pointer the
    // caller supplied is null after any failure.
    if (shader)
        *shader = nullptr;
    if (errorMsgs)
        *errorMsgs = nullptr;
    if (constantTable)
        *constantTable = nullptr;
}

} // namespace

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    DWORD error = 0;
    // When win32::detail::ConsumeFailure reports a pending failure under this call's name, its
    // recorded code is returned, or E_OUTOFMEMORY if that code is 0.
    if (win32::detail::ConsumeFailure("D3DXCreateBuffer", &error))
        return error ? static_cast<HRESULT>(error) : win32::E_OUTOFMEMORY;
    *buffer = new Buffer(numBytes);
    return D3D_OK;
}

HRESULT D3DXCompileShader(const char* srcData, UINT srcDataLen, const D3DXMACRO* defines,
                          ID3DXInclude* include, const char* functionName, const char* profile,
                          DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errorMsgs,
                          ID3DXConstantTable** constantTable)
{
    ClearOutputs(shader, errorMsgs, constantTable);
    if (!srcData || !functionName || !profile || !shader)
        return D3DERR_INVALIDCALL;
    // Source from memory gets an empty directory and is named "memory" in diagnostics.
    const Request request{defines, include, "", "memory", flags};
    return CompileText(std::string_view(srcData, srcDataLen), request, functionName, profile,
                       shader, errorMsgs, constantTable);
}

HRESULT D3DXCompileShaderFromFileA(const char* srcFile, const D3DXMACRO* defines,
                                   ID3DXInclude* include, const char* functionName,
                                   const char* profile, DWORD flags, ID3DXBuffer** shader,
                                   ID3DXBuffer** errorMsgs, ID3DXConstantTable** constantTable)
{
    ClearOutputs(shader, errorMsgs, constantTable);
    if (!srcFile || !functionName || !profile || !shader)
        return D3DERR_INVALIDCALL;
    std::string text;
    // An unreadable file is reported as invalid data, and no error buffer is made.
    if (!ReadWholeFile(srcFile, text))
        return D3DXERR_INVALIDDATA;
    const Request request{defines, include, DirectoryOf(srcFile), srcFile, flags};
    return CompileText(text, request, functionName, profile, shader, errorMsgs, constantTable);
}

HRESULT D3DXAssembleShader(const char* srcData, UINT srcDataLen, const D3DXMACRO* defines,
                           ID3DXInclude* include, DWORD flags, ID3DXBuffer** shader,
                           ID3DXBuffer** errorMsgs)
{
    ClearOutputs(shader, errorMsgs);
    if (!srcData || !shader)
        return D3DERR_INVALIDCALL;
    const Request request{defines, include, "", "memory", flags};
    return AssembleText(std::string_view(srcData, srcDataLen), request, shader, errorMsgs);
}

HRESULT D3DXAssembleShaderFromFileA(const char* srcFile, const D3DXMACRO* defines,
                                    ID3DXInclude* include, DWORD flags, ID3DXBuffer** shader,
                                    ID3DXBuffer** errorMsgs)
{
    ClearOutputs(shader, errorMsgs);
    if (!srcFile || !shader)
        return D3DERR_INVALIDCALL;
    std::string text;
    if (!ReadWholeFile(srcFile, text))
        return D3DXERR_INVALIDDATA;
    const Request request{defines, include, DirectoryOf(srcFile), srcFile, flags};
    return AssembleText(text, request, shader, errorMsgs);
}

HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** constantTable)
{
    if (!constantTable)
        return D3DERR_INVALIDCALL;
    *constantTable = nullptr;
    if (!function)
        return D3DERR_INVALIDCALL;
    *constantTable = TableFromCode(function, CodeWords(function));
    return *constantTable ? D3D_OK : D3DXERR_INVALIDDATA;
}

DWORD D3DXGetShaderVersion(const DWORD* function)
{
    // The first DWORD of shader byte code is its version token.
    return function ? function[0] : 0;
}

UINT D3DXGetShaderSize(const DWORD* function)
{
    // CodeWords counts DWORDs, and the result is in bytes.
    return static_cast<UINT>(CodeWords(function) * sizeof(DWORD));
}

HRESULT D3DXGetShaderInputSemantics(const DWORD* function, D3DXSEMANTIC* semantics, UINT* count)
{
    if (!function || !count)
        return D3DERR_INVALIDCALL;
    std::vector<D3DXSEMANTIC> inputs;
    if (!ReadInputBlock(function, CodeWords(function), inputs))
        return D3DXERR_INVALIDDATA;
    *count = static_cast<UINT>(inputs.size());
    if (semantics)
        for (size_t i = 0; i < inputs.size(); ++i)
            semantics[i] = inputs[i];
    return D3D_OK;
}

namespace test
{
int LiveD3DXObjects()
{
    // Objects created and not yet destroyed, so a test can check that every buffer and table was
    // released.
    return g_live.load();
}
} // namespace test

} // namespace d3d9
