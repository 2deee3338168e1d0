/*
 * Turns shader sources into device programs through three creators: one compiling HLSL, one
 * assembling text, one loading precompiled byte code. Each creation runs in two steps: a load or
 * compile step that yields a calloc'd code block (plus, for HLSL, a constant table), then a finish
 * step that asks the device for the program object and only then fills a new program with name,
 * file, code, creator and handle. The renderer and device are statics shared by every creator and
 * set through SetRenderer. StartupStandardCreators registers the creators by file extension;
 * ShutdownStandardCreators unregisters and deletes them, then drops the device reference.
 */
#include "engine/shader/NiD3DProgramCreator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/core/shader/NiShaderFactory.h"
#include "engine/core/system/NiFile.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DShaderProgram.h"
#include "engine/shader/NiD3DShaderProgramFactory.h"

namespace
{
using d3d9::ID3DXBuffer;
using d3d9::ID3DXConstantTable;

// The error code given to every report this file makes.
constexpr uint32_t CreatorError = 1;

// The compiler's message text, or null when it gave none.
const char* CreatorMessages(ID3DXBuffer* pkErrors)
{
    // An empty buffer counts as no messages, so reports print NONE REPORTED instead of an empty
    // text.
    if (!pkErrors || pkErrors->GetBufferSize() == 0)
        return nullptr;
    return static_cast<const char*>(pkErrors->GetBufferPointer());
}

void* CopyCodeBlock(const void* pvSource, uint32_t uiSize, uint32_t uiPadding = 0)
{
    // The block is zeroed, so any padding past the code reads as zero; callers release it with
    // std::free.
    void* pvBlock = std::calloc(1, size_t(uiSize) + uiPadding);
    // Nothing is copied for a zero size, so a null source is then allowed.
    if (pvBlock && uiSize)
        std::memcpy(pvBlock, pvSource, uiSize);
    return pvBlock;
}

void ReleaseCreatorObject(win32::IUnknown* pkObject)
{
    // Null is accepted, so failure paths can release whichever outputs a D3DX call filled.
    if (pkObject)
        pkObject->Release();
}

bool IsKnownShaderTarget(const char* pcTarget)
{
    // An exact, case-sensitive match against the listed profiles; the target must not be null, as
    // a view is built from it, and every caller here checks that first.
    static constexpr std::string_view s_akTargets[] = {
        "vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0", "vs_3_sw", "ps_1_1", "ps_1_2",
        "ps_1_3", "ps_1_4", "ps_2_0", "ps_2_a",  "ps_2_b", "ps_2_sw", "ps_3_0", "ps_3_sw"};
    for (std::string_view kTarget : s_akTargets)
        if (kTarget == pcTarget)
            return true;
    return false;
}

// Whether byte code of uiBytes bytes is whole: a vertex or pixel version
// token, then comments and instructions whose lengths stay inside the
// block, then the end token. The device reads up to the end token, so code
// that lacks one (or whose lengths run past the block) must not reach it.
bool IsWholeByteCode(const void* pvCode, uint32_t uiBytes)
{
    // A null block, a size that is not whole tokens, or fewer than two tokens fails at once; 8
    // bytes is the smallest pass, a version token followed by the end token.
    if (!pvCode || uiBytes < 8 || uiBytes % 4)
        return false;
    const uint32_t* puiTokens = static_cast<const uint32_t*>(pvCode);
    const size_t uiWords = uiBytes / 4;
    const uint32_t uiVersion = puiTokens[0];
    const uint32_t uiKind = uiVersion & 0xFFFF0000u;
    if (uiKind != 0xFFFE0000u && uiKind != 0xFFFF0000u)
        return false;
    // From major version 2 on, each instruction token carries its operand count; below that, the
    // lengths are taken as 0 and each token is stepped over alone.
    const bool bLengths = ((uiVersion >> 8) & 0xFF) >= 2;
    size_t uiAt = 1;
    while (uiAt < uiWords)
    {
        const uint32_t uiToken = puiTokens[uiAt];
        if (uiToken == 0x0000FFFFu)
            return true;
        size_t uiLength = 0;
        // Comment tokens carry their own word count, whatever the version.
        if ((uiToken & 0xFFFF) == 0xFFFE)
            uiLength = (uiToken & 0x7FFF0000u) >> 16;
        else if (bLengths)
            uiLength = (uiToken & 0x0F000000u) >> 24;
        // The instruction and its operands must fit before the block's end: with 5 words and an
        // instruction at word 1, a length of 2 moves on to word 4, and a length of 4 fails here.
        if (uiLength >= uiWords - uiAt)
            return false;
        uiAt += 1 + uiLength;
    }
    // Running out of words before meeting the end token fails.
    return false;
}
// The fields every creator gives a new program.
template <class Program, class Handle>
Program* FillNewProgram(Program* pkShader, const char* pcProgramName, const char* pcFileName,
                        uint32_t uiCodeSize, void* pvCode, NiD3DProgramCreator* pkCreator,
                        Handle* pkHandle)
{
    // The same five fields for every creator; creator-specific fields are set by the caller
    // afterwards.
    pkShader->SetName(pcProgramName);
    pkShader->SetProgramFileName(pcFileName);
    pkShader->SetCode(uiCodeSize, pvCode);
    pkShader->SetCreator(pkCreator);
    pkShader->SetShaderHandle(pkHandle);
    return pkShader;
}

// A device object that could not be made: the program name is reported and
// the code block freed.
void ReportDeviceRefusal(const char* pcCall, const char* pcProgramName, void* pvCode)
{
    // A null program name is printed as empty.
    NiShaderFactory::ReportError(CreatorError, 0, "Failed %s call on %s\n", pcCall,
                                 pcProgramName ? pcProgramName : "");
    // The code block belonged to the failed creation and is freed here, so the caller must not
    // free it again.
    std::free(pvCode);
}
} // namespace

