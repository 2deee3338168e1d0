#pragma once
// What the action scripts answer for the game-state record's chapter reset:
// whether the action-script manager exists, an NPC definition's save index
// and a label's value. The program registers them at start-up; they answer
// through the manager and the action-script data that exist at the time of
// the call.

void RegisterActionScriptRecordHooks();
