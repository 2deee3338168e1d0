#pragma once

#include "engine/core/math/NiPoint3.h"

class NiStream;

// 3-by-3 single-precision matrix stored row by row (element [r][c] at
// 3r + c). A matrix times a point multiplies the rows by the point.
class NiMatrix3
{
public:
    float m_pEntry[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

    NiMatrix3() = default;
    constexpr NiMatrix3(float f00, float f01, float f02, float f10, float f11, float f12, float f20,
                        float f21, float f22)
        : m_pEntry{{f00, f01, f02}, {f10, f11, f12}, {f20, f21, f22}}
    {
    }
    NiMatrix3(const NiPoint3& kCol0, const NiPoint3& kCol1, const NiPoint3& kCol2)
    {
        SetColumns(kCol0, kCol1, kCol2);
    }

    float GetEntry(int iRow, int iCol) const { return m_pEntry[iRow][iCol]; }
    void SetEntry(int iRow, int iCol, float f) { m_pEntry[iRow][iCol] = f; }
    void SetRow(int iRow, float f0, float f1, float f2)
    {
        m_pEntry[iRow][0] = f0;
        m_pEntry[iRow][1] = f1;
        m_pEntry[iRow][2] = f2;
    }
    void SetRow(int iRow, const NiPoint3& k) { SetRow(iRow, k.x, k.y, k.z); }
    NiPoint3 GetRow(int iRow) const
    {
        return {m_pEntry[iRow][0], m_pEntry[iRow][1], m_pEntry[iRow][2]};
    }
    void SetCol(int iCol, const NiPoint3& k)
    {
        m_pEntry[0][iCol] = k.x;
        m_pEntry[1][iCol] = k.y;
        m_pEntry[2][iCol] = k.z;
    }
    NiPoint3 GetCol(int iCol) const
    {
        return {m_pEntry[0][iCol], m_pEntry[1][iCol], m_pEntry[2][iCol]};
    }
    void SetColumns(const NiPoint3& kCol0, const NiPoint3& kCol1, const NiPoint3& kCol2)
    {
        SetCol(0, kCol0);
        SetCol(1, kCol1);
        SetCol(2, kCol2);
    }

    void MakeZero();
    void MakeIdentity();
    void MakeDiagonal(float fA, float fB, float fC);
    void MakeXRotation(float fAngle);
    void MakeYRotation(float fAngle);
    void MakeZRotation(float fAngle);
    // Rotation about the unit axis (x, y, z).
    void MakeRotation(float fAngle, float fX, float fY, float fZ);
    void MakeRotation(float fAngle, const NiPoint3& kAxis)
    {
        MakeRotation(fAngle, kAxis.x, kAxis.y, kAxis.z);
    }

    bool operator==(const NiMatrix3& k) const;
    bool operator!=(const NiMatrix3& k) const { return !(*this == k); }
    NiMatrix3 operator+(const NiMatrix3& k) const;
    NiMatrix3 operator-(const NiMatrix3& k) const;
    NiMatrix3 operator*(const NiMatrix3& k) const;
    NiMatrix3 operator*(float fScalar) const;
    NiPoint3 operator*(const NiPoint3& kP) const;
    // The row vector p times M, that is the transpose of M times p.
    friend NiPoint3 operator*(const NiPoint3& kP, const NiMatrix3& kM);

    NiMatrix3 Multiply(const NiMatrix3& k) const { return *this * k; }
    NiMatrix3 MultiplyScalar(float f) const { return *this * f; }
    NiPoint3 MultiplyPoint(const NiPoint3& k) const { return *this * k; }

    // Adjugate over the determinant (expanded along row 0). A determinant
    // of magnitude 1e-6 or less returns false with kInv partly written.
    bool Inverse(NiMatrix3& kInv) const;
    // As above, but a singular matrix gives the zero matrix.
    NiMatrix3 Inverse() const;
    NiMatrix3 Transpose() const;
    // Transpose of this, times k.
    NiMatrix3 TransposeTimes(const NiMatrix3& k) const;

    void FromEulerAnglesXYZ(float fXAngle, float fYAngle, float fZAngle);
    void FromEulerAnglesYXZ(float fYAngle, float fXAngle, float fZAngle);
    void FromEulerAnglesZXY(float fZAngle, float fXAngle, float fYAngle);
    // Each returns false at a pole, where it sets the third angle to 0.
    bool ToEulerAnglesXYZ(float& fXAngle, float& fYAngle, float& fZAngle) const;
    bool ToEulerAnglesXZY(float& fXAngle, float& fZAngle, float& fYAngle) const;
    bool ToEulerAnglesYXZ(float& fYAngle, float& fXAngle, float& fZAngle) const;
    bool ToEulerAnglesZXY(float& fZAngle, float& fXAngle, float& fYAngle) const;

    // Non-zero elements of magnitude at most 1e-8 become exactly 0.
    void Snap();

    void LoadBinary(NiStream& kStream);
    // Snaps the matrix in place first.
    void SaveBinary(NiStream& kStream);
    char* GetViewerString(const char* pcName) const;

    static const NiMatrix3 ZERO;
    static const NiMatrix3 IDENTITY;
};

NiPoint3 MultiplyPointByMatrix(const NiPoint3& kP, const NiMatrix3& kM);