// ---------------------------------------------------------------------------
// Shared

void NiD3DProgramCreator::SetRenderer(NiDX9Renderer* pkRenderer)
{
    // The new device gains its reference before the old one loses its own, so setting the renderer
    // already set never drops the device's last reference.
    d3d9::IDirect3DDevice9* pkOld = ms_pkD3DDevice;
    ms_pkRenderer = pkRenderer;
    ms_pkD3DDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    if (ms_pkD3DDevice)
        ms_pkD3DDevice->AddRef();
    if (pkOld)
        pkOld->Release();
}

void NiD3DProgramCreator::StartupStandardCreators()
{
    NiD3DShaderProgramFactory::CreateCreatorRegistry();
    // Each creator is made and registered only if absent, so a second start-up registers nothing
    // twice.
    if (!ms_pkAsmCreator)
    {
        ms_pkAsmCreator = new NiD3DAsmProgramCreator;
        // One assembly creator serves both the vertex and pixel text extensions, as the binary
        // creator does below for compiled files.
        NiD3DShaderProgramFactory::RegisterProgramCreator("vsh", ms_pkAsmCreator);
        NiD3DShaderProgramFactory::RegisterProgramCreator("psh", ms_pkAsmCreator);
    }
    if (!ms_pkBinaryCreator)
    {
        ms_pkBinaryCreator = new NiD3DBinaryProgramCreator;
        NiD3DShaderProgramFactory::RegisterProgramCreator("vso", ms_pkBinaryCreator);
        NiD3DShaderProgramFactory::RegisterProgramCreator("pso", ms_pkBinaryCreator);
    }
    if (!ms_pkHLSLCreator)
    {
        ms_pkHLSLCreator = new NiD3DHLSLProgramCreator;
        NiD3DShaderProgramFactory::RegisterProgramCreator("hlsl", ms_pkHLSLCreator);
    }
}

void NiD3DProgramCreator::ShutdownStandardCreators()
{
    // Each creator is unregistered before it is deleted, so the registry never keeps a freed
    // creator; null entries are skipped.
    NiD3DProgramCreator* apkCreators[] = {ms_pkHLSLCreator, ms_pkBinaryCreator, ms_pkAsmCreator};
    for (NiD3DProgramCreator* pkCreator : apkCreators)
    {
        if (pkCreator)
        {
            NiD3DShaderProgramFactory::UnregisterProgramCreator(pkCreator);
            delete pkCreator;
        }
    }
    // Cleared so a later start-up makes fresh creators.
    ms_pkHLSLCreator = nullptr;
    ms_pkBinaryCreator = nullptr;
    ms_pkAsmCreator = nullptr;
    // Dropping the renderer releases the device reference SetRenderer took.
    SetRenderer(nullptr);
    NiD3DShaderProgramFactory::DestroyCreatorRegistry();
}

d3d9::IDirect3DVertexShader9* NiD3DProgramCreator::CreateDeviceVertexShader(const void* pvCode)
{
    d3d9::IDirect3DVertexShader9* pkShader = nullptr;
    // Without a device the call is not made and the result is reported as an invalid call.
    const d3d9::HRESULT hr =
        ms_pkD3DDevice
            ? ms_pkD3DDevice->CreateVertexShader(static_cast<const d3d9::DWORD*>(pvCode), &pkShader)
            : d3d9::D3DERR_INVALIDCALL;
    if (d3d9::FAILED(hr))
    {
        // The failed result is reported in hex and null returned, with no device object to
        // release.
        NiShaderFactory::ReportError(
            CreatorError, 0, "Failed to create vertex shader\nError 0x%08x\n", uint32_t(hr));
        return nullptr;
    }
    return pkShader;
}

d3d9::IDirect3DPixelShader9* NiD3DProgramCreator::CreateDevicePixelShader(const void* pvCode)
{
    d3d9::IDirect3DPixelShader9* pkShader = nullptr;
    const d3d9::HRESULT hr =
        ms_pkD3DDevice
            ? ms_pkD3DDevice->CreatePixelShader(static_cast<const d3d9::DWORD*>(pvCode), &pkShader)
            : d3d9::D3DERR_INVALIDCALL;
    if (d3d9::FAILED(hr))
    {
        NiShaderFactory::ReportError(CreatorError, 0,
                                     "Failed to create pixel shader\nError 0x%08x\n", uint32_t(hr));
        return nullptr;
    }
    return pkShader;
}

