/*
 * Evaluates motion along a keyed path and feeds it to the transform interpolator interface.
 * NiPathCurve holds the path keys, the percentage keys, the arc-length table, the search cursors
 * and the follow settings. Evaluate turns a time into a percentage through the float keys,
 * GetPercentLoc turns the percentage into a segment and a parameter on it, SegmentPosition gives
 * the point and FollowMatrix the facing. NiPathInterpolator wraps one curve, exposes its two key
 * arrays as channels 0 and 1, and forwards streaming, cloning and comparison to it. Path keys must
 * be set before the table or curvature are built, and streamed curves only become usable after
 * LinkObject.
 */
#include "engine/anim/NiPathInterpolator.h"

#include "engine/anim/NiAnimCompare.h"
#include "engine/core/math/VectorUtil.h"

#include <cmath>

NiImplementRTTI(NiPathInterpolator, NiKeyBasedInterpolator);
NiImplementCreateObject(NiPathInterpolator);
NiImplementCreateClone(NiPathInterpolator);

namespace
{
// The five-point Gauss-Legendre rule on [0, 1].
constexpr float GAUSS_NODES[5] = {0.0469101f, 0.2307653f, 0.5f, 0.7692347f, 0.9530899f};
constexpr float GAUSS_WEIGHTS[5] = {0.1184634f, 0.2393143f, 0.2844444f, 0.2393143f, 0.1184634f};
// Newton refinement stops once the arc length at u is within this distance of the wanted length,
// or after NEWTON_STEPS steps, whichever comes first.
constexpr float NEWTON_TOLERANCE = 0.0001f;
constexpr int NEWTON_STEPS = 32;
// atan of a curvature ratio in [0, 1] lies in [0, pi/4], so this factor maps the ratio onto a bank
// fraction in [0, 1].
constexpr float FOUR_OVER_PI = 1.2732395f;

// The blended normal made perpendicular to the tangent and unit, and the
// binormal that completes the frame: normals taken at other points of the
// curve lean along this tangent, and the frame must stay a rotation.
void OrthogonalFrame(const NiPoint3& kTangent, NiPoint3& kNormal, NiPoint3& kBinormal)
{
    // Removes the part of the normal along the tangent (one Gram-Schmidt step) before normalising,
    // which assumes a unit tangent.
    kNormal = kNormal - kTangent * kTangent.Dot(kNormal);
    NormalizeVector3(kNormal);
    kBinormal = kTangent.Cross(kNormal);
}

AnimationKey* PathKey(const NiPosData* pkData, unsigned int uiIndex)
{
    // Keys are packed with a per-type stride, so indexing needs the key size and not pointer
    // arithmetic on AnimationKey.
    return pkData->GetKeys()->GetKeyAt(uiIndex, pkData->GetKeySize());
}
} // namespace

// ---------------------------------------------------------------------------
// NiPathCurve

void NiPathCurve::SetPathData(NiPosData* pkData)
{
    m_spPathData = pkData;
    m_uiLastPathIdx = 0;
    // The flag is set first so that, without constant speed, the table stays marked stale and
    // EnsureArcLengths rebuilds it if constant speed is switched on later.
    m_usFlags |= OUT_OF_DATE_MASK;
    if (GetFlag(CONSTANT_SPEED_MASK))
        SetUpArcLengths();
    ComputeMaxCurvature();
}

void NiPathCurve::SetPercentData(NiFloatData* pkData)
{
    m_spPercentData = pkData;
    m_uiLastPercentIdx = 0;
}

NiPoint3 NiPathCurve::SegmentPosition(unsigned int uiI0, unsigned int uiI1, float fU) const
{
    NiPoint3 kPoint(0.0f, 0.0f, 0.0f);
    // An interpolation function is chosen by key type; a type without one leaves the point at the
    // origin.
    if (auto pfn = AnimationKey::GetInterpFunction(AnimationKey::POSKEY, m_spPathData->GetType()))
        pfn(fU, PathKey(m_spPathData, uiI0), PathKey(m_spPathData, uiI1), &kPoint);
    return kPoint;
}

