/*
 * Implements the program factory's singleton, its case-insensitive list of program directories,
 * the name-keyed maps of vertex and pixel programs, and the extension-keyed creator registry. The
 * factory and the registry are separate heap objects. The factory lives from Create to Destroy and
 * holds one reference on itself; the registry is made by the first registration or by
 * CreateCreatorRegistry. Creation first looks the program name up in its map, then picks a creator
 * by the file name's extension, lets it build the program and files the result under its name.
 * File lookup tries the path as given, then the bare name and extension in each listed directory.
 */
#include "engine/shader/NiD3DShaderProgramFactory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/core/shader/NiShaderFactory.h"
#include "engine/core/system/NiFile.h"
#include "engine/shader/NiD3DProgramCreator.h"
#include "engine/shader/NiD3DShaderProgram.h"

namespace
{
// Copies at most uiOutSize - 1 bytes and then terminates, so a short buffer gets a cut prefix: a
// length of 10 into a size of 4 copies 3 bytes and a '\0'. A null or zero-size output is skipped,
// which is what lets SplitPath take null outputs.
void CopyCut(char* pcOut, uint32_t uiOutSize, const char* pcBegin, size_t uiLength)
{
    if (!pcOut || uiOutSize == 0)
        return;
    const size_t uiCopy = std::min<size_t>(uiLength, uiOutSize - 1);
    std::memcpy(pcOut, pcBegin, uiCopy);
    pcOut[uiCopy] = '\0';
}

bool IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}
} // namespace

// The maps hold raw pointers, so clearing them leaves the programs alone. Directory strings came
// from strdup, so each one is released with free.
NiD3DShaderProgramFactory::~NiD3DShaderProgramFactory()
{
    m_kVertexShaders.clear();
    m_kPixelShaders.clear();
    while (!m_kDirectories.IsEmpty())
        std::free(m_kDirectories.RemoveHead());
}

// A second Create is ignored. The reference taken here keeps the factory alive until Destroy drops
// it.
void NiD3DShaderProgramFactory::Create()
{
    if (!ms_pkFactory)
    {
        ms_pkFactory = new NiD3DShaderProgramFactory;
        ms_pkFactory->IncRefCount();
    }
}

void NiD3DShaderProgramFactory::Destroy()
{
    if (ms_pkFactory)
    {
        // The static is cleared before the reference is dropped, so a static call made while the
        // factory goes away finds no factory.
        NiD3DShaderProgramFactory* pkFactory = ms_pkFactory;
        ms_pkFactory = nullptr;
        pkFactory->DecRefCount();
    }
}

// ---------------------------------------------------------------------------
// Directories

bool NiD3DShaderProgramFactory::NormalizeDirectory(const char* pcPath,
                                                   char (&acOut)[MAX_PATH_LENGTH])
{
    // Null and empty paths are refused. Lengths of MAX_PATH_LENGTH and up are refused so that the
    // copy and its terminator fit in acOut.
    if (!pcPath || !*pcPath)
        return false;
    const size_t uiLength = std::strlen(pcPath);
    if (uiLength >= MAX_PATH_LENGTH)
        return false;
    // The loop runs through the terminator (i <= length), so acOut ends terminated; "a/b" becomes
    // "a\b".
    for (size_t i = 0; i <= uiLength; i++)
        acOut[i] = pcPath[i] == '/' ? '\\' : pcPath[i];
    return true;
}

// Reads ms_pkFactory without checking it, so callers test it first. The comparison ignores case,
// so "Shaders\X" matches "shaders\x".
NiTListIterator NiD3DShaderProgramFactory::FindDirectory(const char* pcNormalized)
{
    NiTPointerList<char*>& kList = ms_pkFactory->m_kDirectories;
    for (NiTListIterator kPos = kList.GetHeadPos(); kPos; kPos = kList.GetNextPos(kPos))
        if (strcasecmp(kList.Get(kPos), pcNormalized) == 0)
            return kPos;
    return nullptr;
}

