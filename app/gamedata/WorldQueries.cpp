/*
 * Answers questions about characters and the world, reading characters only through the world
 * hooks. A missing hook counts as no answer (false, zero or null), so the queries still run before
 * the subsystems have registered. AreCharactersOnSameSide folds the player's partner and
 * companions into the player's side before comparing groups or sides. GetWorldMusicCode picks a
 * code from engagement, progress and phase. CheckFreeAction tests its refusals in a fixed order
 * and hands back the text of the first one that matches.
 */
#include "app/gamedata/WorldQueries.h"

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/GameText.h"
#include "app/gamedata/WorldHooks.h"
#include "app/gamedata/WorldState.h"

namespace
{
// This side value never counts as shared: two characters that both have it are not on one side.
constexpr int32_t kNoSide = 5;
constexpr int32_t kPlayerCharacterId = 0;

struct SideAndGroup
{
    int32_t iSide = -1;
    int32_t iGroup = -1;
};

bool ReadSideAndGroup(const CCharacterParameter* pk, SideAndGroup& k)
{
    auto pfn = GetWorldHooks().pfnGetSideAndGroup;
    // False for a null character, a missing hook, or a character the hook cannot place.
    return pk && pfn && pfn(pk, &k.iSide, &k.iGroup);
}

bool RefuseFreeAction(const char16_t** ppkMessage, int iTextId)
{
    // Always returns false, so each refusal can return its result directly. The text is looked up
    // only when the caller asked for it.
    if (ppkMessage)
        *ppkMessage = GetGameText(iTextId);
    return false;
}
} // namespace

bool AreCharactersOnSameSide(const CCharacterParameter* pkA, const CCharacterParameter* pkB)
{
    const WorldHooks& h = GetWorldHooks();
    SideAndGroup a;
    SideAndGroup b;
    if (!ReadSideAndGroup(pkA, a) || !ReadSideAndGroup(pkB, b))
        return false;
    const CCharacterParameter* pkPlayer =
        h.pfnGetPlayerParameter ? h.pfnGetPlayerParameter() : nullptr;
    // The partner rules apply only when the membership, identifier and player hooks all answer.
    if (h.pfnIsPlayerSideMember && h.pfnGetCharacterId && pkPlayer)
    {
        // The current partner and the active companions stand with the player.
        const bool bAMember = h.pfnIsPlayerSideMember(pkA);
        const bool bBMember = h.pfnIsPlayerSideMember(pkB);
        const bool bAPlayer = h.pfnGetCharacterId(pkA) == kPlayerCharacterId;
        const bool bBPlayer = h.pfnGetCharacterId(pkB) == kPlayerCharacterId;
        if ((bAMember && bBPlayer) || (bBMember && bAPlayer) || (bAMember && bBMember))
            return true;
        SideAndGroup kPlayer;
        if (ReadSideAndGroup(pkPlayer, kPlayer))
        {
            // Members take the player's side and group, so a member is compared with others as the
            // player would be. When the player cannot be placed, members keep their own values.
            if (bAMember)
                a = kPlayer;
            if (bBMember)
                b = kPlayer;
        }
    }
    // Groups decide when both characters have one: groups 2 and 2 match whatever the sides are,
    // while group 2 against -1 falls back to comparing sides.
    if (a.iGroup != -1 && b.iGroup != -1)
        return a.iGroup == b.iGroup;
    return a.iSide == b.iSide && a.iSide != kNoSide;
}

bool HasDamageLimit(const CCharacterParameter* pkCharacter)
{
    const WorldHooks& h = GetWorldHooks();
    if (!pkCharacter)
        return false;
    const uint32_t uiFlags = h.pfnGetStateFlags ? h.pfnGetStateFlags(pkCharacter) : 0;
    const int32_t iDamageStop = h.pfnGetDamageStop ? h.pfnGetDamageStop(pkCharacter) : 0;
    // Missing hooks read as 0. A character has a damage limit through state flag 0x2 or a
    // damage-stop value above zero.
    return (uiFlags & 0x2) != 0 || iDamageStop > 0;
}

