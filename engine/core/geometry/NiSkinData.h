#pragma once

// The bind pose of a skinned mesh: the transform from the skeleton root's
// parent to skin space, and per bone the skin-to-bone transform, a bound
// and the weights the bone gives to vertices. Shared between clones.

#include <cstdint>

#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/math/NiBound.h"
#include "engine/core/math/NiTransform.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

class NiSkinData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    struct BoneVertData
    {
        uint16_t m_usVert = 0;
        float m_fWeight = 0.0f;
    };

    class BoneData : public NiMemObject
    {
    public:
        NiTransform m_kSkinToBone;
        NiBound m_kBound;
        // Owned; null once freed (the count stays, as files carry it).
        BoneVertData* m_pkBoneVertData = nullptr;
        uint16_t m_usVerts = 0;
    };

    NiSkinData() = default;
    // Takes over the bone array (made with new[]).
    NiSkinData(uint32_t uiBones, BoneData* pkBoneData, const NiTransform& kRootParentToSkin);
    ~NiSkinData() override;

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void PostLinkObject(NiStream& kStream) override;

    uint32_t GetBoneCount() const { return m_uiBones; }
    BoneData* GetBoneData() const { return m_pkBoneData; }
    const NiTransform& GetRootParentToSkin() const { return m_kRootParentToSkin; }
    void SetRootParentToSkin(const NiTransform& kTransform) { m_kRootParentToSkin = kTransform; }
    NiSkinPartition* GetSkinPartition() const { return m_spSkinPartition; }
    void SetSkinPartition(NiSkinPartition* pkPartition) { m_spSkinPartition = pkPartition; }

    // Frees every bone's weight array; the counts stay, and readers take a
    // freed array as empty.
    void FreeVertexWeights();

protected:
    NiSkinPartitionPtr m_spSkinPartition;
    NiTransform m_kRootParentToSkin;
    BoneData* m_pkBoneData = nullptr;
    uint32_t m_uiBones = 0;
};

using NiSkinDataPtr = NiPointer<NiSkinData>;
