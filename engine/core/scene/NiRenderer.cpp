#include "engine/core/scene/NiRenderer.h"

#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"

NiImplementRTTI(NiRenderer, NiObject);

NiRenderer::NiRenderer() = default;

NiRenderer::~NiRenderer()
{
    if (m_pkDefaultMaterial)
        m_pkDefaultMaterial->DecRefCount();
}

void NiRenderer::ApplyDefaultMaterial(NiGeometry* pkGeometry)
{
    if (pkGeometry)
        pkGeometry->ApplyAndSetActiveMaterial(m_pkDefaultMaterial,
                                              NiMaterialInstance::DEFAULT_EXTRA_DATA);
}

void NiRenderer::SetDefaultMaterial(NiMaterial* pkMaterial)
{
    if (pkMaterial == m_pkDefaultMaterial)
        return;
    if (pkMaterial)
        pkMaterial->IncRefCount();
    NiMaterial* pkOld = m_pkDefaultMaterial;
    m_pkDefaultMaterial = pkMaterial;
    if (pkOld)
        pkOld->DecRefCount();
}

void NiRenderer::BatchRenderShape(NiTriShape* pkShape)
{
    if (!pkShape)
        return;
    SetCurrentPropertyState(pkShape->GetPropertyState());
    SetCurrentEffectState(pkShape->GetEffectState());
    Do_BatchRenderShape(pkShape);
}

void NiRenderer::BatchRenderStrips(NiTriStrips* pkStrips)
{
    if (!pkStrips)
        return;
    SetCurrentPropertyState(pkStrips->GetPropertyState());
    SetCurrentEffectState(pkStrips->GetEffectState());
    Do_BatchRenderStrips(pkStrips);
}

void NiRenderer::BeginBatch(NiPropertyState* pkProperties, NiDynamicEffectState* pkEffects)
{
    if (!IsInsideFrame() || m_uiBatchFlag)
        return;
    Do_BeginBatch(pkProperties, pkEffects);
    m_uiBatchFlag = 1;
}

void NiRenderer::EndBatch()
{
    if (!IsInsideFrame() || !m_uiBatchFlag)
        return;
    Do_EndBatch();
    m_uiBatchFlag = 0;
}
