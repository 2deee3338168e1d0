/*
 * Formats each message into a fixed buffer, then keeps only the latest text and a running count,
 * both guarded by one mutex.
 */
#include "world/trees/TreeLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{
std::mutex g_kLock;
std::string g_kLast;
size_t g_uiCount = 0;
} // namespace

void TreeLog(const char* pcFormat, ...)
{
    char acText[512];
    va_list kArgs;
    va_start(kArgs, pcFormat);
    // Longer messages are cut to 511 characters; vsnprintf still terminates the buffer.
    std::vsnprintf(acText, sizeof acText, pcFormat, kArgs);
    va_end(kArgs);
    // The lock is taken only after formatting, so concurrent callers format in parallel.
    std::lock_guard<std::mutex> kLock(g_kLock);
    g_kLast = acText;
    ++g_uiCount;
}

std::string GetLastTreeLog()
{
    std::lock_guard<std::mutex> kLock(g_kLock);
    return g_kLast;
}

size_t GetTreeLogCount()
{
    std::lock_guard<std::mutex> kLock(g_kLock);
    return g_uiCount;
}
