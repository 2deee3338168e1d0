/*
 * Defines run-time type information for the test geometry, property and controller classes, and
 * RegisterSceneTestLoaders runs the scene-graph and portal startups before registering loaders for
 * the test geometry and property classes.
 */
#include "tests/engine/core/SceneTestUtil.h"

#include "engine/core/NiSceneGraphStartup.h"

NiImplementRTTI(TestGeometry, NiGeometry);
NiImplementRTTI(TestProperty, NiProperty);
NiImplementRTTI(TestController, NiTimeController);

void RegisterSceneTestLoaders()
{
    NiSceneGraphStartup();
    NiPortalLibraryStartup();
    NiStream::RegisterLoader("TestGeometry", &TestGeometry::CreateObject);
    NiStream::RegisterLoader("TestProperty", &TestProperty::CreateObject);
}
