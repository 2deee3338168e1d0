#pragma once

// Geometry drawn as line segments joining flagged vertices to the next.
// Its effect state keeps lights only.

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/geometry/NiLinesData.h"

class NiLines : public NiGeometry
{
    NiDeclareRTTI;
    NiDeclareClone(NiLines);

public:
    static NiObject* CreateObject();

    NiLines() = default;
    explicit NiLines(NiLinesData* pkData) : NiGeometry(pkData) {}
    NiLines(uint16_t usVertices, NiPoint3* pkVertex, NiColorA* pkColor, NiPoint2* pkTexture,
            uint8_t ucTextureSets, uint16_t usNBTMethod, uint8_t* pucFlags);

    void RenderImmediate(NiRenderer* pkRenderer) override;
    void UpdateEffectsDownward(NiDynamicEffectState* pkParentState) override;

protected:
    const NiRTTI* GetModelDataType() const override { return &NiLinesData::ms_RTTI; }
};

using NiLinesPtr = NiPointer<NiLines>;
