// The machine's shortcuts (VsMachine::SetFastPaths) change nothing a script
// can observe: outputs, errors and the turns each scheduler pass runs come
// out the same with them on and off, and a script that replaces a member a
// shortcut stands for gets its own member called.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/script/vm/script_run.h"

namespace
{

// Restores the default when a test ends, however it ends.
struct FastPathsGuard
{
    ~FastPathsGuard() { VsMachine::SetFastPaths(true); }
};

// Compiles and runs the program with the given per-pass budget; the output
// with "|" after every pass, so the text shows which pass wrote what.
std::string Trace(const std::string& src, bool fast, int32_t budget, int maxPasses = 400)
{
    FastPathsGuard guard;
    VsMachine::SetFastPaths(fast);
    VsMachine m;
    CapturedOutput().clear();
    m.SetOutput(CaptureOutput);
    VsCompiler comp;
    comp.SetOutput(CaptureOutput);
    VsCode code;
    if (!comp.Compile(std::u16string(src.begin(), src.end()), code, "gen"))
        return "compile error: " + CapturedOutput();
    m.StartCode(VsHolder(new VsCodeValue(code)));
    for (int i = 0; i < maxPasses; ++i)
    {
        const bool done = m.Step(budget);
        CapturedOutput() += '|';
        if (done)
            break;
    }
    return CapturedOutput();
}

// A program and the whole output it must give.
struct ProgramOutput
{
    const char* src;
    const char* out;
};

// The program gives its output with the shortcuts on and with them off.
void ExpectOutputBothWays(const ProgramOutput& c)
{
    EXPECT_EQ(Trace(c.src, true, 9999), c.out) << c.src;
    EXPECT_EQ(Trace(c.src, false, 9999), c.out) << c.src;
}

// The same, and every pass of up to 40 turns ends alike both ways.
void ExpectOutputAtEveryBudget(const ProgramOutput& c)
{
    ExpectOutputBothWays(c);
    for (int32_t budget = 1; budget <= 40; ++budget)
        ASSERT_EQ(Trace(c.src, true, budget), Trace(c.src, false, budget))
            << "budget " << budget << "\n"
            << c.src;
}

// Small random programs over what the shortcuts touch: integer, float and
// text operators, comparisons, lists, calls, switches, loops, yields and a
// second thread that runs beside the first.
class Generator
{
public:
    explicit Generator(uint32_t seed) : m_kRng(seed) {}

