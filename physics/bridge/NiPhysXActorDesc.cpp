/*
 * Converts between the stored descriptions of a prop's physics actor and rigid body and live PhysX
 * actors, and streams, clones and compares those descriptions. NiPhysXBodyDesc keeps an NxBodyDesc
 * plus one linear and angular velocity pair per numbered state; NiPhysXActorDesc keeps one pose
 * per state and holds the body, the shape descriptors and the source, destination and parent
 * links. CreateActor runs ToActorDesc to build a temporary NxActorDesc, has the scene create the
 * actor, gives each created shape back to its descriptor, then frees the temporary shape and body
 * descriptions. AddState, UpdateState and RestoreState record or reapply the live actor's pose and
 * pass the frame's rotation down to the body for its velocities. Loading, saving and comparing
 * share the Walk helpers, so all three visit the fields in the same order.
 */
#include "physics/bridge/NiPhysXActorDesc.h"

#include "physics/bridge/NiPhysXFields.h"
#include "physics/bridge/NiPhysXLinks.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXVersions.h"

#include <algorithm>
#include <cmath>

NiImplementRTTI(NiPhysXBodyDesc, NiObject);
NiImplementRTTI(NiPhysXActorDesc, NiObject);
NiImplementCreateObject(NiPhysXBodyDesc);
NiImplementCreateObject(NiPhysXActorDesc);
NiImplementCreateClone(NiPhysXBodyDesc);
NiImplementCreateClone(NiPhysXActorDesc);

