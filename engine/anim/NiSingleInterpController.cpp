/*
 * Implements controllers that own a single interpolator. The shared base handles time extrema,
 * update gating, cloning, streaming and comparison of that interpolator, and a macro stamps out
 * the float, bool and NiPoint3 value kinds. Each update goes through BeginUpdate, which decides
 * whether to sample and at what time; the kind's Update then samples m_spInterpolator and writes
 * the result back through the kind's setter. Pose interpolators are seeded from the target's
 * current value, and blend interpolators of the matching kind are built on request. The transform
 * controller does the same for a scene object's local transform, and for old files it rebuilds its
 * interpolator from directly linked key data during linking.
 */
#include "engine/anim/NiSingleInterpController.h"

#include "engine/anim/NiAnimCompare.h"
#include "engine/anim/NiBlendAccumTransformInterpolator.h"
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiTransformData.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/scene/NiAVObject.h"

NiImplementRTTI(NiSingleInterpController, NiInterpController);
NiImplementRTTI(NiFloatInterpController, NiSingleInterpController);
NiImplementRTTI(NiBoolInterpController, NiSingleInterpController);
NiImplementRTTI(NiPoint3InterpController, NiSingleInterpController);
NiImplementRTTI(NiTransformController, NiSingleInterpController);
NiImplementCreateObject(NiTransformController);
NiImplementCreateClone(NiTransformController);

// Drops the interpolator reference explicitly while this controller is being destroyed.
NiSingleInterpController::~NiSingleInterpController()
{
    m_spInterpolator = nullptr;
}

void NiSingleInterpController::ResetTimeExtrema()
{
    // A manager-controlled controller keeps whatever extrema it already has.
    if (GetManagerControlled())
        return;
    m_fLoKeyTime = 0.0f;
    m_fHiKeyTime = 0.0f;
    // With no interpolator, the range stays 0 to 0. Otherwise the interpolator overwrites both
    // ends with its active range.
    if (m_spInterpolator)
        m_spInterpolator->GetActiveTimeRange(m_fLoKeyTime, m_fHiKeyTime);
}

void NiSingleInterpController::GuaranteeTimeRange(float fStartTime, float fEndTime)
{
    // Forwarded only when an interpolator exists; without one the call does nothing.
    if (m_spInterpolator)
        m_spInterpolator->GuaranteeTimeRange(fStartTime, fEndTime);
}

bool NiSingleInterpController::BeginUpdate(float fTime, float& fScaledTime)
{
    if (GetManagerControlled())
    {
        // Under manager control the update gate is bypassed, and every sample is taken at
        // -FLT_MAX.
        m_fScaledTime = -FLT_MAX;
    }
    else if (DontDoUpdate(fTime) && !(m_spInterpolator && m_spInterpolator->IsLookAtDependent()))
    {
        // The gate may skip this frame, but a look-at-dependent interpolator is still sampled so
        // it can follow its other object.
        return false;
    }
    fScaledTime = m_fScaledTime;
    // Returns true only when an interpolator exists, so a caller that gets true may dereference
    // m_spInterpolator without a null check.
    return m_spInterpolator != nullptr;
}

void NiSingleInterpController::CopyMembers(NiSingleInterpController* pkDest,
                                           NiCloningProcess& kCloning)
{
    NiInterpController::CopyMembers(pkDest, kCloning);
}

void NiSingleInterpController::ProcessClone(NiCloningProcess& kCloning)
{
    NiInterpController::ProcessClone(kCloning);
    // The clone never shares the interpolator: it gets the interpolator's
    // clone of this operation, made now when none exists yet.
    NiObject* pkClone = nullptr;
    // Looks up this controller's clone in the clone map. Nothing happens when there is no
    // interpolator or no clone entry.
    if (m_spInterpolator && kCloning.m_pkCloneMap->GetAt(this, pkClone) && pkClone)
    {
        auto* pkDest = static_cast<NiSingleInterpController*>(pkClone);
        pkDest->m_spInterpolator =
            NiDynamicCast(NiInterpolator, m_spInterpolator->GetOrCreateClone(kCloning));
        // After the clone is wired, the interpolator resolves its own clone links against the same
        // cloning process.
        m_spInterpolator->ProcessClone(kCloning);
    }
}

bool NiSingleInterpController::LoadBinary(NiStream& kStream)
{
    if (!NiInterpController::LoadBinary(kStream))
        return false;
    // Older files have no interpolator link here, so m_spInterpolator is left untouched for the
    // legacy key-data path. A link to a non-interpolator object casts to null.
    if (kStream.GetFileVersion() >= INTERPOLATOR_LINK_VERSION)
        m_spInterpolator = NiDynamicCast(NiInterpolator, kStream.ReadObjectLink());
    return !kStream.GetLoadFailed();
}

