/*
 * Each helper sizes its buffer as the name length plus a fixed allowance for the numbers and
 * punctuation, then formats through NiSceneViewerFormat. That function allocates with NiAlloc,
 * returns null if allocation fails, and writes with vsnprintf, which cuts longer text to the
 * buffer and still ends it with a terminator.
 */
#pragma once

// Viewer texts of the value types that scene objects print (points,
// matrices, bounds, planes, frusta, colours) and of free-form lines, each
// made on the engine heap like every other viewer string.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/NiAllocator.h"
#include "engine/core/NiBound.h"
#include "engine/core/NiColor.h"
#include "engine/core/NiFrustum.h"
#include "engine/core/NiMatrix3.h"
#include "engine/core/NiPlane.h"
#include "engine/core/NiPoint3.h"

// The format attribute lets the compiler check the arguments against pcFormat; uiSize counts the
// terminating byte.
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

inline char* NiViewerPoint3(const char* pcName, const NiPoint3& k)
{
    // 64 extra bytes cover three %g numbers and punctuation; for example, the name "m_kWorldDir"
    // (11 characters) gives a 75-byte buffer.
    return NiSceneViewerFormat(std::strlen(pcName) + 64, "%s = (%g,%g,%g)", pcName, k.x, k.y,
                               k.z);
}

inline char* NiViewerMatrix3(const char* pcName, const NiMatrix3& k)
{
    // Prints the matrix row by row, with nine %g entries in 128 extra bytes.
    return NiSceneViewerFormat(std::strlen(pcName) + 128,
                               "%s = ((%g,%g,%g),(%g,%g,%g),(%g,%g,%g))", pcName,
                               k.GetEntry(0, 0), k.GetEntry(0, 1), k.GetEntry(0, 2),
                               k.GetEntry(1, 0), k.GetEntry(1, 1), k.GetEntry(1, 2),
                               k.GetEntry(2, 0), k.GetEntry(2, 1), k.GetEntry(2, 2));
}

inline char* NiViewerBound(const char* pcName, const NiBound& k)
{
    return NiSceneViewerFormat(std::strlen(pcName) + 65, "%s = (%g, %g, %g) , %g", pcName,
                               k.GetCenter().x, k.GetCenter().y, k.GetCenter().z,
                               k.GetRadius());
}

inline char* NiViewerPlane(const char* pcName, const NiPlane& k)
{
    return NiSceneViewerFormat(std::strlen(pcName) + 56, "%s = (%g,%g,%g), %g", pcName,
                               k.GetNormal().x, k.GetNormal().y, k.GetNormal().z,
                               k.GetConstant());
}

inline char* NiViewerFrustum(const char* pcName, const NiFrustum& k)
{
    // m_bOrtho is cast to unsigned int to match %u.
    return NiSceneViewerFormat(std::strlen(pcName) + 80, "%s = (N=%g,F=%g,L=%g,R=%g,T=%g,B=%g,O=%u)",
                               pcName, k.m_fNear, k.m_fFar, k.m_fLeft, k.m_fRight, k.m_fTop,
                               k.m_fBottom, (unsigned int)k.m_bOrtho);
}

inline char* NiViewerColor(const char* pcName, const NiColor& k)
{
    // Each %5.3f is at least five characters; values from 0 to 9.999 use 22 bytes plus the name,
    // within the 28 allowed, while wider values may be cut off.
    return NiSceneViewerFormat(std::strlen(pcName) + 28, "%s = (%5.3f,%5.3f,%5.3f)", pcName,
                               k.r, k.g, k.b);
}
