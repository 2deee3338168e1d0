#pragma once

#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/math/NiQuaternion.h"
#include "engine/core/object/NiViewerStrings.h"

#include <cfloat>

class NiStream;

// A transform as animation produces it: translation, rotation quaternion and
// uniform scale. Each part may be invalid (its marker is -FLT_MAX: the
// translation's x, the rotation's x, the scale itself) so that blends and
// controllers can leave that part of a target alone. An invalid part never
// takes part in arithmetic; combining two transforms gives an invalid part
// wherever either input part is invalid.
class NiQuatTransform
{
public:
    static constexpr float INVALID = -FLT_MAX;

    NiPoint3 m_kTranslate{INVALID, INVALID, INVALID};
    NiQuaternion m_kRotate{INVALID, INVALID, INVALID, INVALID};
    float m_fScale = INVALID;

    // Fully invalid.
    NiQuatTransform() = default;
    NiQuatTransform(const NiPoint3& kTranslate, const NiQuaternion& kRotate, float fScale)
        : m_kTranslate(kTranslate), m_kRotate(kRotate), m_fScale(fScale)
    {
    }
    // Translation (0, 0, 0), rotation (1, 0, 0, 0), scale 1.
    static NiQuatTransform Identity() { return {NiPoint3(0, 0, 0), NiQuaternion::IDENTITY, 1.0f}; }

    bool IsTranslateValid() const { return m_kTranslate.x != INVALID; }
    bool IsRotateValid() const { return m_kRotate.m_fX != INVALID; }
    bool IsScaleValid() const { return m_fScale != INVALID; }
    void SetTranslate(const NiPoint3& k) { m_kTranslate = k; }
    void SetRotate(const NiQuaternion& k) { m_kRotate = k; }
    void SetScale(float f) { m_fScale = f; }
    void InvalidateTranslate() { m_kTranslate = NiPoint3(INVALID, INVALID, INVALID); }
    void InvalidateRotate() { m_kRotate = NiQuaternion(INVALID, INVALID, INVALID, INVALID); }
    void InvalidateScale() { m_fScale = INVALID; }
    void MakeInvalid() { *this = NiQuatTransform(); }

    // Exact comparison of every float.
    bool operator==(const NiQuatTransform& k) const
    {
        return m_kTranslate == k.m_kTranslate && m_kRotate == k.m_kRotate && m_fScale == k.m_fScale;
    }
    bool operator!=(const NiQuatTransform& k) const { return !(*this == k); }

    // Each part inverted on its own: negated translation, conjugate rotation,
    // reciprocal scale.
    void Invert(NiQuatTransform& kOut) const;
    // The inverse of the whole transform (an invalid scale counts as 1 and an
    // invalid rotation as the identity in the inverse translation).
    void HierInvert(NiQuatTransform& kOut) const;
    // This (the parent) applied to the child: scales multiply, rotations
    // multiply (normalised), and the child translation is rotated by the
    // parent rotation and scaled by the combined scale.
    NiQuatTransform HierApply(const NiQuatTransform& kChild) const;
    // Translations add, rotations multiply (this first, normalised), scales
    // multiply.
    NiQuatTransform operator+(const NiQuatTransform& k) const;

    // The value record: translation, rotation (w, x, y, z), scale, and in
    // files older than 10.1.0.110 three validity bytes.
    void LoadBinary(NiStream& kStream);
    void SaveBinary(NiStream& kStream);
    void GetViewerStrings(NiViewerStringsArray* pkStrings) const;
};

// True when no part of the transform is valid.
inline bool QuatTransformIsInvalid(const NiQuatTransform& k)
{
    return k.m_kTranslate.x == NiQuatTransform::INVALID &&
           k.m_kRotate.m_fX == NiQuatTransform::INVALID && k.m_fScale == NiQuatTransform::INVALID;
}
