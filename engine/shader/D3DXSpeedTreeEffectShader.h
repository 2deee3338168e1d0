#pragma once
// The shader the tree effect library hands out for each effect technique
// (tree and scene effects alike). The effect shader classes fill it in; the
// tree code only tests that a technique is one of these and gives it a
// vertex declaration and the engine render-state option.
#include "engine/render/NiD3DShaderInterface.h"

class D3DXSpeedTreeEffectShader : public NiD3DShaderInterface
{
public:
    ~D3DXSpeedTreeEffectShader() override = default;
};