    std::string Program()
    {
        std::string s = "var a = " + Int() + "; var b = " + Int() +
                        "; var l = [1, 2, 3]; var i; var s = \"t\"; var x = 1.5;\n";
        s += "f = def (p, q) { if (p < q) { return p + q; } return p - q; };\n";
        s += "g = def (p) { return p * 3 - 1; };\n";
        s += "o = object; o.v = 1; o.m = def () { this.v += 1; return this.v * 2; }; q = 2;\n";
        s += "g = def (p) { switch (p % 4) case 0 { return p; } case 1 { if (p > 4) { return p * "
             "2; } else if (p > 2) { p += 3; } } case 2 { while (1) { if (p > 0) { break; } "
             "p += 1; } } else { YieldThread(1); } return -p; };\n";
        if (Pick(2))
            s += "StartThread(root, def () { var k = 0; while (k < 3) { k += 1; print(\"w\", k); "
                 "YieldThread(" +
                 std::to_string(Pick(2)) + "); } }, []);\n";
        const int n = 3 + Pick(5);
        for (int k = 0; k < n; ++k)
            s += Statement(2);
        s += "print(\"=\", a, \",\", b, \",\", l, \",\", s, \",\", x);\n";
        return s;
    }

private:
    int Pick(int n) { return static_cast<int>(m_kRng() % static_cast<uint32_t>(n)); }
    std::string Int() { return std::to_string(Pick(9)); }
    std::string Var() { return Pick(2) ? "a" : "b"; }
    std::string Operand()
    {
        switch (Pick(5))
        {
        case 0: return Int();
        case 1: return "l.size()";
        case 2: return "(a % 4)";
        default: return Var();
        }
    }
    std::string Expr()
    {
        static const char* const kOps[] = {" + ", " - ", " * ", " / ", " % ", " & ", " | "};
        switch (Pick(6))
        {
        case 0: return Operand();
        case 1: return Pick(2) ? "f(" + Operand() + ", " + Operand() + ")" : "g(" + Operand() + ")";
        case 2: return "l[" + std::to_string(Pick(4)) + "]";
        default: return Operand() + kOps[Pick(7)] + Operand();
        }
    }
    std::string Cond()
    {
        static const char* const kCmp[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        return Operand() + kCmp[Pick(6)] + Operand();
    }
    std::string Block(int depth)
    {
        std::string s = "{ ";
        const int n = 1 + Pick(2);
        for (int k = 0; k < n; ++k)
            s += Statement(depth - 1);
        return s + "}";
    }
    std::string Statement(int depth)
    {
        const int kinds = depth > 0 ? 22 : 15;
        switch (Pick(kinds))
        {
        case 14: return "print(g(" + Operand() + "), \" \");\n";
        case 0: return Var() + " = " + Expr() + ";\n";
        case 1: return Var() + " += " + Expr() + ";\n";
        case 2: return Var() + " -= " + Operand() + ";\n";
        case 3: return "print(" + Expr() + ", \" \");\n";
        case 4: return "l.push_back(" + Operand() + ");\n";
        case 5: return "print(" + Cond() + ", l.at(" + std::to_string(Pick(5)) + "));\n";
        case 6: return "s = s + \"x\"; x *= 1.5; print(x.ToString(), s == \"tx\");\n";
        case 7: return "YieldThread(" + std::to_string(Pick(3)) + ");\n";
        case 8: return "print(" + Var() + ".ToString(), -" + Var() + ", !" + Var() + ");\n";
        case 9: return "a.Set(" + Operand() + "); print(Rand(5) < 5);\n";
        case 10: return "print(\"" + std::string(1, char('A' + Pick(26))) + "\");\n";
        case 11: return "t = " + Int() + "; t += " + Var() + "; t *= 2; print(t, \" \");\n";
        case 12: return "o.v += " + Operand() + "; print(o.m(), \" \", o.v < " + Var() + ");\n";
        case 13: return "print(root.q + " + Var() + ", \" \"); q += 1;\n";
        case 15: return "if (" + Cond() + ") " + Block(depth) + " else " + Block(depth) + "\n";
        case 16:
            return "switch (" + Var() + " % 3) case 0 " + Block(depth) + " case 1 " + Block(depth) +
                   " else " + Block(depth) + "\n";
        case 17:
            return "for (i = 0; i < " + std::to_string(Pick(4)) + "; i += 1) " + Block(depth) +
                   "\n";
        case 18: return "i = 0; while (i < 3) { i += 1; " + Var() + " += 2; }\n";
        case 19: return "if (" + Cond() + ") " + Block(depth) + "\n";
        case 20:
            return "if (" + Cond() + ") " + Block(depth) + " else if (" + Cond() + ") " +
                   Block(depth) + "\n";
        default: return "i = 0; while (1) { i += 1; if (i > 2) { break; } }\n";
        }
    }

    std::mt19937 m_kRng;
};

TEST(FastPaths, GeneratedProgramsRunAlikeWithAndWithoutShortcuts)
{
    // Small budgets end passes inside runs the shortcuts take in one go;
    // middling ones let whole statements run at once and still end passes
    // inside loops.
    const int32_t budgets[] = {1, 2, 3, 4, 7, 13, 9999};
    const int32_t middling[] = {17, 23, 31, 40, 53};
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        Generator g(seed);
        const std::string src = g.Program();
        for (const int32_t budget :
             {budgets[seed % std::size(budgets)], middling[seed % std::size(middling)]})
        {
            const std::string slow = Trace(src, false, budget);
            const std::string fast = Trace(src, true, budget);
            ASSERT_EQ(slow.find("compile error"), std::string::npos) << src;
            ASSERT_EQ(fast, slow) << "seed " << seed << " budget " << budget << "\n" << src;
        }
    }
}

// Every budget from 1 to 40 around calls that the fast paths run inline: the
// turns a native's frame takes fall before, on and after every pass boundary.
// (Pushes of a variable and index reads are answered without the frame.)
TEST(FastPaths, PassBoundariesFallAlikeForEveryBudget)
{
    const std::string programs[] = {
        "var i = 0; var l = [];\n"
        "while (i < 6) { i += 1; l.push_back(i * 2); print(i, l[i - 1], \" \"); "
        "if (i == 3) { YieldThread(1); } }\n"
        "h = GetThreadHandle(); var z = 0; h.Set = z.Set; print(\"set \"); h.Set(1); "
        "print(\"not reached\");\n",
        "var i = 0; var l = []; var s = 0;\n"
        "while (i < 5) { i += 1; l.push_back(i); l.push_back(l[0]).push_back(i); s += l[i]; "
        "if (i == 2) { YieldThread(1); } print(s, \" \"); }\n"
        "print(l);\n",
    };
    for (const std::string& src : programs)
        for (int32_t budget = 1; budget <= 40; ++budget)
            ASSERT_EQ(Trace(src, true, budget), Trace(src, false, budget))
                << src << "budget " << budget;
}

// A script that replaces a member a shortcut would run gets its own member
// called, with the shortcuts on as with them off.
TEST(FastPaths, ReplacedMembersAreCalled)
{
    const ProgramOutput cases[] = {
        {"var a = 2; a.Add = def (x) { print(\"add \"); return 7; }; a += 3; print(a);", "add 2|"},
        {"var i = 0; i.lt = def (x) { print(\"lt \"); return 0; }; while (i < 3) { i += 1; } "
         "print(i);",
         "lt 0|"},
        {"var n = 5; n.eq = def (x) { print(\"eq \"); return 1; }; switch (5) case 1 { "
         "print(\"one\"); } "
         "else { print(\"other\"); }",
         "eq one|"},
        {"\"\".Add = def (x) { print(\"cat \"); return this; }; var s = \"a\"; s = s + \"b\"; "
         "print(s);",
         "cat a|"},
        {"var l = [1]; l.at = def (i) { return 9; }; print(l[0]);", "9|"},
        {"List.push_back = def (v) { print(\"push \"); }; var l = []; l.push_back(1); "
         "print(l.size());",
         "push 0|"},
        {"List.push_back = def (v) { print(\"push \"); }; var l = []; var v = 1; l.push_back(v); "
         "print(l.size());",
         "push 0|"},
        {"var l = []; var v = 1; l.push_back = def (x) { print(\"own \"); }; l.push_back(v); "
         "print(l.size(), [].size());",
         "own 00|"},
        {"var x = 1.5; x.Mul = def (y) { print(\"mul \"); }; x *= 3.0; print(x);", "mul 1.500000|"},
        {"var n = 1; n.ToString = def () { return \"one\"; }; print(5);", "one|"},
    };
    for (const ProgramOutput& c : cases)
        ExpectOutputBothWays(c);
}

} // namespace

