/*
 * Picks an evaluation nickname from a table loaded from "UI/Evaluation/Evaluation" and computes
 * the evaluation score behind it. Load requests the table through m_kCallback; SupplyBuffer
 * allocates the bytes, and Parse hands them to ParseTable and frees them. Each entry holds a
 * number, two text identifiers, nine bonus values and the same number of conditions as every other
 * entry. SelectNickName returns the first entry whose conditions all hold, or else the last entry.
 * Conditions compare statistics read from the game state record (the owner's, or the global one)
 * and from optional hooks. The number, text and bonus getters each run the selection again.
 */
#include "app/gamedata/NickNameManager.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <span>

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/GameText.h"
#include "sdk/crt/byte_order.h"

namespace
{
constexpr const char* kNickNameTable = "UI/Evaluation/Evaluation";
// Indexed by scenario progress / 100 for progress 0-999. For example, 450 uses 0.4.
constexpr float kProgressFactors[10] = {0.2f,  0.25f, 0.3f,  0.35f, 0.4f,
                                        0.45f, 0.55f, 0.65f, 0.75f, 1.1f};
// Indexed by difficulty clamped to 0-3.
constexpr int32_t kDifficultyBonus[4] = {5, 10, 20, 30};
// The 36 labels whose companion records feed statistic 12.
constexpr uint32_t kFirstAffinityLabel = 394;
constexpr uint32_t kLastAffinityLabel = 429;

// The statistics counter at a record offset (596-748).
int64_t Counter(const GameStateRecord& kRecord, uint32_t uiOffset)
{
    // Each counter is four bytes wide, so offset kStatisticCounters + 8 is counter 2.
    return kRecord.GetStatisticCounter((uiOffset - gsr::kStatisticCounters) / 4);
}

// Difficulty and progress come from the save: out of their tables they are
// clamped to the nearest entry.
int32_t ClampedDifficulty(const GameStateRecord& kRecord)
{
    // For example, 7 becomes 3 and -1 becomes 0.
    return std::clamp<int32_t>(kRecord.GetDifficulty(), 0, 3);
}
} // namespace

CNickNameManager::CNickNameManager(GameStateRecord* pkOwner)
    : m_kCallback(this, &CNickNameManager::SupplyBuffer, &CNickNameManager::Parse),
      m_pkOwner(pkOwner)
{
}

GameStateRecord* CNickNameManager::Record() const
{
    // A manager made without an owner follows whatever record is global at each call.
    return m_pkOwner ? m_pkOwner : GetGameStateRecord();
}

CNickNameManager::~CNickNameManager()
{
    m_kCallback.Withdraw();
}

bool CNickNameManager::Load()
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    // Without a loader, the current entries and flags are left as they were.
    if (!pkLoader)
        return false;
    m_kEntries.clear();
    // Only a parsed table sets the flag: a request that fails leaves it clear.
    m_iLoaded = 0;
    m_iLoadStatus = 0;
    // m_iLoaded is read after LoadNow returns. It is 1 only when Parse ran and ParseTable
    // succeeded.
    pkLoader->LoadNow(kNickNameTable, &m_kCallback, 0);
    return m_iLoaded != 0;
}

bool CNickNameManager::SupplyBuffer(CFileRequest& kRequest)
{
    if (kRequest.size == 0)
        return false;
    // The request holds this allocation until Parse deletes it.
    kRequest.buffer = new uint8_t[kRequest.size];
    return true;
}

void CNickNameManager::Parse(CFileRequest& kRequest)
{
    uint8_t* pucBytes = static_cast<uint8_t*>(kRequest.buffer);
    if (pucBytes)
        m_iLoaded =
            ParseTable(pucBytes, std::min<size_t>(kRequest.readCount, kRequest.size)) ? 1 : 0;
    delete[] pucBytes;
    // Cleared so the request no longer points at the freed bytes.
    kRequest.buffer = nullptr;
}

