/*
 * Implements the per-record behaviour of animation keys by filling tables of function pointers,
 * one slot per key content (float, position, rotation, colour, bool) and key type, which callers
 * reach through AnimationKey's Get...Function lookups. Key arrays live in one engine allocation
 * with the key count in a header ahead of the first key, and callers walk them with a per-type
 * stride taken from the size table. Evaluation runs through Search, which finds the segment around
 * a time, reusing a caller's cached index, and hands a normalized parameter to the type's
 * interpolation entry. Spline types read derived values (tangents, cubic coefficients,
 * intermediate quaternions) that a fill entry must compute after loading or inserting. Euler
 * rotation records own three float key arrays, one per axis, and route allocation, copying,
 * loading, saving, insertion and evaluation through the float entries for each axis's type.
 */
#include "engine/anim/NiAnimationKey.h"

#include "engine/core/math/VectorUtil.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace
{
// ---------------------------------------------------------------------------
// Key arrays: one engine block with the key count in a header ahead of the
// first key (16 bytes, so the keys keep the block's alignment).

constexpr size_t KEY_ARRAY_HEADER = 16;

// Returns a pointer just past the 16-byte header, so the block always starts 16 bytes before the
// first key; only pointers made here may go to KeyArrayCount or FreeKeyBlock. A zero count or a
// failed allocation gives null, and each key is default-constructed in place. The count goes into
// the header's first bytes, where KeyArrayCount reads it back.
template <class K>
K* AllocKeyArray(unsigned int uiCount)
{
    if (uiCount == 0)
        return nullptr;
    char* pcBlock = static_cast<char*>(NiAlloc(KEY_ARRAY_HEADER + size_t(uiCount) * sizeof(K)));
    if (!pcBlock)
        return nullptr;
    std::memcpy(pcBlock, &uiCount, sizeof(uiCount));
    K* pkKeys = reinterpret_cast<K*>(pcBlock + KEY_ARRAY_HEADER);
    for (unsigned int i = 0; i < uiCount; i++)
        new (&pkKeys[i]) K();
    return pkKeys;
}

// Reads the count that AllocKeyArray stored 16 bytes before the keys, so the pointer must be
// non-null and come from AllocKeyArray.
unsigned int KeyArrayCount(const AnimationKey* pkKeys)
{
    unsigned int uiCount;
    std::memcpy(&uiCount, reinterpret_cast<const char*>(pkKeys) - KEY_ARRAY_HEADER,
                sizeof(uiCount));
    return uiCount;
}

// Frees the whole block from its header start and ignores null. Key destructors are not run, so a
// record that owns memory, such as an Euler key with axis arrays, must release it first, as
// DeleteEulerArray does.
void FreeKeyBlock(AnimationKey* pkKeys)
{
    if (pkKeys)
        NiFree(reinterpret_cast<char*>(pkKeys) - KEY_ARRAY_HEADER);
}

// ---------------------------------------------------------------------------
// Per-content values

template <KeyContent C>
struct Content;
// Each specialization ties a key content to its base record and value type. Default is the result
// when there are no keys to read, and Get and Set cast the AnimationKey to that base to reach its
// value field.
template <>
struct Content<AnimationKey::FLOATKEY>
{
    using Base = FloatKey;
    using Value = float;
    static Value Default() { return 0.0f; }
    static Value Get(const AnimationKey* pk) { return static_cast<const Base*>(pk)->m_fValue; }
    static void Set(AnimationKey* pk, const Value& v) { static_cast<Base*>(pk)->m_fValue = v; }
};
template <>
struct Content<AnimationKey::POSKEY>
{
    using Base = PosKey;
    using Value = NiPoint3;
    static Value Default() { return NiPoint3(0.0f, 0.0f, 0.0f); }
    static Value Get(const AnimationKey* pk) { return static_cast<const Base*>(pk)->m_kPos; }
    static void Set(AnimationKey* pk, const Value& v) { static_cast<Base*>(pk)->m_kPos = v; }
};
template <>
struct Content<AnimationKey::ROTKEY>
{
    using Base = RotKey;
    using Value = NiQuaternion;
    // The default rotation is built as (1, 0, 0, 0), the same value IdentityQuat writes for the
    // base rotation row.
    static Value Default() { return NiQuaternion(1.0f, 0.0f, 0.0f, 0.0f); }
    static Value Get(const AnimationKey* pk) { return static_cast<const Base*>(pk)->m_quat; }
    static void Set(AnimationKey* pk, const Value& v) { static_cast<Base*>(pk)->m_quat = v; }
};
template <>
struct Content<AnimationKey::COLORKEY>
{
    using Base = ColorKey;
    using Value = NiColorA;
    static Value Default() { return NiColorA(0.0f, 0.0f, 0.0f, 1.0f); }
    static Value Get(const AnimationKey* pk) { return static_cast<const Base*>(pk)->m_kColor; }
    static void Set(AnimationKey* pk, const Value& v) { static_cast<Base*>(pk)->m_kColor = v; }
};
template <>
struct Content<AnimationKey::BOOLKEY>
{
    using Base = BoolKey;
    using Value = bool;
    static Value Default() { return false; }
    // Stored as a number: any nonzero value reads as true, and Set writes only 0 or 1.
    static Value Get(const AnimationKey* pk) { return static_cast<const Base*>(pk)->m_bBool != 0; }
    static void Set(AnimationKey* pk, const Value& v)
    {
        static_cast<Base*>(pk)->m_bBool = v ? 1 : 0;
    }
};

// ---------------------------------------------------------------------------
// The tables

struct KeyTables
{
    // One slot per content and type pair, as TableIndex numbers them. Slots that no Register call
    // or constructor line fills stay null, and the public lookups hand that null back, so callers
    // test each entry before calling it.
    static constexpr unsigned int N = 36;
    AnimationKey::FillDerivedValuesFunction fill[N] = {};
    AnimationKey::InsertKeyFunction insert[N] = {};
    AnimationKey::DeleteKeyArrayFunction del[N] = {};
    AnimationKey::CreateKeyArrayFunction create[N] = {};
    AnimationKey::CopyKeyFunction copy[N] = {};
    AnimationKey::SaveKeysFunction save[N] = {};
    AnimationKey::KeysEqualFunction equal[N] = {};
    AnimationKey::InterpFunction d2[N] = {};
    AnimationKey::InterpFunction d1[N] = {};
    AnimationKey::InterpFunction interp[N] = {};
    AnimationKey::CurvatureFunction curvature[N] = {};
    AnimationKey::LoadKeysFunction load[N] = {};
    // Byte stride of one record, the ucSize that GetKeyAt walks arrays with; zero means the pair
    // has no records.
    unsigned char size[N] = {};
    KeyTables();
};

// The table is a function-local static, so its constructor runs once, on the first lookup, search
// or EnsureTables call.
const KeyTables& Tables()
{
    static const KeyTables s_kTables;
    return s_kTables;
}

// Rejects out-of-range enum values before TableIndex indexes the tables.
bool ValidPair(KeyContent eC, KeyType eT)
{
    return eC < AnimationKey::NUMKEYCONTENTS && eT < AnimationKey::NUMKEYTYPES;
}

// ---------------------------------------------------------------------------
// Cached search

template <KeyContent C>
typename Content<C>::Value Search(float fTime, AnimationKey* pkKeys, KeyType eType,
                                  unsigned int uiCount, unsigned int& uiLastIdx,
                                  unsigned char ucSize)
{
    using Traits = Content<C>;
    // Search returns the value at fTime from a key array whose records lie ucSize bytes apart in
    // ascending time order. uiLastIdx is a cache the caller keeps between calls: searching starts
    // there and walks forward, so times that move forward cost few steps. Each early exit returns
    // the content's Default unless one key's own value applies.
    typename Traits::Value kResult = Traits::Default();
    if (!ValidPair(C, eType))
        return kResult;
    AnimationKey::InterpFunction pfnInterp = Tables().interp[AnimationKey::TableIndex(C, eType)];
    // An Euler array is evaluated by its interpolation entry alone. That entry gets the absolute
    // time rather than a segment parameter, the first record and no second key, and the per-axis
    // caches inside the record replace uiLastIdx.
    if (C == AnimationKey::ROTKEY && eType == AnimationKey::EULERKEY)
    {
        if (pfnInterp && pkKeys && uiCount > 0)
            pfnInterp(fTime, pkKeys, nullptr, &kResult);
        return kResult;
    }
    // An empty array never reaches the search.
    if (!pkKeys || uiCount == 0 || !pfnInterp)
        return kResult;
    // With one key there is no segment, so its value holds at every time.
    if (uiCount == 1)
        return Traits::Get(pkKeys);

    // Start from the cached index if it still lies inside the array. If that key comes after the
    // time, or the time is NaN and fails the <= test, restart from key 0.
    unsigned int i = uiLastIdx < uiCount ? uiLastIdx : 0;
    if (!(pkKeys->GetKeyAt(i, ucSize)->m_fTime <= fTime))
        i = 0;
    // Advance while the next key is strictly earlier, so afterwards fTime <= time of key i + 1
    // whenever that key exists. With keys at 0, 1 and 2 and fTime 1, key 1 is not before 1, so i
    // stays 0 and the segment runs from 0 to 1.
    while (i + 1 < uiCount && pkKeys->GetKeyAt(i + 1, ucSize)->m_fTime < fTime)
        i++;
    // Stored so that the next call with a later time resumes here.
    uiLastIdx = i;

    AnimationKey* pkKey0 = pkKeys->GetKeyAt(i, ucSize);
    // Every key lies before the time: the last value, without a key i + 1.
    if (i + 1 >= uiCount)
        return Traits::Get(pkKey0);
    AnimationKey* pkKey1 = pkKeys->GetKeyAt(i + 1, ucSize);
    const float fSpan = pkKey1->m_fTime - pkKey0->m_fTime;
    // Two keys at one time: the later one's value rather than 0/0.
    if (fSpan == 0.0f)
        return Traits::Get(pkKey1);
    // u = (fTime - t0) / span, which is 1 when fTime equals the next key's time. In the example
    // above u = 1 / 1 = 1, and a step entry then returns key 1's value. A time before key 0 gives
    // u below 0; SearchDefault returns the first value for such times before calling here.
    pfnInterp((fTime - pkKey0->m_fTime) / fSpan, pkKey0, pkKey1, &kResult);
    return kResult;
}

// Gives the same result as Search without a caller cache, but times outside the keys return the
// first or last key's value instead of reaching interpolation. With keys at 1 and 3, fTime 0
// returns key 1's value and fTime 5 returns key 3's. A null or empty array gives the content's
// Default.
template <KeyContent C>
typename Content<C>::Value SearchDefault(float fTime, AnimationKey* pkKeys, KeyType eType,
                                         unsigned int uiCount, unsigned char ucSize)
{
    using Traits = Content<C>;
    if (!pkKeys || uiCount == 0)
        return Traits::Default();
    // An Euler key's own time and quaternion are never set (its three axes
    // hold the keys): range checks on them would compare an unset time and
    // hand back a zero quaternion, so the axes' searches bound the time.
    if (!(C == AnimationKey::ROTKEY && eType == AnimationKey::EULERKEY))
    {
        if (pkKeys->m_fTime > fTime)
            return Traits::Get(pkKeys);
        AnimationKey* pkLast = pkKeys->GetKeyAt(uiCount - 1, ucSize);
        if (pkLast->m_fTime < fTime)
            return Traits::Get(pkLast);
    }
    // A local index starts each search at key 0 and leaves no state behind, so this suits callers
    // that keep no cache, as InsertKey does.
    unsigned int uiLast = 0;
    return Search<C>(fTime, pkKeys, eType, uiCount, uiLast, ucSize);
}

// ---------------------------------------------------------------------------
// Generic table entries

template <class K>
AnimationKey* CreateArray(unsigned int uiCount)
{
    return AllocKeyArray<K>(uiCount);
}

template <class K>
void DeleteArray(AnimationKey* pkKeys)
{
    // Storage records own no memory, so freeing the block is all a delete needs; null passes
    // through FreeKeyBlock unchanged.
    FreeKeyBlock(pkKeys);
}

// Byte copy of one record of type K. The static_assert limits it to records a memcpy can copy.
// Euler records, whose axis arrays a byte copy would share, have their own entry, CopyEuler.
template <class K>
void CopyOne(AnimationKey* pkDest, const AnimationKey* pkSrc)
{
    static_assert(std::is_trivially_copyable_v<K>);
    std::memcpy(static_cast<void*>(pkDest), pkSrc, sizeof(K));
}

// Entries for the base rows, which have no records of their own; each one does nothing or returns
// null.
void NoFill(AnimationKey*, unsigned int, unsigned char) {}
void NoDelete(AnimationKey*) {}
AnimationKey* NoCreate(unsigned int)
{
    return nullptr;
}
void NoCopy(AnimationKey*, const AnimationKey*) {}
void NoSave(NiStream&, AnimationKey*, unsigned int) {}
AnimationKey* NoLoad(NiStream&, unsigned int)
{
    return nullptr;
}
// NoInterp leaves the output untouched, so the caller's default stays the result. The functions
// below it write the content's default value for base rows.
void NoInterp(float, AnimationKey*, AnimationKey*, void*) {}
void ZeroPoint(float, AnimationKey*, AnimationKey*, void* pv)
{
    *static_cast<NiPoint3*>(pv) = NiPoint3(0.0f, 0.0f, 0.0f);
}
void IdentityQuat(float, AnimationKey*, AnimationKey*, void* pv)
{
    *static_cast<NiQuaternion*>(pv) = NiQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
}
void OpaqueBlack(float, AnimationKey*, AnimationKey*, void* pv)
{
    *static_cast<NiColorA*>(pv) = NiColorA(0.0f, 0.0f, 0.0f, 1.0f);
}
void FalseByte(float, AnimationKey*, AnimationKey*, void* pv)
{
    *static_cast<bool*>(pv) = false;
}
float NoCurvature(AnimationKey*, unsigned int)
{
    return 0.0f;
}

// Compares time plus value only; spline records whose extra fields matter get their own equal
// entries in the constructor.
template <KeyContent C>
bool BaseEqual(const AnimationKey& kA, const AnimationKey& kB)
{
    using Traits = Content<C>;
    return AnimationKey::TimeEquals(kA, kB) && Traits::Get(&kA) == Traits::Get(&kB);
}

// Picks the value field of a float or position record, so the TCB and Bezier templates work for
// both.
float& ValueRef(FloatKey& k)
{
    return k.m_fValue;
}
NiPoint3& ValueRef(PosKey& k)
{
    return k.m_kPos;
}

// Reading and writing plain fields.
void LoadF(NiStream& kStream, float& f)
{
    NiStreamLoadBinary(kStream, f);
}
void SaveF(NiStream& kStream, float f)
{
    NiStreamSaveBinary(kStream, f);
}

// Stream fields of each record, with their byte count for the bounds check.
template <class K>
struct Fields;

// Each Fields specialization reads and writes one record's stream fields in a fixed order with
// time first, and Save mirrors Load, so a saved block loads back field for field. A TCB float
// record, for example, is five floats, 20 bytes.
template <>
struct Fields<LinearFloatKey>
{
    static constexpr unsigned int BYTES = 8;
    static void Load(NiStream& s, LinearFloatKey& k)
    {
        k.LoadTime(s);
        LoadF(s, k.m_fValue);
    }
    static void Save(NiStream& s, LinearFloatKey& k)
    {
        k.SaveTime(s);
        SaveF(s, k.m_fValue);
    }
};
template <>
struct Fields<StepFloatKey>
{
    static constexpr unsigned int BYTES = 8;
    static void Load(NiStream& s, StepFloatKey& k)
    {
        k.LoadTime(s);
        LoadF(s, k.m_fValue);
    }
    static void Save(NiStream& s, StepFloatKey& k)
    {
        k.SaveTime(s);
        SaveF(s, k.m_fValue);
    }
};
template <>
struct Fields<BezierFloatKey>
{
    static constexpr unsigned int BYTES = 16;
    static void Load(NiStream& s, BezierFloatKey& k)
    {
        k.LoadTime(s);
        LoadF(s, k.m_fValue);
        LoadF(s, k.m_fInTan);
        LoadF(s, k.m_fOutTan);
    }
    static void Save(NiStream& s, BezierFloatKey& k)
    {
        k.SaveTime(s);
        SaveF(s, k.m_fValue);
        SaveF(s, k.m_fInTan);
        SaveF(s, k.m_fOutTan);
    }
};
template <>
struct Fields<TCBFloatKey>
{
    static constexpr unsigned int BYTES = 20;
    // Only tension, continuity and bias are streamed; the derivatives m_fDS and m_fDD are computed
    // by FillTCBFloat.
    static void Load(NiStream& s, TCBFloatKey& k)
    {
        k.LoadTime(s);
        LoadF(s, k.m_fValue);
        LoadF(s, k.m_fTension);
        LoadF(s, k.m_fContinuity);
        LoadF(s, k.m_fBias);
    }
    static void Save(NiStream& s, TCBFloatKey& k)
    {
        k.SaveTime(s);
        SaveF(s, k.m_fValue);
        SaveF(s, k.m_fTension);
        SaveF(s, k.m_fContinuity);
        SaveF(s, k.m_fBias);
    }
};
template <class K>
struct PointFields
{
    static constexpr unsigned int BYTES = 16;
    static void Load(NiStream& s, K& k)
    {
        k.LoadTime(s);
        k.m_kPos.LoadBinary(s);
    }
    static void Save(NiStream& s, K& k)
    {
        k.SaveTime(s);
        k.m_kPos.SaveBinary(s);
    }
};
template <>
struct Fields<LinearPosKey> : PointFields<LinearPosKey>
{
};
template <>
struct Fields<StepPosKey> : PointFields<StepPosKey>
{
};
template <>
struct Fields<BezierPosKey>
{
    static constexpr unsigned int BYTES = 40;
    // The coefficients m_kA and m_kB are not streamed; FillBezierPos computes them from the loaded
    // tangents.
    static void Load(NiStream& s, BezierPosKey& k)
    {
        k.LoadTime(s);
        k.m_kPos.LoadBinary(s);
        k.m_kInTan.LoadBinary(s);
        k.m_kOutTan.LoadBinary(s);
    }
    static void Save(NiStream& s, BezierPosKey& k)
    {
        k.SaveTime(s);
        k.m_kPos.SaveBinary(s);
        k.m_kInTan.SaveBinary(s);
        k.m_kOutTan.SaveBinary(s);
    }
};
template <>
struct Fields<TCBPosKey>
{
    static constexpr unsigned int BYTES = 28;
    // Derivatives and cubic coefficients are not streamed; FillTCBPos rebuilds them.
    static void Load(NiStream& s, TCBPosKey& k)
    {
        k.LoadTime(s);
        k.m_kPos.LoadBinary(s);
        LoadF(s, k.m_fTension);
        LoadF(s, k.m_fContinuity);
        LoadF(s, k.m_fBias);
    }
    static void Save(NiStream& s, TCBPosKey& k)
    {
        k.SaveTime(s);
        k.m_kPos.SaveBinary(s);
        SaveF(s, k.m_fTension);
        SaveF(s, k.m_fContinuity);
        SaveF(s, k.m_fBias);
    }
};
template <class K>
struct QuatFields
{
    static constexpr unsigned int BYTES = 20;
    static void Load(NiStream& s, K& k)
    {
        k.LoadTime(s);
        k.m_quat.LoadBinary(s);
    }
    static void Save(NiStream& s, K& k)
    {
        k.SaveTime(s);
        k.m_quat.SaveBinary(s);
    }
};
template <>
struct Fields<LinearRotKey> : QuatFields<LinearRotKey>
{
};
// Only time and quaternion are streamed; FillBezierRot computes the intermediate quaternion.
template <>
struct Fields<BezierRotKey> : QuatFields<BezierRotKey>
{
};
template <>
struct Fields<StepRotKey> : QuatFields<StepRotKey>
{
};
template <>
struct Fields<TCBRotKey>
{
    static constexpr unsigned int BYTES = 32;
    // m_A and m_B are not streamed; FillTCBRot recomputes them.
    static void Load(NiStream& s, TCBRotKey& k)
    {
        k.LoadTime(s);
        k.m_quat.LoadBinary(s);
        LoadF(s, k.m_fTension);
        LoadF(s, k.m_fContinuity);
        LoadF(s, k.m_fBias);
    }
    static void Save(NiStream& s, TCBRotKey& k)
    {
        k.SaveTime(s);
        k.m_quat.SaveBinary(s);
        SaveF(s, k.m_fTension);
        SaveF(s, k.m_fContinuity);
        SaveF(s, k.m_fBias);
    }
};
template <class K>
struct ColorFields
{
    static constexpr unsigned int BYTES = 20;
    static void Load(NiStream& s, K& k)
    {
        k.LoadTime(s);
        k.m_kColor.LoadBinary(s);
    }
    static void Save(NiStream& s, K& k)
    {
        k.SaveTime(s);
        k.m_kColor.SaveBinary(s);
    }
};
template <>
struct Fields<LinearColorKey> : ColorFields<LinearColorKey>
{
};
template <>
struct Fields<StepColorKey> : ColorFields<StepColorKey>
{
};
template <>
struct Fields<StepBoolKey>
{
    static constexpr unsigned int BYTES = 5;
    // Any nonzero byte loads as 1, so a stored 2 reads back as true and saves as 1.
    static void Load(NiStream& s, StepBoolKey& k)
    {
        k.LoadTime(s);
        uint8_t uc = 0;
        NiStreamLoadBinary(s, uc);
        k.m_bBool = uc != 0 ? 1 : 0;
    }
    static void Save(NiStream& s, StepBoolKey& k)
    {
        k.SaveTime(s);
        NiStreamSaveBinary(s, k.m_bBool);
    }
};

// Allocates only after CanReadCount accepts uiCount records of BYTES each, so an oversized count
// gives null without allocating; a zero count also gives null. Derived fields keep their
// default-constructed values until a fill entry runs.
template <class K>
AnimationKey* LoadArray(NiStream& kStream, unsigned int uiCount)
{
    if (uiCount == 0 || !kStream.CanReadCount(uiCount, Fields<K>::BYTES))
        return nullptr;
    K* pkKeys = AllocKeyArray<K>(uiCount);
    for (unsigned int i = 0; i < uiCount; i++)
        Fields<K>::Load(kStream, pkKeys[i]);
    return pkKeys;
}

template <class K>
void SaveArray(NiStream& kStream, AnimationKey* pkKeys, unsigned int uiCount)
{
    // The cast to the concrete record type makes pk[i] step by sizeof(K), the same stride the size
    // table stores for this pair.
    K* pk = static_cast<K*>(pkKeys);
    for (unsigned int i = 0; i < uiCount; i++)
        Fields<K>::Save(kStream, pk[i]);
}

// ---------------------------------------------------------------------------
// Floats

void InterpLinearFloat(float u, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    // With u = 0.25 between 2 and 6, the result is 0.25 * 6 + 0.75 * 2 = 3.
    float p0 = static_cast<FloatKey*>(pk0)->m_fValue;
    float p1 = static_cast<FloatKey*>(pk1)->m_fValue;
    *static_cast<float*>(pv) = u * p1 + (1.0f - u) * p0;
}

// Holds the first key's value until u reaches 1; Search produces u = 1 only when the time equals
// the second key's time.
template <KeyContent C>
void InterpStepContent(float u, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    using Traits = Content<C>;
    *static_cast<typename Traits::Value*>(pv) = u >= 1.0f ? Traits::Get(pk1) : Traits::Get(pk0);
}

// Hermite cubic P0 + u (T0 + u (a + u b)).
template <class V>
V Cubic(float u, const V& p0, const V& p1, const V& t0, const V& t1)
{
    // With p0 = 0, p1 = 1 and zero tangents, d = 1, a = 3 and b = -2, so u = 0.5 gives (3 - 1) *
    // 0.5 * 0.5 = 0.5. At u = 1 the terms sum to p0 + d = p1 for any tangents.
    V d = p1 - p0;
    V a = d * 3.0f - (t1 + t0 * 2.0f);
    V b = t0 + t1 - d * 2.0f;
    return p0 + (t0 + (a + b * u) * u) * u;
}

// Tangents are read from the keys on every call, so Bezier floats need no filled values and their
// fill entry is NoFill.
void InterpBezierFloat(float u, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    BezierFloatKey* k0 = static_cast<BezierFloatKey*>(pk0);
    BezierFloatKey* k1 = static_cast<BezierFloatKey*>(pk1);
    *static_cast<float*>(pv) = Cubic(u, k0->m_fValue, k1->m_fValue, k0->m_fOutTan, k1->m_fInTan);
}

// Uses the first key's outgoing derivative m_fDD and the second key's incoming m_fDS. FillTCBFloat
// must have computed both after the last load or insert.
void InterpTCBFloat(float u, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    TCBFloatKey* k0 = static_cast<TCBFloatKey*>(pk0);
    TCBFloatKey* k1 = static_cast<TCBFloatKey*>(pk1);
    *static_cast<float*>(pv) = Cubic(u, k0->m_fValue, k1->m_fValue, k0->m_fDD, k1->m_fDS);
}

// TCB derivatives of a key from its neighbours.
template <class V>
void TCBDerivatives(const V& p, const V& pPrev, const V& pNext, float dp, float dn, float fT,
                    float fC, float fB, V& kIncoming, V& kOutgoing)
{
    // g = (1 - tension) / 2. Each derivative blends the backward and forward differences by
    // continuity and bias, then scales by the adjacent interval over the mean of both intervals.
    // With all three parameters zero and equal spacing, values 0, 1, 4 give back 1 and fore 3, so
    // both derivatives are 0.5 * 1 + 0.5 * 3 = 2.
    float g = (1.0f - fT) * 0.5f;
    V kBack = p - pPrev;
    V kFore = pNext - p;
    float fSum = dp + dn;
    kIncoming =
        (kBack * (g * (1.0f - fC) * (1.0f + fB)) + kFore * (g * (1.0f + fC) * (1.0f - fB))) *
        (2.0f * dp / fSum);
    kOutgoing =
        (kBack * (g * (1.0f + fC) * (1.0f + fB)) + kFore * (g * (1.0f - fC) * (1.0f - fB))) *
        (2.0f * dn / fSum);
}

// Fills the derivatives of TCB keys (floats or positions).
template <class K, class V, V K::*DS, V K::*DD>
void FillTCBDerivatives(K* pk, unsigned int n)
{
    // Fewer than two keys leave the derivatives as they are.
    if (n < 2)
        return;
    for (unsigned int i = 0; i < n; i++)
    {
        const V& p = ValueRef(pk[i]);
        V pPrev, pNext;
        float dp = 1.0f, dn = 1.0f;
        // An end key has one neighbour, so a phantom neighbour is mirrored through it, and both
        // interval weights stay 1. Values 0 then 2 give pPrev = -2, which makes back and fore both
        // 2.
        if (i == 0)
        {
            pPrev = p * 2.0f - ValueRef(pk[1]);
            pNext = ValueRef(pk[1]);
            dn = 1.0f;
        }
        else if (i == n - 1)
        {
            pPrev = ValueRef(pk[i - 1]);
            pNext = p * 2.0f - ValueRef(pk[i - 1]);
        }
        else
        {
            pPrev = ValueRef(pk[i - 1]);
            pNext = ValueRef(pk[i + 1]);
            // Interior keys weight by their real time gaps.
            dp = pk[i].m_fTime - pk[i - 1].m_fTime;
            dn = pk[i + 1].m_fTime - pk[i].m_fTime;
        }
        TCBDerivatives(p, pPrev, pNext, dp, dn, pk[i].m_fTension, pk[i].m_fContinuity,
                       pk[i].m_fBias, pk[i].*DS, pk[i].*DD);
    }
}

void FillTCBFloat(AnimationKey* pkKeys, unsigned int n, unsigned char)
{
    FillTCBDerivatives<TCBFloatKey, float, &TCBFloatKey::m_fDS, &TCBFloatKey::m_fDD>(
        static_cast<TCBFloatKey*>(pkKeys), n);
}

bool EqualBezierFloat(const AnimationKey& a, const AnimationKey& b)
{
    auto& ka = static_cast<const BezierFloatKey&>(a);
    auto& kb = static_cast<const BezierFloatKey&>(b);
    return AnimationKey::TimeEquals(a, b) && ka.m_fValue == kb.m_fValue &&
           ka.m_fInTan == kb.m_fInTan && ka.m_fOutTan == kb.m_fOutTan;
}

// Derivatives are compared too, so two arrays compare equal only after both have been filled.
bool EqualTCBFloat(const AnimationKey& a, const AnimationKey& b)
{
    auto& ka = static_cast<const TCBFloatKey&>(a);
    auto& kb = static_cast<const TCBFloatKey&>(b);
    return AnimationKey::TimeEquals(a, b) && ka.m_fValue == kb.m_fValue &&
           ka.m_fTension == kb.m_fTension && ka.m_fContinuity == kb.m_fContinuity &&
           ka.m_fBias == kb.m_fBias && ka.m_fDS == kb.m_fDS && ka.m_fDD == kb.m_fDD;
}

// ---------------------------------------------------------------------------
// Positions

void InterpLinearPos(float u, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    const NiPoint3& p0 = static_cast<PosKey*>(pk0)->m_kPos;
    const NiPoint3& p1 = static_cast<PosKey*>(pk1)->m_kPos;
    *static_cast<NiPoint3*>(pv) = p0 * (1.0f - u) + p1 * u;
}

// The derivative is taken with respect to u, not time, and is constant over the segment.
void D1LinearPos(float, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    *static_cast<NiPoint3*>(pv) =
        static_cast<PosKey*>(pk1)->m_kPos - static_cast<PosKey*>(pk0)->m_kPos;
}

void D1StepPos(float, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    *static_cast<NiPoint3*>(pv) =
        static_cast<PosKey*>(pk0)->m_kPos - static_cast<PosKey*>(pk1)->m_kPos;
}

// Evaluates the segment from coefficients stored in its first key and reads nothing from the
// second, so results reflect the last fill, not later edits.
template <class K, NiPoint3 K::*T0>
void InterpCubicPos(float u, AnimationKey* pk0, AnimationKey*, void* pv)
{
    K* k0 = static_cast<K*>(pk0);
    *static_cast<NiPoint3*>(pv) = k0->m_kPos + (k0->*T0 + (k0->m_kA + k0->m_kB * u) * u) * u;
}

// The first and second u-derivatives of the same cubic: T0 + 2a u + 3b u², and 2a + 6b u.
template <class K, NiPoint3 K::*T0>
void D1CubicPos(float u, AnimationKey* pk0, AnimationKey*, void* pv)
{
    K* k0 = static_cast<K*>(pk0);
    *static_cast<NiPoint3*>(pv) = k0->*T0 + (k0->m_kA * 2.0f + k0->m_kB * (3.0f * u)) * u;
}

template <class K>
void D2CubicPos(float u, AnimationKey* pk0, AnimationKey*, void* pv)
{
    K* k0 = static_cast<K*>(pk0);
    *static_cast<NiPoint3*>(pv) = k0->m_kA * 2.0f + k0->m_kB * (6.0f * u);
}

// Cubic coefficients of each segment, stored in its first key.
template <class K, NiPoint3 K::*OUT, NiPoint3 K::*IN>
void FillCubicCoefficients(K* pk, unsigned int n)
{
    // Computes the same a and b as Cubic, with t0 the first key's OUT tangent and t1 the second
    // key's IN tangent, so InterpCubicPos agrees with Cubic. The last key's coefficients are never
    // written, and fewer than two keys write nothing.
    for (unsigned int i = 0; i + 1 < n; i++)
    {
        NiPoint3 d = pk[i + 1].m_kPos - pk[i].m_kPos;
        NiPoint3 kSum = pk[i].*OUT + pk[i + 1].*IN;
        pk[i].m_kA = d * 3.0f - (pk[i].*OUT * 2.0f + pk[i + 1].*IN);
        pk[i].m_kB = kSum - d * 2.0f;
    }
}

void FillBezierPos(AnimationKey* pkKeys, unsigned int n, unsigned char)
{
    FillCubicCoefficients<BezierPosKey, &BezierPosKey::m_kOutTan, &BezierPosKey::m_kInTan>(
        static_cast<BezierPosKey*>(pkKeys), n);
}

// Derivatives come first because the coefficients are built from them: the outgoing m_kDD is each
// segment's start tangent and the incoming m_kDS its end tangent.
void FillTCBPos(AnimationKey* pkKeys, unsigned int n, unsigned char)
{
    TCBPosKey* pk = static_cast<TCBPosKey*>(pkKeys);
    FillTCBDerivatives<TCBPosKey, NiPoint3, &TCBPosKey::m_kDS, &TCBPosKey::m_kDD>(pk, n);
    if (n >= 2)
        FillCubicCoefficients<TCBPosKey, &TCBPosKey::m_kDD, &TCBPosKey::m_kDS>(pk, n);
}

// Each segment is sampled at 21 values of u, from 0 to 1 in steps of 0.05, both ends included.
constexpr int CURVATURE_SAMPLES = 20;

// |D1 x D2| / |D1|^2; a sample where the curve stands still has no
// direction and is skipped (it would divide by zero).
bool CurvatureMeasure(const NiPoint3& kD1, const NiPoint3& kD2, float& fMeasure)
{
    float fSq = kD1.SqrLength();
    if (fSq == 0.0f)
        return false;
    fMeasure = kD1.Cross(kD2).Length() / fSq;
    return true;
}

// Returns the largest measure over all samples of all segments. Fewer than two keys, or a curve
// whose sampled D1 is always zero, gives 0.
template <class K, NiPoint3 K::*T0>
float CurvatureCubicPos(AnimationKey* pkKeys, unsigned int n)
{
    static const float s_fStep = 1.0f / CURVATURE_SAMPLES;
    K* pk = static_cast<K*>(pkKeys);
    float fMax = 0.0f;
    for (unsigned int i = 0; i + 1 < n; i++)
    {
        for (int s = 0; s <= CURVATURE_SAMPLES; s++)
        {
            float u = s * s_fStep;
            NiPoint3 kD1, kD2;
            D1CubicPos<K, T0>(u, &pk[i], &pk[i + 1], &kD1);
            D2CubicPos<K>(u, &pk[i], &pk[i + 1], &kD2);
            float fMeasure;
            if (CurvatureMeasure(kD1, kD2, fMeasure) && fMeasure > fMax)
                fMax = fMeasure;
        }
    }
    return fMax;
}

bool EqualBezierPos(const AnimationKey& a, const AnimationKey& b)
{
    auto& ka = static_cast<const BezierPosKey&>(a);
    auto& kb = static_cast<const BezierPosKey&>(b);
    return AnimationKey::TimeEquals(a, b) && ka.m_kPos == kb.m_kPos && ka.m_kInTan == kb.m_kInTan &&
           ka.m_kOutTan == kb.m_kOutTan;
}

// Derivatives and coefficients are compared too, so TCB arrays match only once both have been
// filled.
bool EqualTCBPos(const AnimationKey& a, const AnimationKey& b)
{
    auto& ka = static_cast<const TCBPosKey&>(a);
    auto& kb = static_cast<const TCBPosKey&>(b);
    return AnimationKey::TimeEquals(a, b) && ka.m_kPos == kb.m_kPos &&
           ka.m_fTension == kb.m_fTension && ka.m_fContinuity == kb.m_fContinuity &&
           ka.m_fBias == kb.m_fBias && ka.m_kDS == kb.m_kDS && ka.m_kDD == kb.m_kDD &&
           ka.m_kA == kb.m_kA && ka.m_kB == kb.m_kB;
}

// ---------------------------------------------------------------------------
// Rotations

// Each quaternion into the hemisphere of its (possibly negated)
// predecessor, then every w clamped to [-1, 1].
void FillRotBase(AnimationKey* pkKeys, unsigned int n, unsigned char ucSize)
{
    if (!pkKeys)
        return;
    // Each key is compared with its predecessor after that predecessor may itself have been
    // flipped, so the chain stays continuous: q, -q, q becomes q, q, q. A unit quaternion and its
    // negation give the same rotation.
    for (unsigned int i = 0; i + 1 < n; i++)
    {
        RotKey* k0 = static_cast<RotKey*>(pkKeys->GetKeyAt(i, ucSize));
        RotKey* k1 = static_cast<RotKey*>(pkKeys->GetKeyAt(i + 1, ucSize));
        if (NiQuaternion::Dot(k0->m_quat, k1->m_quat) < 0.0f)
            k1->m_quat = -k1->m_quat;
    }
    // Only w is clamped; x, y and z keep their loaded values.
    for (unsigned int i = 0; i < n; i++)
    {
        RotKey* k = static_cast<RotKey*>(pkKeys->GetKeyAt(i, ucSize));
        if (k->m_quat.m_fW > 1.0f)
            k->m_quat.m_fW = 1.0f;
        else if (k->m_quat.m_fW < -1.0f)
            k->m_quat.m_fW = -1.0f;
    }
}

// The hemisphere pass runs first, so the intermediates come from the flipped quaternions; an end
// key stands in for its own missing neighbour.
void FillBezierRot(AnimationKey* pkKeys, unsigned int n, unsigned char ucSize)
{
    FillRotBase(pkKeys, n, ucSize);
    BezierRotKey* pk = static_cast<BezierRotKey*>(pkKeys);
    if (n < 2)
        return;
    pk[0].m_IntQuat = NiQuaternion::Intermediate(pk[0].m_quat, pk[0].m_quat, pk[1].m_quat);
    for (unsigned int i = 1; i + 1 < n; i++)
        pk[i].m_IntQuat =
            NiQuaternion::Intermediate(pk[i - 1].m_quat, pk[i].m_quat, pk[i + 1].m_quat);
    pk[n - 1].m_IntQuat =
        NiQuaternion::Intermediate(pk[n - 2].m_quat, pk[n - 1].m_quat, pk[n - 1].m_quat);
}

void FillTCBRot(AnimationKey* pkKeys, unsigned int n, unsigned char ucSize)
{
    FillRotBase(pkKeys, n, ucSize);
    TCBRotKey* pk = static_cast<TCBRotKey*>(pkKeys);
    if (n < 2)
        return;
    // L0 and L1 are logs of the relative rotations from the previous key and to the next; at the
    // ends the key itself stands in for the missing neighbour.
    for (unsigned int i = 0; i < n; i++)
    {
        const TCBRotKey& kPrev = pk[i == 0 ? 0 : i - 1];
        const TCBRotKey& kNext = pk[i == n - 1 ? i : i + 1];
        TCBRotKey& k = pk[i];
        NiQuaternion L0 = (kPrev.m_quat.UnitInverse() * k.m_quat).Log();
        NiQuaternion L1 = (k.m_quat.UnitInverse() * kNext.m_quat).Log();
        float fSpan = kNext.m_fTime - kPrev.m_fTime;
        // Neighbours at one time split the weight evenly instead of 0/0.
        float rp = 0.5f, rn = 0.5f;
        // The weights are each side's share of the span between the neighbours: times 0, 1, 3 give
        // rp = 1/3 and rn = 2/3. At the first key kPrev is the key itself, so rp = 0 and rn = 1.
        if (fSpan != 0.0f)
        {
            rp = (k.m_fTime - kPrev.m_fTime) / fSpan;
            rn = (kNext.m_fTime - k.m_fTime) / fSpan;
        }
        float fT = 1.0f - k.m_fTension;
        float fC = k.m_fContinuity;
        float fB = k.m_fBias;
        NiQuaternion O =
            L0 * (rp * fT * (1.0f + fC) * (1.0f + fB)) + L1 * (rp * fT * (1.0f - fC) * (1.0f - fB));
        // m_A serves as the segment's outgoing control in InterpTCBRot and m_B as its incoming
        // one, both built from the key's own tension, continuity and bias.
        k.m_A = k.m_quat * ((O - L1) * 0.5f).Exp();
        NiQuaternion I =
            L0 * (rn * fT * (1.0f - fC) * (1.0f + fB)) + L1 * (rn * fT * (1.0f + fC) * (1.0f - fB));
        k.m_B = k.m_quat * ((L0 - I) * 0.5f).Exp();
    }
}

void InterpLinearRot(float u, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    *static_cast<NiQuaternion*>(pv) = NiQuaternion::Slerp(u, static_cast<RotKey*>(pk0)->m_quat,
                                                          static_cast<RotKey*>(pk1)->m_quat);
}

// Squad between the two keys, using the intermediate quaternions FillBezierRot stored.
void InterpBezierRot(float u, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    BezierRotKey* k0 = static_cast<BezierRotKey*>(pk0);
    BezierRotKey* k1 = static_cast<BezierRotKey*>(pk1);
    *static_cast<NiQuaternion*>(pv) =
        NiQuaternion::Squad(u, k0->m_quat, k0->m_IntQuat, k1->m_IntQuat, k1->m_quat);
}

void InterpTCBRot(float u, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    TCBRotKey* k0 = static_cast<TCBRotKey*>(pk0);
    TCBRotKey* k1 = static_cast<TCBRotKey*>(pk1);
    *static_cast<NiQuaternion*>(pv) =
        NiQuaternion::Squad(u, k0->m_quat, k0->m_A, k1->m_B, k1->m_quat);
}

// Euler keys: called with the absolute time on the array's first key.
void InterpEulerRot(float fTime, AnimationKey* pk0, AnimationKey*, void* pv)
{
    // Each axis array is searched with its own type, stride and cached index, which the record
    // keeps and this call updates. An axis without keys contributes angle 0, and the sines and
    // cosines of the half-angles are combined into one quaternion.
    EulerRotKey* k = static_cast<EulerRotKey*>(pk0);
    float afHalf[3];
    for (int a = 0; a < 3; a++)
    {
        float fAngle = 0.0f;
        // fTime goes straight to the axis search because Search passes the absolute time for Euler
        // arrays.
        if (k->m_uiNumKeys[a] > 0 && k->m_apkKeys[a])
        {
            fAngle = FloatKey::GenInterp(fTime, k->m_apkKeys[a], KeyType(k->m_eType[a]),
                                         k->m_uiNumKeys[a], k->m_uiLastIdx[a], k->m_ucSizes[a]);
        }
        afHalf[a] = 0.5f * fAngle;
    }
    // When all three angles are 0 the result is (1, 0, 0, 0), the value IdentityQuat writes.
    float sx = std::sin(afHalf[0]), cx = std::cos(afHalf[0]);
    float sy = std::sin(afHalf[1]), cy = std::cos(afHalf[1]);
    float sz = std::sin(afHalf[2]), cz = std::cos(afHalf[2]);
    *static_cast<NiQuaternion*>(pv) =
        NiQuaternion(cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz,
                     cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz);
}

// Fills each axis with the float fill entry for that axis's type, using the axis's own count and
// stride; empty or null axes are skipped.
void FillEulerRot(AnimationKey* pkKeys, unsigned int n, unsigned char)
{
    EulerRotKey* pk = static_cast<EulerRotKey*>(pkKeys);
    for (unsigned int i = 0; i < n; i++)
    {
        for (int a = 0; a < 3; a++)
        {
            if (pk[i].m_uiNumKeys[a] == 0 || !pk[i].m_apkKeys[a])
                continue;
            auto pfnFill =
                AnimationKey::GetFillDerivedFunction(AnimationKey::FLOATKEY, pk[i].GetType(a));
            if (pfnFill)
                pfnFill(pk[i].m_apkKeys[a], pk[i].m_uiNumKeys[a], pk[i].m_ucSizes[a]);
        }
    }
}

AnimationKey* CreateEulerArray(unsigned int uiCount)
{
    return AllocKeyArray<EulerRotKey>(uiCount);
}

// Reads the count from the block header, releases every record's axis arrays, then frees the
// block, so only arrays from CreateEulerArray may be passed.
void DeleteEulerArray(AnimationKey* pkKeys)
{
    if (!pkKeys)
        return;
    EulerRotKey* pk = static_cast<EulerRotKey*>(pkKeys);
    unsigned int uiCount = KeyArrayCount(pkKeys);
    for (unsigned int i = 0; i < uiCount; i++)
        pk[i].ClearAxes();
    FreeKeyBlock(pkKeys);
}

// Makes a deep copy. The destination's axis arrays are freed first, so it must already hold valid
// axis state, as a record from CreateEulerArray does. Each source axis gets a new array copied
// record by record at the source stride. An axis whose array cannot be created or copied ends with
// count 0 but keeps the source's type and stride.
void CopyEuler(AnimationKey* pkDest, const AnimationKey* pkSrc)
{
    EulerRotKey* d = static_cast<EulerRotKey*>(pkDest);
    const EulerRotKey* s = static_cast<const EulerRotKey*>(pkSrc);
    d->ClearAxes();
    for (int a = 0; a < 3; a++)
    {
        d->m_uiNumKeys[a] = s->m_uiNumKeys[a];
        d->m_eType[a] = s->m_eType[a];
        d->m_ucSizes[a] = s->m_ucSizes[a];
        // The copy starts its searches from key 0.
        d->m_uiLastIdx[a] = 0;
        if (s->m_uiNumKeys[a] == 0 || !s->m_apkKeys[a])
        {
            d->m_uiNumKeys[a] = 0;
            continue;
        }
        KeyType eType = s->GetType(a);
        auto pfnCreate = AnimationKey::GetCreateFunction(AnimationKey::FLOATKEY, eType);
        auto pfnCopy = AnimationKey::GetCopyFunction(AnimationKey::FLOATKEY, eType);
        AnimationKey* pkNew = pfnCreate ? pfnCreate(s->m_uiNumKeys[a]) : nullptr;
        if (!pkNew || !pfnCopy)
        {
            d->m_uiNumKeys[a] = 0;
            continue;
        }
        for (unsigned int i = 0; i < s->m_uiNumKeys[a]; i++)
            pfnCopy(pkNew->GetKeyAt(i, s->m_ucSizes[a]),
                    s->m_apkKeys[a]->GetKeyAt(i, s->m_ucSizes[a]));
        d->m_apkKeys[a] = pkNew;
    }
}

// Per-axis counts, types and strides must match before the axis arrays are compared; the records'
// own times and cached indices are not compared.
bool EqualEuler(const AnimationKey& a, const AnimationKey& b)
{
    auto& ka = static_cast<const EulerRotKey&>(a);
    auto& kb = static_cast<const EulerRotKey&>(b);
    for (int i = 0; i < 3; i++)
    {
        if (ka.m_uiNumKeys[i] != kb.m_uiNumKeys[i] || ka.m_eType[i] != kb.m_eType[i] ||
            ka.m_ucSizes[i] != kb.m_ucSizes[i])
            return false;
        if (!AnimationKey::KeyArraysEqual(AnimationKey::FLOATKEY, ka.GetType(i), ka.m_apkKeys[i],
                                          kb.m_apkKeys[i], ka.m_uiNumKeys[i], ka.m_ucSizes[i]))
            return false;
    }
    return true;
}

// One key per Euler record: three axis blocks (and an ignored word in old
// files).
AnimationKey* LoadEuler(NiStream& kStream, unsigned int uiCount)
{
    const bool bOld = kStream.GetFileVersion() < NiStream::GetVersion(10, 1, 0, 104);
    if (uiCount == 0 || !kStream.CanReadCount(uiCount, bOld ? 16 : 12))
        return nullptr;
    EulerRotKey* pk = static_cast<EulerRotKey*>(CreateEulerArray(uiCount));
    for (unsigned int i = 0; i < uiCount; i++)
    {
        if (bOld)
        {
            uint32_t uiIgnored = 0;
            NiStreamLoadBinary(kStream, uiIgnored);
        }
        for (int a = 0; a < 3; a++)
        {
            uint32_t uiAxisCount = 0;
            uint32_t uiType = 0;
            NiStreamLoadBinary(kStream, uiAxisCount);
            // A zero count is followed by no type word, which matches SaveKeyBlock writing the
            // type only after a nonzero count.
            if (uiAxisCount == 0)
                continue;
            NiStreamLoadBinary(kStream, uiType);
            AnimationKey* pkAxis = nullptr;
            unsigned int uiLoaded = 0;
            unsigned char ucSize = 0;
            // Derived values are not filled here because the last argument is false; the Euler
            // fill entry, FillEulerRot, can fill them afterwards.
            if (!AnimationKey::LoadKeyBlock(kStream, AnimationKey::FLOATKEY, KeyType(uiType),
                                            uiAxisCount, pkAxis, uiLoaded, ucSize, false))
            {
                // A failed axis frees the whole array, including axes loaded for earlier records,
                // and the stream keeps the failure reason that LoadKeyBlock set.
                DeleteEulerArray(pk);
                return nullptr;
            }
            pk[i].m_uiNumKeys[a] = uiLoaded;
            // A BASEKEY type loads no keys, so the axis stays empty with type 0.
            pk[i].m_eType[a] = uiLoaded ? uiType : 0;
            pk[i].m_ucSizes[a] = ucSize;
            pk[i].m_apkKeys[a] = pkAxis;
            pk[i].m_uiLastIdx[a] = 0;
        }
    }
    return pk;
}

// Writes only the three key blocks per record and no extra word, which is the layout LoadEuler
// reads when bOld is false.
void SaveEuler(NiStream& kStream, AnimationKey* pkKeys, unsigned int uiCount)
{
    EulerRotKey* pk = static_cast<EulerRotKey*>(pkKeys);
    for (unsigned int i = 0; i < uiCount; i++)
        for (int a = 0; a < 3; a++)
            AnimationKey::SaveKeyBlock(kStream, AnimationKey::FLOATKEY, pk[i].GetType(a),
                                       pk[i].m_apkKeys[a], pk[i].m_uiNumKeys[a]);
}

bool EqualBezierRot(const AnimationKey& a, const AnimationKey& b)
{
    auto& ka = static_cast<const BezierRotKey&>(a);
    auto& kb = static_cast<const BezierRotKey&>(b);
    return AnimationKey::TimeEquals(a, b) && ka.m_quat == kb.m_quat && ka.m_IntQuat == kb.m_IntQuat;
}

bool EqualTCBRot(const AnimationKey& a, const AnimationKey& b)
{
    auto& ka = static_cast<const TCBRotKey&>(a);
    auto& kb = static_cast<const TCBRotKey&>(b);
    return AnimationKey::TimeEquals(a, b) && ka.m_quat == kb.m_quat &&
           ka.m_fTension == kb.m_fTension && ka.m_fContinuity == kb.m_fContinuity &&
           ka.m_fBias == kb.m_fBias && ka.m_A == kb.m_A && ka.m_B == kb.m_B;
}

// ---------------------------------------------------------------------------
// Colours

void InterpLinearColor(float u, AnimationKey* pk0, AnimationKey* pk1, void* pv)
{
    // All four channels, alpha included, blend with the same weight.
    const NiColorA& c0 = static_cast<ColorKey*>(pk0)->m_kColor;
    const NiColorA& c1 = static_cast<ColorKey*>(pk1)->m_kColor;
    *static_cast<NiColorA*>(pv) = c0 * (1.0f - u) + c1 * u;
}

// ---------------------------------------------------------------------------
// Insertion

// Per-record set-up of a key inserted at an index of the new array.
template <class K>
void SetUpInserted(K*, unsigned int, unsigned int, unsigned int)
{
}

// Inserting a key inside a Bezier segment keeps the curve's shape. The new key, whose value
// InsertKey took from the old curve, gets tangents from the old cubic's slope at its position, and
// both neighbours' facing tangents are rescaled to their shorter segments. An inserted first or
// last key, or neighbours sharing one time, gets zero tangents and leaves the neighbours
// unchanged.
template <class V, class K, V K::*IN, V K::*OUT>
void SplitBezier(K* pk, unsigned int uiPos, unsigned int uiNewCount)
{
    K& k = pk[uiPos];
    k.*IN = V();
    k.*OUT = V();
    if (uiPos == 0 || uiPos + 1 >= uiNewCount)
        return;
    K& kPrev = pk[uiPos - 1];
    K& kNext = pk[uiPos + 1];
    float t = k.m_fTime, t0 = kPrev.m_fTime, t1 = kNext.m_fTime;
    float dt = t1 - t0;
    if (dt == 0.0f)
        return;
    // s is the new key's place in the old segment: neighbours at times 0 and 4 with a new key at 1
    // give s = 0.25.
    float s = (t - t0) / dt;
    V d = ValueRef(kNext) - ValueRef(kPrev);
    V T0 = kPrev.*OUT;
    V T1 = kNext.*IN;
    // D is the old cubic's derivative with respect to s, T0 + 2a s + 3b s²; dividing by dt turns
    // it into a slope per unit time.
    V D = ((d * 3.0f - T0 * 2.0f - T1) * 2.0f + (T0 - d * 2.0f + T1) * (3.0f * s)) * s + T0;
    D = D * (1.0f / dt);
    // Each tangent is scaled by the length of its sub-segment. In the example, IN = D * 1 and OUT
    // = D * 3, while the previous key's OUT is multiplied by 0.25 and the next key's IN by 0.75.
    k.*IN = D * (t - t0);
    k.*OUT = D * (t1 - t);
    kPrev.*OUT = kPrev.*OUT * s;
    kNext.*IN = kNext.*IN * ((t1 - t) / dt);
}

template <>
void SetUpInserted<BezierFloatKey>(BezierFloatKey* pk, unsigned int uiPos, unsigned int uiNew,
                                   unsigned int)
{
    SplitBezier<float, BezierFloatKey, &BezierFloatKey::m_fInTan, &BezierFloatKey::m_fOutTan>(
        pk, uiPos, uiNew);
}
template <>
void SetUpInserted<BezierPosKey>(BezierPosKey* pk, unsigned int uiPos, unsigned int uiNew,
                                 unsigned int)
{
    SplitBezier<NiPoint3, BezierPosKey, &BezierPosKey::m_kInTan, &BezierPosKey::m_kOutTan>(
        pk, uiPos, uiNew);
}
// A new TCB key starts with tension, continuity and bias at 0; InsertKey then refills the
// derivatives.
template <>
void SetUpInserted<TCBFloatKey>(TCBFloatKey* pk, unsigned int uiPos, unsigned int, unsigned int)
{
    pk[uiPos].m_fTension = pk[uiPos].m_fContinuity = pk[uiPos].m_fBias = 0.0f;
}
template <>
void SetUpInserted<TCBPosKey>(TCBPosKey* pk, unsigned int uiPos, unsigned int, unsigned int)
{
    pk[uiPos].m_fTension = pk[uiPos].m_fContinuity = pk[uiPos].m_fBias = 0.0f;
}
template <>
void SetUpInserted<TCBRotKey>(TCBRotKey* pk, unsigned int uiPos, unsigned int, unsigned int)
{
    pk[uiPos].m_fTension = pk[uiPos].m_fContinuity = pk[uiPos].m_fBias = 0.0f;
}

// Adds one key at fTime to an array of records of type K and replaces the array. An existing key
// at exactly that time makes it return false with nothing changed. The new value is SearchDefault
// over the old array, so the curve value there is kept inside the range and the nearest end value
// is repeated outside it. Linear keys at 0 (value 0) and 2 (value 4), inserting at 1, give
// position 1, value 2 and count 3.
template <class K, KeyContent C, KeyType T>
bool InsertKey(float fTime, AnimationKey*& pkKeys, unsigned int& uiCount)
{
    unsigned int uiPos = 0;
    if (!AnimationKey::FindInsertPosition(fTime, pkKeys, uiCount, uiPos, sizeof(K)))
        return false;
    // A failed allocation returns false and leaves the old array and count unchanged.
    K* pkNew = AllocKeyArray<K>(uiCount + 1);
    if (!pkNew)
        return false;
    K* pkOld = static_cast<K*>(pkKeys);
    for (unsigned int i = 0; i < uiPos; i++)
        CopyOne<K>(&pkNew[i], &pkOld[i]);
    for (unsigned int i = uiPos; i < uiCount; i++)
        CopyOne<K>(&pkNew[i + 1], &pkOld[i]);
    pkNew[uiPos] = K();
    pkNew[uiPos].m_fTime = fTime;
    // The value is read from the old array while it is still intact, since it is freed only
    // afterwards.
    Content<C>::Set(&pkNew[uiPos], SearchDefault<C>(fTime, pkKeys, T, uiCount, sizeof(K)));
    SetUpInserted<K>(pkNew, uiPos, uiCount + 1, uiCount);
    FreeKeyBlock(pkKeys);
    pkKeys = pkNew;
    uiCount++;
    AnimationKey::FillDerivedValuesFunction pfnFill = Tables().fill[AnimationKey::TableIndex(C, T)];
    // Refilled for rotations (hemisphere pass and any controls), spline positions and TCB floats.
    // The fill entry of every other row reached here is NoFill or null.
    if (pfnFill &&
        (C == AnimationKey::ROTKEY ||
         (C == AnimationKey::POSKEY && T != AnimationKey::LINKEY && T != AnimationKey::STEPKEY) ||
         (C == AnimationKey::FLOATKEY && T == AnimationKey::TCBKEY)))
        pfnFill(pkKeys, uiCount, sizeof(K));
    return true;
}

// With no array, one empty Euler record is created first; its axes have no keys, so that call
// returns false and leaves the new array in place. Otherwise each axis that has keys gets a key
// through the float insert entry for its type, and the result is true if any axis took one.
bool InsertEuler(float fTime, AnimationKey*& pkKeys, unsigned int& uiCount)
{
    if (!pkKeys || uiCount == 0)
    {
        pkKeys = CreateEulerArray(1);
        uiCount = pkKeys ? 1 : 0;
        if (!pkKeys)
            return false;
    }
    EulerRotKey* k = static_cast<EulerRotKey*>(pkKeys);
    bool bAny = false;
    for (int a = 0; a < 3; a++)
    {
        if (k->m_uiNumKeys[a] == 0)
            continue;
        auto pfnInsert = AnimationKey::GetInsertFunction(AnimationKey::FLOATKEY, k->GetType(a));
        unsigned int uiAxis = k->m_uiNumKeys[a];
        if (pfnInsert && pfnInsert(fTime, k->m_apkKeys[a], uiAxis))
        {
            k->m_uiNumKeys[a] = uiAxis;
            bAny = true;
        }
        // Every axis cache is reset because key indices may have shifted.
        k->m_uiLastIdx[a] = 0;
    }
    return bAny;
}

// ---------------------------------------------------------------------------
// Registration

template <class K, KeyContent C, KeyType T>
void RegisterStorage(KeyTables& k)
{
    // Sets the entries that all concrete record types share. The constructor then sets fill,
    // interpolation and any field-wise equality per row, overriding these where needed.
    unsigned int i = AnimationKey::TableIndex(C, T);
    k.insert[i] = &InsertKey<K, C, T>;
    k.del[i] = &DeleteArray<K>;
    k.create[i] = &CreateArray<K>;
    k.copy[i] = &CopyOne<K>;
    k.save[i] = &SaveArray<K>;
    k.load[i] = &LoadArray<K>;
    k.equal[i] = &BaseEqual<C>;
    k.size[i] = sizeof(K);
}

// Base rows get no-op storage entries and no insert entry; their stride is that of the base
// record.
template <class K, KeyContent C>
void RegisterBase(KeyTables& k)
{
    unsigned int i = AnimationKey::TableIndex(C, AnimationKey::BASEKEY);
    k.fill[i] = &NoFill;
    k.del[i] = &NoDelete;
    k.create[i] = &NoCreate;
    k.copy[i] = &NoCopy;
    k.save[i] = &NoSave;
    k.load[i] = &NoLoad;
    k.equal[i] = &BaseEqual<C>;
    k.size[i] = sizeof(K);
}
} // namespace

