#pragma once

// Compiled Direct3D 9 vertex and pixel programs: the byte code the program
// keeps (so that its device object can be made again after a reset), its
// name and file, the creator that made it and the device object.
//
// Constants reach a program through SetShaderConstant and
// SetShaderConstantArray, which write the render state's shader-constant
// shadow. Programs from assembly or precompiled code use the registers the
// entry names; programs compiled from HLSL (NiD3DHLSLVertexShader,
// NiD3DHLSLPixelShader) find a constant's registers in their constant
// table by the entry's variable name and transpose matrices on the way.

#include <cstdint>
#include <vector>

#include "engine/core/shader/NiGPUProgram.h"
#include "engine/core/system/NiFixedString.h"
#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3dx/d3dx9shader.h"

class NiD3DProgramCreator;
class NiD3DRenderStateCache;
class NiD3DShaderConstantShadow;
class NiDX9Renderer;
class NiShaderConstantMapEntry;

class NiD3DShaderProgram : public NiGPUProgram
{
    NiDeclareRTTI;

public:
    NiD3DShaderProgram(NiDX9Renderer* pkRenderer, ProgramType eType);
    ~NiD3DShaderProgram() override;

    // Links the renderer: one reference on its device (the previous one is
    // released) and its render-state object; null unlinks all three.
    void SetRenderer(NiDX9Renderer* pkRenderer);
    NiDX9Renderer* GetRenderer() const { return m_pkRenderer; }
    d3d9::IDirect3DDevice9* GetD3DDevice() const { return m_pkD3DDevice; }

    virtual uint32_t GetVariableCount() { return 0; }
    virtual const char* GetVariableName(uint32_t) { return nullptr; }

    // Own copies; null or "" clears.
    virtual const char* GetName() const { return m_pcName; }
    virtual void SetName(const char* pcName);
    virtual const char* GetProgramFileName() const { return m_pcProgramFileName; }
    virtual void SetProgramFileName(const char* pcFileName);

    // The byte code, owned (allocated with new[] of bytes); set once.
    virtual uint32_t GetCodeSize() const { return m_uiCodeSize; }
    virtual const void* GetCode() const { return m_pvCode; }
    virtual void SetCode(uint32_t uiSize, void* pvCode);

    virtual NiD3DProgramCreator* GetCreator() const { return m_pkCreator; }
    virtual void SetCreator(NiD3DProgramCreator* pkCreator) { m_pkCreator = pkCreator; }

    // Writes the value of a constant-map entry; data null means the entry's
    // own data, count 0 the entry's register count.
    virtual bool SetShaderConstant(NiShaderConstantMapEntry* pkEntry, const void* pvData,
                                   uint32_t uiCount = 0);
    // Writes uiElements elements of uiRegistersPerElement registers each;
    // element i is read from element pusReorder[i] of the data when a
    // reorder array is given.
    virtual bool SetShaderConstantArray(NiShaderConstantMapEntry* pkEntry, const void* pvData,
                                        uint32_t uiElements, uint32_t uiRegistersPerElement,
                                        const uint16_t* pusReorder = nullptr);

    // The render state's shader-constant registers (null without a renderer).
    NiD3DShaderConstantShadow* GetShaderConstantShadow() const;

    // Register writes of this program's stage.
    bool WriteFloatRegisters(uint32_t uiStart, const void* pvData, uint32_t uiCount);
    bool WriteIntRegisters(uint32_t uiStart, const void* pvData, uint32_t uiCount);
    bool WriteBoolRegisters(uint32_t uiStart, const void* pvData, uint32_t uiCount);
    // Picks the register file by the entry's attribute type.
    bool WriteRegistersForType(uint32_t uiAttributeType, uint32_t uiStart, const void* pvData,
                               uint32_t uiCount);

protected:
    // The data to read uiBytes from: the caller's pointer, or the entry's
    // own data, copied into a zeroed scratch block when it is shorter.
    const void* SourceData(const NiShaderConstantMapEntry* pkEntry, const void* pvData,
                           uint32_t uiBytes);

