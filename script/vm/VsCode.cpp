#include "script/vm/VsCode.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "script/vm/VsBuiltins.h"
#include "script/vm/VsCompiler.h"
#include "script/vm/VsInternal.h"
#include "script/vm/VsMachine.h"

namespace
{

// Longest source name put into a source-line report.
constexpr size_t kMaxReportedName = 1000;

// What a handler answers after pushing a frame: Continue for the thread, but
// the run of this frame's instructions ends (the new frame is on top).
constexpr VsStatus kLeave = VsCode::kPushed;

// Run modes: one instruction, a run of a pushed frame, a detached run.
constexpr int kOne = 0;
constexpr int kMany = 1;
constexpr int kDetached = 2;

// What a handler's shortcut answers when the instruction takes the long way.
constexpr VsStatus kNotRun = static_cast<VsStatus>(102);

} // namespace

// What an instruction handler works on: the block and a pointer into it.
// The code value itself keeps only the offset, which keeps it small enough
// for the value pool.
struct VsCursor
{
    const VsCodeBlockRef& m_spBlock;
    const uint8_t* m_pIp;
    VsDecodedCode& m_kDecoded; // checked against the block's code bytes
};

namespace
{

// Shapes of instruction runs the interpreter runs in one go (VsDecodedOp).
enum : uint8_t
{
    kShapeNone = 0,
    // object, operand, list 1, sendmsg method, result (see VsInterp::DirectCall)
    kShapeDirectCall,
    // (local | this | root), getattr name
    kShapeMember,
    // list 1, sendmsg method, result (see VsInterp::StackCall)
    kShapeStackCall,
    // (int | float), new: the literal needs no clone (see VsInterp::Literal)
    kShapeLiteralNew,
    // local, this, root, getattr "__if", args, def × n (n >= 2), list n + 1,
    // operate: an if statement (see VsInterp::IfStatement)
    kShapeIf,
    // (int def) × n (n >= 1), [def], list, operate: the cases of a switch
    // statement after its value (see VsInterp::SwitchCases)
    kShapeSwitch,
    // object, (local | this | root), getattr name, a DirectCall shape on that
    // member, list 1, sendmsg method, result (see VsInterp::NestedCall)
    kShapeNestedCall,
    // local, this, root, getattr name, args (a statement's builtin and its
    // arguments; see VsInterp::Prologue)
    kShapePrologue,
};

// The cases of a switch statement at ip (an op_int): fills d (the number of
// list items after the value in iv, the turns after the int's own in turns).
bool DecodeSwitchCases(const std::vector<uint8_t>& code, uint32_t ip, VsDecodedOp& d)
{
    const uint8_t* const base = code.data();
    const size_t size = code.size();
    size_t p = ip;
    int32_t items = 0;
    // The def at p: its end, or 0 when it does not lie inside the code.
    auto defEnd = [&](size_t at) -> size_t
    {
        if (at + 5 > size || base[at] != op_def)
            return 0;
        const int32_t len = VsReadI32(base + at + 1);
        if (len < 0 || static_cast<size_t>(len) > size - at - 5)
            return 0;
        return at + 5 + static_cast<size_t>(len);
    };
    while (p + 5 <= size && base[p] == op_int)
    {
        const size_t end = defEnd(p + 5);
        if (!end)
            return false;
        p = end;
        items += 2;
    }
    if (const size_t end = defEnd(p))
    {
        p = end;
        items += 1;
    }
    if (items < 2 || items > 240 || p + 6 > size || base[p] != op_list ||
        VsReadI32(base + p + 1) != items + 2 || base[p + 5] != op_operate)
        return false;
    d.shape = kShapeSwitch;
    d.name = "eq"; // the value's member that compares it with a case
    d.hash = QrlHashMap::Hash(d.name);
    d.iv = items;
    d.turns = static_cast<uint8_t>(items + 1); // the other items, list, operate
    d.runEnd = static_cast<uint32_t>(p + 6);
    return true;
}

// A statement's prologue at ip (an op_local): local, this, root, getattr
// name, args. Fills d as kShapePrologue (the builtin's name, the turns after
// the local's own, the offset after args); false for anything else.
bool DecodePrologue(const std::vector<uint8_t>& code, uint32_t ip, VsDecodedOp& d)
{
    const uint8_t* const base = code.data();
    const size_t size = code.size();
    if (ip + 4 >= size || base[ip + 1] != op_this || base[ip + 2] != op_root ||
        base[ip + 3] != op_getattr)
        return false;
    const VsNameRef n = VsReadName(code, ip + 4);
    if (n.next >= size || base[n.next] != op_args)
        return false;
    d.shape = kShapePrologue;
    d.name = n.text;
    d.hash = QrlHashMap::Hash(n.text);
    d.turns = 4;
    d.runEnd = static_cast<uint32_t>(n.next + 1);
    return true;
}

// The if statement's prologue, d decoded as a statement's prologue: turns d
// into kShapeIf (first def in next, the block count in iv, the turns after
// the local's own in turns) when the builtin is "__if" and the defs, list
// and operate follow.
void DecodeIf(const std::vector<uint8_t>& code, VsDecodedOp& d)
{
    const uint8_t* const base = code.data();
    const size_t size = code.size();
    if (d.name != "__if")
        return;
    const size_t first = d.runEnd;
    size_t p = first;
    int32_t blocks = 0;
    while (p + 5 <= size && base[p] == op_def)
    {
        const int32_t len = VsReadI32(base + p + 1);
        if (len < 0 || static_cast<size_t>(len) > size - p - 5)
            return;
        p += 5 + static_cast<size_t>(len);
        ++blocks;
    }
    // The turns: this, root, getattr, args, the defs, list, operate.
    if (blocks < 2 || blocks > 200 || p + 6 > size || base[p] != op_list ||
        VsReadI32(base + p + 1) != blocks + 1 || base[p + 5] != op_operate)
        return;
    d.shape = kShapeIf;
    d.next = static_cast<uint32_t>(first);
    d.iv = blocks;
    d.turns = static_cast<uint8_t>(6 + blocks);
    d.runEnd = static_cast<uint32_t>(p + 6);
}

bool IsMemberBase(uint8_t op)
{
    return op == op_local || op == op_this || op == op_root;
}

// Fills d for the instruction at ip, an instruction boundary of code that was
// compiled or verified; runs are recognised only where all their bytes lie
// inside the code.
void Decode(const std::vector<uint8_t>& code, uint32_t ip, VsDecodedOp& d)
{
    const uint8_t* const base = code.data();
    const size_t size = code.size();
    const uint8_t* const end = base + size;
    const uint8_t op = base[ip];
    d.next = ip + 1;
    switch (op)
    {
    case op_getattr:
    case op_setattr:
    case op_sendmsg:
    {
        const VsNameRef n = VsReadName(code, ip + 1);
        d.name = n.text;
        d.hash = QrlHashMap::Hash(n.text);
        d.next = static_cast<uint32_t>(n.next);
        return;
    }
    case op_int:
    case op_float:
        d.next = ip + 5;
        if (ip + 5 < size && base[ip + 5] == op_new)
        {
            d.shape = kShapeLiteralNew;
            d.turns = 1;
            d.runEnd = ip + 6;
        }
        else if (op == op_int)
        {
            DecodeSwitchCases(code, ip, d);
        }
        return;
    case op_list:
        d.next = ip + 5;
        if (ip + 11 <= size && VsReadI32(base + ip + 1) == 1 && base[ip + 5] == op_sendmsg)
        {
            const VsNameRef method = VsReadName(code, ip + 6);
            if (method.next < size && code[method.next] == op_result)
            {
                d.shape = kShapeStackCall;
                d.method = method.text;
                d.methodHash = QrlHashMap::Hash(method.text);
                d.turns = 4; // sendmsg, the native's two, result
                d.runEnd = static_cast<uint32_t>(method.next + 1);
            }
        }
        return;
    default: break;
    }
    if (op == op_local && DecodePrologue(code, ip, d))
    {
        DecodeIf(code, d);
        return;
    }
    if (IsMemberBase(op))
    {
        if (ip + 3 < size && base[ip + 1] == op_getattr)
        {
            const VsNameRef n = VsReadName(code, ip + 2);
            if (n.next <= code.size())
            {
                d.shape = kShapeMember;
                d.name = n.text;
                d.hash = QrlHashMap::Hash(n.text);
                d.turns = 1;
                d.runEnd = static_cast<uint32_t>(n.next);
                // The receiver of a direct call whose result is popped, and
                // then the block ends (a loop's condition or step, "x += 1;"),
                // perhaps after nops.
                if (d.runEnd < size && base[d.runEnd] == op_object)
                {
                    VsDecodedOp call;
                    Decode(code, d.runEnd, call);
                    size_t p = call.runEnd;
                    if (call.shape == kShapeDirectCall && p < size && base[p] == op_popresult)
                    {
                        ++p;
                        while (p < size && base[p] == op_nop && p - call.runEnd < 16)
                            ++p;
                        if (p < size && base[p] == op_end)
                            d.whole = static_cast<uint8_t>(p + 1 - call.runEnd);
                    }
                }
            }
        }
        return;
    }
    if (op != op_object)
        return;
    const uint8_t* p = base + ip + 1;
    int32_t turns = 5; // list, sendmsg, the native's two, result
    if (end - p < 5)
        return;
    d.operand = *p;
    if (*p == op_int || *p == op_float)
    {
        if (*p == op_int)
            d.iv = VsReadI32(p + 1);
        else
            d.fv = VsReadF32(p + 1);
        p += 5;
        turns += 1;
    }
    else if (IsMemberBase(*p) && p[1] == op_getattr)
    {
        const VsNameRef n = VsReadName(code, static_cast<size_t>(p + 2 - base));
        if (n.next > code.size())
            return;
        d.name = n.text;
        d.hash = QrlHashMap::Hash(n.text);
        p = base + n.next;
        turns += 2;
        if (p < end && *p == op_object)
        {
            // The member is the receiver of a direct call whose answer is
            // this call's argument.
            VsDecodedOp inner;
            Decode(code, static_cast<uint32_t>(p - base), inner);
            if (inner.shape != kShapeDirectCall)
                return;
            d.shape = kShapeNestedCall;
            d.iv = static_cast<int32_t>(p - base);
            turns += 1 + inner.turns;
            p = base + inner.runEnd;
        }
    }
    else
    {
        return;
    }
    if (end - p < 6 || *p != op_list || VsReadI32(p + 1) != 1 || p[5] != op_sendmsg)
    {
        d.shape = kShapeNone;
        return;
    }
    const VsNameRef method = VsReadName(code, static_cast<size_t>(p + 6 - base));
    if (method.next >= code.size() || code[method.next] != op_result)
    {
        d.shape = kShapeNone;
        return;
    }
    if (d.shape != kShapeNestedCall)
        d.shape = kShapeDirectCall;
    d.method = method.text;
    d.methodHash = QrlHashMap::Hash(method.text);
    d.turns = static_cast<uint8_t>(turns);
    d.runEnd = static_cast<uint32_t>(method.next + 1);
}

} // namespace

