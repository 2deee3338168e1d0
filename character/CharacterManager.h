#pragma once
// The characters, their records and the camera manager as the game-state
// record, the items and the action scripts call them. The character
// subsystem supplies the instances; until they exist the pointers are null
// and callers skip what needs them.
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "character/CharacterAction.h"
#include "character/object/CharacterBase.h"
#include "character/object/CharacterParameter.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiThread.h"

class NiAVObject;
class NiCamera;
class NiNode;
class CCharacterModelSet;
class CWeaponSkillTree;
class CCharacterCtrlBase;
class CCharacterCtrlManager;
class CCharacterModelManager;
class CActionManager;
class CCharacterDrivenKeyData;
class CCharaWholePhysXCB;
class NiMatrix3;
class NiPoint3;

// The one registry of characters: every character (the player, the
// non-player characters, the display figures of the menus) under a 32-bit
// id, 0 being the player. It owns the shared character services (the model
// manager, the action manager, the driven-key data, the whole-body physics
// callback and the node every character model hangs under), drives the
// characters through the action, position and post-position phases (the
// last two split with its one worker thread) and picks each character's
// level of detail from its squared distance to the camera.
class CCharacterManager
{
public:
    // The work the worker does on its half of the characters.
    enum CharUpdateStep : int32_t
    {
        STEP_POSITION = 0,
        STEP_POST_POSITION = 1,
        STEP_POST_ALL = 3,
    };

    CCharacterManager();
    virtual ~CCharacterManager();
    CCharacterManager(const CCharacterManager&) = delete;
    CCharacterManager& operator=(const CCharacterManager&) = delete;

    static CCharacterManager* GetInstance() { return s_pkInstance; }
    // Makes the registry when absent (it installs itself); deletes it.
    static CCharacterManager* Create();
    static void Destroy();

    // --- Life ----------------------------------------------------------------
    bool Init();
    void Shutdown();
    bool IsInitialised() const { return m_bInitialised; }

    // --- Registry ------------------------------------------------------------
    // kind 0 base, 1 player, 2 non-player, 3 display; null for an id in use
    // or a kind above 3.
    CCharacterBase* CreateCharacter(int32_t iKind, int32_t iId, int32_t iHeadId, int32_t iBodyId,
                                    int32_t iShadowId, int32_t iActionRow, int32_t iModelSetId);
    // The model-set record's parts and, for a row of -1, its action row.
    CCharacterBase* CreateCharacterFromModelList(int32_t iKind, int32_t iId, int32_t iModelSetId,
                                                 int32_t iActionRow = -1);
    // Registers a character made elsewhere under an id (the registry owns
    // it from then on); false, nothing taken, for a null one or an id in use.
    bool RegisterCharacter(int32_t iId, CCharacterBase* pkCharacter);
    void DeleteCharacter(int32_t iId);
    void DeleteAllCharacters();
    // Keeps the player (0) and the current partner's actor.
    void DeleteCharactersExceptKept();

    // The character with that id (0 is the player), or null.
    virtual CCharacterBase* GetCharacter(int32_t iCharacterId);
    // Every registered character in ascending id order.
    virtual uint32_t GetCharacterCount() const;
    virtual CCharacterBase* GetCharacterAt(uint32_t uiIndex);
    CCharacterBase* GetCharacterByPhysicsId(int32_t iPhysicsId);
    // The ordered list of the model-set ids of the model data's list.
    virtual const std::vector<int32_t>& GetCharacterTypeList() const;
    // The action state of the character with that id, or null.
    virtual CCharacterAction* GetCharacterAction(int32_t iCharacterId)
    {
        CCharacterBase* pkCharacter = GetCharacter(iCharacterId);
        return pkCharacter ? pkCharacter->GetAction() : nullptr;
    }
    CCharacterModelSet* GetCharacterModelSet(int32_t iCharacterId);
    bool IsLoading() const;
    bool IsReady() const;
    bool UpdateAndCheckReady();
    void CreateWholePhysXCallback();
    void SetDefaultLodThresholds();
    void SetLodThresholds(float fNear, float fMiddle, float fFar);
    const float* GetLodThresholds() const { return m_afLodThresholds; }
    // The level (0 to 3) of a squared distance for a switch's thresholds.
    int32_t GetLevelOfDetail(float fDistanceSquared, uint32_t uiSwitch) const
    {
        return LevelOf(fDistanceSquared, uiSwitch);
    }
    bool IsUsingMotionFiles() const { return m_bUseMotionFiles; }
    void SetUsingMotionFiles(bool bFiles) { m_bUseMotionFiles = bFiles; }
    bool SetCharacterRotation(int32_t iId, const NiMatrix3& kRotation);
    bool SetCharacterPosition(int32_t iId, const NiPoint3& kPosition);
    bool AddCharacterController(int32_t iId, int32_t iControllerId,
                                CCharacterCtrlBase* pkController);
    bool ActivateCharacterController(int32_t iId, int32_t iControllerId);
    void CancelModelLoads();

