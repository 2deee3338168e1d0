#pragma once

// Free-form viewer lines (indexed entries, rectangles), made on the engine
// heap like every other viewer string.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/system/NiAllocator.h"

__attribute__((format(printf, 2, 3))) inline char* NiSceneViewerFormat(size_t uiSize,
                                                                       const char* pcFormat, ...)
{
    char* pcText = static_cast<char*>(NiAlloc(uiSize));
    if (!pcText)
        return nullptr;
    va_list kArgs;
    va_start(kArgs, pcFormat);
    std::vsnprintf(pcText, uiSize, pcFormat, kArgs);
    va_end(kArgs);
    return pcText;
}
