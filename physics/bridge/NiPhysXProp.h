#pragma once
// A prop is one group of simulated things from a scene file: its descriptor
// says which actors, joints, cloths and materials to create in a scene, and
// the prop carries the sources and destinations that link them to the scene
// graph.  The descriptor can also record numbered states and restore them.
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiTArray.h"
#include "physics/bridge/NiPhysXActorDesc.h"
#include "physics/bridge/NiPhysXJointDesc.h"
#include "physics/bridge/NiPhysXMaterialDesc.h"
#include "physics/bridge/NiPhysXSrcDest.h"
#include "sdk/physx/NxPhysics.h"

#include <map>

class NiPhysXScene;

class NiPhysXPropDesc : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXPropDesc);
    NiDeclareStream;

public:
    NiPhysXPropDesc();
    ~NiPhysXPropDesc() override;

    // Creates the SDK objects; on a failure removes what it created and
    // answers false (the materials made first stay in the scene).
    virtual bool CreateInScene(NxScene* scene, const NxMat34& pose, NxCompartment* rigidBody,
                               NxCompartment* cloth, NxCompartment* fluid, bool keepData,
                               uint32_t state);
    virtual void RemoveFromScene(NxScene* scene);
    virtual uint32_t AddState(NxScene* scene, const NxMat34& pose);
    virtual void UpdateState(NxScene* scene, uint32_t state, const NxMat34& pose);
    virtual void RestoreState(NxScene* scene, uint32_t state, const NxMat34& pose, bool keepData);
    virtual void SetSrcDestActors();
    void ProcessClone(NiCloningProcess& cloning) override;
    bool StreamCanSkip() override { return true; }

    // A new descriptor for the index holding the description as state 0; the
    // previous descriptor of the index (null for none).
    NiPhysXMaterialDescPtr SetMaterialAt(uint16_t index, const NxMaterialDesc& desc);
    NiPhysXMaterialDesc* GetMaterialAt(uint16_t index) const;
    uint32_t GetMaterialCount() const { return uint32_t(m_kMaterials.size()); }

    uint32_t GetActorCount() const { return m_kActors.GetSize(); }
    NiPhysXActorDesc* GetActorAt(uint32_t i) const { return m_kActors.GetAt(i); }
    void AddActor(NiPhysXActorDesc* actor) { m_kActors.Add(actor); }
    uint32_t GetJointCount() const { return m_kJoints.GetSize(); }
    NiPhysXJointDesc* GetJointAt(uint32_t i) const { return m_kJoints.GetAt(i); }
    void AddJoint(NiPhysXJointDesc* joint) { m_kJoints.Add(joint); }
    uint32_t GetClothCount() const { return m_kCloths.GetSize(); }
    void AddCloth(NiPhysXClothDesc* cloth) { m_kCloths.Add(cloth); }
    uint32_t GetNumStates() const { return m_uiNumStates; }
    void SetNumStates(uint32_t count) { m_uiNumStates = count; }

    uint32_t m_uiRigidBodyCompartmentID = 0;
    uint32_t m_uiClothCompartmentID = 0;
    uint32_t m_uiFluidCompartmentID = 0;

protected:
    NiTObjectArray<NiPhysXActorDescPtr> m_kActors{0, 5};
    NiTObjectArray<NiPhysXJointDescPtr> m_kJoints{0, 5};
    NiTObjectArray<NiPhysXClothDescPtr> m_kCloths{0, 5};
    // By material index; every descriptor also carries its own index.
    std::map<uint16_t, NiPhysXMaterialDescPtr> m_kMaterials;
    uint32_t m_uiNumStates = 0;
};

using NiPhysXPropDescPtr = NiPointer<NiPhysXPropDesc>;

class NiPhysXProp : public NiObjectNET
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXProp);
    NiDeclareStream;

public:
    NiPhysXProp();
    ~NiPhysXProp() override;

    virtual void SetScene(NiPhysXScene* scene) { m_pkScene = scene; }
    virtual void ClearScene(NiPhysXScene*) { m_pkScene = nullptr; }
    NiPhysXScene* GetScene() const { return m_pkScene; }
    void ProcessClone(NiCloningProcess& cloning) override;
    bool StreamCanSkip() override { return true; }

    uint32_t AddSource(NiPhysXSrc* source);
    uint32_t AddDestination(NiPhysXDest* dest);
    uint32_t GetSourcesCount() const { return m_kSources.GetSize(); }
    NiPhysXSrc* GetSourceAt(uint32_t i) const { return m_kSources.GetAt(i); }
    uint32_t GetDestinationsCount() const { return m_kDestinations.GetSize(); }
    NiPhysXDest* GetDestinationAt(uint32_t i) const { return m_kDestinations.GetAt(i); }

    const NxMat33& GetRotation() const { return m_kPose.M; }
    const NxVec3& GetTranslation() const { return m_kPose.t; }
    void SetPose(const NxMat34& pose) { m_kPose = pose; }
    const NxMat34& GetPose() const { return m_kPose; }
    float GetScaleFactor() const { return m_fScale; }
    void SetScaleFactor(float scale) { m_fScale = scale; }
    NiPhysXPropDesc* GetSnapshot() const { return m_spSnapshot; }
    void SetSnapshot(NiPhysXPropDesc* desc) { m_spSnapshot = desc; }
    bool GetKeepMeshes() const { return m_bKeepMeshes; }
    void SetKeepMeshes(bool keep) { m_bKeepMeshes = keep; }

protected:
    NiPhysXScene* m_pkScene = nullptr;
    NxMat34 m_kPose;
    float m_fScale = 1.0f;
    NiTObjectArray<NiPhysXSrcPtr> m_kSources{0, 1};
    NiTObjectArray<NiPhysXDestPtr> m_kDestinations{0, 1};
    NiPhysXPropDescPtr m_spSnapshot;
    bool m_bKeepMeshes = false;
};

using NiPhysXPropPtr = NiPointer<NiPhysXProp>;
