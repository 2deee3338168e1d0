/*
 * Keeps two lazily built tables: library start-up and shut-down pairs, and the main library's
 * class start-ups. Registration fills them before NiEngineStartup runs. NiEngineStartup installs
 * memory, runs the main start-up and then every registered library start-up. Libraries registered
 * after that wait for the next RunLibraryStartups call. The main start-up creates the string
 * table, builds the type-code tables, runs the class start-ups and makes the engine names; its
 * shut-down releases them in the reverse order.
 */
#include "engine/core/system/NiEngineStartup.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/image/NiImageStartup.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/system/NiGlobalStringTable.h"
#include "engine/core/system/NiStandardAllocator.h"
#include "engine/core/system/NiSystem.h"
#include "engine/core/system/NiTPointerAllocator.h"

namespace
{
// registered counts the recorded pairs, and run is the index of the first start-up not yet called,
// so repeated RunLibraryStartups calls never call one twice.
struct LibraryTable
{
    NiLibraryFunction startups[NI_MAX_LIBRARIES] = {};
    NiLibraryFunction shutdowns[NI_MAX_LIBRARIES] = {};
    uint32_t registered = 0;
    uint32_t run = 0;
    bool engineStarted = false;
    NiLibraryFunction mainStartup = nullptr;
    NiLibraryFunction mainShutdown = nullptr;
    NiEngineOptions* options = nullptr;
};

// The function-local static is built on first use, so registration that runs before main still
// finds the table ready.
LibraryTable& Table()
{
    static LibraryTable s_table;
    return s_table;
}

// Room for every class start-up of the main library with some to spare; a
// list that overflows is a build mistake, reported at once.
constexpr uint32_t MAX_CLASS_STARTUPS = 128;

struct ClassStartups
{
    NiLibraryFunction startups[MAX_CLASS_STARTUPS] = {};
    NiLibraryFunction shutdowns[MAX_CLASS_STARTUPS] = {};
    uint32_t count = 0;
};

ClassStartups& Classes()
{
    static ClassStartups s_classes;
    return s_classes;
}

NiTypeCodeTables g_typeCodes;
bool g_mainStarted = false;
// Made by the main library's start-up and deleted by its shut-down, so that
// no fixed string outlives the string table.
NiEngineNames* g_pEngineNames = nullptr;
} // namespace

const NiEngineNames& NiGetEngineNames()
{
    // While the main library is not started, callers get these default names instead of a null
    // reference.
    static const NiEngineNames s_none;
    return g_pEngineNames ? *g_pEngineNames : s_none;
}

void NiSetMainLibrary(NiLibraryFunction startup, NiLibraryFunction shutdown)
{
    Table().mainStartup = startup;
    Table().mainShutdown = shutdown;
}

bool RegisterLibrary(NiLibraryFunction startup, NiLibraryFunction shutdown)
{
    LibraryTable& table = Table();
    if (table.registered >= NI_MAX_LIBRARIES)
        return false;
    table.startups[table.registered] = startup;
    table.shutdowns[table.registered] = shutdown;
    ++table.registered;
    return true;
}

void RunLibraryStartups()
{
    LibraryTable& table = Table();
    if (!table.engineStarted)
        return;
    // Starts at run: with 3 registered and run at 1, only entries 1 and 2 are called, and then run
    // becomes 3. A null start-up is skipped but still counts as run.
    for (uint32_t i = table.run; i < table.registered; ++i)
        if (table.startups[i])
            table.startups[i]();
    table.run = table.registered;
}

uint32_t NiGetRegisteredLibraryCount()
{
    return Table().registered;
}

NiLibraryFunction NiGetLibraryStartup(uint32_t index)
{
    return index < Table().registered ? Table().startups[index] : nullptr;
}

NiLibraryFunction NiGetLibraryShutdown(uint32_t index)
{
    return index < Table().registered ? Table().shutdowns[index] : nullptr;
}

NiLibraryRegistration::NiLibraryRegistration(uint32_t& libraryCounter, NiLibraryFunction startup,
                                             NiLibraryFunction shutdown, bool mainLibrary)
{
    // Only the first construction for a given counter records anything, so calling a library's
    // registration twice adds no second pair.
    if (++libraryCounter != 1)
        return;
    if (mainLibrary)
        NiSetMainLibrary(startup, shutdown);
    else
        RegisterLibrary(startup, shutdown);
}

void NiEngineStartup(NiEngineOptions* options)
{
    LibraryTable& table = Table();
    if (table.engineStarted)
        return;
    // Options made here are flagged as the engine's own, and options passed in are flagged as not,
    // whatever the flag held before.
    if (!options)
    {
        options = new NiEngineOptions;
        options->m_pAllocator = new NiStandardAllocator(true);
        options->m_bCreatedByEngine = true;
    }
    else
    {
        options->m_bCreatedByEngine = false;
    }
    table.options = options;
    NiMemoryStartup(options);
    // engineStarted is set only after the main start-up, so a RunLibraryStartups call made during
    // it does nothing; the registered start-ups run straight after.
    if (table.mainStartup)
        table.mainStartup();
    table.engineStarted = true;
    RunLibraryStartups();
}

