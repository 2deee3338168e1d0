/*
 * Loads seven map tables through the file loader and answers lookups on them: area locations with
 * their day, night and alternate maps, per-map records, model, collision and tree file names,
 * winds, HDR records, entrances and positions. Load clears every table, then sets m_iTableIndex
 * and asks the loader for each file in the order of kTableNames. SupplyBuffer allocates room for
 * the file, and ParseBuffer hands the bytes to ParseTable for the current index, records success
 * as a bit and frees the buffer. Each parser empties its members, reads into locals with a
 * little-endian reader and moves them in only if every read fit, so a damaged table stays empty.
 * Lookups answer null, -1 or an empty string for an absent key.
 */
#include "world/map/MapDataManager.h"

#include <cstring>

#include "Src/VeylithLite/vyFileSystem.h"
#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/WorldClock.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiFile.h"
#include "sdk/crt/byte_order.h"

namespace
{

// L bytes of a name; the name ends at the first zero.
std::string ReadMapName(crt::LeReader& kIn, size_t uiLength)
{
    // With fewer than uiLength bytes left the name is empty and this function skips nothing.
    if (!kIn.Need(uiLength))
        return {};
    const char* pc = reinterpret_cast<const char*>(kIn.Here());
    // strnlen never reads past uiLength, so a name with no zero keeps all its bytes; a length of 8
    // holding four letters and four zeros gives four letters, and the reader still moves past all
    // 8 bytes.
    const size_t uiEnd = strnlen(pc, uiLength);
    std::string k(pc, uiEnd);
    kIn.Skip(uiLength);
    return k;
}

// A signed length as the tables store it: below zero is malformed.
bool ReadMapLength(crt::LeReader& kIn, size_t& uiLength)
{
    // Lengths are signed 16-bit, so 0 to 32767 are accepted; -1 rejects the table instead of
    // turning into a huge size_t.
    const int16_t s = kIn.I16();
    if (s < 0)
        return false;
    uiLength = size_t(s);
    // Also false when reading the length itself ran past the end.
    return kIn.Ok();
}

// A count, a suffix and that many keyed names (the collision and tree
// lists); false when any of it does not fit.
bool ReadKeyedMapNames(crt::LeReader& kIn, std::string& kSuffix,
                       std::map<int32_t, std::string>& kNames)
{
    // A zero or negative count reads no names, but the suffix is still required.
    const int16_t sCount = kIn.I16();
    size_t uiLength = 0;
    if (!ReadMapLength(kIn, uiLength))
        return false;
    kSuffix = ReadMapName(kIn, uiLength);
    // emplace keeps the first name when a key repeats.
    for (int16_t i = 0; i < sCount && kIn.Ok(); i++)
    {
        // The signed 16-bit key is widened to int32_t, the key type of the name maps that the
        // MapRecord words are looked up in.
        const int32_t iKey = kIn.I16();
        if (!ReadMapLength(kIn, uiLength))
            return false;
        kNames.emplace(iKey, ReadMapName(kIn, uiLength));
    }
    return kIn.Ok();
}

MapPosition ReadMapPosition(crt::LeReader& kIn)
{
    MapPosition k;
    k.fX = kIn.F32();
    k.fY = kIn.F32();
    k.fZ = kIn.F32();
    k.fYaw = kIn.F32();
    return k;
}

} // namespace

// The index of each name is its case in ParseTable and its bit in m_uiLoadedTables. The model list
// (1) comes before the tree list (3), whose winds are loaded with the model list prefix.
const char* const CMapDataManager::kTableNames[kTableCount] = {
    "Map/InfoData", "Map/ModelList",   "Map/CollisionList", "Map/SpeedTreeList",
    "Map/HDRParam", "Map/ConnectData", "Map/PositionData"};

CMapDataManager::CMapDataManager()
    : m_pkCallback(std::make_unique<CCallBackObject<CMapDataManager>>(
          this, &CMapDataManager::SupplyBuffer, &CMapDataManager::ParseBuffer))
{
}

CMapDataManager::~CMapDataManager()
{
    // Unlinked from the loader before the tables it would parse into go.
    m_pkCallback.reset();
    // Clear parses an empty image into every table, which also drops the loaded winds.
    Clear();
    // The pointer is cleared only when it names this object, so deleting another manager leaves
    // the instance alone.
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
}

CMapDataManager* CMapDataManager::Create()
{
    // Later calls return the existing manager.
    if (!s_pkInstance)
        s_pkInstance = new CMapDataManager;
    return s_pkInstance;
}

