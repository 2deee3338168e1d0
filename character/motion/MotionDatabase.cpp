/*
 * Reads the motion database and its three companion files into tables keyed by motion number,
 * halving every frame value on the way in. Load clears all tables and parses the motion database
 * first, because attack windows are kept only when they attach to a motion record already read.
 * Each parser reads a 16-bit count and then records, stopping at a short record and logging how
 * far it got; records read before the cut stay. The lookups and SetMotionFileName then work on the
 * tables as loaded.
 */
#include "character/motion/MotionDatabase.h"

#include <cstring>
#include <vector>

#include "character/data/CharacterDataFile.h"

// Halves a frame count read as a signed 16-bit value, rounding odd values up: 7 gives 4, -3 gives
// -1. 0xFFFF passes unchanged; halved it would turn from -1 into 0.
uint16_t HalveFrame(uint16_t usFrame)
{
    if (usFrame == 0xFFFF)
        return usFrame;
    int32_t v = static_cast<int16_t>(usFrame);
    if (v & 1)
        ++v;
    return static_cast<uint16_t>(static_cast<int16_t>(v / 2));
}

// The 32-bit word is read as the bits of a float; memcpy copies them without breaking aliasing
// rules.
float MotionRecord::GetReferenceHeight() const
{
    float f;
    std::memcpy(&f, &uiWord12, sizeof f);
    return f;
}

// False only without a loader; a missing or bad file leaves its table empty or partial and still
// gives true.
bool CMotionDatabase::Load()
{
    Clear();
    std::vector<uint8_t> kBytes;
    using chardata::LoadResult;
    const LoadResult eFirst = chardata::LoadWholeFile(kMotionDatabaseName, kBytes);
    if (eFirst == LoadResult::NoLoader)
        return false;
    if (eFirst == LoadResult::Loaded)
        ParseMotionDatabase(kBytes.data(), kBytes.size());
    // Attack windows attach to motion records already read, so this file must come after the
    // motion database.
    if (chardata::LoadWholeFile(kAttackDatabaseName, kBytes) == LoadResult::Loaded)
        ParseAttackDatabase(kBytes.data(), kBytes.size());
    if (chardata::LoadWholeFile(kAttackPartTableName, kBytes) == LoadResult::Loaded)
        ParseAttackPartTable(kBytes.data(), kBytes.size());
    if (chardata::LoadWholeFile(kMotionFileListName, kBytes) == LoadResult::Loaded)
        ParseMotionFileList(kBytes.data(), kBytes.size());
    return true;
}

void CMotionDatabase::Clear()
{
    m_kMotions.clear();
    m_kAttackParts.clear();
    m_kMotionFiles.clear();
}

// Each record has a fixed part, then counts in bytes 2 to 5 of aucBytes26 for effect keys (6 bytes
// each), sound keys (4), event keys (4) and links (10). Example: counts 2, 1, 0, 1 need 12 + 4 + 0
// + 10 = 26 more bytes.
bool CMotionDatabase::ParseMotionDatabase(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    const int16_t sCount = kReader.I16();
    for (int32_t i = 0; i < sCount && kReader.Ok(); ++i)
    {
        MotionRecord k;
        k.usMotionNumber = kReader.U16();
        k.usStartFrame = HalveFrame(kReader.U16());
        k.usEndFrame = HalveFrame(kReader.U16());
        k.usBlendFrames = HalveFrame(kReader.U16());
        k.usLoopStartFrame = HalveFrame(kReader.U16());
        k.usLoopEndFrame = HalveFrame(kReader.U16());
        k.uiWord12 = kReader.U32();
        k.uiFlags = kReader.U32();
        k.uiCancelMask = kReader.U32();
        k.usCancelFrame = HalveFrame(kReader.U16());
        kReader.Bytes(k.aucBytes26, sizeof(k.aucBytes26));
        const uint8_t ucA = k.aucBytes26[2], ucB = k.aucBytes26[3];
        const uint8_t ucC = k.aucBytes26[4], ucD = k.aucBytes26[5];
        // All keys of the record are checked in one step before any is read, so a short record
        // ends the loop before anything of it is stored.
        if (!kReader.Need(ucA * 6u + ucB * 4u + ucC * 4u + ucD * 10u))
            break;
        for (uint32_t a = 0; a < ucA; ++a)
        {
            MotionEffectKey kKey;
            kKey.usKind = kReader.U16();
            kKey.usNode = kReader.U16();
            kKey.usFrame = HalveFrame(kReader.U16());
            k.kEffectKeys.push_back(kKey);
        }
        for (uint32_t b = 0; b < ucB; ++b)
            k.kSoundKeys.push_back({kReader.U16(), HalveFrame(kReader.U16())});
        for (uint32_t c = 0; c < ucC; ++c)
            k.kEventKeys.push_back({kReader.U16(), HalveFrame(kReader.U16())});
        for (uint32_t d = 0; d < ucD; ++d)
        {
            MotionLink kLink;
            kLink.usFromMotion = kReader.U16();
            kLink.usWindowStart = HalveFrame(kReader.U16());
            kLink.usStartFrame = HalveFrame(kReader.U16());
            kLink.usFurtherFrame = HalveFrame(kReader.U16());
            kLink.usWindowLength = HalveFrame(kReader.U16());
            k.kLinks.push_back(kLink);
        }
        if (!kReader.Ok())
            break;
        // Stored only after the whole record has been read.
        m_kMotions.emplace(k.usMotionNumber, std::move(k));
    }
    if (!kReader.Ok())
    {
        chardata::DataLog(kMotionDatabaseName, "cut after %zu of %d records", m_kMotions.size(),
                          sCount);
        return false;
    }
    return true;
}

