// Allocations of one binary operator as compiled code runs it: a + b is
// op_new (clone of a), op_object (the callee's local box), the operand b,
// op_list 1 and op_sendmsg "Add" (a frame running the shared native).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "VsTestUtil.h"

using namespace vstest;

namespace
{

TEST(VsAllocations, OneBinaryOperator)
{
    Machine m;
    VsHolder a = Int(40);
    uint64_t before = 0, after = 0;
    VsHolder sum;
    VsHolder code = Code({[&](VsFrame& f)
                          {
                              VsThread& t = *f.GetThread();
                              before = VsObjPoolGetStats().allocs;
                              t.PushOperand(a->Clone());                // op_new
                              t.PushOperand(VsMachine::MakeValueBox()); // op_object
                              t.PushOperand(VsMachine::MakeInt(2));     // op_int 2
                              VsHolder args = VsMachine::MakeList();    // op_list 1
                              VsCast<VsList>(args)->PushFront(t.PopOperand());
                              VsHolder local = t.PopOperand(); // op_sendmsg "Add"
                              VsHolder recv = t.PopOperand();
                              t.PushFrame(recv, recv->GetAttr("Add"), args, local);
                              return VsStatus::Continue;
                          },
                          [&](VsFrame& f)
                          {
                              sum = f.GetThread()->m_spResult; // op_result
                              after = VsObjPoolGetStats().allocs;
                              return VsStatus::Continue;
                          }});
    m.StartThread(m.GetRoot(), code, List({}), VsMachine::MakePlainInt(0));
    // Warm the thread's frame records first: they are reused from then on.
    m.Step(1);
    EXPECT_TRUE(m.Step(9999));
    EXPECT_EQ(AsInt(sum), 42);
    EXPECT_EQ(AsInt(a), 40);
    uint64_t perOp = after - before;
    RecordProperty("allocations_per_binary_operator", std::to_string(perOp));
    std::printf("allocations per binary operator: %llu\n", static_cast<unsigned long long>(perOp));
    // Clone, box and its contained value, operand, list and its node.
    EXPECT_EQ(perOp, 6u);
}

} // namespace