namespace
{
VsDecodedCode* g_pKeepingLiterals = nullptr;
}

VsDecodedCode::~VsDecodedCode()
{
    Clear();
}

void VsDecodedCode::Clear()
{
    DropLiterals();
    ops.clear();
    index.clear();
    data = nullptr;
    size = 0;
}

void VsDecodedCode::DropLiterals()
{
    if (!m_bKeeping)
        return;
    m_bKeeping = false;
    if (m_pPrevKeeping)
        m_pPrevKeeping->m_pNextKeeping = m_pNextKeeping;
    else
        g_pKeepingLiterals = m_pNextKeeping;
    if (m_pNextKeeping)
        m_pNextKeeping->m_pPrevKeeping = m_pPrevKeeping;
    m_pPrevKeeping = m_pNextKeeping = nullptr;
    // Releasing a value may release code and with it other blocks: take the
    // values out first.
    std::vector<VsObj*> held;
    for (VsDecodedOp& d : ops)
        if (d.literal)
            held.push_back(std::exchange(d.literal, nullptr));
    for (VsObj* o : held)
        o->DecRefCount();
}

void VsDecodedCode::KeepLiteral(VsDecodedOp& d, VsObj* value)
{
    value->IncRefCount();
    VsObj* old = std::exchange(d.literal, value);
    if (!m_bKeeping)
    {
        m_bKeeping = true;
        m_pNextKeeping = g_pKeepingLiterals;
        if (g_pKeepingLiterals)
            g_pKeepingLiterals->m_pPrevKeeping = this;
        g_pKeepingLiterals = this;
    }
    if (old)
        old->DecRefCount();
}

void VsDecodedCode::ReleaseLiterals()
{
    while (g_pKeepingLiterals)
        g_pKeepingLiterals->DropLiterals();
}

namespace
{

// The block's decoded entries, dropped when its code bytes are not the ones
// they were decoded from.
[[gnu::noinline]] void Redecode(VsCodeBlock& block)
{
    VsDecodedCode& dc = block.decoded;
    dc.Clear();
    dc.index.assign(block.code.size(), 0);
    dc.data = block.code.data();
    dc.size = block.code.size();
}

inline VsDecodedCode& CheckedDecoded(VsCodeBlock& block)
{
    VsDecodedCode& dc = block.decoded;
    if (dc.data != block.code.data() || dc.size != block.code.size()) [[unlikely]]
        Redecode(block);
    return dc;
}

[[gnu::noinline]] uint32_t DecodeSlot(VsDecodedCode& dc, const std::vector<uint8_t>& code,
                                      uint32_t ip)
{
    VsDecodedOp d;
    Decode(code, ip, d);
    dc.ops.push_back(d);
    dc.index[ip] = static_cast<uint32_t>(dc.ops.size());
    return dc.index[ip];
}

// The decoded entry of the instruction at ip (< code size), made on first use.
inline VsDecodedOp& DecodedAt(VsDecodedCode& dc, const std::vector<uint8_t>& code, uint32_t ip)
{
    uint32_t slot = dc.index[ip];
    if (slot == 0) [[unlikely]]
        slot = DecodeSlot(dc, code, ip);
    return dc.ops[slot - 1];
}

} // namespace

