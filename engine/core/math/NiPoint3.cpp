/*
 * Defines the point constants and the out-of-line vector routines: exact and batch normalisation,
 * a scaled array update, a table-driven square root and a polynomial arctangent. NiFastSqrt and
 * NiFastSqrtTable both reach the 256-entry table through Table(), which builds it on first use.
 * UnitizeVectors normalises each vector through NiFastSqrt, while Unitize uses the exact square
 * root.
 */
#include "engine/core/math/NiPoint3.h"

#include "engine/core/math/NiPoint2.h"

#include <cstdint>
#include <cstring>

const NiPoint2 NiPoint2::ZERO(0.0f, 0.0f);

const NiPoint3 NiPoint3::ZERO(0.0f, 0.0f, 0.0f);
const NiPoint3 NiPoint3::UNIT_X(1.0f, 0.0f, 0.0f);
const NiPoint3 NiPoint3::UNIT_Y(0.0f, 1.0f, 0.0f);
const NiPoint3 NiPoint3::UNIT_Z(0.0f, 0.0f, 1.0f);
const NiPoint3 NiPoint3::UNIT_ALL(1.0f, 1.0f, 1.0f);

float NiPoint3::Unitize()
{
    float fLength = Length();
    // Below the 1e-6 cutoff the point is zeroed rather than divided, so a near-zero vector cannot
    // grow to huge components.
    if (fLength > 1e-6f)
    {
        float fInv = 1.0f / fLength;
        x *= fInv;
        y *= fInv;
        z *= fInv;
        return fLength;
    }
    x = y = z = 0.0f;
    return 0.0f;
}

namespace
{
struct FastSqrtTable
{
    unsigned int m_auiEntry[256];
    // The square root of a value in [1, 4) lies in [1, 2), whose exponent field is that of 1.0, so
    // only the 23 fraction bits are stored and NiFastSqrt supplies the exponent.
    FastSqrtTable()
    {
        for (int i = 0; i < 128; i++)
        {
            float fLow = std::sqrt(1.0f + static_cast<float>(i) / 128.0f);
            float fHigh = std::sqrt(2.0f * (1.0f + static_cast<float>(i) / 128.0f));
            uint32_t uiLow, uiHigh;
            std::memcpy(&uiLow, &fLow, sizeof(uiLow));
            std::memcpy(&uiHigh, &fHigh, sizeof(uiHigh));
            m_auiEntry[i] = uiLow & 0x7FFFFF;
            m_auiEntry[128 + i] = uiHigh & 0x7FFFFF;
        }
    }
};

const FastSqrtTable& Table()
{
    // Built once, on first use, from any thread.
    static const FastSqrtTable s_kTable;
    return s_kTable;
}
} // namespace

const unsigned int* NiFastSqrtTable()
{
    return Table().m_auiEntry;
}

float NiFastSqrt(float fValue)
{
    uint32_t uiBits;
    std::memcpy(&uiBits, &fValue, sizeof(uiBits));
    int32_t iExp = static_cast<int32_t>((uiBits >> 23) & 0xFF) - 127;
    // The index joins the top seven fraction bits with the exponent's parity: an even exponent
    // picks entries 0-127, an odd one picks 128-255, where the value is doubled. For 2.0 the
    // exponent is 1, so the index is 128 and the result exponent is 0 + 127, giving sqrt(2).
    uint32_t uiIndex = ((uiBits & 0x7FFFFF) | ((iExp & 1) ? 0x800000u : 0u)) >> 16;
    // Halving the unbiased exponent shifts right arithmetically for negative exponents: 0.5 has
    // exponent -1, which is odd, and -1 >> 1 = -1, so the result is 0.5 x sqrt(2).
    uint32_t uiResult =
        (static_cast<uint32_t>((iExp >> 1) + 127) << 23) | Table().m_auiEntry[uiIndex];
    float fResult;
    std::memcpy(&fResult, &uiResult, sizeof(fResult));
    return fResult;
}

