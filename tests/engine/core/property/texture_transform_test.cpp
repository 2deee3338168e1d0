/*
 * Checks NiTextureTransform against a double-precision reference of its three matrix conventions,
 * then tests its stale mark, defaults and comparison. Each case builds a transform from translate,
 * rotate, scale, centre and method. Rows 0 and 1 of GetMatrix must match either exact values or
 * Reference's result within 1e-6, and the third row must be exactly 0 0 1. Building with explicit
 * parts leaves the matrix current. Setters that change a part mark it stale until GetMatrix or
 * UpdateMatrix computes it again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/property/NiTextureTransform.h"

namespace
{
// The three conventions in double precision, straight from their formulas.
void Reference(uint32_t uiMethod, double tu, double tv, double r, double su, double sv, double cu,
               double cv, double m[2][3])
{
    const double c = std::cos(r);
    const double s = std::sin(r);
    if (uiMethod == 0)
    {
        const double a[2][3] = {{su * c, -sv * s, c * (tu - cu) - s * (tv - cv) + cu},
                                {su * s, sv * c, s * (tu - cu) + c * (tv - cv) + cv}};
        std::copy(&a[0][0], &a[0][0] + 6, &m[0][0]);
    }
    else if (uiMethod == 1)
    {
        const double a[2][3] = {{su * c, su * s, cu + su * (s * (tv - cv) - c * (tu + cu))},
                                {-sv * s, sv * c, cv + sv * (c * (tv - cv) + s * (tu + cu))}};
        std::copy(&a[0][0], &a[0][0] + 6, &m[0][0]);
    }
    else
    {
        // For identity parts and centre 0.5, t = 1 - 0 - 0.5 = 0.5, which gives rows {1, 0, 0} and
        // {0, -1, 1}: v is mirrored about 0.5.
        const double t = 1.0 - tv - cv;
        const double a[2][3] = {{su * c, -sv * s, c * (tu - cu) + s * t + cu},
                                {-su * s, -sv * c, s * (cu - tu) + c * t + cv}};
        std::copy(&a[0][0], &a[0][0] + 6, &m[0][0]);
    }
}

struct MatrixCase
{
    uint32_t uiMethod;
    float tu, tv, r, su, sv, cu, cv;
    // Expected rows 0 and 1 when given exactly; NaN: use the reference.
    float afExact[6];
};
} // namespace

TEST(TextureTransform, MatricesOfTheThreeMethodsMatchTheReference)
{
    const float N = NAN;
    // A float quarter turn: its cosine is about -4e-8 rather than 0, well inside the 1e-6
    // tolerance. So c = 0 and s = 1 still give method 0 the exact rows {0, -1, 1} and {1, 0, 0}.
    const float fQuarter = float(M_PI / 2.0);
    const MatrixCase akCases[] = {
        {0, 0, 0, 0, 1, 1, 0.5f, 0.5f, {1, 0, 0, 0, 1, 0}},
        {1, 0, 0, 0, 1, 1, 0.5f, 0.5f, {1, 0, 0, 0, 1, 0}},
        {2, 0, 0, 0, 1, 1, 0.5f, 0.5f, {1, 0, 0, 0, -1, 1}},
        // A quarter turn about the centre.
        {0, 0, 0, fQuarter, 1, 1, 0.5f, 0.5f, {0, -1, 1, 1, 0, 0}},
        {0, 0.25f, -0.5f, 0.3f, 2, 0.5f, 0.4f, 0.6f, {N, N, N, N, N, N}},
        {1, 0.25f, -0.5f, 0.3f, 2, 0.5f, 0.4f, 0.6f, {N, N, N, N, N, N}},
        {2, 0.25f, -0.5f, 0.3f, 2, 0.5f, 0.4f, 0.6f, {N, N, N, N, N, N}},
        {2, -1.0f, 3.0f, -2.0f, 0.5f, 4, 0, 1, {N, N, N, N, N, N}},
    };
    for (const MatrixCase& k : akCases)
    {
        NiTextureTransform kTransform({k.tu, k.tv}, k.r, {k.su, k.sv}, {k.cu, k.cv}, k.uiMethod);
        EXPECT_FALSE(kTransform.IsMatrixDirty());
        double m[2][3];
        Reference(k.uiMethod, k.tu, k.tv, k.r, k.su, k.sv, k.cu, k.cv, m);
        const NiMatrix3& kM = kTransform.GetMatrix();
        for (int i = 0; i < 6; ++i)
        {
            const int iRow = i / 3;
            const int iCol = i % 3;
            // A NaN in afExact falls back to the reference entry; std::isnan is needed because NaN
            // compares unequal to everything.
            const double dExpected = std::isnan(k.afExact[i]) ? m[iRow][iCol] : k.afExact[i];
            EXPECT_NEAR(kM.GetEntry(iRow, iCol), dExpected, 1e-6)
                << "method " << k.uiMethod << " entry " << i;
        }
        // The 2D transform lives in the upper two rows, so the last row must stay exactly 0 0 1.
        EXPECT_EQ(kM.GetEntry(2, 0), 0.0f);
        EXPECT_EQ(kM.GetEntry(2, 1), 0.0f);
        EXPECT_EQ(kM.GetEntry(2, 2), 1.0f);
    }
}

TEST(TextureTransform, DefaultsStaleMarkAndUnknownMethod)
{
    NiTextureTransform kFresh;
    // A default-built transform starts stale with method 2, centre 0.5 and scale 1. Only the
    // GetMatrix call below computes it, and its -1 at (1, 1) is method 2's v mirror.
    EXPECT_TRUE(kFresh.IsMatrixDirty());
    EXPECT_EQ(kFresh.GetTransformMethod(), 2u);
    EXPECT_EQ(kFresh.GetCenter(), NiPoint2(0.5f, 0.5f));
    EXPECT_EQ(kFresh.GetScale(), NiPoint2(1.0f, 1.0f));
    EXPECT_EQ(kFresh.GetMatrix().GetEntry(1, 1), -1.0f);
    EXPECT_FALSE(kFresh.IsMatrixDirty());

    const NiTextureTransform& kDefault = NiTextureTransform::GetDefault();
    // The shared default is already computed, so its cached matrix can be read directly; (1, 2) =
    // 1 is method 2's v offset.
    EXPECT_FALSE(kDefault.IsMatrixDirty());
    EXPECT_EQ(kDefault.GetCachedMatrix().GetEntry(1, 2), 1.0f);

    // Equal values leave the mark clear; a change sets it and it stays.
    NiTextureTransform kT({0, 0}, 0, {1, 1}, {0.5f, 0.5f}, 0);
    kT.SetScale({1, 1});
    kT.SetTranslate({0, 0});
    kT.SetRotate(0);
    EXPECT_FALSE(kT.IsMatrixDirty());
    // A different value marks the matrix stale, and setting the old value back does not clear the
    // mark; only a recompute does.
    kT.SetRotate(1.0f);
    kT.SetRotate(0.0f);
    EXPECT_TRUE(kT.IsMatrixDirty());

    // An unknown method keeps the old matrix but clears the mark.
    const NiMatrix3 kBefore = kT.GetCachedMatrix();
    // Method 7 is none of the three. UpdateMatrix leaves the cached entries as they were but still
    // clears the mark, so (0, 0) keeps the 1 from the identity method 0 build rather than 3 from
    // the new scale.
    kT.SetTransformMethod(7);
    kT.SetScale({3, 3});
    kT.UpdateMatrix();
    EXPECT_FALSE(kT.IsMatrixDirty());
    EXPECT_EQ(kT.GetCachedMatrix().GetEntry(0, 0), kBefore.GetEntry(0, 0));
}

TEST(TextureTransform, InequalityComparesPartsNotTheMatrix)
{
    NiTextureTransform kA({0, 0}, 0, {1, 1}, {0.5f, 0.5f}, 2);
    NiTextureTransform kB({0, 0}, 0, {1, 1}, {0.5f, 0.5f}, 0);
    // The two differ only in method, and != compares the parts.
    EXPECT_TRUE(kA != kB);
    kB.SetTransformMethod(2);
    EXPECT_FALSE(kA != kB); // matrices differ (stale), parts equal
    kB.SetCenter({0.5f, 0.25f});
    EXPECT_TRUE(kA != kB);
}
