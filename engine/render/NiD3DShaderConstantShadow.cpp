/*
 * Keeps a zeroed, 16-byte-aligned system-memory copy of each of the six shader-constant register
 * files, plus a changed range per file. The constructor sizes each file from the shader versions
 * in the capabilities. Write copies registers in and widens the file's [first, end) range.
 * CommitShaderConstants sends each non-empty range to the device in one call and then empties
 * every range. A range is empty when first equals the register count and end is 0, so the min and
 * max of the first write set both ends at once.
 */
#include "engine/render/NiD3DShaderConstantShadow.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Direct3D keeps the shader major version in bits 8 to 15 of the version word, so 0xFFFE0300 gives
// 3.
uint32_t ShadowShaderMajor(uint32_t uiVersion)
{
    return (uiVersion >> 8) & 0xFFu;
}
} // namespace

NiD3DShaderConstantShadow::NiD3DShaderConstantShadow(d3d9::IDirect3DDevice9* pkDevice,
                                                     const d3d9::D3DCAPS9& kCaps,
                                                     bool bSoftwareVertexProcessing)
    : m_pkD3DDevice(pkDevice)
{
    // The shadow holds its own device reference for its whole life, and the destructor releases
    // it.
    if (m_pkD3DDevice)
        m_pkD3DDevice->AddRef();

    const uint32_t uiVS = ShadowShaderMajor(kCaps.VertexShaderVersion);
    const uint32_t uiPS = ShadowShaderMajor(kCaps.PixelShaderVersion);

    uint32_t uiVertexFloat = kCaps.MaxVertexShaderConst;
    // Only when the caps report no vertex constants and software processing is asked for does the
    // file get 8192 registers. The flag lets CommitShaderConstants drop that range while hardware
    // processing is in use.
    if (uiVertexFloat == 0 && bSoftwareVertexProcessing)
    {
        uiVertexFloat = 8192;
        m_bSoftwareVertexFile = true;
    }
    m_akFiles[VERTEX_FLOAT].m_uiCount = uiVertexFloat;
    m_akFiles[VERTEX_INT].m_uiCount = uiVS >= 2 ? 16 : 0;
    m_akFiles[VERTEX_BOOL].m_uiCount =
        uiVS >= 3 || (uiVS == 2 && kCaps.VS20Caps.DynamicFlowControlDepth > 0) ? 16 : 0;
    // Pixel float counts step with the pixel shader major version: 3 or above gives 224, 2 gives
    // 32, 1 gives 8, and 0 gives none.
    m_akFiles[PIXEL_FLOAT].m_uiCount = uiPS >= 3 ? 224 : uiPS == 2 ? 32 : uiPS == 1 ? 8 : 0;
    m_akFiles[PIXEL_INT].m_uiCount = uiPS >= 2 ? 16 : 0;
    m_akFiles[PIXEL_BOOL].m_uiCount =
        uiPS >= 3 || (uiPS == 2 && kCaps.PS20Caps.DynamicFlowControlDepth > 0) ? 16 : 0;

    for (uint32_t i = 0; i < FILE_COUNT; i++)
    {
        RegisterFile& kFile = m_akFiles[i];
        // A file of 0 registers gets no buffer, so its m_pucData stays null and every Write to it
        // fails on the range check.
        if (kFile.m_uiCount)
        {
            const size_t uiBytes = size_t(kFile.m_uiCount) * GetRegisterSize(File(i));
            // Allocated with 16-byte alignment, which the aligned delete in the destructor must
            // match.
            kFile.m_pucData =
                static_cast<uint8_t*>(::operator new[](uiBytes, std::align_val_t(16)));
            std::memset(kFile.m_pucData, 0, uiBytes);
        }
        kFile.m_uiFirst = kFile.m_uiCount;
        kFile.m_uiEnd = 0;
    }
}

NiD3DShaderConstantShadow::~NiD3DShaderConstantShadow()
{
    for (RegisterFile& kFile : m_akFiles)
        if (kFile.m_pucData)
            ::operator delete[](kFile.m_pucData, std::align_val_t(16));
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
}

