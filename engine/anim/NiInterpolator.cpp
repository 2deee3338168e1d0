/*
 * Supplies the base interpolator behaviour. Every typed Update answers false, so a caller leaves
 * its target alone unless a subclass overrides the overload for its value type. The time range
 * without keys is 0 to 0, and a sequence gets a clone that no longer refers to scene objects. The
 * key-based layer works out its range from the first and last key of each channel, through the
 * channel accessors that subclasses provide.
 */
#include "engine/anim/NiInterpolator.h"

NiImplementRTTI(NiInterpolator, NiObject);
NiImplementRTTI(NiKeyBasedInterpolator, NiInterpolator);

// Each marker fills every component with -FLT_MAX, the same value as INVALID_FLOAT, so one
// sentinel serves every value type.
const NiPoint3 NiInterpolator::INVALID_POINT3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
const NiQuaternion NiInterpolator::INVALID_QUATERNION(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
const NiColorA NiInterpolator::INVALID_COLORA(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);

bool NiInterpolator::Update(float, NiObjectNET*, NiQuatTransform&)
{
    return false;
}
bool NiInterpolator::Update(float, NiObjectNET*, NiColorA&)
{
    return false;
}
bool NiInterpolator::Update(float, NiObjectNET*, NiPoint3&)
{
    return false;
}
bool NiInterpolator::Update(float, NiObjectNET*, NiQuaternion&)
{
    return false;
}
bool NiInterpolator::Update(float, NiObjectNET*, float&)
{
    return false;
}
bool NiInterpolator::Update(float, NiObjectNET*, bool&)
{
    return false;
}

void NiInterpolator::GetActiveTimeRange(float& fBegin, float& fEnd) const
{
    fBegin = 0.0f;
    fEnd = 0.0f;
}

// The start and end times are ignored here; subclasses that cut their keys override this.
// StoreDependencyNames runs on the clone, so this object is not touched by it.
NiInterpolator* NiInterpolator::GetSequenceInterpolator(float, float)
{
    NiInterpolator* pkClone = static_cast<NiInterpolator*>(Clone());
    if (pkClone)
        pkClone->StoreDependencyNames();
    return pkClone;
}

void NiInterpolator::CopyMembers(NiInterpolator* pkDest, NiCloningProcess& kCloning)
{
    NiObject::CopyMembers(pkDest, kCloning);
    // Only the last update time is carried over, so the clone resumes from the same point instead
    // of from INVALID_TIME.
    pkDest->m_fLastTime = m_fLastTime;
}

void NiInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiInterpolator::ms_RTTI.GetName()));
}

AnimationKey* NiKeyBasedInterpolator::GetChannelKeyAt(unsigned short usChannel,
                                                      unsigned int uiIndex) const
{
    AnimationKey* pkKeys = GetChannelKeys(usChannel);
    // The index is checked against the channel's count before GetKeyAt steps through the array by
    // the channel's key size.
    if (!pkKeys || uiIndex >= GetChannelKeyCount(usChannel))
        return nullptr;
    return pkKeys->GetKeyAt(uiIndex, GetChannelKeySize(usChannel));
}

void NiKeyBasedInterpolator::GetActiveTimeRange(float& fBegin, float& fEnd) const
{
    // Starting at the opposite extremes lets the first channel with keys set both ends. For
    // example, channels spanning 0..2 and 1..5 give 0..5.
    fBegin = FLT_MAX;
    fEnd = -FLT_MAX;
    for (unsigned short c = 0; c < GetChannelCount(); c++)
    {
        unsigned int uiCount = GetChannelKeyCount(c);
        AnimationKey* pkFirst = GetChannelKeyAt(c, 0);
        // With a count of 0, uiCount - 1 would wrap to the largest unsigned value, so the last key
        // is only asked for when keys exist.
        AnimationKey* pkLast = uiCount ? GetChannelKeyAt(c, uiCount - 1) : nullptr;
        if (!pkFirst || !pkLast)
            continue;
        if (pkFirst->m_fTime < fBegin)
            fBegin = pkFirst->m_fTime;
        if (pkLast->m_fTime > fEnd)
            fEnd = pkLast->m_fTime;
    }
    // Both sentinels still in place means no channel had any keys.
    if (fBegin == FLT_MAX && fEnd == -FLT_MAX)
    {
        fBegin = 0.0f;
        fEnd = 0.0f;
    }
}

void NiKeyBasedInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiInterpolator::GetViewerStrings(pkStrings);
}
