#pragma once

// Switches a skinned character between levels of detail: at each level only
// a subset of the skeleton's bones is animated, and each skinned shape is
// hidden or shown with the skin instance made for that level. It sits on the
// skeleton's root and does no work per frame.

#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/object/NiTimeController.h"

#include <cstdint>
#include <vector>

class NiNode;
class NiGeometry;

class NiBoneLODController : public NiTimeController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiBoneLODController);

public:
    struct SkinInfo
    {
        NiGeometry* m_pkSkinGeometry = nullptr;
        NiPointer<NiSkinInstance> m_spSkinInstance;
    };
    using NodeList = std::vector<NiNode*>;
    using SkinList = std::vector<SkinInfo>;

    NiBoneLODController() = default;
    ~NiBoneLODController() override;

    // Selects a level (-1: none). False, with nothing changed, without
    // levels, for the current level or for a level out of range.
    bool SetLOD(int32_t iLOD);
    int32_t GetLOD() const { return m_iLOD; }
    uint32_t GetNumberOfBoneLODs() const { return m_uiNumLODs; }

    // Lists for building a controller in code (the file supplies them when
    // loading): bone list i, skin list i, the shapes.
    void SetNumberOfBoneLODs(uint32_t uiNumLODs) { m_uiNumLODs = uiNumLODs; }
    void SetBoneList(uint32_t uiIndex, const NodeList& kBones);
    void SetSkinList(uint32_t uiIndex, const SkinList& kSkins);
    void SetShapes(const std::vector<NiGeometry*>& kShapes);
    const std::vector<NodeList>& GetBoneLists() const { return m_kBoneArrays; }
    const std::vector<SkinList>& GetSkinLists() const { return m_kSkinArrays; }
    const std::vector<NiGeometry*>& GetShapes() const { return m_kShapes; }

    void Update(float) override {}
    bool TargetIsRequiredType() const override;

    void ProcessClone(NiCloningProcess& kCloning) override;
    void PostLinkObject(NiStream& kStream) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
    void OnLinkTargetGone(NiObjectNET* pkTarget) override;

protected:
    // Applies the stored level again (after loading and cloning).
    void ApplyStoredLOD();
    // Bones, skinned shapes and shapes are links registered with
    // NiObjectLink, not references: one that goes leaves a null entry.
    // Every change of the lists unregisters them all, changes, and
    // registers them again.
    void LinkAll(bool bRegister);

    int32_t m_iLOD = -1;
    uint32_t m_uiNumLODs = 0;
    std::vector<NodeList> m_kBoneArrays;
    std::vector<SkinList> m_kSkinArrays;
    std::vector<NiGeometry*> m_kShapes;

    // Link counts read from the file, used by the link step.
    std::vector<uint32_t> m_kLoadCounts;
};
NiSmartPointer(NiBoneLODController);
