/*
 * Implements the update passes, the property list, the render-state pushes, cloning, comparison
 * and the scene-file body of a scene-graph object. Update runs the downward pass (controllers,
 * then the world transform built from the parent's world transform, then the bound) and then asks
 * the parent for its upward pass. Selective updates read the flags that SetSelectiveUpdateFlags
 * stores, and DispatchSelectedUpdate picks the rigid or the selected pass from them. The property
 * list is kept newest first; cloning, saving and loading each walk or rebuild it so that this
 * order survives. The collision object is held by reference and is pointed back at this object.
 */
#include "engine/core/scene/NiAVObject.h"

#include "engine/core/object/NiTimeController.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/scene/NiSceneViewerStrings.h"

NiImplementRTTI(NiCollisionObject, NiObject);
NiImplementRTTI(NiAVObject, NiObjectNET);

NiAVObject::NiAVObject()
{
    // Starts with identity local and world transforms and a zero-radius bound at the origin.
    m_kLocal.MakeIdentity();
    m_kWorld.MakeIdentity();
    m_kWorldBound.SetCenterAndRadius(NiPoint3(0.0f, 0.0f, 0.0f), 0.0f);
}

NiAVObject::~NiAVObject()
{
    // Releases the reference on every attached property.
    DetachAllProperties();
    // Someone else may keep the collision object: it must not point back here.
    if (m_spCollisionObject && m_spCollisionObject->GetSceneGraphObject() == this)
        m_spCollisionObject->SetSceneGraphObject(nullptr);
    // The reference is dropped last, after the back pointer has been cleared.
    m_spCollisionObject = nullptr;
}

//--------------------------------------------------------------------------
// Controllers and the update passes
//--------------------------------------------------------------------------

void NiAVObject::UpdateAttachedControllers(float fTime, bool bProperties)
{
    // Property controllers run first, then the object's own chain, which always runs.
    if (bProperties)
    {
        for (const NiPropertyPtr& spProp : m_kPropertyList)
        {
            // Walks the chain through GetNext until it reaches null.
            for (NiTimeController* pkCtlr = spProp->GetControllers(); pkCtlr;
                 pkCtlr = pkCtlr->GetNext())
            {
                pkCtlr->Update(fTime);
            }
        }
    }
    for (NiTimeController* pkCtlr = GetControllers(); pkCtlr; pkCtlr = pkCtlr->GetNext())
        pkCtlr->Update(fTime);
}

// Stops at the first property that has any controller.
bool NiAVObject::HasPropertyControllers() const
{
    for (const NiPropertyPtr& spProp : m_kPropertyList)
    {
        if (spProp->GetControllers())
            return true;
    }
    return false;
}

bool NiAVObject::HasTransformController() const
{
    for (NiTimeController* pkCtlr = GetControllers(); pkCtlr; pkCtlr = pkCtlr->GetNext())
    {
        // Only transform controllers count, so other controllers leave the object rigid.
        if (pkCtlr->IsTransformController())
            return true;
    }
    return false;
}

void NiAVObject::UpdateControllers(float fTime)
{
    // Always includes the property controllers.
    UpdateAttachedControllers(fTime, true);
}

void NiAVObject::UpdateModelBound() {}

void NiAVObject::ApplyTransform(const NiMatrix3&, const NiPoint3&, bool) {}

void NiAVObject::SetMaterialNeedsUpdate(bool) {}

void NiAVObject::SetDefaultMaterialNeedsUpdateFlag(bool) {}

NiAVObject* NiAVObject::GetObjectByName(const NiFixedString& kName)
{
    // A name that does not exist matches nothing, even an object whose own name is also unset.
    if (kName.Exists() && kName == GetName())
        return this;
    return nullptr;
}

