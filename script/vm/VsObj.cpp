#include "script/vm/VsObj.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "script/vm/VsMachine.h"

// ---------------------------------------------------------------------------
// QrlHashMap

QrlHashMap::QrlHashMap()
{
    Rehash(kInitialBuckets);
}

QrlHashMap::~QrlHashMap()
{
    // Values are released with their entries; a value's destruction may not
    // reach this table again, since it is no longer referenced.
    for (uint32_t b = 0; b < m_uiBuckets; ++b)
    {
        Entry* e = m_ppBuckets[b];
        while (e)
        {
            Entry* next = e->m_pNext;
            delete e;
            e = next;
        }
    }
    VsObjFree(m_ppBuckets);
}

uint32_t QrlHashMap::Hash(std::string_view name)
{
    uint32_t h = 0;
    for (char c : name)
        h = h * 5u + uint32_t(int32_t(static_cast<signed char>(c)));
    return h;
}

void QrlHashMap::Rehash(uint32_t buckets)
{
    auto** table = static_cast<Entry**>(VsObjAlloc(sizeof(Entry*) * buckets));
    for (uint32_t i = 0; i < buckets; ++i)
        table[i] = nullptr;
    for (uint32_t b = 0; b < m_uiBuckets; ++b)
    {
        Entry* e = m_ppBuckets[b];
        while (e)
        {
            Entry* next = e->m_pNext;
            uint32_t nb = e->m_uiHash % buckets;
            e->m_pNext = table[nb];
            table[nb] = e;
            e = next;
        }
    }
    VsObjFree(m_ppBuckets);
    m_ppBuckets = table;
    m_uiBuckets = buckets;
}

VsHolder* QrlHashMap::Find(std::string_view name)
{
    uint32_t h = Hash(name);
    for (Entry* e = m_ppBuckets[h % m_uiBuckets]; e; e = e->m_pNext)
        if (e->m_uiHash == h && e->m_kName.view() == name)
            return &e->m_spValue;
    return nullptr;
}

void QrlHashMap::Set(std::string_view name, const VsHolder& value)
{
    if (VsHolder* slot = Find(name))
    {
        *slot = value;
        return;
    }
    if (m_uiCount >= m_uiBuckets)
        Rehash(m_uiBuckets * 2);
    uint32_t h = Hash(name);
    Entry* e = new Entry{nullptr, h, VsString(name), value};
    uint32_t b = h % m_uiBuckets;
    e->m_pNext = m_ppBuckets[b];
    m_ppBuckets[b] = e;
    ++m_uiCount;
}

bool QrlHashMap::Erase(std::string_view name)
{
    uint32_t h = Hash(name);
    for (Entry** link = &m_ppBuckets[h % m_uiBuckets]; *link; link = &(*link)->m_pNext)
    {
        Entry* e = *link;
        if (e->m_uiHash == h && e->m_kName.view() == name)
        {
            *link = e->m_pNext;
            --m_uiCount;
            delete e;
            return true;
        }
    }
    return false;
}

bool QrlHashMap::ResetTo(const QrlHashMap& model)
{
    if (m_uiBuckets != model.m_uiBuckets)
        return false;
    m_uiCount = 0;
    for (uint32_t b = 0; b < m_uiBuckets; ++b)
    {
        // Names the model does not have go.
        for (Entry** link = &m_ppBuckets[b]; *link;)
        {
            Entry* e = *link;
            bool known = false;
            for (const Entry* m = model.m_ppBuckets[b]; m && !known; m = m->m_pNext)
                known = m->m_uiHash == e->m_uiHash && m->m_kName.view() == e->m_kName.view();
            if (known)
            {
                link = &e->m_pNext;
            }
            else
            {
                *link = e->m_pNext;
                delete e;
            }
        }
        // A copy inserts the model's chain head first, so its chain is the
        // model's chain reversed.
        uint32_t k = 0;
        for (const Entry* m = model.m_ppBuckets[b]; m; m = m->m_pNext)
            ++k;
        uint32_t i = 0;
        for (Entry* e = m_ppBuckets[b]; e; e = e->m_pNext, ++i)
        {
            if (i >= k)
                return false;
            const Entry* m = model.m_ppBuckets[b];
            for (uint32_t j = 0; j < k - 1 - i; ++j)
                m = m->m_pNext;
            if (m->m_uiHash != e->m_uiHash || m->m_kName.view() != e->m_kName.view())
                return false;
            if (e->m_spValue != m->m_spValue)
                e->m_spValue = m->m_spValue;
        }
        if (i != k)
            return false;
        m_uiCount += k;
    }
    return true;
}

// ---------------------------------------------------------------------------
// VsObj

VsObj::~VsObj() = default;

