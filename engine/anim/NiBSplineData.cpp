/*
 * Evaluates uniform cubic B-spline curves and streams the data behind them.
 * NiBSplineBasis::Evaluate turns a normalised time into the first control point index and four
 * weights, caching the last time so channels sampled at one time share one evaluation. GetValue
 * and GetCompactValue check that a channel fits its array, ask the basis for those weights and sum
 * four consecutive points per component; the compact form decodes its 16-bit values first.
 * Channels are added by appending, and each handle is the index of the channel's first value.
 */
#include "engine/anim/NiBSplineData.h"

#include "engine/core/math/VectorUtil.h"
#include "engine/core/system/NiAllocator.h"

#include <cmath>
#include <cstring>

NiImplementRTTI(NiBSplineBasisData, NiObject);
NiImplementRTTI(NiBSplineData, NiObject);
NiImplementCreateObject(NiBSplineBasisData) NiImplementCreateObject(NiBSplineData)
    NiImplementCreateClone(NiBSplineBasisData)

    // ---------------------------------------------------------------------------
    // Basis

    bool NiBSplineBasis::Evaluate(float fTime, int& iMin, int& iMax)
{
    // A cubic needs four points; with fewer, iMin and iMax are left untouched and the caller gets
    // false.
    const int n = m_iPointCount;
    if (n < 4)
        return false;
    // Times outside the curve would address points before the first or
    // after the last one.
    if (!(fTime >= 0.0f))
        fTime = 0.0f;
    else if (fTime > 1.0f)
        fTime = 1.0f;
    // Compared after clamping, so times of -2 and 0 share one cache entry; the initial last time
    // of -1 never matches a clamped time.
    if (fTime == m_fLastTime)
    {
        iMin = m_iLastMin;
        iMax = m_iLastMax;
        return true;
    }
    m_fLastTime = fTime;
    m_uiEvaluations++;

    // n points make n - 3 spans; with n = 7 and fTime = 0.5, fSpans is 4, i is 3 + 2 = 5 and u is
    // 2, so points 2 to 5 are weighed.
    const float fSpans = static_cast<float>(n - 3);
    // At exactly 1 the last span is taken, since 3 + fSpans would be n, one past the last point.
    int i = fTime < 1.0f ? 3 + static_cast<int>(fSpans * fTime) : n - 1;
    // Keeps i at n - 1 should the product for a time just below 1 round up to fSpans.
    if (i > n - 1)
        i = n - 1;
    const float u = fTime * fSpans;
    // Clamped uniform knots: k(j) = min(max(j - 3, 0), n - 3).
    auto Knot = [n](int j)
    {
        // With n = 7 the knots for j = 0 to 10 are 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4; the repeated
        // end knots make the curve start at the first point and end at the last.
        int k = j - 3;
        if (k < 0)
            k = 0;
        if (k > n - 3)
            k = n - 3;
        return static_cast<float>(k);
    };
    // Cox-de Boor, the four non-zero functions of the span (i - 3 .. i).
    float afN[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float afLeft[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float afRight[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int j = 1; j <= DEGREE; j++)
    {
        afLeft[j] = u - Knot(i + 1 - j);
        afRight[j] = Knot(i + j) - u;
        float fSaved = 0.0f;
        for (int r = 0; r < j; r++)
        {
            float fDenominator = afRight[r + 1] + afLeft[j - r];
            // Repeated end knots can make a denominator 0; that term then adds nothing instead of
            // dividing by zero.
            float fTemp = fDenominator != 0.0f ? afN[r] / fDenominator : 0.0f;
            afN[r] = fSaved + afRight[r + 1] * fTemp;
            fSaved = afLeft[j - r] * fTemp;
        }
        // After the pass for degree j, afN[0..j] hold that degree's non-zero functions, so the
        // last pass leaves the four cubic weights.
        afN[j] = fSaved;
    }
    // The weights are stored with the indices, so a cached answer leaves them valid for the
    // caller.
    std::memcpy(m_afValues, afN, sizeof(afN));
    m_iLastMin = i - 3;
    m_iLastMax = i;
    iMin = m_iLastMin;
    iMax = m_iLastMax;
    return true;
}

void NiBSplineBasisData::CopyMembers(NiBSplineBasisData* pkDest, NiCloningProcess& kCloning)
{
    NiObject::CopyMembers(pkDest, kCloning);
    pkDest->m_kBasis = m_kBasis;
}

bool NiBSplineBasisData::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    int32_t iCount = 0;
    NiStreamLoadBinary(kStream, iCount);
    // A fresh basis drops the cached time, weights and evaluation count, so nothing from before
    // the load can answer a later Evaluate.
    m_kBasis = NiBSplineBasis();
    m_kBasis.m_iPointCount = iCount;
    return !kStream.GetLoadFailed();
}

void NiBSplineBasisData::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiBSplineBasisData::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiBSplineBasisData::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    // Only the point count is streamed; Evaluate rebuilds the weights.
    NiStreamSaveBinary(kStream, static_cast<int32_t>(m_kBasis.m_iPointCount));
}