    char* m_pcName = nullptr;
    char* m_pcProgramFileName = nullptr;
    uint32_t m_uiCodeSize = 0;
    void* m_pvCode = nullptr;
    NiD3DProgramCreator* m_pkCreator = nullptr;
    d3d9::IDirect3DDevice9* m_pkD3DDevice = nullptr;
    NiDX9Renderer* m_pkRenderer = nullptr;
    NiD3DRenderStateCache* m_pkRenderState = nullptr;
    std::vector<uint8_t> m_kScratch;
};

using NiD3DShaderProgramPtr = NiPointer<NiD3DShaderProgram>;

class NiD3DVertexShader : public NiD3DShaderProgram
{
    NiDeclareRTTI;

public:
    explicit NiD3DVertexShader(NiDX9Renderer* pkRenderer);
    // Leaves the program factory's table, then drops the device object.
    ~NiD3DVertexShader() override;

    virtual uint32_t GetCreationParameter() const { return m_uiCreationParameter; }
    virtual void SetCreationParameter(uint32_t uiParameter) { m_uiCreationParameter = uiParameter; }
    virtual d3d9::IDirect3DVertexShader9* GetShaderHandle() const { return m_hVertexShader; }
    // Takes over the caller's reference (the program releases the one it held).
    virtual void SetShaderHandle(d3d9::IDirect3DVertexShader9* hShader);
    virtual void* GetCreationData() const { return m_pvCreationData; }
    virtual void SetCreationData(void* pvData) { m_pvCreationData = pvData; }
    virtual bool GetCreationFlag() const { return m_bCreationFlag; }
    virtual void SetCreationFlag(bool bFlag) { m_bCreationFlag = bFlag; }

    // Drops the device object (unbinding it first when it is current).
    virtual void DestroyRendererData();
    // Makes the device object again from the kept code.
    virtual bool RecreateRendererData();

protected:
    bool m_bCreationFlag = false;
    uint32_t m_uiCreationParameter = 0;
    d3d9::IDirect3DVertexShader9* m_hVertexShader = nullptr;
    void* m_pvCreationData = nullptr;
};

using NiD3DVertexShaderPtr = NiPointer<NiD3DVertexShader>;

class NiD3DPixelShader : public NiD3DShaderProgram
{
    NiDeclareRTTI;

public:
    explicit NiD3DPixelShader(NiDX9Renderer* pkRenderer);
    ~NiD3DPixelShader() override;

    virtual d3d9::IDirect3DPixelShader9* GetShaderHandle() const { return m_hPixelShader; }
    virtual void SetShaderHandle(d3d9::IDirect3DPixelShader9* hShader);
    virtual void DestroyRendererData();
    virtual bool RecreateRendererData();

protected:
    d3d9::IDirect3DPixelShader9* m_hPixelShader = nullptr;
};

using NiD3DPixelShaderPtr = NiPointer<NiD3DPixelShader>;

// What an HLSL program adds: entry point, target profile, the compiler's
// constant table, and where each variable lies in this program's
// registers. The binding is kept per program (and copied into the entry
// on each write), so one entry shared by programs that place its variable
// in different registers writes each program's own registers.
class NiD3DHLSLProgramData
{
public:
    ~NiD3DHLSLProgramData();

    const char* GetEntryPoint() const { return m_pcEntryPoint; }
    void SetEntryPoint(const char* pcEntryPoint);
    const char* GetShaderTarget() const { return m_pcShaderTarget; }
    void SetShaderTarget(const char* pcTarget);
    d3d9::ID3DXConstantTable* GetConstantTable() const { return m_pkConstantTable; }
    void SetConstantTable(d3d9::ID3DXConstantTable* pkTable);

    uint32_t GetVariableCount() const;
    const char* GetVariableName(uint32_t uiIndex) const;

    bool SetShaderConstant(NiD3DShaderProgram& kProgram, const char* pcClass,
                           NiShaderConstantMapEntry* pkEntry, const void* pvData);
    bool SetShaderConstantArray(NiD3DShaderProgram& kProgram, const char* pcClass,
                                NiShaderConstantMapEntry* pkEntry, const void* pvData,
                                uint32_t uiElements, uint32_t uiRegistersPerElement,
                                const uint16_t* pusReorder);