// Layout: a 4-byte header (int16 entry count, int16 conditions per entry), then per entry a fixed
// part followed by its conditions. The fixed part holds the number at 0, the text id at 2, the
// second text id at 6 and nine bonuses from 10. Each condition holds a kind at 0, a comparison
// byte at 2 and a value at 3.
bool CNickNameManager::ParseTable(const uint8_t* pucData, size_t uiSize)
{
    m_kEntries.clear();
    if (!pucData || uiSize < 4)
        return false;
    const int16_t sCount = crt::ReadLeI16(pucData);
    const int16_t sConditions = crt::ReadLeI16(pucData + 2);
    // A zero or negative count gives an empty table that still counts as loaded; SelectNickName
    // then returns null.
    if (sCount < 1)
        return true;
    if (sConditions < 0)
        return false;
    const size_t uiEntrySize = kEntryFixedSize + kConditionSize * static_cast<size_t>(sConditions);
    // Dividing avoids multiplying count by entry size. For example, a body of 2 entries plus 1
    // byte gives 2, which is under a count of 3, so parsing fails.
    if ((uiSize - 4) / uiEntrySize < static_cast<size_t>(sCount))
        return false;
    m_kEntries.resize(static_cast<size_t>(sCount));
    const uint8_t* p = pucData + 4;
    for (Entry& kEntry : m_kEntries)
    {
        kEntry.usNumber = crt::ReadLe16(p);
        kEntry.uiTextId = crt::ReadLe32(p + 2);
        kEntry.uiSecondTextId = crt::ReadLe32(p + 6);
        for (size_t i = 0; i < 9; ++i)
            kEntry.auiBonus[i] = crt::ReadLe32(p + 10 + 4 * i);
        p += kEntryFixedSize;
        kEntry.kConditions.resize(static_cast<size_t>(sConditions));
        for (Condition& kCondition : kEntry.kConditions)
        {
            kCondition.usKind = crt::ReadLe16(p);
            kCondition.ucComparison = p[2];
            kCondition.iValue = crt::ReadLeI32(p + 3);
            p += kConditionSize;
        }
    }
    return true;
}

int64_t CNickNameManager::GetStatistic(uint16_t usKind) const
{
    GameStateRecord* pkRecord = Record();
    if (!pkRecord)
        return 0;
    GameStateRecord& r = *pkRecord;
    const GameStateRecordHooks& kHooks = GetGameStateRecordHooks();
    static constexpr uint32_t kCounterOffsets[] = {
        0,   0,   0,   0,   0,   0,   0,   0,   608, 744, 0,   0,   0,   616, 680, 632, 628, 0,
        664, 704, 748, 716, 676, 656, 672, 596, 736, 0,   712, 652, 720, 700, 696, 692, 684, 688};
    // Kinds with a table offset read that counter directly. For example, kind 8 reads offset 608
    // and kind 25 reads 596.
    if (usKind < std::size(kCounterOffsets) && kCounterOffsets[usKind] != 0)
        return Counter(r, kCounterOffsets[usKind]);
    switch (usKind)
    {
    case 3:
    case 4: return static_cast<int64_t>(ComputeEvaluationScore(r));
    case 5:
    {
        const int64_t lSeconds = r.GetChapterPlayTime();
        // Play time rounded up to whole hours: 3600 seconds give 1 and 3601 give 2.
        return lSeconds > 0 ? (lSeconds + 3599) / 3600 : 0;
    }
    case 6:
    {
        const int64_t lSum = Counter(r, 640) + Counter(r, 644);
        // Share of counter 644 in 640 + 644. For example, 30 and 10 give 10 * 100 / 40 = 25.
        return lSum == 0 ? 0 : Counter(r, 644) * 100 / lSum;
    }
    case 7:
    {
        if (!kHooks.pfnHasActionScriptManager || !kHooks.pfnHasActionScriptManager() ||
            !kHooks.pfnGetAsEvaluationValue)
            return 0;
        const float fValue = kHooks.pfnGetAsEvaluationValue();
        // The range check keeps the float-to-integer conversion defined. A NaN fails it and gives
        // 0.
        return fValue > -2e9f && fValue < 2e9f ? static_cast<int64_t>(fValue) : 0;
    }
    case 10: return r.GetCompanionKept();
    case 11: return r.Data()[gsr::kCompanionObjectCount];
    case 12:
    {
        // Companion affinity: byte 6 of the records of the companions met
        // (byte 0 of 10 or more), as a percentage of the partner entries.
        const int64_t lEntries =
            kHooks.pfnGetPartnerEntryCount ? kHooks.pfnGetPartnerEntryCount() : 0;
        if (lEntries <= 0 || !kHooks.pfnGetAsLabelValue || !kHooks.pfnGetNpcSaveIndex)
            return 0;
        int64_t lSum = 0;
        for (uint32_t uiLabel = kFirstAffinityLabel; uiLabel <= kLastAffinityLabel; ++uiLabel)
        {
            const int32_t iIndex = kHooks.pfnGetNpcSaveIndex(kHooks.pfnGetAsLabelValue(uiLabel));
            std::span<const uint8_t> kNpc = r.NpcRecord(iIndex);
            if (!kNpc.empty() && kNpc[0] >= 10)
                lSum += kNpc[6];
        }
        // For example, a sum of 250 over 5 entries gives 25000 / 500 = 50.
        return lSum * 100 / (lEntries * 100);
    }
    case 17:
    {
        const int64_t lBase = Counter(r, 660);
        // Counter 668 as a percentage of counter 660, or 0 when 660 is zero.
        return lBase == 0 ? 0 : Counter(r, 668) * 100 / lBase;
    }
    case 27:
        return kHooks.pfnHasActionScriptManager && kHooks.pfnHasActionScriptManager() &&
                       kHooks.pfnGetAsCountValue
                   ? kHooks.pfnGetAsCountValue()
                   : 0;
    case 36: return r.GetMoney();
    case 37: return r.GetScenarioProgress() >= 999 ? 1 : 0;
    case 38: return r.GetDifficulty();
    default: return 0;
    }
}

