#pragma once
// The game's culling process and the sorter of the frame's transparent
// geometry. The process marks on every object whether it passed the last
// cull (flag bit value 32); the sorter draws the transparent geometry back
// to front from the camera, except geometry named for no sorting (extra
// data "NO_ALPHA_SORT"), which is drawn first, unsorted.
#include <cstdint>

#include "engine/core/scene/NiAccumulator.h"
#include "engine/core/scene/NiCullingProcess.h"

class CustomNiCullingProcess : public NiCullingProcess
{
public:
    // The flag an object carries while it passed the last cull.
    static constexpr uint16_t kVisibleFlag = 32;

    explicit CustomNiCullingProcess(NiVisibleArray* pkVisibleSet) : NiCullingProcess(pkVisibleSet)
    {
    }
    void ProcessObject(NiAVObject* pkObject) override;
};

class CCullingSorter : public NiAlphaAccumulator
{
    NiDeclareRTTI;

public:
    static constexpr const char* kNoSortName = "NO_ALPHA_SORT";
    static constexpr int32_t kInitialCapacity = 1000;

    CCullingSorter();
    ~CCullingSorter() override = default;

    // Held: alpha-blended geometry that is not marked for no sorting;
    // everything else is drawn at once (as the alpha accumulator does).
    // Finishing draws the held geometry: the no-sort named ones first, then
    // the rest farthest first by the depth of its bound's centre along the
    // camera's view.
    void EndAccumulation() override;
};