void NiAVObject::SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bSelectiveUpdateTransforms,
                                         bool& bRigid)
{
    // Example: no controllers at all, no override and bSelectiveUpdateTransforms false. Then
    // bRigid is true and bTransforms is false, so the early branch clears every selective bit and
    // reports false. A transform controller instead makes bRigid false, which forces bTransforms
    // true.
    bool bAnimated = HasTransformController();
    bRigid = !bAnimated && !GetSelectiveUpdateTransformsOverride();
    bool bTransforms = bSelectiveUpdateTransforms || !bRigid;
    bool bPropControllers = HasPropertyControllers();

    // Without transforms to update, object controllers or property controllers, the object is left
    // out of selective updates.
    if (!bTransforms && !GetControllers() && !bPropControllers)
    {
        bSelectiveUpdate = false;
        SetSelectiveUpdate(false);
        SetSelectiveUpdateTransforms(false);
        SetSelectiveUpdatePropertyControllers(false);
        SetSelectiveUpdateRigid(true);
        return;
    }

    bSelectiveUpdate = true;
    SetSelectiveUpdate(true);
    SetSelectiveUpdateTransforms(bTransforms);
    SetSelectiveUpdatePropertyControllers(bPropControllers);
    SetSelectiveUpdateRigid(true);
}

void NiAVObject::UpdateDownwardPass(float fTime, bool bUpdateControllers)
{
    // Controllers run before the world data, so an animated local transform is already in place
    // when it is composed.
    if (bUpdateControllers)
        UpdateAttachedControllers(fTime, true);
    // The world transform comes before the bound, so an override of UpdateWorldBound can read the
    // new one.
    UpdateWorldData();
    UpdateWorldBound();
}

void NiAVObject::UpdateSelectedDownwardPass(float fTime)
{
    // Property controllers run only when their selective bit is set; world data and bound run only
    // when the transform bit is set.
    UpdateAttachedControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
    {
        UpdateWorldData();
        UpdateWorldBound();
    }
}

void NiAVObject::UpdateRigidDownwardPass(float fTime)
{
    // At this level it takes the same steps as the selected pass.
    UpdateAttachedControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
    {
        UpdateWorldData();
        UpdateWorldBound();
    }
}

void NiAVObject::UpdateTransformData(float)
{
    // Recomputes the world transform and the bound without running any controller.
    UpdateWorldData();
    UpdateWorldBound();
}

void NiAVObject::UpdatePropertiesDownward(NiPropertyState*) {}

void NiAVObject::UpdateEffectsDownward(NiDynamicEffectState*) {}

void NiAVObject::UpdateWorldData()
{
    // Example: the parent has scale 2, no rotation and translate (1,0,0), and the child has local
    // translate (0,3,0) and scale 1. The child's world translate is then (1,0,0) + 2·(0,3,0) =
    // (1,6,0), and its world scale is 2.
    if (m_pkParent)
    {
        const NiTransform& kParent = m_pkParent->GetWorldTransform();
        m_kWorld.m_fScale = kParent.m_fScale * m_kLocal.m_fScale;
        m_kWorld.m_Rotate = kParent.m_Rotate * m_kLocal.m_Rotate;
        m_kWorld.m_Translate =
            kParent.m_Translate + kParent.m_fScale * (kParent.m_Rotate * m_kLocal.m_Translate);
    }
    else
    {
        // A root's world transform is its local transform.
        m_kWorld = m_kLocal;
    }

    // The collision object updates after the world transform, so it sees the new one.
    if (m_spCollisionObject)
        m_spCollisionObject->UpdateWorldData();
}

void NiAVObject::UpdateWorldBound() {}

void NiAVObject::OnVisible(NiCullingProcess&) {}

void NiAVObject::PurgeRendererData(NiRenderer* pkRenderer)
{
    // Only the material property is purged, and only when a renderer is given.
    NiProperty* pkMaterial = GetProperty(NiProperty::MATERIAL);
    if (pkRenderer && pkMaterial)
        pkRenderer->PurgeMaterial(pkMaterial);
}

void NiAVObject::Update(float fTime, bool bUpdateControllers)
{
    UpdateDownwardPass(fTime, bUpdateControllers);
    // The upward pass runs after the downward one, so the parent's bound takes in the new bound.
    if (m_pkParent)
        m_pkParent->UpdateUpwardPass();
}

void NiAVObject::UpdateSelected(float fTime)
{
    UpdateSelectedDownwardPass(fTime);
    if (m_pkParent)
        m_pkParent->UpdateUpwardPass();
}

