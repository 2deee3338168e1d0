#include "physics/bridge/NiPhysXJointDesc.h"

#include "physics/bridge/NiPhysXSDKManager.h"

NiImplementRTTI(NiPhysXJointDesc, NiObject);
NiImplementRTTI(NiPhysXD6JointDesc, NiPhysXJointDesc);
NiImplementCreateObject(NiPhysXJointDesc);
NiImplementCreateObject(NiPhysXD6JointDesc);
NiImplementCreateClone(NiPhysXJointDesc);
NiImplementCreateClone(NiPhysXD6JointDesc);

NiPhysXJointDesc::NiPhysXJointDesc() = default;
NiPhysXJointDesc::~NiPhysXJointDesc() = default;

void NiPhysXJointDesc::FromJointDesc(const NxJointDesc& desc)
{
    m_uiType = desc.getType();
    m_kName = NiFixedString(desc.name);
    for (int i = 0; i < 2; ++i)
    {
        m_akLocalNormal[i] = desc.localNormal[i];
        m_akLocalAxis[i] = desc.localAxis[i];
        m_akLocalAnchor[i] = desc.localAnchor[i];
    }
    m_fMaxForce = desc.maxForce;
    m_fMaxTorque = desc.maxTorque;
    m_uiJointFlags = desc.jointFlags;
}

void NiPhysXJointDesc::ToJointDesc(NxJointDesc& desc, const NxMat34& pose) const
{
    desc.name = m_kName.c_str();
    for (int i = 0; i < 2; ++i)
    {
        if (m_aspActors[i])
        {
            desc.actor[i] = m_aspActors[i]->GetActor();
            desc.localNormal[i] = m_akLocalNormal[i];
            desc.localAxis[i] = m_akLocalAxis[i];
            desc.localAnchor[i] = m_akLocalAnchor[i];
        }
        else
        {
            // A world-fixed end is given in the simulation's frame.
            desc.actor[i] = nullptr;
            desc.localNormal[i] = pose.M * m_akLocalNormal[i];
            desc.localAxis[i] = pose.M * m_akLocalAxis[i];
            desc.localAnchor[i] = pose * m_akLocalAnchor[i];
        }
    }
    desc.maxForce = m_fMaxForce;
    desc.maxTorque = m_fMaxTorque;
    desc.jointFlags = m_uiJointFlags;
}

void NiPhysXJointDesc::FromJoint(NxJoint* joint)
{
    if (!joint)
        return;
    joint->getLimitPoint(m_kLimitPoint);
    m_kPlaneNormals.clear();
    m_kPlaneDs.clear();
    joint->resetLimitPlaneIterator();
    while (joint->hasMoreLimitPlanes())
    {
        NxVec3 normal;
        float d = 0;
        joint->getNextLimitPlane(normal, d);
        m_kPlaneNormals.push_back(normal);
        m_kPlaneDs.push_back(d);
    }
}

void NiPhysXJointDesc::ToJoint(NxJoint* joint) const
{
    if (!joint)
        return;
    joint->setLimitPoint(m_kLimitPoint, true);
    for (size_t i = 0; i < m_kPlaneNormals.size(); ++i)
        joint->addLimitPlane(m_kPlaneNormals[i], m_kPlaneNormals[i] * -m_kPlaneDs[i], 0);
}

void NiPhysXJointDesc::CopyJointPart(NiPhysXJointDesc* dest, NiCloningProcess& cloning) const
{
    dest->m_uiType = m_uiType;
    dest->m_kName = NiPhysXCloneName(m_kName, cloning);
    for (int i = 0; i < 2; ++i)
    {
        dest->m_aspActors[i] = m_aspActors[i];
        dest->m_akLocalNormal[i] = m_akLocalNormal[i];
        dest->m_akLocalAxis[i] = m_akLocalAxis[i];
        dest->m_akLocalAnchor[i] = m_akLocalAnchor[i];
    }
    dest->m_fMaxForce = m_fMaxForce;
    dest->m_fMaxTorque = m_fMaxTorque;
    dest->m_uiJointFlags = m_uiJointFlags;
    dest->m_kLimitPoint = m_kLimitPoint;
    dest->m_kPlaneNormals = m_kPlaneNormals;
    dest->m_kPlaneDs = m_kPlaneDs;
}

