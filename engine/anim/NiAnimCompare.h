#pragma once

#include "engine/core/object/NiObject.h"

// Both absent, or both present and equal by their own comparison.
inline bool NiObjectsEqual(NiObject* pkA, NiObject* pkB)
{
    if ((pkA == nullptr) != (pkB == nullptr))
        return false;
    return !pkA || pkA->IsEqual(pkB);
}
