#pragma once
// NiPointer: the smart pointer that holds one reference on an NiRefObject
// (or any class with IncRefCount/DecRefCount).
#include <cstddef>
#include <utility>

template <class T>
class NiPointer
{
public:
    NiPointer(T* object = nullptr) : m_pObject(object)
    {
        if (m_pObject)
            m_pObject->IncRefCount();
    }
    NiPointer(const NiPointer& other) : NiPointer(other.m_pObject) {}
    template <class U>
    NiPointer(const NiPointer<U>& other) : NiPointer(static_cast<T*>(other.data()))
    {
    }
    NiPointer(NiPointer&& other) noexcept : m_pObject(other.m_pObject)
    {
        other.m_pObject = nullptr;
    }
    ~NiPointer()
    {
        if (m_pObject)
            m_pObject->DecRefCount();
    }

    // Assigning the object already held changes nothing; otherwise the old
    // object is released first, then the new one referenced.
    NiPointer& operator=(T* object)
    {
        if (m_pObject != object)
        {
            T* old = m_pObject;
            m_pObject = object;
            if (old)
                old->DecRefCount();
            if (m_pObject)
                m_pObject->IncRefCount();
        }
        return *this;
    }
    NiPointer& operator=(const NiPointer& other) { return *this = other.m_pObject; }
    NiPointer& operator=(NiPointer&& other) noexcept
    {
        if (this != &other)
        {
            T* old = m_pObject;
            m_pObject = other.m_pObject;
            other.m_pObject = nullptr;
            if (old)
                old->DecRefCount();
        }
        return *this;
    }
    template <class U>
    NiPointer& operator=(const NiPointer<U>& other)
    {
        return *this = static_cast<T*>(other.data());
    }

    operator T*() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    T* operator->() const { return m_pObject; }
    T* data() const { return m_pObject; }
    T* Get() const { return m_pObject; }

    bool operator==(const NiPointer& other) const { return m_pObject == other.m_pObject; }
    // A plain pointer of the pointer's own type compares exactly here, so a
    // plain pointer on either side of == never also matches the built-in
    // comparison through the conversion above (clang calls that ambiguous).
    bool operator==(T* object) const { return m_pObject == object; }
    bool operator==(std::nullptr_t) const { return m_pObject == nullptr; }

private:
    T* m_pObject;
};

// Declares ClassPtr as NiPointer<Class>, with a forward declaration.
#define NiSmartPointer(classname)                                                                  \
    class classname;                                                                               \
    using classname##Ptr = NiPointer<classname>
