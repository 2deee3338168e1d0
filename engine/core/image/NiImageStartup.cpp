/*
 * Registers the scene-file loaders for palettes and pixel data and creates the default pixel
 * converter; shutdown undoes these steps in reverse order.
 */
#include "engine/core/image/NiImageStartup.h"

#include "engine/core/image/NiPalette.h"
#include "engine/core/image/NiPixelConverter.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiEngineStartup.h"

void NiImageStartup()
{
    NiStream::RegisterLoader("NiPalette", &NiPalette::CreateObject);
    NiStream::RegisterLoader("NiPixelData", &NiPixelData::CreateObject);
    NiPixelConverter::CreateDefaultPixelConverter();
}

void NiImageShutdown()
{
    NiPixelConverter::ReleasePixelConverter();
    NiStream::UnregisterLoader("NiPixelData");
    NiStream::UnregisterLoader("NiPalette");
}

void NiRegisterImageClasses()
{
    static bool s_bAdded = false;
    // s_bAdded becomes true only when the addition succeeds, so a failed addition is tried again
    // on the next call.
    if (!s_bAdded)
        s_bAdded = NiAddMainLibraryClassStartup(&NiImageStartup, &NiImageShutdown);
}
