#pragma once

// A switch node that chooses its active child at cull time from the camera
// through its level-of-detail data.

#include "engine/core/scene/NiLODData.h"
#include "engine/core/scene/NiSwitchNode.h"

class NiLODNode : public NiSwitchNode
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiLODNode();

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    void UpdateWorldData() override;
    void OnVisible(NiCullingProcess& kCuller) override;

    NiLODData* GetLODData() const { return m_spLODData; }
    void SetLODData(NiLODData* pkData) { m_spLODData = pkData; }
    bool GetLODActive() const { return m_bLODActive; }
    void SetLODActive(bool bActive) { m_bLODActive = bActive; }

    // Picks the active child for the camera (data, then global override,
    // then down to the nearest existing child).
    void SelectLOD(const NiCamera* pkCamera);

protected:
    NiLODDataPtr m_spLODData;
    bool m_bLODActive = true;
};

using NiLODNodePtr = NiPointer<NiLODNode>;
