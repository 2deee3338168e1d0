#pragma once
// The Battle group ("Battle", index 5): the commands through which scenario
// scripts set up scripted fights on the scripted battle controller (targets,
// chase, groups, win and lose rules, the start with its end delay) and a few
// per-character battle settings. The controller itself belongs to the NPC
// subsystem; the group creates it at start-up and deletes it at shut-down.
#include <cstdint>
#include <string>

#include "script/ScriptBinder.h"
#include "script/commands/ScriptCommandBase.h"

class CCharacterBase;

class CScriptBattle : public CScriptCommandBase
{
public:
    CScriptBattle();
    ~CScriptBattle() override;

    void Register(CScriptSystem& kHost) override;
    // When a rule decided the last fight and queued the script starting now,
    // the action scripts that stopped for the fight run again.
    void OnScriptStart() override;

    // A boss opponent: not the player, model set 23, another battle group
    // than the player's.
    static bool IsBossOpponent(int32_t iCharacterId);
    // A rule's label as the script that it starts: the part after
    // "scenario/" (or "Scenario/"), else "pNNN/" of the scenario number in
    // front.
    static std::string NormaliseLabel(const std::string& kLabel, int32_t iScenarioNumber);
};

bool IsBattleRunning();

// "SetGroup": waits for a staged character's pending weapon models, then
// puts the character in its battle group.
class Battle_SetGroup : public ScriptUtils::BaseBinder
{
public:
    bool OnBegin(VsFrame& kFrame, VsHolder& spCode) override;
    VsStatus Execute(VsFrame& kFrame, VsHolder& spCode) override;

    // Frames a character's weapon models may take before the wait gives up.
    static constexpr int32_t kMaxWaitFrames = 600;

    CCharacterBase* m_pkCharacter = nullptr;
    int32_t m_iFramesWaited = 0;
    int32_t m_iCharacterId = 0;
    int32_t m_iGroup = 0;
};
using BattleSetGroupValue = VsObj_type<Battle_SetGroup>;