namespace
{
using namespace NiPhysXVersions;

// A squared distance of at most 1e-8 is a distance of at most 1e-4, the same tolerance
// CloseRotations uses per entry; for example (0,0,1e-4) against the origin gives 1e-8 and counts
// as close.
bool CloseVectors(const NxVec3& a, const NxVec3& b)
{
    return (a - b).magnitudeSquared() <= 1e-8f;
}

// The body record's fields before its velocity states and after them.
template <class W>
void WalkBodyHead(W& w, NxBodyDesc& a, const NxBodyDesc& b)
{
    // The walker is a Loader or Saver, which pass m_kBody as both arguments, or a Comparer, which
    // gets this body and the other one.
    w.Pose(a.massLocalPose, b.massLocalPose);
    w.Vector(a.massSpaceInertia, b.massSpaceInertia);
    w.Value(a.mass, b.mass);
}

// Fields stored after the velocity states.
template <class W>
void WalkBodyTail(W& w, NxBodyDesc& a, const NxBodyDesc& b)
{
    w.Value(a.wakeUpCounter, b.wakeUpCounter);
    w.Value(a.linearDamping, b.linearDamping);
    w.Value(a.angularDamping, b.angularDamping);
    w.Value(a.maxAngularVelocity, b.maxAngularVelocity);
    w.Value(a.CCDMotionThreshold, b.CCDMotionThreshold);
    w.Value(a.flags, b.flags);
    w.Value(a.sleepLinearVelocity, b.sleepLinearVelocity);
    w.Value(a.sleepAngularVelocity, b.sleepAngularVelocity);
    w.Value(a.solverIterationCount, b.solverIterationCount);
    // Streams older than V20300 do not carry the two sleep fields, so loading leaves them as they
    // were, and saving and comparing skip them.
    if (w.Since(V20300))
    {
        w.Value(a.sleepEnergyThreshold, b.sleepEnergyThreshold);
        w.Value(a.sleepDamping, b.sleepDamping);
    }
}

// Rotations compare entry by entry within a tolerance.
bool CloseRotations(const NxMat33& a, const NxMat33& b)
{
    // Each of the nine entries must lie within 1e-4; the negated test makes a NaN entry count as
    // different.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= 1e-4f))
                return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------- body

NiPhysXBodyDesc::NiPhysXBodyDesc() = default;
NiPhysXBodyDesc::~NiPhysXBodyDesc() = default;

// Both vectors grow together so they keep one length, which GetStateCount reads from m_kLinear
// alone; for example, state 3 on an empty body makes four entries, with 0 to 2 zero.
void NiPhysXBodyDesc::SetVelocities(uint32_t state, const NxVec3& linear, const NxVec3& angular,
                                    const NxMat33& rotation)
{
    if (state >= m_kLinear.size())
    {
        m_kLinear.resize(size_t(state) + 1);
        m_kAngular.resize(size_t(state) + 1);
    }
    // The rotation is applied on the way in, and ToBodyDesc and RestoreState apply their own
    // rotation on the way out.
    m_kLinear[state] = rotation * linear;
    m_kAngular[state] = rotation * angular;
}

// Copies every body field and then overrides only the velocities with those of the chosen state.
void NiPhysXBodyDesc::ToBodyDesc(NxBodyDesc& desc, uint32_t state, const NxMat33& rotation) const
{
    desc = m_kBody;
    if (state < m_kLinear.size())
    {
        desc.linearVelocity = rotation * m_kLinear[state];
        desc.angularVelocity = rotation * m_kAngular[state];
    }
    else
    {
        desc.linearVelocity.zero();
        desc.angularVelocity.zero();
    }
}

// Only state 0 is overwritten; any higher states keep their stored velocities.
void NiPhysXBodyDesc::FromBodyDesc(const NxBodyDesc& desc, const NxMat33& rotation)
{
    m_kBody = desc;
    SetVelocities(0, desc.linearVelocity, desc.angularVelocity, rotation);
}

// The new state is appended at index GetStateCount(); the actor is used without a null test,
// unlike UpdateState.
uint32_t NiPhysXBodyDesc::AddState(NxActor* actor, const NxMat33& rotation)
{
    const uint32_t index = GetStateCount();
    SetVelocities(index, actor->getLinearVelocity(), actor->getAngularVelocity(), rotation);
    return index;
}

// Never adds a state; a null actor or an unknown index changes nothing.
void NiPhysXBodyDesc::UpdateState(NxActor* actor, uint32_t state, const NxMat33& rotation)
{
    if (!actor || state >= GetStateCount())
        return;
    SetVelocities(state, actor->getLinearVelocity(), actor->getAngularVelocity(), rotation);
}

void NiPhysXBodyDesc::RestoreState(NxActor* actor, uint32_t state, const NxMat33& rotation)
{
    // Kinematic actors keep their own velocities.
    if (!actor || actor->readBodyFlag(NX_BF_KINEMATIC))
        return;
    const bool known = state < GetStateCount();
    // An unknown state sets zero velocities rather than leaving the actor's current motion.
    actor->setLinearVelocity(known ? rotation * m_kLinear[state] : NxVec3());
    actor->setAngularVelocity(known ? rotation * m_kAngular[state] : NxVec3());
}

void NiPhysXBodyDesc::CopyMembers(NiPhysXBodyDesc* dest, NiCloningProcess& cloning)
{
    NiObject::CopyMembers(dest, cloning);
    dest->m_kBody = m_kBody;
    dest->m_kLinear = m_kLinear;
    dest->m_kAngular = m_kAngular;
}

void NiPhysXBodyDesc::GetViewerStrings(NiViewerStringsArray* strings)
{
    NiObject::GetViewerStrings(strings);
    strings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    strings->Add(MakeViewerStringPointer("massSpaceInertia", &m_kBody.massSpaceInertia));
    strings->Add(MakeViewerStringFloat("mass", m_kBody.mass));
    strings->Add(MakeViewerStringFloat("wakeUpCounter", m_kBody.wakeUpCounter));
    strings->Add(MakeViewerStringFloat("linearDamping", m_kBody.linearDamping));
    strings->Add(MakeViewerStringFloat("angularDamping", m_kBody.angularDamping));
    strings->Add(MakeViewerStringFloat("maxAngularVelocity", m_kBody.maxAngularVelocity));
    strings->Add(MakeViewerStringFloat("CCDMotionThreshold", m_kBody.CCDMotionThreshold));
    strings->Add(MakeViewerStringUInt("flags", m_kBody.flags));
    strings->Add(MakeViewerStringFloat("sleepLinearVelocity", m_kBody.sleepLinearVelocity));
    strings->Add(MakeViewerStringFloat("sleepAngularVelocity", m_kBody.sleepAngularVelocity));
    strings->Add(MakeViewerStringUInt("solverIterationCount", m_kBody.solverIterationCount));
}

// The stream holds the head fields, a state count, count linear and angular vector pairs, then the
// tail fields, in the same order SaveBinary writes them.
bool NiPhysXBodyDesc::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    NiPhysXFields::Loader kLoader(kStream);
    WalkBodyHead(kLoader, m_kBody, m_kBody);
    uint32_t count = 0;
    NiStreamLoadBinary(kStream, count);
    // Each state takes 24 bytes (two vectors of three floats), so a count the rest of the stream
    // cannot hold is refused before the vectors are allocated.
    if (!kStream.CanReadCount(count, 24))
        return false;
    m_kLinear.assign(count, NxVec3());
    m_kAngular.assign(count, NxVec3());
    for (uint32_t i = 0; i < count; ++i)
    {
        NiPhysXStream::LoadVector(kStream, m_kLinear[i]);
        NiPhysXStream::LoadVector(kStream, m_kAngular[i]);
    }
    WalkBodyTail(kLoader, m_kBody, m_kBody);
    return !kStream.GetLoadFailed();
}

void NiPhysXBodyDesc::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiPhysXBodyDesc::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

// Mirrors LoadBinary's order exactly; any change here must be made there too.
void NiPhysXBodyDesc::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    NiPhysXFields::Saver kSaver(kStream);
    WalkBodyHead(kSaver, m_kBody, m_kBody);
    NiStreamSaveBinary(kStream, GetStateCount());
    for (uint32_t i = 0; i < GetStateCount(); ++i)
    {
        NiPhysXStream::SaveVector(kStream, m_kLinear[i]);
        NiPhysXStream::SaveVector(kStream, m_kAngular[i]);
    }
    WalkBodyTail(kSaver, m_kBody, m_kBody);
}

