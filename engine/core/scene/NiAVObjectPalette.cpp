/*
 * Maps names to objects of one scene. A lookup tries the hash first, then searches by name from
 * the scene root and caches what it finds. The scene and each stored object are registered through
 * NiObjectLink, and OnLinkTargetGone drops the scene pointer and every entry that names a
 * destroyed object. Cloning remaps the scene and the entries through the clone map. The file body
 * stores the scene link, a 32-bit count and pairs of name and link.
 */
#include "engine/core/scene/NiAVObjectPalette.h"

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiFixedString.h"

#include <string>
#include <vector>

NiImplementRTTI(NiAVObjectPalette, NiObject);
NiImplementRTTI(NiDefaultAVObjectPalette, NiAVObjectPalette);

NiDefaultAVObjectPalette::NiDefaultAVObjectPalette(NiAVObject* pkScene)
{
    SetScene(pkScene);
}

NiDefaultAVObjectPalette::~NiDefaultAVObjectPalette()
{
    // The scene is let go first, then the link on each stored object is removed.
    SetScene(nullptr);
    ForEach([&](const char*, NiAVObject* pkObject) { NiObjectLink::Remove(pkObject, this); });
}

void NiDefaultAVObjectPalette::SetScene(NiAVObject* pkScene)
{
    NiObjectLink::Replace(m_pkScene, pkScene, this);
}

void NiDefaultAVObjectPalette::OnLinkTargetGone(NiObjectNET* pkTarget)
{
    if (m_pkScene == pkTarget)
        m_pkScene = nullptr;
    // The gone object's links are already unregistered: drop its entries.
    std::vector<std::string> kNames;
    // Names are collected first and removed afterwards, so the hash is not changed while ForEach
    // walks it.
    ForEach(
        [&](const char* pcName, NiAVObject* pkObject)
        {
            if (pkObject == pkTarget)
                kNames.emplace_back(pcName);
        });
    for (const std::string& kName : kNames)
        m_kHash.RemoveAt(kName.c_str());
}

NiAVObject* NiDefaultAVObjectPalette::GetAVObject(const char* pcName)
{
    // A null name finds nothing.
    if (!pcName)
        return nullptr;
    NiAVObject* pkObject = nullptr;
    if (m_kHash.GetAt(pcName, pkObject))
        return pkObject;
    if (!m_pkScene)
        return nullptr;
    // A miss is not cached, so asking for a missing name again searches the scene again.
    pkObject = m_pkScene->GetObjectByName(NiFixedString(pcName));
    if (pkObject)
        SetAVObject(pcName, pkObject);
    return pkObject;
}

void NiDefaultAVObjectPalette::SetAVObject(const char* pcName, NiAVObject* pkObject)
{
    if (!pcName)
        return;
    NiAVObject* pkOld = nullptr;
    // Storing the object a name already holds changes nothing.
    if (m_kHash.GetAt(pcName, pkOld) && pkOld == pkObject)
        return;
    NiObjectLink::Add(pkObject, this);
    NiObjectLink::Remove(pkOld, this);
    // A null object removes the entry.
    if (!pkObject)
        m_kHash.RemoveAt(pcName);
    else
        m_kHash.SetAt(pcName, pkObject);
}

NiObject* NiDefaultAVObjectPalette::CreateClone(NiCloningProcess& kCloning)
{
    // The clone starts without a scene; ProcessClone fills in the scene and the entries once every
    // clone exists.
    NiDefaultAVObjectPalette* pkClone = new NiDefaultAVObjectPalette(nullptr);
    NiObject::CopyMembers(pkClone, kCloning);
    return pkClone;
}

