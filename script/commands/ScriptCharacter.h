#pragma once
// The Character group ("Character", index 0) as the host, the script
// manager and the other groups reach it: the table of characters the
// running script has staged, the clean-up a script runs when it ends
// itself, and the small character lookups the groups share. The group's
// script commands and its staging steps are built on this class by the
// Character group's own code; until then a script stages nobody.
#include <cstdint>
#include <vector>

#include "script/commands/ScriptCommandBase.h"

class CCharacterBase;
class CCharacterParameter;

class CScriptCharacter : public CScriptCommandBase
{
public:
    // At most this many characters are staged at once.
    static constexpr uint32_t kMaxStaged = 64;
    // The clean-up's progress value once it has finished.
    static constexpr int32_t kCleanUpDone = 999;

    CScriptCharacter() : CScriptCommandBase(SCRIPT_GROUP_CHARACTER) {}

    // The one group (null when no script manager exists).
    static CScriptCharacter* GetInstance();

    // --- Staging ------------------------------------------------------
    // Puts a character into the staging table (refused when full or when
    // already there); false when refused.
    bool Stage(int32_t iCharacterId);
    void Unstage(int32_t iCharacterId);
    bool IsStaged(int32_t iCharacterId) const;
    const std::vector<int32_t>& GetStaged() const { return m_kStaged; }

    // One step of the clean-up a script runs when it ends itself: state is
    // the caller's block, progress -1 starts it; returns the progress, at
    // least kCleanUpDone once every staged character is released.
    virtual int32_t CleanUpStep(uint8_t* pucState, int32_t iProgress);
    // Returns the staged characters to play when no script follows.
    virtual void SettleStagedCharacters();
    // The per-frame staging steps (turns only; everything).
    virtual void UpdateStagingTurns() {}
    virtual void UpdateStaging() {}
    // A fight's start hands the characters of its target pairs back to
    // their own control.
    virtual void ReleaseBattleCharacter(int32_t iCharacterId) {}
    // The player and companions go back to their saved placements.
    virtual void RestorePlacements() {}
    // Reloads the weapon models of a staged character whose models are
    // pending; the character to wait for, or null.
    virtual CCharacterBase* ReloadPendingWeaponModels(int32_t iCharacterId) { return nullptr; }

    // What "SetScriptType" asks of the characters.
    virtual void ShowCharacter(int32_t iCharacterId, bool bShow) {}
    virtual void ShowAllCharacters() {}
    virtual void PutOnGround(int32_t iCharacterId) {}
    virtual void SheathePlayerWeapon() {}
    virtual void ResetStagedDetailLevels() {}
    virtual void MarkAllForScriptType() {}
    virtual void RestorePartnerToPlay() {}
    // The character id of companion 0 or 1, -1 when there is none.
    virtual int32_t GetCompanionId(uint32_t uiSlot) const { return -1; }

    // --- Lookups --------------------------------------------------------
    // The current motion time of a character's motion slot (0 when the
    // character or its action does not exist).
    static float GetMotionTime(int32_t iSlot, int32_t iCharacterId);
    static CCharacterBase* GetCharacter(int32_t iCharacterId);
    static CCharacterParameter* GetParameterRecord(int32_t iCharacterId);

    void OnScriptStart() override {}
    void OnScriptEnd() override {}
    void Reset() override { m_kStaged.clear(); }

private:
    std::vector<int32_t> m_kStaged;
};
