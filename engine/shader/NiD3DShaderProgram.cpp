/*
 * Holds Direct3D 9 vertex and pixel programs and writes their shader constants into the render
 * state's constant shadow. The base program owns its name, file name and code block in heap memory
 * and is linked to a renderer's device and render state. Constant writes pick the float, int or
 * bool register file by program type and attribute type. Vertex and pixel programs own a device
 * shader handle, unbind it before dropping it and ask the program factory to remake it. HLSL
 * program data resolves a constant's variable to registers through its constant table, caches each
 * binding and transposes column-major matrices.
 */
#include "engine/shader/NiD3DShaderProgram.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/shader/NiShaderAttributeDesc.h"
#include "engine/core/shader/NiShaderConstantMap.h"
#include "engine/core/shader/NiShaderConstantMapEntry.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DRendererLink.h"
#include "engine/shader/NiD3DShaderProgramFactory.h"

NiImplementRTTI(NiD3DShaderProgram, NiGPUProgram);
NiImplementRTTI(NiD3DVertexShader, NiD3DShaderProgram);
NiImplementRTTI(NiD3DPixelShader, NiD3DShaderProgram);
NiImplementRTTI(NiD3DHLSLVertexShader, NiD3DVertexShader);
NiImplementRTTI(NiD3DHLSLPixelShader, NiD3DPixelShader);

namespace
{
using Attr = NiShaderAttributeDesc;

// Replaces a heap text by a copy (null or "" frees it); a shorter text
// reuses the block.
void ReplaceProgramText(char*& pcText, const char* pcNew)
{
    if (!pcNew || !*pcNew)
    {
        std::free(pcText);
        pcText = nullptr;
        return;
    }
    // Copying the held text onto itself would be a memcpy over one block, so the same pointer is
    // left as is.
    if (pcText == pcNew)
        return;
    const size_t uiLength = std::strlen(pcNew);
    // A new block is only taken when none is held or the held text is shorter; holding "abcdef"
    // and setting "abc" copies 4 bytes into the same block. The size is judged by the old text's
    // length, not by what was allocated.
    if (!pcText || std::strlen(pcText) < uiLength)
    {
        std::free(pcText);
        pcText = static_cast<char*>(std::malloc(uiLength + 1));
        // On allocation failure the text stays null, so the value reads as absent.
        if (!pcText)
            return;
    }
    std::memcpy(pcText, pcNew, uiLength + 1);
}

// A 4 x 4 block of rows read from data holding uiRows rows (rows past them
// are zero), transposed.
void TransposeRows(const void* pvData, uint32_t uiRows, float afOut[16])
{
    float afIn[16] = {};
    // At most four 16-byte rows are copied; with uiRows = 3 the last row stays zero. The loop then
    // swaps rows and columns, so afOut[1] takes afIn[4].
    std::memcpy(afIn, pvData, size_t(std::min(uiRows, 4u)) * 16);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            afOut[r * 4 + c] = afIn[c * 4 + r];
}

bool IsBoneMapping(const NiShaderConstantMapEntry* pkEntry)
{
    // Identifies defined mappings whose internal id lies from SCM_DEF_BONE_MATRIX_3 to
    // SCM_DEF_SKINBONE_MATRIX_4; the HLSL array path writes these without transposing.
    const uint32_t uiId = pkEntry->GetInternal();
    return pkEntry->IsDefined() && uiId >= NiShaderConstantMap::SCM_DEF_BONE_MATRIX_3 &&
           uiId <= NiShaderConstantMap::SCM_DEF_SKINBONE_MATRIX_4;
}

// One float register: four 4-byte floats.
constexpr uint32_t ProgramRegisterBytes = 16;
// The largest register image a constant map hands over (a 4 x 4 block).
constexpr uint32_t ProgramImageRegisters = 4;
} // namespace

// ---------------------------------------------------------------------------
// NiD3DShaderProgram

NiD3DShaderProgram::NiD3DShaderProgram(NiDX9Renderer* pkRenderer, ProgramType eType)
    : NiGPUProgram(eType)
{
    SetRenderer(pkRenderer);
}

NiD3DShaderProgram::~NiD3DShaderProgram()
{
    std::free(m_pcName);
    std::free(m_pcProgramFileName);
    std::free(m_pvCode);
    SetRenderer(nullptr);
}