// The instruction handlers. Each is entered with the instruction pointer on
// the opcode, leaves it on the next instruction and returns the status.
struct VsInterp
{
    using Handler = VsStatus (*)(VsCursor& c, VsFrame& f);

    static VsThread& ThreadOf(VsFrame& f) { return *f.m_pkThread; }
    static uint32_t Above(VsFrame& f) { return ThreadOf(f).OperandCount() - f.m_uiStackBase; }
    static VsMachine& MachineOf(VsFrame& f) { return f.GetMachine(); }
    static VsStatus CheckEnd(VsFrame& f, const char* op)
    {
        const uint32_t n = Above(f);
        if (n != 0)
        {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s: stack error (%u stacks)", op, n);
            MachineOf(f).ReportError(buf);
        }
        return VsStatus::Done;
    }

    static VsStatus End(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        return CheckEnd(f, "op_end");
    }
    static VsStatus Exit(VsCursor& c, VsFrame& f)
    {
        const int16_t status = VsReadI16(c.m_pIp + 1);
        c.m_pIp += 3;
        CheckEnd(f, "op_end");
        return static_cast<VsStatus>(status);
    }
    static VsStatus Nop(VsCursor& c, VsFrame&)
    {
        ++c.m_pIp;
        return VsStatus::Continue;
    }
    static VsDecodedOp& Op(VsCursor& c)
    {
        return DecodedAt(c.m_kDecoded, c.m_spBlock->code, Offset(c));
    }
    static uint32_t Offset(VsCursor& c)
    {
        return static_cast<uint32_t>(c.m_pIp - c.m_spBlock->code.data());
    }
    // The shape the compiler gives a binary operator or an index with one
    // simple operand:
    //   object, (int | float | (local | this | root) getattr name),
    //   list 1, sendmsg method, result
    // on a receiver already on the stack. When the method found is a native
    // that can answer directly (VsNativeObj::m_pfnDirect) and the thread has
    // the turns left that the instructions and the native's frame take, the
    // whole shape runs here: nothing else could run in between, and the value
    // box, the operand copy and the argument list it would make reach no one.
    // The operand's lookup, the method's lookup and the native's direct
    // answer of a DirectCall shape on the given receiver; false (nothing
    // changed) when the full call must run.
    // The code's this and local object, where the operand is looked up.
    struct Scope
    {
        VsThread& thread;
        const VsHolder& self;
        const VsHolder& local;
    };
    static Scope ScopeOf(VsFrame& f) { return {ThreadOf(f), f.m_spThis, f.m_spLocal}; }
    // What a member base instruction (local, this, root) pushes.
    static const VsHolder& MemberBase(const Scope& f, uint8_t op)
    {
        return op == op_local ? f.local : op == op_this ? f.self : f.thread.m_pkMachine->GetRoot();
    }
    static bool DirectApply(const Scope& f, VsDecodedCode& decoded, VsDecodedOp& d,
                            const VsHolder& receiver, VsHolder& result)
    {
        // (The lookups below make no error values, so their order shows
        // nowhere.)
        const VsNativeObj* native = DirectMethod(f, d, receiver);
        if (!native)
            return false;
        const void* arg;
        const VsTypeRecord* argType;
        const VsHolder* argHolder = nullptr;
        if (d.operand == op_int)
        {
            arg = &d.iv;
            argType = VsIntObj::Type();
        }
        else if (d.operand == op_float)
        {
            arg = &d.fv;
            argType = VsFloatObj::Type();
        }
        else
        {
            VsHolder* v = Find(MemberBase(f, d.operand), d.name, d.hash, d.nameCache);
            if (!v || !*v)
                return false;
            arg = (*v)->GetValuePtr();
            argType = (*v)->TypeRecord();
            argHolder = v;
        }
        return AnswerDirect(decoded, d, *native, receiver, arg, argType, argHolder, result);
    }
    // The native a call site's method names on the receiver when it can
    // answer directly (null otherwise). The thread's own handle would stop
    // the thread between the native's turns: that is left to the full call.
    static const VsNativeObj* DirectMethod(const Scope& f, VsDecodedOp& d, const VsHolder& receiver)
    {
        if (!receiver || receiver.Get() == f.thread.m_spState.Get())
            return nullptr;
        VsHolder* m = Find(receiver, d.method, d.methodHash, d.methodCache);
        const VsNativeObj* native = m ? VsCast<VsNativeObj>(*m) : nullptr;
        return native && native->m_pfnDirect ? native : nullptr;
    }
    // The native's direct answer at a call site. The integer this site made
    // last, when no one else holds it, is offered as the one to answer in (a
    // comparison writes its answer there instead of making a new integer); a
    // new integer answered is kept for the next call.
    static bool AnswerDirect(VsDecodedCode& decoded, VsDecodedOp& d, const VsNativeObj& native,
                             const VsHolder& receiver, const void* arg, const VsTypeRecord* argType,
                             const VsHolder* argHolder, VsHolder& result)
    {
        if (d.literal && d.literal->GetRefCount() == 1)
            result.Adopt(std::exchange(d.literal, nullptr));
        const bool done =
            native.m_pfnDirect(native.m_uiData, *receiver, arg, argType, argHolder, result);
        if (VsObj* r = result.Get(); r && r != receiver.Get() && !d.literal &&
                                     r->GetRefCount() == 1 && r->TypeRecord() == VsIntObj::Type())
            decoded.KeepLiteral(d, r);
        return done;
    }
    // The nested shape (kShapeNestedCall) at offset at, an object on a
    // receiver already on the stack: "x op y.m(z)" where both calls answer
    // directly. The inner call's answer is the outer one's argument at once:
    // the value box and the argument list the outer call would make reach no
    // one. When the outer native does not answer after the inner one did,
    // the run stops where the instructions would have it then (the box and
    // the inner answer on the stack, the cursor on the outer list). False
    // (nothing changed) when nothing ran.
    static bool NestedCall(VsCursor& c, VsFrame& f, uint32_t at)
    {
        VsThread& t = ThreadOf(f);
        const std::vector<uint8_t>& code = c.m_spBlock->code;
        VsDecodedCode& dc = c.m_kDecoded;
        // Decoding the inner call may move the entries: d is looked up after.
        const uint32_t innerAt = static_cast<uint32_t>(DecodedAt(dc, code, at).iv);
        VsDecodedOp& inner = DecodedAt(dc, code, innerAt);
        VsDecodedOp& d = DecodedAt(dc, code, at);
        if (t.m_iBudget < d.turns || Above(f) < 1 || inner.shape != kShapeDirectCall)
            return false;
        const Scope s = ScopeOf(f);
        VsHolder& receiver = t.TopOperand();
        const VsNativeObj* outer = DirectMethod(s, d, receiver);
        if (!outer)
            return false;
        VsHolder* x = Find(MemberBase(s, d.operand), d.name, d.hash, d.nameCache);
        VsHolder value;
        if (!x || !DirectApply(s, dc, inner, *x, value))
            return false;
        VsHolder result;
        if (!value || !AnswerDirect(dc, d, *outer, receiver, value->GetValuePtr(),
                                    value->TypeRecord(), &value, result))
        {
            // The member base, getattr, the inner object and call are done.
            t.m_iBudget -= 3 + inner.turns;
            t.m_spResult = value;
            t.PushOperand(VsMachine::MakeValueBox());
            t.PushOperand(std::move(value));
            c.m_pIp = code.data() + inner.runEnd;
            return true;
        }
        TakeAnswer(t, c, d, receiver, result);
        return true;
    }
    static bool DirectCall(VsCursor& c, VsFrame& f, VsDecodedOp& d)
    {
        VsThread& t = ThreadOf(f);
        if (t.m_iBudget < d.turns || Above(f) < 1)
            return false;
        VsHolder& receiver = t.TopOperand();
        VsHolder result;
        if (!DirectApply(ScopeOf(f), c.m_kDecoded, d, receiver, result))
            return false;
        TakeAnswer(t, c, d, receiver, result);
        return true;
    }
    // The end of a direct call run on the receiver on top of the stack: its
    // turns spent, the answer in the result register and in the receiver's
    // place, or only in the register when a popresult follows (its turn
    // spent too).
    static void TakeAnswer(VsThread& t, VsCursor& c, const VsDecodedOp& d, VsHolder& receiver,
                           VsHolder& result)
    {
        t.m_iBudget -= d.turns;
        const std::vector<uint8_t>& code = c.m_spBlock->code;
        const uint8_t* next = code.data() + d.runEnd;
        // (The run may end with the code: its result the last byte.)
        if (d.runEnd < code.size() && *next == op_popresult && t.m_iBudget >= 1)
        {
            --t.m_iBudget;
            t.m_spResult = std::move(result);
            t.m_kOperands.pop_back();
            c.m_pIp = next + 1;
            return;
        }
        t.m_spResult = std::move(result);
        receiver = t.m_spResult;
        c.m_pIp = next;
    }
    static VsStatus Object(VsCursor& c, VsFrame& f)
    {
        if (VsMachine::FastPaths())
        {
            VsDecodedOp& d = Op(c);
            if (d.shape == kShapeDirectCall && DirectCall(c, f, d))
                return VsStatus::Continue;
            if (d.shape == kShapeNestedCall && NestedCall(c, f, Offset(c)))
                return VsStatus::Continue;
        }
        ++c.m_pIp;
        ThreadOf(f).PushOperand(VsMachine::MakeValueBox());
        return VsStatus::Continue;
    }
    // (local | this | root), getattr name: the member is pushed at once when
    // it exists (a missing one takes the long way and reports).
    // (local | this | root), getattr name: the member is pushed at once when
    // it exists (a missing one takes the long way and reports); an if
    // statement's prologue. Answers kNotRun for the long way.
    static VsStatus MemberRun(VsCursor& c, VsFrame& f, const VsHolder& base)
    {
        VsThread& t = ThreadOf(f);
        if (t.m_iBudget < 1 || !VsMachine::FastPaths())
            return kNotRun;
        VsDecodedOp& d = Op(c);
        if (d.shape != kShapeMember)
        {
            // The other shapes that start with a member base.
            if (d.shape == kShapeIf) [[unlikely]]
                return IfStatement(c, f, d);
            if (d.shape == kShapePrologue) [[unlikely]]
                return Prologue(c, f, d);
            return kNotRun;
        }
        VsHolder* m = Find(base, d.name, d.hash, d.nameCache);
        if (!m)
            return kNotRun;
        const std::vector<uint8_t>& code = c.m_spBlock->code;
        const uint32_t at = d.runEnd;
        if (at < code.size() && code[at] == op_object)
        {
            // The member is the receiver of a direct call whose result is
            // popped at once: it never needs to be on the stack. Turns: the
            // getattr, the object, the call's own, the popresult.
            VsDecodedOp& call = DecodedAt(c.m_kDecoded, code, at);
            const uint32_t end = call.runEnd;
            VsHolder result;
            if (call.shape == kShapeDirectCall && end < code.size() && code[end] == op_popresult &&
                t.m_iBudget >= 3 + call.turns &&
                DirectApply(ScopeOf(f), c.m_kDecoded, call, *m, result))
            {
                t.m_iBudget -= 3 + call.turns;
                t.m_spResult = std::move(result);
                c.m_pIp = code.data() + end + 1;
                return VsStatus::Continue;
            }
        }
        --t.m_iBudget;
        if (at < code.size() && code[at] == op_new && *m && t.m_iBudget >= 1)
        {
            // A "new" right after it: the member is held by its table too, so
            // the operand would be cloned.
            --t.m_iBudget;
            t.PushOperand((*m)->Clone());
            c.m_pIp = code.data() + at + 1;
            return VsStatus::Continue;
        }
        t.PushOperand(*m);
        c.m_pIp = code.data() + at;
        return VsStatus::Continue;
    }
    // A block made of (local | this | root), getattr name, a direct call on
    // that member, popresult and end (VsDecodedOp::whole), run at once when
    // the member exists, the call answers directly and the turns of the
    // whole block are left; false (nothing changed) for the long way.
    static bool WholeBlock(VsCursor& c, const Scope& f, const VsDecodedOp& d)
    {
        VsThread& t = f.thread;
        const std::vector<uint8_t>& code = c.m_spBlock->code;
        // Decoding the call may move the entries: d is looked up again.
        const uint32_t at = Offset(c);
        VsDecodedOp& call = DecodedAt(c.m_kDecoded, code, d.runEnd);
        VsDecodedOp& member = DecodedAt(c.m_kDecoded, code, at);
        // Turns after the member base's own: getattr, object, the call's,
        // popresult, the nops, end.
        const int32_t turns = 2 + call.turns + member.whole;
        if (t.m_iBudget < turns)
            return false;
        VsHolder* m = Find(MemberBase(f, *c.m_pIp), member.name, member.hash, member.nameCache);
        VsHolder result;
        if (!m || !DirectApply(f, c.m_kDecoded, call, *m, result))
            return false;
        t.m_iBudget -= turns;
        t.m_spResult = std::move(result);
        c.m_pIp = code.data() + call.runEnd + member.whole;
        return true;
    }
    // A number literal: a new value each time it runs, as far as anyone can
    // tell. The value it made last is made again when no one else holds it
    // and it is still what a new one would be (the prototype's members).
    template <class T>
    static VsHolder Literal(VsCursor& c, VsDecodedOp& d, T v, const VsHolder& prototype)
    {
        VsObj* last = d.literal;
        if (last && last->GetRefCount() == 1 && prototype &&
            last->MemberTable() == prototype->MemberTable())
        {
            *VsCast<T>(last) = v;
            return VsHolder(last);
        }
        VsHolder made = std::is_same_v<T, int32_t> ? VsMachine::MakeInt(int32_t(v))
                                                   : VsMachine::MakeFloat(float(v));
        c.m_kDecoded.KeepLiteral(d, made.Get());
        return made;
    }
    // Pushes the literal; a "new" right after it clones nothing (the literal
    // is held by no one else, the instruction's memory aside).
    template <class T>
    static VsStatus PushLiteral(VsCursor& c, VsFrame& f, T v, const VsHolder& prototype)
    {
        VsThread& t = ThreadOf(f);
        if (!VsMachine::FastPaths())
        {
            c.m_pIp += 5;
            t.PushOperand(std::is_same_v<T, int32_t> ? VsMachine::MakeInt(int32_t(v))
                                                     : VsMachine::MakeFloat(float(v)));
            return VsStatus::Continue;
        }
        VsDecodedOp& d = Op(c);
        if (d.shape == kShapeSwitch) [[unlikely]]
            if (const VsStatus s = SwitchCases(c, f, d); s != kNotRun)
                return s;
        t.PushOperand(Literal(c, d, v, prototype));
        if (d.shape == kShapeLiteralNew && t.m_iBudget >= 1)
        {
            --t.m_iBudget;
            c.m_pIp = c.m_spBlock->code.data() + d.runEnd;
        }
        else
        {
            c.m_pIp += 5;
        }
        return VsStatus::Continue;
    }
    static VsStatus Int(VsCursor& c, VsFrame& f)
    {
        return PushLiteral(c, f, VsReadI32(c.m_pIp + 1), VsMachine::GetIntPrototype());
    }
    static VsStatus Float(VsCursor& c, VsFrame& f)
    {
        return PushLiteral(c, f, VsReadF32(c.m_pIp + 1), VsMachine::GetFloatPrototype());
    }
    static VsStatus WString(VsCursor& c, VsFrame& f)
    {
        const int16_t n = VsReadI16(c.m_pIp + 1);
        const uint8_t* p = c.m_pIp + 3;
        std::u16string text(static_cast<size_t>(n), u'\0');
        for (int16_t i = 0; i < n; ++i)
            text[static_cast<size_t>(i)] = static_cast<char16_t>(crt::ReadLe16(p + 2 * i));
        c.m_pIp = p + 2 * static_cast<size_t>(n);
        ThreadOf(f).PushOperand(VsMachine::MakeWString(std::u16string_view(text)));
        return VsStatus::Continue;
    }
    static VsStatus Def(VsCursor& c, VsFrame& f)
    {
        const uint32_t len = static_cast<uint32_t>(VsReadI32(c.m_pIp + 1));
        c.m_pIp += 5;
        if (!VsIs<VsCode>(f.m_spCode))
        {
            MachineOf(f).ReportError("op_def: code not found(internal error)");
            return VsStatus::Error;
        }
        const uint32_t start = static_cast<uint32_t>(c.m_pIp - c.m_spBlock->code.data());
        ThreadOf(f).PushOperand(VsCode::MakeValue(c.m_spBlock, start));
        c.m_pIp += len;
        return VsStatus::Continue;
    }
    // list 1, sendmsg method, result, with the receiver, the call's local
    // object and the one argument on the stack: a method that answers
    // directly runs here when the turns are left, as in DirectCall; the local
    // object goes as the call's frame would let it go.
    static bool StackCall(VsCursor& c, VsFrame& f)
    {
        VsThread& t = ThreadOf(f);
        if (t.m_iBudget < 4 || Above(f) < 3 || !VsMachine::FastPaths())
            return false;
        VsDecodedOp& d = Op(c);
        if (d.shape != kShapeStackCall)
            return false;
        const size_t top = t.m_kOperands.size();
        VsHolder& receiver = t.m_kOperands[top - 3];
        const VsHolder& arg = t.m_kOperands[top - 1];
        if (!arg)
            return false;
        const VsNativeObj* native = DirectMethod(ScopeOf(f), d, receiver);
        VsHolder result;
        if (!native || !native->m_pfnDirect(native->m_uiData, *receiver, arg->GetValuePtr(),
                                            arg->TypeRecord(), &arg, result))
            return false;
        t.m_iBudget -= d.turns;
        VsHolder local = std::move(t.m_kOperands[top - 2]);
        t.m_kOperands.resize(top - 2);
        VsMachine::RecycleLocal(local);
        t.m_spResult = std::move(result);
        receiver = t.m_spResult;
        c.m_pIp = c.m_spBlock->code.data() + d.runEnd;
        return true;
    }
    static VsStatus List(VsCursor& c, VsFrame& f)
    {
        if (StackCall(c, f))
            return VsStatus::Continue;
        const uint32_t n = static_cast<uint32_t>(VsReadI32(c.m_pIp + 1));
        c.m_pIp += 5;
        VsThread& t = ThreadOf(f);
        if (n > Above(f))
        {
            MachineOf(f).ReportError("op_list: stack under flow");
            return VsStatus::Error;
        }
        const uint32_t first = t.OperandCount() - n;
        VsHolder list = VsMachine::TakeSpareList(n);
        if (list)
        {
            uint32_t i = first;
            for (VsHolder& e : *VsCast<VsList>(list))
                e = std::move(t.m_kOperands[i++]);
        }
        else
        {
            list = VsMachine::MakeList();
            VsList* l = VsCast<VsList>(list);
            for (uint32_t i = first; i < t.OperandCount(); ++i)
                l->PushBack(t.m_kOperands[i]);
        }
        t.TruncateOperands(first);
        t.PushOperand(std::move(list));
        return VsStatus::Continue;
    }
    static VsStatus Root(VsCursor& c, VsFrame& f)
    {
        if (const VsStatus s = MemberRun(c, f, MachineOf(f).GetRoot()); s != kNotRun)
            return s;
        ++c.m_pIp;
        ThreadOf(f).PushOperand(MachineOf(f).GetRoot());
        return VsStatus::Continue;
    }
    static VsStatus This(VsCursor& c, VsFrame& f)
    {
        if (const VsStatus s = MemberRun(c, f, f.m_spThis); s != kNotRun)
            return s;
        ++c.m_pIp;
        ThreadOf(f).PushOperand(f.m_spThis);
        return VsStatus::Continue;
    }
    // The cases of a switch statement, reached with the builtin, its
    // arguments and the value on the stack: when the value is an integer
    // whose "eq" is the integers' own and the turns of the cases, list and
    // operate are left, the thread runs the statement without the case
    // values, the bodies' code values, the list and the builtin's frame (see
    // VsThread::RunSwitch). kNotRun when it takes the long way.
    [[gnu::noinline]] static VsStatus SwitchCases(VsCursor& c, VsFrame& f, VsDecodedOp& d)
    {
        VsThread& t = ThreadOf(f);
        if (t.m_iBudget < d.turns || Above(f) < 5 || !VsIs<VsCode>(f.m_spCode) ||
            !MachineOf(f).RunDepthLeft())
            return kNotRun;
        std::vector<VsHolder>& ops = t.m_kOperands;
        const size_t top = ops.size();
        const VsHolder& code = ops[top - 3];
        const VsHolder& value = ops[top - 1];
        if (!code || code->TypeRecord() != VsObj_type<velspar::api_switch>::Type() || !value ||
            !VsCast<int32_t>(value))
            return kNotRun;
        const VsHolder* eq = Find(value, d.name, d.hash, d.nameCache);
        const VsNativeObj* native = eq ? VsCast<VsNativeObj>(*eq) : nullptr;
        if (!native || !native->m_bInline || !VsIsIntEq(*native))
            return kNotRun;
        t.m_iBudget -= d.turns;
        // What operate takes off the stack (the list takes the arguments and
        // the value).
        const VsThread::VsSwitchCall call{std::move(ops[top - 3]), std::move(ops[top - 4]),
                                          std::move(ops[top - 5]), std::move(ops[top - 2]),
                                          std::move(ops[top - 1])};
        ops.resize(top - 5);
        const uint32_t first = Offset(c);
        c.m_pIp = c.m_spBlock->code.data() + d.runEnd;
        return t.RunSwitch(f, call, first, d.iv);
    }
    // A statement's prologue (kShapePrologue): the local object, this, root's
    // member and the arguments pushed in one step when the member exists and
    // the turns are left. kNotRun when it takes the long way.
    [[gnu::noinline]] static VsStatus Prologue(VsCursor& c, VsFrame& f, VsDecodedOp& d)
    {
        VsThread& t = ThreadOf(f);
        if (t.m_iBudget < d.turns)
            return kNotRun;
        VsHolder* m = Find(MachineOf(f).GetRoot(), d.name, d.hash, d.nameCache);
        if (!m)
            return kNotRun;
        t.m_iBudget -= d.turns;
        t.PushOperand(f.m_spLocal);
        t.PushOperand(f.m_spThis);
        t.PushOperand(*m);
        t.PushOperand(f.m_spArgs);
        c.m_pIp = c.m_spBlock->code.data() + d.runEnd;
        return VsStatus::Continue;
    }
    // An if statement whose "__if" is the builtin, its prologue's turns left:
    // the thread runs it without the values the prologue would make (see
    // VsThread::RunIf). kNotRun when it takes the long way.
    [[gnu::noinline]] static VsStatus IfStatement(VsCursor& c, VsFrame& f, VsDecodedOp& d)
    {
        VsThread& t = ThreadOf(f);
        if (t.m_iBudget < d.turns || !VsIs<VsCode>(f.m_spCode))
            return kNotRun;
        VsHolder* m = Find(MachineOf(f).GetRoot(), d.name, d.hash, d.nameCache);
        if (!m || (*m)->TypeRecord() != VsObj_type<velspar::api_if>::Type())
            return kNotRun;
        // Held: a block may replace the member while the statement runs.
        const VsHolder code = *m;
        t.m_iBudget -= d.turns;
        c.m_pIp = c.m_spBlock->code.data() + d.runEnd;
        return t.RunIf(f, code, d.next, d.iv);
    }
    static VsStatus Local(VsCursor& c, VsFrame& f)
    {
        if (const VsStatus s = MemberRun(c, f, f.m_spLocal); s != kNotRun)
            return s;
        ++c.m_pIp;
        ThreadOf(f).PushOperand(f.m_spLocal);
        return VsStatus::Continue;
    }
    static VsStatus GetArgv(VsCursor& c, VsFrame& f)
    {
        const int16_t index = VsReadI16(c.m_pIp + 1);
        c.m_pIp += 3;
        VsList* args = f.GetArgList();
        VsHolder* v = nullptr;
        if (args && index == 0 && !args->Empty())
            v = &args->Front(); // a call's first parameter: no walk to remember
        else if (args && index >= 0)
            v = args->At(static_cast<size_t>(index));
        if (!v)
        {
            f.SetError("op_getargv: range error " + std::to_string(index));
            return VsStatus::Error;
        }
        VsThread& t = ThreadOf(f);
        if (const VsStatus s = BindArg(c, f, *v); s != kNotRun)
            return s;
        t.PushOperand(*v);
        return VsStatus::Continue;
    }
    // getargv (its turn paid, the cursor past it), setattr name, popstack:
    // a call's parameter bound as a member of the object on the stack (the
    // local object), without the argument's trip over the stack, when the
    // turns of both are left. kNotRun for the long way.
    static VsStatus BindArg(VsCursor& c, VsFrame& f, const VsHolder& arg)
    {
        VsThread& t = ThreadOf(f);
        const std::vector<uint8_t>& code = c.m_spBlock->code;
        if (t.m_iBudget < 2 || c.m_pIp >= code.data() + code.size() || *c.m_pIp != op_setattr ||
            Above(f) < 1 || !VsMachine::FastPaths())
            return kNotRun;
        const VsDecodedOp& d = Op(c);
        if (d.next >= code.size() || code[d.next] != op_popstack)
            return kNotRun;
        // What setattr does with the value and the object it pops.
        --t.m_iBudget;
        c.m_pIp = code.data() + d.next;
        const VsHolder object = t.PopOperand();
        if (!object || !object->SetAttrHashed(d.name, d.hash, arg))
        {
            f.SetError("op_setattr: recurse error");
            return VsStatus::Error;
        }
        // The popstack's turn.
        --t.m_iBudget;
        ++c.m_pIp;
        return VsStatus::Continue;
    }
    static VsStatus Args(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        ThreadOf(f).PushOperand(f.m_spArgs);
        return VsStatus::Continue;
    }
    static VsStatus Result(VsCursor& c, VsFrame& f)
    {
        VsThread& t = ThreadOf(f);
        const std::vector<uint8_t>& code = c.m_spBlock->code;
        if (t.m_iBudget >= 1 && c.m_pIp + 1 < code.data() + code.size() && VsMachine::FastPaths())
        {
            const uint8_t next = c.m_pIp[1];
            if (next == op_popresult || next == op_popstack)
            {
                // Pushing the register and popping it back into it, or off
                // the stack, changes nothing.
                --t.m_iBudget;
                c.m_pIp += 2;
                return VsStatus::Continue;
            }
            if (next == op_new)
            {
                // result, new (a call's value taken as an operand): pushed,
                // the register's value is held twice, so the new clones it;
                // the clone is pushed at once.
                --t.m_iBudget;
                c.m_pIp += 2;
                const VsHolder& r = t.m_spResult;
                t.PushOperand(r ? r->Clone() : VsHolder());
                return VsStatus::Continue;
            }
        }
        ++c.m_pIp;
        t.PushOperand(t.m_spResult);
        return VsStatus::Continue;
    }
    static VsStatus PopResult(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        if (Above(f) < 1)
        {
            MachineOf(f).ReportError("op_popresult: stack under flow");
            return VsStatus::Continue;
        }
        VsThread& t = ThreadOf(f);
        t.m_spResult = t.PopOperand();
        return VsStatus::Continue;
    }
    static VsStatus PopStack(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        if (Above(f) < 1)
        {
            MachineOf(f).ReportError("op_popstack: stack under flow");
            return VsStatus::Continue;
        }
        ThreadOf(f).PopOperand();
        return VsStatus::Continue;
    }
    // A member lookup that makes no error value; an error value stored as a
    // member counts as missing, as the lookup's own error value would.
    static VsHolder* Find(const VsHolder& object, std::string_view name, uint32_t hash)
    {
        if (!object)
            return nullptr;
        VsHolder* m = object->FindAttrHashed(name, hash);
        if (m && VsIs<VsErrorObj>(*m))
            return nullptr;
        return m;
    }
    // The same, answered from the instruction's cache while the table it
    // names is unchanged (with the fast paths on).
    static VsHolder* Find(const VsHolder& object, std::string_view name, uint32_t hash,
                          VsLookupCache& cache)
    {
        if (!object)
            return nullptr;
        QrlHashMap* table = const_cast<QrlHashMap*>(object->MemberTable());
        if (!table)
            return nullptr;
        VsHolder* m;
        if (cache.table == table->Id() && cache.version == table->m_uiVersion &&
            VsMachine::FastPaths())
        {
            m = static_cast<VsHolder*>(cache.slot);
        }
        else
        {
            m = table->FindHashed(name, hash);
            if (!m)
                return nullptr;
            cache.table = table->Id();
            cache.version = table->m_uiVersion;
            cache.slot = m;
        }
        if (VsIs<VsErrorObj>(*m))
            return nullptr;
        return m;
    }
    // The name operand of the instruction at the cursor, its hash, and the
    // cursor moved past the instruction.
    static VsDecodedOp& NameOp(VsCursor& c)
    {
        VsDecodedOp& d = Op(c);
        c.m_pIp = c.m_spBlock->code.data() + d.next;
        return d;
    }
    static VsStatus GetAttr(VsCursor& c, VsFrame& f)
    {
        VsDecodedOp& d = NameOp(c);
        const std::string_view name = d.name;
        if (Above(f) < 1)
        {
            MachineOf(f).ReportError("op_getattr: stack under flow");
            return VsStatus::Continue;
        }
        VsThread& t = ThreadOf(f);
        VsHolder& top = t.TopOperand();
        VsHolder* m = Find(top, name, d.hash, d.nameCache);
        if (!m)
        {
            MachineOf(f).ReportError(std::string("op_getattr: attribute not found: ").append(name));
            return VsStatus::Error;
        }
        top = VsHolder(*m);
        return VsStatus::Continue;
    }
    static VsStatus SetAttr(VsCursor& c, VsFrame& f)
    {
        const VsDecodedOp& d = NameOp(c);
        if (Above(f) < 2)
        {
            MachineOf(f).ReportError("op_setattr: stack under flow");
            return VsStatus::Continue;
        }
        VsThread& t = ThreadOf(f);
        VsHolder value = t.PopOperand();
        VsHolder object = t.PopOperand();
        if (!object || !object->SetAttrHashed(d.name, d.hash, value))
        {
            f.SetError("op_setattr: recurse error");
            return VsStatus::Error;
        }
        const std::vector<uint8_t>& code = c.m_spBlock->code;
        if (c.m_pIp < code.data() + code.size() && *c.m_pIp == op_popstack && t.m_iBudget >= 1 &&
            VsMachine::FastPaths())
        {
            // The popstack that follows takes the value straight off again.
            --t.m_iBudget;
            ++c.m_pIp;
            return VsStatus::Continue;
        }
        t.PushOperand(std::move(value));
        return VsStatus::Continue;
    }
    static VsStatus SendMsg(VsCursor& c, VsFrame& f)
    {
        VsDecodedOp& d = NameOp(c);
        const std::string_view name = d.name;
        if (Above(f) < 3)
        {
            MachineOf(f).ReportError("op_sendmsg: stack under flow");
            return VsStatus::Error;
        }
        VsThread& t = ThreadOf(f);
        if (!VsIs<VsList>(t.TopOperand()))
        {
            MachineOf(f).ReportError("op_sendmsg: argument error");
            return VsStatus::Error;
        }
        // The method is looked up on the receiver while it is still on the
        // stack (the lookup does not depend on the stack).
        VsHolder* method = Find(t.m_kOperands[t.m_kOperands.size() - 3], name, d.hash, d.nameCache);
        // Compiled code takes the receiver, the local object and the
        // arguments into its frame straight off the stack. (d may have moved
        // after the call: a call run at once can decode more of this block.)
        if (method && VsIs<VsCode>(*method) && VsMachine::FastPaths())
            if (VsStatus s; t.CallCompiled(f, *method, s))
                return s;
        VsHolder args = t.PopOperand();
        VsHolder local = t.PopOperand();
        VsHolder receiver = t.PopOperand();
        if (!method)
        {
            MachineOf(f).ReportError(std::string("op_sendmsg: attribute not found: ").append(name));
            return VsStatus::Error;
        }
        VsHolder code = *method; // the frame may outlive the member binding
        if (const VsNativeObj* n = VsCast<VsNativeObj>(code); n && n->m_bInline)
        {
            // The caller's position as the stepper would leave it before the
            // native's turn (for anyone asking the thread where it is).
            f.m_uiIp = static_cast<uint32_t>(c.m_pIp - c.m_spBlock->code.data());
            const size_t depth = t.m_kFrames.size();
            if (t.CallInline(std::move(receiver), code, std::move(args), std::move(local)))
                return t.m_kFrames.size() == depth ? VsStatus::Continue : kLeave;
        }
        t.PushFrame(receiver, code, args, local);
        return kLeave;
    }
    static VsStatus Operate(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        if (Above(f) < 4)
        {
            MachineOf(f).ReportError("op_operate: stack under flow");
            return VsStatus::Error;
        }
        VsThread& t = ThreadOf(f);
        if (!VsIs<VsList>(t.TopOperand()))
        {
            MachineOf(f).ReportError("op_operate: argument error");
            return VsStatus::Error;
        }
        VsHolder args = t.PopOperand();
        VsHolder code = t.PopOperand();
        VsHolder self = t.PopOperand();
        VsHolder local = t.PopOperand();
        t.PushFrame(self, code, args, local);
        return kLeave;
    }
    // A number or text that only this operand holds (a literal just pushed):
    // its clone would be an identical value with the same members, and the
    // original would go at once, so no one could tell the two apart.
    static bool Unshared(VsObj& o)
    {
        if (o.GetRefCount() != 1)
            return false;
        const VsTypeRecord* t = o.TypeRecord();
        return t == VsIntObj::Type() || t == VsFloatObj::Type() || t == VsWStringObj::Type();
    }
    static VsStatus New(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        if (Above(f) < 1)
        {
            MachineOf(f).ReportError("op_new: stack under flow");
            return VsStatus::Error;
        }
        VsHolder& top = ThreadOf(f).TopOperand();
        if (top && !Unshared(*top))
            top = top->Clone();
        return VsStatus::Continue;
    }
    static VsStatus Illegal(VsCursor& c, VsFrame& f)
    {
        const uint8_t b = *c.m_pIp++;
        char buf[64];
        std::snprintf(buf, sizeof buf, "Illegal op-code:%d '%c'", b, static_cast<char>(b));
        MachineOf(f).ReportError(buf);
        return VsStatus::Continue;
    }
};