// Rows are registered in order, and later assignments override what a Register call set; every
// slot left unassigned stays null.
KeyTables::KeyTables()
{
    using AK = AnimationKey;
    auto I = [](KeyContent c, KeyType t) { return AK::TableIndex(c, t); };

    // Floats.
    RegisterBase<FloatKey, AK::FLOATKEY>(*this);
    interp[I(AK::FLOATKEY, AK::BASEKEY)] = &NoInterp;
    RegisterStorage<LinearFloatKey, AK::FLOATKEY, AK::LINKEY>(*this);
    interp[I(AK::FLOATKEY, AK::LINKEY)] = &InterpLinearFloat;
    RegisterStorage<BezierFloatKey, AK::FLOATKEY, AK::BEZKEY>(*this);
    interp[I(AK::FLOATKEY, AK::BEZKEY)] = &InterpBezierFloat;
    equal[I(AK::FLOATKEY, AK::BEZKEY)] = &EqualBezierFloat;
    RegisterStorage<TCBFloatKey, AK::FLOATKEY, AK::TCBKEY>(*this);
    interp[I(AK::FLOATKEY, AK::TCBKEY)] = &InterpTCBFloat;
    equal[I(AK::FLOATKEY, AK::TCBKEY)] = &EqualTCBFloat;
    fill[I(AK::FLOATKEY, AK::TCBKEY)] = &FillTCBFloat;
    RegisterStorage<StepFloatKey, AK::FLOATKEY, AK::STEPKEY>(*this);
    interp[I(AK::FLOATKEY, AK::STEPKEY)] = &InterpStepContent<AK::FLOATKEY>;
    // These float types evaluate from stored fields alone, so their fill entry is a no-op.
    for (KeyType t : {AK::LINKEY, AK::BEZKEY, AK::STEPKEY})
        fill[I(AK::FLOATKEY, t)] = &NoFill;

    // Positions.
    RegisterBase<PosKey, AK::POSKEY>(*this);
    interp[I(AK::POSKEY, AK::BASEKEY)] = &ZeroPoint;
    d1[I(AK::POSKEY, AK::BASEKEY)] = &ZeroPoint;
    d2[I(AK::POSKEY, AK::BASEKEY)] = &ZeroPoint;
    curvature[I(AK::POSKEY, AK::BASEKEY)] = &NoCurvature;
    RegisterStorage<LinearPosKey, AK::POSKEY, AK::LINKEY>(*this);
    RegisterStorage<StepPosKey, AK::POSKEY, AK::STEPKEY>(*this);
    for (KeyType t : {AK::LINKEY, AK::STEPKEY})
    {
        fill[I(AK::POSKEY, t)] = &NoFill;
        d2[I(AK::POSKEY, t)] = &ZeroPoint;
        curvature[I(AK::POSKEY, t)] = &NoCurvature;
    }
    interp[I(AK::POSKEY, AK::LINKEY)] = &InterpLinearPos;
    d1[I(AK::POSKEY, AK::LINKEY)] = &D1LinearPos;
    interp[I(AK::POSKEY, AK::STEPKEY)] = &InterpStepContent<AK::POSKEY>;
    d1[I(AK::POSKEY, AK::STEPKEY)] = &D1StepPos;
    RegisterStorage<BezierPosKey, AK::POSKEY, AK::BEZKEY>(*this);
    fill[I(AK::POSKEY, AK::BEZKEY)] = &FillBezierPos;
    // Bezier and TCB positions evaluate through the coefficients in each segment's first key, so
    // their fill entries must run after any load or insert. TCB uses its outgoing derivative m_kDD
    // as the segment's start tangent.
    interp[I(AK::POSKEY, AK::BEZKEY)] = &InterpCubicPos<BezierPosKey, &BezierPosKey::m_kOutTan>;
    d1[I(AK::POSKEY, AK::BEZKEY)] = &D1CubicPos<BezierPosKey, &BezierPosKey::m_kOutTan>;
    d2[I(AK::POSKEY, AK::BEZKEY)] = &D2CubicPos<BezierPosKey>;
    curvature[I(AK::POSKEY, AK::BEZKEY)] =
        &CurvatureCubicPos<BezierPosKey, &BezierPosKey::m_kOutTan>;
    equal[I(AK::POSKEY, AK::BEZKEY)] = &EqualBezierPos;
    RegisterStorage<TCBPosKey, AK::POSKEY, AK::TCBKEY>(*this);
    fill[I(AK::POSKEY, AK::TCBKEY)] = &FillTCBPos;
    interp[I(AK::POSKEY, AK::TCBKEY)] = &InterpCubicPos<TCBPosKey, &TCBPosKey::m_kDD>;
    d1[I(AK::POSKEY, AK::TCBKEY)] = &D1CubicPos<TCBPosKey, &TCBPosKey::m_kDD>;
    d2[I(AK::POSKEY, AK::TCBKEY)] = &D2CubicPos<TCBPosKey>;
    curvature[I(AK::POSKEY, AK::TCBKEY)] = &CurvatureCubicPos<TCBPosKey, &TCBPosKey::m_kDD>;
    equal[I(AK::POSKEY, AK::TCBKEY)] = &EqualTCBPos;

    // Rotations.
    RegisterBase<RotKey, AK::ROTKEY>(*this);
    // Every rotation row except Euler runs the hemisphere pass, alone or before building its
    // spline controls.
    fill[I(AK::ROTKEY, AK::BASEKEY)] = &FillRotBase;
    interp[I(AK::ROTKEY, AK::BASEKEY)] = &IdentityQuat;
    RegisterStorage<LinearRotKey, AK::ROTKEY, AK::LINKEY>(*this);
    fill[I(AK::ROTKEY, AK::LINKEY)] = &FillRotBase;
    interp[I(AK::ROTKEY, AK::LINKEY)] = &InterpLinearRot;
    RegisterStorage<BezierRotKey, AK::ROTKEY, AK::BEZKEY>(*this);
    fill[I(AK::ROTKEY, AK::BEZKEY)] = &FillBezierRot;
    interp[I(AK::ROTKEY, AK::BEZKEY)] = &InterpBezierRot;
    equal[I(AK::ROTKEY, AK::BEZKEY)] = &EqualBezierRot;
    RegisterStorage<TCBRotKey, AK::ROTKEY, AK::TCBKEY>(*this);
    fill[I(AK::ROTKEY, AK::TCBKEY)] = &FillTCBRot;
    interp[I(AK::ROTKEY, AK::TCBKEY)] = &InterpTCBRot;
    equal[I(AK::ROTKEY, AK::TCBKEY)] = &EqualTCBRot;
    RegisterStorage<StepRotKey, AK::ROTKEY, AK::STEPKEY>(*this);
    fill[I(AK::ROTKEY, AK::STEPKEY)] = &FillRotBase;
    interp[I(AK::ROTKEY, AK::STEPKEY)] = &InterpStepContent<AK::ROTKEY>;
    {
        // Euler records own axis arrays, so no generic storage entry applies and each slot gets
        // its own function.
        unsigned int e = I(AK::ROTKEY, AK::EULERKEY);
        fill[e] = &FillEulerRot;
        insert[e] = &InsertEuler;
        del[e] = &DeleteEulerArray;
        create[e] = &CreateEulerArray;
        copy[e] = &CopyEuler;
        save[e] = &SaveEuler;
        load[e] = &LoadEuler;
        equal[e] = &EqualEuler;
        interp[e] = &InterpEulerRot;
        size[e] = sizeof(EulerRotKey);
    }

    // Colours (no Bezier or TCB records).
    RegisterBase<ColorKey, AK::COLORKEY>(*this);
    // Overrides the no-op fill RegisterBase set, leaving the colour base row with no fill entry.
    fill[I(AK::COLORKEY, AK::BASEKEY)] = nullptr;
    interp[I(AK::COLORKEY, AK::BASEKEY)] = &OpaqueBlack;
    RegisterStorage<LinearColorKey, AK::COLORKEY, AK::LINKEY>(*this);
    interp[I(AK::COLORKEY, AK::LINKEY)] = &InterpLinearColor;
    RegisterStorage<StepColorKey, AK::COLORKEY, AK::STEPKEY>(*this);
    interp[I(AK::COLORKEY, AK::STEPKEY)] = &InterpStepContent<AK::COLORKEY>;

    // Booleans (step only).
    RegisterBase<BoolKey, AK::BOOLKEY>(*this);
    interp[I(AK::BOOLKEY, AK::BASEKEY)] = &FalseByte;
    d1[I(AK::BOOLKEY, AK::BASEKEY)] = &FalseByte;
    d2[I(AK::BOOLKEY, AK::BASEKEY)] = &FalseByte;
    curvature[I(AK::BOOLKEY, AK::BASEKEY)] = &NoCurvature;
    RegisterStorage<StepBoolKey, AK::BOOLKEY, AK::STEPKEY>(*this);
    fill[I(AK::BOOLKEY, AK::STEPKEY)] = &NoFill;
    interp[I(AK::BOOLKEY, AK::STEPKEY)] = &InterpStepContent<AK::BOOLKEY>;
}

