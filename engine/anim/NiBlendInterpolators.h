/*
 * Declares one blend interpolator per value kind, each derived from NiBlendInterpolator and
 * willing to take as sources only interpolators that report that same kind. Every kind except the
 * transform one keeps its last blended value for its getters. The point, colour and quaternion
 * kinds share NiTBlendValue for that value and its validity flag. A local macro gives all six
 * kinds the same RTTI, stream, clone, constructor and viewer declarations, and is undefined at the
 * end of the header.
 */
#pragma once

// The concrete blend interpolators, one per value type: each combines the
// sampled values of its slots with the normalised weights of the base.

#include "engine/anim/NiBlendInterpolator.h"

// The last blended value of the point, colour and quaternion kinds and
// whether it is valid: one record, clone, equality and viewer line for the
// three.
template <class V>
struct NiTBlendValue
{
    // The value starts as the invalid marker the owner passes in, and m_bValid starts false, until
    // a load replaces them.
    explicit NiTBlendValue(const V& kInvalid) : m_kValue(kInvalid) {}

    // Only the value is in the stream. m_bValid is never written; it is recomputed here from the
    // loaded value with NiInterpolator::IsValid. Returns false when the stream reports a load
    // failure.
    bool Load(NiStream& kStream)
    {
        m_kValue.LoadBinary(kStream);
        m_bValid = NiInterpolator::IsValid(m_kValue);
        return !kStream.GetLoadFailed();
    }
    // Saved from a copy: saving may snap the components it writes.
    void Save(NiStream& kStream) const
    {
        V kValue = m_kValue;
        kValue.SaveBinary(kStream);
    }
    // Only the values are compared; m_bValid plays no part.
    bool operator==(const NiTBlendValue& kOther) const { return m_kValue == kOther.m_kValue; }

    V m_kValue;
    bool m_bValid = false;
};

// Declarations shared by all kinds. The using line keeps the base's other Update overloads
// visible, because declaring a single Update in a derived class would otherwise hide them by name.
// The macro ends in public:, so each class's Update and the lines after it are public.
#define VY_BLEND_KIND_COMMON(classname)                                                            \
    NiDeclareRTTI;                                                                                 \
    NiDeclareStream;                                                                               \
    NiDeclareClone(classname);                                                                     \
                                                                                                   \
public:                                                                                            \
    using NiInterpolator::Update;                                                                  \
    classname();                                                                                   \
    classname(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);               \
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

class NiBlendBoolInterpolator : public NiBlendInterpolator
{
    VY_BLEND_KIND_COMMON(NiBlendBoolInterpolator)

    bool Update(float fTime, NiObjectNET* pkTarget, bool& bValue) override;
    bool IsBoolValueSupported() const override { return true; }
    // A null interpolator is refused. Any other is accepted only when it reports bool values, so a
    // bool blend takes only bool sources; the other kinds follow the same pattern with their own
    // flag.
    bool AcceptsInterpolator(NiInterpolator* pk) override
    {
        return pk && pk->IsBoolValueSupported();
    }
    uint8_t GetValue() const { return m_bBoolValue; }

protected:
    // Held as a byte and started at INVALID_BOOL; GetValue returns it as it stands, marker
    // included.
    uint8_t m_bBoolValue = INVALID_BOOL;
};
NiSmartPointer(NiBlendBoolInterpolator);

class NiBlendFloatInterpolator : public NiBlendInterpolator
{
    VY_BLEND_KIND_COMMON(NiBlendFloatInterpolator)

    bool Update(float fTime, NiObjectNET* pkTarget, float& fValue) override;
    bool IsFloatValueSupported() const override { return true; }
    bool AcceptsInterpolator(NiInterpolator* pk) override
    {
        return pk && pk->IsFloatValueSupported();
    }
    float GetValue() const { return m_fFloatValue; }

protected:
    float m_fFloatValue = INVALID_FLOAT;
};
NiSmartPointer(NiBlendFloatInterpolator);

class NiBlendPoint3Interpolator : public NiBlendInterpolator
{
    VY_BLEND_KIND_COMMON(NiBlendPoint3Interpolator)

    bool Update(float fTime, NiObjectNET* pkTarget, NiPoint3& kValue) override;
    bool IsPoint3ValueSupported() const override { return true; }
    bool AcceptsInterpolator(NiInterpolator* pk) override
    {
        return pk && pk->IsPoint3ValueSupported();
    }
    const NiPoint3& GetValue() const { return m_kValue.m_kValue; }
    // Returns the flag stored with the value; GetValue returns the value whether or not that flag
    // is set.
    bool GetValidValue() const { return m_kValue.m_bValid; }

protected:
    NiTBlendValue<NiPoint3> m_kValue{INVALID_POINT3};
};
NiSmartPointer(NiBlendPoint3Interpolator);

class NiBlendColorInterpolator : public NiBlendInterpolator
{
    VY_BLEND_KIND_COMMON(NiBlendColorInterpolator)

    bool Update(float fTime, NiObjectNET* pkTarget, NiColorA& kValue) override;
    bool IsColorAValueSupported() const override { return true; }
    bool AcceptsInterpolator(NiInterpolator* pk) override
    {
        return pk && pk->IsColorAValueSupported();
    }
    const NiColorA& GetValue() const { return m_kValue.m_kValue; }
    bool GetValidValue() const { return m_kValue.m_bValid; }

protected:
    NiTBlendValue<NiColorA> m_kValue{INVALID_COLORA};
};
NiSmartPointer(NiBlendColorInterpolator);

class NiBlendQuaternionInterpolator : public NiBlendInterpolator
{
    VY_BLEND_KIND_COMMON(NiBlendQuaternionInterpolator)

    bool Update(float fTime, NiObjectNET* pkTarget, NiQuaternion& kValue) override;
    bool IsQuaternionValueSupported() const override { return true; }
    bool AcceptsInterpolator(NiInterpolator* pk) override
    {
        return pk && pk->IsQuaternionValueSupported();
    }
    // Unlike the point and colour kinds, no getter for the validity flag is declared here,
    // although the record keeps one.
    const NiQuaternion& GetValue() const { return m_kValue.m_kValue; }

protected:
    NiTBlendValue<NiQuaternion> m_kValue{INVALID_QUATERNION};
};
NiSmartPointer(NiBlendQuaternionInterpolator);

// Declares no last-value member, unlike the other kinds.
class NiBlendTransformInterpolator : public NiBlendInterpolator
{
    VY_BLEND_KIND_COMMON(NiBlendTransformInterpolator)

    bool Update(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    bool IsTransformValueSupported() const override { return true; }
    bool AcceptsInterpolator(NiInterpolator* pk) override
    {
        return pk && pk->IsTransformValueSupported();
    }
};
NiSmartPointer(NiBlendTransformInterpolator);

#undef VY_BLEND_KIND_COMMON
