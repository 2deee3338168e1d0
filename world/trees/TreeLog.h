#pragma once
// Diagnostics of the tree code: geometry that cannot be built as asked and
// failures of the forest build are reported here rather than dropped. The
// forest build logs from its own thread, so the log takes a lock.
#include <cstddef>
#include <string>

void TreeLog(const char* pcFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The last message and the number of messages so far (for tests).
std::string GetLastTreeLog();
size_t GetTreeLogCount();