// ---------------------------------------------------------------------------
// Public lookups

#define VY_KEY_LOOKUP(name, member, type)                                                          \
    AnimationKey::type AnimationKey::name(KeyContent eC, KeyType eT)                               \
    {                                                                                              \
        return ValidPair(eC, eT) ? Tables().member[TableIndex(eC, eT)] : nullptr;                  \
    }
// Each lookup returns null for an out-of-range pair and otherwise the table slot, which may itself
// be null where nothing was registered.
VY_KEY_LOOKUP(GetFillDerivedFunction, fill, FillDerivedValuesFunction)
VY_KEY_LOOKUP(GetInsertFunction, insert, InsertKeyFunction)
VY_KEY_LOOKUP(GetDeleteFunction, del, DeleteKeyArrayFunction)
VY_KEY_LOOKUP(GetCreateFunction, create, CreateKeyArrayFunction)
VY_KEY_LOOKUP(GetCopyFunction, copy, CopyKeyFunction)
VY_KEY_LOOKUP(GetSaveFunction, save, SaveKeysFunction)
VY_KEY_LOOKUP(GetEqualFunction, equal, KeysEqualFunction)
VY_KEY_LOOKUP(GetSecondDerivativeFunction, d2, InterpFunction)
VY_KEY_LOOKUP(GetFirstDerivativeFunction, d1, InterpFunction)
VY_KEY_LOOKUP(GetInterpFunction, interp, InterpFunction)
VY_KEY_LOOKUP(GetCurvatureFunction, curvature, CurvatureFunction)
VY_KEY_LOOKUP(GetLoadFunction, load, LoadKeysFunction)
#undef VY_KEY_LOOKUP

