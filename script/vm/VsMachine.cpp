#include "script/vm/VsMachine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <utility>

#include "script/vm/VsBuiltins.h"
#include "script/vm/VsCode.h"
#include "script/vm/VsInternal.h"
#include "sdk/crt/u16.h"

namespace
{

constexpr uint32_t kSpareListLengths = 16; // spare lists of 0..15 elements
constexpr size_t kSpareCap = 32;           // per kind (and per list length)

// Process-wide prototypes, built by the first live machine and released with
// the last one.
struct PrototypeTable
{
    VsHolder m_spInt;
    VsHolder m_spWString;
    VsHolder m_spList;
    VsHolder m_spFloat;
    VsHolder m_spThread;
    QrlShareObj<QrlHashMap> m_spBoxTemplate;
    // Local boxes and argument lists of finished calls that nothing else
    // referenced: made again on every call, they are reset and reused instead.
    std::vector<VsHolder> m_kSpareBoxes;
    std::vector<VsHolder> m_kSpareLists[kSpareListLengths];
};

PrototypeTable* g_pkPrototypes = nullptr;
int g_iLiveMachines = 0;

VsHolder CloneWith(const VsHolder& proto, auto&& set)
{
    VsHolder h = proto->Clone();
    set(h.Get());
    return h;
}

} // namespace

void VsDefaultOutput(const char* text)
{
    std::fputs(text, stdout);
}

VsWString VsWidenText(std::string_view text)
{
    std::u16string w = crt::Latin1ToU16(text);
    return VsWString(std::u16string_view(w));
}

std::string VsNarrowText(std::u16string_view text)
{
    return crt::U16ToNarrow(text, 0xFF, '?');
}

void VsSetFrameResult(VsFrame& frame, const VsHolder& value)
{
    frame.SetResult(value);
}

// ---------------------------------------------------------------------------
// Frame records

void VsFrame::EndCode()
{
    VsHolder hold = m_spCode;
    hold->End(*this, m_spCode);
    // Only such code (a builtin) keeps progress in the frame.
    m_spBlockArgs.Release();
}

// Inline in every caller here: a frame is reset on each pop.
[[gnu::always_inline]] inline void VsFrame::Reset()
{
    // Compiled code and natives have nothing to end.
    if (VsObj* code = m_spCode.Get(); code && code->TypeRecord() != VsCodeValue::Type() &&
                                      code->TypeRecord() != VsNativeValue::Type()) [[unlikely]]
        EndCode();
    // Only what this frame alone holds can be kept for reuse; a block's frame
    // shares its local object and arguments with the frame that pushed it.
    if (m_spLocal && m_spLocal->GetRefCount() != 1)
        m_spLocal.Release();
    else
        VsMachine::RecycleLocal(m_spLocal);
    if (m_spArgs && m_spArgs->GetRefCount() != 1)
        m_spArgs.Release();
    else
        VsMachine::RecycleArgs(m_spArgs);
    m_spCode.Release();
    m_spThis.Release();
    m_eStatus = VsStatus::Continue;
    m_ucLoop = 0;
}

// ---------------------------------------------------------------------------
// Value makers

VsHolder VsMachine::MakePlainInt(int32_t n)
{
    return VsHolder(new VsIntObj(n));
}

// What a clone of the prototype with the value set is, made directly: the
// value shares the prototype's member table.
// Without prototypes (no machine alive) a plain value.
template <class T>
[[gnu::noinline]] static VsHolder FromPrototypeAllocating(const VsHolder* proto, T value)
{
    auto* o = new VsObj_type<T>(value);
    VsHolder h(o);
    if (proto)
        o->ShareMembers(**proto);
    return h;
}
template <class T>
static VsHolder FromPrototype(const VsHolder* proto, T value)
{
    // Every comparison's result comes here: the usual case (a block waiting
    // in the pool, the prototype's own table) makes no call.
    const QrlHashMap* table = proto ? (*proto)->MemberTable() : nullptr;
    if (table && !table->m_bTemplate)
        if (auto* o = VsObj_type<T>::TryInWaitingBlock(const_cast<QrlHashMap*>(table), value))
            return VsHolder(o);
    return FromPrototypeAllocating(proto, value);
}

VsHolder VsMachine::MakeInt(int32_t n)
{
    return FromPrototype(g_pkPrototypes ? &g_pkPrototypes->m_spInt : nullptr, n);
}

VsHolder VsMachine::MakeFloat(float x)
{
    return FromPrototype(g_pkPrototypes ? &g_pkPrototypes->m_spFloat : nullptr, x);
}

VsHolder VsMachine::MakeWString(const VsWString& text)
{
    if (!g_pkPrototypes)
        return VsHolder(new VsWStringObj(text));
    return CloneWith(g_pkPrototypes->m_spWString,
                     [&](VsObj* o) { *static_cast<VsWString*>(o->GetValuePtr()) = text; });
}

VsHolder VsMachine::MakeWString(std::u16string_view text)
{
    return MakeWString(VsWString(text));
}

VsHolder VsMachine::MakeList()
{
    if (!g_pkPrototypes)
        return VsHolder(new VsListObj());
    return g_pkPrototypes->m_spList->Clone();
}

VsHolder VsMachine::MakeThreadHandle(int32_t state)
{
    if (!g_pkPrototypes)
        return MakePlainInt(state);
    return CloneWith(g_pkPrototypes->m_spThread,
                     [state](VsObj* o) { *static_cast<int32_t*>(o->GetValuePtr()) = state; });
}

VsHolder VsMachine::MakeValueBox()
{
    if (g_pkPrototypes && !g_pkPrototypes->m_kSpareBoxes.empty())
    {
        VsHolder box = std::move(g_pkPrototypes->m_kSpareBoxes.back());
        g_pkPrototypes->m_kSpareBoxes.pop_back();
        return box;
    }
    VsHolder box(new VsBoxObj(velspar::VsValueObj(MakePlainInt(0))));
    box->UseMemberTable(g_pkPrototypes ? g_pkPrototypes->m_spBoxTemplate : VsMakeBoxTemplate());
    return box;
}

