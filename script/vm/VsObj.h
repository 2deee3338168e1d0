#pragma once
// Script values: a counted object holding one native value plus a table of
// named members.  A value's "class" is nothing but the member table it
// shares with its prototype.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "script/vm/QrlContainers.h"
#include "script/vm/QrlShareObj.h"

class VsObj;
class VsBaseObj;
class VsFrame;
class VsThread;
class VsMachine;
using VsHolder = QrlShareObj<VsObj>;

// Outcome of one step of a frame.
enum class VsStatus : int32_t
{
    Continue = 0,
    Yield = 1,
    Done = 2,
    Return = 3,
    Break = 4,
    Error = 5
};

// ---------------------------------------------------------------------------
// Member table: chained hash map from 8-bit names to values, shared by every
// value that uses it.  Starts with 7 buckets and doubles before inserting a
// new key once it holds as many entries as buckets.
class QrlHashMap : public QrlShareObjBase
{
public:
    // One name and its value. Names (mostly a few letters) are kept in the
    // entry itself, so that adding a member takes one pool block; a longer
    // name has a block of its own.
    struct Entry
    {
        static constexpr uint32_t kInlineName = 32;

        Entry(uint32_t hash, std::string_view name, const VsHolder& value)
            : m_uiHash(hash), m_uiNameLength(uint32_t(name.size())), m_spValue(value)
        {
            m_pcName = name.size() <= kInlineName ? m_acInline
                                                  : static_cast<char*>(VsObjAlloc(name.size()));
            // Mostly a few letters: a loop rather than a library call.
            for (size_t i = 0; i < name.size(); ++i)
                m_pcName[i] = name[i];
        }
        ~Entry()
        {
            if (m_pcName != m_acInline)
                VsObjFree(m_pcName);
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        std::string_view Name() const { return std::string_view(m_pcName, m_uiNameLength); }
        VS_POOLED_NEW

        Entry* m_pNext = nullptr;
        uint32_t m_uiHash;
        uint32_t m_uiNameLength;
        VsHolder m_spValue;
        char* m_pcName;
        char m_acInline[kInlineName];
    };

    static constexpr uint32_t kInitialBuckets = 7;

    QrlHashMap();
    ~QrlHashMap() override;
    QrlHashMap(const QrlHashMap&) = delete;
    QrlHashMap& operator=(const QrlHashMap&) = delete;
    VS_POOLED_NEW

    // h := h * 5 + c over the bytes taken as signed 8-bit values.
    static uint32_t Hash(std::string_view name)
    {
        uint32_t h = 0;
        for (char c : name)
            h = h * 5u + uint32_t(int32_t(static_cast<signed char>(c)));
        return h;
    }

