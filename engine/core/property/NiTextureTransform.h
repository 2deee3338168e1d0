#pragma once

// The 2-D transform of a texture map's coordinates: a translation, a
// rotation about a centre and a non-uniform scale, combined into a 3 x 3
// matrix in one of the three conventions of the content tools. The matrix is
// cached; changing a part marks it stale until UpdateMatrix runs.

#include <cstdint>

#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPoint2.h"
#include "engine/core/system/NiMemObject.h"

class NiStream;

class NiTextureTransform : public NiMemObject
{
public:
    // The matrix conventions; any other value leaves the matrix as it was.
    enum TransformMethod : uint32_t
    {
        METHOD_ROTATE_ABOUT_CENTRE = 0,
        METHOD_SCALE_ABOUT_CENTRE = 1,
        METHOD_FLIP_V = 2
    };

    // Translation (0, 0), rotation 0, scale (1, 1), centre (0.5, 0.5),
    // method 2; the matrix is stale.
    NiTextureTransform() = default;
    // Stores the parts and computes the matrix.
    NiTextureTransform(const NiPoint2& kTranslate, float fRotate, const NiPoint2& kScale,
                       const NiPoint2& kCenter, uint32_t uiMethod);

    const NiPoint2& GetTranslate() const { return m_kTranslate; }
    float GetRotate() const { return m_fRotate; }
    const NiPoint2& GetScale() const { return m_kScale; }
    const NiPoint2& GetCenter() const { return m_kCenter; }
    uint32_t GetTransformMethod() const { return m_uiMethod; }

    // Each setter marks the matrix stale when the value differs; a stale
    // mark stays until UpdateMatrix.
    void SetTranslate(const NiPoint2& kTranslate);
    void SetRotate(float fRotate);
    void SetScale(const NiPoint2& kScale);
    void SetCenter(const NiPoint2& kCenter);
    void SetTransformMethod(uint32_t uiMethod);

    bool IsMatrixDirty() const { return m_bMatrixDirty != 0; }
    void MarkMatrixDirty() { m_bMatrixDirty = 1; }
    // Recomputes a stale matrix, then returns it.
    const NiMatrix3& GetMatrix();
    // The cached matrix as it stands.
    const NiMatrix3& GetCachedMatrix() const { return m_kMatrix; }
    // Computes the matrix from the parts and clears the stale mark.
    void UpdateMatrix();

    // File body: translation, scale, rotation, method, centre (32 bytes).
    // Loading leaves the matrix stale.
    void LoadBinary(NiStream& kStream);
    void SaveBinary(NiStream& kStream) const;

    // Compares rotation, translation, scale, method and centre; never the
    // cached matrix.
    bool operator!=(const NiTextureTransform& kOther) const;
    bool operator==(const NiTextureTransform& kOther) const { return !(*this != kOther); }

    // The engine-wide default transform (method 2, matrix computed).
    static const NiTextureTransform& GetDefault();

private:
    template <class T>
    void SetPart(T& kPart, const T& kValue)
    {
        if (kValue != kPart)
            m_bMatrixDirty = 1;
        kPart = kValue;
    }

    NiPoint2 m_kTranslate{0.0f, 0.0f};
    float m_fRotate = 0.0f;
    NiPoint2 m_kScale{1.0f, 1.0f};
    NiPoint2 m_kCenter{0.5f, 0.5f};
    uint8_t m_bMatrixDirty = 1;
    NiMatrix3 m_kMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    uint32_t m_uiMethod = METHOD_FLIP_V;
};