float NiPathCurve::SegmentSpeed(unsigned int uiI0, unsigned int uiI1, float fU) const
{
    NiPoint3 kD1(0.0f, 0.0f, 0.0f);
    if (auto pfn =
            AnimationKey::GetFirstDerivativeFunction(AnimationKey::POSKEY, m_spPathData->GetType()))
        pfn(fU, PathKey(m_spPathData, uiI0), PathKey(m_spPathData, uiI1), &kD1);
    // Speed is the length of the first derivative with respect to u, which is also the derivative
    // of arc length used by the Newton steps.
    return kD1.Length();
}

float NiPathCurve::SegmentLength(unsigned int uiI0, unsigned int uiI1, float fU) const
{
    float fSum = 0.0f;
    // Quadrature on [0, u]: nodes are scaled by u and the weighted sum by u. For a segment of
    // constant speed v the weights sum to about 1, giving u * v.
    for (int k = 0; k < 5; k++)
        fSum += GAUSS_WEIGHTS[k] * SegmentSpeed(uiI0, uiI1, fU * GAUSS_NODES[k]);
    return fU * fSum;
}

void NiPathCurve::SetUpArcLengths()
{
    m_kArcLengths.clear();
    m_fTotalLength = 0.0f;
    m_usFlags &= ~OUT_OF_DATE_MASK;
    const unsigned int uiCount = m_spPathData ? m_spPathData->GetNumKeys() : 0;
    if (uiCount == 0 || !m_spPathData->GetKeys())
        return;
    // Entry i holds the length from key 0 to key i, so entry 0 is 0 and the last entry is the
    // whole path length.
    m_kArcLengths.resize(uiCount);
    m_kArcLengths[0] = 0.0f;
    for (unsigned int i = 0; i + 1 < uiCount; i++)
        m_kArcLengths[i + 1] = m_kArcLengths[i] + SegmentLength(i, i + 1, 1.0f);
    m_fTotalLength = m_kArcLengths[uiCount - 1];
}

void NiPathCurve::EnsureArcLengths()
{
    const unsigned int uiCount = m_spPathData ? m_spPathData->GetNumKeys() : 0;
    // The size test also catches key arrays whose count changed without the flag being set; an
    // empty path has an empty table and matches.
    if (GetFlag(OUT_OF_DATE_MASK) || m_kArcLengths.size() != uiCount)
        SetUpArcLengths();
}

void NiPathCurve::ComputeMaxCurvature()
{
    m_fMaxCurvature = 0.0f;
    if (!m_spPathData || m_spPathData->GetNumKeys() == 0 || !m_spPathData->GetKeys())
        return;
    if (auto pfn =
            AnimationKey::GetCurvatureFunction(AnimationKey::POSKEY, m_spPathData->GetType()))
        m_fMaxCurvature = pfn(m_spPathData->GetKeys(), m_spPathData->GetNumKeys());
}

