/*
 * Loads the three action tables through the character data loader and turns their rows into filled
 * motion slots of action objects. Init must run first: it makes the sequence manager that every
 * later step checks for, and each parser sets its table's flag only when it reads its file to the
 * end. Slot setup walks a row's motion numbers or a skill's follow-up chain and asks the sequence
 * manager for whatever is not loaded. It marks the slot pending and returns null until nothing
 * more can arrive; a later call then adds the loaded motions as motion sets and marks the slot
 * ready. The slot state lives in the action object, the sequences in the sequence manager.
 */
#include "character/motion/ActionManager.h"

#include "character/CharacterAction.h"
#include "character/CharacterItems.h"
#include "character/data/CharacterDataFile.h"

namespace
{
// Index i of these two tables goes together: index 0 fills slot 15 from skill tree 1000, index 2
// fills slot 17 from tree 1200.
constexpr int32_t kActionSkillTrees[3] = {1000, 1100, 1200};
constexpr uint32_t kActionSkillTreeSlots[3] = {15, 16, 17};
// Depths 0 through 16 are walked, so one follow-up chain reaches at most 17 skills.
constexpr int32_t kActionFollowUpDepth = 16;

// Slot states kept by the action object: PENDING while motions may still come, READY once the slot
// holds its motion sets.
enum : int32_t
{
    SLOT_EMPTY = 0,
    SLOT_PENDING = 1,
    SLOT_READY = 2,
};
} // namespace

CActionManager::CActionManager() = default;
CActionManager::~CActionManager() = default;

// Parse results are not checked here; the return is true only when all three parsers set their
// flags. A missing loader stops at once with false, and any result other than Loaded skips that
// table and leaves its flag false.
bool CActionManager::Init()
{
    // When the sequence manager's Init fails, the manager stays set but no table is read.
    m_spSequences = std::make_unique<CSequenceManager>();
    if (!m_spSequences->Init())
        return false;
    struct Table
    {
        const char* pcName;
        bool (CActionManager::*pfnParse)(const uint8_t*, size_t);
    };
    static constexpr Table s_akTables[] = {
        {kActionTableName, &CActionManager::ParseActionTable},
        {kDamageTableName, &CActionManager::ParseDamageTable},
        {kActionPackName, &CActionManager::ParseActionPack},
    };
    // One buffer serves all three files; each parse runs before the next load overwrites it.
    std::vector<uint8_t> kBytes;
    for (const Table& kTable : s_akTables)
    {
        const chardata::LoadResult eResult = chardata::LoadWholeFile(kTable.pcName, kBytes);
        if (eResult == chardata::LoadResult::NoLoader)
            return false;
        if (eResult == chardata::LoadResult::Loaded)
            (this->*kTable.pfnParse)(kBytes.data(), kBytes.size());
    }
    return m_bActionTable && m_bDamageTable && m_bActionPack;
}

// Layout: a 16-bit column count and a 16-bit row count, then for each row a 16-bit id and one
// 16-bit motion number per column. Example: 3 columns and 2 rows take 4 + 2 × (2 + 6) = 20 bytes.
bool CActionManager::ParseActionTable(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    const int16_t sColumns = kReader.I16();
    const int16_t sRows = kReader.I16();
    if (!kReader.Ok())
    {
        chardata::DataLog(kActionTableName, "no header");
        return false;
    }
    // Cleared only after a good header, so a file too short for the header keeps the rows already
    // held; a row cut short keeps the earlier rows but sets no flag.
    m_kRows.clear();
    // A negative column count gives rows with an id and no motions; a row count of zero or less
    // reads no rows and still sets the flag.
    const size_t uiColumns = sColumns > 0 ? static_cast<size_t>(sColumns) : 0;
    for (int32_t r = 0; r < sRows; ++r)
    {
        ActionRow kRow;
        kRow.usId = kReader.U16();
        // The whole row is checked before any motion is read, so a partial row is never stored.
        if (!kReader.Need(uiColumns * 2))
        {
            chardata::DataLog(kActionTableName, "cut after %d of %d rows", r, sRows);
            return false;
        }
        kRow.kMotions.resize(uiColumns);
        for (int16_t& sMotion : kRow.kMotions)
            sMotion = kReader.I16();
        m_kRows.push_back(std::move(kRow));
    }
    m_bActionTable = true;
    return true;
}

