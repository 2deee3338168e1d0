#pragma once

// Controllers that own exactly one interpolator and copy its value into one
// property of their target every update. The value-kind bases know how to
// read the target's current value (for pose interpolators) and which
// interpolators and blend interpolators fit; the transform controller drives
// a scene object's local transform.

#include "engine/anim/NiInterpController.h"
#include "engine/anim/NiInterpolator.h"

class NiSingleInterpController : public NiInterpController
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    // Files older than this carry a link to key data in the controller
    // record instead of the interpolator link; linking turns the data into
    // a collapsed interpolator.
    static constexpr uint32_t INTERPOLATOR_LINK_VERSION = 0x0A010068; // 10.1.0.104

    ~NiSingleInterpController() override;

    bool TargetIsRequiredType() const override { return InterpTargetIsCorrectType(m_pkTarget); }

    unsigned short GetInterpolatorCount() const override { return 1; }
    const char* GetInterpolatorID(unsigned short = 0) override { return nullptr; }
    unsigned short GetInterpolatorIndex(const char*) const override { return 0; }
    NiInterpolator* GetInterpolator(unsigned short = 0) const override { return m_spInterpolator; }
    void SetInterpolator(NiInterpolator* pkInterpolator, unsigned short = 0) override
    {
        m_spInterpolator = pkInterpolator;
    }
    void ResetTimeExtrema() override;
    void GuaranteeTimeRange(float fStartTime, float fEndTime) override;

    // Whether an object may be this controller's target.
    virtual bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const = 0;

    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiSingleInterpController() = default;

    // Steps shared by every update: answers whether the interpolator is to
    // be sampled, and at which time. A manager-controlled controller always
    // samples (its blend keeps the item times); otherwise the update gate
    // decides, except for an interpolator that follows another object.
    bool BeginUpdate(float fTime, float& fScaledTime);
    void CopyMembers(NiSingleInterpController* pkDest, NiCloningProcess& kCloning);

    static bool IsLegacyFile(const NiStream& kStream)
    {
        return kStream.GetFileVersion() < INTERPOLATOR_LINK_VERSION;
    }
    // Queues the key-data link that old files put at the end of the record.
    static void LoadLegacyDataLink(NiStream& kStream)
    {
        if (IsLegacyFile(kStream))
            kStream.ReadLinkID();
    }
    // Takes that link: key data D becomes a collapsed interpolator I.
    template <class I, class D>
    void LinkLegacyData(NiStream& kStream)
    {
        if (!IsLegacyFile(kStream))
            return;
        D* pkData = kStream.GetObjectFromLinkIDAs<D>();
        if (!pkData)
            return;
        NiPointer<I> spInterp = new I(pkData);
        spInterp->Collapse();
        m_spInterpolator = spInterp;
    }

    NiInterpolatorPtr m_spInterpolator;
};
NiSmartPointer(NiSingleInterpController);

// The three value-kind bases: the update samples the kind and hands the
// value to the concrete controller's write-back.
#define VY_SINGLE_INTERP_KIND(classname, ValueType, getter, setter)                                \
    class classname : public NiSingleInterpController                                              \
    {                                                                                              \
        NiDeclareRTTI;                                                                             \
                                                                                                   \
    public:                                                                                        \
        void Update(float fTime) override;                                                         \
        NiInterpolator* CreatePoseInterpolator(unsigned short usIndex) override;                   \
        void SynchronizePoseInterpolator(NiInterpolator* pkInterp,                                 \
                                         unsigned short usIndex = 0) override;                     \
        NiBlendInterpolator* CreateBlendInterpolator(unsigned short usIndex = 0,                   \
                                                     bool bManagerControlled = false,              \
                                                     bool bAccumulateAnimations = false,           \
                                                     float fWeightThreshold = 0.0f,                \
                                                     uint8_t ucArraySize = 2) const override;      \
        bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,                             \
                                       unsigned short usIndex) const override;                     \
        void GetViewerStrings(NiViewerStringsArray* pkStrings) override;                           \
        /* The target's current value. */                                                          \
        virtual void getter(ValueType& kValue) = 0;                                                \
                                                                                                   \
    protected:                                                                                     \
        /* Writes a sampled value into the target. */                                              \
        virtual void setter(const ValueType& kValue) = 0;                                          \
    };

VY_SINGLE_INTERP_KIND(NiFloatInterpController, float, GetTargetFloatValue, SetTargetFloatValue)
VY_SINGLE_INTERP_KIND(NiBoolInterpController, bool, GetTargetBoolValue, SetTargetBoolValue)
VY_SINGLE_INTERP_KIND(NiPoint3InterpController, NiPoint3, GetTargetPoint3Value,
                      SetTargetPoint3Value)
#undef VY_SINGLE_INTERP_KIND

// Drives the local transform of a scene object. Files written before
// interpolators existed name it "NiKeyframeController" and link its key
// data directly; linking turns that data into a collapsed interpolator.
class NiTransformController : public NiSingleInterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiTransformController);

public:
    NiTransformController() = default;

    void Update(float fTime) override;
    bool IsTransformController() const override { return true; }
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;

    NiInterpolator* CreatePoseInterpolator(unsigned short usIndex = 0) override;
    void SynchronizePoseInterpolator(NiInterpolator* pkInterp, unsigned short usIndex = 0) override;
    NiBlendInterpolator* CreateBlendInterpolator(unsigned short usIndex = 0,
                                                 bool bManagerControlled = false,
                                                 bool bAccumulateAnimations = false,
                                                 float fWeightThreshold = 0.0f,
                                                 uint8_t ucArraySize = 2) const override;
    bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                   unsigned short usIndex) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};
NiSmartPointer(NiTransformController);
