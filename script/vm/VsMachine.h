#pragma once
// The script machine: cooperative script threads made of frames, the
// scheduler that steps them, synchronous runs, the root object with the
// builtins, and the prototypes from which new values are made.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/VsCode.h"
#include "script/vm/VsObj.h"

// Receives every text the machine writes ("print", "ERROR :" reports).
using OutputFunction = void (*)(const char* text);

// One block frame on a thread.
class VsFrame
{
public:
    // Calls End of the code and releases every holder (the record may be reused).
    void Reset();

    VsThread* GetThread() const { return m_pkThread; }
    VsMachine& GetMachine() const;
    VsList* GetArgList() const { return VsCast<VsList>(m_spArgs); }

    void SetResult(const VsHolder& value);
    void SetIntResult(int32_t n);
    void SetFloatResult(float x);
    // Writes "ERROR :" + message and leaves an error value as the result.
    void SetError(std::string_view message);

    VsThread* m_pkThread = nullptr;
    VsHolder m_spThis;
    VsHolder m_spCode;
    uint32_t m_uiStackBase = 0;
    // Offset of the next instruction when the code is compiled code: a code
    // value shared by several frames (a function, a loop body) runs with
    // each frame's own progress instead of a private copy per frame.
    uint32_t m_uiIp = 0;
    uint8_t m_ucLoop = 0;
    VsStatus m_eStatus = VsStatus::Continue;
    VsHolder m_spArgs;
    VsHolder m_spLocal;
    // Progress of a builtin that runs shared and keeps it in the frame (an
    // if: the branch it is at, the count and block arguments it began with).
    int32_t m_iPhase = 0;
    int32_t m_iCount = 0;
    VsHolder m_spBlockArgs;

private:
    friend class VsThread;
    // Fills a new or Reset record (its holders null) and runs Begin of its
    // code; false when refused (also when code is null).  A shared code
    // object runs as a private clone.
    bool Init(const VsHolder& self, const VsHolder& code, VsThread* thread, const VsHolder& args,
              const VsHolder& local);
    // End of code that has one to run (neither compiled code nor a native),
    // and the release of the progress such code keeps in the frame.
    [[gnu::noinline]] void EndCode();
};

// One script thread: result register, frame stack, operand stack and the
// handle whose integer value is the thread's state (0 running, 1 stopped,
// anything else suspended).
class VsThread
{
public:
    explicit VsThread(VsMachine* machine);
    ~VsThread();
    VsThread(const VsThread&) = delete;
    VsThread& operator=(const VsThread&) = delete;

