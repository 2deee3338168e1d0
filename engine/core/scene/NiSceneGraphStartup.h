#pragma once

// Scene-file loaders of the scene-graph classes. The main library's share is
// a class start-up (NiRegisterSceneGraphClasses adds it once, before engine
// start-up); the portal classes form an engine library of their own
// (NiRegisterPortalLibrary records its start-up and shut-down pair).

void NiSceneGraphStartup();
void NiSceneGraphShutdown();
void NiRegisterSceneGraphClasses();

// Registers "NiPortal", "NiRoom", "NiRoomGroup" and "NiWall" (read as an
// NiOldWall) once; shut-down removes them when they are registered.
void NiPortalLibraryStartup();
void NiPortalLibraryShutdown();
void NiRegisterPortalLibrary();