    // Every member lookup of a running script comes here: kept inline, and
    // names (mostly a few letters) compared without a library call.
    VsHolder* Find(std::string_view name)
    {
        Entry* e = FindEntry(name, Hash(name));
        return e ? &e->m_spValue : nullptr;
    }
    // The same with the name's Hash computed by the caller (once per
    // instruction rather than once per lookup).
    VsHolder* FindHashed(std::string_view name, uint32_t hash)
    {
        Entry* e = FindEntry(name, hash);
        return e ? &e->m_spValue : nullptr;
    }
    static bool SameName(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    // Re-points an existing name or inserts a new entry at the head of its chain.
    void Set(std::string_view name, const VsHolder& value) { SetHashed(name, Hash(name), value); }
    // The same with hash == Hash(name) computed by the caller.
    void SetHashed(std::string_view name, uint32_t hash, const VsHolder& value);
    bool Erase(std::string_view name);
    size_t Size() const { return m_uiCount; }
    uint32_t BucketCount() const { return m_uiBuckets; }
    // No two tables, alive or gone, ever share an identity.
    uint64_t Id() const { return m_uiId; }
    // Turns this table back into what a fresh copy of model would be (the same
    // names in the same chains and order, bound to the model's values) without
    // a new table.  False when that cannot be done in place (another bucket
    // count, a model name missing or moved); the table is then only partly
    // reset and should be dropped.
    bool ResetTo(const QrlHashMap& model);

    // A template table stands for a private table of its own in every value
    // that uses it; values copy it before changing or sharing it.
    bool m_bTemplate = false;

    // Moves on with every Set, Erase and ResetTo.
    uint64_t m_uiVersion = 0;
    // What VsObj::ReachesTable saw when it last found that no member of this
    // table has members of its own: the table's version and the count of
    // member tables given to values that had none (VsObj::TablesGiven).
    // While both are unchanged the answer stands.
    uint64_t m_uiFlatVersion = UINT64_MAX;
    uint64_t m_uiFlatGiven = 0;

    // Calls f(name as a std::string_view, value holder) for every entry in table order (bucket by
    // bucket, chain order).  f must not change the table.
    template <class F>
    void ForEach(F&& f) const
    {
        for (uint32_t b = 0; b < m_uiBuckets; ++b)
            for (Entry* e = m_ppBuckets[b]; e; e = e->m_pNext)
                f(e->Name(), e->m_spValue);
    }

private:
    Entry* FindEntry(std::string_view name, uint32_t h)
    {
        for (Entry* e = m_ppBuckets[BucketOf(h)]; e; e = e->m_pNext)
            if (e->m_uiHash == h && SameName(e->Name(), name))
                return e;
        return nullptr;
    }
    void Rehash(uint32_t buckets);
    static uint64_t NewId();

    Entry** m_ppBuckets = nullptr;
    uint32_t m_uiBuckets = 0;
    // h % m_uiBuckets by two multiplications instead of a division, which
    // every lookup would wait on: with m = 2^64 / d rounded up,
    // h % d = ((m * h mod 2^64) * d) / 2^64 for every 32-bit h and d.
    uint64_t m_uiBucketMagic = 0;
    uint32_t BucketOf(uint32_t h) const
    {
        const uint64_t low = m_uiBucketMagic * h;
        return uint32_t((static_cast<unsigned __int128>(low) * m_uiBuckets) >> 64);
    }
    size_t m_uiCount = 0;

    // The model of the last successful ResetTo (its address, its identity,
    // no two tables ever sharing one, and its version then) and the entries
    // Set since: the next ResetTo to the same unchanged model only undoes
    // those.  Null once anything else changed the table.
    static constexpr uint32_t kSetLog = 4;
    const QrlHashMap* m_pResetModel = nullptr;
    uint64_t m_uiResetModelId = 0;
    uint64_t m_uiResetModelVersion = 0;
    Entry* m_apSetSinceReset[kSetLog] = {};
    uint32_t m_uiSetSinceReset = 0;
    // Bit i: the entry logged i-th was added by that Set (not re-pointed).
    uint32_t m_uiAddedSinceReset = 0;
    // An entry that ResetTo took out (its value let go), kept for the next
    // Set of the same name: a call's local table loses and gets back the
    // same parameters on every call.
    Entry* m_pSpareEntry = nullptr;
    uint64_t m_uiId = NewId();
};

// Identity of one value type; two values have the same type exactly when
// their records are the same object.
struct VsTypeRecord
{
    const char* m_pcName;
};

// ---------------------------------------------------------------------------
class VsObj : public QrlShareObjBase
{
public:
    VS_POOLED_NEW
    explicit VsObj(const VsTypeRecord* type) : m_pkType(type) {}
    // Shares the source's member table; a copy is held by no table yet.
    VsObj(const VsObj& o) : QrlShareObjBase(o), m_spMembers(o.m_spMembers), m_pkType(o.m_pkType) {}
    VsObj& operator=(const VsObj&) = delete;
    // Inline, so that a number's destruction is one call deep.
    ~VsObj() override = default;

    // The type record, read without a virtual call (the same as GetType).
    const VsTypeRecord* TypeRecord() const { return m_pkType; }