void VsObj::MakeMembersPrivate()
{
    if (!m_spMembers || !m_spMembers->m_bTemplate)
        return;
    QrlShareObj<QrlHashMap> own(new QrlHashMap());
    m_spMembers->ForEach([&](const VsString& name, const VsHolder& v)
                         { own->Set(name.view(), v); });
    m_spMembers = own;
}

QrlHashMap* VsObj::GetMembers()
{
    MakeMembersPrivate();
    return m_spMembers.Get();
}

bool VsObj::ReachesTable(VsObj* value, const QrlHashMap* table)
{
    if (!value || !value->m_spMembers)
        return false;
    QrlHashMap* first = value->m_spMembers.Get();
    if (first == table)
        return true;
    // Most values (numbers made from a prototype) have members without tables
    // of their own: answer those without allocating.
    bool deeper = false;
    first->ForEach(
        [&](const VsString&, const VsHolder& v)
        {
            if (v && v->m_spMembers)
                deeper = true;
        });
    if (!deeper)
        return false;
    // Member graphs share tables freely, so walk each table once, with an
    // explicit stack: a long chain of members must not exhaust the native
    // stack, and a graph with much sharing must not be walked exponentially.
    std::vector<const QrlHashMap*> stack{first};
    std::unordered_set<const QrlHashMap*> seen{first};
    while (!stack.empty())
    {
        const QrlHashMap* t = stack.back();
        stack.pop_back();
        bool found = false;
        t->ForEach(
            [&](const VsString&, const VsHolder& v)
            {
                if (found || !v || !v->m_spMembers)
                    return;
                const QrlHashMap* m = v->m_spMembers.Get();
                if (m == table)
                {
                    found = true;
                    return;
                }
                if (seen.insert(m).second)
                    stack.push_back(m);
            });
        if (found)
            return true;
    }
    return false;
}

bool VsObj::SetAttr(std::string_view name, const VsHolder& value)
{
    if (!m_spMembers)
        m_spMembers = new QrlHashMap();
    MakeMembersPrivate();
    if (ReachesTable(value.Get(), m_spMembers.Get()))
        return false;
    m_spMembers->Set(name, value);
    return true;
}

VsHolder* VsObj::FindAttr(std::string_view name)
{
    return m_spMembers ? m_spMembers->Find(name) : nullptr;
}

VsHolder VsObj::GetAttr(std::string_view name)
{
    if (VsHolder* v = FindAttr(name))
        return *v;
    std::string msg = "attribute not found: '";
    msg += name;
    msg += "'";
    return MakeErrorValue(msg);
}

bool VsObj::RemoveAttr(std::string_view name)
{
    if (!m_spMembers)
        return false;
    MakeMembersPrivate();
    return m_spMembers->Erase(name);
}

void VsObj::ShareMembers(VsObj& source)
{
    source.MakeMembersPrivate();
    m_spMembers = source.m_spMembers;
}

void VsObj::CopyMembers(VsObj& source)
{
    if (!source.m_spMembers)
        return;
    QrlShareObj<QrlHashMap> src = source.m_spMembers;
    QrlShareObj<QrlHashMap> own(new QrlHashMap());
    src->ForEach([&](const VsString& name, const VsHolder& v)
                 { own->Set(name.view(), v ? v->Clone() : VsHolder()); });
    m_spMembers = own;
}

// ---------------------------------------------------------------------------
// Executable values

bool VsBaseObj::Begin(VsFrame&, VsHolder&)
{
    return true;
}
void VsBaseObj::End(VsFrame&, VsHolder&) {}
bool VsBaseObj::FindSourceLine(std::string_view&, int32_t&) const
{
    return false;
}

VsStatus VsErrorObj::Execute(VsFrame& frame, VsHolder&)
{
    // Copy first: the error value may be the result register SetError replaces.
    VsString msg = m_kMessage;
    frame.SetError(msg.view());
    return VsStatus::Done;
}

VsStatus VsNativeObj::Execute(VsFrame& frame, VsHolder& code)
{
    if (m_pfnFunc)
        m_pfnFunc(m_uiData, frame, code);
    return VsStatus::Done;
}

VsHolder MakeNative(VsNativeFunc fn, uintptr_t data)
{
    return VsHolder(new VsNativeValue(VsNativeObj(fn, data)));
}

VsHolder MakeInlineNative(VsNativeFunc fn, uintptr_t data, VsDirectFunc direct)
{
    VsNativeObj n(fn, data);
    n.m_bInline = true;
    n.m_pfnDirect = direct;
    return VsHolder(new VsNativeValue(n));
}

VsHolder MakeErrorValue(std::string_view message)
{
    return VsHolder(new VsErrorValue(VsErrorObj(message)));
}

VsHolder MakeError(VsMachine& machine, std::string_view message)
{
    machine.ReportError(message);
    return MakeErrorValue(message);
}
