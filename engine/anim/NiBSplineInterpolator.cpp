/*
 * Implements the B-spline interpolators declared in the header: run-time type data, factory and
 * clone hooks, the shared base logic, the transform kind with its compressed form, and viewer text
 * for the point, float and colour kinds. An update turns the update time into a normalised
 * parameter with NormalizeTime. SampleChannel then asks the shared spline data to evaluate each
 * channel that has a control-point handle, choosing compact or full-precision evaluation by
 * UsesCompactControlPoints. Streaming, cloning, equality and viewer text each call the parent
 * class first and then handle their own fields, so load and save must keep the same field order.
 */
#include "engine/anim/NiBSplineInterpolator.h"

// Each class is registered with its direct parent, so the compressed kinds also count as instances
// of their full-precision kind.
NiImplementRTTI(NiBSplineInterpolator, NiInterpolator);
NiImplementRTTI(NiBSplineTransformInterpolator, NiBSplineInterpolator);
NiImplementRTTI(NiBSplineCompTransformInterpolator, NiBSplineTransformInterpolator);
NiImplementRTTI(NiBSplinePoint3Interpolator, NiBSplineInterpolator);
NiImplementRTTI(NiBSplineCompPoint3Interpolator, NiBSplinePoint3Interpolator);
NiImplementRTTI(NiBSplineFloatInterpolator, NiBSplineInterpolator);
NiImplementRTTI(NiBSplineCompFloatInterpolator, NiBSplineFloatInterpolator);
NiImplementRTTI(NiBSplineColorInterpolator, NiBSplineInterpolator);
NiImplementRTTI(NiBSplineCompColorInterpolator, NiBSplineColorInterpolator);
// Factory hooks let the stream create every concrete kind listed here. Only the two transform
// kinds get clone hooks here, because the value kinds supply CreateClone through their templates.
NiImplementCreateObject(NiBSplineTransformInterpolator)
    NiImplementCreateObject(NiBSplineCompTransformInterpolator)
        NiImplementCreateObject(NiBSplinePoint3Interpolator)
            NiImplementCreateObject(NiBSplineCompPoint3Interpolator)
                NiImplementCreateObject(NiBSplineFloatInterpolator)
                    NiImplementCreateObject(NiBSplineCompFloatInterpolator)
                        NiImplementCreateObject(NiBSplineColorInterpolator)
                            NiImplementCreateObject(NiBSplineCompColorInterpolator)
                                NiImplementCreateClone(NiBSplineTransformInterpolator)
                                    NiImplementCreateClone(NiBSplineCompTransformInterpolator)

    // ---------------------------------------------------------------------------
    // Base

    uint32_t NiBSplineInterpolator::GetControlPointCount(unsigned short usChannel) const
{
    // Returns zero for an out-of-range channel, missing data or basis, or a channel whose handle
    // puts it in pose mode. Otherwise every channel reports the basis point count, so all sampled
    // channels of one interpolator have the same number of control points.
    if (usChannel >= GetChannelCount() || !m_spData || !m_spBasisData ||
        GetControlHandle(usChannel) == INVALID_HANDLE)
        return 0;
    int iCount = m_spBasisData->GetPointCount();
    // A negative count from the basis is reported as zero.
    return iCount > 0 ? static_cast<uint32_t>(iCount) : 0;
}

uint32_t NiBSplineInterpolator::GetDegree(unsigned short usChannel) const
{
    // Every existing channel reports the basis degree, and channels past the count report 0.
    return usChannel < GetChannelCount() ? NiBSplineBasis::DEGREE : 0;
}

uint32_t NiBSplineInterpolator::GetAllocatedSize(unsigned short usChannel) const
{
    // Counts 2 per component for compact control points and 4 for full precision. For example, 10
    // control points on a rotation channel (dimension 4) give 10 × 4 × 4 = 160, or 80 when
    // compact. A pose channel gives 0 because its control-point count is 0.
    return GetControlPointCount(usChannel) * GetDimension(usChannel) *
           (UsesCompactControlPoints() ? 2 : 4);
}

