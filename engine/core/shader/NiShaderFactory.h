#pragma once

// The engine-wide shader factory: the one object through which materials
// find shaders by name and implementation, with the libraries that build
// shaders on demand, the callbacks the game supplies (library creation and
// error messages) and the registry of named global shader constants that
// every shader shares.
//
// This base holds the interface with neutral defaults, the callbacks and
// the global constants; the renderer's factory derives from it and adds the
// shader cache, the library map, locking and the renderer link. One factory
// is active at a time (GetInstance); every static operation acts on it and
// answers false, null or 0 while none is active.

#include <cstdarg>
#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/shader/NiGlobalConstantEntry.h"
#include "engine/core/system/NiFixedString.h"
#include "engine/core/system/NiTList.h"
#include "engine/core/system/NiTMap.h"

class NiRenderer;
class NiShader;
class NiShaderLibrary;

class NiShaderFactory : public NiRefObject
{
public:
    // Builds a shader library: (first value, renderer, directory count,
    // directories, last value, out library) → success.
    using ClassCreateCallback = bool (*)(uint32_t uiFirst, NiRenderer* pkRenderer,
                                         uint32_t uiDirectoryCount, const char** ppcDirectories,
                                         uint32_t uiLast, NiShaderLibrary** ppkLibrary);
    // Carried over between factories; nothing sets or calls it.
    using ReservedCallback = void (*)();
    // (message, error code, recoverable flag) → answer.
    using ErrorCallback = uint32_t (*)(const char* pcMessage, uint32_t uiError,
                                       uint32_t uiRecoverable);

    static constexpr uint32_t GLOBAL_CONSTANT_BUCKETS = 37;
    static constexpr uint32_t MAX_ERROR_MESSAGE = 2048;

    NiShaderFactory();
    ~NiShaderFactory() override;

    NiShaderFactory(const NiShaderFactory&) = delete;
    NiShaderFactory& operator=(const NiShaderFactory&) = delete;

    // Shaders. Implementation 0xFFFFFFFF (-1) asks for the library's
    // preferred implementation.
    virtual NiShader* RetrieveShader(const char* pcName, uint32_t uiImplementation,
                                     bool bReportFailure);
    virtual NiShader* FindShader(const char* pcName, uint32_t uiImplementation);
    virtual bool ReleaseShader(NiShader* pkShader);
    virtual bool ReleaseShader(const char* pcName, uint32_t uiImplementation);
    virtual void InsertShader(NiShader* pkShader, uint32_t uiImplementation);
    virtual void RemoveShader(const char* pcName, uint32_t uiImplementation);
    virtual void RemoveAllShaders();
    // Whether the shader is what the factory hands out for implementation -1.
    virtual bool IsDefaultImplementation(NiShader* pkShader);

    // Libraries; the walk uses one position kept in the factory.
    virtual void InsertLibrary(NiShaderLibrary* pkLibrary);
    virtual NiShaderLibrary* FindLibrary(const char* pcName);
    virtual void RemoveLibrary(const char* pcName);
    virtual void RemoveAllLibraries();
    virtual NiShaderLibrary* GetFirstLibrary();
    virtual NiShaderLibrary* GetNextLibrary();

    // Version words of the renderer's program kinds.
    virtual uint32_t GetMajorVertexShaderVersion(uint32_t uiVersion) = 0;
    virtual uint32_t GetMinorVertexShaderVersion(uint32_t uiVersion) = 0;
    virtual uint32_t CreateVertexShaderVersion(uint32_t uiMajor, uint32_t uiMinor) = 0;
    virtual uint32_t GetMajorGeometryShaderVersion(uint32_t uiVersion) = 0;
    virtual uint32_t GetMinorGeometryShaderVersion(uint32_t uiVersion) = 0;
    virtual uint32_t CreateGeometryShaderVersion(uint32_t uiMajor, uint32_t uiMinor) = 0;
    virtual uint32_t GetMajorPixelShaderVersion(uint32_t uiVersion) = 0;
    virtual uint32_t GetMinorPixelShaderVersion(uint32_t uiVersion) = 0;
    virtual uint32_t CreatePixelShaderVersion(uint32_t uiMajor, uint32_t uiMinor) = 0;
    virtual const char* GetRendererString() const = 0;

