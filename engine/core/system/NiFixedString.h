#pragma once
// A one-word handle to an interned, immutable text: equal texts give equal
// handles, so comparing two fixed strings compares two words.  The handle
// is the text's address, so a fixed string reads as a plain C text.
#include <cstdint>
#include <cstring>

#include "engine/core/system/NiGlobalStringTable.h"
#include "engine/core/system/NiTMap.h"

class NiFixedString
{
public:
    NiFixedString() = default;
    NiFixedString(const char* text) : m_kHandle(NiGlobalStringTable::AddString(text)) {}
    NiFixedString(const NiFixedString& other) : m_kHandle(other.m_kHandle)
    {
        NiGlobalStringTable::IncRefCount(m_kHandle);
    }
    NiFixedString(NiFixedString&& other) noexcept : m_kHandle(other.m_kHandle)
    {
        other.m_kHandle = nullptr;
    }
    ~NiFixedString() { NiGlobalStringTable::DecRefCount(m_kHandle); }

    // The new entry is referenced before the old one is released.
    NiFixedString& operator=(const NiFixedString& other)
    {
        if (m_kHandle != other.m_kHandle)
        {
            NiGlobalStringTable::IncRefCount(other.m_kHandle);
            const char* old = m_kHandle;
            m_kHandle = other.m_kHandle;
            NiGlobalStringTable::DecRefCount(old);
        }
        return *this;
    }
    NiFixedString& operator=(NiFixedString&& other) noexcept
    {
        if (this != &other)
        {
            const char* old = m_kHandle;
            m_kHandle = other.m_kHandle;
            other.m_kHandle = nullptr;
            NiGlobalStringTable::DecRefCount(old);
        }
        return *this;
    }
    NiFixedString& operator=(const char* text)
    {
        AssignText(text);
        return *this;
    }
    void AssignText(const char* text)
    {
        if (text == m_kHandle)
            return;
        const char* old = m_kHandle;
        m_kHandle = NiGlobalStringTable::AddString(text);
        NiGlobalStringTable::DecRefCount(old);
    }

    operator const char*() const { return m_kHandle; }
    const char* c_str() const { return m_kHandle; }
    bool Exists() const { return m_kHandle != nullptr; }
    uint32_t GetLength() const { return NiGlobalStringTable::GetLength(m_kHandle); }
    uint32_t GetRefCount() const { return NiGlobalStringTable::GetRefCount(m_kHandle); }

    bool operator==(const NiFixedString& other) const { return m_kHandle == other.m_kHandle; }
    bool operator!=(const NiFixedString& other) const { return m_kHandle != other.m_kHandle; }
    bool operator==(const char* text) const { return Equals(text); }
    bool operator!=(const char* text) const { return !Equals(text); }
    // Against a plain text: by content (a null handle equals only null).
    bool Equals(const char* text) const
    {
        if (!m_kHandle || !text)
            return m_kHandle == text;
        return m_kHandle == text || std::strcmp(m_kHandle, text) == 0;
    }
    bool EqualsNoCase(const char* text) const;
    bool Contains(const char* text) const;
    bool ContainsNoCase(const char* text) const;

    // Destroys every element of an array made with new[] and frees it.
    static void DeleteArray(NiFixedString*& array)
    {
        delete[] array;
        array = nullptr;
    }

private:
    const char* m_kHandle = nullptr;
};

// Fixed-string keys: hashed and compared by handle.
struct NiFixedStringHashFunctor
{
    static uint32_t KeyToHashIndex(const NiFixedString& key, uint32_t tableSize)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.c_str())) % tableSize;
    }
};
struct NiFixedStringEqualsFunctor
{
    static bool IsKeysEqual(const NiFixedString& a, const NiFixedString& b) { return a == b; }
};

template <class TVAL>
class NiTFixedStringMap
    : public NiTMapBase<NiFixedString, TVAL, NiFixedStringHashFunctor, NiFixedStringEqualsFunctor>
{
public:
    using NiTMapBase<NiFixedString, TVAL, NiFixedStringHashFunctor,
                     NiFixedStringEqualsFunctor>::NiTMapBase;
};
