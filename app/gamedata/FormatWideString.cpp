/*
 * Formats a UTF-16 text in one pass over the format: plain units are copied, and each %d or %s
 * takes the next typed value in order. All output goes through a small bounded writer that
 * silently drops units past the capacity and writes the terminator at the end, so the return value
 * counts only the units kept.
 */
#include "app/gamedata/FormatWideString.h"

#include <cstdio>

namespace
{
// Holds back one unit for the terminator. With a capacity of 4, three units are kept and a fourth
// Put is dropped. A capacity of 0 would underflow the limit, so FormatWideString returns before
// making one.
class BoundedOut
{
public:
    BoundedOut(char16_t* pkOut, size_t uiCapacity) : m_pkOut(pkOut), m_uiLimit(uiCapacity - 1) {}

    void Put(char16_t c)
    {
        if (m_uiLength < m_uiLimit)
            m_pkOut[m_uiLength++] = c;
    }
    size_t Finish()
    {
        m_pkOut[m_uiLength] = 0;
        return m_uiLength;
    }

private:
    char16_t* m_pkOut;
    size_t m_uiLimit;
    size_t m_uiLength = 0;
};
} // namespace

size_t FormatWideString(char16_t* pkOut, size_t uiCapacity, const char16_t* pkFormat,
                        std::initializer_list<WideFormatValue> kValues)
{
    if (!pkOut || uiCapacity == 0)
        return 0;
    BoundedOut kOut(pkOut, uiCapacity);
    const WideFormatValue* pkNext = kValues.begin();
    const char16_t* p = pkFormat ? pkFormat : u"";
    while (*p)
    {
        if (*p != u'%')
        {
            kOut.Put(*p++);
            continue;
        }
        // The position of the '%' is kept so that a directive without a matching value, such as
        // "%5s" when the next value is a number, can be copied back whole with its width digits.
        const char16_t* pkDirective = p++;
        int iWidth = 0;
        while (*p >= u'0' && *p <= u'9')
        {
            // A width wider than any output buffer only pads; keep it bounded.
            if (iWidth < 1000)
                iWidth = iWidth * 10 + (*p - u'0');
            ++p;
        }
        const bool bHaveValue = pkNext != kValues.end();
        if (*p == u'd' && bHaveValue && !pkNext->bIsText)
        {
            char acNumber[1040];
            std::snprintf(acNumber, sizeof acNumber, "%*d", iWidth,
                          static_cast<int>(pkNext->iNumber));
            // snprintf writes only ASCII digits, a sign and spaces, so widening each char gives
            // the same UTF-16 unit.
            for (const char* c = acNumber; *c; ++c)
                kOut.Put(static_cast<char16_t>(*c));
            ++pkNext;
            ++p;
        }
        else if (*p == u's' && bHaveValue && pkNext->bIsText)
        {
            for (const char16_t* c = pkNext->pkText; *c; ++c)
                kOut.Put(*c);
            ++pkNext;
            ++p;
        }
        else if (*p == u'd' || *p == u's')
        {
            // No value of the right kind: the directive stays as written.
            for (; pkDirective <= p; ++pkDirective)
                kOut.Put(*pkDirective);
            ++p;
        }
        else
        {
            // Only the '%' is written and p stays put, so the next character is copied as plain
            // text on the next round; the width digits were already consumed, so "%5x" comes out
            // as "%x".
            kOut.Put(u'%');
        }
    }
    return kOut.Finish();
}
