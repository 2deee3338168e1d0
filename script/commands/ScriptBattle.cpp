/*
 * Provides the battle command group. The functions it registers read their arguments from the host
 * in order and turn them into battle rules, target pairs, grunt lists and character settings on
 * the battle controller and the character records. Rule labels are normalised to a
 * scenario-relative path and also passed to the manager's MarkBattleEvent. The group's constructor
 * and destructor create and destroy the controller. At script start, once a rule has been decided,
 * NPC action scripts that are not running are switched back on. SetGroup is a binder that can wait
 * over several frames for a staged character's weapon models before it applies the group.
 */
#include "script/commands/ScriptBattle.h"

#include <cstdio>
#include <vector>

#include "character/object/CharacterBase.h"
#include "character/object/CharacterParameter.h"
#include "npc/actionscript/CAsManager.h"
#include "npc/battle/BattleController.h"
#include "script/ScriptManager.h"
#include "script/commands/ScriptCharacter.h"
#include "script/commands/ScriptSound.h"

namespace
{
// The model set of the opponents a hit-point rule counts as bosses.
constexpr int32_t kBossModelSet = 23;
// Upper bound on the ids that SetLimitKillList reads; any further arguments stay unread.
constexpr uint32_t kMaxKillList = 32;
// Upper bound on the id/value pairs that SetWakiZako reads.
constexpr uint32_t kMaxGruntPairs = 31;
// The controller counts its end delay in frames of 1/30 s whatever the
// display rate.
constexpr double kBattleFramesPerSecond = 30.0;

int32_t ScenarioNumber()
{
    // Without a manager the number is 0, so a bare label becomes "p000/...".
    CScriptManager* pkManager = CScriptManager::GetInstance();
    return pkManager ? pkManager->GetScenarioNumber() : 0;
}

// The label argument, normalised.
std::string NextLabel(CScriptSystem& kHost)
{
    // Every rule command reads its label as the first argument, before any other.
    return CScriptBattle::NormaliseLabel(kHost.NextStringArg(), ScenarioNumber());
}

void MarkLabel(const std::string& kLabel)
{
    if (CScriptManager* pkManager = CScriptManager::GetInstance())
        pkManager->MarkBattleEvent(kLabel.c_str());
}

bool CommandSetLimitHp(CScriptSystem& kHost, VsFrame&)
{
    const std::string kLabel = NextLabel(kHost);
    const int32_t iCharacter = kHost.NextIntArg(0);
    int32_t iLimit = kHost.NextIntArg(0);
    const bool bKeepAlive = kHost.NextIntArg(0) != 0;
    const bool bFlag = kHost.NextIntArg(0) != 0;
    CBattleController* pkBattle = GetBattleController();
    CCharacterParameter* pkRecord = CScriptCharacter::GetParameterRecord(iCharacter);
    // Any argument read before this return is consumed even when no controller or record exists.
    if (!pkBattle || !pkRecord)
        return true;
    if (bKeepAlive)
    {
        // A keep-alive rule raises the limit to at least 1 and the hit points to at least 2 before
        // the comparison below.
        if (iLimit < 1)
            iLimit = 1;
        if (pkRecord->GetHitPoints() < 2)
            pkRecord->SetHP(2);
    }
    // When HP is at or below the limit, the floor becomes the limit and HP is lifted above it.
    // With HP 30, limit 50 and max 100, the floor is 50 and HP becomes 51. With limit 100 and max
    // 100, HP becomes 100 and the floor 99. When HP is above the limit, only a non-negative limit
    // sets the floor.
    if (pkRecord->GetHitPoints() <= iLimit)
    {
        pkRecord->SetDamageFloor(iLimit);
        if (iLimit < pkRecord->GetMaxHitPoints())
        {
            pkRecord->SetHP(iLimit + 1);
        }
        else if (iLimit > 0)
        {
            pkRecord->SetHP(iLimit);
            pkRecord->SetDamageFloor(iLimit - 1);
        }
    }
    else if (iLimit >= 0)
    {
        pkRecord->SetDamageFloor(iLimit);
    }
    // The rule records the limit after the keep-alive adjustment, not the raw argument.
    pkBattle->AddHpRule(kLabel, iCharacter, iLimit, bKeepAlive, bFlag);
    MarkLabel(kLabel);
    return true;
}

bool CommandSetLimitDogeza(CScriptSystem& kHost, VsFrame&)
{
    const std::string kLabel = NextLabel(kHost);
    const bool bFlag = kHost.NextIntArg(0) != 0;
    if (CBattleController* pkBattle = GetBattleController())
    {
        pkBattle->AddDogezaRule(kLabel, bFlag);
        MarkLabel(kLabel);
    }
    return true;
}

bool CommandSetLimitTime(CScriptSystem& kHost, VsFrame&)
{
    const std::string kLabel = NextLabel(kHost);
    const float fSeconds = kHost.NextFloatArg(0.0f);
    const bool bFlag = kHost.NextIntArg(0) != 0;
    if (CBattleController* pkBattle = GetBattleController())
    {
        pkBattle->AddTimeRule(kLabel, fSeconds, bFlag);
        MarkLabel(kLabel);
    }
    return true;
}

// Shared by SetLimitKill and SetAllKill; SetAllKill passes a count of -1.
bool AddKillRule(const std::string& kLabel, int32_t iCount, bool bFlag)
{
    if (CBattleController* pkBattle = GetBattleController())
    {
        pkBattle->AddKillRule(kLabel, iCount, bFlag);
        MarkLabel(kLabel);
    }
    return true;
}

bool CommandSetLimitKill(CScriptSystem& kHost, VsFrame&)
{
    const std::string kLabel = NextLabel(kHost);
    const int32_t iCount = kHost.NextIntArg(0);
    return AddKillRule(kLabel, iCount, kHost.NextIntArg(0) != 0);
}

bool CommandSetAllKill(CScriptSystem& kHost, VsFrame&)
{
    const std::string kLabel = NextLabel(kHost);
    return AddKillRule(kLabel, -1, kHost.NextIntArg(0) != 0);
}

bool CommandSetLimitPos(CScriptSystem& kHost, VsFrame&)
{
    const std::string kLabel = NextLabel(kHost);
    const int32_t iCharacter = kHost.NextIntArg(0);
    CBattleController* pkBattle = GetBattleController();
    VsObj* pkThird = kHost.PeekArg();
    // The type of the third argument picks the rule. A float begins a point rule: x, y, z, radius,
    // flag. Anything else is a second character id followed by radius and flag, which makes a
    // reach rule. All arguments are read even without a controller.
    if (pkThird && VsCast<float>(pkThird))
    {
        NiPoint3 kPoint;
        kPoint.x = kHost.NextFloatArg(0.0f);
        kPoint.y = kHost.NextFloatArg(0.0f);
        kPoint.z = kHost.NextFloatArg(0.0f);
        const float fRadius = kHost.NextFloatArg(0.0f);
        const bool bFlag = kHost.NextIntArg(0) != 0;
        if (pkBattle)
            pkBattle->AddPosRule(kLabel, iCharacter, kPoint, fRadius, bFlag);
    }
    else
    {
        const int32_t iOther = kHost.NextIntArg(0);
        const float fRadius = kHost.NextFloatArg(0.0f);
        const bool bFlag = kHost.NextIntArg(0) != 0;
        if (pkBattle)
            pkBattle->AddReachRule(kLabel, iCharacter, iOther, fRadius, bFlag);
    }
    if (pkBattle)
        MarkLabel(kLabel);
    return true;
}

bool CommandSetLimitKillList(CScriptSystem& kHost, VsFrame&)
{
    const std::string kLabel = NextLabel(kHost);
    std::vector<int32_t> kIds;
    // Reads until the arguments run out or 32 ids are collected.
    while (kHost.PeekArg() && kIds.size() < kMaxKillList)
        kIds.push_back(kHost.NextIntArg(0));
    if (CBattleController* pkBattle = GetBattleController())
    {
        pkBattle->AddKillListRule(kLabel, kIds);
        MarkLabel(kLabel);
    }
    return true;
}

bool CommandSetWakiZako(CScriptSystem& kHost, VsFrame&)
{
    // Odd trailing arguments are ignored: 7 arguments give 3 pairs.
    uint32_t uiPairs = kHost.ArgsLeft() / 2;
    if (uiPairs > kMaxGruntPairs)
        uiPairs = kMaxGruntPairs;
    std::vector<int32_t> kIds, kValues;
    CBattleController* pkBattle = GetBattleController();
    for (uint32_t i = 0; i < uiPairs; ++i)
    {
        const int32_t iCharacter = kHost.NextIntArg(0);
        const int32_t iValue = kHost.NextIntArg(0);
        // A zero id is not added as a grunt but still goes into both lists passed to the crowd.
        if (iCharacter != 0 && pkBattle)
            pkBattle->AddGrunt(iCharacter);
        kIds.push_back(iCharacter);
        kValues.push_back(iValue);
    }
    if (CGruntCrowd* pkCrowd = CGruntCrowd::GetInstance())
        pkCrowd->SetMembers(kIds, 100, 1, kValues);
    return true;
}

bool CommandSetTarget(CScriptSystem& kHost, VsFrame&)
{
    const int32_t iA = kHost.NextIntArg(0);
    const int32_t iB = kHost.NextIntArg(0);
    if (CBattleController* pkBattle = GetBattleController())
        pkBattle->AddTargetPair(iA, iB);
    return true;
}

bool CommandSetChase(CScriptSystem& kHost, VsFrame&)
{
    const int32_t iA = kHost.NextIntArg(0);
    const int32_t iB = kHost.NextIntArg(0);
    const float fDistance = kHost.NextFloatArg(0.0f);
    if (CBattleController* pkBattle = GetBattleController())
        pkBattle->SetChase(uint8_t(iA), uint8_t(iB), fDistance);
    return true;
}

bool CommandStart(CScriptSystem& kHost, VsFrame&)
{
    const float fSeconds = kHost.NextFloatArg(0.0f);
    if (CBattleController* pkBattle = GetBattleController())
    {
        CScriptCharacter* pkCharacters = CScriptCharacter::GetInstance();
        // Both characters of every target pair are released before the battle is marked running.
        for (const auto& [iA, iB] : pkBattle->GetTargetPairs())
        {
            if (pkCharacters)
            {
                pkCharacters->ReleaseBattleCharacter(iA);
                pkCharacters->ReleaseBattleCharacter(iB);
            }
        }
        pkBattle->SetRunning(true);
        // The delay is in 1/30 s frames, so 2.5 seconds gives 75.
        pkBattle->SetEndDelay(int32_t(double(fSeconds) * kBattleFramesPerSecond));
    }
    // Music is unmuted even when no controller exists.
    UnmuteMusic();
    return true;
}

bool CommandGetResultId(CScriptSystem&, VsFrame& kFrame)
{
    CBattleController* pkBattle = GetBattleController();
    kFrame.SetIntResult(pkBattle ? pkBattle->GetResultId() : 0);
    return true;
}

bool CommandShokeiStand(CScriptSystem&, VsFrame&)
{
    // Accepts the call and reads no arguments.
    return true;
}

bool CommandSetDamageStop(CScriptSystem& kHost, VsFrame&)
{
    const int32_t iCharacter = kHost.NextIntArg(0);
    const int32_t iValue = kHost.NextIntArg(0);
    if (CCharacterParameter* pkRecord = CScriptCharacter::GetParameterRecord(iCharacter))
        pkRecord->SetDamageFloor(iValue);
    return true;
}

bool CommandNoCritical(CScriptSystem& kHost, VsFrame&)
{
    const int32_t iCharacter = kHost.NextIntArg(0);
    // The default of 1 means that omitting the second argument turns the flag on.
    const bool bOn = kHost.NextIntArg(1) != 0;
    if (CCharacterParameter* pkRecord = CScriptCharacter::GetParameterRecord(iCharacter))
    {
        const uint32_t uiFlags = pkRecord->GetBattleFlags();
        pkRecord->SetBattleFlags(bOn ? uiFlags | CCharacterParameter::BATTLE_UNKILLABLE
                                     : uiFlags & ~uint32_t(CCharacterParameter::BATTLE_UNKILLABLE));
    }
    return true;
}

bool CommandAddWakiZakoPoint(CScriptSystem& kHost, VsFrame&)
{
    NiPoint3 kPoint;
    kPoint.x = kHost.NextFloatArg(0.0f);
    kPoint.y = kHost.NextFloatArg(0.0f);
    kPoint.z = kHost.NextFloatArg(0.0f);
    if (CGruntCrowd* pkCrowd = CGruntCrowd::GetInstance())
        pkCrowd->AddPoint(kPoint);
    return true;
}

bool CommandSetCharaParam(CScriptSystem& kHost, VsFrame&)
{
    const int32_t iCharacter = kHost.NextIntArg(0);
    const int32_t iWhat = kHost.NextIntArg(0);
    const int32_t iValue = kHost.NextIntArg(0);
    CCharacterParameter* pkRecord = CScriptCharacter::GetParameterRecord(iCharacter);
    if (!pkRecord)
        return true;
    // For what 0, a value of 2 or more on a character other than 0 first becomes the max, then HP
    // is clamped to the max: character 0 with value 500 and max 300 gets HP 300. For what 1,
    // values 1–10 are stored as 0–9; everything else is ignored.
    if (iWhat == 0)
    {
        if (iCharacter != 0 && iValue >= 2)
            pkRecord->SetMaxHitPoints(iValue);
        pkRecord->SetHP(iValue < pkRecord->GetMaxHitPoints() ? iValue
                                                             : pkRecord->GetMaxHitPoints());
    }
    else if (iWhat == 1 && iValue >= 1 && iValue <= 10)
    {
        pkRecord->SetDifficultyValue(uint8_t(iValue - 1));
    }
    return true;
}

bool CommandStopActionScript(CScriptSystem& kHost, VsFrame&)
{
    const int32_t iCharacter = kHost.NextIntArg(-1);
    const int32_t iStop = kHost.NextIntArg(1);
    const int32_t iRestart = kHost.NextIntArg(0);
    // Scripts run again only when the stop argument is 0; any other value stops them.
    const int32_t iRun = iStop == 0 ? 1 : 0;
    CAsManager* pkScripts = CAsManager::GetInstance();
    CScriptCharacter* pkCharacters = CScriptCharacter::GetInstance();
    if (!pkScripts || iCharacter == 0)
        return true;
    // A positive id changes running only for a staged character, while restart applies whether or
    // not it is staged.
    if (iCharacter >= 1)
    {
        if (pkCharacters && pkCharacters->IsStaged(iCharacter))
            pkScripts->SetNpcScriptRunning(iCharacter, iRun);
        if (iRestart != 0)
            pkScripts->ResetNpc(iCharacter, true);
        return true;
    }
    // A negative id applies to every staged character and ignores restart. Companion 0, when its
    // id is non-negative, is always set running.
    if (pkCharacters)
    {
        for (int32_t iStaged : pkCharacters->GetStaged())
            pkScripts->SetNpcScriptRunning(iStaged, iRun);
        const int32_t iCompanion = pkCharacters->GetCompanionId(0);
        if (iCompanion >= 0)
            pkScripts->SetNpcScriptRunning(iCompanion, 1);
    }
    return true;
}

bool CommandInfoPlate(CScriptSystem& kHost, VsFrame&)
{
    const std::u16string kText = kHost.NextWStringArg();
    const int32_t iShow = kHost.NextIntArg(0);
    if (CBattleController* pkBattle = GetBattleController())
    {
        // The text is stored even when the plate is not shown now.
        pkBattle->SetInfoPlateText(kText);
        if (iShow != 0)
            pkBattle->ShowInfoPlate();
    }
    return true;
}
} // namespace