void NiSingleInterpController::LinkObject(NiStream& kStream)
{
    NiInterpController::LinkObject(kStream);
}

bool NiSingleInterpController::RegisterStreamables(NiStream& kStream)
{
    if (!NiInterpController::RegisterStreamables(kStream))
        return false;
    // The interpolator must be registered so that the link ID written by SaveBinary refers to a
    // saved object.
    if (m_spInterpolator)
        m_spInterpolator->RegisterStreamables(kStream);
    return true;
}

void NiSingleInterpController::SaveBinary(NiStream& kStream)
{
    NiInterpController::SaveBinary(kStream);
    // The link is always written, even for a null interpolator, so saved files use the
    // interpolator layout and never the legacy one.
    kStream.SaveLinkID(m_spInterpolator);
}

bool NiSingleInterpController::IsEqual(NiObject* pkObject)
{
    if (!NiInterpController::IsEqual(pkObject))
        return false;
    // Two controllers are equal only if the base state matches and their interpolators compare
    // equal.
    return NiObjectsEqual(m_spInterpolator,
                          static_cast<NiSingleInterpController*>(pkObject)->m_spInterpolator);
}

void NiSingleInterpController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiInterpController::GetViewerStrings(pkStrings);
    // Output order is base strings first, then this class's title, then the interpolator's own
    // strings.
    NiAddViewerString(pkStrings, MakeViewerTitle(NiSingleInterpController::ms_RTTI.GetName()));
    if (m_spInterpolator)
        m_spInterpolator->GetViewerStrings(pkStrings);
}

// ---------------------------------------------------------------------------
// Value kinds

#define VY_SINGLE_INTERP_KIND_BODY(classname, ValueType, getter, setter, Interp, Blend, supported) \
    void classname::Update(float fTime)                                                            \
    {                                                                                              \
        float fScaled = 0.0f;                                                                      \
        if (!BeginUpdate(fTime, fScaled))                                                          \
            return;                                                                                \
        ValueType kValue{};                                                                        \
        if (m_spInterpolator->Update(fScaled, m_pkTarget, kValue))                                 \
            setter(kValue);                                                                        \
    }                                                                                              \
    NiInterpolator* classname::CreatePoseInterpolator(unsigned short)                              \
    {                                                                                              \
        ValueType kValue{};                                                                        \
        getter(kValue);                                                                            \
        return new Interp(kValue);                                                                 \
    }                                                                                              \
    void classname::SynchronizePoseInterpolator(NiInterpolator* pkInterp, unsigned short)          \
    {                                                                                              \
        Interp* pkPose = NiDynamicCast(Interp, pkInterp);                                          \
        if (!pkPose)                                                                               \
            return;                                                                                \
        ValueType kValue{};                                                                        \
        getter(kValue);                                                                            \
        pkPose->SetValue(kValue);                                                                  \
    }                                                                                              \
    NiBlendInterpolator* classname::CreateBlendInterpolator(                                       \
        unsigned short, bool bManagerControlled, bool, float fWeightThreshold,                     \
        uint8_t ucArraySize) const                                                                 \
    {                                                                                              \
        return new Blend(bManagerControlled, fWeightThreshold, ucArraySize);                       \
    }                                                                                              \
    bool classname::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, unsigned short)      \
        const                                                                                      \
    {                                                                                              \
        return pkInterpolator && pkInterpolator->supported();                                      \
    }                                                                                              \
    void classname::GetViewerStrings(NiViewerStringsArray* pkStrings)                              \
    {                                                                                              \
        NiSingleInterpController::GetViewerStrings(pkStrings);                                     \
        NiAddViewerString(pkStrings, MakeViewerTitle(classname::ms_RTTI.GetName()));               \
    }

// For each kind, Update writes through the setter only when the interpolator reports a value. Pose
// interpolators are created from, and synchronized to, the getter's current value, and a pose
// interpolator of the wrong type is ignored. The blend factory ignores the accumulate flag. The
// type check uses the kind's supported predicate, for example IsFloatValueSupported for floats.
VY_SINGLE_INTERP_KIND_BODY(NiFloatInterpController, float, GetTargetFloatValue, SetTargetFloatValue,
                           NiFloatInterpolator, NiBlendFloatInterpolator, IsFloatValueSupported)
VY_SINGLE_INTERP_KIND_BODY(NiBoolInterpController, bool, GetTargetBoolValue, SetTargetBoolValue,
                           NiBoolInterpolator, NiBlendBoolInterpolator, IsBoolValueSupported)
