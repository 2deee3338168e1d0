/*
 * Declares an abstract base interpolator that owns the time range and links to shared spline data
 * and basis data, plus concrete kinds for transforms, points, floats and colours. The base turns
 * channel indexes into handles, dimensions and compression parameters through virtual hooks, and
 * its SampleChannel uses those hooks to evaluate a channel. Each kind's Update calls SampleChannel
 * after NormalizeTime and caches the result against the last update time. The transform kind has
 * three channels held in one NiQuatTransform. The other kinds share the
 * NiTBSplineValueInterpolator template with one channel, NiTBSplineCompInterpolator adds an offset
 * and half range, and a macro stamps out each plain class with its compressed partner.
 */
#pragma once

// Interpolators that sample uniform cubic B-spline curves instead of keys.
// The update time maps onto the curve's normalised time through the start
// and end times; each channel either has control points in the shared data
// (addressed by a handle) or holds a constant pose value (handle 0xFFFF).
// Each value kind has a full-precision and a compressed form.

#include "engine/anim/NiBSplineData.h"
#include "engine/anim/NiValueInterpolators.h"

class NiBSplineInterpolator : public NiInterpolator
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    // Stored in 32-bit handle fields. A handle equal to this value puts the channel in pose mode
    // and makes GetControlPointCount and GetAllocatedSize return 0.
    static constexpr uint32_t INVALID_HANDLE = 0xFFFF;

    // Channel arguments below are indexes from 0 to GetChannelCount() - 1. The implementations
    // answer out-of-range indexes with 0, false or INVALID_HANDLE.
    virtual unsigned short GetChannelCount() const = 0;
    virtual uint32_t GetControlPointCount(unsigned short usChannel) const;
    virtual uint32_t GetDimension(unsigned short usChannel) const = 0;
    virtual uint32_t GetDegree(unsigned short usChannel) const;
    virtual bool UsesChannelPose(unsigned short usChannel) const = 0;
    // Overridden to true by the compressed kinds, which switches SampleChannel to compact decoding
    // and halves the per-component size in GetAllocatedSize.
    virtual bool UsesCompactControlPoints() const { return false; }
    virtual uint32_t GetAllocatedSize(unsigned short usChannel) const;
    virtual uint32_t GetControlHandle(unsigned short usChannel) const = 0;
    virtual void SetControlHandle(uint32_t uiHandle, unsigned short usChannel) = 0;

    float GetStartTime() const { return m_fStartTime; }
    float GetEndTime() const { return m_fEndTime; }
    // There is no ordering check; equal times make NormalizeTime return 0 for every update time.
    void SetTimeRange(float fStart, float fEnd)
    {
        m_fStartTime = fStart;
        m_fEndTime = fEnd;
    }
    NiBSplineData* GetData() const { return m_spData; }
    NiBSplineBasisData* GetBasisData() const { return m_spBasisData; }
    // Handles are kept as they are and are read against the new data on the next sample.
    void SetData(NiBSplineData* pk) { m_spData = pk; }
    void SetBasisData(NiBSplineBasisData* pk) { m_spBasisData = pk; }

    // The start and end times (0 and 0 while unset).
    void GetActiveTimeRange(float& fBegin, float& fEnd) const override;
    // B-spline curves are not cut into sequences.
    NiInterpolator* GetSequenceInterpolator(float, float) override { return nullptr; }
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // The normalised time of an update time, in [0, 1] (0 when the start
    // and end times are equal or unset).
    float NormalizeTime(float fTime) const;