// States must match in number, and each velocity pair must be within CloseVectors' tolerance,
// before the body fields are compared.
bool NiPhysXBodyDesc::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXBodyDesc*>(pkObject);
    if (GetStateCount() != o->GetStateCount())
        return false;
    for (uint32_t i = 0; i < GetStateCount(); ++i)
        if (!CloseVectors(m_kLinear[i], o->m_kLinear[i]) ||
            !CloseVectors(m_kAngular[i], o->m_kAngular[i]))
            return false;
    NiPhysXFields::Comparer kComparer;
    WalkBodyHead(kComparer, m_kBody, o->m_kBody);
    WalkBodyTail(kComparer, m_kBody, o->m_kBody);
    return kComparer.Equal();
}

// ---------------------------------------------------------------- actor

NiPhysXActorDesc::NiPhysXActorDesc() = default;
NiPhysXActorDesc::~NiPhysXActorDesc() = default;

// Growing fills the new slots with default NxMat34 values before the chosen slot is set.
void NiPhysXActorDesc::SetPose(uint32_t state, const NxMat34& pose)
{
    if (state >= m_kPoses.size())
        m_kPoses.resize(size_t(state) + 1);
    m_kPoses[state] = pose;
}

// The world pose is frame times the stored state pose. desc.body points into m_pkSDKBody, so it is
// valid only until the next call or until the caller resets that member, as IsValid and
// CreateActor do.
void NiPhysXActorDesc::ToActorDesc(NxActorDesc& desc, NxCompartment* compartment, uint32_t state,
                                   const NxMat34& frame, bool keepData, bool checkPlatform)
{
    desc.name = m_kName.c_str();
    desc.globalPose = frame * (state < m_kPoses.size() ? m_kPoses[state] : NxMat34());
    if (m_spBodyDesc)
    {
        m_pkSDKBody = std::make_unique<NxBodyDesc>();
        m_spBodyDesc->ToBodyDesc(*m_pkSDKBody, state, frame.M);
        desc.body = m_pkSDKBody.get();
        // With a body of positive mass the density is zeroed, so the SDK takes the stored mass
        // rather than deriving one from density.
        desc.density = m_pkSDKBody->mass > 0 ? 0.0f : m_fDensity;
    }
    else
    {
        desc.body = nullptr;
        desc.density = m_fDensity;
    }
    desc.flags = m_uiActorFlags;
    desc.group = m_usGroup;
    desc.compartment = compartment;
    // m_kDescribed is rebuilt with one entry for each description pushed to desc.shapes, in the
    // same order, so CreateActor can pair the created shapes with their descriptors.
    m_kDescribed.clear();
    for (uint32_t i = 0; i < m_kShapes.GetSize(); ++i)
    {
        NiPhysXShapeDesc* shape = m_kShapes.GetAt(i);
        if (!shape)
            continue;
        // Makes a description of the kind, lets the shape fill it, and keeps
        // it unless it is a mesh shape that got no mesh.
        auto add = [&](auto* d, auto fill)
        {
            fill(*d);
            // Only description types with a meshData member (convex and triangle mesh) are tested;
            // one left without a mesh is deleted and neither list gets an entry.
            if constexpr (requires { d->meshData; })
                if (!d->meshData)
                {
                    delete d;
                    return;
                }
            desc.shapes.push_back(d);
            m_kDescribed.push_back(shape);
        };
        switch (shape->GetType())
        {
        case NX_SHAPE_PLANE:
            add(new NxPlaneShapeDesc, [&](auto& d) { shape->ToPlaneDesc(d); });
            break;
        case NX_SHAPE_SPHERE:
            add(new NxSphereShapeDesc, [&](auto& d) { shape->ToSphereDesc(d); });
            break;
        case NX_SHAPE_BOX: add(new NxBoxShapeDesc, [&](auto& d) { shape->ToBoxDesc(d); }); break;
        case NX_SHAPE_CAPSULE:
            add(new NxCapsuleShapeDesc, [&](auto& d) { shape->ToCapsuleDesc(d); });
            break;
        case NX_SHAPE_CONVEX:
            add(new NxConvexShapeDesc,
                [&](auto& d) { shape->ToConvexDesc(d, keepData, checkPlatform); });
            break;
        case NX_SHAPE_MESH:
            add(new NxTriangleMeshShapeDesc,
                [&](auto& d) { shape->ToTriMeshDesc(d, keepData, checkPlatform); });
            break;
        default: break; // wheels and unknown kinds are left out
        }
    }
}

