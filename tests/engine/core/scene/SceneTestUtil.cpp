/*
 * Implements the RTTI of the four test scene classes. Registers the scene-graph and portal
 * loaders, plus stream loaders for TestGeometry and TestProperty.
 */
#include "tests/engine/core/scene/SceneTestUtil.h"

#include "engine/core/scene/NiSceneGraphStartup.h"

NiImplementRTTI(TestGeometry, NiGeometry);
NiImplementRTTI(BoundOnlyGeometry, TestGeometry);
NiImplementRTTI(TestProperty, NiProperty);
NiImplementRTTI(TestController, NiTimeController);

void RegisterSceneTestLoaders()
{
    NiSceneGraphStartup();
    NiPortalLibraryStartup();
    NiStream::RegisterLoader("TestGeometry", &TestGeometry::CreateObject);
    NiStream::RegisterLoader("TestProperty", &TestProperty::CreateObject);
}