CScriptBattle::CScriptBattle() : CScriptCommandBase(SCRIPT_GROUP_BATTLE)
{
    // The controller therefore exists from group creation until the group is deleted.
    CBattleController::Create();
}

CScriptBattle::~CScriptBattle()
{
    CBattleController::Destroy();
}

void CScriptBattle::Register(CScriptSystem& kHost)
{
    kHost.RegisterFunction("SetLimitHP", &CommandSetLimitHp, 2);
    kHost.RegisterFunction("SetLimitDogeza", &CommandSetLimitDogeza, 1);
    kHost.RegisterFunction("SetLimitTime", &CommandSetLimitTime, 2);
    kHost.RegisterFunction("SetLimitKill", &CommandSetLimitKill, 2);
    kHost.RegisterFunction("SetAllKill", &CommandSetAllKill, 1);
    kHost.RegisterFunction("SetLimitPos", &CommandSetLimitPos, 4);
    kHost.RegisterFunction("SetLimitKillList", &CommandSetLimitKillList, 2);
    kHost.RegisterFunction("SetWakiZako", &CommandSetWakiZako, 0);
    kHost.RegisterFunction("SetTarget", &CommandSetTarget, 2);
    // SetGroup is registered as a binder, so it can run across frames instead of finishing within
    // a single call.
    kHost.RegisterBinder("SetGroup", VsHolder(new BattleSetGroupValue), 2);
    kHost.RegisterFunction("SetChase", &CommandSetChase, 2);
    kHost.RegisterFunction("Start", &CommandStart, 0);
    kHost.RegisterFunction("GetResultID", &CommandGetResultId, 0);
    kHost.RegisterFunction("ShokeiStand", &CommandShokeiStand, 0);
    kHost.RegisterFunction("SetDamageStop", &CommandSetDamageStop, 0);
    kHost.RegisterFunction("NoCritical", &CommandNoCritical, 0);
    kHost.RegisterFunction("AddWakiZakoPoint", &CommandAddWakiZakoPoint, 0);
    kHost.RegisterFunction("SetCharaParam", &CommandSetCharaParam, 0);
    kHost.RegisterFunction("StopActionScript", &CommandStopActionScript, 0);
    kHost.RegisterFunction("InfoPlate", &CommandInfoPlate, 0);
}

