#pragma once

// Matrix and transform helpers of the constant maps: Direct3D 4 x 4
// matrices for row vectors (translation in the last row), 16 floats row
// after row.

#include <cstring>

#include "engine/core/math/NiTransform.h"
#include "engine/render/NiDX9Renderer.h"
#include "sdk/d3d9/d3dx/d3dx9math.h"

namespace NiSCMMath
{
inline d3d9::D3DXMATRIX ToX(const d3d9::D3DMATRIX& k)
{
    d3d9::D3DXMATRIX kOut;
    std::memcpy(&kOut, &k, sizeof(kOut));
    return kOut;
}

inline d3d9::D3DXMATRIX Multiply(const d3d9::D3DXMATRIX& kA, const d3d9::D3DXMATRIX& kB)
{
    d3d9::D3DXMATRIX kOut;
    d3d9::D3DXMatrixMultiply(&kOut, &kA, &kB);
    return kOut;
}

// The inverse first (a singular matrix stays as it is), then the transpose.
inline void Finish(d3d9::D3DXMATRIX& kM, bool bInvert, bool bTranspose)
{
    if (bInvert)
        d3d9::D3DXMatrixInverse(&kM, nullptr, &kM);
    if (bTranspose)
        d3d9::D3DXMatrixTranspose(&kM, &kM);
}

inline void Store(const d3d9::D3DXMATRIX& kM, float afOut[16])
{
    std::memcpy(afOut, &kM, 16 * sizeof(float));
}

inline d3d9::D3DXMATRIX Identity()
{
    d3d9::D3DXMATRIX kM;
    d3d9::D3DXMatrixIdentity(&kM);
    return kM;
}

// The Direct3D matrix of a transform: rows s R column 0..2, translation.
inline d3d9::D3DXMATRIX FromTransform(const NiMatrix3& kRotate, const NiPoint3& kTranslate,
                                      float fScale)
{
    d3d9::D3DXMATRIX kM;
    NiDX9Renderer::SetD3DMatrix(kM, kRotate, kTranslate, fScale);
    return kM;
}

inline NiTransform Inverse(const NiTransform& kT)
{
    NiTransform kInverse;
    if (kT.m_fScale != 0.0f)
        kT.Invert(kInverse);
    return kInverse;
}

// Rotation transposed times a vector: a world direction in model space.
inline NiPoint3 TransposeTimes(const NiMatrix3& kR, const NiPoint3& kV)
{
    return {kR.GetEntry(0, 0) * kV.x + kR.GetEntry(1, 0) * kV.y + kR.GetEntry(2, 0) * kV.z,
            kR.GetEntry(0, 1) * kV.x + kR.GetEntry(1, 1) * kV.y + kR.GetEntry(2, 1) * kV.z,
            kR.GetEntry(0, 2) * kV.x + kR.GetEntry(1, 2) * kV.y + kR.GetEntry(2, 2) * kV.z};
}

inline void SetVector(float afOut[4], float x, float y, float z, float w)
{
    afOut[0] = x;
    afOut[1] = y;
    afOut[2] = z;
    afOut[3] = w;
}
} // namespace NiSCMMath
