/*
 * Loads the action-script data through the file loader and hands it out. CAsPsDataManager walks a
 * fixed chain of five definition files. Each Step reads the file just delivered into its table and
 * then requests the next, so at stage N the manager is waiting for file N-1; the first failure
 * stops the chain and keeps the failing name. CAsAsDataManager requests one pack, checks every
 * script in it into a directory, then turns queued names into reference-counted cache entries that
 * point into the pack. CAsData owns both managers, publishes itself as the single instance, and
 * IsReady advances the pack state only after the chain is DONE.
 */
#include "npc/actionscript/CAsData.h"

#include <cstring>

#include "sdk/crt/byte_order.h"
#include "sdk/crt/crt_rand.h"

namespace
{
// Returns -1 when there is no loader instance, which is the failure value callers test with < 0.
int RequestThroughTheLoader(const char* pcName, CCallBackObjectBase* pkOwner, uintptr_t uiWord)
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    return pkLoader ? pkLoader->RequestLoad(pcName, pkOwner, uiWord) : -1;
}

// Indexed by file number, which is the stage minus one: stage 1 waits for index 0.
const char* const s_apcFiles[CAsPsDataManager::FILES] = {
    "Transition/LabelDefinition", "Transition/NpcDefinition",           "Transition/NpcLocation",
    "Transition/DefinitionVozez", "$/Transition/DefinitionVozezString",
};
} // namespace

// Every request in this file goes through this pointer, never straight to the loader.
AsRequestFunction AsRequestLoad = &RequestThroughTheLoader;

// ---------------------------------------------------------------------------
// Definition chain

CAsPsDataManager::CAsPsDataManager()
    : m_spLabels(new CAsLabelTable), m_spNpcDefinitions(new CAsDefinitionTable),
      m_spNpcLocations(new CAsDefinitionTable), m_spVozez(new CAsVozezTable)
{
}

CAsPsDataManager::~CAsPsDataManager()
{
    // The loader may be reading into one of the buffers: withdraw first.
    Withdraw();
}

// An out-of-range stage gives an empty name instead of reading past the table.
const char* CAsPsDataManager::FileName(int32_t iStage)
{
    return iStage >= 0 && iStage < int32_t(FILES) ? s_apcFiles[iStage] : "";
}

void CAsPsDataManager::Fail(const char* pcFile, const char* pcWhy)
{
    // Only the first failure's name is kept, so later failures are logged but do not change which
    // file is reported.
    if (m_kFailedFile.empty())
        m_kFailedFile = pcFile;
    AsLog("Action-script data: %s %s; the definition tables stop here", pcFile, pcWhy);
}

void CAsPsDataManager::BeginLoad()
{
    // Step at stage 0 reads nothing, moves to stage 1 and requests file 0.
    if (m_iStage == 0)
        Step(nullptr, 0);
}

bool CAsPsDataManager::RequestBuffer(CFileRequest& kRecord)
{
    // The stage has already moved past the file being delivered, so the file index is the stage
    // minus one; after a failure no buffer is handed out.
    const int32_t iFile = m_iStage - 1;
    if (iFile < 0 || iFile >= int32_t(FILES) || HasFailed())
        return false;
    // A zero size fails the chain here, and no buffer is given, so Parse never sees this file.
    if (kRecord.size == 0)
    {
        Fail(FileName(iFile), "is missing or empty");
        return false;
    }
    // Each file keeps its own buffer for the manager's lifetime, because the tables point into it
    // instead of copying.
    m_aspBuffers[iFile].reset(new uint8_t[kRecord.size]);
    m_auiSizes[iFile] = kRecord.size;
    m_uiTotalBytes += kRecord.size;
    kRecord.buffer = m_aspBuffers[iFile].get();
    return true;
}