bool NiBSplineBasisData::IsEqual(NiObject* pkObject)
{
    return NiObject::IsEqual(pkObject) &&
           static_cast<NiBSplineBasisData*>(pkObject)->m_kBasis.m_iPointCount ==
               m_kBasis.m_iPointCount;
}

void NiBSplineBasisData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}

// ---------------------------------------------------------------------------
// Control points

NiBSplineData::~NiBSplineData()
{
    NiFree(m_pfControlPoints);
    NiFree(m_psCompactControlPoints);
}

namespace
{
template <class T>
uint32_t Append(T*& pArray, uint32_t& uiCount, const T* pValues, uint32_t uiAdd)
{
    // Adding nothing, or a count that would overflow 32 bits, answers 0xFFFF and leaves array and
    // count unchanged.
    if (uiAdd == 0 || uint64_t(uiCount) + uiAdd > 0xFFFFFFFFull)
        return 0xFFFF;
    // Grows by a fresh allocation and a copy; old values keep their indices, so earlier handles
    // stay valid.
    T* pNew = static_cast<T*>(NiAlloc((size_t(uiCount) + uiAdd) * sizeof(T)));
    if (uiCount)
        std::memcpy(pNew, pArray, uiCount * sizeof(T));
    std::memcpy(pNew + uiCount, pValues, uiAdd * sizeof(T));
    NiFree(pArray);
    pArray = pNew;
    // The handle is the old count: with 8 values held and 12 appended, it is 8 and the count
    // becomes 20.
    uint32_t uiHandle = uiCount;
    uiCount += uiAdd;
    return uiHandle;
}
} // namespace

uint32_t NiBSplineData::AppendControlPoints(const float* pfValues, uint32_t uiCount)
{
    return Append(m_pfControlPoints, m_uiControlPointCount, pfValues, uiCount);
}

uint32_t NiBSplineData::AppendCompactControlPoints(const int16_t* psValues, uint32_t uiCount)
{
    return Append(m_psCompactControlPoints, m_uiCompactControlPointCount, psValues, uiCount);
}

bool NiBSplineData::ChannelFits(uint32_t uiHandle, int iPoints, uint32_t uiDimension,
                                uint32_t uiCount)
{
    // Computed in 64 bits so a large handle cannot wrap; handle 8 with 4 points of dimension 3
    // needs 8 + 12 = 20 values, which fits a count of 20.
    return iPoints >= 4 && uiDimension > 0 &&
           uint64_t(uiHandle) + uint64_t(iPoints) * uiDimension <= uiCount;
}

bool NiBSplineData::GetValue(float fTime, float* pfOut, uint32_t uiDimension,
                             NiBSplineBasisData* pkBasis, uint32_t uiHandle) const
{
    if (!pkBasis || !m_pfControlPoints ||
        !ChannelFits(uiHandle, pkBasis->GetPointCount(), uiDimension, m_uiControlPointCount))
        return false;
    NiBSplineBasis& kBasis = pkBasis->GetBasis();
    int iMin, iMax;
    if (!kBasis.Evaluate(fTime, iMin, iMax))
        return false;
    // Points iMin to iMax follow here back to back, d floats apart.
    const float* pf = m_pfControlPoints + uiHandle + size_t(iMin) * uiDimension;
    const float* b = kBasis.m_afValues;
    for (uint32_t k = 0; k < uiDimension; k++)
        pfOut[k] = b[0] * pf[k] + b[1] * pf[uiDimension + k] + b[2] * pf[2 * uiDimension + k] +
                   b[3] * pf[3 * uiDimension + k];
    return true;
}