VsHolder VsMachine::MakeListOfNulls(uint32_t n)
{
    if (VsHolder list = TakeSpareList(n))
        return list;
    VsHolder list = MakeList();
    for (uint32_t i = 0; i < n; ++i)
        VsCast<VsList>(list)->PushBack(VsHolder());
    return list;
}

VsHolder VsMachine::TakeSpareList(uint32_t n)
{
    if (!g_pkPrototypes || n >= kSpareListLengths || g_pkPrototypes->m_kSpareLists[n].empty())
        return VsHolder();
    std::vector<VsHolder>& spares = g_pkPrototypes->m_kSpareLists[n];
    VsHolder list = std::move(spares.back());
    spares.pop_back();
    return list;
}

void VsMachine::RecycleLocal(VsHolder& local)
{
    // Only a box that no one else can reach is reused; it is put back exactly
    // as a new one is made: the template members and a plain integer 0.
    if (!g_pkPrototypes || !local || local->GetRefCount() != 1 ||
        local->TypeRecord() != VsBoxObj::Type() ||
        g_pkPrototypes->m_kSpareBoxes.size() >= kSpareCap)
    {
        local.Release();
        return;
    }
    velspar::VsValueObj* box = VsCast<velspar::VsValueObj>(local);
    VsHolder& inner = box->m_spValue;
    if (inner && inner->GetRefCount() == 1 && inner->TypeRecord() == VsIntObj::Type() &&
        !inner->HasMembers())
        *VsCast<int32_t>(inner) = 0;
    else
        inner = MakePlainInt(0);
    // A private table made by the call's first member write is kept when it
    // can be turned back into the copy that the next first write would make.
    const QrlShareObj<QrlHashMap>& tmpl = g_pkPrototypes->m_spBoxTemplate;
    if (const QrlHashMap* own = local->MemberTable(); own != tmpl.Get())
    {
        if (!own || own->GetRefCount() != 1 || own->m_bTemplate ||
            !const_cast<QrlHashMap*>(own)->ResetTo(*tmpl))
            local->UseMemberTable(tmpl);
    }
    g_pkPrototypes->m_kSpareBoxes.push_back(std::move(local));
}

void VsMachine::RecycleArgs(VsHolder& args)
{
    if (!g_pkPrototypes || !args || args->GetRefCount() != 1 ||
        args->TypeRecord() != VsListObj::Type() ||
        args->MemberTable() != g_pkPrototypes->m_spList->MemberTable())
    {
        args.Release();
        return;
    }
    VsList* l = VsCast<VsList>(args);
    const size_t n = l->Size();
    if (n >= kSpareListLengths || g_pkPrototypes->m_kSpareLists[n].size() >= kSpareCap)
    {
        args.Release();
        return;
    }
    // The elements go now, as they would with the list; the nodes stay.
    // Functions and blocks no one else holds are kept for the next "def".
    for (VsHolder& e : *l)
        if (!e || e->TypeRecord() != VsCodeValue::Type() || !VsCode::KeepSpare(e))
            e.Release();
    g_pkPrototypes->m_kSpareLists[n].push_back(std::move(args));
}

void VsMachine::SetFastPaths(bool on)
{
    s_bFastPaths = on;
    VsObj::SetRememberFlat(on);
}

VsHolder VsMachine::GetIntPrototype()
{
    return g_pkPrototypes ? g_pkPrototypes->m_spInt : VsHolder();
}
VsHolder VsMachine::GetFloatPrototype()
{
    return g_pkPrototypes ? g_pkPrototypes->m_spFloat : VsHolder();
}
VsHolder VsMachine::GetWStringPrototype()
{
    return g_pkPrototypes ? g_pkPrototypes->m_spWString : VsHolder();
}
VsHolder VsMachine::GetListPrototype()
{
    return g_pkPrototypes ? g_pkPrototypes->m_spList : VsHolder();
}
VsHolder VsMachine::GetThreadPrototype()
{
    return g_pkPrototypes ? g_pkPrototypes->m_spThread : VsHolder();
}

// ---------------------------------------------------------------------------
// Machine

VsMachine::VsMachine() : m_spRoot(MakePlainInt(0)), m_pfnOutput(VsDefaultOutput)
{
    if (g_iLiveMachines == 0)
    {
        g_pkPrototypes = new PrototypeTable();
        PrototypeTable& t = *g_pkPrototypes;
        t.m_spInt = MakePlainInt(0);
        VsFillIntPrototype(*t.m_spInt);
        t.m_spWString = VsHolder(new VsWStringObj());
        VsFillWStringPrototype(*t.m_spWString);
        t.m_spFloat = VsHolder(new VsFloatObj(0.0f));
        VsFillFloatPrototype(*t.m_spFloat);
        t.m_spList = VsHolder(new VsListObj());
        VsFillListPrototype(*t.m_spList);
        m_spRoot->SetAttr("List", t.m_spList);
        t.m_spThread = MakePlainInt(0);
        VsFillThreadPrototype(*t.m_spThread);
        m_spRoot->SetAttr("Thread", t.m_spThread);
        t.m_spBoxTemplate = VsMakeBoxTemplate();
        s_pkIntMembers = t.m_spInt->MemberTable();
    }
    ++g_iLiveMachines;
    VsRegisterBuiltins(*this);
}

VsMachine::~VsMachine()
{
    if (--g_iLiveMachines == 0)
    {
        s_pkIntMembers = nullptr;
        delete g_pkPrototypes;
        g_pkPrototypes = nullptr;
        VsCode::ReleaseKeptValues();
    }
    m_spRoot.Release();
    std::vector<VsThread*> threads;
    threads.swap(m_kThreads);
    for (VsThread* t : threads)
        delete t;
    for (VsThread* t : m_kSpareThreads)
        delete t;
}

void VsMachine::Output(const char* text) const
{
    if (m_pfnOutput)
        m_pfnOutput(text);
}