NiEngineOptions* NiGetEngineOptions()
{
    return Table().options;
}

bool NiIsEngineStarted()
{
    return Table().engineStarted;
}

bool NiAddMainLibraryClassStartup(NiLibraryFunction startup, NiLibraryFunction shutdown)
{
    ClassStartups& classes = Classes();
    // Duplicates are matched by the whole pair: the same start-up with a different shut-down
    // becomes a new entry.
    for (uint32_t i = 0; i < classes.count; ++i)
        if (classes.startups[i] == startup && classes.shutdowns[i] == shutdown)
            return true;
    if (classes.count >= MAX_CLASS_STARTUPS)
    {
        char acText[160];
        std::snprintf(acText, sizeof(acText),
                      "The main library's class start-up list is full (%u entries): "
                      "a class start-up could not be added.",
                      MAX_CLASS_STARTUPS);
        NiMessageBox(acText, "Engine start-up");
        std::fprintf(stderr, "%s\n", acText);
        std::abort();
    }
    classes.startups[classes.count] = startup;
    classes.shutdowns[classes.count] = shutdown;
    ++classes.count;
    return true;
}

const NiTypeCodeTables& NiGetTypeCodeTables()
{
    return g_typeCodes;
}

namespace
{
void BuildTypeCodeTables()
{
    // Each half is built only once, and shut-down never clears the flags, so a later restart of
    // the main library keeps the tables it already has.
    if (!g_typeCodes.m_bWordsBuilt)
    {
        for (uint32_t i = 0; i < NiTypeCodeTables::COUNT; ++i)
        {
            g_typeCodes.m_auiCodesA[i] = i;
            g_typeCodes.m_auiCodesB[i] = i;
        }
        g_typeCodes.m_bWordsBuilt = true;
    }
    if (!g_typeCodes.m_bBytesBuilt)
    {
        for (uint32_t i = 0; i < NiTypeCodeTables::COUNT; ++i)
        {
            g_typeCodes.m_aucCodes[i] = static_cast<uint8_t>(i);
            g_typeCodes.m_ausShiftedCodes[i] = static_cast<uint16_t>(i * 256);
        }
        g_typeCodes.m_bBytesBuilt = true;
    }
}
} // namespace

void NiMainLibraryStartup()
{
    if (g_mainStarted)
        return;
    g_mainStarted = true;
    // Every later step may make fixed strings.
    NiGlobalStringTable::Create();
    BuildTypeCodeTables();
    ClassStartups& classes = Classes();
    for (uint32_t i = 0; i < classes.count; ++i)
        if (classes.startups[i])
            classes.startups[i]();
    // The names are made only after the string table exists and after the class start-ups have
    // run.
    g_pEngineNames = new NiEngineNames;
    g_pEngineNames->m_kRenderClick = "Render Click";
    g_pEngineNames->m_kRenderFrame = "Render Frame";
    g_pEngineNames->m_kRenderStep = "Render Step";
    g_pEngineNames->m_kRenderView = "Render View";
    g_pEngineNames->m_kDirShadow = "DirShadow";
    g_pEngineNames->m_kPointShadow = "PointShadow";
    g_pEngineNames->m_kSpotShadow = "SpotShadow";
    g_pEngineNames->m_kShadowCubeMap = "ShadowCubeMap";
}

void NiMainLibraryShutdown()
{
    if (!g_mainStarted)
        return;
    g_mainStarted = false;
    ClassStartups& classes = Classes();
    // Class shut-downs run in the reverse order of their start-ups: entries 0, 1, 2 are shut down
    // as 2, 1, 0.
    for (uint32_t i = classes.count; i-- > 0;)
        if (classes.shutdowns[i])
            classes.shutdowns[i]();
    // The names and the pointer-allocator blocks are released before the string table, which is
    // destroyed last.
    delete g_pEngineNames;
    g_pEngineNames = nullptr;
    NiTPointerAllocator::ReleaseBlocks();
    NiGlobalStringTable::Destroy();
}

bool NiIsMainLibraryStarted()
{
    return g_mainStarted;
}

void NiRegisterMainLibrary()
{
    static uint32_t s_count = 0;
    // The function-local counter lets repeated calls record the main pair only once, and the
    // stream class pair added next is ignored if it is already listed.
    NiLibraryRegistration registration(s_count, &NiMainLibraryStartup, &NiMainLibraryShutdown,
                                       true);
    NiAddMainLibraryClassStartup(&NiStreamClassStartup, &NiStreamClassShutdown);
    NiRegisterImageClasses();
    NiRegisterPropertyClasses();
}
