#pragma once

// Base of the time controllers whose values come from interpolators. Its
// slots are found by id, so that sequences can install blend interpolators
// in them and mark the controller as driven by a manager (flag 0x20).

#include "engine/anim/NiBlendInterpolator.h"
#include "engine/core/object/NiTimeController.h"

class NiInterpController : public NiTimeController
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    static constexpr unsigned short INVALID_INDEX = 0xFFFF;

    NiInterpController();

    virtual unsigned short GetInterpolatorCount() const = 0;
    virtual const char* GetInterpolatorID(unsigned short usIndex = 0) = 0;
    virtual unsigned short GetInterpolatorIndex(const char* pcID) const = 0;
    virtual NiInterpolator* GetInterpolator(unsigned short usIndex = 0) const = 0;
    virtual void SetInterpolator(NiInterpolator* pkInterpolator, unsigned short usIndex = 0) = 0;
    // Without a manager the key range becomes the interpolators' span.
    virtual void ResetTimeExtrema();
    virtual const char* GetCtlrID() { return nullptr; }
    virtual NiInterpolator* CreatePoseInterpolator(unsigned short usIndex) = 0;
    virtual void SynchronizePoseInterpolator(NiInterpolator* pkInterp,
                                             unsigned short usIndex = 0) = 0;
    virtual NiBlendInterpolator* CreateBlendInterpolator(unsigned short usIndex = 0,
                                                         bool bManagerControlled = false,
                                                         bool bAccumulateAnimations = false,
                                                         float fWeightThreshold = 0.0f,
                                                         uint8_t ucArraySize = 2) const = 0;
    virtual void GuaranteeTimeRange(float fStartTime, float fEndTime) = 0;
    virtual bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                           unsigned short usIndex) const = 0;

    bool GetManagerControlled() const { return (m_usFlags & MANAGERCONTROLLED_MASK) != 0; }
    void SetManagerControlled(bool b) { SetBits(MANAGERCONTROLLED_MASK, 5, b); }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void CopyMembers(NiInterpController* pkDest, NiCloningProcess& kCloning)
    {
        NiTimeController::CopyMembers(pkDest, kCloning);
    }
};
NiSmartPointer(NiInterpController);

class NiAVObject;
// Writes the valid parts of a transform value into the object's local
// transform (the scale as its absolute value); invalid parts leave the
// object's parts as they are.
void NiApplyTransformValue(NiAVObject* pkTarget, const NiQuatTransform& kValue);
