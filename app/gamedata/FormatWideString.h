#pragma once
// UTF-16 formatting of game texts. The format text comes from data, so the
// values are typed: "%d" (with optional width digits, "%5d") takes the next
// value as a number and "%s" as a text; a directive whose value is missing or
// of the other kind is copied as it stands. A "%" followed by anything else
// is copied as a plain "%", and the characters after its width digits follow
// as plain text. The output is bounded by its capacity and always terminated.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct WideFormatValue
{
    WideFormatValue(int32_t iNumber) : bIsText(false), iNumber(iNumber) {}
    WideFormatValue(const char16_t* pkText) : bIsText(true), pkText(pkText ? pkText : u"") {}

    bool bIsText;
    int32_t iNumber = 0;
    const char16_t* pkText = nullptr;
};

// Writes at most uiCapacity - 1 units and a terminator (nothing when the
// capacity is 0); returns the number of units written.
size_t FormatWideString(char16_t* pkOut, size_t uiCapacity, const char16_t* pkFormat,
                        std::initializer_list<WideFormatValue> kValues);