void NiD3DShaderProgram::SetRenderer(NiDX9Renderer* pkRenderer)
{
    // The link helper sets the renderer, device and render-state members together; the destructor
    // passes null to unlink them.
    NiD3DLinkRenderer(pkRenderer, m_pkRenderer, m_pkD3DDevice, m_pkRenderState);
}

void NiD3DShaderProgram::SetName(const char* pcName)
{
    ReplaceProgramText(m_pcName, pcName);
}

void NiD3DShaderProgram::SetProgramFileName(const char* pcFileName)
{
    ReplaceProgramText(m_pcProgramFileName, pcFileName);
}

void NiD3DShaderProgram::SetCode(uint32_t uiSize, void* pvCode)
{
    // Set once in practice; a second block replaces the first without
    // leaking it.
    if (m_pvCode && m_pvCode != pvCode)
        std::free(m_pvCode);
    // The program takes ownership of pvCode and later frees it with std::free, so the block must
    // come from malloc. Passing the block already held only updates the size.
    m_uiCodeSize = uiSize;
    m_pvCode = pvCode;
}

NiD3DShaderConstantShadow* NiD3DShaderProgram::GetShaderConstantShadow() const
{
    // Without a linked render state there is no shadow, so every register write of this program
    // returns false.
    return m_pkRenderState ? m_pkRenderState->GetShaderConstantShadow() : nullptr;
}

bool NiD3DShaderProgram::WriteFloatRegisters(uint32_t uiStart, const void* pvData, uint32_t uiCount)
{
    NiD3DShaderConstantShadow* pkShadow = GetShaderConstantShadow();
    if (!pkShadow)
        return false;
    // Only pixel programs write the pixel file; every other program type goes to the vertex float
    // registers.
    return pkShadow->Write(m_eProgramType == PROGRAM_PIXEL
                               ? NiD3DShaderConstantShadow::PIXEL_FLOAT
                               : NiD3DShaderConstantShadow::VERTEX_FLOAT,
                           uiStart, pvData, uiCount);
}

bool NiD3DShaderProgram::WriteIntRegisters(uint32_t uiStart, const void* pvData, uint32_t uiCount)
{
    NiD3DShaderConstantShadow* pkShadow = GetShaderConstantShadow();
    if (!pkShadow)
        return false;
    return pkShadow->Write(m_eProgramType == PROGRAM_PIXEL ? NiD3DShaderConstantShadow::PIXEL_INT
                                                           : NiD3DShaderConstantShadow::VERTEX_INT,
                           uiStart, pvData, uiCount);
}

bool NiD3DShaderProgram::WriteBoolRegisters(uint32_t uiStart, const void* pvData, uint32_t uiCount)
{
    NiD3DShaderConstantShadow* pkShadow = GetShaderConstantShadow();
    if (!pkShadow)
        return false;
    return pkShadow->Write(m_eProgramType == PROGRAM_PIXEL ? NiD3DShaderConstantShadow::PIXEL_BOOL
                                                           : NiD3DShaderConstantShadow::VERTEX_BOOL,
                           uiStart, pvData, uiCount);
}

bool NiD3DShaderProgram::WriteRegistersForType(uint32_t uiType, uint32_t uiStart,
                                               const void* pvData, uint32_t uiCount)
{
    // Only BOOL and UNSIGNEDINT leave the float file; every other attribute type, matrices
    // included, is written as float registers.
    if (uiType == Attr::ATTRIB_TYPE_BOOL)
        return WriteBoolRegisters(uiStart, pvData, uiCount);
    if (uiType == Attr::ATTRIB_TYPE_UNSIGNEDINT)
        return WriteIntRegisters(uiStart, pvData, uiCount);
    return WriteFloatRegisters(uiStart, pvData, uiCount);
}

const void* NiD3DShaderProgram::SourceData(const NiShaderConstantMapEntry* pkEntry,
                                           const void* pvData, uint32_t uiBytes)
{
    // Caller data is used as given, with no size check; only the entry's own data is measured
    // against uiBytes.
    if (pvData)
        return pvData;
    const void* pvOwn = pkEntry->GetDataSource();
    if (!pvOwn)
        return nullptr;
    if (pkEntry->GetDataSize() >= uiBytes)
        return pvOwn;
    // The entry's data is shorter than the registers: the rest reads as 0.
    m_kScratch.assign(uiBytes, 0);
    // For example, a 12-byte point3 for one 16-byte register gives its 12 bytes followed by 4 zero
    // bytes. The scratch buffer is reused by the next call, so the returned pointer holds only
    // until then.
    std::memcpy(m_kScratch.data(), pvOwn, pkEntry->GetDataSize());
    return m_kScratch.data();
}

