/*
 * Builds, evaluates and stores per-controller bindings for the game's 24 inputs. A fixed table
 * gives each input three display names, a default key for the keyboard or mouse, and a default pad
 * binding. ResetMappingToDefaults applies that table, and ReadControllerMapping then overrides the
 * first two bindings of each input from the controller's settings section. LoadControllerMappings
 * makes a mapping for every controller except the keyboard and picks the current one.
 * UpdateMapping turns device readings into a value and a pressed state each frame, and
 * SaveControllerMappings writes the choice and every mapping back.
 */
#include "Src/VeylithLite/vyControllerMapping.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "Src/VeylithLite/vyConfig.h"
#include "sdk/win32/win32_profile.h"

namespace
{

// One row of the defaults. `names` is picked by the language column, `key` is the binding given to
// the keyboard or mouse, and `pad` is the one given to any other controller.
struct GameInput
{
    const char16_t* names[3]; // English, French, German
    int32_t key;
    InputBinding pad;
};

// Row i belongs to game input i, so the order of the rows is the input numbering. Pad defaults are
// {type, index} pairs of the VY_CONTROL_* types. The last row's pad type is VY_CONTROL_NONE, so
// pads get no default for that input.
const GameInput kInputs[VY_GAME_INPUT_COUNT] = {
    {{u"Up", u"Haut", u"Nach Oben"}, 200, {4, 0}},
    {{u"Down", u"Bas", u"Nach Unten"}, 208, {4, 1}},
    {{u"Left", u"Gauche", u"Links"}, 203, {4, 2}},
    {{u"Right", u"Droite", u"Recht"}, 205, {4, 3}},
    {{u"Move Up", u"Avancer", u"Nach Oben (Spieler)"}, 17, {2, 2}},
    {{u"Move Down", u"Reculer", u"Nach Unten (Spieler)"}, 31, {2, 3}},
    {{u"Move Left", u"Gauche", u"Links (Spieler)"}, 30, {2, 0}},
    {{u"Move Right", u"Droite", u"Recht (Spieler)"}, 32, {2, 1}},
    {{u"Camera Up", u"Camera Haut", u"Nach Oben (Kamera)"}, 23, {2, 8}},
    {{u"Camera Down", u"Camera Bas", u"Nach Unten (Kamera)"}, 37, {2, 9}},
    {{u"Camera Left", u"Camera Gauche", u"Links (Kamera)"}, 36, {2, 7}},
    {{u"Camera Right", u"Camera Droite", u"Recht (Kamera)"}, 38, {2, 6}},
    {{u"Strong Attack", u"Attaque Fort", u"Starker Angriff"}, 33, {3, 3}},
    {{u"Confirm", u"Confirmer", u"Bestätigen"}, 28, {3, 0}},
    {{u"Weak Attack", u"Attaque Faible", u"Schwacher Angriff"}, 18, {3, 2}},
    {{u"Jump", u"Sauter", u"Springen"}, 14, {3, 1}},
    {{u"Pause", u"Pause", u"Pause"}, 57, {3, 7}},
    {{u"Reverse Blade", u"Tourner Sabre", u"Reverse- Klinge"}, 16, {3, 6}},
    {{u"Draw Weapon", u"Sortir Arme", u"Ziehen Schwert"}, 201, {3, 4}},
    {{u"Guard", u"Blocker", u"Bewachen"}, 209, {3, 5}},
    {{u"Apologize", u"Demander Pardon", u"Sich Entschuldigen"}, 44, {2, 5}},
    {{u"Change Target", u"Changer la Cible", u"Ziel Ändern"}, 46, {2, 4}},
    {{u"Map Shortcut", u"Carte", u"Karte Abkürzung"}, 50, {3, 8}},
    {{u"Walk Toggle", u"Basculer Marche", u"Gahen Umschalten"}, 42, {0, 0}},
};

// Null until vySetGameTextLanguageHook runs; while it is null, every display name comes from the
// English column.
vyGameTextLanguageFn g_languageHook = nullptr;

// A null controller gives the section "Controller " with an empty identifier. snprintf cuts a long
// identifier to fit `capacity`.
void SectionName(vyController* controller, char* out, size_t capacity)
{
    std::snprintf(out, capacity, "Controller %s", controller ? controller->identifier : "");
}

// True only for the list's current mouse or keyboard. Such mappings get key defaults; every other
// controller gets pad defaults.
bool IsKeyboardOrMouse(vyController* controller)
{
    vyControllerList& list = vyGetControllers();
    return controller && (controller == static_cast<vyController*>(list.mouse) ||
                          controller == static_cast<vyController*>(list.keyboard));
}

// Whether a binding read from the settings file names a control its type
// can index; any other would be read as nothing and shown by a glyph
// computed past its table.
bool IsBindingInRange(int32_t type, int32_t index)
{
    switch (type)
    {
    case VY_CONTROL_NONE: return true;
    case VY_CONTROL_KEY: return index >= 0 && index < VY_KEY_COUNT;
    case VY_CONTROL_HALF_AXIS: return index >= 0 && index < VY_HALF_AXIS_COUNT;
    case VY_CONTROL_BUTTON: return index >= 0 && index < VY_BUTTON_COUNT;
    case VY_CONTROL_POV: return index >= 0 && index < VY_POV_DIRECTION_COUNT;
    }
    // Negative or unknown types are refused, so the stored pair is ignored.
    return false;
}

} // namespace

