#pragma once
// An NPC's armed interrupts as the interpreter asks them: before every
// instruction it asks the set for a firing interrupt, and it disarms them
// all when the talk tracker holds the NPC. Abstract: the interrupt set with
// its kinds and arming, built with the interrupt opcodes, fills it in; until
// then an interpreter has no set and tests none.

#include <cstdint>

class CAsNpcRecord;

class CAsInterruptSet
{
public:
    virtual ~CAsInterruptSet() = default;
    // The jump target of the first interrupt that fires, or -1.
    virtual int32_t Pick(CAsNpcRecord& kRecord) = 0;
    // Disarms every interrupt.
    virtual void DisarmAll() = 0;
    // The character went away: conditions that watch it are dropped.
    virtual void ForgetCharacter(int32_t iCharacterId) = 0;
};
