// Members of the list prototype.
#include <vector>

#include "script/vm/VsInternal.h"

// Lists are made for every call's arguments: keep them in the pool's blocks.
static_assert(sizeof(VsListObj) <= kVsSmallBlock);

namespace
{

void ListSize(uintptr_t, VsFrame& frame, VsHolder&)
{
    VsList* l = VsCast<VsList>(frame.m_spThis);
    if (!l)
        return;
    frame.SetIntResult(int32_t(l->Size()));
}

void ListResize(uintptr_t, VsFrame& frame, VsHolder&)
{
    VsList* args = frame.GetArgList();
    if (!args || args->Size() != 2)
    {
        frame.SetError("resize: argument error\n");
        return;
    }
    VsList* l = VsCast<VsList>(frame.m_spThis);
    if (!l)
        return;
    VsArgCursor cur(args);
    int32_t n = cur.NextInt(0);
    VsHolder fill = cur.Next();
    // A negative count would ask for more than four thousand million elements.
    if (n < 0)
    {
        frame.SetError("resize: argument error\n");
        return;
    }
    while (l->Size() > size_t(n))
        l->PopBack();
    while (l->Size() < size_t(n))
        l->PushBack(fill ? fill->Clone() : VsHolder());
    frame.SetResult(frame.m_spThis);
}

void ListPushBack(uintptr_t, VsFrame& frame, VsHolder&)
{
    VsList* l = VsCast<VsList>(frame.m_spThis);
    if (!l)
        return;
    if (VsList* args = frame.GetArgList())
    {
        // The receiver may be its own argument list; take the arguments first
        // (one argument, the usual call, without a heap copy).
        if (args->Size() == 1)
        {
            const VsHolder v = args->Front();
            l->PushBack(v);
        }
        else
        {
            std::vector<VsHolder> items(args->begin(), args->end());
            for (VsHolder& v : items)
                l->PushBack(v);
        }
    }
    frame.SetResult(frame.m_spThis);
}

// "push_back" of one argument without a frame (see VsDirectFunc): the list
// keeps the argument's own value, as the full call does; for a number
// literal, which has no value here, a new number, as the literal would be.
bool ListPushBackDirect(uintptr_t, VsObj& self, const void* arg, const VsTypeRecord* argType,
                        const VsHolder* argHolder, VsHolder& result)
{
    VsList* l = VsCast<VsList>(&self);
    if (!l)
        return false;
    if (argHolder)
        l->PushBack(*argHolder);
    else if (argType == VsIntObj::Type())
        l->PushBack(VsMachine::MakeInt(*static_cast<const int32_t*>(arg)));
    else if (argType == VsFloatObj::Type())
        l->PushBack(VsMachine::MakeFloat(*static_cast<const float*>(arg)));
    else
        return false;
    result.Assign(&self);
    return true;
}

void ListPushFront(uintptr_t, VsFrame& frame, VsHolder&)
{
    VsList* l = VsCast<VsList>(frame.m_spThis);
    if (!l)
        return;
    if (VsList* args = frame.GetArgList())
    {
        std::vector<VsHolder> items(args->begin(), args->end());
        for (VsHolder& v : items)
            l->PushFront(v);
    }
    frame.SetResult(frame.m_spThis);
}

void ListAt(uintptr_t, VsFrame& frame, VsHolder&)
{
    VsList* l = VsCast<VsList>(frame.m_spThis);
    if (!l)
        return;
    VsList* args = frame.GetArgList();
    if (!args || args->Size() != 1)
    {
        frame.SetError("at: argument error\n");
        return;
    }
    VsArgCursor cur(args);
    uint32_t index = uint32_t(cur.NextInt(0));
    VsHolder* v = l->At(index);
    if (!v)
    {
        frame.SetError("at: out of range\n");
        return;
    }
    frame.SetResult(*v);
}

// "at" for one argument without a frame (see VsDirectFunc); an index out of
// range is left to the full call, which reports it.
bool ListAtDirect(uintptr_t, VsObj& self, const void* arg, const VsTypeRecord* argType,
                  const VsHolder*, VsHolder& result)
{
    VsList* l = VsCast<VsList>(&self);
    if (!l)
        return false;
    // As VsArgCursor::NextInt reads it: 0 for an argument of another type.
    const int32_t index = argType == VsIntObj::Type() ? *static_cast<const int32_t*>(arg) : 0;
    VsHolder* v = l->At(uint32_t(index));
    if (!v)
        return false;
    result = *v;
    return true;
}

// Lists whose text is being built right now, so that a list that holds
// itself (directly or deeper) prints as "[...]" instead of recursing.
std::vector<const VsObj*> g_kPrinting;

void ListToString(uintptr_t, VsFrame& frame, VsHolder&)
{
    VsList* l = VsCast<VsList>(frame.m_spThis);
    if (!l)
        return;
    for (const VsObj* o : g_kPrinting)
    {
        if (o == frame.m_spThis.Get())
        {
            frame.SetResult(VsMachine::MakeWString(std::u16string_view(u"[...]")));
            return;
        }
    }
    g_kPrinting.push_back(frame.m_spThis.Get());
    VsMachine& machine = frame.GetMachine();
    // Hold the elements: their ToString may change the list.
    std::vector<VsHolder> items(l->begin(), l->end());
    std::u16string text(1, u'[');
    for (size_t i = 0; i < items.size(); ++i)
    {
        VsHolder& e = items[i];
        if (i)
            text += u',';
        VsHolder r =
            machine.CallMethod(e, "ToString", VsMachine::MakeList(), VsMachine::MakePlainInt(0));
        if (const VsWString* s = VsCast<VsWString>(r))
            text += s->view();
    }
    g_kPrinting.pop_back();
    text += u']';
    frame.SetResult(VsMachine::MakeWString(std::u16string_view(text)));
}

} // namespace

void VsFillListPrototype(VsObj& p)
{
    p.SetAttr("size", MakeInlineNative(ListSize));
    p.SetAttr("resize", MakeInlineNative(ListResize));
    p.SetAttr("push_back", MakeInlineNative(ListPushBack, 0, ListPushBackDirect));
    p.SetAttr("push_front", MakeInlineNative(ListPushFront));
    p.SetAttr("at", MakeInlineNative(ListAt, 0, ListAtDirect));
    p.SetAttr("ToString", MakeNative(ListToString));
}
