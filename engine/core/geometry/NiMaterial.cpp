/*
 * Keeps the engine-wide registry of materials by name and the list of material libraries; both are
 * guarded by one critical section. A material enters the registry in its constructor and leaves it
 * in its destructor. Lookups hash the address of the name's fixed-string handle into one of
 * REGISTRY_BUCKETS chains. CreateRegistry must run before materials are made if they are to be
 * registered, and DestroyRegistry frees the entries but never the materials. ResolveMaterial tries
 * the registry first and then asks each registered library in list order, while the working
 * directory and program cache settings are plain globals beside them.
 */
#include "engine/core/geometry/NiMaterial.h"

#include "engine/core/system/NiCriticalSection.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

NiImplementRootRTTI(NiMaterial);

namespace
{
// One link in a bucket chain; the material pointer does not own the material, and the name is kept
// so that lookups can compare names.
struct RegistryEntry
{
    NiFixedString kName;
    NiMaterial* pkMaterial;
    RegistryEntry* pkNext;
};

struct Registry
{
    RegistryEntry* apkBuckets[NiMaterial::REGISTRY_BUCKETS] = {};
};

// Materials are made and looked up by loader threads as well.
NiCriticalSection& RegistryLock()
{
    // A function-local static is built on first use, so the lock exists even when a material is
    // made during another global's construction.
    static NiCriticalSection s_kLock;
    return s_kLock;
}

Registry* g_pkRegistry = nullptr;
std::string g_kWorkingDirectory;
std::vector<NiMaterialLibrary*> g_kLibraries;

// Buckets by the address of the name's character handle, not by its text; for example, a handle at
// address 4096 goes to bucket 4096 % 37 = 26.
uint32_t BucketOf(const char* pcHandle)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pcHandle) %
                                 NiMaterial::REGISTRY_BUCKETS);
}
} // namespace

NiMaterial::NiMaterial(const NiFixedString& kName) : m_kName(kName)
{
    if (!m_kName.Exists())
        return;
    NiCriticalSectionLock kLock(RegistryLock());
    if (!g_pkRegistry)
        return;
    // Taken by reference so that the insert below replaces the bucket head in place.
    RegistryEntry*& pkHead = g_pkRegistry->apkBuckets[BucketOf(m_kName)];
    for (RegistryEntry* pkEntry = pkHead; pkEntry; pkEntry = pkEntry->pkNext)
    {
        if (pkEntry->kName == m_kName)
        {
            // A second material of a name already present takes over the existing entry instead of
            // adding a duplicate.
            pkEntry->pkMaterial = this;
            return;
        }
    }
    // The new entry goes at the chain head and links to the old head.
    pkHead = new RegistryEntry{m_kName, this, pkHead};
}

NiMaterial::~NiMaterial()
{
    if (!m_kName.Exists())
        return;
    NiCriticalSectionLock kLock(RegistryLock());
    if (!g_pkRegistry)
        return;
    // Only the entry that still names this material goes; a later material
    // of the same name keeps its entry.
    RegistryEntry** ppkLink = &g_pkRegistry->apkBuckets[BucketOf(m_kName)];
    while (*ppkLink)
    {
        RegistryEntry* pkEntry = *ppkLink;
        if (pkEntry->kName == m_kName && pkEntry->pkMaterial == this)
        {
            *ppkLink = pkEntry->pkNext;
            delete pkEntry;
            return;
        }
        // Walking the address of each link field lets the unlink above work the same way at the
        // head and in mid-chain.
        ppkLink = &pkEntry->pkNext;
    }
}

void NiMaterial::SetWorkingDirectory(const char*) {}

NiMaterial* NiMaterial::GetMaterial(const NiFixedString& kName)
{
    if (!kName.Exists() || kName.GetLength() == 0)
        return nullptr;
    NiCriticalSectionLock kLock(RegistryLock());
    if (!g_pkRegistry)
        return nullptr;
    for (RegistryEntry* pkEntry = g_pkRegistry->apkBuckets[BucketOf(kName)]; pkEntry;
         pkEntry = pkEntry->pkNext)
    {
        if (pkEntry->kName == kName)
            return pkEntry->pkMaterial;
    }
    return nullptr;
}

void NiMaterial::UnloadAllShaders()
{
    NiCriticalSectionLock kLock(RegistryLock());
    if (!g_pkRegistry)
        return;
    // Runs under the lock; every entry names a live material because destructors remove their
    // entries.
    for (RegistryEntry* pkHead : g_pkRegistry->apkBuckets)
        for (RegistryEntry* pkEntry = pkHead; pkEntry; pkEntry = pkEntry->pkNext)
            pkEntry->pkMaterial->UnloadShaders();
}