namespace
{

// Every number operator and comparison answered directly gives what its full
// call gives, at the edges of its type too; a list push of one or several
// values, of a list and of a variable keeps the values as they are.
TEST(FastPaths, DirectOperatorsAnswerAsTheFullCall)
{
    const ProgramOutput cases[] = {
        {"var a = 7; a += 5; print(a); a -= 20; print(a); a *= -3; print(a); a /= 4; print(a); "
         "a %= 5; print(a); a = 12; a &= 10; print(a); a |= 5; print(a);",
         "12-82461813|"},
        {"var a = 2147483647; a += 1; print(a); a -= 1; print(a); a *= 2; print(a);",
         "-21474836482147483647-2|"},
        {"var a = 3; print(a == 3, a != 3, a < 4, a <= 2, a > 2, a >= 4);", "101010|"},
        {"var a = 3; var b = 3; print(a == b, a != b, a < b, a <= b, a > b, a >= b);", "100101|"},
        {"var x = 1.5; x += 1.0; print(x); x -= 0.25; print(x); x *= 2.0; print(x); x /= 4.0; "
         "print(x);",
         "2.5000002.2500004.5000001.125000|"},
        {"var x = 0.0; x /= 0.0; print(x == x, x != x, x < x, x <= x, x > x, x >= x);", "010000|"},
        {"var l = []; var v = 4; l.push_back(v); v += 1; l.push_back(v, 6); print(l); "
         "var m = [7]; l.push_back(m); m.push_back(8); print(l.size(), l);",
         "[5,5,6]4[5,5,6,[7,8]]|"},
        {"o = object; o.x = 3; o.l = []; o.f = def () { this.l.push_back(this.x); this.x += 1; "
         "return this.l; }; print(o.f(), o.f()); q = 7; var l = []; l.push_back(root.q); q += 1; "
         "print(l);",
         "[5,5][5,5][8]|"},
        {"var l = [1]; l.push_back(l); print(l.size(), l); var k = [2]; var w = k; "
         "k.push_back(w); print(k); var v = 2; var r = l.push_back(v).push_back(v * 3); v += 1; "
         "print(r.size(), r[2], l[3]);",
         "2[1,[...]][2,[...]]436|"},
        {"o = object; o.push_back = [].push_back; var v = 4; o.push_back(v); print(\"x\");", "x|"},
        {"var l = []; var i; for (i = 0; i < 3; i += 1) { l.push_back(7); l.push_back(2.5); } "
         "l[0] += 1; l[1] *= 2.0; l[2].Set(0); print(l);",
         "[8,5.000000,0,2.500000,7,2.500000]|"},
    };
    for (const ProgramOutput& c : cases)
    {
        ExpectOutputBothWays(c);
        // Passes end after the same turns, whichever turn a budget ends on.
        for (int32_t budget : {1, 2, 3, 5, 8, 13})
        {
            const std::string fast = Trace(c.src, true, budget, 2000);
            EXPECT_EQ(fast, Trace(c.src, false, budget, 2000)) << c.src << " budget " << budget;
            std::string text = fast;
            std::erase(text, '|');
            EXPECT_EQ(text + '|', c.out) << c.src << " budget " << budget;
        }
    }
}

// Calls a direct answer refuses (an error to report, another operand type)
// take the full call and report as it does.
TEST(FastPaths, RefusedDirectCallsReportAsTheFullCall)
{
    struct Case
    {
        const char* src;
        const char* message;
    } cases[] = {
        {"var a = 5; a /= 0; print(a);", "ERROR :api_opr_indirect: division by zero\n"},
        {"var a = 5; a %= 0; print(a);", "ERROR :api_opr_indirect: division by zero\n"},
        {"var a = 5; a += 1.5; print(a);", "ERROR :api_opr_indirect: different type operation\n"},
        {"var a = 5; print(a < 1.5);", "ERROR :cmpr: compare different type\n"},
        {"var l = [1]; print(l[3]);", "ERROR :at: out of range\n"},
        {"var a = 5; switch (a) case 1.5 { print(1); } else { print(2); }",
         "ERROR :cmpr: compare different type\n"},
    };
    for (const Case& c : cases)
    {
        const std::string fast = Trace(c.src, true, 9999);
        EXPECT_EQ(fast, Trace(c.src, false, 9999)) << c.src;
        EXPECT_NE(fast.find(c.message), std::string::npos) << c.src << "\n" << fast;
    }
}

} // namespace

namespace
{

// A call's local table is put back to the template by undoing what the call
// set; calls that set other locals, more of them, the same one twice, or
// that erase, still leave the next call the template and nothing more.
TEST(FastPaths, LocalTablesComeBackAsTheTemplate)
{
    const ProgramOutput cases[] = {
        {"g = def (n, k) { if (k) { var extra = n; } var t = n * 2; if (n > 0) { return g(n - 1, "
         "1 - k) + t; } return t; }; print(g(6, 1));",
         "42|"},
        {"g = def (n) { var a = 1; var b = 2; var c = 3; var d = 4; var e = 5; var f = 6; a = 7; "
         "if (n > 0) { return g(n - 1) + a + f; } return b; }; print(g(5));",
         "67|"},
        {"g = def (n) { var a = n; a = a + 1; a = a + 1; if (n > 0) { return g(n - 1) + a; } "
         "return a; }; print(g(4));",
         "20|"},
        {"g = def (n) { if (n == 2) { var late = 1; } if (n > 0) { g(n - 1); } print(n); }; g(4);",
         "01234|"},
    };
    for (const ProgramOutput& c : cases)
        ExpectOutputBothWays(c);
}

// The cycle check remembers that no member of a table has members of its
// own; a member that is given members later (here one that then holds the
// target) makes it look again, so the cycle is still refused.
TEST(FastPaths, CycleCheckSeesMembersGivenLater)
{
    // The integers' members are natives without members: binding an integer
    // is answered from memory the second time, unless a native has since
    // been given members, here one that leads to the receiver.
    const std::string src = "var n = 1; w = object; w.a = n; q = object; n.Add.back = q; "
                            "print(\"bound \"); q.b = n; print(\"after\");";
    const std::string fast = Trace(src, true, 9999);
    EXPECT_EQ(fast, Trace(src, false, 9999));
    EXPECT_EQ(fast.rfind("bound ERROR :op_setattr: recurse error", 0), 0u) << fast;
    EXPECT_EQ(fast.find("after"), std::string::npos) << fast;
}

} // namespace

namespace
{

// Frames of blocks and calls: every loop, branch, switch, break and return
// takes the same turns with the shortcuts as without, whichever turn each
// pass boundary falls on.
TEST(FastPaths, BlockFramesTakeTheSameTurnsForEveryBudget)
{
    const char* const programs[] = {
        "var i = 0; var s = 0; while (i < 4) { i += 1; if (i == 2) { YieldThread(1); } "
        "else if (i == 3) { s += 10; } else { s += i; } } print(i, \",\", s);",
        "var i; var t = 0; for (i = 0; i < 5; i += 1) { switch (i % 3) case 0 { t += 1; } case 1 { "
        "YieldThread(1); t += 2; } else { t += 4; } } print(t);",
        "var i = 0; while (1) { i += 1; for (var k = 0; k < 3; k += 1) { if (k == 1) { break; } "
        "print(k); } if (i > 2) { break; } } print(\"i\", i);",
        "g = def (n) { var k = 0; while (k < 5) { k += 1; if (k == n) { return k * 10; } "
        "switch (k) case 2 { YieldThread(1); } } return 0; }; print(g(3), g(9));",
        "fib = def (n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }; "
        "print(fib(6)); YieldThread(2); print(fib(4));",
        // Switches inside switches and recursion: one switch object runs in
        // several frames at once.
        "g = def (n) { switch (n % 3) case 0 { if (n > 0) { return g(n - 1) + 1; } return 0; } "
        "case 1 { switch (n) case 1 { YieldThread(1); return 5; } else { return g(n - 1) * 2; } } "
        "else { return g(n - 1) + 3; } }; print(g(7), \",\", g(4));",
        // Conditions that yield inside calls, else-if chains, and an if in
        // every frame of a recursion: one if object runs in several frames.
        "h = def (x) { YieldThread(1); return x > 3; }; var k = 0; while (k < 5) { k += 1; "
        "if (h(k)) { print(\"big\", k); } else if (k == 2) { print(\"two\"); } else if (k > 2) "
        "{ break; } else { print(\"small\"); } } print(\"k\", k);",
        "d = def (n) { if (n < 1) { return 0; } if (n == 3) { YieldThread(1); } else { } return "
        "d(n - 1) + 1; }; print(d(5));",
    };
    for (const char* src : programs)
        for (int32_t budget = 1; budget <= 30; ++budget)
            ASSERT_EQ(Trace(src, true, budget), Trace(src, false, budget))
                << "budget " << budget << "\n"
                << src;
}

// Compiled code pushed by the host: a code value with no block is refused
// and leaves no frame, arguments that are not a list become an empty list,
// with the shortcuts as without.
TEST(FastPaths, PushedCompiledCodeIsRefusedOrBegunAlike)
{
    for (bool fast : {true, false})
    {
        FastPathsGuard guard;
        VsMachine::SetFastPaths(fast);
        VsMachine m;
        VsThread t(&m);
        const VsHolder none(new VsCodeValue(VsCode()));
        EXPECT_FALSE(t.PushFrame(m.GetRoot(), none, VsMachine::MakeList(), VsHolder()));
        EXPECT_EQ(t.FrameCount(), 0u);

        VsCompiler comp;
        VsCode code;
        ASSERT_TRUE(comp.Compile(u"print(1);", code, "push"));
        const VsHolder value(new VsCodeValue(code));
        t.PushOperand(VsMachine::MakeInt(7));
        ASSERT_TRUE(t.PushFrame(m.GetRoot(), value, VsMachine::MakeInt(3), VsHolder()));
        ASSERT_EQ(t.FrameCount(), 1u);
        const VsFrame& f = *t.TopFrame();
        EXPECT_EQ(f.m_spCode, value) << "compiled code runs shared";
        EXPECT_EQ(f.m_uiIp, code.StartOffset());
        EXPECT_EQ(f.m_uiStackBase, 1u);
        ASSERT_NE(f.GetArgList(), nullptr);
        EXPECT_EQ(f.GetArgList()->Size(), 0u);
        EXPECT_EQ(f.m_eStatus, VsStatus::Continue);
        EXPECT_EQ(f.m_ucLoop, 0);
    }
}

} // namespace