// Each record is five 16-bit fields (10 bytes) keyed by hit kind; it is checked only after all
// five are read, and a short record is dropped.
bool CActionManager::ParseDamageTable(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    const int16_t sCount = kReader.I16();
    if (!kReader.Ok())
    {
        chardata::DataLog(kDamageTableName, "no record count");
        return false;
    }
    m_kDamage.clear();
    for (int32_t i = 0; i < sCount; ++i)
    {
        DamageRecord k;
        k.usHitKind = kReader.U16();
        k.usSheathed = kReader.U16();
        k.usSheathedAlt = kReader.U16();
        k.usDrawn = kReader.U16();
        k.usDrawnAlt = kReader.U16();
        if (!kReader.Ok())
        {
            chardata::DataLog(kDamageTableName, "cut after %d of %d records", i, sCount);
            return false;
        }
        m_kDamage.push_back(k);
    }
    m_bDamageTable = true;
    return true;
}

// Each entry is a 16-bit row id and a short text; the stored pack name is the text plus ".mpk",
// the form SetupActionSlot hands to the sequence manager.
bool CActionManager::ParseActionPack(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    const int16_t sCount = kReader.I16();
    if (!kReader.Ok())
    {
        chardata::DataLog(kActionPackName, "no entry count");
        return false;
    }
    m_kPacks.clear();
    std::vector<char> kText;
    for (int32_t i = 0; i < sCount; ++i)
    {
        ActionPackEntry k;
        k.usId = kReader.U16();
        if (!chardata::ReadShortText(kReader, kText, true))
        {
            chardata::DataLog(kActionPackName, "cut after %d of %d entries", i, sCount);
            return false;
        }
        k.kPackName = std::string(kText.data()) + ".mpk";
        m_kPacks.push_back(std::move(k));
    }
    m_bActionPack = true;
    return true;
}

// Linear search in file order, so the first row with the id wins; the id is cut to its low 16 bits
// before comparing, as in the two searches below.
const ActionRow* CActionManager::FindActionRow(int32_t iId) const
{
    for (const ActionRow& k : m_kRows)
        if (k.usId == static_cast<uint16_t>(iId))
            return &k;
    return nullptr;
}

const DamageRecord* CActionManager::FindDamageRecord(int32_t iId) const
{
    for (const DamageRecord& k : m_kDamage)
        if (k.usHitKind == static_cast<uint16_t>(iId))
            return &k;
    return nullptr;
}

const ActionPackEntry* CActionManager::FindActionPack(int32_t iId) const
{
    for (const ActionPackEntry& k : m_kPacks)
        if (k.usId == static_cast<uint16_t>(iId))
            return &k;
    return nullptr;
}

// Kinds 0 to 10 give rows 1 to 11 and any other kind gives -1. GetWeaponKindSlot gives the same
// numbers but 0 for a bad kind, and SetupWeaponKindSlot tests the row first, so it never uses that
// 0.
int32_t CActionManager::GetWeaponKindRow(int32_t iKind)
{
    return iKind >= 0 && iKind <= 10 ? iKind + 1 : -1;
}

int32_t CActionManager::GetWeaponKindSlot(int32_t iKind)
{
    return iKind >= 0 && iKind <= 10 ? iKind + 1 : 0;
}

// Weapon slots 0, 1, 2 give combo slots 12, 13, 14; any other value gives -1.
int32_t CActionManager::GetWeaponSlotComboSlot(int32_t iWeaponSlot)
{
    return iWeaponSlot >= 0 && iWeaponSlot <= 2 ? 12 + iWeaponSlot : -1;
}

