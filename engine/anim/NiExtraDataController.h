#pragma once

// Controllers that animate a named extra data of their target: one float,
// one or three elements of a float array, or a colour. The controller finds
// the data by name whenever its target is set and after loading, and keeps
// a reference to it. Data of that name but of another class than the
// controller drives counts as none: the controller then writes nothing.

#include "engine/anim/NiSingleInterpController.h"
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/system/NiFixedString.h"

class NiExtraDataController : public NiSingleInterpController
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    ~NiExtraDataController() override;

    const NiFixedString& GetExtraDataName() const { return m_kExtraDataName; }
    // Looks the data up again on the current target.
    void SetExtraDataName(const NiFixedString& kName);
    NiExtraData* GetExtraData() const { return m_spExtraData; }

    void SetTarget(NiObjectNET* pkTarget) override;
    const char* GetCtlrID() override { return m_kExtraDataName; }
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;

    void PostLinkObject(NiStream& kStream) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiExtraDataController() = default;
    void CopyMembers(NiExtraDataController* pkDest, NiCloningProcess& kCloning);

    // The class the driven extra data must have.
    virtual const NiRTTI* GetExtraDataType() const = 0;
    // The target's extra data of this name and class, else null.
    NiExtraData* FindExtraData(NiObjectNET* pkTarget) const;
    void LookUpExtraData();

    NiFixedString m_kExtraDataName;
    NiExtraDataPtr m_spExtraData;
};
NiSmartPointer(NiExtraDataController);

// The value-kind operations shared by the concrete classes: V is sampled
// from an interpolator that supports it and written into the extra data.
template <class V>
class NiTExtraDataController : public NiExtraDataController
{
public:
    void Update(float fTime) override;
    NiInterpolator* CreatePoseInterpolator(unsigned short usIndex) override;
    void SynchronizePoseInterpolator(NiInterpolator* pkInterp, unsigned short usIndex = 0) override;
    NiBlendInterpolator* CreateBlendInterpolator(unsigned short usIndex = 0,
                                                 bool bManagerControlled = false,
                                                 bool bAccumulateAnimations = false,
                                                 float fWeightThreshold = 0.0f,
                                                 uint8_t ucArraySize = 2) const override;
    bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                   unsigned short usIndex) const override;

    // The extra data's current value (unchanged without data).
    virtual void GetTargetValue(V& kValue) const = 0;

protected:
    // Writes into the cached extra data, which is present.
    virtual void SetTargetValue(const V& kValue) = 0;
};

class NiFloatExtraDataController : public NiTExtraDataController<float>
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiFloatExtraDataController);

public:
    NiFloatExtraDataController() = default;
    explicit NiFloatExtraDataController(const NiFixedString& kName) { SetExtraDataName(kName); }

    void GetTargetValue(float& fValue) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetValue(const float& fValue) override;
    const NiRTTI* GetExtraDataType() const override;
};
NiSmartPointer(NiFloatExtraDataController);

// Element m_iFloatsExtraDataIndex of a float array; an index outside the
// array reads 0 and writes nothing.
class NiFloatsExtraDataController : public NiTExtraDataController<float>
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiFloatsExtraDataController);

public:
    NiFloatsExtraDataController() = default;
    NiFloatsExtraDataController(const NiFixedString& kName, int32_t iIndex)
        : m_iFloatsExtraDataIndex(iIndex)
    {
        SetExtraDataName(kName);
    }

    int32_t GetFloatsExtraDataIndex() const { return m_iFloatsExtraDataIndex; }
    void SetFloatsExtraDataIndex(int32_t iIndex) { m_iFloatsExtraDataIndex = iIndex; }
    // "name[index]"; null without a name.
    const char* GetCtlrID() override;

    void GetTargetValue(float& fValue) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetValue(const float& fValue) override;
    const NiRTTI* GetExtraDataType() const override;

    int32_t m_iFloatsExtraDataIndex = -1;
    NiFixedString m_kCtlrID;
};
NiSmartPointer(NiFloatsExtraDataController);

// Elements index, index + 1 and index + 2 of a float array as a point.
class NiFloatsExtraDataPoint3Controller : public NiTExtraDataController<NiPoint3>
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiFloatsExtraDataPoint3Controller);

public:
    NiFloatsExtraDataPoint3Controller() = default;
    NiFloatsExtraDataPoint3Controller(const NiFixedString& kName, int32_t iIndex)
        : m_iFloatsExtraDataIndex(iIndex)
    {
        SetExtraDataName(kName);
    }

    int32_t GetFloatsExtraDataIndex() const { return m_iFloatsExtraDataIndex; }
    void SetFloatsExtraDataIndex(int32_t iIndex) { m_iFloatsExtraDataIndex = iIndex; }
    const char* GetCtlrID() override;

    void GetTargetValue(NiPoint3& kValue) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetValue(const NiPoint3& kValue) override;
    const NiRTTI* GetExtraDataType() const override;

    int32_t m_iFloatsExtraDataIndex = -1;
    NiFixedString m_kCtlrID;
};
NiSmartPointer(NiFloatsExtraDataPoint3Controller);

class NiColorExtraDataController : public NiTExtraDataController<NiColorA>
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiColorExtraDataController);

public:
    NiColorExtraDataController() = default;
    explicit NiColorExtraDataController(const NiFixedString& kName) { SetExtraDataName(kName); }

    void GetTargetValue(NiColorA& kValue) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SetTargetValue(const NiColorA& kValue) override;
    const NiRTTI* GetExtraDataType() const override;
};
NiSmartPointer(NiColorExtraDataController);
