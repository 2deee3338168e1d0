#pragma once
// The balloon manager as the game task and the full reset call it. The HUD
// subsystem registers the factory; until then it is absent and no balloon
// is shown.
#include <cstdint>

#include "app/gamedata/ManagerPort.h"

class CBalloonManager : public CManagerPort<CBalloonManager>
{
public:
    virtual ~CBalloonManager() = default;

    virtual void Init() {}
    // Closes and drops every balloon (a full reset).
    virtual void Clear() {}
    // Whether the balloon of a character shows; closing it; one step of the
    // balloons.
    virtual bool IsShowing(int32_t iCharacterId) const { return false; }
    virtual void Close(int32_t iCharacterId) {}
    virtual void Update() {}
};
