/*
 * Owns the weapon tables in one global instance and fills them from nine data files. LoadTables
 * requests each file in enum order, passing the table index as the request's user word. The loader
 * calls SupplyBufferHandler for a buffer and OnTableLoaded with the bytes. OnTableLoaded picks the
 * table, parses it through RunReader into the member maps and vectors, marks it LOADED and frees
 * the buffer. m_aeStates is the state LoadTables and OnTableLoaded share. The lookups only read
 * the parsed members, so they give results once the tables are loaded.
 */
#include "items/weapons/WeaponListManager.h"

#include <new>

#include "items/LoadBuffer.h"
#include "items/TableReader.h"

namespace
{
// The single instance: null before CreateWeaponListManager, after DestroyWeaponListManager, or
// when the allocation failed.
CWeaponListManager* g_pkWeaponList = nullptr;

using itemdata::ReadCountedRecords;
} // namespace

// Indexed by Table, so the order must match the enum: LoadTables requests kDataNames[t] and
// RunReader parses the delivery as table t.
const char* const CWeaponListManager::kDataNames[TABLE_COUNT] = {
    "Weapon/BladeList",       "Weapon/BladePartsList",
    "Weapon/BladeObjectList", "Weapon/BladePartsObjectList",
    "$/Weapon/Bladename",     "Weapon/NPCWeaponDataList",
    "Weapon/BladeOffset",     "Weapon/WeaponExpRate",
    "Weapon/UIInfoPlateParam"};

// Callers must check for null, since creation can fail or may not have happened yet.
CWeaponListManager* GetWeaponListManager()
{
    return g_pkWeaponList;
}

// A second call keeps the existing instance; with nothrow new a failed allocation leaves the
// pointer null, and a later call tries again.
void CreateWeaponListManager()
{
    if (!g_pkWeaponList)
        g_pkWeaponList = new (std::nothrow) CWeaponListManager();
}

// Deleting null does nothing, and resetting the pointer lets CreateWeaponListManager build a fresh
// instance later.
void DestroyWeaponListManager()
{
    delete g_pkWeaponList;
    g_pkWeaponList = nullptr;
}

CWeaponListManager::CWeaponListManager()
    : m_kCallback(this, &CWeaponListManager::SupplyBufferHandler,
                  &CWeaponListManager::OnTableLoaded)
{
    // The reservations only spare early regrowth; any table may hold more records than reserved,
    // and the blade maps and parts vectors grow freely.
    m_kBladeObjects.reserve(50);
    m_kPartsObjects.reserve(50);
    m_kNames.reserve(50);
    m_kNpcWeapons.reserve(50);
    m_kOffsets.reserve(25);
    m_kExpRates.reserve(50);
    m_kPlateParams.reserve(5);
}

CWeaponListManager::~CWeaponListManager() = default;

// Gives the loader a buffer for a request; OnTableLoaded hands that buffer back through
// FreeLoadBuffer.
bool CWeaponListManager::SupplyBufferHandler(CFileRequest& kRequest)
{
    return SupplyLoadBuffer(kRequest);
}

// Stops at the first failed table, so later tables stay NOT_REQUESTED; false when the file manager
// instance is absent.
bool CWeaponListManager::LoadTables()
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader)
        return false;
    for (int t = 0; t < TABLE_COUNT; ++t)
    {
        // Setting LOADING before the request is what lets OnTableLoaded accept a delivery for this
        // table.
        m_aeStates[t] = LOADING;
        // Waits for this table's own request: a missing file of some other
        // request cannot end the wait early.
        pkLoader->LoadNow(kDataNames[t], &m_kCallback, static_cast<uintptr_t>(t));
        // The state is checked as soon as LoadNow returns: a table the callback has not marked
        // LOADED by then counts as failed.
        if (m_aeStates[t] == LOADING)
            m_aeStates[t] = FAILED;
        if (m_aeStates[t] == FAILED)
            return false;
    }
    // Reached only when every table ended LOADED, since a FAILED table returns early.
    return m_aeStates[TABLE_COUNT - 1] != FAILED;
}

