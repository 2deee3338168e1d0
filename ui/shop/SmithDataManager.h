#pragma once
// The smithy's data ("UI/Smith/SmithData": the forging numbers and the
// appraisal tables) as the game task makes and deletes it and the smithy
// screen loads and releases it. The shop subsystem registers the factory;
// until then it is absent and the smithy has no data.
#include "app/gamedata/ManagerPort.h"

class CSmithDataManager : public CManagerPort<CSmithDataManager>
{
public:
    virtual ~CSmithDataManager() = default;

    // Reads the file now (false when its header is held already).
    virtual bool Load() { return false; }
    // Lets the header go when the smithy closes; the tables stay.
    virtual void Release() {}
};