void NiD3DShaderProgramFactory::AddProgramDirectory(const char* pcPath)
{
    char acPath[MAX_PATH_LENGTH];
    // New entries go to the head, so ResolveProgramFileName tries the newest directory first. A
    // path already listed is not added again.
    if (ms_pkFactory && NormalizeDirectory(pcPath, acPath) && !FindDirectory(acPath))
        ms_pkFactory->m_kDirectories.AddHead(strdup(acPath));
}

void NiD3DShaderProgramFactory::RemoveProgramDirectory(const char* pcPath)
{
    char acPath[MAX_PATH_LENGTH];
    if (!ms_pkFactory || !NormalizeDirectory(pcPath, acPath))
        return;
    if (NiTListIterator kPos = FindDirectory(acPath))
        std::free(ms_pkFactory->m_kDirectories.RemovePos(kPos));
}

void NiD3DShaderProgramFactory::RemoveAllProgramDirectories()
{
    if (!ms_pkFactory)
        return;
    while (!ms_pkFactory->m_kDirectories.IsEmpty())
        std::free(ms_pkFactory->m_kDirectories.RemoveHead());
}

const char* NiD3DShaderProgramFactory::GetFirstProgramDirectory(NiTListIterator& kPos)
{
    // Seeds kPos at the head and shares GetNext's end handling, so an empty list or a missing
    // factory yields null.
    kPos = ms_pkFactory ? ms_pkFactory->m_kDirectories.GetHeadPos() : nullptr;
    return GetNextProgramDirectory(kPos);
}

const char* NiD3DShaderProgramFactory::GetNextProgramDirectory(NiTListIterator& kPos)
{
    if (!ms_pkFactory || !kPos)
    {
        kPos = nullptr;
        return nullptr;
    }
    return ms_pkFactory->m_kDirectories.GetNext(kPos);
}

bool NiD3DShaderProgramFactory::ResolveProgramFileName(const char* pcFileName, char* pcOut,
                                                       uint32_t uiOutSize)
{
    if (!pcFileName || !pcOut || uiOutSize == 0)
        return false;
    // A path that exists as given wins over the directory search and is copied, cut to fit.
    if (NiFile::Exists(pcFileName))
    {
        CopyCut(pcOut, uiOutSize, pcFileName, std::strlen(pcFileName));
        return true;
    }
    if (!ms_pkFactory)
    {
        NiShaderFactory::ReportError(1, 0, "No valid shader program factory\n");
        return false;
    }
    // Only the name and extension count from here on.
    char acName[MAX_PATH_LENGTH];
    char acExtension[MAX_EXTENSION_LENGTH];
    // Drive and directory are dropped: "C:\src\skin.hlsl" gives the name "skin" and the extension
    // ".hlsl".
    SplitPath(pcFileName, nullptr, 0, nullptr, 0, acName, sizeof(acName), acExtension,
              sizeof(acExtension));

    NiTPointerList<char*>& kList = ms_pkFactory->m_kDirectories;
    bool bFound = false;
    // The loop ends after the first candidate that exists, and pcOut keeps that candidate. On
    // failure pcOut holds the last candidate tried, and a not-found message has been reported for
    // each directory.
    for (NiTListIterator kPos = kList.GetHeadPos(); kPos && !bFound; kPos = kList.GetNextPos(kPos))
    {
        const char* pcDirectory = kList.Get(kPos);
        const size_t uiLength = std::strlen(pcDirectory);
        if (uiLength == 0)
        {
            NiShaderFactory::ReportError(1, 0, "Invalid or no shader program directory\n");
            continue;
        }
        // A separator is added only when the directory lacks a trailing one: "shaders" gives
        // "shaders\skin.hlsl" and "shaders/" gives "shaders/skin.hlsl". snprintf cuts the result
        // to uiOutSize.
        const char* pcFormat = IsPathSeparator(pcDirectory[uiLength - 1]) ? "%s%s%s" : "%s\\%s%s";
        std::snprintf(pcOut, uiOutSize, pcFormat, pcDirectory, acName, acExtension);
        if (NiFile::Exists(pcOut))
            bFound = true;
        else
            NiShaderFactory::ReportError(1, 1, "Shader program file not found %s in directory %s\n",
                                         pcFileName, pcDirectory);
    }
    return bFound;
}