bool HasLinkOrFreeState(const CCharacterParameter* pkCharacter)
{
    const WorldHooks& h = GetWorldHooks();
    if (!pkCharacter)
        return false;
    if (h.pfnGetLinkedPartner && h.pfnGetLinkedPartner(pkCharacter))
        return true;
    const uint32_t uiState = h.pfnGetStateWord ? h.pfnGetStateWord(pkCharacter) : 0;
    // A linked partner is enough. Otherwise any nonzero state word with bit 13 clear counts, and a
    // zero state word does not.
    return uiState != 0 && (uiState & (1u << 13)) == 0;
}

bool IsLinkPairActive(const CCharacterParameter* pkCharacter)
{
    const WorldHooks& h = GetWorldHooks();
    if (!pkCharacter || !h.pfnGetLinkedPartner || !h.pfnGetActivityWord)
        return false;
    const CCharacterParameter* pkPartner = h.pfnGetLinkedPartner(pkCharacter);
    // Both the character and its partner need a nonzero activity word.
    return pkPartner && h.pfnGetActivityWord(pkCharacter) != 0 &&
           h.pfnGetActivityWord(pkPartner) != 0;
}

int32_t GetWorldMusicCode()
{
    const WorldHooks& h = GetWorldHooks();
    const GameStateRecord* pkRecord = GetGameStateRecord();
    // k indexes kCodes: 0 means no music, and 1 to 3 give codes 11 to 13.
    int32_t k = 0;
    if (h.pfnTrackerEngaged && h.pfnTrackerEngaged() > 0)
        k = 1;
    const int32_t iBattle = h.pfnBattleEngagement ? h.pfnBattleEngagement() : -1;
    // Battle engagement overrides the tracker. It gives 1 by default, 3 in the alternate
    // environment from progress 500, and 2 for the second condition, which wins over 3. Without a
    // battle, phase kind 2 in area 0 gives 3, even when the tracker is engaged.
    if (iBattle > 0)
    {
        k = 1;
        if (pkRecord && pkRecord->GetAlternateEnvironment() != 0 &&
            pkRecord->GetScenarioProgress() >= 500)
            k = 3;
        if (iBattle == 2)
            k = 2;
    }
    else if (GetPhaseKind() == 2 && pkRecord && pkRecord->GetCurrentArea() == 0)
    {
        k = 3;
    }
    const CCharacterParameter* pkPlayer =
        h.pfnGetPlayerParameter ? h.pfnGetPlayerParameter() : nullptr;
    if (pkPlayer && h.pfnGetStatusWord)
    {
        const uint32_t uiStatus = h.pfnGetStatusWord(pkPlayer);
        // Status bit 20 or 21 without bit 22 silences battle music, whatever was chosen above.
        if ((uiStatus & ((1u << 20) | (1u << 21))) != 0 && (uiStatus & (1u << 22)) == 0)
            return -1;
    }
    constexpr int32_t kCodes[4] = {-1, 11, 12, 13};
    return kCodes[k];
}

bool CheckFreeAction(const char16_t** ppkMessage)
{
    const WorldHooks& h = GetWorldHooks();
    GameStateRecord* pkRecord = GetGameStateRecord();
    // No record or no player answers false with no message.
    if (!pkRecord || !h.pfnGetPlayerParameter || !h.pfnGetPlayerParameter())
        return false;
    // The refusals are tested in this order, and the first match picks the text. Tracker
    // engagement is checked last.
    if (pkRecord->GetBattleStateByte(57289) != 0 && pkRecord->GetBattleStateByte(57240) == 1 &&
        pkRecord->GetBattleStateByte(57300) != 2)
        return RefuseFreeAction(ppkMessage, 1327);
    if (h.pfnIsScriptedBattleRunning && h.pfnIsScriptedBattleRunning())
        return RefuseFreeAction(ppkMessage, 1326);
    // Byte 2 of the second character record.
    const auto kSecond = pkRecord->NpcRecord(1);
    if (kSecond[2] != 0 || (h.pfnIsScriptRestrictionActive && h.pfnIsScriptRestrictionActive()) ||
        GetPhaseKind() == 1)
        return RefuseFreeAction(ppkMessage, 1331);
    if (GetPhaseKind() == 2)
        return RefuseFreeAction(ppkMessage, 1332);
    // Free only when the tracker hook is missing or reports no engagement.
    if (!h.pfnTrackerEngaged || h.pfnTrackerEngaged() <= 0)
        return true;
    return RefuseFreeAction(ppkMessage, 1326);
}