bool NiD3DShaderProgram::SetShaderConstant(NiShaderConstantMapEntry* pkEntry, const void* pvData,
                                           uint32_t uiCount)
{
    if (!pkEntry)
        return false;
    // A count of zero means the entry's register count, and an entry with none still writes one
    // register.
    if (uiCount == 0)
        uiCount = pkEntry->GetRegisterCount();
    if (uiCount == 0)
        uiCount = 1;
    const uint32_t uiType = pkEntry->GetAttributeType();
    // Bool registers are read as 4 bytes each, every other type as 16 bytes.
    const uint32_t uiRegisterBytes = uiType == Attr::ATTRIB_TYPE_BOOL ? 4 : ProgramRegisterBytes;
    // A count past the file fails in the write; bound the source read by it.
    const uint32_t uiBytes =
        uint32_t(std::min<uint64_t>(uint64_t(uiCount) * uiRegisterBytes, 1u << 20));
    // Three float registers ask for 48 bytes. Counts above 65536 float registers are capped at 1
    // << 20 bytes, which bounds only how much entry data is padded.
    const void* pvSource = SourceData(pkEntry, pvData, uiBytes);
    if (!pvSource)
        return false;
    // Writes start at the register already recorded on the entry; no binding by name happens on
    // this path.
    return WriteRegistersForType(uiType, pkEntry->GetShaderRegister(), pvSource, uiCount);
}