namespace
{
// Deletes the descriptions ToActorDesc allocated with new and empties the list, so desc keeps no
// pointers to freed memory.
void FreeShapes(NxActorDesc& desc)
{
    for (NxShapeDesc* s : desc.shapes)
        delete s;
    desc.shapes.clear();
}
} // namespace

// Builds a throwaway description for state 0 with an identity frame, no compartment and no
// platform check, asks the SDK whether it is valid, and then frees everything it built.
bool NiPhysXActorDesc::IsValid()
{
    NxActorDesc desc;
    ToActorDesc(desc, nullptr, 0, NxMat34(), true, false);
    const bool valid = desc.isValid();
    FreeShapes(desc);
    m_pkSDKBody.reset();
    return valid;
}

// With a null scene no actor is made, but the temporary descriptions are still freed.
NxActor* NiPhysXActorDesc::CreateActor(NxScene* scene, NxCompartment* compartment, uint32_t state,
                                       const NxMat34& frame, bool keepData)
{
    NxActorDesc desc;
    ToActorDesc(desc, compartment, state, frame, keepData, true);
    m_pkActor = scene ? scene->createActor(desc) : nullptr;
    if (m_pkActor)
    {
        // The created shapes come in the order of the description's; shape
        // descriptors left out of it record none.
        for (uint32_t i = 0; i < m_kShapes.GetSize(); ++i)
            if (NiPhysXShapeDesc* shape = m_kShapes.GetAt(i))
                shape->SetShape(nullptr);
        // Each created shape is paired by position with m_kDescribed; the min stops either side
        // from being read past its end.
        NxShape* const* created = m_pkActor->getShapes();
        const size_t count = std::min<size_t>(m_pkActor->getNbShapes(), m_kDescribed.size());
        for (size_t j = 0; j < count; ++j)
            m_kDescribed[j]->SetShape(created[j]);
    }
    FreeShapes(desc);
    m_pkSDKBody.reset();
    return m_pkActor;
}

// The source and destination links are cleared even when there was no actor or no scene to release
// it from.
void NiPhysXActorDesc::RemoveActor(NxScene* scene)
{
    if (m_pkActor && scene)
        scene->releaseActor(*m_pkActor);
    m_pkActor = nullptr;
    if (m_spSource)
        m_spSource->SetTarget(nullptr);
    if (m_spDest)
    {
        m_spDest->SetActor(nullptr);
        m_spDest->SetActorParent(nullptr);
    }
}

// Without an actor nothing is recorded and 0 is returned. The stored pose is frame times the
// actor's global pose, and the body records its velocities with the frame's rotation.
uint32_t NiPhysXActorDesc::AddState(const NxMat34& frame)
{
    if (!m_pkActor)
        return 0;
    const uint32_t index = GetStateCount();
    m_kPoses.push_back(frame * m_pkActor->getGlobalPose());
    if (m_spBodyDesc)
        m_spBodyDesc->AddState(m_pkActor, frame.M);
    return index;
}

