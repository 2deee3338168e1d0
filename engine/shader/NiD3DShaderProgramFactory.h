#pragma once

// The process-wide program factory: the ordered list of program
// directories (newest first) where program files are looked for, and the
// vertex and pixel programs filed by name, so that a program asked for
// twice is made once. Beside it, the registry of program creators by file
// extension ("hlsl", "vsh", "psh", "vso", "pso").
//
// The maps hold no references: a program leaves its map when it goes.
// Every static operation is a no-op (false, null or 0) while the factory
// (or the registry) does not exist.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiTList.h"

class NiD3DPixelShader;
class NiD3DProgramCreator;
class NiD3DVertexShader;

class NiD3DShaderProgramFactory : public NiRefObject
{
public:
    static constexpr uint32_t MAX_PATH_LENGTH = 260;
    static constexpr uint32_t MAX_EXTENSION_LENGTH = 256;

    ~NiD3DShaderProgramFactory() override;

    // Made by the shader system's start-up when missing; destroyed by its
    // shut-down.
    static void Create();
    static void Destroy();
    static NiD3DShaderProgramFactory* GetInstance() { return ms_pkFactory; }

    // ---- Program directories ----
    // '/' becomes '\'; a path equal to a listed one (ignoring case) is not
    // added again; paths of 260 characters or more are refused.
    static void AddProgramDirectory(const char* pcPath);
    static void RemoveProgramDirectory(const char* pcPath);
    static void RemoveAllProgramDirectories();
    static const char* GetFirstProgramDirectory(NiTListIterator& kPos);
    static const char* GetNextProgramDirectory(NiTListIterator& kPos);

    // The file as given when it exists, else its file name and extension in
    // each program directory, newest first. False when none exists; the
    // buffer then holds the last candidate.
    static bool ResolveProgramFileName(const char* pcFileName, char* pcOut, uint32_t uiOutSize);

    // ---- Programs by name ----
    static NiD3DVertexShader* FindVertexShader(const char* pcName);
    static NiD3DPixelShader* FindPixelShader(const char* pcName);
    static void AddVertexShader(NiD3DVertexShader* pkShader);
    static void AddPixelShader(NiD3DPixelShader* pkShader);
    // Removes the entry under the program's name when it is this program.
    static void RemoveVertexShader(NiD3DVertexShader* pkShader);
    static void RemovePixelShader(NiD3DPixelShader* pkShader);

    // A program filed under the name is returned as it is; otherwise the
    // creator chosen by the file name's extension makes it from the source
    // and it is filed.
    static NiD3DVertexShader* CreateVertexShaderFromBuffer(
        const void* pvSource, uint32_t uiSourceSize, const char* pcFileName,
        const char* pcProgramName, const char* pcEntryPoint, const char* pcShaderTarget,
        void* pvCreationData, uint32_t uiCreationParameter, bool bCreationFlag, bool bRecoverable);
    static NiD3DPixelShader* CreatePixelShaderFromBuffer(
        const void* pvSource, uint32_t uiSourceSize, const char* pcFileName,
        const char* pcProgramName, const char* pcEntryPoint, const char* pcShaderTarget,
        bool bRecoverable);

    // Device objects made again after a reset from the programs' kept code.
    static bool RecreateVertexShader(NiD3DVertexShader* pkShader);
    static bool RecreatePixelShader(NiD3DPixelShader* pkShader);

    // ---- Creator registry ----
    // An extension without a dot, stored lower-case; replaces an earlier
    // creator. The registry is made on first use.
    static bool RegisterProgramCreator(const char* pcExtension, NiD3DProgramCreator* pkCreator);
    static void UnregisterProgramCreator(NiD3DProgramCreator* pkCreator);
    // By the file name's extension (a name without one is used whole).
    static NiD3DProgramCreator* GetProgramCreator(const char* pcFileName);
    static void CreateCreatorRegistry();
    static void DestroyCreatorRegistry();
    static bool HasCreatorRegistry() { return ms_pkCreators != nullptr; }

    // ---- Path utilities ----
    // Splits like the C runtime: drive ("C:"), directory (with its last
    // separator), file name and extension (with its dot). Outputs may be
    // null; each is cut to its size.
    static void SplitPath(const char* pcPath, char* pcDrive, uint32_t uiDriveSize, char* pcDir,
                          uint32_t uiDirSize, char* pcFileName, uint32_t uiFileNameSize,
                          char* pcExtension, uint32_t uiExtensionSize);
    // The extension with its dot ("" when none).
    static void GetExtension(const char* pcPath, char* pcOut, uint32_t uiOutSize);
    // The file name without directory and extension; false when it does
    // not fit.
    static bool GetFileName(const char* pcPath, char* pcOut, uint32_t uiOutSize);
    // Replaces a malloc'd text by a copy of another; a null or empty source
    // frees it. Returns the buffer size.
    static uint32_t ReplaceString(char*& pcBuffer, uint32_t uiBufferSize, const char* pcSource);

private:
    NiD3DShaderProgramFactory() = default;
    // Normalised copy; false for null, empty or too long paths.
    static bool NormalizeDirectory(const char* pcPath, char (&acOut)[MAX_PATH_LENGTH]);
    // The listed entry equal to a normalised path (ignoring case), or null.
    static NiTListIterator FindDirectory(const char* pcNormalized);

    NiTPointerList<char*> m_kDirectories;
    std::unordered_map<std::string, NiD3DVertexShader*> m_kVertexShaders;
    std::unordered_map<std::string, NiD3DPixelShader*> m_kPixelShaders;

    static inline NiD3DShaderProgramFactory* ms_pkFactory = nullptr;
    static inline std::unordered_map<std::string, NiD3DProgramCreator*>* ms_pkCreators = nullptr;
};

using NiD3DShaderProgramFactoryPtr = NiPointer<NiD3DShaderProgramFactory>;
