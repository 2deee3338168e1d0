#pragma once

// Time controllers that feed shader constants. The shader time controller is
// the abstract base: it covers every time (its key range is the whole float
// line). The sync controller copies the update time of its target geometry
// into the geometry's float extra data "NI_UpdateTime", which time-dependent
// shader constants read when the geometry is drawn. It is made at run time
// for the geometry that needs it and never saved.

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiTimeController.h"

class NiShaderTimeController : public NiTimeController
{
    NiDeclareRTTI;

public:
    NiShaderTimeController();
};

class NiTimeSyncController : public NiShaderTimeController
{
    NiDeclareRTTI;

public:
    // The name of the extra data the controller writes.
    static const char* const UPDATE_TIME_NAME;

    NiTimeSyncController();
    ~NiTimeSyncController() override;

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    bool LoadBinary(NiStream& kStream) override;
    void LinkObject(NiStream& kStream) override;
    // Registers only the controllers behind it: it never reaches a file itself.
    bool RegisterStreamables(NiStream& kStream) override;
    void SaveBinary(NiStream& kStream) override;
    bool IsEqual(NiObject* pkObject) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    void Update(float fTime) override;
    // Also finds, or makes and adds, the target's "NI_UpdateTime" float.
    void SetTarget(NiObjectNET* pkTarget) override;
    bool IsStreamable() const override { return false; }
    bool TargetIsRequiredType() const override;

    // Two operations of the interface that do nothing here.
    virtual void OnPreDisplay(float, NiObjectNET*) {}
    virtual bool IsVertexShaderTimeController() const { return false; }

    NiFloatExtraData* GetUpdateTimeData() const { return m_spUpdateTimeData; }

private:
    NiPointer<NiFloatExtraData> m_spUpdateTimeData;
};
