/*
 * Gives interpolator-driven controllers their base behavior: they start outside manager control,
 * reset their time extrema to zero unless a manager owns them, and pass streaming through to
 * NiTimeController, except for a manager flag stored by some files. NiApplyTransformValue copies
 * the valid parts of a quaternion transform onto a scene object.
 */
#include "engine/anim/NiInterpController.h"

#include "engine/core/scene/NiAVObject.h"

#include <algorithm>
#include <cmath>

NiImplementRTTI(NiInterpController, NiTimeController);

NiInterpController::NiInterpController()
{
    SetManagerControlled(false);
}

void NiInterpController::ResetTimeExtrema()
{
    if (GetManagerControlled())
        return;
    // Base controllers report a zero-length key range; the morpher's override widens it from its
    // interpolators.
    m_fLoKeyTime = 0.0f;
    m_fHiKeyTime = 0.0f;
}

bool NiInterpController::LoadBinary(NiStream& kStream)
{
    if (!NiTimeController::LoadBinary(kStream))
        return false;
    const uint32_t v = kStream.GetFileVersion();
    if (v >= NiStream::GetVersion(10, 1, 0, 104) && v < NiStream::GetVersion(10, 1, 0, 109))
    {
        bool bManager = false;
        NiStreamLoadBinary(kStream, bManager);
        SetManagerControlled(bManager);
    }
    return !kStream.GetLoadFailed();
}

void NiInterpController::LinkObject(NiStream& kStream)
{
    NiTimeController::LinkObject(kStream);
}

bool NiInterpController::RegisterStreamables(NiStream& kStream)
{
    return NiTimeController::RegisterStreamables(kStream);
}

void NiInterpController::SaveBinary(NiStream& kStream)
{
    NiTimeController::SaveBinary(kStream);
}

bool NiInterpController::IsEqual(NiObject* pkObject)
{
    return NiTimeController::IsEqual(pkObject);
}

void NiInterpController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTimeController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiInterpController::ms_RTTI.GetName()));
    NiAddViewerString(pkStrings,
                      MakeViewerStringBool("IsManagerControlled", GetManagerControlled()));
}

void NiApplyTransformValue(NiAVObject* pkTarget, const NiQuatTransform& kValue)
{
    // Each component is applied only when marked valid, so a rotation-only transform leaves
    // translation and scale untouched.
    if (kValue.IsTranslateValid())
        pkTarget->SetTranslate(kValue.m_kTranslate);
    if (kValue.IsRotateValid())
    {
        NiMatrix3 kRot;
        kValue.m_kRotate.ToRotation(kRot);
        pkTarget->SetRotate(kRot);
    }
    if (kValue.IsScaleValid())
        pkTarget->SetScale(std::fabs(kValue.m_fScale));
}
