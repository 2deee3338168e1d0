/*
 * Defines the value types that physics calls pass by value, with their arithmetic written inline,
 * and the abstract interfaces through which memory, diagnostics and byte streams are supplied.
 * NxVec3 carries the vector algebra, NxMat33 holds a rotation row by row and multiplies column
 * vectors, and NxMat34 pairs such a matrix with a translation so a point maps as M*v + t.
 * NxBounds3 starts inverted so its first include() sets both corners. The interface classes are
 * pure virtual apart from overloads that forward to shorter forms, so an implementer supplies only
 * the core calls.
 */
#pragma once
// Physics SDK stand-in: the value types every physics call passes (vectors,
// matrices, poses, quaternions, bounds), the SDK's simple enumerations, and
// the interfaces the program implements (allocator, output stream, stream).
#include <cmath>
#include <cstdint>

using NxReal = float;
using NxU8 = uint8_t;
using NxU16 = uint16_t;
using NxU32 = uint32_t;
using NxI32 = int32_t;
using NxF32 = float;
using NxF64 = double;
using NxActorGroup = uint16_t;
using NxCollisionGroup = uint16_t;
using NxMaterialIndex = uint16_t;
using NxCompartment = void;

inline constexpr uint32_t NX_PHYSICS_SDK_VERSION = 0x2080000;
// Largest finite float; used here as the empty-bounds seed and, in the physics header, as the
// default for open limits such as maxDist and forceLimit.
inline constexpr float NX_MAX_F32 = 3.402823466e+38f;

// Three-float vector with value semantics: the arithmetic operators return new vectors, while the
// compound assignments change this one and return *this for chaining.
struct NxVec3
{
    float x = 0, y = 0, z = 0;

