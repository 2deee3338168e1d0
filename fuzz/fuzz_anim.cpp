// Feeds arbitrary bytes to the scene-file reader with the animation classes
// registered (old files' controllers are converted as they load), then
// samples every loaded interpolator and controller at a few times (forwards,
// backwards, repeated), cuts sequence copies, clones and saves what loaded;
// sequences are played (activated, eased, updated, stopped), managers
// advance their sequences and bone level-of-detail controllers switch
// levels; scenes are updated, their controllers prepared for drawing (morph
// blends), look-at objects stored by name and found again, and the scenes
// cloned. Nothing may crash, hang or overrun.
#include <cstddef>
#include <cstdint>

#include "engine/anim/NiAnimationLibrary.h"
#include "engine/anim/NiBlendInterpolator.h"
#include "engine/anim/NiBoneLODController.h"
#include "engine/anim/NiControllerManager.h"
#include "engine/anim/NiControllerSequence.h"
#include "engine/anim/NiInterpController.h"
#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/scene/NiAVObjectPalette.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "engine/core/system/NiAllocator.h"
#include "fuzz/FuzzSceneFile.h"

namespace
{
// Runs once per process, through the static in the entry point, so the loader can build these
// classes from a file.
bool Register()
{
    NiStreamClassStartup();
    NiSceneGraphStartup();
    NiGeometryStartup();
    NiPropertyStartup();
    NiAnimationLibraryStartup();
    return true;
}

void Sample(NiInterpolator* pk)
{
    // The times go forwards, repeat 0.1 twice in a row, step back to -2, and jump to 1e9, far past
    // any key.
    const float afTimes[] = {0.0f, 0.25f, 1.5f, 0.1f, 0.1f, -2.0f, 1e9f};
    for (float t : afTimes)
    {
        NiQuatTransform kTransform;
        NiColorA kColor;
        NiPoint3 kPoint;
        NiQuaternion kQuat;
        float f = 0.0f;
        bool b = false;
        // All six value kinds are requested of every interpolator, so the kinds it does not
        // produce are asked for too.
        pk->Update(t, nullptr, kTransform);
        pk->Update(t, nullptr, kColor);
        pk->Update(t, nullptr, kPoint);
        pk->Update(t, nullptr, kQuat);
        pk->Update(t, nullptr, f);
        pk->Update(t, nullptr, b);
    }
    float fBegin = 0.0f, fEnd = 0.0f;
    pk->GetActiveTimeRange(fBegin, fEnd);
    // The copy cut to 0.1–0.6 may be null; when one comes back, it is sampled at 0.2, inside that
    // span.
    NiInterpolatorPtr spSequence = pk->GetSequenceInterpolator(0.1f, 0.6f);
    if (spSequence)
    {
        NiQuatTransform kTransform;
        float f = 0.0f;
        spSequence->Update(0.2f, nullptr, kTransform);
        spSequence->Update(0.2f, nullptr, f);
    }
    // Only blend interpolators have weights to search.
    if (auto* pkBlend = NiDynamicCast(NiBlendInterpolator, pk))
        pkBlend->FindHighestWeightIndex();
}

void Play(NiControllerSequence* pk)
{
    const float afTimes[] = {0.0f, 0.1f, 0.4f, 0.4f, 2.5f, -1.0f};
    // Activation comes before the updates; the time list repeats 0.4 and then steps back to -1.
    pk->Activate(1, true, 0.5f, 0.25f, nullptr, false);
    for (float t : afTimes)
        pk->Update(t, true);
    // The sequence is matched against itself.
    pk->FindCorrespondingMorphFrame(pk, 0.3f);
    // Deactivation with 0.25, updates at 3 and 4, then a second deactivation with other arguments,
    // so stopping twice is covered.
    pk->Deactivate(0.25f, true);
    pk->Update(3.0f, true);
    pk->Update(4.0f, true);
    pk->Deactivate(0.0f, false);
}

// Managers advance their sequences; level-of-detail controllers switch.
void Drive(NiObject* pkObject)
{
    if (auto* pkManager = NiDynamicCast(NiControllerManager, pkObject))
    {
        // Every sequence of the manager is activated first, so the two updates have something to
        // advance.
        for (uint32_t s = 0; s < pkManager->GetSequenceCount(); s++)
            if (NiControllerSequence* pkSequence = pkManager->GetSequenceAt(s))
                pkSequence->Activate(0, true, 1.0f, 0.0f, nullptr, false);
        pkManager->Update(0.25f);
        pkManager->Update(0.5f);
    }
    if (auto* pkLod = NiDynamicCast(NiBoneLODController, pkObject))
    {
        pkLod->SetLOD(0);
        // Tries the lowest level, the highest level and -1. With no levels, the middle call also
        // passes -1, since a count of 0 minus 1 is -1.
        pkLod->SetLOD(int32_t(pkLod->GetNumberOfBoneLODs()) - 1);
        pkLod->SetLOD(-1);
    }
}

// Every controller of the object and of the objects below it runs at a few
// times and is prepared for drawing; look-at interpolators are stored by
// name and found again through a palette of the scene.
void Animate(NiObjectNET* pkObject, NiAVObjectPalette* pkPalette, uint32_t uiDepth)
{
    // The depth cap from the stream's node limit bounds recursion over a deep tree read from the
    // file.
    if (!pkObject || uiDepth > NiStream::MAX_NODE_DEPTH)
        return;
    for (NiTimeController* pk = pkObject->GetControllers(); pk; pk = pk->GetNext())
    {
        // 0.5 is applied twice, then the time steps back to 0.25.
        for (float t : {0.0f, 0.5f, 0.5f, 0.25f})
        {
            pk->Update(t);
            pk->PrepareForDraw();
        }
        if (auto* pkCtlr = NiDynamicCast(NiInterpController, pk))
        {
            // At most eight interpolators per controller, which bounds the work when the file
            // gives a large count.
            for (unsigned short i = 0; i < pkCtlr->GetInterpolatorCount() && i < 8; i++)
            {
                NiInterpolator* pkInterp = pkCtlr->GetInterpolator(i);
                // Names are resolved only when StoreDependencyNames reports true, against the
                // palette built from the whole scene.
                if (pkInterp && pkInterp->StoreDependencyNames())
                    pkInterp->ResolveDependencies(pkPalette);
                // The pose interpolator may be null; it is passed to SynchronizePoseInterpolator
                // either way.
                NiInterpolatorPtr spPose = pkCtlr->CreatePoseInterpolator(i);
                pkCtlr->SynchronizePoseInterpolator(spPose, i);
            }
            pkCtlr->GetCtlrID();
            pkCtlr->Update(0.75f);
            pkCtlr->PrepareForDraw();
        }
    }
    // A child is followed only when its parent pointer leads back to this node, so a child listed
    // under several nodes is visited from its own parent alone; the depth cap stops any loop that
    // remains.
    if (auto* pkNode = NiDynamicCast(NiNode, pkObject))
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); i++)
            if (NiAVObject* pkChild = pkNode->GetAt(i))
                if (pkChild->GetParent() == pkNode)
                    Animate(pkChild, pkPalette, uiDepth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    // Registration happens on the first input only, through the function-local static.
    static bool s_bRegistered = Register();
    (void)s_bRegistered;
    return FuzzSceneFile(pucData, uiSize,
                         [](NiObject* pkObject)
                         {
                             if (auto* pkInterp = NiDynamicCast(NiInterpolator, pkObject))
                             {
                                 Sample(pkInterp);
                                 // The clone is made before Collapse, and the collapsed original
                                 // is then sampled again.
                                 NiObjectPtr spClone = pkInterp->Clone();
                                 pkInterp->Collapse();
                                 Sample(pkInterp);
                             }
                             if (auto* pkSequence = NiDynamicCast(NiControllerSequence, pkObject))
                             {
                                 Play(pkSequence);
                                 NiObjectPtr spClone = pkSequence->Clone();
                             }
                             // Drive sees both the top object and every controller chained on it,
                             // because a manager or level-of-detail controller may turn up as
                             // either.
                             Drive(pkObject);
                             if (auto* pkNET = NiDynamicCast(NiObjectNET, pkObject))
                                 for (NiTimeController* pk = pkNET->GetControllers(); pk;
                                      pk = pk->GetNext())
                                     Drive(pk);
                             if (auto* pkScene = NiDynamicCast(NiAVObject, pkObject))
                             {
                                 // The palette is built from the scene root before any animation;
                                 // Animate resolves look-at names against it.
                                 NiPointer<NiDefaultAVObjectPalette> spPalette =
                                     new NiDefaultAVObjectPalette(pkScene);
                                 // Animations start at 0, the update at 0.1 comes before Animate's
                                 // per-controller times, and the update at 0.6 comes after.
                                 NiTimeController::StartAnimations(pkScene, 0.0f);
                                 pkScene->Update(0.1f);
                                 Animate(pkScene, spPalette, 1);
                                 pkScene->Update(0.6f);
                                 // The clone of the animated scene is updated on its own at 0.3,
                                 // earlier than the original's last time.
                                 NiObjectPtr spClone = pkScene->Clone();
                                 if (auto* pkClone = NiDynamicCast(NiAVObject, spClone))
                                     pkClone->Update(0.3f);
                             }
                             if (auto* pkCtlr = NiDynamicCast(NiInterpController, pkObject))
                             {
                                 pkCtlr->Update(0.5f);
                                 // Runs after an update at 0.5 on the same controller.
                                 pkCtlr->ResetTimeExtrema();
                             }
                         });
}