void NiPhysXJointDesc::CopyMembers(NiPhysXJointDesc* dest, NiCloningProcess& cloning)
{
    NiObject::CopyMembers(dest, cloning);
    CopyJointPart(dest, cloning);
}

void NiPhysXJointDesc::ProcessClone(NiCloningProcess& cloning)
{
    NiObject::ProcessClone(cloning);
    NiObject* cloneObject = nullptr;
    if (!cloning.m_pkCloneMap->GetAt(this, cloneObject))
        return;
    auto* clone = static_cast<NiPhysXJointDesc*>(cloneObject);
    for (int i = 0; i < 2; ++i)
    {
        NiObject* found = nullptr;
        if (m_aspActors[i] && cloning.m_pkCloneMap->GetAt(m_aspActors[i], found))
            clone->m_aspActors[i] = static_cast<NiPhysXActorDesc*>(found);
    }
}

bool NiPhysXJointDesc::LoadJointPart(NiStream& kStream)
{
    NiStreamLoadBinary(kStream, m_uiType);
    kStream.LoadFixedString(m_kName);
    for (int i = 0; i < 2; ++i)
    {
        m_aspActors[i] = NiDynamicCast(NiPhysXActorDesc, kStream.ReadObjectLink());
        NiPhysXStream::LoadVector(kStream, m_akLocalNormal[i]);
        NiPhysXStream::LoadVector(kStream, m_akLocalAxis[i]);
        NiPhysXStream::LoadVector(kStream, m_akLocalAnchor[i]);
    }
    NiStreamLoadBinary(kStream, m_fMaxForce);
    NiStreamLoadBinary(kStream, m_fMaxTorque);
    NiStreamLoadBinary(kStream, m_uiJointFlags);
    NiPhysXStream::LoadVector(kStream, m_kLimitPoint);
    uint32_t count = 0;
    NiStreamLoadBinary(kStream, count);
    if (!kStream.CanReadCount(count, 16))
        return false;
    m_kPlaneNormals.assign(count, NxVec3());
    m_kPlaneDs.assign(count, 0.0f);
    for (uint32_t i = 0; i < count; ++i)
    {
        NiPhysXStream::LoadVector(kStream, m_kPlaneNormals[i]);
        NiStreamLoadBinary(kStream, m_kPlaneDs[i]);
    }
    return !kStream.GetLoadFailed();
}

void NiPhysXJointDesc::SaveJointPart(NiStream& kStream) const
{
    NiStreamSaveBinary(kStream, m_uiType);
    kStream.SaveFixedString(m_kName);
    for (int i = 0; i < 2; ++i)
    {
        kStream.SaveLinkID(m_aspActors[i]);
        NiPhysXStream::SaveVector(kStream, m_akLocalNormal[i]);
        NiPhysXStream::SaveVector(kStream, m_akLocalAxis[i]);
        NiPhysXStream::SaveVector(kStream, m_akLocalAnchor[i]);
    }
    NiStreamSaveBinary(kStream, m_fMaxForce);
    NiStreamSaveBinary(kStream, m_fMaxTorque);
    NiStreamSaveBinary(kStream, m_uiJointFlags);
    NiPhysXStream::SaveVector(kStream, m_kLimitPoint);
    NiStreamSaveBinary(kStream, GetLimitPlaneCount());
    for (size_t i = 0; i < m_kPlaneNormals.size(); ++i)
    {
        NiPhysXStream::SaveVector(kStream, m_kPlaneNormals[i]);
        NiStreamSaveBinary(kStream, m_kPlaneDs[i]);
    }
}

