#pragma once
// What the characters ask of the subsystems above them: the effect and light
// managers, the information plate, the event scripts, the paired actions,
// the partners, the item spawner and rewards, the pad and the store. Those
// subsystems lie above the characters (they read the characters' records),
// so the characters cannot include them: they call this interface, which the
// program registers (SetInstance) when it starts. While none is registered
// every call answers as if the service did not exist: nothing shown, nothing
// played, nothing spawned.
#include <cstdint>

class CCharacterBase;
class CCharacterParameter;
class CWeapon;
class NiAVObject;
class NiNode;
class NiMatrix3;
class NiPoint3;

class ICharacterServices
{
public:
    virtual ~ICharacterServices() = default;

    static ICharacterServices* GetInstance() { return s_pkInstance; }
    static void SetInstance(ICharacterServices* pkServices) { s_pkInstance = pkServices; }

    // --- Effects ---------------------------------------------------------
    virtual bool IsEffectManagerReady() { return false; }
    // A ground effect (footstep dust, splash) by the ground flags at a point;
    // the rotation turns the effects that follow the character.
    virtual void PlayGroundEffect(const NiPoint3& kPoint, uint32_t uiGroundFlags,
                                  const NiMatrix3& kRotation, bool bInWater)
    {
    }
    // A motion effect with a random rotation, hung on a node (kind 1) or left
    // at a point (kind 2); the started effect's root, or null.
    virtual NiAVObject* StartMotionEffect(int32_t iKind, NiAVObject* pkNode, const NiPoint3& kPoint)
    {
        return nullptr;
    }
    // A plain effect of the first (list 0) or second list at a point.
    virtual void PlayPlainEffect(uint32_t uiList, const NiPoint3& kPoint) {}
    // Hangs a started blood effect under a node (its particles follow it).
    virtual void AttachBloodParticle(NiAVObject* pkEffect, NiAVObject* pkNode) {}
    // Removes every effect of the character.
    virtual void ClearCharacterEffects(CCharacterBase& kCharacter) {}

    // --- Lights -------------------------------------------------------------
    virtual void AttachToLightGroup(NiAVObject* pkRoot, int32_t iLightGroup) {}
    virtual void DetachFromLightGroup(NiAVObject* pkRoot, int32_t iLightGroup) {}
    // The flash of the light manager that lights a struck model.
    virtual void AttachToFlash(NiAVObject* pkRoot) {}
    virtual void DetachFromFlash(NiAVObject* pkRoot) {}

    // --- Scene, scripts, screens ----------------------------------------------
    // Gives blended alpha without alpha testing an alpha test (reference 16).
    virtual void FixUpAlphaTesting(NiAVObject* pkRoot) {}
    // The game-state record's footstep-surface and map-kind option bytes.
    virtual uint8_t GetFootstepSurface() { return 0; }
    virtual uint8_t GetMapKind() { return 0; }
    // The damage mode (0 to 3), which also selects reward-list entries.
    virtual int32_t GetDamageMode() { return 0; }
    // 1 while an event script runs.
    virtual int32_t GetScriptRunningWord() { return 0; }
    // The information plate shows a game text (kind 2: a notice).
    virtual void ShowInfoMessage(int32_t iTextId, int32_t iKind) {}
    // The information plate shows an item's name followed by the reward
    // suffix.
    virtual void ShowRewardNotice(const char16_t* pkItemName) {}
    // Redraws the player gauge after a weapon change.
    virtual void RefreshPlayerGauge() {}

    // --- Paired actions -----------------------------------------------------
    // The paired-action manager's phase, -1 without a manager.
    virtual int32_t GetPairActionPhase() { return -1; }
    // Its event hooks 0 to 4 (finishing cue, kill cue, strike, next prompt,
    // hit the partner) for a character.
    virtual void OnPairActionEvent(CCharacterBase& kCharacter, int32_t iHook) {}

    // --- Partners -------------------------------------------------------------
    // The companions' character ids.
    virtual uint32_t GetCompanionCount() { return 0; }
    virtual int32_t GetCompanionId(uint32_t uiIndex) { return -1; }

    // --- Scene ------------------------------------------------------------------
    // The game's scene root (the character root hangs under it), the root of
    // the shadow casters and the shadow manager's changed mark, the current
    // camera's position (false without a camera), the game's animation
    // clock (seconds), and the current partner's character id (-1 none).
    virtual NiNode* GetSceneRoot() { return nullptr; }
    virtual NiNode* GetShadowCasterRoot() { return nullptr; }
    virtual void MarkShadowCastersChanged() {}
    virtual bool GetCameraPosition(NiPoint3& kPosition) { return false; }
    virtual float GetAnimationTime() { return 0.0f; }
    virtual int32_t GetPartnerActorId() { return -1; }

    // --- Pad and store ---------------------------------------------------------
    virtual void StartPadVibration(int32_t iPattern, int32_t iPad) {}
    virtual void UnlockAchievement(int32_t iAchievement) {}

protected:
    ICharacterServices() = default;

private:
    static inline ICharacterServices* s_pkInstance = nullptr;
};

// The registered services, or a set that answers as if none existed; never
// null.
ICharacterServices& GetCharacterServices();