void NiPathCurve::GetPercentLoc(float fPercent, unsigned int& uiI0, unsigned int& uiI1, float& fU)
{
    // At least two path keys are required, because the end cases index uiCount - 2.
    const unsigned int uiCount = m_spPathData->GetNumKeys();
    if (GetFlag(CONSTANT_SPEED_MASK))
    {
        // Percentages wrap into [0, 1]; both ends are exact keys.
        if (fPercent == 0.0f)
        {
            uiI0 = 0;
            uiI1 = 1;
            fU = 0.0f;
            return;
        }
        if (fPercent < 0.0f)
            fPercent = std::fmod(fPercent, 1.0f) + 1.0f;
        if (fPercent == 1.0f)
        {
            uiI0 = uiCount - 2;
            uiI1 = uiCount - 1;
            fU = 1.0f;
            return;
        }
        if (fPercent > 1.0f)
            fPercent = std::fmod(fPercent, 1.0f);

        EnsureArcLengths();
        const float fDist = fPercent * m_fTotalLength;
        unsigned int i = 0;
        // Linear scan for the first segment whose end length reaches the distance. It stops at the
        // last segment so that i + 1 stays a valid key. The cached segment is written but not read
        // here.
        while (i + 2 < uiCount && m_kArcLengths[i + 1] < fDist)
            i++;
        const float fSegment = m_kArcLengths[i + 1] - m_kArcLengths[i];
        const float fWanted = fDist - m_kArcLengths[i];
        // The first guess assumes the segment's length grows evenly with u. A zero-length segment
        // starts and, after the refinement, stays at u = 0.
        float u = fSegment != 0.0f ? fWanted / fSegment : 0.0f;
        // Newton steps on the arc length; a point where the curve stands
        // still has no speed to divide by and ends the refinement.
        for (int iStep = 0; iStep < NEWTON_STEPS; iStep++)
        {
            const float fError = SegmentLength(i, i + 1, u) - fWanted;
            // Written as a negated comparison so a NaN error also ends the loop.
            if (!(std::fabs(fError) >= NEWTON_TOLERANCE))
                break;
            const float fSpeed = SegmentSpeed(i, i + 1, u);
            if (fSpeed == 0.0f)
                break;
            // Newton step: arc length minus wanted, divided by its derivative, the speed at u.
            u -= fError / fSpeed;
        }
        uiI0 = i;
        uiI1 = i + 1;
        fU = u;
        m_uiLastPathIdx = i;
        return;
    }

    const unsigned char ucSize = m_spPathData->GetKeySize();
    AnimationKey* pkKeys = m_spPathData->GetKeys();
    // Without constant speed the percentage is compared directly with the path key times.
    auto Time = [&](unsigned int i) { return pkKeys->GetKeyAt(i, ucSize)->m_fTime; };
    // Percentages at or before the first key time clamp to the start of the first segment, and
    // those at or after the last key time clamp to the end of the last.
    if (Time(0) >= fPercent)
    {
        uiI0 = 0;
        uiI1 = 1;
        fU = 0.0f;
        return;
    }
    if (Time(uiCount - 1) <= fPercent)
    {
        uiI0 = uiCount - 2;
        uiI1 = uiCount - 1;
        fU = 1.0f;
        return;
    }
    // Forward from the last segment found, then once more from the start.
    unsigned int i = m_uiLastPathIdx < uiCount - 1 ? m_uiLastPathIdx : 0;
    bool bRestarted = i == 0;
    for (;;)
    {
        // A segment holds the percentage when it equals the start time or lies strictly between
        // the two key times.
        if (Time(i) == fPercent || (Time(i) < fPercent && fPercent < Time(i + 1)))
            break;
        if (++i >= uiCount - 1)
        {
            if (bRestarted)
            {
                // Keys out of order: no segment holds the percentage.
                i = uiCount - 2;
                break;
            }
            bRestarted = true;
            i = 0;
        }
    }
    const float fSpan = Time(i + 1) - Time(i);
    uiI0 = i;
    uiI1 = i + 1;
    // Example: key times 0, 0.5 and 1 with percentage 0.75 stop at i = 1, and fU = (0.75 - 0.5) /
    // 0.5 = 0.5. Equal key times give fU = 0.
    fU = fSpan != 0.0f ? (fPercent - Time(i)) / fSpan : 0.0f;
    m_uiLastPathIdx = i;
}