// Each window is 24 bytes. A window whose motion number is negative or not in the motion table is
// read and dropped; a kept window is appended to its motion and sets bit 0x1 of that motion's
// flags.
bool CMotionDatabase::ParseAttackDatabase(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    const int16_t sCount = kReader.I16();
    for (int32_t i = 0; i < sCount && kReader.Ok(); ++i)
    {
        MotionAttackWindow k;
        k.sMotionNumber = kReader.I16();
        k.usKind = kReader.U16();
        k.usAttackPart = kReader.U16();
        k.uiAttackFlags = kReader.U32();
        k.usStartFrame = HalveFrame(kReader.U16());
        k.usEndFrame = HalveFrame(kReader.U16());
        k.ausKeptFrames[0] = HalveFrame(kReader.U16());
        k.ausKeptFrames[1] = HalveFrame(kReader.U16());
        k.usHomingStartFrame = HalveFrame(kReader.U16());
        k.usHomingEndFrame = HalveFrame(kReader.U16());
        k.usKeptFrame = HalveFrame(kReader.U16());
        if (!kReader.Ok())
        {
            chardata::DataLog(kAttackDatabaseName, "cut after %d of %d records", i, sCount);
            return false;
        }
        const auto kFound = m_kMotions.find(static_cast<uint16_t>(k.sMotionNumber));
        if (k.sMotionNumber < 0 || kFound == m_kMotions.end())
            continue;
        kFound->second.uiFlags |= 0x1;
        kFound->second.kAttackWindows.push_back(k);
    }
    return kReader.Ok();
}

bool CMotionDatabase::ParseAttackPartTable(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    const int16_t sCount = kReader.I16();
    std::vector<char> kText;
    for (int32_t i = 0; i < sCount && kReader.Ok(); ++i)
    {
        const int16_t sId = kReader.I16();
        if (!chardata::ReadShortText(kReader, kText, false))
        {
            chardata::DataLog(kAttackPartTableName, "cut after %d of %d entries", i, sCount);
            return false;
        }
        m_kAttackParts.emplace(sId, kText.data());
    }
    return kReader.Ok();
}

bool CMotionDatabase::ParseMotionFileList(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    const int16_t sCount = kReader.I16();
    std::vector<char> kText;
    for (int32_t i = 0; i < sCount && kReader.Ok(); ++i)
    {
        const uint16_t usNumber = kReader.U16();
        if (!chardata::ReadShortText(kReader, kText, false))
        {
            chardata::DataLog(kMotionFileListName, "cut after %d of %d entries", i, sCount);
            return false;
        }
        m_kMotionFiles.emplace(usNumber, kText.data());
    }
    return kReader.Ok();
}

const MotionRecord* CMotionDatabase::GetMotionRecord(int32_t iMotionNumber) const
{
    // Out-of-range numbers are refused before the cast, so they cannot wrap onto another motion.
    if (iMotionNumber < 0 || iMotionNumber > 0xFFFF)
        return nullptr;
    const auto kFound = m_kMotions.find(static_cast<uint16_t>(iMotionNumber));
    return kFound == m_kMotions.end() ? nullptr : &kFound->second;
}

// Scans every entry instead of a keyed lookup; the id is compared against the stored 16-bit id, so
// ids outside that range never match.
const char* CMotionDatabase::GetAttackPartName(int32_t iPartId) const
{
    for (const auto& [sId, kName] : m_kAttackParts)
        if (sId == iPartId)
            return kName.c_str();
    return nullptr;
}

const char* CMotionDatabase::GetMotionFileName(int32_t iMotionNumber) const
{
    const auto kFound = m_kMotionFiles.find(iMotionNumber);
    return kFound == m_kMotionFiles.end() ? nullptr : kFound->second.c_str();
}

// A null or empty name removes the entry; any other name adds it or replaces the old one.
void CMotionDatabase::SetMotionFileName(int32_t iMotionNumber, const char* pcName)
{
    if (pcName && *pcName)
        m_kMotionFiles[iMotionNumber] = pcName;
    else
        m_kMotionFiles.erase(iMotionNumber);
}

// Each call of the registered factory makes a new database whose tables stay empty until Load
// runs.
void RegisterMotionDatabaseFactory()
{
    CMotionDatabase::SetFactory([]() -> CMotionDatabase* { return new CMotionDatabase; });
}