void CScriptBattle::OnScriptStart()
{
    CBattleController* pkBattle = GetBattleController();
    CAsManager* pkScripts = CAsManager::GetInstance();
    // NPC scripts are touched only when a controller and the script manager exist and a rule has
    // been decided.
    if (!pkBattle || !pkScripts || !pkBattle->IsRuleDecided())
        return;
    std::vector<int32_t> kIds;
    pkScripts->GetNpcCharacterIds(kIds);
    for (int32_t iId : kIds)
        if (!pkScripts->IsNpcScriptRunning(iId))
            pkScripts->SetNpcScriptRunning(iId, 1);
}

bool CScriptBattle::IsBossOpponent(int32_t iCharacterId)
{
    // Character 0 is never a boss; others need the boss model set and a group different from
    // character 0's.
    if (iCharacterId == 0)
        return false;
    CCharacterParameter* pkRecord = CScriptCharacter::GetParameterRecord(iCharacterId);
    CCharacterParameter* pkPlayer = CScriptCharacter::GetParameterRecord(0);
    return pkRecord && pkPlayer && pkRecord->GetModelSetId() == kBossModelSet &&
           pkRecord->GetGroupId() != pkPlayer->GetGroupId();
}

std::string CScriptBattle::NormaliseLabel(const std::string& kLabel, int32_t iScenarioNumber)
{
    // Both prefixes are nine characters long, so the text after them is kept: "Scenario/p010/win"
    // gives "p010/win". A label without a prefix gets the scenario folder: "win" in scenario 50
    // gives "p050/win".
    for (const char* pcPrefix : {"scenario/", "Scenario/"})
    {
        const size_t uiAt = kLabel.find(pcPrefix);
        if (uiAt != std::string::npos)
            return kLabel.substr(uiAt + 9);
    }
    // Zero-padded like the scenario folders ("p050"): a blank-padded number
    // would name a folder that does not exist.
    char acPrefix[24];
    std::snprintf(acPrefix, sizeof(acPrefix), "p%03d/", iScenarioNumber);
    return acPrefix + kLabel;
}

