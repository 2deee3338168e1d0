/*
 * RGB and RGBA values of plain floats with componentwise arithmetic and exact equality. Nothing
 * clamps, so sums and products can leave the 0 to 1 range, and alpha is treated like any other
 * channel: scaling an NiColorA by 0.5 also halves its alpha.
 */
#pragma once

class NiStream;

class NiColor
{
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    NiColor() = default;
    constexpr NiColor(float fR, float fG, float fB) : r(fR), g(fG), b(fB) {}

    /* Exact float comparison, so colours that differ only by rounding compare unequal. */
    bool operator==(const NiColor& k) const { return r == k.r && g == k.g && b == k.b; }
    bool operator!=(const NiColor& k) const { return !(*this == k); }
    NiColor operator+(const NiColor& k) const { return {r + k.r, g + k.g, b + k.b}; }
    NiColor operator-(const NiColor& k) const { return {r - k.r, g - k.g, b - k.b}; }
    NiColor operator*(float f) const { return {r * f, g * f, b * f}; }
    /* Componentwise, e.g. (1,0.5,0) times (0.5,0.5,2) gives (0.5,0.25,0). */
    NiColor operator*(const NiColor& k) const { return {r * k.r, g * k.g, b * k.b}; }

    void LoadBinary(NiStream& kStream);
    void SaveBinary(NiStream& kStream) const;
    char* GetViewerString(const char* pcName) const;

    static const NiColor WHITE;
    static const NiColor BLACK;
};

class NiColorA
{
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    /* Default construction gives alpha 0, unlike BLACK, whose alpha is 1. */
    float a = 0.0f;

    NiColorA() = default;
    constexpr NiColorA(float fR, float fG, float fB, float fA) : r(fR), g(fG), b(fB), a(fA) {}

    bool operator==(const NiColorA& k) const
    {
        return r == k.r && g == k.g && b == k.b && a == k.a;
    }
    bool operator!=(const NiColorA& k) const { return !(*this == k); }
    NiColorA operator+(const NiColorA& k) const { return {r + k.r, g + k.g, b + k.b, a + k.a}; }
    NiColorA operator-(const NiColorA& k) const { return {r - k.r, g - k.g, b - k.b, a - k.a}; }
    NiColorA operator*(float f) const { return {r * f, g * f, b * f, a * f}; }
    NiColorA operator*(const NiColorA& k) const { return {r * k.r, g * k.g, b * k.b, a * k.a}; }

    void LoadBinary(NiStream& kStream);
    void SaveBinary(NiStream& kStream) const;
    char* GetViewerString(const char* pcName) const;

    static const NiColorA WHITE;
    static const NiColorA BLACK;
};
