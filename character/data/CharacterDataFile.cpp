/*
 * Loads a data file at once into a byte vector through the file manager's callback pair, writes
 * table-prefixed log lines through the character log hook, and reads 8-bit-length texts from a
 * little-endian reader. WholeFileLoad sizes the caller's vector when the loader reports the file
 * size and marks the load finished; LoadWholeFile counts a load that never finished as missing and
 * empties the bytes.
 */
#include "character/data/CharacterDataFile.h"

#include <cstdarg>
#include <cstdio>

#include "character/object/CharacterBase.h"
#include "platform/CFileManager.h"

namespace chardata
{
namespace
{
class WholeFileLoad
{
public:
    explicit WholeFileLoad(std::vector<uint8_t>& kBytes) : m_kBytes(kBytes) {}

    bool Supply(CFileRequest& kRequest)
    {
        // An empty file is refused here, so the vector is not sized.
        if (kRequest.size == 0)
            return false;
        m_kBytes.assign(kRequest.size, 0);
        kRequest.buffer = m_kBytes.data();
        return true;
    }
    void Finish(CFileRequest& kRequest)
    {
        // Shrinks to what was actually read: a request of 100 bytes that read 80 leaves 80.
        if (kRequest.readCount < m_kBytes.size())
            m_kBytes.resize(kRequest.readCount);
        m_bLoaded = true;
    }

    std::vector<uint8_t>& m_kBytes;
    bool m_bLoaded = false;
};
} // namespace

LoadResult LoadWholeFile(const char* pcDataName, std::vector<uint8_t>& kBytes)
{
    kBytes.clear();
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader || !pkLoader->IsSetUp())
        return LoadResult::NoLoader;
    WholeFileLoad kLoad(kBytes);
    CCallBackObject<WholeFileLoad> kCallback(&kLoad, &WholeFileLoad::Supply,
                                             &WholeFileLoad::Finish);
    pkLoader->LoadNow(pcDataName, &kCallback, 0);
    // Only Finish sets the mark, so a refused or unfinished load ends here as missing.
    if (!kLoad.m_bLoaded)
    {
        kBytes.clear();
        DataLog(pcDataName, "missing; its tables stay empty");
        return LoadResult::Missing;
    }
    return LoadResult::Loaded;
}

void DataLog(const char* pcTable, const char* pcFormat, ...)
{
    // Without a log hook every line is dropped before formatting.
    if (!CharacterLogHook)
        return;
    // The text is cut to 199 characters and the whole line to 299.
    char acText[200];
    va_list kArgs;
    va_start(kArgs, pcFormat);
    std::vsnprintf(acText, sizeof(acText), pcFormat, kArgs);
    va_end(kArgs);
    char acLine[300];
    std::snprintf(acLine, sizeof(acLine), "%s: %s", pcTable, acText);
    CharacterLogHook(acLine);
}

bool ReadShortText(crt::LeReader& kReader, std::vector<char>& kOut, bool bSignedLength)
{
    const uint8_t ucRaw = kReader.U8();
    // A signed length below 0 holds no text.
    const size_t uiLength = bSignedLength && static_cast<int8_t>(ucRaw) < 0 ? 0 : ucRaw;
    if (!kReader.Need(uiLength))
        return false;
    kOut.assign(reinterpret_cast<const char*>(kReader.Here()),
                reinterpret_cast<const char*>(kReader.Here()) + uiLength);
    // The added terminator makes kOut one byte longer than the text.
    kOut.push_back('\0');
    kReader.Skip(uiLength);
    return kReader.Ok();
}

} // namespace chardata
