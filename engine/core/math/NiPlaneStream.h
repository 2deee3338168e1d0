#pragma once

// A plane in a scene-file body: the normal's three floats, then the
// constant.

#include "engine/core/math/NiPlane.h"
#include "engine/core/object/NiStream.h"

inline void NiLoadPlane(NiStream& kStream, NiPlane& kPlane)
{
    float af[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    kStream.ReadRaw(af, sizeof(af), 4);
    kPlane = NiPlane(NiPoint3(af[0], af[1], af[2]), af[3]);
}

inline void NiSavePlane(NiStream& kStream, const NiPlane& kPlane)
{
    float af[4] = {kPlane.GetNormal().x, kPlane.GetNormal().y, kPlane.GetNormal().z,
                   kPlane.GetConstant()};
    kStream.WriteRaw(af, sizeof(af), 4);
}
