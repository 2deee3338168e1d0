/*
 * Loads skill records, skill display names and one combo table per fighting style through the file
 * manager's callbacks, then answers lookups and classifies skills by kind. RequestSkillData queues
 * the skill file under SKILL_DATA and creates eight CComboData objects, each of which queues its
 * own style table. RequestSkillNames queues the names under SKILL_NAMES. Both files arrive at the
 * one OnLoaded, which dispatches on the request's user word, parses into id-keyed maps and sets
 * the matching loaded flag. The free helpers reach the manager through the global pointer and
 * answer 0, false or null when it or the skill is missing.
 */
#include "items/skills/SkillDataManager.h"

#include <algorithm>
#include <bit>
#include <new>

#include "Src/VeylithLite/vySteam.h"
#include "app/gamedata/GameStateRecord.h"
#include "items/LoadBuffer.h"
#include "items/TableReader.h"

namespace
{
// Global manager, null until CreateSkillDataManager and again after DestroySkillDataManager; every
// free function below checks it before use.
CSkillDataManager* g_pkSkills = nullptr;

// User words passed with RequestLoad so the one shared callback can tell the two skill files apart
// in OnLoaded.
enum : uintptr_t
{
    SKILL_DATA = 0,
    SKILL_NAMES = 1
};

template <size_t N>
bool InSet(int iKind, const int (&aiSet)[N])
{
    return std::find(std::begin(aiSet), std::end(aiSet), iKind) != std::end(aiSet);
}

// The plain and combo sets share no kind, so GetSkillKindClass never has to choose between them;
// kinds 0 and 4 are in neither and classify as 0.
constexpr int kPlainKinds[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 14, 19};
constexpr int kComboKinds[] = {12, 13, 15, 16, 17, 18};
constexpr int kFlaggedTargetKinds[] = {14, 15, 18};
constexpr int kStandaloneKinds[] = {11, 12, 13, 14, 15, 16, 18};
// A kind's priority is its position here: kind 9 ranks 0 and kind 1 ranks 16, while a kind not
// listed also gets 0 and ties with kind 9.
constexpr int kKindPriority[] = {9, 10, 17, 8, 7, 19, 18, 11, 16, 6, 4, 5, 3, 14, 15, 2, 1, 13, 12};

// Category mask bits 0-10 and the achievements they give.
constexpr int kCategoryAchievements[11] = {10, 11, 12, 14, 17, 13, 18, 15, 19, 20, 16};
} // namespace

const char* const CComboData::kDataNames[kStyleCount] = {
    "Skill/Combo/JO",  "Skill/Combo/CHU",    "Skill/Combo/GE",    "Skill/Combo/WAKI",
    "Skill/Combo/IAI", "Skill/Combo/KATATE", "Skill/Combo/NINJA", "Skill/Combo/YARI"};

// ---------------------------------------------------------------- combos

CComboData::CComboData() : m_kCallback(this, &CComboData::SupplyBuffer, &CComboData::OnLoaded) {}

CComboData::~CComboData() = default;

// An out-of-range style or a missing loader queues nothing, so IsLoaded stays false for this
// table.
void CComboData::Request(int iStyle)
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader || iStyle < 0 || iStyle >= kStyleCount)
        return;
    pkLoader->WaitForCallback(&m_kCallback);
    pkLoader->RequestLoad(kDataNames[iStyle], &m_kCallback, 0);
}

bool CComboData::SupplyBuffer(CFileRequest& kRequest)
{
    return SupplyLoadBuffer(kRequest);
}

// The loaded flag is set even when no bytes arrived or parsing stopped early, so IsLoaded means
// the request finished, not that records exist. The buffer is freed right after Read, which copies
// every value into its own records.
void CComboData::OnLoaded(CFileRequest& kRequest)
{
    if (LoadedBytes(kRequest))
        Read(LoadedBytes(kRequest), kRequest.readCount);
    m_ucLoaded = 1;
    FreeLoadBuffer(kRequest);
}

// Each record is a u16 id, i16 skill id, u16 name id, u8 starter flag and two counted u16 lists; a
// record that runs short is dropped, and Read returns true regardless.
bool CComboData::Read(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    itemdata::ReadCountedRecords(
        kReader, "Skill/Combo",
        [this](crt::LeReader& r)
        {
            ComboRecord kCombo;
            kCombo.usId = r.U16();
            kCombo.sSkillId = r.I16();
            kCombo.usNameId = r.U16();
            kCombo.ucStarter = r.U8();
            for (std::vector<uint16_t>* pkList : {&kCombo.kFollowUps, &kCombo.kSecondList})
            {
                const uint8_t ucCount = r.U8();
                // Checks the whole list first: a count of 3 needs 6 more bytes, and if they are
                // missing the record is abandoned before anything is stored.
                if (!r.Need(2u * ucCount))
                    return;
                for (uint8_t i = 0; i < ucCount; ++i)
                    pkList->push_back(r.U16());
            }
            if (!r.Ok())
                return;
            // Id and starter flag are copied out first because kCombo is moved into the map on the
            // next line.
            const uint16_t usId = kCombo.usId;
            const bool bStarter = kCombo.ucStarter != 0;
            // A repeated id keeps the first record; every starter is listed.
            m_kCombos.emplace(usId, std::move(kCombo));
            if (bStarter)
                m_kStarters.push_back(usId);
        });
    return true;
}