void CMapDataManager::Destroy()
{
    delete s_pkInstance;
    s_pkInstance = nullptr;
}

void CMapDataManager::Clear()
{
    // A null image of size zero makes each parser just empty its members; the results are ignored.
    for (int i = 0; i < kTableCount; i++)
        ParseTable(i, nullptr, 0);
    m_uiLoadedTables = 0;
}

bool CMapDataManager::Load()
{
    // Clearing first means a table that fails to load is empty rather than left over from the
    // previous load.
    Clear();
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader)
        return false;
    for (int i = 0; i < kTableCount; i++)
    {
        // ParseBuffer parses into the table at m_iTableIndex, so it has to hold this index while
        // the loader calls back.
        m_iTableIndex = i;
        pkLoader->LoadNow(kTableNames[i], m_pkCallback.get(), 0);
    }
    // True only when the bits set by ParseBuffer equal kAllTables.
    return m_uiLoadedTables == kAllTables;
}

bool CMapDataManager::SupplyBuffer(CFileRequest& kRequest)
{
    // A zero-size file gets no buffer, and the request reports failure.
    if (kRequest.size == 0)
        return false;
    kRequest.buffer = NiAlloc(kRequest.size);
    return kRequest.buffer != nullptr;
}

void CMapDataManager::ParseBuffer(CFileRequest& kRequest)
{
    if (ParseTable(m_iTableIndex, static_cast<const uint8_t*>(kRequest.buffer), kRequest.size))
        m_uiLoadedTables |= 1u << m_iTableIndex;
    // The buffer is freed whether or not parsing succeeded; the parsers keep only copies of the
    // data.
    NiFree(kRequest.buffer);
    kRequest.buffer = nullptr;
}

bool CMapDataManager::ParseTable(int iTable, const uint8_t* p, size_t n)
{
    // An empty image clears the table; a damaged one leaves it cleared.
    switch (iTable)
    {
    case 0: return ParseInfo(p, n);
    case 1: return ParseModelList(p, n);
    case 2: return ParseCollisionList(p, n);
    case 3: return ParseTreeList(p, n);
    case 4: return ParseHdr(p, n);
    case 5: return ParseConnections(p, n);
    case 6: return ParsePositions(p, n);
    // An unknown index parses nothing and sets no bit.
    default: return false;
    }
}

bool CMapDataManager::ParseInfo(const uint8_t* p, size_t n)
{
    m_kLocations.clear();
    m_kMapRecords.clear();
    crt::LeReader kIn(p, n);
    // A two-byte header is skipped unread.
    kIn.Skip(2);
    std::map<uint16_t, MapLocationRecord> kLocations;
    // The count is read once, when the loop starts; a negative count reads no records.
    for (int16_t i = 0, c = kIn.I16(); i < c && kIn.Ok(); i++)
    {
        MapLocationRecord k;
        k.usLocationId = kIn.U16();
        k.sDayMapId = kIn.I16();
        k.sNightMapId = kIn.I16();
        k.sAlternateMapId = kIn.I16();
        k.sExtra = kIn.I16();
        // A repeated location id keeps its first record.
        kLocations.emplace(k.usLocationId, k);
    }
    std::map<uint16_t, MapRecord> kMaps;
    for (int16_t i = 0, c = kIn.I16(); i < c && kIn.Ok(); i++)
    {
        const uint16_t usId = kIn.U16();
        MapRecord k;
        for (int16_t& s : k.asWord)
            s = kIn.I16();
        for (MapClipFog& b : k.akBand)
        {
            b.fFarClip = kIn.F32();
            b.fFogDepth = kIn.F32();
            b.fMaxFog = kIn.F32();
        }
        kMaps.emplace(usId, k);
    }
    // Only when every read fit are both maps moved in; otherwise they stay empty from the clears
    // above.
    if (!kIn.Ok())
        return false;
    m_kLocations = std::move(kLocations);
    m_kMapRecords = std::move(kMaps);
    return true;
}

