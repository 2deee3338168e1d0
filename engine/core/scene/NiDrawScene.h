#pragma once

// Culling a scene into a visible array and drawing a visible array through
// the one renderer (and its sorter, when it has one). Each does nothing
// useful while no renderer exists.

#include <cstdint>

class NiAVObject;
class NiCamera;
class NiCullingProcess;
class NiVisibleArray;

// Sets the renderer's camera, culls the scene into the array (emptied first
// when asked) and returns the number of objects the pass added; 0 without a
// renderer, camera or scene. The culling process must not be null.
uint32_t CullScene(NiCamera* pkCamera, NiAVObject* pkScene, NiCullingProcess& kCuller,
                   NiVisibleArray& kVisible, bool bResetArray = true);
// Hands the array to the renderer's sorter, or draws every object at once
// in array order when there is none. Returns the array's count (0 without
// a renderer).
uint32_t DrawVisibleArrayAppend(NiVisibleArray& kVisible);
// One accumulation around DrawVisibleArrayAppend when the renderer has a
// sorter. Returns the array's count (0 without a renderer or camera).
uint32_t DrawVisibleArray(NiCamera* pkCamera, NiVisibleArray& kVisible);
// Culls (into the given array, else the culling process's own) and draws.
// Without a renderer, camera or scene nothing is culled, but whatever the
// array holds is still handed on for drawing. Returns the array's count.
uint32_t DrawScene(NiCamera* pkCamera, NiAVObject* pkScene, NiCullingProcess& kCuller,
                   NiVisibleArray* pkVisible = nullptr);
