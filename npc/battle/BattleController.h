#pragma once
// The scripted battle controller as the full reset calls it. The NPC
// subsystem makes it when a scripted battle starts; null otherwise.
#include "app/gamedata/ManagerPort.h"

class CBattleController : public CManagerPort<CBattleController>
{
public:
    virtual ~CBattleController() = default;

    virtual void Reset() {}
};

inline CBattleController* GetBattleController()
{
    return CBattleController::GetInstance();
}
