/*
 * Implements the builtin control-flow statements (if, while, for, switch), the thread builtins and
 * a few native functions, and registers them on the machine's root object and on the thread
 * prototype. Each statement builtin validates its arguments in Begin and is then driven through
 * Execute as a small state machine. Execute pushes a block onto the thread and reads that block's
 * answer from the thread's result register on a later step. api_if keeps its position in the
 * frame, while api_while and api_for keep it in their own fields. The thread handle is an integer
 * that Stop, Suspend and Resume write and WaitFor reads.
 */
#include "script/vm/VsBuiltins.h"

#include <vector>

#include "script/vm/VsInternal.h"
#include "sdk/crt/crt_rand.h"

namespace velspar
{
namespace
{

// Copies the frame's arguments into out when there are exactly n of them.
template <size_t n>
bool ArgsExactly(VsFrame& frame, VsHolder* const (&out)[n])
{
    VsList* l = frame.GetArgList();
    if (!l || l->Size() != n)
        return false;
    VsHolder* const* o = out;
    // Arguments land in the order of out, and on a count mismatch nothing is written.
    for (const VsHolder& v : *l)
        **o++ = v;
    return true;
}

VsHolder ArgAt(VsFrame& frame, int32_t index)
{
    VsList* l = frame.GetArgList();
    // A missing list, a negative index or an index that At does not find all give an empty holder.
    VsHolder* v = l && index >= 0 ? l->At(size_t(index)) : nullptr;
    return v ? *v : VsHolder();
}

void PushBlock(VsFrame& frame, const VsHolder& block, const VsHolder& blockArgs)
{
    frame.GetThread()->PushBlock(frame, block, blockArgs);
}

// A loop's block; true when the loop's next turn follows at once.
bool PushLoopBlock(VsFrame& frame, const VsHolder& block, const VsHolder& blockArgs)
{
    return frame.GetThread()->PushLoopBlock(frame, block, blockArgs);
}

bool ResultIsTrue(VsFrame& frame)
{
    // Reads the answer the last pushed block left in the result register; only a nonzero int32 is
    // true, and floats, texts and empty values count as false.
    const int32_t* v = VsCast<int32_t>(frame.GetThread()->m_spResult);
    return v && *v != 0;
}

} // namespace

bool api_if::Begin(VsFrame& frame, VsHolder&)
{
    VsList* l = frame.GetArgList();
    frame.m_iCount = l ? int32_t(l->Size()) : 0;
    // At least the block arguments, one condition and one body are required.
    if (frame.m_iCount < 3)
        return false;
    frame.m_spBlockArgs = l->Front();
    // Index 0 holds the block arguments, so the walk starts at the first condition.
    frame.m_uiIp = 1;
    frame.m_iPhase = 0;
    return true;
}

VsStatus api_if::Execute(VsFrame& frame, VsHolder&)
{
    const int32_t index = int32_t(frame.m_uiIp);
    if (index >= frame.m_iCount)
        return VsStatus::Done;
    // Phase 0 pushes the block at index as a condition; phase 1 runs the following body on a true
    // answer or skips it. For [ba, c1, b1, else] with c1 false, index goes 1, 2, 3: the else body
    // is pushed as if it were a condition, index becomes 4, and the next call ends.
    switch (frame.m_iPhase)
    {
    case 0:
        PushBlock(frame, ArgAt(frame, index), frame.m_spBlockArgs);
        frame.m_uiIp = uint32_t(index + 1);
        frame.m_iPhase = 1;
        return VsStatus::Continue;
    case 1:
        if (ResultIsTrue(frame))
        {
            PushBlock(frame, ArgAt(frame, index), frame.m_spBlockArgs);
            // Phase 2 falls to default, so the statement ends once the chosen body has been
            // pushed.
            frame.m_iPhase = 2;
        }
        else
        {
            frame.m_uiIp = uint32_t(index + 1);
            frame.m_iPhase = 0;
        }
        return VsStatus::Continue;
    default: return VsStatus::Done;
    }
}

bool api_while::Begin(VsFrame& frame, VsHolder&)
{
    // Exactly three arguments are accepted; any other count makes Begin fail.
    if (!ArgsExactly(frame, {&m_spBlockArgs, &m_spCond, &m_spBody}))
        return false;
    m_iPhase = 0;
    frame.m_ucLoop = 1;
    return true;
}

VsStatus api_while::Execute(VsFrame& frame, VsHolder&)
{
    // Each block that ran and went hands over the loop's next turn.
    for (;;)
    {
        switch (m_iPhase)
        {
        case 0:
            // The phase is advanced before the push, so that on return the next Execute tests the
            // condition's answer.
            m_iPhase = 1;
            if (!PushLoopBlock(frame, m_spCond, m_spBlockArgs))
                return VsStatus::Continue;
            break;
        case 1:
            if (!ResultIsTrue(frame))
                return VsStatus::Done;
            m_iPhase = 0;
            if (!PushLoopBlock(frame, m_spBody, m_spBlockArgs))
                return VsStatus::Continue;
            break;
        default: return VsStatus::Done;
        }
    }
}

// Exactly five arguments are accepted, in the header's order.
bool api_for::Begin(VsFrame& frame, VsHolder&)
{
    if (!ArgsExactly(frame, {&m_spBlockArgs, &m_spInit, &m_spCond, &m_spStep, &m_spBody}))
        return false;
    m_iPhase = 0;
    frame.m_ucLoop = 1;
    return true;
}

VsStatus api_for::Execute(VsFrame& frame, VsHolder&)
{
    // Each block that ran and went hands over the loop's next turn.
    for (;;)
    {
        const VsHolder* block;
        // Blocks run as init, cond, body, step, cond, body, step and so on; a false condition ends
        // the loop before the body.
        switch (m_iPhase)
        {
        case 0:
            block = &m_spInit;
            m_iPhase = 1;
            break;
        case 1:
            block = &m_spCond;
            m_iPhase = 2;
            break;
        case 2:
            if (!ResultIsTrue(frame))
                return VsStatus::Done;
            block = &m_spBody;
            m_iPhase = 3;
            break;
        case 3:
            block = &m_spStep;
            m_iPhase = 1;
            break;
        default: return VsStatus::Done;
        }
        if (!PushLoopBlock(frame, *block, m_spBlockArgs))
            return VsStatus::Continue;
    }
}

bool api_switch::Begin(VsFrame& frame, VsHolder&)
{
    VsList* l = frame.GetArgList();
    // At least the block arguments, the value and one case item are required.
    return l && l->Size() >= 3;
}

VsStatus api_switch::Execute(VsFrame& frame, VsHolder&)
{
    VsList* l = frame.GetArgList();
    if (!l || l->Size() < 3)
        return VsStatus::Done;
    VsList::iterator it = l->begin();
    const VsHolder blockArgs = *it++;
    const VsHolder value = *it++;
    // The number of items after the value. For [ba, v, c1, b1, def] n is 3: a missed pair leaves
    // 1, and the default runs. Without a default n is 2 and reaches 0.
    int64_t n = int64_t(l->Size()) - 2;
    // A lone default runs without any comparison.
    if (n == 1)
    {
        PushBlock(frame, *it, blockArgs);
        return VsStatus::Done;
    }
    // The compiler builds the list for this call alone, but "operate" can pass
    // a list that the script still holds; an "eq" written in script may then
    // change it while its nodes are being read. Native comparisons run no
    // script code, so only a scripted "eq" needs the cases copied first.
    std::vector<VsHolder> copy;
    // The hash is computed once for every switch.
    static const uint32_t kEqHash = QrlHashMap::Hash("eq");
    const VsHolder* eq = value ? value->FindAttrHashed("eq", kEqHash) : nullptr;
    if (!eq || !VsIs<VsNativeObj>(*eq))
        copy.assign(it, l->end());
    // An inline native comparison (the numbers' and texts' own "eq") runs
    // without a private thread and ignores its local object, so it gets none.
    VsHolder inlineEq;
    if (const VsNativeObj* n = eq ? VsCast<VsNativeObj>(*eq) : nullptr;
        n && n->m_bInline && VsMachine::FastPaths())
        inlineEq = *eq;
    // One that answers directly needs no frame either (see VsDirectFunc).
    const VsNativeObj* direct = inlineEq ? VsCast<VsNativeObj>(inlineEq) : nullptr;
    if (direct && !direct->m_pfnDirect)
        direct = nullptr;
    // The integers' own "eq" on an integer value: its answer for an integer
    // case is the comparison itself, and the integer it would make for it
    // reaches no one.
    const int32_t* intValue = direct && VsIsIntEq(*direct) ? VsCast<int32_t>(value) : nullptr;
    size_t at = 0;
    // Cases come from the copy when one was made, otherwise straight from the list.
    auto next = [&]() -> VsHolder { return copy.empty() ? *it++ : copy[at++]; };
    VsMachine& machine = frame.GetMachine();
    for (;;)
    {
        VsHolder caseValue = next();
        VsHolder body = next();
        bool hit;
        // The integer shortcut applies only when the case is itself an integer and run depth is
        // left.
        if (intValue && caseValue && caseValue->TypeRecord() == VsIntObj::Type() &&
            machine.RunDepthLeft())
        {
            hit = *intValue == *VsCast<int32_t>(caseValue);
        }
        else
        {
            VsHolder r;
            // The full call is used when there is no direct native, the case is empty, depth is
            // exhausted, or the native declines to answer.
            if (!direct || !caseValue || !machine.RunDepthLeft() ||
                !direct->m_pfnDirect(direct->m_uiData, *value, caseValue->GetValuePtr(),
                                     caseValue->TypeRecord(), &caseValue, r))
            {
                // A spare one-element list is reused when available, otherwise a new one is built.
                VsHolder caseList = VsMachine::TakeSpareList(1);
                if (caseList)
                    VsCast<VsList>(caseList)->Front() = caseValue;
                else
                {
                    caseList = VsMachine::MakeList();
                    VsCast<VsList>(caseList)->PushBack(caseValue);
                }
                // The inline native runs with no local object, and the general path passes a plain
                // int 0 as local.
                r = inlineEq
                        ? machine.Run(value, inlineEq, caseList, VsHolder())
                        : machine.CallMethod(value, "eq", caseList, VsMachine::MakePlainInt(0));
            }
            const int32_t* answer = VsCast<int32_t>(r);
            hit = answer && *answer != 0;
        }
        if (hit)
        {
            PushBlock(frame, body, blockArgs);
            return VsStatus::Done;
        }
        // Each miss consumes one case and its body.
        n -= 2;
        if (n <= 0)
            return VsStatus::Done;
        if (n == 1)
        {
            PushBlock(frame, next(), blockArgs);
            return VsStatus::Done;
        }
    }
}

bool api_ThreadYield::Begin(VsFrame& frame, VsHolder&)
{
    VsArgCursor cur(frame);
    // The count defaults to 1 when no argument is given.
    m_iCount = cur.NextInt(1);
    return true;
}

VsStatus api_ThreadYield::Execute(VsFrame&, VsHolder&)
{
    // With a count of 2 the thread yields twice and then finishes; a count of zero or below
    // finishes at once.
    if (m_iCount < 1)
        return VsStatus::Done;
    --m_iCount;
    return VsStatus::Yield;
}

VsStatus api_ThreadWaitFor::Execute(VsFrame& frame, VsHolder&)
{
    // The receiver is the thread handle; Stop writes 1, which ends the wait, and a non-integer
    // receiver also ends it.
    const int32_t* state = VsCast<int32_t>(frame.m_spThis);
    if (!state || *state == 1)
        return VsStatus::Done;
    return VsStatus::Yield;
}

} // namespace velspar