void CAsPsDataManager::Parse(CFileRequest& kRecord)
{
    const int32_t iFile = m_iStage - 1;
    // A record whose buffer is not the one handed out for the current file is ignored, so a late
    // or stray delivery cannot advance the chain.
    if (iFile < 0 || iFile >= int32_t(FILES) || HasFailed() ||
        kRecord.buffer != m_aspBuffers[iFile].get())
        return;
    // Only the bytes really read count.
    const uint32_t uiSize =
        kRecord.readCount < m_auiSizes[iFile] ? kRecord.readCount : m_auiSizes[iFile];
    Step(m_aspBuffers[iFile].get(), uiSize);
}

void CAsPsDataManager::Step(const uint8_t* pucData, uint32_t uiSize)
{
    // Stage 0 counts as a successful read of nothing, which is how BeginLoad just requests the
    // first file.
    bool bRead = true;
    switch (m_iStage)
    {
    case 0: break;
    case 1: bRead = m_spLabels->Read(pucData, uiSize); break;
    case 2:
        bRead = m_spNpcDefinitions->Read(pucData, uiSize, CAsNpcDefinitions::RECORD_SIZE,
                                         "NpcDefinition");
        break;
    case 3:
        bRead = m_spNpcLocations->Read(pucData, uiSize, LOCATION_RECORD_SIZE, "NpcLocation");
        break;
    // ReadVozez returns nothing, so this stage never fails on its own data.
    case 4: m_spVozez->ReadVozez(pucData, uiSize); break;
    case 5: bRead = m_spVozez->ReadStrings(pucData, uiSize); break;
    // Stages past 5, including DONE, ignore further calls.
    default: return;
    }
    if (!bRead)
    {
        Fail(FileName(m_iStage - 1), "cannot be read");
        return;
    }
    // Example: at stage 2 NpcDefinition is read, the stage becomes 3 and index 2, NpcLocation, is
    // requested with word 2; after stage 5 the stage becomes 6 (DONE) and nothing is requested.
    const int32_t iNext = m_iStage;
    m_iStage++;
    if (iNext < int32_t(FILES) && AsRequestLoad(FileName(iNext), this, uint32_t(iNext)) < 0)
        Fail(FileName(iNext), "could not be requested");
}

// ---------------------------------------------------------------------------
// Script pack and cache

CAsAsDataManager::~CAsAsDataManager()
{
    Withdraw();
}

std::string CAsAsDataManager::Stem(const std::string& kName)
{
    const size_t uiSlash = kName.find_last_of('/');
    return uiSlash == std::string::npos ? kName : kName.substr(uiSlash + 1);
}

void CAsAsDataManager::Pump()
{
    // While no buffer exists and nothing has failed, each call requests the pack; a refused
    // request marks the manager failed.
    if (!m_spPack)
    {
        if (!m_bFailed && AsRequestLoad(PACK_NAME, this, 0) < 0)
        {
            m_bFailed = true;
            AsLog("Action-script data: %s could not be requested", PACK_NAME);
        }
        return;
    }
    // State 1 is set when a buffer is handed out or by CAsData::IsReady; the directory is built at
    // state 1, and queued requests are served from state 2 on.
    if (m_uiPackState == 1)
        BuildDirectory();
    if (m_uiPackState >= 2)
        ServeRequests();
}

bool CAsAsDataManager::RequestBuffer(CFileRequest& kRecord)
{
    if (kRecord.size == 0)
    {
        m_bFailed = true;
        AsLog("Action-script data: %s is missing or empty", PACK_NAME);
        return false;
    }
    m_spPack.reset(new uint8_t[kRecord.size]);
    m_uiPackSize = kRecord.size;
    m_uiPackState = 1;
    kRecord.buffer = m_spPack.get();
    return true;
}

void CAsAsDataManager::Parse(CFileRequest& kRecord)
{
    if (kRecord.buffer != m_spPack.get())
        return;
    // A short read shrinks the size, so the directory is checked only against bytes actually read.
    if (kRecord.readCount < m_uiPackSize)
        m_uiPackSize = kRecord.readCount;
    Pump();
}

