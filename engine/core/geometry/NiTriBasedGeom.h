#pragma once

// The common base of the two triangle geometry kinds.

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/geometry/NiTriBasedGeomData.h"

class NiTriBasedGeom : public NiGeometry
{
    NiDeclareRTTI;

public:
    // Pointers to the three vertices of triangle usTriangle; false (and
    // null pointers) when the object has no such triangle.
    virtual bool GetTriangle(uint16_t usTriangle, NiPoint3*& pkP0, NiPoint3*& pkP1,
                             NiPoint3*& pkP2) const;

    NiTriBasedGeomData* GetTriData() const
    {
        return NiDynamicCast(NiTriBasedGeomData, m_spModelData.data());
    }

protected:
    NiTriBasedGeom() = default;
    explicit NiTriBasedGeom(NiTriBasedGeomData* pkData) : NiGeometry(pkData) {}
    const NiRTTI* GetModelDataType() const override { return &NiTriBasedGeomData::ms_RTTI; }
};

using NiTriBasedGeomPtr = NiPointer<NiTriBasedGeom>;