void NiAVObject::DispatchSelectedUpdate(NiAVObject* pkObject, float fTime)
{
    // Does nothing for null or for an object whose selective-update bit is clear.
    if (!pkObject || !pkObject->GetSelectiveUpdate())
        return;
    if (pkObject->GetSelectiveUpdateRigid())
        pkObject->UpdateRigidDownwardPass(fTime);
    else
        pkObject->UpdateSelectedDownwardPass(fTime);
}

//--------------------------------------------------------------------------
// Render state
//--------------------------------------------------------------------------

void NiAVObject::UpdateProperties()
{
    // The ancestors' properties are applied from the root down onto one fresh
    // default state, which only this walk holds, so no copies are needed.
    std::vector<NiNode*> kAncestors;
    // Ancestors are collected nearest first. The reverse walk below applies the root first.
    for (NiNode* pkNode = m_pkParent; pkNode; pkNode = pkNode->GetParent())
        kAncestors.push_back(pkNode);

    // Passing false for bCopyOnChange lets each ancestor write into this one state.
    NiPropertyStatePtr spState = new NiPropertyState;
    for (auto it = kAncestors.rbegin(); it != kAncestors.rend(); ++it)
        spState = (*it)->PushLocalProperties(spState, false);

    UpdatePropertiesDownward(spState);
}

void NiAVObject::UpdateEffects()
{
    std::vector<NiNode*> kAncestors;
    for (NiNode* pkNode = m_pkParent; pkNode; pkNode = pkNode->GetParent())
        kAncestors.push_back(pkNode);

    // Starts null rather than with a fresh state, so the root's push receives null.
    NiDynamicEffectStatePtr spState;
    for (auto it = kAncestors.rbegin(); it != kAncestors.rend(); ++it)
        spState = (*it)->PushLocalEffects(spState, false);

    UpdateEffectsDownward(spState);
}

NiPropertyState* NiAVObject::PushLocalProperties(NiPropertyState* pkParentState, bool bCopyOnChange)
{
    // With no properties the parent's state is returned as it is, null included.
    if (m_kPropertyList.empty())
        return pkParentState;

    NiPropertyState* pkState;
    // A null parent gets a fresh default state. With bCopyOnChange the parent's state is copied;
    // otherwise it is changed in place and returned.
    if (!pkParentState)
        pkState = new NiPropertyState;
    else if (bCopyOnChange)
        pkState = new NiPropertyState(*pkParentState);
    else
        pkState = pkParentState;

    // Head to tail, so that of two properties of one type the earlier
    // attached (nearer the tail) is the one that stays.
    for (const NiPropertyPtr& spProp : m_kPropertyList)
        pkState->SetProperty(spProp);
    return pkState;
}

void NiAVObject::AttachProperty(NiProperty* pkProperty)
{
    // Null is ignored. There is no duplicate check, so attaching one property twice lists it
    // twice.
    if (pkProperty)
        m_kPropertyList.insert(m_kPropertyList.begin(), NiPropertyPtr(pkProperty));
}

void NiAVObject::DetachProperty(NiProperty* pkProperty)
{
    for (auto it = m_kPropertyList.begin(); it != m_kPropertyList.end(); ++it)
    {
        // Removes only the first match. A pointer that is not in the list changes nothing.
        if (it->data() == pkProperty)
        {
            m_kPropertyList.erase(it);
            return;
        }
    }
}

void NiAVObject::DetachAllProperties()
{
    while (!m_kPropertyList.empty())
        m_kPropertyList.erase(m_kPropertyList.begin());
}

NiProperty* NiAVObject::GetProperty(unsigned int uiType) const
{
    for (const NiPropertyPtr& spProp : m_kPropertyList)
    {
        // Searches from the head, so it returns the most recently attached property of that type.
        if (spProp->Type() == uiType)
            return spProp;
    }
    return nullptr;
}

//--------------------------------------------------------------------------
// Tree and collision
//--------------------------------------------------------------------------

void NiAVObject::SetCollisionObject(NiCollisionObject* pkCollision)
{
    // Passing null drops the reference and sets no back pointer.
    m_spCollisionObject = pkCollision;
    // The back pointer is written only when it does not already name this object.
    if (pkCollision && pkCollision->GetSceneGraphObject() != this)
        pkCollision->SetSceneGraphObject(this);
}