    // Forgets the table and every binding (the device object goes too).
    void ReleaseConstantTable() { SetConstantTable(nullptr); }

private:
    struct Binding
    {
        NiFixedString m_kVariable;
        uint32_t m_uiRegister;
        uint32_t m_uiCount;
        d3d9::D3DXPARAMETER_CLASS m_eClass;
    };
    // Finds (or looks up in the table and keeps) the variable's binding and
    // copies it into the entry; null after the "not found" message.
    const Binding* Bind(NiD3DShaderProgram& kProgram, const char* pcClass, const char* pcFunction,
                        NiShaderConstantMapEntry* pkEntry);

    char* m_pcEntryPoint = nullptr;
    char* m_pcShaderTarget = nullptr;
    d3d9::ID3DXConstantTable* m_pkConstantTable = nullptr;
    std::vector<Binding> m_kBindings;
};

// The HLSL form of a vertex or pixel program (Base): the table lookups and
// transposing writes, with the entry point, target and table accessors.
template <class Base>
class NiD3DHLSLProgramT : public Base
{
public:
    explicit NiD3DHLSLProgramT(NiDX9Renderer* pkRenderer) : Base(pkRenderer) {}

    uint32_t GetVariableCount() override { return m_kHLSL.GetVariableCount(); }
    const char* GetVariableName(uint32_t uiIndex) override
    {
        return m_kHLSL.GetVariableName(uiIndex);
    }
    bool SetShaderConstant(NiShaderConstantMapEntry* pkEntry, const void* pvData,
                           uint32_t = 0) override
    {
        return m_kHLSL.SetShaderConstant(*this, this->GetRTTI()->GetName(), pkEntry, pvData);
    }
    bool SetShaderConstantArray(NiShaderConstantMapEntry* pkEntry, const void* pvData,
                                uint32_t uiElements, uint32_t uiRegistersPerElement,
                                const uint16_t* pusReorder = nullptr) override
    {
        return m_kHLSL.SetShaderConstantArray(*this, this->GetRTTI()->GetName(), pkEntry, pvData,
                                              uiElements, uiRegistersPerElement, pusReorder);
    }
    // The table goes with the device object; re-creation reads it again.
    void DestroyRendererData() override
    {
        m_kHLSL.ReleaseConstantTable();
        Base::DestroyRendererData();
    }

    virtual const char* GetEntryPoint() const { return m_kHLSL.GetEntryPoint(); }
    virtual void SetEntryPoint(const char* pcEntryPoint) { m_kHLSL.SetEntryPoint(pcEntryPoint); }
    virtual const char* GetShaderTarget() const { return m_kHLSL.GetShaderTarget(); }
    virtual void SetShaderTarget(const char* pcTarget) { m_kHLSL.SetShaderTarget(pcTarget); }
    virtual d3d9::ID3DXConstantTable* GetConstantTable() const
    {
        return m_kHLSL.GetConstantTable();
    }
    virtual void SetConstantTable(d3d9::ID3DXConstantTable* pkTable)
    {
        m_kHLSL.SetConstantTable(pkTable);
    }

protected:
    NiD3DHLSLProgramData m_kHLSL;
};

class NiD3DHLSLVertexShader : public NiD3DHLSLProgramT<NiD3DVertexShader>
{
    NiDeclareRTTI;

public:
    using NiD3DHLSLProgramT::NiD3DHLSLProgramT;
};

using NiD3DHLSLVertexShaderPtr = NiPointer<NiD3DHLSLVertexShader>;

class NiD3DHLSLPixelShader : public NiD3DHLSLProgramT<NiD3DPixelShader>
{
    NiDeclareRTTI;

public:
    using NiD3DHLSLProgramT::NiD3DHLSLProgramT;
};

using NiD3DHLSLPixelShaderPtr = NiPointer<NiD3DHLSLPixelShader>;