    virtual const VsTypeRecord* GetType() const = 0;
    virtual void* GetValuePtr() = 0;
    // A new value holding a copy of the native value that shares this value's
    // member table.
    virtual VsHolder Clone() = 0;
    // A new value holding a copy of the native value with a member table of
    // its own whose values are clones of this value's members.
    virtual VsHolder DeepClone() = 0;
    // Run as code by a thread: code is the frame's own holder of this object.
    virtual bool Begin(VsFrame& frame, VsHolder& code) = 0;
    virtual VsStatus Execute(VsFrame& frame, VsHolder& code) = 0;
    virtual void End(VsFrame& frame, VsHolder& code) = 0;

    // Sets a member; refused (false, nothing changes) when the value's member
    // graph reaches this object's table.  A shared table changes in place.
    bool SetAttr(std::string_view name, const VsHolder& value)
    {
        return SetAttrHashed(name, QrlHashMap::Hash(name), value);
    }
    // The same with hash == QrlHashMap::Hash(name) computed by the caller.
    bool SetAttrHashed(std::string_view name, uint32_t hash, const VsHolder& value);
    // The member, or a new error value "attribute not found: '<name>'" (nothing
    // is written).
    VsHolder GetAttr(std::string_view name);
    // The member or null, without making an error value.  Read only: the slot
    // may belong to a table that many values share (a prototype's, or the
    // template every value box starts with); change members with SetAttr.
    VsHolder* FindAttr(std::string_view name)
    {
        return m_spMembers ? m_spMembers->Find(name) : nullptr;
    }
    // The same with hash == QrlHashMap::Hash(name) computed by the caller.
    VsHolder* FindAttrHashed(std::string_view name, uint32_t hash)
    {
        return m_spMembers ? m_spMembers->FindHashed(name, hash) : nullptr;
    }
    bool RemoveAttr(std::string_view name);
    // Uses source's member table (a template table is first made source's own).
    void ShareMembers(VsObj& source)
    {
        // Every number made from a prototype comes here: only a template
        // table takes the long way.
        source.MakeMembersPrivate();
        m_spMembers = source.m_spMembers;
        CountTableGiven();
    }
    void CopyMembers(VsObj& source);
    // True when value's member graph reaches the given table.
    static bool ReachesTable(VsObj* value, const QrlHashMap* table)
    {
        // A value without members (most stored values) reaches nothing, and
        // nor does one whose table was last found flat and has not changed
        // since (numbers, which share their prototype's table).
        if (!value || !value->m_spMembers)
            return false;
        const QrlHashMap* first = value->m_spMembers.Get();
        if (first != table && first->m_uiFlatVersion == first->m_uiVersion &&
            first->m_uiFlatGiven == s_uiTablesGiven && s_bRememberFlat)
            return false;
        return ReachesTableWalk(value, table);
    }
    // Whether ReachesTable may answer from what it remembers (the machine's
    // fast paths; see VsMachine::SetFastPaths).
    static void SetRememberFlat(bool on) { s_bRememberFlat = on; }
    // Counts the values that some table has held as a member and that had no
    // member table and were given one: the only way a member of a table comes
    // to have members without the table itself changing.
    static uint64_t TablesGiven() { return s_uiTablesGiven; }
    // Set once a table holds this value as a member.
    void MarkMember() { m_bMember = true; }

    QrlHashMap* GetMembers();
    bool HasMembers() const { return static_cast<bool>(m_spMembers); }
    // The table in use as it is (a template table is not copied).
    const QrlHashMap* MemberTable() const { return m_spMembers.Get(); }
    // Makes this value use the given table (shared, or a template table).
    void UseMemberTable(const QrlShareObj<QrlHashMap>& table)
    {
        m_spMembers = table;
        CountTableGiven();
    }
    // The executable native value behind this value, or null for plain values.
    virtual VsBaseObj* GetExecutable() { return nullptr; }

protected:
    // Member tables marked as a template stand for a private table of each
    // value that uses them; the value gets its real private copy before the
    // table is changed or shared (see MakeMembersPrivate).
    void MakeMembersPrivate()
    {
        if (m_spMembers && m_spMembers->m_bTemplate)
            CopyTemplateMembers();
    }
    void CountTableGiven()
    {
        if (m_bMember)
            ++s_uiTablesGiven;
    }

