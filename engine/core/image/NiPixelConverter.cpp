/*
 * Holds the engine-wide converter in a smart pointer, counts live converter objects atomically and
 * keeps an optional image-directory string used to redirect file names. Image reads go through
 * SplitName, which copies and standardises the name and extracts its extension, then OpenFor,
 * which opens the file only when the NIF reader accepts that extension; the file is deleted once
 * the reader returns. The base converter converts no pixel formats.
 */
#include "engine/core/image/NiPixelConverter.h"

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiPath.h"

#include <atomic>
#include <cstring>

namespace
{
// Assigning this smart pointer releases the previous converter, which may destroy it when nothing
// else holds a reference.
NiPixelConverterPtr s_spConverter;
char* s_pcImageDirectory = nullptr;
// Atomic, so converters created and destroyed on several threads keep the count exact.
std::atomic<uint32_t> s_uiConverters{0};
// Buffer size for every name handled here: at most 259 characters plus the terminator.
constexpr uint32_t NAME_SIZE = 260;
} // namespace

NiPixelConverter::NiPixelConverter()
{
    s_uiConverters.fetch_add(1);
}

NiPixelConverter::~NiPixelConverter()
{
    s_uiConverters.fetch_sub(1);
}

uint32_t NiPixelConverter::GetConverterCount()
{
    return s_uiConverters.load();
}

NiPixelConverter* NiPixelConverter::GetPixelConverter()
{
    return s_spConverter;
}

void NiPixelConverter::SetPixelConverter(NiPixelConverter* converter)
{
    s_spConverter = converter;
}

void NiPixelConverter::CreateDefaultPixelConverter()
{
    s_spConverter = new NiPixelConverter;
}

void NiPixelConverter::ReleasePixelConverter()
{
    s_spConverter = nullptr;
}

void NiPixelConverter::SetImageDirectory(const char* directory)
{
    // The old copy is freed first; a null directory switches redirection off.
    NiFree(s_pcImageDirectory);
    s_pcImageDirectory = nullptr;
    if (directory)
    {
        // The copy includes the terminator; for "tex" n is 4.
        const size_t n = std::strlen(directory) + 1;
        s_pcImageDirectory = static_cast<char*>(NiAlloc(n));
        std::memcpy(s_pcImageDirectory, directory, n);
    }
}

const char* NiPixelConverter::GetImageDirectory()
{
    return s_pcImageDirectory;
}

char* NiPixelConverter::ConvertImageFileName(const char* fileName)
{
    if (!fileName)
        return nullptr;
    // Every returned buffer is NAME_SIZE bytes, and each failure path frees it before returning
    // null.
    char* result = static_cast<char*>(NiAlloc(NAME_SIZE));
    if (!s_pcImageDirectory)
    {
        if (std::strlen(fileName) >= NAME_SIZE)
        {
            NiFree(result);
            return nullptr;
        }
        std::strcpy(result, fileName);
        return result;
    }
    // A directory that does not fit the sub-directory part is refused
    // rather than cut.
    NiPathParts parts(fileName);
    // Both lengths are checked before the strcpy calls, which rely on them fitting their buffers.
    if (std::strlen(s_pcImageDirectory) >= sizeof(parts.m_acSubDir) ||
        std::strlen(fileName) >= NAME_SIZE)
    {
        NiFree(result);
        return nullptr;
    }
    std::strcpy(parts.m_acSubDir, s_pcImageDirectory);
    if (!parts.ComposePath(result, NAME_SIZE))
    {
        NiFree(result);
        return nullptr;
    }
    return result;
}

NiString NiPixelConverter::ConvertImageFileName(const NiString& fileName)
{
    char* converted = ConvertImageFileName(static_cast<const char*>(fileName));
    // A refused name becomes an empty string, and the temporary buffer is freed either way.
    NiString result(converted ? converted : "");
    NiFree(converted);
    return result;
}

bool NiPixelConverter::SplitName(const char* fileName, char* standardized, char* extension)
{
    // Callers pass a standardized buffer of NAME_SIZE bytes, so names of 260 characters or more
    // are refused before the copy; the extension buffer must hold sizeof(m_acExt) bytes.
    if (!fileName || std::strlen(fileName) >= NAME_SIZE)
        return false;
    std::strcpy(standardized, fileName);
    StandardizePathSeparators(standardized);
    // The extension is taken from the standardised copy, not from the caller's string.
    NiPathParts parts(standardized);
    std::memcpy(extension, parts.m_acExt, sizeof(parts.m_acExt));
    return true;
}

NiPixelConverter::OpenResult NiPixelConverter::OpenFor(NiImageFileReader& reader,
                                                       const char* standardized,
                                                       const char* extension)
{
    OpenResult result;
    // m_bAccepted tells a rejected extension (false, no file) from an accepted one whose file
    // could not be opened (true, no file).
    if (!reader.AcceptsExtension(extension))
        return result;
    result.m_bAccepted = true;
    NiFile* file = NiFile::OpenFile(standardized, NiFile::READ_ONLY, NiFile::DEFAULT_BUFFER_SIZE);
    // A file object that opened but is not good is deleted here, so callers only receive files
    // that reported IsGood.
    if (file && !file->IsGood())
    {
        delete file;
        file = nullptr;
    }
    result.m_pkFile = file;
    return result;
}

bool NiPixelConverter::ReadImageFileInfo(const char* fileName, NiPixelFormat& format,
                                         bool& mipmapped, uint32_t& width, uint32_t& height,
                                         uint32_t& faces)
{
    char name[NAME_SIZE], extension[256];
    if (!SplitName(fileName, name, extension))
        return false;
    // Only the NIF reader is tried, so any other extension fails here.
    OpenResult open = OpenFor(m_kNIFReader, name, extension);
    if (!open.m_pkFile)
        return false;
    const bool ok =
        m_kNIFReader.ReadImageInfo(*open.m_pkFile, width, height, format, mipmapped, faces);
    // The file is deleted after the reader returns, whether or not the read succeeded.
    delete open.m_pkFile;
    return ok;
}

NiPixelData* NiPixelConverter::ReadImageFile(const char* fileName, NiPixelData* reuse)
{
    char name[NAME_SIZE], extension[256];
    if (!SplitName(fileName, name, extension))
        return nullptr;
    OpenResult open = OpenFor(m_kNIFReader, name, extension);
    if (!open.m_pkFile)
        return nullptr;
    // reuse is passed through to the reader unchanged.
    NiPixelData* data = m_kNIFReader.ReadImage(*open.m_pkFile, reuse);
    delete open.m_pkFile;
    return data;
}

bool NiPixelConverter::CanConvertPixelData(const NiPixelFormat&, const NiPixelFormat&) const
{
    // The base converter refuses every format pair, and ConvertPixelData below returns null for
    // every input.
    return false;
}

NiPixelData* NiPixelConverter::ConvertPixelData(const NiPixelData&, const NiPixelFormat&,
                                                NiPixelData*, bool)
{
    return nullptr;
}
