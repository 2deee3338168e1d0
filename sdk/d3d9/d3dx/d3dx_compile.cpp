// The shader compiler's scan of the top level, its checks of function
// bodies, the live constants and their registers.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "sdk/d3d9/d3dx/d3dx_front.h"

namespace d3d9::detail::shader
{
namespace
{

// The order matters: Numeric covers Bool to Double and IsSampler covers Sampler to SamplerCube.
// Describe maps each sampler kind to a D3DXPT value by its distance from Sampler.
enum class Base : uint8_t
{
    Void,
    Bool,
    Int,
    Uint,
    Half,
    Float,
    Double,
    Sampler,
    Sampler1D,
    Sampler2D,
    Sampler3D,
    SamplerCube,
    Texture,
    String,
    Struct,
};

// A scalar is 1x1, a vector of N is 1 row and N columns, and a matrix is rows x cols. structIndex
// indexes structs_ when base is Struct.
struct Type
{
    Base base = Base::Void;
    uint8_t rows = 1;
    uint8_t cols = 1;
    bool vector = false;
    bool matrix = false;
    int structIndex = -1;

    // Bool counts as numeric, so bool constants get components and default values too.
    bool Numeric() const { return base >= Base::Bool && base <= Base::Double; }
    bool IsSampler() const { return base >= Base::Sampler && base <= Base::SamplerCube; }
    // Scalar components, 0 when not a numeric type.
    int Components() const { return Numeric() ? rows * cols : 0; }
};

// Majority of a matrix as declared: 0 default, 1 row_major, 2 column_major.
struct Member
{
    std::string_view name;
    Type type;
    uint32_t elements = 1;
    // Tells "a[1]" from a plain "a": both have elements 1.
    bool array = false;
    int major = 0;
    std::string_view semantic;
};

struct Struct
{
    std::string_view name;
    std::vector<Member> members;
};

struct Global
{
    // The name token, and the name token's position in the token list. The position orders
    // lookups, so that a body only sees globals declared before the use.
    Token at;
    size_t index = 0;
    Type type;
    uint32_t elements = 1;
    bool array = false;
    bool isStatic = false;
    bool isConst = false;
    int major = 0;
    // 0 without register(); otherwise the lowercase register letter ('c', 'i', 'b' or 's').
    char registerSet = 0;
    uint32_t registerIndex = 0;
    // The token range of the initialiser; equal (both 0) when there is none.
    size_t initBegin = 0;
    size_t initEnd = 0;
    // Identifiers of the initialiser, except member or swizzle names after '.'; LiveConstants
    // follows them from static globals.
    std::vector<std::string_view> initRefs;
    // Tokens of the whole declaration's start, and of this declarator's
    // bindings (": register(...)", semantics), for the translation text.
    size_t declBegin = 0;
    size_t bindBegin = 0;
    size_t bindEnd = 0;
};

enum class Dir : uint8_t
{
    In,
    Out,
    InOut,
};

struct Param
{
    Token at;
    Type type;
    uint32_t elements = 1;
    bool array = false;
    Dir dir = Dir::In;
    bool uniform = false;
    int major = 0;
    std::string_view semantic;
};

struct Function
{
    // A prototype has hasBody false and no body range. A definition's body runs from its '{' to
    // the matching '}'.
    Token at;
    size_t index = 0;
    Type ret;
    std::vector<Param> params;
    bool hasBody = false;
    size_t bodyBegin = 0;
    size_t bodyEnd = 0;
    // Indices of the functions (with bodies) this one calls.
    std::vector<size_t> calls;
    // Every global named in the body, repeats included, as CheckBody meets them.
    std::vector<std::string_view> globals;
};

// CheckBody steps over these, and Declarators refuses them as names.
const std::unordered_set<std::string_view>& Keywords()
{
    static const std::unordered_set<std::string_view> set = {
        "return",   "if",      "else",    "for",       "while",        "do",     "break",
        "continue", "discard", "true",    "false",     "const",        "static", "uniform",
        "in",       "out",     "inout",   "row_major", "column_major", "inline", "switch",
        "case",     "default", "extern",  "volatile",  "precise",      "unroll", "loop",
        "branch",   "flatten", "fastopt", "NULL"};
    return set;
}

// A call to one of these names needs no declaration and adds no edge to the call graph.
const std::unordered_set<std::string_view>& Intrinsics()
{
    static const std::unordered_set<std::string_view> set = {"abs",
                                                             "acos",
                                                             "all",
                                                             "any",
                                                             "asfloat",
                                                             "asin",
                                                             "asint",
                                                             "asuint",
                                                             "atan",
                                                             "atan2",
                                                             "ceil",
                                                             "clamp",
                                                             "clip",
                                                             "cos",
                                                             "cosh",
                                                             "cross",
                                                             "D3DCOLORtoUBYTE4",
                                                             "ddx",
                                                             "ddy",
                                                             "degrees",
                                                             "determinant",
                                                             "distance",
                                                             "dot",
                                                             "exp",
                                                             "exp2",
                                                             "faceforward",
                                                             "floor",
                                                             "fmod",
                                                             "frac",
                                                             "frexp",
                                                             "fwidth",
                                                             "isfinite",
                                                             "isinf",
                                                             "isnan",
                                                             "ldexp",
                                                             "length",
                                                             "lerp",
                                                             "lit",
                                                             "log",
                                                             "log10",
                                                             "log2",
                                                             "max",
                                                             "min",
                                                             "modf",
                                                             "mul",
                                                             "noise",
                                                             "normalize",
                                                             "pow",
                                                             "radians",
                                                             "reflect",
                                                             "refract",
                                                             "round",
                                                             "rsqrt",
                                                             "saturate",
                                                             "sign",
                                                             "sin",
                                                             "sincos",
                                                             "sinh",
                                                             "smoothstep",
                                                             "sqrt",
                                                             "step",
                                                             "tan",
                                                             "tanh",
                                                             "tex1D",
                                                             "tex1Dbias",
                                                             "tex1Dgrad",
                                                             "tex1Dlod",
                                                             "tex1Dproj",
                                                             "tex2D",
                                                             "tex2Dbias",
                                                             "tex2Dgrad",
                                                             "tex2Dlod",
                                                             "tex2Dproj",
                                                             "tex3D",
                                                             "tex3Dbias",
                                                             "tex3Dgrad",
                                                             "tex3Dlod",
                                                             "tex3Dproj",
                                                             "texCUBE",
                                                             "texCUBEbias",
                                                             "texCUBEgrad",
                                                             "texCUBElod",
                                                             "texCUBEproj",
                                                             "transpose",
                                                             "trunc"};
    return set;
}

// Consumed ahead of a type. Only static, const, uniform, the directions and the majority words
// change what is recorded.
const std::unordered_set<std::string_view>& DeclModifiers()
{
    static const std::unordered_set<std::string_view> set = {
        "static",        "const",    "uniform",   "extern",
        "shared",        "volatile", "row_major", "column_major",
        "inline",        "precise",  "in",        "out",
        "inout",         "linear",   "centroid",  "nointerpolation",
        "noperspective", "sample"};
    return set;
}

// "dword" is another name for uint.
bool ScalarBase(std::string_view name, Base& base)
{
    static constexpr std::pair<std::string_view, Base> kScalars[] = {
        {"bool", Base::Bool},    {"int", Base::Int},   {"uint", Base::Uint},
        {"dword", Base::Uint},   {"half", Base::Half}, {"float", Base::Float},
        {"double", Base::Double}};
    for (const auto& [text, b] : kScalars)
        if (name == text)
        {
            base = b;
            return true;
        }
    return false;
}

// A built-in type name ("float", "float3", "half4x3", "sampler2D", ...).
bool BuiltinType(std::string_view name, Type& t)
{
    t = Type{};
    static constexpr std::pair<std::string_view, Base> kObjects[] = {
        {"sampler", Base::Sampler},         {"sampler1D", Base::Sampler1D},
        {"sampler2D", Base::Sampler2D},     {"sampler3D", Base::Sampler3D},
        {"samplerCUBE", Base::SamplerCube}, {"texture", Base::Texture},
        {"texture1D", Base::Texture},       {"texture2D", Base::Texture},
        {"texture3D", Base::Texture},       {"textureCUBE", Base::Texture},
        {"string", Base::String},           {"void", Base::Void}};
    for (const auto& [text, b] : kObjects)
        if (name == text)
        {
            t.base = b;
            return true;
        }
    if (name == "vector")
    {
        t.base = Base::Float;
        t.cols = 4;
        t.vector = true;
        return true;
    }
    if (name == "matrix")
    {
        t.base = Base::Float;
        t.rows = t.cols = 4;
        t.matrix = true;
        return true;
    }
    size_t digits = name.size();
    while (digits > 0 &&
           (std::isdigit(static_cast<unsigned char>(name[digits - 1])) || name[digits - 1] == 'x'))
        --digits;
    if (!ScalarBase(name.substr(0, digits), t.base))
        return false;
    const std::string_view dims = name.substr(digits);
    if (dims.empty())
        return true;
    auto dim = [](char c) { return c >= '1' && c <= '4'; };
    if (dims.size() == 1 && dim(dims[0]))
    {
        t.cols = static_cast<uint8_t>(dims[0] - '0');
        t.vector = true;
        return true;
    }
    if (dims.size() == 3 && dim(dims[0]) && dims[1] == 'x' && dim(dims[2]))
    {
        t.rows = static_cast<uint8_t>(dims[0] - '0');
        t.cols = static_cast<uint8_t>(dims[2] - '0');
        t.matrix = true;
        return true;
    }
    return false;
}

// The usage number of an input semantic's name; -1 when it is none.
int SemanticUsage(std::string_view name)
{
    static constexpr std::pair<std::string_view, int> kUsages[] = {
        {"POSITION", 0},   {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2}, {"NORMAL", 3},
        {"PSIZE", 4},      {"TEXCOORD", 5},    {"TANGENT", 6},      {"BINORMAL", 7},
        {"TESSFACTOR", 8}, {"POSITIONT", 9},   {"COLOR", 10},       {"FOG", 11},
        {"DEPTH", 12},     {"SAMPLE", 13}};
    for (const auto& [text, usage] : kUsages)
        if (name.size() == text.size() &&
            std::equal(name.begin(), name.end(), text.begin(),
                       [](char a, char b)
                       { return std::toupper(static_cast<unsigned char>(a)) == b; }))
            return usage;
    return -1;
}

struct Limits
{
    uint32_t floats;
    uint32_t ints;
    uint32_t bools;
    uint32_t samplers;
};

// Bits 16 and up tell pixel (0xFFFF) from vertex; bits 8 to 15 give the major version and the low
// byte the minor, 0xFF for software profiles. ps_2_0, ps_2_a and ps_2_b share one token, so all
// three get 32 float registers, while ps_2_sw and ps_3_0 get 224. Vertex 1.x has no integer, bool
// or sampler registers, and only version 3 has samplers.
Limits ProfileLimits(DWORD version)
{
    const bool pixel = (version >> 16) == 0xFFFF;
    const DWORD major = (version >> 8) & 0xFF;
    if (pixel)
    {
        if (major < 2)
            return {8, 0, 0, 6};
        if (major == 2 && (version & 0xFF) != 0xFF)
            return {32, 16, 16, 16};
        return {224, 16, 16, 16};
    }
    if (major < 2)
        return {96, 0, 0, 0};
    if (major == 2)
        return {256, 16, 16, 0};
    return {256, 16, 16, 4};
}

// Holds the tokens by reference, and its tables fill as Run parses, so one object serves one Run.
// The parse of the top level must come first: body checks, overload choice and liveness all look
// up the structures, globals and functions it records.
class Compiler
{
public:
    Compiler(const std::vector<Token>& tokens, DWORD flags, Diagnostics& diag)
        : t_(tokens), flags_(flags), diag_(diag)
    {
    }