// One handler per opcode byte; every byte outside the instruction set is an
// illegal instruction.
struct VsDispatchTable
{
    VsInterp::Handler h[256];
    constexpr VsDispatchTable() : h()
    {
        for (VsInterp::Handler& x : h)
            x = &VsInterp::Illegal;
        h[op_end] = &VsInterp::End;
        h[op_object] = &VsInterp::Object;
        h[op_int] = &VsInterp::Int;
        h[op_wstring] = &VsInterp::WString;
        h[op_def] = &VsInterp::Def;
        h[op_float] = &VsInterp::Float;
        h[op_list] = &VsInterp::List;
        h[op_root] = &VsInterp::Root;
        h[op_this] = &VsInterp::This;
        h[op_local] = &VsInterp::Local;
        h[op_getargv] = &VsInterp::GetArgv;
        h[op_args] = &VsInterp::Args;
        h[op_result] = &VsInterp::Result;
        h[op_popresult] = &VsInterp::PopResult;
        h[op_popstack] = &VsInterp::PopStack;
        h[op_getattr] = &VsInterp::GetAttr;
        h[op_setattr] = &VsInterp::SetAttr;
        h[op_sendmsg] = &VsInterp::SendMsg;
        h[op_operate] = &VsInterp::Operate;
        h[op_new] = &VsInterp::New;
        h[op_exit] = &VsInterp::Exit;
        h[op_nop] = &VsInterp::Nop;
    }
};
constexpr VsDispatchTable kDispatch{};

