/*
 * Path text helpers that use backslash separators: standardizing separators, finding a path's
 * root, folding "." and ".." segments, making a path absolute against a base or the working
 * directory, and creating each directory along a path through NiFile's hooks. NiPathParts splits a
 * path into drive, directory, name and extension and composes them back, with an optional
 * subdirectory between directory and name. NiFileSearchPath uses both to yield up to four
 * candidate locations for a file, one per call, in a fixed order.
 */
#include "engine/core/system/NiPath.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiSystem.h"

namespace
{
inline bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}
inline bool HasDrive(const char* path)
{
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}
} // namespace

bool StandardizePathSeparators(char* path)
{
    if (!path)
        return false;
    bool changed = false;
    size_t out = 0;
    // Rewrites in place: the write index never passes the read index.
    for (size_t in = 0; path[in]; ++in)
    {
        char c = path[in];
        if (c == '/')
        {
            c = '\\';
            changed = true;
        }
        // A separator right after a separator is dropped once two characters are out, so "a//b"
        // gives "a\b" and reports a change.
        if (c == '\\' && out >= 2 && path[out - 1] == '\\')
        {
            changed = true;
            continue;
        }
        // The first two characters: a doubled separator there is a server
        // path's start and stays.
        if (c == '\\' && out == 1 && path[0] == '\\')
        {
            path[out++] = c;
            continue;
        }
        path[out++] = c;
    }
    path[out] = '\0';
    return changed;
}

uint32_t SkipPathRoot(const char* path)
{
    if (!path || !path[0])
        return 0;
    // Assumes standardized separators, since a path with '/' is seen as rootless. "\\srv\share"
    // gives 6, "\x" 1, "C:\x" 3 and "C:x" 2.
    if (path[0] == '\\' && path[1] == '\\')
    {
        // "\\server\": the root ends after the server name and its separator.
        uint32_t i = 2;
        while (path[i] && path[i] != '\\')
            ++i;
        return path[i] ? i + 1 : i;
    }
    if (path[0] == '\\')
        return 1;
    if (HasDrive(path))
        return path[2] == '\\' ? 3 : 2;
    return 0;
}

void RemoveDotSegments(char* path)
{
    if (!path || !path[0])
        return;
    StandardizePathSeparators(path);
    const size_t length = std::strlen(path);
    // The part that is never touched: the root of an absolute path, or the
    // leading dots and separators of a relative one.
    size_t keep = SkipPathRoot(path);
    const bool absolute = keep > 0 || HasDrive(path);
    if (!absolute)
    {
        // E.g. "..\..\a\..\b" keeps "..\..\" and folds the rest to "b", while ".hidden\x" backs
        // off to keep 0.
        while (keep < length && (path[keep] == '.' || path[keep] == '\\'))
            ++keep;
        // A leading name that merely starts with a dot is not a dot segment.
        while (keep > 0 && path[keep - 1] == '.' && keep < length && path[keep] != '\\')
            --keep;
    }
    std::vector<std::string> segments;
    std::string current;
    // Runs to length inclusive so the last segment is pushed. A trailing separator yields an empty
    // last segment, which keeps that separator in the result.
    for (size_t i = keep; i <= length; ++i)
    {
        if (i == length || path[i] == '\\')
        {
            segments.push_back(current);
            current.clear();
        }
        else
        {
            current += path[i];
        }
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const std::string& s = segments[i];
        const bool last = i + 1 == segments.size();
        // A lone "." survives only as the last segment, so "a\." stays as it is.
        if (s == "." && !last)
            continue;
        if (s == "..")
        {
            // With nothing to pop, or only ".." before it, a relative path keeps the "..":
            // "a\..\..\b" gives "..\b".
            if (!out.empty() && out.back() != "..")
            {
                out.pop_back();
                // "a\b\.." leaves "a", without a trailing separator.
                continue;
            }
            if (absolute)
                continue; // nothing above the root
        }
        out.push_back(s);
    }
    std::string result(path, keep);
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (i)
            result += '\\';
        result += out[i];
    }
    // Segments and separators are only removed, never added, so the result fits back into the
    // input buffer.
    std::memcpy(path, result.c_str(), result.size() + 1);
}

