// D3DX matrix and vector maths against references computed in double.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "sdk/d3d9/d3dx/d3dx9math.h"

using namespace d3d9;

namespace
{

using Double4x4 = double[4][4];

// Fills the matrix row by row: the value at position i goes to m[i / 4][i % 4], so the fifth value
// lands in m[1][0] and, in a sixteen-value list, the last four form the translation row of the
// row-vector convention.
D3DXMATRIX Make(std::initializer_list<float> values)
{
    D3DXMATRIX m;
    int i = 0;
    for (float v : values)
    {
        m.m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

// A rotation about an axis, a scale and a translation: a typical world.
D3DXMATRIX World()
{
    const double a = 0.7;
    const float c = float(std::cos(a));
    const float s = float(std::sin(a));
    // Rows are 2·(cos a, 0, −sin a), (0, 2, 0), 2·(sin a, 0, cos a) and the translation (10, −3,
    // 5.5), so the 3x3 block has determinant 2³·(cos² a + sin² a) = 8, the value checked in the
    // inverse test.
    return Make({2 * c, 0, -2 * s, 0, 0, 2, 0, 0, 2 * s, 0, 2 * c, 0, 10, -3, 5.5f, 1});
}

D3DXMATRIX Projection()
{
    // Row 2 copies z into w through m[2][3] = 1 and m[3][3] is 0, so transformed points get w = z;
    // its determinant is 1.5 · 2 · (1.001 · 0 − 1 · −0.1001) = 0.3003, small but nonzero, so it
    // inverts.
    return Make({1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, 1.001f, 1, 0, 0, -0.1001f, 0});
}

void Product(const D3DXMATRIX& a, const D3DXMATRIX& b, Double4x4 out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            out[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                out[i][j] += double(a.m[i][k]) * double(b.m[k][j]);
        }
}

// The tolerance grows with the reference: with 1e-6, an entry whose reference is 10 may differ by
// 1.1e-5.
void ExpectNear(const D3DXMATRIX& m, const Double4x4 ref, double tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], ref[i][j], tolerance * (1 + std::fabs(ref[i][j])))
                << i << "," << j;
}

} // namespace

TEST(D3DXMath, MultiplyAndTransposeMatchDoubleReferences)
{
    const D3DXMATRIX w = World();
    const D3DXMATRIX p = Projection();
    D3DXMATRIX out;
    ASSERT_EQ(D3DXMatrixMultiply(&out, &w, &p), &out);
    Double4x4 ref;
    Product(w, p, ref);
    ExpectNear(out, ref, 1e-6);

    // The output may be an input.
    D3DXMATRIX alias = w;
    // Comparing bytes with the separate result requires the aliased call to give exactly the same
    // floats, not merely close ones.
    D3DXMatrixMultiply(&alias, &alias, &p);
    EXPECT_EQ(std::memcmp(&alias, &out, sizeof out), 0);

    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &w);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(t.m[i][j], w.m[j][i]);
    D3DXMATRIX self = w;
    D3DXMatrixTranspose(&self, &self);
    EXPECT_EQ(std::memcmp(&self, &t, sizeof t), 0);
}

TEST(D3DXMath, InverseTimesMatrixIsIdentityAndSingularGivesNull)
{
    for (const D3DXMATRIX& m : {World(), Projection()})
    {
        D3DXMATRIX inverse;
        float det = 0;
        ASSERT_EQ(D3DXMatrixInverse(&inverse, &det, &m), &inverse);
        EXPECT_NEAR(det, D3DXMatrixDeterminant(&m), 1e-6 * std::fabs(det));
        Double4x4 ref;
        Product(m, inverse, ref);
        const Double4x4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(ref[i][j], identity[i][j], 1e-5);
    }
    const D3DXMATRIX world = World();
    EXPECT_NEAR(D3DXMatrixDeterminant(&world), 8.0, 1e-5);

    const D3DXMATRIX singular[] = {
        Make({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}),           // two rows in proportion
        Make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),           // a zero row
        Make({}), Make({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}), // a dependent 3x3 block
    };
    for (const D3DXMATRIX& m : singular)
    {
        // Prefilling with World makes any write detectable, since a null result must leave the
        // output unchanged.
        D3DXMATRIX out = World();
        const D3DXMATRIX before = out;
        EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &m), nullptr);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
    // A small but regular matrix still inverts.
    D3DXMATRIX tiny = Make({1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1});
    D3DXMATRIX out;
    ASSERT_NE(D3DXMatrixInverse(&out, nullptr, &tiny), nullptr);
    EXPECT_NEAR(out.m[0][0], 1000.0, 1e-3);
}

TEST(D3DXMath, VectorTransformsUseRowVectors)
{
    const D3DXMATRIX w = World();
    D3DXVECTOR3 v;
    v.x = 1;
    v.y = -2;
    v.z = 0.5f;
    double ref[4];
    for (int j = 0; j < 4; ++j)
        ref[j] =
            double(v.x) * w.m[0][j] + double(v.y) * w.m[1][j] + double(v.z) * w.m[2][j] + w.m[3][j];
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &v, &w);
    EXPECT_NEAR(out.x, ref[0], 1e-5);
    EXPECT_NEAR(out.y, ref[1], 1e-5);
    EXPECT_NEAR(out.z, ref[2], 1e-5);
    EXPECT_NEAR(out.w, 1.0, 1e-6);

    D3DXVECTOR3 normal;
    D3DXVec3TransformNormal(&normal, &v, &w);
    EXPECT_NEAR(normal.x, ref[0] - w.m[3][0], 1e-5);
    EXPECT_NEAR(normal.z, ref[2] - w.m[3][2], 1e-5);

    const D3DXMATRIX p = Projection();
    D3DXVECTOR3 coord;
    // With w = 0.5 taken from z, x becomes 1 · 1.5 / 0.5 = 3 and z becomes (0.5 · 1.001 − 0.1001)
    // / 0.5 = 0.8008.
    D3DXVec3TransformCoord(&coord, &v, &p);
    const double pw = double(v.z) * p.m[2][3];
    EXPECT_NEAR(coord.x, double(v.x) * p.m[0][0] / pw, 1e-5);
    EXPECT_NEAR(coord.z, (double(v.z) * p.m[2][2] + p.m[3][2]) / pw, 1e-5);

    // With w = 0 the translation row contributes nothing, and World's last column (0, 0, 0, 1)
    // keeps the result's w at 0.
    const D3DXVECTOR4 v4{1, 2, 3, 0};
    D3DXVec4Transform(&out, &v4, &w);
    EXPECT_NEAR(out.x, w.m[0][0] + 2.0 * w.m[1][0] + 3.0 * w.m[2][0], 1e-5);
    EXPECT_EQ(out.w, 0.0f);
}
