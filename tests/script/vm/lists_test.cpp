// List members, including lists that hold themselves.
#include <gtest/gtest.h>

#include "VsTestUtil.h"

using namespace vstest;

namespace
{

std::vector<int32_t> Ints(const VsHolder& l)
{
    std::vector<int32_t> v;
    for (VsHolder& e : *VsCast<VsList>(l))
        v.push_back(AsInt(e));
    return v;
}

TEST(VsLists, PushFrontReversesItsArgumentsAndPushBackSharesObjects)
{
    Machine m;
    VsHolder l = List({Int(9)});
    EXPECT_EQ(Call(m, l, "push_front", {Int(1), Int(2), Int(3)}).Get(), l.Get());
    EXPECT_EQ(Ints(l), (std::vector<int32_t>{3, 2, 1, 9}));

    VsHolder l2 = VsMachine::MakeList();
    VsHolder x = Int(5);
    Call(m, l2, "push_back", {x, x});
    Call(m, Call(m, l2, "at", {Int(0)}), "Add", {Int(1)});
    EXPECT_EQ(Ints(l2), (std::vector<int32_t>{6, 6}));
    EXPECT_EQ(AsInt(Call(m, l2, "size", {})), 2);
}

TEST(VsLists, AtChecksItsIndex)
{
    Machine m;
    VsHolder l = List({Int(7), Int(8)});
    EXPECT_EQ(AsInt(Call(m, l, "at", {Float(1.0f)})), 7); // not an integer: index 0
    EXPECT_EQ(AsInt(Call(m, l, "at", {Int(1)})), 8);
    EXPECT_EQ(Out(), "");
    EXPECT_TRUE(IsError(Call(m, l, "at", {Int(-1)})));
    EXPECT_TRUE(IsError(Call(m, VsMachine::MakeList(), "at", {Int(0)})));
    EXPECT_TRUE(IsError(Call(m, l, "at", {})));
    EXPECT_EQ(
        Out(),
        "ERROR :at: out of range\n\nERROR :at: out of range\n\nERROR :at: argument error\n\n");
    // On a receiver that is not a list "at" does nothing at all.
    Out().clear();
    VsHolder list_at = l->GetAttr("at");
    VsHolder prev = m.Run(Int(1), list_at, List({}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(Out(), "");
}

TEST(VsLists, Resize)
{
    Machine m;
    VsHolder l = List({Int(1), Int(2), Int(3)});
    EXPECT_EQ(Call(m, l, "resize", {Int(3), Int(0)}).Get(), l.Get());
    EXPECT_EQ(Ints(l), (std::vector<int32_t>{1, 2, 3}));
    Call(m, l, "resize", {Int(1), Int(0)});
    EXPECT_EQ(Ints(l), (std::vector<int32_t>{1}));
    VsHolder fill = Int(0);
    Call(m, l, "resize", {Int(4), fill});
    VsList* items = VsCast<VsList>(l);
    ASSERT_EQ(items->Size(), 4u);
    // Every new element is a separate clone.
    EXPECT_NE(items->At(1)->Get(), items->At(2)->Get());
    EXPECT_NE(items->At(1)->Get(), fill.Get());
    Call(m, l, "resize", {Int(0), Int(0)});
    EXPECT_EQ(items->Size(), 0u);
    EXPECT_EQ(Out(), "");

    // Wrong count is reported even on another receiver; a negative count is
    // an argument error instead of an endless growth.
    m.Run(Int(1), l->GetAttr("resize"), List({Int(1)}), VsMachine::MakePlainInt(0));
    Call(m, l, "resize", {Int(-1), Int(0)});
    EXPECT_EQ(Out(), "ERROR :resize: argument error\n\nERROR :resize: argument error\n\n");
    EXPECT_EQ(items->Size(), 0u);
}

TEST(VsLists, ToString)
{
    Machine m;
    struct
    {
        VsHolder list;
        std::u16string want;
    } cases[] = {
        {List({}), u"[]"},
        {List({Int(1), Int(2)}), u"[1,2]"},
        {List({Int(1), List({Int(2)})}), u"[1,[2]]"},
        {List({Str(u"a"), Float(0.5f)}), u"[a,0.500000]"},
    };
    for (auto& c : cases)
        EXPECT_EQ(AsStr(Call(m, c.list, "ToString", {})), c.want);
    EXPECT_EQ(Out(), "");

    // An element without "ToString" gives an empty text and its failed lookup
    // writes its message when run.
    VsHolder odd = List({Int(1), VsMachine::MakePlainInt(2)});
    EXPECT_EQ(AsStr(Call(m, odd, "ToString", {})), u"[1,]");
    EXPECT_EQ(Out(), "ERROR :attribute not found: 'ToString'\n");
}

TEST(VsLists, AListThatHoldsItselfPrintsWithoutRecursing)
{
    Machine m;
    VsHolder l = List({Int(1)});
    Call(m, l, "push_back", {l});
    VsHolder inner = List({l});
    Call(m, l, "push_back", {inner});
    EXPECT_EQ(AsStr(Call(m, l, "ToString", {})), u"[1,[...],[[...]]]");
    // The same list twice, side by side, is not a cycle.
    VsHolder a = List({Int(2)});
    EXPECT_EQ(AsStr(Call(m, List({a, a}), "ToString", {})), u"[[2],[2]]");
    // print goes through the same path.
    m.Run(m.GetRoot(), m.GetRoot()->GetAttr("print"), List({l}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(Out(), "[1,[...],[[...]]]");
    // Lists have no "eq": a switch over one reports the missing member and
    // takes the default.
    Out().clear();
    std::string log;
    m.Run(m.GetRoot(), m.GetRoot()->GetAttr("__switch"),
          List({List({}), l, l, Block(log, "case"), Block(log, "default")}),
          VsMachine::MakePlainInt(0));
    EXPECT_EQ(log, "default");
    EXPECT_EQ(Out(), "ERROR :attribute not found: 'eq'\n");
    // Break the cycle so the values are released.
    VsCast<VsList>(l)->Clear();
}

TEST(VsLists, ClonedListGrowsAlone)
{
    Machine m;
    VsHolder l = List({Int(1)});
    VsHolder c = l->Clone();
    Call(m, c, "push_back", {Int(2)});
    EXPECT_EQ(VsCast<VsList>(l)->Size(), 1u);
    EXPECT_EQ(VsCast<VsList>(c)->Size(), 2u);
    EXPECT_EQ(c->GetAttr("size").Get(), l->GetAttr("size").Get());
}

} // namespace

namespace
{

// Reads every index in the order given and compares with a plain vector.
void ExpectSameAt(VsList& l, const std::vector<int32_t>& model, const std::vector<size_t>& order)
{
    for (size_t i : order)
    {
        VsHolder* v = l.At(i);
        if (i >= model.size())
        {
            EXPECT_EQ(v, nullptr) << i;
        }
        else
        {
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(AsInt(*v), model[i]) << i;
        }
    }
}

} // namespace

TEST(VsLists, PositionalReadsStayRightAcrossEveryChange)
{
    Machine m;
    VsList l;
    std::vector<int32_t> model;
    for (int32_t i = 0; i < 20; ++i)
    {
        l.PushBack(Int(i));
        model.push_back(i);
    }
    const std::vector<size_t> forward = {0, 1, 2, 3, 10, 11, 9, 19, 18, 5, 20, 4};
    ExpectSameAt(l, model, forward);
    // Each change happens right after a read left a remembered position.
    l.PushFront(Int(100));
    model.insert(model.begin(), 100);
    ExpectSameAt(l, model, {4, 5, 0, 20});
    l.Erase(l.begin());
    model.erase(model.begin());
    ExpectSameAt(l, model, {20, 19, 5, 6});
    l.PopBack();
    model.pop_back();
    ExpectSameAt(l, model, {19, 18, 0});
    auto it = l.begin();
    for (int i = 0; i < 7; ++i)
        ++it;
    l.InsertBefore(it, Int(77));
    model.insert(model.begin() + 7, 77);
    ExpectSameAt(l, model, {6, 7, 8, 19, 20});
    VsList other;
    other.PushBack(Int(-1));
    other.At(0);
    l.Swap(other);
    ExpectSameAt(other, model, {8, 7, 0, 19});
    ExpectSameAt(l, {-1}, {0, 1});
    VsList copy(other);
    ExpectSameAt(copy, model, {3, 2, 19, 4});
    other.Clear();
    ExpectSameAt(other, {}, {0, 3});
}