unsigned char AnimationKey::GetKeySize(KeyContent eC, KeyType eT)
{
    // Zero for an out-of-range or unregistered pair, which LoadKeyBlock and CopyKeysInRange treat
    // as having no records.
    return ValidPair(eC, eT) ? Tables().size[TableIndex(eC, eT)] : 0;
}

// Calling it builds the tables before first use; later calls just return.
void AnimationKey::EnsureTables()
{
    (void)Tables();
}

void AnimationKey::LoadTime(NiStream& kStream)
{
    NiStreamLoadBinary(kStream, m_fTime);
}

void AnimationKey::SaveTime(NiStream& kStream) const
{
    NiStreamSaveBinary(kStream, m_fTime);
}

// Scans linearly to the first key not earlier than fTime, and returns false when a key already
// sits at exactly that time. Keys at 0 and 2 with fTime 1 give index 1 and true; fTime 2 gives
// index 1 and false. A null array gives index 0 and true.
bool AnimationKey::FindInsertPosition(float fTime, AnimationKey* pkKeys, unsigned int uiCount,
                                      unsigned int& uiIndex, unsigned char ucSize)
{
    uiIndex = 0;
    if (!pkKeys)
        return true;
    while (uiIndex < uiCount && pkKeys->GetKeyAt(uiIndex, ucSize)->m_fTime < fTime)
        uiIndex++;
    return !(uiIndex < uiCount && pkKeys->GetKeyAt(uiIndex, ucSize)->m_fTime == fTime);
}

