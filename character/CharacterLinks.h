#pragma once
// The world state's tests on a character's links, as the action scripts ask
// them. They read only the character record, so they live beside it, above
// the game data.

#include "character/CharacterManager.h"

// The character has a linked character, or its link word is set without the
// give-up request.
inline bool HasCharacterLink(const CCharacterParameter& kParameter)
{
    if (kParameter.GetLinkedRecord())
        return true;
    const uint32_t uiLink = kParameter.GetLinkWord();
    return uiLink != 0 && (uiLink & CCharacterParameter::LINK_GIVE_UP) == 0;
}

// The character has a linked character and both have their weapons drawn.
inline bool IsLinkBothDrawn(const CCharacterParameter& kParameter)
{
    const CCharacterParameter* pkLinked = kParameter.GetLinkedRecord();
    return pkLinked && kParameter.GetDrawn() && pkLinked->GetDrawn();
}