namespace
{

// Member reads ("local x", "this.x", "root.x") and register round trips that
// run as one step fall back to the single instructions where those would
// report, and land on the same pass boundaries.
TEST(FastPaths, MemberReadsAndRegisterRoundTrips)
{
    const char* cases[] = {
        "var a = 1; print(a + b);",
        "o = object; o.v = 2; o.f = def () { return this.v + this.w; }; print(o.f());",
        "print(root.nothing);",
        "var e = [1].at(5); print(e);",
        "x = 3; var k = 0; while (k < 4) { k += root.x; print(k, \" \"); }",
        "f = def (n) { return n * 2; }; var t = f(4); t; t; print(t);",
    };
    for (const char* src : cases)
        for (int32_t budget : {1, 2, 3, 5, 8, 9999})
            EXPECT_EQ(Trace(src, true, budget), Trace(src, false, budget))
                << src << " budget " << budget;
    EXPECT_NE(Trace(cases[0], true, 9999).find("op_getattr: attribute not found: b"),
              std::string::npos);
}

// Decoded instructions belong to the code bytes they were read from: code
// given new bytes runs the new ones.
TEST(FastPaths, CodeGivenNewBytesRunsThem)
{
    VsMachine m;
    CapturedOutput().clear();
    m.SetOutput(CaptureOutput);
    VsCompiler comp;
    comp.SetOutput(CaptureOutput);
    VsCode first, second;
    ASSERT_TRUE(comp.Compile(u"var a = 1; print(a + 1);", first, "a"));
    ASSERT_TRUE(comp.Compile(u"var b = 5; print(b * 3, \"!\");", second, "b"));
    VsHolder value(new VsCodeValue(first));
    m.StartCode(value);
    m.RunAll();
    first.Block()->code = second.Block()->code;
    m.StartCode(value);
    m.RunAll();
    EXPECT_EQ(CapturedOutput(), "215!");
}

} // namespace

namespace
{

// An instruction remembers where it last found a name; a member set, a
// table made private, another receiver or a prototype changed in place all
// show at once.
TEST(FastPaths, RememberedLookupsSeeChangedTables)
{
    const ProgramOutput cases[] = {
        {"o = object; o.v = 1; var k = 0; while (k < 3) { print(o.v, \" \"); o.v = o.v * 5; "
         "k += 1; }",
         "1 5 25 |"},
        {"a = object; a.v = 1; b = object; b.v = 2; f = def (x) { return x.v; }; var k = 0; "
         "while (k < 2) { print(f(a), f(b)); k += 1; }",
         "1212|"},
        {"var i = 0; var k = 0.0; while (k < 4.0) { if (k == 2.0) { i.Add = def (x) { "
         "print(\"A\"); return this; }; } i += 1; k += 1.0; } print(i);",
         "AA2|"},
        {"var l = []; var k = 0; while (k < 3) { if (k == 1) { List.push_back = def (v) { "
         "print(\"p\"); }; } l.push_back(k); k += 1; } print(l.size());",
         "pp1|"},
        {"o = object; o.g = def () { return 1; }; var k = 0; while (k < 3) { print(o.g()); "
         "o.g = def () { return 2; }; k += 1; }",
         "122|"},
    };
    for (const ProgramOutput& c : cases)
        ExpectOutputBothWays(c);
}

} // namespace

namespace
{

// A member the host removes and sets again lives in a new slot: the
// instruction that read the old one finds the new one.
TEST(FastPaths, RememberedLookupsSeeMembersTheHostReplaces)
{
    for (bool fast : {true, false})
    {
        FastPathsGuard guard;
        VsMachine::SetFastPaths(fast);
        VsMachine m;
        CapturedOutput().clear();
        m.SetOutput(CaptureOutput);
        VsCompiler comp;
        VsCode code;
        ASSERT_TRUE(comp.Compile(u"o = object; o.v = 1; var k = 0; while (k < 3) { print(o.v); "
                                 u"YieldThread(1); k += 1; }",
                                 code, "t"));
        m.StartCode(VsHolder(new VsCodeValue(code)));
        ASSERT_FALSE(m.Step(9999));
        VsHolder* o = m.GetRoot()->FindAttr("o");
        ASSERT_TRUE(o && *o);
        ASSERT_TRUE((*o)->RemoveAttr("v"));
        for (int n = 0; n < 20; ++n)
            (*o)->SetAttr("w" + std::to_string(n), VsMachine::MakeInt(n));
        (*o)->SetAttr("v", VsMachine::MakeInt(7));
        m.RunAll();
        EXPECT_EQ(CapturedOutput(), "177") << (fast ? "fast" : "slow");
    }
}

} // namespace