    // Every body is checked, not only those the entry reaches, so an error anywhere fails the
    // compile. The entry is the first definition with that name. A missing entry is reported at
    // the last token.
    bool Run(std::string_view entry, DWORD version, CompileResult& result)
    {
        if (!ParseTopLevel())
            return false;
        for (Function& f : functions_)
            if (f.hasBody && !CheckBody(f))
                return false;
        const Function* main = nullptr;
        for (const Function& f : functions_)
            if (f.hasBody && f.at.text == entry)
            {
                main = &f;
                break;
            }
        if (!main)
        {
            diag_.Error(t_.back(), "entry point '" + std::string(entry) + "' not found");
            return false;
        }
        if (!Inputs(*main, result.inputs))
            return false;
        std::vector<Candidate> live = LiveConstants(*main);
        if (!Allocate(live, version, result.constants))
            return false;
        result.translation = Translation(live, result.constants);
        return true;
    }

private:
    // ----- tokens
    const Token& Peek(size_t ahead = 0) const
    {
        // Reading past the end clamps to the last token, and the loops below stop on a token of
        // kind End, so the list must end with one.
        const size_t i = std::min(pos_ + ahead, t_.size() - 1);
        return t_[i];
    }
    bool Is(std::string_view text, size_t ahead = 0) const
    {
        const Token& t = Peek(ahead);
        // String and End tokens never match, so a string literal holding "(" is not taken for
        // punctuation.
        return t.kind != TokKind::End && t.kind != TokKind::String && t.text == text;
    }
    bool Accept(std::string_view text)
    {
        if (!Is(text))
            return false;
        ++pos_;
        return true;
    }
    bool Expect(std::string_view text)
    {
        if (Accept(text))
            return true;
        return Unexpected("expected '" + std::string(text) + "'");
    }
    bool Unexpected(std::string_view what)
    {
        const Token& t = Peek();
        if (t.kind == TokKind::End)
            diag_.Error(t, std::string(what) + " before the end of the file");
        else
            diag_.Error(t, std::string(what) + ", found '" + std::string(t.text) + "'");
        // Always false, so callers can write `return Unexpected(...)`.
        return false;
    }

    // ----- types
    bool LookupType(std::string_view name, Type& type) const
    {
        // Built-in names are tried first and cannot be shadowed; typedefs come before structures.
        if (BuiltinType(name, type))
            return true;
        auto alias = typedefs_.find(name);
        if (alias != typedefs_.end())
        {
            type = alias->second;
            return true;
        }
        for (size_t i = 0; i < structs_.size(); ++i)
            if (structs_[i].name == name)
            {
                type = Type{};
                type.base = Base::Struct;
                type.structIndex = static_cast<int>(i);
                return true;
            }
        return false;
    }

    bool IsTypeName(std::string_view name) const
    {
        Type ignored;
        return LookupType(name, ignored);
    }

