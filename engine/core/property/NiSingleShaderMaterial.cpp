/*
 * Implements a material bound to one named shader, and the library that lists such materials. A
 * material first tries its cached shader and otherwise asks the shader factory by name and
 * implementation. FindShader never stores the factory's answer in the cache, and UnloadShaders may
 * clear it. The library keeps no list of its own: its counts, names and first/next walk go over
 * the factory's libraries and their shader descriptions on every call. Its single instance lives
 * in a file-level pointer that the property start-up creates and shut-down destroys.
 */
#include "engine/core/property/NiSingleShaderMaterial.h"

#include <cstring>

#include "engine/core/shader/NiShaderFactory.h"
#include "engine/core/shader/NiShaderLibrary.h"
#include "engine/core/shader/NiShaderLibraryDesc.h"

NiImplementRTTI(NiSingleShaderMaterial, NiMaterial);

namespace
{
// Implementation number meaning any implementation. For it, FindShader also accepts the cached
// shader when the factory reports it as the default implementation.
constexpr uint32_t ANY_IMPLEMENTATION = 0xFFFFFFFF;
// Holds one added reference from CreateInstance until DestroyInstance.
NiSingleShaderMaterialLibrary* g_pkLibrary = nullptr;

// A library with no description block counts as empty, so callers can add and index without
// checking for one.
uint32_t DescCount(NiShaderLibrary* pkLibrary)
{
    NiShaderLibraryDesc* pkDesc = pkLibrary->GetShaderLibraryDesc();
    return pkDesc ? pkDesc->GetNumShaderDescs() : 0;
}
} // namespace

NiSingleShaderMaterial::NiSingleShaderMaterial(const NiFixedString& kName, bool bKeepShader)
    : NiMaterial(kName), m_kShaderName(kName), m_bKeepShader(bKeepShader)
{
}

NiSingleShaderMaterial::~NiSingleShaderMaterial()
{
    m_spCachedShader = nullptr;
    m_kShaderName = nullptr;
}

NiSingleShaderMaterial* NiSingleShaderMaterial::Create(NiShader* pkShader, bool bKeepShader)
{
    if (!pkShader)
        return nullptr;
    // A material already registered under the shader's name is returned instead of a second one.
    // That material keeps its own cache and keep setting, and the shader passed in is not stored.
    if (NiMaterial* pkExisting = NiMaterial::GetMaterial(pkShader->GetName()))
        return NiDynamicCast(NiSingleShaderMaterial, pkExisting);
    auto* pkMaterial = new NiSingleShaderMaterial(pkShader->GetName(), bKeepShader);
    pkMaterial->m_spCachedShader = pkShader;
    if (!pkShader->IsInitialized())
        pkShader->Initialize();
    return pkMaterial;
}

NiSingleShaderMaterial* NiSingleShaderMaterial::Create(const char* pcShaderName, bool bLoad)
{
    const NiFixedString kName(pcShaderName);
    if (NiMaterial* pkExisting = NiMaterial::GetMaterial(kName))
        return NiDynamicCast(NiSingleShaderMaterial, pkExisting);
    // A material made from a name alone starts with no cached shader and has the keep setting off,
    // so UnloadShaders would clear any shader set later.
    auto* pkMaterial = new NiSingleShaderMaterial(kName, false);
    if (bLoad)
    {
        if (NiShaderFactory* pkFactory = NiShaderFactory::GetInstance())
        {
            // Only makes the factory load the shader; the answer is let go.
            NiShaderPtr spLoaded =
                pkFactory->RetrieveShader(pcShaderName, ANY_IMPLEMENTATION, false);
        }
    }
    return pkMaterial;
}

bool NiSingleShaderMaterial::IsShaderCurrent(NiShader* pkShader, NiGeometry*, const NiSkinInstance*,
                                             const NiPropertyState*, const NiDynamicEffectState*,
                                             uint32_t)
{
    // Only the name is compared, so any implementation of the same shader counts as current.
    return pkShader && pkShader->GetName() == m_kShaderName;
}

NiShader* NiSingleShaderMaterial::FindShader(uint32_t uiImplementation)
{
    NiShaderFactory* pkFactory = NiShaderFactory::GetInstance();
    // For example, with cached implementation 2, a request for 2 returns the cached shader at
    // once. A request for 0xFFFFFFFF returns it only if the factory reports it as the default; any
    // other case falls through to the factory by name.
    if (m_spCachedShader)
    {
        if (m_spCachedShader->GetImplementation() == uiImplementation)
            return m_spCachedShader;
        if (uiImplementation == ANY_IMPLEMENTATION && pkFactory &&
            pkFactory->IsDefaultImplementation(m_spCachedShader))
            return m_spCachedShader;
    }
    if (!pkFactory)
        return nullptr;
    // The factory's answer is not put in the cache, so later calls ask the factory again unless
    // SetCachedShader is used.
    return pkFactory->RetrieveShader(m_kShaderName, uiImplementation, true);
}

NiShader* NiSingleShaderMaterial::GetCurrentShader(NiGeometry*, const NiSkinInstance*,
                                                   const NiPropertyState*,
                                                   const NiDynamicEffectState*,
                                                   uint32_t uiMaterialExtraData)
{
    // The material extra data serves as the implementation number.
    NiShader* pkShader = FindShader(uiMaterialExtraData);
    // A shader that fails to initialise is not handed out; null is returned instead.
    if (pkShader && !pkShader->IsInitialized() && !pkShader->Initialize())
        return nullptr;
    return pkShader;
}

