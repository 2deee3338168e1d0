/*
 * Reads and rewrites .ini-style profile text for the Win32 profile calls. Each call parses the
 * whole file into a vector of Line records, finds sections and keys by case-insensitive name, and
 * then either copies a value or a name list out in Win32's buffer format, or edits the vector and
 * writes it back with "\r\n" line ends. While keeping is on, LinesOf hands out a vector held in
 * g_memory instead of a fresh parse, so edits last across calls without touching disk. Each call
 * that reads or changes lines or g_memory holds g_profileLock while it does, which keeps the
 * reference LinesOf returns valid for the whole call.
 */
#include "sdk/win32/win32_profile.h"

#include "sdk/win32/win32_files.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace win32
{
namespace
{

// Profile calls of all threads go one at a time, so a write is never seen
// half done by a read of this process.
std::mutex g_profileLock;

// Maps the call's path to a host path through detail::ResolvePath. A null path, or one that does
// not resolve, gives an empty string; FileText cannot open that, so the file reads as empty.
std::string HostPath(const char* path)
{
    std::string out;
    if (!path || !detail::ResolvePath(path, out))
        return std::string();
    return out;
}

// Strips spaces, tabs, CR and LF from both ends, and all-blank text gives an empty string. For "
// a=b \r", begin is 2 and end is 4, which gives "a=b".
std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Case-insensitive comparison, used for both section names and key names.
bool SameName(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// One parsed line. text is what JoinLines writes back, so comments, blanks and the original
// spelling survive a rewrite; section, key and value are the trimmed parts that lookups use.
struct Line
{
    std::string text;    // the line as it stands, without its line end
    std::string section; // set on a "[section]" line
    std::string key;     // set on a "key=value" line
    std::string value;
    bool isSection = false;
    bool isKey = false;
};

// Splits on '\n' and drops one trailing '\r', so both LF and CRLF files parse. A line starting
// with ';', or one without '=', is kept only as text. For "  Name = 'x y' ", the key is Name and
// the value is x y without its quotes.
std::vector<Line> ParseLines(const std::string& text)
{
    std::vector<Line> lines;
    std::istringstream whole(text);
    std::string raw;
    while (std::getline(whole, raw))
    {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        Line line;
        line.text = raw;
        std::string trimmed = Trim(raw);
        if (!trimmed.empty() && trimmed.front() == '[')
        {
            size_t close = trimmed.find(']');
            line.isSection = true;
            // Takes the characters between '[' and the first ']', or the rest of the line when
            // there is no ']'. For "[ Main ]", close is 7, so substr(1, 6) gives " Main " and
            // trimming gives "Main".
            line.section =
                Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        }
        else if (!trimmed.empty() && trimmed.front() != ';')
        {
            size_t equals = trimmed.find('=');
            if (equals != std::string::npos)
            {
                line.isKey = true;
                line.key = Trim(trimmed.substr(0, equals));
                line.value = Trim(trimmed.substr(equals + 1));
                // Strips only one matching pair of quotes, and only from a value of at least two
                // characters. A lone quote or mismatched quotes stay in the value.
                if (line.value.size() >= 2 &&
                    (line.value.front() == '"' || line.value.front() == '\'') &&
                    line.value.back() == line.value.front())
                    line.value = line.value.substr(1, line.value.size() - 2);
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Reads the whole file in binary mode, so each '\r' reaches ParseLines unchanged. A missing or
// unreadable file reads as empty text, which parses to no lines.
std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::string();
    std::stringstream whole;
    whole << file.rdbuf();
    return whole.str();
}

// Every line's text gets "\r\n", the last line included, so a rewritten non-empty file ends with a
// line end.
std::string JoinLines(const std::vector<Line>& lines)
{
    std::string text;
    for (const Line& line : lines)
        text += line.text + "\r\n";
    return text;
}

// Profile files kept in memory (test::KeepProfilesInMemory), by the name the
// calls give with "\" read as "/".
struct MemoryProfiles
{
    bool on = false;
    std::map<std::string, std::vector<Line>> files;
};
MemoryProfiles g_memory;

// A null name becomes the empty key. Only backslashes are changed, so names that differ in case
// are kept as separate copies.
std::string MemoryKey(const char* fileName)
{
    std::string key = fileName ? fileName : "";
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

// The lines of a profile file as the calls see and change them: the kept
// copy itself while profiles are kept in memory (read from disk the first
// time), else `scratch` read from the file on disk.
std::vector<Line>& LinesOf(const char* fileName, std::vector<Line>& scratch)
{
    // While keeping is on, the reference returned is the map entry itself, so writes through it
    // change the kept copy. std::map does not move entries when others are inserted, so the
    // reference stays usable while the caller holds the lock.
    if (g_memory.on)
    {
        const std::string key = MemoryKey(fileName);
        auto found = g_memory.files.find(key);
        if (found == g_memory.files.end())
            found = g_memory.files.emplace(key, ParseLines(FileText(HostPath(fileName)))).first;
        return found->second;
    }
    // Without keeping, each call parses the disk file afresh into the caller's scratch vector.
    scratch = ParseLines(FileText(HostPath(fileName)));
    return scratch;
}

// The index of the section's header line, or -1.
int FindSection(const std::vector<Line>& lines, const char* section)
{
    // The first header with the name wins. A later section with the same name is never found, so
    // reads and writes only touch the first one.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].isSection && SameName(lines[i].section, section))
            return int(i);
    return -1;
}

// The index just past the section's last line (the next header or the end).
int SectionEnd(const std::vector<Line>& lines, int header)
{
    // For headers at 0 and 4 in a six-line file, SectionEnd(lines, 0) is 4 and SectionEnd(lines,
    // 4) is 6.
    size_t i = size_t(header) + 1;
    while (i < lines.size() && !lines[i].isSection)
        ++i;
    return int(i);
}

// Searches only the section's own lines, from header + 1 up to SectionEnd, and returns the first
// matching key.
int FindKey(const std::vector<Line>& lines, int header, const char* key)
{
    int end = SectionEnd(lines, header);
    for (int i = header + 1; i < end; ++i)
        if (lines[i].isKey && SameName(lines[i].key, key))
            return i;
    return -1;
}

// Copies a list of names, each terminated, ended by a second terminator.
// A list that does not fit is cut, still doubly terminated, and reported
// as size - 2, as Win32 does.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size)
{
    // A one-character buffer can only hold a single terminator, so it gets that and the count 0.
    if (!buffer || size == 0)
        return 0;
    if (size == 1)
    {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = 0;
    for (const std::string& name : names)
    {
        // Each name needs its characters, its terminator and room for the final terminator. With
        // size 8 and the names "ab" and "cdef": "ab" brings used to 3, then 3+4+2 = 9 > 8, so room
        // is 3, "cde" is copied, buffer[6] and buffer[7] become terminators, and 6 is returned.
        if (used + name.size() + 2 > size)
        {
            size_t room = size - 2 > used ? size - 2 - used : 0;
            std::memcpy(buffer + used, name.data(), room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + used, name.data(), name.size());
        used += name.size();
        buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    // An empty list also needs its second terminator at buffer[1]; size is at least 2 here, so
    // that index is in range.
    if (used == 0)
        buffer[1] = '\0';
    return DWORD(used);
}

DWORD CopyValue(const std::string& value, char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    // Cuts the value without reporting it. With size 4, "hello" becomes "hel" and the call returns
    // 3.
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return DWORD(n);
}

} // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName)
{
    std::lock_guard<std::mutex> guard(g_profileLock);
    std::vector<Line> scratch;
    const std::vector<Line>& lines = LinesOf(fileName, scratch);
    // With a null section or a null key, the names are gathered in file order, duplicates
    // included. A missing section gives an empty list, which is just two terminators.
    if (!section)
    {
        std::vector<std::string> names;
        for (const Line& line : lines)
            if (line.isSection)
                names.push_back(line.section);
        return CopyList(names, buffer, size);
    }
    int header = FindSection(lines, section);
    if (!key)
    {
        std::vector<std::string> names;
        if (header >= 0)
        {
            int end = SectionEnd(lines, header);
            for (int i = header + 1; i < end; ++i)
                if (lines[i].isKey)
                    names.push_back(lines[i].key);
        }
        return CopyList(names, buffer, size);
    }
    int found = header >= 0 ? FindKey(lines, header, key) : -1;
    if (found >= 0)
        return CopyValue(lines[found].value, buffer, size);
    // Trailing spaces are removed from the default, so "abc  " comes back as "abc" with the count
    // 3, and "   " comes back empty. A null default reads as empty.
    std::string fallback = defaultValue ? defaultValue : "";
    size_t end = fallback.find_last_not_of(' ');
    fallback.erase(end == std::string::npos ? 0 : end + 1);
    return CopyValue(fallback, buffer, size);
}

UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                           const char* fileName)
{
    // A null section or key gives the default at once, because the string call would list names
    // instead of reading a value.
    if (!section || !key)
        return UINT(defaultValue);
    // A marker that no value can equal tells a missing key from an empty one.
    static const char kMissing[] = "\x01missing\x01";
    // Values longer than 255 characters are cut by the string call before parsing.
    char text[256];
    GetPrivateProfileStringA(section, key, kMissing, text, sizeof(text), fileName);
    if (std::strcmp(text, kMissing) == 0)
        return UINT(defaultValue);
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10u + uint32_t(*p++ - '0');
    // Digits add up modulo 2^32, and a leading '-' negates in unsigned arithmetic, so "-5" gives
    // 0xFFFFFFFB. " 12abc" gives 12, and empty text gives 0.
    return negative ? 0u - value : value;
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName)
{
    DWORD error = 0;
    // A failure queued for this call is reported before anything is read, and the queued error
    // code becomes the last error.
    if (detail::ConsumeFailure("WritePrivateProfileStringA", &error))
    {
        SetLastError(error);
        return FALSE;
    }
    if (!section || !fileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_profileLock);
    std::vector<Line> scratch;
    std::vector<Line>& lines = LinesOf(fileName, scratch);
    int header = FindSection(lines, section);
    // A null key erases the first section from its header up to the next header, comments and
    // blanks inside it included. A missing section counts as success.
    if (!key)
    {
        if (header < 0)
            return TRUE;
        lines.erase(lines.begin() + header, lines.begin() + SectionEnd(lines, header));
    }
    else if (!value)
    {
        // A null value erases only the key's line; a missing key or missing section still returns
        // TRUE.
        int found = header >= 0 ? FindKey(lines, header, key) : -1;
        if (found < 0)
            return TRUE;
        lines.erase(lines.begin() + found);
    }
    else
    {
        Line entry;
        // The new line's text is key=value with no spaces. Its parsed value is the given text as
        // is, with no trimming or quote stripping.
        entry.text = std::string(key) + "=" + value;
        entry.isKey = true;
        entry.key = key;
        entry.value = value;
        // A missing section is appended at the end of the file, first its header and then the
        // entry.
        if (header < 0)
        {
            Line head;
            head.text = std::string("[") + section + "]";
            head.isSection = true;
            head.section = section;
            lines.push_back(head);
            lines.push_back(entry);
        }
        else
        {
            int found = FindKey(lines, header, key);
            if (found >= 0)
            {
                // Replacing the whole Line replaces the old line's spacing, quotes and key
                // spelling with the caller's.
                lines[found] = entry;
            }
            else
            {
                // After the section's last non-blank line.
                int at = SectionEnd(lines, header);
                // Stepping back over blank lines leaves the blank gap before the next header. Take
                // a header, then a=1, then a blank line, then the next header: the entry goes
                // right after a=1.
                while (at > header + 1 && Trim(lines[at - 1].text).empty())
                    --at;
                lines.insert(lines.begin() + at, entry);
            }
        }
    }
    if (g_memory.on)
        return TRUE; // the kept copy is changed in place
    // Outside keeping mode, the whole file is rewritten from the line vector.
    const std::string text = JoinLines(lines);
    std::FILE* file = std::fopen(HostPath(fileName).c_str(), "wb");
    if (!file)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose runs even when fwrite fell short. A failure of either one gives ERROR_ACCESS_DENIED
    // and FALSE.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        SetLastError(ERROR_ACCESS_DENIED);
    return ok ? TRUE : FALSE;
}

namespace test
{
void KeepProfilesInMemory(bool on)
{
    std::lock_guard<std::mutex> guard(g_profileLock);
    // Both turning keeping on and turning it off drop every kept copy, so the next call reads the
    // disk again.
    g_memory.on = on;
    g_memory.files.clear();
}

void SetProfileText(const char* fileName, const std::string& text)
{
    std::lock_guard<std::mutex> guard(g_profileLock);
    g_memory.on = true;
    // Turns keeping on without clearing the other kept copies. The text is parsed just as file
    // contents would be.
    g_memory.files[MemoryKey(fileName)] = ParseLines(text);
}

std::string GetProfileText(const char* fileName)
{
    std::lock_guard<std::mutex> guard(g_profileLock);
    // Looks only in g_memory, whether keeping is on or not.
    auto found = g_memory.files.find(MemoryKey(fileName));
    return found == g_memory.files.end() ? std::string() : JoinLines(found->second);
}
} // namespace test

} // namespace win32