namespace
{

// A literal is a new value every time it runs, however the last one was
// changed, kept, given members or dropped; also for code run again after
// every machine has gone (new prototypes).
TEST(FastPaths, LiteralsAreNewEveryTime)
{
    const ProgramOutput cases[] = {
        {"var k = 0; while (k < 3) { var a = 5; a += k; print(a, \" \"); k += 1; }", "5 6 7 |"},
        {"l = []; var k = 0; while (k < 3) { var a = 5; l.push_back(a); a += 10; k += 1; } "
         "print(l);",
         "[15,15,15]|"},
        {"var k = 0; while (k < 2) { var a = 2.5; print(a.f, \" \"); a.f = 1; k += 1; }",
         "ERROR :op_getattr"},
        {"var k = 0; while (k < 3) { var b = 1 + k; print(b); k += 1; }", "123|"},
        {"var k = 0; while (k < 3) { var s = 7; s *= 2; print(s, \",\"); k += 1; }", "14,14,14,|"},
        // A comparison's answer is new too, however the last one was kept.
        {"l = []; var k = 0; while (k < 3) { var c = k < 1; l.push_back(c); k += 1; } print(l);",
         "[1,0,0]|"},
        {"var k = 0; var p = 0; while (k < 3) { var c = k < 1; print(c, p); p = c; p += 5; k += "
         "1; }",
         "100605|"},
    };
    for (const ProgramOutput& c : cases)
    {
        const std::string fast = Trace(c.src, true, 9999);
        EXPECT_EQ(fast, Trace(c.src, false, 9999)) << c.src;
        EXPECT_EQ(fast.substr(0, std::string(c.out).size()), c.out) << c.src;
    }
    // The same code on a machine made after the first one went.
    VsCompiler comp;
    VsCode code;
    ASSERT_TRUE(comp.Compile(u"var a = 3; print(a.Add(1));", code, "m"));
    VsHolder value(new VsCodeValue(code));
    for (int round = 0; round < 2; ++round)
    {
        VsMachine m;
        CapturedOutput().clear();
        m.SetOutput(CaptureOutput);
        m.StartCode(value);
        m.RunAll();
        EXPECT_EQ(CapturedOutput(), "4") << round;
    }
}

} // namespace

namespace
{

// Blocks that builtins run without pushing a frame: a call, an error, an
// exit or the end of the pass puts the block's frame where it would be,
// and a switch whose scripted "eq" stops the thread through a kept handle
// runs nothing more.
TEST(FastPaths, BlocksRunUnpushedStopWhereAPushedOneWould)
{
    const char* const programs[] = {
        "var k = 0; while (k < 3) { k += 1; print(k); print(k.nothing); }",
        "var k = 0; while (k < 4) { k += 1; if (k == 2) { print(\"two\"); } if (k == 3) { "
        "break; } } print(\"k\", k);",
        "h = GetThreadHandle(); var n = 0; n.eq = def (x) { h.Stop(); return 1; }; "
        "switch (n) case 0 { print(\"never\"); } else { print(\"else\"); } print(\"after\");",
        "f = def (x) { var k = 0; while (1) { k += 1; if (k > x) { return k; } } }; "
        "print(f(2), f(5));",
        "var i; for (i = 0; i < 3; i += 1) { print(i); YieldThread(1); print(\"-\"); }",
    };
    for (const char* src : programs)
        for (int32_t budget = 1; budget <= 40; ++budget)
            ASSERT_EQ(Trace(src, true, budget), Trace(src, false, budget))
                << "budget " << budget << "\n"
                << src;
    EXPECT_NE(Trace(programs[0], true, 9999).find("op_getattr: attribute not found: nothing"),
              std::string::npos);
    EXPECT_EQ(Trace(programs[2], true, 9999).find("after"), std::string::npos);
}

// Where the host finds the thread between passes: in a block that the pass
// ended in, as when every block is pushed, for loops and if statements.
TEST(FastPaths, SourcePositionsBetweenPassesMatch)
{
    const std::u16string sources[] = {
        u"var k = 0;\nwhile (k < 50) {\n  k += 1;\n  k += 0;\n}\n",
        u"g = def (n) {\n  if (n < 2) {\n    return n;\n  }\n  return g(n - 1) + 1;\n};\n"
        u"var k = 0;\nwhile (k < 30) {\n  if (k % 2) {\n    k += 1;\n  } else if (k > 100) {\n"
        u"  } else {\n    k += g(2);\n  }\n}\n",
        u"g = def (n) {\n  return n + 1;\n};\n"
        u"var k = 0;\nvar s = [];\nwhile (k < 30) {\n  switch (k % 3)\n  case 0 {\n    k += 1;\n"
        u"  }\n  case 1 {\n    s.push_back(k);\n    k += 1;\n  }\n  else {\n    k += g(1);\n  "
        u"}\n}\n",
    };
    for (const std::u16string& src : sources)
        for (int32_t budget : {3, 7, 11, 19})
        {
            std::vector<std::string> seen[2];
            for (int fast = 0; fast < 2; ++fast)
            {
                FastPathsGuard guard;
                VsMachine::SetFastPaths(fast != 0);
                VsMachine m;
                m.SetOutput(CaptureOutput);
                VsCompiler comp;
                VsCode code;
                ASSERT_TRUE(comp.Compile(src, code, "pos"));
                m.StartCode(VsHolder(new VsCodeValue(code)));
                for (int pass = 0; pass < 1000 && !m.Step(budget); ++pass)
                {
                    std::string name;
                    int32_t line = 0;
                    m.GetThread(0)->GetSourcePos(name, line);
                    seen[fast].push_back(name + ":" + std::to_string(line) + "/" +
                                         std::to_string(m.GetThread(0)->FrameCount()));
                }
            }
            EXPECT_EQ(seen[1], seen[0]) << "budget " << budget;
            EXPECT_GT(seen[0].size(), 10u);
        }
}

// If statements run without their builtin's frame while root's "__if" is the
// builtin: one that a script puts in its place (even from inside a branch)
// is called instead, and branches that call, define functions, fail, stop
// the thread, return or break from nested ifs end where the builtin's frame
// would have them end, whichever turn each pass boundary falls on.
TEST(FastPaths, IfStatementsRunAsTheirBuiltinFrameWould)
{
    const ProgramOutput cases[] = {
        {"keep = __if; mine = def (a, c, t) { print(\"mine\"); }; if (1) { print(\"a\"); } "
         "__if = mine; if (1) { print(\"b\"); } __if = keep; if (1) { print(\"c\"); }",
         "aminec|"},
        {"keep = __if; if (1) { __if = def (a, c, t) { print(\"m\"); }; print(\"x\"); } "
         "if (1) { print(\"y\"); } __if = keep; if (0) { } else { print(\"z\"); }",
         "xmz|"},
        {"g = def (n) { if (n > 0) { if (n > 1) { if (n > 2) { return 3; } return 2; } return 1; } "
         "return 0; }; print(g(0), g(1), g(2), g(3));",
         "0123|"},
        {"var k = 0; while (1) { k += 1; if (k > 1) { if (k > 2) { break; } } } print(k);", "3|"},
        {"t = def (x) { return x; }; var s = 0; var k = 0; while (k < 6) { k += 1; "
         "if (t(k % 2)) { s += k; } else if (t(k == 4)) { s += 100; } else { s += 1000; } } "
         "print(s);",
         "2109|"},
        {"if (1) { ff = def (x) { return x * 2; }; } print(ff(4));", "8|"},
        {"var k = 0; if (k == 0) { if (k.nothing) { print(\"no\"); } } print(\"after\");",
         "ERROR :op_getattr: attribute not found: nothing\nERROR :Source:[gen] Line:[1]\n|"},
        {"h = GetThreadHandle(); if (1) { print(\"a\"); h.Stop(); print(\"b\"); } "
         "print(\"c\");",
         "a|"},
        {"f = def (n) { var k = 0; while (k < n) { k += 1; if (k == 2) { YieldThread(1); "
         "if (n > 2) { return k; } } } return 0; }; print(f(2), f(3));",
         "||02|"},
    };
    for (const ProgramOutput& c : cases)
        ExpectOutputAtEveryBudget(c);
}

} // namespace

