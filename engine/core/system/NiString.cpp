/*
 * Implements NiString's copy-on-write buffers. Each text pointer sits HEADER_SIZE bytes past a
 * header holding the block's capacity, reference count and length, and HeaderOf steps back to that
 * header. Allocate makes a block with a count of 1, and copies and assignments share it through
 * AddRef and Release. Writers first get a private block from MakeUnique, Reserve or a fresh
 * Allocate, and the last Release frees the block with NiFree. Append and FormatInto hold an extra
 * reference on the old block so that arguments pointing into it stay readable while the string
 * moves to a new block.
 */
#include "engine/core/system/NiString.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/core/system/NiSystem.h"

uint32_t NiString::RoundCapacity(uint32_t characters)
{
    // Adds the 12-byte header and the terminator, so a zero request still gets room for one
    // character; for example, 20 characters need 33 bytes and round up to 64.
    const uint32_t needed = (characters ? characters : 1) + 13;
    if (needed < 32)
        return 32;
    if (needed < 64)
        return 64;
    if (needed < 128)
        return 128;
    if (needed < 255)
        return 255;
    if (needed < 512)
        return 512;
    if (needed < 1024)
        return 1024;
    // From 1024 bytes up, the block is the size needed plus one byte.
    return needed + 1;
}

char* NiString::Allocate(uint32_t characters)
{
    const uint32_t capacity = RoundCapacity(characters);
    auto* header = static_cast<Header*>(NiAlloc(capacity));
    if (!header)
        return nullptr;
    // Capacity counts the whole block including the header, so the text area is capacity minus
    // HEADER_SIZE.
    header->capacity = capacity;
    header->refCount = 1;
    header->length = 0;
    char* text = reinterpret_cast<char*>(header) + HEADER_SIZE;
    text[0] = '\0';
    return text;
}

void NiString::AddRef(char* text)
{
    if (text)
        std::atomic_ref<uint32_t>(HeaderOf(text)->refCount).fetch_add(1, std::memory_order_relaxed);
}

void NiString::Release(char* text)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference and
    // the block is freed.
    if (text && std::atomic_ref<uint32_t>(HeaderOf(text)->refCount)
                        .fetch_sub(1, std::memory_order_acq_rel) == 1)
        NiFree(HeaderOf(text));
}

bool NiString::IsShared() const
{
    // A count of 2 or more means another NiString sees the same text, so it must not be written in
    // place.
    return m_pcText &&
           std::atomic_ref<uint32_t>(const_cast<Header*>(HeaderOf(m_pcText))->refCount).load() >= 2;
}

NiString::NiString(const char* text)
{
    // A null text leaves the string null rather than empty.
    if (!text)
        return;
    const size_t length = std::strlen(text);
    m_pcText = Allocate(static_cast<uint32_t>(length));
    if (m_pcText)
    {
        std::memcpy(m_pcText, text, length + 1);
        HeaderOf(m_pcText)->length = static_cast<uint32_t>(length);
    }
}

NiString::NiString(const NiString& other) : m_pcText(other.m_pcText)
{
    // Copies share the block and copy no characters.
    AddRef(m_pcText);
}

NiString::~NiString()
{
    Release(m_pcText);
}

NiString NiString::CreateWithCapacity(int32_t characters)
{
    NiString s;
    // Negative requests are treated as 0, which still yields a 32-byte block.
    s.m_pcText = Allocate(characters < 0 ? 0u : static_cast<uint32_t>(characters));
    return s;
}

NiString NiString::DeepCopy(const NiString& other)
{
    // Goes through the const char* constructor, so a null source gives a null string and the new
    // block is sized to the length, not to the source's capacity.
    return NiString(other.m_pcText);
}

uint32_t NiString::GetLength() const
{
    return m_pcText ? HeaderOf(m_pcText)->length : 0;
}

uint32_t NiString::GetCapacity() const
{
    return m_pcText ? HeaderOf(m_pcText)->capacity : 0;
}

uint32_t NiString::GetRefCount() const
{
    return m_pcText
               ? std::atomic_ref<uint32_t>(const_cast<Header*>(HeaderOf(m_pcText))->refCount).load()
               : 0;
}

int NiString::Compare(const char* text) const
{
    // A null string or a null text compares as the empty string.
    return std::strcmp(m_pcText ? m_pcText : "", text ? text : "");
}

bool NiString::EqualsNoCase(const char* text) const
{
    // A null string equals only a null or empty text.
    if (!m_pcText)
        return !text || !*text;
    if (!text)
        return false;
    // Lengths are compared first, so strcasecmp runs only on texts that can match.
    return std::strlen(text) == GetLength() && strcasecmp(m_pcText, text) == 0;
}