void VsMachine::ReportError(std::string_view message) const
{
    std::string text = "ERROR :";
    text += message;
    text += '\n';
    Output(text.c_str());
}

VsHolder VsMachine::StartThread(const VsHolder& self, const VsHolder& code, const VsHolder& args,
                                const VsHolder& local)
{
    auto* t = new VsThread(this);
    m_kThreads.push_back(t);
    t->PushFrame(self, code, args, local);
    return t->m_spState;
}

void VsMachine::StartCode(const VsHolder& code)
{
    if (!code)
        return;
    StartThread(m_spRoot, code->Clone(), MakeList(), MakePlainInt(0));
}

VsHolder VsMachine::Run(const VsHolder& self, const VsHolder& code, const VsHolder& args,
                        const VsHolder& local)
{
    if (m_iRunDepth >= kRunDepthLimit)
    {
        ReportError("VsMachine::Run: synchronous calls nested too deep");
        return MakeErrorValue("VsMachine::Run: synchronous calls nested too deep");
    }
    ++m_iRunDepth;
    if (const VsNativeObj* n = VsCast<VsNativeObj>(code);
        n && n->m_bInline && FastPaths() && !m_kSpareThreads.empty())
    {
        // An inline native needs neither the private thread's handle nor its
        // stepper: it runs in one frame, which then goes. The result starts
        // as the root, as the register of a new thread does.
        VsThread& t = *m_kSpareThreads.back();
        m_kSpareThreads.pop_back();
        t.m_spResult = m_spRoot;
        VsThread* outer = m_pkCurrent;
        m_pkCurrent = &t;
        t.RunNative(self, code, VsIs<VsList>(args) ? args : MakeList(), local);
        m_pkCurrent = outer;
        --m_iRunDepth;
        VsHolder result = std::move(t.m_spResult);
        m_kSpareThreads.push_back(&t);
        return result;
    }
    // Private threads are recycled: finishing one is all its destruction does
    // that anyone can see (its handle reads 1).
    VsThread* spare;
    if (m_kSpareThreads.empty())
    {
        spare = new VsThread(this);
    }
    else
    {
        spare = m_kSpareThreads.back();
        m_kSpareThreads.pop_back();
        spare->Init();
    }
    VsThread& t = *spare;
    VsThread* outer = m_pkCurrent;
    m_pkCurrent = &t;
    t.PushFrame(self, code, args, local);
    uint32_t yields = 0;
    // Steps of one turn each, as a synchronous run is defined; a larger
    // budget runs the same turns (a yield or a suspension still ends the
    // step at once) with fewer calls.
    const int32_t budget = FastPaths() ? INT32_MAX : 1;
    while (!t.Step(budget))
    {
        int32_t state = t.ReadState();
        if (state != 0 && state != 1)
        {
            // Nothing else runs during a synchronous run, so a suspended private
            // thread could never be resumed.
            ReportError("VsMachine::Run: thread suspended during a synchronous run");
            break;
        }
        if (t.m_bYielded && ++yields >= kRunYieldLimit)
        {
            ReportError("VsMachine::Run: synchronous run waits without end");
            break;
        }
    }
    m_pkCurrent = outer;
    --m_iRunDepth;
    VsHolder result = t.m_spResult;
    t.Finish();
    m_kSpareThreads.push_back(&t);
    return result;
}

VsHolder VsMachine::CallMethod(const VsHolder& object, std::string_view name, const VsHolder& args,
                               const VsHolder& local)
{
    VsHolder method =
        object ? object->GetAttr(name)
               : MakeErrorValue(std::string("attribute not found: '") + std::string(name) + "'");
    return Run(object, method, args, local);
}

VsHolder VsMachine::ResolvePath(const VsHolder& start, std::string_view path, VsHolder& holder)
{
    VsHolder cur = start;
    size_t pos;
    while ((pos = path.find('.')) != std::string_view::npos)
    {
        std::string_view seg = path.substr(0, pos);
        cur = cur ? cur->GetAttr(seg)
                  : MakeErrorValue(std::string("attribute not found: '") + std::string(seg) + "'");
        path.remove_prefix(pos + 1);
    }
    holder = cur;
    return cur ? cur->GetAttr(path)
               : MakeErrorValue(std::string("attribute not found: '") + std::string(path) + "'");
}

VsHolder VsMachine::CallPath(std::string_view path, const VsHolder& args, const VsHolder& local)
{
    VsHolder holder;
    VsHolder code = ResolvePath(m_spRoot, path, holder);
    return Run(holder, code, args, local);
}

bool VsMachine::Step(int32_t budget)
{
    bool outerStepping = m_bStepping;
    VsThread* outer = m_pkCurrent;
    m_bStepping = true;
    size_t busy = 0;
    for (size_t i = 0; i < m_kThreads.size();)
    {
        VsThread* t = m_kThreads[i];
        if (t->m_bRunning)
        {
            // A pass started from inside this thread's own step (a native that
            // runs the scheduler): the outer pass owns it.
            ++busy;
            ++i;
            continue;
        }
        bool empty = t->m_bDoomed;
        if (!empty)
        {
            m_pkCurrent = t;
            t->m_bRunning = true;
            empty = t->Step(budget);
            t->m_bRunning = false;
            m_pkCurrent = outer;
        }
        // A nested pass or ClearThreads may have changed the list meanwhile.
        if (i >= m_kThreads.size() || m_kThreads[i] != t)
        {
            auto it = std::find(m_kThreads.begin(), m_kThreads.end(), t);
            if (it == m_kThreads.end())
                continue;
            i = size_t(it - m_kThreads.begin());
        }
        if (empty || t->m_bDoomed)
        {
            m_kThreads.erase(m_kThreads.begin() + std::ptrdiff_t(i));
            delete t;
        }
        else
        {
            ++i;
        }
    }
    m_bStepping = outerStepping;
    m_uiBusySkipped = busy;
    if (!m_bStepping)
    {
        // Threads doomed during the pass that the loop did not reach again.
        for (size_t i = 0; i < m_kThreads.size();)
        {
            if (m_kThreads[i]->m_bDoomed)
            {
                delete m_kThreads[i];
                m_kThreads.erase(m_kThreads.begin() + std::ptrdiff_t(i));
            }
            else
            {
                ++i;
            }
        }
    }
    return m_kThreads.empty();
}

