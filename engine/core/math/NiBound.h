#pragma once

#include "engine/core/math/NiPoint3.h"

class NiPlane;
class NiTransform;
class NiStream;

// Bounding sphere; a radius of exactly 0 means "empty".
class NiBound
{
public:
    enum
    {
        NO_SIDE = 0,
        POSITIVE_SIDE = 1,
        NEGATIVE_SIDE = 2
    };

    NiPoint3 m_kCenter;
    float m_fRadius = 0.0f;

    NiBound() = default;
    NiBound(const NiPoint3& kCenter, float fRadius) : m_kCenter(kCenter), m_fRadius(fRadius) {}

    const NiPoint3& GetCenter() const { return m_kCenter; }
    float GetRadius() const { return m_fRadius; }
    void SetCenter(const NiPoint3& k) { m_kCenter = k; }
    void SetRadius(float f) { m_fRadius = f; }
    void SetCenterAndRadius(const NiPoint3& k, float f)
    {
        m_kCenter = k;
        m_fRadius = f;
    }

    // Centre of the points' box, radius to the farthest point.
    void ComputeFromData(int iCount, const NiPoint3* pkData);
    // Grows this bound to hold both.
    void Merge(const NiBound* pkBound);
    void Merge(const NiBound& kBound) { Merge(&kBound); }
    // This becomes kBound carried by the transform.
    void Update(const NiBound& kBound, const NiTransform& kXform);
    // 2 when wholly on the negative side (tested first), 1 when wholly on
    // the positive side, else 0.
    int WhichSide(const NiPlane& kPlane) const;

    bool operator==(const NiBound& k) const
    {
        return m_fRadius == k.m_fRadius && m_kCenter == k.m_kCenter;
    }
    bool operator!=(const NiBound& k) const { return !(*this == k); }

    void LoadBinary(NiStream& kStream);
    void SaveBinary(NiStream& kStream) const;
    char* GetViewerString(const char* pcName) const;
};
