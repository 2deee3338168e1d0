/*
 * Ties properties and textures into the main library's start-up and shut-down. Start-up builds the
 * name tables and puts a fresh default instance of each property type into the NiProperty table.
 * It then registers a scene-file loader for each entry of s_akLoaders and creates the
 * single-shader material library. Shut-down undoes the same steps in reverse order, and
 * NiRegisterPropertyClasses hands the pair to the main library.
 */
#include "engine/core/property/NiPropertyStartup.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiSingleShaderMaterial.h"
#include "engine/core/property/NiSourceCubeMap.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/property/NiStencilProperty.h"
#include "engine/core/property/NiSwitchProperties.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/system/NiEngineStartup.h"

namespace
{
// Pairs a class name as it appears in a scene file with that class's create function. One table
// drives both registering and unregistering, so a class added here gets both.
struct Loader
{
    const char* pcName;
    NiStreamCreateFunction pfnCreate;
};

const Loader s_akLoaders[] = {
    {"NiAlphaProperty", &NiAlphaProperty::CreateObject},
    {"NiDitherProperty", &NiDitherProperty::CreateObject},
    {"NiFogProperty", &NiFogProperty::CreateObject},
    {"NiMaterialProperty", &NiMaterialProperty::CreateObject},
    {"NiRendererSpecificProperty", &NiRendererSpecificProperty::CreateObject},
    {"NiShadeProperty", &NiShadeProperty::CreateObject},
    {"NiSpecularProperty", &NiSpecularProperty::CreateObject},
    {"NiStencilProperty", &NiStencilProperty::CreateObject},
    {"NiTexturingProperty", &NiTexturingProperty::CreateObject},
    {"NiVertexColorProperty", &NiVertexColorProperty::CreateObject},
    {"NiWireframeProperty", &NiWireframeProperty::CreateObject},
    {"NiZBufferProperty", &NiZBufferProperty::CreateObject},
    {"NiTextureEffect", &NiTextureEffect::CreateObject},
    {"NiSourceTexture", &NiSourceTexture::CreateObject},
    {"NiSourceCubeMap", &NiSourceCubeMap::CreateObject},
    {"NiPersistentSrcTextureRendererData", &NiPersistentSrcTextureRendererData::CreateObject},
};
} // namespace

void NiPropertyStartup()
{
    NiTexturingProperty::CreateMapNames();
    NiTextureEffect::CreateTypeNames();
    // In type order: alpha, dither, fog, material, renderer-specific,
    // shade, specular, stencil, texturing, vertex colour, wireframe,
    // z-buffer.
    NiProperty::SetDefault(NiProperty::ALPHA, new NiAlphaProperty);
    NiProperty::SetDefault(NiProperty::DITHER, new NiDitherProperty);
    NiProperty::SetDefault(NiProperty::FOG, new NiFogProperty);
    NiProperty::SetDefault(NiProperty::MATERIAL, new NiMaterialProperty);
    NiProperty::SetDefault(NiProperty::RENDERER_SPECIFIC, new NiRendererSpecificProperty);
    NiProperty::SetDefault(NiProperty::SHADE, new NiShadeProperty);
    NiProperty::SetDefault(NiProperty::SPECULAR, new NiSpecularProperty);
    NiProperty::SetDefault(NiProperty::STENCIL, new NiStencilProperty);
    NiProperty::SetDefault(NiProperty::TEXTURING, new NiTexturingProperty);
    NiProperty::SetDefault(NiProperty::VERTEX_COLOR, new NiVertexColorProperty);
    NiProperty::SetDefault(NiProperty::WIREFRAME, new NiWireframeProperty);
    NiProperty::SetDefault(NiProperty::ZBUFFER, new NiZBufferProperty);
    // Each loader is registered under its class name. The list also covers texture and
    // texture-effect classes that have no default instance.
    for (const Loader& k : s_akLoaders)
        NiStream::RegisterLoader(k.pcName, k.pfnCreate);
    // The material library is made last and is the first thing shut-down removes.
    NiSingleShaderMaterialLibrary::CreateInstance();
}

void NiPropertyShutdown()
{
    NiSingleShaderMaterialLibrary::DestroyInstance();
    for (const Loader& k : s_akLoaders)
        NiStream::UnregisterLoader(k.pcName);
    // Setting each slot to null releases the table's reference to the default built at start-up. A
    // property state that still points at a default keeps that default alive.
    for (unsigned int i = 0; i < NiProperty::MAX_TYPES; ++i)
        NiProperty::SetDefault(i, nullptr);
    // The name tables are released last, after the defaults and loaders are gone, reversing their
    // creation first in start-up.
    NiTextureEffect::ReleaseTypeNames();
    NiTexturingProperty::ReleaseMapNames();
}

void NiRegisterPropertyClasses()
{
    // The flag stops repeated calls from adding the pair twice. It is set only when the add
    // reports success, so a failed add is tried again on the next call.
    static bool s_bAdded = false;
    if (!s_bAdded)
        s_bAdded = NiAddMainLibraryClassStartup(&NiPropertyStartup, &NiPropertyShutdown);
}
