#pragma once
// The scene-file forms of an actor of a prop (its name, shapes, pose states,
// optional body, and the bridge objects that feed and read it) and of its
// rigid body (a body description plus one velocity pair per state).
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiFixedString.h"
#include "engine/core/system/NiTArray.h"
#include "physics/bridge/NiPhysXShapeDesc.h"
#include "physics/bridge/NiPhysXSrcDest.h"
#include "sdk/physx/NxPhysics.h"

#include <memory>
#include <vector>

class NiPhysXBodyDesc : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXBodyDesc);
    NiDeclareStream;

public:
    NiPhysXBodyDesc();
    ~NiPhysXBodyDesc() override;

    // A state index at or above the state count reads zero velocities.
    virtual void ToBodyDesc(NxBodyDesc& desc, uint32_t state, const NxMat33& rotation) const;
    virtual void FromBodyDesc(const NxBodyDesc& desc, const NxMat33& rotation);
    virtual uint32_t AddState(NxActor* actor, const NxMat33& rotation);
    // Refused for a state at or above the state count.
    virtual void UpdateState(NxActor* actor, uint32_t state, const NxMat33& rotation);
    virtual void RestoreState(NxActor* actor, uint32_t state, const NxMat33& rotation);
    // Stores a state, growing to state + 1 entries (new ones zero).
    void SetVelocities(uint32_t state, const NxVec3& linear, const NxVec3& angular,
                       const NxMat33& rotation);
    bool StreamCanSkip() override { return true; }
    void GetViewerStrings(NiViewerStringsArray* strings) override;

    uint32_t GetStateCount() const { return uint32_t(m_kLinear.size()); }
    const NxVec3& GetLinearVelocity(uint32_t state) const { return m_kLinear[state]; }
    const NxVec3& GetAngularVelocity(uint32_t state) const { return m_kAngular[state]; }
    const NxBodyDesc& GetBodyDesc() const { return m_kBody; }
    NxBodyDesc& GetBodyDesc() { return m_kBody; }

protected:
    NxBodyDesc m_kBody;
    std::vector<NxVec3> m_kLinear;
    std::vector<NxVec3> m_kAngular;
};

using NiPhysXBodyDescPtr = NiPointer<NiPhysXBodyDesc>;

class NiPhysXActorDesc : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXActorDesc);
    NiDeclareStream;

public:
    NiPhysXActorDesc();
    ~NiPhysXActorDesc() override;

    virtual bool IsValid();
    virtual NxActor* CreateActor(NxScene* scene, NxCompartment* compartment, uint32_t state,
                                 const NxMat34& frame, bool keepData);
    virtual void RemoveActor(NxScene* scene);
    virtual uint32_t AddState(const NxMat34& frame);
    // Refused without an actor or for a state at or above the state count.
    virtual void UpdateState(uint32_t state, const NxMat34& frame);
    virtual void RestoreState(uint32_t state, const NxMat34& frame);
    // The shape descriptions appended to desc belong to the caller.  A state
    // at or above the state count reads the identity pose.
    virtual void ToActorDesc(NxActorDesc& desc, NxCompartment* compartment, uint32_t state,
                             const NxMat34& frame, bool keepData, bool checkPlatform);
    void ProcessClone(NiCloningProcess& cloning) override;
    bool StreamCanSkip() override { return true; }

    const NiFixedString& GetName() const { return m_kName; }
    void SetName(const NiFixedString& name) { m_kName = name; }
    float GetDensity() const { return m_fDensity; }
    void SetDensity(float d) { m_fDensity = d; }
    uint32_t GetActorFlags() const { return m_uiActorFlags; }
    void SetActorFlags(uint32_t flags) { m_uiActorFlags = flags; }
    uint16_t GetActorGroup() const { return m_usGroup; }
    void SetActorGroup(uint16_t group) { m_usGroup = group; }
    NiPhysXBodyDesc* GetBodyDesc() const { return m_spBodyDesc; }
    void SetBodyDesc(NiPhysXBodyDesc* body) { m_spBodyDesc = body; }
    uint32_t GetShapeCount() const { return m_kShapes.GetSize(); }
    NiPhysXShapeDesc* GetShapeAt(uint32_t i) const { return m_kShapes.GetAt(i); }
    void AddShape(NiPhysXShapeDesc* shape) { m_kShapes.Add(shape); }
    uint32_t GetStateCount() const { return uint32_t(m_kPoses.size()); }
    const NxMat34& GetPose(uint32_t state) const { return m_kPoses[state]; }
    void SetPose(uint32_t state, const NxMat34& pose);
    NxActor* GetActor() const { return m_pkActor; }
    NiPhysXActorDesc* GetParent() const { return m_pkParent; }
    void SetParent(NiPhysXActorDesc* parent) { m_pkParent = parent; }
    NiPhysXRigidBodySrc* GetSource() const { return m_spSource; }
    void SetSource(NiPhysXRigidBodySrc* source) { m_spSource = source; }
    NiPhysXRigidBodyDest* GetDest() const { return m_spDest; }
    void SetDest(NiPhysXRigidBodyDest* dest) { m_spDest = dest; }

protected:
    // The stored fields between the poses and the shapes, as load, save and
    // equality walk them (o: the object compared with, else this one).
    template <class W>
    void WalkBodyAndFlags(W& w, const NiPhysXActorDesc& o);

    NiFixedString m_kName;
    float m_fDensity = 0;
    uint32_t m_uiActorFlags = 0;
    uint16_t m_usGroup = 0;
    NiPhysXBodyDescPtr m_spBodyDesc;
    NiTObjectArray<NiPhysXShapeDescPtr> m_kShapes{0, 1};
    std::vector<NxMat34> m_kPoses;
    NxActor* m_pkActor = nullptr;
    NiPhysXActorDesc* m_pkParent = nullptr;
    NiPhysXRigidBodySrcPtr m_spSource;
    NiPhysXRigidBodyDestPtr m_spDest;
    std::unique_ptr<NxBodyDesc> m_pkSDKBody;
    // The shape descriptors of the last conversion, in description order.
    std::vector<NiPhysXShapeDesc*> m_kDescribed;
};

using NiPhysXActorDescPtr = NiPointer<NiPhysXActorDesc>;
