// Script threads, the scheduler, synchronous runs, errors and natives.
#include <gtest/gtest.h>

#include "VsTestUtil.h"
#include "sdk/crt/crt_rand.h"

using namespace vstest;

namespace
{

StepFn Call(const char* rootName, std::function<VsHolder()> args)
{
    // args is a function, so the list is built when the step runs and can use values such as
    // m.GetRoot(). Returning Continue lets the thread go on into the pushed frame, and the call's
    // result lands in the thread's m_spResult.
    return [rootName, args](VsFrame& f)
    {
        f.GetThread()->PushFrame(f.m_spThis, f.GetMachine().GetRoot()->GetAttr(rootName), args(),
                                 f.m_spLocal);
        return VsStatus::Continue;
    };
}

// Calls a member of a value held in `obj` (read when the step runs).
StepFn CallMember(VsHolder& obj, const char* name)
{
    // Capturing obj by reference lets a step use a holder that an earlier step fills, as with self
    // in the Stop and Suspend cases. The call gets an empty argument list.
    return [&obj, name](VsFrame& f)
    {
        f.GetThread()->PushFrame(obj, obj->GetAttr(name), List({}), f.m_spLocal);
        return VsStatus::Continue;
    };
}

VsHolder Start(VsMachine& m, VsHolder code)
{
    return m.StartThread(m.GetRoot(), code, List({}), VsMachine::MakePlainInt(0));
}

// Passes of 9999 steps until the log changes to `want`; the pass count.
int PassesUntil(VsMachine& m, const std::string& log, const std::string& want, int max = 20)
{
    // The log is compared after each pass, so the result is the 1-based pass on which it first
    // equals want, or -1 after max passes.
    for (int pass = 1; pass <= max; ++pass)
    {
        m.Step(9999);
        if (log == want)
            return pass;
    }
    return -1;
}

TEST(VsThreads, YieldThreadCountsGameFrames)
{
    struct
    {
        int n;
        int pass;
    } cases[] = {{0, 1}, {1, 2}, {3, 4}};
    // YieldThread(n) holds "b" back until pass n+1. YieldThread(0) still lets the thread finish in
    // the first pass.
    for (auto& c : cases)
    {
        Machine m;
        std::string log;
        int n = c.n;
        Start(m, Code({Mark(log, "a"), Call("YieldThread", [n] { return List({Int(n)}); }),
                       Mark(log, "b")}));
        EXPECT_EQ(PassesUntil(m, log, "ab"), c.pass) << "YieldThread(" << c.n << ")";
    }
    // Without an integer argument it yields once.
    Machine m;
    std::string log;
    Start(m, Code({Call("YieldThread", [] { return List({Str(u"x")}); }), Mark(log, "b")}));
    // A string argument counts as no integer, so "b" appears on the second pass.
    EXPECT_EQ(PassesUntil(m, log, "b"), 2);
}

TEST(VsThreads, BudgetCountsEveryLoopTurn)
{
    Machine m;
    std::string log;
    std::vector<StepFn> steps;
    for (int i = 0; i < 10; ++i)
        steps.push_back(Mark(log, std::to_string(i)));
    Start(m, Code(steps));
    // Each Mark costs one loop turn, so a budget of five runs exactly five marks. Step answers
    // false while a thread remains.
    EXPECT_FALSE(m.Step(5));
    EXPECT_EQ(log, "01234");
    EXPECT_FALSE(m.Step(5));
    EXPECT_EQ(log, "0123456789");
    // The eleventh turn answers Done and the twelfth pops the frame.
    EXPECT_FALSE(m.Step(1));
    EXPECT_TRUE(m.Step(1));
}

TEST(VsThreads, ThreadsStartedDuringAPassRunInThatPass)
{
    Machine m;
    std::string log;
    VsHolder child = Code({Mark(log, "C")});
    Start(m, Code({Mark(log, "A"),
                   Call("StartThread",
                        [&] {
                            return List({m.GetRoot(), child, List({})});
                        }),
                   Mark(log, "a")}));
    Start(m, Code({Mark(log, "B")}));
    // The thread started by A is added behind B's thread, which gives the order A, a, B, C all
    // within one pass.
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(log, "AaBC");
}

TEST(VsThreads, StartThreadHandlesAndArguments)
{
    Machine m;
    VsHolder got;
    VsHolder args = List({Int(4)});
    VsHolder child = Code({[&](VsFrame& f)
                           {
                               got = f.m_spArgs;
                               return VsStatus::Continue;
                           }});
    // Through Run, StartThread hands back the new thread's handle. The extra fourth argument
    // Int(9) is accepted.
    VsHolder handle = m.Run(m.GetRoot(), m.GetRoot()->GetAttr("StartThread"),
                            List({m.GetRoot(), child, args, Int(9)}), VsMachine::MakePlainInt(0));
    ASSERT_TRUE(VsIs<int32_t>(handle));
    // The tests read the handle as 0 while the thread runs, 1 once it has ended and 2 while it is
    // suspended.
    EXPECT_EQ(AsInt(handle), 0);
    EXPECT_EQ(m.ThreadCount(), 1u);
    m.RunAll();
    // The child receives the very list object that was passed in, not a copy.
    EXPECT_EQ(got.Get(), args.Get());
    EXPECT_EQ(AsInt(handle), 1);

    // Too few arguments, or a third that is not a list.
    VsHolder e1 = m.Run(m.GetRoot(), m.GetRoot()->GetAttr("StartThread"),
                        List({m.GetRoot(), child}), VsMachine::MakePlainInt(0));
    VsHolder e2 = m.Run(m.GetRoot(), m.GetRoot()->GetAttr("StartThread"),
                        List({m.GetRoot(), child, Int(1)}), VsMachine::MakePlainInt(0));
    EXPECT_TRUE(IsError(e1));
    EXPECT_TRUE(IsError(e2));
    EXPECT_EQ(
        Out(),
        "ERROR :api_StartThread: argument error\n\nERROR :api_StartThread: argument error\n\n");
    // Neither failed call added a thread; each printed its own error.
    EXPECT_EQ(m.ThreadCount(), 0u);
}

TEST(VsThreads, ARefusedFirstFrameLeavesAnEmptyThreadForTheNextPass)
{
    Machine m;
    // __while is refused as the first frame. The thread still counts and keeps handle 0 until the
    // next pass removes it.
    VsHolder handle = m.StartThread(m.GetRoot(), m.GetRoot()->GetAttr("__while"), List({}),
                                    VsMachine::MakePlainInt(0));
    EXPECT_EQ(m.ThreadCount(), 1u);
    EXPECT_EQ(AsInt(handle), 0);
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(AsInt(handle), 1);
    // A null code object is refused the same way.
    VsHolder h2 = m.StartThread(m.GetRoot(), VsHolder(), List({}), VsMachine::MakePlainInt(0));
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(AsInt(h2), 1);
}

TEST(VsThreads, StopSuspendResumeAndWaitFor)
{
    Machine m;
    std::string log;
    VsHolder worker = Start(
        m, Code({Mark(log, "w1"), Call("YieldThread", [] { return List({}); }), Mark(log, "w2")}));
    VsHolder waiter = Start(m, Code({CallMember(worker, "WaitFor"), Mark(log, "done")}));
    m.Run(worker, worker->GetAttr("Suspend"), List({}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(AsInt(worker), 2);
    // Three passes run nothing: the worker is suspended and the waiter still waits.
    for (int i = 0; i < 3; ++i)
        m.Step(9999);
    EXPECT_EQ(log, ""); // suspended: the worker does not run, the waiter waits
    m.Run(worker, worker->GetAttr("Resume"), List({}), VsMachine::MakePlainInt(0));
    m.Step(9999);
    EXPECT_EQ(log, "w1");
    m.Step(9999);
    // The worker ends and is removed in this pass; the waiter, later in the
    // same pass, already sees its handle at 1.
    EXPECT_EQ(log, "w1w2done");
    EXPECT_EQ(AsInt(waiter), 1);

    // WaitFor on a finished thread completes without yielding.
    log.clear();
    Start(m, Code({CallMember(worker, "WaitFor"), Mark(log, "x")}));
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(log, "x");

    // Stop on the thread's own handle ends it after the native completes.
    log.clear();
    VsHolder self;
    // The second step fills self, and the CallMember step that follows reads it by reference.
    Start(m, Code({Call("GetThreadHandle", [] { return List({}); }),
                   [&](VsFrame& f)
                   {
                       self = f.GetThread()->m_spResult;
                       return VsStatus::Continue;
                   },
                   CallMember(self, "Stop"), Mark(log, "never")}));
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(log, "");
    EXPECT_EQ(AsInt(self), 1);
}

TEST(VsThreads, SynchronousRunsCompleteInOneCall)
{
    Machine m;
    std::string log;
    VsHolder handle;
    VsHolder code = Code({Mark(log, "a"), Call("YieldThread", [] { return List({Int(3)}); }),
                          Call("GetThreadHandle", [] { return List({}); }),
                          [&](VsFrame& f)
                          {
                              handle = f.GetThread()->m_spResult;
                              return VsStatus::Continue;
                          },
                          Mark(log, "b", 77)});
    // Run completes even though the code yields for three frames. Its result is 77, the value
    // given to the last Mark, and the handle read inside reads 1 once Run has returned.
    VsHolder r = m.Run(m.GetRoot(), code, List({}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(log, "ab");
    EXPECT_EQ(AsInt(r), 77);
    EXPECT_EQ(AsInt(handle), 1);

    // A thread started by synchronous code joins the list and runs at the next pass.
    log.clear();
    VsHolder child = Code({Mark(log, "c")});
    m.Run(m.GetRoot(), m.GetRoot()->GetAttr("StartThread"), List({m.GetRoot(), child, List({})}),
          VsMachine::MakePlainInt(0));
    EXPECT_EQ(log, "");
    m.Step(9999);
    EXPECT_EQ(log, "c");
}

TEST(VsThreads, SynchronousRunsThatCannotFinishAreCut)
{
    Machine m;
    // Suspending itself: nothing could resume it.
    VsHolder self;
    VsHolder code = Code({Call("GetThreadHandle", [] { return List({}); }),
                          [&](VsFrame& f)
                          {
                              self = f.GetThread()->m_spResult;
                              return VsStatus::Continue;
                          },
                          CallMember(self, "Suspend")});
    m.Run(m.GetRoot(), code, List({}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(Out(), "ERROR :VsMachine::Run: thread suspended during a synchronous run\n");

    // Waiting for a thread that nobody steps.
    Out().clear();
    std::string otherLog;
    VsHolder other = Start(m, Code({Mark(otherLog, "x")}));
    m.Run(other, other->GetAttr("WaitFor"), List({}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(Out(), "ERROR :VsMachine::Run: synchronous run waits without end\n");
    // The unstepped thread is cleared so it does not linger in this machine for the checks that
    // follow.
    m.ClearThreads();

    // A ToString that prints itself.
    Out().clear();
    VsHolder obj = VsMachine::MakePlainInt(0);
    // Each call of this ToString makes a nested synchronous CallMethod of itself, until the depth
    // limit cuts the chain.
    obj->SetAttr("ToString", MakeNative(
                                 [](uintptr_t, VsFrame& f, VsHolder&)
                                 {
                                     f.GetMachine().CallMethod(f.m_spThis, "ToString",
                                                               VsMachine::MakeList(),
                                                               VsMachine::MakePlainInt(0));
                                 }));
    m.CallMethod(obj, "ToString", List({}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(Out(), "ERROR :VsMachine::Run: synchronous calls nested too deep\n");
}

TEST(VsThreads, ClearThreadsFromARunningThreadIsDeferred)
{
    Machine m;
    std::string log;
    VsHolder h1, h2;
    VsHolder fresh = Code({Mark(log, "F")});
    // ClearThreads inside a step ends this thread after the step, since "never" is not logged, and
    // removes h2 before it runs. A thread started after the clear still runs in the same pass.
    h1 = Start(m, Code({[&](VsFrame& f)
                        {
                            log += "A";
                            f.GetMachine().ClearThreads();
                            f.GetMachine().StartThread(f.GetMachine().GetRoot(), fresh, List({}),
                                                       VsMachine::MakePlainInt(0));
                            return VsStatus::Continue;
                        },
                        Mark(log, "never")}));
    h2 = Start(m, Code({Mark(log, "never")}));
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(log, "AF");
    EXPECT_EQ(AsInt(h1), 1);
    EXPECT_EQ(AsInt(h2), 1);
}

TEST(VsThreads, StatusesFromCodeEndThreads)
{
    Machine m;
    std::string log;
    // Error clears the frames and operands.
    Start(m, Code({[](VsFrame& f)
                   {
                       // The pushed operand must be dropped together with the frames when the
                       // Error status ends the thread.
                       f.GetThread()->PushOperand(Int(1));
                       return VsStatus::Error;
                   },
                   Mark(log, "never")}));
    EXPECT_TRUE(m.Step(9999));
    // An unknown status ends the thread at once.
    Start(m, Code({[](VsFrame&) { return VsStatus(9); }, Mark(log, "never")}));
    // Step answering true means the thread with the unknown status is already gone.
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(log, "");
}

TEST(VsThreads, PrintRandAndPaths)
{
    Machine m;
    VsHolder root = m.GetRoot();
    m.Run(
        root, root->GetAttr("print"),
        List({Str(u"x="), Int(3), Str(u" "), Float(0.25f), List({Int(1)}), VsMachine::MakeList()}),
        VsMachine::MakePlainInt(0));
    // print joins its arguments without separators, writes floats with six decimals and writes
    // lists in brackets.
    EXPECT_EQ(Out(), "x=3 0.250000[1][]");

    // Rand follows the crt::rand sequence after the same seed. With no argument it gives the raw
    // value, with Int(10) the value mod 10, with 0 it gives 0, and with a non-integer the value
    // mod 100.
    crt::srand(1);
    int32_t r0 = crt::rand(), r1 = crt::rand();
    crt::srand(1);
    EXPECT_EQ(AsInt(m.Run(root, root->GetAttr("Rand"), List({}), VsMachine::MakePlainInt(0))), r0);
    EXPECT_EQ(
        AsInt(m.Run(root, root->GetAttr("Rand"), List({Int(10)}), VsMachine::MakePlainInt(0))),
        r1 % 10);
    EXPECT_EQ(AsInt(m.Run(root, root->GetAttr("Rand"), List({Int(0)}), VsMachine::MakePlainInt(0))),
              0);
    crt::srand(5);
    int32_t r2 = crt::rand();
    crt::srand(5);
    EXPECT_EQ(
        AsInt(m.Run(root, root->GetAttr("Rand"), List({Str(u"a")}), VsMachine::MakePlainInt(0))),
        r2 % 100);

    // Dotted paths resolve from the root.
    VsHolder group = VsMachine::MakePlainInt(0);
    root->SetAttr("Group", group);
    group->SetAttr("f", Code({[](VsFrame& f)
                              {
                                  f.SetResult(f.m_spThis);
                                  return VsStatus::Continue;
                              }}));
    // "Group.f" is called with Group as this, so f returns the group itself.
    EXPECT_EQ(m.CallPath("Group.f", List({}), VsMachine::MakePlainInt(0)).Get(), group.Get());
    Out().clear();
    EXPECT_TRUE(IsError(m.CallPath("Nope.f", List({}), VsMachine::MakePlainInt(0))));
    // A missing first part of the path is reported as the last name not being found.
    EXPECT_EQ(Out(), "ERROR :attribute not found: 'f'\n");
}

TEST(VsErrors, ErrorsAndNatives)
{
    Machine m;
    MakeError(m, "");
    EXPECT_EQ(Out(), "ERROR :\n");
    Out().clear();
    VsHolder r = m.CallMethod(Int(1), "foo", List({}), VsMachine::MakePlainInt(0));
    EXPECT_TRUE(IsError(r));
    EXPECT_EQ(Out(), "ERROR :attribute not found: 'foo'\n");
    // Running an error value writes its message again and leaves a new error.
    Out().clear();
    // Running the error value prints its message again and leaves a distinct new error.
    VsHolder again = m.Run(m.GetRoot(), r, List({}), VsMachine::MakePlainInt(0));
    EXPECT_TRUE(IsError(again));
    EXPECT_NE(again.Get(), r.Get());
    EXPECT_EQ(Out(), "ERROR :attribute not found: 'foo'\n");

    // A cloned native calls the same function with the same data word.
    static uintptr_t seen = 0;
    // 1234 is the data word handed to the native. The clone must pass the same word.
    VsHolder n = MakeNative([](uintptr_t d, VsFrame&, VsHolder&) { seen = d; }, 1234);
    VsHolder c = n->Clone();
    ASSERT_NE(c.Get(), n.Get());
    m.Run(m.GetRoot(), c, List({}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(seen, 1234u);

    // A plain value run as code evaluates to itself.
    VsHolder v = Int(5);
    EXPECT_EQ(m.Run(m.GetRoot(), v, List({}), VsMachine::MakePlainInt(0)).Get(), v.Get());
}

TEST(VsThreads, ArgumentCursor)
{
    Machine m;
    VsHolder l = List({Int(1), Float(2), Str(u"s"), Int(4)});
    VsArgCursor c(VsCast<VsList>(l));
    EXPECT_EQ(c.NextInt(-1), 1);
    // A non-integer entry gives the default but is still consumed, so the next read finds the
    // string.
    EXPECT_EQ(c.NextInt(-1), -1); // a float: the default, and it moves on
    EXPECT_EQ(c.NextWStringOr(VsWString(u"d")).str(), u"s");
    EXPECT_EQ(c.NextWString(), nullptr);
    EXPECT_TRUE(c.AtEnd());
    // Past the end, every read gives its default.
    EXPECT_EQ(c.NextInt(7), 7);
    EXPECT_EQ(c.NextWStringOr(VsWString(u"d")).str(), u"d");
}

} // namespace

namespace
{

TEST(VsThreads, SchedulerPassesFromInsideAThreadAreSafe)
{
    Machine m;
    std::string log;
    VsHolder finisher = Code({Mark(log, "f")});
    Start(m, Code({Mark(log, "a")}));
    Start(m, Code({[&](VsFrame& f)
                   {
                       log += "N";
                       f.GetMachine().StartThread(f.GetMachine().GetRoot(), finisher, List({}),
                                                  VsMachine::MakePlainInt(0));
                       // Runs the others (and removes the finished one before
                       // this thread) but leaves this running thread alone.
                       f.GetMachine().RunAll();
                       return VsStatus::Continue;
                   },
                   Mark(log, "n")}));
    // In this pass, "a" runs first. Then N's nested RunAll runs the finisher "f" and returns, and
    // "n" runs last.
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(log, "aNfn");
    EXPECT_EQ(Out(), "ERROR :VsMachine::RunAll: only running threads are left\n");
}

} // namespace

namespace
{

// Stands in for compiled code that knows where it is in its source.
class Located : public VsBaseObj
{
public:
    // Located yields on every pass, so the thread stays alive with Located on top. FindSourceLine
    // reports a fixed position.
    VsStatus Execute(VsFrame&, VsHolder&) override { return VsStatus::Yield; }
    bool FindSourceLine(std::string_view& name, int32_t& line) const override
    {
        name = "a.sol";
        line = 12;
        return true;
    }
};

TEST(VsThreads, SourcePositionAndStartCode)
{
    Machine m;
    std::string name;
    int32_t line = -1;
    VsThread* t = nullptr;
    VsHolder located(new VsObj_type<Located>());
    // Compiled code below a native frame: the native is skipped.
    VsHolder prog = Code({[&](VsFrame& f)
                          {
                              t = f.GetThread();
                              f.GetThread()->PushFrame(f.m_spThis, located, List({}), f.m_spLocal);
                              return VsStatus::Continue;
                          }});
    m.StartThread(m.GetRoot(), prog, List({}), VsMachine::MakePlainInt(0));
    // After one pass, the thread is left parked on the yielding Located frame.
    m.Step(9999);
    ASSERT_NE(t, nullptr);
    t->GetSourcePos(name, line);
    EXPECT_EQ(name, "a.sol");
    EXPECT_EQ(line, 12);
    // Located never finishes, so the thread has to be cleared by hand.
    m.ClearThreads();

    // Without compiled code on the stack.
    VsThread bare(&m);
    bare.GetSourcePos(name, line);
    EXPECT_EQ(name, "NoData");
    EXPECT_EQ(line, 0);

    // StartCode runs a copy on the root with an empty argument list.
    VsHolder seenThis, seenArgs;
    VsHolder code = Code({[&](VsFrame& f)
                          {
                              seenThis = f.m_spThis;
                              seenArgs = f.m_spArgs;
                              return VsStatus::Continue;
                          }});
    m.StartCode(code);
    m.RunAll();
    EXPECT_EQ(seenThis.Get(), m.GetRoot().Get());
    ASSERT_TRUE(VsCast<VsList>(seenArgs));
    EXPECT_EQ(VsCast<VsList>(seenArgs)->Size(), 0u);
}

} // namespace
