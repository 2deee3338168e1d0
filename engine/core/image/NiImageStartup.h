#pragma once
// The image classes' part of the main library's start-up: the scene-file
// loaders of pixel data and palettes, and the default (minimal) converter.
void NiImageStartup();
void NiImageShutdown();
// Adds the pair to the main library's class start-ups (once).
void NiRegisterImageClasses();
