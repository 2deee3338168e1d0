// Control-flow builtins driven by test code objects standing in for blocks.
#include <gtest/gtest.h>

#include "VsTestUtil.h"

using namespace vstest;

namespace
{

// A step that pushes a root builtin (or any code) with the given arguments,
// in this frame's scope.
StepFn Push(const char* rootName, std::function<VsHolder()> args)
{
    // The argument list is built by calling args when the step runs, so each push gets a fresh
    // list; the pushed frame uses this frame's this and local, and the remaining steps resume only
    // after it finishes, as the logs below show.
    return [rootName, args](VsFrame& f)
    {
        f.GetThread()->PushFrame(f.m_spThis, f.GetMachine().GetRoot()->GetAttr(rootName), args(),
                                 f.m_spLocal);
        return VsStatus::Continue;
    };
}

// A one-step code object that returns s, used as a block ending in Break, Return or any other
// status.
VsHolder Status(VsStatus s)
{
    return Code({[s](VsFrame&) { return s; }});
}

// Runs a root builtin to completion with the root as this and a plain int as local, and returns
// what is left in the result register.
VsHolder RunBuiltin(VsMachine& m, const char* builtin, VsHolder args)
{
    return m.Run(m.GetRoot(), m.GetRoot()->GetAttr(builtin), args, VsMachine::MakePlainInt(0));
}

// __if takes the block args, then condition/body pairs, then an optional else body. In the row {0,
// 1}, c1 is false and c2 true, so b2 runs and its 2 becomes the result while b1 and e never run.
TEST(VsControl, IfElseIfElse)
{
    Machine m;
    std::string log;
    VsHolder ba = List({});
    struct
    {
        int c1, c2;
        const char* want;
        int32_t result;
    } cases[] = {{0, 1, "c1c2b2", 2}, {0, 0, "c1c2e", 3}, {1, 1, "c1b1", 1}};
    for (auto& c : cases)
    {
        log.clear();
        VsHolder r =
            RunBuiltin(m, "__if",
                       List({ba, Block(log, "c1", c.c1), Block(log, "b1", 1),
                             Block(log, "c2", c.c2), Block(log, "b2", 2), Block(log, "e", 3)}));
        EXPECT_EQ(log, c.want);
        EXPECT_EQ(AsInt(r), c.result);
    }
    // Without an else and with every condition false, no body runs.
    log.clear();
    RunBuiltin(m, "__if", List({ba, Block(log, "c", 0), Block(log, "b", 1)}));
    EXPECT_EQ(log, "c");
}

TEST(VsControl, MalformedCallsAreRefusedSilently)
{
    Machine m;
    std::string log;
    VsHolder b = Block(log, "x", 1);
    VsHolder before = Int(42);
    // A refused frame leaves the result register as it was (the root here).
    EXPECT_EQ(RunBuiltin(m, "__if", List({List({}), b})).Get(), m.GetRoot().Get());
    EXPECT_EQ(RunBuiltin(m, "__while", List({List({}), b})).Get(), m.GetRoot().Get());
    EXPECT_EQ(RunBuiltin(m, "__for", List({List({}), b, b, b})).Get(), m.GetRoot().Get());
    // One argument too many is refused as well.
    EXPECT_EQ(RunBuiltin(m, "__while", List({List({}), b, b, b})).Get(), m.GetRoot().Get());
    EXPECT_EQ(RunBuiltin(m, "__for", List({List({}), b, b, b, b, b})).Get(), m.GetRoot().Get());
    // __switch given only a value, with no case and no default, is refused too.
    EXPECT_EQ(RunBuiltin(m, "__switch", List({List({}), Int(1)})).Get(), m.GetRoot().Get());
    EXPECT_EQ(log, "");
    // The refusal is silent: no error text is printed.
    EXPECT_EQ(Out(), "");
}

TEST(VsControl, WhileAndForConditions)
{
    Machine m;
    std::string log;
    // The condition yields float 1.0, yet the log shows one "c" and no "b", so __while does not
    // take this float result as true.
    VsHolder floatTrue = Code({[&](VsFrame& f)
                               {
                                   log += "c";
                                   f.SetResult(Float(1.0f));
                                   return VsStatus::Continue;
                               }});
    RunBuiltin(m, "__while", List({List({}), floatTrue, Block(log, "b")}));
    EXPECT_EQ(log, "c");

    log.clear();
    // With a false condition, __for runs init and the condition once, and neither the step nor the
    // body.
    RunBuiltin(
        m, "__for",
        List({List({}), Block(log, "i"), Block(log, "c", 0), Block(log, "s"), Block(log, "b")}));
    EXPECT_EQ(log, "ic");

    // A counting for: i, (c, b, s) x 3, c.
    log.clear();
    int n = 0;
    VsHolder cond = Code({[&](VsFrame& f)
                          {
                              log += "c";
                              f.SetIntResult(n < 3);
                              return VsStatus::Continue;
                          }});
    VsHolder step = Code({[&](VsFrame&)
                          {
                              log += "s";
                              ++n;
                              return VsStatus::Continue;
                          }});
    // n starts at 0, so the first three conditions are true and each runs the body and then the
    // step, raising n to 3; the fourth condition is false and ends the loop.
    RunBuiltin(m, "__for", List({List({}), Block(log, "i"), cond, step, Block(log, "b")}));
    EXPECT_EQ(log, "icbscbscbsc");
}

// Blocks get the caller's this and local, and as their args the first element of the builtin's
// list, not the builtin's own argument list.
TEST(VsControl, BlocksRunInTheCallersScope)
{
    Machine m;
    VsHolder self = VsMachine::MakePlainInt(5), local = VsMachine::MakePlainInt(6),
             blockArgs = List({Int(1)});
    VsHolder seenThis, seenLocal, seenArgs;
    VsHolder body = Code({[&](VsFrame& f)
                          {
                              seenThis = f.m_spThis;
                              seenLocal = f.m_spLocal;
                              seenArgs = f.m_spArgs;
                              return VsStatus::Continue;
                          }});
    std::string log;
    m.Run(self, m.GetRoot()->GetAttr("__if"), List({blockArgs, Block(log, "c", 1), body}), local);
    EXPECT_EQ(seenThis.Get(), self.Get());
    EXPECT_EQ(seenLocal.Get(), local.Get());
    EXPECT_EQ(seenArgs.Get(), blockArgs.Get());
}

TEST(VsControl, BreakLeavesTheInnermostLoopAcrossIfAndSwitch)
{
    Machine m;
    std::string log;
    VsHolder ba = List({});
    // while (1) { log "b"; if (1) break; log "never" }
    VsHolder body = Code({Mark(log, "b"),
                          Push("__if",
                               [&] {
                                   return List({ba, Block(log, "c", 1), Status(VsStatus::Break)});
                               }),
                          Mark(log, "never")});
    VsHolder after = Code({Push("__while",
                                [&] {
                                    return List({ba, Block(log, "w", 1), body});
                                }),
                           Mark(log, "after")});
    m.Run(m.GetRoot(), after, List({}), VsMachine::MakePlainInt(0));
    // The if body's break leaves the while, so "never" is skipped and the code after the loop logs
    // "after"; the if does not stop the break.
    EXPECT_EQ(log, "wbcafter");

    // for (...) { switch (1) { case 1: break; } } ends the for; its step never runs.
    log.clear();
    VsHolder forBody = Code({Push("__switch",
                                  [&] {
                                      return List({ba, Int(1), Int(1), Status(VsStatus::Break)});
                                  })});
    VsHolder prog = Code(
        {Push("__for",
              [&] {
                  return List({ba, Block(log, "i"), Block(log, "c", 1), Block(log, "s"), forBody});
              }),
         Mark(log, "after")});
    m.Run(m.GetRoot(), prog, List({}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(log, "icafter");

    // Nested loops: the inner break leaves only the inner loop.
    log.clear();
    int outer = 0;
    VsHolder outerCond = Code({[&](VsFrame& f)
                               {
                                   log += "o";
                                   f.SetIntResult(outer++ < 2);
                                   return VsStatus::Continue;
                               }});
    VsHolder innerLoop =
        Code({Push("__while",
                   [&] {
                       return List({ba, Block(log, "i", 1), Status(VsStatus::Break)});
                   })});
    m.Run(m.GetRoot(),
          Code({Push("__while",
                     [&] {
                         return List({ba, outerCond, innerLoop});
                     }),
                Mark(log, "end")}),
          List({}), VsMachine::MakePlainInt(0));
    // outerCond is true for outer 0 and 1 and false at 2; each inner loop runs its condition once
    // and breaks at once, so the outer loop still completes its two rounds.
    EXPECT_EQ(log, "oioioend");
}

TEST(VsControl, BreakWithoutALoopEmptiesTheThread)
{
    Machine m;
    std::string log;
    VsHolder prog =
        Code({Push("__if",
                   [&] {
                       return List({List({}), Block(log, "c", 1), Status(VsStatus::Break)});
                   }),
              Mark(log, "never")});
    m.StartThread(m.GetRoot(), prog, List({}), VsMachine::MakePlainInt(0));
    // With no loop to catch it, the break unwinds the whole thread, so "never" is not logged and
    // Step returns true.
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(log, "c");
}

TEST(VsControl, ReturnUnwindsEveryFrameOfTheInvocation)
{
    Machine m;
    std::string log;
    VsHolder ba = List({});
    // function body (its own local): while (1) { if (1) return; } log "never"
    VsHolder fnLocal = VsMachine::MakeValueBox();
    VsHolder ifBody = Status(VsStatus::Return);
    VsHolder loopBody = Code({Push("__if",
                                   [&] {
                                       return List({ba, Block(log, "c", 1), ifBody});
                                   })});
    VsHolder fn = Code({Push("__while",
                             [&] {
                                 return List({ba, Block(log, "w", 1), loopBody});
                             }),
                        Mark(log, "never")});
    VsHolder caller = Code({[&](VsFrame& f)
                            {
                                f.GetThread()->PushFrame(f.m_spThis, fn, List({}), fnLocal);
                                return VsStatus::Continue;
                            },
                            Mark(log, "back")});
    m.StartThread(m.GetRoot(), caller, List({}), VsMachine::MakePlainInt(0));
    EXPECT_TRUE(m.Step(9999));
    // Return unwinds the if, the while and the function frame, skipping "never", and the caller
    // carries on with "back".
    EXPECT_EQ(log, "wcback");
}

TEST(VsControl, SwitchComparesWithTheValuesEq)
{
    Machine m;
    std::string log;
    VsHolder ba = List({});
    // An integer value and a text case: the mismatch is reported and the
    // default runs.
    VsHolder r = RunBuiltin(m, "__switch",
                            List({ba, Int(1), Str(u"a"), Block(log, "a"), Block(log, "d", 9)}));
    EXPECT_EQ(log, "d");
    EXPECT_EQ(AsInt(r), 9);
    // The mismatched compare reports its error through the output, and the switch still goes on to
    // the default.
    EXPECT_EQ(Out(), "ERROR :cmpr: compare different type\n");

    struct
    {
        std::vector<int> cases;
        bool withDefault;
        const char* want;
    } table[] = {
        {{}, true, "d"},      // only a default
        {{5, 2}, false, "2"}, // second case matches
        {{5, 6}, false, ""},  // no match, no default
        {{5, 6}, true, "d"},  // no match, default
        {{2, 2}, true, "2"},  // first match wins
    };
    for (auto& t : table)
    {
        log.clear();
        // The value is 2; each listed number adds a case value with a block that logs that number,
        // and the default block logs "d". In {2, 2} only one "2" is logged, so later matching
        // cases never run.
        VsHolder args = List({ba, Int(2)});
        for (int c : t.cases)
        {
            VsCast<VsList>(args)->PushBack(Int(c));
            VsCast<VsList>(args)->PushBack(Block(log, std::to_string(c)));
        }
        if (t.withDefault)
            VsCast<VsList>(args)->PushBack(Block(log, "d"));
        RunBuiltin(m, "__switch", args);
        EXPECT_EQ(log, t.want);
    }
}

TEST(VsControl, SwitchUsesAnEqDefinedByTheScript)
{
    Machine m;
    std::string log;
    VsHolder value = VsMachine::MakePlainInt(0);
    // "eq" that takes two steps before it answers yes.
    value->SetAttr("eq", Code({Mark(log, "e1"), Mark(log, "e2", 1)}));
    RunBuiltin(m, "__switch", List({List({}), value, Int(3), Block(log, "hit")}));
    EXPECT_EQ(log, "e1e2hit");
}

} // namespace
