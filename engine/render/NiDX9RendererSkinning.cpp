// The renderer's part of skinned drawing: the bone matrices a skin
// instance keeps for the frame, the model transform of a skinned draw and
// the purge of what the instance keeps.

#include <cstring>

#include "engine/core/geometry/NiSkinData.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/scene/NiAVObject.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9VertexBufferPacker.h"

using namespace d3d9;

namespace
{

// What else the frame word of a skin instance records beside the frame:
// the layout of its block and whether a bone scales.
constexpr uint32_t kSkinLayoutTranspose = 0x1;
constexpr uint32_t kSkinLayoutWorldSpace = 0x2;
constexpr uint32_t kSkinNonUnitScale = 0x4;

bool SkinScaleIsUnit(float fScale)
{
    return fScale >= 0.99f && fScale <= 1.01f;
}

// One bone's matrix at pfOut: transposed rows (sR row, t) or untransposed
// rows (sR column, 0) and (t, 1); four registers add the last row.
void WriteSkinBoneMatrix(float* pfOut, const NiTransform& kM, bool bTranspose, uint32_t uiRegisters)
{
    const float s = kM.m_fScale;
    if (bTranspose)
    {
        for (int r = 0; r < 3; r++)
        {
            for (int c = 0; c < 3; c++)
                pfOut[r * 4 + c] = kM.m_Rotate.GetEntry(r, c) * s;
            pfOut[r * 4 + 3] = kM.m_Translate[r];
        }
        if (uiRegisters == 4)
        {
            pfOut[12] = pfOut[13] = pfOut[14] = 0.0f;
            pfOut[15] = 1.0f;
        }
        return;
    }
    D3DMATRIX kD3D;
    NiDX9Renderer::SetD3DMatrix(kD3D, kM.m_Rotate, kM.m_Translate, s);
    std::memcpy(pfOut, &kD3D, sizeof(kD3D));
}

} // namespace

void NiDX9Renderer::CalculateBoneMatrices(const NiSkinInstance* pkSkin, const NiTransform& kWorld,
                                          bool bTranspose, uint32_t uiRegistersPerBone,
                                          bool bWorldSpace)
{
    if (!pkSkin || (uiRegistersPerBone != 3 && uiRegistersPerBone != 4))
        return;
    // Three registers hold only the transposed form.
    if (uiRegistersPerBone == 3)
        bTranspose = true;
    const uint32_t uiLayout =
        (bTranspose ? kSkinLayoutTranspose : 0) | (bWorldSpace ? kSkinLayoutWorldSpace : 0);
    const int32_t iFrame = m_pkVBManager ? int32_t(m_pkVBManager->GetFrameID()) : -1;

    // Once per frame and layout: a second shader asking for another layout
    // of the same skin in one frame gets its own matrices.
    if (pkSkin->m_iFrameID == iFrame && pkSkin->m_uiRegisterCount == uiRegistersPerBone &&
        (pkSkin->m_uiFrameWord & (kSkinLayoutTranspose | kSkinLayoutWorldSpace)) == uiLayout &&
        pkSkin->m_pvBoneMatrices)
    {
        if (m_pkRenderState)
            m_pkRenderState->SetNonUnitScaleSkinning((pkSkin->m_uiFrameWord & kSkinNonUnitScale) !=
                                                     0);
        return;
    }

    const NiSkinData* pkData = pkSkin->GetSkinData();
    const uint32_t uiBones = pkData ? pkSkin->GetBoneCount() : 0;
    const uint32_t uiBytes = uiBones * uiRegistersPerBone * 16;
    if (uiBytes > pkSkin->m_uiBoneMatrixBytes || !pkSkin->m_pvBoneMatrices)
    {
        NiAlignedFree(pkSkin->m_pvBoneMatrices);
        pkSkin->m_pvBoneMatrices = uiBytes ? NiAlignedAlloc(uiBytes, 16) : nullptr;
        pkSkin->m_uiBoneMatrixBytes = pkSkin->m_pvBoneMatrices ? uiBytes : 0;
    }
    pkSkin->m_iFrameID = iFrame;
    pkSkin->m_uiRegisterCount = uiRegistersPerBone;

    bool bNonUnit = false;
    if (pkData)
    {
        const NiTransform kSkinToRoot = pkSkin->GetRootParentToSkinWorld();
        const NiTransform kSkinToWorld = kWorld * kSkinToRoot;
        bNonUnit = !SkinScaleIsUnit(kSkinToRoot.m_fScale);
        if (bWorldSpace)
        {
            if (!pkSkin->m_pfSkinToWorld)
                pkSkin->m_pfSkinToWorld =
                    static_cast<float*>(NiAlignedAlloc(16 * sizeof(float), 16));
            WriteSkinBoneMatrix(pkSkin->m_pfSkinToWorld, kSkinToWorld, false, 4);
        }

        auto* pfBlock = static_cast<float*>(pkSkin->m_pvBoneMatrices);
        const NiSkinData::BoneData* pkBoneData = pkData->GetBoneData();
        for (uint32_t i = 0; i < uiBones && pfBlock; i++)
        {
            const NiAVObject* pkBone = pkSkin->GetBone(i);
            // A missing bone stays where the skin was bound.
            NiTransform kM = pkBone ? pkBone->GetWorldTransform() * pkBoneData[i].m_kSkinToBone
                                    : pkBoneData[i].m_kSkinToBone;
            if (pkBone && !SkinScaleIsUnit(pkBone->GetWorldScale()))
                bNonUnit = true;
            if (!bWorldSpace)
                kM = kSkinToWorld * kM;
            WriteSkinBoneMatrix(pfBlock + size_t(i) * uiRegistersPerBone * 4, kM, bTranspose,
                                uiRegistersPerBone);
        }
    }
    pkSkin->m_uiFrameWord = uiLayout | (bNonUnit ? kSkinNonUnitScale : 0);
    if (m_pkRenderState)
        m_pkRenderState->SetNonUnitScaleSkinning(bNonUnit);
}

void NiDX9Renderer::SetSkinnedModelTransform(const NiSkinInstance* pkSkin,
                                             const NiSkinPartition::Partition* pkPartition,
                                             const NiTransform& kWorld)
{
    if (m_pkRenderState)
        m_pkRenderState->UpdateNormalizeNormals(kWorld);
    SetModelTransform(kWorld, false);
    if (!pkSkin || !pkPartition || !m_pkD3DDevice || pkPartition->m_usBones >= 5 ||
        !pkSkin->m_pvBoneMatrices || pkSkin->m_uiRegisterCount != 4 ||
        (pkSkin->m_uiFrameWord & kSkinLayoutTranspose) || !pkPartition->m_pusBones)
        return;
    // Fixed-function vertex blending reads the untransposed four-register
    // matrices as device world matrices.
    const uint32_t uiBlockBones = pkSkin->m_uiBoneMatrixBytes / 64;
    const auto* pkMatrices = static_cast<const D3DMATRIX*>(pkSkin->m_pvBoneMatrices);
    for (uint16_t i = 0; i < pkPartition->m_usBones; i++)
    {
        const uint16_t usBone = pkPartition->m_pusBones[i];
        if (usBone < uiBlockBones)
            m_pkD3DDevice->SetTransform(D3DTS_WORLDMATRIX(i), &pkMatrices[usBone]);
    }
}

void NiDX9Renderer::PurgeSkinInstance(NiSkinInstance* pkSkin)
{
    if (pkSkin)
        pkSkin->FreeRendererBoneData();
}