    // A type at the cursor, with the vector<T, N> and matrix<T, R, C> forms.
    bool ParseType(Type& type)
    {
        const Token& name = Peek();
        if (name.kind != TokKind::Ident)
            return Unexpected("expected a type");
        if ((name.text == "vector" || name.text == "matrix") && Is("<", 1))
        {
            const bool matrix = name.text == "matrix";
            pos_ += 2;
            if (Peek().kind != TokKind::Ident || !ScalarBase(Peek().text, type.base))
                return Unexpected("expected a scalar type");
            ++pos_;
            uint32_t rows = 1;
            uint32_t cols = 1;
            if (!Expect(",") || !Dimension(matrix ? rows : cols))
                return false;
            if (matrix && (!Expect(",") || !Dimension(cols)))
                return false;
            if (!Expect(">"))
                return false;
            type.rows = static_cast<uint8_t>(rows);
            type.cols = static_cast<uint8_t>(cols);
            type.vector = !matrix;
            type.matrix = matrix;
            return true;
        }
        if (!LookupType(name.text, type))
        {
            diag_.Error(name, "unknown type '" + std::string(name.text) + "'");
            return false;
        }
        ++pos_;
        return true;
    }

    // Only a single digit from 1 to 4 is a dimension, so "04" is refused.
    bool Dimension(uint32_t& out)
    {
        const Token& n = Peek();
        if (n.kind != TokKind::Number || n.text.size() != 1 || n.text[0] < '1' || n.text[0] > '4')
            return Unexpected("expected a dimension from 1 to 4");
        out = static_cast<uint32_t>(n.text[0] - '0');
        ++pos_;
        return true;
    }

    // "[N]" after a name; N a positive integer constant.
    bool ArraySize(uint32_t& elements, bool& array)
    {
        if (!Accept("["))
            return true;
        const Token& n = Peek();
        char* end = nullptr;
        const std::string text(n.text);
        const unsigned long v = n.kind == TokKind::Number ? std::strtoul(text.c_str(), &end, 0) : 0;
        if (n.kind != TokKind::Number || !end || *end != '\0' || v == 0 || v > 65535)
        {
            diag_.Error(n, "array size must be an integer from 1 to 65535");
            return false;
        }
        ++pos_;
        elements = static_cast<uint32_t>(v);
        array = true;
        return Expect("]");
    }

    // Skips "<...>" annotations.
    void SkipAnnotations()
    {
        if (!Is("<"))
            return;
        while (Peek().kind != TokKind::End && !Is(">"))
            ++pos_;
        Accept(">");
    }

    // ": SEMANTIC", ": register(c3)", ": register(vs, c3)", ": packoffset(...)".
    bool Binding(std::string_view* semantic, Global* global)
    {
        while (Accept(":"))
        {
            const Token& what = Peek();
            if (what.kind != TokKind::Ident)
                return Unexpected("expected a semantic or register");
            ++pos_;
            if (what.text == "register")
            {
                if (!Expect("("))
                    return false;
                if (Is(",", 1))
                    pos_ += 2;
                const Token& reg = Peek();
                if (reg.kind != TokKind::Ident || reg.text.size() < 2 ||
                    !std::strchr("cCiIbBsS", reg.text[0]))
                    return Unexpected("expected a register");
                char* end = nullptr;
                const std::string digits(reg.text.substr(1));
                const unsigned long index = std::strtoul(digits.c_str(), &end, 10);
                if (!end || *end != '\0' || index > 65535)
                    return Unexpected("expected a register");
                ++pos_;
                if (!Expect(")"))
                    return false;
                if (!global)
                {
                    diag_.Error(reg, "register() only applies to globals");
                    return false;
                }
                global->registerSet =
                    static_cast<char>(std::tolower(static_cast<unsigned char>(reg.text[0])));
                global->registerIndex = static_cast<uint32_t>(index);
            }
            else if (what.text == "packoffset")
            {
                while (Peek().kind != TokKind::End && !Is(")"))
                    ++pos_;
                if (!Expect(")"))
                    return false;
            }
            else if (semantic)
                *semantic = what.text;
        }
        return true;
    }

    // Tokens up to ',' or `stop` outside brackets; false at the end of the file.
    bool SkipExpression(std::string_view stop)
    {
        int depth = 0;
        while (true)
        {
            const Token& t = Peek();
            if (t.kind == TokKind::End)
                return Unexpected("unfinished expression");
            if (depth == 0 && (t.text == "," || t.text == stop) && t.kind == TokKind::Punct)
                return true;
            if (t.text == "(" || t.text == "{" || t.text == "[")
                ++depth;
            else if (t.text == ")" || t.text == "}" || t.text == "]")
            {
                if (--depth < 0)
                    return Unexpected("unbalanced brackets");
            }
            ++pos_;
        }
    }

    // ----- top level
    bool ParseTopLevel()
    {
        while (Peek().kind != TokKind::End)
        {
            if (Accept(";"))
                continue;
            if (Is("struct"))
            {
                if (!ParseStruct())
                    return false;
                continue;
            }
            // A leading const is dropped. A later typedef of the same name replaces the earlier
            // one.
            if (Accept("typedef"))
            {
                Accept("const");
                Type type;
                if (!ParseType(type))
                    return false;
                const Token& name = Peek();
                if (name.kind != TokKind::Ident)
                    return Unexpected("expected a type name");
                ++pos_;
                typedefs_[name.text] = type;
                if (!Expect(";"))
                    return false;
                continue;
            }
            if (!ParseDeclaration())
                return false;
        }
        return true;
    }

    // structStart is the position of the "struct" keyword. It becomes the declaration start of a
    // trailing declarator, so Translation puts any "static" before the whole structure. Member
    // modifiers only set majority. A member name used twice in one structure is refused.
    bool ParseStruct()
    {
        const size_t structStart = pos_;
        ++pos_;
        const Token& name = Peek();
        if (name.kind != TokKind::Ident)
            return Unexpected("expected a structure name");
        if (IsTypeName(name.text))
        {
            diag_.Error(name, "redefinition of '" + std::string(name.text) + "'");
            return false;
        }
        ++pos_;
        Struct s;
        s.name = name.text;
        if (!Expect("{"))
            return false;
        while (!Accept("}"))
        {
            int major = 0;
            while (Peek().kind == TokKind::Ident && DeclModifiers().count(Peek().text))
            {
                if (Peek().text == "row_major")
                    major = 1;
                else if (Peek().text == "column_major")
                    major = 2;
                ++pos_;
            }
            Type type;
            if (!ParseType(type))
                return false;
            do
            {
                Member m;
                m.type = type;
                m.major = major;
                if (Peek().kind != TokKind::Ident)
                    return Unexpected("expected a member name");
                m.name = Peek().text;
                for (const Member& other : s.members)
                    if (other.name == m.name)
                    {
                        diag_.Error(Peek(), "redefinition of '" + std::string(m.name) + "'");
                        return false;
                    }
                ++pos_;
                if (!ArraySize(m.elements, m.array) || !Binding(&m.semantic, nullptr))
                    return false;
                s.members.push_back(m);
            } while (Accept(","));
            if (!Expect(";"))
                return false;
        }
        structs_.push_back(std::move(s));
        if (Peek().kind == TokKind::Ident)
        {
            // "struct S { ... } name;" declares a global of the new type.
            declStart_ = structStart;
            Type type;
            type.base = Base::Struct;
            type.structIndex = static_cast<int>(structs_.size() - 1);
            // Globals declared after a structure body are neither static nor const and have no
            // stated majority.
            return Declarators(type, false, false, 0);
        }
        return Expect(";");
    }