NiMatrix3 NiPathCurve::FollowMatrix(unsigned int uiI0, unsigned int uiI1, float fU) const
{
    NiMatrix3 kM = NiMatrix3::IDENTITY;
    const unsigned int uiCount = m_spPathData ? m_spPathData->GetNumKeys() : 0;
    // With fewer than two keys there is no segment to take a frame from.
    if (uiCount < 2)
        return kM;
    const KeyType eType = m_spPathData->GetType();
    NiPoint3 kTangent, kNormal, kBinormal;
    float fCurvature = 0.0f;
    // Tangent, normal, binormal and curvature at the current point; the tangent is kept through
    // the smoothing below.
    PosKey::CoordinateFrame(fU, PathKey(m_spPathData, uiI0), PathKey(m_spPathData, uiI1), eType,
                            kTangent, kNormal, kBinormal, fCurvature);
    if (GetFlag(CURVE_FRAME_MASK))
    {
        const float s = m_fSmoothing;
        const bool bOpen = GetFlag(OPEN_CURVE_MASK);
        NiPoint3 kT1, kN1, kB1, kT2, kN2, kB2;
        float k1 = 0.0f, k2 = 0.0f;
        // The weights make the blend continuous. At fU = 1 - s, a = 1 and the normal is this
        // segment's own. At fU = 1, a = b = 0.5, which is also what the start-of-segment blend
        // gives at the next segment's fU = 0.
        if (s != 0.0f && fU >= 1.0f - s)
        {
            // Towards the end of the segment: blend with the next one's start.
            const unsigned int j = (!bOpen && uiI1 == uiCount - 1) ? 0 : uiI1;
            if (j < uiCount - 1)
            {
                const float a = (1.0f - fU + s) / (2.0f * s);
                const float b = 1.0f - a;
                PosKey::CoordinateFrame(1.0f - s, PathKey(m_spPathData, uiI0),
                                        PathKey(m_spPathData, uiI1), eType, kT1, kN1, kB1, k1);
                PosKey::CoordinateFrame(s, PathKey(m_spPathData, j), PathKey(m_spPathData, j + 1),
                                        eType, kT2, kN2, kB2, k2);
                Point3Add(kN1 * a, kN2 * b, kNormal);
                fCurvature = b * k2 + a * k1;
                OrthogonalFrame(kTangent, kNormal, kBinormal);
            }
        }
        else if (s != 0.0f && fU <= s)
        {
            // Near the start: blend with the previous segment's end.
            const unsigned int j = (!bOpen && uiI0 == 0) ? uiCount - 1 : uiI0;
            if (j != 0)
            {
                // Mirror of the end blend: b falls from 0.5 at fU = 0 to 0 at fU = s.
                const float b = (s - fU) / (2.0f * s);
                const float a = 1.0f - b;
                PosKey::CoordinateFrame(s, PathKey(m_spPathData, uiI0), PathKey(m_spPathData, uiI1),
                                        eType, kT1, kN1, kB1, k1);
                PosKey::CoordinateFrame(1.0f - s, PathKey(m_spPathData, j - 1),
                                        PathKey(m_spPathData, j), eType, kT2, kN2, kB2, k2);
                Point3Add(kN2 * b, kN1 * a, kNormal);
                fCurvature = b * k2 + a * k1;
                OrthogonalFrame(kTangent, kNormal, kBinormal);
            }
        }
        kM.SetColumns(kTangent, -kNormal, -kBinormal);
    }
    else
    {
        // A vertical tangent has no side against world Z: world Y serves.
        NiPoint3 kC1 = UnitCrossProduct(NiPoint3(0.0f, 0.0f, 1.0f), kTangent);
        if (kC1 == NiPoint3(0.0f, 0.0f, 0.0f))
            kC1 = UnitCrossProduct(NiPoint3(0.0f, 1.0f, 0.0f), kTangent);
        kM.SetColumns(kTangent, kC1, kTangent.Cross(kC1));
    }

    if (GetFlag(FLIP_MASK))
        kM.SetColumns(-kM.GetCol(0), -kM.GetCol(1), kM.GetCol(2));

    const NiPoint3 kC0 = kM.GetCol(0), kC1 = kM.GetCol(1), kC2 = kM.GetCol(2);
    // Axis 1 moves the tangent into column 1 and axis 2 into column 2. Each swap is paired with
    // one negation so the determinant keeps its sign. Any other value keeps the tangent in column
    // 0.
    if (m_usFollowAxis == 1)
        kM.SetColumns(-kC1, kC0, kC2);
    else if (m_usFollowAxis == 2)
        kM.SetColumns(-kC2, kC1, kC0);

    if (GetFlag(BANK_MASK))
    {
        // The bank is the full signed angle when the curvature is at or above the largest,
        // including both being 0. Otherwise it is scaled: curvature at half the largest gives
        // atan(0.5) * 4/pi, about 0.59 of the angle.
        float fAngle = float(m_iBankDir) * m_fMaxBankAngle;
        if (m_fMaxCurvature > fCurvature)
            fAngle *= std::atan(fCurvature / m_fMaxCurvature) * FOUR_OVER_PI;
        NiMatrix3 kBank;
        kBank.MakeRotation(fAngle, kTangent);
        // The bank turns the finished frame about the tangent and is applied on the left.
        kM = kBank * kM;
    }
    return kM;
}