// Made on the first call and never deleted here, so the list stays reachable even while statics
// are destroyed at exit.
vyMappingList& vyGetMappings()
{
    static vyMappingList* list = new vyMappingList;
    return *list;
}

void vySetGameTextLanguageHook(vyGameTextLanguageFn hook)
{
    g_languageHook = hook;
}

// Any hook result other than 1 or 2, negative ones included, falls back to column 0. A result of 2
// picks column 2, while a result of 5 picks column 0.
const char16_t* GetInputDisplayName(uint32_t input)
{
    if (input >= VY_GAME_INPUT_COUNT)
        return u"";
    const int language = g_languageHook ? g_languageHook() : 0;
    const int column = language == 1 ? 1 : language == 2 ? 2 : 0;
    return kInputs[input].names[column];
}

// Spaces may come before each sign or number but not before a comma. "3, 5,x" reads 3 and 5 and
// returns 2, leaving values[2] and values[3] as they were. "3 ,5" stops after 3 and returns 1. A
// null text reads as empty and returns 0.
int vyParseBindingText(const char* text, int32_t values[4])
{
    const char* p = text ? text : "";
    int read = 0;
    for (; read < 4; ++read)
    {
        if (read > 0)
        {
            if (*p != ',')
                break;
            ++p;
        }
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            break;
        int64_t value = 0;
        bool overflow = false;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        {
            value = value * 10 + (*p - '0');
            // The accumulator saturates at INT32_MAX + 1, so the int64 cannot overflow however
            // many digits follow. That exact value is not flagged, so "-2147483648" still yields
            // INT32_MIN, while "2147483648" fails the range check below.
            if (value > int64_t(INT32_MAX) + 1)
            {
                overflow = true;
                value = int64_t(INT32_MAX) + 1;
            }
        }
        if (negative)
            value = -value;
        if (overflow || value > INT32_MAX || value < INT32_MIN)
            break; // a number that does not fit is not read
        values[read] = int32_t(value);
    }
    return read;
}

// Starts from 0 each frame and keeps the highest binding value. A null controller, or one with
// neither a device nor an XInput user, leaves 0 and so reads as released, which also ends any
// suppression.
void ControllerInput::Update(vyController* controller)
{
    value = 0.0f;
    if (controller && controller->HasDeviceOrUser())
    {
        vyKeyboard* keyboard = vyGetControllers().keyboard;
        for (const InputBinding& binding : bindings)
        {
            if (binding.type == VY_CONTROL_NONE)
                continue;
            float v = controller->GetValue(binding.type, binding.index);
            // An axis reading of 1.3 counts as 1, and one of -0.2 counts as 0.
            v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
            if (v > value)
                value = v;
            // Tests the running maximum, not only this binding. When key 0x1C or 0x9C is bound,
            // the value is above 0.5 and the keyboard holds key 0x38 down, the input is forced to
            // suppressed and stays so until it is released.
            if (binding.type == VY_CONTROL_KEY &&
                (binding.index == 0x1C || binding.index == 0x9C) && value > 0.5f && keyboard &&
                vyIsStateDown(keyboard->keys[0x38]))
                state = VY_INPUT_SUPPRESSED;
        }
    }
    // Pressed means a value above 0.5. A suppressed input stays suppressed while still pressed.
    // For example, 0.7 after suppression stays suppressed, then 0.3 releases it, and a later 0.7
    // reports pressed.
    const bool pressed = value > 0.5f;
    if (state == VY_INPUT_SUPPRESSED)
        state = pressed ? VY_INPUT_SUPPRESSED : VY_INPUT_RELEASED;
    else
        state = pressed ? VY_INPUT_PRESSED : VY_INPUT_RELEASED;
}