    // What a builtin does to run one of its blocks (its this and local
    // object are the builtin frame's): compiled code runs at once in a frame
    // record that is pushed only when something needs it on the stack (a
    // call, the end of the pass, an exit, an error); the turns are spent
    // from m_iBudget as the pushed frame would take them. Anything else is
    // pushed.
    void PushBlock(VsFrame& parent, const VsHolder& code, const VsHolder& args);
    // The same for a loop's blocks: true when the block ran, its pop turn
    // was spent, and the stepper's next turn, which goes to the loop's frame
    // (on top again), was taken for it (a turn left, the thread running):
    // the loop goes on at once.
    bool PushLoopBlock(VsFrame& parent, const VsHolder& code, const VsHolder& args);
    // An `if` statement that compiled code reaches with its prologue
    // (local, this, root, getattr "__if", args, one def per block, list,
    // operate) already paid for, root's "__if" being the builtin ifCode:
    // runs what the builtin's frame would run, turn for turn, without the
    // frame, its argument list and the blocks' code values as long as
    // nothing needs them; they are made, as the prologue would have made
    // them, and the record goes on the stack (under the frames a block
    // pushed) when something does (a call, the end of the pass, an error).
    // firstDef is the offset of the first def in frame's code. Answers
    // Continue when the statement is done (its pop turn spent),
    // VsCode::kPushed when its record went on the stack, or Return / Break
    // when a block left with that exit, its turn spent and one turn left
    // for the pop that takes frame with it.
    VsStatus RunIf(VsFrame& frame, const VsHolder& ifCode, uint32_t firstDef, int32_t blocks);
    // What operate takes off the stack for a switch statement's builtin.
    struct VsSwitchCall
    {
        VsHolder builtin, self, local, args, value;
    };
    // A switch statement on an integer whose "eq" is the integers' own, the
    // builtin switch, with its cases in frame's code (firstCase: the offset
    // of the first case's int instruction, items: the list items after the
    // value, all int literals and defs) and the turns up to and with its
    // operate paid for: runs what the builtin's frame would run, as RunIf
    // does for an if statement, and answers as RunIf does.
    VsStatus RunSwitch(VsFrame& frame, const VsSwitchCall& call, uint32_t firstCase, int32_t items);
    // Pushes a frame; false (nothing pushed) when its code refuses to begin.
    bool PushFrame(const VsHolder& self, const VsHolder& code, const VsHolder& args,
                   const VsHolder& local);
    // Runs up to budget loop turns; true when the frame stack is empty.
    bool Step(int32_t budget);
    // A call of an inline native (VsNativeObj::m_bInline) from compiled code
    // while the stepper runs it (m_iBudget holds the turns left): the native
    // runs at once in a frame record that is not pushed, and the turns its
    // frame would take (one to run it, one to pop it) are spent from
    // m_iBudget. When the state read before the pop would stop the pop (the
    // native changed it, or no turn is left), the record is pushed with
    // status Done, as the frame would be then. False when fewer turns are
    // left than the native needs; the caller then pushes a frame.
    bool CallInline(VsHolder&& self, const VsHolder& code, VsHolder&& args, VsHolder&& local);
    // A call of compiled code from compiled code (the caller's frame, pushed
    // or not) while the stepper runs it, with the receiver, the local object
    // and the argument list (a list) the top three operands: the callee runs
    // at once in a frame record that is pushed only when something needs it
    // on the stack (a call it makes, the end of the pass, an error, a return
    // that unwinds further than its own frame); its turns, and the turn that
    // pops it, are spent from m_iBudget as the pushed frame would take them.
    // False, with nothing taken, when the call must be pushed instead;
    // otherwise the operands are the frame's and status is Continue (the
    // call is over and the caller goes on) or VsCode::kPushed (frames were
    // pushed: the caller leaves its run).
    bool CallCompiled(const VsFrame& caller, const VsHolder& code, VsStatus& status);
    // Runs a native to its end in a frame record of this thread that is not
    // pushed (synchronous runs of inline natives); args must be a list.
    void RunNative(VsHolder self, const VsHolder& code, VsHolder args, VsHolder local);
    // Source name and line of the topmost frame running compiled code;
    // "NoData" and 0 when there is none.
    void GetSourcePos(std::string& name, int32_t& line) const;

    // (Re)starts the record: result register := root, a new running handle.
    void Init();
    // What destruction does: the handle reads 1 and is released, the operands
    // and frames go (frames from the first), the result register is released.
    void Finish();

    VsMachine* GetMachine() const { return m_pkMachine; }
    size_t FrameCount() const { return m_kFrames.size(); }
    VsFrame* TopFrame() const { return m_kFrames.empty() ? nullptr : m_kFrames.back(); }
    // The handle's value; 1 when there is no handle.
    int32_t ReadState() const { return m_piState ? *m_piState : 1; }

    // Operand stack (used by the interpreter); its size is the stack depth.
    uint32_t OperandCount() const { return uint32_t(m_kOperands.size()); }
    void PushOperand(const VsHolder& v) { m_kOperands.push_back(v); }
    void PushOperand(VsHolder&& v) { m_kOperands.push_back(std::move(v)); }
    VsHolder PopOperand()
    {
        VsHolder v = std::move(m_kOperands.back());
        m_kOperands.pop_back();
        return v;
    }
    VsHolder& TopOperand() { return m_kOperands.back(); }
    void TruncateOperands(uint32_t depth)
    {
        if (depth < m_kOperands.size())
            m_kOperands.resize(depth);
    }
    void ClearFrames();