// ---------------------------------------------------------------------------
// Programs by name

NiD3DVertexShader* NiD3DShaderProgramFactory::FindVertexShader(const char* pcName)
{
    if (!ms_pkFactory || !pcName)
        return nullptr;
    // Keys are std::string, so the lookup is exact and case-sensitive, unlike the directory list.
    auto it = ms_pkFactory->m_kVertexShaders.find(pcName);
    return it == ms_pkFactory->m_kVertexShaders.end() ? nullptr : it->second;
}

NiD3DPixelShader* NiD3DShaderProgramFactory::FindPixelShader(const char* pcName)
{
    if (!ms_pkFactory || !pcName)
        return nullptr;
    auto it = ms_pkFactory->m_kPixelShaders.find(pcName);
    return it == ms_pkFactory->m_kPixelShaders.end() ? nullptr : it->second;
}

void NiD3DShaderProgramFactory::AddVertexShader(NiD3DVertexShader* pkShader)
{
    // operator[] overwrites any program already filed under the name. Nameless programs are not
    // filed.
    if (ms_pkFactory && pkShader && pkShader->GetName())
        ms_pkFactory->m_kVertexShaders[pkShader->GetName()] = pkShader;
}

void NiD3DShaderProgramFactory::AddPixelShader(NiD3DPixelShader* pkShader)
{
    if (ms_pkFactory && pkShader && pkShader->GetName())
        ms_pkFactory->m_kPixelShaders[pkShader->GetName()] = pkShader;
}

void NiD3DShaderProgramFactory::RemoveVertexShader(NiD3DVertexShader* pkShader)
{
    if (!ms_pkFactory || !pkShader || !pkShader->GetName())
        return;
    // A program that replaced it under the same name stays filed.
    auto it = ms_pkFactory->m_kVertexShaders.find(pkShader->GetName());
    if (it != ms_pkFactory->m_kVertexShaders.end() && it->second == pkShader)
        ms_pkFactory->m_kVertexShaders.erase(it);
}

void NiD3DShaderProgramFactory::RemovePixelShader(NiD3DPixelShader* pkShader)
{
    if (!ms_pkFactory || !pkShader || !pkShader->GetName())
        return;
    auto it = ms_pkFactory->m_kPixelShaders.find(pkShader->GetName());
    if (it != ms_pkFactory->m_kPixelShaders.end() && it->second == pkShader)
        ms_pkFactory->m_kPixelShaders.erase(it);
}

NiD3DVertexShader* NiD3DShaderProgramFactory::CreateVertexShaderFromBuffer(
    const void* pvSource, uint32_t uiSourceSize, const char* pcFileName, const char* pcProgramName,
    const char* pcEntryPoint, const char* pcShaderTarget, void* pvCreationData,
    uint32_t uiCreationParameter, bool bCreationFlag, bool bRecoverable)
{
    if (!ms_pkFactory || !pvSource || uiSourceSize == 0)
        return nullptr;
    // A program filed under the name is returned even when its file, entry point or target differ.
    // A null name finds nothing and falls through to creation.
    if (NiD3DVertexShader* pkFiled = FindVertexShader(pcProgramName))
        return pkFiled;
    NiD3DProgramCreator* pkCreator = GetProgramCreator(pcFileName);
    if (!pkCreator)
        return nullptr;
    // The creator may return null. AddVertexShader ignores a null or nameless program, so the
    // result goes back to the caller unfiled.
    NiD3DVertexShader* pkShader = pkCreator->CreateVertexShaderFromBuffer(
        pvSource, uiSourceSize, pcProgramName, pcEntryPoint, pcShaderTarget, pvCreationData,
        uiCreationParameter, bCreationFlag, bRecoverable);
    AddVertexShader(pkShader);
    return pkShader;
}