void CWeaponListManager::OnTableLoaded(CFileRequest& kRequest)
{
    // The delivery belongs to the table of its request; the first table still
    // loading serves when the word names none.
    int iTable = static_cast<int>(kRequest.userWord);
    // Example: userWord 12 is not below TABLE_COUNT (9), so while LoadTables waits on table 3, the
    // scan below picks table 3, the first still LOADING.
    if (iTable < 0 || iTable >= TABLE_COUNT || m_aeStates[iTable] != LOADING)
    {
        iTable = -1;
        for (int t = 0; t < TABLE_COUNT && iTable < 0; ++t)
            if (m_aeStates[t] == LOADING)
                iTable = t;
    }
    // Needs non-null bytes; readCount is taken as their size. A missing buffer or a refusing
    // reader leaves the state LOADING, which LoadTables turns into FAILED.
    if (iTable >= 0 && LoadedBytes(kRequest) &&
        RunReader(static_cast<Table>(iTable), LoadedBytes(kRequest), kRequest.readCount))
        m_aeStates[iTable] = LOADED;
    // Freed on every path, even when no table matched. Readers copy what they keep into their own
    // records and strings, so nothing points into the buffer afterwards.
    FreeLoadBuffer(kRequest);
}

// Dispatches by table index; a value outside the enum gives false, and the table is not marked
// loaded.
bool CWeaponListManager::RunReader(Table eTable, const uint8_t* pucData, size_t uiSize)
{
    switch (eTable)
    {
    case BLADE_LIST: return ReadBladeList(pucData, uiSize);
    case BLADE_PARTS_LIST: return ReadBladePartsList(pucData, uiSize);
    case BLADE_OBJECT_LIST: return ReadBladeObjectList(pucData, uiSize);
    case BLADE_PARTS_OBJECT_LIST: return ReadBladePartsObjectList(pucData, uiSize);
    case BLADE_NAMES: return ReadBladeNames(pucData, uiSize);
    case NPC_WEAPON_DATA: return ReadNpcWeaponDataList(pucData, uiSize);
    case BLADE_OFFSETS: return ReadBladeOffsets(pucData, uiSize);
    case WEAPON_EXP_RATES: return ReadWeaponExpRates(pucData, uiSize);
    case INFO_PLATE_PARAMS: return ReadInfoPlateParams(pucData, uiSize);
    default: return false;
    }
}

// ---------------------------------------------------------------- readers

