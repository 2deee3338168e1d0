#pragma once
// The program's registration lists: the engine libraries, recorded before
// the engine starts (nothing relies on static objects being linked in), and
// what the game's subsystems answer to the layers below them.

// The engine libraries, in the order their start-ups run.
void RegisterEngineLibraries();
// The factories of the managers the game task makes, each its own
// subsystem's; a manager whose subsystem has none yet stays absent.
void RegisterGameManagerFactories();
// The game's answers to the lower layers (and the managers' factories) (the game-state record's hooks,
// the sound code's view of the game, the controller names' language).
void RegisterGameServices();
void UnregisterGameServices();
