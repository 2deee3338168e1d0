#pragma once
// Small maths shared by the physics layer and the cameras: angles wrapped to
// a half turn in whole hundredths of a degree, turning a horizontal pair,
// scaling a vector along an axis, and case-blind name tests.
#include "sdk/physx/NxFoundation.h"

// The angle (radians) wrapped to [-pi, pi], quantised to 0.01 degree.
float NormalizeAngle(float fAngle);
// atan2(a, b), and 0 when both are exactly 0.
float SafeAtan2(float fA, float fB);
// Turns (a, b) (a the sine, b the cosine component) by the angle; (0, 0)
// stays.
void RotatePair(float& fA, float& fB, float fAngle);
// Scales the part of the vector along the axis by the factor (-1 reflects
// the vector about the plane normal to the axis).
void ScaleAlongAxis(NxVec3& kVector, const NxVec3& kAxis, float fFactor);
// The component of the point along the axis.
float HeightAlongAxis(const NxVec3& kPoint, const NxVec3& kAxis);
// The distance of c from the line through a and b (x and y only).
float PointLineDistance2D(const NxVec3& kA, const NxVec3& kB, const NxVec3& kC);
void CopyMatrix3(NxMat33& kTo, const NxMat33& kFrom);
// The same pointer is equal; a null one never is; else case-blind equality.
bool EqualsIgnoreCase(const char* pcHeld, const char* pcText);
// Whether the text occurs anywhere in the string, case-blind; false for an
// empty or missing text or string.
bool ContainsIgnoreCase(const char* pcString, const char* pcText);