namespace
{
inline void UnitizeOne(NiPoint3& k)
{
    float fSqr = k.x * k.x + k.y * k.y + k.z * k.z;
    uint32_t uiBits;
    std::memcpy(&uiBits, &fSqr, sizeof(uiBits));
    // Only a squared length of +0 is skipped; any other value, however small, is divided by the
    // table-driven root.
    if (uiBits == 0)
        return;
    float fFactor = 1.0f / NiFastSqrt(fSqr);
    k.x *= fFactor;
    k.y *= fFactor;
    k.z *= fFactor;
}

// The stride is in bytes, so the points can sit inside larger records; a stride of
// sizeof(NiPoint3) walks a packed array.
inline NiPoint3& At(NiPoint3* pkBase, unsigned int i, unsigned int uiStride)
{
    return *reinterpret_cast<NiPoint3*>(reinterpret_cast<char*>(pkBase) +
                                        static_cast<size_t>(i) * uiStride);
}
} // namespace

void NiPoint3::UnitizeVectors(NiPoint3* pkV, unsigned int uiNum, unsigned int uiStride)
{
    unsigned int i = 0;
    // Four vectors per pass, then the remainder one at a time; for six vectors, indices 0-3 go
    // through this loop and 4-5 through the next.
    for (; i + 4 <= uiNum; i += 4)
    {
        UnitizeOne(At(pkV, i, uiStride));
        UnitizeOne(At(pkV, i + 1, uiStride));
        UnitizeOne(At(pkV, i + 2, uiStride));
        UnitizeOne(At(pkV, i + 3, uiStride));
    }
    for (; i < uiNum; i++)
        UnitizeOne(At(pkV, i, uiStride));
}

void NiPoint3::AddScaledArray(NiPoint3* pkDst, float fScale, const NiPoint3* pkSrc,
                              unsigned int uiNum)
{
    for (unsigned int i = 0; i < uiNum; i++)
    {
        pkDst[i].x += fScale * pkSrc[i].x;
        pkDst[i].y += fScale * pkSrc[i].y;
        pkDst[i].z += fScale * pkSrc[i].z;
    }
}

float NiFastATan2(float fY, float fX)
{
    const float fPi = 3.1415927f;
    const float fHalfPi = 1.5707964f;
    // The origin returns 0 before any division can happen.
    if (fX == 0.0f && fY == 0.0f)
        return 0.0f;

    auto Poly = [](float t)
    {
        float t2 = t * t;
        return t * (0.999866f +
                    t2 * (-0.3302995f + t2 * (0.180141f + t2 * (-0.085133f + t2 * 0.0208351f))));
    };

    float fResult;
    if (std::fabs(fX) >= std::fabs(fY))
    {
        // On the negative x axis the quadrant fix below is skipped because y is 0, so pi is
        // returned directly.
        if (fY == 0.0f && fX < 0.0f)
            return fPi;
        // Here |y/x| <= 1; for (1, -1) the polynomial gives about -pi/4 and the fix below adds pi,
        // giving 3pi/4.
        fResult = Poly(fY / fX);
    }
    else
    {
        // When |y| > |x| the reciprocal ratio is used: for (2, -1), t = -0.5, so -pi/2 -
        // Poly(-0.5) is about -1.107, and adding pi below gives about 2.034.
        float t = fX / fY;
        if (t == 0.0f)
            return fY > 0.0f ? fHalfPi : -fHalfPi;
        fResult = (t > 0.0f ? fHalfPi : -fHalfPi) - Poly(t);
    }

    // Results from the ratio lie in (-pi/2, pi/2); a negative x moves them into the second or
    // third quadrant.
    if (fY < 0.0f && fX < 0.0f)
        fResult -= fPi;
    else if (fY > 0.0f && fX < 0.0f)
        fResult += fPi;
    return fResult;
}