bool NiD3DProgramCreator::RecreateVertexShader(NiD3DVertexShader* pkShader)
{
    // Only the code kept on the program is sent again; a program with no code cannot be rebuilt.
    if (!pkShader || !pkShader->GetCode())
        return false;
    d3d9::IDirect3DVertexShader9* pkHandle = CreateDeviceVertexShader(pkShader->GetCode());
    // On failure the program keeps its old handle.
    if (!pkHandle)
        return false;
    // The new handle replaces the program's old one.
    pkShader->SetShaderHandle(pkHandle);
    return true;
}

bool NiD3DProgramCreator::RecreatePixelShader(NiD3DPixelShader* pkShader)
{
    // Same rules as the vertex path: kept code is resubmitted and the handle replaced only on
    // success.
    if (!pkShader || !pkShader->GetCode())
        return false;
    d3d9::IDirect3DPixelShader9* pkHandle = CreateDevicePixelShader(pkShader->GetCode());
    if (!pkHandle)
        return false;
    pkShader->SetShaderHandle(pkHandle);
    return true;
}

// ---------------------------------------------------------------------------
// HLSL

bool NiD3DHLSLProgramCreator::CompileShaderFromFile(const char* pcFileName,
                                                    const char* pcEntryPoint,
                                                    const char* pcShaderTarget, void*& pvCode,
                                                    uint32_t& uiCodeSize,
                                                    ID3DXConstantTable*& pkTable, bool bRecoverable)
{
    // Outputs are cleared first, so every failure leaves null code, size 0 and no table.
    pvCode = nullptr;
    uiCodeSize = 0;
    pkTable = nullptr;
    if (!pcFileName || !*pcFileName)
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable, "Invalid shader file name\n");
        return false;
    }
    char acPath[NiD3DShaderProgramFactory::MAX_PATH_LENGTH];
    // The name is resolved through the factory's search before anything is compiled; a missing
    // file is reported by the name as given.
    if (!NiD3DShaderProgramFactory::ResolveProgramFileName(pcFileName, acPath, sizeof(acPath)))
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable,
                                     "Failed to find shader program file %s\n", pcFileName);
        return false;
    }
    // Checked against the fixed list before compiling, so an unknown profile fails with its name
    // in the report.
    if (!pcShaderTarget || !IsKnownShaderTarget(pcShaderTarget))
    {
        NiShaderFactory::ReportError(
            CreatorError, bRecoverable, "Unknown shader target %s for shader %s in file %s\n",
            pcShaderTarget ? pcShaderTarget : "(none)", pcEntryPoint, pcFileName);
        return false;
    }
    ID3DXBuffer* pkCode = nullptr;
    ID3DXBuffer* pkErrors = nullptr;
    // No macros or include handler are passed, and the creation flags go to the compiler unmasked,
    // unlike the assembler's.
    const d3d9::HRESULT hr =
        d3d9::D3DXCompileShaderFromFileA(acPath, nullptr, nullptr, pcEntryPoint, pcShaderTarget,
                                         m_uiCreationFlags, &pkCode, &pkErrors, &pkTable);
    if (d3d9::FAILED(hr) || !pkCode)
    {
        const char* pcMessages = CreatorMessages(pkErrors);
        NiShaderFactory::ReportError(
            CreatorError, bRecoverable, "Failed to compile shader %s in file %s\nError: %s\n",
            pcEntryPoint, pcFileName, pcMessages ? pcMessages : "NONE REPORTED");
        // Whatever the compiler filled is released, and the table is nulled so the caller's
        // variable does not point at a released table.
        ReleaseCreatorObject(pkCode);
        ReleaseCreatorObject(pkErrors);
        ReleaseCreatorObject(pkTable);
        pkTable = nullptr;
        return false;
    }
    // The code is copied into a calloc'd block the caller owns and the D3DX buffer released; the
    // constant table stays with the caller, who holds its reference.
    uiCodeSize = pkCode->GetBufferSize();
    pvCode = CopyCodeBlock(pkCode->GetBufferPointer(), uiCodeSize);
    ReleaseCreatorObject(pkCode);
    ReleaseCreatorObject(pkErrors);
    return true;
}

bool NiD3DHLSLProgramCreator::CompileShaderFromBuffer(const void* pvSource, uint32_t uiSourceSize,
                                                      const char* pcEntryPoint,
                                                      const char* pcShaderTarget, void*& pvCode,
                                                      uint32_t& uiCodeSize,
                                                      ID3DXConstantTable*& pkTable,
                                                      bool bRecoverable)
{
    pvCode = nullptr;
    uiCodeSize = 0;
    pkTable = nullptr;
    // A null or empty source fails before the target is checked.
    if (!pvSource || uiSourceSize == 0)
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable, "Invalid shader buffer\n");
        return false;
    }
    if (!pcShaderTarget || !IsKnownShaderTarget(pcShaderTarget))
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable,
                                     "Unknown shader target %s for shader %s from memory\n",
                                     pcShaderTarget ? pcShaderTarget : "(none)", pcEntryPoint);
        return false;
    }
    ID3DXBuffer* pkCode = nullptr;
    ID3DXBuffer* pkErrors = nullptr;
    // The source length is passed, so the buffer need not end in a zero byte.
    const d3d9::HRESULT hr = d3d9::D3DXCompileShader(
        static_cast<const char*>(pvSource), uiSourceSize, nullptr, nullptr, pcEntryPoint,
        pcShaderTarget, m_uiCreationFlags, &pkCode, &pkErrors, &pkTable);
    if (d3d9::FAILED(hr) || !pkCode)
    {
        const char* pcMessages = CreatorMessages(pkErrors);
        NiShaderFactory::ReportError(CreatorError, bRecoverable,
                                     "Failed to assemble shader %s from memory\nError: %s\n",
                                     pcEntryPoint, pcMessages ? pcMessages : "NONE REPORTED");
        // Same clean-up as the file path: all outputs released and the table nulled.
        ReleaseCreatorObject(pkCode);
        ReleaseCreatorObject(pkErrors);
        ReleaseCreatorObject(pkTable);
        pkTable = nullptr;
        return false;
    }
    uiCodeSize = pkCode->GetBufferSize();
    pvCode = CopyCodeBlock(pkCode->GetBufferPointer(), uiCodeSize);
    ReleaseCreatorObject(pkCode);
    ReleaseCreatorObject(pkErrors);
    return true;
}