void VsMachine::RunAll()
{
    while (!Step(1))
    {
        // Only threads that are inside their own step are left (RunAll from a
        // native): they cannot finish before this call returns.
        if (m_uiBusySkipped && m_uiBusySkipped == m_kThreads.size())
        {
            ReportError("VsMachine::RunAll: only running threads are left");
            return;
        }
    }
}

void VsMachine::ClearThreads()
{
    if (m_bStepping)
    {
        // A native may clear the threads while one of them is running: the
        // records stay until the pass has left them, but every one is stopped
        // now (its handle reads 1) and does not run again.
        for (VsThread* t : m_kThreads)
        {
            t->m_bDoomed = true;
            if (int32_t* s = VsCast<int32_t>(t->m_spState))
                *s = 1;
        }
        return;
    }
    std::vector<VsThread*> threads;
    threads.swap(m_kThreads);
    for (VsThread* t : threads)
        delete t;
}

// ---------------------------------------------------------------------------
// Thread

VsThread::VsThread(VsMachine* machine) : m_pkMachine(machine)
{
    Init();
}

VsThread::~VsThread()
{
    Finish();
    for (VsFrame* f : m_kFreeFrames)
        delete f;
    delete m_pkDetached;
    delete m_pkCallRecord;
}

void VsThread::Init()
{
    m_spResult = m_pkMachine->GetRoot();
    m_spState = VsMachine::MakeThreadHandle(0);
    m_piState = VsCast<int32_t>(m_spState);
    m_bYielded = m_bDoomed = m_bRunning = false;
}

void VsThread::Finish()
{
    if (m_piState)
        *m_piState = 1;
    m_piState = nullptr;
    m_spState.Release();
    m_kOperands.clear();
    // Frames end from the first, as they were made; the records are kept.
    // (Nothing can push onto a finishing thread: End operations do not run code.)
    for (VsFrame* f : m_kFrames)
    {
        f->Reset();
        m_kFreeFrames.push_back(f);
    }
    m_kFrames.clear();
    m_spResult.Release();
}

VsFrame* VsThread::NewFrameRecord()
{
    return new VsFrame();
}

template <bool exits>
[[gnu::always_inline]] inline VsStatus VsThread::RunBlock(const VsHolder& self,
                                                          const VsHolder& local,
                                                          const VsHolder& code, uint32_t start,
                                                          const VsHolder& args)
{
    --m_iBudget;
    VsCode* compiled = VsCast<VsCode>(code);
    if (uint32_t end; compiled->RunWhole(*this, self, local, start, end))
    {
        if (m_iBudget >= 1 && ReadState() == 0 && !m_bDoomed)
        {
            --m_iBudget; // the turn that pops it
            return VsStatus::Done;
        }
        // Ended, waiting for its pop turn on the stack.
        m_kFrames.push_back(
            FilledRecord(self, code, local, args, OperandCount(), end, VsStatus::Done));
        return VsCode::kPushed;
    }
    // The builtin's frame (or the frame running the statement) holds all of
    // these until the block is done with them; the record only borrows them
    // while it is not on the stack. The record of a run that needed no push
    // serves the next one.
    VsFrame* f = m_pkDetached ? std::exchange(m_pkDetached, nullptr) : TakeFrameRecord();
    f->m_pkThread = this;
    f->m_spThis.Borrow(self.Get());
    f->m_spCode.Borrow(code.Get());
    f->m_spLocal.Borrow(local.Get());
    f->m_spArgs.Borrow(args.Get());
    f->m_uiStackBase = OperandCount();
    f->m_uiIp = start;
    f->m_ucLoop = 0;
    f->m_eStatus = VsStatus::Continue;
    const size_t depth = m_kFrames.size();
    VsStatus s = compiled->RunDetached(*f);
    if (exits && s == VsCode::kExiting) [[unlikely]]
    {
        // Stopped before an exit: a Return or Break takes this record, the
        // statement's frames and the frame running it in one pop turn, the
        // same that frame takes when it answers that status itself.
        const uint8_t* at = compiled->Block()->code.data() + f->m_uiIp;
        const auto exit = static_cast<VsStatus>(VsReadI16(at + 1));
        if ((exit == VsStatus::Return || exit == VsStatus::Break) && m_iBudget >= 2 &&
            OperandCount() == f->m_uiStackBase && ReadState() == 0 && !m_bDoomed)
        {
            --m_iBudget;
            s = exit;
        }
    }
    const bool popped = s == VsStatus::Done && m_iBudget >= 1 && ReadState() == 0 && !m_bDoomed;
    if (popped || (exits && (s == VsStatus::Return || s == VsStatus::Break)))
    {
        if (popped)
            --m_iBudget; // the turn that pops it
        TruncateOperands(f->m_uiStackBase);
        f->m_spThis.Forget();
        f->m_spCode.Forget();
        f->m_spLocal.Forget();
        f->m_spArgs.Forget();
        // A block run inside this one may have left its record there.
        if (m_pkDetached)
            m_kFreeFrames.push_back(f);
        else
            m_pkDetached = f;
        return s;
    }
    f->m_spThis.Own();
    f->m_spCode.Own();
    f->m_spLocal.Own();
    f->m_spArgs.Own();
    if (s == VsCode::kPushed)
    {
        // Under the frames its last instruction pushed, where it would be.
        m_kFrames.insert(m_kFrames.begin() + std::ptrdiff_t(depth), f);
        return VsCode::kPushed;
    }
    f->m_eStatus = s == VsCode::kExiting ? VsStatus::Continue : s;
    m_kFrames.push_back(f);
    return VsCode::kPushed;
}

