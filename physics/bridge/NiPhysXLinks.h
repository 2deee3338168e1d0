#pragma once
// Helpers the bridge classes share for their arrays of linked objects:
// reading and writing link lists, comparing, cloning and processing clones.
#include "engine/core/object/NiCloningProcess.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiTArray.h"

#include <type_traits>

namespace NiPhysXLinks
{

// A u32 count and that many links into an array of the linked class (a link
// to another class reads as empty); false, with the load failed, for a count
// the file cannot hold.
template <class T, class TArray>
bool Load(NiStream& stream, TArray& array)
{
    uint32_t count = 0;
    NiStreamLoadBinary(stream, count);
    if (!stream.CanReadCount(count, 4) || count > NiTArray<int>::MAX_SLOTS)
    {
        stream.SetLoadFailed("a link count runs past the end of the file");
        return false;
    }
    array.RemoveAll();
    array.SetSize(count);
    for (uint32_t i = 0; i < count; ++i)
        array.SetAt(i, NiDynamicCast(T, stream.ReadObjectLink()));
    return true;
}

template <class TArray>
void Save(NiStream& stream, const TArray& array)
{
    NiStreamSaveBinary(stream, uint32_t(array.GetSize()));
    for (uint32_t i = 0; i < array.GetSize(); ++i)
        stream.SaveLinkID(array.GetAt(i));
}

template <class TArray>
void Register(NiStream& stream, const TArray& array)
{
    for (uint32_t i = 0; i < array.GetSize(); ++i)
        if (auto* object = array.GetAt(i).data())
            object->RegisterStreamables(stream);
}

// Both missing, or both present and equal.
template <class T>
bool Equal(T* a, T* b)
{
    if (!a || !b)
        return !a && !b;
    return a->IsEqual(b);
}

template <class TArray>
bool EqualArrays(const TArray& a, const TArray& b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    for (uint32_t i = 0; i < a.GetSize(); ++i)
        if (!Equal(a.GetAt(i).data(), b.GetAt(i).data()))
            return false;
    return true;
}

// The clone (through the cloning process) of an object, or null.
template <class T>
T* CloneOf(T* object, NiCloningProcess& cloning)
{
    return object ? static_cast<T*>(object->GetOrCreateClone(cloning)) : nullptr;
}

// Appends clones of every entry; empty entries stay empty.
template <class TArray>
void CloneArray(const TArray& from, TArray& to, NiCloningProcess& cloning)
{
    for (uint32_t i = 0; i < from.GetSize(); ++i)
        to.Add(CloneOf(from.GetAt(i).data(), cloning));
}

// Process-clone on an object the cloning process has not processed yet.
inline void Process(NiObject* object, NiCloningProcess& cloning)
{
    bool done = false;
    if (object && !cloning.m_pkProcessMap->GetAt(object, done))
        object->ProcessClone(cloning);
}

template <class TArray>
void ProcessArray(const TArray& array, NiCloningProcess& cloning)
{
    for (uint32_t i = 0; i < array.GetSize(); ++i)
        Process(array.GetAt(i).data(), cloning);
}

} // namespace NiPhysXLinks
