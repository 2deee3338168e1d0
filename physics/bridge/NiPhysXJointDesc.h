#pragma once
// The scene-file forms of a joint: the part every joint kind shares (type,
// name, the two ends and their frames, breaking limits, flags, the limit
// point and planes) and the six-degree-of-freedom joint, the one kind the
// program creates in a scene.
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiFixedString.h"
#include "engine/core/system/NiTMap.h"
#include "physics/bridge/NiPhysXActorDesc.h"
#include "sdk/physx/NxPhysics.h"

#include <vector>

class NiPhysXJointDesc : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXJointDesc);
    NiDeclareStream;

public:
    static constexpr uint32_t NO_TYPE = 10;

    NiPhysXJointDesc();
    ~NiPhysXJointDesc() override;

    virtual void FromJointDesc(const NxJointDesc& desc);
    virtual void ToJointDesc(NxJointDesc& desc, const NxMat34& pose) const;
    virtual void FromJoint(NxJoint* joint);
    virtual void ToJoint(NxJoint* joint) const;
    void ProcessClone(NiCloningProcess& cloning) override;
    bool StreamCanSkip() override { return true; }

    uint32_t GetType() const { return m_uiType; }
    void SetActor(uint32_t end, NiPhysXActorDesc* actor)
    {
        if (end < 2)
            m_aspActors[end] = actor;
    }
    NiPhysXActorDesc* GetActor(uint32_t end) const { return end < 2 ? m_aspActors[end] : nullptr; }
    const NiFixedString& GetName() const { return m_kName; }
    void SetName(const NiFixedString& name) { m_kName = name; }
    const NxVec3& GetLimitPoint() const { return m_kLimitPoint; }
    void SetLimitPoint(const NxVec3& p) { m_kLimitPoint = p; }
    uint32_t GetLimitPlaneCount() const { return uint32_t(m_kPlaneNormals.size()); }
    void AddLimitPlane(const NxVec3& normal, float d)
    {
        m_kPlaneNormals.push_back(normal);
        m_kPlaneDs.push_back(d);
    }
    const NxVec3& GetLimitPlaneNormal(uint32_t i) const { return m_kPlaneNormals[i]; }
    float GetLimitPlaneD(uint32_t i) const { return m_kPlaneDs[i]; }

protected:
    void CopyJointPart(NiPhysXJointDesc* dest, NiCloningProcess& cloning) const;
    bool LoadJointPart(NiStream& stream);
    void SaveJointPart(NiStream& stream) const;
    bool JointPartEqual(const NiPhysXJointDesc& other) const;
    // The joint part's fields before its limit planes, as load, save and
    // equality walk them (b: the object compared with, else a itself).
    template <class W, class Self>
    static void WalkJointPart(W& w, Self& a, const NiPhysXJointDesc& b);

    uint32_t m_uiType = NO_TYPE;
    NiFixedString m_kName;
    NiPhysXActorDescPtr m_aspActors[2];
    NxVec3 m_akLocalNormal[2] = {{1, 0, 0}, {1, 0, 0}};
    NxVec3 m_akLocalAxis[2] = {{0, 0, 1}, {0, 0, 1}};
    NxVec3 m_akLocalAnchor[2];
    float m_fMaxForce = NX_MAX_F32;
    float m_fMaxTorque = NX_MAX_F32;
    uint32_t m_uiJointFlags = 2;
    NxVec3 m_kLimitPoint;
    std::vector<NxVec3> m_kPlaneNormals;
    std::vector<float> m_kPlaneDs;
};

using NiPhysXJointDescPtr = NiPointer<NiPhysXJointDesc>;

class NiPhysXD6JointDesc : public NiPhysXJointDesc
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXD6JointDesc);
    NiDeclareStream;

public:
    NiPhysXD6JointDesc();

    // Creates the joint from this descriptor.  Called again while a joint
    // exists, it forgets the first joint (which stays in the scene).
    virtual NxJoint* CreateJoint(NxScene* scene, const NxMat34& pose);
    virtual void RemoveJoint(NxScene* scene);
    virtual void FromD6Joint(NxD6Joint* joint, NiTPointerMap<NxActor*, NiPhysXActorDesc*>& actors,
                             const NxMat34& pose);
    virtual void FromD6JointDesc(const NxD6JointDesc& desc);
    virtual void ToD6JointDesc(NxD6JointDesc& desc, const NxMat34& pose) const;

    NxD6Joint* GetD6Joint() const;
    NxJoint* GetJoint() const { return m_pkJoint; }
    NxD6JointDesc& GetD6Fields() { return m_kD6; }

protected:
    template <class W, class Self>
    static void WalkD6(W& w, Self& a, const NiPhysXD6JointDesc& b);

    // The D6 fields are kept in an SDK description; its common part is
    // unused (the joint part above holds it).
    NxD6JointDesc m_kD6;
    NxJoint* m_pkJoint = nullptr;
};

using NiPhysXD6JointDescPtr = NiPointer<NiPhysXD6JointDesc>;
