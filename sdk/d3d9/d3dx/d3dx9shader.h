#pragma once
// D3DX stand-in, shader half: compiling a subset of the shader language and
// assembling shader texts into byte code that carries what the engine reads
// back (version token, constant table, input semantics), the constant-table
// interface over that byte code, the byte buffer and the include interface
// the engine implements.
//
// Compiling here is honest about its outputs only: there are no
// instructions.  The byte code is a version token, comment blocks and the
// end token; the constants in the table are the globals the entry point can
// reach, with registers given by simple per-set rules (see
// d3dx_front.h).  Everything a caller decides from the outputs (what is
// live, where a constant goes, which inputs a shader reads, which version it
// needs) behaves as with a real compiler.
#include <cstdint>

#include "sdk/d3d9/d3d9.h"
#include "sdk/win32/win32_base.h"

namespace d3d9
{

using win32::BOOL;
using win32::BYTE;
using win32::FAILED;
using win32::SUCCEEDED;
using win32::WORD;

// A constant's handle: one of the table's own handles, or a constant's name.
using D3DXHANDLE = const char*;

// ----------------------------------------------------------------------------
// Buffers

class ID3DXBuffer : public win32::IUnknown
{
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

// A zero-filled buffer of that many bytes.  E_OUTOFMEMORY under
// win32::test::FailNext("D3DXCreateBuffer").
HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer);

// ----------------------------------------------------------------------------
// Includes and macros

enum D3DXINCLUDE_TYPE : uint32_t
{
    D3DXINC_LOCAL = 0,
    D3DXINC_SYSTEM = 1,
};

// Implemented by the caller; the compiler opens every #include through it.
// `parentData` is the data of the file that holds the #include (null for the
// top-level text).  The data stays open until the matching Close.
class ID3DXInclude
{
public:
    virtual HRESULT Open(D3DXINCLUDE_TYPE type, const char* fileName, const void* parentData,
                         const void** data, UINT* bytes) = 0;
    virtual HRESULT Close(const void* data) = 0;

protected:
    ~ID3DXInclude() = default;
};

// A list of these ends with an entry whose Name is null.
struct D3DXMACRO
{
    const char* Name = nullptr;
    const char* Definition = nullptr;
};

// ----------------------------------------------------------------------------
// Constant tables

enum D3DXREGISTER_SET : uint32_t
{
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
};

enum D3DXPARAMETER_CLASS : uint32_t
{
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : uint32_t
{
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
};

struct D3DXCONSTANTTABLE_DESC
{
    const char* Creator = nullptr;
    DWORD Version = 0;
    UINT Constants = 0;
};

struct D3DXCONSTANT_DESC
{
    const char* Name = nullptr;
    D3DXREGISTER_SET RegisterSet = D3DXRS_BOOL;
    UINT RegisterIndex = 0;
    UINT RegisterCount = 0;
    D3DXPARAMETER_CLASS Class = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE Type = D3DXPT_VOID;
    UINT Rows = 0;
    UINT Columns = 0;
    UINT Elements = 0;
    UINT StructMembers = 0;
    UINT Bytes = 0;
    // The initial value (floats, ints or bools as 32-bit words), or null.
    const void* DefaultValue = nullptr;
};

// The constants of one compiled shader.  The buffer is the serialised table
// as it sits in the byte code.  Texts and descriptions stay valid while the
// table lives.
class ID3DXConstantTable : public ID3DXBuffer
{
public:
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) = 0;
    // Fills up to *count descriptions (one for a plain handle) and sets
    // *count to the number filled.  D3DERR_INVALIDCALL for an unknown handle.
    virtual HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) = 0;
    // The first sampler register of a sampler constant, or (UINT)-1.
    virtual UINT GetSamplerIndex(D3DXHANDLE constant) = 0;
    // The index-th constant of the table (parent null) or member of a
    // structure; null past the end.
    virtual D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) = 0;
    // By name ("name", or "name.member" with a null parent); null when none.
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) = 0;
};

