/*
 * Keeps a cache of shaders keyed by name and implementation, filled by asking the inserted
 * libraries in turn and guarded by one critical section. The libraries sit in a name-keyed map
 * that holds a reference to each. A single static Direct3D factory, made by Create, can take over
 * as the global shader factory, carrying over the previous one's callbacks and libraries. Direct3D
 * shaders built here are registered with the renderer, and the release hook set by Create drops a
 * shader from every cache key when it goes away. All library walks share one member cursor, so no
 * walk may start another before it ends.
 */
#include "engine/shader/NiD3DShaderFactory.h"
#include "engine/shader/NiD3DShaderProgramFactory.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/render/NiD3DShaderInterface.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DShaderLibrary.h"

// The implementation is multiplied by a large odd constant before the XOR, so one name with
// several implementations spreads over the buckets.
size_t NiD3DShaderFactory::KeyHash::operator()(const KeyView& k) const
{
    return std::hash<std::string_view>()(k.m_kName) ^
           (size_t(k.m_uiImplementation) * 0x9E3779B97F4A7C15ull);
}

namespace
{
// A Direct3D shader going away takes every key the factory filed it under
// with it, whether or not the shader knows it was handed out as the
// preferred implementation.
void ForgetReleasedShader(NiD3DShaderInterface* pkShader)
{
    // Does nothing once the factory is gone.
    if (NiD3DShaderFactory* pkFactory = NiD3DShaderFactory::GetD3DFactory())
        pkFactory->RemoveShaderEverywhere(pkShader);
}
} // namespace

NiD3DShaderFactory::NiD3DShaderFactory() = default;

// Clears the cache and drops every library reference; the static pointer is cleared only if it
// still names this factory.
NiD3DShaderFactory::~NiD3DShaderFactory()
{
    RemoveAllShaders();
    RemoveAllLibraries();
    if (ms_pkD3DFactory == this)
        ms_pkD3DFactory = nullptr;
}

// Calling again makes nothing new: the static factory is made once and holds one reference, and it
// becomes the global instance only when there is none.
void NiD3DShaderFactory::Create()
{
    if (!ms_pkD3DFactory)
    {
        ms_pkD3DFactory = new NiD3DShaderFactory;
        ms_pkD3DFactory->IncRefCount();
        NiD3DShaderInterface::SetReleaseHook(ForgetReleasedShader);
    }
    if (!GetInstance())
        SetInstance(ms_pkD3DFactory);
}

void NiD3DShaderFactory::Destroy()
{
    // The static pointer is cleared before the last reference goes, so the destructor leaves it
    // alone; the hook is removed only if it is still this one.
    NiD3DShaderFactory* pkFactory = ms_pkD3DFactory;
    ms_pkD3DFactory = nullptr;
    if (NiD3DShaderInterface::GetReleaseHook() == ForgetReleasedShader)
        NiD3DShaderInterface::SetReleaseHook(nullptr);
    if (pkFactory)
        pkFactory->DecRefCount();
}

// Returns false without a Direct3D factory or when it is already active. The old factory's
// libraries are held by smart pointers while that factory lets go of them, then inserted here in
// its order.
bool NiD3DShaderFactory::MakeActive()
{
    NiD3DShaderFactory* pkD3D = ms_pkD3DFactory;
    NiShaderFactory* pkActive = GetInstance();
    if (!pkD3D || pkActive == pkD3D)
        return false;
    std::vector<NiShaderLibraryPtr> kLibraries;
    if (pkActive)
    {
        pkD3D->CopyCallbacks(*pkActive);
        for (NiShaderLibrary* pkLib = pkActive->GetFirstLibrary(); pkLib;
             pkLib = pkActive->GetNextLibrary())
            kLibraries.emplace_back(pkLib);
        pkActive->RemoveAllLibraries();
    }
    SetInstance(pkD3D);
    for (NiShaderLibrary* pkLib : kLibraries)
        pkD3D->InsertLibrary(pkLib);
    return true;
}

// ---------------------------------------------------------------------------
// Shaders

NiShader* NiD3DShaderFactory::FindLocked(const char* pcName, uint32_t uiImplementation)
{
    // Callers hold m_kLock; a null name is looked up as the empty string.
    auto it = m_kShaderCache.find(KeyView{pcName ? pcName : "", uiImplementation});
    return it == m_kShaderCache.end() ? nullptr : it->second;
}