namespace
{
// Code values kept by KeepSpare (one counted reference each).
std::vector<VsObj*> g_kSpareCode;
constexpr size_t kSpareCodeCap = 32;
} // namespace

VsHolder VsCode::MakeValue(VsCodeBlockRef block, uint32_t start)
{
    if (!g_kSpareCode.empty() && VsMachine::FastPaths())
    {
        VsObj* o = g_kSpareCode.back();
        g_kSpareCode.pop_back();
        VsCode* code = VsCast<VsCode>(o);
        code->m_spBlock = std::move(block);
        code->m_uiStart = start;
        code->m_uiIp = start;
        VsHolder h(o);
        o->DecRefCount(); // the spare list's reference; h keeps it alive
        return h;
    }
    return VsHolder(new VsCodeValue(VsCode(std::move(block), start)));
}

bool VsCode::KeepSpare(VsHolder& value)
{
    VsObj* o = value.Get();
    if (!o || o->GetRefCount() != 1 || o->TypeRecord() != VsCodeValue::Type() || o->HasMembers() ||
        g_kSpareCode.size() >= kSpareCodeCap || !VsMachine::FastPaths())
        return false;
    VsCast<VsCode>(o)->m_spBlock.reset();
    g_kSpareCode.push_back(o);
    value.Forget(); // its reference moves to the spare list
    return true;
}