// ----------------------------------------------------------------------------
// Shader compiling

// Flags that the compiler and assembler take; other bits are accepted and
// have no effect.
inline constexpr DWORD D3DXSHADER_DEBUG = 0x1;
inline constexpr DWORD D3DXSHADER_SKIPVALIDATION = 0x2;
inline constexpr DWORD D3DXSHADER_SKIPOPTIMIZATION = 0x4;
inline constexpr DWORD D3DXSHADER_PACKMATRIX_ROWMAJOR = 0x8;
inline constexpr DWORD D3DXSHADER_PACKMATRIX_COLUMNMAJOR = 0x10;

// Failures of compiling and assembling (the messages go to *errorMsgs).
inline constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

// A vertex-input or pixel-input semantic: the usage (a D3DDECLUSAGE_*
// value) and its index.
struct D3DXSEMANTIC
{
    UINT Usage = 0;
    UINT UsageIndex = 0;
};

// Compiles the function `functionName` of the text for `profile`.  On
// success *shader holds the byte code and, when asked, *constantTable its
// table; on failure E_FAIL (or D3DERR_INVALIDCALL for null text or names) and,
// when asked, *errorMsgs holds the messages as one NUL-terminated text.
HRESULT D3DXCompileShader(const char* srcData, UINT srcDataLen, const D3DXMACRO* defines,
                          ID3DXInclude* include, const char* functionName, const char* profile,
                          DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errorMsgs,
                          ID3DXConstantTable** constantTable);
// As D3DXCompileShader on a file's text; without an include interface,
// #include opens files beside the including file.
HRESULT D3DXCompileShaderFromFileA(const char* srcFile, const D3DXMACRO* defines,
                                   ID3DXInclude* include, const char* functionName,
                                   const char* profile, DWORD flags, ID3DXBuffer** shader,
                                   ID3DXBuffer** errorMsgs, ID3DXConstantTable** constantTable);

// Assembles a shader text: its first statement names the version ("vs_2_0",
// "ps.1.4", ...).  The byte code carries no constant table.
HRESULT D3DXAssembleShader(const char* srcData, UINT srcDataLen, const D3DXMACRO* defines,
                           ID3DXInclude* include, DWORD flags, ID3DXBuffer** shader,
                           ID3DXBuffer** errorMsgs);
HRESULT D3DXAssembleShaderFromFileA(const char* srcFile, const D3DXMACRO* defines,
                                    ID3DXInclude* include, DWORD flags, ID3DXBuffer** shader,
                                    ID3DXBuffer** errorMsgs);

// The constant table of compiled byte code.  The byte code must end with
// the end token, as byte code from the compiler does.  D3DXERR_INVALIDDATA
// when it carries no table or a damaged one.
HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** constantTable);
// The version token (the first word) of byte code; 0 for null.
DWORD D3DXGetShaderVersion(const DWORD* function);
// The size of byte code in bytes, up to and including the end token.
UINT D3DXGetShaderSize(const DWORD* function);
// The inputs of the compiled entry point.  With semantics null only *count
// is set; otherwise *count entries are written (the caller's array must
// hold them all, as with the runtime).
HRESULT D3DXGetShaderInputSemantics(const DWORD* function, D3DXSEMANTIC* semantics, UINT* count);

// The best profile of the device's shader version and capabilities
// ("vs_3_0", "vs_2_a", "vs_2_0", "vs_1_1"; "ps_3_0", "ps_2_a", "ps_2_b",
// "ps_2_0", "ps_1_4" ... "ps_1_1"); null without a device or without shaders.
const char* D3DXGetVertexShaderProfile(IDirect3DDevice9* device);
const char* D3DXGetPixelShaderProfile(IDirect3DDevice9* device);

namespace test
{
// D3DX objects (buffers and constant tables) alive now, for leak checks.
int LiveD3DXObjects();
} // namespace test

} // namespace d3d9