bool NiPathCurve::Evaluate(float fTime, NiPoint3& kPosition, NiMatrix3* pkRotation)
{
    if (!m_spPercentData || m_spPercentData->GetNumKeys() == 0 || !m_spPercentData->GetKeys())
        return false;
    if (!m_spPathData || m_spPathData->GetNumKeys() == 0 || !m_spPathData->GetKeys())
        return false;
    // The percentage curve is searched with its own cursor, kept apart from the path cursor.
    const float fPercent = FloatKey::GenInterp(
        fTime, m_spPercentData->GetKeys(), m_spPercentData->GetType(),
        m_spPercentData->GetNumKeys(), m_uiLastPercentIdx, m_spPercentData->GetKeySize());
    if (m_spPathData->GetNumKeys() < 2)
    {
        // A one-key path stands still at its key, facing along no curve.
        kPosition = static_cast<PosKey*>(m_spPathData->GetKeys())->m_kPos;
        if (pkRotation)
            *pkRotation = NiMatrix3::IDENTITY;
        return true;
    }
    unsigned int uiI0 = 0, uiI1 = 1;
    float fU = 0.0f;
    // The rotation is built only when asked for, which skips the frame work when follow is off.
    GetPercentLoc(fPercent, uiI0, uiI1, fU);
    if (pkRotation)
        *pkRotation = FollowMatrix(uiI0, uiI1, fU);
    kPosition = SegmentPosition(uiI0, uiI1, fU);
    return true;
}

void NiPathCurve::LoadBinary(NiStream& kStream)
{
    // The field order must match SaveBinary exactly.
    NiStreamLoadBinary(kStream, m_usFlags);
    NiStreamLoadBinary(kStream, m_iBankDir);
    NiStreamLoadBinary(kStream, m_fMaxBankAngle);
    NiStreamLoadBinary(kStream, m_fSmoothing);
    NiStreamLoadBinary(kStream, m_usFollowAxis);
    // Only the link IDs are read here; LinkObject resolves them in the same order, path data
    // first.
    kStream.ReadLinkID(); // path data
    kStream.ReadLinkID(); // percentage data
}

void NiPathCurve::LinkObject(NiStream& kStream)
{
    m_spPathData = kStream.GetObjectFromLinkIDAs<NiPosData>();
    m_spPercentData = kStream.GetObjectFromLinkIDAs<NiFloatData>();
    m_uiLastPathIdx = 0;
    m_uiLastPercentIdx = 0;
    // Streamed flags may have arrived without the stale bit. Setting it forces the table to
    // rebuild, now or on the first constant-speed use.
    m_usFlags |= OUT_OF_DATE_MASK;
    if (GetFlag(CONSTANT_SPEED_MASK))
        SetUpArcLengths();
    ComputeMaxCurvature();
}

void NiPathCurve::SaveBinary(NiStream& kStream) const
{
    NiStreamSaveBinary(kStream, m_usFlags);
    NiStreamSaveBinary(kStream, m_iBankDir);
    NiStreamSaveBinary(kStream, m_fMaxBankAngle);
    NiStreamSaveBinary(kStream, m_fSmoothing);
    NiStreamSaveBinary(kStream, m_usFollowAxis);
    kStream.SaveLinkID(m_spPathData);
    kStream.SaveLinkID(m_spPercentData);
}

// Both key arrays are registered so they are written with the interpolator and their saved links
// resolve on load.
void NiPathCurve::RegisterStreamables(NiStream& kStream) const
{
    if (m_spPathData)
        m_spPathData->RegisterStreamables(kStream);
    if (m_spPercentData)
        m_spPercentData->RegisterStreamables(kStream);
}