// Layers 0, 1, 2 of the motion are fetched in that order from the sequence manager.
MotionSetRecord CActionManager::TakeMotion(int32_t iMotion)
{
    MotionSetRecord kRecord;
    kRecord.iMotion = iMotion;
    for (int32_t l = 0; l < 3; ++l)
        kRecord.aspLayers[l] = m_spSequences->GetSequence(iMotion, l);
    return kRecord;
}

// The owner is needed because a new action is made. With the default the row waits on its pack;
// with true each motion file is requested.
CCharacterAction* CActionManager::CreateCharacterAction(int32_t iRowId, CCharacterBase* pkOwner,
                                                        bool bMotionFiles)
{
    return SetupActionSlot(nullptr, FindActionRow(iRowId), 0, pkOwner, !bMotionFiles);
}

CCharacterAction* CActionManager::SetupActionSlot(CCharacterAction* pkAction,
                                                  const ActionRow* pkRow, uint32_t uiSlot,
                                                  CCharacterBase* pkOwner, bool bPacks)
{
    // A READY slot gives the action back without reading the row. A new action needs pkOwner,
    // since only then is the factory called.
    if (uiSlot >= kSlotCount || !m_spSequences)
        return nullptr;
    if (pkAction && pkAction->GetSlotState(uiSlot) == SLOT_READY)
        return pkAction;
    if ((!pkAction && !pkOwner) || !pkRow)
        return nullptr;

    // A motion that will never come (its pack ended without it, the row has
    // no pack, or the motion has no file) is left out once nothing that could
    // still bring it is loading, rather than waited for.
    const ActionPackEntry* pkPack = bPacks ? FindActionPack(pkRow->usId) : nullptr;
    // A row with no pack counts as having an ended pack, so it then waits only for the load queue
    // to drain.
    const bool bPackEnded = !pkPack || m_spSequences->HasPackEnded(pkPack->kPackName);
    bool bIncomplete = false;
    bool bWaitsForPack = false;
    // Example in pack mode: motions {5, -1, 7}, 5 loaded and 7 not. While the pack has not ended,
    // 7 sets both flags, the pack is requested and the slot goes pending. Once the pack has ended
    // and IsLoadDone holds, 7 no longer blocks and the slot gets motion 5 alone.
    for (const int16_t sMotion : pkRow->kMotions)
    {
        if (sMotion < 0 || m_spSequences->IsMotionLoaded(sMotion))
            continue;
        if (bPacks)
        {
            bWaitsForPack = bWaitsForPack || !bPackEnded;
            bIncomplete = bIncomplete || !bPackEnded || !IsLoadDone();
            continue;
        }
        // Motion-file mode: a motion not known to be missing is requested and keeps the slot
        // incomplete; a missing one blocks only until the loads are done.
        if (!m_spSequences->IsMotionMissing(sMotion))
            m_spSequences->RequestMotion(sMotion, CSequenceManager::KIND_ACTION);
        bIncomplete = bIncomplete || !m_spSequences->IsMotionMissing(sMotion) || !IsLoadDone();
    }
    // The pack is requested once per call, after the loop, however many motions wait on it.
    if (bWaitsForPack)
        m_spSequences->RequestPack(pkPack->kPackName.c_str(), CSequenceManager::KIND_ACTION);
    // No new action is made while motions are still coming, so the caller gets null and no object;
    // an existing action is marked PENDING.
    if (bIncomplete)
    {
        if (pkAction)
            pkAction->SetSlotState(uiSlot, SLOT_PENDING);
        return nullptr;
    }
    if (!pkAction)
    {
        if (!s_pfnActionFactory)
            return nullptr;
        pkAction = s_pfnActionFactory(*this, *pkRow, pkOwner);
        if (!pkAction)
            return nullptr;
    }
    // Only motions loaded now are taken; negative entries and motions that never came are left out
    // of the slot.
    std::vector<MotionSetRecord> kRecords;
    for (const int16_t sMotion : pkRow->kMotions)
        if (sMotion >= 0 && m_spSequences->IsMotionLoaded(sMotion))
            kRecords.push_back(TakeMotion(sMotion));
    for (const MotionSetRecord& kRecord : kRecords)
        pkAction->AddMotionSet(kRecord, uiSlot);
    pkAction->SetSlotState(uiSlot, SLOT_READY);
    return pkAction;
}

