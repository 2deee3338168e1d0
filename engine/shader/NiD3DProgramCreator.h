#pragma once

// Program creators turn one kind of program source into a program: HLSL
// text is compiled, assembly text assembled, precompiled byte code read as
// it is. Each works from a file (found through the program directories)
// or from memory, for vertex and pixel programs, and makes a program's
// device object again from the byte code it keeps.
//
// Creators work for one process-wide renderer (set by the shader system's
// start-up): every program they make is given it.

#include <cstdint>

#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3dx/d3dx9shader.h"

class NiD3DHLSLPixelShader;
class NiD3DHLSLVertexShader;
class NiD3DPixelShader;
class NiD3DVertexShader;
class NiDX9Renderer;

class NiD3DProgramCreator
{
public:
    NiD3DProgramCreator() = default;
    virtual ~NiD3DProgramCreator() = default;

    NiD3DProgramCreator(const NiD3DProgramCreator&) = delete;
    NiD3DProgramCreator& operator=(const NiD3DProgramCreator&) = delete;

    virtual uint32_t GetCreationFlags() const { return m_uiCreationFlags; }
    virtual void SetCreationFlags(uint32_t uiFlags) { m_uiCreationFlags = uiFlags; }

    virtual NiD3DVertexShader* CreateVertexShaderFromFile(
        const char* pcFileName, const char* pcProgramName, const char* pcEntryPoint,
        const char* pcShaderTarget, void* pvCreationData, uint32_t uiCreationParameter,
        bool bCreationFlag, bool bRecoverable) = 0;
    virtual NiD3DVertexShader* CreateVertexShaderFromBuffer(
        const void* pvSource, uint32_t uiSourceSize, const char* pcProgramName,
        const char* pcEntryPoint, const char* pcShaderTarget, void* pvCreationData,
        uint32_t uiCreationParameter, bool bCreationFlag, bool bRecoverable) = 0;
    virtual NiD3DPixelShader* CreatePixelShaderFromFile(const char* pcFileName,
                                                        const char* pcProgramName,
                                                        const char* pcEntryPoint,
                                                        const char* pcShaderTarget,
                                                        bool bRecoverable) = 0;
    virtual NiD3DPixelShader* CreatePixelShaderFromBuffer(
        const void* pvSource, uint32_t uiSourceSize, const char* pcProgramName,
        const char* pcEntryPoint, const char* pcShaderTarget, bool bRecoverable) = 0;
    // Device object again from the program's kept code; false without code.
    virtual bool RecreateVertexShader(NiD3DVertexShader* pkShader);
    virtual bool RecreatePixelShader(NiD3DPixelShader* pkShader);

    // The renderer (and its device, one reference) programs are made for.
    static void SetRenderer(NiDX9Renderer* pkRenderer);
    static NiDX9Renderer* GetRenderer() { return ms_pkRenderer; }
    static d3d9::IDirect3DDevice9* GetD3DDevice() { return ms_pkD3DDevice; }

    // The three standard creators registered under their extensions, and
    // their removal; the HLSL one is kept for the program caches.
    static void StartupStandardCreators();
    static void ShutdownStandardCreators();
    static class NiD3DHLSLProgramCreator* GetHLSLCreator() { return ms_pkHLSLCreator; }

protected:
    // Device objects from byte code; null after the report.
    static d3d9::IDirect3DVertexShader9* CreateDeviceVertexShader(const void* pvCode);
    static d3d9::IDirect3DPixelShader9* CreateDevicePixelShader(const void* pvCode);

    uint32_t m_uiCreationFlags = 0;

    static inline NiDX9Renderer* ms_pkRenderer = nullptr;
    static inline d3d9::IDirect3DDevice9* ms_pkD3DDevice = nullptr;
    static inline NiD3DHLSLProgramCreator* ms_pkHLSLCreator = nullptr;
    static inline class NiD3DAsmProgramCreator* ms_pkAsmCreator = nullptr;
    static inline class NiD3DBinaryProgramCreator* ms_pkBinaryCreator = nullptr;
};

class NiD3DHLSLProgramCreator : public NiD3DProgramCreator
{
public:
    NiD3DVertexShader* CreateVertexShaderFromFile(const char* pcFileName, const char* pcProgramName,
                                                  const char* pcEntryPoint,
                                                  const char* pcShaderTarget, void* pvCreationData,
                                                  uint32_t uiCreationParameter, bool bCreationFlag,
                                                  bool bRecoverable) override;
    NiD3DVertexShader* CreateVertexShaderFromBuffer(
        const void* pvSource, uint32_t uiSourceSize, const char* pcProgramName,
        const char* pcEntryPoint, const char* pcShaderTarget, void* pvCreationData,
        uint32_t uiCreationParameter, bool bCreationFlag, bool bRecoverable) override;
    NiD3DPixelShader* CreatePixelShaderFromFile(const char* pcFileName, const char* pcProgramName,
                                                const char* pcEntryPoint,
                                                const char* pcShaderTarget,
                                                bool bRecoverable) override;
    NiD3DPixelShader* CreatePixelShaderFromBuffer(const void* pvSource, uint32_t uiSourceSize,
                                                  const char* pcProgramName,
                                                  const char* pcEntryPoint,
                                                  const char* pcShaderTarget,
                                                  bool bRecoverable) override;
    bool RecreateVertexShader(NiD3DVertexShader* pkShader) override;
    bool RecreatePixelShader(NiD3DPixelShader* pkShader) override;

