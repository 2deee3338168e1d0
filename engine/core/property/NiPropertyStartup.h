#pragma once

// The main library's share for properties and textures: the default
// instance of each of the twelve property kinds (put with
// NiProperty::SetDefault, in type order, and cleared at shut-down), the
// engine-wide map names of the texturing property, and the scene-file
// loaders of the property, texture and texture-effect classes, and the library of
// single-shader materials.
// NiRegisterPropertyClasses adds the start-up once, before engine start-up.

void NiPropertyStartup();
void NiPropertyShutdown();
void NiRegisterPropertyClasses();