bool NiPhysXJointDesc::JointPartEqual(const NiPhysXJointDesc& o) const
{
    if (m_uiType != o.m_uiType || m_kName != o.m_kName)
        return false;
    for (int i = 0; i < 2; ++i)
    {
        NiPhysXActorDesc* a = m_aspActors[i];
        NiPhysXActorDesc* b = o.m_aspActors[i];
        if ((a == nullptr) != (b == nullptr) || (a && !a->IsEqual(b)))
            return false;
        if (m_akLocalNormal[i] != o.m_akLocalNormal[i] || m_akLocalAxis[i] != o.m_akLocalAxis[i] ||
            m_akLocalAnchor[i] != o.m_akLocalAnchor[i])
            return false;
    }
    return m_fMaxForce == o.m_fMaxForce && m_fMaxTorque == o.m_fMaxTorque &&
           m_uiJointFlags == o.m_uiJointFlags && m_kLimitPoint == o.m_kLimitPoint &&
           m_kPlaneNormals == o.m_kPlaneNormals && m_kPlaneDs == o.m_kPlaneDs;
}

bool NiPhysXJointDesc::LoadBinary(NiStream& kStream)
{
    return NiObject::LoadBinary(kStream) && LoadJointPart(kStream);
}

void NiPhysXJointDesc::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiPhysXJointDesc::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    kStream.RegisterFixedString(m_kName);
    for (const NiPhysXActorDescPtr& actor : m_aspActors)
        if (actor)
            actor->RegisterStreamables(kStream);
    return true;
}

void NiPhysXJointDesc::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    SaveJointPart(kStream);
}

bool NiPhysXJointDesc::IsEqual(NiObject* pkObject)
{
    return NiObject::IsEqual(pkObject) && JointPartEqual(*static_cast<NiPhysXJointDesc*>(pkObject));
}

// ---------------------------------------------------------------- D6

namespace
{
void LoadLimit(NiStream& s, NxJointLimitSoftDesc& l)
{
    NiStreamLoadBinary(s, l.value);
    NiStreamLoadBinary(s, l.restitution);
    NiStreamLoadBinary(s, l.spring);
    NiStreamLoadBinary(s, l.damping);
}
void SaveLimit(NiStream& s, const NxJointLimitSoftDesc& l)
{
    NiStreamSaveBinary(s, l.value);
    NiStreamSaveBinary(s, l.restitution);
    NiStreamSaveBinary(s, l.spring);
    NiStreamSaveBinary(s, l.damping);
}
void LoadDrive(NiStream& s, NxJointDriveDesc& d)
{
    NiStreamLoadBinary(s, d.driveType);
    NiStreamLoadBinary(s, d.spring);
    NiStreamLoadBinary(s, d.damping);
    NiStreamLoadBinary(s, d.forceLimit);
}
void SaveDrive(NiStream& s, const NxJointDriveDesc& d)
{
    NiStreamSaveBinary(s, d.driveType);
    NiStreamSaveBinary(s, d.spring);
    NiStreamSaveBinary(s, d.damping);
    NiStreamSaveBinary(s, d.forceLimit);
}
bool SameLimit(const NxJointLimitSoftDesc& a, const NxJointLimitSoftDesc& b)
{
    return a.value == b.value && a.restitution == b.restitution && a.spring == b.spring &&
           a.damping == b.damping;
}
bool SameDrive(const NxJointDriveDesc& a, const NxJointDriveDesc& b)
{
    return a.driveType == b.driveType && a.spring == b.spring && a.damping == b.damping &&
           a.forceLimit == b.forceLimit;
}
NxJointDriveDesc* Drives(NxD6JointDesc& d, int i)
{
    NxJointDriveDesc* all[] = {&d.xDrive,     &d.yDrive,     &d.zDrive,
                               &d.swingDrive, &d.twistDrive, &d.slerpDrive};
    return all[i];
}
NxD6JointMotion* Motions(NxD6JointDesc& d, int i)
{
    NxD6JointMotion* all[] = {&d.xMotion,      &d.yMotion,      &d.zMotion,
                              &d.swing1Motion, &d.swing2Motion, &d.twistMotion};
    return all[i];
}
} // namespace