    bool ParseDeclaration()
    {
        // The start includes the modifiers, so Translation's "static " goes before them.
        declStart_ = pos_;
        bool isStatic = false;
        bool isConst = false;
        int major = 0;
        while (Peek().kind == TokKind::Ident && DeclModifiers().count(Peek().text))
        {
            const std::string_view m = Peek().text;
            isStatic = isStatic || m == "static";
            isConst = isConst || m == "const";
            if (m == "row_major")
                major = 1;
            else if (m == "column_major")
                major = 2;
            ++pos_;
        }
        if (Peek().kind != TokKind::Ident)
            return Unexpected("syntax error");
        Type type;
        if (!ParseType(type))
            return false;
        if (Peek().kind != TokKind::Ident)
            return Unexpected("expected a name");
        // A name followed by '(' makes the declaration a function.
        if (Is("(", 1))
            return ParseFunction(type);
        return Declarators(type, isStatic, isConst, major);
    }

    // Each comma-separated name becomes its own Global that shares the type and modifiers. Names
    // that are keywords or type names, names already given to a global or function, and void
    // variables are refused.
    bool Declarators(const Type& type, bool isStatic, bool isConst, int major)
    {
        do
        {
            const Token& name = Peek();
            if (name.kind != TokKind::Ident)
                return Unexpected("expected a name");
            if (Keywords().count(name.text) || IsTypeName(name.text))
                return Unexpected("expected a name");
            if (globalIndex_.count(name.text) || FindFunction(name.text))
            {
                diag_.Error(name, "redefinition of '" + std::string(name.text) + "'");
                return false;
            }
            if (type.base == Base::Void)
            {
                diag_.Error(name, "a variable cannot be void");
                return false;
            }
            Global g;
            g.at = name;
            g.index = pos_;
            ++pos_;
            g.type = type;
            g.isStatic = isStatic;
            g.isConst = isConst;
            g.major = major;
            g.declBegin = declStart_;
            if (!ArraySize(g.elements, g.array))
                return false;
            // The binding range covers only the ": ..." clauses after the array size; annotations
            // and the initialiser come after bindEnd.
            g.bindBegin = pos_;
            if (!Binding(nullptr, &g))
                return false;
            g.bindEnd = pos_;
            SkipAnnotations();
            if (Accept("="))
            {
                g.initBegin = pos_;
                if (!SkipExpression(";"))
                    return false;
                g.initEnd = pos_;
                for (size_t i = g.initBegin; i < g.initEnd; ++i)
                    if (t_[i].kind == TokKind::Ident && !(i > 0 && t_[i - 1].text == "."))
                        g.initRefs.push_back(t_[i].text);
            }
            globalIndex_[name.text] = globals_.size();
            globals_.push_back(std::move(g));
        } while (Accept(","));
        return Expect(";");
    }

    // A function of that name declared before token `before`.
    const Function* FindFunction(std::string_view name, size_t before = SIZE_MAX) const
    {
        for (const Function& f : functions_)
            if (f.at.text == name && f.index < before)
                return &f;
        return nullptr;
    }

    // Each name has one entry, because Declarators refuses redefinitions. A global declared at or
    // after `before` is treated as absent.
    const Global* FindGlobal(std::string_view name, size_t before = SIZE_MAX) const
    {
        auto g = globalIndex_.find(name);
        if (g == globalIndex_.end() || globals_[g->second].index >= before)
            return nullptr;
        return &globals_[g->second];
    }

    // The name must not belong to a global, but overloads of one function name are allowed. pos_
    // += 2 steps over the name and '('. "(void)" means no parameters, default values are skipped,
    // and the return semantic is dropped. A prototype ends in ';' and is kept without a body.
    bool ParseFunction(const Type& ret)
    {
        Function f;
        f.at = Peek();
        f.index = pos_;
        f.ret = ret;
        if (globalIndex_.count(f.at.text))
        {
            diag_.Error(f.at, "redefinition of '" + std::string(f.at.text) + "'");
            return false;
        }
        pos_ += 2;
        if (Is("void") && Is(")", 1))
            ++pos_;
        while (!Accept(")"))
        {
            if (!f.params.empty() && !Expect(","))
                return false;
            Param p;
            while (Peek().kind == TokKind::Ident && DeclModifiers().count(Peek().text))
            {
                const std::string_view m = Peek().text;
                if (m == "out")
                    p.dir = Dir::Out;
                else if (m == "inout")
                    p.dir = Dir::InOut;
                else if (m == "uniform")
                    p.uniform = true;
                else if (m == "row_major")
                    p.major = 1;
                else if (m == "column_major")
                    p.major = 2;
                ++pos_;
            }
            if (!ParseType(p.type))
                return false;
            if (Peek().kind != TokKind::Ident)
                return Unexpected("expected a parameter name");
            p.at = Peek();
            ++pos_;
            if (!ArraySize(p.elements, p.array) || !Binding(&p.semantic, nullptr))
                return false;
            if (Accept("=") && !SkipExpression(")"))
                return false;
            f.params.push_back(p);
        }
        std::string_view semantic;
        if (!Binding(&semantic, nullptr))
            return false;
        if (Accept(";"))
        {
            functions_.push_back(std::move(f));
            return true;
        }
        if (!Is("{"))
            return Unexpected("expected a function body");
        f.bodyBegin = pos_;
        // Only punctuation tokens count as braces, so a string "}" does not end the body. bodyEnd
        // is the matching '}'.
        int depth = 0;
        while (true)
        {
            const Token& t = Peek();
            if (t.kind == TokKind::End)
            {
                diag_.Error(f.at, "unbalanced braces: the body of '" + std::string(f.at.text) +
                                      "' does not end");
                return false;
            }
            ++pos_;
            if (t.kind != TokKind::Punct)
                continue;
            if (t.text == "{")
                ++depth;
            else if (t.text == "}" && --depth == 0)
                break;
        }
        f.bodyEnd = pos_ - 1;
        f.hasBody = true;
        // Two definitions with the same parameter types are refused; prototypes never conflict.
        for (const Function& other : functions_)
            if (other.hasBody && other.at.text == f.at.text && SameParams(other, f))
            {
                diag_.Error(f.at, "redefinition of '" + std::string(f.at.text) + "'");
                return false;
            }
        functions_.push_back(std::move(f));
        return true;
    }

    // Compares the scalar kind, shape, structure and element count of each parameter; direction,
    // uniform and majority are ignored.
    static bool SameParams(const Function& a, const Function& b)
    {
        if (a.params.size() != b.params.size())
            return false;
        for (size_t i = 0; i < a.params.size(); ++i)
        {
            const Type& x = a.params[i].type;
            const Type& y = b.params[i].type;
            if (x.base != y.base || x.rows != y.rows || x.cols != y.cols ||
                x.structIndex != y.structIndex || a.params[i].elements != b.params[i].elements)
                return false;
        }
        return true;
    }

    // ----- bodies
    struct Local
    {
        std::string_view name;
        // 0 for arrays, structures and non-numeric types, which ArgumentComponents and
        // CheckConstructor read as unknown.
        int components;
        size_t depth;
    };