// Inserts keys at both times, skipping either one if a key already has that exact time. Euler
// arrays recurse into each non-empty axis of their first record, then store back that axis's count
// and stride and reset its cache.
void AnimationKey::InsertKeysAtTimes(KeyContent eContent, KeyType eType, AnimationKey*& pkKeys,
                                     unsigned int& uiCount, float fTime1, float fTime2)
{
    if (eContent == ROTKEY && eType == EULERKEY)
    {
        if (!pkKeys || uiCount == 0)
            return;
        EulerRotKey* k = static_cast<EulerRotKey*>(pkKeys);
        for (int a = 0; a < 3; a++)
        {
            if (k->m_uiNumKeys[a] == 0)
                continue;
            unsigned int uiAxis = k->m_uiNumKeys[a];
            InsertKeysAtTimes(FLOATKEY, k->GetType(a), k->m_apkKeys[a], uiAxis, fTime1, fTime2);
            k->m_uiNumKeys[a] = uiAxis;
            k->m_ucSizes[a] = GetKeySize(FLOATKEY, k->GetType(a));
            k->m_uiLastIdx[a] = 0;
        }
        return;
    }
    // A single key already at fTime1 ends the call before either insert, fTime2 included.
    if (uiCount == 1 && pkKeys && pkKeys->m_fTime == fTime1)
        return;
    InsertKeyFunction pfnInsert = GetInsertFunction(eContent, eType);
    if (!pfnInsert)
        return;
    pfnInsert(fTime1, pkKeys, uiCount);
    pfnInsert(fTime2, pkKeys, uiCount);
}

