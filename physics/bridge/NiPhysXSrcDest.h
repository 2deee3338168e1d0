#pragma once
// The bridge objects that carry poses between the scene graph and the
// simulation, and the cloth descriptor: declared here with what the scene,
// the props and the actor descriptors call on them; their own behaviour and
// scene-file forms are built with the sources, destinations and cloth.
#include "engine/core/math/NiTransform.h"
#include "engine/core/object/NiObject.h"
#include "sdk/physx/NxPhysics.h"

// Feeds scene-graph poses into the simulation before a step.
class NiPhysXSrc : public NiObject
{
    NiDeclareRTTI;

public:
    // Poses for the step from start to end time (seconds of the scene's
    // clock).
    virtual void UpdateToActor(double startTime, double endTime) = 0;
};

// Carries simulated poses back into the scene graph after a step.
class NiPhysXDest : public NiObject
{
    NiDeclareRTTI;

public:
    virtual void UpdateFromActor(double time, const NiTransform& sceneTransform, float scale,
                                 bool force) = 0;
    virtual void UpdateSceneGraph(double time, const NiTransform& sceneTransform, float scale,
                                  bool force) = 0;
};

class NiPhysXRigidBodySrc : public NiPhysXSrc
{
    NiDeclareRTTI;

public:
    NxActor* GetTarget() const { return m_pkTarget; }
    void SetTarget(NxActor* actor) { m_pkTarget = actor; }

protected:
    NxActor* m_pkTarget = nullptr;
};

class NiPhysXRigidBodyDest : public NiPhysXDest
{
    NiDeclareRTTI;

public:
    NxActor* GetActor() const { return m_pkActor; }
    void SetActor(NxActor* actor) { m_pkActor = actor; }
    NxActor* GetActorParent() const { return m_pkActorParent; }
    void SetActorParent(NxActor* actor) { m_pkActorParent = actor; }

protected:
    NxActor* m_pkActor = nullptr;
    NxActor* m_pkActorParent = nullptr;
};

// The cloth of a prop: created and removed with the prop's other objects.
// Without cloth support in the simulation a cloth is never created.
class NiPhysXClothDesc : public NiObject
{
    NiDeclareRTTI;

public:
    virtual bool CreateCloth(NxScene* scene, NxCompartment* compartment, const NxMat34& pose,
                             bool keepData)
    {
        return false;
    }
    virtual void RemoveCloth(NxScene* scene) {}
    virtual bool HasCloth() const { return false; }
    virtual NxCompartment* GetCompartment() const { return nullptr; }
};

using NiPhysXSrcPtr = NiPointer<NiPhysXSrc>;
using NiPhysXDestPtr = NiPointer<NiPhysXDest>;
using NiPhysXRigidBodySrcPtr = NiPointer<NiPhysXRigidBodySrc>;
using NiPhysXRigidBodyDestPtr = NiPointer<NiPhysXRigidBodyDest>;
using NiPhysXClothDescPtr = NiPointer<NiPhysXClothDesc>;
