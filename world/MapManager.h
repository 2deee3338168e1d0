#pragma once
// The map manager and the map data tables as the game's services ask them:
// the map shown now, its fog colour, and a map's clip-and-fog table. The
// world subsystem supplies the instances; without them the world clock
// leaves clip planes and fog alone.
#include <cstdint>

#include "engine/core/math/NiColor.h"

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

// One time band's clip and fog values of a map.
struct MapClipFog
{
    float fFarClip = 0.0f;
    float fFogDepth = 0.0f;
    float fMaxFog = 0.0f;
};

class CMapDataManager
{
public:
    virtual ~CMapDataManager() = default;

    static CMapDataManager* GetInstance() { return s_pkInstance; }

    // The four bands' clip and fog values of a map, or null for a map
    // without an entry.
    virtual const MapClipFog* GetClipFogTable(int32_t iMapId) const = 0;

protected:
    static void SetInstance(CMapDataManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CMapDataManager* s_pkInstance = nullptr;
};
