#pragma once
// The D3DX stand-in: shader compiling and constant tables, matrix maths,
// textures from image files and surfaces saved to image files.
#include "sdk/d3d9/d3dx/d3dx9math.h"
#include "sdk/d3d9/d3dx/d3dx9shader.h"
#include "sdk/d3d9/d3dx/d3dx9tex.h"
