#pragma once
// Builtin executable objects: the control-flow statements (`if`, `while`,
// `for`, `switch` compile to calls of these) and the thread waits.  Each use
// runs on a private clone, so the fields hold that use's progress.
#include "script/vm/VsMachine.h"

namespace velspar
{

// Arguments: block arguments, condition 1, body 1, ..., optional else body.
// Its progress is kept in the frame (m_uiIp the argument it is at, m_iPhase,
// m_iCount, m_spBlockArgs), so frames run it shared.
class api_if : public VsBaseObj
{
public:
    bool Begin(VsFrame& frame, VsHolder& code) override;
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
};

// Arguments: block arguments, condition, body.
class api_while : public VsBaseObj
{
public:
    bool Begin(VsFrame& frame, VsHolder& code) override;
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
    int32_t m_iPhase = 0;
    VsHolder m_spBlockArgs, m_spCond, m_spBody;
};

// Arguments: block arguments, initialiser, condition, step, body.
class api_for : public VsBaseObj
{
public:
    bool Begin(VsFrame& frame, VsHolder& code) override;
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
    int32_t m_iPhase = 0;
    VsHolder m_spBlockArgs, m_spInit, m_spCond, m_spStep, m_spBody;
};

// Arguments: block arguments, value, case 1, body 1, ..., optional default.
// It keeps no progress, so frames run it shared.
class api_switch : public VsBaseObj
{
public:
    bool Begin(VsFrame& frame, VsHolder& code) override;
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
    int32_t m_iUnused = 0;
};

// Yields the calling thread n times (n = first argument, default 1).
class api_ThreadYield : public VsBaseObj
{
public:
    bool Begin(VsFrame& frame, VsHolder& code) override;
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
    int32_t m_iCount = 0;
};

// Builtins that keep no progress of their own (if, switch): a frame runs
// them shared, since a clone would only be a second copy.
inline bool VsRunsShared(const VsObj& code)
{
    const VsTypeRecord* type = code.TypeRecord();
    return type == VsObj_type<api_if>::Type() || type == VsObj_type<api_switch>::Type();
}

// Keeps the calling thread waiting until the receiver handle reads 1.
class api_ThreadWaitFor : public VsBaseObj
{
public:
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
};

} // namespace velspar