    const Local* FindLocal(const std::vector<Local>& locals, std::string_view name) const
    {
        // The search runs from the back, so the innermost declaration of a shadowed name wins.
        for (auto it = locals.rbegin(); it != locals.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    // Components of a constructor argument at [from, to), or -1 when unknown.
    int ArgumentComponents(const std::vector<Local>& locals, size_t from, size_t to) const
    {
        size_t n = to - from;
        if (n == 0)
            return -1;
        if (n == 2 && t_[from].text == "-" && t_[from + 1].kind == TokKind::Number)
            return 1;
        const Token& first = t_[from];
        if (n == 1 &&
            (first.kind == TokKind::Number || first.text == "true" || first.text == "false"))
            return 1;
        if (first.kind != TokKind::Ident)
            return -1;
        int components = -1;
        if (const Local* l = FindLocal(locals, first.text))
            components = l->components;
        else if (const Global* g = FindGlobal(first.text, from))
            components = g->array ? 0 : g->type.Components();
        if (components <= 0)
            return -1;
        if (n == 1)
            return components;
        if (n == 3 && t_[from + 1].text == "." && t_[from + 2].kind == TokKind::Ident)
        {
            const std::string_view swizzle = t_[from + 2].text;
            if (swizzle.size() > 4)
                return -1;
            for (char c : swizzle)
                if (!std::strchr("xyzwrgba", c))
                    return -1;
            return static_cast<int>(swizzle.size());
        }
        return -1;
    }

    // The arguments of a call whose '(' is at `open`, as token ranges;
    // false when the call does not close.
    bool SplitArguments(size_t open, std::vector<std::pair<size_t, size_t>>& args) const
    {
        args.clear();
        int depth = 0;
        size_t start = open + 1;
        for (size_t i = open + 1; i < t_.size() && t_[i].kind != TokKind::End; ++i)
        {
            if (t_[i].kind != TokKind::Punct)
                continue;
            const std::string_view s = t_[i].text;
            if (s == "(" || s == "[" || s == "{")
                ++depth;
            else if ((s == ")" || s == "]" || s == "}") && depth > 0)
                --depth;
            else if (s == ")" || (s == "," && depth == 0))
            {
                if (s == ",")
                {
                    args.emplace_back(start, i);
                    start = i + 1;
                    continue;
                }
                if (start < i || !args.empty())
                    args.emplace_back(start, i);
                return true;
            }
        }
        return false;
    }

    // The functions with bodies a call at token `at` may reach: the one
    // overload whose parameters fit the arguments when that can be told,
    // else every overload of the name.
    void ResolveCall(const std::vector<Local>& locals, size_t at, std::vector<size_t>& out) const
    {
        std::vector<std::pair<size_t, size_t>> args;
        const bool split = SplitArguments(at + 1, args);
        std::vector<size_t> all;
        std::vector<size_t> fitting;
        for (size_t k = 0; k < functions_.size(); ++k)
        {
            const Function& f = functions_[k];
            if (f.at.text != t_[at].text || f.index >= at)
                continue;
            // The definition that goes with a prototype.
            size_t body = k;
            if (!f.hasBody)
            {
                body = SIZE_MAX;
                for (size_t d = 0; d < functions_.size(); ++d)
                    if (functions_[d].hasBody && functions_[d].at.text == f.at.text &&
                        SameParams(functions_[d], f))
                        body = d;
                if (body == SIZE_MAX)
                    continue;
            }
            all.push_back(body);
            if (!split || f.params.size() != args.size())
                continue;
            bool fits = true;
            for (size_t a = 0; a < args.size() && fits; ++a)
            {
                const int c = ArgumentComponents(locals, args[a].first, args[a].second);
                const Param& p = f.params[a];
                if (c > 0 && (p.array || p.type.Components() != c))
                    fits = false;
            }
            if (fits)
                fitting.push_back(body);
        }
        const std::vector<size_t>& chosen = fitting.empty() ? all : fitting;
        out.insert(out.end(), chosen.begin(), chosen.end());
    }

    bool CheckConstructor(const std::vector<Local>& locals, const Type& type, size_t open)
    {
        // open is the index of '('.
        size_t i = open + 1;
        int depth = 0;
        int total = 0;
        int args = 0;
        bool known = true;
        size_t argStart = i;
        // The closing ')' at depth 0 breaks the loop before it is counted, so the last argument is
        // handled after the loop.
        for (; i < t_.size() && t_[i].kind != TokKind::End; ++i)
        {
            const std::string_view s = t_[i].text;
            if (t_[i].kind == TokKind::Punct && (s == "(" || s == "[" || s == "{"))
                ++depth;
            else if (t_[i].kind == TokKind::Punct && (s == ")" || s == "]" || s == "}"))
            {
                if (depth == 0)
                    break;
                --depth;
            }
            if (depth == 0 && t_[i].kind == TokKind::Punct && (s == "," || s == ")"))
            {
                const int c = ArgumentComponents(locals, argStart, i);
                known = known && c > 0;
                total += c;
                ++args;
                argStart = i + 1;
            }
        }
        // A call that never closes passes here; the brace and paren checks of CheckBody report it.
        if (i >= t_.size() || t_[i].kind == TokKind::End)
            return true;
        const int c = ArgumentComponents(locals, argStart, i);
        // "float4()" counts no argument and so falls short.
        if (argStart < i || args > 0)
        {
            known = known && c > 0;
            total += c;
            ++args;
        }
        if (!known)
            return true;
        const int wanted = type.Components();
        // A single scalar fills every component: float4(1) passes. float4(v.xy, 1) totals 3
        // against 4 and fails with "not enough".
        if (total == wanted || (args == 1 && total == 1))
            return true;
        diag_.Error(t_[open - 1], std::string(total < wanted ? "not enough" : "too many") +
                                      " values in a constructor of '" +
                                      std::string(t_[open - 1].text) + "'");
        return false;
    }

    bool Undeclared(const Token& t)
    {
        diag_.Error(t, "undeclared identifier '" + std::string(t.text) + "'");
        return false;
    }

    // A token scan rather than a full parse. Braces open and close scopes, with parameters at
    // depth 0. A type name followed by a non-keyword identifier declares a local, and later commas
    // at that declaration's paren level declare more names. A name followed by '(' is a
    // constructor, a user function or an intrinsic. Any other identifier must be a local or a
    // global declared earlier.
    bool CheckBody(Function& f)
    {
        std::vector<Local> locals;
        size_t depth = 0;
        for (const Param& p : f.params)
            locals.push_back({p.at.text, p.array ? 0 : p.type.Components(), 0});
        int parens = 0;
        bool declaring = false;
        int declParens = 0;
        bool expectName = false;
        // Only names of the current depth are checked, so an inner scope may shadow an outer one.
        auto declare = [&](const Token& name, int components) -> bool
        {
            for (auto it = locals.rbegin(); it != locals.rend() && it->depth == depth; ++it)
                if (it->name == name.text)
                {
                    diag_.Error(name, "redefinition of '" + std::string(name.text) + "'");
                    return false;
                }
            locals.push_back({name.text, components, depth});
            return true;
        };
        int declComponents = 0;
        for (size_t i = f.bodyBegin; i <= f.bodyEnd; ++i)
        {
            const Token& t = t_[i];
            if (t.kind == TokKind::Punct)
            {
                const std::string_view s = t.text;
                if (s == "{")
                    ++depth;
                else if (s == "}")
                {
                    if (parens != 0)
                    {
                        diag_.Error(t, "unbalanced parentheses");
                        return false;
                    }
                    // Locals of the closing scope go out of reach.
                    while (!locals.empty() && locals.back().depth == depth)
                        locals.pop_back();
                    --depth;
                    declaring = false;
                }
                else if (s == "(" || s == "[")
                    ++parens;
                else if (s == ")" || s == "]")
                {
                    if (--parens < 0)
                    {
                        diag_.Error(t, "unbalanced parentheses");
                        return false;
                    }
                }
                else if (s == ";" && parens == 0)
                    declaring = false;
                else if (s == ";" && declaring && parens <= declParens)
                    declaring = false;
                else if (s == "," && declaring && parens == declParens)
                    expectName = true;
                continue;
            }
            if (t.kind != TokKind::Ident)
                continue;
            // Member and swizzle names after '.' are not looked up.
            if (i > 0 && t_[i - 1].text == "." && t_[i - 1].kind == TokKind::Punct)
                continue;
            if (expectName)
            {
                expectName = false;
                if (!declare(t, declComponents))
                    return false;
                continue;
            }
            if (Keywords().count(t.text))
                continue;
            const bool call = i + 1 <= f.bodyEnd && t_[i + 1].text == "(";
            Type type;
            if (LookupType(t.text, type))
            {
                if (call)
                {
                    // Only vector and matrix constructors are counted; scalar casts and structure
                    // constructors pass unchecked.
                    if ((type.vector || type.matrix) && !CheckConstructor(locals, type, i + 1))
                        return false;
                    continue;
                }
                // "vector<...>" and "matrix<...>" are reparsed with ParseType at this token, with
                // the cursor restored after. i lands on the type's last token so that the next
                // token is the declared name.
                if (t.text == "vector" || t.text == "matrix")
                {
                    const size_t from = pos_;
                    pos_ = i;
                    const bool ok = ParseType(type);
                    i = pos_ - 1;
                    pos_ = from;
                    if (!ok)
                        return false;
                }
                if (i + 1 <= f.bodyEnd && t_[i + 1].kind == TokKind::Ident &&
                    !Keywords().count(t_[i + 1].text))
                {
                    ++i;
                    // A name followed by '[' is an array, whose size is unknown here.
                    bool isArray = i + 1 <= f.bodyEnd && t_[i + 1].text == "[";
                    declComponents = isArray ? 0 : type.Components();
                    if (!declare(t_[i], declComponents))
                        return false;
                    declaring = true;
                    declParens = parens;
                }
                continue;
            }
            if (call)
            {
                // A call to a function declared before it adds call edges. An intrinsic adds
                // nothing, and any other name is undeclared.
                if (FindFunction(t.text, i))
                    ResolveCall(locals, i, f.calls);
                else if (!Intrinsics().count(t.text))
                    return Undeclared(t);
                continue;
            }
            if (FindLocal(locals, t.text))
                continue;
            if (FindGlobal(t.text, i))
            {
                // Recorded for LiveConstants, repeats included.
                f.globals.push_back(t.text);
                continue;
            }
            return Undeclared(t);
        }
        return true;
    }

    // ----- entry point inputs
    bool AddInput(const Token& at, std::string_view name, std::string_view semantic,
                  std::vector<D3DXSEMANTIC>& inputs)
    {
        if (semantic.empty())
        {
            diag_.Error(at, "missing semantic for the input '" + std::string(name) + "'");
            return false;
        }
        size_t digits = semantic.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])))
            --digits;
        const std::string_view base = semantic.substr(0, digits);
        if (base == "VPOS" || base == "VFACE" || base == "vpos" || base == "vface")
            return true;
        const int usage = SemanticUsage(base);
        if (usage < 0)
        {
            diag_.Error(at, "invalid input semantic '" + std::string(semantic) + "'");
            return false;
        }
        const std::string index(semantic.substr(digits));
        const unsigned long number = index.empty() ? 0 : std::strtoul(index.c_str(), nullptr, 10);
        if (index.size() > 2 || number > MAXD3DDECLUSAGEINDEX)
        {
            diag_.Error(at, "invalid input semantic '" + std::string(semantic) + "'");
            return false;
        }
        inputs.push_back({static_cast<UINT>(usage), static_cast<UINT>(number)});
        return true;
    }