bool NiD3DShaderProgram::SetShaderConstantArray(NiShaderConstantMapEntry* pkEntry,
                                                const void* pvData, uint32_t uiElements,
                                                uint32_t uiRegistersPerElement,
                                                const uint16_t* pusReorder)
{
    // A missing entry, like missing data below, counts as success here, while SetShaderConstant
    // returns false.
    if (!pkEntry)
        return true;
    // Padding covers every element's registers; 10 elements of 3 registers ask for 480 bytes.
    const uint8_t* pucData = static_cast<const uint8_t*>(
        SourceData(pkEntry, pvData, uiElements * uiRegistersPerElement * ProgramRegisterBytes));
    if (!pucData)
        return true;
    const uint32_t uiBase = pkEntry->GetShaderRegister();
    for (uint32_t i = 0; i < uiElements; i++)
    {
        // Destination slot i reads source element pusReorder[i]. With reorder {2, 0}, element 2
        // goes to the base register and element 0 right after it. Every element goes to float
        // registers whatever the attribute type.
        const uint32_t uiSource = pusReorder ? pusReorder[i] : i;
        // An element that does not fit is skipped; the call still succeeds.
        WriteFloatRegisters(uiBase + i * uiRegistersPerElement,
                            pucData +
                                size_t(uiSource) * uiRegistersPerElement * ProgramRegisterBytes,
                            uiRegistersPerElement);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Vertex and pixel programs

NiD3DVertexShader::NiD3DVertexShader(NiDX9Renderer* pkRenderer)
    : NiD3DShaderProgram(pkRenderer, PROGRAM_VERTEX)
{
}

NiD3DVertexShader::~NiD3DVertexShader()
{
    // The program leaves the factory's registry before its device shader is dropped. The qualified
    // call runs this class's version, which is what a destructor reaches anyway.
    NiD3DShaderProgramFactory::RemoveVertexShader(this);
    NiD3DVertexShader::DestroyRendererData();
}

void NiD3DVertexShader::SetShaderHandle(d3d9::IDirect3DVertexShader9* hShader)
{
    // The old handle loses its reference unless the same one comes back. The new handle is stored
    // without AddRef, so the caller hands its reference over.
    if (m_hVertexShader && m_hVertexShader != hShader)
        m_hVertexShader->Release();
    m_hVertexShader = hShader;
}

void NiD3DVertexShader::DestroyRendererData()
{
    // With no handle there is nothing to drop, so a second call returns here.
    if (!m_hVertexShader)
        return;
    // Unbind first when the device draws with it.
    if (m_pkD3DDevice)
    {
        d3d9::IDirect3DVertexShader9* pkCurrent = nullptr;
        // GetVertexShader adds a reference to what it returns, so pkCurrent is released whichever
        // shader it is.
        if (d3d9::SUCCEEDED(m_pkD3DDevice->GetVertexShader(&pkCurrent)) && pkCurrent)
        {
            if (pkCurrent == m_hVertexShader)
                m_pkD3DDevice->SetVertexShader(nullptr);
            pkCurrent->Release();
        }
    }
    // Releases the handle and leaves it null.
    SetShaderHandle(nullptr);
}

bool NiD3DVertexShader::RecreateRendererData()
{
    // The program factory rebuilds the device shader for this program, and its result is passed
    // through.
    return NiD3DShaderProgramFactory::RecreateVertexShader(this);
}

NiD3DPixelShader::NiD3DPixelShader(NiDX9Renderer* pkRenderer)
    : NiD3DShaderProgram(pkRenderer, PROGRAM_PIXEL)
{
}

NiD3DPixelShader::~NiD3DPixelShader()
{
    // Same order as the vertex program: leave the factory registry, then drop the device shader.
    NiD3DShaderProgramFactory::RemovePixelShader(this);
    NiD3DPixelShader::DestroyRendererData();
}

void NiD3DPixelShader::SetShaderHandle(d3d9::IDirect3DPixelShader9* hShader)
{
    if (m_hPixelShader && m_hPixelShader != hShader)
        m_hPixelShader->Release();
    m_hPixelShader = hShader;
}

void NiD3DPixelShader::DestroyRendererData()
{
    if (!m_hPixelShader)
        return;
    if (m_pkD3DDevice)
    {
        d3d9::IDirect3DPixelShader9* pkCurrent = nullptr;
        // Same unbind check as the vertex program, against the device's current pixel shader.
        if (d3d9::SUCCEEDED(m_pkD3DDevice->GetPixelShader(&pkCurrent)) && pkCurrent)
        {
            if (pkCurrent == m_hPixelShader)
                m_pkD3DDevice->SetPixelShader(nullptr);
            pkCurrent->Release();
        }
    }
    SetShaderHandle(nullptr);
}

bool NiD3DPixelShader::RecreateRendererData()
{
    return NiD3DShaderProgramFactory::RecreatePixelShader(this);
}

// ---------------------------------------------------------------------------
// HLSL programs

NiD3DHLSLProgramData::~NiD3DHLSLProgramData()
{
    // Both texts came from ReplaceProgramText's malloc. SetConstantTable(nullptr) drops this
    // data's table reference and clears the bindings.
    std::free(m_pcEntryPoint);
    std::free(m_pcShaderTarget);
    SetConstantTable(nullptr);
}

void NiD3DHLSLProgramData::SetEntryPoint(const char* pcEntryPoint)
{
    if (pcEntryPoint == m_pcEntryPoint)
        return;
    ReplaceProgramText(m_pcEntryPoint, pcEntryPoint);
}

void NiD3DHLSLProgramData::SetShaderTarget(const char* pcTarget)
{
    if (pcTarget == m_pcShaderTarget)
        return;
    ReplaceProgramText(m_pcShaderTarget, pcTarget);
}

void NiD3DHLSLProgramData::SetConstantTable(d3d9::ID3DXConstantTable* pkTable)
{
    if (pkTable == m_pkConstantTable)
        return;
    // The new table is referenced before the old one is released; a null table just drops the old
    // one.
    if (pkTable)
        pkTable->AddRef();
    if (m_pkConstantTable)
        m_pkConstantTable->Release();
    m_pkConstantTable = pkTable;
    // Registers belong to the table they came from.
    m_kBindings.clear();
}

uint32_t NiD3DHLSLProgramData::GetVariableCount() const
{
    d3d9::D3DXCONSTANTTABLE_DESC kDesc;
    // A missing table and a failed GetDesc both read as zero variables.
    if (!m_pkConstantTable || d3d9::FAILED(m_pkConstantTable->GetDesc(&kDesc)))
        return 0;
    return kDesc.Constants;
}

const char* NiD3DHLSLProgramData::GetVariableName(uint32_t uiIndex) const
{
    if (!m_pkConstantTable)
        return nullptr;
    // The parent handle is null, so only top-level constants are indexed.
    d3d9::D3DXHANDLE hConstant = m_pkConstantTable->GetConstant(nullptr, uiIndex);
    if (!hConstant)
        return nullptr;
    d3d9::D3DXCONSTANT_DESC kDesc;
    d3d9::UINT uiCount = 1;
    if (d3d9::FAILED(m_pkConstantTable->GetConstantDesc(hConstant, &kDesc, &uiCount)) ||
        uiCount == 0)
        return nullptr;
    return kDesc.Name;
}

const NiD3DHLSLProgramData::Binding* NiD3DHLSLProgramData::Bind(NiD3DShaderProgram& kProgram,
                                                                const char* pcClass,
                                                                const char* pcFunction,
                                                                NiShaderConstantMapEntry* pkEntry)
{
    // An entry without a variable name of its own is bound by its key, and the key is written back
    // as its variable name.
    if (!pkEntry->GetVariableName().Exists() || pkEntry->GetVariableName().GetLength() == 0)
        pkEntry->SetVariableName(pkEntry->GetKey());
    const NiFixedString& kVariable = pkEntry->GetVariableName();

    const Binding* pkBinding = nullptr;
    // Bindings are searched linearly by variable name; a hit skips the constant table.
    for (const Binding& kBinding : m_kBindings)
    {
        if (kBinding.m_kVariable == kVariable)
        {
            pkBinding = &kBinding;
            break;
        }
    }
    if (!pkBinding)
    {
        d3d9::D3DXHANDLE hConstant =
            kVariable.Exists() ? m_pkConstantTable->GetConstantByName(nullptr, kVariable) : nullptr;
        d3d9::D3DXCONSTANT_DESC kDesc;
        d3d9::UINT uiCount = 1;
        if (!hConstant ||
            d3d9::FAILED(m_pkConstantTable->GetConstantDesc(hConstant, &kDesc, &uiCount)) ||
            uiCount == 0)
        {
            NiDebugOutput("%s::%s - %s - variable %s not found\n", pcClass, pcFunction,
                          kProgram.GetName() ? kProgram.GetName() : "",
                          kVariable.Exists() ? kVariable.c_str() : "");
            return nullptr;
        }
        // Caches the register index, count and class of the first description. SetConstantTable
        // clears the list whenever the table changes.
        m_kBindings.push_back({kVariable, kDesc.RegisterIndex, kDesc.RegisterCount, kDesc.Class});
        pkBinding = &m_kBindings.back();
    }
    // Besides returning the binding, the entry gets the register and count stamped onto it and is
    // marked bound.
    pkEntry->SetShaderRegister(pkBinding->m_uiRegister);
    pkEntry->SetRegisterCount(pkBinding->m_uiCount);
    pkEntry->SetBound(true);
    return pkBinding;
}

bool NiD3DHLSLProgramData::SetShaderConstant(NiD3DShaderProgram& kProgram, const char* pcClass,
                                             NiShaderConstantMapEntry* pkEntry, const void* pvData)
{
    if (!m_pkConstantTable || !kProgram.GetD3DDevice() || !pkEntry)
        return false;
    const Binding* pkBinding = Bind(kProgram, pcClass, "SetShaderConstant", pkEntry);
    if (!pkBinding)
        return false;
    // Caller data wins over the entry's own data, as in the base program.
    const void* pvSource = pvData ? pvData : pkEntry->GetDataSource();
    if (!pvSource)
        return false;

    const uint32_t uiType = pkEntry->GetAttributeType();
    const uint32_t uiStart = pkBinding->m_uiRegister;
    // Non-array values come as images of at most four registers.
    const uint32_t uiCount = std::min(pkBinding->m_uiCount, ProgramImageRegisters);
    // A zeroed 64-byte image used to pad short entry data.
    float afImage[16] = {};
    switch (uiType)
    {
    case Attr::ATTRIB_TYPE_MATRIX3:
    case Attr::ATTRIB_TYPE_MATRIX4:
    {
        // Short entry data, such as a 36-byte matrix3, is copied into the zeroed image so the
        // transpose can read 64 bytes. Caller data is read as a full 4 x 4 block.
        if (!pvData && pkEntry->GetDataSize() < 64)
        {
            std::memcpy(afImage, pvSource, pkEntry->GetDataSize());
            pvSource = afImage;
        }
        float afTransposed[16];
        // The whole 4 x 4 block is transposed and up to the bound count is written. A matrix bound
        // to 3 registers writes the first three rows of the transpose, that is, the first three
        // source columns.
        TransposeRows(pvSource, 4, afTransposed);
        return kProgram.WriteFloatRegisters(uiStart, afTransposed, uiCount);
    }
    case Attr::ATTRIB_TYPE_FLOAT:
    case Attr::ATTRIB_TYPE_POINT2:
    case Attr::ATTRIB_TYPE_POINT3:
    case Attr::ATTRIB_TYPE_POINT4:
    case Attr::ATTRIB_TYPE_COLOR:
    case Attr::ATTRIB_TYPE_UNSIGNEDINT:
    case Attr::ATTRIB_TYPE_BOOL:
    {
        // With uiCount = 2 float registers, entry data under 32 bytes is padded through the image.
        const uint32_t uiRegisterBytes = uiType == Attr::ATTRIB_TYPE_BOOL ? 4 : 16;
        if (!pvData && pkEntry->GetDataSize() < uiCount * uiRegisterBytes)
        {
            // At most 64 bytes fit the image, matching the four-register cap above.
            std::memcpy(afImage, pvSource, std::min<uint32_t>(pkEntry->GetDataSize(), 64));
            pvSource = afImage;
        }
        if (uiType == Attr::ATTRIB_TYPE_UNSIGNEDINT)
            return kProgram.WriteIntRegisters(uiStart, pvSource, uiCount);
        if (uiType == Attr::ATTRIB_TYPE_BOOL)
            return kProgram.WriteBoolRegisters(uiStart, pvSource, uiCount);
        return kProgram.WriteFloatRegisters(uiStart, pvSource, uiCount);
    }
    // Any other attribute type writes nothing and returns false.
    default: return false;
    }
}

bool NiD3DHLSLProgramData::SetShaderConstantArray(NiD3DShaderProgram& kProgram, const char* pcClass,
                                                  NiShaderConstantMapEntry* pkEntry,
                                                  const void* pvData, uint32_t uiElements,
                                                  uint32_t uiRegistersPerElement,
                                                  const uint16_t* pusReorder)
{
    if (!m_pkConstantTable || !kProgram.GetD3DDevice() || !pkEntry)
        return false;
    const Binding* pkBinding = Bind(kProgram, pcClass, "SetShaderConstantArray", pkEntry);
    if (!pkBinding)
        return false;
    const uint8_t* pucData =
        static_cast<const uint8_t*>(pvData ? pvData : pkEntry->GetDataSource());
    if (!pucData)
        return false;

    // Column-major matrix variables are transposed per element, except bone mappings, which are
    // written as given.
    const bool bTranspose =
        pkBinding->m_eClass == d3d9::D3DXPC_MATRIX_COLUMNS && !IsBoneMapping(pkEntry);
    // Each element spans uiRegistersPerElement 16-byte registers; 3 registers make 48-byte
    // elements.
    const uint32_t uiElementBytes = uiRegistersPerElement * 16;
    const uint32_t uiBase = pkBinding->m_uiRegister;

    // Reordering or transposing needs one write per element; otherwise the data is already in
    // register order.
    if (pusReorder || bTranspose)
    {
        for (uint32_t i = 0; i < uiElements; i++)
        {
            const uint8_t* pucElement =
                pucData + size_t(pusReorder ? pusReorder[i] : i) * uiElementBytes;
            float afTransposed[16];
            if (bTranspose)
            {
                // TransposeRows reads at most four rows and zero-fills the rest. An element of 3
                // registers becomes a 4 x 4 block, of which 3 rows are written.
                TransposeRows(pucElement, uiRegistersPerElement, afTransposed);
                pucElement = reinterpret_cast<const uint8_t*>(afTransposed);
            }
            const uint32_t uiRows =
                bTranspose ? std::min(uiRegistersPerElement, 4u) : uiRegistersPerElement;
            // The first failed write stops the loop and fails the call; earlier elements stay
            // written.
            if (!kProgram.WriteFloatRegisters(uiBase + i * uiRegistersPerElement, pucElement,
                                              uiRows))
                return false;
        }
        return true;
    }
    // One write of the variable's registers, never more than the data holds.
    const uint32_t uiCount = std::min(pkBinding->m_uiCount, uiElements * uiRegistersPerElement);
    // 20 elements of 3 registers against a 48-register binding write 48 registers from the start
    // of the data.
    return kProgram.WriteFloatRegisters(uiBase, pucData, uiCount);
}