bool CWeaponListManager::ReadBladeList(const uint8_t* pucData, size_t uiSize)
{
    // The blade list and the parts list each skip one byte before ReadCountedRecords starts; the
    // other tables do not.
    crt::LeReader kReader(pucData, uiSize);
    kReader.Skip(1); // a leading byte that is not read
    ReadCountedRecords(kReader, "Weapon/BladeList",
                       [this](crt::LeReader& r)
                       {
                           // Each record takes 38 bytes: fields at 0-23, the extras at 24-29, four
                           // part-object words at 30-37. A shorter tail is not stored.
                           if (!r.Need(38))
                               return;
                           const uint8_t* p = r.Here();
                           // The cursor moves past the whole record first; the fields are then
                           // decoded from p at fixed offsets.
                           r.Skip(38);
                           BladeRecord kBlade;
                           kBlade.SetBladeId(crt::ReadLe16(p + 0));
                           kBlade.SetNameIndex(crt::ReadLeI16(p + 2));
                           kBlade.SetAttack(crt::ReadLeI16(p + 4));
                           kBlade.SetDefence(crt::ReadLeI16(p + 6));
                           kBlade.SetDurability(crt::ReadLeI16(p + 8));
                           kBlade.SetStrengthening(crt::ReadLeI16(p + 10));
                           kBlade.SetStrengtheningLimit(crt::ReadLeI16(p + 12));
                           kBlade.SetValueD(crt::ReadLeI16(p + 14));
                           kBlade.SetStyle(crt::ReadLeI16(p + 16));
                           kBlade.SetSkillTreeId(crt::ReadLeI16(p + 18));
                           kBlade.SetDescriptionTextId(crt::ReadLe16(p + 20));
                           kBlade.SetBlowSound(crt::ReadLe16(p + 22));
                           // Slots 0-3 come from offsets 30, 32, 34 and 36, so slot 3 ends at byte
                           // 38.
                           for (size_t s = 0; s < 4; ++s)
                               kBlade.SetPartObject(s, crt::ReadLe16(p + 30 + 2 * s));
                           // Bytes 24-29 have no place in the blade record, so they go into a
                           // BladeExtra kept under the same id.
                           BladeExtra kExtra;
                           kExtra.usShopWord = crt::ReadLe16(p + 24);
                           kExtra.usPlateParamId = crt::ReadLe16(p + 26);
                           kExtra.usRecordBookWord = crt::ReadLe16(p + 28);
                           // The id is read unsigned and used as an int16 key, so 0xFFFF becomes
                           // -1 and ids from 0x8000 sort before the others in the map.
                           const int16_t sId = static_cast<int16_t>(kBlade.GetBladeId());
                           // An id already present keeps its first record.
                           m_kBlades.emplace(sId, kBlade);
                           // emplace here also keeps the first entry, so for a repeated id the
                           // blade and its extra both come from the first record.
                           m_kBladeExtras.emplace(sId, kExtra);
                       });
    return true;
}

bool CWeaponListManager::ReadBladePartsList(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    kReader.Skip(1);
    ReadCountedRecords(kReader, "Weapon/BladePartsList",
                       [this](crt::LeReader& r)
                       {
                           // 30 bytes per record: words 0-11 from offsets 0-22 and word 12 from
                           // offset 26. Offset 24 is the extra's shop word, and bytes 28 and 29
                           // are the sheath kind and carried byte.
                           if (!r.Need(30))
                               return;
                           const uint8_t* p = r.Here();
                           r.Skip(30);
                           BladePartRecord kPart;
                           for (int w = 0; w < 12; ++w)
                               kPart.ausWords[w] = crt::ReadLe16(p + 2 * w);
                           kPart.ausWords[12] = crt::ReadLe16(p + 26);
                           BladePartExtra kExtra;
                           kExtra.usShopWord = crt::ReadLe16(p + 24);
                           kExtra.ucSheathKind = p[28];
                           kExtra.ucCarried = p[29];
                           // Both vectors grow together, so index i of m_kParts and m_kPartExtras
                           // belongs to the same record; FindBladePartExtra depends on this.
                           m_kParts.push_back(kPart);
                           m_kPartExtras.push_back(kExtra);
                       });
    return true;
}

bool CWeaponListManager::ReadBladeObjectList(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    ReadCountedRecords(kReader, "Weapon/BladeObjectList",
                       [this](crt::LeReader& r)
                       {
                           BladeObjectEntry kEntry;
                           kEntry.iId = r.U16();
                           // Ok() confirms the id read stayed inside the data; the entry is stored
                           // only when its file name is read as well. Ids are 16-bit, so 0-65535.
                           if (r.Ok() && itemdata::ReadNarrowText(r, kEntry.kFileName))
                               m_kBladeObjects.push_back(std::move(kEntry));
                       });
    return true;
}

bool CWeaponListManager::ReadBladePartsObjectList(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    ReadCountedRecords(kReader, "Weapon/BladePartsObjectList",
                       [this](crt::LeReader& r)
                       {
                           PartsObjectEntry kEntry;
                           kEntry.usValueA = r.U16();
                           kEntry.usValueB = r.U16();
                           // Same rule as the blade objects: stored only when both words and the
                           // name were read.
                           if (r.Ok() && itemdata::ReadNarrowText(r, kEntry.kFileName))
                               m_kPartsObjects.push_back(std::move(kEntry));
                       });
    return true;
}