// Without an actor, or for a state index past the end, nothing changes and no state is added.
void NiPhysXActorDesc::UpdateState(uint32_t state, const NxMat34& frame)
{
    if (!m_pkActor || state >= GetStateCount())
        return;
    m_kPoses[state] = frame * m_pkActor->getGlobalPose();
    if (m_spBodyDesc)
        m_spBodyDesc->UpdateState(m_pkActor, state, frame.M);
}

// Only dynamic actors are moved; an unknown state places the actor at frame times the identity
// pose and zeroes its velocities.
void NiPhysXActorDesc::RestoreState(uint32_t state, const NxMat34& frame)
{
    if (!m_pkActor || !m_pkActor->isDynamic())
        return;
    m_pkActor->setGlobalPose(frame * (state < GetStateCount() ? m_kPoses[state] : NxMat34()));
    if (m_spBodyDesc)
        m_spBodyDesc->RestoreState(m_pkActor, state, frame.M);
}

// The body and shapes are cloned, while parent, source and destination still point at the
// originals here; ProcessClone swaps them for their clones later.
void NiPhysXActorDesc::CopyMembers(NiPhysXActorDesc* dest, NiCloningProcess& cloning)
{
    NiObject::CopyMembers(dest, cloning);
    dest->m_kName = NiPhysXCloneName(m_kName, cloning);
    dest->m_kPoses = m_kPoses;
    dest->m_fDensity = m_fDensity;
    dest->m_uiActorFlags = m_uiActorFlags;
    dest->m_usGroup = m_usGroup;
    dest->m_spBodyDesc = NiPhysXLinks::CloneOf(m_spBodyDesc.data(), cloning);
    NiPhysXLinks::CloneArray(m_kShapes, dest->m_kShapes, cloning);
    dest->m_pkParent = m_pkParent;
    dest->m_spSource = m_spSource;
    dest->m_spDest = m_spDest;
}

// A link is swapped only when its target was cloned in the same process; otherwise the clone keeps
// pointing at the original object.
void NiPhysXActorDesc::ProcessClone(NiCloningProcess& cloning)
{
    NiObject::ProcessClone(cloning);
    NiObject* cloneObject = nullptr;
    if (!cloning.m_pkCloneMap->GetAt(this, cloneObject))
        return;
    auto* clone = static_cast<NiPhysXActorDesc*>(cloneObject);
    NiObject* found = nullptr;
    if (m_pkParent && cloning.m_pkCloneMap->GetAt(m_pkParent, found))
        clone->m_pkParent = static_cast<NiPhysXActorDesc*>(found);
    if (m_spSource && cloning.m_pkCloneMap->GetAt(m_spSource, found))
        clone->m_spSource = static_cast<NiPhysXRigidBodySrc*>(found);
    if (m_spDest && cloning.m_pkCloneMap->GetAt(m_spDest, found))
        clone->m_spDest = static_cast<NiPhysXRigidBodyDest*>(found);
}

// Fields between the poses and the shape list. Streams above V20300 and below V20306 carry one
// extra 32-bit value here, which is skipped on load and neither written nor compared for other
// versions.
template <class W>
void NiPhysXActorDesc::WalkBodyAndFlags(W& w, const NiPhysXActorDesc& o)
{
    w.Link(m_spBodyDesc, o.m_spBodyDesc);
    w.Value(m_fDensity, o.m_fDensity);
    w.Value(m_uiActorFlags, o.m_uiActorFlags);
    w.Value(m_usGroup, o.m_usGroup);
    if (w.Since(V20300 + 1) && w.Before(V20306))
        w.template Skip<uint32_t>();
}

