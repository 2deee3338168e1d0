#pragma once
// D3DX stand-in, matrix and vector maths: row vectors (v' = v M), 4x4
// matrices stored row by row, single precision computed step by step.
#include <cstdint>

#include "sdk/d3d9/d3d9.h"

namespace d3d9
{

struct D3DXVECTOR3 : D3DVECTOR
{
};

struct D3DXVECTOR4
{
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
};

// m[row][column]; row 3 holds the translation.
struct D3DXMATRIX : D3DMATRIX
{
    float& operator()(int row, int column) { return m[row][column]; }
    float operator()(int row, int column) const { return m[row][column]; }
};

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
// out = m1 m2 (m1 applied first to a row vector).  `out` may be either input.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// The inverse, and its determinant when `determinant` is not null; null
// (and `out` unchanged) when the matrix is singular.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
float D3DXMatrixDeterminant(const D3DXMATRIX* m);

// (x, y, z, 1) M.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) M divided by its w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) M: directions, without the translation.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

} // namespace d3d9
