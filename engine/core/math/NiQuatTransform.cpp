/*
 * Implements combining, inverting, streaming and viewer output for translation-rotation-scale
 * transforms whose parts may each carry the invalid marker. Every operation starts from an
 * all-invalid result and fills only the parts whose inputs are valid, so invalidity carries
 * through without separate checks.
 */
#include "engine/core/math/NiQuatTransform.h"

#include "engine/core/object/NiStream.h"

void NiQuatTransform::Invert(NiQuatTransform& kOut) const
{
    kOut.MakeInvalid();
    if (IsScaleValid())
        kOut.m_fScale = 1.0f / m_fScale;
    if (IsRotateValid())
        kOut.m_kRotate = m_kRotate.UnitInverse();
    if (IsTranslateValid())
        kOut.m_kTranslate = -m_kTranslate;
}

void NiQuatTransform::HierInvert(NiQuatTransform& kOut) const
{
    kOut.MakeInvalid();
    float fInvScale = 1.0f;
    if (IsScaleValid())
    {
        fInvScale = 1.0f / m_fScale;
        kOut.m_fScale = fInvScale;
    }
    // An invalid rotation or scale stays invalid in the output but counts as the identity and 1
    // here. For scale 2, identity rotation and translation (4, 0, 0), the inverse has scale 0.5
    // and translation 0.5 x (-4, 0, 0) = (-2, 0, 0).
    NiMatrix3 kInvRot = NiMatrix3::IDENTITY;
    if (IsRotateValid())
    {
        kOut.m_kRotate = m_kRotate.UnitInverse();
        kOut.m_kRotate.ToRotation(kInvRot);
    }
    if (IsTranslateValid())
        kOut.m_kTranslate = fInvScale * (kInvRot * -m_kTranslate);
}

NiQuatTransform NiQuatTransform::HierApply(const NiQuatTransform& kChild) const
{
    NiQuatTransform kOut;
    // fScale stays 1 unless both scales are valid, and the combined scale is what multiplies the
    // child translation.
    float fScale = 1.0f;
    if (IsScaleValid() && kChild.IsScaleValid())
    {
        fScale = m_fScale * kChild.m_fScale;
        kOut.m_fScale = fScale;
    }
    NiMatrix3 kRot = NiMatrix3::IDENTITY;
    if (IsRotateValid() && kChild.IsRotateValid())
    {
        kOut.m_kRotate = m_kRotate * kChild.m_kRotate;
        // Normalising after the product keeps repeated compositions from drifting off unit length.
        kOut.m_kRotate.Normalize();
        m_kRotate.ToRotation(kRot);
    }
    if (IsTranslateValid() && kChild.IsTranslateValid())
        kOut.m_kTranslate = m_kTranslate + fScale * (kRot * kChild.m_kTranslate);
    return kOut;
}

NiQuatTransform NiQuatTransform::operator+(const NiQuatTransform& k) const
{
    NiQuatTransform kOut;
    if (IsScaleValid() && k.IsScaleValid())
        kOut.m_fScale = m_fScale * k.m_fScale;
    if (IsRotateValid() && k.IsRotateValid())
    {
        kOut.m_kRotate = m_kRotate * k.m_kRotate;
        kOut.m_kRotate.Normalize();
    }
    if (IsTranslateValid() && k.IsTranslateValid())
        kOut.m_kTranslate = m_kTranslate + k.m_kTranslate;
    return kOut;
}

void NiQuatTransform::LoadBinary(NiStream& kStream)
{
    m_kTranslate.LoadBinary(kStream);
    m_kRotate.LoadBinary(kStream);
    NiStreamLoadBinary(kStream, m_fScale);
    // Older files follow the scale with validity bytes for translation, rotation and scale, in
    // that order; a false byte overwrites the part just read with its marker.
    if (kStream.GetFileVersion() < NiStream::GetVersion(10, 1, 0, 110))
    {
        bool abValid[3];
        for (bool& b : abValid)
            NiStreamLoadBinary(kStream, b);
        if (!abValid[0])
            InvalidateTranslate();
        if (!abValid[1])
            InvalidateRotate();
        if (!abValid[2])
            InvalidateScale();
    }
}

void NiQuatTransform::SaveBinary(NiStream& kStream)
{
    // No validity bytes are written, so invalid parts are saved as their -FLT_MAX markers. Saving
    // the rotation snaps it in place, which is why this method is not const.
    m_kTranslate.SaveBinary(kStream);
    m_kRotate.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fScale);
}

void NiQuatTransform::GetViewerStrings(NiViewerStringsArray* pkStrings) const
{
    NiAddViewerString(pkStrings, MakeViewerTitle("NiQuatTransform"));
    NiAddViewerString(pkStrings, m_kTranslate.GetViewerString("m_kTranslate"));
    NiAddViewerString(pkStrings, m_kRotate.GetViewerString("m_kRotate"));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fScale", m_fScale));
}
