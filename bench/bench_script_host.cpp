// The script host's per-frame costs: stepping 200 idle script threads (each
// waiting) and 20 busy ones (each running a short loop, then yielding) in
// one frame; the overhead of a script calling a native against a direct
// C++ call of the same function; and compiling a 200 KB script.
#include <benchmark/benchmark.h>

#include <string>

#include "script/ScriptBinder.h"
#include "script/ScriptHost.h"
#include "script/vm/VsCompiler.h"

namespace
{

VsCode CompileText(const std::string& kText)
{
    VsCompiler kCompiler;
    kCompiler.SetOutput([](const char*) {});
    VsCode kCode;
    // Each char is widened to one UTF-16 code unit, which is exact for the ASCII sources used
    // here. The compile result is not checked.
    kCompiler.Compile(std::u16string(kText.begin(), kText.end()), kCode, "bench");
    return kCode;
}

void StartThreads(CScriptSystem& kHost, const std::string& kText, int iCount)
{
    // The code is compiled once, and every thread gets its own wrapper of it, started at the root
    // with an empty list and a plain 0.
    const VsCode kCode = CompileText(kText);
    VsMachine& kMachine = kHost.GetMachine();
    for (int i = 0; i < iCount; ++i)
        kMachine.StartThread(kMachine.GetRoot(), VsHolder(new VsCodeValue(kCode)),
                             VsMachine::MakeList(), VsMachine::MakePlainInt(0));
}

void BM_HostFrame200Idle20Busy(benchmark::State& kState)
{
    CScriptSystem kHost;
    kHost.Start(false);
    StartThreads(kHost, "while (1) { Wait(1000000); }", 200);
    StartThreads(kHost,
                 "var n = 0; while (1) { var i; for (i = 0; i < 20; i += 1) { n += i; } "
                 "YieldThread(); }",
                 20);
    VsMachine& kMachine = kHost.GetMachine();
    // One frame runs before timing, so the first frame after the threads start is not measured.
    kMachine.Step(CScriptSystemBase::kStepBudget);
    for (auto _ : kState)
        benchmark::DoNotOptimize(kMachine.Step(CScriptSystemBase::kStepBudget));
    kState.counters["threads"] = double(kMachine.ThreadCount());
}
BENCHMARK(BM_HostFrame200Idle20Busy)->Unit(benchmark::kMicrosecond);

int32_t g_iCalls = 0;
// Kept out of line so BM_DirectCall makes a real call. It stores the running call count as its
// result.
[[gnu::noinline]] bool NopNative(CScriptSystem& kHost, VsFrame& kFrame)
{
    ++g_iCalls;
    kFrame.SetIntResult(g_iCalls);
    return true;
}

constexpr int kCallsPerRun = 10000;

// A loop of kCallsPerRun turns with or without a native call in each.
void RunLoop(benchmark::State& kState, const char* pcBody)
{
    CScriptSystem kHost;
    // The group registered here at index 0 is what lets the script reach the native as Bench.Nop.
    kHost.AddGroupName("Bench");
    kHost.SetCurrentGroup(0);
    kHost.RegisterFunction("Nop", &NopNative, 0);
    kHost.Start(false);
    const VsCode kCode = CompileText(std::string("var i; for (i = 0; i < ") +
                                     std::to_string(kCallsPerRun) + "; i += 1) { " + pcBody + " }");
    VsMachine& kMachine = kHost.GetMachine();
    for (auto _ : kState)
    {
        kMachine.StartThread(kMachine.GetRoot(), VsHolder(new VsCodeValue(kCode)),
                             VsMachine::MakeList(), VsMachine::MakePlainInt(0));
        // Frames are stepped until the thread's program ends, so each iteration is one whole run
        // of kCallsPerRun turns.
        while (!kMachine.Step(CScriptSystemBase::kStepBudget))
        {
        }
    }
    kState.SetItemsProcessed(kState.iterations() * kCallsPerRun);
}

void BM_ScriptLoopWithNativeCall(benchmark::State& kState)
{
    RunLoop(kState, "Bench.Nop();");
}
BENCHMARK(BM_ScriptLoopWithNativeCall)->Unit(benchmark::kMicrosecond);

void BM_ScriptLoopEmpty(benchmark::State& kState)
{
    // Subtracting this empty loop's time from BM_ScriptLoopWithNativeCall leaves the cost of the
    // native calls themselves.
    RunLoop(kState, "");
}
BENCHMARK(BM_ScriptLoopEmpty)->Unit(benchmark::kMicrosecond);

void BM_DirectCall(benchmark::State& kState)
{
    CScriptSystem kHost;
    kHost.Start(false);
    // A thread and frame are built by hand so NopNative has a frame to write its result into
    // without any script running.
    VsThread kThread(&kHost.GetMachine());
    VsFrame kFrame;
    kFrame.m_pkThread = &kThread;
    // A volatile function pointer forces an indirect call on every turn, which cannot be inlined.
    bool (*volatile pfnCall)(CScriptSystem&, VsFrame&) = &NopNative;
    for (auto _ : kState)
        for (int i = 0; i < kCallsPerRun; ++i)
            benchmark::DoNotOptimize(pfnCall(kHost, kFrame));
    kState.SetItemsProcessed(kState.iterations() * kCallsPerRun);
}
BENCHMARK(BM_DirectCall)->Unit(benchmark::kMicrosecond);

// About 200 KB of source: functions with branches, loops, lists and calls.
std::string BigSource()
{
    std::string k;
    // Stops once the text reaches 204,800 bytes.
    for (int i = 0; k.size() < 200 * 1024; ++i)
    {
        const std::string n = std::to_string(i);
        k += "f" + n + " = def (a, b) {\n  var l = [a, b, " + n +
             "];\n  if (a < b) { l.push_back(a); } else { l.push_back(b); }\n"
             "  var j; for (j = 0; j < 3; j += 1) { a += j * 2; }\n"
             "  switch (a % 3) case 0 { b += 1 } case 1 { b += 2 } else { b += 3 }\n"
             "  return a + b;\n};\nprint(f" +
             n + "(" + n + ", 4));\n";
    }
    return k;
}

void BM_Compile200KB(benchmark::State& kState)
{
    const std::string kText = BigSource();
    // Each char is widened to one code unit, which holds for this ASCII text.
    const std::u16string kSource(kText.begin(), kText.end());
    for (auto _ : kState)
    {
        VsCompiler kCompiler;
        kCompiler.SetOutput([](const char*) {});
        VsCode kCode;
        benchmark::DoNotOptimize(kCompiler.Compile(kSource, kCode, "big"));
    }
    kState.counters["bytes"] = double(kText.size());
}
BENCHMARK(BM_Compile200KB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