VsFrame* VsThread::FilledRecord(const VsHolder& self, const VsHolder& code, const VsHolder& local,
                                VsHolder args, uint32_t stackBase, uint32_t ip, VsStatus status)
{
    VsFrame* f = TakeFrameRecord();
    f->m_pkThread = this;
    VsFillEmpty(f->m_spThis, self);
    VsFillEmpty(f->m_spCode, code);
    VsFillEmpty(f->m_spLocal, local);
    std::construct_at(&f->m_spArgs, std::move(args));
    f->m_uiStackBase = stackBase;
    f->m_uiIp = ip;
    f->m_ucLoop = 0;
    f->m_eStatus = status;
    return f;
}

VsFrame* VsThread::IfRecord(VsFrame& frame, const VsHolder& ifCode, uint32_t firstDef,
                            int32_t blocks, uint32_t stackBase, int32_t index, int32_t phase,
                            VsStatus status)
{
    // What the prologue's list and operate made: the arguments (what "args"
    // pushed, then a code value per block) and a frame that runs the
    // builtin shared, its progress in the frame.
    const VsCode& compiled = *VsCast<VsCode>(frame.m_spCode);
    const VsCodeBlockRef& block = compiled.Block();
    const uint8_t* code = block->code.data();
    const uint32_t count = static_cast<uint32_t>(blocks) + 1;
    VsHolder list = VsMachine::MakeListOfNulls(count);
    uint32_t def = firstDef;
    bool first = true;
    for (VsHolder& e : *VsCast<VsList>(list))
    {
        if (first)
        {
            e = frame.m_spArgs;
            first = false;
            continue;
        }
        e = VsCode::MakeValue(block, def + 5);
        def += 5 + static_cast<uint32_t>(VsReadI32(code + def + 1));
    }
    VsFrame* r = FilledRecord(frame.m_spThis, ifCode, frame.m_spLocal, std::move(list), stackBase,
                              static_cast<uint32_t>(index), status);
    r->m_iPhase = phase;
    r->m_iCount = static_cast<int32_t>(count);
    r->m_spBlockArgs = frame.m_spArgs;
    return r;
}

VsStatus VsThread::RunIf(VsFrame& frame, const VsHolder& ifCode, uint32_t firstDef, int32_t blocks)
{
    // The builtin's progress as its frame would keep it (see api_if): the
    // argument it is at (1 = the first block), the phase, and whether it
    // answered Done.
    const int32_t count = blocks + 1;
    const uint32_t base = OperandCount();
    const std::vector<uint8_t>& code = VsCast<VsCode>(frame.m_spCode)->Block()->code;
    int32_t index = 1;
    int32_t phase = 0;
    uint32_t def = firstDef; // the def of argument index
    bool done = false;
    for (;;)
    {
        // A stepper turn for the builtin's frame.
        if (m_iBudget <= 0 || ReadState() != 0 || m_bDoomed)
        {
            m_kFrames.push_back(IfRecord(frame, ifCode, firstDef, blocks, base, index, phase,
                                         done ? VsStatus::Done : VsStatus::Continue));
            return VsCode::kPushed;
        }
        --m_iBudget;
        if (done)
            return VsStatus::Continue; // the turn that pops it
        if (index >= count)
        {
            done = true;
            continue;
        }
        const int32_t run = index;
        const uint32_t runDef = def;
        if (phase == 0)
        {
            ++index;
            def += 5 + static_cast<uint32_t>(VsReadI32(code.data() + def + 1));
            phase = 1;
        }
        else if (phase == 1)
        {
            const int32_t* v = VsCast<int32_t>(m_spResult);
            if (!v || *v == 0)
            {
                ++index;
                def += 5 + static_cast<uint32_t>(VsReadI32(code.data() + def + 1));
                phase = 0;
                continue;
            }
            phase = 2;
        }
        else
        {
            done = true;
            continue;
        }
        if (m_iBudget < 1 || !VsIs<VsList>(frame.m_spArgs))
        {
            // The block cannot run detached: the builtin's frame goes on
            // the stack and the block is pushed from it as it would be.
            VsFrame* r =
                IfRecord(frame, ifCode, firstDef, blocks, base, index, phase, VsStatus::Continue);
            m_kFrames.push_back(r);
            PushBlock(*r, *VsCast<VsList>(r->m_spArgs)->At(static_cast<size_t>(run)),
                      r->m_spBlockArgs);
            return VsCode::kPushed;
        }
        const size_t depth = m_kFrames.size();
        const VsStatus s = RunBlock<true>(frame.m_spThis, frame.m_spLocal, frame.m_spCode,
                                          runDef + 5, frame.m_spArgs);
        if (s == VsStatus::Done)
            continue;
        if (s != VsCode::kPushed)
            return s; // Return or Break
        // The block's record went on the stack (at depth) running the code
        // of the frame: it gets the code value made for it, and the
        // builtin's record goes under it.
        VsFrame* r =
            IfRecord(frame, ifCode, firstDef, blocks, base, index, phase, VsStatus::Continue);
        m_kFrames[depth]->m_spCode = *VsCast<VsList>(r->m_spArgs)->At(static_cast<size_t>(run));
        m_kFrames.insert(m_kFrames.begin() + std::ptrdiff_t(depth), r);
        return VsCode::kPushed;
    }
}

void VsThread::PushBlock(VsFrame& parent, const VsHolder& code, const VsHolder& args)
{
    PushBlockThen<false>(parent, code, args);
}

bool VsThread::PushLoopBlock(VsFrame& parent, const VsHolder& code, const VsHolder& args)
{
    return PushBlockThen<true>(parent, code, args);
}

