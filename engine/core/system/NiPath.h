#pragma once
// Engine path helpers.  Engine paths use the backslash separator and fit in
// 260 characters with their terminator.
#include <cstdint>

#include "engine/core/system/NiMemObject.h"

inline constexpr uint32_t NI_MAX_PATH = 260;

// Every '/' becomes '\'; a separator directly after another is dropped,
// except within the first two characters (a server path's leading pair
// survives).  True when anything changed.
bool StandardizePathSeparators(char* path);
// Folds "\.\" and "dir\..": relative paths keep their leading dots and
// separators, absolute paths their root.
void RemoveDotSegments(char* path);
// Length of a path's root: "\\server\", a single leading "\", or "X:" with
// an optional "\".  0 for a relative path.
uint32_t SkipPathRoot(const char* path);
bool IsRelativePath(const char* path);
// base + separator + relative, normalised; the current directory when the
// base is empty.  Returns the length, or 0 (and an empty text) when the
// result does not fit.
uint32_t ConvertToAbsolutePath(char* dest, uint32_t size, const char* relative, const char* base);
// Creates every missing directory along the path.
bool CreateDirectoryPath(const char* path);
// The current directory, with engine separators.
bool GetCurrentDirectoryPath(char* buffer, uint32_t size);

class NiPathParts : public NiMemObject
{
public:
    NiPathParts() = default;
    explicit NiPathParts(const char* path);
    void Split(const char* path);
    // drive + directory (+ separator) + sub-directory (+ separator) + file
    // name + extension (a dot added when missing); false, with nothing
    // written, when it does not fit.
    bool ComposePath(char* dest, uint32_t size) const;

    char m_acDir[256] = {};
    char m_acDrive[3] = {};
    char m_acExt[256] = {};
    char m_acFname[256] = {};
    char m_acSubDir[256] = {};
};

// The candidate locations of a file referenced from another file: the path
// as given, its file name alone, below the referencing file's directory,
// and the file name in that directory.
class NiFileSearchPath : public NiMemObject
{
public:
    NiFileSearchPath() = default;
    virtual ~NiFileSearchPath() = default;
    virtual void Reset() { m_uiNextPath = 0; }
    virtual bool GetNextSearchPath(char* dest, uint32_t size);

    void SetFilePath(const char* path);
    // Keeps only the drive and directory of the path.
    void SetReferencePath(const char* path);
    const char* GetFilePath() const { return m_acFilePath; }
    const char* GetReferencePath() const { return m_acReferencePath; }

private:
    uint32_t m_uiNextPath = 0;
    char m_acFilePath[NI_MAX_PATH] = {};
    char m_acReferencePath[NI_MAX_PATH] = {};
};
