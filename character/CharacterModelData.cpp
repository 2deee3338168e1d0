/*
 * Reads the two model tables from their files into maps keyed by id, and keeps the listed records
 * in the lists the setup screens walk. It then answers lookups and unlock questions. Load clears
 * everything, then reads the model list and then the model-set table. The model list holds four
 * record counts, a suffix text and a prefix text, then bodies, heads, shadows and file names in
 * that order. Each parser sets its loaded flag only after its last record. The list vectors hold
 * pointers into the maps, which stay valid because map nodes do not move when later records are
 * inserted.
 */
#include "character/CharacterModelData.h"

#include <limits>

#include "app/gamedata/GameStateRecord.h"
#include "character/data/CharacterDataFile.h"

namespace
{
// The unlock-flag value meaning a record has none; such a record is never reported unlocked and is
// not listed by its flag.
constexpr uint16_t kModelNoUnlock = 0xFFFF;
// A body that is never listed for the setup screens by its unlock flag.
constexpr int16_t kModelUnlistedBody = 56;

// Looks up an int32 id in a map whose key may be narrower. The range test stops the cast from
// wrapping onto another record: 70000 cast to int16 would become 4464, and -1 cast for a uint16
// map would become 65535. Both return null instead.
template <class Map>
const typename Map::mapped_type* FindModelRecord(const Map& kMap, int32_t iId)
{
    using Key = typename Map::key_type;
    if (iId < std::numeric_limits<Key>::min() || iId > std::numeric_limits<Key>::max())
        return nullptr;
    const auto kFound = kMap.find(static_cast<Key>(iId));
    return kFound == kMap.end() ? nullptr : &kFound->second;
}

// Builds the string from the buffer up to its first zero byte, so the buffer must hold one, and
// any text after an embedded zero is dropped.
std::string ModelText(const std::vector<char>& kText)
{
    return std::string(kText.data());
}
} // namespace

bool CCharacterModelDataManager::Load()
{
    // Clearing first keeps a reload from mixing old and new records; the one byte buffer is reused
    // for the second file.
    Clear();
    std::vector<uint8_t> kBytes;
    if (chardata::LoadWholeFile(kModelListName, kBytes) == chardata::LoadResult::Loaded)
        ParseModelList(kBytes.data(), kBytes.size());
    if (chardata::LoadWholeFile(kModelSetName, kBytes) == chardata::LoadResult::Loaded)
        ParseModelSet(kBytes.data(), kBytes.size());
    // A file that fails to load leaves its flag false, so the result is false while whatever was
    // parsed stays available.
    return m_bModelListLoaded && m_bModelSetLoaded;
}

bool CCharacterModelDataManager::ParseModelList(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    // The four counts are, in order, bodies, heads, shadows and file names, as the loops below use
    // them.
    for (uint16_t& usCount : m_ausCounts)
        usCount = kReader.U16();
    std::vector<char> kText;
    if (!chardata::ReadShortText(kReader, kText, true))
    {
        chardata::DataLog(kModelListName, "cut in its header");
        return false;
    }
    m_kSuffix = ModelText(kText);
    if (!chardata::ReadShortText(kReader, kText, true))
    {
        chardata::DataLog(kModelListName, "cut in its header");
        return false;
    }
    m_kPrefix = ModelText(kText);

    for (uint32_t i = 0; i < m_ausCounts[0]; ++i)
    {
        ModelBodyRecord k;
        k.sBodyId = kReader.I16();
        k.usFileNameId = kReader.U16();
        k.usKept4 = kReader.U16();
        k.usLightGroup = kReader.U16();
        k.usJointExtraId = kReader.U16();
        k.ucFootwear = kReader.U8();
        k.ucStrippedLook = kReader.U8();
        k.ucFlags = kReader.U8();
        k.ucListed = kReader.U8();
        k.usVoice = kReader.U16();
        k.usUnlockFlag = kReader.U16();
        k.usKept18 = kReader.U16();
        k.fScale = kReader.F32();
        if (!kReader.Ok())
        {
            chardata::DataLog(kModelListName, "cut after %u of %u bodies", i, m_ausCounts[0]);
            return false;
        }
        // emplace keeps the earlier record when an id repeats, and the list entries then point at
        // that stored record rather than at k.
        const ModelBodyRecord& kStored = m_kBodies.emplace(k.sBodyId, k).first->second;
        // A body can enter the list twice, once for its unlock flag and once for its listed byte;
        // body 56 is kept out only by the flag test.
        if (k.usUnlockFlag != kModelNoUnlock && k.sBodyId != kModelUnlistedBody)
            m_kBodyList.push_back(&kStored);
        if (k.ucListed)
            m_kBodyList.push_back(&kStored);
    }
    for (uint32_t i = 0; i < m_ausCounts[1]; ++i)
    {
        ModelHeadRecord k;
        k.sHeadId = kReader.I16();
        k.usFileNameId = kReader.U16();
        k.usKept4 = kReader.U16();
        k.usSetupId = kReader.U16();
        k.usJointExtraId = kReader.U16();
        k.ucHairSwitches = kReader.U8();
        k.ucListed = kReader.U8();
        k.usVoice = kReader.U16();
        k.usUnlockFlag = kReader.U16();
        if (!kReader.Ok())
        {
            chardata::DataLog(kModelListName, "cut after %u of %u heads", i, m_ausCounts[1]);
            return false;
        }
        const ModelHeadRecord& kStored = m_kHeads.emplace(k.sHeadId, k).first->second;
        if (k.usUnlockFlag != kModelNoUnlock)
            m_kHeadList.push_back(&kStored);
        if (k.ucListed)
            m_kHeadList.push_back(&kStored);
    }
    for (uint32_t i = 0; i < m_ausCounts[2]; ++i)
    {
        ModelShadowRecord k;
        k.sShadowId = kReader.I16();
        k.usFileNameId = kReader.U16();
        if (!kReader.Ok())
        {
            chardata::DataLog(kModelListName, "cut after %u of %u shadows", i, m_ausCounts[2]);
            return false;
        }
        m_kShadows.emplace(k.sShadowId, k);
    }
    // Each file-name entry is an id followed by its text; BuildModelFileName joins the text with
    // the prefix and suffix read above.
    for (uint32_t i = 0; i < m_ausCounts[3]; ++i)
    {
        const int16_t sId = kReader.I16();
        if (!chardata::ReadShortText(kReader, kText, true))
        {
            chardata::DataLog(kModelListName, "cut after %u of %u file names", i, m_ausCounts[3]);
            return false;
        }
        m_kFileNames.emplace(sId, ModelText(kText));
    }
    m_bModelListLoaded = true;
    return true;
}