namespace
{

void Print(uintptr_t, VsFrame& frame, VsHolder&)
{
    VsMachine& machine = frame.GetMachine();
    std::vector<VsHolder> items;
    if (VsList* l = frame.GetArgList())
        items.assign(l->begin(), l->end());
    std::u16string text;
    for (VsHolder& v : items)
    {
        VsHolder r =
            machine.CallMethod(v, "ToString", VsMachine::MakeList(), VsMachine::MakePlainInt(0));
        // Answers that are not text are skipped.
        if (const VsWString* s = VsCast<VsWString>(r))
            text += s->view();
    }
    machine.Output(VsNarrowText(text).c_str());
}

void Rand(uintptr_t, VsFrame& frame, VsHolder&)
{
    int32_t r = crt::rand();
    VsList* l = frame.GetArgList();
    // The result is reduced only with exactly one argument; a bound below 1 becomes 1, so r % 1
    // gives 0.
    if (l && l->Size() == 1)
    {
        VsArgCursor cur(l);
        int32_t n = cur.NextInt(100);
        if (n < 1)
            n = 1;
        r %= n;
    }
    frame.SetIntResult(r);
}

void StartThreadNative(uintptr_t, VsFrame& frame, VsHolder&)
{
    VsList* l = frame.GetArgList();
    // The third argument must be a list, since it becomes the new thread's arguments.
    if (!l || l->Size() < 3 || !VsIs<VsList>(*l->At(2)))
    {
        frame.SetError("api_StartThread: argument error\n");
        return;
    }
    VsHolder self = *l->At(0), code = *l->At(1), args = *l->At(2);
    frame.SetResult(frame.GetMachine().StartThread(self, code, args, VsMachine::MakePlainInt(0)));
}

void GetThreadHandle(uintptr_t, VsFrame& frame, VsHolder&)
{
    // The handle is the thread's state integer, the one that the prototype's Stop, Suspend and
    // Resume set.
    frame.SetResult(frame.GetThread()->m_spState);
}

void SetThreadState(uintptr_t data, VsFrame& frame, VsHolder&)
{
    // data is the state value given to MakeNative; a receiver that is not an integer is left
    // unchanged.
    if (int32_t* s = VsCast<int32_t>(frame.m_spThis))
        *s = int32_t(data);
}

template <class T>
VsHolder Builtin()
{
    // Each call creates a new instance of the builtin type.
    return VsHolder(new VsObj_type<T>());
}

} // namespace