template <bool takeNextTurn>
[[gnu::always_inline]] inline bool VsThread::PushBlockThen(VsFrame& parent, const VsHolder& code,
                                                           const VsHolder& args)
{
    VsCode* compiled = VsCast<VsCode>(code);
    // The block's first turn comes right after the builtin's: taken here
    // when the stepper would take it (a turn left, the thread running).
    if (!compiled || !VsMachine::FastPaths() || !compiled->Block() || !VsIs<VsList>(args) ||
        m_iBudget < 1 || ReadState() != 0 || m_bDoomed)
    {
        PushFrame(parent.m_spThis, code, args, parent.m_spLocal);
        return false;
    }
    if (RunBlock<false>(parent.m_spThis, parent.m_spLocal, code, compiled->StartOffset(), args) !=
            VsStatus::Done ||
        !takeNextTurn)
        return false;
    // The builtin's frame is on top again: the stepper's next turn goes to
    // it at once when there is one and the thread still runs.
    if (m_iBudget <= 0 || ReadState() != 0 || m_bDoomed)
        return false;
    --m_iBudget;
    return true;
}

VsFrame* VsThread::SwitchRecord(VsFrame& frame, const VsSwitchCall& call, uint32_t firstCase,
                                int32_t items, uint32_t stackBase, VsStatus status)
{
    // The list: the arguments, the value, then each case's integer and each
    // body's code value, as the instructions would have made them.
    const VsCodeBlockRef& block = VsCast<VsCode>(frame.m_spCode)->Block();
    const uint8_t* code = block->code.data();
    const uint32_t count = static_cast<uint32_t>(items) + 2;
    VsHolder list = VsMachine::MakeListOfNulls(count);
    uint32_t at = firstCase;
    uint32_t i = 0;
    for (VsHolder& e : *VsCast<VsList>(list))
    {
        if (i++ < 2)
        {
            e = i == 1 ? call.args : call.value;
            continue;
        }
        if (code[at] == op_int)
        {
            e = VsMachine::MakeInt(VsReadI32(code + at + 1));
            at += 5;
        }
        else
        {
            e = VsCode::MakeValue(block, at + 5);
            at += 5 + static_cast<uint32_t>(VsReadI32(code + at + 1));
        }
    }
    return FilledRecord(call.self, call.builtin, call.local, std::move(list), stackBase, 0, status);
}

VsStatus VsThread::RunSwitch(VsFrame& frame, const VsSwitchCall& call, uint32_t firstCase,
                             int32_t items)
{
    const uint32_t base = OperandCount();
    // The stepper turn for the builtin's frame, which then compares the
    // cases in order (the integers' own "eq" answers what == does) and runs
    // the first that matches, or the default, or nothing.
    if (m_iBudget <= 0 || ReadState() != 0 || m_bDoomed)
    {
        m_kFrames.push_back(SwitchRecord(frame, call, firstCase, items, base, VsStatus::Continue));
        return VsCode::kPushed;
    }
    --m_iBudget;
    const uint8_t* code = VsCast<VsCode>(frame.m_spCode)->Block()->code.data();
    const int32_t value = *VsCast<int32_t>(call.value);
    uint32_t at = firstCase;
    uint32_t index = 2; // of the list item at `at`
    uint32_t body = 0;  // the def to run (0: none)
    int32_t n = items;
    for (;;)
    {
        if (n == 1)
        {
            body = at; // the default
            break;
        }
        const int32_t caseValue = VsReadI32(code + at + 1);
        const uint32_t def = at + 5;
        at = def + 5 + static_cast<uint32_t>(VsReadI32(code + def + 1));
        index += 2;
        if (caseValue == value)
        {
            body = def;
            --index;
            break;
        }
        n -= 2;
        if (n <= 0)
            break;
    }
    if (body)
    {
        if (m_iBudget < 1 || !VsIs<VsList>(call.args))
        {
            // The body cannot run detached: it is pushed from the frame.
            VsFrame* r = SwitchRecord(frame, call, firstCase, items, base, VsStatus::Done);
            m_kFrames.push_back(r);
            PushBlock(*r, *VsCast<VsList>(r->m_spArgs)->At(index), call.args);
            return VsCode::kPushed;
        }
        const size_t depth = m_kFrames.size();
        const VsStatus s =
            RunBlock<true>(call.self, call.local, frame.m_spCode, body + 5, call.args);
        if (s == VsCode::kPushed)
        {
            VsFrame* r = SwitchRecord(frame, call, firstCase, items, base, VsStatus::Done);
            m_kFrames[depth]->m_spCode = *VsCast<VsList>(r->m_spArgs)->At(index);
            m_kFrames.insert(m_kFrames.begin() + std::ptrdiff_t(depth), r);
            return VsCode::kPushed;
        }
        if (s != VsStatus::Done)
            return s; // Return or Break
    }
    // The turn that pops the builtin's frame.
    if (m_iBudget <= 0 || ReadState() != 0 || m_bDoomed)
    {
        m_kFrames.push_back(SwitchRecord(frame, call, firstCase, items, base, VsStatus::Done));
        return VsCode::kPushed;
    }
    --m_iBudget;
    return VsStatus::Continue;
}

bool VsThread::PushFrameBegun(const VsHolder& self, const VsHolder& code, const VsHolder& args,
                              const VsHolder& local)
{
    VsFrame* f = TakeFrameRecord();
    m_kFrames.push_back(f);
    if (!f->Init(self, code, this, args, local))
    {
        // The record may have moved if Begin pushed frames of its own.
        for (size_t i = m_kFrames.size(); i-- > 0;)
        {
            if (m_kFrames[i] == f)
            {
                m_kFrames.erase(m_kFrames.begin() + std::ptrdiff_t(i));
                break;
            }
        }
        // A refused frame never began, so it does not end either.
        f->m_spCode.Release();
        f->m_spBlockArgs.Release();
        f->Reset();
        m_kFreeFrames.push_back(f);
        return false;
    }
    return true;
}

VsFrame* VsThread::NativeFrame(VsHolder&& self, const VsHolder& code, VsHolder&& args,
                               VsHolder&& local)
{
    VsFrame* f = TakeFrameRecord();
    // What VsFrame::Init makes of a native call: the native runs shared, the
    // arguments are a list (the caller checked), Begin accepts.
    f->m_spCode = code;
    f->m_pkThread = this;
    f->m_spThis = std::move(self);
    f->m_uiStackBase = OperandCount();
    f->m_uiIp = 0;
    f->m_spLocal = std::move(local);
    f->m_spArgs = std::move(args);
    f->m_ucLoop = 0;
    f->m_eStatus = VsStatus::Continue;
    return f;
}

