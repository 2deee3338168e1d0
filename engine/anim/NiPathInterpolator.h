#pragma once

// Motion along a keyed curve. The curve is a position key array whose key
// times are path parameters; a float key array maps animation time to a
// percentage of the path. With constant speed the percentage is measured
// along the arc length (a table of the cumulative length at each key, from
// a five-point Gauss-Legendre rule per segment, refined by Newton steps),
// so equal steps cover equal distances. With follow the object also turns
// to face along the curve, in the curve's moving frame or against world Z,
// optionally smoothed across keys, banked into curves, flipped and aimed
// along another axis.
//
// NiPathCurve is the evaluation both the path interpolator and the old
// path controller run on their own copy of these settings.

#include "engine/anim/NiInterpolator.h"
#include "engine/anim/NiKeyData.h"
#include "engine/core/math/NiMatrix3.h"

#include <vector>

class NiPathCurve
{
public:
    enum : uint16_t
    {
        OUT_OF_DATE_MASK = 0x01, // the arc-length table must be rebuilt
        OPEN_CURVE_MASK = 0x02,  // smoothing does not wrap between the ends
        CURVE_FRAME_MASK = 0x04, // the moving frame instead of world up
        BANK_MASK = 0x08,
        CONSTANT_SPEED_MASK = 0x10,
        FOLLOW_MASK = 0x20,
        FLIP_MASK = 0x40,
        ALL_MASKS = 0x7F
    };

    NiPathCurve() = default;
    NiPathCurve(const NiPathCurve& kOther) = default;
    NiPathCurve& operator=(const NiPathCurve& kOther) = default;

    // Replacing either key array restarts its search; new path keys also
    // renew the table (when constant speed is on) and the largest curvature.
    void SetPathData(NiPosData* pkData);
    void SetPercentData(NiFloatData* pkData);

    // The position at a time, and with follow the rotation frame too (the
    // identity for a path of one key). False without percentage keys or
    // without path keys.
    bool Evaluate(float fTime, NiPoint3& kPosition, NiMatrix3* pkRotation);

    // Percentage -> segment (i0, i1) and normalised time u on it. Needs at
    // least two path keys.
    void GetPercentLoc(float fPercent, unsigned int& uiI0, unsigned int& uiI1, float& fU);
    NiPoint3 SegmentPosition(unsigned int uiI0, unsigned int uiI1, float fU) const;
    float SegmentSpeed(unsigned int uiI0, unsigned int uiI1, float fU) const;
    // Arc length of the segment from its start to u.
    float SegmentLength(unsigned int uiI0, unsigned int uiI1, float fU) const;
    NiMatrix3 FollowMatrix(unsigned int uiI0, unsigned int uiI1, float fU) const;
    // Builds the arc-length table and the path length; clears the out-of-
    // date flag. A path without keys has length 0 and no table.
    void SetUpArcLengths();
    // The table when it is out of date (or missing).
    void EnsureArcLengths();
    // The largest curvature of the path keys (0 without keys).
    void ComputeMaxCurvature();

    // The record fields: flags, bank sign, bank limit, smoothing, forward
    // axis, then the two data links queued for the link step.
    void LoadBinary(NiStream& kStream);
    // Resolves both links, marks the table out of date and renews it (with
    // constant speed) and the largest curvature.
    void LinkObject(NiStream& kStream);
    void SaveBinary(NiStream& kStream) const;
    void RegisterStreamables(NiStream& kStream) const;
    bool IsEqual(const NiPathCurve& kOther) const;

    bool GetFlag(uint16_t usMask) const { return (m_usFlags & usMask) != 0; }
    void SetFlag(uint16_t usMask, bool bOn)
    {
        m_usFlags = uint16_t(bOn ? (m_usFlags | usMask) : (m_usFlags & ~usMask));
    }

    uint16_t m_usFlags = OUT_OF_DATE_MASK | OPEN_CURVE_MASK;
    unsigned int m_uiLastPathIdx = 0;
    unsigned int m_uiLastPercentIdx = 0;
    NiPosDataPtr m_spPathData;
    NiFloatDataPtr m_spPercentData;
    std::vector<float> m_kArcLengths;
    float m_fTotalLength = -1.0f;
    float m_fMaxBankAngle = 0.0f;
    float m_fSmoothing = 0.0f;
    uint16_t m_usFollowAxis = 0;
    float m_fMaxCurvature = 0.0f;
    int32_t m_iBankDir = 1;
};

class NiPathInterpolator : public NiKeyBasedInterpolator
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiPathInterpolator);

public:
    using NiInterpolator::Update;

    NiPathInterpolator() = default;
    NiPathInterpolator(NiPosData* pkPathData, NiFloatData* pkPercentData);

    NiPathCurve& GetCurve() { return m_kPath; }
    const NiPathCurve& GetCurve() const { return m_kPath; }
    NiPosData* GetPathData() const { return m_kPath.m_spPathData; }
    NiFloatData* GetPercentData() const { return m_kPath.m_spPercentData; }
    void SetPathData(NiPosData* pkData) { m_kPath.SetPathData(pkData); }
    void SetPercentData(NiFloatData* pkData) { m_kPath.SetPercentData(pkData); }
    uint16_t GetFlags() const { return m_kPath.m_usFlags; }
    void SetFlags(uint16_t usFlags) { m_kPath.m_usFlags = usFlags; }
    // The table is rebuilt when it is out of date.
    void SetUpArcLengths() { m_kPath.EnsureArcLengths(); }
    float GetTotalPathLength() const { return m_kPath.m_fTotalLength; }
    AnimationKey* GetPathKeys(unsigned int& uiNumKeys, KeyType& eType, unsigned char& ucSize) const;

    bool Update(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    bool IsTransformValueSupported() const override { return true; }
    void GetActiveTimeRange(float& fBegin, float& fEnd) const override;
    void GuaranteeTimeRange(float fStart, float fEnd) override;
    NiInterpolator* GetSequenceInterpolator(float fStart, float fEnd) override;

    unsigned short GetChannelCount() const override { return 2; }
    unsigned int GetChannelKeyCount(unsigned short usChannel) const override;
    KeyType GetChannelKeyType(unsigned short usChannel) const override;
    KeyContent GetChannelKeyContent(unsigned short usChannel) const override;
    AnimationKey* GetChannelKeys(unsigned short usChannel) const override;
    unsigned char GetChannelKeySize(unsigned short usChannel) const override;
    bool IsChannelConstant(unsigned short) const override { return false; }

    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiPathCurve m_kPath;
    NiQuaternion m_kRotation = INVALID_QUATERNION;
    NiPoint3 m_kPosition = INVALID_POINT3;
};
NiSmartPointer(NiPathInterpolator);
