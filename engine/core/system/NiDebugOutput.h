#pragma once
// The engine's debug output: diagnostics such as
// "NiDX9Renderer::Initialize> Attempting to create rendering device\n".
// By default they are dropped; a program that keeps a log, or a test that
// checks a diagnostic, installs a sink. The sink receives each formatted
// text as it is (no line end is added).

#include <cstdarg>

using NiDebugOutputFunction = void (*)(const char* pcText);

// Null restores the default (drop everything). Returns the sink it replaced.
NiDebugOutputFunction NiSetDebugOutputFunction(NiDebugOutputFunction pfnSink);
NiDebugOutputFunction NiGetDebugOutputFunction();

// Formats into a 1024-byte buffer (longer texts are cut) and hands the text
// to the sink; nothing is formatted while no sink is installed.
void NiDebugOutput(const char* pcFormat, ...) __attribute__((format(printf, 1, 2)));
void NiDebugOutputV(const char* pcFormat, va_list kArgs);