// Map nodes do not move, so the pointer stays valid until a new RequestSkillData replaces this
// table object.
const ComboRecord* CComboData::GetCombo(uint16_t usId) const
{
    const auto kFound = m_kCombos.find(usId);
    return kFound == m_kCombos.end() ? nullptr : &kFound->second;
}

// ---------------------------------------------------------------- skills

CSkillDataManager* GetSkillDataManager()
{
    return g_pkSkills;
}

// A second call keeps the existing manager; with nothrow, a failed allocation leaves the pointer
// null and callers see no manager.
void CreateSkillDataManager()
{
    if (!g_pkSkills)
        g_pkSkills = new (std::nothrow) CSkillDataManager();
}

void DestroySkillDataManager()
{
    delete g_pkSkills;
    g_pkSkills = nullptr;
}

CSkillDataManager::CSkillDataManager()
    : m_kCallback(this, &CSkillDataManager::SupplyBuffer, &CSkillDataManager::OnLoaded)
{
}

CSkillDataManager::~CSkillDataManager() = default;

bool CSkillDataManager::SupplyBuffer(CFileRequest& kRequest)
{
    return SupplyLoadBuffer(kRequest);
}

// An unknown user word only frees the buffer. As with combos, each flag means the file finished
// loading, whether or not records were read.
void CSkillDataManager::OnLoaded(CFileRequest& kRequest)
{
    if (kRequest.userWord == SKILL_DATA)
    {
        if (LoadedBytes(kRequest))
            ReadSkillData(LoadedBytes(kRequest), kRequest.readCount);
        m_ucDataLoaded = 1;
    }
    else if (kRequest.userWord == SKILL_NAMES)
    {
        if (LoadedBytes(kRequest))
            ReadSkillNames(LoadedBytes(kRequest), kRequest.readCount);
        m_ucNamesLoaded = 1;
    }
    FreeLoadBuffer(kRequest);
}

// Each call replaces all eight combo tables with fresh objects, but m_kSkills is not cleared, so
// reloading adds only ids not yet present. Always returns true, even with no loader.
bool CSkillDataManager::RequestSkillData()
{
    if (CFileManager* pkLoader = CFileManager::GetInstance())
        pkLoader->RequestLoad("Skill/SkillData", &m_kCallback, SKILL_DATA);
    m_ucDataLoaded = 0;
    for (int iStyle = 0; iStyle < CComboData::kStyleCount; ++iStyle)
    {
        m_apkCombos[iStyle] = std::make_unique<CComboData>();
        m_apkCombos[iStyle]->Request(iStyle);
    }
    return true;
}

bool CSkillDataManager::RequestSkillNames()
{
    if (CFileManager* pkLoader = CFileManager::GetInstance())
        pkLoader->RequestLoad("$/Skill/SkillName", &m_kCallback, SKILL_NAMES);
    m_ucNamesLoaded = 0;
    return true;
}

// Copies each 118-byte record whole into aucFile, then decodes named fields from fixed offsets;
// bytes 18-19, 21-22, 26-45 and 78-117 are kept only in aucFile.
bool CSkillDataManager::ReadSkillData(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    itemdata::ReadCountedRecords(kReader, "Skill/SkillData",
                                 [this](crt::LeReader& r)
                                 {
                                     SkillRecord kSkill;
                                     if (!r.Bytes(kSkill.aucFile.data(), SkillRecord::kFileSize))
                                         return;
                                     const uint8_t* p = kSkill.aucFile.data();
                                     kSkill.sId = crt::ReadLeI16(p + 0);
                                     kSkill.sSequenceId = crt::ReadLeI16(p + 2);
                                     kSkill.usNameId = crt::ReadLe16(p + 4);
                                     kSkill.sKind = crt::ReadLeI16(p + 6);
                                     kSkill.ucGroup = p[8];
                                     kSkill.usCategories = crt::ReadLe16(p + 9);
                                     kSkill.usAttributes = crt::ReadLe16(p + 11);
                                     kSkill.usValue13 = crt::ReadLe16(p + 13);
                                     kSkill.ucCompanionSkill = p[15];
                                     kSkill.sPointCost = crt::ReadLeI16(p + 16);
                                     kSkill.ucBitFlags = p[20];
                                     kSkill.ucFixedDamage = p[23];
                                     kSkill.sDamage = crt::ReadLeI16(p + 24);
                                     kSkill.usValue46 = crt::ReadLe16(p + 46);
                                     kSkill.sValue48 = crt::ReadLeI16(p + 48);
                                     // Follow-up entry e, word w sits at 50 + 6e + 2w, so entry
                                     // 1's value b is at offset 60.
                                     for (int e = 0; e < 3; ++e)
                                         for (int w = 0; w < 3; ++w)
                                             kSkill.aausFollowUps[e][w] =
                                                 crt::ReadLe16(p + 50 + 6 * e + 2 * w);
                                     for (int i = 0; i < 5; ++i)
                                         kSkill.ausCustomSkillIds[i] =
                                             crt::ReadLe16(p + 68 + 2 * i);
                                     // The signed id is keyed as u16, so an id of -1 is stored
                                     // under 65535; a repeated id keeps the first record.
                                     m_kSkills.emplace(static_cast<uint16_t>(kSkill.sId), kSkill);
                                 });
    return true;
}

