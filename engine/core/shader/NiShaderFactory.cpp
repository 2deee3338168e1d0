/*
 * Implements the factory base's neutral defaults and the static operations, each of which reaches
 * the active factory through ms_pkInstance. The callback setters, ReportError and
 * LoadAndRegisterShaderLibrary read or write that factory's callback fields, and a library built
 * by the class-create callback goes to the virtual InsertLibrary, so a derived factory decides
 * where it is kept. The global-constant calls share one map in which every registration holds one
 * reference on its entry. An entry leaves the map only when the release drops its last reference.
 */
#include "engine/core/shader/NiShaderFactory.h"

#include "engine/core/scene/NiRenderer.h"
#include "engine/core/shader/NiShaderLibrary.h"
#include "engine/core/system/NiSystem.h"

NiShaderFactory::NiShaderFactory() = default;

NiShaderFactory::~NiShaderFactory()
{
    // Another active factory lets go of its shaders and libraries first (a
    // factory tearing itself down does that in its own destructor, where
    // its overrides still run).
    if (ms_pkInstance && ms_pkInstance != this)
    {
        ms_pkInstance->RemoveAllShaders();
        ms_pkInstance->RemoveAllLibraries();
    }

    // Each constant loses this registry's reference; one still referenced
    // elsewhere survives the map.
    NiTMapIterator kPos = m_kGlobalConstants.GetFirstPos();
    while (kPos)
    {
        const char* pcKey = nullptr;
        NiGlobalConstantEntry* pkEntry = nullptr;
        m_kGlobalConstants.GetNext(kPos, pcKey, pkEntry);
        if (pkEntry)
            pkEntry->DecRefCount();
    }
    // Emptied only after the walk, so the loop never runs over a map that is being changed.
    m_kGlobalConstants.RemoveAll();

    // Only the active factory clears the pointer; destroying any other factory leaves the active
    // one in place.
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
}

// The base keeps no shader cache, so every lookup answers null and every release false until a
// derived factory overrides them.
NiShader* NiShaderFactory::RetrieveShader(const char*, uint32_t, bool)
{
    return nullptr;
}

NiShader* NiShaderFactory::FindShader(const char*, uint32_t)
{
    return nullptr;
}

bool NiShaderFactory::ReleaseShader(NiShader*)
{
    return false;
}

bool NiShaderFactory::ReleaseShader(const char*, uint32_t)
{
    return false;
}

// Insertion and removal change nothing in the base.
void NiShaderFactory::InsertShader(NiShader*, uint32_t) {}

void NiShaderFactory::RemoveShader(const char*, uint32_t) {}

void NiShaderFactory::RemoveAllShaders() {}

bool NiShaderFactory::IsDefaultImplementation(NiShader*)
{
    return false;
}

// The base keeps no libraries either: finds answer null and the walk ends at once.
void NiShaderFactory::InsertLibrary(NiShaderLibrary*) {}

NiShaderLibrary* NiShaderFactory::FindLibrary(const char*)
{
    return nullptr;
}

void NiShaderFactory::RemoveLibrary(const char*) {}

void NiShaderFactory::RemoveAllLibraries() {}

NiShaderLibrary* NiShaderFactory::GetFirstLibrary()
{
    return nullptr;
}

NiShaderLibrary* NiShaderFactory::GetNextLibrary()
{
    return nullptr;
}

// Takes only the callbacks the other factory changed from its own default. For example, if its
// error callback still equals GetDefaultErrorCallback() (null in the base), this factory keeps its
// own error callback.
void NiShaderFactory::CopyCallbacks(const NiShaderFactory& kOther)
{
    if (kOther.m_pfnClassCreate != kOther.GetDefaultClassCreateCallback())
        m_pfnClassCreate = kOther.m_pfnClassCreate;
    if (kOther.m_pfnReserved != kOther.GetDefaultReservedCallback())
        m_pfnReserved = kOther.m_pfnReserved;
    if (kOther.m_pfnError != kOther.GetDefaultErrorCallback())
        m_pfnError = kOther.m_pfnError;
}

// The static setters write into the active factory, not into any particular object, and answer
// false while none is active.
bool NiShaderFactory::SetClassCreateCallback(ClassCreateCallback pfnCallback)
{
    if (!ms_pkInstance)
        return false;
    ms_pkInstance->m_pfnClassCreate = pfnCallback;
    return true;
}

bool NiShaderFactory::SetSecondaryCallback(ReservedCallback pfnCallback)
{
    if (!ms_pkInstance)
        return false;
    ms_pkInstance->m_pfnReserved = pfnCallback;
    return true;
}

bool NiShaderFactory::SetErrorCallback(ErrorCallback pfnCallback)
{
    if (!ms_pkInstance)
        return false;
    ms_pkInstance->m_pfnError = pfnCallback;
    return true;
}