NiD3DHLSLVertexShader* NiD3DHLSLProgramCreator::FinishVertexShader(
    void* pvCode, uint32_t uiCodeSize, ID3DXConstantTable* pkTable, const char* pcFileName,
    const char* pcProgramName, const char* pcEntryPoint, const char* pcShaderTarget,
    uint32_t uiCreationParameter, bool bCreationFlag)
{
    // The device object is made first, so a refusal leaves no half-filled program behind.
    d3d9::IDirect3DVertexShader9* pkHandle = CreateDeviceVertexShader(pvCode);
    if (!pkHandle)
    {
        // On refusal the code block is freed and the table released, so the caller owns nothing
        // after a null return.
        ReportDeviceRefusal("CreateVertexShader", pcProgramName, pvCode);
        ReleaseCreatorObject(pkTable);
        return nullptr;
    }
    NiD3DHLSLVertexShader* pkShader =
        FillNewProgram(new NiD3DHLSLVertexShader(ms_pkRenderer), pcProgramName, pcFileName,
                       uiCodeSize, pvCode, this, pkHandle);
    // Vertex programs also keep the creation parameter and flag; the flag is what NiD3DPass reads
    // to choose software vertex processing.
    pkShader->SetCreationParameter(uiCreationParameter);
    pkShader->SetCreationFlag(bCreationFlag);
    // Entry point and target are stored as given here, including any defaults CompileSource filled
    // in.
    pkShader->SetEntryPoint(pcEntryPoint);
    pkShader->SetShaderTarget(pcShaderTarget);
    // The table is handed to the program, then the creator's own reference is released.
    pkShader->SetConstantTable(pkTable);
    ReleaseCreatorObject(pkTable);
    return pkShader;
}

NiD3DHLSLPixelShader* NiD3DHLSLProgramCreator::FinishPixelShader(
    void* pvCode, uint32_t uiCodeSize, ID3DXConstantTable* pkTable, const char* pcFileName,
    const char* pcProgramName, const char* pcEntryPoint, const char* pcShaderTarget)
{
    // Same order as the vertex path; pixel programs keep no creation parameter or flag.
    d3d9::IDirect3DPixelShader9* pkHandle = CreateDevicePixelShader(pvCode);
    if (!pkHandle)
    {
        ReportDeviceRefusal("CreatePixelShader", pcProgramName, pvCode);
        ReleaseCreatorObject(pkTable);
        return nullptr;
    }
    NiD3DHLSLPixelShader* pkShader =
        FillNewProgram(new NiD3DHLSLPixelShader(ms_pkRenderer), pcProgramName, pcFileName,
                       uiCodeSize, pvCode, this, pkHandle);
    pkShader->SetEntryPoint(pcEntryPoint);
    pkShader->SetShaderTarget(pcShaderTarget);
    pkShader->SetConstantTable(pkTable);
    ReleaseCreatorObject(pkTable);
    return pkShader;
}

bool NiD3DHLSLProgramCreator::CompileSource(const char* pcFileName, const void* pvSource,
                                            uint32_t uiSourceSize, const char*& pcEntryPoint,
                                            const char*& pcShaderTarget, bool bVertex,
                                            void*& pvCode, uint32_t& uiCodeSize,
                                            ID3DXConstantTable*& pkTable, bool bRecoverable)
{
    // Missing entry point and target are filled through the reference parameters, so the caller's
    // variables hold the defaults afterwards: a null target becomes the profile D3DX picks for the
    // device.
    if (!pcEntryPoint)
        pcEntryPoint = "main";
    if (!pcShaderTarget)
        pcShaderTarget = bVertex ? d3d9::D3DXGetVertexShaderProfile(ms_pkD3DDevice)
                                 : d3d9::D3DXGetPixelShaderProfile(ms_pkD3DDevice);
    // Any non-null file name, even an empty one, takes the file path, where an empty name fails as
    // invalid.
    if (pcFileName)
        return CompileShaderFromFile(pcFileName, pcEntryPoint, pcShaderTarget, pvCode, uiCodeSize,
                                     pkTable, bRecoverable);
    return CompileShaderFromBuffer(pvSource, uiSourceSize, pcEntryPoint, pcShaderTarget, pvCode,
                                   uiCodeSize, pkTable, bRecoverable);
}

