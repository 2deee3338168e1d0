#pragma once
// The environment that follows the world clock: the lights' colours and
// dimmers, the camera's far clip plane and the fog, blended between the time
// bands for the current map and weather set. The game parts and the scripts
// apply it after a map change, a clock jump and each frame while the
// environment follows the clock. Every target is compared first and written
// only on a change; a light's change advances its revision.
class NiFogProperty;

void UpdateEnvironment();

// The fog property of the game's scene root, when it carries one; null
// when it has none (the scene root sets it).
void SetEnvironmentFog(NiFogProperty* pkFog);
NiFogProperty* GetEnvironmentFog();
