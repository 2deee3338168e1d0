#pragma once
// A game part as the main task drives it: reset, one frame's update and
// draw, entering and leaving, and the request word whose bits ask the main
// task to switch to another part. The five parts (title, action, event,
// result, mission) are made through the factories their own code registers;
// while a part's factory is absent the main task runs without that part.
#include <cstdint>

class CGamePartBase
{
public:
    virtual ~CGamePartBase() = default;

    virtual void Reset() {}
    // True while the part runs on.
    virtual bool Update() { return true; }
    virtual bool Draw() { return true; }
    virtual void Enter(int32_t iArgument) {}
    virtual void Leave(int32_t iArgument) {}
    // The action part's end-of-play clean-up after leaving it for the title.
    virtual void ClearPlayState() {}
    // The title part's start parameters cleared (a quit to the title asked
    // for by a screen).
    virtual void ClearStartParameters() {}

    // Set by the part, cleared by the main task as it acts on them.
    uint32_t m_uiRequests = 0;
};

// The parts, by the main task's state number.
enum GamePartId : int32_t
{
    GAME_PART_NONE = -1,
    GAME_PART_TITLE = 0,
    GAME_PART_ACTION = 1,
    GAME_PART_EVENT = 2,
    GAME_PART_RESULT = 3,
    GAME_PART_MISSION = 4,
    GAME_PART_COUNT = 5,
};

using GamePartFactory = CGamePartBase* (*)();
// The factory that makes a part (null: the part is absent).
void SetGamePartFactory(GamePartId eId, GamePartFactory pfnFactory);
GamePartFactory GetGamePartFactory(GamePartId eId);
