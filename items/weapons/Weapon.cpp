/*
 * Implements the sword: taking down its scene graph, copying to and from its stored record,
 * experience and level-ups, wear and breaking, and learning the nodes of its skill tree.
 * Experience, level and durability live in the record head. Timed wear and experience both stop
 * once the level reaches kMaxLevel. Skill learning walks the tree's nodes and writes per-node
 * states into the 64-entry flag array. It can show messages, raise game-state counters and check
 * achievements, and it counts a mastered sword once the learned count reaches the tree's node
 * count.
 */
#include "items/weapons/Weapon.h"

#include <algorithm>
#include <cstring>

#include "app/gamedata/FormatWideString.h"
#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/GameText.h"
#include "engine/core/scene/NiSwitchNode.h"
#include "items/skills/SkillDataManager.h"
#include "items/skills/WeaponSkillTree.h"
#include "items/weapons/WeaponListManager.h"
#include "platform/SoundManager.h"
#include "ui/hud/UIInfoPlate.h"
#include "world/EffectManager.h"

namespace
{
constexpr int kLevelUpText = 1493;
constexpr int kSkillLearnedText = 2096;
constexpr int kSoundWear = 100;
constexpr int kSoundBroke = 101;
constexpr int kMessageKind = 4;
} // namespace

void ShowWeaponMessage(const char16_t* pkText)
{
    // When the UI manager or the info plate is missing, the message is dropped without effect.
    CUIManager* pkUI = CUIManager::GetInstance();
    auto* pkPlate =
        pkUI ? dynamic_cast<CUIInfoPlate*>(pkUI->GetScreen(CUIInfoPlate::kScreenId)) : nullptr;
    if (!pkPlate)
        return;
    pkPlate->SetState(2);
    pkPlate->Open();
    pkPlate->ShowMessage(pkText, kMessageKind, -1);
}

CWeapon::CWeapon()
{
    m_kLoadedModels.reserve(4);
}

CWeapon::~CWeapon()
{
    // Runs first because ReleaseLightArea detaches through m_spRoot, which is cleared below.
    ReleaseLightArea();
    if (m_spRoot)
    {
        if (NiNode* pkParent = m_spRoot->GetParent())
            pkParent->DetachChild(m_spRoot);
    }
    // With the sheath shown apart, the "saya" node hangs under the sheath host rather than the
    // sword root, so it is detached from whatever holds it there.
    if ((m_uiDisplayFlags & DISPLAY_SHEATH_APART) && m_spSheathHost)
    {
        if (NiAVObject* pkSaya = m_spSheathHost->GetObjectByName(NiFixedString("saya")))
            if (NiNode* pkHolder = pkSaya->GetParent())
                pkHolder->DetachChild(pkSaya);
    }
    m_spRoot = nullptr;
    m_spParent = nullptr;
    m_spSheathHost = nullptr;
    m_spSheath = nullptr;
    // Each loaded model node gives up its use before the list is emptied.
    for (NiPointer<CWeaponModelNode>& spModel : m_kLoadedModels)
        if (spModel)
            spModel->ReleaseUse();
    m_kLoadedModels.clear();
}

// ---------------------------------------------------------------- record

void CWeapon::BuildRecord(WeaponRecord& kOut) const
{
    // Starting from a default record means any field not copied below keeps its default value.
    kOut = WeaponRecord();
    std::memcpy(kOut.Data(), m_kHead.Data(), wrec::kHeadSize);
    kOut.SetCarried116(m_uiCarried116);
    std::copy(std::begin(m_aucSkillFlags), std::end(m_aucSkillFlags), kOut.SkillFlags().begin());
    kOut.SetMadeFromParts(m_ucMadeFromParts);
    for (size_t s = 0; s < 4; ++s)
        kOut.SetPartId(s, m_aiPartIds[s]);
}

void CWeapon::SetFromRecord(const WeaponRecord& kRecord)
{
    std::memcpy(m_kHead.Data(), kRecord.Data(), wrec::kHeadSize);
    m_uiCarried116 = kRecord.GetCarried116();
    std::memcpy(m_aucSkillFlags, kRecord.Data() + wrec::kSkillFlags, wrec::kSkillFlagCount);
    m_ucMadeFromParts = kRecord.GetMadeFromParts();
    for (size_t s = 0; s < 4; ++s)
        m_aiPartIds[s] = kRecord.GetPartId(s);
}