    // First, so that it takes the padding behind the reference count.
    bool m_bMember = false;
    QrlShareObj<QrlHashMap> m_spMembers;
    static inline uint64_t s_uiTablesGiven = 0;
    static inline bool s_bRememberFlat = true;

private:
    void CopyTemplateMembers();
    static bool ReachesTableWalk(VsObj* value, const QrlHashMap* table);

    const VsTypeRecord* m_pkType;
};

// ---------------------------------------------------------------------------
// Base of executable native values (builtins, natives, errors, compiled code).
class VsBaseObj
{
public:
    virtual ~VsBaseObj() = default;
    virtual bool Begin(VsFrame& frame, VsHolder& code);
    virtual VsStatus Execute(VsFrame& frame, VsHolder& code) = 0;
    virtual void End(VsFrame& frame, VsHolder& code);
    // Source position of the code at its current point, for traces; false when
    // this object is not compiled code.
    virtual bool FindSourceLine(std::string_view& name, int32_t& line) const;
};

// Policies: plain values evaluate to themselves, executable values forward
// to their VsBaseObj.
struct VsDefaultOperate
{
};
struct VsObjectOperate
{
};

template <class T>
using VsPolicyOf =
    std::conditional_t<std::is_base_of_v<VsBaseObj, T>, VsObjectOperate, VsDefaultOperate>;

// Sets the frame's thread's result register (defined with the machine).
void VsSetFrameResult(VsFrame& frame, const VsHolder& value);

template <class T, class Policy = VsPolicyOf<T>>
class VsObj_type : public VsObj
{
public:
    VsObj_type() : VsObj(&s_kType) {}
    explicit VsObj_type(const T& v) : VsObj(&s_kType), m_kValue(v) {}
    explicit VsObj_type(T&& v) : VsObj(&s_kType), m_kValue(std::move(v)) {}

    static const VsTypeRecord* Type() { return &s_kType; }
    // A new value v that uses table as ShareMembers with a prototype using
    // it (not a template table) would make it, built in a block waiting in
    // the pool: no call on the way. Null, with nothing made, when no block is
    // waiting.
    static VsObj_type* TryInWaitingBlock(QrlHashMap* table, const T& v)
    {
        static_assert(sizeof(VsObj_type) <= kVsSmallBlock);
        void* block = VsObjTakeWaiting(sizeof(VsObj_type));
        if (!block)
            return nullptr;
        auto* o = ::new (block) VsObj_type(v);
        o->m_spMembers = table;
        return o;
    }
    const VsTypeRecord* GetType() const override { return &s_kType; }
    void* GetValuePtr() override { return &m_kValue; }
    VsHolder Clone() override
    {
        MakeMembersPrivate();
        return VsHolder(new VsObj_type(*this));
    }
    VsHolder DeepClone() override
    {
        auto* o = new VsObj_type(m_kValue);
        VsHolder h(o);
        o->CopyMembers(*this);
        return h;
    }
    bool Begin(VsFrame& frame, VsHolder& code) override
    {
        if constexpr (std::is_same_v<Policy, VsObjectOperate>)
            return m_kValue.Begin(frame, code);
        else
            return true;
    }
    VsStatus Execute(VsFrame& frame, VsHolder& code) override
    {
        if constexpr (std::is_same_v<Policy, VsObjectOperate>)
        {
            return m_kValue.Execute(frame, code);
        }
        else
        {
            VsSetFrameResult(frame, code);
            return VsStatus::Done;
        }
    }
    void End(VsFrame& frame, VsHolder& code) override
    {
        if constexpr (std::is_same_v<Policy, VsObjectOperate>)
            m_kValue.End(frame, code);
    }
    VsBaseObj* GetExecutable() override
    {
        if constexpr (std::is_same_v<Policy, VsObjectOperate>)
            return &m_kValue;
        else
            return nullptr;
    }

