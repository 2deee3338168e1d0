#pragma once

// Which scene nodes act as the bones of a skinned mesh and as the root of
// its skeleton, with the skin data and the partitions in use. The bones
// array always has the skin data's bone count; bones a file does not name
// (or names wrongly) are null and skipped. The skin instance does not own
// its bones or root parent: it registers its links to them, and a bone that
// goes is forgotten before its memory is freed.

#include <cstdint>

#include "engine/core/geometry/NiSkinData.h"
#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/math/NiBound.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/object/NiStream.h"

class NiAVObject;

class NiSkinInstance : public NiObject, public NiObjectLinkHolder
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiSkinInstance() = default;
    NiSkinInstance(NiSkinData* pkSkinData, NiAVObject* pkRootParent, NiAVObject** ppkBones);
    ~NiSkinInstance() override;

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void PostLinkObject(NiStream& kStream) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    NiSkinData* GetSkinData() const { return m_spSkinData; }
    // Also makes a bones array of the data's bone count.
    void SetSkinData(NiSkinData* pkSkinData);
    NiSkinPartition* GetSkinPartition() const { return m_spSkinPartition; }
    void SetSkinPartition(NiSkinPartition* pkPartition) { m_spSkinPartition = pkPartition; }
    NiAVObject* GetRootParent() const { return m_pkRootParent; }
    void SetRootParent(NiAVObject* pkRoot);
    uint32_t GetBoneCount() const { return m_uiBoneCount; }
    NiAVObject* GetBone(uint32_t uiIndex) const
    {
        return uiIndex < m_uiBoneCount ? m_ppkBones[uiIndex] : nullptr;
    }
    void SetBone(uint32_t uiIndex, NiAVObject* pkBone);

    // Model-space bound of the skinned mesh from the bones' bounds; empty
    // without bones.
    void UpdateModelBound(NiBound& kBound);
    // Software skinning into caller arrays of one common stride (bytes).
    // Normals (with binormals and tangents) are written when their sources
    // and destinations are given.
    void Deform(const NiPoint3* pkSrcVerts, const NiPoint3* pkSrcNorms, uint32_t uiVerts,
                NiPoint3* pkDstVerts, NiPoint3* pkDstNorms, NiPoint3* pkDstBinorms,
                NiPoint3* pkDstTangents, uint32_t uiStride) const;

    // Renderer state, kept by the renderer's skinned drawing (a cache of
    // what was computed for the instance, so it changes on const objects):
    // the frame and layout of the last bone matrices, the registers per
    // bone, the 16-byte aligned block and its size.
    mutable int32_t m_iFrameID = -1;
    mutable uint32_t m_uiFrameWord = 0;
    mutable uint32_t m_uiRegisterCount = 0;
    mutable uint32_t m_uiBoneMatrixBytes = 0;
    mutable void* m_pvBoneMatrices = nullptr;
    // Skin-to-world as 16 floats (a 4 x 4 Direct3D matrix), owned.
    mutable float* m_pfSkinToWorld = nullptr;
    // Frees the block and the matrix (both made with NiAlignedAlloc).
    void FreeRendererBoneData() const;

    // Skin transform composed with the inverse of the root parent's world
    // transform.
    NiTransform GetRootParentToSkinWorld() const;

protected:
    void AllocateBones(uint32_t uiCount);
    void OnLinkTargetGone(NiObjectNET* pkTarget) override;

    NiSkinDataPtr m_spSkinData;
    NiSkinPartitionPtr m_spSkinPartition;
    NiAVObject* m_pkRootParent = nullptr;
    NiAVObject** m_ppkBones = nullptr;
    uint32_t m_uiBoneCount = 0;
};

using NiSkinInstancePtr = NiPointer<NiSkinInstance>;
