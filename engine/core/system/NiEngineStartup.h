#pragma once
// Engine start-up and the library table.  Each engine library records its
// start-up and shut-down pair once, from the program's explicit
// registration list (nothing depends on static objects being linked in);
// NiEngineStartup then installs memory, runs the main library's start-up
// and every registered library's start-up in registration order.
#include <cstdint>

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiFixedString.h"

using NiLibraryFunction = void (*)();

inline constexpr uint32_t NI_MAX_LIBRARIES = 16;

// Starts the engine once, before any engine object is made.  With null
// options, options holding a new default allocator are made (and marked as
// the engine's own).
void NiEngineStartup(NiEngineOptions* options = nullptr);
// The options in use (null before start-up).
NiEngineOptions* NiGetEngineOptions();
bool NiIsEngineStarted();

// Records the main library's pair, kept apart from the table.
void NiSetMainLibrary(NiLibraryFunction startup, NiLibraryFunction shutdown);
// Appends a pair to the table; false when the table is full (16 entries).
bool RegisterLibrary(NiLibraryFunction startup, NiLibraryFunction shutdown);
// Once the engine has started: runs the start-ups not run yet, in order.
void RunLibraryStartups();
uint32_t NiGetRegisteredLibraryCount();
NiLibraryFunction NiGetLibraryStartup(uint32_t index);
NiLibraryFunction NiGetLibraryShutdown(uint32_t index);

// One per library: the first construction for a library's counter records
// its pair (the main library through NiSetMainLibrary, every other through
// RegisterLibrary); later ones only count.
class NiLibraryRegistration
{
public:
    NiLibraryRegistration(uint32_t& libraryCounter, NiLibraryFunction startup,
                          NiLibraryFunction shutdown, bool mainLibrary = false);
};

// The main library's pair and its registration (call from the program's
// registration list, before NiEngineStartup).
void NiMainLibraryStartup();
void NiMainLibraryShutdown();
void NiRegisterMainLibrary();
bool NiIsMainLibraryStarted();

// Class start-ups of the main library that live outside this folder's core
// (scene-file loaders, default properties, renderer-side tables): each is
// added once, before engine start-up, and runs in the order added during
// the main library's start-up; shut-downs run in reverse. Adding a pair
// that is already there does nothing; a full list stops the program with a
// message. Returns true.
bool NiAddMainLibraryClassStartup(NiLibraryFunction startup, NiLibraryFunction shutdown);

// Identity tables the shader system packs type codes 0 to 14 with: two of
// 32-bit values 0..14, one of bytes 0..14, one of 16-bit values code * 256.
struct NiTypeCodeTables
{
    static constexpr uint32_t COUNT = 15;
    uint32_t m_auiCodesA[COUNT];
    uint32_t m_auiCodesB[COUNT];
    uint8_t m_aucCodes[COUNT];
    uint16_t m_ausShiftedCodes[COUNT];
    bool m_bWordsBuilt = false;
    bool m_bBytesBuilt = false;
};
const NiTypeCodeTables& NiGetTypeCodeTables();

// Engine-wide names the main library's start-up assigns (after its class
// start-ups) and its shut-down clears: the default names of render clicks,
// frames, steps and views, and the names the shadow system uses.  All null
// while the main library is not started.
struct NiEngineNames
{
    NiFixedString m_kRenderClick;
    NiFixedString m_kRenderFrame;
    NiFixedString m_kRenderStep;
    NiFixedString m_kRenderView;
    NiFixedString m_kDirShadow;
    NiFixedString m_kPointShadow;
    NiFixedString m_kSpotShadow;
    NiFixedString m_kShadowCubeMap;
};
const NiEngineNames& NiGetEngineNames();