void CWeapon::SetName(const char16_t* pkText)
{
    // Copies up to kNameUnits units and stops at a terminator; a null pointer gives an empty name.
    m_kName.clear();
    for (size_t i = 0; pkText && i < wrec::kNameUnits && pkText[i] != 0; ++i)
        m_kName.push_back(pkText[i]);
    // Rewrites the whole record field and pads with zeros, so "Ab" fills two units and 30 zeros
    // and leaves no tail of a longer old name.
    for (size_t i = 0; i < wrec::kNameUnits; ++i)
        m_kHead.SetNameUnit(i, i < m_kName.size() ? m_kName[i] : 0);
}

std::u16string CWeapon::GetRecordName() const
{
    std::u16string kName;
    // Stops at the first zero or after kNameUnits units, so a full field with no terminator yields
    // all 32 units.
    for (size_t i = 0; i < wrec::kNameUnits; ++i)
    {
        const char16_t c = m_kHead.GetNameUnit(i);
        if (c == 0)
            break;
        kName.push_back(c);
    }
    return kName;
}

// ---------------------------------------------------------------- experience and wear

void CWeapon::SetExperience(uint32_t uiTotal)
{
    const int16_t sLevel = m_kHead.GetLevel();
    // Once at the max level, experience is ignored entirely.
    if (sLevel >= kMaxLevel)
        return;
    m_kHead.SetExperienceField(uiTotal);
    const CWeaponListManager* pkList = GetWeaponListManager();
    // The threshold is the experience needed to leave the current level. A missing list manager or
    // a negative threshold stores the total but never levels up. At most one level is gained per
    // call. Example: level 3 with threshold 1200 stores 1199 only, and 1200 raises it to level 4.
    const int64_t iThreshold = pkList ? pkList->GetExpForLevel(sLevel) : -1;
    if (iThreshold < 0 || uiTotal < static_cast<uint64_t>(iThreshold))
        return;
    m_kHead.SetLevel(static_cast<int16_t>(sLevel + 1));
    // Reaching the max level clamps experience to the threshold and sets durability to 5.
    if (sLevel + 1 >= kMaxLevel)
    {
        m_kHead.SetExperienceField(static_cast<uint32_t>(iThreshold));
        m_kHead.SetDurability(5);
    }
    ShowWeaponMessage(GetGameText(kLevelUpText));
}

bool CWeapon::UpdateWear(int32_t iElapsed)
{
    const int16_t sDurability = m_kHead.GetDurability();
    // Durability below 1 means already broken, so there is no further timed wear.
    if (sDurability < 1 || m_kHead.GetLevel() >= kMaxLevel)
        return false;
    m_iWearTimer += iElapsed;
    // The time needed grows with durability. At durability 3 the timer must reach 3*600=1800
    // before a point is lost, and then it restarts from zero.
    if (m_iWearTimer < sDurability * kWearPerDurability)
        return false;
    m_kHead.SetDurability(static_cast<int16_t>(sDurability - 1));
    m_iWearTimer = 0;
    // Durability reaching 0 breaks the sword; the cue plays in either case, with the broke sound
    // when it breaks.
    const bool bBroke = sDurability - 1 == 0;
    if (bBroke)
        Break();
    WearCue(bBroke);
    return bBroke;
}

bool CWeapon::WearByHit()
{
    const int16_t sDurability = m_kHead.GetDurability();
    // Each hit costs one point, regardless of the timer or the level.
    if (sDurability < 1)
        return false;
    m_kHead.SetDurability(static_cast<int16_t>(sDurability - 1));
    const bool bBroke = sDurability - 1 == 0;
    if (bBroke)
        Break();
    WearCue(bBroke);
    return bBroke;
}

void CWeapon::LowerWearTimer()
{
    m_iWearTimer = std::max(m_iWearTimer - 10, 0);
}

void CWeapon::LowerPairWear()
{
    m_iPairWear = std::max(m_iPairWear - 10, 0);
}

void CWeapon::Break()
{
    // Marks the sword broken, then passes the current mode and sheath host back through Arrange.
    m_uiDisplayFlags |= DISPLAY_BROKEN;
    Arrange(m_uiArrangementMode, m_spSheathHost);
}

