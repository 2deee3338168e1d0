/*
 * Keeps the sink in one atomic pointer, so it can be swapped or read from any thread; each message
 * is formatted into a stack buffer and only then handed to the sink.
 */
#include "engine/core/system/NiDebugOutput.h"

#include <atomic>

#include "engine/core/system/NiSystem.h"

namespace
{
std::atomic<NiDebugOutputFunction> g_pfnSink{nullptr};
}

NiDebugOutputFunction NiSetDebugOutputFunction(NiDebugOutputFunction pfnSink)
{
    return g_pfnSink.exchange(pfnSink);
}

NiDebugOutputFunction NiGetDebugOutputFunction()
{
    return g_pfnSink.load();
}

void NiDebugOutputV(const char* pcFormat, va_list kArgs)
{
    NiDebugOutputFunction pfnSink = g_pfnSink.load();
    if (!pfnSink || !pcFormat)
        return;
    char acText[1024];
    NiVsnprintf(acText, sizeof(acText), pcFormat, kArgs);
    pfnSink(acText);
}

void NiDebugOutput(const char* pcFormat, ...)
{
    va_list kArgs;
    va_start(kArgs, pcFormat);
    NiDebugOutputV(pcFormat, kArgs);
    va_end(kArgs);
}