    // A structure member without its own semantic is opened in turn; the dotted name only labels
    // messages. Nesting beyond depth 8 is refused.
    bool StructInputs(const Token& at, const Struct& s, std::string_view prefix,
                      std::vector<D3DXSEMANTIC>& inputs, int depth)
    {
        if (depth > 8)
        {
            diag_.Error(at, "structures nested too deeply");
            return false;
        }
        for (const Member& m : s.members)
        {
            const std::string name = std::string(prefix) + "." + std::string(m.name);
            if (m.type.base == Base::Struct && m.semantic.empty())
            {
                if (!StructInputs(at, structs_[static_cast<size_t>(m.type.structIndex)], name,
                                  inputs, depth + 1))
                    return false;
                continue;
            }
            if (!AddInput(at, name, m.semantic, inputs))
                return false;
        }
        return true;
    }

    // Uniform and out parameters are skipped; in and inout ones add inputs in parameter order.
    bool Inputs(const Function& main, std::vector<D3DXSEMANTIC>& inputs)
    {
        for (const Param& p : main.params)
        {
            if (p.uniform || p.dir == Dir::Out)
                continue;
            if (p.type.base == Base::Struct && p.semantic.empty())
            {
                if (!StructInputs(p.at, structs_[static_cast<size_t>(p.type.structIndex)],
                                  p.at.text, inputs, 0))
                    return false;
                continue;
            }
            if (!AddInput(p.at, p.at.text, p.semantic, inputs))
                return false;
        }
        return true;
    }

    // ----- live constants
    struct Candidate
    {
        // A uniform parameter of the entry gets a "$" before its name, and it has a null `global`.
        std::string name;
        Token at;
        Type type;
        uint32_t elements = 1;
        int major = 0;
        char registerSet = 0;
        uint32_t registerIndex = 0;
        const Global* global = nullptr;
    };

    // Walks the call graph from the entry, collecting every global the reached bodies name. Static
    // globals then add the globals their initialisers name, repeatedly, because a static value may
    // read uniforms. The live list holds the used numeric, sampler and structure globals that are
    // neither static nor const, in declaration order. The entry's uniform parameters follow.
    std::vector<Candidate> LiveConstants(const Function& main)
    {
        std::vector<bool> reached(functions_.size(), false);
        std::unordered_set<std::string_view> usedGlobals;
        // main points into functions_, so its index is found by pointer difference. Worked as a
        // stack, the order of visits changes but not the set reached.
        std::vector<size_t> queue{static_cast<size_t>(&main - functions_.data())};
        reached[queue[0]] = true;
        std::vector<std::string_view> globalQueue;
        while (!queue.empty())
        {
            const Function& f = functions_[queue.back()];
            queue.pop_back();
            for (size_t c : f.calls)
                if (!reached[c])
                {
                    reached[c] = true;
                    queue.push_back(c);
                }
            for (std::string_view g : f.globals)
                if (usedGlobals.insert(g).second)
                    globalQueue.push_back(g);
        }
        // A static global's initial value may read uniforms.
        while (!globalQueue.empty())
        {
            const std::string_view name = globalQueue.back();
            globalQueue.pop_back();
            const Global& g = globals_[globalIndex_.at(name)];
            if (!g.isStatic)
                continue;
            for (std::string_view r : g.initRefs)
                if (globalIndex_.count(r) && usedGlobals.insert(r).second)
                    globalQueue.push_back(r);
        }
        std::vector<Candidate> live;
        for (const Global& g : globals_)
        {
            if (g.isStatic || g.isConst || !usedGlobals.count(g.at.text))
                continue;
            if (!g.type.Numeric() && !g.type.IsSampler() && g.type.base != Base::Struct)
                continue;
            Candidate c;
            c.name = std::string(g.at.text);
            c.at = g.at;
            c.type = g.type;
            c.elements = g.elements;
            c.major = g.major;
            c.registerSet = g.registerSet;
            c.registerIndex = g.registerIndex;
            c.global = &g;
            live.push_back(c);
        }
        for (const Param& p : main.params)
        {
            if (!p.uniform)
                continue;
            Candidate c;
            c.name = "$" + std::string(p.at.text);
            c.at = p.at;
            c.type = p.type;
            c.elements = p.elements;
            c.major = p.major;
            live.push_back(c);
        }
        return live;
    }

