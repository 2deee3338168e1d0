#pragma once
// The battle AI data and the target tracker as the game task calls them.
// The NPC subsystem registers their factories; until then they are absent.
#include <cstdint>

#include "app/gamedata/ManagerPort.h"

class CBattleAIManager : public CManagerPort<CBattleAIManager>
{
public:
    virtual ~CBattleAIManager() = default;

    // Starts loading "AI/Battle/BattleAIDataPack"; loaded once its state is 3.
    virtual void Load() {}
    virtual bool IsLoaded() const { return true; }
};

class CTargetTracker : public CManagerPort<CTargetTracker>
{
public:
    virtual ~CTargetTracker() = default;

    // Rebuilds the tracked target lists around the player.
    virtual void Update() {}
};
