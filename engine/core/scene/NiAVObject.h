/*
 * Packs app culling, the selective-update state, sorting, a transform override and a node marker
 * into one 16-bit word. SetSelectiveUpdateFlags computes the selective bits and
 * DispatchSelectedUpdate reads them, and every named setter goes through SetBit. The world
 * transform is rebuilt from the parent's world transform and the local one on each
 * UpdateWorldData. The parent is a raw pointer, while properties and the collision object are held
 * through smart pointers.
 */
#pragma once

// Base of everything that lives in a scene graph: a place in the tree, local
// and world transforms, a world bounding sphere, attached properties, an
// optional collision object and a flag word. It defines the update protocol:
// downward passes (controllers, world transforms, bounds), their selective
// variants, the upward bound refresh and the render-state pushes.

#include <cstdint>
#include <vector>

#include "engine/core/math/NiBound.h"
#include "engine/core/math/NiTransform.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/property/NiProperty.h"
#include "engine/core/scene/NiCollisionObject.h"

class NiNode;
class NiCullingProcess;
class NiPropertyState;
class NiDynamicEffectState;
class NiRenderer;

class NiAVObject : public NiObjectNET
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    enum : uint16_t
    {
        // Bit values of m_uFlags; each name owns exactly one bit.
        APP_CULLED_MASK = 0x0001,
        SELECTIVE_UPDATE_MASK = 0x0002,
        SELECTIVE_XFORMS_MASK = 0x0004,
        SELECTIVE_PROP_CONTROLLER_MASK = 0x0008,
        SELECTIVE_RIGID_MASK = 0x0010,
        DISPLAY_OBJECT_MASK = 0x0020,
        // Cleared on load for files older than 20.0.0.4.
        DISABLE_SORTING = 0x0040,
        // When set, SetSelectiveUpdateFlags treats the object as non-rigid even without a
        // transform controller.
        SELECTIVE_XFORMS_OVERRIDE_MASK = 0x0080,
        // Has no named setter here; only SetFlags or a subclass can set it.
        IS_NODE = 0x0100
    };

    NiAVObject();
    ~NiAVObject() override;

    // Object model.
    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // Scene operations, in slot order.
    virtual void UpdateControllers(float fTime);
    virtual void UpdateModelBound();
    virtual void ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft);
    virtual void SetMaterialNeedsUpdate(bool bNeedsUpdate);
    virtual void SetDefaultMaterialNeedsUpdateFlag(bool bFlag);
    virtual NiAVObject* GetObjectByName(const NiFixedString& kName);
    // Writes whether the object takes part in selective updates into bSelectiveUpdate, and whether
    // it is rigid into bRigid.
    virtual void SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bSelectiveUpdateTransforms,
                                         bool& bRigid);
    virtual void UpdateDownwardPass(float fTime, bool bUpdateControllers);
    virtual void UpdateSelectedDownwardPass(float fTime);
    virtual void UpdateRigidDownwardPass(float fTime);
    virtual void UpdateTransformData(float fTime);
    virtual void UpdatePropertiesDownward(NiPropertyState* pkParentState);
    virtual void UpdateEffectsDownward(NiDynamicEffectState* pkParentState);
    virtual void UpdateWorldData();
    virtual void UpdateWorldBound();
    virtual void OnVisible(NiCullingProcess& kCuller);
    virtual void PurgeRendererData(NiRenderer* pkRenderer);

    // Downward pass here, then the ancestors' bounds.
    void Update(float fTime, bool bUpdateControllers = true);
    void UpdateSelected(float fTime);
    // Rebuild and push the render state that the ancestors give this object.
    void UpdateProperties();
    void UpdateEffects();

    // Rigid pass when bits 1 and 4 are set, selected pass when only bit 1.
    static void DispatchSelectedUpdate(NiAVObject* pkObject, float fTime);

    // Properties: the list runs from the most recently attached.
    void AttachProperty(NiProperty* pkProperty);
    void DetachProperty(NiProperty* pkProperty);
    void DetachAllProperties();
    NiProperty* GetProperty(unsigned int uiType) const;
    // Counts duplicates too.
    unsigned int GetPropertyCount() const { return (unsigned int)m_kPropertyList.size(); }
    NiProperty* GetPropertyAt(unsigned int uiIndex) const
    {
        // Index 0 is the newest property; an index past the end gives null.
        return uiIndex < m_kPropertyList.size() ? (NiProperty*)m_kPropertyList[uiIndex] : nullptr;
    }
    // Returns pkParentState unchanged when the list is empty.
    NiPropertyState* PushLocalProperties(NiPropertyState* pkParentState, bool bCopyOnChange);

    void SetCollisionObject(NiCollisionObject* pkCollision);
    NiCollisionObject* GetCollisionObject() const { return m_spCollisionObject; }

    NiNode* GetParent() const { return m_pkParent; }
    void SetParent(NiNode* pkParent);
    // Only for the node that holds this object: sets the pointer alone.
    void SetParentPointer(NiNode* pkParent) { m_pkParent = pkParent; }

    void Cull(NiCullingProcess& kCuller);
    void UpdateAttachedControllers(float fTime, bool bProperties);

    // Transforms and bounds.
    const NiTransform& GetLocalTransform() const { return m_kLocal; }
    // The world transform does not follow until the next UpdateWorldData.
    void SetLocalTransform(const NiTransform& kTransform) { m_kLocal = kTransform; }
    const NiMatrix3& GetRotate() const { return m_kLocal.m_Rotate; }
    void SetRotate(const NiMatrix3& kRotate) { m_kLocal.m_Rotate = kRotate; }
    const NiPoint3& GetTranslate() const { return m_kLocal.m_Translate; }
    void SetTranslate(const NiPoint3& kTranslate) { m_kLocal.m_Translate = kTranslate; }
    void SetTranslate(float fX, float fY, float fZ) { m_kLocal.m_Translate = NiPoint3(fX, fY, fZ); }
    float GetScale() const { return m_kLocal.m_fScale; }
    void SetScale(float fScale) { m_kLocal.m_fScale = fScale; }

    const NiTransform& GetWorldTransform() const { return m_kWorld; }
    // The next UpdateWorldData overwrites whatever is set here.
    void SetWorldTransform(const NiTransform& kTransform) { m_kWorld = kTransform; }
    const NiMatrix3& GetWorldRotate() const { return m_kWorld.m_Rotate; }
    void SetWorldRotate(const NiMatrix3& kRotate) { m_kWorld.m_Rotate = kRotate; }
    const NiPoint3& GetWorldTranslate() const { return m_kWorld.m_Translate; }
    void SetWorldTranslate(const NiPoint3& kTranslate) { m_kWorld.m_Translate = kTranslate; }
    float GetWorldScale() const { return m_kWorld.m_fScale; }
    void SetWorldScale(float fScale) { m_kWorld.m_fScale = fScale; }

    const NiBound& GetWorldBound() const { return m_kWorldBound; }
    void SetWorldBound(const NiBound& kBound) { m_kWorldBound = kBound; }

    // Flags.
    uint16_t GetFlags() const { return m_uFlags; }
    void SetFlags(uint16_t uFlags) { m_uFlags = uFlags; }
    bool GetAppCulled() const { return (m_uFlags & APP_CULLED_MASK) != 0; }
    void SetAppCulled(bool bCulled) { SetBit(bCulled, APP_CULLED_MASK); }
    bool GetSelectiveUpdate() const { return (m_uFlags & SELECTIVE_UPDATE_MASK) != 0; }
    void SetSelectiveUpdate(bool b) { SetBit(b, SELECTIVE_UPDATE_MASK); }
    bool GetSelectiveUpdateTransforms() const { return (m_uFlags & SELECTIVE_XFORMS_MASK) != 0; }
    void SetSelectiveUpdateTransforms(bool b) { SetBit(b, SELECTIVE_XFORMS_MASK); }
    bool GetSelectiveUpdatePropertyControllers() const
    {
        return (m_uFlags & SELECTIVE_PROP_CONTROLLER_MASK) != 0;
    }
    void SetSelectiveUpdatePropertyControllers(bool b)
    {
        SetBit(b, SELECTIVE_PROP_CONTROLLER_MASK);
    }
    bool GetSelectiveUpdateRigid() const { return (m_uFlags & SELECTIVE_RIGID_MASK) != 0; }
    void SetSelectiveUpdateRigid(bool b) { SetBit(b, SELECTIVE_RIGID_MASK); }
    bool GetSortingDisabled() const { return (m_uFlags & DISABLE_SORTING) != 0; }
    void SetSortingDisabled(bool b) { SetBit(b, DISABLE_SORTING); }
    bool GetSelectiveUpdateTransformsOverride() const
    {
        return (m_uFlags & SELECTIVE_XFORMS_OVERRIDE_MASK) != 0;
    }
    void SetSelectiveUpdateTransformsOverride(bool b) { SetBit(b, SELECTIVE_XFORMS_OVERRIDE_MASK); }
    bool IsNode() const { return (m_uFlags & IS_NODE) != 0; }

protected:
    void CopyMembers(NiAVObject* pkDest, NiCloningProcess& kCloning);

    void SetBit(bool bValue, uint16_t uMask)
    {
        // Sets or clears every bit of uMask at once and leaves the other bits as they were.
        m_uFlags = bValue ? (uint16_t)(m_uFlags | uMask) : (uint16_t)(m_uFlags & ~uMask);
    }
    bool HasPropertyControllers() const;
    bool HasTransformController() const;

    // Holds no reference.
    NiNode* m_pkParent = nullptr;
    NiBound m_kWorldBound;
    NiTransform m_kLocal;
    NiTransform m_kWorld;
    // Head (most recently attached) first.
    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::vector<NiPropertyPtr> m_kPropertyList;
    NiCollisionObjectPtr m_spCollisionObject;
    // A new object starts with only the rigid bit set: visible, not in selective updates and
    // sortable.
    uint16_t m_uFlags = SELECTIVE_RIGID_MASK;
};

using NiAVObjectPtr = NiPointer<NiAVObject>;
