#include "engine/core/scene/Ni2DBuffer.h"

NiImplementRTTI(Ni2DBuffer, NiObject);
