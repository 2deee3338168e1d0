#pragma once
// Test hooks of the physics stand-in: live-object counts, failure injection
// and a recording scene that logs the calls made on it.
#include "sdk/physx/NxPhysics.h"

#include <string>
#include <vector>

namespace physx::test
{

// Live stand-in objects (SDK, scenes, actors, shapes, materials, joints,
// meshes, controllers and their managers); 0 once everything is released.
int LiveObjects();

// Makes the next `count` calls of that name fail: "NxCreatePhysicsSDK",
// "createScene", "createActor", "createJoint", "createMaterial",
// "createConvexMesh", "createTriangleMesh", "createClothMesh",
// "createController".
void FailNext(const std::string& call, int count = 1);
void ClearFailures();

// The sub-steps the last fetchResults of the scene ran.
NxU32 LastSubSteps(NxScene& scene);

// A scene that records each call ("simulate 0.033333", "setTiming 0.016667 2
// 0", "createActor", ...) into the log and forwards it to the inner scene.
// The recording scene does not own the inner one.
class RecordingScene;
RecordingScene* MakeRecordingScene(NxScene& inner, std::vector<std::string>& log);
NxScene& AsScene(RecordingScene& scene);
void DestroyRecordingScene(RecordingScene* scene);

} // namespace physx::test