    CCharacterModelManager* GetModelManager() const { return m_pkModels; }
    CActionManager* GetActionManager() const { return m_pkActions; }
    CCharacterDrivenKeyData* GetDrivenKeyData() const { return m_pkDrivenKeys; }

    // --- Per-frame phases (frame time in seconds) ---------------------------
    void UpdateAction(float fFrameTime);
    void UpdatePosition();
    void UpdatePositionAfter(float fFrameTime);
    void BeginPostUpdate(float fFrameTime);
    void EndPostUpdate();
    void UpdateAll(float fFrameTime);
    void UpdateActionForScene(float fFrameTime);
    void UpdatePositionSimple(float fFrameTime);
    void UpdateDisplayCharacters();
    void PostUpdateAll(float fFrameTime);
    void RefreshCharacterExtras();
    void RegisterCharacterIds();
    // The characters the worker took in the last split pass (tests).
    const std::vector<CCharacterBase*>& GetWorkerCharacters() const
    {
        return m_kProc.m_kCharacters;
    }

    // --- Operations of the character code that are not the registry's own;
    // the character subsystem supplies them with its registry.
    // A new controller of a kind (0 input, 1 AI, 6 dead), initialised; null
    // for other kinds.
    virtual CCharacterCtrlBase* CreateCharacterController(int32_t iKind) { return nullptr; }
    // Gives the character special equipment number uiIndex (0 to 10).
    virtual void GiveSpecialEquipment(CCharacterBase* pkCharacter, uint32_t uiIndex) {}

    // --- What a character asks of the registry while it builds and steps.
    // A reference-counted model set by model-set id, or from the three part
    // ids (head, body, shadow); null on failure (or while loading).
    virtual CCharacterModelSet* CreateModelSetById(int32_t iModelSetId);
    virtual CCharacterModelSet* CreateModelSetFromParts(int32_t iPart1, int32_t iPart2,
                                                        int32_t iPart3);
    // The node under which every character model hangs.
    virtual NiNode* GetRootNode() { return m_spRoot; }
    // Creates the action machine of an action row for the character (the
    // character owns it), and confirms that its data are ready.
    virtual CCharacterAction* CreateAction(int32_t iActionSetId, CCharacterBase* pkCharacter);
    virtual bool IsActionDataReady(CCharacterAction* pkAction);
    // Fills a motion slot of the action with a single skill.
    virtual bool SetupSingleSkillSlot(CCharacterAction* pkAction, uint32_t uiSlot, int32_t iSkill);
    // Whether a weapon-skill tree's action data are present, and the request
    // that loads them into a weapon slot's motion slots (true when accepted).
    virtual bool IsWeaponActionDataLoaded(CCharacterAction* pkAction, CWeaponSkillTree* pkTree)
    {
        return false;
    }
    virtual bool RequestWeaponActionData(CCharacterAction* pkAction, CWeaponSkillTree* pkTree,
                                         uint32_t uiWeaponSlot);
    // Requests a motion set of a fighting style into a motion slot.
    virtual bool RequestStyleMotionSet(CCharacterAction* pkAction, uint32_t uiMotionSlot)
    {
        return false;
    }
    // The release hook, run when a character with the id is released.
    virtual void OnCharacterReleased(int32_t iCharacterId) {}

protected:
    static void SetInstance(CCharacterManager* pkManager) { s_pkInstance = pkManager; }

private:
    // The worker's procedure: the step word, the characters of this pass and
    // the frame time of the post steps.
    class CCharUpdatePosProc : public NiLoopedThreadProcedure
    {
    public:
        explicit CCharUpdatePosProc(CCharacterManager& kOwner) : m_kOwner(kOwner)
        {
            m_kCharacters.reserve(20);
        }
        bool LoopedProcedure(NiThread* pkThread) override;

