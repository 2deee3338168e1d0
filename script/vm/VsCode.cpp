#include "script/vm/VsCode.h"

#include <algorithm>
#include <cstdio>

#include "script/vm/VsCompiler.h"
#include "script/vm/VsMachine.h"

namespace
{

// Longest source name put into a source-line report.
constexpr size_t kMaxReportedName = 1000;

} // namespace

// What an instruction handler works on: the block and a pointer into it.
// The code value itself keeps only the offset, which keeps it small enough
// for the value pool.
struct VsCursor
{
    const VsCodeBlockRef& m_spBlock;
    const uint8_t* m_pIp;
};

// The instruction handlers. Each is entered with the instruction pointer on
// the opcode, leaves it on the next instruction and returns the status.
struct VsInterp
{
    using Handler = VsStatus (*)(VsCursor& c, VsFrame& f);

    static VsThread& ThreadOf(VsFrame& f) { return *f.m_pkThread; }
    static uint32_t Above(VsFrame& f) { return ThreadOf(f).OperandCount() - f.m_uiStackBase; }
    static VsMachine& MachineOf(VsFrame& f) { return f.GetMachine(); }
    static std::string_view Name(VsCursor& c)
    {
        const auto& code = c.m_spBlock->code;
        const VsNameRef n = VsReadName(code, static_cast<size_t>(c.m_pIp - code.data()));
        c.m_pIp = code.data() + n.next;
        return n.text;
    }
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
    // The shape the compiler gives a binary operator or an index with one
    // simple operand:
    //   object, (int | float | (local | this | root) getattr name),
    //   list 1, sendmsg method, result
    // on a receiver already on the stack. When the method found is a native
    // that can answer directly (VsNativeObj::m_pfnDirect) and the thread has
    // the turns left that the instructions and the native's frame take, the
    // whole shape runs here: nothing else could run in between, and the value
    // box, the operand copy and the argument list it would make reach no one.
    static bool DirectCall(VsCursor& c, VsFrame& f)
    {
        VsThread& t = ThreadOf(f);
        if (t.m_iBudget < 6 || Above(f) < 1 || !VsMachine::FastPaths())
            return false;
        const std::vector<uint8_t>& code = c.m_spBlock->code;
        const uint8_t* const end = code.data() + code.size();
        const uint8_t* p = c.m_pIp + 1;
        int32_t turns = 5; // list, sendmsg, the native's two, result
        int32_t iv = 0;
        float fv = 0.0f;
        const void* arg = nullptr;
        const VsTypeRecord* argType = nullptr;
        if (end - p < 5)
            return false;
        if (*p == op_int || *p == op_float)
        {
            if (*p == op_int)
            {
                iv = VsReadI32(p + 1);
                arg = &iv;
                argType = VsIntObj::Type();
            }
            else
            {
                fv = VsReadF32(p + 1);
                arg = &fv;
                argType = VsFloatObj::Type();
            }
            p += 5;
            turns += 1;
        }
        else if ((*p == op_local || *p == op_this || *p == op_root) && p[1] == op_getattr)
        {
            const VsHolder& base = *p == op_local  ? f.m_spLocal
                                   : *p == op_this ? f.m_spThis
                                                   : MachineOf(f).GetRoot();
            const VsNameRef n = VsReadName(code, static_cast<size_t>(p + 2 - code.data()));
            if (n.next > code.size())
                return false;
            VsHolder* v = Find(base, n.text);
            if (!v || !*v)
                return false;
            arg = (*v)->GetValuePtr();
            argType = (*v)->TypeRecord();
            p = code.data() + n.next;
            turns += 2;
        }
        else
        {
            return false;
        }
        if (t.m_iBudget < turns || end - p < 6 || *p != op_list || VsReadI32(p + 1) != 1 ||
            p[5] != op_sendmsg)
            return false;
        const VsNameRef method = VsReadName(code, static_cast<size_t>(p + 6 - code.data()));
        if (method.next >= code.size() || code[method.next] != op_result)
            return false;
        VsHolder& receiver = t.TopOperand();
        // The thread's own handle would stop the thread between the native's
        // turns; leave it to the full call.
        if (!receiver || receiver.Get() == t.m_spState.Get())
            return false;
        VsHolder* m = Find(receiver, method.text);
        const VsNativeObj* native = m ? VsCast<VsNativeObj>(*m) : nullptr;
        VsHolder result;
        if (!native || !native->m_pfnDirect ||
            !native->m_pfnDirect(native->m_uiData, *receiver, arg, argType, result))
            return false;
        t.m_spResult = std::move(result);
        receiver = t.m_spResult;
        t.m_iBudget -= turns;
        c.m_pIp = code.data() + method.next + 1;
        return true;
    }
    static VsStatus Object(VsCursor& c, VsFrame& f)
    {
        if (DirectCall(c, f))
            return VsStatus::Continue;
        ++c.m_pIp;
        ThreadOf(f).PushOperand(VsMachine::MakeValueBox());
        return VsStatus::Continue;
    }
    static VsStatus Int(VsCursor& c, VsFrame& f)
    {
        const int32_t v = VsReadI32(c.m_pIp + 1);
        c.m_pIp += 5;
        ThreadOf(f).PushOperand(VsMachine::MakeInt(v));
        return VsStatus::Continue;
    }
    static VsStatus Float(VsCursor& c, VsFrame& f)
    {
        const float v = VsReadF32(c.m_pIp + 1);
        c.m_pIp += 5;
        ThreadOf(f).PushOperand(VsMachine::MakeFloat(v));
        return VsStatus::Continue;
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
    static VsStatus List(VsCursor& c, VsFrame& f)
    {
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
        ++c.m_pIp;
        ThreadOf(f).PushOperand(MachineOf(f).GetRoot());
        return VsStatus::Continue;
    }
    static VsStatus This(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        ThreadOf(f).PushOperand(f.m_spThis);
        return VsStatus::Continue;
    }
    static VsStatus Local(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        ThreadOf(f).PushOperand(f.m_spLocal);
        return VsStatus::Continue;
    }
    static VsStatus GetArgv(VsCursor& c, VsFrame& f)
    {
        const int16_t index = VsReadI16(c.m_pIp + 1);
        c.m_pIp += 3;
        VsList* args = f.GetArgList();
        VsHolder* v = args && index >= 0 ? args->At(static_cast<size_t>(index)) : nullptr;
        if (!v)
        {
            f.SetError("op_getargv: range error " + std::to_string(index));
            return VsStatus::Error;
        }
        ThreadOf(f).PushOperand(*v);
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
        ++c.m_pIp;
        VsThread& t = ThreadOf(f);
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
    static VsHolder* Find(const VsHolder& object, std::string_view name)
    {
        if (!object)
            return nullptr;
        VsHolder* m = object->FindAttr(name);
        if (m && VsIs<VsErrorObj>(*m))
            return nullptr;
        return m;
    }
    static VsStatus GetAttr(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        const std::string_view name = Name(c);
        if (Above(f) < 1)
        {
            MachineOf(f).ReportError("op_getattr: stack under flow");
            return VsStatus::Continue;
        }
        VsThread& t = ThreadOf(f);
        VsHolder& top = t.TopOperand();
        VsHolder* m = Find(top, name);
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
        ++c.m_pIp;
        const std::string_view name = Name(c);
        if (Above(f) < 2)
        {
            MachineOf(f).ReportError("op_setattr: stack under flow");
            return VsStatus::Continue;
        }
        VsThread& t = ThreadOf(f);
        VsHolder value = t.PopOperand();
        VsHolder object = t.PopOperand();
        if (!object || !object->SetAttr(name, value))
        {
            f.SetError("op_setattr: recurse error");
            return VsStatus::Error;
        }
        t.PushOperand(std::move(value));
        return VsStatus::Continue;
    }
    static VsStatus SendMsg(VsCursor& c, VsFrame& f)
    {
        ++c.m_pIp;
        const std::string_view name = Name(c);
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
        VsHolder args = t.PopOperand();
        VsHolder local = t.PopOperand();
        VsHolder receiver = t.PopOperand();
        VsHolder* method = Find(receiver, name);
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
            if (t.CallInline(std::move(receiver), code, std::move(args), std::move(local)))
                return VsStatus::Continue;
        }
        t.PushFrame(receiver, code, args, local);
        return VsStatus::Continue;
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
        return VsStatus::Continue;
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

VsHolder VsCode::MakeValue(VsCodeBlockRef block, uint32_t start)
{
    return VsHolder(new VsCodeValue(VsCode(std::move(block), start)));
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
    const VsStatus s = Run(frame, false);
    thread.m_iBudget = budget;
    return s;
}

VsStatus VsCode::ExecuteRun(VsFrame& frame)
{
    return Run(frame, VsMachine::FastPaths());
}

VsStatus VsCode::Run(VsFrame& frame, bool many)
{
    const std::vector<uint8_t>& code = m_spBlock->code;
    const uint8_t* const base = code.data();
    const size_t size = code.size();
    VsThread& thread = *frame.m_pkThread;
    uint32_t ip = frame.m_uiIp;
    VsStatus s;
    for (;;)
    {
        if (ip >= size)
        {
            // Code that does not end with an end instruction ends its thread.
            frame.GetMachine().ReportError("op: ran past the end of the code");
            s = VsStatus::Error;
            break;
        }
        VsCursor c{m_spBlock, base + ip};
        frame.m_uiIp = ip;
        s = kDispatch.h[*c.m_pIp](c, frame);
        ip = static_cast<uint32_t>(c.m_pIp - base);
        if (s != VsStatus::Continue || !many || thread.m_iBudget <= 0 ||
            thread.m_kFrames.back() != &frame)
            break;
        --thread.m_iBudget;
    }
    frame.m_uiIp = ip;
    if (s != VsStatus::Error)
        return s;
    std::string_view name;
    int32_t line = 0;
    FindSourceLineAt(ip, name, line);
    char buf[1100];
    std::snprintf(buf, sizeof buf, "Source:[%.*s] Line:[%d]",
                  static_cast<int>(std::min(name.size(), kMaxReportedName)), name.data(), line);
    frame.GetMachine().ReportError(buf);
    return s;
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