void NiMaterial::CreateRegistry()
{
    NiCriticalSectionLock kLock(RegistryLock());
    if (!g_pkRegistry)
        g_pkRegistry = new Registry;
    // A start always clears the working directory, even when a registry already existed and is
    // kept.
    g_kWorkingDirectory.clear();
}

void NiMaterial::DestroyRegistry()
{
    NiCriticalSectionLock kLock(RegistryLock());
    if (!g_pkRegistry)
        return;
    // Only the entries are freed; materials destroyed later find no registry and skip removal.
    for (RegistryEntry*& pkHead : g_pkRegistry->apkBuckets)
    {
        while (pkHead)
        {
            RegistryEntry* pkNext = pkHead->pkNext;
            delete pkHead;
            pkHead = pkNext;
        }
    }
    delete g_pkRegistry;
    g_pkRegistry = nullptr;
}

bool NiMaterial::HasRegistry()
{
    NiCriticalSectionLock kLock(RegistryLock());
    return g_pkRegistry != nullptr;
}

const char* NiMaterial::GetDefaultWorkingDirectory()
{
    return g_kWorkingDirectory.empty() ? nullptr : g_kWorkingDirectory.c_str();
}

void NiMaterial::SetDefaultWorkingDirectory(const char* pcDirectory)
{
    // Null is stored as empty, which GetDefaultWorkingDirectory then reports as null.
    g_kWorkingDirectory = pcDirectory ? pcDirectory : "";
}

NiMaterialLibrary::NiMaterialLibrary()
{
    NiCriticalSectionLock kLock(RegistryLock());
    g_kLibraries.push_back(this);
}

NiMaterialLibrary::~NiMaterialLibrary()
{
    NiCriticalSectionLock kLock(RegistryLock());
    for (size_t i = 0; i < g_kLibraries.size(); i++)
    {
        if (g_kLibraries[i] == this)
        {
            // Swap-with-last removal takes constant time but moves the last library forward, which
            // changes the order ResolveMaterial asks them in.
            g_kLibraries[i] = g_kLibraries.back();
            g_kLibraries.pop_back();
            return;
        }
    }
}

uint32_t NiMaterialLibrary::GetLibraryCount()
{
    NiCriticalSectionLock kLock(RegistryLock());
    return static_cast<uint32_t>(g_kLibraries.size());
}

NiMaterialLibrary* NiMaterialLibrary::GetLibraryAt(uint32_t uiIndex)
{
    NiCriticalSectionLock kLock(RegistryLock());
    return uiIndex < g_kLibraries.size() ? g_kLibraries[uiIndex] : nullptr;
}

void NiMaterialLibrary::ClearLibraries()
{
    NiCriticalSectionLock kLock(RegistryLock());
    g_kLibraries.clear();
}

NiMaterial* NiMaterialLibrary::ResolveMaterial(const NiFixedString& kName)
{
    // A material already in the registry wins over any library that offers the same name.
    if (NiMaterial* pkMaterial = NiMaterial::GetMaterial(kName))
        return pkMaterial;
    if (!kName.Exists() || kName.GetLength() == 0)
        return nullptr;
    NiCriticalSectionLock kLock(RegistryLock());
    // The library's list is checked by exact text; the first library naming the material is asked
    // to make it, even if it then returns null.
    for (NiMaterialLibrary* pkLibrary : g_kLibraries)
    {
        uint32_t uiCount = pkLibrary->GetMaterialCount();
        for (uint32_t i = 0; i < uiCount; i++)
        {
            const char* pcName = pkLibrary->GetMaterialName(i);
            if (pcName && std::strcmp(pcName, kName) == 0)
                return pkLibrary->GetMaterial(kName);
        }
    }
    return nullptr;
}

void NiMaterialClassStartup()
{
    NiMaterial::CreateRegistry();
}

void NiMaterialClassShutdown()
{
    // Libraries are forgotten before the registry goes.
    NiMaterialLibrary::ClearLibraries();
    NiMaterial::DestroyRegistry();
}

namespace
{
// Starts with the member defaults of NiProgramCacheSettings.
NiProgramCacheSettings g_kProgramCacheSettings;
}

const NiMaterial::ProgramCacheSettings& NiMaterial::GetProgramCacheSettings()
{
    return g_kProgramCacheSettings;
}

void NiMaterial::SetProgramCacheSettings(const ProgramCacheSettings& kSettings)
{
    g_kProgramCacheSettings = kSettings;
}
