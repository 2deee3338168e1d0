#pragma once
// Small system services of the engine: thread ids, the performance-counter
// timer, and the replaceable message-box and assertion hooks.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// A small non-zero number that identifies the calling thread for the life of
// the process (0 never names a thread, so locks can use it for "free").
uint32_t NiAssignThreadId();
inline thread_local uint32_t t_uiNiThreadId __attribute__((tls_model("initial-exec"))) = 0;
inline uint32_t NiGetCurrentThreadId()
{
    const uint32_t id = t_uiNiThreadId;
    return id ? id : NiAssignThreadId();
}

// Seconds since the first call, as a float (the first call returns 0).
float GetPerformanceSeconds();
// Low 32 bits of the performance counter (nanoseconds of a monotonic clock).
uint32_t GetPerformanceCounterLow();

// Message hook: (text, caption, style word) -> answer word.
using NiMessageBoxFunction = unsigned int (*)(const char* text, const char* caption, void* extra);
// Assertion hook: (condition, file, line, function) -> bool.
using NiAssertFunction = bool (*)(const char* condition, const char* file, int line,
                                  const char* function);

// The message-box answers the default assertion handler understands.
enum : unsigned int
{
    NI_IDABORT = 3,
    NI_IDRETRY = 4,
    NI_IDIGNORE = 5
};
// Style words passed to the message hook.
enum : uintptr_t
{
    NI_MB_OK_TOPMOST = 0x00040000,
    NI_MB_ABORTRETRYIGNORE = 0x00000002
};

extern NiMessageBoxFunction NiMessageBoxHook;
extern NiAssertFunction NiAssertHandler;

// Shows a message through the current hook.
unsigned int NiMessageBox(const char* text, const char* caption, void* extra = nullptr);

// The defaults.  The headless message box records the last text and caption
// and answers what a test asked for (OK, 0, when nothing was asked).
unsigned int NiDefaultMessageBox(const char* text, const char* caption, void* extra);
bool NiDefaultAssertHandler(const char* condition, const char* file, int line,
                            const char* function);
// Test support for the default message box.
void NiSetDefaultMessageBoxAnswer(unsigned int answer);
const char* NiGetLastMessageBoxText();
const char* NiGetLastMessageBoxCaption();
uintptr_t NiGetLastMessageBoxStyle();

// printf-style formatting into a fixed buffer that always terminates and
// returns -1 when the text had to be cut (the engine's formatting loops
// depend on seeing the truncation).
int NiVsnprintf(char* dest, size_t count, const char* format, va_list args);
int NiSprintf(char* dest, size_t count, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Bounded copies that always terminate; they return the number of bytes
// copied (without the terminator).
size_t NiStrcpy(char* dest, size_t destSize, const char* src);
size_t NiStrcat(char* dest, size_t destSize, const char* src);

// Replaces an owned heap text (NiAlloc) by a copy of pcText: the old text
// is freed first, and a null or empty pcText leaves the member null.
void NiReplaceOwnedText(char*& pcMember, const char* pcText);
