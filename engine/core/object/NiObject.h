#pragma once
// The base of every streamable engine object: reference counted, with a
// class record, cloning, field-by-field equality, viewer strings and the
// scene-file hooks (load, link, register, save) that the NIF stream calls.
#include <cstdint>

#include "engine/core/object/NiCloningProcess.h"
#include "engine/core/object/NiRTTI.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/object/NiViewerStrings.h"

class NiStream;
class NiAllocationGroup;

NiSmartPointer(NiObject);

class NiObject : public NiRefObject
{
    NiDeclareRootRTTI(NiObject)

public:
    NiObject() = default;
    ~NiObject() override = default;

    // Cloning: CreateClone makes the copy (a class that does not override it
    // is shared, not copied); ProcessClone then repairs references that must
    // point at clones.
    virtual NiObject* CreateClone(NiCloningProcess& cloning);
    // Scene-file hooks.
    virtual bool LoadBinary(NiStream& stream);
    virtual void LinkObject(NiStream& stream);
    virtual bool RegisterStreamables(NiStream& stream);
    virtual void SaveBinary(NiStream& stream);
    // True when the other object is of the same class and equal field by
    // field (subclasses call the base first).
    virtual bool IsEqual(NiObject* other);
    virtual void GetViewerStrings(NiViewerStringsArray* strings);
    virtual void AddViewerStringsHook(NiViewerStringsArray* strings);
    virtual void ProcessClone(NiCloningProcess& cloning);
    virtual void PostLinkObject(NiStream& stream);
    virtual bool StreamCanSkip();
    // The record whose name is written to scene files.
    virtual const NiRTTI* GetStreamableRTTI() const;
    virtual uint32_t GetBlockAllocationSize() const;
    virtual NiAllocationGroup* GetGroup() const;
    virtual void SetGroup(NiAllocationGroup* group);

    // A clone of the object (and what it refers to) made with the default
    // copy type.
    NiObject* Clone();
    NiObject* Clone(NiCloningProcess& cloning);
    // The clone already made for this object in the operation, else a new
    // one: keeps shared referenced objects shared within one clone.
    NiObject* GetOrCreateClone(NiCloningProcess& cloning);
    // A copy made by saving the object to a memory stream and loading it
    // back, so it holds exactly what the file format keeps. Null when the
    // object cannot be saved and read back.
    NiObjectPtr CreateDeepCopy();

    // Type tests against a class record; false/null for a null object.
    static bool IsKindOf(const NiRTTI* rtti, const NiObject* object)
    {
        return object && object->GetRTTI()->IsKindOf(rtti);
    }
    bool IsKindOf(const NiRTTI* rtti) const { return GetRTTI()->IsKindOf(rtti); }
    bool IsExactKindOf(const NiRTTI* rtti) const { return GetRTTI() == rtti; }
    const char* GetClassName() const { return GetRTTI()->GetName(); }

protected:
    // Records source -> clone in the operation's clone map; subclasses copy
    // their own members after calling their base.
    void CopyMembers(NiObject* dest, NiCloningProcess& cloning);
};

// The object when its class is the record's or derives from it, else null.
inline NiObject* NiRttiCastIfKindOf(const NiRTTI* rtti, NiObject* object)
{
    return NiObject::IsKindOf(rtti, object) ? object : nullptr;
}

// In a class derived from NiObject: the record and the clone hook that
// makes a new object of the class and copies its members into it.
#define NiDeclareClone(classname)                                                                  \
public:                                                                                            \
    NiObject* CreateClone(NiCloningProcess& cloning) override;                                     \
                                                                                                   \
protected:                                                                                         \
    void CopyMembers(classname* dest, NiCloningProcess& cloning);                                  \
                                                                                                   \
public:

#define NiImplementCreateClone(classname)                                                          \
    NiObject* classname::CreateClone(NiCloningProcess& cloning)                                    \
    {                                                                                              \
        classname* clone = new classname;                                                          \
        CopyMembers(clone, cloning);                                                               \
        return clone;                                                                              \
    }