    // An explicit row_major or column_major wins. Without one, the row-major flag decides, and
    // matrices are column-major otherwise.
    bool RowMajor(int major) const
    {
        if (major != 0)
            return major == 1;
        return (flags_ & D3DXSHADER_PACKMATRIX_ROWMAJOR) != 0;
    }

    // Fills the description of a constant of that type; the registers it
    // takes in its set (per element).
    bool Describe(const Token& at, const Type& type, uint32_t elements, int major,
                  ConstantInfo& info, uint32_t& perElement, int depth)
    {
        info.elements = elements;
        if (type.IsSampler())
        {
            info.set = D3DXRS_SAMPLER;
            info.cls = D3DXPC_OBJECT;
            info.type = static_cast<D3DXPARAMETER_TYPE>(
                D3DXPT_SAMPLER + (static_cast<int>(type.base) - static_cast<int>(Base::Sampler)));
            perElement = 1;
            return true;
        }
        if (type.base == Base::Struct)
        {
            if (depth > 8)
            {
                diag_.Error(at, "structures nested too deeply");
                return false;
            }
            info.set = D3DXRS_FLOAT4;
            info.cls = D3DXPC_STRUCT;
            info.type = D3DXPT_VOID;
            perElement = 0;
            for (const Member& m : structs_[static_cast<size_t>(type.structIndex)].members)
            {
                ConstantInfo member;
                member.name = std::string(m.name);
                uint32_t regs = 0;
                // Only numeric members are allowed, so a structure inside a structure is refused
                // here.
                if (!m.type.Numeric())
                {
                    diag_.Error(at, "a structure constant may hold numbers only");
                    return false;
                }
                if (!Describe(at, m.type, m.elements, m.major, member, regs, depth + 1))
                    return false;
                // Bool and int members still sit in float registers, whatever set Describe gave
                // them.
                member.set = D3DXRS_FLOAT4;
                member.registerIndex = perElement;
                member.registerCount = regs * m.elements;
                perElement += member.registerCount;
                info.members.push_back(std::move(member));
            }
            return true;
        }
        switch (type.base)
        {
        case Base::Bool:
            info.set = D3DXRS_BOOL;
            info.type = D3DXPT_BOOL;
            break;
        case Base::Int:
        case Base::Uint:
            info.set = D3DXRS_INT4;
            info.type = D3DXPT_INT;
            break;
        // Half and double take float registers.
        default:
            info.set = D3DXRS_FLOAT4;
            info.type = D3DXPT_FLOAT;
            break;
        }
        info.rows = type.rows;
        info.columns = type.cols;
        if (type.matrix)
        {
            const bool rowMajor = RowMajor(major);
            info.cls = rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS;
            perElement = rowMajor ? type.rows : type.cols;
        }
        else
        {
            info.cls = type.vector ? D3DXPC_VECTOR : D3DXPC_SCALAR;
            perElement = 1;
        }
        return true;
    }

    // Literal initial values ("1.0", "{1, 2}", "float4(1, 2, 3, 4)"); empty
    // when the initialiser is anything else or has the wrong count.
    std::vector<uint32_t> Defaults(const Global& g, const ConstantInfo& info) const
    {
        std::vector<uint32_t> words;
        if (g.initBegin == g.initEnd || !g.type.Numeric())
            return words;
        bool negative = false;
        for (size_t i = g.initBegin; i < g.initEnd; ++i)
        {
            const Token& t = t_[i];
            if (t.kind == TokKind::Punct)
            {
                if (t.text == "-")
                    negative = !negative;
                else if (t.text != "{" && t.text != "}" && t.text != "(" && t.text != ")" &&
                         t.text != "," && t.text != "+")
                    return {};
                continue;
            }
            double v = 0;
            if (t.kind == TokKind::Number)
            {
                std::string text(t.text);
                while (!text.empty() && std::strchr("fFhHlLuU", text.back()))
                    text.pop_back();
                v = std::strtod(text.c_str(), nullptr);
            }
            else if (t.text == "true" || t.text == "false")
                v = t.text == "true" ? 1 : 0;
            else if (Type ctor;
                     BuiltinType(t.text, ctor) && i + 1 < g.initEnd && t_[i + 1].text == "(")
                continue;
            else
                return {};
            if (negative)
                v = -v;
            negative = false;
            uint32_t word = 0;
            if (info.type == D3DXPT_FLOAT)
            {
                const float f = static_cast<float>(v);
                std::memcpy(&word, &f, sizeof word);
            }
            else
                word = static_cast<uint32_t>(static_cast<int32_t>(v));
            words.push_back(word);
        }
        const size_t wanted = size_t(info.rows) * info.columns * info.elements;
        if (words.size() == wanted)
            return words;
        return {};
    }

    // Each register set has a map of taken registers, sized to the profile's limit. Pass 0 places
    // constants that have register() exactly where stated; pass 1 gives the rest the lowest free
    // run, in declaration order. `out` stays parallel to `live` whatever the pass. In ps_2_0, a
    // column-major float4x4 at register(c30) needs c30 to c33 past the limit of 32, and is
    // refused.
    bool Allocate(std::vector<Candidate>& live, DWORD version, std::vector<ConstantInfo>& out)
    {
        const Limits limits = ProfileLimits(version);
        struct Used
        {
            std::vector<bool> taken;
        };
        Used used[4];
        const uint32_t capacity[4] = {limits.bools, limits.ints, limits.floats, limits.samplers};
        static constexpr char kLetters[4] = {'b', 'i', 'c', 's'};
        for (int s = 0; s < 4; ++s)
            used[s].taken.assign(capacity[s], false);

        std::vector<uint32_t> perElement(live.size());
        out.resize(live.size());
        auto fits = [&](int set, uint32_t index, uint32_t count)
        {
            // Written as count > capacity - index so that the sum cannot overflow.
            if (index > capacity[set] || count > capacity[set] - index)
                return false;
            for (uint32_t r = index; r < index + count; ++r)
                if (used[set].taken[r])
                    return false;
            return true;
        };
        auto take = [&](int set, uint32_t index, uint32_t count)
        {
            for (uint32_t r = index; r < index + count; ++r)
                used[set].taken[r] = true;
        };
        // Explicit bindings first, then the rest in declaration order.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < live.size(); ++i)
            {
                Candidate& c = live[i];
                if ((pass == 0) != (c.registerSet != 0))
                    continue;
                ConstantInfo& info = out[i];
                info.name = c.name;
                if (!Describe(c.at, c.type, c.elements, c.major, info, perElement[i], 0))
                    return false;
                const int set = static_cast<int>(info.set);
                info.registerCount = perElement[i] * c.elements;
                if (c.global)
                    info.defaults = Defaults(*c.global, info);
                // A constant of no registers is described in the table but takes no room.
                if (info.registerCount == 0)
                    continue;
                if (pass == 0)
                {
                    // The letter must fit the set Describe chose: a bool bound with register(c0)
                    // is refused because its set wants 'b'.
                    if (c.registerSet != kLetters[set])
                    {
                        diag_.Error(c.at, "register(" + std::string(1, c.registerSet) +
                                              ") does not suit '" + c.name + "'");
                        return false;
                    }
                    if (!fits(set, c.registerIndex, info.registerCount))
                    {
                        diag_.Error(c.at, "the registers of '" + c.name +
                                              "' overlap others or pass the profile's limit");
                        return false;
                    }
                    info.registerIndex = c.registerIndex;
                }
                else
                {
                    uint32_t index = 0;
                    // First fit: with c0 and c1 taken, a float4 goes to c2. A set of capacity 0,
                    // such as vertex samplers before version 3, always fails.
                    while (index < capacity[set] && !fits(set, index, info.registerCount))
                        ++index;
                    if (index >= capacity[set])
                    {
                        diag_.Error(c.at, "too many constants for the profile: no room for '" +
                                              c.name + "'");
                        return false;
                    }
                    info.registerIndex = index;
                }
                take(set, info.registerIndex, info.registerCount);
                // Member indices become absolute once the constant's base is known.
                for (ConstantInfo& m : info.members)
                    m.registerIndex += info.registerIndex;
            }
        return true;
    }

