#pragma once

// Links that one object keeps to a scene object it does not own (a portal's
// adjoiner, a palette's scene and entries, a controller's target).  Such a link holds no reference,
// so that rooms and portals that see each other do not keep each other alive;
// instead the holder registers it, and when the linked object goes, every
// holder of a link to it is told while the object is being destroyed, before
// its memory is freed.  A link therefore never outlives what it names.

#include <cstdint>

class NiObjectNET;

class NiObjectLinkHolder
{
public:
    // Every link of this holder to pkTarget is already unregistered: forget
    // the pointer, touching nothing of the target.
    virtual void OnLinkTargetGone(NiObjectNET* pkTarget) = 0;

protected:
    ~NiObjectLinkHolder() = default;
};

namespace NiObjectLink
{
// One link more, or one less, from pkHolder to pkTarget (null is ignored).
void Add(NiObjectNET* pkTarget, NiObjectLinkHolder* pkHolder);
void Remove(NiObjectNET* pkTarget, NiObjectLinkHolder* pkHolder);
// Replaces a link: the usual way to set a linked pointer.
template <class T>
void Replace(T*& pkLink, T* pkTarget, NiObjectLinkHolder* pkHolder)
{
    if (pkLink == pkTarget)
        return;
    Add(pkTarget, pkHolder);
    Remove(pkLink, pkHolder);
    pkLink = pkTarget;
}
// Called as a linked object is destroyed: unregisters every link to it and
// tells each holder.
void TargetGone(NiObjectNET* pkTarget);
// Number of registered links to pkTarget, for tests.
uint32_t GetCount(const NiObjectNET* pkTarget);
} // namespace NiObjectLink