bool CSkillDataManager::ReadSkillNames(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    itemdata::ReadCountedRecords(
        kReader, "$/Skill/SkillName",
        [this](crt::LeReader& r)
        {
            const uint16_t usId = r.U16();
            const uint8_t ucUnits = r.U8();
            if (!r.Need(2u * ucUnits))
                return;
            // The stored units normally end with a terminator; the text ends at
            // the first zero unit or at the stored length, whichever is first.
            std::u16string kName;
            // Example: a stored count of 5 holding 'A', 'B' and a zero reads two units, then skips
            // 2 × (5 − 2 − 1) = 4 bytes so the reader stays aligned on the next record.
            for (uint8_t i = 0; i < ucUnits; ++i)
            {
                const char16_t c = r.U16();
                if (c == 0)
                {
                    r.Skip(2u * (ucUnits - i - 1u));
                    break;
                }
                kName.push_back(c);
            }
            m_kNames.emplace(usId, std::move(kName));
        });
    return true;
}

// The range check matters because keys are u16: without it 65536 would wrap to 0 and find skill 0.
const SkillRecord* CSkillDataManager::GetSkillData(int32_t iId) const
{
    if (iId < 0 || iId > 0xFFFF)
        return nullptr;
    const auto kFound = m_kSkills.find(static_cast<uint16_t>(iId));
    return kFound == m_kSkills.end() ? nullptr : &kFound->second;
}

// Returns the map's own buffer, valid as long as the names map keeps that entry.
const char16_t* CSkillDataManager::GetSkillName(int32_t iId) const
{
    if (iId < 0 || iId > 0xFFFF)
        return nullptr;
    const auto kFound = m_kNames.find(static_cast<uint16_t>(iId));
    return kFound == m_kNames.end() ? nullptr : kFound->second.c_str();
}

// Null when either the skill or its name entry is missing.
const char16_t* CSkillDataManager::GetSkillDisplayName(int32_t iSkillId) const
{
    const SkillRecord* pkSkill = GetSkillData(iSkillId);
    return pkSkill ? GetSkillName(pkSkill->usNameId) : nullptr;
}

CComboData* CSkillDataManager::GetComboData(int iStyle) const
{
    return iStyle >= 0 && iStyle < CComboData::kStyleCount ? m_apkCombos[iStyle].get() : nullptr;
}

// ---------------------------------------------------------------- classes

bool IsPlainActionKind(int iKind)
{
    return InSet(iKind, kPlainKinds);
}

bool IsComboActionKind(int iKind)
{
    return InSet(iKind, kComboKinds);
}

bool IsFlaggedTargetKind(int iKind)
{
    return InSet(iKind, kFlaggedTargetKinds);
}

bool IsActingTargetKind(int iKind)
{
    return iKind == 13;
}

// True for every kind outside 13, 14, 15 and 18, including 0 and unknown kinds.
bool IsUnflaggedTargetKind(int iKind)
{
    return !IsFlaggedTargetKind(iKind) && !IsActingTargetKind(iKind);
}

bool IsStandaloneKind(int iKind)
{
    return InSet(iKind, kStandaloneKinds);
}

int GetSkillKindClass(int32_t iSkillId)
{
    const CSkillDataManager* pkSkills = GetSkillDataManager();
    const SkillRecord* pkSkill = pkSkills ? pkSkills->GetSkillData(iSkillId) : nullptr;
    if (!pkSkill)
        return 0;
    if (IsPlainActionKind(pkSkill->sKind))
        return 1;
    return IsComboActionKind(pkSkill->sKind) ? 2 : 0;
}