void VsCode::ReleaseKeptValues()
{
    std::vector<VsObj*> spares;
    spares.swap(g_kSpareCode);
    for (VsObj* o : spares)
        o->DecRefCount();
    VsDecodedCode::ReleaseLiterals();
}

bool VsCode::Begin(VsFrame& frame, VsHolder&)
{
    if (!m_spBlock)
        return false;
    m_uiIp = m_uiStart;
    frame.m_uiIp = m_uiStart;
    return true;
}

uint32_t VsCode::Position() const
{
    if (!m_spBlock)
        return m_uiStart;
    return m_uiIp;
}

VsStatus VsCode::Execute(VsFrame& frame, VsHolder&)
{
    // One instruction and no turns to spend on inline calls.
    VsThread& thread = *frame.m_pkThread;
    const int32_t budget = thread.m_iBudget;
    thread.m_iBudget = 0;
    const VsStatus s = Run<kOne>(frame);
    thread.m_iBudget = budget;
    return s;
}

VsStatus VsCode::ExecuteRun(VsFrame& frame)
{
    return VsMachine::FastPaths() ? Run<kMany>(frame) : Run<kOne>(frame);
}

VsStatus VsCode::RunDetached(VsFrame& frame)
{
    return Run<kDetached>(frame);
}

bool VsCode::RunWhole(VsThread& thread, const VsHolder& self, const VsHolder& local, uint32_t start,
                      uint32_t& end)
{
    if (!VsMachine::FastPaths())
        return false;
    VsCodeBlock& block = *m_spBlock;
    VsDecodedCode& dc = CheckedDecoded(block);
    if (start >= block.code.size())
        return false;
    VsDecodedOp& d = DecodedAt(dc, block.code, start);
    if (!d.whole)
        return false;
    VsCursor c{m_spBlock, block.code.data() + start, dc};
    if (!VsInterp::WholeBlock(c, {thread, self, local}, d))
        return false;
    end = static_cast<uint32_t>(c.m_pIp - block.code.data());
    return true;
}