VY_SINGLE_INTERP_KIND_BODY(NiPoint3InterpController, NiPoint3, GetTargetPoint3Value,
                           SetTargetPoint3Value, NiPoint3Interpolator, NiBlendPoint3Interpolator,
                           IsPoint3ValueSupported)
#undef VY_SINGLE_INTERP_KIND_BODY

// ---------------------------------------------------------------------------
// Transform controller

void NiTransformController::Update(float fTime)
{
    float fScaled = 0.0f;
    if (!BeginUpdate(fTime, fScaled))
        return;
    NiQuatTransform kValue;
    // The target must be an NiAVObject. Any other target is skipped silently, even when an
    // interpolator exists.
    NiAVObject* pkTarget = NiDynamicCast(NiAVObject, m_pkTarget);
    // The transform is applied only when the interpolator produced a value for this time.
    if (pkTarget && m_spInterpolator->Update(fScaled, m_pkTarget, kValue))
        NiApplyTransformValue(pkTarget, kValue);
}

bool NiTransformController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    // TargetIsRequiredType relies on this check, so only scene objects qualify as targets.
    return NiIsKindOf(NiAVObject, pkTarget);
}

namespace
{
NiQuatTransform LocalPose(const NiAVObject* pkTarget)
{
    // Converts the target's rotation matrix to a quaternion, so the pose holds translate, rotation
    // and scale in quaternion form.
    NiQuaternion kRot;
    kRot.FromRotation(pkTarget->GetRotate());
    return NiQuatTransform(pkTarget->GetTranslate(), kRot, pkTarget->GetScale());
}
} // namespace

NiInterpolator* NiTransformController::CreatePoseInterpolator(unsigned short)
{
    NiAVObject* pkTarget = NiDynamicCast(NiAVObject, m_pkTarget);
    // With no usable target, a default-constructed transform interpolator is returned instead of a
    // captured pose.
    if (!pkTarget)
        return new NiTransformInterpolator;
    return new NiTransformInterpolator(LocalPose(pkTarget));
}

void NiTransformController::SynchronizePoseInterpolator(NiInterpolator* pkInterp, unsigned short)
{
    auto* pkPose = NiDynamicCast(NiTransformInterpolator, pkInterp);
    NiAVObject* pkTarget = NiDynamicCast(NiAVObject, m_pkTarget);
    // Both casts must succeed; otherwise the pose interpolator keeps its old value.
    if (pkPose && pkTarget)
        pkPose->SetPoseValue(LocalPose(pkTarget));
}

NiBlendInterpolator* NiTransformController::CreateBlendInterpolator(unsigned short,
                                                                    bool bManagerControlled,
                                                                    bool bAccumulateAnimations,
                                                                    float fWeightThreshold,
                                                                    uint8_t ucArraySize) const
{
    // Accumulating animations get the accumulating blend variant; all other cases get the plain
    // transform blend.
    if (bAccumulateAnimations)
        return new NiBlendAccumTransformInterpolator(bManagerControlled, fWeightThreshold,
                                                     ucArraySize);
    return new NiBlendTransformInterpolator(bManagerControlled, fWeightThreshold, ucArraySize);
}

bool NiTransformController::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                                      unsigned short) const
{
    // Accepts any interpolator that can produce a transform value, not only
    // NiTransformInterpolator.
    return pkInterpolator && pkInterpolator->IsTransformValueSupported();
}

void NiTransformController::CopyMembers(NiTransformController* pkDest, NiCloningProcess& kCloning)
{
    NiSingleInterpController::CopyMembers(pkDest, kCloning);
}

bool NiTransformController::LoadBinary(NiStream& kStream)
{
    if (!NiSingleInterpController::LoadBinary(kStream))
        return false;
    // Must come after the base load, because legacy records store the key-data link after the base
    // fields.
    LoadLegacyDataLink(kStream);
    return !kStream.GetLoadFailed();
}

void NiTransformController::LinkObject(NiStream& kStream)
{
    NiSingleInterpController::LinkObject(kStream);
    // For legacy files, the linked NiTransformData replaces m_spInterpolator with a collapsed
    // NiTransformInterpolator. Newer files keep the interpolator read from the link.
    LinkLegacyData<NiTransformInterpolator, NiTransformData>(kStream);
}

bool NiTransformController::RegisterStreamables(NiStream& kStream)
{
    return NiSingleInterpController::RegisterStreamables(kStream);
}

void NiTransformController::SaveBinary(NiStream& kStream)
{
    // No legacy link is written, so a saved file always matches the newer layout that LoadBinary
    // expects.
    NiSingleInterpController::SaveBinary(kStream);
}

bool NiTransformController::IsEqual(NiObject* pkObject)
{
    return NiSingleInterpController::IsEqual(pkObject);
}

void NiTransformController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiSingleInterpController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}
