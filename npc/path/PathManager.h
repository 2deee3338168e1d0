#pragma once
// The path manager (with its path data) as the game task calls it. The NPC
// subsystem registers the factory; until then it is absent.
#include "app/gamedata/ManagerPort.h"

class CPathManager : public CManagerPort<CPathManager>
{
public:
    virtual ~CPathManager() = default;

    virtual void Init() {}
    virtual void Reset() {}
};
