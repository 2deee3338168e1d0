#pragma once
// Diagnostics of the item data: bad or cut tables and refused records are
// reported here instead of being dropped silently.
#include <cstddef>
#include <string>

void ItemLog(const char* pcFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The last message and the number of messages so far (for tests).
const std::string& GetLastItemLog();
size_t GetItemLogCount();