bool CWeaponListManager::ReadBladeNames(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    ReadCountedRecords(kReader, "$/Weapon/Bladename",
                       [this](crt::LeReader& r)
                       {
                           std::u16string kName;
                           if (itemdata::ReadWideText(r, kName))
                               m_kNames.push_back(std::move(kName));
                       });
    return true;
}

bool CWeaponListManager::ReadNpcWeaponDataList(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    ReadCountedRecords(kReader, "Weapon/NPCWeaponDataList",
                       [this](crt::LeReader& r)
                       {
                           // 162 bytes = 2 for the id + 4 blocks × 10 candidates × 4 bytes (blade
                           // id and weight), so the reads below cannot run short.
                           if (!r.Need(162))
                               return;
                           NpcWeaponData kData;
                           kData.sId = r.I16();
                           // File order is block 0's ten candidates, each as blade id then weight,
                           // then block 1, and so on.
                           for (auto& akBlock : kData.akCandidates)
                           {
                               for (NpcWeaponData::Candidate& kCandidate : akBlock)
                               {
                                   kCandidate.sBladeId = r.I16();
                                   kCandidate.sWeight = r.I16();
                               }
                           }
                           m_kNpcWeapons.push_back(kData);
                       });
    return true;
}

bool CWeaponListManager::ReadBladeOffsets(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    ReadCountedRecords(kReader, "Weapon/BladeOffset",
                       [this](crt::LeReader& r)
                       {
                           // 122 bytes = 2 for the id + 30 floats × 4 bytes.
                           if (!r.Need(122))
                               return;
                           BladeOffsetRecord kRecord;
                           kRecord.iId = r.U16();
                           for (float& f : kRecord.afValues)
                               f = r.F32();
                           m_kOffsets.push_back(kRecord);
                       });
    return true;
}

bool CWeaponListManager::ReadWeaponExpRates(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    ReadCountedRecords(kReader, "Weapon/WeaponExpRate",
                       [this](crt::LeReader& r)
                       {
                           // Index i holds the value for level i + 1, which is how GetExpForLevel
                           // reads it; a short read stores nothing.
                           const uint32_t uiValue = r.U32();
                           if (r.Ok())
                               m_kExpRates.push_back(uiValue);
                       });
    return true;
}

bool CWeaponListManager::ReadInfoPlateParams(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    ReadCountedRecords(kReader, "Weapon/UIInfoPlateParam",
                       [this](crt::LeReader& r)
                       {
                           // 10 bytes = 2 for the id + 4 parameters × 2 bytes.
                           if (!r.Need(10))
                               return;
                           InfoPlateParam kParam;
                           kParam.usId = r.U16();
                           for (uint16_t& us : kParam.ausParams)
                               us = r.U16();
                           m_kPlateParams.push_back(kParam);
                       });
    return true;
}

// ---------------------------------------------------------------- lookups

const BladeRecord* CWeaponListManager::FindBlade(int16_t sId) const
{
    // Map nodes stay put when entries are added, so the pointer lasts as long as the manager does.
    // Pointers from the vector lookups below last only while no reader appends to that vector.
    const auto kFound = m_kBlades.find(sId);
    return kFound == m_kBlades.end() ? nullptr : &kFound->second;
}

const BladeExtra* CWeaponListManager::FindBladeExtra(int16_t sId) const
{
    const auto kFound = m_kBladeExtras.find(sId);
    return kFound == m_kBladeExtras.end() ? nullptr : &kFound->second;
}

int CWeaponListManager::GetLastBladeId() const
{
    // The largest key, compared as signed: ids from 0x8000 up rank below 0. An empty table gives
    // -1.
    return m_kBlades.empty() ? -1 : m_kBlades.rbegin()->first;
}

