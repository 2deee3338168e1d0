#pragma once
// The UI factory: a screen id to a new screen in state 0. Each screen class
// registers its creator under its id when its library starts (the screen
// subsystems register theirs); an id with no creator, an id above 51 or a
// failed allocation gives null.
#include <cstdint>

class CUIBase;

inline constexpr int32_t kUIFactoryMaxId = 51;

using UIScreenCreator = CUIBase* (*)();

// Registers (or, with null, removes) the creator of an id; false for an id
// outside 0 to 51.
bool RegisterUIScreen(int32_t iId, UIScreenCreator pfnCreator);
void ClearUIScreenRegistry();
bool HasUIScreenCreator(int32_t iId);

CUIBase* UIFactoryCreate(int32_t iId);