namespace
{

// A function or block a finished call let go is made again by the next
// "def" only when nothing else holds it and it has no members of its own;
// made again, it runs the code it is made for.
TEST(FastPaths, SpareCodeValuesAreOnlyThoseNoOneCanSee)
{
    VsMachine m;
    VsCompiler comp;
    VsCode code;
    ASSERT_TRUE(comp.Compile(u"print(1);", code, "spare"));
    VsHolder shared = VsCode::MakeValue(code.Block(), 0);
    VsHolder other = shared;
    EXPECT_FALSE(VsCode::KeepSpare(shared));
    other.Release();
    ASSERT_TRUE(shared->SetAttr("x", VsMachine::MakeInt(1)));
    EXPECT_FALSE(VsCode::KeepSpare(shared));
    VsHolder plain = VsCode::MakeValue(code.Block(), 0);
    VsObj* kept = plain.Get();
    ASSERT_TRUE(VsCode::KeepSpare(plain));
    EXPECT_FALSE(plain);
    VsCode second;
    ASSERT_TRUE(comp.Compile(u"print(22);", second, "again"));
    VsHolder again = VsCode::MakeValue(second.Block(), 0);
    EXPECT_EQ(again.Get(), kept);
    EXPECT_FALSE(again->HasMembers());
    EXPECT_EQ(VsCast<VsCode>(again)->Block(), second.Block());
    CapturedOutput().clear();
    m.SetOutput(CaptureOutput);
    m.StartCode(again);
    m.RunAll();
    EXPECT_EQ(CapturedOutput(), "22");
}

} // namespace

namespace
{

// Blocks that are one member's operator call run at once while the member
// exists and the operator answers directly; otherwise, and at every pass
// boundary, they end where their instructions would.
TEST(FastPaths, OneOperatorBlocksEndAsTheirInstructionsWould)
{
    const ProgramOutput cases[] = {
        {"var n = 0; while (n < 3) { n += 1; } n.Add = def (x) { print(\"add\"); }; var m; "
         "for (m = 0.0; m < 2.0; m += 1.0) { n += 1; } print(n);",
         "addadd3|"},
        {"var k = 0; while (k < 3) { k += 1; if (k == 2) { k = 1.5; } } print(k);",
         "ERROR :cmpr: compare different type\n1.500000|"},
        {"var k = 0; while (k < 2) { k += 1; } while (q < 2) { q += 1; } print(k);",
         "ERROR :op_getattr: attribute not found: q\nERROR :Source:[gen] Line:[1]\n|"},
        {"var s = \"a\"; var k; for (k = 0; k < 3; k += 1) { s += \"b\"; } print(s);", "abbb|"},
    };
    for (const ProgramOutput& c : cases)
        ExpectOutputAtEveryBudget(c);
}

// An operator whose argument is another member's direct call ("s += l[i]")
// answers at once when both calls answer directly; a replaced member is
// called, and an inner answer the outer operator refuses, or an inner call
// that fails, ends as the instructions would.
TEST(FastPaths, NestedOperatorCallsAnswerAsTheFullCalls)
{
    const ProgramOutput cases[] = {
        {"var l = [1, 2, 3]; var s = 0; var i; for (i = 0; i < 3; i += 1) { s += l[i]; } "
         "print(s);",
         "6|"},
        {"var l = [1, \"a\", 3, 4]; var s = 0; var i; for (i = 0; i < 4; i += 1) { s += l[i]; "
         "print(s); }",
         "1ERROR :api_opr_indirect: different type operation\n148|"},
        {"var l = [1, 2]; var s = 0; var i; for (i = 0; i < 4; i += 1) { s += l[i]; print(s); }",
         "13ERROR :at: out of range\n\nERROR :api_opr_indirect: different type operation\n3"
         "ERROR :at: out of range\n\nERROR :api_opr_indirect: different type operation\n3|"},
        {"var l = [1, 2, 3]; var s = 0; var i; l.at = def (k) { print(\"at\"); return 5; }; "
         "for (i = 0; i < 2; i += 1) { s += l[i]; } print(s);",
         "atat10|"},
        {"var l = [1, 2, 3]; var s = 0; var k; s.Add = def (v) { print(\"add\", v); }; "
         "for (k = 0.0; k < 2.0; k += 1.0) { s += l[1]; } print(s);",
         "add2add20|"},
        {"var l = [1.5, 2.5]; var s = 0.0; var i; for (i = 0; i < 2; i += 1) { s += l[i]; } "
         "var m = [[1], [2]]; var k = []; for (i = 0; i < 2; i += 1) { k.push_back(m[i]); } "
         "m[0].push_back(7); print(s, k);",
         "4.000000[[1,7],[2]]|"},
    };
    for (const ProgramOutput& c : cases)
        ExpectOutputAtEveryBudget(c);
}

// Switch statements on an integer with integer cases run without their
// builtin's frame, list and values while the builtin and the integers' "eq"
// are the machine's own (a statement's builtin and arguments are pushed in
// one step, whatever the builtin is): a script's "__switch" or "__while" is
// called instead, other values and cases take the long way, and bodies that
// call, fail, yield, return or break end where the builtin's frame would
// have them end, whichever turn each pass boundary falls on.
TEST(FastPaths, SwitchStatementsRunAsTheirBuiltinFrameWould)
{
    const ProgramOutput cases[] = {
        {"keep = __switch; switch (2) case 2 { print(\"a\"); } __switch = def (a, v, c, b) { "
         "print(\"mine\", v); }; switch (2) case 2 { print(\"b\"); } __switch = keep; "
         "switch (3) case 2 { print(\"c\"); } else { print(\"d\"); }",
         "amine2d|"},
        {"var k; var s = \"\"; for (k = 0; k < 6; k += 1) { switch (k) case 1 { s = s + \"1\"; } "
         "case 3 { s = s + \"3\"; } case 1 { s = s + \"x\"; } } print(s);",
         "13|"},
        {"t = def (x) { return x * 2; }; var k; var s = 0; for (k = 0; k < 5; k += 1) { "
         "switch (k % 3) case 0 { s += t(k); } case 1 { s += 100; } else { s += t(t(k)); } } "
         "print(s);",
         "214|"},
        {"g = def (n) { var k = 0; while (1) { k += 1; switch (k) case 3 { return k * n; } case 9 "
         "{ break; } } return 0; }; print(g(2), \",\", g(5));",
         "6,15|"},
        {"var k = 0; while (1) { k += 1; switch (k) case 4 { break; } else { switch (k) case 2 { "
         "print(\"two\"); } } } print(k);",
         "two4|"},
        {"var x = 1.0; switch (x) case 1 { print(\"f\"); } else { print(\"e\"); } "
         "switch (\"a\") case 1 { print(\"s\"); } else { print(\"t\"); } var c = 2; "
         "switch (2) case c { print(\"v\"); } else { print(\"w\"); }",
         "ERROR :cmpr: compare different type\neERROR :cmpr: compare different type\ntv|"},
        {"__switch = 5; switch (1) case 1 { print(\"x\"); } print(\"after\");", "after|"},
        {"keep = __while; __while = def (a, c, b) { print(\"mine\"); }; var k = 0; "
         "while (k < 3) { k += 1; } __while = keep; while (k < 5) { k += 1; } print(k);",
         "mine5|"},
        {"switch (1) case 1 { print(q.nothing); } print(\"after\");",
         "ERROR :op_getattr: attribute not found: q\nERROR :Source:[gen] Line:[1]\n|"},
        {"var k; for (k = 0; k < 3; k += 1) { switch (k) case 1 { YieldThread(1); print(k); } "
         "else { print(\"-\"); } }",
         "-|1-|"},
    };
    for (const ProgramOutput& c : cases)
        ExpectOutputAtEveryBudget(c);
}

// A switch on an integer compares integer cases itself only while the
// value's "eq" is the integers' own; another native put in its place (here
// "ne") answers instead.
TEST(FastPaths, SwitchComparesIntegersItselfOnlyWithTheirOwnEq)
{
    const ProgramOutput cases[] = {
        {"var k = 0; while (k < 4) { switch (k) case 1 { print(\"a\"); } case 3 { print(\"b\"); "
         "} else { print(\"-\"); } k += 1; }",
         "-a-b|"},
        {"var z = 0; z.eq = z.ne; switch (2) case 2 { print(\"same\"); } else { "
         "print(\"other\"); }",
         "other|"},
        {"var z = 0; z.eq = z.ne; switch (2) case 3 { print(\"three\"); } else { "
         "print(\"else\"); }",
         "three|"},
    };
    for (const ProgramOutput& c : cases)
    {
        ExpectOutputBothWays(c);
        for (int32_t budget : {1, 3})
            EXPECT_EQ(Trace(c.src, true, budget), Trace(c.src, false, budget)) << c.src;
    }
}

} // namespace

