/*
 * Packs a colour and a weight into four floats and sets them as a named global shader constant,
 * with one setter for each depth-of-field constant.
 */
#include "engine/core/math/NiColor.h"
#include "engine/core/shader/NiShaderFactory.h"
#include "world/PostProcess.h"

namespace
{
void SetColorConstant(const char* pcName, const NiColor& kColor, float fWeight)
{
    // The order is r, g, b, weight. The size passed covers all four floats.
    const float afValue[4] = {kColor.r, kColor.g, kColor.b, fWeight};
    NiShaderFactory::SetGlobalShaderConstant(NiFixedString(pcName), sizeof(afValue), afValue);
}
} // namespace

void SetDoFColorScale(const NiColor& kColor, float fWeight)
{
    SetColorConstant("gvDoFColorScale", kColor, fWeight);
}

void SetDoFColorOffset(const NiColor& kColor, float fWeight)
{
    SetColorConstant("gvDoFColorOffset", kColor, fWeight);
}

void SetDoFMonoColor(const NiColor& kColor, float fWeight)
{
    SetColorConstant("gvDoFMonoColor", kColor, fWeight);
}
