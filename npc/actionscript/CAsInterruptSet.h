#pragma once
// An NPC's armed interrupts. The interpreter asks the set for a firing
// interrupt before every instruction; the interrupt kinds and their arming
// come with the interrupt opcodes.

#include <cstdint>

class CAsNpcRecord;

class CAsInterruptSet
{
public:
    virtual ~CAsInterruptSet() = default;
    // The jump target of the first interrupt that fires, or -1.
    virtual int32_t Pick(CAsNpcRecord& kRecord) { return -1; }
    // Disarms every interrupt.
    virtual void DisarmAll() {}
    // The character went away: conditions that watch it are dropped.
    virtual void ForgetCharacter(int32_t iCharacterId) {}
};