    VsMachine* m_pkMachine;
    VsHolder m_spResult;
    std::vector<VsFrame*> m_kFrames;
    std::vector<VsHolder> m_kOperands;
    VsHolder m_spState;
    int32_t* m_piState = nullptr; // the handle's value
    bool m_bYielded = false;      // the last Step ended at a Yield
    bool m_bDoomed = false;       // cleared by ClearThreads while the machine stepped
    bool m_bRunning = false;      // inside its own step in a scheduler pass
    // Loop turns left in the running Step; compiled code runs several
    // instructions per call of the stepper and spends them from here.
    int32_t m_iBudget = 0;

private:
    void PopFrame();
    // The pop turn of a frame that ended with Return, Break or Error; false
    // for a status that ends the step (the stack is then taken as empty).
    bool PopUnwinding(VsStatus status);
    // The turn of an exit with status Return at which a frame of the given
    // compiled code (with a block) stopped (VsCode::RunDetached), run when
    // nothing would report or stop first; false, nothing done, otherwise.
    bool RunReturnExit(VsFrame& frame, const VsCode& compiled);
    // PushFrame for code other than compiled code (or with the fast paths
    // off): Init runs its Begin.
    [[gnu::noinline]] bool PushFrameBegun(const VsHolder& self, const VsHolder& code,
                                          const VsHolder& args, const VsHolder& local);
    VsFrame* TakeFrameRecord()
    {
        if (m_kFreeFrames.empty()) [[unlikely]]
            return NewFrameRecord();
        VsFrame* f = m_kFreeFrames.back();
        m_kFreeFrames.pop_back();
        return f;
    }
    VsFrame* NewFrameRecord();
    // Runs a compiled block (code, a VsCode value, from offset start) in a
    // detached record with the given holders; the caller has checked that
    // the block's first turn can be taken. Answers Done when the block ran
    // and its pop turn was spent, VsCode::kPushed when the record went on
    // the stack (at the depth the stack had before), or, with exits, Return
    // or Break for a block that leaves with that exit while at least two
    // turns are left (the exit's is spent).
    template <bool takeNextTurn>
    bool PushBlockThen(VsFrame& parent, const VsHolder& code, const VsHolder& args);
    template <bool exits>
    VsStatus RunBlock(const VsHolder& self, const VsHolder& local, const VsHolder& code,
                      uint32_t start, const VsHolder& args);
    // A record from the spare ones, filled as a pushed frame's record is
    // (no Begin runs), with the arguments taken.
    VsFrame* FilledRecord(const VsHolder& self, const VsHolder& code, const VsHolder& local,
                          VsHolder args, uint32_t stackBase, uint32_t ip, VsStatus status);
    // The frame record of a switch run by RunSwitch, with the list its
    // operate would have been given.
    VsFrame* SwitchRecord(VsFrame& frame, const VsSwitchCall& call, uint32_t firstCase,
                          int32_t items, uint32_t stackBase, VsStatus status);
    // The frame record of an `if` run by RunIf at the given progress.
    VsFrame* IfRecord(VsFrame& frame, const VsHolder& ifCode, uint32_t firstDef, int32_t blocks,
                      uint32_t stackBase, int32_t index, int32_t phase, VsStatus status);
    VsFrame* NativeFrame(VsHolder&& self, const VsHolder& code, VsHolder&& args, VsHolder&& local);
    std::vector<VsFrame*> m_kFreeFrames;
    // The record of the last block run without a push (PushBlock), kept for
    // the next one; its holders are null.
    VsFrame* m_pkDetached = nullptr;
    // The record of the last call run without a push (CallCompiled), kept
    // for the next one; its holders are null.
    VsFrame* m_pkCallRecord = nullptr;
    // Calls run without a push that are running now, one inside the other
    // (each takes native stack); beyond the bound a call is pushed.
    static constexpr int32_t kMaxCallsRunning = 48;
    int32_t m_iCallsRunning = 0;
};