// The creation-data pointer is unused by HLSL programs.
NiD3DVertexShader* NiD3DHLSLProgramCreator::CreateVertexShaderFromFile(
    const char* pcFileName, const char* pcProgramName, const char* pcEntryPoint,
    const char* pcShaderTarget, void*, uint32_t uiCreationParameter, bool bCreationFlag,
    bool bRecoverable)
{
    void* pvCode = nullptr;
    uint32_t uiCodeSize = 0;
    ID3DXConstantTable* pkTable = nullptr;
    // A null name still reports through the file path.
    if (!CompileSource(pcFileName ? pcFileName : "", nullptr, 0, pcEntryPoint, pcShaderTarget, true,
                       pvCode, uiCodeSize, pkTable, bRecoverable))
        return nullptr;
    // The entry point and target passed on are those CompileSource may have defaulted.
    return FinishVertexShader(pvCode, uiCodeSize, pkTable, pcFileName, pcProgramName, pcEntryPoint,
                              pcShaderTarget, uiCreationParameter, bCreationFlag);
}

NiD3DVertexShader* NiD3DHLSLProgramCreator::CreateVertexShaderFromBuffer(
    const void* pvSource, uint32_t uiSourceSize, const char* pcProgramName,
    const char* pcEntryPoint, const char* pcShaderTarget, void*, uint32_t uiCreationParameter,
    bool bCreationFlag, bool bRecoverable)
{
    void* pvCode = nullptr;
    uint32_t uiCodeSize = 0;
    ID3DXConstantTable* pkTable = nullptr;
    if (!CompileSource(nullptr, pvSource, uiSourceSize, pcEntryPoint, pcShaderTarget, true, pvCode,
                       uiCodeSize, pkTable, bRecoverable))
        return nullptr;
    // Programs made from a buffer record no file name.
    return FinishVertexShader(pvCode, uiCodeSize, pkTable, nullptr, pcProgramName, pcEntryPoint,
                              pcShaderTarget, uiCreationParameter, bCreationFlag);
}

NiD3DPixelShader* NiD3DHLSLProgramCreator::CreatePixelShaderFromFile(const char* pcFileName,
                                                                     const char* pcProgramName,
                                                                     const char* pcEntryPoint,
                                                                     const char* pcShaderTarget,
                                                                     bool bRecoverable)
{
    void* pvCode = nullptr;
    uint32_t uiCodeSize = 0;
    ID3DXConstantTable* pkTable = nullptr;
    if (!CompileSource(pcFileName ? pcFileName : "", nullptr, 0, pcEntryPoint, pcShaderTarget,
                       false, pvCode, uiCodeSize, pkTable, bRecoverable))
        return nullptr;
    return FinishPixelShader(pvCode, uiCodeSize, pkTable, pcFileName, pcProgramName, pcEntryPoint,
                             pcShaderTarget);
}

NiD3DPixelShader* NiD3DHLSLProgramCreator::CreatePixelShaderFromBuffer(
    const void* pvSource, uint32_t uiSourceSize, const char* pcProgramName,
    const char* pcEntryPoint, const char* pcShaderTarget, bool bRecoverable)
{
    void* pvCode = nullptr;
    uint32_t uiCodeSize = 0;
    ID3DXConstantTable* pkTable = nullptr;
    if (!CompileSource(nullptr, pvSource, uiSourceSize, pcEntryPoint, pcShaderTarget, false, pvCode,
                       uiCodeSize, pkTable, bRecoverable))
        return nullptr;
    return FinishPixelShader(pvCode, uiCodeSize, pkTable, nullptr, pcProgramName, pcEntryPoint,
                             pcShaderTarget);
}

NiD3DHLSLVertexShader* NiD3DHLSLProgramCreator::CreateVertexShaderFromCode(
    ID3DXBuffer* pkCode, uint32_t uiCodeSize, const char* pcProgramName, const char* pcEntryPoint,
    const char* pcShaderTarget, void*, uint32_t uiCreationParameter, bool bCreationFlag, bool)
{
    // The stated size must fit inside the D3DX buffer and cover whole byte code up to its end
    // token before anything else is done.
    if (!pkCode || uiCodeSize > pkCode->GetBufferSize() ||
        !IsWholeByteCode(pkCode->GetBufferPointer(), uiCodeSize))
        return nullptr;
    ID3DXConstantTable* pkTable = nullptr;
    // The table is read before any copy exists, so this early return leaves nothing to free.
    if (d3d9::FAILED(d3d9::D3DXGetShaderConstantTable(
            static_cast<const d3d9::DWORD*>(pkCode->GetBufferPointer()), &pkTable)))
        return nullptr;
    // The copy is made only once the table exists; the finish step frees it if the device refuses
    // the code.
    return FinishVertexShader(CopyCodeBlock(pkCode->GetBufferPointer(), uiCodeSize), uiCodeSize,
                              pkTable, nullptr, pcProgramName, pcEntryPoint ? pcEntryPoint : "main",
                              pcShaderTarget ? pcShaderTarget
                                             : d3d9::D3DXGetVertexShaderProfile(ms_pkD3DDevice),
                              uiCreationParameter, bCreationFlag);
}

