#pragma once

// Base of every object that turns a time into an animated value. Each
// interpolator overrides the Update overloads of the value types it
// produces and answers true to the matching capability query; an Update
// that produces no value answers false and its caller leaves the target
// unchanged.

#include "engine/anim/NiAnimationKey.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiQuatTransform.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

#include <cfloat>

class NiObjectNET;
class NiAVObjectPalette;

NiSmartPointer(NiInterpolator);

class NiInterpolator : public NiObject
{
    NiDeclareRTTI;

public:
    // Markers of "no value".
    static constexpr float INVALID_FLOAT = -FLT_MAX;
    static constexpr float INVALID_TIME = -FLT_MAX;
    static constexpr uint8_t INVALID_BOOL = 2;
    static const NiPoint3 INVALID_POINT3;
    static const NiQuaternion INVALID_QUATERNION;
    static const NiColorA INVALID_COLORA;

    NiInterpolator() = default;

    virtual bool Update(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue);
    virtual bool Update(float fTime, NiObjectNET* pkTarget, NiColorA& kValue);
    virtual bool Update(float fTime, NiObjectNET* pkTarget, NiPoint3& kValue);
    virtual bool Update(float fTime, NiObjectNET* pkTarget, NiQuaternion& kValue);
    virtual bool Update(float fTime, NiObjectNET* pkTarget, float& fValue);
    virtual bool Update(float fTime, NiObjectNET* pkTarget, bool& bValue);

    virtual bool IsBoolValueSupported() const { return false; }
    virtual bool IsFloatValueSupported() const { return false; }
    virtual bool IsQuaternionValueSupported() const { return false; }
    virtual bool IsPoint3ValueSupported() const { return false; }
    virtual bool IsColorAValueSupported() const { return false; }
    virtual bool IsTransformValueSupported() const { return false; }

    // Replaces constant key channels by a single value.
    virtual void Collapse() {}
    // The time span the keys cover (0 and 0 without keys).
    virtual void GetActiveTimeRange(float& fBegin, float& fEnd) const;
    // Makes sure keys exist at both ends of a span.
    virtual void GuaranteeTimeRange(float fStart, float fEnd) {}
    // The interpolator a sequence cut to [start, end] uses: a clone that
    // refers to no scene object.
    virtual NiInterpolator* GetSequenceInterpolator(float fStart, float fEnd);
    virtual bool ResolveDependencies(NiAVObjectPalette* pkPalette) { return true; }
    virtual bool StoreDependencyNames() { return true; }
    virtual bool IsLookAtDependent() const { return false; }

    float GetLastTime() const { return m_fLastTime; }
    void SetLastTime(float f) { m_fLastTime = f; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    static bool IsValid(float f) { return f != INVALID_FLOAT; }
    // A point, quaternion or colour is invalid only when every component is.
    static bool IsValid(const NiPoint3& k) { return !(k == INVALID_POINT3); }
    static bool IsValid(const NiQuaternion& k) { return !(k == INVALID_QUATERNION); }
    static bool IsValid(const NiColorA& k) { return !(k == INVALID_COLORA); }

protected:
    void CopyMembers(NiInterpolator* pkDest, NiCloningProcess& kCloning);

    float m_fLastTime = INVALID_TIME;
};

// An interpolator whose values come from key channels; the channel
// interface exposes each channel's raw keys.
class NiKeyBasedInterpolator : public NiInterpolator
{
    NiDeclareRTTI;

public:
    virtual unsigned short GetChannelCount() const = 0;
    virtual unsigned int GetChannelKeyCount(unsigned short usChannel) const = 0;
    virtual KeyType GetChannelKeyType(unsigned short usChannel) const = 0;
    virtual KeyContent GetChannelKeyContent(unsigned short usChannel) const = 0;
    virtual AnimationKey* GetChannelKeys(unsigned short usChannel) const = 0;
    virtual unsigned char GetChannelKeySize(unsigned short usChannel) const = 0;
    virtual bool IsChannelConstant(unsigned short usChannel) const = 0;

    // The key at an index of a channel, null past its count.
    AnimationKey* GetChannelKeyAt(unsigned short usChannel, unsigned int uiIndex) const;
    // Union of the channels' first and last key times (0 and 0 without keys).
    void GetActiveTimeRange(float& fBegin, float& fEnd) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void CopyMembers(NiKeyBasedInterpolator* pkDest, NiCloningProcess& kCloning)
    {
        NiInterpolator::CopyMembers(pkDest, kCloning);
    }
};
