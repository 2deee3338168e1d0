/*
 * Registers the animation classes with the stream loader and removes that registration again. A
 * fixed table pairs each class name written in scene files with the function that creates an empty
 * object of that class. Start-up walks the table calling NiStream::RegisterLoader, adds
 * ConvertLegacyControllers as a post-process function, sets the "start" and "end" names and
 * creates the morpher task pool. Shut-down walks the same table to unregister and reverses each
 * other step. A file-level flag makes either call do nothing when the library is already in the
 * requested state, and the table also answers the loader count and name queries.
 */
#include "engine/anim/NiAnimationLibrary.h"

#include "engine/anim/NiBSplineInterpolator.h"
#include "engine/anim/NiBlendAccumTransformInterpolator.h"
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiBoneLODController.h"
#include "engine/anim/NiControllerManager.h"
#include "engine/anim/NiControllerSequence.h"
#include "engine/anim/NiExtraDataController.h"
#include "engine/anim/NiGeomMorpherController.h"
#include "engine/anim/NiKeyData.h"
#include "engine/anim/NiLegacyControllers.h"
#include "engine/anim/NiLookAtInterpolator.h"
#include "engine/anim/NiMultiTargetTransformController.h"
#include "engine/anim/NiPathInterpolator.h"
#include "engine/anim/NiPropertyControllers.h"
#include "engine/anim/NiSingleInterpController.h"
#include "engine/anim/NiStringPalette.h"
#include "engine/anim/NiTextKeyExtraData.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiEngineStartup.h"

namespace
{
// One table row: the class name a stream asks for and the creation function registered under that
// name.
struct Loader
{
    const char* pcName;
    NiStreamCreateFunction pfnCreate;
};

// Case-insensitive alphabetical order; three older names load as the
// classes that replaced them.
const Loader s_akLoaders[] = {
    {"NiAlphaController", &NiAlphaController::CreateObject},
    {"NiBlendAccumTransformInterpolator", &NiBlendAccumTransformInterpolator::CreateObject},
    {"NiBlendBoolInterpolator", &NiBlendBoolInterpolator::CreateObject},
    {"NiBlendColorInterpolator", &NiBlendColorInterpolator::CreateObject},
    {"NiBlendFloatInterpolator", &NiBlendFloatInterpolator::CreateObject},
    {"NiBlendPoint3Interpolator", &NiBlendPoint3Interpolator::CreateObject},
    {"NiBlendQuaternionInterpolator", &NiBlendQuaternionInterpolator::CreateObject},
    {"NiBlendTransformInterpolator", &NiBlendTransformInterpolator::CreateObject},
    {"NiBoneLODController", &NiBoneLODController::CreateObject},
    {"NiBoolData", &NiBoolData::CreateObject},
    {"NiBoolInterpolator", &NiBoolInterpolator::CreateObject},
    {"NiBoolTimelineInterpolator", &NiBoolTimelineInterpolator::CreateObject},
    {"NiBSplineBasisData", &NiBSplineBasisData::CreateObject},
    {"NiBSplineData", &NiBSplineData::CreateObject},
    {"NiBSplineColorInterpolator", &NiBSplineColorInterpolator::CreateObject},
    {"NiBSplineCompColorInterpolator", &NiBSplineCompColorInterpolator::CreateObject},
    {"NiBSplineCompFloatInterpolator", &NiBSplineCompFloatInterpolator::CreateObject},
    {"NiBSplineCompPoint3Interpolator", &NiBSplineCompPoint3Interpolator::CreateObject},
    {"NiBSplineCompTransformInterpolator", &NiBSplineCompTransformInterpolator::CreateObject},
    {"NiBSplineFloatInterpolator", &NiBSplineFloatInterpolator::CreateObject},
    {"NiBSplinePoint3Interpolator", &NiBSplinePoint3Interpolator::CreateObject},
    {"NiBSplineTransformInterpolator", &NiBSplineTransformInterpolator::CreateObject},
    {"NiColorData", &NiColorData::CreateObject},
    {"NiColorExtraDataController", &NiColorExtraDataController::CreateObject},
    {"NiColorInterpolator", &NiColorInterpolator::CreateObject},
    {"NiControllerManager", &NiControllerManager::CreateObject},
    {"NiControllerSequence", &NiControllerSequence::CreateObject},
    {"NiFlipController", &NiFlipController::CreateObject},
    {"NiFloatData", &NiFloatData::CreateObject},
    {"NiFloatExtraDataController", &NiFloatExtraDataController::CreateObject},
    {"NiFloatInterpolator", &NiFloatInterpolator::CreateObject},
    {"NiFloatsExtraDataController", &NiFloatsExtraDataController::CreateObject},
    {"NiFloatsExtraDataPoint3Controller", &NiFloatsExtraDataPoint3Controller::CreateObject},
    {"NiGeomMorpherController", &NiGeomMorpherController::CreateObject},
    {"NiKeyframeController", &NiTransformController::CreateObject},
    {"NiKeyframeData", &NiTransformData::CreateObject},
    {"NiLightColorController", &NiLightColorController::CreateObject},
    {"NiLightDimmerController", &NiLightDimmerController::CreateObject},
    {"NiLookAtController", &NiLookAtController::CreateObject},
    {"NiLookAtInterpolator", &NiLookAtInterpolator::CreateObject},
    {"NiMaterialColorController", &NiMaterialColorController::CreateObject},
    {"NiMorphData", &NiMorphData::CreateObject},
    {"NiMultiTargetTransformController", &NiMultiTargetTransformController::CreateObject},
    {"NiPathController", &NiPathController::CreateObject},
    {"NiPathInterpolator", &NiPathInterpolator::CreateObject},
    {"NiPoint3Interpolator", &NiPoint3Interpolator::CreateObject},
    {"NiPosData", &NiPosData::CreateObject},
    {"NiQuaternionInterpolator", &NiQuaternionInterpolator::CreateObject},
    {"NiRollController", &NiRollController::CreateObject},
    {"NiRotData", &NiRotData::CreateObject},
    {"NiStringPalette", &NiStringPalette::CreateObject},
    {"NiTextKeyExtraData", &NiTextKeyExtraData::CreateObject},
    {"NiTextureTransformController", &NiTextureTransformController::CreateObject},
    {"NiTransformController", &NiTransformController::CreateObject},
    {"NiTransformData", &NiTransformData::CreateObject},
    {"NiTransformInterpolator", &NiTransformInterpolator::CreateObject},
    {"NiVisController", &NiVisController::CreateObject},
    {"NiVisData", &NiBoolData::CreateObject},
};

// State shared by the entry points below; the two names stay empty until start-up assigns them.
bool s_bStarted = false;
NiFixedString s_kStart;
NiFixedString s_kEnd;
} // namespace

