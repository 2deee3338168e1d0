/*
 * Decides whether a data name stays relative: a leading '/' or '\\', any ':' and any ".."
 * component between separators are refused; an empty name passes.
 */
#include "sdk/crt/data_name.h"

namespace crt
{

namespace
{

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

bool IsSafeDataName(std::string_view name)
{
    if (!name.empty() && IsSeparator(name.front()))
        return false; // absolute
    if (name.find(':') != std::string_view::npos)
        return false; // a drive or a stream name
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace crt