void NiBSplineInterpolator::GetActiveTimeRange(float& fBegin, float& fEnd) const
{
    // The constructor's FLT_MAX / -FLT_MAX pair marks an unset range. Only that exact pair is
    // mapped to 0..0; any other range, even a reversed one, is passed through.
    if (m_fStartTime == FLT_MAX && m_fEndTime == -FLT_MAX)
    {
        fBegin = 0.0f;
        fEnd = 0.0f;
        return;
    }
    fBegin = m_fStartTime;
    fEnd = m_fEndTime;
}

float NiBSplineInterpolator::NormalizeTime(float fTime) const
{
    // Unset times give a span of -FLT_MAX - FLT_MAX, which overflows to -infinity and is caught by
    // the finiteness test. A zero span is caught too, and both give 0.
    float fSpan = m_fEndTime - m_fStartTime;
    if (!(fSpan != 0.0f) || !std::isfinite(fSpan))
        return 0.0f;
    // For start 1 and end 3, time 2 gives 0.5 and time 5 gives 2, which is clamped to 1 below.
    float u = (fTime - m_fStartTime) / fSpan;
    // Written as a negated comparison so that a NaN result, which fails every comparison, lands on
    // 0 along with times before the start.
    if (!(u >= 0.0f))
        return 0.0f;
    return u > 1.0f ? 1.0f : u;
}

bool NiBSplineInterpolator::SampleChannel(float fU, unsigned short usChannel, float* pfOut) const
{
    // The handle locates this channel's control points inside the shared data. Without a handle or
    // without data, nothing is written to pfOut and the caller keeps its previous value.
    uint32_t uiHandle = GetControlHandle(usChannel);
    if (uiHandle == INVALID_HANDLE || !m_spData)
        return false;
    uint32_t uiDim = GetDimension(usChannel);
    // Compressed kinds pass the channel's offset and half range so the data can decode its compact
    // points back to floats.
    if (UsesCompactControlPoints())
        return m_spData->GetCompactValue(fU, pfOut, uiDim, m_spBasisData, uiHandle,
                                         GetCompOffset(usChannel), GetCompHalfRange(usChannel));
    return m_spData->GetValue(fU, pfOut, uiDim, m_spBasisData, uiHandle);
}

void NiBSplineInterpolator::CopyMembers(NiBSplineInterpolator* pkDest, NiCloningProcess& kCloning)
{
    NiInterpolator::CopyMembers(pkDest, kCloning);
    pkDest->m_fStartTime = m_fStartTime;
    pkDest->m_fEndTime = m_fEndTime;
    // The curve data is shared with the clone by pointer rather than duplicated, while the basis
    // goes through the cloning process below.
    pkDest->m_spData = m_spData;
    // One basis clone per cloning operation.
    if (m_spBasisData)
        pkDest->m_spBasisData =
            static_cast<NiBSplineBasisData*>(m_spBasisData->GetOrCreateClone(kCloning));
}

void NiBSplineInterpolator::ProcessClone(NiCloningProcess& kCloning)
{
    NiInterpolator::ProcessClone(kCloning);
}

bool NiBSplineInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiInterpolator::LoadBinary(kStream))
        return false;
    // Field order here must match SaveBinary: start time, end time, then the data link and the
    // basis link.
    NiStreamLoadBinary(kStream, m_fStartTime, m_fEndTime);
    m_spData = NiDynamicCast(NiBSplineData, kStream.ReadObjectLink());
    m_spBasisData = NiDynamicCast(NiBSplineBasisData, kStream.ReadObjectLink());
    // Failure is reported through the stream's flag, so an error in any read above makes the load
    // fail.
    return !kStream.GetLoadFailed();
}

void NiBSplineInterpolator::LinkObject(NiStream& kStream)
{
    NiInterpolator::LinkObject(kStream);
}