// Copies the keys with fStart <= time <= fEnd into a new array and shifts each time by -fStart.
// The scan stops at the first later key, so keys must be in ascending order. Keys at 0, 1, 2, 3
// with the range 1 to 2.5 give two keys, at times 0 and 1. The outputs start as null and 0 and
// stay so when nothing is in range or a lookup or allocation fails.
void AnimationKey::CopyKeysInRange(KeyContent eContent, KeyType eType, AnimationKey* pkKeys,
                                   unsigned int uiCount, float fStart, float fEnd,
                                   AnimationKey*& pkOutKeys, unsigned int& uiOutCount)
{
    pkOutKeys = nullptr;
    uiOutCount = 0;
    // Each axis is cut separately, and the results pass with ownership to one new Euler record at
    // time 0; the output count is 1 even when every axis comes back empty.
    if (eContent == ROTKEY && eType == EULERKEY)
    {
        AnimationKey* apkAxes[3] = {nullptr, nullptr, nullptr};
        unsigned int auiCounts[3] = {0, 0, 0};
        KeyType aeTypes[3] = {BASEKEY, BASEKEY, BASEKEY};
        if (pkKeys && uiCount > 0)
        {
            EulerRotKey* k = static_cast<EulerRotKey*>(pkKeys);
            for (int a = 0; a < 3; a++)
            {
                aeTypes[a] = k->GetType(a);
                CopyKeysInRange(FLOATKEY, aeTypes[a], k->m_apkKeys[a], k->m_uiNumKeys[a], fStart,
                                fEnd, apkAxes[a], auiCounts[a]);
            }
        }
        EulerRotKey* pkNew = static_cast<EulerRotKey*>(CreateEulerArray(1));
        pkNew->m_fTime = 0.0f;
        pkNew->SetAxes(apkAxes[0], auiCounts[0], aeTypes[0], apkAxes[1], auiCounts[1], aeTypes[1],
                       apkAxes[2], auiCounts[2], aeTypes[2]);
        pkOutKeys = pkNew;
        uiOutCount = 1;
        return;
    }
    unsigned char ucSize = GetKeySize(eContent, eType);
    CreateKeyArrayFunction pfnCreate = GetCreateFunction(eContent, eType);
    CopyKeyFunction pfnCopy = GetCopyFunction(eContent, eType);
    if (!pkKeys || uiCount == 0 || ucSize == 0 || !pfnCreate || !pfnCopy)
        return;
    // A first pass counts the keys so the new array is allocated once at its final size.
    unsigned int uiInside = 0;
    for (unsigned int i = 0; i < uiCount; i++)
    {
        float t = pkKeys->GetKeyAt(i, ucSize)->m_fTime;
        if (t < fStart)
            continue;
        if (t > fEnd)
            break;
        uiInside++;
    }
    if (uiInside == 0)
        return;
    pkOutKeys = pfnCreate(uiInside);
    if (!pkOutKeys)
        return;
    for (unsigned int i = 0; i < uiCount && uiOutCount < uiInside; i++)
    {
        AnimationKey* pkKey = pkKeys->GetKeyAt(i, ucSize);
        if (pkKey->m_fTime < fStart)
            continue;
        if (pkKey->m_fTime > fEnd)
            break;
        AnimationKey* pkDest = pkOutKeys->GetKeyAt(uiOutCount++, ucSize);
        pfnCopy(pkDest, pkKey);
        pkDest->m_fTime = pkKey->m_fTime - fStart;
    }
}

