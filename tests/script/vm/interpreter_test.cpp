// The bytecode interpreter on hand-made code.
#include <gtest/gtest.h>

#include "script/vm/VsCode.h"
#include "script/vm/VsMachine.h"
#include "tests/script/vm/script_run.h"
#include "tests/script/vm/sx_writer.h"

namespace
{

// print(<value on the stack>) as code: root, fresh local, the value, list 1,
// sendmsg print, result, popresult.
std::vector<uint8_t> PrintTop(std::vector<uint8_t> value)
{
    // Each call appends `value`'s bytes between the receiver setup and the send, so `value` must
    // push exactly one item for the one-element list that follows.
    std::vector<uint8_t> c = {op_root, op_object};
    c.insert(c.end(), value.begin(), value.end());
    // `op_list` takes a four-byte count (here 1). `op_sendmsg` takes a two-byte name length
    // followed by the name, here 5 and the five letters of `print`.
    std::vector<uint8_t> tail = {op_list, 1,   0,   0,   0,   op_sendmsg, 5,           0,
                                 'p',     'r', 'i', 'n', 't', op_result,  op_popresult};
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
}

// Takes `a` by value and appends `b` to it, so nested calls build a program left to right without
// changing the parts they are given.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Interpreter, ReportsThatDoNotStopTheThread)
{
    // Byte 65 is no opcode, so it is reported; the thread carries on and still prints 7
    // afterwards.
    EXPECT_EQ(RunBytes(Cat(Cat({'A'}, PrintTop({op_int, 7, 0, 0, 0})), {op_end})),
              "ERROR :Illegal op-code:65 'A'\n7");
    // Two integers left on the stack at `op_end` give a stack error that names the count. Only the
    // report appears, with no source line as fatal errors have.
    EXPECT_EQ(RunBytes({op_int, 1, 0, 0, 0, op_int, 2, 0, 0, 0, op_end}),
              "ERROR :op_end: stack error (2 stacks)\n");
    // Each of the four instructions runs on empty stacks and reports its own underflow. None of
    // them ends the thread, so the trailing print of 3 still runs.
    EXPECT_EQ(
        RunBytes(Cat({op_popresult, op_popstack, op_getattr, 1, 0, 'x', op_setattr, 1, 0, 'x'},
                     Cat(PrintTop({op_int, 3, 0, 0, 0}), {op_end}))),
        "ERROR :op_popresult: stack under flow\nERROR :op_popstack: stack under flow\n"
        "ERROR :op_getattr: stack under flow\nERROR :op_setattr: stack under flow\n3");
}

TEST(Interpreter, ErrorsEndTheThreadWithTheSourceLine)
{
    // Hand-made blocks carry no source names or line table, so every fatal error adds this same
    // suffix after its own message.
    const std::string where = "ERROR :Source:[(no data)] Line:[0]\n";
    struct Case
    {
        const char* what;
        std::vector<uint8_t> code;
        std::string out;
    } cases[] = {
        {"argument index",
         {op_getargv, 2, 0, op_end},
         "ERROR :op_getargv: range error 2\n" + where},
        {"missing method",
         Cat({op_root, op_object, op_list, 0, 0, 0, 0, op_sendmsg, 3, 0, 'f', 'o', 'o', op_result},
             PrintTop({op_int, 1, 0, 0, 0})),
         "ERROR :op_sendmsg: attribute not found: foo\n" + where},
        {"missing member",
         {op_root, op_getattr, 3, 0, 'z', 'z', 'z', op_end},
         "ERROR :op_getattr: attribute not found: zzz\n" + where},
        {"send without a list",
         {op_root, op_object, op_int, 0, 0, 0, 0, op_sendmsg, 1, 0, 'f'},
         "ERROR :op_sendmsg: argument error\n" + where},
        {"send underflow",
         {op_root, op_sendmsg, 1, 0, 'f'},
         "ERROR :op_sendmsg: stack under flow\n" + where},
        {"operate underflow",
         {op_root, op_root, op_operate},
         "ERROR :op_operate: stack under flow\n" + where},
        {"new underflow", {op_new}, "ERROR :op_new: stack under flow\n" + where},
        {"list underflow",
         {op_int, 1, 0, 0, 0, op_list, 2, 0, 0, 0, op_end},
         "ERROR :op_list: stack under flow\n" + where},
        {"running off the end", {op_nop}, "ERROR :op: ran past the end of the code\n" + where},
        {"empty code", {}, "ERROR :op: ran past the end of the code\n" + where},
    };
    // Each case stops at its fatal error: the "missing method" case never reaches its print of 1,
    // so only the error text appears.
    for (const Case& c : cases)
        EXPECT_EQ(RunBytes(c.code), c.out) << c.what;
}

TEST(Interpreter, ListsNewAndDefs)
{
    // op_list 3 after 1, 2, 3 gives [1,2,3]; op_list 0 gives [].
    EXPECT_EQ(RunBytes(Cat(PrintTop({op_int, 1, 0, 0, 0, op_int,  2, 0, 0, 0,
                                     op_int, 3, 0, 0, 0, op_list, 3, 0, 0, 0}),
                           Cat(PrintTop({op_list, 0, 0, 0, 0}), {op_end}))),
              "[1,2,3][]");
    // A function literal: def, body pushing 5 as the result, then operate it.
    std::vector<uint8_t> code = {op_object,    op_this, op_def,  7, 0, 0, 0, op_int,    5, 0, 0, 0,
                                 op_popresult, op_end,  op_list, 0, 0, 0, 0, op_operate};
    // The `op_def` operand 7 covers the body: `op_int` with its four bytes (5), then
    // `op_popresult` and `op_end` (2). Execution resumes at `op_list` 0, and `op_operate` calls
    // the function with no arguments.
    code = Cat(code, {op_result, op_popstack});
    code = Cat(code, PrintTop({op_result}));
    // The function's result 5 is moved onto the stack by `op_result` and then printed.
    EXPECT_EQ(RunBytes(Cat(code, {op_end})), "5");
}

TEST(Interpreter, NewClonesWithTheSameMembers)
{
    VsMachine m;
    VsHolder a = VsMachine::MakeInt(4);
    // `Clone` makes a distinct object with the same value, and it still finds the integer's
    // members such as `Add`.
    VsHolder b = a->Clone();
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(*VsCast<int32_t>(b), 4);
    EXPECT_TRUE(b->FindAttr("Add"));
}

TEST(Interpreter, EachStepRunsOneInstruction)
{
    VsMachine m;
    auto block = std::make_shared<VsCodeBlock>();
    // x = 1; x = 2
    block->code = {
        op_root, op_int, 1, 0, 0, 0, op_setattr, 1,    0,    'x',          op_popresult, op_nop,
        op_root, op_int, 2, 0, 0, 0, op_setattr, 0xF4, 0xFF, op_popresult, op_end,       op_end};
    // The code starts at offset 0 of the block.
    m.StartCode(VsCode::MakeValue(block, 0));
    // Three steps run `op_root`, `op_int` and `op_setattr`, so x is already 1 while the code is
    // not finished and `Step` returns false.
    EXPECT_FALSE(m.Step(3));
    ASSERT_TRUE(m.GetRoot()->FindAttr("x"));
    EXPECT_EQ(*VsCast<int32_t>(*m.GetRoot()->FindAttr("x")), 1);
    // Five more steps run `op_popresult`, `op_nop`, `op_root`, `op_int` and the second
    // `op_setattr`, which leaves x at 2.
    EXPECT_FALSE(m.Step(5));
    EXPECT_EQ(*VsCast<int32_t>(*m.GetRoot()->FindAttr("x")), 2);
    // With plenty of steps left the thread reaches `op_end`, and `Step` reports true.
    EXPECT_TRUE(m.Step(9999));
}

TEST(Interpreter, MissingBlockRefusesTheFrame)
{
    VsMachine m;
    // A code value built with no block still counts as a thread, but its frame is refused.
    VsHolder handle = m.StartThread(m.GetRoot(), VsHolder(new VsCodeValue()), VsMachine::MakeList(),
                                    VsMachine::MakePlainInt(0));
    EXPECT_EQ(m.ThreadCount(), 1u);
    // The refused thread ends at once and the handle reads 1.
    EXPECT_TRUE(m.Step(10));
    EXPECT_EQ(*VsCast<int32_t>(handle), 1);
}

TEST(Interpreter, SourceLineLookup)
{
    auto block = std::make_shared<VsCodeBlock>();
    block->code.assign(30, op_nop);
    block->lines = {{0, 1, 0}, {10, 2, 0}, {25, 3, 1}};
    block->sourceNames = {"main"};
    VsCode code(block, 12);
    VsMachine m;
    VsHolder value(new VsCodeValue(code));
    std::string_view name;
    int32_t line = 0;
    VsCast<VsCode>(value)->FindSourceLine(name, line);
    EXPECT_EQ(name, "main");
    EXPECT_EQ(line, 2);
    VsCode late(block, 26);
    late.FindSourceLine(name, line);
    EXPECT_EQ(name, "(info error)");
    EXPECT_EQ(line, 3);
    VsCode first(block, 0);
    first.FindSourceLine(name, line);
    EXPECT_EQ(line, 1);
}

TEST(Interpreter, LoadCompiledChecksBeforeAnythingRuns)
{
    VsCode code;
    // The second argument becomes the start offset, which is read back as 1 below.
    const std::vector<uint8_t> good = WriteSx({op_nop, op_end, op_end}, 1);
    ASSERT_TRUE(code.LoadCompiled(good.data(), good.size()));
    EXPECT_EQ(code.StartOffset(), 1u);
    const VsCodeBlockRef before = code.Block();
    // A function body that would skip into the middle of an operand.
    const std::vector<uint8_t> bad = WriteSx({op_def, 2, 0, 0, 0, op_int, 1, 0, 0, 0, op_end}, 0);
    std::string err;
    EXPECT_FALSE(code.LoadCompiled(bad.data(), bad.size(), &err));
    EXPECT_FALSE(err.empty());
    // A rejected load keeps the block and start offset from the earlier successful load.
    EXPECT_EQ(code.Block(), before);
    EXPECT_EQ(code.StartOffset(), 1u);
}

} // namespace

namespace
{

TEST(Interpreter, AFailedCompileLeavesCodeThatDoesNothing)
{
    EXPECT_EQ(RunSource(u"print(\"a\");\nprint(", "bad"), "\nerror[] line:3\n");
    VsCodeBlockRef block;
    RunSource(u"x = (1", "bad", &block);
    ASSERT_TRUE(block);
    // After a compile error the block holds a single `op_end`, so running it does nothing.
    EXPECT_EQ(block->code, std::vector<uint8_t>{op_end});
}

} // namespace
