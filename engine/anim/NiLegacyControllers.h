#pragma once

// Controllers of older scene files that evaluate their key data themselves
// instead of going through an interpolator: roll about the local Z axis,
// motion along a keyed path and turning towards another object. They still
// load and run; after a file older than interpolators has loaded, the
// library's conversion rewrites them into transform controllers driven by
// the path and look-at interpolators, so that sequences can blend them like
// any other transform animation.

#include "engine/anim/NiKeyData.h"
#include "engine/anim/NiPathInterpolator.h"
#include "engine/core/object/NiTimeController.h"

class NiAVObject;

// Base of the controllers driven by one float key array.
class NiFloatController : public NiTimeController
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    ~NiFloatController() override;

    NiFloatData* GetFloatData() const { return m_spFloatData; }
    void SetFloatData(NiFloatData* pkData)
    {
        m_spFloatData = pkData;
        m_uiLastIdx = 0;
    }
    // The float data's keys (null and zeros without data).
    AnimationKey* GetKeys(unsigned int& uiNumKeys, KeyType& eType, unsigned char& ucSize) const;

    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiFloatController() = default;
    void CopyMembers(NiFloatController* pkDest, NiCloningProcess& kCloning);

    unsigned int m_uiLastIdx = 0;
    NiFloatDataPtr m_spFloatData;
};
NiSmartPointer(NiFloatController);

// Turns its target about its local Z axis by the keyed angle (radians) at
// every update that passes the time gate, on top of the rotation it has.
class NiRollController : public NiFloatController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiRollController);

public:
    NiRollController() = default;

    void Update(float fTime) override;
    bool TargetIsRequiredType() const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};
NiSmartPointer(NiRollController);

// Moves its target along a keyed path and, with follow, turns it along the
// curve (the evaluation of the path interpolator, on its own settings).
class NiPathController : public NiTimeController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiPathController);

public:
    NiPathController() = default;

    NiPathCurve& GetCurve() { return m_kPath; }
    const NiPathCurve& GetCurve() const { return m_kPath; }
    NiPosData* GetPathData() const { return m_kPath.m_spPathData; }
    NiFloatData* GetPercentData() const { return m_kPath.m_spPercentData; }
    void SetPathData(NiPosData* pkData) { m_kPath.SetPathData(pkData); }
    void SetPercentData(NiFloatData* pkData) { m_kPath.SetPercentData(pkData); }

    void Update(float fTime) override;
    bool TargetIsRequiredType() const override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiPathCurve m_kPath;
};
NiSmartPointer(NiPathController);

// Turns an axis of its target towards another scene object at every update
// while active. The looked-at object is a registered link: forgotten when it
// goes.
class NiLookAtController : public NiTimeController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiLookAtController);

public:
    enum : uint16_t
    {
        FLIP_MASK = 0x01,
        AXIS_MASK = 0x06,
        AXIS_POS = 1
    };

    NiLookAtController();
    ~NiLookAtController() override;
    void OnLinkTargetGone(NiObjectNET* pkTarget) override;

    NiAVObject* GetLookAt() const { return m_pkLookAt; }
    void SetLookAt(NiAVObject* pkLookAt);
    bool GetFlip() const { return (m_usLookAtFlags & FLIP_MASK) != 0; }
    void SetFlip(bool bFlip)
    {
        m_usLookAtFlags =
            uint16_t(bFlip ? (m_usLookAtFlags | FLIP_MASK) : (m_usLookAtFlags & ~FLIP_MASK));
    }
    unsigned int GetAxis() const { return (m_usLookAtFlags & AXIS_MASK) >> AXIS_POS; }
    void SetAxis(unsigned int uiAxis)
    {
        m_usLookAtFlags =
            uint16_t((m_usLookAtFlags & ~AXIS_MASK) | ((uiAxis << AXIS_POS) & AXIS_MASK));
    }

    void Update(float fTime) override;
    bool TargetIsRequiredType() const override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    uint16_t m_usLookAtFlags = 0;
    NiAVObject* m_pkLookAt = nullptr;
};
NiSmartPointer(NiLookAtController);

// The post-load conversion: in files older than interpolators, turns the
// look-at, roll and path controllers of the loaded scene into transform
// controllers with look-at and path interpolators. Other files, and objects
// that are not scene objects, are left as they are.
void ConvertLegacyControllers(NiStream& kStream, NiObject* pkObject);
