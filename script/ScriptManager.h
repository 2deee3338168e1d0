#pragma once
// The game script manager as the game system and the main task call it: it
// is made and started at start-up, asked whether a blocking script runs,
// and deleted at shut-down. The script subsystem registers the factory;
// until then it is absent and no script runs.
#include "app/gamedata/ManagerPort.h"

class CScriptManager : public CManagerPort<CScriptManager>
{
public:
    virtual ~CScriptManager() = default;

    // Registers the command groups and runs the start script from "Script/".
    virtual void Init() {}
    // True while a script runs that the game waits for.
    virtual bool IsBusy() const { return false; }
};
