#include "script/vm/VsObj.h"

#include <atomic>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "script/vm/VsMachine.h"

// ---------------------------------------------------------------------------
// QrlHashMap

// A new member takes one small block of the value pool.
static_assert(sizeof(QrlHashMap::Entry) <= kVsSmallBlock);

uint64_t QrlHashMap::NewId()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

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
    delete m_pSpareEntry;
    VsObjFree(m_ppBuckets);
}

void QrlHashMap::Rehash(uint32_t buckets)
{
    m_pResetModel = nullptr;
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
    m_uiBucketMagic = UINT64_MAX / buckets + 1;
}

void QrlHashMap::SetHashed(std::string_view name, uint32_t h, const VsHolder& value)
{
    ++m_uiVersion;
    if (value)
        value->MarkMember();
    Entry* e = FindEntry(name, h);
    bool added = false;
    if (e)
    {
        e->m_spValue = value;
    }
    else
    {
        added = true;
        if (m_uiCount >= m_uiBuckets)
            Rehash(m_uiBuckets * 2);
        if (m_pSpareEntry && m_pSpareEntry->m_uiHash == h && SameName(m_pSpareEntry->Name(), name))
        {
            e = std::exchange(m_pSpareEntry, nullptr);
            e->m_spValue = value;
        }
        else
        {
            e = new Entry(h, name, value);
        }
        uint32_t b = BucketOf(h);
        e->m_pNext = m_ppBuckets[b];
        m_ppBuckets[b] = e;
        ++m_uiCount;
    }
    if (m_pResetModel)
    {
        if (m_uiSetSinceReset < kSetLog)
        {
            if (added)
                m_uiAddedSinceReset |= 1u << m_uiSetSinceReset;
            m_apSetSinceReset[m_uiSetSinceReset++] = e;
        }
        else
        {
            m_pResetModel = nullptr;
        }
    }
}