class VsMachine
{
public:
    VsMachine();
    ~VsMachine();
    VsMachine(const VsMachine&) = delete;
    VsMachine& operator=(const VsMachine&) = delete;

    // Values made from the prototypes (their member tables are shared).
    static VsHolder MakeInt(int32_t n);
    static VsHolder MakeFloat(float x);
    static VsHolder MakeWString(const VsWString& text);
    static VsHolder MakeWString(std::u16string_view text);
    static VsHolder MakeList();
    static VsHolder MakeThreadHandle(int32_t state);
    // A plain integer without members (not from the prototype).
    static VsHolder MakePlainInt(int32_t n);
    // A value box holding a plain integer 0, with its own members "SetValue"
    // and "at" (the local object of a called function).
    static VsHolder MakeValueBox();
    // A list of n elements taken from the values' spares (their nodes kept),
    // or null when there is none of that length; the elements are null.
    static VsHolder TakeSpareList(uint32_t n);
    // A spare list of n elements or a new one, its elements null.
    static VsHolder MakeListOfNulls(uint32_t n);
    // Keeps a frame's local box or argument list for reuse when the holder is
    // the last reference to it; the holder is null afterwards either way.
    static void RecycleLocal(VsHolder& local);
    static void RecycleArgs(VsHolder& args);
    // The prototypes; null while no machine is alive.
    static VsHolder GetIntPrototype();
    // The integers' prototype's member table, without a reference (null
    // while no machine is alive).
    static const QrlHashMap* IntMembers() { return s_pkIntMembers; }
    static VsHolder GetFloatPrototype();
    static VsHolder GetWStringPrototype();
    static VsHolder GetListPrototype();
    static VsHolder GetThreadPrototype();

    VsHolder& GetRoot() { return m_spRoot; }
    void SetOutput(OutputFunction fn) { m_pfnOutput = fn; }
    OutputFunction GetOutput() const { return m_pfnOutput; }
    void Output(const char* text) const;
    // Writes "ERROR :" + message + line feed through the output function.
    void ReportError(std::string_view message) const;

    // Starts a thread; returns its handle.
    VsHolder StartThread(const VsHolder& self, const VsHolder& code, const VsHolder& args,
                         const VsHolder& local);
    // Starts a copy of loaded code (same block and start) on the root.
    void StartCode(const VsHolder& code);
    // Runs code to completion on a private thread; returns its result register.
    VsHolder Run(const VsHolder& self, const VsHolder& code, const VsHolder& args,
                 const VsHolder& local);
    VsHolder CallMethod(const VsHolder& object, std::string_view name, const VsHolder& args,
                        const VsHolder& local);
    VsHolder CallPath(std::string_view path, const VsHolder& args, const VsHolder& local);
    // Resolves a dotted path from start: holder (out) is the object holding the
    // last element, the result the element itself.
    VsHolder ResolvePath(const VsHolder& start, std::string_view path, VsHolder& holder);

    // One scheduler pass: every thread in start order with the whole budget.
    // True when no thread is left.
    bool Step(int32_t budget);
    void RunAll();
    void ClearThreads();
    size_t ThreadCount() const { return m_kThreads.size(); }
    VsThread* GetThread(size_t i) const { return i < m_kThreads.size() ? m_kThreads[i] : nullptr; }

    // False when a synchronous run would be refused as nested too deep.
    bool RunDepthLeft() const { return m_iRunDepth < kRunDepthLimit; }

    // The thread the machine is stepping or running right now (null outside).
    VsThread* CurrentThread() const { return m_pkCurrent; }

