#pragma once

// The renderable leaf of the scene graph, as far as the update and culling
// passes need it: it keeps the property and effect states pushed onto it and
// joins the visible array when culled in. Model data, skinning and materials
// are built on this class.

#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiAVObject.h"

class NiGeometry : public NiAVObject
{
    NiDeclareRTTI;

public:
    void UpdatePropertiesDownward(NiPropertyState* pkParentState) override;
    void UpdateEffectsDownward(NiDynamicEffectState* pkParentState) override;
    void OnVisible(NiCullingProcess& kCuller) override;

    NiPropertyState* GetPropertyState() const { return m_spPropertyState; }
    void SetPropertyState(NiPropertyState* pkState) { m_spPropertyState = pkState; }
    NiDynamicEffectState* GetEffectState() const { return m_spEffectState; }
    void SetEffectState(NiDynamicEffectState* pkState) { m_spEffectState = pkState; }

protected:
    NiGeometry() = default;

    NiPropertyStatePtr m_spPropertyState;
    NiDynamicEffectStatePtr m_spEffectState;
};

using NiGeometryPtr = NiPointer<NiGeometry>;