bool IsRelativePath(const char* path)
{
    // Anything under two characters, even a lone separator, counts as relative.
    if (!path || std::strlen(path) < 2)
        return true;
    if (IsSeparator(path[0]))
        return false;
    if (HasDrive(path))
        return false;
    return true;
}

bool GetCurrentDirectoryPath(char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return false;
    if (!getcwd(buffer, size))
    {
        buffer[0] = '\0';
        return false;
    }
    StandardizePathSeparators(buffer);
    return true;
}

uint32_t ConvertToAbsolutePath(char* dest, uint32_t size, const char* relative, const char* base)
{
    if (!dest || size == 0)
        return 0;
    char current[NI_MAX_PATH];
    if (!base || !base[0])
    {
        if (!GetCurrentDirectoryPath(current, sizeof(current)))
        {
            dest[0] = '\0';
            return 0;
        }
        base = current;
    }
    const char* rel = relative ? relative : "";
    const size_t baseLength = std::strlen(base);
    const bool needSeparator = baseLength && !IsSeparator(base[baseLength - 1]);
    // The count includes the terminator. Base "\root" with relative "a\..\b" needs 5+1+6+1 = 13
    // bytes; dest becomes "\root\b" and 7 is returned.
    const size_t total = baseLength + (needSeparator ? 1 : 0) + std::strlen(rel) + 1;
    if (total > size)
    {
        dest[0] = '\0';
        return 0;
    }
    std::memcpy(dest, base, baseLength);
    size_t n = baseLength;
    if (needSeparator)
        dest[n++] = '\\';
    std::memcpy(dest + n, rel, std::strlen(rel) + 1);
    RemoveDotSegments(dest);
    return static_cast<uint32_t>(std::strlen(dest));
}

bool CreateDirectoryPath(const char* path)
{
    if (!path || !path[0])
        return false;
    if (NiFile::DirectoryExists(path))
        return true;
    if (std::strlen(path) + 1 > NI_MAX_PATH)
        return false;
    char copy[NI_MAX_PATH];
    NiStrcpy(copy, sizeof(copy), path);
    StandardizePathSeparators(copy);
    // Starts past a drive and any leading separators, so "C:" or "\" alone is never created.
    size_t i = 0;
    if (HasDrive(copy))
        i = 2;
    while (copy[i] == '\\')
        ++i;
    for (; copy[i]; ++i)
    {
        if (copy[i] != '\\')
            continue;
        // Each prefix up to a separator is made in turn: "a\b\c" tries "a" and "a\b", and the
        // whole path is made last.
        copy[i] = '\0';
        const bool ok = NiFile::DirectoryExists(copy) || NiFile::CreateDirectory(copy);
        copy[i] = '\\';
        if (!ok)
            return false;
    }
    return NiFile::DirectoryExists(copy) || NiFile::CreateDirectory(copy);
}

// ---------------------------------------------------------------------------

NiPathParts::NiPathParts(const char* path)
{
    Split(path);
}

void NiPathParts::Split(const char* path)
{
    // Every field is cleared first, so a reused object starts empty; Split never sets the
    // subdirectory.
    m_acDir[0] = m_acDrive[0] = m_acExt[0] = m_acFname[0] = m_acSubDir[0] = '\0';
    if (!path)
        return;
    if (HasDrive(path))
    {
        m_acDrive[0] = path[0];
        m_acDrive[1] = ':';
        m_acDrive[2] = '\0';
        path += 2;
    }
    const char* lastSeparator = nullptr;
    for (const char* p = path; *p; ++p)
        if (IsSeparator(*p))
            lastSeparator = p;
    const char* name = path;
    if (lastSeparator)
    {
        // The directory keeps its trailing separator and is cut to fit its buffer.
        const size_t n = size_t(lastSeparator - path) + 1;
        const size_t take = n < sizeof(m_acDir) - 1 ? n : sizeof(m_acDir) - 1;
        std::memcpy(m_acDir, path, take);
        m_acDir[take] = '\0';
        name = lastSeparator + 1;
    }
    // The last dot splits name from extension, and the extension keeps its dot: "b.tar.gz" gives
    // "b.tar" and ".gz", while ".cfg" gives an empty name.
    const char* dot = std::strrchr(name, '.');
    if (dot)
    {
        NiStrcpy(m_acExt, sizeof(m_acExt), dot);
        const size_t n = size_t(dot - name);
        const size_t take = n < sizeof(m_acFname) - 1 ? n : sizeof(m_acFname) - 1;
        std::memcpy(m_acFname, name, take);
        m_acFname[take] = '\0';
    }
    else
    {
        NiStrcpy(m_acFname, sizeof(m_acFname), name);
    }
}

