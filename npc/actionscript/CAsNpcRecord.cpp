/*
 * Builds an NPC record with its own interpreter and reads the current instruction's operands
 * through the script query functions. Each query is located by the record's script, its current
 * sub-script and the interpreter's program counter.
 */
#include "npc/actionscript/CAsNpcRecord.h"

#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsInterpreter.h"

// The interpreter is declared last, so the id, script and slots are set before it receives the
// record.
CAsNpcRecord::CAsNpcRecord(int32_t iCharacterId, const uint8_t* pucScript)
    : m_iCharacterId(iCharacterId), m_pucScript(pucScript),
      m_spInterpreter(new CAsInterpreter(*this))
{
}

CAsNpcRecord::~CAsNpcRecord() = default;

uint16_t CAsNpcRecord::GetArgument(uint32_t uiIndex) const
{
    CAsData* pkData = CAsData::GetInstance();
    // A null label table is passed when CAsData has no instance.
    return GetAsArgument(m_pucScript, m_uiSubScript, m_spInterpreter->GetPc(), uiIndex,
                         pkData ? pkData->GetLabelTable() : nullptr);
}

uint32_t CAsNpcRecord::GetArgumentCount() const
{
    return GetAsArgumentCount(m_pucScript, m_uiSubScript, m_spInterpreter->GetPc());
}

const char* CAsNpcRecord::GetString() const
{
    return GetAsString(m_pucScript, m_uiSubScript, m_spInterpreter->GetPc());
}

bool CAsNpcRecord::IsAtEnd() const
{
    // A program counter at or past the instruction count counts as the end.
    return GetAsInstructionCount(m_pucScript, m_uiSubScript) <= m_spInterpreter->GetPc();
}
