#pragma once
// The map shadow manager as the game task and the full reset call it. The
// world subsystem registers the factory; until then it is absent and no
// map shadow is drawn.
#include "app/gamedata/ManagerPort.h"

class CShadowManager : public CManagerPort<CShadowManager>
{
public:
    virtual ~CShadowManager() = default;

    virtual void Init() {}
    virtual void ReleaseMapShadow() {}
};
