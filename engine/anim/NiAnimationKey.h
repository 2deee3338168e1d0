#pragma once

// Animation keys. Every keyframed value (floats, positions, rotations,
// colours, booleans) is a flat array of fixed-size key records; the records
// of one array all have one key type. Holders never look inside a key: they
// keep the array, its count, its type and its key size, and reach every
// operation through the per-(content, type) function tables below, indexed
// by content x 6 + type.

#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/math/NiQuaternion.h"

#include <cstdint>

class NiStream;

class AnimationKey
{
public:
    enum KeyContent : uint32_t
    {
        FLOATKEY = 0,
        POSKEY = 1,
        ROTKEY = 2,
        COLORKEY = 3,
        BOOLKEY = 5,
        NUMKEYCONTENTS = 6
    };
    enum KeyType : uint32_t
    {
        BASEKEY = 0,
        LINKEY = 1,
        BEZKEY = 2,
        TCBKEY = 3,
        EULERKEY = 4,
        STEPKEY = 5,
        NUMKEYTYPES = 6
    };

    float m_fTime = 0.0f;

    float GetTime() const { return m_fTime; }
    void SetTime(float f) { m_fTime = f; }

    // Function forms of the tables.
    using FillDerivedValuesFunction = void (*)(AnimationKey* pkKeys, unsigned int uiCount,
                                               unsigned char ucSize);
    using InsertKeyFunction = bool (*)(float fTime, AnimationKey*& pkKeys, unsigned int& uiCount);
    using DeleteKeyArrayFunction = void (*)(AnimationKey* pkKeys);
    using CreateKeyArrayFunction = AnimationKey* (*)(unsigned int uiCount);
    using CopyKeyFunction = void (*)(AnimationKey* pkDest, const AnimationKey* pkSrc);
    using SaveKeysFunction = void (*)(NiStream& kStream, AnimationKey* pkKeys,
                                      unsigned int uiCount);
    using KeysEqualFunction = bool (*)(const AnimationKey& kA, const AnimationKey& kB);
    // Value of the segment key0 -> key1 (or a derivative) at the normalised
    // time, written to a float, NiPoint3, NiQuaternion, NiColorA or bool.
    using InterpFunction = void (*)(float fU, AnimationKey* pkKey0, AnimationKey* pkKey1,
                                    void* pvResult);
    using CurvatureFunction = float (*)(AnimationKey* pkKeys, unsigned int uiCount);
    using LoadKeysFunction = AnimationKey* (*)(NiStream& kStream, unsigned int uiCount);

    static constexpr unsigned int TableIndex(KeyContent eContent, KeyType eType)
    {
        return static_cast<unsigned int>(eContent) * NUMKEYTYPES + static_cast<unsigned int>(eType);
    }
    // The lookups answer null (or 0) for a pair without a record and for a
    // content or type out of range.
    static FillDerivedValuesFunction GetFillDerivedFunction(KeyContent eC, KeyType eT);
    static InsertKeyFunction GetInsertFunction(KeyContent eC, KeyType eT);
    static DeleteKeyArrayFunction GetDeleteFunction(KeyContent eC, KeyType eT);
    static CreateKeyArrayFunction GetCreateFunction(KeyContent eC, KeyType eT);
    static CopyKeyFunction GetCopyFunction(KeyContent eC, KeyType eT);
    static SaveKeysFunction GetSaveFunction(KeyContent eC, KeyType eT);
    static KeysEqualFunction GetEqualFunction(KeyContent eC, KeyType eT);
    static InterpFunction GetSecondDerivativeFunction(KeyContent eC, KeyType eT);
    static InterpFunction GetFirstDerivativeFunction(KeyContent eC, KeyType eT);
    static InterpFunction GetInterpFunction(KeyContent eC, KeyType eT);
    static CurvatureFunction GetCurvatureFunction(KeyContent eC, KeyType eT);
    static LoadKeysFunction GetLoadFunction(KeyContent eC, KeyType eT);
    // Size of one record of the pair: the stride of its key arrays; 0 when
    // the pair has no record.
    static unsigned char GetKeySize(KeyContent eC, KeyType eT);

    // The key at an index of an array of records of the given size.
    AnimationKey* GetKeyAt(unsigned int uiIndex, unsigned char ucSize)
    {
        return reinterpret_cast<AnimationKey*>(reinterpret_cast<char*>(this) + uiIndex * ucSize);
    }
    const AnimationKey* GetKeyAt(unsigned int uiIndex, unsigned char ucSize) const
    {
        return reinterpret_cast<const AnimationKey*>(reinterpret_cast<const char*>(this) +
                                                     uiIndex * ucSize);
    }
    static AnimationKey* KeyAt(AnimationKey* pkKeys, unsigned int uiIndex, unsigned char ucSize)
    {
        return pkKeys->GetKeyAt(uiIndex, ucSize);
    }