// Reads uiCount records of one content and type and reports them through the out parameters, which
// are cleared first. A zero count or BASEKEY reads nothing and succeeds unless the stream had
// already failed. An unknown pair or short data marks the stream failed with a reason and returns
// false. On success, derived values are filled only when bFillDerived is set.
bool AnimationKey::LoadKeyBlock(NiStream& kStream, KeyContent eContent, KeyType eType,
                                unsigned int uiCount, AnimationKey*& pkKeys,
                                unsigned int& uiOutCount, unsigned char& ucSize, bool bFillDerived)
{
    pkKeys = nullptr;
    uiOutCount = 0;
    ucSize = 0;
    if (uiCount == 0 || eType == BASEKEY)
        return !kStream.GetLoadFailed();
    unsigned char ucKeySize = GetKeySize(eContent, eType);
    LoadKeysFunction pfnLoad = GetLoadFunction(eContent, eType);
    if (ucKeySize == 0 || !pfnLoad)
    {
        char acReason[96];
        std::snprintf(acReason, sizeof(acReason), "key type %u has no keys of content %u",
                      static_cast<unsigned int>(eType), static_cast<unsigned int>(eContent));
        kStream.SetLoadFailed(acReason);
        return false;
    }
    AnimationKey* pkLoaded = pfnLoad(kStream, uiCount);
    if (!pkLoaded || kStream.GetLoadFailed())
    {
        // The delete entries reached here both accept null, so this also covers a load that
        // returned nothing.
        GetDeleteFunction(eContent, eType)(pkLoaded);
        if (!kStream.GetLoadFailed())
            kStream.SetLoadFailed("key count exceeds the data");
        return false;
    }
    if (bFillDerived)
    {
        FillDerivedValuesFunction pfnFill = GetFillDerivedFunction(eContent, eType);
        if (pfnFill)
            pfnFill(pkLoaded, uiCount, ucKeySize);
    }
    pkKeys = pkLoaded;
    uiOutCount = uiCount;
    ucSize = ucKeySize;
    return true;
}

