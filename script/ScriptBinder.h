#pragma once
// Native binding: how game code is made callable from scripts. A native is
// a binder, an executable object stored as a member; a script call of that
// member runs the binder as a frame of the calling thread. A plain native
// function completes in the step of its call; a native that waits frames
// is a binder class of its own whose step answers Yield until it is done.
//
// Each call runs on a private copy of the stored binder (the machine copies
// shared code objects into the calling frame), so two threads waiting on
// one command keep counters of their own.
#include <cstdint>

#include "script/ScriptHost.h"
#include "script/vm/VsMachine.h"

namespace ScriptUtils
{

class BaseBinder : public VsBaseObj
{
public:
    // Refuses the call, with the language's error, when fewer arguments
    // than the minimum are given; otherwise points the host's argument
    // cursor at the call's arguments and runs OnBegin.
    bool Begin(VsFrame& kFrame, VsHolder& spCode) override;
    VsStatus Execute(VsFrame& kFrame, VsHolder& spCode) override { return VsStatus::Error; }
    virtual bool OnBegin(VsFrame& kFrame, VsHolder& spCode) { return true; }

    uint32_t m_uiMinArgs = 0;
    // The registration literal (not owned).
    const char* m_pcName = "";
};

// A plain native: true gives Done, false Error.
class FuncBinder : public BaseBinder
{
public:
    FuncBinder() = default;
    explicit FuncBinder(CScriptSystem::NativeFunction pfnFunction) : m_pfnFunction(pfnFunction) {}
    VsStatus Execute(VsFrame& kFrame, VsHolder& spCode) override;

    CScriptSystem::NativeFunction m_pfnFunction = nullptr;
};

// "Wait": frames (an integer) or seconds (a float).
class Wait : public BaseBinder
{
public:
    bool OnBegin(VsFrame& kFrame, VsHolder& spCode) override;
    VsStatus Execute(VsFrame& kFrame, VsHolder& spCode) override;

    int32_t m_iFramesLeft = 0;
};

// "ScriptEnd": the Character group's clean-up over several frames, then the
// run ends through the host's cancel request.
class ScriptEnd : public BaseBinder
{
public:
    static constexpr size_t kStateBytes = 2060;
    static constexpr int32_t kDone = 999;

    bool OnBegin(VsFrame& kFrame, VsHolder& spCode) override;
    VsStatus Execute(VsFrame& kFrame, VsHolder& spCode) override;

    uint8_t m_aucState[kStateBytes] = {};
    int32_t m_iProgress = 0;
};

// The frames a time argument stands for: an integer counts sixtieths of a
// second halved to frames, a float seconds times the frame rate
// (truncated); iDefault when the argument is neither.
int32_t FramesOfTimeArg(VsObj* pkArg, int32_t iDefault);

} // namespace ScriptUtils

using FuncBinderValue = VsObj_type<ScriptUtils::FuncBinder>;
using WaitBinderValue = VsObj_type<ScriptUtils::Wait>;
using ScriptEndBinderValue = VsObj_type<ScriptUtils::ScriptEnd>;

// The two registrations into any object (the host's natives go into the
// root this way).
void RegisterNativeFunction(const VsHolder& spObject, const char* pcName,
                            CScriptSystem::NativeFunction pfnFunction, uint32_t uiMinArgs);
void RegisterNativeBinder(const VsHolder& spObject, const char* pcName, const VsHolder& spBinder,
                          uint32_t uiMinArgs);
// The binder inside a value made for registration, or null.
ScriptUtils::BaseBinder* GetBinder(const VsHolder& spValue);

// The host's natives, registered into the root at its first start.
void RegisterHostNatives(const VsHolder& spRoot);