NiString& NiString::operator=(const NiString& other)
{
    // When both strings already share the block nothing changes, which also keeps self-assignment
    // from dropping the only reference.
    if (m_pcText != other.m_pcText)
    {
        char* old = m_pcText;
        m_pcText = other.m_pcText;
        AddRef(m_pcText);
        Release(old);
    }
    return *this;
}

NiString& NiString::operator=(NiString&& other) noexcept
{
    if (this != &other)
    {
        // Drops this string's reference before taking over other's block, leaving other null.
        Release(m_pcText);
        m_pcText = other.m_pcText;
        other.m_pcText = nullptr;
    }
    return *this;
}

NiString& NiString::operator=(const char* text)
{
    // Assigning a string's own text does nothing.
    if (text == m_pcText)
        return *this;
    if (!text)
    {
        Release(m_pcText);
        m_pcText = nullptr;
        return *this;
    }
    const size_t length = std::strlen(text);
    // Reuses the block only when no other string shares it and it has room for the text plus
    // header and terminator, the same +13 that RoundCapacity uses.
    if (m_pcText && !IsShared() && HeaderOf(m_pcText)->capacity >= length + 13)
    {
        // The text may lie inside our own buffer: move, not copy.
        std::memmove(m_pcText, text, length + 1);
        HeaderOf(m_pcText)->length = static_cast<uint32_t>(length);
        return *this;
    }
    char* fresh = Allocate(static_cast<uint32_t>(length));
    // If allocation fails, the old text is kept unchanged.
    if (!fresh)
        return *this;
    std::memcpy(fresh, text, length + 1);
    HeaderOf(fresh)->length = static_cast<uint32_t>(length);
    // The copy is made before Release, so a text pointing into the old block is read while that
    // block is still alive.
    Release(m_pcText);
    m_pcText = fresh;
    return *this;
}

void NiString::MakeUnique(bool force)
{
    // Without force a private buffer is left alone; with force it is copied anyway.
    if (!m_pcText || (!force && !IsShared()))
        return;
    const Header* header = HeaderOf(m_pcText);
    auto* copy = static_cast<Header*>(NiAlloc(header->capacity));
    if (!copy)
        return;
    // Copies the whole block, header included, so capacity and length carry over and only the
    // count is reset.
    std::memcpy(copy, header, header->capacity);
    copy->refCount = 1;
    char* old = m_pcText;
    m_pcText = reinterpret_cast<char*>(copy) + HEADER_SIZE;
    Release(old);
}

bool NiString::Resize(uint32_t delta)
{
    const uint32_t length = GetLength();
    const uint32_t room = m_pcText ? HeaderOf(m_pcText)->capacity - HEADER_SIZE : 0;
    // Returns false without allocating when the length, delta and terminator fit; the 64-bit sum
    // keeps a huge delta from wrapping. For example, capacity 64 leaves 52 bytes of room, so a
    // 40-character string can take up to 11 more.
    if (m_pcText && uint64_t(length) + delta + 1 <= room)
        return false;
    char* fresh = Allocate(length + delta);
    if (!fresh)
        return false;
    if (m_pcText)
        std::memcpy(fresh, m_pcText, length + 1);
    HeaderOf(fresh)->length = length;
    char* old = m_pcText;
    m_pcText = fresh;
    Release(old);
    return true;
}

void NiString::Reserve(uint32_t delta, bool force)
{
    // Resize returns false both when room already exists and when allocation failed. In either
    // case, a shared buffer, or any buffer when forced, is then replaced by a private copy.
    if (!Resize(delta) && (IsShared() || force))
        MakeUnique(true);
}

void NiString::Append(const char* text, uint32_t length)
{
    if (!text || length == 0)
        return;
    // Appending (part of) our own text: keep the old buffer alive until the
    // copy is made, since making room may replace it.  Any other text is
    // appended in place when the buffer is private and has room.
    char* keep = nullptr;
    if (m_pcText)
    {
        const uintptr_t begin = reinterpret_cast<uintptr_t>(m_pcText);
        const uintptr_t at = reinterpret_cast<uintptr_t>(text);
        // Checks the whole text area up to the capacity, not just the used length.
        if (at >= begin && at < begin + (HeaderOf(m_pcText)->capacity - HEADER_SIZE))
        {
            keep = m_pcText;
            // The extra reference makes the block count as shared, so Reserve below always copies
            // it to a new block while text still points into the kept old one.
            AddRef(keep);
        }
    }
    Reserve(length);
    // m_pcText is still null only when allocation failed for a null string, and then nothing is
    // appended.
    if (m_pcText)
    {
        const uint32_t old = HeaderOf(m_pcText)->length;
        std::memmove(m_pcText + old, text, length);
        m_pcText[old + length] = '\0';
        HeaderOf(m_pcText)->length = old + length;
    }
    Release(keep);
}