NiShader* NiD3DShaderFactory::RetrieveShader(const char* pcName, uint32_t uiImplementation,
                                             bool bReportFailure)
{
    // Without a renderer nothing can be built (the engine's debug output
    // drops the message).
    if (!m_pkRenderer)
        return nullptr;
    if (!pcName || !*pcName)
    {
        ReportError(1, 0, "Attempting to RetrieveShader w/out a valid name!\n");
        return nullptr;
    }
    NiShader* pkShader = nullptr;
    {
        // The lock stays held while libraries build, so a second request for the same key waits
        // and then finds the cached shader.
        NiCriticalSectionLock kLock(m_kLock);
        pkShader = FindLocked(pcName, uiImplementation);
        if (pkShader)
            return pkShader;
        // The first library that builds the shader wins; later ones are not asked.
        for (NiShaderLibrary* pkLib = GetFirstLibrary(); pkLib && !pkShader;
             pkLib = GetNextLibrary())
            pkShader = pkLib->GetShader(m_pkRenderer, pcName, uiImplementation);
        if (pkShader)
        {
            // Filed under the implementation asked for, which may be ANY_IMPLEMENTATION, so one
            // shader can sit under two keys.
            m_kShaderCache[Key{pcName, uiImplementation}] = pkShader;
            if (auto* pkD3D = NiDynamicCast(NiD3DShaderInterface, pkShader))
            {
                m_pkRenderer->RegisterD3DShader(pkD3D);
                pkD3D->SetD3DRenderer(m_pkRenderer);
            }
        }
    }
    // Reported after the lock is released.
    if (!pkShader && bReportFailure)
        ReportError(1, 0, "Failed to find shader %s, Implementation %d\n", pcName,
                    int(uiImplementation));
    return pkShader;
}

NiShader* NiD3DShaderFactory::FindShader(const char* pcName, uint32_t uiImplementation)
{
    NiCriticalSectionLock kLock(m_kLock);
    return FindLocked(pcName, uiImplementation);
}

// Releases only a shader cached under its own implementation or under ANY_IMPLEMENTATION; the
// first library that accepts ends the search, and the cache entry is not erased here.
bool NiD3DShaderFactory::ReleaseShader(NiShader* pkShader)
{
    if (!pkShader)
        return false;
    const char* pcName = pkShader->GetName().c_str();
    NiCriticalSectionLock kLock(m_kLock);
    if (FindLocked(pcName, pkShader->GetImplementation()) != pkShader &&
        FindLocked(pcName, ANY_IMPLEMENTATION) != pkShader)
        return false;
    for (NiShaderLibrary* pkLib = GetFirstLibrary(); pkLib; pkLib = GetNextLibrary())
        if (pkLib->ReleaseShader(pkShader))
            return true;
    return false;
}

// Also accepts a name cached only under ANY_IMPLEMENTATION, if that shader has the implementation
// asked for.
bool NiD3DShaderFactory::ReleaseShader(const char* pcName, uint32_t uiImplementation)
{
    if (!pcName || !*pcName)
        return false;
    NiCriticalSectionLock kLock(m_kLock);
    if (!FindLocked(pcName, uiImplementation))
    {
        NiShader* pkAny = FindLocked(pcName, ANY_IMPLEMENTATION);
        if (!pkAny || pkAny->GetImplementation() != uiImplementation)
            return false;
    }
    for (NiShaderLibrary* pkLib = GetFirstLibrary(); pkLib; pkLib = GetNextLibrary())
        if (pkLib->ReleaseShader(pcName, uiImplementation))
            return true;
    return false;
}

void NiD3DShaderFactory::InsertShader(NiShader* pkShader, uint32_t uiImplementation)
{
    if (!pkShader)
        return;
    const char* pcName = pkShader->GetName().c_str();
    NiCriticalSectionLock kLock(m_kLock);
    // An entry already under this key is replaced.
    m_kShaderCache[Key{pcName ? pcName : "", uiImplementation}] = pkShader;
}

void NiD3DShaderFactory::RemoveShader(const char* pcName, uint32_t uiImplementation)
{
    NiCriticalSectionLock kLock(m_kLock);
    auto it = m_kShaderCache.find(KeyView{pcName ? pcName : "", uiImplementation});
    if (it != m_kShaderCache.end())
        m_kShaderCache.erase(it);
}

// Walks the whole cache because one shader may be filed under several keys.
void NiD3DShaderFactory::RemoveShaderEverywhere(NiShader* pkShader)
{
    NiCriticalSectionLock kLock(m_kLock);
    for (auto it = m_kShaderCache.begin(); it != m_kShaderCache.end();)
    {
        if (it->second == pkShader)
            it = m_kShaderCache.erase(it);
        else
            ++it;
    }
}

