/*
 * Keeps only the last formatted diagnostic and a running count, for tests to read back.
 */
#include "items/ItemLog.h"

#include <cstdarg>
#include <cstdio>

namespace
{
std::string g_kLast;
size_t g_uiCount = 0;
} // namespace

void ItemLog(const char* pcFormat, ...)
{
    char acText[512];
    va_list kArgs;
    va_start(kArgs, pcFormat);
    // Longer messages are cut to 511 characters; vsnprintf still zero-terminates them.
    std::vsnprintf(acText, sizeof acText, pcFormat, kArgs);
    va_end(kArgs);
    g_kLast = acText;
    ++g_uiCount;
}

const std::string& GetLastItemLog()
{
    return g_kLast;
}

size_t GetItemLogCount()
{
    return g_uiCount;
}
