#pragma once
// What the game task asks of the character registry and the camera manager
// besides the accessors their ports declare: their life (made, started,
// deleted with the task's camera and character groups) and the steps of the
// loading phase and the full reset. The character subsystem fills these
// hooks when it makes its registry; until then every hook is null and the
// task skips the step, as it skips any absent manager.
#include <cstdint>

class NiNode;

struct CharacterTaskHooks
{
    // The camera manager: made, started, back to the state before play
    // (a full reset passes 0), the game's camera prototypes registered, and
    // deleted.
    void (*pfnCreateCameraManager)() = nullptr;
    void (*pfnInitCameraManager)() = nullptr;
    void (*pfnResetCameraManager)(int32_t iMode) = nullptr;
    void (*pfnRegisterGameCameraPrototypes)() = nullptr;
    void (*pfnDestroyCameraManager)() = nullptr;

    // The character registry: made, started and deleted; the loading
    // phase's readiness test (steps the model and action managers, then
    // asks every character; true when all are ready); the full reset's
    // steps; and the node every character model hangs under.
    void (*pfnCreateCharacterManager)() = nullptr;
    void (*pfnInitCharacterManager)() = nullptr;
    bool (*pfnUpdateAndCheckReady)() = nullptr;
    void (*pfnDeleteAllCharacters)() = nullptr;
    void (*pfnSetDefaultLodThresholds)() = nullptr;
    void (*pfnCreateWholePhysXCallback)() = nullptr;
    NiNode* (*pfnGetCharacterRootNode)() = nullptr;
    void (*pfnDestroyCharacterManager)() = nullptr;
};

// The hooks in force (all null until the character subsystem sets them).
inline CharacterTaskHooks& CharacterTaskHooksInForce()
{
    static CharacterTaskHooks s_kHooks;
    return s_kHooks;
}

inline const CharacterTaskHooks& GetCharacterTaskHooks()
{
    return CharacterTaskHooksInForce();
}

inline void SetCharacterTaskHooks(const CharacterTaskHooks& kHooks)
{
    CharacterTaskHooksInForce() = kHooks;
}

// Calls a hook when it is set.
template <class Hook, class... Args>
inline void CallCharacterTaskHook(Hook pfnHook, Args... args)
{
    if (pfnHook)
        pfnHook(args...);
}
