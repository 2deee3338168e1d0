#pragma once

#include <cmath>
#include <cstddef>

class NiStream;

// Three single-precision floats. All arithmetic stays in float so results
// match the engine's 32-bit computations bit for bit.
class NiPoint3
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    NiPoint3() = default;
    constexpr NiPoint3(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ) {}

    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    // Equal only when every component compares equal, so a component that
    // is not a number makes two points unequal even to themselves.
    bool operator==(const NiPoint3& k) const { return x == k.x && y == k.y && z == k.z; }
    bool operator!=(const NiPoint3& k) const { return x != k.x || y != k.y || z != k.z; }

    NiPoint3 operator+(const NiPoint3& k) const { return {x + k.x, y + k.y, z + k.z}; }
    NiPoint3 operator-(const NiPoint3& k) const { return {x - k.x, y - k.y, z - k.z}; }
    NiPoint3 operator*(float f) const { return {x * f, y * f, z * f}; }
    NiPoint3 operator/(float f) const { return {x / f, y / f, z / f}; }
    NiPoint3 operator-() const { return {-x, -y, -z}; }
    friend NiPoint3 operator*(float f, const NiPoint3& k) { return k * f; }

    NiPoint3& operator+=(const NiPoint3& k)
    {
        x += k.x;
        y += k.y;
        z += k.z;
        return *this;
    }
    NiPoint3& operator-=(const NiPoint3& k)
    {
        x -= k.x;
        y -= k.y;
        z -= k.z;
        return *this;
    }
    NiPoint3& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    NiPoint3& operator/=(float f)
    {
        x /= f;
        y /= f;
        z /= f;
        return *this;
    }

    // Dot product of two points.
    float operator*(const NiPoint3& k) const { return x * k.x + y * k.y + z * k.z; }
    float Dot(const NiPoint3& k) const { return x * k.x + y * k.y + z * k.z; }
    NiPoint3 Cross(const NiPoint3& k) const
    {
        return {y * k.z - z * k.y, z * k.x - x * k.z, x * k.y - y * k.x};
    }
    float SqrLength() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }

    // Divides by the exact length and returns it; a length of 1e-6 or less
    // leaves the zero point and returns 0.
    float Unitize();

    // Normalises count vectors spaced stride bytes apart with the
    // table-driven square root; a squared length that is bitwise zero
    // leaves the vector untouched.
    static void UnitizeVectors(NiPoint3* pkV, unsigned int uiNum, unsigned int uiStride);
    // destination[i] += scale * source[i].
    static void AddScaledArray(NiPoint3* pkDst, float fScale, const NiPoint3* pkSrc,
                               unsigned int uiNum);

    void LoadBinary(NiStream& kStream);
    void SaveBinary(NiStream& kStream) const;
    // "name = (x,y,z)", made with NiAlloc; the caller frees it.
    char* GetViewerString(const char* pcName) const;

    static const NiPoint3 ZERO;
    static const NiPoint3 UNIT_X;
    static const NiPoint3 UNIT_Y;
    static const NiPoint3 UNIT_Z;
    static const NiPoint3 UNIT_ALL;
};

// Table-driven square root of a positive float (about 16 bits of mantissa).
float NiFastSqrt(float fValue);
// The 256-entry table behind NiFastSqrt: entry i (i < 128) holds the
// mantissa of sqrt(1 + i/128), entry 128 + i that of sqrt(2(1 + i/128)).
const unsigned int* NiFastSqrtTable();

// Polynomial arctangent of y / x in the right quadrant (max error ~1e-5).
float NiFastATan2(float fY, float fX);