bool NiBSplineInterpolator::RegisterStreamables(NiStream& kStream)
{
    if (!NiInterpolator::RegisterStreamables(kStream))
        return false;
    // Registers the linked objects so the stream saves them and can resolve the link IDs written
    // by SaveBinary.
    if (m_spData)
        m_spData->RegisterStreamables(kStream);
    if (m_spBasisData)
        m_spBasisData->RegisterStreamables(kStream);
    return true;
}

void NiBSplineInterpolator::SaveBinary(NiStream& kStream)
{
    NiInterpolator::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fStartTime, m_fEndTime);
    kStream.SaveLinkID(m_spData);
    kStream.SaveLinkID(m_spBasisData);
}

bool NiBSplineInterpolator::IsEqual(NiObject* pkObject)
{
    if (!NiInterpolator::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiBSplineInterpolator*>(pkObject);
    // Two links match when both are null, or when both are present and compare equal by content.
    // Distinct but identical data objects therefore count as equal.
    auto Same = [](NiObject* a, NiObject* b) { return (!a && !b) || (a && b && a->IsEqual(b)); };
    return m_fStartTime == pkOther->m_fStartTime && m_fEndTime == pkOther->m_fEndTime &&
           Same(m_spData, pkOther->m_spData) && Same(m_spBasisData, pkOther->m_spBasisData);
}

void NiBSplineInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiBSplineInterpolator::ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fStartTime", m_fStartTime));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fEndTime", m_fEndTime));
    if (m_spData)
        m_spData->GetViewerStrings(pkStrings);
    if (m_spBasisData)
        m_spBasisData->GetViewerStrings(pkStrings);
}

// ---------------------------------------------------------------------------
// Transforms

bool NiBSplineTransformInterpolator::Update(float fTime, NiObjectNET*, NiQuatTransform& kValue)
{
    // Sampling runs only when the time has changed since the last successful update; repeated
    // calls at one time return the cached transform.
    if (fTime != m_fLastTime)
    {
        const float u = NormalizeTime(fTime);
        // Sized for the largest channel, the four-float rotation.
        float af[4];
        // A channel without a handle keeps its pose value in m_kTransformValue, and a failed
        // sample keeps the previous sample.
        if (m_kTransCPHandle != INVALID_HANDLE && SampleChannel(u, POSITION, af))
            m_kTransformValue.m_kTranslate = NiPoint3(af[0], af[1], af[2]);
        if (m_kRotCPHandle != INVALID_HANDLE && SampleChannel(u, ROTATION, af))
        {
            NiQuaternion q(af[0], af[1], af[2], af[3]);
            // Blending quaternion components along a spline does not keep unit length, so the
            // result is renormalised before use.
            q.FastNormalize();
            m_kTransformValue.m_kRotate = q;
        }
        if (m_kScaleCPHandle != INVALID_HANDLE && SampleChannel(u, SCALE, af))
            m_kTransformValue.m_fScale = af[0];
    }
    kValue = m_kTransformValue;
    // m_fLastTime advances only on a valid transform, so an invalid result is sampled again on the
    // next call, even at the same time.
    if (QuatTransformIsInvalid(m_kTransformValue))
        return false;
    m_fLastTime = fTime;
    return true;
}

uint32_t NiBSplineTransformInterpolator::GetDimension(unsigned short usChannel) const
{
    // Floats per control point: 3 for translation, 4 for a quaternion, 1 for uniform scale. 0
    // marks an unknown channel, which also makes GetAllocatedSize 0.
    switch (usChannel)
    {
    case POSITION: return 3;
    case ROTATION: return 4;
    case SCALE: return 1;
    default: return 0;
    }
}

bool NiBSplineTransformInterpolator::UsesChannelPose(unsigned short usChannel) const
{
    // A channel uses its pose only when it has no control points and the matching part of the
    // stored transform is valid. For example, a rotation channel with handle INVALID_HANDLE and a
    // valid quaternion returns true.
    if (usChannel > SCALE || GetControlPointCount(usChannel) != 0)
        return false;
    switch (usChannel)
    {
    case POSITION: return m_kTransformValue.IsTranslateValid();
    case ROTATION: return m_kTransformValue.IsRotateValid();
    // Only SCALE reaches the default case, since larger channels already returned above.
    default: return m_kTransformValue.IsScaleValid();
    }
}

