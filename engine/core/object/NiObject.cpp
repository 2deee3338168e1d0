/*
 * Default behaviour of the root engine object. CreateClone hands back the object itself, and most
 * scene-file hooks do nothing. Equality compares only class names. The viewer strings give the
 * class title, the address and the reference count.
 */
#include "engine/core/object/NiObject.h"

constinit const NiRTTI NiObject::ms_RTTI("NiObject", nullptr);

NiObject* NiObject::CreateClone(NiCloningProcess&)
{
    // Without an override the clone is the object itself, so Clone returns the same pointer and
    // nothing is copied.
    return this;
}

void NiObject::LinkObject(NiStream&) {}

void NiObject::SaveBinary(NiStream&) {}

bool NiObject::IsEqual(NiObject* other)
{
    if (!other)
        return false;
    // Class names are the same text exactly when the records are the same
    // class; compare the names, as a subclass defined twice would.
    const char* mine = GetRTTI()->GetName();
    const char* theirs = other->GetRTTI()->GetName();
    return mine == theirs || std::strcmp(mine, theirs) == 0;
}

void NiObject::GetViewerStrings(NiViewerStringsArray* strings)
{
    NiAddViewerString(strings, MakeViewerTitle(NiObject::ms_RTTI.GetName()));
    NiAddViewerString(strings, MakeViewerStringPointer("this", this));
    NiAddViewerString(strings, MakeViewerStringUInt("m_uiRefCount", GetRefCount()));
}

void NiObject::AddViewerStringsHook(NiViewerStringsArray*) {}

void NiObject::ProcessClone(NiCloningProcess& cloning)
{
    cloning.m_pkProcessMap->SetAt(this, true);
}

void NiObject::PostLinkObject(NiStream&) {}

bool NiObject::StreamCanSkip()
{
    return false;
}

const NiRTTI* NiObject::GetStreamableRTTI() const
{
    return GetRTTI();
}

uint32_t NiObject::GetBlockAllocationSize() const
{
    return 0;
}

NiAllocationGroup* NiObject::GetGroup() const
{
    return nullptr;
}

void NiObject::SetGroup(NiAllocationGroup*) {}

NiObject* NiObject::Clone()
{
    // A new process is built for each call, so no clone map is shared with another clone
    // operation.
    NiCloningProcess cloning(37);
    return Clone(cloning);
}

NiObject* NiObject::Clone(NiCloningProcess& cloning)
{
    NiObject* clone = CreateClone(cloning);
    // ProcessClone runs only after CreateClone has produced the whole copy, so references it
    // repairs can find their clones in the clone map.
    ProcessClone(cloning);
    return clone;
}

NiObject* NiObject::GetOrCreateClone(NiCloningProcess& cloning)
{
    NiObject* clone = nullptr;
    // A hit returns the clone made earlier, so an object referred to twice within one operation is
    // copied once.
    if (cloning.m_pkCloneMap->GetAt(this, clone))
        return clone;
    return CreateClone(cloning);
}

void NiObject::CopyMembers(NiObject* dest, NiCloningProcess& cloning)
{
    cloning.m_pkCloneMap->SetAt(this, dest);
}
