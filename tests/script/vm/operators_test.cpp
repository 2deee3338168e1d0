// Integer, float and text members; value boxes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "VsTestUtil.h"

using namespace vstest;

namespace
{

TEST(VsOperators, InPlaceOperatorsChangeAndReturnTheReceiver)
{
    Machine m;
    VsHolder a = Int(10);
    // Each argument is applied in turn (10+1+2+3 = 16), and the receiver itself is returned.
    VsHolder r = Call(m, a, "Add", {Int(1), Int(2), Int(3)});
    EXPECT_EQ(r.Get(), a.Get());
    EXPECT_EQ(AsInt(a), 16);

    // A holder of the same object sees the change; a clone does not.
    VsHolder alias = a;
    // `Clone` copies the value at 16, and the later `Sub` of 6 is seen only through `alias` (10).
    VsHolder clone = a->Clone();
    Call(m, a, "Sub", {Int(6)});
    EXPECT_EQ(AsInt(alias), 10);
    EXPECT_EQ(AsInt(clone), 16);
    EXPECT_EQ(Out(), "");
}

TEST(VsOperators, MixedTypesStopAtTheFirstForeignArgument)
{
    Machine m;
    VsHolder a = Int(10);
    // 10+1 = 11 is applied first. The float then stops the call with an error result, so the final
    // 5 is never added.
    VsHolder r = Call(m, a, "Add", {Int(1), Float(2.0f), Int(5)});
    EXPECT_EQ(AsInt(a), 11);
    EXPECT_TRUE(IsError(r));
    EXPECT_EQ(Out(), "ERROR :api_opr_indirect: different type operation\n");
}

struct IntCase
{
    const char* op;
    int32_t a, b, want;
};

TEST(VsOperators, IntegerArithmeticTable)
{
    Machine m;
    // Division truncates toward zero (7/-2 = -3) and the remainder keeps the dividend's sign (-7
    // mod 2 = -1). Overflow wraps: 65536*65536 gives 0, and INT_MAX+1 gives INT_MIN.
    const IntCase cases[] = {
        {"Div", 7, -2, -3},
        {"Mod", 7, -2, 1},
        {"Mod", -7, 2, -1},
        {"And", 6, 3, 2},
        {"Or", 6, 3, 7},
        {"Mul", 65536, 65536, 0},
        {"Add", INT_MAX, 1, INT_MIN},
        {"Sub", INT_MIN, 1, INT_MAX},
        {"Set", 1, 9, 9},
        {"Div", INT_MIN, 1, INT_MIN},
    };
    for (const IntCase& c : cases)
    {
        VsHolder a = Int(c.a);
        Call(m, a, c.op, {Int(c.b)});
        EXPECT_EQ(AsInt(a), c.want) << c.op << " " << c.a << " " << c.b;
    }
    EXPECT_EQ(Out(), "");
}

TEST(VsOperators, IntegerDivisionByZeroAndOverflowLeaveTheReceiver)
{
    Machine m;
    struct
    {
        const char* op;
        int32_t a, b;
        const char* msg;
    } cases[] = {
        {"Div", 5, 0, "ERROR :api_opr_indirect: division by zero\n"},
        {"Mod", 5, 0, "ERROR :api_opr_indirect: division by zero\n"},
        {"Div", INT_MIN, -1, "ERROR :api_opr_indirect: division overflow\n"},
        {"Mod", INT_MIN, -1, "ERROR :api_opr_indirect: division overflow\n"},
    };
    for (auto& c : cases)
    {
        Out().clear();
        VsHolder a = Int(c.a);
        VsHolder r = Call(m, a, c.op, {Int(c.b)});
        // Division by zero and INT_MIN divided by -1 both leave the receiver at its old value and
        // return an error.
        EXPECT_EQ(AsInt(a), c.a) << c.op;
        EXPECT_TRUE(IsError(r));
        EXPECT_EQ(Out(), c.msg);
    }
    // Earlier arguments keep their effect.
    VsHolder a = Int(100);
    // 100/2 = 50 is kept. The zero then ends the call, so the later 5 is never used.
    Call(m, a, "Div", {Int(2), Int(0), Int(5)});
    EXPECT_EQ(AsInt(a), 50);
}

TEST(VsOperators, UnaryAndComparisons)
{
    Machine m;
    VsHolder five = Int(5), zero = Int(0), neg = Int(INT_MIN);
    // `Not` maps a nonzero value to 0 and zero to 1, while `Inv` leaves INT_MIN unchanged.
    Call(m, five, "Not", {});
    Call(m, zero, "Not", {});
    Call(m, neg, "Inv", {});
    EXPECT_EQ(AsInt(five), 0);
    EXPECT_EQ(AsInt(zero), 1);
    EXPECT_EQ(AsInt(neg), INT_MIN);

    struct
    {
        const char* op;
        int32_t a, b, want;
    } cmp[] = {{"eq", 1, 1, 1}, {"ne", 1, 1, 0}, {"lt", -1, 0, 1},
               {"le", 2, 2, 1}, {"gt", 2, 3, 0}, {"ge", 3, 2, 1}};
    for (auto& c : cmp)
    {
        VsHolder a = Int(c.a);
        // Comparisons return a new integer 1 or 0 and leave the receiver unchanged.
        VsHolder r = Call(m, a, c.op, {Int(c.b)});
        EXPECT_EQ(AsInt(r), c.want) << c.op;
        EXPECT_NE(r.Get(), a.Get());
        EXPECT_EQ(AsInt(a), c.a);
    }
    EXPECT_EQ(Out(), "");

    struct
    {
        VsHolder r;
        const char* msg;
    } errs[] = {
        {Call(m, Int(1), "eq", {}), "ERROR :cmpr: no compare target\n"},
        {Call(m, Int(1), "eq", {Int(1), Int(2)}), "ERROR :cmpr: no compare target\n"},
        {Call(m, Int(1), "lt", {Float(1)}), "ERROR :cmpr: compare different type\n"},
        {Call(m, Int(1), "Not", {Int(1)}), "ERROR :unary function: argument error\n"},
    };
    std::string want;
    for (auto& e : errs)
    {
        EXPECT_TRUE(IsError(e.r));
        want += e.msg;
    }
    EXPECT_EQ(Out(), want);
}

TEST(VsOperators, FloatsAndNaN)
{
    Machine m;
    VsHolder x = Float(1.0f);
    Call(m, x, "Div", {Float(3.0f)});
    EXPECT_EQ(*VsCast<float>(x), 1.0f / 3.0f);
    VsHolder inf = Float(1.0f);
    Call(m, inf, "Div", {Float(0.0f)});
    EXPECT_TRUE(std::isinf(*VsCast<float>(inf)));

    VsHolder nan = Float(NAN);
    // NaN equals nothing, not even itself, so only `ne` is true.
    EXPECT_EQ(AsInt(Call(m, nan, "eq", {nan})), 0);
    EXPECT_EQ(AsInt(Call(m, nan, "ne", {nan})), 1);
    EXPECT_EQ(AsInt(Call(m, nan, "le", {nan})), 0);
    EXPECT_EQ(AsInt(Call(m, Float(1), "lt", {Float(2)})), 1);
    // Floats have no Mod, Not, And or Or; integers no Sin or Cos.
    for (const char* name : {"Mod", "Not", "And", "Or"})
        EXPECT_FALSE(Float(1)->FindAttr(name));
    EXPECT_FALSE(Int(1)->FindAttr("Sin"));
    EXPECT_EQ(Out(), "");
}

TEST(VsOperators, ToStringSinAndCos)
{
    Machine m;
    EXPECT_EQ(AsStr(Call(m, Int(-12), "ToString", {})), u"-12");
    EXPECT_EQ(AsStr(Call(m, Float(1.5f), "ToString", {})), u"1.500000");
    VsHolder s = Str(u"q");
    EXPECT_EQ(Call(m, s, "ToString", {}).Get(), s.Get());

    VsHolder sin0 = Call(m, Float(0.0f), "Sin", {});
    ASSERT_TRUE(VsCast<float>(sin0));
    EXPECT_EQ(*VsCast<float>(sin0), 0.0f);
    VsHolder cos = Call(m, Float(2.0f), "Cos", {Int(0)}); // not a float: 0.0
    EXPECT_EQ(*VsCast<float>(cos), 1.0f);
    // Given a float argument, `Sin` works on that argument rather than on the receiver (0.0).
    VsHolder sinArg = Call(m, Float(0.0f), "Sin", {Float(1.0f)});
    EXPECT_EQ(*VsCast<float>(sinArg), float(std::sin(1.0)));
}

TEST(VsOperators, TextsAppendCompareAndSet)
{
    Machine m;
    VsHolder a = Str(u"ab");
    // `before` is a separate copy, so appending to `a` leaves it at "ab".
    VsWString before = *VsCast<VsWString>(a);
    Call(m, a, "Add", {Str(u"cd"), Str(u"e")});
    EXPECT_EQ(AsStr(a), u"abcde");
    EXPECT_EQ(before.str(), u"ab");
    // Appending a text to itself.
    Call(m, a, "Add", {a});
    EXPECT_EQ(AsStr(a), u"abcdeabcde");

    EXPECT_EQ(AsInt(Call(m, Str(u"x"), "eq", {Str(u"x")})), 1);
    EXPECT_EQ(AsInt(Call(m, Str(u"x"), "eq", {Str(u"xy")})), 0);
    VsHolder t = Str(u"old");
    Call(m, t, "Set", {Str(u"new")});
    EXPECT_EQ(AsStr(t), u"new");
    EXPECT_FALSE(Str(u"")->FindAttr("lt"));
}

TEST(VsOperators, TextConversions)
{
    // In this example 0xFE is kept in narrowing while 0xFF and U+3042 each become '?'.
    EXPECT_EQ(VsNarrowText(u"a\xFE\xFF\x3042"), std::string("a\xFE??"));
    EXPECT_EQ(VsWidenText("\xFE").str(), u"\xFE");
}

TEST(VsOperators, ValueBoxSetValueAndAt)
{
    Machine m;
    VsHolder box = VsMachine::MakeValueBox();
    VsHolder v = VsMachine::MakePlainInt(3);
    // `SetValue` binds the value under key "k" and returns the value it was given.
    VsHolder r = Call(m, box, "SetValue", {Str(u"k"), v});
    EXPECT_EQ(r.Get(), v.Get());
    EXPECT_EQ(Call(m, box, "at", {Str(u"k")}).Get(), v.Get());
    EXPECT_EQ(Out(), "");
    // An unknown key gives an error result but writes nothing.
    EXPECT_TRUE(IsError(Call(m, box, "at", {Str(u"missing")})));
    EXPECT_EQ(Out(), "");

    // A first argument that is not a text does nothing and reports nothing.
    VsHolder keep =
        m.Run(box, box->GetAttr("SetValue"), List({Int(1), v}), VsMachine::MakePlainInt(0));
    EXPECT_EQ(Out(), "");

    // A missing key argument is reported under the name `prim_value_SetVal`, the same name
    // `SetValue` uses.
    Call(m, box, "at", {});
    EXPECT_EQ(Out(), "ERROR :prim_value_SetVal: argument error\n");
    Out().clear();
    // Binding the box's own contained value into itself is refused.
    VsHolder inner = VsCast<velspar::VsValueObj>(box)->m_spValue;
    // The refused binding writes "set error" and returns the value it was passed.
    VsHolder r2 = Call(m, box, "SetValue", {Str(u"self"), inner});
    EXPECT_EQ(Out(), "ERROR :prim_value_SetVal: set error\n");
    EXPECT_EQ(r2.Get(), inner.Get());
}

} // namespace