bool NiPathParts::ComposePath(char* dest, uint32_t size) const
{
    std::string out;
    if (m_acDrive[0])
    {
        out += m_acDrive[0];
        out += ':';
    }
    // Each non-empty directory part gets a backslash unless it already ends in a separator.
    auto addDirectory = [&out](const char* dir)
    {
        if (!dir[0])
            return;
        out += dir;
        if (!IsSeparator(out.back()))
            out += '\\';
    };
    addDirectory(m_acDir);
    addDirectory(m_acSubDir);
    out += m_acFname;
    if (m_acExt[0])
    {
        if (m_acExt[0] != '.')
            out += '.';
        out += m_acExt;
    }
    // A null or too small dest gets false and is left untouched. E.g. drive "C:", directory
    // "\data\", subdirectory "tex", name "a" and extension "dds" give "C:\data\tex\a.dds".
    if (!dest || out.size() + 1 > size)
        return false;
    std::memcpy(dest, out.c_str(), out.size() + 1);
    return true;
}

// ---------------------------------------------------------------------------

void NiFileSearchPath::SetFilePath(const char* path)
{
    if (!path || !path[0])
    {
        m_acFilePath[0] = '\0';
        return;
    }
    NiStrcpy(m_acFilePath, sizeof(m_acFilePath), path);
    StandardizePathSeparators(m_acFilePath);
}

void NiFileSearchPath::SetReferencePath(const char* path)
{
    if (!path || !path[0])
    {
        m_acReferencePath[0] = '\0';
        return;
    }
    NiPathParts parts(path);
    // Only the drive and directory of the reference are kept, so "C:\data\scene.nif" becomes
    // "C:\data\"; a result too long for the buffer empties it.
    parts.m_acFname[0] = '\0';
    parts.m_acExt[0] = '\0';
    if (!parts.ComposePath(m_acReferencePath, sizeof(m_acReferencePath)))
        m_acReferencePath[0] = '\0';
    StandardizePathSeparators(m_acReferencePath);
}

bool NiFileSearchPath::GetNextSearchPath(char* dest, uint32_t size)
{
    if (!dest || size == 0)
        return false;
    NiPathParts file(m_acFilePath);
    NiPathParts reference(m_acReferencePath);
    NiPathParts candidate;
    // Candidates in order: the file path as given; its bare name and extension; the reference
    // directory with the file's directory as subdirectory; and the reference directory with the
    // bare name. After the fourth the call returns false.
    switch (m_uiNextPath)
    {
    case 0: candidate = file; break;
    case 1:
        NiStrcpy(candidate.m_acFname, sizeof(candidate.m_acFname), file.m_acFname);
        NiStrcpy(candidate.m_acExt, sizeof(candidate.m_acExt), file.m_acExt);
        break;
    case 2:
        candidate = reference;
        NiStrcpy(candidate.m_acSubDir, sizeof(candidate.m_acSubDir), file.m_acDir);
        NiStrcpy(candidate.m_acFname, sizeof(candidate.m_acFname), file.m_acFname);
        NiStrcpy(candidate.m_acExt, sizeof(candidate.m_acExt), file.m_acExt);
        break;
    case 3:
        candidate = reference;
        NiStrcpy(candidate.m_acFname, sizeof(candidate.m_acFname), file.m_acFname);
        NiStrcpy(candidate.m_acExt, sizeof(candidate.m_acExt), file.m_acExt);
        break;
    default: return false;
    }
    ++m_uiNextPath;
    if (!candidate.ComposePath(dest, size))
    {
        dest[0] = '\0';
        return true;
    }
    StandardizePathSeparators(dest);
    return true;
}
