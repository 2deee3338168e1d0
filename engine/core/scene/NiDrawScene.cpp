/*
 * Pairs a cull with the one renderer. Culling sets the renderer's camera first, and drawing goes
 * through the renderer's sorter between BeginAccumulation and EndAccumulation, or straight to each
 * object's RenderImmediate when there is no sorter.
 */
#include "engine/core/scene/NiDrawScene.h"

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/scene/NiAccumulator.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiRenderer.h"

uint32_t CullScene(NiCamera* pkCamera, NiAVObject* pkScene, NiCullingProcess& kCuller,
                   NiVisibleArray& kVisible, bool bResetArray)
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer || !pkCamera || !pkScene)
        return 0;
    pkRenderer->SetCameraData(pkCamera);
    if (bResetArray)
        kVisible.RemoveAll();
    const uint32_t uiStart = kVisible.GetCount();
    kCuller.Process(pkCamera, pkScene, &kVisible);
    // Counting from the starting size gives only what this pass added: an array of 5 that ends at
    // 8 returns 3.
    return kVisible.GetCount() - uiStart;
}

uint32_t DrawVisibleArrayAppend(NiVisibleArray& kVisible)
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return 0;
    // The smart pointer holds the sorter for the call. With a sorter nothing is drawn here, yet
    // the returned count still covers the whole array.
    if (NiAccumulatorPtr spSorter = pkRenderer->GetSorter())
    {
        spSorter->AddVisibleArray(&kVisible);
    }
    else
    {
        const uint32_t uiCount = kVisible.GetCount();
        for (uint32_t i = 0; i < uiCount; i++)
            kVisible.GetAt(i).RenderImmediate(pkRenderer);
    }
    return kVisible.GetCount();
}

uint32_t DrawVisibleArray(NiCamera* pkCamera, NiVisibleArray& kVisible)
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer || !pkCamera)
        return 0;
    NiAccumulator* pkSorter = pkRenderer->GetSorter();
    // Without a sorter there is no accumulation to open, so every object is drawn at once.
    if (!pkSorter)
        return DrawVisibleArrayAppend(kVisible);
    NiAccumulatorPtr spSorter = pkSorter;
    spSorter->BeginAccumulation(pkCamera);
    DrawVisibleArrayAppend(kVisible);
    spSorter->EndAccumulation();
    return kVisible.GetCount();
}

uint32_t DrawScene(NiCamera* pkCamera, NiAVObject* pkScene, NiCullingProcess& kCuller,
                   NiVisibleArray* pkVisible)
{
    NiVisibleArray* pkArray = pkVisible ? pkVisible : kCuller.GetVisibleSet();
    if (!pkArray)
        return 0;
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (pkRenderer && pkCamera && pkScene)
    {
        pkRenderer->SetCameraData(pkCamera);
        // The array is emptied only when a cull will refill it. Otherwise its old contents go on
        // to DrawVisibleArray, which itself returns early without a camera.
        pkArray->RemoveAll();
        kCuller.Process(pkCamera, pkScene, pkArray);
    }
    DrawVisibleArray(pkCamera, *pkArray);
    return pkArray->GetCount();
}