void NiD3DShaderFactory::RemoveAllShaders()
{
    NiCriticalSectionLock kLock(m_kLock);
    m_kShaderCache.clear();
}

size_t NiD3DShaderFactory::GetCachedShaderCount()
{
    NiCriticalSectionLock kLock(m_kLock);
    return m_kShaderCache.size();
}

bool NiD3DShaderFactory::IsDefaultImplementation(NiShader* pkShader)
{
    auto* pkD3D = NiDynamicCast(NiD3DShaderInterface, pkShader);
    return pkD3D && pkD3D->IsDefaultImplementation();
}

// ---------------------------------------------------------------------------
// Libraries

void NiD3DShaderFactory::InsertLibrary(NiShaderLibrary* pkLibrary)
{
    if (!pkLibrary || !pkLibrary->GetName())
        return;
    // The new reference is taken first, so reinserting the library already filed cannot free it
    // when the old one is released.
    pkLibrary->IncRefCount();
    NiShaderLibrary* pkOld = nullptr;
    // The key is the library's own text: an entry it replaces goes first,
    // so that no key outlives its library.
    if (m_kLibraries.GetAt(pkLibrary->GetName(), pkOld))
        m_kLibraries.RemoveAt(pkLibrary->GetName());
    m_kLibraries.SetAt(pkLibrary->GetName(), pkLibrary);
    if (pkOld)
        pkOld->DecRefCount();
}

NiShaderLibrary* NiD3DShaderFactory::FindLibrary(const char* pcName)
{
    NiShaderLibrary* pkLibrary = nullptr;
    if (pcName)
        m_kLibraries.GetAt(pcName, pkLibrary);
    return pkLibrary;
}

void NiD3DShaderFactory::RemoveLibrary(const char* pcName)
{
    // The smart pointer adds one reference, so a count of 2 means the map holds the only other
    // one; a library held elsewhere stays.
    NiShaderLibraryPtr spLibrary = FindLibrary(pcName);
    // Only a library nobody else holds (the map's reference and this one).
    if (spLibrary && spLibrary->GetRefCount() == 2)
    {
        m_kLibraries.RemoveAt(pcName);
        spLibrary->DecRefCount();
    }
    // Any library walk in progress ends here.
    m_kLibraryIter = nullptr;
}

void NiD3DShaderFactory::RemoveAllLibraries()
{
    // Pointers are gathered first and released only after the map is emptied, so no key outlives
    // its library's name.
    std::vector<NiShaderLibrary*> kAll;
    for (NiShaderLibrary* pkLib = GetFirstLibrary(); pkLib; pkLib = GetNextLibrary())
        kAll.push_back(pkLib);
    m_kLibraries.RemoveAll();
    for (NiShaderLibrary* pkLib : kAll)
        pkLib->DecRefCount();
    m_kLibraryIter = nullptr;
}

NiShaderLibrary* NiD3DShaderFactory::GetFirstLibrary()
{
    // Restarts the shared cursor.
    m_kLibraryIter = m_kLibraries.GetFirstPos();
    return GetNextLibrary();
}

NiShaderLibrary* NiD3DShaderFactory::GetNextLibrary()
{
    if (!m_kLibraryIter)
        return nullptr;
    const char* pcKey = nullptr;
    NiShaderLibrary* pkLibrary = nullptr;
    m_kLibraries.GetNext(m_kLibraryIter, pcKey, pkLibrary);
    return pkLibrary;
}

// ---------------------------------------------------------------------------
// Versions: the kind prefix, the major version in bits 8-15, the minor in 0-7.

namespace
{
// Each kind's prefix fills the top 16 bits: CreateVertexShaderVersion(3, 0) gives 0xFFFE0300.
constexpr uint32_t kVertexPrefix = 0xFFFE0000u;
constexpr uint32_t kGeometryPrefix = 0xFFFD0000u;
constexpr uint32_t kPixelPrefix = 0xFFFF0000u;

// The prefix is ignored, so the Get functions of all three kinds give the same answers.
uint32_t MajorOf(uint32_t uiVersion)
{
    return (uiVersion >> 8) & 0xFF;
}
uint32_t MinorOf(uint32_t uiVersion)
{
    return uiVersion & 0xFF;
}
// Only the low 8 bits of each part are kept: a major of 256 becomes 0.
uint32_t Make(uint32_t uiPrefix, uint32_t uiMajor, uint32_t uiMinor)
{
    return uiPrefix | ((uiMajor & 0xFF) << 8) | (uiMinor & 0xFF);
}
} // namespace