template <int kMode>
VsStatus VsCode::Run(VsFrame& frame)
{
    VsCodeBlock& block = *m_spBlock;
    const uint8_t* const base = block.code.data();
    const uint8_t* const end = base + block.code.size();
    VsThread& thread = *frame.m_pkThread;
    VsCursor c{m_spBlock, base + frame.m_uiIp, CheckedDecoded(block)};
    VsStatus s;
    for (;;)
    {
        if (c.m_pIp >= end) [[unlikely]]
        {
            // Code that does not end with an end instruction ends its thread.
            frame.GetMachine().ReportError("op: ran past the end of the code");
            s = VsStatus::Error;
            break;
        }
        if (kMode == kDetached && *c.m_pIp == op_exit)
        {
            ++thread.m_iBudget;
            s = kExiting;
            break;
        }
        s = kDispatch.h[*c.m_pIp](c, frame);
        if (kMode == kOne || s != VsStatus::Continue || thread.m_iBudget <= 0)
            break;
        --thread.m_iBudget;
    }
    const uint32_t ip = static_cast<uint32_t>(c.m_pIp - base);
    frame.m_uiIp = ip;
    if (s == kLeave && kMode != kDetached)
        return VsStatus::Continue;
    if (s == VsStatus::Error) [[unlikely]]
        ReportErrorSource(frame, ip);
    return s;
}

