#pragma once
// Viewer strings: debugging texts describing an object, one per field, each
// made with NiAlloc; the array's user frees them (NiFreeViewerStrings).
#include <cstdint>

#include "engine/core/system/NiTArray.h"

using NiViewerStringsArray = NiTPrimitiveArray<char*>;

char* MakeViewerTitle(const char* name);
char* MakeViewerStringBool(const char* name, bool value);
char* MakeViewerStringByte(const char* name, uint8_t value);
char* MakeViewerStringShort(const char* name, int16_t value);
char* MakeViewerStringUShort(const char* name, uint16_t value);
char* MakeViewerStringInt(const char* name, int32_t value);
char* MakeViewerStringUInt(const char* name, uint32_t value);
char* MakeViewerStringFloat(const char* name, float value);
char* MakeViewerStringPointer(const char* name, const void* value);
char* MakeViewerStringText(const char* name, const char* value);
// "%s = <enumerator>" from a table of names, or "%s = UNKNOWN!!!" when the
// value has no name in it.
char* MakeViewerStringEnum(const char* name, uint32_t value, const char* const* names,
                           uint32_t nameCount);

// Appends a text (growing the array by its growth step when full); a null
// text is dropped.
void NiAddViewerString(NiViewerStringsArray* strings, char* text);
// Frees every text of the array and empties it.
void NiFreeViewerStrings(NiViewerStringsArray* strings);