void CAsAsDataManager::BuildDirectory()
{
    m_kDirectory.clear();
    const uint8_t* pucPack = m_spPack.get();
    const uint32_t uiSize = m_uiPackSize;
    // A 16-byte header holds the script count in its first little-endian word, and 8-byte entries
    // (name offset, data offset) follow from byte 16; for example, a count of 3 on a 35-byte pack
    // reads entries 0 and 1 and stops at entry 2, which would end at 40.
    const uint32_t uiCount = uiSize >= 16 ? crt::ReadLe32(pucPack) : 0;
    if (uiSize < 16)
        AsLog("AsPackFile: the header is cut (%u bytes)", uiSize);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // 64-bit arithmetic keeps 16 + 8 * i from wrapping for huge counts.
        const uint64_t uiEntry = 16 + 8ull * i;
        if (uiEntry + 8 > uiSize)
        {
            AsLog("AsPackFile: the directory is cut after %u of %u scripts", i, uiCount);
            break;
        }
        const uint32_t uiName = crt::ReadLe32(pucPack + uiEntry);
        const uint32_t uiData = crt::ReadLe32(pucPack + uiEntry + 4);
        if (uiName >= uiSize || !std::memchr(pucPack + uiName, 0, uiSize - uiName))
        {
            AsLog("AsPackFile: script %u has no name inside the pack; left out", i);
            continue;
        }
        const char* pcName = reinterpret_cast<const char*>(pucPack + uiName);
        std::string kWhy;
        // Each script's extent runs to the end of the pack, and CheckAsScript validates everything
        // inside it, so later readers follow its offsets without checks.
        if (uiData >= uiSize || !CheckAsScript(pucPack + uiData, uiSize - uiData, kWhy))
        {
            AsLog("AsPackFile: script %s is damaged (%s); left out", pcName,
                  uiData >= uiSize ? "it starts past the pack" : kWhy.c_str());
            continue;
        }
        // With a duplicated name, the map keeps the first script and the later ones are not added.
        m_kDirectory.emplace(pcName, CAsScript{pucPack + uiData, uiSize - uiData});
    }
    // State 2 is set even when every entry was left out, so the queue is still served.
    m_uiPackState = 2;
}

void CAsAsDataManager::ServeRequests()
{
    while (!m_kRequests.empty())
    {
        // Lookups use only the stem, so "$/Transition/X" and "X" share one cache entry.
        const std::string kStem = Stem(m_kRequests.front());
        // An already cached name is dropped without touching its reference count.
        if (m_kCache.count(kStem))
        {
            m_kRequests.pop_front();
            continue;
        }
        m_kInFlight.push_back(m_kRequests.front());
        m_kRequests.pop_front();
        auto it = m_kDirectory.find(kStem);
        if (it != m_kDirectory.end())
            m_kCache[kStem] = ScriptCacheEntry{it->second.m_pucStart, 0, 0};
        else
            AsLog("AsPackFile: no script %s in the pack", kStem.c_str());
        m_kInFlight.pop_front();
    }
}

void CAsAsDataManager::FlushRequests()
{
    // Before the directory exists this pumps instead, which may request the pack or build the
    // directory first.
    if (m_uiPackState == 2)
        ServeRequests();
    else
        Pump();
}

const uint8_t* CAsAsDataManager::Retain(const std::string& kName)
{
    const std::string kStem = Stem(kName);
    auto it = m_kCache.find(kStem);
    if (it == m_kCache.end())
    {
        // Released by every other holder while a new one was still on its
        // way: the pack still has it, so it comes back.
        auto itPack = m_kDirectory.find(kStem);
        if (itPack == m_kDirectory.end())
            return nullptr;
        it = m_kCache.emplace(kStem, ScriptCacheEntry{itPack->second.m_pucStart, 0, 0}).first;
    }
    // An entry at -1 is handed out without counting, and Release leaves it in place.
    if (it->second.m_iReferences != -1)
        it->second.m_iReferences++;
    return it->second.m_pucData;
}