bool IsBattleRunning()
{
    CBattleController* pkBattle = GetBattleController();
    return pkBattle && pkBattle->IsRunning();
}

// ------------------------------------------------------------------ SetGroup

bool Battle_SetGroup::OnBegin(VsFrame& kFrame, VsHolder& spCode)
{
    CScriptSystem* pkHost = CScriptSystem::GetInstance();
    // Reads the character id, then the group. Only a staged character starts a weapon reload whose
    // character Execute waits for; otherwise Execute applies the group at once.
    m_iCharacterId = pkHost ? pkHost->NextIntArg(0) : 0;
    m_iGroup = pkHost ? pkHost->NextIntArg(0) : 0;
    m_pkCharacter = nullptr;
    m_iFramesWaited = 0;
    CScriptCharacter* pkCharacters = CScriptCharacter::GetInstance();
    if (pkCharacters && pkCharacters->IsStaged(m_iCharacterId))
        m_pkCharacter = pkCharacters->ReloadPendingWeaponModels(m_iCharacterId);
    return true;
}

VsStatus Battle_SetGroup::Execute(VsFrame& kFrame, VsHolder& spCode)
{
    if (m_pkCharacter)
    {
        // Looked up again each frame: a character deleted while its models
        // load ends the wait instead of being read after it went; models
        // that never arrive end it after a while with an error.
        CCharacterBase* pkNow = CScriptCharacter::GetCharacter(m_iCharacterId);
        if (pkNow == m_pkCharacter && !pkNow->IsWeaponReady())
        {
            // Yields each frame until the models are ready or kMaxWaitFrames is reached. After the
            // error report the group is still applied below.
            if (++m_iFramesWaited < kMaxWaitFrames)
                return VsStatus::Yield;
            char acText[96];
            std::snprintf(acText, sizeof(acText),
                          "SetGroup: the weapon models of character %d did not load",
                          m_iCharacterId);
            kFrame.GetMachine().ReportError(acText);
        }
        m_pkCharacter = nullptr;
    }
    // Both the record's group and the controller's group change only when a controller exists.
    if (CBattleController* pkBattle = GetBattleController())
    {
        if (CCharacterParameter* pkRecord = CScriptCharacter::GetParameterRecord(m_iCharacterId))
            pkRecord->SetGroupId(m_iGroup);
        pkBattle->SetGroup(m_iCharacterId, m_iGroup);
    }
    return VsStatus::Done;
}