NiD3DHLSLPixelShader* NiD3DHLSLProgramCreator::CreatePixelShaderFromCode(
    ID3DXBuffer* pkCode, uint32_t uiCodeSize, const char* pcProgramName, const char* pcEntryPoint,
    const char* pcShaderTarget, bool)
{
    if (!pkCode || uiCodeSize > pkCode->GetBufferSize() ||
        !IsWholeByteCode(pkCode->GetBufferPointer(), uiCodeSize))
        return nullptr;
    ID3DXConstantTable* pkTable = nullptr;
    if (d3d9::FAILED(d3d9::D3DXGetShaderConstantTable(
            static_cast<const d3d9::DWORD*>(pkCode->GetBufferPointer()), &pkTable)))
        return nullptr;
    return FinishPixelShader(CopyCodeBlock(pkCode->GetBufferPointer(), uiCodeSize), uiCodeSize,
                             pkTable, nullptr, pcProgramName, pcEntryPoint ? pcEntryPoint : "main",
                             pcShaderTarget ? pcShaderTarget
                                            : d3d9::D3DXGetPixelShaderProfile(ms_pkD3DDevice));
}

bool NiD3DHLSLProgramCreator::RecreateVertexShader(NiD3DVertexShader* pkShader)
{
    // The base creator rebuilds the handle first; only then is the table read again from the kept
    // code.
    if (!NiD3DProgramCreator::RecreateVertexShader(pkShader))
        return false;
    // A program not of the HLSL type keeps no table and is left as the base rebuilt it.
    if (NiD3DHLSLVertexShader* pkHLSL = NiDynamicCastObject<NiD3DHLSLVertexShader>(pkShader))
    {
        ID3DXConstantTable* pkTable = nullptr;
        d3d9::D3DXGetShaderConstantTable(static_cast<const d3d9::DWORD*>(pkShader->GetCode()),
                                         &pkTable);
        // The new table replaces the old one and the local reference from the query is released.
        pkHLSL->SetConstantTable(pkTable);
        ReleaseCreatorObject(pkTable);
    }
    return true;
}