void CAsAsDataManager::Release(const std::string& kName)
{
    auto it = m_kCache.find(Stem(kName));
    // Unknown names and entries at zero or -1 are left alone, so an extra release cannot drive a
    // count below zero.
    if (it == m_kCache.end() || it->second.m_iReferences <= 0)
        return;
    // The last release removes the entry, but the pack bytes stay, so a later Retain rebuilds it
    // from the directory.
    if (--it->second.m_iReferences == 0)
        m_kCache.erase(it);
}

const ScriptCacheEntry* CAsAsDataManager::FindCached(const std::string& kName) const
{
    auto it = m_kCache.find(Stem(kName));
    return it == m_kCache.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// CAsData

CAsData* CAsData::ms_pkInstance = nullptr;

CAsData::CAsData()
{
    // The latest constructed instance is published; the destructor clears it only while it still
    // points here.
    ms_pkInstance = this;
}

CAsData::~CAsData()
{
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
}

bool CAsData::IsReady()
{
    if (m_kDefinitions.GetStage() != CAsPsDataManager::DONE)
        return false;
    switch (m_kScripts.GetPackState())
    {
    // Each call moves at most one state: from state 0 with an empty queue it takes three calls to
    // answer true.
    case 0: m_kScripts.SetPackState(1); return false;
    case 1:
        if (m_kScripts.IsIdle())
            m_kScripts.SetPackState(2);
        return false;
    default: return true;
    }
}

void CAsData::RequestScript(uint32_t uiDefinitionId)
{
    // Null for an absent definition or a name without a terminator inside the file.
    const char* pcScript = GetNpcDefinitions().GetScriptName(uiDefinitionId);
    if (!pcScript)
    {
        AsLog("NpcDefinition: definition %u names no script", uiDefinitionId & 0xFFFF);
        return;
    }
    // The prefix does not affect which script is found, because lookups use only the part after
    // the last '/'.
    m_kScripts.QueueRequest(std::string("$/Transition/") + pcScript);
}

const uint8_t* CAsData::RetainScript(const char* pcName)
{
    // A null name returns null without touching the cache.
    return pcName ? m_kScripts.Retain(pcName) : nullptr;
}

void CAsData::ReleaseScript(const char* pcName)
{
    if (pcName)
        m_kScripts.Release(pcName);
}

// ---------------------------------------------------------------------------
// Label lookups

uint16_t GetAsLabelValue(uint32_t uiLabelId)
{
    CAsData* pkData = CAsData::GetInstance();
    const CAsLabelTable* pkLabels = pkData ? pkData->GetLabelTable() : nullptr;
    // Without an instance or label table, both lookups give neutral values: 0 here and the zero
    // vector below.
    return pkLabels ? pkLabels->GetValue(uiLabelId) : 0;
}

NiPoint3 GetAsLabelPosition(uint32_t uiLabelId)
{
    CAsData* pkData = CAsData::GetInstance();
    const CAsLabelTable* pkLabels = pkData ? pkData->GetLabelTable() : nullptr;
    return pkLabels ? pkLabels->GetPosition(uiLabelId) : NiPoint3(0.0f, 0.0f, 0.0f);
}

namespace
{
// One group of maps: its map labels, its entrance labels and which previous
// maps lead to which entrance.
struct EntranceRow
{
    uint16_t m_ausMaps[3];
    uint16_t m_ausEntrances[3];
    // How many entrances a random pick chooses among; rows with 2 repeat their first entrance in
    // the third slot.
    uint32_t m_uiEntranceCount;
    struct From
    {
        uint16_t m_ausMaps[4];
        // Index into m_ausEntrances of the same row.
        uint32_t m_uiEntrance;
    } m_akFrom[3];
};

// Rows are tried in order and the first whose map list matches wins; a zero ends a list, and a
// From whose first map is zero never matches.
const EntranceRow s_akEntrances[] = {
    {{1100, 1101, 1121},
     {3070, 3071, 3072},
     3,
     {{{1106, 1107, 1122, 0}, 0}, {{1112, 1113, 0, 0}, 1}, {{1103, 1104, 0, 0}, 2}}},
    {{1103, 1104, 0},
     {3100, 3101, 3102},
     3,
     {{{1118, 1119, 1123, 1124}, 0}, {{1109, 1110, 0, 0}, 1}, {{1100, 1101, 1121, 0}, 2}}},
    {{1106, 1107, 1122},
     {3130, 3131, 3132},
     3,
     {{{1100, 1101, 1121, 0}, 0}, {{1109, 1110, 0, 0}, 1}, {{1115, 1116, 0, 0}, 2}}},
    {{1109, 1110, 0},
     {3160, 3161, 3162},
     3,
     {{{1103, 1104, 0, 0}, 0}, {{1106, 1107, 1122, 0}, 2}, {{0, 0, 0, 0}, 0}}},
    {{1112, 1113, 0},
     {3190, 3191, 3192},
     3,
     {{{1115, 1116, 0, 0}, 0}, {{1118, 1119, 0, 0}, 1}, {{1100, 1101, 1121, 0}, 2}}},
    {{1115, 1116, 0},
     {3220, 3221, 3220},
     2,
     {{{1112, 1113, 0, 0}, 0}, {{1106, 1107, 1122, 0}, 1}, {{0, 0, 0, 0}, 0}}},
    {{1118, 1119, 0},
     {3250, 3251, 3250},
     2,
     {{{1112, 1113, 0, 0}, 0}, {{1103, 1104, 1123, 1124}, 1}, {{0, 0, 0, 0}, 0}}},
    {{1123, 1124, 0},
     {3280, 3281, 3280},
     2,
     {{{1118, 1119, 0, 0}, 0}, {{1103, 1104, 0, 0}, 1}, {{0, 0, 0, 0}, 0}}},
};

// True when the map's low 8 bits equal the value of one of the labels (a
// zero label id ends the list).
bool MatchesAny(uint32_t uiMap, const uint16_t* pusLabels, uint32_t uiCount)
{
    for (uint32_t i = 0; i < uiCount && pusLabels[i]; i++)
    {
        // Example: map 0x1234 matches a label whose value ends in 0x34, whatever its higher bits.
        if ((uiMap & 0xFF) == (GetAsLabelValue(pusLabels[i]) & 0xFFu))
            return true;
    }
    return false;
}
} // namespace

void GetMapEntrancePosition(uint32_t uiMap, uint32_t uiPreviousMap, int32_t iForced, NiPoint3& kOut)
{
    for (const EntranceRow& kRow : s_akEntrances)
    {
        if (!MatchesAny(uiMap, kRow.m_ausMaps, 3))
            continue;
        NiPoint3 akPositions[3];
        // All three positions are read before the choice; an absent label gives the zero vector.
        for (uint32_t i = 0; i < 3; i++)
            akPositions[i] = GetAsLabelPosition(kRow.m_ausEntrances[i]);
        int32_t iEntrance = -1;
        for (const EntranceRow::From& kFrom : kRow.m_akFrom)
        {
            // A previous map of 0 means there is none, so the entrance is picked at random.
            if (uiPreviousMap != 0 && kFrom.m_ausMaps[0] &&
                MatchesAny(uiPreviousMap, kFrom.m_ausMaps, 4))
            {
                iEntrance = int32_t(kFrom.m_uiEntrance);
                break;
            }
        }
        if (iEntrance < 0)
            iEntrance = crt::rand() % int32_t(kRow.m_uiEntranceCount);
        // A forced index overrides even a matched previous map; a forced value outside 0 to 2
        // leaves kOut unchanged.
        if (iForced != -1)
            iEntrance = iForced;
        if (iEntrance >= 0 && iEntrance < 3)
            kOut = akPositions[iEntrance];
        // Only the first matching row is used, even when it wrote nothing.
        return;
    }
}