void NiAVObject::SetParent(NiNode* pkParent)
{
    if (m_pkParent)
    {
        // The old parent may hold the last reference; keep the object alive
        // until the new parent pointer is in place.
        NiAVObjectPtr spKeep = m_pkParent->DetachChild(this);
        // Only the pointer changes: neither branch adds this object to pkParent's children.
        m_pkParent = pkParent;
        return;
    }
    m_pkParent = pkParent;
}

void NiAVObject::Cull(NiCullingProcess& kCuller)
{
    // Objects with the app-culled bit set never reach ProcessObject.
    if (!GetAppCulled())
        kCuller.ProcessObject(this);
}

//--------------------------------------------------------------------------
// Object model
//--------------------------------------------------------------------------

NiObject* NiAVObject::CreateClone(NiCloningProcess& kCloning)
{
    NiAVObject* pkClone = new NiAVObject;
    CopyMembers(pkClone, kCloning);
    return pkClone;
}

void NiAVObject::CopyMembers(NiAVObject* pkDest, NiCloningProcess& kCloning)
{
    NiObjectNET::CopyMembers(pkDest, kCloning);
    // Only the flags and the local transform are copied. The clone keeps its identity world
    // transform, its zero bound and a null parent.
    pkDest->m_uFlags = m_uFlags;
    pkDest->m_kLocal = m_kLocal;

    // From the tail, attaching at the head, which keeps the order. Shared
    // properties stay shared within one cloning.
    for (auto it = m_kPropertyList.rbegin(); it != m_kPropertyList.rend(); ++it)
    {
        NiObject* pkClone = (*it)->GetOrCreateClone(kCloning);
        // A clone that is not a property casts to null, and AttachProperty ignores null.
        pkDest->AttachProperty(NiDynamicCast(NiProperty, pkClone));
    }

    if (m_spCollisionObject)
    {
        // CreateClone, not GetOrCreateClone, so each cloned object gets its own new collision
        // clone.
        NiObject* pkClone = m_spCollisionObject->CreateClone(kCloning);
        pkDest->SetCollisionObject(NiDynamicCast(NiCollisionObject, pkClone));
    }
}

void NiAVObject::ProcessClone(NiCloningProcess& kCloning)
{
    NiObjectNET::ProcessClone(kCloning);
    for (const NiPropertyPtr& spProp : m_kPropertyList)
    {
        bool bProcessed = false;
        // A property is skipped only when the process map holds it with the value true.
        if (!kCloning.m_pkProcessMap->GetAt(spProp, bProcessed) || !bProcessed)
            spProp->ProcessClone(kCloning);
    }
    if (m_spCollisionObject)
        m_spCollisionObject->ProcessClone(kCloning);
}

bool NiAVObject::IsEqual(NiObject* pkObject)
{
    if (!NiObjectNET::IsEqual(pkObject))
        return false;
    // Precondition: pkObject is an NiAVObject, because this cast does not check.
    NiAVObject* pkOther = static_cast<NiAVObject*>(pkObject);

    // The world transform, the bound, the parent and every flag other than app-culled are left out
    // of the comparison.
    if (GetAppCulled() != pkOther->GetAppCulled())
        return false;
    if (m_kLocal != pkOther->m_kLocal)
        return false;

    if (m_kPropertyList.size() != pkOther->m_kPropertyList.size())
        return false;
    // Compares properties position by position, so the same properties in a different order are
    // unequal.
    for (size_t i = 0; i < m_kPropertyList.size(); i++)
    {
        NiProperty* pkA = m_kPropertyList[i];
        NiProperty* pkB = pkOther->m_kPropertyList[i];
        if ((pkA == nullptr) != (pkB == nullptr))
            return false;
        if (pkA && !pkA->IsEqual(pkB))
            return false;
    }

    NiCollisionObject* pkA = m_spCollisionObject;
    NiCollisionObject* pkB = pkOther->m_spCollisionObject;
    if ((pkA == nullptr) != (pkB == nullptr))
        return false;
    // Two missing collision objects count as equal.
    return !pkA || pkA->IsEqual(pkB);
}

