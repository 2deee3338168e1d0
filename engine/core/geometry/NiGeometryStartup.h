#pragma once

// Scene-file loaders of the geometry classes (objects, data, skinning) and
// the material registry, as a main-library class start-up that
// NiRegisterGeometryClasses adds once, before engine start-up.

void NiGeometryStartup();
void NiGeometryShutdown();
void NiRegisterGeometryClasses();
