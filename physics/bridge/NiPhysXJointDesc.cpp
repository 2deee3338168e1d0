/*
 * Converts joints between the SDK's descriptions, live joints and the stored descriptor objects,
 * and loads, saves, compares and clones those descriptors. WalkJointPart handles the shared fields
 * and WalkD6 the D6 fields. Each is run with the Loader, Saver or Comparer, so load, save and
 * equality meet the fields in one order. The limit planes come after the walked joint part and are
 * handled by hand. A file holds the base object, the joint part, the limit planes and then the D6
 * fields, and LoadBinary and SaveBinary must keep that order. Cloning first copies actor links as
 * they are, and ProcessClone later swaps in the clones the cloning process made.
 */
#include "physics/bridge/NiPhysXJointDesc.h"

#include "physics/bridge/NiPhysXFields.h"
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
    // The type comes from the description. For a D6 joint this replaces the NO_TYPE default.
    m_uiType = desc.getType();
    m_kName = NiFixedString(desc.name);
    // Actor links are not read from the description. FromD6Joint sets them through its actor map,
    // and other callers must use SetActor.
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
        // An end with an actor keeps its frame in that actor's space.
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
            // Directions are turned by the pose's rotation only, while the anchor is a point and
            // also takes the translation. For example, with the pose moved by (0, 5, 0) and no
            // rotation, an anchor of (1, 0, 0) becomes (1, 5, 0) and the axis stays the same.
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
    // The limit point and planes are not part of a joint description, so they are read from the
    // live joint.
    joint->getLimitPoint(m_kLimitPoint);
    // The vectors are cleared before reading, so the planes are replaced rather than appended, and
    // normals and Ds stay paired by index.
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
    // The joint's limit planes are never removed here, so the stored planes are added to any the
    // joint already has.
    joint->setLimitPoint(m_kLimitPoint, true);
    // The stored plane is given as its normal and a point on it, -d along the normal. For example,
    // a normal of (0, 1, 0) with d = 2 passes the point (0, -2, 0).
    for (size_t i = 0; i < m_kPlaneNormals.size(); ++i)
        joint->addLimitPlane(m_kPlaneNormals[i], m_kPlaneNormals[i] * -m_kPlaneDs[i], 0);
}

