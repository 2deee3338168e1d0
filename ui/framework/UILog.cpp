/*
 * Formats each message into a 512-byte buffer, cutting off longer text, prints it after a "UI: "
 * prefix on stderr, then keeps it as the last line and counts it.
 */
#include "ui/framework/UILog.h"

#include <cstdarg>
#include <cstdio>

namespace
{
std::string s_kLastLine;
size_t s_uiCount = 0;
} // namespace

void UILog(const char* pcFormat, ...)
{
    char acText[512];
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(acText, sizeof(acText), pcFormat, args);
    va_end(args);
    std::fprintf(stderr, "UI: %s\n", acText);
    s_kLastLine = acText;
    ++s_uiCount;
}

const std::string& GetLastUILog()
{
    return s_kLastLine;
}

size_t GetUILogCount()
{
    return s_uiCount;
}