bool NiPathCurve::IsEqual(const NiPathCurve& kOther) const
{
    // The flag mask includes the stale bit, so a curve with a built table and one with a stale
    // table compare unequal. Cursors and the largest curvature are not compared.
    return NiObjectsEqual(m_spPathData, kOther.m_spPathData) &&
           NiObjectsEqual(m_spPercentData, kOther.m_spPercentData) &&
           m_kArcLengths == kOther.m_kArcLengths && m_fTotalLength == kOther.m_fTotalLength &&
           (m_usFlags & ALL_MASKS) == (kOther.m_usFlags & ALL_MASKS) &&
           m_iBankDir == kOther.m_iBankDir && m_fMaxBankAngle == kOther.m_fMaxBankAngle &&
           m_fSmoothing == kOther.m_fSmoothing && m_usFollowAxis == kOther.m_usFollowAxis;
}

// ---------------------------------------------------------------------------
// NiPathInterpolator

NiPathInterpolator::NiPathInterpolator(NiPosData* pkPathData, NiFloatData* pkPercentData)
{
    m_kPath.SetPathData(pkPathData);
    m_kPath.SetPercentData(pkPercentData);
}

AnimationKey* NiPathInterpolator::GetPathKeys(unsigned int& uiNumKeys, KeyType& eType,
                                              unsigned char& ucSize) const
{
    // Without path data the outputs read as an empty key array of the base type.
    if (!m_kPath.m_spPathData)
    {
        uiNumKeys = 0;
        eType = AnimationKey::BASEKEY;
        ucSize = 0;
        return nullptr;
    }
    return m_kPath.m_spPathData->GetAnim(uiNumKeys, eType, ucSize);
}

bool NiPathInterpolator::Update(float fTime, NiObjectNET*, NiQuatTransform& kValue)
{
    // Without follow only the translation is set, and kValue's rotation is left as it was.
    const bool bFollow = m_kPath.GetFlag(NiPathCurve::FOLLOW_MASK);
    NiMatrix3 kRotation;
    NiPoint3 kPosition;
    if (!m_kPath.Evaluate(fTime, kPosition, bFollow ? &kRotation : nullptr))
        return false;
    m_kPosition = kPosition;
    kValue.SetTranslate(m_kPosition);
    if (bFollow)
    {
        // The matrix is stored as a quaternion, because the transform value takes its rotation
        // that way.
        m_kRotation.FromRotation(kRotation);
        kValue.SetRotate(m_kRotation);
    }
    m_fLastTime = fTime;
    return true;
}

// The active range spans the first and last percentage key times; the path key times are path
// parameters and play no part. Without percentage keys it is 0 to 0.
void NiPathInterpolator::GetActiveTimeRange(float& fBegin, float& fEnd) const
{
    fBegin = 0.0f;
    fEnd = 0.0f;
    NiFloatData* pkData = m_kPath.m_spPercentData;
    if (!pkData || pkData->GetNumKeys() == 0 || !pkData->GetKeys())
        return;
    fBegin = pkData->GetKeys()->m_fTime;
    fEnd = pkData->GetKeys()->GetKeyAt(pkData->GetNumKeys() - 1, pkData->GetKeySize())->m_fTime;
}

void NiPathInterpolator::GuaranteeTimeRange(float fStart, float fEnd)
{
    // Only the percentage keys are extended, since they alone are keyed in time.
    if (m_kPath.m_spPercentData)
        m_kPath.m_spPercentData->GuaranteeKeysAtStartAndEnd(fStart, fEnd);
}

NiInterpolator* NiPathInterpolator::GetSequenceInterpolator(float fStart, float fEnd)
{
    // If the base class returns something other than a path interpolator, it is passed back
    // unchanged.
    NiInterpolator* pkBase = NiInterpolator::GetSequenceInterpolator(fStart, fEnd);
    auto* pkClone = NiDynamicCast(NiPathInterpolator, pkBase);
    if (!pkClone)
        return pkBase;
    if (m_kPath.m_spPercentData)
        pkClone->m_kPath.m_spPercentData = m_kPath.m_spPercentData->GetSequenceData(fStart, fEnd);
    pkClone->m_kPath.m_uiLastPercentIdx = 0;
    return pkClone;
}

unsigned int NiPathInterpolator::GetChannelKeyCount(unsigned short usChannel) const
{
    // Channel 0 is the path keys and channel 1 the percentage keys; other channels report no keys.
    if (usChannel == 0)
        return m_kPath.m_spPathData ? m_kPath.m_spPathData->GetNumKeys() : 0;
    if (usChannel == 1)
        return m_kPath.m_spPercentData ? m_kPath.m_spPercentData->GetNumKeys() : 0;
    return 0;
}

