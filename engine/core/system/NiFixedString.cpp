/*
 * Case-insensitive and substring tests of a fixed string's text against a plain text; the
 * case-insensitive forms use strcasecmp and strcasestr.
 */
#include "engine/core/system/NiFixedString.h"

#include <strings.h>

bool NiFixedString::EqualsNoCase(const char* text) const
{
    // Null on either side: equal only when both are null.
    if (!m_kHandle || !text)
        return m_kHandle == text;
    return strcasecmp(m_kHandle, text) == 0;
}

bool NiFixedString::Contains(const char* text) const
{
    if (!m_kHandle || !text)
        return false;
    return std::strstr(m_kHandle, text) != nullptr;
}

bool NiFixedString::ContainsNoCase(const char* text) const
{
    if (!m_kHandle || !text)
        return false;
    return strcasestr(m_kHandle, text) != nullptr;
}