bool QrlHashMap::Erase(std::string_view name)
{
    ++m_uiVersion;
    m_pResetModel = nullptr;
    uint32_t h = Hash(name);
    for (Entry** link = &m_ppBuckets[BucketOf(h)]; *link; link = &(*link)->m_pNext)
    {
        Entry* e = *link;
        if (e->m_uiHash == h && SameName(e->Name(), name))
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
    const bool sinceReset = m_pResetModel == &model && VsMachine::FastPaths() &&
                            m_uiResetModelId == model.m_uiId &&
                            m_uiResetModelVersion == model.m_uiVersion;
    // Nothing changed since the last reset to the same unchanged model.
    if (sinceReset && m_uiSetSinceReset == 0)
        return true;
    ++m_uiVersion;
    if (m_uiBuckets != model.m_uiBuckets)
    {
        m_pResetModel = nullptr;
        return false;
    }
    if (sinceReset)
    {
        // Only Set ran since the table was last the model's copy: the entries
        // it added go (an added entry sits at its chain's head, or behind
        // other added ones), the ones it re-pointed take the model's values.
        for (uint32_t i = 0; i < m_uiSetSinceReset; ++i)
        {
            Entry* e = m_apSetSinceReset[i];
            if (!e)
                continue;
            // An entry Set twice is undone once.
            for (uint32_t j = i + 1; j < m_uiSetSinceReset; ++j)
                if (m_apSetSinceReset[j] == e)
                    m_apSetSinceReset[j] = nullptr;
            // An entry Set added has a name the model does not have (the
            // table had the model's names then); only a re-pointed one is
            // looked up there.
            const bool added = (m_uiAddedSinceReset >> i) & 1u;
            if (const VsHolder* v =
                    added ? nullptr
                          : const_cast<QrlHashMap&>(model).FindHashed(e->Name(), e->m_uiHash))
            {
                if (e->m_spValue != *v)
                {
                    e->m_spValue = *v;
                    if (e->m_spValue)
                        e->m_spValue->MarkMember();
                }
                continue;
            }
            for (Entry** link = &m_ppBuckets[BucketOf(e->m_uiHash)]; *link;
                 link = &(*link)->m_pNext)
            {
                if (*link == e)
                {
                    *link = e->m_pNext;
                    --m_uiCount;
                    break;
                }
            }
            if (m_pSpareEntry)
            {
                delete e;
            }
            else
            {
                e->m_spValue.Release();
                m_pSpareEntry = e;
            }
        }
        m_uiSetSinceReset = 0;
        m_uiAddedSinceReset = 0;
        return true;
    }
    m_pResetModel = nullptr;
    m_uiCount = 0;
    for (uint32_t b = 0; b < m_uiBuckets; ++b)
    {
        // Names the model does not have go.
        for (Entry** link = &m_ppBuckets[b]; *link;)
        {
            Entry* e = *link;
            bool known = false;
            for (const Entry* m = model.m_ppBuckets[b]; m && !known; m = m->m_pNext)
                known = m->m_uiHash == e->m_uiHash && SameName(m->Name(), e->Name());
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
            if (m->m_uiHash != e->m_uiHash || !SameName(m->Name(), e->Name()))
                return false;
            if (e->m_spValue != m->m_spValue)
            {
                e->m_spValue = m->m_spValue;
                if (e->m_spValue)
                    e->m_spValue->MarkMember();
            }
        }
        if (i != k)
            return false;
        m_uiCount += k;
    }
    m_pResetModel = &model;
    m_uiResetModelId = model.m_uiId;
    m_uiResetModelVersion = model.m_uiVersion;
    m_uiSetSinceReset = 0;
    m_uiAddedSinceReset = 0;
    return true;
}

// ---------------------------------------------------------------------------
// VsObj

void VsObj::CopyTemplateMembers()
{
    QrlShareObj<QrlHashMap> own(new QrlHashMap());
    m_spMembers->ForEach([&](std::string_view name, const VsHolder& v) { own->Set(name, v); });
    m_spMembers = own;
}

QrlHashMap* VsObj::GetMembers()
{
    MakeMembersPrivate();
    return m_spMembers.Get();
}

bool VsObj::ReachesTableWalk(VsObj* value, const QrlHashMap* table)
{
    QrlHashMap* first = value->m_spMembers.Get();
    if (first == table)
        return true;
    // Most values (numbers made from a prototype) have members without tables
    // of their own: answer those without allocating, and without looking
    // again while neither the table nor any member's table has changed.
    const uint64_t given = s_uiTablesGiven;
    if (first->m_uiFlatVersion == first->m_uiVersion && first->m_uiFlatGiven == given &&
        VsMachine::FastPaths())
        return false;
    bool deeper = false;
    first->ForEach(
        [&](std::string_view, const VsHolder& v)
        {
            if (v && v->m_spMembers)
                deeper = true;
        });
    if (!deeper)
    {
        first->m_uiFlatVersion = first->m_uiVersion;
        first->m_uiFlatGiven = given;
        return false;
    }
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
            [&](std::string_view, const VsHolder& v)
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

bool VsObj::SetAttrHashed(std::string_view name, uint32_t hash, const VsHolder& value)
{
    if (!m_spMembers)
    {
        m_spMembers = new QrlHashMap();
        CountTableGiven();
    }
    MakeMembersPrivate();
    if (ReachesTable(value.Get(), m_spMembers.Get()))
        return false;
    m_spMembers->SetHashed(name, hash, value);
    return true;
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

void VsObj::CopyMembers(VsObj& source)
{
    if (!source.m_spMembers)
        return;
    QrlShareObj<QrlHashMap> src = source.m_spMembers;
    QrlShareObj<QrlHashMap> own(new QrlHashMap());
    src->ForEach([&](std::string_view name, const VsHolder& v)
                 { own->Set(name, v ? v->Clone() : VsHolder()); });
    m_spMembers = own;
    CountTableGiven();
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