void NiAVObject::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObjectNET::GetViewerStrings(pkStrings);
    // Writes a title, then the fields, then one pointer line for each property and, when present,
    // the collision object.
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringBool("m_bAppCulled", GetAppCulled()));
    pkStrings->Add(m_kLocal.m_Translate.GetViewerString("m_localTranslate"));
    pkStrings->Add(m_kLocal.m_Rotate.GetViewerString("m_localRotate"));
    pkStrings->Add(MakeViewerStringFloat("m_fLocalScale", m_kLocal.m_fScale));
    pkStrings->Add(m_kWorld.m_Translate.GetViewerString("m_worldTranslate"));
    pkStrings->Add(m_kWorld.m_Rotate.GetViewerString("m_worldRotate"));
    pkStrings->Add(MakeViewerStringFloat("m_worldScale", m_kWorld.m_fScale));
    pkStrings->Add(m_kWorldBound.GetViewerString("m_kWorldBound"));
    pkStrings->Add(MakeViewerStringBool("SelUpdate", GetSelectiveUpdate()));
    pkStrings->Add(MakeViewerStringBool("SelUpdateTransforms", GetSelectiveUpdateTransforms()));
    pkStrings->Add(MakeViewerStringBool("SelUpdateRigid", GetSelectiveUpdateRigid()));
    pkStrings->Add(
        MakeViewerStringBool("SelUpdatePropControllers", GetSelectiveUpdatePropertyControllers()));
    for (const NiPropertyPtr& spProp : m_kPropertyList)
        pkStrings->Add(MakeViewerStringPointer(spProp->GetRTTI()->GetName(), spProp));
    if (m_spCollisionObject)
        pkStrings->Add(MakeViewerStringPointer("m_spCollisionObject", m_spCollisionObject));
}

//--------------------------------------------------------------------------
// Scene-file body
//--------------------------------------------------------------------------

bool NiAVObject::LoadBinary(NiStream& kStream)
{
    if (!NiObjectNET::LoadBinary(kStream))
        return false;
    // The flag word is read as stored and adjusted below for old files.
    NiStreamLoadBinary(kStream, m_uFlags);
    m_kLocal.m_Translate.LoadBinary(kStream);
    m_kLocal.m_Rotate.LoadBinary(kStream);
    NiStreamLoadBinary(kStream, m_kLocal.m_fScale);
    // Property links, then the collision object's.
    kStream.ReadMultipleLinkIDs();
    kStream.ReadLinkID();
    if (kStream.GetFileVersion() < NiStream::GetVersion(20, 0, 0, 4))
        m_uFlags &= (uint16_t)~DISABLE_SORTING;
    // Any failed read made above is reported here.
    return !kStream.GetLoadFailed();
}

void NiAVObject::LinkObject(NiStream& kStream)
{
    NiObjectNET::LinkObject(kStream);

    // Saved from the tail; each attached at the head restores the order.
    // Links to objects that are not properties are dropped.
    NiStreamLinkEach<NiProperty>(kStream, [&](NiProperty* p) { AttachProperty(p); });

    // Resolved after the property links, in the order LoadBinary read them.
    NiCollisionObject* pkCollision = kStream.GetObjectFromLinkIDAs<NiCollisionObject>();
    SetCollisionObject(pkCollision);
    // Told the file version once its link is in place.
    if (pkCollision)
        pkCollision->LinkNotify(kStream.GetFileVersion(), 0);
}

bool NiAVObject::RegisterStreamables(NiStream& kStream)
{
    // The return values from the properties and the collision object are not checked.
    if (!NiObjectNET::RegisterStreamables(kStream))
        return false;
    for (const NiPropertyPtr& spProp : m_kPropertyList)
        spProp->RegisterStreamables(kStream);
    if (m_spCollisionObject)
        m_spCollisionObject->RegisterStreamables(kStream);
    return true;
}

void NiAVObject::SaveBinary(NiStream& kStream)
{
    NiObjectNET::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_uFlags);
    m_kLocal.m_Translate.SaveBinary(kStream);
    m_kLocal.m_Rotate.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_kLocal.m_fScale);
    // Writes the list from the tail with a 32-bit count. LinkObject attaches each at the head,
    // which restores the order.
    NiStreamSaveLinkList(kStream, m_kPropertyList.rbegin(), m_kPropertyList.rend(),
                         static_cast<uint32_t>(m_kPropertyList.size()));
    kStream.SaveLinkID(m_spCollisionObject);
}
