// Matrix and vector maths of the D3DX stand-in.
#include <cmath>

#include "sdk/d3d9/d3dx/d3dx9math.h"

namespace d3d9
{
namespace
{

// The 3x3 minor of m without row r and column c, in double.
double Minor(const D3DXMATRIX& m, int r, int c)
{
    double a[3][3];
    // The ri and cj counters skip row r and column c; for r=0, c=1 the rows 1 to 3 and columns 0,
    // 2 and 3 are copied into a[0..2][0..2].
    for (int i = 0, ri = 0; i < 4; ++i)
    {
        if (i == r)
            continue;
        for (int j = 0, cj = 0; j < 4; ++j)
        {
            if (j == c)
                continue;
            a[ri][cj++] = m.m[i][j];
        }
        ++ri;
    }
    // Expands the 3x3 determinant along its first row.
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

} // namespace

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    if (!out)
        return nullptr;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = i == j ? 1.0f : 0.0f;
    return out;
}

// Row-by-column product m1 times m2; the sum goes into the temporary r first, so out may be the
// same matrix as m1 or m2.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2)
{
    if (!out || !m1 || !m2)
        return nullptr;
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = m1->m[i][0] * m2->m[0][j];
            s += m1->m[i][1] * m2->m[1][j];
            s += m1->m[i][2] * m2->m[2][j];
            s += m1->m[i][3] * m2->m[3][j];
            r.m[i][j] = s;
        }
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    if (!out || !m)
        return nullptr;
    // The temporary lets out and m be the same matrix, as in an in-place transpose.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

float D3DXMatrixDeterminant(const D3DXMATRIX* m)
{
    if (!m)
        return 0.0f;
    double det = 0;
    // Laplace expansion along row 0 with signs +, -, +, -; the minors are in double and the sum is
    // rounded to float once.
    for (int c = 0; c < 4; ++c)
        det += (c % 2 ? -1.0 : 1.0) * m->m[0][c] * Minor(*m, 0, c);
    return static_cast<float>(det);
}

// On a null out or m nothing is written, not even the determinant.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    if (!out || !m)
        return nullptr;
    // Cofactors in double; the result is rounded once to float.
    double cof[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            cof[i][j] = ((i + j) % 2 ? -1.0 : 1.0) * Minor(*m, i, j);
    double det = 0;
    // scale is the product of each row's largest absolute entry; for the identity times 1000 it is
    // 1e12, so the threshold is 1 and the determinant 1e12 passes.
    double scale = 1;
    for (int c = 0; c < 4; ++c)
        det += m->m[0][c] * cof[0][c];
    // Singular: a zero determinant, or one lost in the rounding of the
    // products (relative to the size of the rows).
    for (int i = 0; i < 4; ++i)
    {
        double row = 0;
        for (int j = 0; j < 4; ++j)
            row = std::fmax(row, std::fabs(m->m[i][j]));
        scale *= row;
    }
    // The determinant is stored before the singular check, so it is reported even when nullptr is
    // returned and out is left untouched.
    if (determinant)
        *determinant = static_cast<float>(det);
    if (!std::isfinite(det) || det == 0 || std::fabs(det) <= scale * 1e-12)
        return nullptr;
    // The inverse is the adjugate over det; the adjugate is the transposed cofactor matrix, hence
    // cof[j][i].
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = static_cast<float>(cof[j][i] / det);
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    if (!out || !v || !m)
        return nullptr;
    // Row vector times matrix, r[j] = sum of in[k] * m[k][j]; copying v first lets out and v be
    // the same vector.
    const float in[4] = {v->x, v->y, v->z, v->w};
    float r[4];
    for (int j = 0; j < 4; ++j)
    {
        float s = in[0] * m->m[0][j];
        s += in[1] * m->m[1][j];
        s += in[2] * m->m[2][j];
        s += in[3] * m->m[3][j];
        r[j] = s;
    }
    *out = {r[0], r[1], r[2], r[3]};
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    if (!out || !v)
        return nullptr;
    // w = 1 treats v as a point, so row 3 of m (the translation) is added; a null m is rejected by
    // D3DXVec4Transform.
    const D3DXVECTOR4 in{v->x, v->y, v->z, 1.0f};
    return D3DXVec4Transform(out, &in, m);
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    if (!out || !v || !m)
        return nullptr;
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    // Perspective divide by w; a w of 0 is not checked and gives infinities or NaN.
    out->x = r.x / r.w;
    out->y = r.y / r.w;
    out->z = r.z / r.w;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    if (!out || !v || !m)
        return nullptr;
    // w = 0 leaves out row 3, so translation does not move a direction.
    const D3DXVECTOR4 in{v->x, v->y, v->z, 0.0f};
    D3DXVECTOR4 r;
    D3DXVec4Transform(&r, &in, m);
    out->x = r.x;
    out->y = r.y;
    out->z = r.z;
    return out;
}

} // namespace d3d9
