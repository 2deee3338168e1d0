// The script language against Lua 5.4 on the same small programs: a counting
// loop, recursive fib(20) and fib(25), string building, list push and index
// (10^3 and 10^5 elements), method calls and switch dispatch. Each script benchmark compiles once and then
// runs the program to completion per iteration, as the host runs a script
// (one scheduler pass after another with the per-frame budget).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>

// The Lua headers are C, so they are included with C linkage.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "bench/CountingNew.h"
#include "script/vm/VsAlloc.h"
#include "script/vm/VsCode.h"
#include "script/vm/VsCompiler.h"
#include "script/vm/VsMachine.h"
#include "sdk/crt/u16.h"

// Allocations: operator new calls plus the value pool's allocations.
static size_t Allocs()
{
    // Both counts are running totals, so callers take the difference across the code they measure.
    return size_t(BenchAllocations()) + VsObjPoolGetStats().allocs;
}

namespace
{

// Holds the same program written in the script language and in Lua.
struct Program
{
    const char* script;
    const char* lua;
};

// One million increments.
const Program kCount = {
    "var i = 0; while (i < 1000000) { i += 1; }",
    "local i = 0 while i < 1000000 do i = i + 1 end",
};
const Program kFib = {
    "fib = def (n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }; fib(20);",
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end fib(20)",
};
const Program kFib25 = {
    "fib = def (n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }; fib(25);",
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end fib(25)",
};
// 2,000 appends of two characters each, ending with a 4,000-character string.
const Program kStrings = {
    "var s = \"\"; var i; for (i = 0; i < 2000; i += 1) { s = s + \"ab\"; }",
    "local s = '' for i = 0, 1999 do s = s .. 'ab' end",
};
// The script list is indexed from 0 and the Lua table from 1. Both loops sum 0 to 999, giving
// 499,500.
const Program kLists = {
    "var l = []; var i; var sum = 0;"
    "for (i = 0; i < 1000; i += 1) { l.push_back(i); }"
    "for (i = 0; i < 1000; i += 1) { sum += l[i]; }",
    "local l = {} local sum = 0 for i = 0, 999 do l[#l + 1] = i end for i = 1, 1000 do sum = sum + "
    "l[i] end",
};
const Program kLists100k = {
    "var l = []; var i; var sum = 0;"
    "for (i = 0; i < 100000; i += 1) { l.push_back(i); }"
    "for (i = 0; i < 100000; i += 1) { sum += l[i]; }",
    "local l = {} local sum = 0 for i = 0, 99999 do l[#l + 1] = i end for i = 1, 100000 do sum = "
    "sum + l[i] end",
};
const Program kMethods = {
    "o = object; o.v = 0; o.inc = def () { this.v += 1; }; var i;"
    "for (i = 0; i < 100000; i += 1) { o.inc(); }",
    "local o = {v = 0} function o:inc() self.v = self.v + 1 end for i = 0, 99999 do o:inc() end",
};
// Lua has no switch, so an if/elseif chain stands in. Each of the four counters ends at 100,000 /
// 4 = 25,000.
const Program kSwitch = {
    "var a = 0; var b = 0; var c = 0; var d = 0; var i;"
    "for (i = 0; i < 100000; i += 1) { switch (i % 4) case 0 { a += 1 } case 1 { b += 1 } case 2 { "
    "c += 1 } else { d += 1 } }",
    "local a, b, c, d = 0, 0, 0, 0 for i = 0, 99999 do local k = i % 4 "
    "if k == 0 then a = a + 1 elseif k == 1 then b = b + 1 elseif k == 2 then c = c + 1 else d = d "
    "+ 1 end end",
};

// Discards compiler and machine output so printing stays out of the timings.
void Silent(const char*) {}

void RunScript(benchmark::State& state, const Program& p)
{
    VsMachine m;
    m.SetOutput(Silent);
    VsCompiler comp;
    comp.SetOutput(Silent);
    VsCode code;
    // The compiler takes UTF-16 source.
    if (!comp.Compile(crt::Utf8ToU16(p.script), code, "bench"))
    {
        state.SkipWithError("compile failed");
        return;
    }
    // The code is compiled once and wrapped once; every iteration starts the same value.
    VsHolder value(new VsCodeValue(code));
    size_t allocs = 0, passes = 0;
    for (auto _ : state)
    {
        const size_t before = Allocs();
        m.StartCode(value);
        // Step returns true once the program has finished. Each false return is one more frame,
        // and the last ++passes counts the frame that finishes. A run ending in its third Step
        // counts 2 + 1 = 3 frames.
        while (!m.Step(9999))
            ++passes;
        ++passes;
        // The count covers StartCode as well as the run.
        allocs += Allocs() - before;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["allocs/run"] = benchmark::Counter(static_cast<double>(allocs) / runs);
    // Frames of the host (passes of 9999 loop turns) that one run takes.
    state.counters["frames/run"] = benchmark::Counter(static_cast<double>(passes) / runs);
}

void RunLua(benchmark::State& state, const Program& p)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // On success the compiled chunk is left on the stack top; on failure the error message is left
    // there instead.
    if (luaL_loadstring(L, p.lua) != LUA_OK)
    {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state)
    {
        // lua_pcall pops the function it calls, so a copy is pushed each time and the loaded chunk
        // stays at index -1 for the next iteration.
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 0, 0) != LUA_OK)
        {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    lua_close(L);
}

// Allocations of one operator: the same loop with one more operation per
// turn, divided by the number of turns.
void AllocsPer(benchmark::State& state, const char16_t* plain, const char16_t* more)
{
    VsMachine m;
    m.SetOutput(Silent);
    VsCompiler comp;
    comp.SetOutput(Silent);
    VsCode base, extra;
    // The compile results are not checked here.
    comp.Compile(plain, base, "a");
    comp.Compile(more, extra, "b");
    VsHolder a(new VsCodeValue(base)), b(new VsCodeValue(extra));
    double per = 0;
    for (auto _ : state)
    {
        size_t before = Allocs();
        m.StartCode(a);
        while (!m.Step(9999))
        {
        }
        const size_t plainAllocs = Allocs() - before;
        before = Allocs();
        m.StartCode(b);
        while (!m.Step(9999))
        {
        }
        // Both sources loop 1,000 times, so the extra allocations are divided by 1,000. For
        // example, 50 plain allocations and 1,050 extra ones give 1.0 per operation. Only the last
        // iteration's value is kept.
        per = (static_cast<double>(Allocs() - before) - static_cast<double>(plainAllocs)) / 1000.0;
    }
    state.counters["allocs/op"] = per;
}

// A binary operator on literals, on a variable, and a comparison.
void AllocsPerOperator(benchmark::State& state)
{
    // A literal addition against a plain assignment of a literal.
    AllocsPer(state, u"var i; var x = 0; for (i = 0; i < 1000; i += 1) { x = 1; }",
              u"var i; var x = 0; for (i = 0; i < 1000; i += 1) { x = 1 + 2; }");
}
void AllocsPerVariableOperator(benchmark::State& state)
{
    AllocsPer(state, u"var i; var x = 0; for (i = 0; i < 1000; i += 1) { x; }",
              u"var i; var x = 0; for (i = 0; i < 1000; i += 1) { x + i; }");
}
void AllocsPerComparison(benchmark::State& state)
{
    AllocsPer(state, u"var i; var x = 0; for (i = 0; i < 1000; i += 1) { x; }",
              u"var i; var x = 0; for (i = 0; i < 1000; i += 1) { x < i; }");
}

// Compiling on load: a source of about 200 KB of ordinary statements.
void CompileLargeSource(benchmark::State& state)
{
    std::u16string src = u"#define LIMIT 10\n";
    // src.size() counts UTF-16 code units, so the loop stops at 102,400 units, which is 204,800
    // bytes at two bytes each.
    for (int i = 0; src.size() < 200 * 1024 / 2; ++i)
    {
        src += u'f';
        src += crt::Latin1ToU16(std::to_string(i));
        src += u" = def (a, b) { var c = a + b * 2; if (c > LIMIT) { print(\"big\", c); } else { c "
               u"+= 1; }"
               u" for (i = 0; i < 3; i += 1) { c.Add(i); } return [c, \"text\", 1.5]; };\n";
    }
    VsCompiler comp;
    comp.SetOutput(Silent);
    for (auto _ : state)
    {
        VsCode code;
        benchmark::DoNotOptimize(comp.Compile(src, code, "large"));
    }
    // Two bytes per UTF-16 code unit.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(src.size() * 2));
}

} // namespace

BENCHMARK(CompileLargeSource)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunScript, count, kCount)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLua, count, kCount)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunScript, fib20, kFib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLua, fib20, kFib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunScript, fib25, kFib25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLua, fib25, kFib25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunScript, strings, kStrings)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLua, strings, kStrings)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunScript, lists, kLists)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLua, lists, kLists)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunScript, lists100k, kLists100k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLua, lists100k, kLists100k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunScript, methods, kMethods)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLua, methods, kMethods)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunScript, switch, kSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLua, switch, kSwitch)->Unit(benchmark::kMillisecond);
// These report allocation counts rather than times, so three fixed iterations are enough; the
// reported figure comes from the last one.
BENCHMARK(AllocsPerOperator)->Iterations(3);
BENCHMARK(AllocsPerVariableOperator)->Iterations(3);
BENCHMARK(AllocsPerComparison)->Iterations(3);

BENCHMARK_MAIN();