uint32_t NiShaderFactory::ReportErrorV(uint32_t uiError, uint32_t uiRecoverable,
                                       const char* pcFormat, va_list kArgs)
{
    // No message is formatted when nobody would receive it.
    if (!ms_pkInstance || !ms_pkInstance->m_pfnError)
        return 0;
    char acMessage[MAX_ERROR_MESSAGE];
    // A null format is treated as empty text, and the stack buffer limits the message to
    // MAX_ERROR_MESSAGE bytes.
    NiVsnprintf(acMessage, sizeof(acMessage), pcFormat ? pcFormat : "", kArgs);
    return ms_pkInstance->m_pfnError(acMessage, uiError, uiRecoverable);
}

uint32_t NiShaderFactory::ReportError(uint32_t uiError, uint32_t uiRecoverable,
                                      const char* pcFormat, ...)
{
    va_list kArgs;
    // The argument list is started and ended here and consumed once by ReportErrorV.
    va_start(kArgs, pcFormat);
    const uint32_t uiResult = ReportErrorV(uiError, uiRecoverable, pcFormat, kArgs);
    va_end(kArgs);
    return uiResult;
}

bool NiShaderFactory::LoadAndRegisterShaderLibrary(uint32_t uiFirst, uint32_t uiDirectoryCount,
                                                   const char** ppcDirectories, uint32_t uiLast)
{
    NiShaderFactory* pkFactory = ms_pkInstance;
    if (!pkFactory)
        return false;
    if (!pkFactory->m_pfnClassCreate)
    {
        // A missing class-create callback is reported through the error callback, which itself
        // answers nothing if unset.
        ReportError(1, 0, "LoadAndRegisterShaderLibrary: No valid ClassCreate call\n");
        return false;
    }
    NiShaderLibrary* pkLibrary = nullptr;
    const bool bResult = pkFactory->m_pfnClassCreate(
        uiFirst, NiRenderer::GetRenderer(), uiDirectoryCount, ppcDirectories, uiLast, &pkLibrary);
    // The library is inserted only when the callback succeeds and also returns one; success
    // without a library still yields true.
    if (bResult && pkLibrary)
        pkFactory->InsertLibrary(pkLibrary);
    return bResult;
}

void NiShaderFactory::RemoveAllShadersStatic()
{
    if (ms_pkInstance)
        ms_pkInstance->RemoveAllShaders();
}

void NiShaderFactory::RemoveAllLibrariesStatic()
{
    if (ms_pkInstance)
        ms_pkInstance->RemoveAllLibraries();
}

bool NiShaderFactory::RegisterGlobalShaderConstant(const NiFixedString& kName, uint32_t uiType,
                                                   uint32_t uiSize, const void* pvData)
{
    if (!ms_pkInstance || !kName.Exists())
        return false;
    auto& kMap = ms_pkInstance->m_kGlobalConstants;
    NiGlobalConstantEntry* pkEntry = nullptr;
    // The type must match an existing entry. A matching registration only adds a reference and
    // keeps the first data; a mismatch fails without touching the count.
    if (kMap.GetAt(kName.c_str(), pkEntry) && pkEntry)
    {
        if (pkEntry->GetType() != uiType)
            return false;
        pkEntry->IncRefCount();
        return true;
    }
    // The new entry gets one reference for this registration, and the map key is the entry's own
    // name handle, which lives as long as the entry.
    pkEntry = new NiGlobalConstantEntry(kName, uiType);
    pkEntry->SetData(uiSize, pvData);
    pkEntry->IncRefCount();
    kMap.SetAt(pkEntry->GetName().c_str(), pkEntry);
    return true;
}

NiGlobalConstantEntry* NiShaderFactory::FindGlobalShaderConstant(const NiFixedString& kName)
{
    if (!ms_pkInstance || !kName.Exists())
        return nullptr;
    NiGlobalConstantEntry* pkEntry = nullptr;
    ms_pkInstance->m_kGlobalConstants.GetAt(kName.c_str(), pkEntry);
    return pkEntry;
}

bool NiShaderFactory::ReleaseGlobalShaderConstant(const NiFixedString& kName)
{
    NiGlobalConstantEntry* pkEntry = FindGlobalShaderConstant(kName);
    if (!pkEntry)
        return false;
    // The entry is taken out of the map before its last reference goes, so the map never keeps an
    // entry after its release. For example, two registrations give a count of 2; the first release
    // leaves it at 1 in the map, and the second removes it and then drops it to 0.
    if (pkEntry->GetRefCount() == 1)
        ms_pkInstance->m_kGlobalConstants.RemoveAt(kName.c_str());
    pkEntry->DecRefCount();
    return true;
}

bool NiShaderFactory::GetGlobalShaderConstant(const NiFixedString& kName, uint32_t& uiSize,
                                              const void*& pvData)
{
    const NiGlobalConstantEntry* pkEntry = FindGlobalShaderConstant(kName);
    if (!pkEntry)
        return false;
    uiSize = pkEntry->GetDataSize();
    pvData = pkEntry->GetData();
    return true;
}

// Only changes data of a name already registered; it never creates an entry.
bool NiShaderFactory::SetGlobalShaderConstant(const NiFixedString& kName, uint32_t uiSize,
                                              const void* pvData)
{
    NiGlobalConstantEntry* pkEntry = FindGlobalShaderConstant(kName);
    if (!pkEntry)
        return false;
    pkEntry->SetData(uiSize, pvData);
    return true;
}