bool NiD3DHLSLProgramCreator::RecreatePixelShader(NiD3DPixelShader* pkShader)
{
    if (!NiD3DProgramCreator::RecreatePixelShader(pkShader))
        return false;
    if (NiD3DHLSLPixelShader* pkHLSL = NiDynamicCastObject<NiD3DHLSLPixelShader>(pkShader))
    {
        ID3DXConstantTable* pkTable = nullptr;
        d3d9::D3DXGetShaderConstantTable(static_cast<const d3d9::DWORD*>(pkShader->GetCode()),
                                         &pkTable);
        pkHLSL->SetConstantTable(pkTable);
        ReleaseCreatorObject(pkTable);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Assembly and precompiled code

NiD3DVertexShader* NiD3DAsmProgramCreator::MakeVertexShader(
    bool bLoaded, void* pvCode, uint32_t uiCodeSize, const char* pcFileName,
    const char* pcProgramName, void* pvCreationData, uint32_t uiCreationParameter,
    bool bCreationFlag)
{
    // A failed load has already reported and left no code, so nothing is made or freed.
    if (!bLoaded)
        return nullptr;
    d3d9::IDirect3DVertexShader9* pkHandle = CreateDeviceVertexShader(pvCode);
    if (!pkHandle)
    {
        // The loaded code is freed on refusal; assembled code has no table to release.
        ReportDeviceRefusal("CreateVertexShader", pcProgramName, pvCode);
        return nullptr;
    }
    NiD3DVertexShader* pkShader =
        FillNewProgram(new NiD3DVertexShader(ms_pkRenderer), pcProgramName, pcFileName, uiCodeSize,
                       pvCode, this, pkHandle);
    pkShader->SetCreationParameter(uiCreationParameter);
    // Unlike HLSL programs, assembled vertex programs keep the creation-data pointer.
    pkShader->SetCreationData(pvCreationData);
    pkShader->SetCreationFlag(bCreationFlag);
    return pkShader;
}

NiD3DPixelShader* NiD3DAsmProgramCreator::MakePixelShader(bool bLoaded, void* pvCode,
                                                          uint32_t uiCodeSize,
                                                          const char* pcFileName,
                                                          const char* pcProgramName)
{
    if (!bLoaded)
        return nullptr;
    d3d9::IDirect3DPixelShader9* pkHandle = CreateDevicePixelShader(pvCode);
    if (!pkHandle)
    {
        ReportDeviceRefusal("CreatePixelShader", pcProgramName, pvCode);
        return nullptr;
    }
    // Pixel programs get only the common fields.
    NiD3DPixelShader* pkShader = FillNewProgram(new NiD3DPixelShader(ms_pkRenderer), pcProgramName,
                                                pcFileName, uiCodeSize, pvCode, this, pkHandle);
    return pkShader;
}

bool NiD3DAsmProgramCreator::LoadCode(const char* pcFileName, const void* pvSource,
                                      uint32_t uiSourceSize, void*& pvCode, uint32_t& uiCodeSize,
                                      bool bRecoverable)
{
    // The two extra outputs of the load calls are discarded.
    void* pvExtra0 = nullptr;
    uint32_t uiExtra1 = 0;
    if (pcFileName)
        return LoadShaderCodeFromFile(pcFileName, pvCode, uiCodeSize, pvExtra0, uiExtra1,
                                      bRecoverable);
    return LoadShaderCodeFromBuffer(pvSource, uiSourceSize, pvCode, uiCodeSize, pvExtra0, uiExtra1,
                                    bRecoverable);
}

// Entry point and target are unused: assembly text and byte code are taken whole.
NiD3DVertexShader* NiD3DAsmProgramCreator::CreateVertexShaderFromFile(
    const char* pcFileName, const char* pcProgramName, const char*, const char*,
    void* pvCreationData, uint32_t uiCreationParameter, bool bCreationFlag, bool bRecoverable)
{
    void* pvCode = nullptr;
    uint32_t uiCodeSize = 0;
    const bool bLoaded =
        LoadCode(pcFileName ? pcFileName : "", nullptr, 0, pvCode, uiCodeSize, bRecoverable);
    return MakeVertexShader(bLoaded, pvCode, uiCodeSize, pcFileName, pcProgramName, pvCreationData,
                            uiCreationParameter, bCreationFlag);
}

NiD3DVertexShader* NiD3DAsmProgramCreator::CreateVertexShaderFromBuffer(
    const void* pvSource, uint32_t uiSourceSize, const char* pcProgramName, const char*,
    const char*, void* pvCreationData, uint32_t uiCreationParameter, bool bCreationFlag,
    bool bRecoverable)
{
    void* pvCode = nullptr;
    uint32_t uiCodeSize = 0;
    const bool bLoaded =
        LoadCode(nullptr, pvSource, uiSourceSize, pvCode, uiCodeSize, bRecoverable);
    return MakeVertexShader(bLoaded, pvCode, uiCodeSize, nullptr, pcProgramName, pvCreationData,
                            uiCreationParameter, bCreationFlag);
}

NiD3DPixelShader* NiD3DAsmProgramCreator::CreatePixelShaderFromFile(const char* pcFileName,
                                                                    const char* pcProgramName,
                                                                    const char*, const char*,
                                                                    bool bRecoverable)
{
    void* pvCode = nullptr;
    uint32_t uiCodeSize = 0;
    const bool bLoaded =
        LoadCode(pcFileName ? pcFileName : "", nullptr, 0, pvCode, uiCodeSize, bRecoverable);
    return MakePixelShader(bLoaded, pvCode, uiCodeSize, pcFileName, pcProgramName);
}

NiD3DPixelShader* NiD3DAsmProgramCreator::CreatePixelShaderFromBuffer(const void* pvSource,
                                                                      uint32_t uiSourceSize,
                                                                      const char* pcProgramName,
                                                                      const char*, const char*,
                                                                      bool bRecoverable)
{
    void* pvCode = nullptr;
    uint32_t uiCodeSize = 0;
    const bool bLoaded =
        LoadCode(nullptr, pvSource, uiSourceSize, pvCode, uiCodeSize, bRecoverable);
    return MakePixelShader(bLoaded, pvCode, uiCodeSize, nullptr, pcProgramName);
}

bool NiD3DAsmProgramCreator::LoadShaderCodeFromFile(const char* pcFileName, void*& pvCode,
                                                    uint32_t& uiCodeSize, void*& pvExtra0,
                                                    uint32_t& uiExtra1, bool bRecoverable)
{
    pvCode = nullptr;
    uiCodeSize = 0;
    pvExtra0 = nullptr;
    uiExtra1 = 0;
    if (!pcFileName || !*pcFileName)
    {
        NiShaderFactory::ReportError(CreatorError, 0, "Invalid shader file name\n");
        return false;
    }
    char acPath[NiD3DShaderProgramFactory::MAX_PATH_LENGTH];
    // Resolved through the factory's search before assembling, as for HLSL files.
    if (!NiD3DShaderProgramFactory::ResolveProgramFileName(pcFileName, acPath, sizeof(acPath)))
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable,
                                     "Failed to find shader program file %s\n", pcFileName);
        return false;
    }
    ID3DXBuffer* pkCode = nullptr;
    ID3DXBuffer* pkErrors = nullptr;
    // Only the debug and skip-validation bits mean anything to the assembler.
    const d3d9::HRESULT hr = d3d9::D3DXAssembleShaderFromFileA(
        acPath, nullptr, nullptr, m_uiCreationFlags & 3, &pkCode, &pkErrors);
    // On failure whatever the assembler filled is released and the cleared outputs stand.
    if (d3d9::FAILED(hr) || !pkCode)
    {
        const char* pcMessages = CreatorMessages(pkErrors);
        NiShaderFactory::ReportError(CreatorError, bRecoverable,
                                     "Failed to assemble shader %s\nError: %s\n", pcFileName,
                                     pcMessages ? pcMessages : "NONE REPORTED");
        ReleaseCreatorObject(pkCode);
        ReleaseCreatorObject(pkErrors);
        return false;
    }
    // The assembled tokens are copied into a block the caller owns; a failed copy makes the load
    // fail.
    uiCodeSize = pkCode->GetBufferSize();
    pvCode = CopyCodeBlock(pkCode->GetBufferPointer(), uiCodeSize);
    ReleaseCreatorObject(pkCode);
    ReleaseCreatorObject(pkErrors);
    return pvCode != nullptr;
}

