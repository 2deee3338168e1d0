#pragma once

// The engine's Direct3D 9 library: its start-up brings up the renderer-side
// shader machinery before any renderer exists (the display formats the
// adapters are described with, the pools of the draw path, the vertex
// declaration packing tables, the shader factory, the program creators) and
// installs the hooks through which a renderer, once made, starts the shader
// system and makes its built-in shaders. Its shut-down takes all of it down
// in the reverse order.

#include <cstdint>

// Records the library's start-up and shut-down with the engine's library
// table on the first call (from the program's registration list); later
// calls only count.
void NiRegisterD3D9Library();

// Runs once; a second call while started does nothing.
void NiD3D9LibraryStartup();
// Does nothing unless started; marks the library stopped first.
void NiD3D9LibraryShutdown();
bool NiIsD3D9LibraryStarted();