bool CMapDataManager::ParseModelList(const uint8_t* p, size_t n)
{
    m_kModelList.clear();
    m_kModelListPrefix.clear();
    crt::LeReader kIn(p, n);
    kIn.Skip(2);
    // The prefix length is a single byte, so the prefix holds at most 255 bytes.
    std::string kPrefix = ReadMapName(kIn, kIn.U8());
    const uint16_t usCount = kIn.U16();
    // Every entry takes at least three bytes.
    if (!kIn.Ok() || size_t(usCount) * 3 > kIn.Remaining())
        return false;
    std::vector<std::unique_ptr<MapModelListEntry>> kList(usCount);
    for (uint16_t i = 0; i < usCount && kIn.Ok(); i++)
    {
        const uint16_t usId = kIn.U16();
        std::string kName = ReadMapName(kIn, kIn.U8());
        // An entry must name its own slot.
        if (usId >= usCount)
            return false;
        auto pkEntry = std::make_unique<MapModelListEntry>();
        pkEntry->iId = usId;
        pkEntry->kName = std::move(kName);
        // A repeated id replaces the earlier entry, and slots no entry names stay null, which
        // GetModelListFileName treats as missing.
        kList[usId] = std::move(pkEntry);
    }
    if (!kIn.Ok())
        return false;
    m_kModelList = std::move(kList);
    m_kModelListPrefix = std::move(kPrefix);
    return true;
}

bool CMapDataManager::ParseCollisionList(const uint8_t* p, size_t n)
{
    m_kCollisionNames.clear();
    m_kCollisionSuffix.clear();
    crt::LeReader kIn(p, n);
    std::string kSuffix;
    std::map<int32_t, std::string> kNames;
    if (!ReadKeyedMapNames(kIn, kSuffix, kNames))
        return false;
    m_kCollisionNames = std::move(kNames);
    m_kCollisionSuffix = std::move(kSuffix);
    return true;
}

std::unique_ptr<CSpeedWind> CMapDataManager::LoadWind(const std::string& kName) const
{
    // The name comes from the table: it may only name a file under the
    // data folder.
    if (!vyIsSafeDataName((m_kModelListPrefix + kName).c_str()))
        return nullptr;
    const CFileManager* pkLoader = CFileManager::GetInstance();
    // Without a loader the root is empty and the path starts at the common folder.
    const std::string kPath = std::string(pkLoader ? pkLoader->GetRoot() : "") +
                              CFileManager::GetCommonFolder() + m_kModelListPrefix + kName;
    std::unique_ptr<NiFile> pkFile(NiFile::OpenFile(kPath.c_str(), NiFile::READ_ONLY, 0x8000));
    if (!pkFile || !pkFile->IsGood())
        return nullptr;
    // The whole file is read into memory; a short read gives no wind.
    std::vector<uint8_t> kBytes(pkFile->GetFileSize());
    if (pkFile->Read(kBytes.data(), uint32_t(kBytes.size())) != kBytes.size())
        return nullptr;
    auto pkWind = std::make_unique<CSpeedWind>();
    if (!pkWind->Load(kBytes.data(), uint32_t(kBytes.size())))
        return nullptr;
    return pkWind;
}

bool CMapDataManager::ParseTreeList(const uint8_t* p, size_t n)
{
    m_kWinds.clear();
    m_kTreeListNames.clear();
    m_kTreeListSuffix.clear();
    crt::LeReader kIn(p, n);
    std::vector<std::pair<uint16_t, std::string>> kWindNames;
    size_t uiLength = 0;
    // The wind names come first, keyed by unsigned 16-bit values, followed by the keyed tree
    // names.
    for (int16_t i = 0, c = kIn.I16(); i < c && kIn.Ok(); i++)
    {
        const uint16_t usKey = kIn.U16();
        if (!ReadMapLength(kIn, uiLength))
            return false;
        kWindNames.emplace_back(usKey, ReadMapName(kIn, uiLength));
    }
    std::string kSuffix;
    std::map<int32_t, std::string> kNames;
    // A damaged tree list returns before any wind file is opened, so the winds stay empty.
    if (!ReadKeyedMapNames(kIn, kSuffix, kNames))
        return false;
    // A wind file that cannot be read leaves its key without a wind.
    for (const auto& [usKey, kName] : kWindNames)
        if (auto pkWind = LoadWind(kName))
            m_kWinds.emplace(usKey, std::move(pkWind));
    m_kTreeListNames = std::move(kNames);
    m_kTreeListSuffix = std::move(kSuffix);
    return true;
}