NiPhysXD6JointDesc::NiPhysXD6JointDesc()
{
    FromD6JointDesc(NxD6JointDesc());
}

NxD6Joint* NiPhysXD6JointDesc::GetD6Joint() const
{
    return m_pkJoint && m_pkJoint->is(NX_JOINT_D6) ? m_pkJoint->isD6Joint() : nullptr;
}

void NiPhysXD6JointDesc::FromD6JointDesc(const NxD6JointDesc& desc)
{
    FromJointDesc(desc);
    m_kD6 = desc;
    m_kD6.name = nullptr;
    m_kD6.actor[0] = m_kD6.actor[1] = nullptr;
    m_kD6.userData = nullptr;
}

void NiPhysXD6JointDesc::ToD6JointDesc(NxD6JointDesc& desc, const NxMat34& pose) const
{
    NxD6JointDesc fields = m_kD6;
    ToJointDesc(fields, pose);
    desc = fields;
}

NxJoint* NiPhysXD6JointDesc::CreateJoint(NxScene* scene, const NxMat34& pose)
{
    NxD6JointDesc desc;
    ToD6JointDesc(desc, pose);
    // A second creation forgets the first joint, which stays in the scene.
    m_pkJoint = scene ? scene->createJoint(desc) : nullptr;
    if (!m_pkJoint)
        return nullptr;
    ToJoint(m_pkJoint);
    return m_pkJoint;
}

void NiPhysXD6JointDesc::RemoveJoint(NxScene* scene)
{
    if (m_pkJoint && scene)
        scene->releaseJoint(*m_pkJoint);
    m_pkJoint = nullptr;
}

void NiPhysXD6JointDesc::FromD6Joint(NxD6Joint* joint,
                                     NiTPointerMap<NxActor*, NiPhysXActorDesc*>& actors,
                                     const NxMat34& pose)
{
    if (!joint)
        return;
    NxD6JointDesc desc;
    joint->saveToDesc(desc);
    FromD6JointDesc(desc);
    FromJoint(joint);
    NxActor* ends[2] = {nullptr, nullptr};
    joint->getActors(&ends[0], &ends[1]);
    for (int i = 0; i < 2; ++i)
    {
        if (!ends[i])
        {
            m_akLocalNormal[i] = pose.M * m_akLocalNormal[i];
            m_akLocalAxis[i] = pose.M * m_akLocalAxis[i];
            m_akLocalAnchor[i] = pose * m_akLocalAnchor[i];
            continue;
        }
        NiPhysXActorDesc* found = nullptr;
        if (actors.GetAt(ends[i], found))
            SetActor(uint32_t(i), found);
    }
}

void NiPhysXD6JointDesc::CopyMembers(NiPhysXD6JointDesc* dest, NiCloningProcess& cloning)
{
    NiPhysXJointDesc::CopyMembers(dest, cloning);
    dest->m_kD6 = m_kD6;
}

bool NiPhysXD6JointDesc::LoadBinary(NiStream& kStream)
{
    if (!NiPhysXJointDesc::LoadBinary(kStream))
        return false;
    for (int i = 0; i < 6; ++i)
    {
        uint32_t motion = 0;
        NiStreamLoadBinary(kStream, motion);
        *Motions(m_kD6, i) = NxD6JointMotion(motion);
    }
    LoadLimit(kStream, m_kD6.linearLimit);
    LoadLimit(kStream, m_kD6.swing1Limit);
    LoadLimit(kStream, m_kD6.swing2Limit);
    LoadLimit(kStream, m_kD6.twistLimit.low);
    LoadLimit(kStream, m_kD6.twistLimit.high);
    for (int i = 0; i < 6; ++i)
        LoadDrive(kStream, *Drives(m_kD6, i));
    NiPhysXStream::LoadVector(kStream, m_kD6.drivePosition);
    NiPhysXStream::LoadQuat(kStream, m_kD6.driveOrientation);
    NiPhysXStream::LoadVector(kStream, m_kD6.driveLinearVelocity);
    NiPhysXStream::LoadVector(kStream, m_kD6.driveAngularVelocity);
    uint32_t mode = 0;
    NiStreamLoadBinary(kStream, mode);
    m_kD6.projectionMode = NxJointProjectionMode(mode);
    NiStreamLoadBinary(kStream, m_kD6.projectionDistance);
    NiStreamLoadBinary(kStream, m_kD6.projectionAngle);
    NiStreamLoadBinary(kStream, m_kD6.gearRatio);
    NiStreamLoadBinary(kStream, m_kD6.flags);
    return !kStream.GetLoadFailed();
}

