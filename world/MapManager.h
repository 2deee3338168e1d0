#pragma once
// The map manager as the game's services ask it: the map shown now and its
// fog colour. The world subsystem supplies the instance; without it the
// world clock leaves clip planes and fog alone. The map tables are the
// world's own (world/map/MapDataManager.h).
#include <cstdint>

#include "engine/core/math/NiColor.h"
#include "world/map/MapDataManager.h"

class CMapManager
{
public:
    virtual ~CMapManager() = default;

    static CMapManager* GetInstance() { return s_pkInstance; }

    // The id of the map shown now, -1 when none.
    virtual int32_t GetCurrentMapId() const = 0;
    // The current map's fog colour.
    virtual NiColor GetFogColor() const = 0;

protected:
    static void SetInstance(CMapManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CMapManager* s_pkInstance = nullptr;
};
