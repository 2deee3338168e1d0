#pragma once
// A mutable, reference-counted, copy-on-write text for building and
// formatting.  The text lives in a block that starts with a header of three
// 32-bit fields (capacity of the whole block, reference count, length); a
// buffer whose count is 2 or more is shared and never written.
#include <cstdarg>
#include <cstdint>

#include "engine/core/system/NiMemObject.h"

class NiString : public NiMemObject
{
public:
    static constexpr uint32_t HEADER_SIZE = 12;

    NiString() = default;
    NiString(const char* text);
    NiString(const NiString& other);
    NiString(NiString&& other) noexcept : m_pcText(other.m_pcText) { other.m_pcText = nullptr; }
    ~NiString();

    // An empty string with room for the given number of characters.
    static NiString CreateWithCapacity(int32_t characters);
    // A new buffer holding a copy of the other string's text.
    static NiString DeepCopy(const NiString& other);

    // Block size for a request of n characters.
    static uint32_t RoundCapacity(uint32_t characters);

    uint32_t GetLength() const;
    bool IsEmpty() const { return GetLength() == 0; }
    const char* GetText() const { return m_pcText; }
    operator const char*() const { return m_pcText; }
    // Whole block size (0 for a null string) and the buffer's reference count.
    uint32_t GetCapacity() const;
    uint32_t GetRefCount() const;

    int Compare(const char* text) const;
    bool EqualsNoCase(const char* text) const;
    bool operator<(const NiString& other) const { return Compare(other.m_pcText) < 0; }
    bool operator==(const char* text) const { return Compare(text) == 0; }
    bool operator==(const NiString& other) const { return Compare(other.m_pcText) == 0; }

    NiString& operator=(const NiString& other);
    NiString& operator=(NiString&& other) noexcept;
    NiString& operator=(const char* text);

    // The names the engine's callers use for the same operations.
    void ShareFrom(const NiString& other) { *this = other; }
    void AssignText(const char* text) { *this = text; }
    void SetBuffer(const char* text) { *this = text; }
    void AppendText(const char* text) { Concatenate(text); }
    void AppendChar(char c) { Concatenate(c); }

    NiString& operator+=(const char* text);
    NiString& operator+=(const NiString& other);
    NiString& operator+=(char c);
    void Concatenate(const char* text);
    void Concatenate(char c);
    friend NiString operator+(const NiString& left, const char* right);
    friend NiString operator+(const NiString& left, const NiString& right);
    friend NiString operator+(const NiString& left, char right);

    // Characters [begin, end); empty when the range is not inside the text.
    NiString GetSubstring(uint32_t begin, uint32_t end) const;
    // First occurrence at or after start, or -1.
    int32_t Find(const char* text, uint32_t start = 0) const;
    // Last occurrence of a character, or -1.
    int32_t FindReverse(char c) const;
    void ToLower();

    // Replaces a shared (or, when forced, any) buffer by a private copy of
    // the same capacity.
    void MakeUnique(bool force = false);
    // Makes room for delta more characters; true when a new buffer was made.
    bool Resize(uint32_t delta);
    void Reserve(uint32_t delta, bool force = false);

    // printf-style formatting that replaces the text.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatInto(const char* format, va_list args);

private:
    struct Header
    {
        uint32_t capacity;
        uint32_t refCount;
        uint32_t length;
    };
    static Header* HeaderOf(char* text) { return reinterpret_cast<Header*>(text - HEADER_SIZE); }
    static const Header* HeaderOf(const char* text)
    {
        return reinterpret_cast<const Header*>(text - HEADER_SIZE);
    }
    static char* Allocate(uint32_t characters);
    static void AddRef(char* text);
    static void Release(char* text);
    bool IsShared() const;
    void Append(const char* text, uint32_t length);

    char* m_pcText = nullptr;
};