void VsCode::ReportErrorSource(VsFrame& frame, uint32_t ip) const
{
    std::string_view name;
    int32_t line = 0;
    FindSourceLineAt(ip, name, line);
    char buf[1100];
    std::snprintf(buf, sizeof buf, "Source:[%.*s] Line:[%d]",
                  static_cast<int>(std::min(name.size(), kMaxReportedName)), name.data(), line);
    frame.GetMachine().ReportError(buf);
}

bool VsCode::FindSourceLine(std::string_view& name, int32_t& line) const
{
    return FindSourceLineAt(Position(), name, line);
}

bool VsCode::FindSourceLineAt(uint32_t x, std::string_view& name, int32_t& line) const
{
    if (!m_spBlock || m_spBlock->lines.empty())
    {
        name = "(no data)";
        line = 0;
        return true;
    }
    const std::vector<VsLineRecord>& lines = m_spBlock->lines;
    auto it = std::lower_bound(lines.begin(), lines.end(), x,
                               [](const VsLineRecord& r, uint32_t v) { return r.offset < v; });
    if (it != lines.begin())
        --it;
    line = it->line;
    if (it->source < 0 || static_cast<size_t>(it->source) >= m_spBlock->sourceNames.size())
        name = "(info error)";
    else
        name = m_spBlock->sourceNames[static_cast<size_t>(it->source)];
    return true;
}

bool VsCode::LoadCompiled(const uint8_t* data, size_t size, std::string* error)
{
    VsCompiledFile file;
    if (!VsParseCompiledFile(data, size, file, error))
        return false;
    auto block = std::make_shared<VsCodeBlock>();
    block->code = std::move(file.code);
    SetBlock(std::move(block), file.start);
    return true;
}

bool VsCompiler::Compile(std::u16string_view source, VsCode& target, std::string_view sourceName)
{
    auto block = std::make_shared<VsCodeBlock>();
    const bool ok = CompileToBlock(source, sourceName, *block);
    target.SetBlock(std::move(block), 0);
    return ok;
}

// Code values are cloned for every frame that runs a block: keep them in the
// value pool's small blocks.
static_assert(sizeof(VsCodeValue) <= kVsSmallBlock);
