#pragma once
// The UI's diagnostics: a line on the error stream, and the last line and a
// count kept for tests.
#include <cstddef>
#include <string>

void UILog(const char* pcFormat, ...) __attribute__((format(printf, 1, 2)));
const std::string& GetLastUILog();
size_t GetUILogCount();