    T m_kValue;

private:
    static inline const VsTypeRecord s_kType{"VsObj_type"};
};

// Type test: the native value when the holder is non-null and of type T.
template <class T>
inline T* VsCast(VsObj* o)
{
    if (o && o->TypeRecord() == VsObj_type<T>::Type())
        return &static_cast<VsObj_type<T>*>(o)->m_kValue;
    return nullptr;
}
template <class T>
inline T* VsCast(const VsHolder& h)
{
    return VsCast<T>(h.Get());
}
template <class T>
inline bool VsIs(const VsHolder& h)
{
    return h && h->TypeRecord() == VsObj_type<T>::Type();
}

// ---------------------------------------------------------------------------
using VsList = QrlList<VsHolder, QrlAllocator<VsHolder>>;

namespace velspar
{
// Box holding one value; copying a box deep-clones the contained value.
class VsValueObj
{
public:
    VsValueObj() = default;
    explicit VsValueObj(const VsHolder& v) : m_spValue(v) {}
    VsValueObj(const VsValueObj& o) : m_spValue(o.m_spValue ? o.m_spValue->DeepClone() : VsHolder())
    {
    }
    VsValueObj(VsValueObj&& o) noexcept = default;
    VsValueObj& operator=(const VsValueObj& o)
    {
        if (this != &o)
            m_spValue = o.m_spValue ? o.m_spValue->DeepClone() : VsHolder();
        return *this;
    }
    VsHolder m_spValue;
};
} // namespace velspar

using VsIntObj = VsObj_type<int32_t>;
using VsFloatObj = VsObj_type<float>;
using VsWStringObj = VsObj_type<VsWString>;
using VsListObj = VsObj_type<VsList>;
using VsBoxObj = VsObj_type<velspar::VsValueObj>;

// ---------------------------------------------------------------------------
// Error value: what failed lookups and failed natives leave behind.
class VsErrorObj : public VsBaseObj
{
public:
    VsErrorObj() = default;
    explicit VsErrorObj(std::string_view message) : m_kMessage(message) {}
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
    VsString m_kMessage;
};

// Native function value: one plain function serves several members through
// its data word (pointer-sized here).
using VsNativeFunc = void (*)(uintptr_t data, VsFrame& frame, VsHolder& code);
// What the native does for one argument, without a frame: the argument is
// given as its native value and type record. Sets `result` to what the
// native would leave in the result register and answers true; answers false,
// changing nothing, for any call that would not end that plainly (another
// argument type, an error to report): the caller then makes the full call.
// `result` may come holding an integer that no one else holds, offered for
// the answer (a comparison writes its answer there when the integer is what
// a new one would be); a native may also replace it. `argHolder` is the
// value the full call would pass, for a native that keeps it (a list push);
// null when the caller has only the native value (a number literal).
using VsDirectFunc = bool (*)(uintptr_t data, VsObj& self, const void* arg,
                              const VsTypeRecord* argType, const VsHolder* argHolder,
                              VsHolder& result);

class VsNativeObj : public VsBaseObj
{
public:
    VsNativeObj() = default;
    VsNativeObj(VsNativeFunc fn, uintptr_t data) : m_pfnFunc(fn), m_uiData(data) {}
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
    VsNativeFunc m_pfnFunc = nullptr;
    uintptr_t m_uiData = 0;
    // Set on natives that run no script code, push no frames and look at no
    // thread state (the members of the number, text, list and box
    // prototypes): a method call of one may run it without pushing a frame
    // when the turns the frame would take are left (VsThread::CallInline).
    bool m_bInline = false;
    // Set on a few inline natives (number operators and comparisons, list
    // "at" and "push_back"); see VsDirectFunc.
    VsDirectFunc m_pfnDirect = nullptr;
};

using VsErrorValue = VsObj_type<VsErrorObj>;
using VsNativeValue = VsObj_type<VsNativeObj>;

// A new native-function value.
VsHolder MakeNative(VsNativeFunc fn, uintptr_t data = 0);
// The same for a native that may run inline (see VsNativeObj::m_bInline).
VsHolder MakeInlineNative(VsNativeFunc fn, uintptr_t data = 0, VsDirectFunc direct = nullptr);
// A new error value holding the message, without writing it anywhere.
VsHolder MakeErrorValue(std::string_view message);
// Writes the message through the machine's ReportError, then returns a new
// error value holding it.
VsHolder MakeError(VsMachine& machine, std::string_view message);
