#pragma once

// The animation classes form one engine library. Its start-up makes every
// animation class loadable from scene files by class name, installs the
// conversion of old files' controllers that runs after each load, holds the
// library's shared names and makes the pool of morph update tasks; its
// shut-down undoes it. Both are idempotent.

#include "engine/core/system/NiFixedString.h"

void NiAnimationLibraryStartup();
void NiAnimationLibraryShutdown();
bool NiIsAnimationLibraryStarted();
// Records the start-up and shut-down pair with the engine's library table
// once (later calls only count).
void NiRegisterAnimationLibrary();

// The names "start" and "end" the library holds while started (empty
// otherwise).
const NiFixedString& NiAnimationStartName();
const NiFixedString& NiAnimationEndName();

// The class names the library registers, in registration order.
unsigned int NiAnimationLoaderCount();
const char* NiAnimationLoaderName(unsigned int uiIndex);