    // The program as a drawing back end compiles it: the preprocessed text
    // with every constant of the table bound to the register the table
    // gives it (one uniform block: floats from c0, integers from c256,
    // booleans from c272) and every global left out of the table made
    // static, so that nothing else lands in that block.
    std::string Translation(const std::vector<Candidate>& live,
                            const std::vector<ConstantInfo>& out) const
    {
        std::unordered_map<const Global*, std::string> bound;
        for (size_t i = 0; i < live.size(); ++i)
        {
            if (!live[i].global || out[i].registerCount == 0)
                continue;
            const ConstantInfo& c = out[i];
            const uint32_t base = c.set == D3DXRS_INT4 ? 256 : c.set == D3DXRS_BOOL ? 272 : 0;
            bound[live[i].global] = std::string(" : register(") +
                                    (c.set == D3DXRS_SAMPLER ? "s" : "c") +
                                    std::to_string(base + c.registerIndex) + ")";
        }
        std::unordered_map<size_t, bool> allDead;
        std::unordered_map<size_t, const Global*> bindings;
        for (const Global& g : globals_)
        {
            bindings[g.bindBegin] = &g;
            // Static, const, sampler and texture globals never receive "static", and a declaration
            // holding any of them stays unchanged as a whole.
            if (g.isStatic || g.isConst || g.type.IsSampler() || g.type.base == Base::Texture)
            {
                allDead[g.declBegin] = false;
                continue;
            }
            auto it = allDead.find(g.declBegin);
            const bool dead = !bound.count(&g);
            allDead[g.declBegin] = it == allDead.end() ? dead : it->second && dead;
        }
        std::string text;
        uint32_t line = 0, file = 0;
        for (size_t i = 0; i < t_.size() && t_[i].kind != TokKind::End; ++i)
        {
            if (auto d = allDead.find(i); d != allDead.end() && d->second)
                text += "static ";
            // The register replaces the declarator's own bindings (or
            // stands where they would be).
            if (auto b = bindings.find(i); b != bindings.end())
            {
                if (auto r = bound.find(b->second); r != bound.end())
                    text += r->second;
                // The bound register replaces the declarator's ": ..." clauses. Without any
                // clauses (bindBegin equal to bindEnd), it is inserted before the next token,
                // which is then written as usual.
                if (b->second->bindEnd > i)
                {
                    i = b->second->bindEnd - 1;
                    continue;
                }
            }
            const Token& t = t_[i];
            if (t.line != line || t.file != file)
            {
                text += '\n';
                line = t.line;
                file = t.file;
            }
            else if (!text.empty())
                text += ' ';
            if (t.kind == TokKind::String)
                text += '"' + std::string(t.text) + '"';
            else
                text += t.text;
        }
        text += '\n';
        return text;
    }

    const std::vector<Token>& t_;
    DWORD flags_;
    Diagnostics& diag_;
    size_t pos_ = 0;
    size_t declStart_ = 0;
    std::vector<Struct> structs_;
    std::unordered_map<std::string_view, Type> typedefs_;
    std::vector<Global> globals_;
    std::unordered_map<std::string_view, size_t> globalIndex_;
    std::vector<Function> functions_;
};

} // namespace

// ps_2_a, ps_2_b and vs_2_a share the 2.0 token, and "_sw" profiles have minor 0xFF. An unknown
// name gives 0.
DWORD ProfileVersion(std::string_view profile)
{
    static constexpr std::pair<std::string_view, DWORD> kProfiles[] = {
        {"vs_1_1", D3DVS_VERSION(1, 1)}, {"vs_2_0", D3DVS_VERSION(2, 0)},
        {"vs_2_a", D3DVS_VERSION(2, 0)}, {"vs_2_sw", D3DVS_VERSION(2, 0xFF)},
        {"vs_3_0", D3DVS_VERSION(3, 0)}, {"vs_3_sw", D3DVS_VERSION(3, 0xFF)},
        {"ps_1_1", D3DPS_VERSION(1, 1)}, {"ps_1_2", D3DPS_VERSION(1, 2)},
        {"ps_1_3", D3DPS_VERSION(1, 3)}, {"ps_1_4", D3DPS_VERSION(1, 4)},
        {"ps_2_0", D3DPS_VERSION(2, 0)}, {"ps_2_a", D3DPS_VERSION(2, 0)},
        {"ps_2_b", D3DPS_VERSION(2, 0)}, {"ps_2_sw", D3DPS_VERSION(2, 0xFF)},
        {"ps_3_0", D3DPS_VERSION(3, 0)}, {"ps_3_sw", D3DPS_VERSION(3, 0xFF)}};
    for (const auto& [name, version] : kProfiles)
        if (name == profile)
            return version;
    return 0;
}

// 64-bit FNV-1a over each token's text, with the seed mixed into the starting value. A separator
// byte after every token keeps "ab c" apart from "a bc".
uint64_t HashTokens(const std::vector<Token>& tokens, uint64_t seed)
{
    uint64_t h = seed ^ 0xcbf29ce484222325ull;
    for (const Token& t : tokens)
    {
        for (char c : t.text)
        {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001b3ull;
        }
        h ^= 0x20;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The profile is checked before parsing. The hash is seeded with the entry name and version, so
// the same text compiled for another entry or profile hashes differently. The entry and profile
// are kept for the source block of the byte code.
bool Compile(const std::vector<Token>& tokens, std::string_view entry, std::string_view profile,
             DWORD flags, CompileResult& result, Diagnostics& diag)
{
    result.version = ProfileVersion(profile);
    if (result.version == 0)
    {
        diag.Error(0, 1, "unknown profile '" + std::string(profile) + "'");
        return false;
    }
    Compiler compiler(tokens, flags, diag);
    if (!compiler.Run(entry, result.version, result))
        return false;
    uint64_t seed = HashTokens({Token{TokKind::Ident, entry, 0, 0}}, result.version);
    result.sourceHash = HashTokens(tokens, seed);
    result.entry = std::string(entry);
    result.profile = std::string(profile);
    return true;
}

} // namespace d3d9::detail::shader
