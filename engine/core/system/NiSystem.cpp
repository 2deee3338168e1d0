/*
 * Provides per-thread ids drawn from a shared counter, a monotonic timer in steady_clock
 * nanoseconds, and a headless message box that records its last call under a mutex. It also has
 * the default assertion handler, which reports through the replaceable message hook, and bounded
 * formatting and copy helpers that always terminate their output.
 */
#include "engine/core/system/NiSystem.h"

#include "engine/core/system/NiAllocator.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

uint32_t NiAssignThreadId()
{
    static std::atomic<uint32_t> s_next{1};
    // The counter starts at 1 and each new thread takes the next value, caching it in its
    // thread_local slot so that later calls skip this function.
    t_uiNiThreadId = s_next.fetch_add(1, std::memory_order_relaxed);
    return t_uiNiThreadId;
}

namespace
{
using Clock = std::chrono::steady_clock;

uint64_t CounterNow()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}
} // namespace

float GetPerformanceSeconds()
{
    static const uint64_t s_start = CounterNow();
    const uint64_t now = CounterNow();
    // The difference stays in integer nanoseconds and is divided by 1e9 to give seconds before
    // narrowing to float.
    const long double seconds = static_cast<long double>(now - s_start) / 1.0e9L;
    return static_cast<float>(seconds);
}

uint32_t GetPerformanceCounterLow()
{
    // Only the low 32 bits are kept, and they wrap about every 4.3 seconds.
    return static_cast<uint32_t>(CounterNow());
}

namespace
{
std::mutex g_boxMutex;
unsigned int g_boxAnswer = 0;
std::string g_boxText;
std::string g_boxCaption;
uintptr_t g_boxStyle = 0;
} // namespace

unsigned int NiDefaultMessageBox(const char* text, const char* caption, void* extra)
{
    std::lock_guard<std::mutex> lock(g_boxMutex);
    g_boxText = text ? text : "";
    g_boxCaption = caption ? caption : "";
    // A null extra is recorded as NI_MB_OK_TOPMOST; otherwise the pointer value itself is the
    // style word.
    g_boxStyle = extra ? reinterpret_cast<uintptr_t>(extra) : NI_MB_OK_TOPMOST;
    return g_boxAnswer;
}

void NiSetDefaultMessageBoxAnswer(unsigned int answer)
{
    std::lock_guard<std::mutex> lock(g_boxMutex);
    g_boxAnswer = answer;
}

const char* NiGetLastMessageBoxText()
{
    std::lock_guard<std::mutex> lock(g_boxMutex);
    // The pointer stays valid only until the next message box call replaces the stored text, since
    // the lock covers only this read.
    return g_boxText.c_str();
}

const char* NiGetLastMessageBoxCaption()
{
    std::lock_guard<std::mutex> lock(g_boxMutex);
    return g_boxCaption.c_str();
}

uintptr_t NiGetLastMessageBoxStyle()
{
    std::lock_guard<std::mutex> lock(g_boxMutex);
    return g_boxStyle;
}

bool NiDefaultAssertHandler(const char* condition, const char* file, int line, const char* function)
{
    char text[512];
    // Longer reports are cut to 511 characters plus the terminator.
    NiSprintf(text, sizeof(text), "\nAssert Failed: %s\n\nFile: %s\nLine: %d\nFunction: %s\n",
              condition ? condition : "", file ? file : "", line, function ? function : "");
    std::fputs(text, stderr);
    const unsigned int answer =
        NiMessageBox(text, "Assert Failed", reinterpret_cast<void*>(NI_MB_ABORTRETRYIGNORE));
    // An abort answer ends the process with status 1; retry, ignore and any other answer return
    // false.
    if (answer == NI_IDABORT)
        std::exit(1);
    return false;
}

NiMessageBoxFunction NiMessageBoxHook = &NiDefaultMessageBox;
NiAssertFunction NiAssertHandler = &NiDefaultAssertHandler;

unsigned int NiMessageBox(const char* text, const char* caption, void* extra)
{
    // A null hook falls back to the default message box.
    NiMessageBoxFunction hook = NiMessageBoxHook ? NiMessageBoxHook : &NiDefaultMessageBox;
    return hook(text, caption, extra);
}

int NiVsnprintf(char* dest, size_t count, const char* format, va_list args)
{
    if (!dest || count == 0)
        return -1;
    const int written = std::vsnprintf(dest, count, format, args);
    // vsnprintf has already terminated a cut text; writing the last byte also keeps the buffer
    // terminated when it reports an error.
    if (written < 0 || static_cast<size_t>(written) >= count)
    {
        dest[count - 1] = '\0';
        return -1;
    }
    return written;
}

int NiSprintf(char* dest, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = NiVsnprintf(dest, count, format, args);
    va_end(args);
    return result;
}

size_t NiStrcpy(char* dest, size_t destSize, const char* src)
{
    if (!dest || destSize == 0)
        return 0;
    size_t n = src ? std::strlen(src) : 0;
    // For example, a destSize of 4 with "hello" copies "hel" and returns 3.
    if (n >= destSize)
        n = destSize - 1;
    if (n)
        std::memcpy(dest, src, n);
    dest[n] = '\0';
    return n;
}

size_t NiStrcat(char* dest, size_t destSize, const char* src)
{
    if (!dest || destSize == 0)
        return 0;
    const size_t used = strnlen(dest, destSize);
    // A dest with no terminator within destSize bytes is left as it is, and nothing is appended.
    if (used >= destSize)
        return 0;
    return NiStrcpy(dest + used, destSize - used, src);
}

void NiReplaceOwnedText(char*& pcMember, const char* pcText)
{
    NiFree(pcMember);
    pcMember = nullptr;
    if (!pcText || !*pcText)
        return;
    const size_t uiLength = std::strlen(pcText);
    pcMember = static_cast<char*>(NiAlloc(uiLength + 1));
    std::memcpy(pcMember, pcText, uiLength + 1);
}