bool CMapDataManager::ParseHdr(const uint8_t* p, size_t n)
{
    m_kHdrParams.clear();
    crt::LeReader kIn(p, n);
    const int16_t sCount = kIn.I16();
    if (!kIn.Ok())
        return false;
    // A zero or negative count is an empty table and still counts as loaded.
    if (sCount <= 0)
        return true;
    // All records are checked up front, so the loop reads them without further checks.
    if (!kIn.Need(size_t(sCount) * kHdrRecordSize))
        return false;
    std::vector<uint8_t> kRecords(size_t(sCount) * kHdrRecordSize, 0);
    for (int16_t i = 0; i < sCount; i++)
    {
        const uint8_t* pucRecord = kIn.Here();
        const int16_t sIndex = crt::ReadLeI16(pucRecord);
        // A record is placed by its own index, which must be in the array.
        if (sIndex < 0 || sIndex >= sCount)
            return false;
        // Each record is copied to the slot its index names. With a count of 3 and indices 2, 0,
        // 2, the second record with index 2 overwrites the first and slot 1 stays all zeros.
        std::memcpy(&kRecords[size_t(sIndex) * kHdrRecordSize], pucRecord, kHdrRecordSize);
        kIn.Skip(kHdrRecordSize);
    }
    m_kHdrParams = std::move(kRecords);
    return true;
}

bool CMapDataManager::ParseConnections(const uint8_t* p, size_t n)
{
    m_kConnections.clear();
    crt::LeReader kIn(p, n);
    // A two-byte header is skipped unread.
    kIn.Skip(2);
    std::map<uint16_t, MapConnectionRecord> kConnections;
    for (uint16_t i = 0, c = kIn.U16(); i < c && kIn.Ok(); i++)
    {
        const uint16_t usMap = kIn.U16();
        const uint16_t usEntrances = kIn.U16();
        const uint16_t usRemaps = kIn.U16();
        // Each entrance takes 20 bytes (a 32-bit id and four floats) and each remap 8 (two 32-bit
        // ids). The check comes before the resizes, so a bad count cannot allocate far beyond the
        // data.
        if (!kIn.Need(size_t(usEntrances) * 20 + size_t(usRemaps) * 8))
            return false;
        MapConnectionRecord k;
        k.kEntrances.resize(usEntrances);
        for (MapEntrance& e : k.kEntrances)
        {
            e.uiEntranceId = kIn.U32();
            e.fX = kIn.F32();
            e.fY = kIn.F32();
            e.fZ = kIn.F32();
            e.fYaw = kIn.F32();
        }
        k.kRemaps.resize(usRemaps);
        for (auto& r : k.kRemaps)
        {
            r.first = kIn.U32();
            r.second = kIn.U32();
        }
        // A repeated map id keeps its first record.
        kConnections.emplace(usMap, std::move(k));
    }
    if (!kIn.Ok())
        return false;
    m_kConnections = std::move(kConnections);
    return true;
}

bool CMapDataManager::ParsePositions(const uint8_t* p, size_t n)
{
    m_kPositions.clear();
    m_kPositionGroups.clear();
    m_kPoints.clear();
    crt::LeReader kIn(p, n);
    kIn.Skip(2);
    // The three counts are one byte each, so each list holds at most 255 items; three bytes after
    // them are skipped.
    const uint8_t ucPositions = kIn.U8();
    const uint8_t ucGroups = kIn.U8();
    const uint8_t ucPoints = kIn.U8();
    kIn.Skip(3);
    // These positions are read without a Need check; a short file is caught by the Ok check at the
    // end.
    std::vector<MapPosition> kPositions(ucPositions);
    for (MapPosition& k : kPositions)
        k = ReadMapPosition(kIn);
    std::map<uint16_t, std::vector<MapPosition>> kGroups;
    for (uint8_t g = 0; g < ucGroups && kIn.Ok(); g++)
    {
        const uint16_t usKey = kIn.U16();
        const uint16_t usCount = kIn.U16();
        // Each position takes 16 bytes: x, y, z and yaw as floats.
        if (!kIn.Need(size_t(usCount) * 16))
            return false;
        std::vector<MapPosition> kGroup(usCount);
        for (MapPosition& k : kGroup)
            k = ReadMapPosition(kIn);
        kGroups.emplace(usKey, std::move(kGroup));
    }
    std::vector<MapPoint> kPoints(ucPoints);
    for (MapPoint& k : kPoints)
    {
        k.fX = kIn.F32();
        k.fY = kIn.F32();
        k.fZ = kIn.F32();
    }
    if (!kIn.Ok())
        return false;
    m_kPositions = std::move(kPositions);
    m_kPositionGroups = std::move(kGroups);
    m_kPoints = std::move(kPoints);
    return true;
}

const MapLocationRecord* CMapDataManager::GetLocation(int32_t iLocationId) const
{
    // The id is cut to 16 bits before the lookup, so 65537 finds location 1.
    auto it = m_kLocations.find(uint16_t(iLocationId));
    return it == m_kLocations.end() ? nullptr : &it->second;
}

