/*
 * Declares the geometry object drawn as triangle strips. It can wrap an existing NiTriStripsData
 * or take the strip data's full argument list. It reports NiTriStripsData's type through
 * GetModelDataType and draws through RenderImmediate.
 */
#pragma once

// Geometry drawn as triangle strips.

#include "engine/core/geometry/NiTriBasedGeom.h"
#include "engine/core/geometry/NiTriStripsData.h"

class NiTriStrips : public NiTriBasedGeom
{
    NiDeclareRTTI;
    NiDeclareClone(NiTriStrips);

public:
    static NiObject* CreateObject();

    NiTriStrips() = default;
    explicit NiTriStrips(NiTriStripsData* pkData) : NiTriBasedGeom(pkData) {}
    NiTriStrips(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal, NiColorA* pkColor,
                NiPoint2* pkTexture, uint8_t ucTextureSets, uint16_t usNBTMethod,
                uint16_t usTriangles, uint16_t usStrips, uint16_t* pusStripLengths,
                uint16_t* pusStripLists);

    void RenderImmediate(NiRenderer* pkRenderer) override;

protected:
    const NiRTTI* GetModelDataType() const override { return &NiTriStripsData::ms_RTTI; }
};

using NiTriStripsPtr = NiPointer<NiTriStrips>;