namespace
{

// Calls of compiled code run at once, without a pushed frame, when the turns
// are left: returns, ends without a return, calls inside calls, recursion
// deeper than the calls run that way at once, errors, yields and a thread
// stopped from inside a call take the same turns as pushed calls, whichever
// turn each pass boundary falls on.
TEST(FastPaths, CallsRunUnpushedTakeTheSameTurns)
{
    const ProgramOutput cases[] = {
        {"f = def (n) { return n * 2; }; var k = 0; while (k < 4) { print(f(k), \" \"); k += 1; }",
         "0 2 4 6 |"},
        {"g = def (n) { n; }; o = object; o.v = 0; o.inc = def () { this.v += 1; }; var k = 0; "
         "while (k < 3) { o.inc(); print(g(k), o.v); k += 1; }",
         "011223|"},
        {"a = def (x) { return b(x) + 1; }; b = def (x) { return x * 2; }; print(a(3), a(a(1)));",
         "77|"},
        {"fs = [0, 0]; stop = def (n) { return 0; }; go = def (n) { var g = fs.at(n > 0); "
         "return g(n - 1) + 1; }; fs = [stop, go]; print(go(130));",
         "131|"},
        {"h = def () { return nothing.x; }; print(\"a\"); print(h()); print(\"b\");",
         "aERROR :op_getattr: attribute not found: nothing\nERROR :Source:[gen] Line:[1]\n|"},
        {"y = def (n) { YieldThread(1); return n + 1; }; print(y(1), y(2));", "||23|"},
        {"h = GetThreadHandle(); var z = 0; h.Set = z.Set; s = def () { h.Set(1); return 1; }; "
         "print(\"a\"); s(); print(\"not reached\");",
         "a|"},
        // A call's value as an operator's receiver is a clone: the operator
        // leaves the value returned as it was.
        {"q = 5; r = def () { return q; }; var k = r() + 1; k += 1; print(k, q); "
         "print(r() + r() + q, q);",
         "75155|"},
        {"q = 5; r = def () { return q; }; var z = 0; z.Add = def (x) { this.Set(100); return x; "
         "}; print(r() + 1, q);",
         "15|"},
        // Parameters bound at once, one missing.
        {"h = def (a, b, c) { return a * 100 + b * 10 + c; }; print(h(1, 2, 3), h(4, 5, 6));",
         "126720|"},
        {"h = def (a, b) { return a; }; print(\"x\"); print(h(1)); print(\"y\");",
         "xERROR :op_getargv: range error 1\nERROR :Source:[gen] Line:[1]\n|"},
        // Returns from if branches, and from a while's body.
        {"fib = def (n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }; "
         "print(fib(9));",
         "34|"},
        {"s = def (n) { if (n > 2) { return 1; } else if (n > 1) { return 2; } else { n += 5; } "
         "while (1) { return n; } }; print(s(5), s(2), s(1));",
         "126|"},
        {"t = def (n) { print(n); return n; }; var l = [t(1), t(2)]; var m = t(3) + t(4); "
         "print(l, m);",
         "1234[1,2]7|"},
    };
    for (const ProgramOutput& c : cases)
    {
        ExpectOutputBothWays(c);
        for (int32_t budget = 1; budget <= 40; ++budget)
            ASSERT_EQ(Trace(c.src, true, budget, 3000), Trace(c.src, false, budget, 3000))
                << c.src << " budget " << budget;
    }
}

std::vector<uint8_t> Name(const char* s)
{
    const auto n = static_cast<uint8_t>(std::string_view(s).size());
    std::vector<uint8_t> v = {n, 0};
    v.insert(v.end(), s, s + n);
    return v;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> v;
    for (const std::vector<uint8_t>& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Output of hand-made code, "|" after every pass.
std::string TraceBytes(const std::vector<uint8_t>& bytes, bool fast, int32_t budget)
{
    FastPathsGuard guard;
    VsMachine::SetFastPaths(fast);
    VsMachine m;
    CapturedOutput().clear();
    m.SetOutput(CaptureOutput);
    auto block = std::make_shared<VsCodeBlock>();
    block->code = bytes;
    m.StartCode(VsCode::MakeValue(block, 0));
    for (int i = 0; i < 400; ++i)
    {
        const bool done = m.Step(budget);
        CapturedOutput() += '|';
        if (done)
            break;
    }
    return CapturedOutput();
}

// Calls that compiled source does not make: the caller's own local object
// passed as the callee's (its return then leaves the caller too), exits
// with another status than a return, an exit with a value left on the stack.
TEST(FastPaths, UnusualCallsRunAsPushedOnes)
{
    const std::vector<uint8_t> print =
        Join({{op_list, 1, 0, 0, 0, op_sendmsg}, Name("print"), {op_result, op_popstack}});
    struct Case
    {
        std::vector<uint8_t> body;
        const char* outWithNewLocal;
        const char* outWithCallersLocal;
    };
    const Case cases[] = {
        // return local.x
        {{op_local, op_getattr, 1, 0, 'x', op_popresult, op_exit, 3, 0, op_end},
         "ERROR :op_getattr: attribute not found: x\nERROR :Source:[(no data)] Line:[0]\n|",
         "|"},
        // break out of the call (no loop below it)
        {{op_int, 7, 0, 0, 0, op_popresult, op_exit, 4, 0, op_end}, "|", "|"},
        // an exit that yields, then the rest of the body
        {{op_int, 7, 0, 0, 0, op_popresult, op_exit, 1, 0, op_int, 8, 0, 0, 0, op_popresult,
          op_end},
         "|89|89|",
         "|89|89|"},
        // return with 7 left on the stack
        {{op_int, 7, 0, 0, 0, op_exit, 3, 0, op_end},
         "ERROR :op_end: stack error (1 stacks)\n",
         "ERROR :op_end: stack error (1 stacks)\n|"},
        // an exit that ends the frame as its end would
        {{op_int, 7, 0, 0, 0, op_popresult, op_exit, 2, 0, op_end}, "7979|", "7979|"},
        {{op_int, 7, 0, 0, 0, op_popresult, op_end}, "7979|", "7979|"},
    };
    for (const Case& c : cases)
    {
        for (uint8_t local : {op_object, op_local})
        {
            // local.x = 5; root.f = <body>; twice: f(), print the result and 9.
            std::vector<uint8_t> call = Join({{op_root, local, op_list, 0, 0, 0, 0, op_sendmsg},
                                              Name("f"),
                                              {op_root, op_object, op_result},
                                              print,
                                              {op_root, op_object, op_int, 9, 0, 0, 0},
                                              print});
            const std::vector<uint8_t> code = Join({{op_local, op_int, 5, 0, 0, 0, op_setattr},
                                                    Name("x"),
                                                    {op_popstack, op_root, op_def},
                                                    {static_cast<uint8_t>(c.body.size()), 0, 0, 0},
                                                    c.body,
                                                    {op_setattr},
                                                    Name("f"),
                                                    {op_popstack},
                                                    call,
                                                    call,
                                                    {op_end}});
            const std::string out = TraceBytes(code, true, 9999);
            const std::string expected =
                local == op_object ? c.outWithNewLocal : c.outWithCallersLocal;
            EXPECT_EQ(out.substr(0, expected.size()), expected) << (&c - cases);
            for (int32_t budget = 1; budget <= 30; ++budget)
                ASSERT_EQ(TraceBytes(code, true, budget), TraceBytes(code, false, budget))
                    << "case " << (&c - cases) << " local " << int(local) << " budget " << budget;
        }
    }
}

// A parameter bound as a member of an object that the argument leads back
// to is refused as setattr refuses it (here the caller's local object passed
// as both the callee's local object and its argument).
TEST(FastPaths, ParameterBindingRefusesWhatSetattrRefuses)
{
    const std::vector<uint8_t> body = {op_local,     op_getargv,  0,      0, op_setattr, 1, 0,
                                       'x',          op_popstack, op_int, 1, 0,          0, 0,
                                       op_popresult, op_end};
    for (uint8_t local : {op_object, op_local})
    {
        const std::vector<uint8_t> code =
            Join({{op_root, op_def},
                  {static_cast<uint8_t>(body.size()), 0, 0, 0},
                  body,
                  {op_setattr},
                  Name("f"),
                  {op_popstack, op_root, local, op_local, op_list, 1, 0, 0, 0, op_sendmsg},
                  Name("f"),
                  {op_result, op_popstack, op_root, op_object, op_int, 9, 0, 0, 0, op_list, 1, 0, 0,
                   0, op_sendmsg},
                  Name("print"),
                  {op_result, op_popstack, op_end}});
        const std::string out = TraceBytes(code, true, 9999);
        EXPECT_EQ(out, local == op_object
                           ? std::string("9|")
                           : "ERROR :op_setattr: recurse error\nERROR :Source:[(no data)] "
                             "Line:[0]\n|")
            << int(local);
        for (int32_t budget = 1; budget <= 20; ++budget)
            ASSERT_EQ(TraceBytes(code, true, budget), TraceBytes(code, false, budget))
                << int(local) << " budget " << budget;
    }
}

// A direct operator call that ends the code (its result the last byte, no
// end instruction) reads nothing past it, and reports as the code's end.
TEST(FastPaths, DirectCallAtTheEndOfTheCode)
{
    const std::vector<uint8_t> code =
        Join({{op_int, 5, 0, 0, 0, op_object, op_int, 2, 0, 0, 0, op_list, 1, 0, 0, 0, op_sendmsg},
              Name("Add"),
              {op_result}});
    const std::string out = TraceBytes(code, true, 9999);
    EXPECT_EQ(out, TraceBytes(code, false, 9999));
    EXPECT_NE(out.find("op: ran past the end of the code"), std::string::npos) << out;
}

} // namespace