NiD3DPixelShader* NiD3DShaderProgramFactory::CreatePixelShaderFromBuffer(
    const void* pvSource, uint32_t uiSourceSize, const char* pcFileName, const char* pcProgramName,
    const char* pcEntryPoint, const char* pcShaderTarget, bool bRecoverable)
{
    if (!ms_pkFactory || !pvSource || uiSourceSize == 0)
        return nullptr;
    if (NiD3DPixelShader* pkFiled = FindPixelShader(pcProgramName))
        return pkFiled;
    NiD3DProgramCreator* pkCreator = GetProgramCreator(pcFileName);
    if (!pkCreator)
        return nullptr;
    NiD3DPixelShader* pkShader = pkCreator->CreatePixelShaderFromBuffer(
        pvSource, uiSourceSize, pcProgramName, pcEntryPoint, pcShaderTarget, bRecoverable);
    AddPixelShader(pkShader);
    return pkShader;
}

bool NiD3DShaderProgramFactory::RecreateVertexShader(NiD3DVertexShader* pkShader)
{
    if (!ms_pkFactory || !pkShader)
        return false;
    // A program that still has its device object counts as recreated. Otherwise the program's own
    // creator rebuilds it, with no extension lookup.
    if (pkShader->GetShaderHandle())
        return true;
    NiD3DProgramCreator* pkCreator = pkShader->GetCreator();
    return pkCreator && pkCreator->RecreateVertexShader(pkShader);
}

bool NiD3DShaderProgramFactory::RecreatePixelShader(NiD3DPixelShader* pkShader)
{
    if (!ms_pkFactory || !pkShader)
        return false;
    if (pkShader->GetShaderHandle())
        return true;
    NiD3DProgramCreator* pkCreator = pkShader->GetCreator();
    return pkCreator && pkCreator->RecreatePixelShader(pkShader);
}

// ---------------------------------------------------------------------------
// Creator registry

void NiD3DShaderProgramFactory::CreateCreatorRegistry()
{
    if (!ms_pkCreators)
        ms_pkCreators = new std::unordered_map<std::string, NiD3DProgramCreator*>(37);
}

void NiD3DShaderProgramFactory::DestroyCreatorRegistry()
{
    // Deleting the map does not delete the creators it points to.
    delete ms_pkCreators;
    ms_pkCreators = nullptr;
}

namespace
{
std::string ProgramCreatorKey(const char* pcText)
{
    // Keys are cut to MAX_EXTENSION_LENGTH characters and lower-cased, so "HLSL" and "hlsl" share
    // one entry. pcText must not be null here.
    std::string kKey(pcText, strnlen(pcText, NiD3DShaderProgramFactory::MAX_EXTENSION_LENGTH));
    for (char& c : kKey)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return kKey;
}
} // namespace

bool NiD3DShaderProgramFactory::RegisterProgramCreator(const char* pcExtension,
                                                       NiD3DProgramCreator* pkCreator)
{
    // An extension with a dot, such as ".hlsl", is refused, because GetProgramCreator strips the
    // dot before looking up.
    if (!pcExtension || std::strchr(pcExtension, '.'))
        return false;
    CreateCreatorRegistry();
    (*ms_pkCreators)[ProgramCreatorKey(pcExtension)] = pkCreator;
    return true;
}

void NiD3DShaderProgramFactory::UnregisterProgramCreator(NiD3DProgramCreator* pkCreator)
{
    if (!ms_pkCreators)
        return;
    // Erases every extension mapped to this creator, since one creator may be registered under
    // several extensions.
    for (auto it = ms_pkCreators->begin(); it != ms_pkCreators->end();)
        it = it->second == pkCreator ? ms_pkCreators->erase(it) : std::next(it);
}

