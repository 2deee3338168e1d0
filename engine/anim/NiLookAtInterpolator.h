#pragma once

// Turns one axis of the animated object towards (or directly away from)
// another scene object, the look-at object. Optional child interpolators
// give the object's position (a point), a roll about its own Z axis after
// aiming (radians) and its scale.
//
// The look-at object is a scene object this interpolator does not own: the
// pointer is a registered link, forgotten when the object goes. Before the
// interpolator goes into a sequence it keeps the object's name instead, and
// binding the sequence finds the object again by that name.

#include "engine/anim/NiInterpolator.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/system/NiFixedString.h"

class NiAVObject;

// The rotation frame that turns the chosen axis (0 X, 1 Y, 2 Z; 3 is taken
// as Z) of an object against the unit direction kDir, or along it with
// bFlip. The up reference is world Z, or world Y when the direction is
// (nearly) vertical, either way.
NiMatrix3 NiLookAtFrame(const NiPoint3& kDir, unsigned int uiAxis, bool bFlip);

// Whether two looked-at objects count as the same in a comparison: both
// absent, or both present with one name. They are scene objects elsewhere
// in the graph (possibly ancestors of the animated object), so they are
// told apart by name rather than compared whole.
bool NiLookAtTargetsEqual(const NiAVObject* pkA, const NiAVObject* pkB);

// The object a clone looks at: the clone that the same cloning made of the
// source's looked-at object, else that object itself.
NiAVObject* NiLookAtCloneTarget(NiAVObject* pkLookAt, NiCloningProcess& kCloning);

class NiLookAtInterpolator : public NiInterpolator, public NiObjectLinkHolder
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiLookAtInterpolator);

public:
    using NiInterpolator::Update;

    enum Axis : uint16_t
    {
        X = 0,
        Y = 1,
        Z = 2
    };
    enum : uint16_t
    {
        FLIP_MASK = 0x01,
        AXIS_MASK = 0x06,
        AXIS_POS = 1
    };
    enum : unsigned int
    {
        TRANSLATE = 0,
        ROLL = 1,
        SCALE = 2,
        INTERP_COUNT = 3
    };

    NiLookAtInterpolator() = default;
    NiLookAtInterpolator(NiAVObject* pkLookAt, Axis eAxis, bool bFlip);
    ~NiLookAtInterpolator() override;
    void OnLinkTargetGone(NiObjectNET* pkTarget) override;

    NiAVObject* GetLookAt() const { return m_pkLookAt; }
    // Setting the object clears the stored name.
    void SetLookAt(NiAVObject* pkLookAt);
    const NiFixedString& GetLookAtName() const { return m_kLookAtName; }
    void SetLookAtName(const NiFixedString& kName) { m_kLookAtName = kName; }
    bool GetFlip() const { return (m_usFlags & FLIP_MASK) != 0; }
    void SetFlip(bool bFlip)
    {
        m_usFlags = uint16_t(bFlip ? (m_usFlags | FLIP_MASK) : (m_usFlags & ~FLIP_MASK));
    }
    unsigned int GetAxis() const { return (m_usFlags & AXIS_MASK) >> AXIS_POS; }
    void SetAxis(unsigned int uiAxis)
    {
        m_usFlags = uint16_t((m_usFlags & ~AXIS_MASK) | ((uiAxis << AXIS_POS) & AXIS_MASK));
    }
    uint16_t GetFlags() const { return m_usFlags; }
    NiInterpolator* GetTranslateInterpolator() const { return m_aspInterps[TRANSLATE]; }
    NiInterpolator* GetRollInterpolator() const { return m_aspInterps[ROLL]; }
    NiInterpolator* GetScaleInterpolator() const { return m_aspInterps[SCALE]; }
    void SetTranslateInterpolator(NiInterpolator* pk) { m_aspInterps[TRANSLATE] = pk; }
    void SetRollInterpolator(NiInterpolator* pk) { m_aspInterps[ROLL] = pk; }
    void SetScaleInterpolator(NiInterpolator* pk) { m_aspInterps[SCALE] = pk; }
    const NiQuatTransform& GetTransformValue() const { return m_kTransformValue; }

    // The animated object is the target.
    bool Update(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    bool IsTransformValueSupported() const override { return true; }
    bool IsLookAtDependent() const override { return true; }
    void Collapse() override;
    void GetActiveTimeRange(float& fBegin, float& fEnd) const override;
    void GuaranteeTimeRange(float fStart, float fEnd) override;
    NiInterpolator* GetSequenceInterpolator(float fStart, float fEnd) override;
    bool ResolveDependencies(NiAVObjectPalette* pkPalette) override;
    bool StoreDependencyNames() override;

    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // Translation x, rotation x and scale become invalid.
    void InvalidateStored();

    uint16_t m_usFlags = 0;
    NiAVObject* m_pkLookAt = nullptr;
    NiFixedString m_kLookAtName;
    NiQuatTransform m_kTransformValue;
    NiInterpolatorPtr m_aspInterps[INTERP_COUNT];
};
NiSmartPointer(NiLookAtInterpolator);
