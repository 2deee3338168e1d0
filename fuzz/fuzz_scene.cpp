// Feeds arbitrary bytes to the scene-file reader with the scene-graph and
// property classes registered, then runs what loaded through the update,
// render-state, culling, cloning and saving paths. Nothing may crash, hang or
// overrun.
#include <cstddef>
#include <cstdint>

#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiNode.h"
#include "fuzz/FuzzSceneFile.h"
#include "tests/engine/core/scene/SceneTestUtil.h"

namespace
{
bool Register()
{
    RegisterSceneTestLoaders();
    // Property, texture and texture-effect bodies, with their defaults.
    NiPropertyStartup();
    // The name the seed files use for a leaf with a model bound.
    NiStream::RegisterLoader("FuzzGeometry", BoundOnlyGeometry::CreateObject);
    NiStream::RegisterLoader("BoundOnlyGeometry", BoundOnlyGeometry::CreateObject);
    return true;
}

void Exercise(NiAVObject* pkScene)
{
    pkScene->Update(0.5f);
    pkScene->UpdateProperties();
    pkScene->UpdateEffects();
    bool bSelective = false, bRigid = true;
    pkScene->SetSelectiveUpdateFlags(bSelective, false, bRigid);
    pkScene->UpdateSelected(1.0f);

    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetViewFrustum(NiFrustum(-1, 1, 1, -1, 0.1f, 1000.0f));
    spCamera->Update(0.0f);
    NiVisibleArray kVisible(8, 8);
    NiCullingProcess kCuller(&kVisible);
    kCuller.Process(spCamera, pkScene, nullptr);

    NiObjectPtr spClone = pkScene->Clone();
    (void)spClone;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    static bool s_bRegistered = Register();
    (void)s_bRegistered;
    return FuzzSceneFile(pucData, uiSize,
                         [](NiObject* pkObject)
                         {
                             // Only roots: an inner object's ancestors were not
                             // loaded as tops and are updated through them.
                             NiAVObject* pkScene = NiDynamicCast(NiAVObject, pkObject);
                             if (pkScene && !pkScene->GetParent())
                                 Exercise(pkScene);
                         });
}