NiD3DProgramCreator* NiD3DShaderProgramFactory::GetProgramCreator(const char* pcFileName)
{
    if (!ms_pkCreators || !pcFileName || !*pcFileName)
        return nullptr;
    char acExtension[MAX_EXTENSION_LENGTH];
    GetExtension(pcFileName, acExtension, sizeof(acExtension));
    // GetExtension yields the dot and the extension, or "" when there is none. "skin.vso" gives
    // the key "vso", while a bare "hlsl" is used whole as "hlsl".
    const char* pcKey = acExtension[0] == '.' ? acExtension + 1 : pcFileName;
    auto it = ms_pkCreators->find(ProgramCreatorKey(pcKey));
    return it == ms_pkCreators->end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Paths

void NiD3DShaderProgramFactory::SplitPath(const char* pcPath, char* pcDrive, uint32_t uiDriveSize,
                                          char* pcDir, uint32_t uiDirSize, char* pcFileName,
                                          uint32_t uiFileNameSize, char* pcExtension,
                                          uint32_t uiExtensionSize)
{
    // A null path is split as an empty one, so every output gets "".
    if (!pcPath)
        pcPath = "";
    const char* pcRest = pcPath;
    // Any first character followed by ':' is taken as the drive. "C:dir\a.b" gives the drive "C:",
    // the directory "dir\", the name "a" and the extension ".b".
    if (pcPath[0] && pcPath[1] == ':')
    {
        CopyCut(pcDrive, uiDriveSize, pcPath, 2);
        pcRest = pcPath + 2;
    }
    else
    {
        CopyCut(pcDrive, uiDriveSize, "", 0);
    }
    const char* pcLastSeparator = nullptr;
    for (const char* p = pcRest; *p; p++)
        if (IsPathSeparator(*p))
            pcLastSeparator = p;
    // With no separator the directory has length 0, and the name starts right after the drive.
    const char* pcName = pcLastSeparator ? pcLastSeparator + 1 : pcRest;
    CopyCut(pcDir, uiDirSize, pcRest, size_t(pcName - pcRest));
    // The dot is searched for only in the name part, so a dot in a directory never starts an
    // extension. The last dot splits: "a.b.c" gives "a.b" and ".c".
    const char* pcDot = std::strrchr(pcName, '.');
    const char* pcNameEnd = pcDot ? pcDot : pcName + std::strlen(pcName);
    CopyCut(pcFileName, uiFileNameSize, pcName, size_t(pcNameEnd - pcName));
    CopyCut(pcExtension, uiExtensionSize, pcNameEnd, std::strlen(pcNameEnd));
}

void NiD3DShaderProgramFactory::GetExtension(const char* pcPath, char* pcOut, uint32_t uiOutSize)
{
    SplitPath(pcPath, nullptr, 0, nullptr, 0, nullptr, 0, pcOut, uiOutSize);
}

bool NiD3DShaderProgramFactory::GetFileName(const char* pcPath, char* pcOut, uint32_t uiOutSize)
{
    char acName[MAX_PATH_LENGTH];
    SplitPath(pcPath, nullptr, 0, nullptr, 0, acName, sizeof(acName), nullptr, 0);
    // acName is always terminated by CopyCut. The name must fit with its terminator, so a
    // 5-character name needs uiOutSize of 6 or more.
    if (!pcOut || std::strlen(acName) >= uiOutSize)
        return false;
    std::memcpy(pcOut, acName, std::strlen(acName) + 1);
    return true;
}

uint32_t NiD3DShaderProgramFactory::ReplaceString(char*& pcBuffer, uint32_t uiBufferSize,
                                                  const char* pcSource)
{
    if (!pcSource || !*pcSource)
    {
        std::free(pcBuffer);
        pcBuffer = nullptr;
        return 0;
    }
    const uint32_t uiLength = uint32_t(std::strlen(pcSource));
    // Reallocates only when there is no buffer or it cannot hold the text and its terminator; a
    // size of 8 holds up to 7 characters. If malloc fails, the old buffer is already freed,
    // pcBuffer is null and 0 is returned.
    if (!pcBuffer || uiBufferSize <= uiLength)
    {
        std::free(pcBuffer);
        uiBufferSize = uiLength + 1;
        pcBuffer = static_cast<char*>(std::malloc(uiBufferSize));
        if (!pcBuffer)
            return 0;
    }
    std::memcpy(pcBuffer, pcSource, uiLength + 1);
    return uiBufferSize;
}
