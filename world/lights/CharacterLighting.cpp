/*
 * Adds a character's model to the lights of its lighting area, or removes it, through the light
 * manager. Attaching and detaching both first find the character's model-set root node and the
 * light group of its body record. They then make three calls on the manager in mirrored order: the
 * area light of that group, the exclusion lists of the ambient lights the manager holds, and the
 * flash light's exclusion list. The by-id variants look the character up in the character manager
 * and pass null onward when it is absent.
 */
#include "world/lights/CharacterLighting.h"

#include "character/CharacterManager.h"
#include "character/CharacterModelData.h"
#include "character/CharacterModelSet.h"
#include "character/object/CharacterBase.h"
#include "engine/core/scene/NiNode.h"
#include "world/lights/LightManager.h"

namespace
{
// The model's root node and the area light of the body's light group (-1
// without a body record); false when there is nothing to light.
bool CharacterLightTarget(CCharacterBase* pkCharacter, NiNode*& pkNode, int16_t& sAreaLight)
{
    if (!pkCharacter || !pkCharacter->GetModelSet())
        return false;
    pkNode = NiDynamicCast(NiNode, pkCharacter->GetModelSet()->GetRootNode());
    if (!pkNode)
        return false;
    const ModelBodyRecord* pkBody = pkCharacter->GetBodyRecord();
    // Without a body record the group is -1, which is passed on as an identifier like any other.
    sAreaLight = pkBody ? int16_t(pkBody->usLightGroup) : int16_t(-1);
    return true;
}

CCharacterBase* CharacterOfId(int32_t iCharacterId)
{
    CCharacterManager* pkCharacters = CCharacterManager::GetInstance();
    return pkCharacters ? pkCharacters->GetCharacter(iCharacterId) : nullptr;
}
} // namespace

void AttachCharacterToAreaLight(CCharacterBase* pkCharacter)
{
    CLightManager* pkLights = CLightManager::GetInstance();
    NiNode* pkNode = nullptr;
    int16_t sAreaLight = -1;
    if (!pkLights || !CharacterLightTarget(pkCharacter, pkNode, sAreaLight))
        return;
    pkLights->AttachToAreaLight(pkNode, sAreaLight);
    pkLights->IncludeInLights(pkNode);
    pkLights->IncludeInFlashLight(pkNode);
}

void DetachCharacterFromAreaLight(CCharacterBase* pkCharacter)
{
    CLightManager* pkLights = CLightManager::GetInstance();
    NiNode* pkNode = nullptr;
    int16_t sAreaLight = -1;
    if (!pkLights || !CharacterLightTarget(pkCharacter, pkNode, sAreaLight))
        return;
    pkLights->DetachFromAreaLight(pkNode, sAreaLight);
    pkLights->ExcludeFromLights(pkNode);
    pkLights->ExcludeFromFlashLight(pkNode);
}

void AttachCharacterToAreaLightById(int32_t iCharacterId)
{
    AttachCharacterToAreaLight(CharacterOfId(iCharacterId));
}

void DetachCharacterFromAreaLightById(int32_t iCharacterId)
{
    DetachCharacterFromAreaLight(CharacterOfId(iCharacterId));
}
