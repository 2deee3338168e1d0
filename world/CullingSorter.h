#pragma once
// The game's sorter of the frame's transparent geometry, which the game
// system installs as the renderer's sorting accumulator when it creates the
// renderer. The world subsystem registers the factory; until then the
// renderer keeps its own sorter.
class NiAccumulator;

class CCullingSorter
{
public:
    using Factory = NiAccumulator* (*)();

    // A new sorter; null while no factory is registered.
    static NiAccumulator* Create() { return s_pfnFactory ? s_pfnFactory() : nullptr; }
    static void SetFactory(Factory pfnFactory) { s_pfnFactory = pfnFactory; }

private:
    static inline Factory s_pfnFactory = nullptr;
};
