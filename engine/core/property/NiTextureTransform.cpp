/*
 * Holds a texture coordinate transform's parts and rebuilds its cached 3 x 3 matrix lazily.
 * Setters go through SetPart, which marks the matrix stale only on a real change; GetMatrix
 * rebuilds it when it is stale, and loading always marks it stale. In each of the three methods
 * the last row is (0, 0, 1), so the matrix acts on (u, v, 1).
 */
#include "engine/core/property/NiTextureTransform.h"

#include <cmath>

#include "engine/core/object/NiStream.h"

NiTextureTransform::NiTextureTransform(const NiPoint2& kTranslate, float fRotate,
                                       const NiPoint2& kScale, const NiPoint2& kCenter,
                                       uint32_t uiMethod)
    : m_kTranslate(kTranslate), m_fRotate(fRotate), m_kScale(kScale), m_kCenter(kCenter),
      m_uiMethod(uiMethod)
{
    // Computed at once, so a transform built this way starts with a current matrix.
    UpdateMatrix();
}

void NiTextureTransform::SetTranslate(const NiPoint2& kTranslate)
{
    SetPart(m_kTranslate, kTranslate);
}

void NiTextureTransform::SetRotate(float fRotate)
{
    SetPart(m_fRotate, fRotate);
}

void NiTextureTransform::SetScale(const NiPoint2& kScale)
{
    SetPart(m_kScale, kScale);
}

void NiTextureTransform::SetCenter(const NiPoint2& kCenter)
{
    SetPart(m_kCenter, kCenter);
}

void NiTextureTransform::SetTransformMethod(uint32_t uiMethod)
{
    SetPart(m_uiMethod, uiMethod);
}

const NiMatrix3& NiTextureTransform::GetMatrix()
{
    // Rebuilds only when a part changed since the last UpdateMatrix; otherwise returns the cached
    // matrix.
    if (m_bMatrixDirty)
        UpdateMatrix();
    return m_kMatrix;
}

void NiTextureTransform::UpdateMatrix()
{
    // Every product stays in single precision, as the content tools compute it.
    const float c = std::cos(m_fRotate);
    const float s = std::sin(m_fRotate);
    const float tu = m_kTranslate.x;
    const float tv = m_kTranslate.y;
    const float su = m_kScale.x;
    const float sv = m_kScale.y;
    const float cu = m_kCenter.x;
    const float cv = m_kCenter.y;

    switch (m_uiMethod)
    {
    // Rotation 0, scale (1, 1), translation (0.1, 0.2) and centre (0.5, 0.5) give rows (1, 0, 0.1)
    // and (0, 1, 0.2): a pure shift, with the centre cancelling out.
    case METHOD_ROTATE_ABOUT_CENTRE:
        m_kMatrix.SetRow(0, su * c, -sv * s, c * (tu - cu) - s * (tv - cv) + cu);
        m_kMatrix.SetRow(1, su * s, sv * c, s * (tu - cu) + c * (tv - cv) + cv);
        m_kMatrix.SetRow(2, 0.0f, 0.0f, 1.0f);
        break;
    case METHOD_SCALE_ABOUT_CENTRE:
        m_kMatrix.SetRow(0, su * c, su * s, cu + su * (s * (tv - cv) - c * (tu + cu)));
        m_kMatrix.SetRow(1, -sv * s, sv * c, cv + sv * (c * (tv - cv) + s * (tu + cu)));
        m_kMatrix.SetRow(2, 0.0f, 0.0f, 1.0f);
        break;
    // The default parts (translation 0, rotation 0, scale 1, centre 0.5) give rows (1, 0, 0) and
    // (0, -1, 1), which is v' = 1 - v.
    case METHOD_FLIP_V:
        m_kMatrix.SetRow(0, su * c, -sv * s, c * (tu - cu) + s * (1.0f - tv - cv) + cu);
        m_kMatrix.SetRow(1, -su * s, -sv * c, s * (cu - tu) + c * (1.0f - tv - cv) + cv);
        m_kMatrix.SetRow(2, 0.0f, 0.0f, 1.0f);
        break;
    // An unknown method keeps the previous matrix, yet the stale mark is still cleared below.
    default: break;
    }
    m_bMatrixDirty = 0;
}

void NiTextureTransform::LoadBinary(NiStream& kStream)
{
    // Field order differs from the constructor's argument order; scale comes before rotation here.
    NiStreamLoadBinary(kStream, m_kTranslate.x);
    NiStreamLoadBinary(kStream, m_kTranslate.y);
    NiStreamLoadBinary(kStream, m_kScale.x);
    NiStreamLoadBinary(kStream, m_kScale.y);
    NiStreamLoadBinary(kStream, m_fRotate);
    NiStreamLoadBinary(kStream, m_uiMethod);
    NiStreamLoadBinary(kStream, m_kCenter.x);
    NiStreamLoadBinary(kStream, m_kCenter.y);
    m_bMatrixDirty = 1;
}

void NiTextureTransform::SaveBinary(NiStream& kStream) const
{
    NiStreamSaveBinary(kStream, m_kTranslate.x);
    NiStreamSaveBinary(kStream, m_kTranslate.y);
    NiStreamSaveBinary(kStream, m_kScale.x);
    NiStreamSaveBinary(kStream, m_kScale.y);
    NiStreamSaveBinary(kStream, m_fRotate);
    NiStreamSaveBinary(kStream, m_uiMethod);
    NiStreamSaveBinary(kStream, m_kCenter.x);
    NiStreamSaveBinary(kStream, m_kCenter.y);
}

bool NiTextureTransform::operator!=(const NiTextureTransform& kOther) const
{
    // The cached matrix and the stale mark are not compared.
    return m_fRotate != kOther.m_fRotate || m_kTranslate != kOther.m_kTranslate ||
           m_kScale != kOther.m_kScale || m_uiMethod != kOther.m_uiMethod ||
           m_kCenter != kOther.m_kCenter;
}

const NiTextureTransform& NiTextureTransform::GetDefault()
{
    // Built on first use, and its matrix is computed in the constructor.
    static const NiTextureTransform s_kDefault(NiPoint2(0.0f, 0.0f), 0.0f, NiPoint2(1.0f, 1.0f),
                                               NiPoint2(0.5f, 0.5f), METHOD_FLIP_V);
    return s_kDefault;
}