bool NiBSplineData::GetCompactValue(float fTime, float* pfOut, uint32_t uiDimension,
                                    NiBSplineBasisData* pkBasis, uint32_t uiHandle, float fOffset,
                                    float fHalfRange) const
{
    // A sample decodes at most 4 points of at most 4 floats.
    if (!pkBasis || !m_psCompactControlPoints || uiDimension > 4 ||
        !ChannelFits(uiHandle, pkBasis->GetPointCount(), uiDimension, m_uiCompactControlPointCount))
        return false;
    NiBSplineBasis& kBasis = pkBasis->GetBasis();
    int iMin, iMax;
    if (!kBasis.Evaluate(fTime, iMin, iMax))
        return false;
    // 16 floats hold 4 points of at most 4 components, the bound the check above enforces.
    float afDecoded[16];
    const size_t uiFirst = uiHandle + size_t(iMin) * uiDimension;
    DecodeCompactValues(m_psCompactControlPoints + uiFirst, 4 * uiDimension, fOffset, fHalfRange,
                        afDecoded, 4 * uiDimension);
    const float* b = kBasis.m_afValues;
    for (uint32_t k = 0; k < uiDimension; k++)
        pfOut[k] = b[0] * afDecoded[k] + b[1] * afDecoded[uiDimension + k] +
                   b[2] * afDecoded[2 * uiDimension + k] + b[3] * afDecoded[3 * uiDimension + k];
    return true;
}

bool NiBSplineData::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    if (uiCount)
    {
        // Stops before allocating when the stream rejects uiCount values of 4 bytes; the count
        // member is set only after the values are read.
        if (!kStream.CanReadCount(uiCount, 4))
            return false;
        m_pfControlPoints = static_cast<float*>(NiAlloc(size_t(uiCount) * 4));
        NiStreamLoadBinary(kStream, m_pfControlPoints, uiCount);
        m_uiControlPointCount = uiCount;
    }
    uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    if (uiCount)
    {
        // The same guard for the 2-byte compact values.
        if (!kStream.CanReadCount(uiCount, 2))
            return false;
        m_psCompactControlPoints = static_cast<int16_t*>(NiAlloc(size_t(uiCount) * 2));
        NiStreamLoadBinary(kStream, m_psCompactControlPoints, uiCount);
        m_uiCompactControlPointCount = uiCount;
    }
    return !kStream.GetLoadFailed();
}

void NiBSplineData::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiBSplineData::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiBSplineData::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    // Writes in the order LoadBinary reads; an empty array writes only its count of 0.
    NiStreamSaveBinary(kStream, m_uiControlPointCount);
    if (m_uiControlPointCount)
        NiStreamSaveBinary(kStream, m_pfControlPoints, m_uiControlPointCount);
    NiStreamSaveBinary(kStream, m_uiCompactControlPointCount);
    if (m_uiCompactControlPointCount)
        NiStreamSaveBinary(kStream, m_psCompactControlPoints, m_uiCompactControlPointCount);
}

bool NiBSplineData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    NiBSplineData* pkOther = static_cast<NiBSplineData*>(pkObject);
    if (m_uiControlPointCount != pkOther->m_uiControlPointCount ||
        m_uiCompactControlPointCount != pkOther->m_uiCompactControlPointCount)
        return false;
    // The values themselves, not only how many there are.
    for (uint32_t i = 0; i < m_uiControlPointCount; i++)
        if (m_pfControlPoints[i] != pkOther->m_pfControlPoints[i])
            return false;
    // Compact values are compared byte for byte, whereas the float loop above uses !=, under which
    // a NaN point makes two objects unequal.
    return m_uiCompactControlPointCount == 0 ||
           std::memcmp(m_psCompactControlPoints, pkOther->m_psCompactControlPoints,
                       m_uiCompactControlPointCount * sizeof(int16_t)) == 0;
}

void NiBSplineData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings,
                      MakeViewerStringUInt("m_uiControlPointCount", m_uiControlPointCount));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiCompactControlPointCount",
                                                      m_uiCompactControlPointCount));
}
