/*
 * Static tests on a character action object's current action id. Each one compares the id against
 * a fixed list through one helper. A null action reads as ACTION_NONE and answers false, except in
 * IsIdle, which returns true before the list is checked.
 */
#include "character/CharacterAction.h"

#include <initializer_list>

namespace
{
int32_t CurrentActionOf(const CCharacterAction* pkAction)
{
    return pkAction ? pkAction->GetCurrentActionId() : CCharacterAction::ACTION_NONE;
}

// A match with a null pointer still returns false, so even a list containing ACTION_NONE never
// matches a missing action object.
bool IsActionAmong(const CCharacterAction* pkAction, std::initializer_list<int32_t> kIds)
{
    const int32_t iAction = CurrentActionOf(pkAction);
    for (int32_t iId : kIds)
        if (iAction == iId)
            return pkAction != nullptr;
    return false;
}
} // namespace

bool CCharacterAction::IsIdle(const CCharacterAction* pkAction)
{
    // A null action is idle without a lookup; a present one is idle only with id 0 or 139.
    return !pkAction || IsActionAmong(pkAction, {0, 139});
}

bool CCharacterAction::IsWalking(const CCharacterAction* pkAction)
{
    return IsActionAmong(pkAction, {2, 140});
}

bool CCharacterAction::IsRunning(const CCharacterAction* pkAction)
{
    return IsActionAmong(pkAction, {3, 141});
}

bool CCharacterAction::IsInAction30To33(const CCharacterAction* pkAction)
{
    return IsActionAmong(pkAction, {30, 31, 32, 33});
}

bool CCharacterAction::IsGuarding(const CCharacterAction* pkAction)
{
    return IsActionAmong(pkAction, {22, 23, 24, 25});
}

bool CCharacterAction::IsInSequence(const CCharacterAction* pkAction)
{
    return IsActionAmong(pkAction, {ACTION_SEQUENCE});
}

bool CCharacterAction::IsInAction18To21(const CCharacterAction* pkAction)
{
    return IsActionAmong(pkAction, {18, 19, 20, 21});
}

bool CCharacterAction::IsHandAction(const CCharacterAction* pkAction)
{
    return IsActionAmong(pkAction, {47, 48, 148, 149});
}

bool CCharacterAction::IsInAction164Or165(const CCharacterAction* pkAction)
{
    return IsActionAmong(pkAction, {164, 165});
}

bool CCharacterAction::HasActionDataFlag10(const CCharacterAction* pkAction)
{
    // Reads the flag byte directly, not an id list; a null action gives false.
    return pkAction && (pkAction->GetActionDataFlags() & 0x10) != 0;
}
