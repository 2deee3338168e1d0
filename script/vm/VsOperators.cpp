// Members of the integer, float and wide-string prototypes, and of value
// boxes.  Every operator changes its receiver in place; value semantics come
// from the compiler cloning the left operand first.
#include <climits>
#include <cmath>
#include <type_traits>

#include "script/vm/VsInternal.h"
#include "sdk/crt/u16.h"

namespace
{

// Element functions: an in-place operation answers null, or the message of
// an operation it refused (leaving the receiver unchanged).
template <class T>
using InPlaceFn = const char* (*)(T& a, const T& b);
template <class T>
using CompareFn = bool (*)(const T& a, const T& b);
template <class T>
using UnaryFn = void (*)(T& a);

template <class F>
uintptr_t Word(F fn)
{
    return reinterpret_cast<uintptr_t>(fn);
}

// In-place driver: applies the element function for every argument in turn.
template <class T>
void OprIndirect(uintptr_t data, VsFrame& frame, VsHolder&)
{
    auto fn = reinterpret_cast<InPlaceFn<T>>(data);
    T* a = VsCast<T>(frame.m_spThis);
    if (VsList* args = frame.GetArgList())
    {
        for (VsHolder& arg : *args)
        {
            const T* b = VsCast<T>(arg);
            if (!a || !b)
            {
                frame.SetError("api_opr_indirect: different type operation");
                return;
            }
            if (const char* err = fn(*a, *b))
            {
                frame.SetError(err);
                return;
            }
        }
    }
    frame.SetResult(frame.m_spThis);
}

template <class T>
void Compare(uintptr_t data, VsFrame& frame, VsHolder&)
{
    auto fn = reinterpret_cast<CompareFn<T>>(data);
    VsList* args = frame.GetArgList();
    if (!args || args->Size() != 1)
    {
        frame.SetError("cmpr: no compare target");
        return;
    }
    const T* a = VsCast<T>(frame.m_spThis);
    const T* b = VsCast<T>(args->Front());
    if (!a || !b)
    {
        frame.SetError("cmpr: compare different type");
        return;
    }
    frame.SetIntResult(fn(*a, *b) ? 1 : 0);
}

// The two drivers for one argument of the receiver's own type, one of each
// per operation, so that the operation is compiled into them.
template <class T, InPlaceFn<T> Fn>
bool OprIndirectDirect(uintptr_t, VsObj& self, const void* arg, const VsTypeRecord* argType,
                       const VsHolder*, VsHolder& result)
{
    T* a = VsCast<T>(&self);
    if (!a || argType != VsObj_type<T>::Type())
        return false;
    // Applied to a copy first: a refused operation leaves the receiver as it
    // was for the full call to report.
    T v = *a;
    if (Fn(v, *static_cast<const T*>(arg)))
        return false;
    *a = v;
    result.Assign(&self);
    return true;
}

// A comparison's answer: a new integer, or the integer the caller offers in
// result when no one else holds it and it shares the prototype's members (a
// new one would be the same).
void SetTruth(VsHolder& result, bool v)
{
    if (VsObj* o = result.Get(); o && o->GetRefCount() == 1 && o->TypeRecord() == VsIntObj::Type())
    {
        if (const QrlHashMap* members = VsMachine::IntMembers();
            members && o->MemberTable() == members)
        {
            *VsCast<int32_t>(o) = v ? 1 : 0;
            return;
        }
    }
    result = VsMachine::MakeInt(v ? 1 : 0);
}

template <class T, CompareFn<T> Fn>
bool CompareDirect(uintptr_t, VsObj& self, const void* arg, const VsTypeRecord* argType,
                   const VsHolder*, VsHolder& result)
{
    const T* a = VsCast<T>(&self);
    if (!a || argType != VsObj_type<T>::Type())
        return false;
    SetTruth(result, Fn(*a, *static_cast<const T*>(arg)));
    return true;
}

template <class T>
void Unary(uintptr_t data, VsFrame& frame, VsHolder&)
{
    auto fn = reinterpret_cast<UnaryFn<T>>(data);
    VsList* args = frame.GetArgList();
    if (args && args->Size() != 0)
    {
        frame.SetError("unary function: argument error");
        return;
    }
    // A receiver of another type is left alone; the result is still it.
    if (T* a = VsCast<T>(frame.m_spThis))
        fn(*a);
    frame.SetResult(frame.m_spThis);
}

// Only number operators go direct: a text's "Add" may grow a buffer.
template <class T>
void Bind(VsObj& proto, const char* name, VsNativeFunc driver, uintptr_t fn,
          VsDirectFunc direct = nullptr)
{
    proto.SetAttr(name, MakeInlineNative(driver, fn, std::is_arithmetic_v<T> ? direct : nullptr));
}
template <class T, InPlaceFn<T> Fn>
void BindInPlace(VsObj& proto, const char* name)
{
    Bind<T>(proto, name, &OprIndirect<T>, Word(Fn), &OprIndirectDirect<T, Fn>);
}
template <class T, CompareFn<T> Fn>
void BindCompare(VsObj& proto, const char* name)
{
    Bind<T>(proto, name, &Compare<T>, Word(Fn), &CompareDirect<T, Fn>);
}

template <class T>
void BindUnary(VsObj& proto, const char* name, UnaryFn<T> fn)
{
    Bind<T>(proto, name, &Unary<T>, Word(fn));
}

// ---- number comparisons; NaN compares false except for "ne".
template <class T>
bool Eq(const T& a, const T& b)
{
    return a == b;
}
template <class T>
bool Ne(const T& a, const T& b)
{
    return !(a == b);
}
template <class T>
bool Lt(const T& a, const T& b)
{
    return a < b;
}
template <class T>
bool Le(const T& a, const T& b)
{
    return a <= b;
}
template <class T>
bool Gt(const T& a, const T& b)
{
    return a > b;
}
template <class T>
bool Ge(const T& a, const T& b)
{
    return a >= b;
}

// ---- integers: 32-bit two's complement, wrapping.
int32_t Wrap(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

const char* IntAdd(int32_t& a, const int32_t& b)
{
    return a = Wrap(int64_t(a) + b), nullptr;
}
const char* IntSub(int32_t& a, const int32_t& b)
{
    return a = Wrap(int64_t(a) - b), nullptr;
}
const char* IntMul(int32_t& a, const int32_t& b)
{
    return a = Wrap(int64_t(a) * b), nullptr;
}
// Division by zero and the one quotient that overflows are refused.
const char* IntDiv(int32_t& a, const int32_t& b)
{
    if (b == 0)
        return "api_opr_indirect: division by zero";
    if (a == INT32_MIN && b == -1)
        return "api_opr_indirect: division overflow";
    a /= b;
    return nullptr;
}
const char* IntMod(int32_t& a, const int32_t& b)
{
    if (b == 0)
        return "api_opr_indirect: division by zero";
    if (a == INT32_MIN && b == -1)
        return "api_opr_indirect: division overflow";
    a %= b;
    return nullptr;
}
const char* IntSet(int32_t& a, const int32_t& b)
{
    return a = b, nullptr;
}
const char* IntAnd(int32_t& a, const int32_t& b)
{
    return a &= b, nullptr;
}
const char* IntOr(int32_t& a, const int32_t& b)
{
    return a |= b, nullptr;
}
void IntInv(int32_t& a)
{
    a = Wrap(-int64_t(a));
}
void IntNot(int32_t& a)
{
    a = a == 0 ? 1 : 0;
}

void IntToString(uintptr_t, VsFrame& frame, VsHolder&)
{
    const int32_t* a = VsCast<int32_t>(frame.m_spThis);
    if (!a)
        return;
    frame.SetResult(VsMachine::MakeWString(VsWidenText(crt::FormatInt(*a))));
}

// ---- floats: single precision.
const char* FltAdd(float& a, const float& b)
{
    return a = a + b, nullptr;
}
const char* FltSub(float& a, const float& b)
{
    return a = a - b, nullptr;
}
const char* FltMul(float& a, const float& b)
{
    return a = a * b, nullptr;
}
const char* FltDiv(float& a, const float& b)
{
    return a = a / b, nullptr;
}
const char* FltSet(float& a, const float& b)
{
    return a = b, nullptr;
}
void FltInv(float& a)
{
    a = -a;
}

void FltToString(uintptr_t, VsFrame& frame, VsHolder&)
{
    const float* a = VsCast<float>(frame.m_spThis);
    if (!a)
        return;
    frame.SetResult(VsMachine::MakeWString(VsWidenText(crt::FormatFixed(double(*a)))));
}

// "Sin"/"Cos": the only argument when there is exactly one, else the receiver.
float TrigInput(VsFrame& frame)
{
    VsList* args = frame.GetArgList();
    if (args && args->Size() == 1)
    {
        const float* x = VsCast<float>(args->Front());
        return x ? *x : 0.0f;
    }
    const float* x = VsCast<float>(frame.m_spThis);
    return x ? *x : 0.0f;
}
void FltSin(uintptr_t, VsFrame& frame, VsHolder&)
{
    frame.SetFloatResult(float(std::sin(double(TrigInput(frame)))));
}
void FltCos(uintptr_t, VsFrame& frame, VsHolder&)
{
    frame.SetFloatResult(float(std::cos(double(TrigInput(frame)))));
}

// ---- wide strings.
const char* StrAdd(VsWString& a, const VsWString& b)
{
    // b may be a itself; take the text before changing the buffer.
    std::u16string tail(b.view());
    a.Append(std::u16string_view(tail));
    return nullptr;
}
const char* StrSet(VsWString& a, const VsWString& b)
{
    return a = b, nullptr;
}
bool StrEq(const VsWString& a, const VsWString& b)
{
    return a.view() == b.view() && a.Length() == b.Length();
}

void StrToString(uintptr_t, VsFrame& frame, VsHolder&)
{
    frame.SetResult(frame.m_spThis);
}

// ---- value boxes.
void BoxSetValue(uintptr_t, VsFrame& frame, VsHolder&)
{
    velspar::VsValueObj* box = VsCast<velspar::VsValueObj>(frame.m_spThis);
    VsList* args = frame.GetArgList();
    if (!box || !args || args->Size() != 2)
    {
        frame.SetError("prim_value_SetVal: argument error");
        return;
    }
    VsArgCursor cur(args);
    const VsWString* name = cur.NextWString();
    if (!name)
        return;
    VsHolder value = cur.Next();
    if (!box->m_spValue || !box->m_spValue->SetAttr(VsNarrowText(name->view()), value))
        frame.SetError("prim_value_SetVal: set error");
    frame.SetResult(value);
}

void BoxAt(uintptr_t, VsFrame& frame, VsHolder&)
{
    velspar::VsValueObj* box = VsCast<velspar::VsValueObj>(frame.m_spThis);
    VsList* args = frame.GetArgList();
    if (!box || !args || args->Size() != 1)
    {
        frame.SetError("prim_value_SetVal: argument error");
        return;
    }
    const VsWString* name = VsCast<VsWString>(args->Front());
    if (!name)
        return;
    std::string n = VsNarrowText(name->view());
    frame.SetResult(box->m_spValue ? box->m_spValue->GetAttr(n)
                                   : MakeErrorValue("attribute not found: '" + n + "'"));
}

// The six comparisons numbers share.
template <class T>
void BindComparisons(VsObj& p)
{
    BindCompare<T, Eq<T>>(p, "eq");
    BindCompare<T, Ne<T>>(p, "ne");
    BindCompare<T, Lt<T>>(p, "lt");
    BindCompare<T, Le<T>>(p, "le");
    BindCompare<T, Gt<T>>(p, "gt");
    BindCompare<T, Ge<T>>(p, "ge");
}

} // namespace

void VsFillIntPrototype(VsObj& p)
{
    using T = int32_t;
    BindInPlace<T, IntAdd>(p, "Add");
    BindInPlace<T, IntSub>(p, "Sub");
    BindInPlace<T, IntMul>(p, "Mul");
    BindInPlace<T, IntDiv>(p, "Div");
    BindUnary<T>(p, "Inv", IntInv);
    BindInPlace<T, IntSet>(p, "Set");
    BindInPlace<T, IntMod>(p, "Mod");
    BindUnary<T>(p, "Not", IntNot);
    BindInPlace<T, IntAnd>(p, "And");
    BindInPlace<T, IntOr>(p, "Or");
    BindComparisons<T>(p);
    p.SetAttr("ToString", MakeInlineNative(IntToString));
}

bool VsIsIntEq(const VsNativeObj& native)
{
    return native.m_pfnDirect == &CompareDirect<int32_t, Eq<int32_t>>;
}

void VsFillFloatPrototype(VsObj& p)
{
    using T = float;
    BindInPlace<T, FltAdd>(p, "Add");
    BindInPlace<T, FltSub>(p, "Sub");
    BindInPlace<T, FltMul>(p, "Mul");
    BindInPlace<T, FltDiv>(p, "Div");
    BindUnary<T>(p, "Inv", FltInv);
    BindInPlace<T, FltSet>(p, "Set");
    BindComparisons<T>(p);
    p.SetAttr("ToString", MakeInlineNative(FltToString));
    p.SetAttr("Sin", MakeInlineNative(FltSin));
    p.SetAttr("Cos", MakeInlineNative(FltCos));
}

void VsFillWStringPrototype(VsObj& p)
{
    using T = VsWString;
    BindInPlace<T, StrAdd>(p, "Add");
    BindCompare<T, StrEq>(p, "eq");
    BindInPlace<T, StrSet>(p, "Set");
    p.SetAttr("ToString", MakeInlineNative(StrToString));
}

QrlShareObj<QrlHashMap> VsMakeBoxTemplate()
{
    QrlShareObj<QrlHashMap> t(new QrlHashMap());
    t->Set("SetValue", MakeInlineNative(BoxSetValue));
    t->Set("at", MakeInlineNative(BoxAt));
    t->m_bTemplate = true;
    return t;
}