void NiAnimationLibraryStartup()
{
    // A repeated start-up returns here, so no loader is registered twice.
    if (s_bStarted)
        return;
    // Set before any registration, so a second call, even one made from inside the steps below,
    // returns at once.
    s_bStarted = true;
    // Fills the key function tables before any loader is registered, so key data read by the first
    // load finds them ready.
    AnimationKey::EnsureTables();
    // NiKeyframeController, NiKeyframeData and NiVisData register the NiTransformController,
    // NiTransformData and NiBoolData creators, so old files load as those classes.
    for (const Loader& k : s_akLoaders)
        NiStream::RegisterLoader(k.pcName, k.pfnCreate);
    // Shut-down removes this same function pointer.
    NiStream::RegisterPostProcessFunction(&ConvertLegacyControllers);
    s_kEnd = "end";
    s_kStart = "start";
    NiGeomMorpherController::CreateTaskPool();
}

void NiAnimationLibraryShutdown()
{
    // A shut-down without a matching start-up, or a second one, does nothing.
    if (!s_bStarted)
        return;
    s_bStarted = false;
    // Unregisters by the same names in the same table order, so every loader that start-up added
    // is removed.
    for (const Loader& k : s_akLoaders)
        NiStream::UnregisterLoader(k.pcName);
    NiStream::UnregisterPostProcessFunction(&ConvertLegacyControllers);
    // Assigning default strings releases the held names, so the name accessors answer empty
    // strings until the next start-up.
    s_kEnd = NiFixedString();
    s_kStart = NiFixedString();
    NiGeomMorpherController::DestroyTaskPool();
}

bool NiIsAnimationLibraryStarted()
{
    return s_bStarted;
}

void NiRegisterAnimationLibrary()
{
    // Lives across calls and is passed by reference to each registration object.
    static uint32_t s_uiCounter = 0;
    // Only the construction and destruction of this object have any effect; nothing else uses it.
    NiLibraryRegistration kRegistration(s_uiCounter, &NiAnimationLibraryStartup,
                                        &NiAnimationLibraryShutdown);
}

const NiFixedString& NiAnimationStartName()
{
    return s_kStart;
}

const NiFixedString& NiAnimationEndName()
{
    return s_kEnd;
}

unsigned int NiAnimationLoaderCount()
{
    // Derived from the table size at compile time, so adding a row needs no other change.
    return sizeof(s_akLoaders) / sizeof(s_akLoaders[0]);
}

const char* NiAnimationLoaderName(unsigned int uiIndex)
{
    // An index past the table answers null instead of reading beyond it.
    return uiIndex < NiAnimationLoaderCount() ? s_akLoaders[uiIndex].pcName : nullptr;
}
