// The D3DX shader stand-in on untrusted input: shader texts through the
// preprocessor and compiler (and the assembler), and byte code through the
// readers of its constant table and inputs.  The first byte picks the path.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/d3d9/d3dx/d3dx9shader.h"
#include "sdk/d3d9/d3dx/d3dx_front.h"

namespace
{

// Serves the input itself for every #include, so includes nest until the
// limit stops them.
class SelfInclude : public d3d9::ID3DXInclude
{
public:
    explicit SelfInclude(const std::string& text) : text_(text) {}
    d3d9::HRESULT Open(d3d9::D3DXINCLUDE_TYPE, const char*, const void*, const void** data,
                       d3d9::UINT* bytes) override
    {
        *data = text_.data();
        *bytes = d3d9::UINT(text_.size());
        return 0;
    }
    d3d9::HRESULT Close(const void*) override { return 0; }

private:
    const std::string& text_;
};

void Release(d3d9::ID3DXBuffer* b)
{
    if (b)
        b->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode == 0)
    {
        SelfInclude include(text);
        d3d9::ID3DXBuffer* code = nullptr;
        d3d9::ID3DXBuffer* errors = nullptr;
        d3d9::ID3DXConstantTable* table = nullptr;
        d3d9::D3DXCompileShader(text.data(), d3d9::UINT(text.size()), nullptr, &include, "Main",
                                "vs_3_0", 0, &code, &errors, &table);
        if (code)
        {
            // Compiled code always reads back.
            std::vector<d3d9::D3DXSEMANTIC> inputs(64);
            d3d9::UINT count = 0;
            const auto* words = static_cast<const d3d9::DWORD*>(code->GetBufferPointer());
            if (d3d9::D3DXGetShaderInputSemantics(words, nullptr, &count) != 0)
                __builtin_trap();
        }
        Release(code);
        Release(errors);
        if (table)
            table->Release();
    }
    else if (mode == 1)
    {
        d3d9::ID3DXBuffer* code = nullptr;
        d3d9::ID3DXBuffer* errors = nullptr;
        d3d9::D3DXAssembleShader(text.data(), d3d9::UINT(text.size()), nullptr, nullptr, 0, &code,
                                 &errors);
        Release(code);
        Release(errors);
    }
    else
    {
        namespace s = d3d9::detail::shader;
        std::vector<d3d9::DWORD> words((size - 1) / 4);
        if (!words.empty())
            std::memcpy(words.data(), data + 1, words.size() * 4);
        std::vector<uint8_t> payload;
        if (s::ReadConstantBlock(words.data(), words.size(), payload))
        {
            d3d9::DWORD version = 0;
            std::vector<s::ConstantInfo> constants;
            s::ParseConstantTable(payload, version, constants);
        }
        std::vector<d3d9::D3DXSEMANTIC> inputs;
        s::ReadInputBlock(words.data(), words.size(), inputs);
    }
    return 0;
}