namespace
{
bool CompareNickNameStatistic(int64_t lStatistic, uint8_t ucComparison, int64_t lReference)
{
    switch (ucComparison)
    {
    case 0: return lStatistic >= lReference;
    case 1: return lStatistic <= lReference;
    case 2: return lStatistic == lReference;
    case 3: return lStatistic != lReference;
    // Codes 0 to 3 mean >=, <=, == and !=. Any other code fails the condition.
    default: return false;
    }
}
} // namespace

bool CNickNameManager::CollectionTest(const Condition& kCondition) const
{
    const GameStateRecord* pkRecord = Record();
    // Nickname counter 0 must be zero for the test to pass.
    if (!pkRecord || pkRecord->GetNickNameCounter(0) != 0)
        return false;
    // The earned counters of the nicknames 0 up to the second-to-last entry.
    const int64_t lEntries = static_cast<int64_t>(m_kEntries.size());
    int64_t lEarned = 0;
    for (int64_t n = 0; n < lEntries - 1; ++n)
        if (pkRecord->GetNickNameCounter(static_cast<uint32_t>(n)) > 0)
            ++lEarned;
    // With 10 entries, counters 0-8 are checked but counter 0 is known to be zero, so 7 of
    // counters 1-8 must be earned.
    if (lEarned >= lEntries - 3)
        return true;
    // Otherwise the reference is compared against a statistic of 0.
    return CompareNickNameStatistic(0, kCondition.ucComparison, kCondition.iValue);
}

bool CNickNameManager::TestCondition(const Condition& kCondition) const
{
    // Kind 0 always holds, and an entry with no conditions matches at once.
    if (kCondition.usKind == 0)
        return true;
    if (kCondition.usKind == 1)
        return CollectionTest(kCondition);
    return CompareNickNameStatistic(GetStatistic(kCondition.usKind), kCondition.ucComparison,
                                    kCondition.iValue);
}

const CNickNameManager::Entry* CNickNameManager::SelectNickName()
{
    const GameStateRecord* pkRecord = Record();
    // m_iScore is refreshed on every selection, even when the table is empty.
    m_iScore = pkRecord ? static_cast<int32_t>(ComputeEvaluationScore(*pkRecord)) : 0;
    if (m_kEntries.empty())
        return nullptr;
    // Table order is priority: the first entry whose conditions all hold wins.
    for (const Entry& kEntry : m_kEntries)
    {
        bool bAll = true;
        for (const Condition& kCondition : kEntry.kConditions)
            if (!TestCondition(kCondition))
            {
                bAll = false;
                break;
            }
        if (bAll)
            return &kEntry;
    }
    // The last entry is the fallback when none matches.
    return &m_kEntries.back();
}