void NiPhysXJointDesc::CopyJointPart(NiPhysXJointDesc* dest, NiCloningProcess& cloning) const
{
    dest->m_uiType = m_uiType;
    dest->m_kName = NiPhysXCloneName(m_kName, cloning);
    for (int i = 0; i < 2; ++i)
    {
        // The clone first shares the original's actors; ProcessClone replaces those that the
        // cloning process cloned.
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
    // If this object was not cloned in this process, there is no clone whose links need fixing.
    if (!cloning.m_pkCloneMap->GetAt(this, cloneObject))
        return;
    auto* clone = static_cast<NiPhysXJointDesc*>(cloneObject);
    for (int i = 0; i < 2; ++i)
    {
        NiObject* found = nullptr;
        // An actor that has no clone in the map stays linked to the original actor.
        if (m_aspActors[i] && cloning.m_pkCloneMap->GetAt(m_aspActors[i], found))
            clone->m_aspActors[i] = static_cast<NiPhysXActorDesc*>(found);
    }
}

template <class W, class Self>
void NiPhysXJointDesc::WalkJointPart(W& w, Self& a, const NiPhysXJointDesc& b)
{
    // Fields are walked in file order, so moving or inserting a field changes the file layout. The
    // limit planes are not walked here because they need a count first.
    w.Value(a.m_uiType, b.m_uiType);
    w.Name(a.m_kName, b.m_kName);
    for (int i = 0; i < 2; ++i)
    {
        w.Link(a.m_aspActors[i], b.m_aspActors[i]);
        w.Vector(a.m_akLocalNormal[i], b.m_akLocalNormal[i]);
        w.Vector(a.m_akLocalAxis[i], b.m_akLocalAxis[i]);
        w.Vector(a.m_akLocalAnchor[i], b.m_akLocalAnchor[i]);
    }
    w.Value(a.m_fMaxForce, b.m_fMaxForce);
    w.Value(a.m_fMaxTorque, b.m_fMaxTorque);
    w.Value(a.m_uiJointFlags, b.m_uiJointFlags);
    w.Vector(a.m_kLimitPoint, b.m_kLimitPoint);
}

bool NiPhysXJointDesc::LoadJointPart(NiStream& kStream)
{
    NiPhysXFields::Loader kLoader(kStream);
    WalkJointPart(kLoader, *this, *this);
    uint32_t count = 0;
    NiStreamLoadBinary(kStream, count);
    // A plane takes 16 bytes on file, a vector and a float. A count larger than the rest of the
    // file allows stops the load before anything is allocated.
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
    NiPhysXFields::Saver kSaver(kStream);
    WalkJointPart(kSaver, *this, *this);
    // The count is written as a u32 to match the u32 that LoadJointPart reads.
    NiStreamSaveBinary(kStream, GetLimitPlaneCount());
    for (size_t i = 0; i < m_kPlaneNormals.size(); ++i)
    {
        NiPhysXStream::SaveVector(kStream, m_kPlaneNormals[i]);
        NiStreamSaveBinary(kStream, m_kPlaneDs[i]);
    }
}

bool NiPhysXJointDesc::JointPartEqual(const NiPhysXJointDesc& o) const
{
    NiPhysXFields::Comparer kComparer;
    WalkJointPart(kComparer, *this, o);
    // Plane normals and Ds are compared exactly and in order, so the same planes in another order
    // are unequal.
    return kComparer.Equal() && m_kPlaneNormals == o.m_kPlaneNormals && m_kPlaneDs == o.m_kPlaneDs;
}

bool NiPhysXJointDesc::LoadBinary(NiStream& kStream)
{
    // The joint part is read only if the base object loaded.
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
    // The name and the linked actors are registered so that SaveBinary can write the name and the
    // links.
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

NiPhysXD6JointDesc::NiPhysXD6JointDesc()
{
    // The joint part and the D6 fields start from the SDK's default D6 description, which
    // overrides the member defaults, including the type.
    FromD6JointDesc(NxD6JointDesc());
}

NxD6Joint* NiPhysXD6JointDesc::GetD6Joint() const
{
    // This is null when no joint exists or when the joint is not a D6 joint.
    return m_pkJoint && m_pkJoint->is(NX_JOINT_D6) ? m_pkJoint->isD6Joint() : nullptr;
}

void NiPhysXD6JointDesc::FromD6JointDesc(const NxD6JointDesc& desc)
{
    FromJointDesc(desc);
    m_kD6 = desc;
    // The stored copy keeps no name, actor or user-data pointers. The name is kept in m_kName and
    // the actors in m_aspActors.
    m_kD6.name = nullptr;
    m_kD6.actor[0] = m_kD6.actor[1] = nullptr;
    m_kD6.userData = nullptr;
}

void NiPhysXD6JointDesc::ToD6JointDesc(NxD6JointDesc& desc, const NxMat34& pose) const
{
    // The D6 fields are the base, then ToJointDesc overwrites the shared part from the joint part.
    // The result is copied to desc only at the end.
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
    // The limit point and planes are applied after creation because the description does not carry
    // them.
    ToJoint(m_pkJoint);
    return m_pkJoint;
}

void NiPhysXD6JointDesc::RemoveJoint(NxScene* scene)
{
    if (m_pkJoint && scene)
        scene->releaseJoint(*m_pkJoint);
    // The pointer is cleared even without a scene to release the joint from.
    m_pkJoint = nullptr;
}

void NiPhysXD6JointDesc::FromD6Joint(NxD6Joint* joint,
                                     NiTPointerMap<NxActor*, NiPhysXActorDesc*>& actors,
                                     const NxMat34& pose)
{
    if (!joint)
        return;
    NxD6JointDesc desc;
    // The description read from the joint sets both the shared and the D6 fields. FromJoint then
    // adds the limit point and planes.
    joint->saveToDesc(desc);
    FromD6JointDesc(desc);
    FromJoint(joint);
    NxActor* ends[2] = {nullptr, nullptr};
    joint->getActors(&ends[0], &ends[1]);
    for (int i = 0; i < 2; ++i)
    {
        if (!ends[i])
        {
            // A world-fixed end has its directions turned by the pose's rotation and its anchor
            // moved by the full pose.
            m_akLocalNormal[i] = pose.M * m_akLocalNormal[i];
            m_akLocalAxis[i] = pose.M * m_akLocalAxis[i];
            m_akLocalAnchor[i] = pose * m_akLocalAnchor[i];
            continue;
        }
        NiPhysXActorDesc* found = nullptr;
        // An SDK actor that is missing from the map leaves this end's earlier actor link
        // unchanged.
        if (actors.GetAt(ends[i], found))
            SetActor(uint32_t(i), found);
    }
}

void NiPhysXD6JointDesc::CopyMembers(NiPhysXD6JointDesc* dest, NiCloningProcess& cloning)
{
    NiPhysXJointDesc::CopyMembers(dest, cloning);
    // The D6 copy also holds the cleared name, actor and user-data pointers.
    dest->m_kD6 = m_kD6;
}

template <class W, class Self>
void NiPhysXD6JointDesc::WalkD6(W& w, Self& self, const NiPhysXD6JointDesc& other)
{
    auto& a = self.m_kD6;
    const NxD6JointDesc& b = other.m_kD6;
    // These enums have no range check, so the loader accepts any u32 for them.
    w.Enum(a.xMotion, b.xMotion);
    w.Enum(a.yMotion, b.yMotion);
    w.Enum(a.zMotion, b.zMotion);
    w.Enum(a.swing1Motion, b.swing1Motion);
    w.Enum(a.swing2Motion, b.swing2Motion);
    w.Enum(a.twistMotion, b.twistMotion);
    // The generic parameter lets one lambda take both the writable fields when loading and the
    // const ones when saving or comparing.
    auto limit = [&w](auto& l, const NxJointLimitSoftDesc& m)
    {
        w.Value(l.value, m.value);
        w.Value(l.restitution, m.restitution);
        w.Value(l.spring, m.spring);
        w.Value(l.damping, m.damping);
    };
    limit(a.linearLimit, b.linearLimit);
    limit(a.swing1Limit, b.swing1Limit);
    limit(a.swing2Limit, b.swing2Limit);
    // The twist limit has two soft limits, and the low one is walked before the high one.
    limit(a.twistLimit.low, b.twistLimit.low);
    limit(a.twistLimit.high, b.twistLimit.high);
    auto drive = [&w](auto& d, const NxJointDriveDesc& e)
    {
        w.Value(d.driveType, e.driveType);
        w.Value(d.spring, e.spring);
        w.Value(d.damping, e.damping);
        w.Value(d.forceLimit, e.forceLimit);
    };
    drive(a.xDrive, b.xDrive);
    drive(a.yDrive, b.yDrive);
    drive(a.zDrive, b.zDrive);
    drive(a.swingDrive, b.swingDrive);
    drive(a.twistDrive, b.twistDrive);
    drive(a.slerpDrive, b.slerpDrive);
    w.Vector(a.drivePosition, b.drivePosition);
    w.Quat(a.driveOrientation, b.driveOrientation);
    w.Vector(a.driveLinearVelocity, b.driveLinearVelocity);
    w.Vector(a.driveAngularVelocity, b.driveAngularVelocity);
    w.Enum(a.projectionMode, b.projectionMode);
    w.Value(a.projectionDistance, b.projectionDistance);
    w.Value(a.projectionAngle, b.projectionAngle);
    w.Value(a.gearRatio, b.gearRatio);
    w.Value(a.flags, b.flags);
}

bool NiPhysXD6JointDesc::LoadBinary(NiStream& kStream)
{
    // The shared part is read first, matching SaveBinary, which writes it before the D6 fields.
    if (!NiPhysXJointDesc::LoadBinary(kStream))
        return false;
    NiPhysXFields::Loader kLoader(kStream);
    WalkD6(kLoader, *this, *this);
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
    NiPhysXFields::Saver kSaver(kStream);
    WalkD6(kSaver, *this, *this);
}

bool NiPhysXD6JointDesc::IsEqual(NiObject* pkObject)
{
    if (!NiPhysXJointDesc::IsEqual(pkObject))
        return false;
    NiPhysXFields::Comparer kComparer;
    // The D6 fields are compared only after the shared part and the planes are found equal.
    WalkD6(kComparer, *this, *static_cast<NiPhysXD6JointDesc*>(pkObject));
    return kComparer.Equal();
}