protected:
    NiBSplineInterpolator() = default;
    NiBSplineInterpolator(NiBSplineData* pkData, NiBSplineBasisData* pkBasis)
        : m_spData(pkData), m_spBasisData(pkBasis)
    {
    }

    // Offset and half range of a compressed channel (FLT_MAX otherwise).
    virtual float GetCompOffset(unsigned short) const { return FLT_MAX; }
    virtual float GetCompHalfRange(unsigned short) const { return FLT_MAX; }
    // Samples the channel at the normalised time into its dimension's
    // floats; false when it has no control points or the data cannot serve
    // it.
    bool SampleChannel(float fU, unsigned short usChannel, float* pfOut) const;
    // Shares the data pointer and clones the basis once per cloning process. Derived kinds call
    // this first and then copy their own fields.
    void CopyMembers(NiBSplineInterpolator* pkDest, NiCloningProcess& kCloning);

    // This FLT_MAX / -FLT_MAX pair marks an unset range. While it is set, GetActiveTimeRange
    // reports 0..0 and NormalizeTime maps every time to 0.
    float m_fStartTime = FLT_MAX;
    float m_fEndTime = -FLT_MAX;
    // Holds the control points of every channel, addressed by handle; the basis data gives the
    // point count shared by all channels.
    NiBSplineDataPtr m_spData;
    NiBSplineBasisDataPtr m_spBasisData;
};
NiSmartPointer(NiBSplineInterpolator);

class NiBSplineTransformInterpolator : public NiBSplineInterpolator
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiBSplineTransformInterpolator);

public:
    using NiInterpolator::Update;

    NiBSplineTransformInterpolator() = default;
    NiBSplineTransformInterpolator(NiBSplineData* pkData, uint32_t uiTransHandle,
                                   uint32_t uiRotHandle, uint32_t uiScaleHandle,
                                   NiBSplineBasisData* pkBasis)
        : NiBSplineInterpolator(pkData, pkBasis), m_kTransCPHandle(uiTransHandle),
          m_kRotCPHandle(uiRotHandle), m_kScaleCPHandle(uiScaleHandle)
    {
    }

    // Samples translation, rotation and scale at the normalised time; the target object is not
    // used.
    bool Update(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    bool IsTransformValueSupported() const override { return true; }

    // The channels are POSITION, ROTATION and SCALE below.
    unsigned short GetChannelCount() const override { return 3; }
    uint32_t GetDimension(unsigned short usChannel) const override;
    bool UsesChannelPose(unsigned short usChannel) const override;
    uint32_t GetControlHandle(unsigned short usChannel) const override;
    void SetControlHandle(uint32_t uiHandle, unsigned short usChannel) override;

    const NiQuatTransform& GetTransformValue() const { return m_kTransformValue; }
    // Store a pose part; with data present that channel uses the pose from
    // then on.
    void SetPoseTranslate(const NiPoint3& k);
    void SetPoseRotate(const NiQuaternion& k);
    void SetPoseScale(float f);

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // Channel indexes, also used to index the compressed offset and half-range arrays.
    enum : unsigned short
    {
        POSITION = 0,
        ROTATION = 1,
        SCALE = 2
    };

protected:
    // Holds the pose for channels without control points and the last sampled values for the
    // others; Update returns it whole.
    NiQuatTransform m_kTransformValue;
    // INVALID_HANDLE by default, so a default-built interpolator starts with every channel in pose
    // mode.
    uint32_t m_kTransCPHandle = INVALID_HANDLE;
    uint32_t m_kRotCPHandle = INVALID_HANDLE;
    uint32_t m_kScaleCPHandle = INVALID_HANDLE;
};
NiSmartPointer(NiBSplineTransformInterpolator);

class NiBSplineCompTransformInterpolator : public NiBSplineTransformInterpolator
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiBSplineCompTransformInterpolator);

public:
    NiBSplineCompTransformInterpolator() = default;
    NiBSplineCompTransformInterpolator(NiBSplineData* pkData, uint32_t uiTransHandle,
                                       uint32_t uiRotHandle, uint32_t uiScaleHandle,
                                       NiBSplineBasisData* pkBasis)
        : NiBSplineTransformInterpolator(pkData, uiTransHandle, uiRotHandle, uiScaleHandle, pkBasis)
    {
    }

    // Makes SampleChannel pass the per-channel offset and half range below.
    bool UsesCompactControlPoints() const override { return true; }
    // FLT_MAX for a channel that does not exist.
    float GetOffset(unsigned short usChannel) const;
    float GetHalfRange(unsigned short usChannel) const;
    void SetOffset(float f, unsigned short usChannel);
    void SetHalfRange(float f, unsigned short usChannel);
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // Routes the base's compression hooks to the per-channel arrays, so an unknown channel yields
    // FLT_MAX.
    float GetCompOffset(unsigned short usChannel) const override { return GetOffset(usChannel); }
    float GetCompHalfRange(unsigned short usChannel) const override
    {
        return GetHalfRange(usChannel);
    }

    // Translation, rotation, scale.
    float m_afOffset[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    // FLT_MAX until loaded from a stream or set.
    float m_afHalfRange[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
};
NiSmartPointer(NiBSplineCompTransformInterpolator);

// The shared implementation of the point, float and colour kinds: one
// channel of dimension DIM with a value that is both the pose and the last
// sample.
template <class Self, class V, uint32_t DIM>
class NiTBSplineValueInterpolator : public NiBSplineInterpolator
{
public:
    using NiInterpolator::Update;

    const V& GetValue() const { return m_kValue; }
    void SetValue(const V& k) { m_kValue = k; }

    // Unlike the transform kind, this skips sampling entirely when the single channel has no
    // handle, so the pose value is returned unchanged. m_fLastTime advances only on a valid value,
    // so an invalid one is resampled on the next call.
    bool Update(float fTime, NiObjectNET*, V& kValue) override
    {
        if (fTime != m_fLastTime && m_uiHandle != INVALID_HANDLE)
        {
            // DIM floats: 3 for points, 1 for floats, 4 for colours.
            float af[DIM];
            if (SampleChannel(NormalizeTime(fTime), 0, af))
                FromFloats(af, m_kValue);
        }
        // Validity is checked before the output is written, so on failure the caller's kValue is
        // left untouched.
        if (!NiInterpolator::IsValid(m_kValue))
            return false;
        kValue = m_kValue;
        m_fLastTime = fTime;
        return true;
    }

    unsigned short GetChannelCount() const override { return 1; }
    uint32_t GetDimension(unsigned short usChannel) const override
    {
        return usChannel == 0 ? DIM : 0;
    }
    bool UsesChannelPose(unsigned short usChannel) const override
    {
        // Pose mode is judged only by the control-point count; unlike the transform kind, it does
        // not check whether the stored value is valid.
        return usChannel == 0 && GetControlPointCount(0) == 0;
    }
    uint32_t GetControlHandle(unsigned short usChannel) const override
    {
        return usChannel == 0 ? m_uiHandle : INVALID_HANDLE;
    }
    void SetControlHandle(uint32_t uiHandle, unsigned short usChannel) override
    {
        if (usChannel == 0)
            m_uiHandle = uiHandle;
    }

    // After the base fields come the value and then the handle, the same order SaveBinary writes.
    bool LoadBinary(NiStream& kStream) override
    {
        if (!NiBSplineInterpolator::LoadBinary(kStream))
            return false;
        NiValueInterp::Load(kStream, m_kValue);
        NiStreamLoadBinary(kStream, m_uiHandle);
        return !kStream.GetLoadFailed();
    }
    void LinkObject(NiStream& kStream) override { NiBSplineInterpolator::LinkObject(kStream); }
    bool RegisterStreamables(NiStream& kStream) override
    {
        return NiBSplineInterpolator::RegisterStreamables(kStream);
    }
    void SaveBinary(NiStream& kStream) override
    {
        NiBSplineInterpolator::SaveBinary(kStream);
        NiValueInterp::Save(kStream, m_kValue);
        NiStreamSaveBinary(kStream, m_uiHandle);
    }
    bool IsEqual(NiObject* pkObject) override
    {
        if (!NiBSplineInterpolator::IsEqual(pkObject))
            return false;
        auto* pkOther = static_cast<NiTBSplineValueInterpolator*>(pkObject);
        return m_kValue == pkOther->m_kValue && m_uiHandle == pkOther->m_uiHandle;
    }
    // Creating Self gives the clone the concrete class rather than this template. The copy is done
    // by this template's CopyMembers, reached through Self.
    NiObject* CreateClone(NiCloningProcess& kCloning) override
    {
        Self* pkClone = new Self;
        static_cast<Self*>(this)->CopyMembers(pkClone, kCloning);
        return pkClone;
    }

protected:
    // Both constructors seed the value through Initial, whose overload is picked by V.
    NiTBSplineValueInterpolator() { Initial(m_kValue); }
    NiTBSplineValueInterpolator(NiBSplineData* pkData, uint32_t uiHandle,
                                NiBSplineBasisData* pkBasis)
        : NiBSplineInterpolator(pkData, pkBasis), m_uiHandle(uiHandle)
    {
        Initial(m_kValue);
    }

    void CopyMembers(NiTBSplineValueInterpolator* pkDest, NiCloningProcess& kCloning)
    {
        NiBSplineInterpolator::CopyMembers(pkDest, kCloning);
        pkDest->m_kValue = m_kValue;
        pkDest->m_uiHandle = m_uiHandle;
    }

    // Points and floats start without a value; colours at (0, 0, 0, 0).
    static void Initial(float& f) { f = INVALID_FLOAT; }
    static void Initial(NiPoint3& k) { k = INVALID_POINT3; }
    static void Initial(NiColorA& k) { k = NiColorA(0, 0, 0, 0); }
    // Overloads chosen by V copy the first DIM sampled floats into the value.
    static void FromFloats(const float* pf, float& f) { f = pf[0]; }
    static void FromFloats(const float* pf, NiPoint3& k) { k = NiPoint3(pf[0], pf[1], pf[2]); }
    static void FromFloats(const float* pf, NiColorA& k)
    {
        k = NiColorA(pf[0], pf[1], pf[2], pf[3]);
    }

    // Serves as both the pose and the last sample.
    V m_kValue;
    uint32_t m_uiHandle = INVALID_HANDLE;
};

// The compressed form of a value kind: the same with an offset and a half
// range that decode its compact control points.
template <class Self, class Base>
class NiTBSplineCompInterpolator : public Base
{
public:
    bool UsesCompactControlPoints() const override { return true; }
    float GetOffset() const { return m_fCompOffset; }
    float GetHalfRange() const { return m_fCompHalfRange; }
    void SetOffset(float f) { m_fCompOffset = f; }
    void SetHalfRange(float f) { m_fCompHalfRange = f; }

    bool LoadBinary(NiStream& kStream) override
    {
        if (!Base::LoadBinary(kStream))
            return false;
        // Written after all base fields, so the compressed layout is the plain layout followed by
        // these two floats.
        NiStreamLoadBinary(kStream, m_fCompOffset, m_fCompHalfRange);
        return !kStream.GetLoadFailed();
    }
    void SaveBinary(NiStream& kStream) override
    {
        Base::SaveBinary(kStream);
        NiStreamSaveBinary(kStream, m_fCompOffset, m_fCompHalfRange);
    }
    bool IsEqual(NiObject* pkObject) override
    {
        if (!Base::IsEqual(pkObject))
            return false;
        auto* pkOther = static_cast<NiTBSplineCompInterpolator*>(pkObject);
        return m_fCompOffset == pkOther->m_fCompOffset &&
               m_fCompHalfRange == pkOther->m_fCompHalfRange;
    }
    // Copies the plain kind's members first, then the two compression fields, which the base copy
    // does not know about.
    NiObject* CreateClone(NiCloningProcess& kCloning) override
    {
        Self* pkClone = new Self;
        Base::CopyMembers(pkClone, kCloning);
        pkClone->m_fCompOffset = m_fCompOffset;
        pkClone->m_fCompHalfRange = m_fCompHalfRange;
        return pkClone;
    }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override
    {
        Base::GetViewerStrings(pkStrings);
        NiAddViewerString(pkStrings, MakeViewerTitle(Self::ms_RTTI.GetName()));
    }

protected:
    NiTBSplineCompInterpolator() = default;
    NiTBSplineCompInterpolator(NiBSplineData* pkData, uint32_t uiHandle,
                               NiBSplineBasisData* pkBasis)
        : Base(pkData, uiHandle, pkBasis)
    {
    }
    // There is only one channel, so the index is ignored.
    float GetCompOffset(unsigned short) const override { return m_fCompOffset; }
    float GetCompHalfRange(unsigned short) const override { return m_fCompHalfRange; }

    // FLT_MAX until loaded or set.
    float m_fCompOffset = FLT_MAX;
    float m_fCompHalfRange = FLT_MAX;
};

// Defines a plain kind and its compressed kind for one value type V with DIM floats per control
// point. SUPPORTED names the NiInterpolator query that the plain kind answers true, and the
// compressed kind inherits that answer. The friend declarations let the templates' CreateClone
// build and fill each class.
#define VY_BSPLINE_VALUE_KIND(Plain, Comp, V, DIM, SUPPORTED)                                      \
    class Plain : public NiTBSplineValueInterpolator<Plain, V, DIM>                                \
    {                                                                                              \
        NiDeclareRTTI;                                                                             \
        friend class NiTBSplineValueInterpolator<Plain, V, DIM>;                                   \
        template <class, class>                                                                    \
        friend class NiTBSplineCompInterpolator;                                                   \
                                                                                                   \
    public:                                                                                        \
        Plain() = default;                                                                         \
        Plain(NiBSplineData* pkData, uint32_t uiHandle, NiBSplineBasisData* pkBasis)               \
            : NiTBSplineValueInterpolator(pkData, uiHandle, pkBasis)                               \
        {                                                                                          \
        }                                                                                          \
        static NiObject* CreateObject();                                                           \
        bool SUPPORTED() const override { return true; }                                           \
        void GetViewerStrings(NiViewerStringsArray* pkStrings) override;                           \
    };                                                                                             \
    NiSmartPointer(Plain);                                                                         \
    class Comp : public NiTBSplineCompInterpolator<Comp, Plain>                                    \
    {                                                                                              \
        NiDeclareRTTI;                                                                             \
        friend class NiTBSplineCompInterpolator<Comp, Plain>;                                      \
                                                                                                   \
    public:                                                                                        \
        Comp() = default;                                                                          \
        Comp(NiBSplineData* pkData, uint32_t uiHandle, NiBSplineBasisData* pkBasis)                \
            : NiTBSplineCompInterpolator(pkData, uiHandle, pkBasis)                                \
        {                                                                                          \
        }                                                                                          \
        static NiObject* CreateObject();                                                           \
    };                                                                                             \
    NiSmartPointer(Comp);

// Points use three floats, floats one and colours four, matching the dimensions that Update copies
// through FromFloats.
VY_BSPLINE_VALUE_KIND(NiBSplinePoint3Interpolator, NiBSplineCompPoint3Interpolator, NiPoint3, 3,
                      IsPoint3ValueSupported)
VY_BSPLINE_VALUE_KIND(NiBSplineFloatInterpolator, NiBSplineCompFloatInterpolator, float, 1,
                      IsFloatValueSupported)
VY_BSPLINE_VALUE_KIND(NiBSplineColorInterpolator, NiBSplineCompColorInterpolator, NiColorA, 4,
                      IsColorAValueSupported)
#undef VY_BSPLINE_VALUE_KIND