void VsFillThreadPrototype(VsObj& p)
{
    // The states are Stop = 1, Suspend = 2 and Resume = 0; WaitFor ends on 1.
    p.SetAttr("Stop", MakeNative(SetThreadState, 1));
    p.SetAttr("Suspend", MakeNative(SetThreadState, 2));
    p.SetAttr("Resume", MakeNative(SetThreadState, 0));
    p.SetAttr("WaitFor", Builtin<velspar::api_ThreadWaitFor>());
}

void VsRegisterBuiltins(VsMachine& machine)
{
    VsObj& root = *machine.GetRoot();
    root.SetAttr("print", MakeNative(Print));
    // The "__" names are the ones that compiled if, switch, while and for statements call.
    root.SetAttr("__if", Builtin<velspar::api_if>());
    root.SetAttr("__switch", Builtin<velspar::api_switch>());
    root.SetAttr("__while", Builtin<velspar::api_while>());
    root.SetAttr("__for", Builtin<velspar::api_for>());
    // Rand is registered as an inline native, while print and the thread functions are ordinary
    // natives.
    root.SetAttr("Rand", MakeInlineNative(Rand));
    root.SetAttr("StartThread", MakeNative(StartThreadNative));
    root.SetAttr("YieldThread", Builtin<velspar::api_ThreadYield>());
    root.SetAttr("GetThreadHandle", MakeNative(GetThreadHandle));
}