CCharacterAction* CActionManager::SetupWeaponKindSlot(CCharacterAction* pkAction,
                                                      int32_t iWeaponKind)
{
    const int32_t iRow = GetWeaponKindRow(iWeaponKind);
    if (iRow < 0)
        return nullptr;
    // No owner is passed, so this only fills a slot of an existing action, and it takes the
    // motion-file path, not the pack.
    return SetupActionSlot(pkAction, FindActionRow(iRow),
                           static_cast<uint32_t>(GetWeaponKindSlot(iWeaponKind)), nullptr, false);
}

CCharacterAction* CActionManager::SetupExtraKindSlot(CCharacterAction* pkAction, int32_t iIndex)
{
    if (iIndex < 0 || iIndex > 2)
        return nullptr;
    return SetupActionSlot(pkAction, FindActionRow(9 + iIndex), static_cast<uint32_t>(9 + iIndex),
                           nullptr, false);
}

CCharacterAction* CActionManager::SetupComboSlot(CCharacterAction* pkAction,
                                                 CWeaponSkillTree* pkTree, int32_t iWeaponSlot)
{
    const int32_t iSlot = GetWeaponSlotComboSlot(iWeaponSlot);
    std::vector<int32_t> kSkills;
    // A tree whose skills cannot be listed gives null without touching the slot.
    if (!pkAction || !pkTree || iSlot < 0 || !GetCharacterItems().GetTreeSkills(pkTree, kSkills))
        return nullptr;
    return FillFromSkills(pkAction, kSkills, static_cast<uint32_t>(iSlot), true);
}

CCharacterAction* CActionManager::SetupSkillTreeSlot(CCharacterAction* pkAction, int32_t iIndex)
{
    if (!pkAction || iIndex < 0 || iIndex > 2)
        return nullptr;
    ICharacterItems& kItems = GetCharacterItems();
    std::vector<int32_t> kSkills;
    if (!kItems.GetTreeSkills(kItems.GetSkillTree(kActionSkillTrees[iIndex]), kSkills))
        return nullptr;
    return FillFromSkills(pkAction, kSkills, kActionSkillTreeSlots[iIndex], true);
}

CCharacterAction* CActionManager::SetupSingleSkillSlot(CCharacterAction* pkAction, int32_t iSkill,
                                                       uint32_t uiSlot)
{
    if (!pkAction)
        return nullptr;
    // Without the READY test, a second call adds the skill's motion sets to the slot again.
    return FillFromSkills(pkAction, {iSkill}, uiSlot, false);
}

CCharacterAction* CActionManager::FillFromSkills(CCharacterAction* pkAction,
                                                 const std::vector<int32_t>& kSkills,
                                                 uint32_t uiSlot, bool bTestReady)
{
    if (!m_spSequences || uiSlot >= kSlotCount)
        return nullptr;
    // With bTestReady a READY slot is left as it is and gives null, where SetupActionSlot gives
    // the action back.
    if (bTestReady && pkAction->GetSlotState(uiSlot) == SLOT_READY)
        return nullptr;
    bool bComplete = true;
    for (const int32_t iSkill : kSkills)
        bComplete = PreloadSkillMotions(iSkill, 0) && bComplete;
    if (!bComplete)
    {
        pkAction->SetSlotState(uiSlot, SLOT_PENDING);
        return nullptr;
    }
    std::vector<MotionSetRecord> kRecords;
    for (const int32_t iSkill : kSkills)
        CollectSkillMotions(iSkill, 0, kRecords);
    for (const MotionSetRecord& kRecord : kRecords)
        pkAction->AddMotionSet(kRecord, uiSlot);
    pkAction->SetSlotState(uiSlot, SLOT_READY);
    return pkAction;
}

