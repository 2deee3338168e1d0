#pragma once

// Geometry drawn as an indexed triangle list.

#include "engine/core/geometry/NiTriBasedGeom.h"
#include "engine/core/geometry/NiTriShapeData.h"

class NiTriShape : public NiTriBasedGeom
{
    NiDeclareRTTI;
    NiDeclareClone(NiTriShape);

public:
    static NiObject* CreateObject();

    NiTriShape() = default;
    explicit NiTriShape(NiTriShapeData* pkData) : NiTriBasedGeom(pkData) {}
    // Makes its data from the triangle data's full argument list.
    NiTriShape(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal, NiColorA* pkColor,
               NiPoint2* pkTexture, uint8_t ucTextureSets, uint16_t usNBTMethod,
               uint16_t usTriangles, uint16_t* pusTriList);

    void RenderImmediate(NiRenderer* pkRenderer) override;

protected:
    const NiRTTI* GetModelDataType() const override { return &NiTriShapeData::ms_RTTI; }
};

using NiTriShapePtr = NiPointer<NiTriShape>;