const MapRecord* CMapDataManager::GetMapRecord(int32_t iMapId) const
{
    auto it = m_kMapRecords.find(uint16_t(iMapId));
    return it == m_kMapRecords.end() ? nullptr : &it->second;
}

int32_t CMapDataManager::GetLocationMapId(int32_t iLocationId, uint32_t uiHour) const
{
    const MapLocationRecord* pk = GetLocation(iLocationId);
    if (!pk)
        return -1;
    GameClock kClock;
    // Only the hour is set; the rest of the clock keeps its defaults.
    kClock.ucHour = uint8_t(uiHour);
    // The night band shows the night map.
    return GetTimeBand(kClock) == 3 ? pk->sNightMapId : pk->sDayMapId;
}

int32_t CMapDataManager::GetLocationMapIdNow(int32_t iLocationId) const
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    // Without a game state record the noon hour 12 is used.
    return GetLocationMapId(iLocationId, pkRecord ? pkRecord->GetClockHour() : 12);
}

int32_t CMapDataManager::GetLocationAlternateMapId(int32_t iLocationId) const
{
    const MapLocationRecord* pk = GetLocation(iLocationId);
    return pk ? pk->sAlternateMapId : -1;
}

const MapPosition* CMapDataManager::GetPosition(uint32_t uiIndex) const
{
    return uiIndex < m_kPositions.size() ? &m_kPositions[uiIndex] : nullptr;
}

const MapPoint* CMapDataManager::GetPoint(uint32_t uiIndex) const
{
    return uiIndex < m_kPoints.size() ? &m_kPoints[uiIndex] : nullptr;
}

const std::vector<MapPosition>* CMapDataManager::GetPositionGroup(int32_t iKey) const
{
    auto it = m_kPositionGroups.find(uint16_t(iKey));
    return it == m_kPositionGroups.end() ? nullptr : &it->second;
}

const MapEntrance* CMapDataManager::FindEntrance(int32_t iMapId, uint32_t uiEntranceId) const
{
    auto it = m_kConnections.find(uint16_t(iMapId));
    if (it == m_kConnections.end())
        return nullptr;
    // Only the first matching remap applies, and the new id is not remapped again.
    for (const auto& [uiFrom, uiTo] : it->second.kRemaps)
        if (uiFrom == uiEntranceId)
        {
            uiEntranceId = uiTo;
            break;
        }
    // The first entrance with a matching id is returned.
    for (const MapEntrance& k : it->second.kEntrances)
        if (k.uiEntranceId == uiEntranceId)
            return &k;
    return nullptr;
}

std::string CMapDataManager::GetModelListFileName(int32_t, int32_t iIndex) const
{
    // A negative index, one past the end or a slot no entry filled gives an empty string.
    if (iIndex < 0 || size_t(iIndex) >= m_kModelList.size() || !m_kModelList[size_t(iIndex)])
        return {};
    return m_kModelListPrefix + m_kModelList[size_t(iIndex)]->kName;
}

std::string CMapDataManager::GetModelFileName(int32_t iMapId) const
{
    const MapRecord* pk = GetMapRecord(iMapId);
    if (!pk)
        return {};
    // The record's collision word is the key into the collision names; the result is prefix, then
    // name, then suffix.
    auto it = m_kCollisionNames.find(pk->asWord[MapRecord::WORD_COLLISION]);
    return it == m_kCollisionNames.end() ? std::string()
                                         : m_kModelListPrefix + it->second + m_kCollisionSuffix;
}

std::string CMapDataManager::GetTreeListFileName(int32_t iMapId) const
{
    const MapRecord* pk = GetMapRecord(iMapId);
    if (!pk)
        return {};
    // The record's tree list word is the key, and the result is built the same way as model file
    // names.
    auto it = m_kTreeListNames.find(pk->asWord[MapRecord::WORD_TREE_LIST]);
    return it == m_kTreeListNames.end() ? std::string()
                                        : m_kModelListPrefix + it->second + m_kTreeListSuffix;
}

const CSpeedWind* CMapDataManager::GetWind(int32_t iKey) const
{
    // The key is cut to 16 bits, as the wind keys are stored.
    auto it = m_kWinds.find(uint16_t(iKey));
    return it == m_kWinds.end() ? nullptr : it->second.get();
}

const uint8_t* CMapDataManager::GetHdrParam(uint32_t uiIndex) const
{
    // Record i starts i times kHdrRecordSize bytes into the array and spans kHdrRecordSize bytes.
    return uiIndex < GetHdrParamCount() ? &m_kHdrParams[size_t(uiIndex) * kHdrRecordSize] : nullptr;
}