void VsThread::RunNative(VsHolder self, const VsHolder& code, VsHolder args, VsHolder local)
{
    VsFrame* f = NativeFrame(std::move(self), code, std::move(args), std::move(local));
    f->m_spCode->Execute(*f, f->m_spCode);
    TruncateOperands(f->m_uiStackBase);
    f->Reset();
    m_kFreeFrames.push_back(f);
}

bool VsThread::CallInline(VsHolder&& self, const VsHolder& code, VsHolder&& args, VsHolder&& local)
{
    if (m_iBudget < 1 || !VsMachine::FastPaths())
        return false;
    // The turn that executes the frame: the native answers Done.
    --m_iBudget;
    VsFrame* f = NativeFrame(std::move(self), code, std::move(args), std::move(local));
    f->m_spCode->Execute(*f, f->m_spCode);
    if (m_iBudget >= 1 && ReadState() == 0 && !m_bDoomed)
    {
        // The turn that pops it.
        --m_iBudget;
        TruncateOperands(f->m_uiStackBase);
        f->Reset();
        m_kFreeFrames.push_back(f);
    }
    else
    {
        f->m_eStatus = VsStatus::Done;
        m_kFrames.push_back(f);
    }
    return true;
}

[[gnu::always_inline]] inline bool VsThread::RunReturnExit(VsFrame& frame, const VsCode& compiled)
{
    if (m_iBudget < 1 || ReadState() != 0 || m_bDoomed)
        return false;
    const std::vector<uint8_t>& bytes = compiled.Block()->code;
    const uint32_t ip = frame.m_uiIp;
    // An exit with something left on the stack reports it: left to the
    // instruction itself.
    if (size_t(ip) + 3 > bytes.size() || bytes[ip] != op_exit ||
        VsReadI16(bytes.data() + ip + 1) != static_cast<int16_t>(VsStatus::Return) ||
        OperandCount() != frame.m_uiStackBase)
        return false;
    --m_iBudget;
    frame.m_uiIp = ip + 3;
    return true;
}

// Flattened: the record's push and the recycling of its local object and
// argument list at the pop run inline, on every call of a function.
[[gnu::flatten]] bool VsThread::CallCompiled(const VsFrame& caller, const VsHolder& code,
                                             VsStatus& status)
{
    VsCode* compiled = VsCast<VsCode>(code);
    // The callee's first turn comes right after the call's: taken here when
    // the stepper would take it (a turn left, the thread running).
    if (!compiled || !VsMachine::FastPaths() || !compiled->Block() || m_iBudget < 1 ||
        ReadState() != 0 || m_bDoomed || m_iCallsRunning >= kMaxCallsRunning)
        return false;
    --m_iBudget;
    // What PushFrame fills for compiled code, the operands moved in. The
    // record is pushed, where it belongs while anything else is pushed
    // above it, and popped again here when the call ends in this run.
    VsFrame* f = m_pkCallRecord ? std::exchange(m_pkCallRecord, nullptr) : TakeFrameRecord();
    f->m_pkThread = this;
    VsFillEmpty(f->m_spCode, code);
    const size_t base = m_kOperands.size() - 3;
    std::construct_at(&f->m_spThis, std::move(m_kOperands[base]));
    std::construct_at(&f->m_spLocal, std::move(m_kOperands[base + 1]));
    std::construct_at(&f->m_spArgs, std::move(m_kOperands[base + 2]));
    m_kOperands.pop_back();
    m_kOperands.pop_back();
    m_kOperands.pop_back();
    f->m_uiStackBase = static_cast<uint32_t>(base);
    f->m_uiIp = compiled->StartOffset();
    f->m_ucLoop = 0;
    f->m_eStatus = VsStatus::Continue;
    m_kFrames.push_back(f);
    ++m_iCallsRunning;
    VsStatus s = compiled->RunDetached(*f);
    --m_iCallsRunning;
    status = VsCode::kPushed;
    if (s == VsCode::kPushed)
        return true;
    if (s == VsCode::kExiting)
    {
        // Any other exit runs where it would, in the pushed frame.
        if (!RunReturnExit(*f, *compiled))
            return true;
        s = VsStatus::Return;
    }
    else if (s != VsStatus::Done && s != VsStatus::Return)
    {
        // (A return answered by an instruction, an if statement's branch
        // that returns, has taken the exit's turn already.)
        f->m_eStatus = s;
        return true;
    }
    // The turn that pops it: an end pops the frame, a return the frames
    // that share its local object (the caller's frame lies right below).
    if (m_iBudget < 1 || ReadState() != 0 || m_bDoomed ||
        (s == VsStatus::Return && f->m_spLocal == caller.m_spLocal))
    {
        f->m_eStatus = s;
        return true;
    }
    --m_iBudget;
    m_kFrames.pop_back();
    TruncateOperands(f->m_uiStackBase);
    f->Reset();
    // Kept for the next call (a call made inside this one may have left its
    // record there).
    if (m_pkCallRecord)
        m_kFreeFrames.push_back(f);
    else
        m_pkCallRecord = f;
    status = VsStatus::Continue;
    return true;
}

void VsThread::PopFrame()
{
    VsFrame* f = m_kFrames.back();
    m_kFrames.pop_back();
    // A frame left by Return or Break from inside an expression still has its
    // pending operands above its base; they belong to no one now, and left
    // there they would be taken as operands of the frame below.
    TruncateOperands(f->m_uiStackBase);
    f->Reset();
    m_kFreeFrames.push_back(f);
}

void VsThread::ClearFrames()
{
    while (!m_kFrames.empty())
        PopFrame();
}