void NiPhysXD6JointDesc::LinkObject(NiStream& kStream)
{
    NiPhysXJointDesc::LinkObject(kStream);
}

bool NiPhysXD6JointDesc::RegisterStreamables(NiStream& kStream)
{
    return NiPhysXJointDesc::RegisterStreamables(kStream);
}

void NiPhysXD6JointDesc::SaveBinary(NiStream& kStream)
{
    NiPhysXJointDesc::SaveBinary(kStream);
    for (int i = 0; i < 6; ++i)
        NiStreamSaveBinary(kStream, uint32_t(*Motions(m_kD6, i)));
    SaveLimit(kStream, m_kD6.linearLimit);
    SaveLimit(kStream, m_kD6.swing1Limit);
    SaveLimit(kStream, m_kD6.swing2Limit);
    SaveLimit(kStream, m_kD6.twistLimit.low);
    SaveLimit(kStream, m_kD6.twistLimit.high);
    for (int i = 0; i < 6; ++i)
        SaveDrive(kStream, *Drives(m_kD6, i));
    NiPhysXStream::SaveVector(kStream, m_kD6.drivePosition);
    NiPhysXStream::SaveQuat(kStream, m_kD6.driveOrientation);
    NiPhysXStream::SaveVector(kStream, m_kD6.driveLinearVelocity);
    NiPhysXStream::SaveVector(kStream, m_kD6.driveAngularVelocity);
    NiStreamSaveBinary(kStream, uint32_t(m_kD6.projectionMode));
    NiStreamSaveBinary(kStream, m_kD6.projectionDistance);
    NiStreamSaveBinary(kStream, m_kD6.projectionAngle);
    NiStreamSaveBinary(kStream, m_kD6.gearRatio);
    NiStreamSaveBinary(kStream, m_kD6.flags);
}

bool NiPhysXD6JointDesc::IsEqual(NiObject* pkObject)
{
    if (!NiPhysXJointDesc::IsEqual(pkObject))
        return false;
    NxD6JointDesc& a = m_kD6;
    NxD6JointDesc& b = static_cast<NiPhysXD6JointDesc*>(pkObject)->m_kD6;
    for (int i = 0; i < 6; ++i)
        if (*Motions(a, i) != *Motions(b, i) || !SameDrive(*Drives(a, i), *Drives(b, i)))
            return false;
    return SameLimit(a.linearLimit, b.linearLimit) && SameLimit(a.swing1Limit, b.swing1Limit) &&
           SameLimit(a.swing2Limit, b.swing2Limit) &&
           SameLimit(a.twistLimit.low, b.twistLimit.low) &&
           SameLimit(a.twistLimit.high, b.twistLimit.high) && a.drivePosition == b.drivePosition &&
           a.driveOrientation == b.driveOrientation &&
           a.driveLinearVelocity == b.driveLinearVelocity &&
           a.driveAngularVelocity == b.driveAngularVelocity &&
           a.projectionMode == b.projectionMode && a.projectionDistance == b.projectionDistance &&
           a.projectionAngle == b.projectionAngle && a.gearRatio == b.gearRatio &&
           a.flags == b.flags;
}