bool NiD3DAsmProgramCreator::LoadShaderCodeFromBuffer(const void* pvSource, uint32_t uiSourceSize,
                                                      void*& pvCode, uint32_t& uiCodeSize,
                                                      void*& pvExtra0, uint32_t& uiExtra1,
                                                      bool bRecoverable)
{
    pvCode = nullptr;
    uiCodeSize = 0;
    pvExtra0 = nullptr;
    uiExtra1 = 0;
    if (!pvSource || uiSourceSize == 0)
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable, "Invalid shader buffer\n");
        return false;
    }
    ID3DXBuffer* pkCode = nullptr;
    ID3DXBuffer* pkErrors = nullptr;
    // The text length is passed, so the source need not end in a zero byte; the flags are masked
    // as for files.
    const d3d9::HRESULT hr =
        d3d9::D3DXAssembleShader(static_cast<const char*>(pvSource), uiSourceSize, nullptr, nullptr,
                                 m_uiCreationFlags & 3, &pkCode, &pkErrors);
    if (d3d9::FAILED(hr) || !pkCode)
    {
        const char* pcMessages = CreatorMessages(pkErrors);
        NiShaderFactory::ReportError(CreatorError, bRecoverable,
                                     "Failed to assemble shader from memory\nError: %s\n",
                                     pcMessages ? pcMessages : "NONE REPORTED");
        ReleaseCreatorObject(pkCode);
        ReleaseCreatorObject(pkErrors);
        return false;
    }
    uiCodeSize = pkCode->GetBufferSize();
    // As for files, a failed copy fails the load.
    pvCode = CopyCodeBlock(pkCode->GetBufferPointer(), uiCodeSize);
    ReleaseCreatorObject(pkCode);
    ReleaseCreatorObject(pkErrors);
    return pvCode != nullptr;
}

bool NiD3DBinaryProgramCreator::LoadShaderCodeFromFile(const char* pcFileName, void*& pvCode,
                                                       uint32_t& uiCodeSize, void*& pvExtra0,
                                                       uint32_t& uiExtra1, bool bRecoverable)
{
    pvCode = nullptr;
    uiCodeSize = 0;
    pvExtra0 = nullptr;
    uiExtra1 = 0;
    if (!pcFileName || !*pcFileName)
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable, "Invalid shader file name\n");
        return false;
    }
    char acPath[NiD3DShaderProgramFactory::MAX_PATH_LENGTH];
    if (!NiD3DShaderProgramFactory::ResolveProgramFileName(pcFileName, acPath, sizeof(acPath)))
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable,
                                     "Failed to find shader program file %s\n", pcFileName);
        return false;
    }
    // The file's bytes are taken as they are, with nothing assembled; a file that did not open is
    // deleted and fails.
    NiFile* pkFile = NiFile::GetFile(acPath, NiFile::READ_ONLY);
    if (!pkFile || !*pkFile)
    {
        delete pkFile;
        NiShaderFactory::ReportError(CreatorError, bRecoverable, "Invalid shader file %s\n",
                                     acPath);
        return false;
    }
    const uint32_t uiFileSize = pkFile->GetFileSize();
    // An empty file fails before anything is allocated.
    if (uiFileSize == 0)
    {
        delete pkFile;
        NiShaderFactory::ReportError(CreatorError, bRecoverable, "Empty shader file %s\n", acPath);
        return false;
    }
    // Four zero bytes after the code, as the device reads whole tokens.
    uint8_t* pucBlock = static_cast<uint8_t*>(std::calloc(1, size_t(uiFileSize) + 4));
    // A failed allocation reads nothing and so fails at the size check below.
    const uint32_t uiRead = pucBlock ? pkFile->Read(pucBlock, uiFileSize) : 0;
    // The file is closed as soon as its bytes are in the block.
    delete pkFile;
    // A short read frees the block and fails.
    if (uiRead != uiFileSize)
    {
        std::free(pucBlock);
        return false;
    }
    // The bytes are checked as whole byte code before the block is handed out, so a damaged file
    // never reaches the device.
    if (!IsWholeByteCode(pucBlock, uiFileSize))
    {
        std::free(pucBlock);
        NiShaderFactory::ReportError(CreatorError, bRecoverable,
                                     "Damaged shader byte code in file %s\n", acPath);
        return false;
    }
    // The caller owns the block; the size given excludes the four padding bytes.
    pvCode = pucBlock;
    uiCodeSize = uiFileSize;
    return true;
}

bool NiD3DBinaryProgramCreator::LoadShaderCodeFromBuffer(const void* pvSource,
                                                         uint32_t uiSourceSize, void*& pvCode,
                                                         uint32_t& uiCodeSize, void*& pvExtra0,
                                                         uint32_t& uiExtra1, bool bRecoverable)
{
    pvCode = nullptr;
    uiCodeSize = 0;
    pvExtra0 = nullptr;
    uiExtra1 = 0;
    if (!pvSource || uiSourceSize == 0)
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable, "Invalid shader buffer\n");
        return false;
    }
    // The buffer is checked in place before copying, so damaged code costs no allocation.
    if (!IsWholeByteCode(pvSource, uiSourceSize))
    {
        NiShaderFactory::ReportError(CreatorError, bRecoverable,
                                     "Damaged shader byte code in memory\n");
        return false;
    }
    // The copy carries no padding past the code; a failed copy fails the load.
    pvCode = CopyCodeBlock(pvSource, uiSourceSize);
    uiCodeSize = uiSourceSize;
    return pvCode != nullptr;
}