    void LoadTime(NiStream& kStream);
    void SaveTime(NiStream& kStream) const;
    static bool TimeEquals(const AnimationKey& kA, const AnimationKey& kB)
    {
        return kA.m_fTime == kB.m_fTime;
    }

    // The first index whose time is not below the time (the count when
    // none). False when the key there has exactly that time.
    static bool FindInsertPosition(float fTime, AnimationKey* pkKeys, unsigned int uiCount,
                                   unsigned int& uiIndex, unsigned char ucSize);

    // Puts keys at both ends of a time range (for Euler keys, on every axis
    // that has keys).
    static void InsertKeysAtTimes(KeyContent eContent, KeyType eType, AnimationKey*& pkKeys,
                                  unsigned int& uiCount, float fTime1, float fTime2);

    // Copies the keys within [start, end] into a new array whose times are
    // moved so that start becomes 0 (for Euler keys, one new key holding the
    // copied axes). Null and 0 when no key lies in the range.
    static void CopyKeysInRange(KeyContent eContent, KeyType eType, AnimationKey* pkKeys,
                                unsigned int uiCount, float fStart, float fEnd,
                                AnimationKey*& pkOutKeys, unsigned int& uiOutCount);

    // Reads a key block whose count and type have been read: loads the keys,
    // fills their derived values (unless told not to) and hands back array,
    // count and size. A BASEKEY block, or a count of 0, gives an empty
    // channel. A pair without a record, or keys that the data cannot hold,
    // fail the load (the stream's error says why) and answer false.
    static bool LoadKeyBlock(NiStream& kStream, KeyContent eContent, KeyType eType,
                             unsigned int uiCount, AnimationKey*& pkKeys, unsigned int& uiOutCount,
                             unsigned char& ucSize, bool bFillDerived = true);
    // Writes a key block: the count, and for a non-empty one the type and
    // the keys.
    static void SaveKeyBlock(NiStream& kStream, KeyContent eContent, KeyType eType,
                             AnimationKey* pkKeys, unsigned int uiCount);
    // True when both arrays hold equal keys (same count, type and size).
    static bool KeyArraysEqual(KeyContent eContent, KeyType eType, AnimationKey* pkA,
                               AnimationKey* pkB, unsigned int uiCount, unsigned char ucSize);

    // Viewer text of a key type: "LINKEY", "BEZKEY", "TCBKEY", else
    // "Unknown".
    static const char* GetKeyTypeName(uint32_t uiType);

    // Every table entry is filled before first use (the first call of any
    // lookup fills them all).
    static void EnsureTables();
};

using KeyContent = AnimationKey::KeyContent;
using KeyType = AnimationKey::KeyType;

// ---------------------------------------------------------------------------
// Records. The stream holds only the fields named by each record's
// LoadFields/SaveFields; the others are derived after loading.

class FloatKey : public AnimationKey
{
public:
    float m_fValue = 0.0f;
    float GetValue() const { return m_fValue; }

    // Cached search of the segment around the time, then its value.
    static float GenInterp(float fTime, AnimationKey* pkKeys, KeyType eType, unsigned int uiCount,
                           unsigned int& uiLastIdx, unsigned char ucSize);
    // Range-checked form without a cache.
    static float GenInterpDefault(float fTime, AnimationKey* pkKeys, KeyType eType,
                                  unsigned int uiCount, unsigned char ucSize);
};
class LinearFloatKey : public FloatKey
{
};
class BezierFloatKey : public FloatKey
{
public:
    float m_fInTan = 0.0f;
    float m_fOutTan = 0.0f;
};
class TCBFloatKey : public FloatKey
{
public:
    float m_fTension = 0.0f;
    float m_fContinuity = 0.0f;
    float m_fBias = 0.0f;
    float m_fDS = 0.0f; // incoming derivative
    float m_fDD = 0.0f; // outgoing derivative
};
class StepFloatKey : public FloatKey
{
};

class PosKey : public AnimationKey
{
public:
    NiPoint3 m_kPos;
    const NiPoint3& GetPos() const { return m_kPos; }