uint32_t NiBSplineTransformInterpolator::GetControlHandle(unsigned short usChannel) const
{
    switch (usChannel)
    {
    case POSITION: return m_kTransCPHandle;
    case ROTATION: return m_kRotCPHandle;
    case SCALE: return m_kScaleCPHandle;
    default: return INVALID_HANDLE;
    }
}

void NiBSplineTransformInterpolator::SetControlHandle(uint32_t uiHandle, unsigned short usChannel)
{
    // Unknown channels are ignored, leaving all three handles unchanged.
    switch (usChannel)
    {
    case POSITION: m_kTransCPHandle = uiHandle; break;
    case ROTATION: m_kRotCPHandle = uiHandle; break;
    case SCALE: m_kScaleCPHandle = uiHandle; break;
    default: break;
    }
}

void NiBSplineTransformInterpolator::SetPoseTranslate(const NiPoint3& k)
{
    m_kTransformValue.m_kTranslate = k;
    // The handle is cleared only when data is attached. With no data the stored handle stays as it
    // was, and GetControlPointCount already reports 0 for it.
    if (m_spData)
        m_kTransCPHandle = INVALID_HANDLE;
}

void NiBSplineTransformInterpolator::SetPoseRotate(const NiQuaternion& k)
{
    m_kTransformValue.m_kRotate = k;
    if (m_spData)
        m_kRotCPHandle = INVALID_HANDLE;
}

void NiBSplineTransformInterpolator::SetPoseScale(float f)
{
    m_kTransformValue.m_fScale = f;
    if (m_spData)
        m_kScaleCPHandle = INVALID_HANDLE;
}

void NiBSplineTransformInterpolator::CopyMembers(NiBSplineTransformInterpolator* pkDest,
                                                 NiCloningProcess& kCloning)
{
    // Handles are copied as they are; they keep their meaning because the clone shares the same
    // data object.
    NiBSplineInterpolator::CopyMembers(pkDest, kCloning);
    pkDest->m_kTransformValue = m_kTransformValue;
    pkDest->m_kTransCPHandle = m_kTransCPHandle;
    pkDest->m_kRotCPHandle = m_kRotCPHandle;
    pkDest->m_kScaleCPHandle = m_kScaleCPHandle;
}

bool NiBSplineTransformInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiBSplineInterpolator::LoadBinary(kStream))
        return false;
    // After the base fields come the transform pose and then the translation, rotation and scale
    // handles; SaveBinary writes the same order.
    m_kTransformValue.LoadBinary(kStream);
    NiStreamLoadBinary(kStream, m_kTransCPHandle);
    NiStreamLoadBinary(kStream, m_kRotCPHandle);
    NiStreamLoadBinary(kStream, m_kScaleCPHandle);
    return !kStream.GetLoadFailed();
}

void NiBSplineTransformInterpolator::LinkObject(NiStream& kStream)
{
    NiBSplineInterpolator::LinkObject(kStream);
}

bool NiBSplineTransformInterpolator::RegisterStreamables(NiStream& kStream)
{
    return NiBSplineInterpolator::RegisterStreamables(kStream);
}

void NiBSplineTransformInterpolator::SaveBinary(NiStream& kStream)
{
    NiBSplineInterpolator::SaveBinary(kStream);
    m_kTransformValue.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_kTransCPHandle);
    NiStreamSaveBinary(kStream, m_kRotCPHandle);
    NiStreamSaveBinary(kStream, m_kScaleCPHandle);
}

