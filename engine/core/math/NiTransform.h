#pragma once

#include "engine/core/math/NiMatrix3.h"

class NiStream;

// Rotation, translation and uniform scale. Applied to a point p it gives
// translation + scale * (rotation * p).
class NiTransform
{
public:
    NiMatrix3 m_Rotate{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    NiPoint3 m_Translate;
    float m_fScale = 1.0f;

    void MakeIdentity()
    {
        m_Rotate.MakeIdentity();
        m_Translate = NiPoint3::ZERO;
        m_fScale = 1.0f;
    }

    // Composition: (this * k) applied to p equals this applied to k applied to p.
    NiTransform operator*(const NiTransform& k) const
    {
        NiTransform kR;
        kR.m_fScale = m_fScale * k.m_fScale;
        kR.m_Rotate = m_Rotate * k.m_Rotate;
        kR.m_Translate = m_Translate + m_fScale * (m_Rotate * k.m_Translate);
        return kR;
    }
    NiPoint3 operator*(const NiPoint3& kP) const
    {
        return m_Translate + m_fScale * (m_Rotate * kP);
    }

    // Inverse transform; the scale must be non-zero.
    void Invert(NiTransform& kDest) const
    {
        kDest.m_Rotate = m_Rotate.Transpose();
        kDest.m_fScale = 1.0f / m_fScale;
        kDest.m_Translate = kDest.m_fScale * (kDest.m_Rotate * -m_Translate);
    }

    bool operator!=(const NiTransform& k) const
    {
        return m_Rotate != k.m_Rotate || m_Translate != k.m_Translate || m_fScale != k.m_fScale;
    }
    bool operator==(const NiTransform& k) const { return !(*this != k); }

    void LoadBinary(NiStream& kStream);
    // The rotation is snapped in place first.
    void SaveBinary(NiStream& kStream);
};