// True only when attribute bits 4-6 are all clear: 0x0F passes, 0x10 does not; an unknown skill is
// never plain.
bool IsPlainSkill(int32_t iSkillId)
{
    const CSkillDataManager* pkSkills = GetSkillDataManager();
    const SkillRecord* pkSkill = pkSkills ? pkSkills->GetSkillData(iSkillId) : nullptr;
    return pkSkill && (pkSkill->usAttributes & 0x70) == 0;
}

bool IsCompanionSkill(int32_t iSkillId)
{
    const CSkillDataManager* pkSkills = GetSkillDataManager();
    const SkillRecord* pkSkill = pkSkills ? pkSkills->GetSkillData(iSkillId) : nullptr;
    return pkSkill && pkSkill->ucCompanionSkill != 0;
}

namespace
{
// Calls count(skill) for every existing skill with an id below the number
// of records whose categories share a bit with the mask and that has a kind.
template <class Count>
int CountCategory(uint32_t uiMask, Count count)
{
    const CSkillDataManager* pkSkills = GetSkillDataManager();
    if (!pkSkills)
        return 0;
    int iTotal = 0;
    // The loop walks ids 0 to count − 1, not the stored keys: with three records with ids 0, 5 and
    // 7, only id 0 can be counted.
    const int32_t iEnd = static_cast<int32_t>(pkSkills->GetSkillCount());
    for (int32_t iId = 0; iId < iEnd; ++iId)
    {
        const SkillRecord* pkSkill = pkSkills->GetSkillData(iId);
        if (pkSkill && (pkSkill->usCategories & uiMask) != 0 && pkSkill->sKind != 0 &&
            count(*pkSkill))
            ++iTotal;
    }
    return iTotal;
}
} // namespace

// Only an iCompanionOnly of exactly 1 restricts the count to companion skills; unnamed skills
// never count.
int CountSkillsInCategory(uint32_t uiMask, int iCompanionOnly)
{
    return CountCategory(
        uiMask, [iCompanionOnly](const SkillRecord& kSkill)
        { return kSkill.usNameId != 0 && (iCompanionOnly != 1 || kSkill.ucCompanionSkill != 0); });
}

// Unlike CountSkillsInCategory this does not require a name id, so learned unnamed skills add to
// the learned side.
int CountLearnedSkills(size_t uiSlot, uint32_t uiMask)
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return 0;
    return CountCategory(uiMask, [pkRecord, uiSlot](const SkillRecord& kSkill)
                         { return pkRecord->GetLearnedSkillFlag(uiSlot, kSkill.sId) != 0; });
}

void CheckCategoryAchievements()
{
    if (!AchievementServiceExists())
        return;
    // Example: for bit 3 (mask 8) with 12 countable skills and 12 or more learned in slot 0, the
    // table's fourth achievement is unlocked; the check repeats on every call.
    for (int iBit = 0; iBit < 11; ++iBit)
    {
        const uint32_t uiMask = 1u << iBit;
        const int iTotal = CountSkillsInCategory(uiMask, 0);
        // A category without a countable skill (no skill data) earns nothing.
        if (iTotal > 0 && iTotal <= CountLearnedSkills(0, uiMask))
            UnlockAchievement(kCategoryAchievements[iBit]);
    }
}

// Only the low ten bits count: 0x403 gives 2 because bit 10 is masked off.
int CountAttributeBits(uint32_t uiValue)
{
    return std::popcount(uiValue & 0x3FFu);
}

// Scans list a in order, so when several entries are shared the earliest in a wins; zero counts
// give -1 without reading the pointers.
int FindCommonEntry(uint8_t ucCountA, const int16_t* psA, uint8_t ucCountB, const int16_t* psB)
{
    for (uint8_t a = 0; a < ucCountA; ++a)
        for (uint8_t b = 0; b < ucCountB; ++b)
            if (psA[a] == psB[b])
                return psA[a];
    return -1;
}

int GetKindPriority(int iKind)
{
    for (size_t i = 0; i < std::size(kKindPriority); ++i)
        if (kKindPriority[i] == iKind)
            return static_cast<int>(i);
    return 0;
}

// Pairs are copied into std::array because built-in arrays cannot be assigned, which sorting
// needs; the stable sort keeps pairs with equal priority in their given order.
void SortByKindPriority(int32_t (*paiPairs)[2], size_t uiCount)
{
    std::vector<std::array<int32_t, 2>> kPairs(uiCount);
    for (size_t i = 0; i < uiCount; ++i)
        kPairs[i] = {paiPairs[i][0], paiPairs[i][1]};
    std::stable_sort(kPairs.begin(), kPairs.end(),
                     [](const auto& a, const auto& b)
                     { return GetKindPriority(a[1]) < GetKindPriority(b[1]); });
    for (size_t i = 0; i < uiCount; ++i)
    {
        paiPairs[i][0] = kPairs[i][0];
        paiPairs[i][1] = kPairs[i][1];
    }
}
