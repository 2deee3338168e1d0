#pragma once
// The game task: the one object that owns the life of the game's manager
// singletons. A 32-bit mask selects groups of managers; the constructor
// makes the groups' managers in a fixed order, Init starts them (most begin
// loading their data through the loader) and the destructor deletes them in
// another fixed order, after the loader has finished every pending request
// so that no completion reaches a deleted manager.
#include <cstddef>
#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

// The manager groups of a task's mask.
enum GameTaskGroup : uint32_t
{
    TASK_CAMERA = 0x1,
    TASK_CHARACTER = 0x2,
    TASK_MAP = 0x4,
    TASK_LIGHT = 0x8,
    TASK_CLOCK = 0x10,
    TASK_ACCESSORY = 0x20,
    TASK_WEAPON = 0x40,
    TASK_UI = 0x80,
    TASK_FADE = 0x100,
    TASK_PHYSICS = 0x400,
    // The effect manager: made on first use, not by the constructor.
    TASK_EFFECT = 0x800,
    TASK_SHADOW = 0x1000,
    TASK_AI = 0x2000,
    TASK_SKILL = 0x4000,
    TASK_SAVE = 0x8000,
    TASK_TRACKER = 0x10000,
    TASK_ACTION_STATE = 0x20000,
    TASK_NPC_NAME = 0x40000,
    TASK_FACIAL = 0x80000,
    TASK_PARTNER = 0x100000,
    TASK_ITEM = 0x200000,
    TASK_ACTION_SCRIPT = 0x400000,
    TASK_WORLD_STATE = 0x800000,
    TASK_ALL = 0xFFFFFFFFu,
};

// What a group's bit means to the task: making its managers (in the order
// they are made), starting them, and deleting them (in the order they go).
// A null operation does nothing.
struct GameTaskGroupOps
{
    void (*pfnCreate)() = nullptr;
    void (*pfnInit)() = nullptr;
    void (*pfnDestroy)() = nullptr;
};

// The operations of every group, by bit number.
struct GameTaskGroups
{
    GameTaskGroupOps akGroups[32];

    const GameTaskGroupOps& ForBit(uint32_t uiBit) const;
    GameTaskGroupOps& ForBit(uint32_t uiBit);
};

// The game's managers as the task makes, starts and deletes them.
const GameTaskGroups& GetGameTaskGroups();

class CGameTaskBase : public NiRefObject
{
public:
    // The groups in the order the constructor makes them, Init starts them
    // and the destructor deletes them.
    static constexpr uint32_t kCreateOrder[] = {
        TASK_CAMERA, TASK_MAP,       TASK_LIGHT,         TASK_CHARACTER,  TASK_WEAPON, TASK_CLOCK,
        TASK_UI,     TASK_FADE,      TASK_PHYSICS,       TASK_SHADOW,     TASK_AI,     TASK_SKILL,
        TASK_SAVE,   TASK_TRACKER,   TASK_ACTION_STATE,  TASK_NPC_NAME,   TASK_FACIAL, TASK_PARTNER,
        TASK_ITEM,   TASK_ACCESSORY, TASK_ACTION_SCRIPT, TASK_WORLD_STATE};
    static constexpr uint32_t kInitOrder[] = {
        TASK_CAMERA,     TASK_LIGHT,  TASK_MAP,     TASK_CHARACTER, TASK_CLOCK,
        TASK_ACCESSORY,  TASK_WEAPON, TASK_UI,      TASK_FADE,      TASK_EFFECT,
        TASK_PHYSICS,    TASK_SHADOW, TASK_AI,      TASK_SKILL,     TASK_ACTION_STATE,
        TASK_NPC_NAME,   TASK_FACIAL, TASK_PARTNER, TASK_ITEM,      TASK_ACTION_SCRIPT,
        TASK_WORLD_STATE};
    static constexpr uint32_t kDestroyOrder[] = {
        TASK_WORLD_STATE, TASK_ACTION_SCRIPT, TASK_ACCESSORY, TASK_ITEM,
        TASK_PARTNER,     TASK_FACIAL,        TASK_NPC_NAME,  TASK_ACTION_STATE,
        TASK_TRACKER,     TASK_SAVE,          TASK_SKILL,     TASK_SHADOW,
        TASK_EFFECT,      TASK_PHYSICS,       TASK_FADE,      TASK_UI,
        TASK_WEAPON,      TASK_CLOCK,         TASK_LIGHT,     TASK_MAP,
        TASK_CHARACTER,   TASK_CAMERA,        TASK_AI};

    // Makes the managers of the mask. The groups' operations default to the
    // game's own; tests hand in others.
    explicit CGameTaskBase(uint32_t uiMask, const GameTaskGroups* pkGroups = nullptr);
    // Waits for the loader's pending requests, then deletes the managers of
    // the mask.
    ~CGameTaskBase() override;

    // Starts the managers of the mask; true.
    virtual bool Init();
    // One frame; true while the task keeps running.
    virtual bool Update() = 0;
    virtual bool Draw() = 0;
    // The task to run next (-1: none) and whether this one wants to end.
    virtual int32_t GetNextTaskId() { return -1; }
    virtual bool WantsToEnd() { return false; }
    virtual void QuitToTitle() {}
    virtual bool CanQuitToTitle() { return false; }
    virtual void RequestQuitToTitle() {}

    uint32_t GetMask() const { return m_uiMask; }

protected:
    const GameTaskGroups& Groups() const { return *m_pkGroups; }

private:
    uint32_t m_uiMask;
    const GameTaskGroups* m_pkGroups;
};

using CGameTaskBasePtr = NiPointer<CGameTaskBase>;

// The task of an identifier: 0 the main task; null for any other. The two
// further arguments are not used.
CGameTaskBase* CreateTaskById(int32_t iTaskId, int32_t iArgument1 = 0, int32_t iArgument2 = 0);