const BladePartRecord* CWeaponListManager::FindBladePart(int32_t iId) const
{
    // Linear scan with first match; word 0 is compared as int16, so a stored 0xFFFF matches iId
    // -1, never 65535.
    for (const BladePartRecord& kPart : m_kParts)
        if (static_cast<int16_t>(kPart.ausWords[0]) == iId)
            return &kPart;
    return nullptr;
}

const BladePartExtra* CWeaponListManager::FindBladePartExtra(int32_t iId) const
{
    const BladePartRecord* pkPart = FindBladePart(iId);
    // The part's position in m_kParts, taken from the pointer difference, indexes the paired
    // extras vector.
    return pkPart ? &m_kPartExtras[static_cast<size_t>(pkPart - m_kParts.data())] : nullptr;
}

const char* CWeaponListManager::GetBladeObjectFile(uint32_t uiIndex) const
{
    // Out-of-range indices give null instead of touching the vector.
    return uiIndex < m_kBladeObjects.size() ? m_kBladeObjects[uiIndex].kFileName.c_str() : nullptr;
}

const PartsObjectEntry* CWeaponListManager::GetPartsObject(uint32_t uiIndex) const
{
    return uiIndex < m_kPartsObjects.size() ? &m_kPartsObjects[uiIndex] : nullptr;
}

const char16_t* CWeaponListManager::GetBladeName(uint32_t uiIndex) const
{
    return uiIndex < m_kNames.size() ? m_kNames[uiIndex].c_str() : nullptr;
}

const NpcWeaponData* CWeaponListManager::FindNpcWeaponData(int16_t sId) const
{
    // Linear scan; with repeated ids the earliest record wins.
    for (const NpcWeaponData& kData : m_kNpcWeapons)
        if (kData.sId == sId)
            return &kData;
    return nullptr;
}

namespace
{
// Lookup of the offset and plate tables: the id, taken as unsigned after
// sign extension, must be below the table's size; then the first record
// with that id.
template <class Record, class GetId>
const Record* FindBelowSize(const std::vector<Record>& kTable, int16_t sId, GetId getId)
{
    // Sign extension makes any negative id huge: -1 becomes 0xFFFFFFFF and is always refused. With
    // 5 records, id 3 is found only if a record carries it, and id 7 is refused even when present.
    const uint32_t uiId = static_cast<uint32_t>(static_cast<int32_t>(sId));
    if (kTable.empty() || uiId >= kTable.size())
        return nullptr;
    for (const Record& kRecord : kTable)
        if (static_cast<uint32_t>(getId(kRecord)) == uiId)
            return &kRecord;
    return nullptr;
}
} // namespace

const BladeOffsetRecord* CWeaponListManager::FindBladeOffset(int16_t sId) const
{
    return FindBelowSize(m_kOffsets, sId, [](const BladeOffsetRecord& k) { return k.iId; });
}

const InfoPlateParam* CWeaponListManager::FindPlateParam(int16_t sId) const
{
    return FindBelowSize(m_kPlateParams, sId, [](const InfoPlateParam& k) { return k.usId; });
}

// Unlike FindPlateParam, this search has no size limit: any plate id named by the blade's extra
// can match, first match first.
const InfoPlateParam* CWeaponListManager::FindPlateParamForBlade(int16_t sBladeId) const
{
    const BladeExtra* pkExtra = FindBladeExtra(sBladeId);
    if (!pkExtra)
        return nullptr;
    for (const InfoPlateParam& kParam : m_kPlateParams)
        if (kParam.usId == pkExtra->usPlateParamId)
            return &kParam;
    return nullptr;
}

int64_t CWeaponListManager::GetExpForLevel(int32_t iLevel) const
{
    // Level 1 reads index 0. Level 0 gives -1, which as uint32 is 0xFFFFFFFF and so is refused
    // with -1. Present values are unsigned 32-bit, so they are never negative.
    const uint32_t uiIndex = static_cast<uint32_t>(static_cast<int64_t>(iLevel) - 1);
    if (m_kExpRates.empty() || uiIndex >= m_kExpRates.size())
        return -1;
    return m_kExpRates[uiIndex];
}
