#pragma once
// What exists before any engine object: the engine-wide locks, a few
// derived constants shared by the libraries, and the table of every class
// record's name and base (the vocabulary of type tests and of the
// scene-file loader), against which the classes' own records are checked.
#include "engine/core/system/NiCriticalSection.h"
#include "engine/core/system/NiEngineStartup.h"

#include <cstdint>

// The engine-wide critical sections, one per guarded piece of shared state.
enum NiEngineLockId : uint32_t
{
    NI_LOCK_NODE_POOL,            // the shared node pool of lists and maps
    NI_LOCK_SCALED_TIME,          // the time controllers' scaled-time cache
    NI_LOCK_STREAM,               // scene-file streams' palettes and object lists
    NI_LOCK_SHADOW_MAP_POOL,      // the pool of shadow maps
    NI_LOCK_SHADOW_CUBE_MAP_POOL, // the pool of shadow cube maps
    NI_LOCK_TEXTURE_LIST,         // the engine-wide list of textures
    NI_LOCK_GEOMETRY_DATA,        // the geometry-data identifier counter
    NI_LOCK_PIXEL_DATA,           // the engine-wide list of pixel data
    NI_LOCK_SCREEN_FILLING_VIEW,  // the screen-filling view's shared geometry
    NI_LOCK_PARTICLES,            // the particle library's shared state
    NI_LOCK_ANIMATION,            // the animation library's shared state
    NI_LOCK_RENDERER_POOL,        // the renderer's pass and shader-set pools
    NI_LOCK_RENDERER_CREATION,    // renderer and device-instance creation
    NI_LOCK_SHADER_PASSES,        // the shader system's pass pool
    NI_LOCK_RENDERER_BUFFERS,     // the renderer's buffer-data objects
    NI_LOCK_D3D10,                // the second renderer library's shared state
    NI_LOCK_COUNT
};

NiCriticalSection& NiGetEngineLock(NiEngineLockId eLock);

// Derived constants, computed once in single precision.
struct NiStaticConstants
{
    float m_fSqrtMaxFloat;     // sqrt(FLT_MAX) = 1.8446743e19
    float m_afInvalidQuatA[4]; // every component -FLT_MAX
    float m_afInvalidQuatB[4];
    float m_fOneTwentieth; // 1 / 20
    float m_afZeroVector[3];
    float m_afQuatIdentityW[4];    // (1, 0, 0, 0)
    float m_afQuatIdentityLast[4]; // (0, 0, 0, 1)
    // Rotation rows, then translation: the physics bridge's identity.
    float m_afPhysicsIdentity[12];
};
const NiStaticConstants& NiGetStaticConstants();

// The class tree: every engine class's record name with its base's name
// (null for a root).
struct NiClassTreeEntry
{
    const char* m_pcName;
    const char* m_pcBase;
};
uint32_t NiGetClassTreeSize();
const NiClassTreeEntry& NiGetClassTreeEntry(uint32_t uiIndex);
// The entry of a class name, or null.
const NiClassTreeEntry* NiFindClassTreeEntry(const char* pcName);
// True when the class is the other or derives from it in the tree.
bool NiClassTreeIsKindOf(const char* pcName, const char* pcOther);

// The engine libraries besides the main one, in the order their start-ups
// run.
enum NiEngineLibrary : uint32_t
{
    NI_LIB_ANIMATION,
    NI_LIB_PARTICLE,
    NI_LIB_PORTAL,
    NI_LIB_PHYSX,
    NI_LIB_EFFECT_SHADER,
    NI_LIB_DX9_RENDERER,
    NI_LIB_D3D10_BINARY_SHADER,
    NI_LIB_D3D10_RENDERER,
    NI_LIB_COUNT
};

struct NiLibraryPair
{
    NiLibraryFunction m_pfnStartup = nullptr;
    NiLibraryFunction m_pfnShutdown = nullptr;
};

// The program's registration list: registers the libraries it has (a slot
// without a start-up is skipped) in the engine's fixed order, whatever order
// the rest of the program uses them in, with the main library recorded
// between the effect-file shaders and the Direct3D 9 renderer. Each library
// is registered once however often this runs.
void NiRegisterEngineLibraries(const NiLibraryPair (&akPairs)[NI_LIB_COUNT]);