        CCharacterManager& m_kOwner;
        int32_t m_iStep = STEP_POSITION;
        std::vector<CCharacterBase*> m_kCharacters;
        float m_fFrameTime = 0.0f;
    };

    void RemoveCharacter(std::map<int32_t, CCharacterBase*>::iterator kIt);
    // The model and action managers' steps (loads finished and started).
    void UpdateServices();
    // The per-frame update and the after-update of every character (only
    // the scene-active ones for a scene).
    void StepCharacters(float fFrameTime, bool bSceneOnly);
    void UpdateLevelOfDetail();
    int32_t LevelOf(float fDistanceSquared, uint32_t uiSwitch) const;
    void PositionStep(CCharacterBase& kCharacter);
    void PostStep(CCharacterBase& kCharacter, float fFrameTime, int32_t iMode);
    // Hands the upper half to the worker and runs the lower half here.
    template <class Step>
    void SplitPass(int32_t iStep, float fFrameTime, Step&& step);

    std::map<int32_t, CCharacterBase*> m_kCharacters;
    CCharacterModelManager* m_pkModels = nullptr;
    CActionManager* m_pkActions = nullptr;
    CCharacterDrivenKeyData* m_pkDrivenKeys = nullptr;
    CCharaWholePhysXCB* m_pkWholeCallback = nullptr;
    bool m_bInitialised = false;
    bool m_bUseMotionFiles = false;
    NiNodePtr m_spRoot;
    CCharUpdatePosProc m_kProc;
    NiLoopedThread* m_pkThread = nullptr;
    float m_afLodThresholds[9] = {};
    mutable std::vector<int32_t> m_kTypeList;
    static inline CCharacterManager* s_pkInstance = nullptr;
};

// Fills the game task's character hooks (the registry's life and its steps).
void RegisterCharacterSubsystem();

// Records that a head joint was destroyed since the last post-position
// pass; head joints re-check their look-at targets while it is set.
extern std::atomic<bool> HeadJointDestroyedFlag;

class CCameraManager
{
public:
    virtual ~CCameraManager() = default;

    static CCameraManager* GetInstance() { return s_pkInstance; }

    // Every camera re-reads the option bytes.
    virtual void ApplySettings() = 0;

    // Cameras by id and the prototypes they are cloned from by kind; the
    // UI draws its scene with camera 1, a clone of the menu-scene camera.
    virtual int32_t GetCurrentCameraId() const { return 0; }
    virtual void SetCurrentCamera(int32_t iId) {}
    virtual NiCamera* GetCurrentNiCamera() const { return nullptr; }
    virtual bool HasPrototype(int32_t iKind) const { return false; }
    virtual bool HasCamera(int32_t iId) const { return false; }
    virtual void AddCamera(int32_t iId, int32_t iKind) {}
    // Registers a new camera of menu scenes as the prototype of a kind.
    virtual void RegisterUIPrototype(int32_t iKind) {}
    // When the current camera is a camera of menu scenes: keeps the flag
    // and sets the camera's distance to 100 (clear) or 1 (set).
    virtual void ApplyUICameraFlag(bool bFlag) {}
    // The near and far clip planes of the game's cameras (the world clock
    // sets the far plane from the map's table for the time of day).
    virtual void SetClipPlanes(float fNear, float fFar) {}

protected:
    static void SetInstance(CCameraManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CCameraManager* s_pkInstance = nullptr;
};

inline CCharacterCtrlBase* CreateCharacterController(int32_t iKind)
{
    CCharacterManager* pkManager = CCharacterManager::GetInstance();
    return pkManager ? pkManager->CreateCharacterController(iKind) : nullptr;
}

inline void GiveSpecialEquipment(CCharacterBase* pkCharacter, uint32_t uiIndex)
{
    if (CCharacterManager* pkManager = CCharacterManager::GetInstance())
        pkManager->GiveSpecialEquipment(pkCharacter, uiIndex);
}
