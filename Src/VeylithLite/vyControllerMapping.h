#pragma once
// Controller mappings: every controller binds the game's 24 inputs to up to
// two device controls each.  One mapping is current; the input layer
// evaluates it each frame.  Mappings live in the settings file, one section
// "Controller <identifier>" per controller, the current one named by
// "Controller" in "System".
#include <cstdint>

#include "Src/VeylithLite/vyController.h"

struct InputBinding
{
    int32_t type;
    int32_t index;
};

enum : uint32_t
{
    VY_INPUT_RELEASED = 0,
    VY_INPUT_SUPPRESSED = 2, // held: does not count until released
    VY_INPUT_PRESSED = 0x80,
    VY_GAME_INPUT_COUNT = 24,
};

class ControllerInput
{
public:
    // Takes the strongest binding's value (0 to 1) and the pressed state.
    void Update(vyController* controller);

    uint32_t number = 0;
    float value = 0.0f;
    uint32_t state = VY_INPUT_RELEASED;
    STRUCT_ARRAY<InputBinding> bindings;
};

class ControllerMapping
{
public:
    vyController* controller = nullptr;
    ARRAY<ControllerInput> inputs{"NO NAME"};
};

struct vyMappingList
{
    ARRAY<ControllerMapping> mappings{"NO NAME"};
    ControllerMapping* current = nullptr;
};
vyMappingList& vyGetMappings();

ControllerMapping* ReadControllerMapping(vyController* controller);
void LoadControllerMappings();
void SaveControllerMappings();
void WriteControllerMapping(ControllerMapping* mapping);
void ResetMappingToDefaults(ControllerMapping* mapping);
void AddBinding(ControllerMapping* mapping, uint32_t input, int32_t type, int32_t index);
void UpdateMapping(ControllerMapping* mapping);
// Every mapping deleted, none current.
void DeleteControllerMappings();

// The glyph that shows a binding in text; -1 for nothing.
int32_t GetBindingGlyphCode(vyController* controller, int32_t type, int32_t index);
bool IsCurrentMappingMouse();

// The game-text language (0 English, 1 French, 2 German) comes from the
// game's text, which the platform cannot include: the game sets this hook
// at start-up.  Without it the names are English.
using vyGameTextLanguageFn = int (*)();
void vySetGameTextLanguageHook(vyGameTextLanguageFn hook);
// The display name of a game input in the game-text language; empty for a
// number outside 0-23.
const char16_t* GetInputDisplayName(uint32_t input);

// Parses "%d,%d,%d,%d" the way the stored values are read: numbers are
// taken in order until one is missing or malformed; those read are stored,
// the rest keep their values.  Returns how many were read.
int vyParseBindingText(const char* text, int32_t values[4]);