// The stream holds the name, a pose count and poses, the body link and flags, a shape count and
// shape links, then the parent, source and destination links; SaveBinary writes the same order.
bool NiPhysXActorDesc::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    kStream.LoadFixedString(m_kName);
    uint32_t count = 0;
    NiStreamLoadBinary(kStream, count);
    // Each pose takes 48 bytes (twelve floats), so an impossible count fails before anything is
    // allocated.
    if (!kStream.CanReadCount(count, 48))
        return false;
    m_kPoses.assign(count, NxMat34());
    for (NxMat34& pose : m_kPoses)
        NiPhysXStream::LoadPose(kStream, pose);
    NiPhysXFields::Loader kLoader(kStream);
    WalkBodyAndFlags(kLoader, *this);
    uint32_t shapes = 0;
    NiStreamLoadBinary(kStream, shapes);
    // Each shape link takes 4 bytes; the count is also capped at the array's slot limit before
    // SetSize.
    if (!kStream.CanReadCount(shapes, 4) || shapes > NiTArray<int>::MAX_SLOTS)
    {
        kStream.SetLoadFailed("an actor's shape count runs past the end of the file");
        return false;
    }
    m_kShapes.RemoveAll();
    m_kShapes.SetSize(shapes);
    for (uint32_t i = 0; i < shapes; ++i)
        m_kShapes.SetAt(i, NiDynamicCast(NiPhysXShapeDesc, kStream.ReadObjectLink()));
    m_pkParent = NiDynamicCast(NiPhysXActorDesc, kStream.ReadObjectLink());
    m_spSource = NiDynamicCast(NiPhysXRigidBodySrc, kStream.ReadObjectLink());
    m_spDest = NiDynamicCast(NiPhysXRigidBodyDest, kStream.ReadObjectLink());
    return !kStream.GetLoadFailed();
}

void NiPhysXActorDesc::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

// Registers the name and every linked object; the children's results are not checked, so this
// returns true once the base call succeeds.
bool NiPhysXActorDesc::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    kStream.RegisterFixedString(m_kName);
    if (m_spBodyDesc)
        m_spBodyDesc->RegisterStreamables(kStream);
    for (uint32_t i = 0; i < m_kShapes.GetSize(); ++i)
        if (NiPhysXShapeDesc* shape = m_kShapes.GetAt(i))
            shape->RegisterStreamables(kStream);
    if (m_pkParent)
        m_pkParent->RegisterStreamables(kStream);
    if (m_spSource)
        m_spSource->RegisterStreamables(kStream);
    if (m_spDest)
        m_spDest->RegisterStreamables(kStream);
    return true;
}

// Writes the same fields in the same order that LoadBinary reads them.
void NiPhysXActorDesc::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    kStream.SaveFixedString(m_kName);
    NiStreamSaveBinary(kStream, GetStateCount());
    for (const NxMat34& pose : m_kPoses)
        NiPhysXStream::SavePose(kStream, pose);
    NiPhysXFields::Saver kSaver(kStream);
    WalkBodyAndFlags(kSaver, *this);
    NiStreamSaveBinary(kStream, uint32_t(m_kShapes.GetSize()));
    for (uint32_t i = 0; i < m_kShapes.GetSize(); ++i)
        kStream.SaveLinkID(m_kShapes.GetAt(i));
    kStream.SaveLinkID(m_pkParent);
    kStream.SaveLinkID(m_spSource);
    kStream.SaveLinkID(m_spDest);
}

// Name, state count and shape count must match first; poses are then compared by translation and
// rotation within tolerance, followed by the walked fields, the shapes pair by pair, and the
// source and destination links.
bool NiPhysXActorDesc::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXActorDesc*>(pkObject);
    if (m_kName != o->m_kName || GetStateCount() != o->GetStateCount() ||
        m_kShapes.GetSize() != o->m_kShapes.GetSize())
        return false;
    for (uint32_t i = 0; i < GetStateCount(); ++i)
        if (!CloseVectors(m_kPoses[i].t, o->m_kPoses[i].t) ||
            !CloseRotations(m_kPoses[i].M, o->m_kPoses[i].M))
            return false;
    NiPhysXFields::Comparer kComparer;
    WalkBodyAndFlags(kComparer, *o);
    if (!kComparer.Equal())
        return false;
    for (uint32_t i = 0; i < m_kShapes.GetSize(); ++i)
        if (!NiPhysXLinks::Equal<NiPhysXShapeDesc>(m_kShapes.GetAt(i), o->m_kShapes.GetAt(i)))
            return false;
    // The parent is compared by presence: comparing it in full could walk a
    // chain of parents back to this descriptor.
    if ((m_pkParent == nullptr) != (o->m_pkParent == nullptr))
        return false;
    return NiPhysXLinks::Equal<NiPhysXRigidBodySrc>(m_spSource, o->m_spSource) &&
           NiPhysXLinks::Equal<NiPhysXRigidBodyDest>(m_spDest, o->m_spDest);
}
