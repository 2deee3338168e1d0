#pragma once
// The map manager as the game task, the game parts and the game's services
// call it: the map shown now, its fog colour and root node. The world
// subsystem registers its factory; until then it is absent, the game runs
// without a field map and the world clock leaves clip planes and fog alone.
// The map tables are the world's own (world/map/MapDataManager.h).
#include <cstdint>

#include "app/gamedata/ManagerPort.h"
#include "engine/core/math/NiColor.h"
#include "world/map/MapDataManager.h"

class NiNode;

class CMapManager : public CManagerPort<CMapManager>
{
public:
    virtual ~CMapManager() = default;

    virtual void Init() {}
    // Drops every map (a full reset before the title).
    virtual void Reset() {}
    // The root node of the current map, or null.
    virtual NiNode* GetMapRootNode() { return nullptr; }
    // The id of the map shown now, -1 when none.
    virtual int32_t GetCurrentMapId() const = 0;
    // The current map's fog colour.
    virtual NiColor GetFogColor() const = 0;
    // Forwards an event switch to the current map instance (nothing
    // without one).
    virtual void SetEventSwitch(int32_t iValue) {}
};
