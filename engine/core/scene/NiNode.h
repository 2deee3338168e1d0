#pragma once

// Interior node of the scene graph: an ordered array of children (slots may
// be empty) and the dynamic effects whose influence it scopes to its subtree.

#include <list>
#include <vector>

#include "engine/core/scene/NiAVObject.h"

class NiDynamicEffect;
class NiDynamicEffectState;

class NiNode : public NiAVObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    explicit NiNode(unsigned int uiNumChildren = 0);
    ~NiNode() override;

    // Object model.
    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // Scene operations.
    void UpdateControllers(float fTime) override;
    void UpdateModelBound() override;
    void ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft) override;
    void SetMaterialNeedsUpdate(bool bNeedsUpdate) override;
    void SetDefaultMaterialNeedsUpdateFlag(bool bFlag) override;
    NiAVObject* GetObjectByName(const NiFixedString& kName) override;
    void SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bSelectiveUpdateTransforms,
                                 bool& bRigid) override;
    void UpdateDownwardPass(float fTime, bool bUpdateControllers) override;
    void UpdateSelectedDownwardPass(float fTime) override;
    void UpdateRigidDownwardPass(float fTime) override;
    void UpdateTransformData(float fTime) override;
    void UpdatePropertiesDownward(NiPropertyState* pkParentState) override;
    void UpdateEffectsDownward(NiDynamicEffectState* pkParentState) override;
    void UpdateWorldBound() override;
    void OnVisible(NiCullingProcess& kCuller) override;
    void PurgeRendererData(NiRenderer* pkRenderer) override;

    // Children.
    virtual void AttachChild(NiAVObject* pkChild, bool bFirstAvail = false);
    virtual NiAVObjectPtr DetachChild(NiAVObject* pkChild);
    virtual NiAVObjectPtr DetachChildAt(unsigned int uiIndex);
    virtual NiAVObjectPtr SetAt(unsigned int uiIndex, NiAVObject* pkChild);
    virtual void UpdateUpwardPass();

    // Size is one past the highest slot in use; slots below it may be empty.
    unsigned int GetArrayCount() const { return m_uiChildSize; }
    unsigned int GetChildCount() const { return m_uiChildCount; }
    unsigned int GetChildCapacity() const { return (unsigned int)m_kChildren.size(); }
    NiAVObject* GetAt(unsigned int uiIndex) const
    {
        return uiIndex < m_uiChildSize ? (NiAVObject*)m_kChildren[uiIndex] : nullptr;
    }
    void SetGrowBy(unsigned int uiGrowBy) { m_uiGrowBy = uiGrowBy; }

    // Dynamic effects: the list runs from the most recently attached.
    void AttachEffect(NiDynamicEffect* pkEffect);
    void DetachEffect(NiDynamicEffect* pkEffect);
    void DetachAllEffects();
    const std::list<NiDynamicEffect*>& GetEffectList() const { return m_kEffectList; }
    NiDynamicEffectState* PushLocalEffects(NiDynamicEffectState* pkParentState, bool bCopyOnChange);

    const NiBound& GetModelBound() const { return m_kModelBound; }
    void SetModelBound(const NiBound& kBound) { m_kModelBound = kBound; }

protected:
    void CopyMembers(NiNode* pkDest, NiCloningProcess& kCloning);
    bool LinkChildFromStream(NiStream& kStream, NiAVObject* pkChild) const;
    // Merges the current world bounds of the non-null children.
    void MergeChildBounds();
    void MergeChildBound(const NiAVObject* pkChild)
    {
        const NiBound& kChild = pkChild->GetWorldBound();
        if (kChild.GetRadius() == 0.0f)
            return;
        if (m_kWorldBound.GetRadius() == 0.0f)
            m_kWorldBound = kChild;
        else
            m_kWorldBound.Merge(&kChild);
    }
    // Empties a slot below the size; trims the size only for the last slot.
    NiAVObjectPtr RemoveAt(unsigned int uiIndex);
    void StoreAt(unsigned int uiIndex, NiAVObject* pkChild);

    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::vector<NiAVObjectPtr> m_kChildren; // capacity = size of the vector
    unsigned int m_uiChildSize = 0;
    unsigned int m_uiChildCount = 0;
    unsigned int m_uiGrowBy = 1;
    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::list<NiDynamicEffect*> m_kEffectList;
    NiBound m_kModelBound;
};

using NiNodePtr = NiPointer<NiNode>;
