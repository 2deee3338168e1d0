#pragma once

#include "engine/core/math/NiPoint3.h"

class NiMatrix3;
class NiStream;

// Rotation quaternion (w, x, y, z), single precision.
class NiQuaternion
{
public:
    float m_fW = 1.0f;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;

    NiQuaternion() = default;
    constexpr NiQuaternion(float fW, float fX, float fY, float fZ)
        : m_fW(fW), m_fX(fX), m_fY(fY), m_fZ(fZ)
    {
    }
    NiQuaternion(float fAngle, const NiPoint3& kAxis) { FromAngleAxis(fAngle, kAxis); }

    float GetW() const { return m_fW; }
    float GetX() const { return m_fX; }
    float GetY() const { return m_fY; }
    float GetZ() const { return m_fZ; }
    void SetW(float f) { m_fW = f; }
    void SetX(float f) { m_fX = f; }
    void SetY(float f) { m_fY = f; }
    void SetZ(float f) { m_fZ = f; }
    void SetValues(float fW, float fX, float fY, float fZ)
    {
        m_fW = fW;
        m_fX = fX;
        m_fY = fY;
        m_fZ = fZ;
    }

    bool operator==(const NiQuaternion& q) const
    {
        return m_fW == q.m_fW && m_fX == q.m_fX && m_fY == q.m_fY && m_fZ == q.m_fZ;
    }
    bool operator!=(const NiQuaternion& q) const
    {
        return m_fW != q.m_fW || m_fX != q.m_fX || m_fY != q.m_fY || m_fZ != q.m_fZ;
    }
    bool IsEqual(const NiQuaternion& q) const { return *this == q; }
    // The engine's shared comparisons of four floats (colours use them as
    // well as quaternions): equal when all four components compare equal, so
    // a NaN component is never equal; not equal as soon as one differs.
    static bool IsEqual(const float* a, const float* b)
    {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
    }
    static bool IsNotEqual(const float* a, const float* b)
    {
        return a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3];
    }

    NiQuaternion operator+(const NiQuaternion& q) const
    {
        return {m_fW + q.m_fW, m_fX + q.m_fX, m_fY + q.m_fY, m_fZ + q.m_fZ};
    }
    NiQuaternion operator-(const NiQuaternion& q) const
    {
        return {m_fW - q.m_fW, m_fX - q.m_fX, m_fY - q.m_fY, m_fZ - q.m_fZ};
    }
    NiQuaternion operator-() const { return {-m_fW, -m_fX, -m_fY, -m_fZ}; }
    NiQuaternion operator*(float c) const { return {c * m_fW, c * m_fX, c * m_fY, c * m_fZ}; }
    friend NiQuaternion operator*(float c, const NiQuaternion& q) { return q * c; }
    // Hamilton product.
    NiQuaternion operator*(const NiQuaternion& q) const;

    static NiQuaternion Multiply(const NiQuaternion& a, const NiQuaternion& b) { return a * b; }

    // Four-component dot product.
    static float Dot(const NiQuaternion& p, const NiQuaternion& q)
    {
        return p.m_fW * q.m_fW + p.m_fX * q.m_fX + p.m_fY * q.m_fY + p.m_fZ * q.m_fZ;
    }
    NiQuaternion UnitInverse() const { return {m_fW, -m_fX, -m_fY, -m_fZ}; }

    void FromAngleAxis(float fAngle, const NiPoint3& kAxis);
    void ToAngleAxis(float& fAngle, NiPoint3& kAxis) const;
    void FromRotation(const NiMatrix3& kRot);
    void ToRotation(NiMatrix3& kRot) const;

    NiQuaternion Log() const;
    NiQuaternion Exp() const;

    // Divides by the exact length; no zero test.
    void Normalize();
    // Tangent-line approximation of 1/sqrt around 0.959066, refined for
    // short quaternions; accurate to ~0.03 percent near unit length.
    void FastNormalize();
    // Components whose magnitude is below 1e-8 become exactly 0.
    void Snap();

    static float SlerpAdjustT(float fT, float fCos);
    static NiQuaternion Slerp(float fT, const NiQuaternion& p, const NiQuaternion& q);
    static NiQuaternion Squad(float fT, const NiQuaternion& p, const NiQuaternion& a,
                              const NiQuaternion& b, const NiQuaternion& q);
    static NiQuaternion Intermediate(const NiQuaternion& q0, const NiQuaternion& q1,
                                     const NiQuaternion& q2);

    // The tangent coefficients of FastNormalize, computed once.
    static float FastNormalizeK0();
    static float FastNormalizeK1();

    void LoadBinary(NiStream& kStream);
    // Snaps the stored quaternion first, then writes w, x, y, z.
    void SaveBinary(NiStream& kStream);
    char* GetViewerString(const char* pcName) const;

    static const NiQuaternion IDENTITY;
};