bool NiSingleShaderMaterial::GetVertexInputSemantics(NiGeometry*, uint32_t uiMaterialExtraData,
                                                     NiShaderRegisterEntry* pkSemantics)
{
    NiShader* pkShader = FindShader(uiMaterialExtraData);
    if (!pkShader)
    {
        // Even without a shader the semantic list is terminated, so a caller walking it stops at
        // the first entry.
        if (pkSemantics)
            pkSemantics[0].m_uiSemanticIndex = NiShaderRegisterEntry::END_OF_LIST;
        return false;
    }
    return pkShader->GetVertexInputSemantics(pkSemantics);
}

void NiSingleShaderMaterial::UnloadShaders()
{
    if (!m_bKeepShader)
        m_spCachedShader = nullptr;
}

//--------------------------------------------------------------------------

NiMaterial* NiSingleShaderMaterialLibrary::GetMaterial(const NiFixedString& kName)
{
    // Goes through Create with loading on. A registered name gives the existing material; any
    // other name gives a new material and asks the factory once to load the shader.
    return NiSingleShaderMaterial::Create(kName.c_str(), true);
}

uint32_t NiSingleShaderMaterialLibrary::GetMaterialCount() const
{
    NiShaderFactory* pkFactory = NiShaderFactory::GetInstance();
    if (!pkFactory)
        return 0;
    uint32_t uiCount = 0;
    // Adds up the description counts across the factory's libraries; libraries with 3, 0 and 2
    // descriptions give 5.
    for (NiShaderLibrary* pkLibrary = pkFactory->GetFirstLibrary(); pkLibrary;
         pkLibrary = pkFactory->GetNextLibrary())
        uiCount += DescCount(pkLibrary);
    return uiCount;
}

const char* NiSingleShaderMaterialLibrary::GetMaterialName(uint32_t uiIndex) const
{
    NiShaderFactory* pkFactory = NiShaderFactory::GetInstance();
    if (!pkFactory)
        return nullptr;
    for (NiShaderLibrary* pkLibrary = pkFactory->GetFirstLibrary(); pkLibrary;
         pkLibrary = pkFactory->GetNextLibrary())
    {
        // Each passed library's count is taken from the overall index. With counts 3, 0 and 2,
        // index 4 passes the first two libraries and picks entry 1 of the third.
        const uint32_t uiCount = DescCount(pkLibrary);
        if (uiIndex < uiCount)
        {
            NiShaderDesc* pkDesc = pkLibrary->GetShaderLibraryDesc()->GetShaderDesc(uiIndex);
            return pkDesc ? pkDesc->GetName() : nullptr;
        }
        uiIndex -= uiCount;
    }
    return nullptr;
}

NiShaderDesc* NiSingleShaderMaterialLibrary::GetFirstMaterialDesc()
{
    // The walk state is cleared first, so a failed start leaves GetNextMaterialDesc returning
    // null.
    m_pkCurrentLibrary = nullptr;
    m_uiIndex = 0;
    NiShaderFactory* pkFactory = NiShaderFactory::GetInstance();
    if (!pkFactory)
        return nullptr;
    for (NiShaderLibrary* pkLibrary = pkFactory->GetFirstLibrary(); pkLibrary;
         pkLibrary = pkFactory->GetNextLibrary())
    {
        if (DescCount(pkLibrary) > 0)
        {
            m_pkCurrentLibrary = pkLibrary;
            return pkLibrary->GetShaderLibraryDesc()->GetShaderDesc(0);
        }
    }
    return nullptr;
}

NiShaderDesc* NiSingleShaderMaterialLibrary::GetNextMaterialDesc()
{
    NiShaderFactory* pkFactory = NiShaderFactory::GetInstance();
    if (!pkFactory || !m_pkCurrentLibrary)
        return nullptr;
    // Steps within the current library before moving to another.
    ++m_uiIndex;
    if (m_uiIndex < DescCount(m_pkCurrentLibrary))
        return m_pkCurrentLibrary->GetShaderLibraryDesc()->GetShaderDesc(m_uiIndex);
    // The factory's walk continues after the current library; later
    // libraries without descriptions are passed over, and the walk ends
    // with null when none has any.
    NiShaderLibrary* pkLibrary = pkFactory->GetFirstLibrary();
    // GetNextLibrary takes no position, so the factory walk is restarted and stepped up to the
    // current library before the one after it can be reached. If the current library is no longer
    // listed, the walk ends.
    while (pkLibrary && pkLibrary != m_pkCurrentLibrary)
        pkLibrary = pkFactory->GetNextLibrary();
    for (pkLibrary = pkLibrary ? pkFactory->GetNextLibrary() : nullptr; pkLibrary;
         pkLibrary = pkFactory->GetNextLibrary())
    {
        if (DescCount(pkLibrary) > 0)
        {
            m_pkCurrentLibrary = pkLibrary;
            m_uiIndex = 0;
            return pkLibrary->GetShaderLibraryDesc()->GetShaderDesc(0);
        }
    }
    // With the state cleared, further calls return null until GetFirstMaterialDesc starts again.
    m_pkCurrentLibrary = nullptr;
    m_uiIndex = 0;
    return nullptr;
}

NiSingleShaderMaterialLibrary* NiSingleShaderMaterialLibrary::GetInstance()
{
    return g_pkLibrary;
}

void NiSingleShaderMaterialLibrary::CreateInstance()
{
    // A second call keeps the existing instance.
    if (!g_pkLibrary)
    {
        g_pkLibrary = new NiSingleShaderMaterialLibrary;
        // The added reference keeps the library alive until DestroyInstance releases it.
        g_pkLibrary->IncRefCount();
    }
}

void NiSingleShaderMaterialLibrary::DestroyInstance()
{
    if (g_pkLibrary)
    {
        // Dropping that reference may free the library, so the pointer is cleared too and
        // GetInstance returns null afterwards.
        g_pkLibrary->DecRefCount();
        g_pkLibrary = nullptr;
    }
}
