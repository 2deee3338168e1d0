#pragma once
// Small map models as the map loader reads them: a main model with the
// ground's rain-ripple layer, a background with its "BG", "enkei" and
// "sky_color" objects, a sky with its ambient light and a distant view.
// Used by the map tests and the sample data.
#include <cstdint>
#include <string>

#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/scene/NiNode.h"
#include "tests/support/TriangleData.h"

namespace vytest
{

inline NiTriShape* MapTriangle(const char* pcName, const NiColor& kAmbient)
{
    NiTriShape* pkShape = new NiTriShape(TriangleData());
    pkShape->SetName(pcName);
    NiMaterialProperty* pkMaterial = new NiMaterialProperty;
    pkMaterial->SetAmbientColor(kAmbient);
    pkShape->AttachProperty(pkMaterial);
    return pkShape;
}

// The map's main model: the ground, the ripple layer (blended) and a few
// props named after the map.
inline NiNode* MapMainModel(const std::string& kName, int iProps = 3)
{
    NiNode* pkRoot = new NiNode;
    pkRoot->SetName(kName.c_str());
    pkRoot->AttachChild(MapTriangle("zimen", NiColor(0.4f, 0.35f, 0.3f)));
    NiTriShape* pkRipple = MapTriangle("zimen_rainripple", NiColor(0.6f, 0.6f, 0.7f));
    NiAlphaProperty* pkAlpha = new NiAlphaProperty;
    pkAlpha->SetAlphaBlending(true);
    pkRipple->AttachProperty(pkAlpha);
    pkRoot->AttachChild(pkRipple);
    for (int i = 0; i < iProps; ++i)
    {
        NiNode* pkProp = new NiNode;
        pkProp->SetName((kName + "_prop" + std::to_string(i)).c_str());
        pkProp->SetTranslate(float(10 * i), 0.0f, float(-5 * i));
        pkProp->AttachChild(MapTriangle("prop", NiColor(0.5f, 0.5f, 0.5f)));
        pkRoot->AttachChild(pkProp);
    }
    return pkRoot;
}

// The background: "BG" (the dome), "enkei" (the far ring) and the hidden
// "sky_color" whose material's ambient colour is the sky's colour.
inline NiNode* MapBackgroundModel(const NiColor& kSky)
{
    NiNode* pkRoot = new NiNode;
    pkRoot->SetName("background");
    NiNode* pkDome = new NiNode;
    pkDome->SetName("BG");
    pkDome->AttachChild(MapTriangle("BG_dome", NiColor(0.3f, 0.4f, 0.6f)));
    pkRoot->AttachChild(pkDome);
    NiNode* pkFar = new NiNode;
    pkFar->SetName("enkei");
    pkFar->AttachChild(MapTriangle("enkei_ring", NiColor(0.2f, 0.25f, 0.3f)));
    pkRoot->AttachChild(pkFar);
    pkRoot->AttachChild(MapTriangle("sky_color", kSky));
    return pkRoot;
}

// The sky: a cloud layer and, inside its first node, the ambient light.
inline NiNode* MapSkyModel()
{
    NiNode* pkRoot = new NiNode;
    pkRoot->SetName("sky");
    NiNode* pkInner = new NiNode;
    pkInner->SetName("sky_lights");
    NiAmbientLight* pkLight = new NiAmbientLight;
    pkLight->SetName("sky_ambient");
    pkInner->AttachChild(pkLight);
    pkRoot->AttachChild(pkInner);
    pkRoot->AttachChild(MapTriangle("BG_d_cloud", NiColor(0.9f, 0.9f, 0.9f)));
    return pkRoot;
}

// The distant view: its first geometry's material colours the fog.
inline NiNode* MapDistantViewModel(const NiColor& kFog)
{
    NiNode* pkRoot = new NiNode;
    pkRoot->SetName("distant");
    pkRoot->AttachChild(MapTriangle("distant_hills", kFog));
    return pkRoot;
}

} // namespace vytest