bool VsThread::Step(int32_t budget)
{
    m_bYielded = false;
    while (budget > 0 && !m_kFrames.empty())
    {
        if (const int32_t state = ReadState(); state != 0 || m_bDoomed) [[unlikely]]
        {
            if (state == 1 || m_bDoomed)
            {
                m_kOperands.clear();
                ClearFrames();
            }
            break;
        }
        --budget;
        VsFrame* f = m_kFrames.back();
        const VsStatus status = f->m_eStatus;
        if (status == VsStatus::Continue) [[likely]]
        {
            // Frames are only popped here (ClearThreads during a pass is
            // deferred), so the frame and its code outlive the call.
            VsObj* code = f->m_spCode.Get();
            VsStatus s;
            if (code && code->TypeRecord() == VsCodeValue::Type())
            {
                m_iBudget = budget;
                s = VsCast<VsCode>(code)->ExecuteRun(*f);
                budget = m_iBudget;
            }
            else
            {
                // Builtins run their compiled blocks with the turns left.
                m_iBudget = budget;
                s = code ? code->Execute(*f, f->m_spCode) : VsStatus::Done;
                budget = m_iBudget;
            }
            if (s == VsStatus::Yield) [[unlikely]]
            {
                f->m_eStatus = VsStatus::Continue;
                m_bYielded = true;
                return m_kFrames.empty();
            }
            f->m_eStatus = s;
            continue;
        }
        if (status == VsStatus::Done) [[likely]]
        {
            PopFrame();
            continue;
        }
        if (!PopUnwinding(status))
            return true;
    }
    return m_kFrames.empty();
}

bool VsThread::PopUnwinding(VsStatus status)
{
    switch (status)
    {
    case VsStatus::Return:
    {
        VsHolder local = m_kFrames.back()->m_spLocal;
        do
        {
            PopFrame();
        } while (!m_kFrames.empty() && m_kFrames.back()->m_spLocal == local);
        VsMachine::RecycleLocal(local);
        return true;
    }
    case VsStatus::Break:
        while (!m_kFrames.empty())
        {
            bool loop = m_kFrames.back()->m_ucLoop != 0;
            PopFrame();
            if (loop)
                break;
        }
        return true;
    case VsStatus::Error:
        m_kOperands.clear();
        ClearFrames();
        return true;
    default: return false;
    }
}

void VsThread::GetSourcePos(std::string& name, int32_t& line) const
{
    for (size_t i = m_kFrames.size(); i-- > 0;)
    {
        const VsFrame* f = m_kFrames[i];
        VsObj* code = f->m_spCode.Get();
        if (!code)
            continue;
        std::string_view n;
        int32_t l = 0;
        if (const VsCode* compiled = VsCast<VsCode>(code))
        {
            compiled->FindSourceLineAt(f->m_uiIp, n, l);
            name.assign(n);
            line = l;
            return;
        }
        if (VsBaseObj* exe = code->GetExecutable(); exe && exe->FindSourceLine(n, l))
        {
            name.assign(n);
            line = l;
            return;
        }
    }
    name = "NoData";
    line = 0;
}

// ---------------------------------------------------------------------------
// Frame

VsMachine& VsFrame::GetMachine() const
{
    return *m_pkThread->m_pkMachine;
}

bool VsFrame::Init(const VsHolder& self, const VsHolder& code, VsThread* thread,
                   const VsHolder& args, const VsHolder& local)
{
    // Natives keep no state, so they run shared, and so does compiled code,
    // whose progress the frame keeps (m_uiIp), and the builtins that keep
    // theirs in the frame too (VsRunsShared); every other shared code object
    // runs as a private clone with its own progress.
    if (!code || code->GetRefCount() == 1 || code->TypeRecord() == VsNativeValue::Type() ||
        code->TypeRecord() == VsCodeValue::Type() ||
        (VsMachine::FastPaths() && velspar::VsRunsShared(*code)))
        VsFillEmpty(m_spCode, code);
    else
        m_spCode = code->Clone();
    m_pkThread = thread;
    VsFillEmpty(m_spThis, self);
    m_uiStackBase = thread->OperandCount();
    m_uiIp = 0;
    VsFillEmpty(m_spLocal, local);
    if (VsIs<VsList>(args))
        VsFillEmpty(m_spArgs, args);
    else
        m_spArgs = VsMachine::MakeList();
    m_ucLoop = 0;
    m_eStatus = VsStatus::Continue;
    if (!m_spCode)
        return false;
    return m_spCode->Begin(*this, m_spCode);
}

void VsFrame::SetResult(const VsHolder& value)
{
    m_pkThread->m_spResult = value;
}
void VsFrame::SetIntResult(int32_t n)
{
    m_pkThread->m_spResult = VsMachine::MakeInt(n);
}
void VsFrame::SetFloatResult(float x)
{
    m_pkThread->m_spResult = VsMachine::MakeFloat(x);
}
void VsFrame::SetError(std::string_view message)
{
    m_pkThread->m_spResult = MakeError(GetMachine(), message);
}

// ---------------------------------------------------------------------------
// Argument cursor

VsArgCursor::VsArgCursor(const VsFrame& frame) : VsArgCursor(frame.GetArgList()) {}
VsArgCursor::VsArgCursor(VsList* list)
    : m_pkList(list), m_kIt(list ? list->begin() : VsList::iterator(nullptr))
{
}

VsHolder VsArgCursor::Next()
{
    if (AtEnd())
        return VsHolder();
    VsHolder v = *m_kIt;
    ++m_kIt;
    return v;
}

int32_t VsArgCursor::NextInt(int32_t def)
{
    if (AtEnd())
        return def;
    const int32_t* v = VsCast<int32_t>(*m_kIt);
    ++m_kIt;
    return v ? *v : def;
}

float VsArgCursor::NextFloat(float def)
{
    if (AtEnd())
        return def;
    const float* v = VsCast<float>(*m_kIt);
    ++m_kIt;
    return v ? *v : def;
}

const VsWString* VsArgCursor::NextWString()
{
    if (AtEnd())
        return nullptr;
    const VsWString* v = VsCast<VsWString>(*m_kIt);
    ++m_kIt;
    return v;
}

VsWString VsArgCursor::NextWStringOr(const VsWString& def)
{
    const VsWString* v = NextWString();
    return v ? *v : def;
}
