#pragma once
// The Camera group ("Camera", index 1) as the host reaches it. Its script
// commands and the script camera's steps are built on this class by the
// Camera group's own code.
#include "script/commands/ScriptCommandBase.h"

class CScriptCamera : public CScriptCommandBase
{
public:
    CScriptCamera() : CScriptCommandBase(SCRIPT_GROUP_CAMERA) {}

    // Back to the default gameplay camera unless the script camera is
    // current ("SetScriptType" 4).
    virtual void ResetToDefaultCamera() {}
};
