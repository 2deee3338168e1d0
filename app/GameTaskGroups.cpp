// The game's managers as the game task makes, starts and deletes them, one
// entry per group of the task's mask. Each manager is reached through its
// own subsystem's interface; a manager whose subsystem has registered no
// factory yet is absent, and every step on it is skipped.
#include "app/GameSceneRoot.h"
#include "app/GameTask.h"
#include "app/SaveDataManager.h"
#include "app/gamedata/CharacterTaskHooks.h"
#include "app/gamedata/ScreenFade.h"
#include "app/gamedata/WorldClock.h"
#include "app/gamedata/WorldState.h"
#include "character/CharacterDataManagers.h"
#include "character/NPCNameManager.h"
#include "items/ItemDataManager.h"
#include "items/PartnerData.h"
#include "items/accessories/AccessoryManagers.h"
#include "items/items/ItemEntitySpawner.h"
#include "items/items/ItemListManager.h"
#include "items/items/ItemManagers.h"
#include "items/skills/SkillDataManager.h"
#include "items/skills/WeaponSkillTree.h"
#include "items/weapons/WeaponListManager.h"
#include "items/weapons/WeaponManagers.h"
#include "npc/actionscript/CAsManager.h"
#include "npc/ai/BattleAIManager.h"
#include "npc/ai/CAIManager.h"
#include "npc/path/PathManager.h"
#include "physics/level/PhysXLevelManager.h"
#include "ui/framework/UIManager.h"
#include "ui/framework/widgets/UIChipUVMT.h"
#include "ui/hud/BalloonManager.h"
#include "ui/shop/SmithDataManager.h"
#include "world/EffectManager.h"
#include "world/MapManager.h"
#include "world/ShadowManager.h"
#include "world/lights/LightDataManager.h"
#include "world/lights/LightManager.h"