void NiString::Concatenate(const char* text)
{
    if (text)
        Append(text, static_cast<uint32_t>(std::strlen(text)));
}

void NiString::Concatenate(char c)
{
    // Appends exactly one byte by length, so a '\0' character is counted in the length.
    Append(&c, 1);
}

NiString& NiString::operator+=(const char* text)
{
    Concatenate(text);
    return *this;
}

NiString& NiString::operator+=(const NiString& other)
{
    // Uses the stored length rather than strlen; a null other appends nothing.
    Append(other.m_pcText, other.GetLength());
    return *this;
}

NiString& NiString::operator+=(char c)
{
    Concatenate(c);
    return *this;
}

NiString operator+(const NiString& left, const char* right)
{
    // result shares left's block, and the append below copies it because it is then shared.
    NiString result(left);
    result += right;
    return result;
}

NiString operator+(const NiString& left, const NiString& right)
{
    NiString result(left);
    result += right;
    return result;
}

NiString operator+(const NiString& left, char right)
{
    NiString result(left);
    result += right;
    return result;
}

NiString NiString::GetSubstring(uint32_t begin, uint32_t end) const
{
    const uint32_t length = GetLength();
    // The result is null unless begin < end <= length; on "abcdef", (1, 4) gives "bcd" and (2, 2)
    // gives a null string.
    if (!m_pcText || begin >= end || begin >= length || end > length)
        return NiString();
    NiString result = CreateWithCapacity(static_cast<int32_t>(end - begin));
    if (result.m_pcText)
    {
        std::memcpy(result.m_pcText, m_pcText + begin, end - begin);
        result.m_pcText[end - begin] = '\0';
        HeaderOf(result.m_pcText)->length = end - begin;
    }
    return result;
}

int32_t NiString::Find(const char* text, uint32_t start) const
{
    // A start at or past the length, or an empty pattern, gives -1.
    if (!m_pcText || start >= GetLength() || !text || !*text)
        return -1;
    const char* hit = std::strstr(m_pcText + start, text);
    // The position is counted from the beginning of the text, not from start.
    return hit ? static_cast<int32_t>(hit - m_pcText) : -1;
}

int32_t NiString::FindReverse(char c) const
{
    // Searching for '\0' is refused, since strrchr would find the terminator.
    if (!m_pcText || c == '\0')
        return -1;
    const char* hit = std::strrchr(m_pcText, c);
    return hit ? static_cast<int32_t>(hit - m_pcText) : -1;
}

void NiString::ToLower()
{
    // Copies only a shared buffer, so other owners keep their text; only the ASCII letters A to Z
    // change.
    MakeUnique();
    if (!m_pcText)
        return;
    for (char* p = m_pcText; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
}

void NiString::FormatInto(const char* format, va_list args)
{
    // Keep the old buffer referenced until the end: an argument may point
    // into it.
    char* keep = m_pcText;
    AddRef(keep);
    // The starting room is the current text area, or 0 for a null string.
    uint32_t room = m_pcText ? HeaderOf(m_pcText)->capacity - HEADER_SIZE : 0;
    for (;;)
    {
        // Each try asks for twice the previous usable room; a null string first asks for 1
        // character and gets a 32-byte block with 20 usable bytes.
        const uint32_t request = room * 2 > 1 ? room * 2 : 1;
        char* fresh = Allocate(request);
        if (!fresh)
            break;
        const uint32_t usable = HeaderOf(fresh)->capacity - HEADER_SIZE;
        va_list copy;
        // Each attempt needs its own copy, since formatting consumes the va_list.
        va_copy(copy, args);
        const int written = NiVsnprintf(fresh, usable, format, copy);
        va_end(copy);
        // An output that fills the room up to the terminator also counts as too small. For
        // example, 20 usable bytes hold at most 18 characters, so the next try asks for 40 and
        // gets a 64-byte block with 52 usable bytes.
        if (written < 0 || static_cast<uint32_t>(written) + 1 >= usable)
        {
            NiFree(HeaderOf(fresh));
            // Past this size the loop gives up and the old text stays.
            if (usable > 0x4000000u)
                break;
            room = usable;
            continue;
        }
        HeaderOf(fresh)->length = static_cast<uint32_t>(written);
        // Drops this string's reference; keep still holds the old block for arguments that point
        // into it until the final Release.
        Release(m_pcText);
        m_pcText = fresh;
        break;
    }
    Release(keep);
}

void NiString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatInto(format, args);
    va_end(args);
}