    // Programs from code compiled before (the program caches).
    virtual NiD3DHLSLVertexShader* CreateVertexShaderFromCode(
        d3d9::ID3DXBuffer* pkCode, uint32_t uiCodeSize, const char* pcProgramName,
        const char* pcEntryPoint, const char* pcShaderTarget, void* pvCreationData,
        uint32_t uiCreationParameter, bool bCreationFlag, bool bRecoverable);
    virtual NiD3DHLSLPixelShader* CreatePixelShaderFromCode(
        d3d9::ID3DXBuffer* pkCode, uint32_t uiCodeSize, const char* pcProgramName,
        const char* pcEntryPoint, const char* pcShaderTarget, bool bRecoverable);

    // Compiles; on success the code block (malloc'd, the caller's) and the
    // constant table (one reference, the caller's).
    bool CompileShaderFromFile(const char* pcFileName, const char* pcEntryPoint,
                               const char* pcShaderTarget, void*& pvCode, uint32_t& uiCodeSize,
                               d3d9::ID3DXConstantTable*& pkTable, bool bRecoverable);
    bool CompileShaderFromBuffer(const void* pvSource, uint32_t uiSourceSize,
                                 const char* pcEntryPoint, const char* pcShaderTarget,
                                 void*& pvCode, uint32_t& uiCodeSize,
                                 d3d9::ID3DXConstantTable*& pkTable, bool bRecoverable);

private:
    // Compiles a file (pcFileName given) or a buffer; fills in the default
    // entry point and the device's best profile of the stage.
    bool CompileSource(const char* pcFileName, const void* pvSource, uint32_t uiSourceSize,
                       const char*& pcEntryPoint, const char*& pcShaderTarget, bool bVertex,
                       void*& pvCode, uint32_t& uiCodeSize, d3d9::ID3DXConstantTable*& pkTable,
                       bool bRecoverable);
    NiD3DHLSLVertexShader* FinishVertexShader(void* pvCode, uint32_t uiCodeSize,
                                              d3d9::ID3DXConstantTable* pkTable,
                                              const char* pcFileName, const char* pcProgramName,
                                              const char* pcEntryPoint, const char* pcShaderTarget,
                                              uint32_t uiCreationParameter, bool bCreationFlag);
    NiD3DHLSLPixelShader* FinishPixelShader(void* pvCode, uint32_t uiCodeSize,
                                            d3d9::ID3DXConstantTable* pkTable,
                                            const char* pcFileName, const char* pcProgramName,
                                            const char* pcEntryPoint, const char* pcShaderTarget);
};

class NiD3DAsmProgramCreator : public NiD3DProgramCreator
{
public:
    NiD3DVertexShader* CreateVertexShaderFromFile(const char* pcFileName, const char* pcProgramName,
                                                  const char* pcEntryPoint,
                                                  const char* pcShaderTarget, void* pvCreationData,
                                                  uint32_t uiCreationParameter, bool bCreationFlag,
                                                  bool bRecoverable) override;
    NiD3DVertexShader* CreateVertexShaderFromBuffer(
        const void* pvSource, uint32_t uiSourceSize, const char* pcProgramName,
        const char* pcEntryPoint, const char* pcShaderTarget, void* pvCreationData,
        uint32_t uiCreationParameter, bool bCreationFlag, bool bRecoverable) override;
    NiD3DPixelShader* CreatePixelShaderFromFile(const char* pcFileName, const char* pcProgramName,
                                                const char* pcEntryPoint,
                                                const char* pcShaderTarget,
                                                bool bRecoverable) override;
    NiD3DPixelShader* CreatePixelShaderFromBuffer(const void* pvSource, uint32_t uiSourceSize,
                                                  const char* pcProgramName,
                                                  const char* pcEntryPoint,
                                                  const char* pcShaderTarget,
                                                  bool bRecoverable) override;

    // The byte code of a source (malloc'd, the caller's); the two further
    // outputs are always 0.
    virtual bool LoadShaderCodeFromFile(const char* pcFileName, void*& pvCode, uint32_t& uiCodeSize,
                                        void*& pvExtra0, uint32_t& uiExtra1, bool bRecoverable);
    virtual bool LoadShaderCodeFromBuffer(const void* pvSource, uint32_t uiSourceSize,
                                          void*& pvCode, uint32_t& uiCodeSize, void*& pvExtra0,
                                          uint32_t& uiExtra1, bool bRecoverable);

private:
    // The code of a file (pcFileName given) or a buffer.
    bool LoadCode(const char* pcFileName, const void* pvSource, uint32_t uiSourceSize,
                  void*& pvCode, uint32_t& uiCodeSize, bool bRecoverable);
    NiD3DVertexShader* MakeVertexShader(bool bLoaded, void* pvCode, uint32_t uiCodeSize,
                                        const char* pcFileName, const char* pcProgramName,
                                        void* pvCreationData, uint32_t uiCreationParameter,
                                        bool bCreationFlag);
    NiD3DPixelShader* MakePixelShader(bool bLoaded, void* pvCode, uint32_t uiCodeSize,
                                      const char* pcFileName, const char* pcProgramName);
};

class NiD3DBinaryProgramCreator : public NiD3DAsmProgramCreator
{
public:
    // Whole-file read: the block is 4 bytes longer than the file and ends
    // in zeros; the code size is the file size.
    bool LoadShaderCodeFromFile(const char* pcFileName, void*& pvCode, uint32_t& uiCodeSize,
                                void*& pvExtra0, uint32_t& uiExtra1, bool bRecoverable) override;
    bool LoadShaderCodeFromBuffer(const void* pvSource, uint32_t uiSourceSize, void*& pvCode,
                                  uint32_t& uiCodeSize, void*& pvExtra0, uint32_t& uiExtra1,
                                  bool bRecoverable) override;
};
