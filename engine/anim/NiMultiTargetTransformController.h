#pragma once

// One controller on an animated root that drives the local transforms of
// many nodes, one embedded blend transform interpolator per node, so that a
// skeleton needs one controller instead of one per bone.

#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiInterpController.h"

class NiAVObject;

class NiMultiTargetTransformController : public NiInterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiMultiTargetTransformController);

public:
    NiMultiTargetTransformController() = default;
    ~NiMultiTargetTransformController() override;

    // Makes the slots (blend interpolators empty, targets none); called once.
    void SetNumInterps(unsigned short usNumInterps);
    unsigned short GetNumInterps() const { return m_usNumInterps; }
    // Puts the node in the first free slot and marks it driven; 0xFFFF when
    // every slot is taken.
    unsigned short AddInterpolatorTarget(NiAVObject* pkTarget);
    NiAVObject* GetInterpolatorTarget(unsigned short usIndex) const
    {
        return usIndex < m_usNumInterps ? m_ppkTargets[usIndex] : nullptr;
    }
    NiBlendTransformInterpolator* GetBlendInterpolator(unsigned short usIndex) const
    {
        return usIndex < m_usNumInterps ? m_pspBlendInterps[usIndex].data() : nullptr;
    }

    void Update(float fTime) override;
    bool TargetIsRequiredType() const override;
    bool IsTransformController() const override { return false; }

    unsigned short GetInterpolatorCount() const override { return m_usNumInterps; }
    const char* GetInterpolatorID(unsigned short usIndex = 0) override;
    unsigned short GetInterpolatorIndex(const char* pcID) const override;
    NiInterpolator* GetInterpolator(unsigned short usIndex = 0) const override
    {
        return GetBlendInterpolator(usIndex);
    }
    void SetInterpolator(NiInterpolator*, unsigned short = 0) override {}
    void ResetTimeExtrema() override;
    NiInterpolator* CreatePoseInterpolator(unsigned short usIndex) override;
    void SynchronizePoseInterpolator(NiInterpolator*, unsigned short = 0) override {}
    NiBlendInterpolator* CreateBlendInterpolator(unsigned short usIndex = 0,
                                                 bool bManagerControlled = false,
                                                 bool bAccumulateAnimations = false,
                                                 float fWeightThreshold = 0.0f,
                                                 uint8_t ucArraySize = 2) const override;
    void GuaranteeTimeRange(float fStartTime, float fEndTime) override;
    bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                   unsigned short usIndex) const override;

    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
    void OnLinkTargetGone(NiObjectNET* pkTarget) override;

protected:
    void FreeArrays();
    // The targets are links registered with NiObjectLink, not references:
    // a target that goes leaves its slot empty.
    void SetTargetAt(unsigned short usIndex, NiAVObject* pkTarget);

    NiBlendTransformInterpolatorPtr* m_pspBlendInterps = nullptr;
    NiAVObject** m_ppkTargets = nullptr;
    unsigned short m_usNumInterps = 0;
};
NiSmartPointer(NiMultiTargetTransformController);
