#pragma once
// What the map asks of the game scene above it: the node the map root hangs
// under, the scene's fog property that the background colours, and the
// refresh of the world clock and the scene after the time of day jumped.
// The program fills them in at start-up; while null the map has no scene
// to hang under, colours no fog and refreshes nothing.
class NiFogProperty;
class NiNode;

struct MapSceneHooks
{
    NiNode* (*pfnGetSceneRootNode)() = nullptr;
    NiFogProperty* (*pfnGetSceneFog)() = nullptr;
    void (*pfnRefreshTimeOfDay)() = nullptr;
};

MapSceneHooks& GetMapSceneHooks();