uint32_t NiD3DShaderFactory::GetMajorVertexShaderVersion(uint32_t uiVersion)
{
    return MajorOf(uiVersion);
}
uint32_t NiD3DShaderFactory::GetMinorVertexShaderVersion(uint32_t uiVersion)
{
    return MinorOf(uiVersion);
}
uint32_t NiD3DShaderFactory::CreateVertexShaderVersion(uint32_t uiMajor, uint32_t uiMinor)
{
    return Make(kVertexPrefix, uiMajor, uiMinor);
}
uint32_t NiD3DShaderFactory::GetMajorGeometryShaderVersion(uint32_t uiVersion)
{
    return MajorOf(uiVersion);
}
uint32_t NiD3DShaderFactory::GetMinorGeometryShaderVersion(uint32_t uiVersion)
{
    return MinorOf(uiVersion);
}
uint32_t NiD3DShaderFactory::CreateGeometryShaderVersion(uint32_t uiMajor, uint32_t uiMinor)
{
    return Make(kGeometryPrefix, uiMajor, uiMinor);
}
uint32_t NiD3DShaderFactory::GetMajorPixelShaderVersion(uint32_t uiVersion)
{
    return MajorOf(uiVersion);
}
uint32_t NiD3DShaderFactory::GetMinorPixelShaderVersion(uint32_t uiVersion)
{
    return MinorOf(uiVersion);
}
uint32_t NiD3DShaderFactory::CreatePixelShaderVersion(uint32_t uiMajor, uint32_t uiMinor)
{
    return Make(kPixelPrefix, uiMajor, uiMinor);
}

// Program directories live in the program factory; these functions only forward to it.
const char* NiD3DShaderFactory::GetFirstProgramDirectory(NiTListIterator& kPos)
{
    return NiD3DShaderProgramFactory::GetFirstProgramDirectory(kPos);
}

const char* NiD3DShaderFactory::GetNextProgramDirectory(NiTListIterator& kPos)
{
    return NiD3DShaderProgramFactory::GetNextProgramDirectory(kPos);
}

void NiD3DShaderFactory::AddProgramDirectory(const char* pcPath)
{
    NiD3DShaderProgramFactory::AddProgramDirectory(pcPath);
}

void NiD3DShaderFactory::RemoveProgramDirectory(const char* pcPath)
{
    NiD3DShaderProgramFactory::RemoveProgramDirectory(pcPath);
}

void NiD3DShaderFactory::RemoveAllProgramDirectories()
{
    NiD3DShaderProgramFactory::RemoveAllProgramDirectories();
}

// ---------------------------------------------------------------------------
// Renderer

void NiD3DShaderFactory::SetRenderer(NiDX9Renderer* pkRenderer)
{
    // Setting a renderer first makes this factory the global one, and passing the current renderer
    // changes nothing more. Only Direct3D libraries are told of a new renderer.
    if (GetInstance() != this)
        MakeActive();
    if (pkRenderer == m_pkRenderer)
        return;
    m_pkRenderer = pkRenderer;
    for (NiShaderLibrary* pkLib = GetFirstLibrary(); pkLib; pkLib = GetNextLibrary())
        if (auto* pkD3DLib = dynamic_cast<NiD3DShaderLibrary*>(pkLib))
            pkD3DLib->SetRenderer(pkRenderer);
}

void NiD3DShaderFactory::PurgeShaderRendererData()
{
    // Hands the purge of all registered shaders to the renderer.
    if (m_pkRenderer)
        m_pkRenderer->PurgeAllD3DShaders();
}

void NiD3DShaderFactory::RestoreShaderRendererData()
{
    if (!m_pkRenderer)
        return;
    // Uninitialized shaders are gathered under the lock, each only once even if it sits under two
    // keys, and are rebuilt after the lock is released.
    std::vector<NiD3DShaderInterface*> kLost;
    {
        NiCriticalSectionLock kLock(m_kLock);
        for (const auto& kEntry : m_kShaderCache)
        {
            auto* pkD3D = NiDynamicCast(NiD3DShaderInterface, kEntry.second);
            if (pkD3D && !pkD3D->IsInitialized() &&
                std::find(kLost.begin(), kLost.end(), pkD3D) == kLost.end())
                kLost.push_back(pkD3D);
        }
    }
    for (NiD3DShaderInterface* pkShader : kLost)
    {
        // The renderer is set before the data is rebuilt, and the shader is registered again
        // after.
        pkShader->SetD3DRenderer(m_pkRenderer);
        pkShader->RecreateRendererData();
        m_pkRenderer->RegisterD3DShader(pkShader);
    }
}