KeyType NiPathInterpolator::GetChannelKeyType(unsigned short usChannel) const
{
    if (usChannel == 0 && m_kPath.m_spPathData)
        return m_kPath.m_spPathData->GetType();
    if (usChannel == 1 && m_kPath.m_spPercentData)
        return m_kPath.m_spPercentData->GetType();
    return AnimationKey::BASEKEY;
}

KeyContent NiPathInterpolator::GetChannelKeyContent(unsigned short usChannel) const
{
    if (usChannel == 0)
        return AnimationKey::POSKEY;
    if (usChannel == 1)
        return AnimationKey::FLOATKEY;
    // NUMKEYCONTENTS marks a channel index outside the two channels.
    return AnimationKey::NUMKEYCONTENTS;
}

AnimationKey* NiPathInterpolator::GetChannelKeys(unsigned short usChannel) const
{
    if (usChannel == 0 && m_kPath.m_spPathData)
        return m_kPath.m_spPathData->GetKeys();
    if (usChannel == 1 && m_kPath.m_spPercentData)
        return m_kPath.m_spPercentData->GetKeys();
    return nullptr;
}

unsigned char NiPathInterpolator::GetChannelKeySize(unsigned short usChannel) const
{
    if (usChannel == 0 && m_kPath.m_spPathData)
        return m_kPath.m_spPathData->GetKeySize();
    if (usChannel == 1 && m_kPath.m_spPercentData)
        return m_kPath.m_spPercentData->GetKeySize();
    return 0;
}

void NiPathInterpolator::CopyMembers(NiPathInterpolator* pkDest, NiCloningProcess& kCloning)
{
    NiKeyBasedInterpolator::CopyMembers(pkDest, kCloning);
    // Key data is shared by clones; the clone keeps the table and the
    // largest curvature, so that it banks exactly as its source.
    pkDest->m_kPath = m_kPath;
    // Copying brings the source's table and its stale flag; this rebuilds the table only if the
    // source's was stale.
    if (pkDest->m_kPath.GetFlag(NiPathCurve::CONSTANT_SPEED_MASK))
        pkDest->m_kPath.EnsureArcLengths();
    pkDest->m_kRotation = m_kRotation;
    pkDest->m_kPosition = m_kPosition;
}

void NiPathInterpolator::ProcessClone(NiCloningProcess& kCloning)
{
    NiKeyBasedInterpolator::ProcessClone(kCloning);
    // The shared key data gets its own clone processing alongside the interpolator.
    if (m_kPath.m_spPathData)
        m_kPath.m_spPathData->ProcessClone(kCloning);
    if (m_kPath.m_spPercentData)
        m_kPath.m_spPercentData->ProcessClone(kCloning);
}

bool NiPathInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiKeyBasedInterpolator::LoadBinary(kStream))
        return false;
    m_kPath.LoadBinary(kStream);
    // A stream that failed while reading the curve fields fails the whole load.
    return !kStream.GetLoadFailed();
}

void NiPathInterpolator::LinkObject(NiStream& kStream)
{
    NiKeyBasedInterpolator::LinkObject(kStream);
    m_kPath.LinkObject(kStream);
}

bool NiPathInterpolator::RegisterStreamables(NiStream& kStream)
{
    if (!NiKeyBasedInterpolator::RegisterStreamables(kStream))
        return false;
    m_kPath.RegisterStreamables(kStream);
    return true;
}

void NiPathInterpolator::SaveBinary(NiStream& kStream)
{
    NiKeyBasedInterpolator::SaveBinary(kStream);
    m_kPath.SaveBinary(kStream);
}

bool NiPathInterpolator::IsEqual(NiObject* pkObject)
{
    // The curve comparison runs only after the base comparison succeeds, because && stops at the
    // first false.
    return NiKeyBasedInterpolator::IsEqual(pkObject) &&
           m_kPath.IsEqual(static_cast<NiPathInterpolator*>(pkObject)->m_kPath);
}

void NiPathInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiKeyBasedInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}