bool NiD3DShaderConstantShadow::Write(File eFile, uint32_t uiStart, const void* pvData,
                                      uint32_t uiCount)
{
    if (eFile >= FILE_COUNT)
        return false;
    RegisterFile& kFile = m_akFiles[eFile];
    // Both sides checked apart, so a start of 0xFFFFFFFF (no register) cannot
    // wrap around into the file.
    if (uiStart >= kFile.m_uiCount || uiCount > kFile.m_uiCount - uiStart)
        return false;
    // Reached only when uiStart lies inside the file, so a zero count at uiStart == count has
    // already failed. Here a zero count succeeds without touching the data or the range.
    if (uiCount == 0)
        return true;
    if (!pvData)
        return false;
    const uint32_t uiSize = GetRegisterSize(eFile);
    std::memcpy(kFile.m_pucData + size_t(uiStart) * uiSize, pvData, size_t(uiCount) * uiSize);
    // The range only grows. Writing registers 4 to 5 and then 10 leaves first 4 and end 11, so the
    // unchanged 6 to 9 are resent as well.
    if (uiStart < kFile.m_uiFirst)
        kFile.m_uiFirst = uiStart;
    if (uiStart + uiCount > kFile.m_uiEnd)
        kFile.m_uiEnd = uiStart + uiCount;
    return true;
}

void NiD3DShaderConstantShadow::CommitShaderConstants(bool bSoftwareVertexProcessingInUse)
{
    // The shadowed data stays as it is. Only the pending range is emptied, so those registers
    // reach the device only if a later range covers them.
    if (m_bSoftwareVertexFile && !bSoftwareVertexProcessingInUse)
    {
        m_akFiles[VERTEX_FLOAT].m_uiFirst = m_akFiles[VERTEX_FLOAT].m_uiCount;
        m_akFiles[VERTEX_FLOAT].m_uiEnd = 0;
    }
    static constexpr File s_aeOrder[FILE_COUNT] = {VERTEX_FLOAT, PIXEL_FLOAT, VERTEX_BOOL,
                                                   PIXEL_BOOL,   VERTEX_INT,  PIXEL_INT};
    for (File eFile : s_aeOrder)
    {
        RegisterFile& kFile = m_akFiles[eFile];
        // With a null device the call is skipped, but the range is still emptied below, so those
        // changes are never sent.
        if (kFile.m_uiFirst < kFile.m_uiEnd && m_pkD3DDevice)
        {
            const uint32_t uiFirst = kFile.m_uiFirst;
            const uint32_t uiCount = kFile.m_uiEnd - uiFirst;
            const uint8_t* pucData = kFile.m_pucData + size_t(uiFirst) * GetRegisterSize(eFile);
            switch (eFile)
            {
            case VERTEX_FLOAT:
                m_pkD3DDevice->SetVertexShaderConstantF(
                    uiFirst, reinterpret_cast<const float*>(pucData), uiCount);
                break;
            case PIXEL_FLOAT:
                m_pkD3DDevice->SetPixelShaderConstantF(
                    uiFirst, reinterpret_cast<const float*>(pucData), uiCount);
                break;
            case VERTEX_BOOL:
                m_pkD3DDevice->SetVertexShaderConstantB(
                    uiFirst, reinterpret_cast<const d3d9::BOOL*>(pucData), uiCount);
                break;
            case PIXEL_BOOL:
                m_pkD3DDevice->SetPixelShaderConstantB(
                    uiFirst, reinterpret_cast<const d3d9::BOOL*>(pucData), uiCount);
                break;
            case VERTEX_INT:
                m_pkD3DDevice->SetVertexShaderConstantI(
                    uiFirst, reinterpret_cast<const int*>(pucData), uiCount);
                break;
            case PIXEL_INT:
                m_pkD3DDevice->SetPixelShaderConstantI(
                    uiFirst, reinterpret_cast<const int*>(pucData), uiCount);
                break;
            default: break;
            }
        }
        // Reset after every file, whether it was sent or not, so the next frame starts with empty
        // ranges.
        kFile.m_uiFirst = kFile.m_uiCount;
        kFile.m_uiEnd = 0;
    }
}