// Null mappings and input numbers past the mapping's inputs are ignored. The binding is appended
// with no limit on count, and the input's value and state are cleared so a stale press does not
// survive the change.
void AddBinding(ControllerMapping* mapping, uint32_t input, int32_t type, int32_t index)
{
    if (!mapping || input >= uint32_t(mapping->inputs.Count()))
        return;
    ControllerInput* target = mapping->inputs[int32_t(input)];
    target->bindings.Add(InputBinding{type, index});
    target->value = 0.0f;
    target->state = VY_INPUT_RELEASED;
}

// Inputs are created only when the mapping has none; otherwise the existing ones are renumbered,
// emptied and given their defaults. A mapping with fewer than 24 inputs keeps that count, because
// the loop stops at Count().
void ResetMappingToDefaults(ControllerMapping* mapping)
{
    if (!mapping)
        return;
    if (mapping->inputs.Count() == 0)
        for (uint32_t i = 0; i < VY_GAME_INPUT_COUNT; ++i)
            mapping->inputs.Add(new ControllerInput);
    const bool keys = IsKeyboardOrMouse(mapping->controller);
    for (uint32_t i = 0; i < uint32_t(mapping->inputs.Count()) && i < VY_GAME_INPUT_COUNT; ++i)
    {
        ControllerInput* input = mapping->inputs[int32_t(i)];
        input->number = i;
        input->bindings.RemoveAll();
        if (keys)
            AddBinding(mapping, i, VY_CONTROL_KEY, kInputs[i].key);
        else if (kInputs[i].pad.type != VY_CONTROL_NONE)
            AddBinding(mapping, i, kInputs[i].pad.type, kInputs[i].pad.index);
        // Every input ends with at least two bindings, including pads with no default. These are
        // slots 0 and 1, which ReadControllerMapping overwrites directly.
        while (input->bindings.Count() < 2)
            AddBinding(mapping, i, VY_CONTROL_NONE, 0);
    }
}

// The mapping joins the global list before anything is read, and it starts from the defaults, so a
// missing key leaves the defaults in place. Keys run from "Input00" to "Input23".
ControllerMapping* ReadControllerMapping(vyController* controller)
{
    auto* mapping = new ControllerMapping;
    mapping->controller = controller;
    vyGetMappings().mappings.Add(mapping);
    ResetMappingToDefaults(mapping);

    char section[96];
    SectionName(controller, section, sizeof(section));
    for (uint32_t i = 0; i < VY_GAME_INPUT_COUNT; ++i)
    {
        char key[16];
        std::snprintf(key, sizeof(key), "Input%02u", i);
        char text[256];
        win32::GetPrivateProfileStringA(section, key, "-1,-1,-1,-1", text, sizeof(text),
                                        vyGetSettingsPath());
        // Preset to -1 so that pairs the text does not supply read as "keep the default". "3,2"
        // replaces binding 0 with button 2 and leaves binding 1 alone. The fallback "-1,-1,-1,-1"
        // changes nothing.
        int32_t values[4] = {-1, -1, -1, -1};
        vyParseBindingText(text, values);
        ControllerInput* input = mapping->inputs[int32_t(i)];
        // A binding out of range is dropped like a bad line: the default
        // stays in its place.
        bool changed = false;
        // Only type -1 means no change; a stored "0,0" clears the binding to VY_CONTROL_NONE.
        if (values[0] != -1 && IsBindingInRange(values[0], values[1]))
        {
            input->bindings[0] = InputBinding{values[0], values[1]};
            changed = true;
        }
        if (values[2] != -1 && IsBindingInRange(values[2], values[3]))
        {
            input->bindings[1] = InputBinding{values[2], values[3]};
            changed = true;
        }
        if (changed)
        {
            input->value = 0.0f;
            input->state = VY_INPUT_RELEASED;
        }
    }
    return mapping;
}