bool CCharacterModelDataManager::ParseModelSet(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    // A negative count runs no loop, and the table is still marked loaded.
    const int16_t sCount = kReader.I16();
    if (!kReader.Ok())
    {
        chardata::DataLog(kModelSetName, "no record count");
        return false;
    }
    for (int32_t i = 0; i < sCount; ++i)
    {
        ModelSetRecord k;
        k.usModelSetId = kReader.U16();
        k.usHeadId = kReader.U16();
        k.usBodyId = kReader.U16();
        k.usShadowId = kReader.U16();
        k.usActionRow = kReader.U16();
        k.usAccessorySetId = kReader.U16();
        k.usListed = kReader.U16();
        k.usKept14 = kReader.U16();
        if (!kReader.Ok())
        {
            chardata::DataLog(kModelSetName, "cut after %d of %d records", i, sCount);
            return false;
        }
        const ModelSetRecord& kStored = m_kModelSets.emplace(k.usModelSetId, k).first->second;
        // Unlisted sets stay reachable by id through FindModelSetRecord.
        if (k.usListed)
            m_kModelSetList.push_back(&kStored);
    }
    m_bModelSetLoaded = true;
    return true;
}

// Returns the manager to its unloaded state, so both loaded queries report false until a parse
// completes again.
void CCharacterModelDataManager::Clear()
{
    for (uint16_t& usCount : m_ausCounts)
        usCount = 0;
    m_kSuffix.clear();
    m_kPrefix.clear();
    m_kBodyList.clear();
    m_kHeadList.clear();
    m_kModelSetList.clear();
    m_kBodies.clear();
    m_kHeads.clear();
    m_kShadows.clear();
    m_kFileNames.clear();
    m_kModelSets.clear();
    m_bModelListLoaded = m_bModelSetLoaded = false;
}

const ModelBodyRecord* CCharacterModelDataManager::FindBodyRecord(int32_t iId) const
{
    return FindModelRecord(m_kBodies, iId);
}

const ModelHeadRecord* CCharacterModelDataManager::FindHeadRecord(int32_t iId) const
{
    return FindModelRecord(m_kHeads, iId);
}

const ModelShadowRecord* CCharacterModelDataManager::FindShadowRecord(int32_t iId) const
{
    return FindModelRecord(m_kShadows, iId);
}

const ModelSetRecord* CCharacterModelDataManager::FindModelSetRecord(int32_t iId) const
{
    return FindModelRecord(m_kModelSets, iId);
}

std::string CCharacterModelDataManager::BuildModelFileName(int32_t iNameId) const
{
    const std::string* pkName = FindModelRecord(m_kFileNames, iNameId);
    // An unknown id gives the empty string rather than a bare prefix and suffix.
    return pkName ? m_kPrefix + *pkName + m_kSuffix : std::string();
}

bool CCharacterModelDataManager::IsBodyUnlocked(int32_t iBodyId) const
{
    const GameStateRecord* pkState = GetGameStateRecord();
    const ModelBodyRecord* pkBody = FindBodyRecord(iBodyId);
    // False without a game-state record, for an unknown body, or for a body with no unlock flag;
    // otherwise the game-state record decides from the flag value.
    return pkState && pkBody && pkBody->usUnlockFlag != kModelNoUnlock &&
           pkState->IsModelUnlocked(pkBody->usUnlockFlag);
}

bool CCharacterModelDataManager::IsHeadUnlocked(int32_t iHeadId) const
{
    const GameStateRecord* pkState = GetGameStateRecord();
    const ModelHeadRecord* pkHead = FindHeadRecord(iHeadId);
    // The head's flag is checked with the game-state record's model-set query, not the model query
    // the body uses.
    return pkState && pkHead && pkHead->usUnlockFlag != kModelNoUnlock &&
           pkState->IsModelSetUnlocked(pkHead->usUnlockFlag);
}
