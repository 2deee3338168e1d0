#pragma once
// The Parameter group ("Parameter", index 3) as the script manager reads
// it: the switches that decide how a finished event script goes on. Its
// commands are built on this class by the Parameter group's own code.
#include <cstdint>
#include <map>

#include "script/commands/ScriptCommandBase.h"

class CScriptParameter : public CScriptCommandBase
{
public:
    CScriptParameter() : CScriptCommandBase(SCRIPT_GROUP_PARAMETER) {}

    // A switch word by its parameter id (0 when never set).
    int32_t GetSwitch(int32_t iId) const
    {
        const auto kFound = m_kSwitches.find(iId);
        return kFound == m_kSwitches.end() ? 0 : kFound->second;
    }
    void SetSwitch(int32_t iId, int32_t iValue) { m_kSwitches[iId] = iValue; }

    void Reset() override { m_kSwitches.clear(); }

private:
    std::map<int32_t, int32_t> m_kSwitches;
};