// The keyboard gets no mapping of its own. The current mapping starts as the mouse's, then becomes
// any mapping whose identifier equals the "System" "Controller" value. When several match, the
// last in the list wins; with no match and no mouse, none is current.
void LoadControllerMappings()
{
    vyControllerList& list = vyGetControllers();
    vyMappingList& mappings = vyGetMappings();
    for (vyController* controller : list.controllers)
        if (controller != static_cast<vyController*>(list.keyboard))
            ReadControllerMapping(controller);
    mappings.current = nullptr;
    for (ControllerMapping* mapping : mappings.mappings)
        if (list.mouse && mapping->controller == static_cast<vyController*>(list.mouse))
            mappings.current = mapping;
    char wanted[256];
    win32::GetPrivateProfileStringA("System", "Controller", "", wanted, sizeof(wanted),
                                    vyGetSettingsPath());
    for (ControllerMapping* mapping : mappings.mappings)
        if (mapping->controller && std::strcmp(mapping->controller->identifier, wanted) == 0)
            mappings.current = mapping;
}

// An input is written as "type,index" when it has one binding and as its first two pairs when it
// has more. Bindings past the second are not stored, and inputs without bindings are skipped,
// leaving any older value in the file.
void WriteControllerMapping(ControllerMapping* mapping)
{
    if (!mapping)
        return;
    char section[96];
    SectionName(mapping->controller, section, sizeof(section));
    for (uint32_t i = 0; i < VY_GAME_INPUT_COUNT && int32_t(i) < mapping->inputs.Count(); ++i)
    {
        const ControllerInput* input = mapping->inputs[int32_t(i)];
        char key[16];
        std::snprintf(key, sizeof(key), "Input%02u", i);
        char value[64];
        if (input->bindings.Count() == 1)
            std::snprintf(value, sizeof(value), "%d,%d", input->bindings[0].type,
                          input->bindings[0].index);
        else if (input->bindings.Count() >= 2)
            std::snprintf(value, sizeof(value), "%d,%d,%d,%d", input->bindings[0].type,
                          input->bindings[0].index, input->bindings[1].type,
                          input->bindings[1].index);
        else
            continue;
        win32::WritePrivateProfileStringA(section, key, value, vyGetSettingsPath());
    }
}

// The controller choice is written only when the current mapping has a controller. Every mapping
// is then written, the current one included.
void SaveControllerMappings()
{
    vyMappingList& mappings = vyGetMappings();
    if (mappings.current && mappings.current->controller)
        win32::WritePrivateProfileStringA(
            "System", "Controller", mappings.current->controller->identifier, vyGetSettingsPath());
    for (ControllerMapping* mapping : mappings.mappings)
        WriteControllerMapping(mapping);
}

// Every input is evaluated against the mapping's own controller, whether or not the mapping is
// current.
void UpdateMapping(ControllerMapping* mapping)
{
    if (!mapping)
        return;
    for (ControllerInput* input : mapping->inputs)
        input->Update(mapping->controller);
}

// `current` is cleared along with the list, so it never points at a removed mapping.
void DeleteControllerMappings()
{
    vyMappingList& mappings = vyGetMappings();
    mappings.mappings.RemoveAll();
    mappings.current = nullptr;
}

// Codes are the control index plus a base for each type. Keys keep their code, half-axes add
// 0x122, and buttons add 0xF0 on the current mouse and 0xFA elsewhere. POV directions use index %
// 4 plus 0x11A, so all four POVs share four codes. Mouse button 1 gives 0xF1 and POV index 6 gives
// 0x11C.
int32_t GetBindingGlyphCode(vyController* controller, int32_t type, int32_t index)
{
    switch (type)
    {
    case VY_CONTROL_KEY: return index;
    case VY_CONTROL_HALF_AXIS: return index + 0x122;
    case VY_CONTROL_BUTTON:
    {
        vyMouse* mouse = vyGetControllers().mouse;
        const bool isMouse = mouse && controller == static_cast<vyController*>(mouse);
        return index + (isMouse ? 0xF0 : 0xFA);
    }
    case VY_CONTROL_POV: return index % 4 + 0x11A;
    }
    return -1;
}

// False when there is no mouse or no current mapping.
bool IsCurrentMappingMouse()
{
    vyMappingList& mappings = vyGetMappings();
    vyMouse* mouse = vyGetControllers().mouse;
    return mouse && mappings.current &&
           mappings.current->controller == static_cast<vyController*>(mouse);
}

// The platform's calls at shut-down and after a minimise.
void SaveControllerMapping()
{
    SaveControllerMappings();
}

// Marks every input of the current mapping suppressed, so anything held now counts only after it
// is released and pressed again. With no current mapping nothing happens.
void SuppressHeldMappedInputs()
{
    if (ControllerMapping* current = vyGetMappings().current)
        for (ControllerInput* input : current->inputs)
            input->state = VY_INPUT_SUPPRESSED;
}
