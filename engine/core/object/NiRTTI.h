#pragma once
// Class records: each engine class has one constant record holding its name
// (the name scene files use) and its base class's record.  Records are
// constant-initialised, so they exist before any code runs and in any order.
#include <cstring>
#include <type_traits>

class NiRTTI
{
public:
    constexpr NiRTTI(const char* name, const NiRTTI* baseRTTI)
        : m_pcName(name), m_pkBaseRTTI(baseRTTI)
    {
    }
    constexpr const char* GetName() const { return m_pcName; }
    constexpr const NiRTTI* GetBaseRTTI() const { return m_pkBaseRTTI; }

    // True when this record is the given one or derives from it.
    bool IsKindOf(const NiRTTI* other) const
    {
        for (const NiRTTI* r = this; r; r = r->m_pkBaseRTTI)
            if (r == other)
                return true;
        return false;
    }

private:
    const char* m_pcName;
    const NiRTTI* m_pkBaseRTTI;
};

// In a class body: the class's record and its getter.
#define NiDeclareRTTI                                                                              \
public:                                                                                            \
    static const NiRTTI ms_RTTI;                                                                   \
    const NiRTTI* GetRTTI() const override                                                         \
    {                                                                                              \
        return &ms_RTTI;                                                                           \
    }

// For a root class (no base record): the getter is introduced here.
#define NiDeclareRootRTTI(classname)                                                               \
public:                                                                                            \
    static const NiRTTI ms_RTTI;                                                                   \
    virtual const NiRTTI* GetRTTI() const                                                          \
    {                                                                                              \
        return &ms_RTTI;                                                                           \
    }

// In one source file.
#define NiImplementRTTI(classname, baseclassname)                                                  \
    constinit const NiRTTI classname::ms_RTTI(#classname, &baseclassname::ms_RTTI)
#define NiImplementRootRTTI(classname)                                                             \
    constinit const NiRTTI classname::ms_RTTI(#classname, nullptr)

// Type tests on objects. Each evaluates its object argument exactly once, so
// an argument with a side effect (a call that creates an object, an
// increment) is safe. The object may be a plain or a smart pointer.
template <class T, class P>
inline bool NiIsExactKindOfObject(const P& object)
{
    return object && object->GetRTTI() == &T::ms_RTTI;
}
template <class T, class P>
inline bool NiIsKindOfObject(const P& object)
{
    return object && object->GetRTTI()->IsKindOf(&T::ms_RTTI);
}
// The object as the given class when it is of that kind, else null.
template <class T, class P>
inline T* NiDynamicCastObject(const P& object)
{
    if constexpr (std::is_pointer_v<P>)
        return NiIsKindOfObject<T>(object) ? static_cast<T*>(object) : nullptr;
    else
        return NiIsKindOfObject<T>(object) ? static_cast<T*>(object.operator->()) : nullptr;
}

#define NiIsExactKindOf(classname, object) (NiIsExactKindOfObject<classname>(object))
#define NiIsKindOf(classname, object) (NiIsKindOfObject<classname>(object))
#define NiDynamicCast(classname, object) (NiDynamicCastObject<classname>(object))