bool NiBSplineTransformInterpolator::IsEqual(NiObject* pkObject)
{
    if (!NiBSplineInterpolator::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiBSplineTransformInterpolator*>(pkObject);
    return m_kTransformValue == pkOther->m_kTransformValue &&
           m_kTransCPHandle == pkOther->m_kTransCPHandle &&
           m_kRotCPHandle == pkOther->m_kRotCPHandle &&
           m_kScaleCPHandle == pkOther->m_kScaleCPHandle;
}

void NiBSplineTransformInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBSplineInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings,
                      MakeViewerTitle(NiBSplineTransformInterpolator::ms_RTTI.GetName()));
    m_kTransformValue.GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_kTransCPHandle", m_kTransCPHandle));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_kRotCPHandle", m_kRotCPHandle));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_kScaleCPHandle", m_kScaleCPHandle));
}

float NiBSplineCompTransformInterpolator::GetOffset(unsigned short usChannel) const
{
    // Channels index the arrays directly (POSITION 0, ROTATION 1, SCALE 2). Anything above SCALE
    // returns FLT_MAX without touching them.
    return usChannel <= SCALE ? m_afOffset[usChannel] : FLT_MAX;
}

float NiBSplineCompTransformInterpolator::GetHalfRange(unsigned short usChannel) const
{
    return usChannel <= SCALE ? m_afHalfRange[usChannel] : FLT_MAX;
}

void NiBSplineCompTransformInterpolator::SetOffset(float f, unsigned short usChannel)
{
    // Out-of-range channels are ignored.
    if (usChannel <= SCALE)
        m_afOffset[usChannel] = f;
}

void NiBSplineCompTransformInterpolator::SetHalfRange(float f, unsigned short usChannel)
{
    if (usChannel <= SCALE)
        m_afHalfRange[usChannel] = f;
}

void NiBSplineCompTransformInterpolator::CopyMembers(NiBSplineCompTransformInterpolator* pkDest,
                                                     NiCloningProcess& kCloning)
{
    NiBSplineTransformInterpolator::CopyMembers(pkDest, kCloning);
    // Three entries, one per channel.
    for (int i = 0; i < 3; i++)
    {
        pkDest->m_afOffset[i] = m_afOffset[i];
        pkDest->m_afHalfRange[i] = m_afHalfRange[i];
    }
}

bool NiBSplineCompTransformInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiBSplineTransformInterpolator::LoadBinary(kStream))
        return false;
    for (int i = 0; i < 3; i++)
        NiStreamLoadBinary(kStream, m_afOffset[i], m_afHalfRange[i]);
    return !kStream.GetLoadFailed();
}

void NiBSplineCompTransformInterpolator::LinkObject(NiStream& kStream)
{
    NiBSplineTransformInterpolator::LinkObject(kStream);
}

bool NiBSplineCompTransformInterpolator::RegisterStreamables(NiStream& kStream)
{
    return NiBSplineTransformInterpolator::RegisterStreamables(kStream);
}

void NiBSplineCompTransformInterpolator::SaveBinary(NiStream& kStream)
{
    NiBSplineTransformInterpolator::SaveBinary(kStream);
    for (int i = 0; i < 3; i++)
        NiStreamSaveBinary(kStream, m_afOffset[i], m_afHalfRange[i]);
}

bool NiBSplineCompTransformInterpolator::IsEqual(NiObject* pkObject)
{
    if (!NiBSplineTransformInterpolator::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiBSplineCompTransformInterpolator*>(pkObject);
    for (int i = 0; i < 3; i++)
        if (m_afOffset[i] != pkOther->m_afOffset[i] ||
            m_afHalfRange[i] != pkOther->m_afHalfRange[i])
            return false;
    return true;
}

void NiBSplineCompTransformInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBSplineTransformInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}

// ---------------------------------------------------------------------------
// Points, floats and colours

void NiBSplinePoint3Interpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    // Adds the title and handle; unlike the float kind, the stored point value is not listed.
    NiBSplineInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_kPoint3CPHandle", m_uiHandle));
}

void NiBSplineFloatInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBSplineInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fFloatValue", m_kValue));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_kFloatCPHandle", m_uiHandle));
}

void NiBSplineColorInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBSplineInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_kColorACPHandle", m_uiHandle));
}