// Writes a 32-bit count, then, only when the count is nonzero, a 32-bit type and the records. A
// null array, or a pair without a save entry, writes count 0. LoadEuler reads this layout for each
// axis.
void AnimationKey::SaveKeyBlock(NiStream& kStream, KeyContent eContent, KeyType eType,
                                AnimationKey* pkKeys, unsigned int uiCount)
{
    SaveKeysFunction pfnSave = GetSaveFunction(eContent, eType);
    if (!pkKeys || !pfnSave)
        uiCount = 0;
    NiStreamSaveBinary(kStream, static_cast<uint32_t>(uiCount));
    if (uiCount == 0)
        return;
    NiStreamSaveBinary(kStream, static_cast<uint32_t>(eType));
    pfnSave(kStream, pkKeys, uiCount);
}

// Both arrays are walked with one count and one stride, so callers must first check that those
// match, as EqualEuler does. A zero count is equal whatever the pointers; otherwise a null array
// equals only another null, and a pair without an equal entry never compares equal.
bool AnimationKey::KeyArraysEqual(KeyContent eContent, KeyType eType, AnimationKey* pkA,
                                  AnimationKey* pkB, unsigned int uiCount, unsigned char ucSize)
{
    if (uiCount == 0)
        return true;
    if (!pkA || !pkB)
        return pkA == pkB;
    KeysEqualFunction pfnEqual = GetEqualFunction(eContent, eType);
    if (!pfnEqual)
        return false;
    for (unsigned int i = 0; i < uiCount; i++)
        if (!pfnEqual(*pkA->GetKeyAt(i, ucSize), *pkB->GetKeyAt(i, ucSize)))
            return false;
    return true;
}

// Any value other than these three gives "Unknown".
const char* AnimationKey::GetKeyTypeName(uint32_t uiType)
{
    switch (uiType)
    {
    case LINKEY: return "LINKEY";
    case BEZKEY: return "BEZKEY";
    case TCBKEY: return "TCBKEY";
    default: return "Unknown";
    }
}

// ---------------------------------------------------------------------------
// Per-content searches

#define VY_KEY_SEARCH(klass, content, value)                                                       \
    value klass::GenInterp(float fTime, AnimationKey* pkKeys, KeyType eType, unsigned int uiCount, \
                           unsigned int& uiLastIdx, unsigned char ucSize)                          \
    {                                                                                              \
        return Search<AnimationKey::content>(fTime, pkKeys, eType, uiCount, uiLastIdx, ucSize);    \
    }                                                                                              \
    value klass::GenInterpDefault(float fTime, AnimationKey* pkKeys, KeyType eType,                \
                                  unsigned int uiCount, unsigned char ucSize)                      \
    {                                                                                              \
        return SearchDefault<AnimationKey::content>(fTime, pkKeys, eType, uiCount, ucSize);        \
    }
// Each content class gets GenInterp, which uses the caller's cache, and GenInterpDefault, which
// clamps to the end keys and keeps no cache.
VY_KEY_SEARCH(FloatKey, FLOATKEY, float)
VY_KEY_SEARCH(PosKey, POSKEY, NiPoint3)
VY_KEY_SEARCH(RotKey, ROTKEY, NiQuaternion)
VY_KEY_SEARCH(ColorKey, COLORKEY, NiColorA)
VY_KEY_SEARCH(BoolKey, BOOLKEY, bool)
#undef VY_KEY_SEARCH

void PosKey::CoordinateFrame(float fU, AnimationKey* pkKey0, AnimationKey* pkKey1, KeyType eType,
                             NiPoint3& kTangent, NiPoint3& kNormal, NiPoint3& kBinormal,
                             float& fCurvature)
{
    // Builds a tangent, normal and binormal at parameter fU of a position segment from the type's
    // first and second derivative entries; a type without an entry leaves that derivative zero.
    NiPoint3 kD1(0, 0, 0), kD2(0, 0, 0);
    if (InterpFunction pfn = GetFirstDerivativeFunction(POSKEY, eType))
        pfn(fU, pkKey0, pkKey1, &kD1);
    if (InterpFunction pfn = GetSecondDerivativeFunction(POSKEY, eType))
        pfn(fU, pkKey0, pkKey1, &kD2);
    kTangent = kD1;
    NormalizeVector3(kTangent);
    fCurvature = 0.0f;
    float fMeasure = 0.0f;
    if (CurvatureMeasure(kD1, kD2, fMeasure))
        fCurvature = fMeasure;
    if (std::fabs(fCurvature) > 1e-6f)
    {
        // D2 (D1·D1) - D1 (D1·D2) is D2 with its component along D1 removed, scaled by |D1|², so
        // the normal is perpendicular to the tangent before it is normalized.
        kNormal = kD2 * kD1.Dot(kD1) - kD1 * kD1.Dot(kD2);
    }
    else
    {
        fCurvature = 0.0f;
        // With no usable curvature, any vector perpendicular to the tangent will do: (y, -x, 0),
        // or (0, -z, y) when the tangent lies along z. Tangent (0, 0, 1) gives normal (0, -1, 0)
        // and binormal (1, 0, 0).
        if (std::fabs(kTangent.x) > 1e-6f || std::fabs(kTangent.y) > 1e-6f)
            kNormal = NiPoint3(kTangent.y, -kTangent.x, 0.0f);
        else
            kNormal = NiPoint3(0.0f, -kTangent.z, kTangent.y);
    }
    NormalizeVector3(kNormal);
    kBinormal = kTangent.Cross(kNormal);
}

// Frees each axis array with the float delete entry for its type, or with FreeKeyBlock when no
// entry exists, then zeroes every axis field, so a cleared record can be refilled or freed.
void EulerRotKey::ClearAxes()
{
    for (int a = 0; a < 3; a++)
    {
        if (m_apkKeys[a])
        {
            if (DeleteKeyArrayFunction pfn = GetDeleteFunction(FLOATKEY, GetType(a)))
                pfn(m_apkKeys[a]);
            else
                FreeKeyBlock(m_apkKeys[a]);
        }
        m_apkKeys[a] = nullptr;
        m_uiNumKeys[a] = 0;
        m_eType[a] = 0;
        m_ucSizes[a] = 0;
        m_uiLastIdx[a] = 0;
    }
}

// Frees the current axes, then takes ownership of the three given arrays. The stride is looked up
// per type, and an axis with count 0 gets stride 0.
void EulerRotKey::SetAxes(AnimationKey* pkX, unsigned int uiNumX, KeyType eX, AnimationKey* pkY,
                          unsigned int uiNumY, KeyType eY, AnimationKey* pkZ, unsigned int uiNumZ,
                          KeyType eZ)
{
    ClearAxes();
    AnimationKey* apk[3] = {pkX, pkY, pkZ};
    unsigned int auiNum[3] = {uiNumX, uiNumY, uiNumZ};
    KeyType aeType[3] = {eX, eY, eZ};
    for (int a = 0; a < 3; a++)
    {
        m_apkKeys[a] = apk[a];
        m_uiNumKeys[a] = auiNum[a];
        m_eType[a] = aeType[a];
        m_ucSizes[a] = auiNum[a] ? GetKeySize(FLOATKEY, aeType[a]) : 0;
        m_uiLastIdx[a] = 0;
    }
}
