#pragma once

// The renderable leaf of the scene graph: an object that draws shared model
// data, optionally following a skin instance, with the property and effect
// states that the update passes push onto it and a list of materials of
// which one is active. The renderer draws it through RenderImmediate, which
// hands it to the renderer operation of its kind (triangle lists, strips,
// lines, points).
//
// Every operation copes with missing model data: a file whose data link
// names an object of the wrong data class for the kind loads without data.

#include <cstdint>
#include <vector>

#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/geometry/NiShader.h"
#include "engine/core/geometry/NiShaderDeclaration.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiAVObject.h"

class NiGeometry;
class NiRenderer;

// One material of a geometry object with the shader made for the object.
class NiMaterialInstance
{
public:
    static constexpr uint32_t DEFAULT_EXTRA_DATA = 0xFFFFFFFF;
    enum UpdateState : uint32_t
    {
        CLEAN = 0,
        DIRTY = 1,
        EVALUATED = 2
    };

    NiMaterialInstance() = default;
    NiMaterialInstance(NiMaterial* pkMaterial, uint32_t uiExtraData)
        : m_spMaterial(pkMaterial), m_uiMaterialExtraData(uiExtraData)
    {
    }

    NiMaterial* GetMaterial() const { return m_spMaterial; }
    uint32_t GetMaterialExtraData() const { return m_uiMaterialExtraData; }
    uint32_t GetUpdateState() const { return m_eNeedsUpdate; }
    void SetMaterialNeedsUpdate(bool bNeeds) { m_eNeedsUpdate = bNeeds ? DIRTY : CLEAN; }
    NiShader* GetShaderPointer() const { return m_spCachedShader; }
    void ClearCachedShader() { m_spCachedShader = nullptr; }

    // The cached shader when it is still valid, else null.
    NiShader* GetCachedShader(NiGeometry* pkGeometry) const;
    // The shader, re-evaluated and made by the material when needed.
    NiShader* GetCurrentShader(NiGeometry* pkGeometry);

private:
    NiShaderPtr m_spCachedShader;
    NiMaterialPtr m_spMaterial;
    uint32_t m_uiMaterialExtraData = DEFAULT_EXTRA_DATA;
    uint32_t m_eNeedsUpdate = DIRTY;
};

class NiGeometry : public NiAVObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    ~NiGeometry() override;

    // Gives the renderer this object's states as its current ones, prepares
    // the controllers for drawing; the kinds then call their draw.
    virtual void RenderImmediate(NiRenderer* pkRenderer);
    // A null argument is ignored.
    virtual void SetModelData(NiGeometryData* pkData);
    virtual void CalculateNormals();
    // Static data, volatile when a controller changes vertices or the skin
    // cannot be drawn by the device.
    virtual void SetConsistency(bool bForce);

    NiGeometryData* GetModelData() const { return m_spModelData; }
    NiSkinInstance* GetSkinInstance() const;
    void SetSkinInstance(NiSkinInstance* pkSkinInstance);
    NiShaderDeclaration* GetShaderDeclaration() const { return m_spShaderDecl; }
    void SetShaderDeclaration(NiShaderDeclaration* pkDecl) { m_spShaderDecl = pkDecl; }
    bool GetDefaultMaterialNeedsUpdateFlag() const { return m_bDefaultMaterialNeedsUpdate; }

    // Materials.
    bool ApplyMaterial(NiMaterial* pkMaterial,
                       uint32_t uiExtraData = NiMaterialInstance::DEFAULT_EXTRA_DATA);
    bool ApplyAndSetActiveMaterial(NiMaterial* pkMaterial,
                                   uint32_t uiExtraData = NiMaterialInstance::DEFAULT_EXTRA_DATA);
    bool ApplyAndSetActiveMaterial(const NiFixedString& kName);
    bool SelectActiveMaterial(NiMaterial* pkMaterial);
    NiMaterial* GetActiveMaterial() const;
    int32_t GetActiveMaterialIndex() const { return m_iActiveMaterial; }
    uint32_t GetMaterialCount() const { return (uint32_t)m_kMaterials.size(); }
    const NiMaterialInstance* GetMaterialInstance(uint32_t uiIndex) const
    {
        return uiIndex < m_kMaterials.size() ? &m_kMaterials[uiIndex] : nullptr;
    }
    NiShader* GetCachedShader() const;
    NiShader* GetShader();

    NiPropertyState* GetPropertyState() const { return m_spPropertyState; }
    void SetPropertyState(NiPropertyState* pkState) { m_spPropertyState = pkState; }
    NiDynamicEffectState* GetEffectState() const { return m_spEffectState; }
    void SetEffectState(NiDynamicEffectState* pkState) { m_spEffectState = pkState; }

    // Scene operations.
    void UpdatePropertiesDownward(NiPropertyState* pkParentState) override;
    void UpdateEffectsDownward(NiDynamicEffectState* pkParentState) override;
    void UpdateWorldBound() override;
    void SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bSelectiveUpdateTransforms,
                                 bool& bRigid) override;
    void OnVisible(NiCullingProcess& kCuller) override;
    void PurgeRendererData(NiRenderer* pkRenderer) override;
    void ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft) override;
    void SetMaterialNeedsUpdate(bool bNeedsUpdate) override;
    void SetDefaultMaterialNeedsUpdateFlag(bool bFlag) override;

    // Object model.
    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // Whether loading gives geometry without a material the renderer's
    // default material (on by default).
    static bool GetStreamingAppliesDefaultMaterial() { return ms_bStreamingAppliesDefaultMaterial; }
    static void SetStreamingAppliesDefaultMaterial(bool bApply)
    {
        ms_bStreamingAppliesDefaultMaterial = bApply;
    }

protected:
    NiGeometry() = default;
    explicit NiGeometry(NiGeometryData* pkData);

    void CopyMembers(NiGeometry* pkDest, NiCloningProcess& kCloning);
    // The data class the kind draws; a link to other data loads as none.
    virtual const NiRTTI* GetModelDataType() const;

    NiPropertyStatePtr m_spPropertyState;
    NiDynamicEffectStatePtr m_spEffectState;
    NiGeometryDataPtr m_spModelData;
    NiPointer<NiSkinInstance> m_spSkinInstance;
    std::vector<NiMaterialInstance> m_kMaterials;
    int32_t m_iActiveMaterial = -1;
    NiShaderDeclarationPtr m_spShaderDecl;
    bool m_bDefaultMaterialNeedsUpdate = true;

    static inline bool ms_bStreamingAppliesDefaultMaterial = true;
};

using NiGeometryPtr = NiPointer<NiGeometry>;
