/*
 * A plain value type whose arithmetic works componentwise and whose equality is exact, with no
 * tolerance. SqrLength skips the square root, so (3,4) gives 25, and length checks compare against
 * squared limits.
 */
#pragma once

// Two single-precision floats: texture coordinates and 2-D screen points.
class NiPoint2
{
public:
    float x = 0.0f;
    float y = 0.0f;

    NiPoint2() = default;
    constexpr NiPoint2(float fX, float fY) : x(fX), y(fY) {}

    bool operator==(const NiPoint2& k) const { return x == k.x && y == k.y; }
    bool operator!=(const NiPoint2& k) const { return !(*this == k); }
    NiPoint2 operator+(const NiPoint2& k) const { return {x + k.x, y + k.y}; }
    NiPoint2 operator-(const NiPoint2& k) const { return {x - k.x, y - k.y}; }
    NiPoint2 operator*(float f) const { return {x * f, y * f}; }
    NiPoint2 operator-() const { return {-x, -y}; }
    float Dot(const NiPoint2& k) const { return x * k.x + y * k.y; }
    float SqrLength() const { return x * x + y * y; }

    static const NiPoint2 ZERO;
};
