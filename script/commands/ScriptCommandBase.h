#pragma once
// The base of the six command groups. Each group registers its commands in
// its own namespace (the host publishes it as a root member named after the
// group) and takes part in every script's start and end. The script manager
// creates and owns them, in the order of their indices.
#include <cstdint>

class CScriptSystem;

enum ScriptGroupIndex : int32_t
{
    SCRIPT_GROUP_CHARACTER = 0,
    SCRIPT_GROUP_CAMERA = 1,
    SCRIPT_GROUP_SOUND = 2,
    SCRIPT_GROUP_PARAMETER = 3,
    SCRIPT_GROUP_SCENE = 4,
    SCRIPT_GROUP_BATTLE = 5,
    SCRIPT_GROUP_COUNT = 6,
};

class CScriptCommandBase
{
public:
    explicit CScriptCommandBase(int32_t iIndex) : m_iIndex(iIndex) {}
    virtual ~CScriptCommandBase() = default;
    CScriptCommandBase(const CScriptCommandBase&) = delete;
    CScriptCommandBase& operator=(const CScriptCommandBase&) = delete;

    // Registers the group's commands into the host's current group.
    virtual void Register(CScriptSystem& kHost) {}
    virtual void OnScriptStart() {}
    virtual void OnScriptEnd() {}
    virtual void Reset() {}

    int32_t GetIndex() const { return m_iIndex; }

private:
    int32_t m_iIndex;
};
