#include "engine/core/geometry/NiGeometry.h"

#include "engine/core/scene/NiCullingProcess.h"

NiImplementRTTI(NiGeometry, NiAVObject);

void NiGeometry::UpdatePropertiesDownward(NiPropertyState* pkParentState)
{
    m_spPropertyState = PushLocalProperties(pkParentState, true);
}

void NiGeometry::UpdateEffectsDownward(NiDynamicEffectState* pkParentState)
{
    m_spEffectState = pkParentState;
}

void NiGeometry::OnVisible(NiCullingProcess& kCuller)
{
    kCuller.Append(*this);
}
