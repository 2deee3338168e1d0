#pragma once
// The NPC name tables as the action scripts ask them for name ids. The
// character subsystem registers the factory; until then it is absent.

#include <cstdint>

#include "app/gamedata/ManagerPort.h"

class CNPCNameManager : public CManagerPort<CNPCNameManager>
{
public:
    virtual ~CNPCNameManager() = default;

    // Starts loading "$/NPCName/NPCNameData".
    virtual void Load() {}

    // The name id of a generated name of a group in a variant (0 to 2).
    virtual int32_t GetGeneratedName(int32_t iGroup, int32_t iVariant) = 0;
    // The name id of entry iEntry of name list iList (a named NPC).
    virtual int32_t GetNameEntry(int32_t iList, int32_t iEntry) = 0;
};
