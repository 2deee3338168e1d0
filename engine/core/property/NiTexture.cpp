/*
 * Keeps every NiTexture in one doubly linked list, guarded by the engine's texture-list lock. The
 * constructor appends at the tail. Removal happens once, from DeleteThis before destruction or
 * else from the destructor; m_bListed turns any second call into a no-op. The file also holds the
 * process-wide built-in image callback and manages the renderer data that each texture owns.
 */
#include "engine/core/property/NiTexture.h"

#include "engine/core/object/NiStaticData.h"

NiImplementRTTI(NiTexture, NiObjectNET);

NiTexture* NiTexture::ms_pkHead = nullptr;
NiTexture* NiTexture::ms_pkTail = nullptr;
NiTexture::FormatPrefs NiTexture::ms_kDefaultPrefs;

namespace
{
NiTexture::BuiltInImageCallback g_pfnBuiltInImage = nullptr;
} // namespace

NiCriticalSection& NiTexture::GetListLock()
{
    return NiGetEngineLock(NI_LOCK_TEXTURE_LIST);
}

NiTexture::NiTexture()
{
    // Linking under the lock keeps head, tail and neighbour pointers consistent for any walker
    // that holds the same lock.
    NiCriticalSectionLock kLock(GetListLock());
    m_pkPrev = ms_pkTail;
    if (ms_pkTail)
        ms_pkTail->m_pkNext = this;
    else
        ms_pkHead = this;
    ms_pkTail = this;
}

NiTexture::~NiTexture()
{
    delete m_pkRendererData;
    m_pkRendererData = nullptr;
    RemoveFromList();
}

void NiTexture::SetRendererData(RendererData* pkData)
{
    // Passing the pointer already held keeps it alive; any other value, null included, deletes the
    // old data first.
    if (pkData != m_pkRendererData)
        delete m_pkRendererData;
    m_pkRendererData = pkData;
}

NiPixelData* NiTexture::GetBuiltInImage(NiTexture* pkTexture, uint32_t uiID, bool bFlag)
{
    // Only identifiers with the top bit set count as built-in: 0x80000005 reaches the callback,
    // while 0x00000005 returns null without calling it.
    if ((uiID & 0x80000000u) == 0 || !g_pfnBuiltInImage)
        return nullptr;
    return g_pfnBuiltInImage(pkTexture, uiID, bFlag);
}

void NiTexture::SetBuiltInImageCallback(BuiltInImageCallback pfnCallback)
{
    g_pfnBuiltInImage = pfnCallback;
}

void NiTexture::DeleteThis()
{
    RemoveFromList();
    delete this;
}

void NiTexture::RemoveFromList()
{
    NiCriticalSectionLock kLock(GetListLock());
    // DeleteThis removes the texture first and the destructor calls again; the flag makes that
    // second call return here.
    if (!m_bListed)
        return;
    m_bListed = false;
    if (m_pkPrev)
        m_pkPrev->m_pkNext = m_pkNext;
    else
        ms_pkHead = m_pkNext;
    if (m_pkNext)
        m_pkNext->m_pkPrev = m_pkPrev;
    else
        ms_pkTail = m_pkPrev;
    m_pkPrev = m_pkNext = nullptr;
}

NiObject* NiTexture::CreateClone(NiCloningProcess&)
{
    return this;
}
