// Writes the sample data set: sampledata <output folder>.
#include "tools/sampledata/SampleData.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"

namespace sampledata
{

bool Output::Write(const std::string& kPath, const Bytes& kBytes)
{
    // The path is joined under the output root. An error from create_directories is ignored,
    // because the open then fails and is reported below.
    const std::filesystem::path kFull = std::filesystem::path(m_kRoot) / kPath;
    std::error_code kError;
    std::filesystem::create_directories(kFull.parent_path(), kError);
    // An existing file is truncated, so each run replaces earlier output.
    std::ofstream kFile(kFull, std::ios::binary | std::ios::trunc);
    kFile.write(reinterpret_cast<const char*>(kBytes.data()),
                static_cast<std::streamsize>(kBytes.size()));
    if (!kFile)
    {
        std::fprintf(stderr, "sampledata: cannot write %s\n", kFull.c_str());
        // Recording the failure makes main exit with 1 while the other writers still run.
        m_bFailed = true;
        return false;
    }
    return true;
}

bool Output::Copy(const std::string& kPath, const std::string& kSource)
{
    // The whole source is read into memory and written through Write. A source that cannot be
    // opened counts as a failure.
    std::ifstream kIn(kSource, std::ios::binary);
    if (!kIn)
    {
        std::fprintf(stderr, "sampledata: cannot read %s\n", kSource.c_str());
        m_bFailed = true;
        return false;
    }
    Bytes kBytes((std::istreambuf_iterator<char>(kIn)), std::istreambuf_iterator<char>());
    return Write(kPath, kBytes);
}

void Output::Fail(const char* pcWhy)
{
    std::fprintf(stderr, "sampledata: %s\n", pcWhy);
    m_bFailed = true;
}

const std::vector<std::string>& Output::LanguageFolders()
{
    // Each folder ends in "/"; WriteAppData strips that slash to build its archive entry prefixes.
    static const std::vector<std::string> kFolders = {"JP/", "EN/", "US/"};
    return kFolders;
}

bool Output::WriteData(const std::string& kDataName, const Bytes& kBytes)
{
    // A name without the "$/" prefix goes under Common/. A "$/" name is written once into each
    // language folder with the prefix dropped, so "$/GameText/x.l" becomes JP/GameText/x.l,
    // EN/GameText/x.l and US/GameText/x.l.
    if (kDataName.rfind("$/", 0) != 0)
        return Write("Common/" + kDataName, kBytes);
    bool bOk = true;
    for (const std::string& kFolder : LanguageFolders())
        bOk = Write(kFolder + kDataName.substr(2), kBytes) && bOk;
    return bOk;
}

Bytes SaveScene(NiStream& kStream)
{
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    // A failed save returns empty bytes, which callers such as WritePhysicsData check.
    if (!kStream.Save(pcBuffer, uiSize))
        return {};
    Bytes k(pcBuffer, pcBuffer + uiSize);
    // The buffer was allocated by the stream and is released with NiFree after being copied.
    NiFree(pcBuffer);
    return k;
}

} // namespace sampledata

int main(int argc, char** argv)
{
    // A wrong argument count exits with 2; otherwise the exit is 1 if any write failed, else 0.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: sampledata <output folder>\n");
        return 2;
    }
    sampledata::Output kOut(argv[1]);
    sampledata::WriteAppData(kOut);
    sampledata::WriteUIData(kOut);
    sampledata::WriteTreeData(kOut);
    sampledata::WritePhysicsData(kOut);
    sampledata::WriteScriptData(kOut);
    sampledata::WriteCharacterData(kOut);
    sampledata::WriteMapData(kOut);
    return kOut.Failed() ? 1 : 0;
}
