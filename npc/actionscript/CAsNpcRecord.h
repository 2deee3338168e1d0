#pragma once
// One scripted NPC: its character, its script and current sub-script, the
// six behaviour-command slots and its interpreter. Here so far: what the
// interpreter and the handlers' argument access need; perception and event
// selection join it with the record's own work.

#include <cstdint>
#include <memory>

#include "npc/actionscript/CAsNbCmd.h"

class CAsInterpreter;
class CAsLabelTable;

class CAsNpcRecord
{
public:
    static constexpr uint32_t COMMAND_SLOTS = 6;

    CAsNpcRecord(int32_t iCharacterId, const uint8_t* pucScript);
    ~CAsNpcRecord();

    int32_t GetCharacterId() const { return m_iCharacterId; }
    const uint8_t* GetScript() const { return m_pucScript; }
    uint32_t GetSubScript() const { return m_uiSubScript; }
    void SetSubScript(uint32_t uiSub) { m_uiSubScript = uiSub; }
    CAsInterpreter& GetInterpreter() { return *m_spInterpreter; }

    CAsNbCmd* GetCommand(uint32_t uiSlot) const
    {
        return uiSlot < COMMAND_SLOTS ? m_aspCommands[uiSlot].get() : nullptr;
    }
    void SetCommand(uint32_t uiSlot, std::unique_ptr<CAsNbCmd> spCommand)
    {
        if (uiSlot < COMMAND_SLOTS)
            m_aspCommands[uiSlot] = std::move(spCommand);
    }

    // Operands of the current instruction (current sub-script, the
    // interpreter's program counter), labels resolved.
    uint16_t GetArgument(uint32_t uiIndex) const;
    uint32_t GetArgumentCount() const;
    const char* GetString() const;
    bool IsAtEnd() const;

private:
    int32_t m_iCharacterId;
    const uint8_t* m_pucScript;
    uint32_t m_uiSubScript = 0;
    std::unique_ptr<CAsNbCmd> m_aspCommands[COMMAND_SLOTS];
    std::unique_ptr<CAsInterpreter> m_spInterpreter;
};