    static NiPoint3 GenInterp(float fTime, AnimationKey* pkKeys, KeyType eType,
                              unsigned int uiCount, unsigned int& uiLastIdx, unsigned char ucSize);
    static NiPoint3 GenInterpDefault(float fTime, AnimationKey* pkKeys, KeyType eType,
                                     unsigned int uiCount, unsigned char ucSize);
    // The moving frame of a position segment at the normalised time.
    static void CoordinateFrame(float fU, AnimationKey* pkKey0, AnimationKey* pkKey1, KeyType eType,
                                NiPoint3& kTangent, NiPoint3& kNormal, NiPoint3& kBinormal,
                                float& fCurvature);
};
class LinearPosKey : public PosKey
{
};
class BezierPosKey : public PosKey
{
public:
    NiPoint3 m_kInTan;
    NiPoint3 m_kOutTan;
    NiPoint3 m_kA; // cubic coefficients of the segment to the next key
    NiPoint3 m_kB;
};
class TCBPosKey : public PosKey
{
public:
    float m_fTension = 0.0f;
    float m_fContinuity = 0.0f;
    float m_fBias = 0.0f;
    NiPoint3 m_kDS; // incoming derivative
    NiPoint3 m_kDD; // outgoing derivative
    NiPoint3 m_kA;
    NiPoint3 m_kB;
};
class StepPosKey : public PosKey
{
};

class RotKey : public AnimationKey
{
public:
    NiQuaternion m_quat{0.0f, 0.0f, 0.0f, 0.0f};
    const NiQuaternion& GetQuaternion() const { return m_quat; }

    static NiQuaternion GenInterp(float fTime, AnimationKey* pkKeys, KeyType eType,
                                  unsigned int uiCount, unsigned int& uiLastIdx,
                                  unsigned char ucSize);
    static NiQuaternion GenInterpDefault(float fTime, AnimationKey* pkKeys, KeyType eType,
                                         unsigned int uiCount, unsigned char ucSize);
};
class LinearRotKey : public RotKey
{
};
class BezierRotKey : public RotKey
{
public:
    NiQuaternion m_IntQuat{0.0f, 0.0f, 0.0f, 0.0f};
};
class TCBRotKey : public RotKey
{
public:
    float m_fTension = 0.0f;
    float m_fContinuity = 0.0f;
    float m_fBias = 0.0f;
    NiQuaternion m_A{0.0f, 0.0f, 0.0f, 0.0f}; // outgoing control
    NiQuaternion m_B{0.0f, 0.0f, 0.0f, 0.0f}; // incoming control
};
// Three float key arrays, one per axis (angles in radians); its own time
// and quaternion are not used.
class EulerRotKey : public RotKey
{
public:
    EulerRotKey() = default;
    EulerRotKey(const EulerRotKey&) = delete;
    EulerRotKey& operator=(const EulerRotKey&) = delete;

    uint32_t m_uiNumKeys[3] = {0, 0, 0};
    uint32_t m_eType[3] = {0, 0, 0};
    unsigned char m_ucSizes[3] = {0, 0, 0};
    AnimationKey* m_apkKeys[3] = {nullptr, nullptr, nullptr};
    uint32_t m_uiLastIdx[3] = {0, 0, 0};

    // Frees the axis arrays and clears counts and types.
    void ClearAxes();
    // Releases the current axes, then takes these arrays over.
    void SetAxes(AnimationKey* pkX, unsigned int uiNumX, KeyType eX, AnimationKey* pkY,
                 unsigned int uiNumY, KeyType eY, AnimationKey* pkZ, unsigned int uiNumZ,
                 KeyType eZ);
    AnimationKey* GetKeys(int i) const { return m_apkKeys[i]; }
    unsigned int GetNumKeys(int i) const { return m_uiNumKeys[i]; }
    KeyType GetType(int i) const { return KeyType(m_eType[i]); }
};
class StepRotKey : public RotKey
{
};

class ColorKey : public AnimationKey
{
public:
    NiColorA m_kColor{0.0f, 0.0f, 0.0f, 0.0f};
    const NiColorA& GetColor() const { return m_kColor; }

    static NiColorA GenInterp(float fTime, AnimationKey* pkKeys, KeyType eType,
                              unsigned int uiCount, unsigned int& uiLastIdx, unsigned char ucSize);
    static NiColorA GenInterpDefault(float fTime, AnimationKey* pkKeys, KeyType eType,
                                     unsigned int uiCount, unsigned char ucSize);
};
class LinearColorKey : public ColorKey
{
};
class StepColorKey : public ColorKey
{
};

class BoolKey : public AnimationKey
{
public:
    uint8_t m_bBool = 0;
    bool GetBool() const { return m_bBool != 0; }

    static bool GenInterp(float fTime, AnimationKey* pkKeys, KeyType eType, unsigned int uiCount,
                          unsigned int& uiLastIdx, unsigned char ucSize);
    static bool GenInterpDefault(float fTime, AnimationKey* pkKeys, KeyType eType,
                                 unsigned int uiCount, unsigned char ucSize);
};
class StepBoolKey : public BoolKey
{
};
