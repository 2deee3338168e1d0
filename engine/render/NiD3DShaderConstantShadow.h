#pragma once

// A system-memory copy of the device's six shader-constant register files
// (vertex and pixel float, integer and boolean). Programs write their
// constants here; each file remembers the range of registers that changed,
// and the renderer sends every changed range with one device call per file
// before a draw. The render-state object makes and owns it.

#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "sdk/d3d9/d3d9.h"

class NiD3DShaderConstantShadow : public NiRefObject
{
public:
    enum File : uint32_t
    {
        VERTEX_FLOAT,
        PIXEL_FLOAT,
        VERTEX_INT,
        PIXEL_INT,
        VERTEX_BOOL,
        PIXEL_BOOL,
        FILE_COUNT
    };

    // Sizes the files from the capabilities. A device reporting no vertex
    // constants under software vertex processing gets 8192 vertex float
    // registers (and remembers it). Holds one reference on the device.
    NiD3DShaderConstantShadow(d3d9::IDirect3DDevice9* pkDevice, const d3d9::D3DCAPS9& kCaps,
                              bool bSoftwareVertexProcessing);
    ~NiD3DShaderConstantShadow() override;

    NiD3DShaderConstantShadow(const NiD3DShaderConstantShadow&) = delete;
    NiD3DShaderConstantShadow& operator=(const NiD3DShaderConstantShadow&) = delete;

    // Copies uiCount registers from pvData into the file starting at
    // uiStart (16 bytes a register for float and integer files, 4 for
    // boolean files) and widens the changed range. False, changing nothing,
    // when the registers do not all lie inside the file.
    bool Write(File eFile, uint32_t uiStart, const void* pvData, uint32_t uiCount);

    bool SetVertexShaderConstantF(uint32_t uiStart, const float* pfData, uint32_t uiCount)
    {
        return Write(VERTEX_FLOAT, uiStart, pfData, uiCount);
    }
    bool SetPixelShaderConstantF(uint32_t uiStart, const float* pfData, uint32_t uiCount)
    {
        return Write(PIXEL_FLOAT, uiStart, pfData, uiCount);
    }
    bool SetVertexShaderConstantI(uint32_t uiStart, const int32_t* piData, uint32_t uiCount)
    {
        return Write(VERTEX_INT, uiStart, piData, uiCount);
    }
    bool SetPixelShaderConstantI(uint32_t uiStart, const int32_t* piData, uint32_t uiCount)
    {
        return Write(PIXEL_INT, uiStart, piData, uiCount);
    }
    bool SetVertexShaderConstantB(uint32_t uiStart, const int32_t* piData, uint32_t uiCount)
    {
        return Write(VERTEX_BOOL, uiStart, piData, uiCount);
    }
    bool SetPixelShaderConstantB(uint32_t uiStart, const int32_t* piData, uint32_t uiCount)
    {
        return Write(PIXEL_BOOL, uiStart, piData, uiCount);
    }

    // Sends each file's changed range with one device call (vertex float,
    // pixel float, vertex boolean, pixel boolean, vertex integer, pixel
    // integer) and empties the ranges. With bSoftwareVertexProcessingInUse
    // false, a vertex float file sized for software processing drops its
    // range unsent (the hardware file is smaller).
    void CommitShaderConstants(bool bSoftwareVertexProcessingInUse = false);

    uint32_t GetRegisterCount(File eFile) const { return m_akFiles[eFile].m_uiCount; }
    // Register data of a file (null for a file of no registers).
    const void* GetRegisters(File eFile) const { return m_akFiles[eFile].m_pucData; }
    // The changed range [first, end); empty: first = count, end = 0.
    uint32_t GetChangedFirst(File eFile) const { return m_akFiles[eFile].m_uiFirst; }
    uint32_t GetChangedEnd(File eFile) const { return m_akFiles[eFile].m_uiEnd; }
    bool IsSizedForSoftwareVertexProcessing() const { return m_bSoftwareVertexFile; }

    static uint32_t GetRegisterSize(File eFile) { return eFile >= VERTEX_BOOL ? 4u : 16u; }

private:
    struct RegisterFile
    {
        uint8_t* m_pucData = nullptr;
        uint32_t m_uiCount = 0;
        uint32_t m_uiFirst = 0;
        uint32_t m_uiEnd = 0;
    };

    RegisterFile m_akFiles[FILE_COUNT];
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    bool m_bSoftwareVertexFile = false;
};

using NiD3DShaderConstantShadowPtr = NiPointer<NiD3DShaderConstantShadow>;
