#pragma once

// A point cloud for particles: positions with optional normals and colours,
// and per particle a radius, a size and an orientation (a quaternion, or an
// angle with an axis). Only the first active particles are alive; removing
// one moves the last live particle into its place. Always volatile.

#include <cstdint>

#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/math/NiQuaternion.h"

class NiParticlesData : public NiGeometryData
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiParticlesData();
    // Takes over the arrays (rotations and axes from new[], angles from
    // NiAlloc); radii and sizes start at 1.
    NiParticlesData(uint16_t usParticles, NiPoint3* pkVertex, NiPoint3* pkNormal, NiColorA* pkColor,
                    NiQuaternion* pkRotations, float* pfRotationAngles, NiPoint3* pkRotationAxes);
    ~NiParticlesData() override;

    // Never above the allocated count.
    void SetActiveVertexCount(uint16_t usActive) override;
    void CalculateNormals() override {}
    virtual void RemoveParticle(uint16_t usParticle);
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    float* GetRadii() const { return m_pfRadii; }
    float* GetSizes() const { return m_pfSizes; }
    NiQuaternion* GetRotations() const { return m_pkRotations; }
    float* GetRotationAngles() const { return m_pfRotationAngles; }
    NiPoint3* GetRotationAxes() const { return m_pkRotationAxes; }
    // Each frees the present array and takes over the new one (same
    // allocation family, GetVertexCount() entries or null).
    void SetRadii(float* pfRadii);
    void SetSizes(float* pfSizes);
    void SetRotations(NiQuaternion* pkRotations);
    void SetRotationAngles(float* pfAngles);
    void SetRotationAxes(NiPoint3* pkAxes);

protected:
    float* m_pfRadii = nullptr;
    float* m_pfSizes = nullptr;
    NiQuaternion* m_pkRotations = nullptr;
    float* m_pfRotationAngles = nullptr;
    NiPoint3* m_pkRotationAxes = nullptr;
};

using NiParticlesDataPtr = NiPointer<NiParticlesData>;