void NiDefaultAVObjectPalette::ProcessClone(NiCloningProcess& kCloning)
{
    NiObject::ProcessClone(kCloning);

    NiObject* pkCloneObject = nullptr;
    // Looks up this palette's own clone; if there is none, the lookup leaves null and the function
    // returns.
    kCloning.m_pkCloneMap->GetAt(this, pkCloneObject);
    NiDefaultAVObjectPalette* pkClone = NiDynamicCast(NiDefaultAVObjectPalette, pkCloneObject);
    if (!pkClone)
        return;

    NiObject* pkSceneClone = nullptr;
    // The scene is set on the clone only when the scene itself was cloned in this process.
    if (m_pkScene && kCloning.m_pkCloneMap->GetAt(m_pkScene, pkSceneClone))
        pkClone->SetScene(NiDynamicCast(NiAVObject, pkSceneClone));

    ForEach(
        [&](const char* pcName, NiAVObject* pkObject)
        {
            NiObject* pkObjectClone = nullptr;
            // Entries whose objects were not cloned, or whose clones are not NiAVObjects, are left
            // out of the clone.
            if (kCloning.m_pkCloneMap->GetAt(pkObject, pkObjectClone))
            {
                if (NiAVObject* pkAVClone = NiDynamicCast(NiAVObject, pkObjectClone))
                    pkClone->SetAVObject(pcName, pkAVClone);
            }
        });
}

bool NiDefaultAVObjectPalette::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    NiDefaultAVObjectPalette* pkOther = static_cast<NiDefaultAVObjectPalette*>(pkObject);
    // Counts must match, and each name must resolve in the other palette; the objects themselves
    // are not compared.
    if (GetCount() != pkOther->GetCount())
        return false;
    bool bEqual = true;
    ForEach(
        [&](const char* pcName, NiAVObject*)
        {
            // The other palette's lookup may search its scene and cache the result.
            if (bEqual && !pkOther->GetAVObject(pcName))
                bEqual = false;
        });
    return bEqual;
}

void NiDefaultAVObjectPalette::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(NiAVObjectPalette::ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}

//--------------------------------------------------------------------------
// Scene-file body
//--------------------------------------------------------------------------

NiImplementCreateObject(NiDefaultAVObjectPalette);

bool NiDefaultAVObjectPalette::LoadBinary(NiStream& kStream)
{
    if (!NiAVObjectPalette::LoadBinary(kStream))
        return false;
    // Objects already exist while bodies are read, so links resolve now.
    NiObject* pkScene = kStream.ReadObjectLink();
    // A linked object that is not an NiAVObject leaves the palette without a scene.
    SetScene(NiDynamicCast(NiAVObject, pkScene));

    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    // The load fails before the loop when the count runs past the end of the file.
    if (!kStream.CanReadCount(uiCount, 8))
    {
        kStream.SetLoadFailed("a palette entry count runs past the end of the file");
        return false;
    }
    // The loop stops at the first failed read.
    for (uint32_t i = 0; i < uiCount && !kStream.GetLoadFailed(); i++)
    {
        char* pcName = nullptr;
        kStream.LoadCString(pcName);
        NiObject* pkLinked = kStream.ReadObjectLink();
        NiAVObject* pkObject = NiDynamicCast(NiAVObject, pkLinked);
        // Entries with a null name or a link to something that is not an NiAVObject are skipped.
        if (pcName && pkObject)
            SetAVObject(pcName, pkObject);
        // The name is freed after each entry.
        NiFree(pcName);
    }
    return !kStream.GetLoadFailed();
}

void NiDefaultAVObjectPalette::LinkObject(NiStream& kStream)
{
    NiAVObjectPalette::LinkObject(kStream);
}

bool NiDefaultAVObjectPalette::RegisterStreamables(NiStream& kStream)
{
    return NiAVObjectPalette::RegisterStreamables(kStream);
}

void NiDefaultAVObjectPalette::SaveBinary(NiStream& kStream)
{
    NiAVObjectPalette::SaveBinary(kStream);
    kStream.SaveLinkID(m_pkScene);
    // The count goes before the pairs, the order LoadBinary reads them in.
    NiStreamSaveBinary(kStream, GetCount());
    ForEach(
        [&](const char* pcName, NiAVObject* pkObject)
        {
            kStream.SaveCString(pcName);
            kStream.SaveLinkID(pkObject);
        });
}