// True means nothing more will arrive for this skill's chain; a skill the items do not know, or a
// level past the depth limit, counts as complete.
bool CActionManager::PreloadSkillMotions(int32_t iSkill, int32_t iDepth)
{
    int32_t iMotion = -1;
    int32_t aiFollowUps[3] = {};
    // A follow-up chain that loops back on itself ends at a fixed depth.
    if (iDepth > kActionFollowUpDepth ||
        !GetCharacterItems().GetSkillMotion(iSkill, iMotion, aiFollowUps))
        return true;
    bool bComplete = true;
    if (!m_spSequences->IsMotionLoaded(iMotion) && !m_spSequences->IsMotionMissing(iMotion))
    {
        m_spSequences->RequestMotion(iMotion, CSequenceManager::KIND_ACTION);
        bComplete = false;
    }
    // A missing motion still keeps the chain incomplete until the sequence manager is idle and its
    // queue empty.
    if (!m_spSequences->IsMotionLoaded(iMotion) && !IsLoadDone())
        bComplete = false;
    for (const int32_t iFollowUp : aiFollowUps)
    {
        // A zero entry ends the follow-up list; entries after it are not read.
        if (iFollowUp == 0)
            break;
        bComplete = PreloadSkillMotions(iFollowUp, iDepth + 1) && bComplete;
    }
    return bComplete;
}

// Walks the same chain as PreloadSkillMotions and appends each loaded motion depth first; a skill
// reached on several paths adds its motion once per visit.
void CActionManager::CollectSkillMotions(int32_t iSkill, int32_t iDepth,
                                         std::vector<MotionSetRecord>& kOut)
{
    int32_t iMotion = -1;
    int32_t aiFollowUps[3] = {};
    if (iDepth > kActionFollowUpDepth ||
        !GetCharacterItems().GetSkillMotion(iSkill, iMotion, aiFollowUps))
        return;
    if (m_spSequences->IsMotionLoaded(iMotion))
        kOut.push_back(TakeMotion(iMotion));
    for (const int32_t iFollowUp : aiFollowUps)
    {
        if (iFollowUp == 0)
            break;
        CollectSkillMotions(iFollowUp, iDepth + 1, kOut);
    }
}

// The resident pack is tagged both action and resident kind; RequestPackLoad below tags its pack
// as an event pack.
void CActionManager::LoadResidentPack()
{
    if (m_spSequences)
        m_spSequences->RequestPack("RESIDENT.mpk",
                                   CSequenceManager::KIND_ACTION | CSequenceManager::KIND_RESIDENT);
}

bool CActionManager::RequestPackLoad(const char* pcPackName)
{
    if (!m_spSequences)
        return false;
    m_spSequences->RequestPack(pcPackName, CSequenceManager::KIND_EVENT);
    return true;
}

// False without a sequence manager. This is the test slot setup uses to stop waiting for motions
// that have not come.
bool CActionManager::IsLoadDone() const
{
    return m_spSequences && !m_spSequences->IsBusy() && m_spSequences->GetQueueCount() == 0;
}

bool CActionManager::IsBusy() const
{
    return m_spSequences && m_spSequences->IsBusy();
}

void CActionManager::UpdateSequences()
{
    if (m_spSequences)
        m_spSequences->Update();
}

void CActionManager::ReleaseMotion(int32_t iMotion)
{
    if (m_spSequences)
        m_spSequences->ReleaseMotion(iMotion);
}

void CActionManager::ReleaseAll()
{
    if (m_spSequences)
        m_spSequences->ReleaseAll();
}
