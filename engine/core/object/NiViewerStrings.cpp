/*
 * Builds the one-line debugging texts that objects report about their fields, each in its own
 * NiAlloc buffer. Every maker sizes its buffer as the name's length plus a per-type allowance and
 * formats through MakeText; a null name is printed as an empty one. NiAddViewerString hands a text
 * to an array, and NiFreeViewerStrings later frees every text the array holds.
 */
#include "engine/core/object/NiViewerStrings.h"

#include <cstdio>
#include <cstring>

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiSystem.h"

namespace
{
// The format attribute lets GCC and Clang check the variadic arguments against the printf format
// string at each call.
char* MakeText(size_t extra, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats into a buffer of the name's length plus a fixed allowance, as
// every viewer function does.  A value too long for its allowance is cut,
// never written past the buffer.
char* MakeText(size_t extra, const char* name, const char* format, ...)
{
    // The extra 1 is for the terminator: a five-letter name with an allowance of 9 gets a 15-byte
    // buffer.
    const size_t size = std::strlen(name) + extra + 1;
    char* text = static_cast<char*>(NiAlloc(size));
    // On a failed allocation the caller gets null, which NiAddViewerString drops.
    if (!text)
        return nullptr;
    va_list args;
    va_start(args, format);
    NiVsnprintf(text, size, format, args);
    va_end(args);
    return text;
}

const char* Safe(const char* name)
{
    return name ? name : "";
}
} // namespace

char* MakeViewerTitle(const char* name)
{
    // "--- " and " ---" add 8 characters, within the allowance of 9.
    return MakeText(9, Safe(name), "--- %s ---", Safe(name));
}

char* MakeViewerStringBool(const char* name, bool value)
{
    // " = false" is the longer result at 8 characters, so 9 covers both spellings.
    return MakeText(9, Safe(name), value ? "%s = true" : "%s = false", Safe(name));
}

char* MakeViewerStringByte(const char* name, uint8_t value)
{
    // " = " plus at most 3 digits is 6 characters.
    return MakeText(7, Safe(name), "%s = %u", Safe(name), unsigned(value));
}

char* MakeViewerStringShort(const char* name, int16_t value)
{
    // " = -32768" is 9 characters, the longest a 16-bit signed value gives.
    return MakeText(10, Safe(name), "%s = %hd", Safe(name), value);
}

char* MakeViewerStringUShort(const char* name, uint16_t value)
{
    // " = 65535" is 8 characters.
    return MakeText(9, Safe(name), "%s = %hu", Safe(name), value);
}

char* MakeViewerStringInt(const char* name, int32_t value)
{
    // " = -2147483648" is 14 characters, the longest 32-bit signed value.
    return MakeText(15, Safe(name), "%s = %d", Safe(name), value);
}

// " = 4294967295" is 13 characters.
char* MakeViewerStringUInt(const char* name, uint32_t value)
{
    return MakeText(14, Safe(name), "%s = %u", Safe(name), value);
}

char* MakeViewerStringFloat(const char* name, float value)
{
    // %g of a float is at most 13 characters; the allowance keeps room.
    return MakeText(20, Safe(name), "%s = %g", Safe(name), double(value));
}

char* MakeViewerStringPointer(const char* name, const void* value)
{
    // A 64-bit pointer prints as up to 18 characters ("0x" and 16 digits).
    return MakeText(24, Safe(name), "%s = %p", Safe(name), value);
}

char* MakeViewerStringText(const char* name, const char* value)
{
    // A null value prints as " = NULL", 7 characters.
    if (!value)
        return MakeText(8, Safe(name), "%s = NULL", Safe(name));
    // The allowance is the value's own length plus 3 for " = ", with one spare.
    return MakeText(std::strlen(value) + 4, Safe(name), "%s = %s", Safe(name), value);
}

char* MakeViewerStringEnum(const char* name, uint32_t value, const char* const* names,
                           uint32_t nameCount)
{
    // The name table is used only when it exists, the value indexes inside it and that entry is
    // not null: a value of 11 against 11 names falls through to UNKNOWN.
    if (names && value < nameCount && names[value])
        return MakeViewerStringText(name, names[value]);
    // " = UNKNOWN!!!" is exactly 13 characters, so the text fills the buffer up to its terminator.
    return MakeText(13, Safe(name), "%s = UNKNOWN!!!", Safe(name));
}

void NiAddViewerString(NiViewerStringsArray* strings, char* text)
{
    if (!strings || !text)
        return;
    // A negative result from Add is taken as not stored, and the text is freed so that it is not
    // lost; a stored text belongs to the array until NiFreeViewerStrings.
    if (strings->Add(text) < 0)
        NiFree(text);
}

void NiFreeViewerStrings(NiViewerStringsArray* strings)
{
    if (!strings)
        return;
    // Every text is freed before the array is emptied, so the array never keeps pointers to freed
    // buffers.
    for (uint32_t i = 0; i < strings->GetSize(); ++i)
        NiFree(strings->GetAt(i));
    strings->RemoveAll();
}