    // The shortcuts that make scripts faster without changing anything they
    // can observe (several instructions per stepper call, natives of the
    // prototypes called without frames of their own, native comparisons in
    // "switch"). On by default; switched off, every instruction and call
    // takes the long way. Tests run programs both ways and compare them.
    static void SetFastPaths(bool on);
    static bool FastPaths() { return s_bFastPaths; }

    // Bound on the yields of one synchronous run: code that waits for
    // something no one steps would otherwise never return.
    static constexpr uint32_t kRunYieldLimit = 1u << 20;
    // Bound on nested synchronous runs (a "ToString" that prints itself, deeply
    // nested lists): beyond it the run is refused with an error instead of
    // exhausting the native stack.
    static constexpr int32_t kRunDepthLimit = 200;

private:
    static inline bool s_bFastPaths = true;
    static inline const QrlHashMap* s_pkIntMembers = nullptr;
    std::vector<VsThread*> m_kThreads;
    std::vector<VsThread*> m_kSpareThreads; // private threads of Run, for reuse
    VsHolder m_spRoot;
    OutputFunction m_pfnOutput;
    bool m_bStepping = false;
    VsThread* m_pkCurrent = nullptr;
    int32_t m_iRunDepth = 0;
    size_t m_uiBusySkipped = 0;
};

// Points a holder known to be null (a field of a new or Reset frame record)
// at v: the null holder's destructor would do nothing, so a new one is built
// in its place without the checks and the call an assignment takes.
inline void VsFillEmpty(VsHolder& h, const VsHolder& v)
{
    std::construct_at(&h, v);
}

// Inline: every call and every block of compiled code pushes a frame.
inline bool VsThread::PushFrame(const VsHolder& self, const VsHolder& code, const VsHolder& args,
                                const VsHolder& local)
{
    if (const VsCode* compiled = VsCast<VsCode>(code); compiled && VsMachine::FastPaths())
    {
        // What Init and Begin make of compiled code, filled directly: it runs
        // shared (the frame keeps its position), begins at its start when it
        // has a block and is refused, with nothing left, when it has none.
        if (!compiled->Block())
            return false;
        VsFrame* f = TakeFrameRecord();
        f->m_pkThread = this;
        VsFillEmpty(f->m_spThis, self);
        VsFillEmpty(f->m_spCode, code);
        f->m_uiStackBase = OperandCount();
        f->m_uiIp = compiled->StartOffset();
        VsFillEmpty(f->m_spLocal, local);
        if (VsIs<VsList>(args))
            VsFillEmpty(f->m_spArgs, args);
        else
            f->m_spArgs = VsMachine::MakeList();
        f->m_ucLoop = 0;
        f->m_eStatus = VsStatus::Continue;
        m_kFrames.push_back(f);
        return true;
    }
    return PushFrameBegun(self, code, args, local);
}

// Reads a frame's arguments in order.
class VsArgCursor
{
public:
    explicit VsArgCursor(const VsFrame& frame);
    explicit VsArgCursor(VsList* list);
    bool AtEnd() const { return !m_pkList || m_kIt == m_pkList->end(); }
    size_t Count() const { return m_pkList ? m_pkList->Size() : 0; }
    // The next element (advancing); null at the end.
    VsHolder Next();
    int32_t NextInt(int32_t def);
    float NextFloat(float def);
    // The next element's text when it is a wide string (advancing); null at
    // the end or for another type.
    const VsWString* NextWString();
    VsWString NextWStringOr(const VsWString& def);

private:
    VsList* m_pkList;
    VsList::iterator m_kIt;
};

// Conversions used by the machine: bytes widen unchanged; code units below
// 255 narrow to their byte and every other unit (255 included) to '?'.
VsWString VsWidenText(std::string_view text);
std::string VsNarrowText(std::u16string_view text);

// Default output function: writes the text to standard output unchanged.
void VsDefaultOutput(const char* text);
