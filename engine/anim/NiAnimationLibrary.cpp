#include "engine/anim/NiAnimationLibrary.h"

#include "engine/anim/NiKeyData.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiEngineStartup.h"

namespace
{
struct Loader
{
    const char* pcName;
    NiStreamCreateFunction pfnCreate;
};

// Case-insensitive alphabetical order.
const Loader s_akLoaders[] = {
    {"NiBoolData", &NiBoolData::CreateObject},
    {"NiBoolInterpolator", &NiBoolInterpolator::CreateObject},
    {"NiBoolTimelineInterpolator", &NiBoolTimelineInterpolator::CreateObject},
    {"NiColorData", &NiColorData::CreateObject},
    {"NiColorInterpolator", &NiColorInterpolator::CreateObject},
    {"NiFloatData", &NiFloatData::CreateObject},
    {"NiFloatInterpolator", &NiFloatInterpolator::CreateObject},
    {"NiPoint3Interpolator", &NiPoint3Interpolator::CreateObject},
    {"NiPosData", &NiPosData::CreateObject},
    {"NiQuaternionInterpolator", &NiQuaternionInterpolator::CreateObject},
    {"NiRotData", &NiRotData::CreateObject},
    {"NiVisData", &NiBoolData::CreateObject},
};

bool s_bStarted = false;
NiFixedString s_kStart;
NiFixedString s_kEnd;
} // namespace

void NiAnimationLibraryStartup()
{
    if (s_bStarted)
        return;
    s_bStarted = true;
    AnimationKey::EnsureTables();
    for (const Loader& k : s_akLoaders)
        NiStream::RegisterLoader(k.pcName, k.pfnCreate);
    s_kEnd = "end";
    s_kStart = "start";
}

void NiAnimationLibraryShutdown()
{
    if (!s_bStarted)
        return;
    s_bStarted = false;
    for (const Loader& k : s_akLoaders)
        NiStream::UnregisterLoader(k.pcName);
    s_kEnd = NiFixedString();
    s_kStart = NiFixedString();
}

bool NiIsAnimationLibraryStarted()
{
    return s_bStarted;
}

void NiRegisterAnimationLibrary()
{
    static uint32_t s_uiCounter = 0;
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
    return sizeof(s_akLoaders) / sizeof(s_akLoaders[0]);
}

const char* NiAnimationLoaderName(unsigned int uiIndex)
{
    return uiIndex < NiAnimationLoaderCount() ? s_akLoaders[uiIndex].pcName : nullptr;
}
