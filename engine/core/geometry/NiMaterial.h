#pragma once

// The base of every material, and the engine-wide registry of materials by
// name. A material decides which shader draws a geometry object in its
// current render state; the concrete materials (the fragment materials and
// the single-shader material) derive from this class in the layers above.
//
// The registry maps a name's fixed-string handle to the material (37
// buckets, new entries at the head of their chain, a later material of the
// same name replacing the earlier entry). Entries hold a reference on the
// name and none on the material: construction enters a material,
// destruction removes its entry. The main library's start-up makes the
// registry and its shut-down deletes it; materials made while it does not
// exist are simply not registered.
//
// Material libraries offer materials by name that do not exist yet; loading
// geometry resolves a material name first in the registry, then by asking
// each library in registration order.

#include <cstdint>

#include "engine/core/object/NiRTTI.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiFixedString.h"

class NiDynamicEffectState;
class NiGeometry;
class NiPropertyState;
class NiShader;
class NiSkinInstance;
struct NiShaderRegisterEntry;

// The settings every program cache is made with: load the cache file when
// the cache is made, append each new program to it, write the generated
// program texts to files (all on at start), and lock the cache so that no
// new program is made (off).
struct NiProgramCacheSettings
{
    bool m_bLoadNow = true;
    bool m_bAutoAppend = true;
    bool m_bWriteSources = true;
    bool m_bLocked = false;
};

class NiMaterial : public NiRefObject
{
    NiDeclareRootRTTI(NiMaterial)

public:
    static constexpr uint32_t REGISTRY_BUCKETS = 37;

    explicit NiMaterial(const NiFixedString& kName);
    ~NiMaterial() override;

    NiMaterial(const NiMaterial&) = delete;
    NiMaterial& operator=(const NiMaterial&) = delete;

    const NiFixedString& GetName() const { return m_kName; }

    // Whether the cached shader still suits the geometry's current state.
    virtual bool IsShaderCurrent(NiShader* pkShader, NiGeometry* pkGeometry,
                                 const NiSkinInstance* pkSkin, const NiPropertyState* pkState,
                                 const NiDynamicEffectState* pkEffects,
                                 uint32_t uiMaterialExtraData) = 0;
    // The shader that suits the current state, or null.
    virtual NiShader* GetCurrentShader(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                       const NiPropertyState* pkState,
                                       const NiDynamicEffectState* pkEffects,
                                       uint32_t uiMaterialExtraData) = 0;
    // Fills the caller's list with the vertex inputs the material's shaders
    // read; the first entry whose semantic index is 0xFFFFFFFF ends it.
    virtual bool GetVertexInputSemantics(NiGeometry* pkGeometry, uint32_t uiMaterialExtraData,
                                         NiShaderRegisterEntry* pkSemantics) = 0;
    // Drops the shaders the material holds.
    virtual void UnloadShaders() = 0;
    virtual void SetWorkingDirectory(const char* pcDirectory);

    // The registered material of that name, or null (no reference added).
    // Null for a null or empty name and while there is no registry.
    static NiMaterial* GetMaterial(const NiFixedString& kName);
    // UnloadShaders on every registered material, bucket by bucket.
    static void UnloadAllShaders();
    // Registry lifetime (main library start-up and shut-down).
    static void CreateRegistry();
    static void DestroyRegistry();
    static bool HasRegistry();

    // Working directory of program caches, empty at start-up; null while
    // it is empty.
    static const char* GetDefaultWorkingDirectory();
    static void SetDefaultWorkingDirectory(const char* pcDirectory);

    // The settings every program cache is made with.
    using ProgramCacheSettings = NiProgramCacheSettings;
    static const ProgramCacheSettings& GetProgramCacheSettings();
    static void SetProgramCacheSettings(const ProgramCacheSettings& kSettings);

protected:
    NiFixedString m_kName;
};

using NiMaterialPtr = NiPointer<NiMaterial>;

// A source of materials that do not exist until asked for. A library
// registers itself when made and unregisters when destroyed (the last
// entry takes the freed place).
class NiMaterialLibrary : public NiRefObject
{
public:
    NiMaterialLibrary();
    ~NiMaterialLibrary() override;

    NiMaterialLibrary(const NiMaterialLibrary&) = delete;
    NiMaterialLibrary& operator=(const NiMaterialLibrary&) = delete;

    // The names of the materials the library can make.
    virtual uint32_t GetMaterialCount() const = 0;
    virtual const char* GetMaterialName(uint32_t uiIndex) const = 0;
    // Makes (or returns) the material of that name, or null.
    virtual NiMaterial* GetMaterial(const NiFixedString& kName) = 0;

    static uint32_t GetLibraryCount();
    static NiMaterialLibrary* GetLibraryAt(uint32_t uiIndex);
    // Forgets every library (library shut-down); the libraries stay alive.
    static void ClearLibraries();

    // The registered material of the name, else the first library that
    // offers a material of exactly that text makes it; null when none does.
    static NiMaterial* ResolveMaterial(const NiFixedString& kName);
};

// Registry start-up and shut-down as a main-library class start-up.
void NiMaterialClassStartup();
void NiMaterialClassShutdown();