namespace
{
// Calls an operation of a manager when it exists.
template <class T, class F>
void With(F fn)
{
    // The instance is looked up on each call, so a manager made earlier in the same pass is found.
    if (T* pkManager = T::GetInstance())
        fn(*pkManager);
}

// The map manager is made before its data manager.
void CreateMap()
{
    CMapManager::Create();
    CMapDataManager::Create();
}
// The map manager is started before the map data is loaded.
void InitMap()
{
    With<CMapManager>([](CMapManager& k) { k.Init(); });
    With<CMapDataManager>([](CMapDataManager& k) { k.Load(); });
}
// Destroyed in the same order they were created.
void DestroyMap()
{
    CMapManager::Destroy();
    CMapDataManager::Destroy();
}

void CreateLight()
{
    CLightManager::Create();
    CLightDataManager::Create();
}
void InitLight()
{
    // The light manager sets itself up when it is made.
    With<CLightDataManager>([](CLightDataManager& k) { k.Load(); });
}
void DestroyLight()
{
    CLightManager::Destroy();
    CLightDataManager::Destroy();
}

// The camera and character managers are reached through the character task hooks, not by type.
void CreateCamera()
{
    CallCharacterTaskHook(GetCharacterTaskHooks().pfnCreateCameraManager);
}
void InitCamera()
{
    CallCharacterTaskHook(GetCharacterTaskHooks().pfnInitCameraManager);
}
void DestroyCamera()
{
    CallCharacterTaskHook(GetCharacterTaskHooks().pfnDestroyCameraManager);
}

// Unlike the other groups, the motion database and the joint extra data start loading at creation
// rather than in InitCharacter. Each Load runs only when its Create returned a manager.
void CreateCharacter()
{
    CallCharacterTaskHook(GetCharacterTaskHooks().pfnCreateCharacterManager);
    if (CMotionDatabase* pkMotions = CMotionDatabase::Create())
        pkMotions->Load();
    if (CCharacterJointExtraDataManager* pkJoints = CCharacterJointExtraDataManager::Create())
        pkJoints->Load();
    // The attack manager has no step in InitCharacter.
    CAttackManager::Create();
}
void InitCharacter()
{
    CallCharacterTaskHook(GetCharacterTaskHooks().pfnInitCharacterManager);
}
// The character manager's hook runs before the motion, joint and attack managers are destroyed.
void DestroyCharacter()
{
    CallCharacterTaskHook(GetCharacterTaskHooks().pfnDestroyCharacterManager);
    CMotionDatabase::Destroy();
    CCharacterJointExtraDataManager::Destroy();
    CAttackManager::Destroy();
}

// Made as list, then data, then weapon manager; DestroyWeapon goes in exactly the reverse order.
void CreateWeapon()
{
    CreateWeaponListManager();
    CWeaponDataManager::Create();
    CWeaponManager::Create();
}
// The list's tables are loaded before the weapon data manager's Init runs.
void InitWeapon()
{
    if (CWeaponListManager* pkList = GetWeaponListManager())
        pkList->LoadTables();
    With<CWeaponDataManager>([](CWeaponDataManager& k) { k.Init(); });
}
void DestroyWeapon()
{
    CWeaponManager::Destroy();
    CWeaponDataManager::Destroy();
    DestroyWeaponListManager();
}

void CreateClock()
{
    CreateWorldClock();
}
void InitClock()
{
    if (WorldClock* pkClock = GetWorldClock())
        pkClock->Reset();
}
void DestroyClock()
{
    DestroyWorldClock();
}

void CreateUI()
{
    CUIManager::Create();
    CBalloonManager::Create();
    CUIChipUVMT::Create();
    CSmithDataManager::Create();
}
void InitUI()
{
    // The UI scene is set up before the balloon manager, and both come before the chip table file
    // is loaded.
    With<CUIManager>([](CUIManager& k) { k.InitScene(); });
    With<CBalloonManager>([](CBalloonManager& k) { k.Init(); });
    // The file replaces the table; the main task's own chips are added after
    // its first waiting bank load, which the loader serves after this file.
    LoadUIChipUVTable();
}
void DestroyUI()
{
    CUIManager::Destroy();
    CBalloonManager::Destroy();
    CUIChipUVMT::Destroy();
    CSmithDataManager::Destroy();
}

void CreateFade()
{
    CreateScreenFade();
}
// The fade is reached through CScreenFade::GetInstance, while its creation and destruction use
// free functions.
void InitFade()
{
    if (CScreenFade* pkFade = CScreenFade::GetInstance())
        pkFade->Init();
}
void DestroyFade()
{
    DestroyScreenFade();
}

void CreatePhysics()
{
    CPhysXLevelManager::Create();
}
void InitPhysics()
{
    // The physics level manager gets the scene's world node before it loads its dynamic object
    // list. In kInitOrder this group runs after the map.
    With<CPhysXLevelManager>(
        [](CPhysXLevelManager& k)
        {
            k.Init(GetGameSceneWorldNode());
            k.LoadDynamicObjectList();
        });
}
void DestroyPhysics()
{
    CPhysXLevelManager::Destroy();
}

// The effect manager is fetched through GetEffectManager; Init and then LoadData run only when
// that returns a manager.
void InitEffect()
{
    if (CEffectManager* pkEffects = GetEffectManager())
    {
        pkEffects->Init();
        pkEffects->LoadData();
    }
}
// Shutdown runs only on a live manager, while Destroy is called even when there is no instance.
void DestroyEffect()
{
    With<CEffectManager>([](CEffectManager& k) { k.Shutdown(); });
    CEffectManager::Destroy();
}

void CreateShadow()
{
    CShadowManager::Create();
}
void InitShadow()
{
    With<CShadowManager>([](CShadowManager& k) { k.Init(); });
}
void DestroyShadow()
{
    CShadowManager::Destroy();
}

// The AI manager has no Init step; only the path and battle AI managers are started.
void CreateAI()
{
    CAIManager::Create();
    CPathManager::Create();
    CBattleAIManager::Create();
}
void InitAI()
{
    With<CPathManager>([](CPathManager& k) { k.Init(); });
    With<CBattleAIManager>([](CBattleAIManager& k) { k.Load(); });
}
// TASK_AI is the last entry of kDestroyOrder, so these managers go after the camera's.
void DestroyAI()
{
    CAIManager::Destroy();
    CPathManager::Destroy();
    CBattleAIManager::Destroy();
}

void CreateSkill()
{
    CreateSkillDataManager();
    CreateWeaponSkillManager();
}
// Issues the skill data, skill name and weapon skill list requests; each manager is checked for
// existence separately.
void InitSkill()
{
    if (CSkillDataManager* pkSkills = GetSkillDataManager())
    {
        pkSkills->RequestSkillData();
        pkSkills->RequestSkillNames();
    }
    if (CWeaponSkillManager* pkTrees = GetWeaponSkillManager())
        pkTrees->RequestList();
}
void DestroySkill()
{
    DestroySkillDataManager();
    DestroyWeaponSkillManager();
}

// The save and tracker groups have no Init operation, and kInitOrder does not list them.
void CreateSave()
{
    CreateSaveDataManager();
}
void DestroySave()
{
    DestroySaveDataManager();
}

void CreateTracker()
{
    CTargetTracker::Create();
}
void DestroyTracker()
{
    CTargetTracker::Destroy();
}

void CreateNpcNames()
{
    CNPCNameManager::Create();
}
void InitNpcNames()
{
    With<CNPCNameManager>([](CNPCNameManager& k) { k.Load(); });
}
void DestroyNpcNames()
{
    CNPCNameManager::Destroy();
}

void CreateFacial()
{
    CFacialDataManager::Create();
}
void InitFacial()
{
    With<CFacialDataManager>([](CFacialDataManager& k) { k.Load(); });
}
void DestroyFacial()
{
    CFacialDataManager::Destroy();
}

void CreatePartner()
{
    CPartnerManager::Create();
    CPartnerDataManager::Create();
}
// The partner data loads before the partner manager's Init runs.
void InitPartner()
{
    With<CPartnerDataManager>([](CPartnerDataManager& k) { k.Load(); });
    With<CPartnerManager>([](CPartnerManager& k) { k.Init(); });
}
void DestroyPartner()
{
    CPartnerManager::Destroy();
    CPartnerDataManager::Destroy();
}

// Seven managers are made; the spawner has no Load step in InitItem.
void CreateItem()
{
    CItemDataManager::Create();
    CItemModelManager::Create();
    CItemListManager::Create();
    CItemEntitySpawner::Create();
    CItemLayoutManager::Create();
    CItemDropDataManager::Create();
    CObjectItemEjection::Create();
}
void InitItem()
{
    // Models, data and names, list, layouts, drops, objects: the order the
    // files are asked for.
    With<CItemModelManager>([](CItemModelManager& k) { k.Load(); });
    With<CItemDataManager>([](CItemDataManager& k) { k.Load(); });
    With<CItemListManager>([](CItemListManager& k) { k.Load(); });
    With<CItemLayoutManager>([](CItemLayoutManager& k) { k.Load(); });
    With<CItemDropDataManager>([](CItemDropDataManager& k) { k.Load(); });
    With<CObjectItemEjection>([](CObjectItemEjection& k) { k.Load(); });
}
// The last four created go first, in reverse order; then come data, model and list, so the list
// manager goes last although it was made third.
void DestroyItem()
{
    CObjectItemEjection::Destroy();
    CItemDropDataManager::Destroy();
    CItemLayoutManager::Destroy();
    CItemEntitySpawner::Destroy();
    CItemDataManager::Destroy();
    CItemModelManager::Destroy();
    CItemListManager::Destroy();
}

void CreateAccessory()
{
    CAccessoryManager::Create();
    CAccessoryDataManager::Create();
}
// Only the data manager loads; the accessory manager has no Init step.
void InitAccessory()
{
    With<CAccessoryDataManager>([](CAccessoryDataManager& k) { k.Load(); });
}
void DestroyAccessory()
{
    CAccessoryManager::Destroy();
    CAccessoryDataManager::Destroy();
}

// A new CAsManager is made only when GetInstance returns none. The pointer from new is not kept
// here, so GetInstance is the only way back to it.
void CreateActionScript()
{
    if (!CAsManager::GetInstance())
        new CAsManager;
}
void InitActionScript()
{
    With<CAsManager>([](CAsManager& k) { k.Init(); });
}
// Deletes whatever GetInstance returns; deleting a null pointer does nothing.
void DestroyActionScript()
{
    delete CAsManager::GetInstance();
}

void CreateWorldStateGroup()
{
    CreateWorldState();
}
// The world state, like the clock, is reset at each task's Init rather than at creation.
void InitWorldState()
{
    if (WorldState* pkWorld = GetWorldState())
        pkWorld->Reset();
}
void DestroyWorldStateGroup()
{
    DestroyWorldState();
}

// Fills each slot by its group's lowest bit. Bits with no entry, such as 0x200 and every bit above
// TASK_WORLD_STATE, keep three null operations.
GameTaskGroups MakeGroups()
{
    GameTaskGroups kGroups;
    kGroups.ForBit(TASK_MAP) = {CreateMap, InitMap, DestroyMap};
    kGroups.ForBit(TASK_LIGHT) = {CreateLight, InitLight, DestroyLight};
    kGroups.ForBit(TASK_CAMERA) = {CreateCamera, InitCamera, DestroyCamera};
    kGroups.ForBit(TASK_CHARACTER) = {CreateCharacter, InitCharacter, DestroyCharacter};
    kGroups.ForBit(TASK_WEAPON) = {CreateWeapon, InitWeapon, DestroyWeapon};
    kGroups.ForBit(TASK_CLOCK) = {CreateClock, InitClock, DestroyClock};
    kGroups.ForBit(TASK_UI) = {CreateUI, InitUI, DestroyUI};
    kGroups.ForBit(TASK_FADE) = {CreateFade, InitFade, DestroyFade};
    kGroups.ForBit(TASK_PHYSICS) = {CreatePhysics, InitPhysics, DestroyPhysics};
    // The null create matches kCreateOrder, which does not list TASK_EFFECT.
    kGroups.ForBit(TASK_EFFECT) = {nullptr, InitEffect, DestroyEffect};
    kGroups.ForBit(TASK_SHADOW) = {CreateShadow, InitShadow, DestroyShadow};
    kGroups.ForBit(TASK_AI) = {CreateAI, InitAI, DestroyAI};
    kGroups.ForBit(TASK_SKILL) = {CreateSkill, InitSkill, DestroySkill};
    kGroups.ForBit(TASK_SAVE) = {CreateSave, nullptr, DestroySave};
    kGroups.ForBit(TASK_TRACKER) = {CreateTracker, nullptr, DestroyTracker};
    kGroups.ForBit(TASK_NPC_NAME) = {CreateNpcNames, InitNpcNames, DestroyNpcNames};
    kGroups.ForBit(TASK_FACIAL) = {CreateFacial, InitFacial, DestroyFacial};
    kGroups.ForBit(TASK_PARTNER) = {CreatePartner, InitPartner, DestroyPartner};
    kGroups.ForBit(TASK_ITEM) = {CreateItem, InitItem, DestroyItem};
    kGroups.ForBit(TASK_ACCESSORY) = {CreateAccessory, InitAccessory, DestroyAccessory};
    kGroups.ForBit(TASK_ACTION_SCRIPT) = {CreateActionScript, InitActionScript,
                                          DestroyActionScript};
    kGroups.ForBit(TASK_WORLD_STATE) = {CreateWorldStateGroup, InitWorldState,
                                        DestroyWorldStateGroup};
    return kGroups;
}
} // namespace

const GameTaskGroups& GetGameTaskGroups()
{
    // Built on the first call only; C++ runs the initialisation of a function-local static once,
    // even when several threads call first at the same time.
    static const GameTaskGroups s_kGroups = MakeGroups();
    return s_kGroups;
}