void CWeapon::WearCue(bool bBroke)
{
    // Finds the blade switch and its centre node; if either is missing, no effect starts but the
    // sound still plays.
    NiAVObject* pkBlade = m_spRoot ? m_spRoot->GetObjectByName(NiFixedString("s_tousin")) : nullptr;
    NiSwitchNode* pkSwitch = NiDynamicCast(NiSwitchNode, pkBlade);
    NiAVObject* pkCentre =
        pkSwitch ? pkSwitch->GetObjectByName(NiFixedString("j_tousinCenter")) : nullptr;
    if (pkCentre)
    {
        // The effect starts at the blade centre's current world position,
        // whichever child of the blade switch is shown.
        const bool bOnlyActive = pkSwitch->GetUpdateOnlyActiveChild();
        pkSwitch->UpdateOnlyActiveChild(false);
        pkSwitch->Update(0.0f, false);
        if (CEffectManager* pkEffects = GetEffectManager())
            pkEffects->StartBladeEffect(pkCentre->GetWorldTranslate(), 0);
        pkSwitch->UpdateOnlyActiveChild(bOnlyActive);
    }
    PlaySe(bBroke ? kSoundBroke : kSoundWear);
}

// ---------------------------------------------------------------- skills

uint8_t CWeapon::GetSkillFlag(uint32_t uiNodeId) const
{
    return uiNodeId < wrec::kSkillFlagCount ? m_aucSkillFlags[uiNodeId] : 0;
}

void CWeapon::SetSkillFlag(uint32_t uiNodeId, uint8_t ucState)
{
    if (uiNodeId < wrec::kSkillFlagCount)
        m_aucSkillFlags[uiNodeId] = ucState;
}

void CWeapon::ResetSkills()
{
    // Clearing the initialised mark as well lets first-time learning run again.
    std::fill(std::begin(m_aucSkillFlags), std::end(m_aucSkillFlags), 0);
    m_uiSkillsInitialised = 0;
}

void CWeapon::LearnAllSkills()
{
    if (const CWeaponSkillTree* pkTree = GetWeaponSkillTree(*this))
    {
        // Nodes are visited in id order, and already-set nodes are skipped. So if node 2 replaces
        // node 5, node 5 is set to 2 first and then stays replaced. No messages or counters are
        // produced, and the sword is marked initialised even when it has no tree.
        pkTree->ForEachNode(
            [this](const SkillTreeNode& kNode)
            {
                if (GetSkillFlag(kNode.usId) != 0)
                    return;
                SetSkillFlag(kNode.usId, 1);
                if (kNode.ReplacesNode() && kNode.sReplacedId >= 0)
                    SetSkillFlag(static_cast<uint32_t>(kNode.sReplacedId), 2);
            });
    }
    m_uiSkillsInitialised = 1;
}

void CWeapon::CountMasteryIfComplete()
{
    const CWeaponSkillTree* pkTree = GetWeaponSkillTree(*this);
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkTree || !pkRecord)
        return;
    // Runs after any successful learning; the mastered count rises when the learned count reaches
    // the tree's node count.
    if (static_cast<int>(pkTree->GetNodeCount()) <= CountLearnedNodes(GetSkillFlags()))
    {
        pkRecord->SetMasteredSwordCount(
            static_cast<uint16_t>(pkRecord->GetMasteredSwordCount() + 1));
        CheckMasteryAchievements();
    }
}