int32_t CNickNameManager::GetNickNameNumber()
{
    const Entry* pkEntry = SelectNickName();
    return pkEntry ? pkEntry->usNumber : -1;
}

const char16_t* CNickNameManager::GetNickNameText()
{
    const Entry* pkEntry = SelectNickName();
    return pkEntry ? GetGameText(static_cast<int>(pkEntry->uiTextId)) : u"";
}

int32_t CNickNameManager::GetNickNameBonus()
{
    const Entry* pkEntry = SelectNickName();
    const GameStateRecord* pkRecord = Record();
    if (!pkEntry || !pkRecord)
        return 0;
    const size_t uiIndex =
        size_t{pkRecord->GetStartChoice()} * 4 + static_cast<size_t>(ClampedDifficulty(*pkRecord));
    int64_t lBonus = uiIndex < std::size(pkEntry->auiBonus) ? pkEntry->auiBonus[uiIndex] : 0;
    const GameStateRecordHooks& kHooks = GetGameStateRecordHooks();
    if (kHooks.pfnGetCompanionCount)
    {
        const int32_t iCompanions = kHooks.pfnGetCompanionCount();
        // A negative companion count is ignored. Each companion adds 100.
        if (iCompanions >= 0)
            lBonus += 100 * int64_t{iCompanions};
    }
    return static_cast<int32_t>(std::clamp<int64_t>(lBonus, INT32_MIN, INT32_MAX));
}

uint32_t CNickNameManager::GetNickNameEntryText(int32_t iIndex) const
{
    // An out-of-range index gives identifier 0.
    return iIndex >= 0 && static_cast<size_t>(iIndex) < m_kEntries.size()
               ? m_kEntries[static_cast<size_t>(iIndex)].uiTextId
               : 0;
}

uint32_t CNickNameManager::GetNickNameEntrySecondText(int32_t iIndex) const
{
    return iIndex >= 0 && static_cast<size_t>(iIndex) < m_kEntries.size()
               ? m_kEntries[static_cast<size_t>(iIndex)].uiSecondTextId
               : 0;
}

float GetEvaluationScore()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    // Uses the global record, never a manager's owner.
    return pkRecord ? ComputeEvaluationScore(*pkRecord) : 0.0f;
}

float ComputeEvaluationScore(const GameStateRecord& kRecord)
{
    const GameStateRecord* pkRecord = &kRecord;
    const float fCount = pkRecord->GetEvaluationCount();
    // The average evaluation, or 0 when the count is not positive.
    float r = fCount > 0.0f ? pkRecord->GetEvaluationSum() / fCount : 0.0f;
    const int32_t iProgress = std::min<int32_t>(pkRecord->GetScenarioProgress(), 999);
    // Negative progress skips the factor.
    if (iProgress >= 0)
        r *= kProgressFactors[iProgress / 100];
    // A NaN or a huge ratio from a save counts as the highest score.
    const float fScaled = r * 100.0f;
    // A NaN fails both comparisons and gives 0. A product of 1e6 or more gives kMaxScore. For
    // example, an average of 75 at progress 450 gives 75 * 0.4 * 100 = 3000, and difficulty 2 adds
    // 20 for 3020.
    int32_t s = fScaled >= 0.0f
                    ? (fScaled < 1e6f ? static_cast<int32_t>(fScaled) : CNickNameManager::kMaxScore)
                    : (fScaled > -1e6f ? static_cast<int32_t>(fScaled) : 0);
    // Progress 0 still applies the 0.2 factor but adds no bonus.
    if (iProgress > 0)
        s += kDifficultyBonus[ClampedDifficulty(*pkRecord)];
    return static_cast<float>(std::min(s, CNickNameManager::kMaxScore));
}
