/*
 * Ties this renderer's subclass to the scene-file loader. Registering maps the base class's name
 * to this class's factory, and unregistering maps the same name back to the base's factory.
 */
#include "engine/render/NiDX9PersistentSrcTextureRendererData.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"

NiImplementRTTI(NiDX9PersistentSrcTextureRendererData, NiPersistentSrcTextureRendererData);

NiObject* NiDX9PersistentSrcTextureRendererData::CreateObject()
{
    return new NiDX9PersistentSrcTextureRendererData;
}

void NiDX9PersistentSrcTextureRendererData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiPersistentSrcTextureRendererData::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}

void NiDX9PersistentSrcTextureRendererData::RegisterLoader()
{
    NiStream::RegisterLoader("NiPersistentSrcTextureRendererData", &CreateObject);
}

void NiDX9PersistentSrcTextureRendererData::UnregisterLoader()
{
    // The name is rebound rather than removed, so files that name it still load afterwards, as
    // base objects.
    NiStream::RegisterLoader("NiPersistentSrcTextureRendererData",
                             &NiPersistentSrcTextureRendererData::CreateObject);
}