bool CWeapon::LearnNodes(int iLearnKind, uint16_t usNodeId, bool bMessages)
{
    const CWeaponSkillTree* pkTree = GetWeaponSkillTree(*this);
    // Kind 17 never learns anything.
    if (!pkTree || iLearnKind == 17)
        return false;
    std::vector<const SkillTreeNode*> kConsidered;
    // Kinds 8, 9 and 10 consider only the direct children of usNodeId. Every other kind considers
    // all nodes in id order, and usNodeId is unused.
    if (iLearnKind == 8 || iLearnKind == 9 || iLearnKind == 10)
    {
        if (const SkillTreeNode* pkParent = pkTree->GetNode(usNodeId))
            for (uint16_t usChild : pkParent->kChildren)
                if (const SkillTreeNode* pkChild = pkTree->GetNode(usChild))
                    kConsidered.push_back(pkChild);
    }
    else
    {
        pkTree->ForEachNode([&kConsidered](const SkillTreeNode& kNode)
                            { kConsidered.push_back(&kNode); });
    }

    GameStateRecord* pkRecord = GetGameStateRecord();
    const CSkillDataManager* pkSkills = GetSkillDataManager();
    bool bLearned = false;
    bool bRegistered = false;
    for (const SkillTreeNode* pkNode : kConsidered)
    {
        // Node ids past the 64 states cannot be learned by a sword.
        if (pkNode->usId >= wrec::kSkillFlagCount || GetSkillFlag(pkNode->usId) != 0 ||
            !IsNodeAvailable(*this, pkNode->usId) || pkNode->usLearnKind != iLearnKind ||
            m_kHead.GetLevel() < pkNode->sRequiredLevel)
            continue;
        SetSkillFlag(pkNode->usId, 1);
        // Learning an upgrade marks the node it replaces with state 2.
        if (pkNode->ReplacesNode() && pkNode->sReplacedId >= 0)
            SetSkillFlag(static_cast<uint32_t>(pkNode->sReplacedId), 2);
        bLearned = true;
        if (!bMessages)
            continue;
        char16_t acMessage[256];
        const char16_t* pkName =
            pkSkills ? pkSkills->GetSkillDisplayName(pkNode->sSkillId) : nullptr;
        FormatWideString(acMessage, 256, GetGameText(kSkillLearnedText), {pkName ? pkName : u""});
        ShowWeaponMessage(acMessage);
        // Only a skill registered for the first time in the game-state record raises the training
        // counter. The re-read confirms the flag was actually stored before counting.
        if (pkRecord && pkRecord->GetLearnedSkillFlag(0, pkNode->sSkillId) == 0)
        {
            pkRecord->SetLearnedSkillFlag(0, pkNode->sSkillId, 1);
            if (pkRecord->GetLearnedSkillFlag(0, pkNode->sSkillId) != 0)
            {
                pkRecord->SetTrainingCounter(
                    static_cast<uint16_t>(pkRecord->GetTrainingCounter() + 1));
                CheckTrainingAchievements();
                bRegistered = true;
            }
        }
    }
    // Category achievements are checked once per call, after the loop.
    if (bRegistered)
        CheckCategoryAchievements();
    if (bLearned)
        CountMasteryIfComplete();
    return bLearned;
}

void CWeapon::TrainWeaponSkill(int iLearnKind, uint16_t usNodeId)
{
    // Kind 1 training is learned silently.
    LearnNodes(iLearnKind, usNodeId, iLearnKind != 1);
}

void CWeapon::LearnFirstTimeSkills()
{
    // Marks the skills initialised even when nothing was learned, so the update does not retry.
    LearnNodes(1, 0, false);
    m_uiSkillsInitialised = 1;
}

// ---------------------------------------------------------------- scene

NiNodePtr CWeapon::GetModelNode() const
{
    return (m_uiStateFlags & ASSEMBLED) ? m_spRoot : NiNodePtr();
}

NiAVObjectPtr CWeapon::GetSheathNode() const
{
    // The sheath is returned only when the sword is assembled and the sheath's 0x100 flag bit is
    // set.
    if ((m_uiStateFlags & ASSEMBLED) && m_spSheath && (m_spSheath->GetFlags() & 0x100) != 0)
        return m_spSheath;
    return NiAVObjectPtr();
}

void CWeapon::SetLightArea(uint32_t uiAreaId)
{
    // The area id is kept even without a light manager or root. It is passed on truncated to 16
    // bits.
    m_uiLightArea = uiAreaId;
    if (CLightManager* pkLights = CLightManager::GetInstance())
        if (m_spRoot)
            pkLights->AttachToAreaLight(m_spRoot, int16_t(uiAreaId));
}

void CWeapon::ReleaseLightArea()
{
    // Detaches from the area stored by the last SetLightArea.
    if (CLightManager* pkLights = CLightManager::GetInstance())
        if (m_spRoot)
            pkLights->DetachFromAreaLight(m_spRoot, int16_t(m_uiLightArea));
}

void CWeapon::Arrange(uint32_t uiMode, NiNode* pkSheathHost)
{
    // Only stores the mode and host; Break relies on these stored values.
    m_uiArrangementMode = uiMode;
    m_spSheathHost = pkSheathHost;
}
