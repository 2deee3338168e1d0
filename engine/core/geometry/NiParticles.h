/*
 * Declares point-particle geometry: a NiGeometry whose model data must be NiParticlesData, with
 * its own immediate drawing, downward effect update and consistency setting. It can wrap existing
 * data or build new data from per-particle arrays.
 */
#pragma once

// Geometry drawn as points (particles). Its effect state keeps lights only
// and its data is always volatile.

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/geometry/NiParticlesData.h"

class NiParticles : public NiGeometry
{
    NiDeclareRTTI;
    NiDeclareClone(NiParticles);

public:
    static NiObject* CreateObject();

    NiParticles() = default;
    explicit NiParticles(NiParticlesData* pkData) : NiGeometry(pkData) {}
    NiParticles(uint16_t usParticles, NiPoint3* pkVertex, NiPoint3* pkNormal, NiColorA* pkColor,
                NiQuaternion* pkRotations, float* pfRotationAngles, NiPoint3* pkRotationAxes);

    void RenderImmediate(NiRenderer* pkRenderer) override;
    void UpdateEffectsDownward(NiDynamicEffectState* pkParentState) override;
    void SetConsistency(bool bForce) override;

protected:
    // Tells the base class which data type this geometry accepts.
    const NiRTTI* GetModelDataType() const override { return &NiParticlesData::ms_RTTI; }
};

using NiParticlesPtr = NiPointer<NiParticles>;
