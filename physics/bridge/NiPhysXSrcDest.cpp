/*
 * Registers each bridge class's run-time type record under its parent class.
 */
#include "physics/bridge/NiPhysXSrcDest.h"

NiImplementRTTI(NiPhysXSrc, NiObject);
NiImplementRTTI(NiPhysXDest, NiObject);
NiImplementRTTI(NiPhysXRigidBodySrc, NiPhysXSrc);
NiImplementRTTI(NiPhysXRigidBodyDest, NiPhysXDest);
NiImplementRTTI(NiPhysXClothDesc, NiObject);
