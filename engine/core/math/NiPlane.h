#pragma once

#include "engine/core/math/NiPoint3.h"

// Plane normal . p = constant; a point lies on the positive side when
// normal . p - constant > 0.
class NiPlane
{
public:
    NiPoint3 m_kNormal;
    float m_fConstant = 0.0f;

    NiPlane() = default;
    NiPlane(const NiPoint3& kNormal, float fConstant) : m_kNormal(kNormal), m_fConstant(fConstant)
    {
    }
    NiPlane(const NiPoint3& kNormal, const NiPoint3& kPoint)
        : m_kNormal(kNormal), m_fConstant(kNormal * kPoint)
    {
    }

    const NiPoint3& GetNormal() const { return m_kNormal; }
    float GetConstant() const { return m_fConstant; }
    void SetNormal(const NiPoint3& k) { m_kNormal = k; }
    void SetConstant(float f) { m_fConstant = f; }

    float Distance(const NiPoint3& kPoint) const { return m_kNormal * kPoint - m_fConstant; }

    bool operator==(const NiPlane& k) const
    {
        return m_kNormal == k.m_kNormal && m_fConstant == k.m_fConstant;
    }
    bool operator!=(const NiPlane& k) const { return !(*this == k); }

    // "(nx,ny,nz), constant", made with NiAlloc; the caller frees it.
    char* GetViewerString(const char* pcName) const;
};