    constexpr NxVec3() = default;
    constexpr NxVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    void set(float ax, float ay, float az)
    {
        x = ax;
        y = ay;
        z = az;
    }
    void zero() { x = y = z = 0; }
    // Index 0 gives x, 1 gives y, and every other value, negative ones included, gives z, so v[5]
    // reads and writes v.z; loops must stay within 0..2.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    NxVec3 operator+(const NxVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    NxVec3 operator-(const NxVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    NxVec3 operator-() const { return {-x, -y, -z}; }
    NxVec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // No zero check: dividing by 0 follows IEEE float rules and yields infinities or NaN, which
    // isFinite() detects.
    NxVec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    NxVec3& operator+=(const NxVec3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    NxVec3& operator-=(const NxVec3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    NxVec3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Exact comparison with no tolerance, so vectors that differ only by rounding compare unequal.
    bool operator==(const NxVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const NxVec3& o) const { return !(*this == o); }
    float dot(const NxVec3& o) const { return x * o.x + y * o.y + z * o.z; }
    NxVec3 cross(const NxVec3& o) const
    {
        // Right-handed cross product: (1,0,0) x (0,1,0) gives (0*0-0*1, 0*0-1*0, 1*1-0*0) =
        // (0,0,1).
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    float magnitudeSquared() const { return dot(*this); }
    float magnitude() const { return std::sqrt(magnitudeSquared()); }
    float distance(const NxVec3& o) const { return (*this - o).magnitude(); }
    // Makes this a unit vector; returns the former length (0 leaves it zero).
    float normalize()
    {
        // For (3,0,4), m is 5, the vector becomes (0.6,0,0.8) and 5 is returned; the m > 0 test
        // keeps a zero vector from dividing 0 by 0 into NaN.
        const float m = magnitude();
        if (m > 0)
        {
            x /= m;
            y /= m;
            z /= m;
        }
        return m;
    }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

// Lets the scalar come first: 2 * v gives the same vector as v * 2.
inline NxVec3 operator*(float s, const NxVec3& v)
{
    return v * s;
}

// Extended-precision position of the character controllers.
struct NxExtendedVec3
{
    // Doubles carry about 15 to 16 significant decimal digits against roughly 7 for float; no
    // arithmetic is defined here, so any conversion to NxVec3 is written out by the caller.
    double x = 0, y = 0, z = 0;

    constexpr NxExtendedVec3() = default;
    constexpr NxExtendedVec3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
    void set(double ax, double ay, double az)
    {
        x = ax;
        y = ay;
        z = az;
    }
};

struct NxQuat
{
    // Kept as x, y, z, w in memory.
    float x = 0, y = 0, z = 0, w = 1;

    constexpr NxQuat() = default;
    constexpr NxQuat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    // Takes w first although storage order is x, y, z, w; setWXYZ(1,0,0,0) yields the identity
    // with x = y = z = 0 and w = 1.
    void setWXYZ(float aw, float ax, float ay, float az)
    {
        w = aw;
        x = ax;
        y = ay;
        z = az;
    }
    // out must hold four floats; they are written w, x, y, z, the order setWXYZ accepts, so the
    // two round-trip.
    void getWXYZ(float* out) const
    {
        out[0] = w;
        out[1] = x;
        out[2] = y;
        out[3] = z;
    }
    // Component-wise exact test: q and -q describe the same rotation yet compare unequal here.
    bool operator==(const NxQuat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const NxQuat& o) const { return !(*this == o); }
    NxVec3 rot(const NxVec3& v) const;
};

// 3-by-3 matrix stored row by row; acts on column vectors.
struct NxMat33
{
    // Default member values make every new matrix the identity, which id() relies on by assigning
    // a fresh NxMat33.
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    void id() { *this = NxMat33(); }
    void zero()
    {
        for (auto& r : m)
            for (float& v : r)
                v = 0;
    }
    // Exact test against 1 on the diagonal and 0 elsewhere; a rotation built from angles can miss
    // by rounding and return false.
    bool isIdentity() const
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (m[r][c] != (r == c ? 1.0f : 0.0f))
                    return false;
        return true;
    }
    NxVec3 getRow(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    NxVec3 getColumn(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
    void setRow(int r, const NxVec3& v)
    {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
    }
    void setColumn(int c, const NxVec3& v)
    {
        m[0][c] = v.x;
        m[1][c] = v.y;
        m[2][c] = v.z;
    }
    // Nine floats row by row.
    void getRowMajor(float* out) const
    {
        // Writes out[r*3+c], so out[3] is row 1, column 0; setRowMajor reads the same layout back.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out[r * 3 + c] = m[r][c];
    }
    void setRowMajor(const float* in)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = in[r * 3 + c];
    }
    // Row r dotted with v, the column-vector convention, so getColumn(c) is where the basis vector
    // of axis c ends up.
    NxVec3 operator*(const NxVec3& v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // (this * o) * v equals this * (o * v): o is applied first.
    NxMat33 operator*(const NxMat33& o) const
    {
        NxMat33 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }
    NxMat33 operator-(const NxMat33& o) const
    {
        NxMat33 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][j] - o.m[i][j];
        return r;
    }
    NxMat33 transposed() const
    {
        NxMat33 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[j][i];
        return r;
    }
    // Transposed matrix times v.
    NxVec3 multiplyByTranspose(const NxVec3& v) const { return transposed() * v; }
    // Cofactor expansion along the first row; 1 for the identity and any proper rotation, -1 when
    // an axis is mirrored.
    float determinant() const
    {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    bool operator==(const NxMat33& o) const
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (m[i][j] != o.m[i][j])
                    return false;
        return true;
    }
    bool operator!=(const NxMat33& o) const { return !(*this == o); }
    void fromQuat(const NxQuat& q);
    void toQuat(NxQuat& q) const;
    void rotX(float a);
    void rotY(float a);
    void rotZ(float a);
};

// Rigid pose of rotation M and translation t; both default to identity and zero, so a new pose
// maps every point to itself.
struct NxMat34
{
    NxMat33 M;
    NxVec3 t;

    NxMat34() = default;
    NxMat34(const NxMat33& r, const NxVec3& p) : M(r), t(p) {}
    void id()
    {
        M.id();
        t.zero();
    }
    // Rotation first, translation after: with M identity and t = (0,1,0), the point (1,0,0) maps
    // to (1,1,0).
    NxVec3 operator*(const NxVec3& v) const { return M * v + t; }
    // this ∘ o.
    NxMat34 operator*(const NxMat34& o) const { return {M * o.M, M * o.t + t}; }
    // The inverse of a rigid pose.
    NxMat34 inverseRT() const
    {
        // Transposing inverts M only when M is orthonormal; the new translation -(Rᵀt) undoes the
        // old one, e.g. M identity and t = (1,2,3) gives (-1,-2,-3).
        const NxMat33 rt = M.transposed();
        return {rt, -(rt * t)};
    }
    bool operator==(const NxMat34& o) const { return M == o.M && t == o.t; }
    bool operator!=(const NxMat34& o) const { return !(*this == o); }
};

// Starts inverted, min at +NX_MAX_F32 and max at -NX_MAX_F32, so a new box is empty and the first
// include() sets both corners to that point.
struct NxBounds3
{
    NxVec3 min{NX_MAX_F32, NX_MAX_F32, NX_MAX_F32};
    NxVec3 max{-NX_MAX_F32, -NX_MAX_F32, -NX_MAX_F32};

    void set(const NxVec3& lo, const NxVec3& hi)
    {
        min = lo;
        max = hi;
    }
    // Empty when min exceeds max on any axis; one included point gives min equal to max and counts
    // as not empty.
    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    // Grows per axis: from empty, including (1,2,3) and then (0,5,3) gives min (0,2,3) and max
    // (1,5,3).
    void include(const NxVec3& p)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (p[i] < min[i])
                min[i] = p[i];
            if (p[i] > max[i])
                max[i] = p[i];
        }
    }
};

struct NxGroupsMask
{
    uint32_t bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
    bool operator==(const NxGroupsMask& o) const
    {
        return bits0 == o.bits0 && bits1 == o.bits1 && bits2 == o.bits2 && bits3 == o.bits3;
    }
};

enum NxSDKCreateError
{
    NXCE_NO_ERROR = 0,
    NXCE_PHYSX_NOT_FOUND = 1,
    NXCE_WRONG_VERSION = 2,
    NXCE_DESCRIPTOR_INVALID = 3,
    NXCE_CONNECTION_ERROR = 4,
    NXCE_RESET_ERROR = 5,
    NXCE_IN_USE_ERROR = 6,
};

enum NxErrorCode
{
    NXE_NO_ERROR = 0,
    NXE_INVALID_PARAMETER = 1,
    NXE_INVALID_OPERATION = 2,
    NXE_OUT_OF_MEMORY = 3,
    NXE_INTERNAL_ERROR = 4,
    NXE_ASSERTION = 107,
    NXE_DB_INFO = 205,
    NXE_DB_WARNING = 206,
    NXE_DB_PRINT = 208,
};

enum NxAssertResponse
{
    NX_AR_CONTINUE = 0,
    NX_AR_IGNORE = 1,
    NX_AR_BREAKPOINT = 2,
};

// Memory the SDK takes goes through this when the program gives one.
class NxUserAllocator
{
public:
    // Drops className and memoryType and forwards to the three-argument form, so an implementer
    // need only override that one.
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className,
                              int memoryType)
    {
        return mallocDEBUG(size, fileName, line);
    }
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
    virtual void* malloc(size_t size, int memoryType) { return malloc(size); }
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void check() {}
    virtual ~NxUserAllocator() = default;
};

// Where the SDK reports errors and assertion failures.
class NxUserOutputStream
{
public:
    virtual void reportError(NxErrorCode code, const char* message, const char* file, int line) = 0;
    virtual NxAssertResponse reportAssertViolation(const char* message, const char* file,
                                                   int line) = 0;
    virtual void print(const char* message) = 0;
    virtual ~NxUserOutputStream() = default;
};

// A byte stream the SDK reads cooked meshes from and the cooker writes to.
class NxStream
{
public:
    virtual ~NxStream() = default;
    // Reads are const, so an implementation that advances a read position must keep it in a
    // mutable member.
    virtual NxU8 readByte() const = 0;
    virtual NxU16 readWord() const = 0;
    virtual NxU32 readDword() const = 0;
    virtual float readFloat() const = 0;
    virtual double readDouble() const = 0;
    virtual void readBuffer(void* buffer, NxU32 size) const = 0;
    // Each store returns the stream, so writes chain: s.storeDword(n).storeFloat(f).
    virtual NxStream& storeByte(NxU8 b) = 0;
    virtual NxStream& storeWord(NxU16 w) = 0;
    virtual NxStream& storeDword(NxU32 d) = 0;
    virtual NxStream& storeFloat(NxReal f) = 0;
    virtual NxStream& storeDouble(NxF64 f) = 0;
    virtual NxStream& storeBuffer(const void* buffer, NxU32 size) = 0;
    // True once a read asked for bytes the stream could not deliver; the
    // SDK refuses what it read from such a stream.
    virtual bool hasFailed() const { return false; }
};
