#pragma once

// Uniform cubic B-spline curves. NiBSplineData holds the control points of
// any number of channels in two flat arrays, one of floats and one of
// 16-bit compact values (decoded with an offset and a half range); a
// channel of dimension d with n points and handle h uses values h to
// h + n d - 1 of one of them. NiBSplineBasisData holds the basis shared by
// every curve of n control points, with a one-entry cache so that the
// channels of one interpolator sampled at one time evaluate it once.

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

#include <cstdint>

class NiBSplineBasis
{
public:
    static constexpr int DEGREE = 3;

    int m_iPointCount = 0;
    float m_afValues[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fLastTime = -1.0f;
    int m_iLastMin = 0;
    int m_iLastMax = 3;

    // Evaluates the basis at the normalised time (clamped to [0, 1]) and
    // gives the first and last control point it weighs; the four weights
    // are left in m_afValues. False (nothing evaluated) with fewer than 4
    // points.
    bool Evaluate(float fTime, int& iMin, int& iMax);
    // Number of evaluations that were not answered from the cache.
    uint32_t GetEvaluationCount() const { return m_uiEvaluations; }

private:
    uint32_t m_uiEvaluations = 0;
};

class NiBSplineBasisData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiBSplineBasisData);

public:
    NiBSplineBasisData() = default;
    explicit NiBSplineBasisData(int iPointCount) { m_kBasis.m_iPointCount = iPointCount; }

    NiBSplineBasis& GetBasis() { return m_kBasis; }
    int GetPointCount() const { return m_kBasis.m_iPointCount; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    NiBSplineBasis m_kBasis;
};
NiSmartPointer(NiBSplineBasisData);

class NiBSplineData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiBSplineData() = default;
    ~NiBSplineData() override;

    // Appends control points and answers their handle (0xFFFF on failure).
    uint32_t AppendControlPoints(const float* pfValues, uint32_t uiCount);
    uint32_t AppendCompactControlPoints(const int16_t* psValues, uint32_t uiCount);

    const float* GetControlPoints() const { return m_pfControlPoints; }
    const int16_t* GetCompactControlPoints() const { return m_psCompactControlPoints; }
    uint32_t GetControlPointCount() const { return m_uiControlPointCount; }
    uint32_t GetCompactControlPointCount() const { return m_uiCompactControlPointCount; }

    // The curve value (d floats) at the normalised time. False, with the
    // output untouched, when the basis has fewer than 4 points or the
    // channel would reach past the array.
    bool GetValue(float fTime, float* pfOut, uint32_t uiDimension, NiBSplineBasisData* pkBasis,
                  uint32_t uiHandle) const;
    bool GetCompactValue(float fTime, float* pfOut, uint32_t uiDimension,
                         NiBSplineBasisData* pkBasis, uint32_t uiHandle, float fOffset,
                         float fHalfRange) const;

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    static bool ChannelFits(uint32_t uiHandle, int iPoints, uint32_t uiDimension, uint32_t uiCount);

    float* m_pfControlPoints = nullptr;
    int16_t* m_psCompactControlPoints = nullptr;
    uint32_t m_uiControlPointCount = 0;
    uint32_t m_uiCompactControlPointCount = 0;
};
NiSmartPointer(NiBSplineData);