    // What each callback is when nobody set it (null here).
    virtual ClassCreateCallback GetDefaultClassCreateCallback() const { return nullptr; }
    virtual ReservedCallback GetDefaultReservedCallback() const { return nullptr; }
    virtual ErrorCallback GetDefaultErrorCallback() const { return nullptr; }

    // Folders searched for shader program files.
    virtual const char* GetFirstProgramDirectory(NiTListIterator& kPos) = 0;
    virtual const char* GetNextProgramDirectory(NiTListIterator& kPos) = 0;
    virtual void AddProgramDirectory(const char* pcPath) = 0;
    virtual void RemoveProgramDirectory(const char* pcPath) = 0;
    virtual void RemoveAllProgramDirectories() = 0;

    ClassCreateCallback GetClassCreateCallback() const { return m_pfnClassCreate; }
    ReservedCallback GetReservedCallback() const { return m_pfnReserved; }
    ErrorCallback GetErrorCallback() const { return m_pfnError; }

    // ---- The active factory ----
    static NiShaderFactory* GetInstance() { return ms_pkInstance; }
    static bool SetClassCreateCallback(ClassCreateCallback pfnCallback);
    static bool SetErrorCallback(ErrorCallback pfnCallback);
    // Stores the callback kept beside the class-creation callback; false
    // without an active factory.
    static bool SetSecondaryCallback(ReservedCallback pfnCallback);
    // Formats the message (printf rules, cut at 2048 bytes) and returns
    // what the error callback answers; 0 without a factory or callback.
    static uint32_t ReportError(uint32_t uiError, uint32_t uiRecoverable, const char* pcFormat, ...)
        __attribute__((format(printf, 3, 4)));
    // Has the class-create callback build a library and inserts it.
    static bool LoadAndRegisterShaderLibrary(uint32_t uiFirst, uint32_t uiDirectoryCount,
                                             const char** ppcDirectories, uint32_t uiLast);
    // RemoveAllShaders and RemoveAllLibraries on the active factory.
    static void RemoveAllShadersStatic();
    static void RemoveAllLibrariesStatic();

    // ---- Global shader constants of the active factory ----
    // A name registered again with the same type gains a reference and
    // keeps its first data; with another type the call fails.
    static bool RegisterGlobalShaderConstant(const NiFixedString& kName, uint32_t uiType,
                                             uint32_t uiSize, const void* pvData);
    static NiGlobalConstantEntry* FindGlobalShaderConstant(const NiFixedString& kName);
    // Drops one registration; the last one removes the entry.
    static bool ReleaseGlobalShaderConstant(const NiFixedString& kName);
    static bool GetGlobalShaderConstant(const NiFixedString& kName, uint32_t& uiSize,
                                        const void*& pvData);
    static bool SetGlobalShaderConstant(const NiFixedString& kName, uint32_t uiSize,
                                        const void* pvData);

protected:
    // Makes the factory the active one (null: none is active).
    static void SetInstance(NiShaderFactory* pkFactory) { ms_pkInstance = pkFactory; }
    // Callbacks taken over from a factory that was active before.
    void CopyCallbacks(const NiShaderFactory& kOther);

    ClassCreateCallback m_pfnClassCreate = nullptr;
    ReservedCallback m_pfnReserved = nullptr;
    ErrorCallback m_pfnError = nullptr;

private:
    static uint32_t ReportErrorV(uint32_t uiError, uint32_t uiRecoverable, const char* pcFormat,
                                 va_list kArgs);

    // Fixed-string handle of the name → entry (one reference per
    // registration).
    NiTPointerMap<const char*, NiGlobalConstantEntry*> m_kGlobalConstants{GLOBAL_CONSTANT_BUCKETS};

    static inline NiShaderFactory* ms_pkInstance = nullptr;
};

using NiShaderFactoryPtr = NiPointer<NiShaderFactory>;
