/*
 * Describes one collision shape in streamable form: the fields every shape has, plus kind-specific
 * fields that several kinds reuse. The To and From methods fill or read the SDK's shape
 * descriptions. The mesh kinds hand their mesh data to a mesh descriptor that clones share. Load,
 * save and equality all go through Walk, which visits the common fields and then only the fields
 * of the stored type.
 */
#include "physics/bridge/NiPhysXShapeDesc.h"

#include "physics/bridge/NiPhysXFields.h"
#include "physics/bridge/NiPhysXSDKManager.h"

NiImplementRTTI(NiPhysXShapeDesc, NiObject);
NiImplementCreateObject(NiPhysXShapeDesc);
NiImplementCreateClone(NiPhysXShapeDesc);

NiPhysXShapeDesc::NiPhysXShapeDesc() = default;
NiPhysXShapeDesc::~NiPhysXShapeDesc() = default;

// The name pointer aims into m_kName's string, so the filled description is only good while this
// object and its name stay unchanged.
void NiPhysXShapeDesc::ToShapeDesc(NxShapeDesc& desc) const
{
    desc.localPose = m_kLocalPose;
    desc.shapeFlags = m_uiShapeFlags;
    desc.group = m_usGroup;
    desc.materialIndex = m_usMaterialIndex;
    desc.ccdSkeleton = nullptr;
    desc.density = m_fDensity;
    desc.mass = m_fMass;
    desc.skinWidth = m_fSkinWidth;
    desc.name = m_kName.c_str();
    desc.groupsMask = m_kGroupsMask;
}

void NiPhysXShapeDesc::FromShapeDesc(const NxShapeDesc& desc)
{
    // A type that is already set is kept; only an untyped description takes the SDK description's
    // type.
    if (m_uiType == NO_TYPE)
        m_uiType = desc.getType();
    m_kLocalPose = desc.localPose;
    m_uiShapeFlags = desc.shapeFlags;
    m_usGroup = desc.group;
    m_usMaterialIndex = desc.materialIndex;
    m_fDensity = desc.density;
    m_fMass = desc.mass;
    m_fSkinWidth = desc.skinWidth;
    m_kName = NiFixedString(desc.name);
    m_kGroupsMask = desc.groupsMask;
}

// A plane keeps its normal in m_kDimensions and its distance d in m_fRadius, the same fields the
// other kinds use.
void NiPhysXShapeDesc::ToPlaneDesc(NxPlaneShapeDesc& desc) const
{
    ToShapeDesc(desc);
    desc.normal = m_kDimensions;
    desc.d = m_fRadius;
}

void NiPhysXShapeDesc::FromPlaneDesc(const NxPlaneShapeDesc& desc)
{
    FromShapeDesc(desc);
    m_kDimensions = desc.normal;
    m_fRadius = desc.d;
}

void NiPhysXShapeDesc::ToSphereDesc(NxSphereShapeDesc& desc) const
{
    ToShapeDesc(desc);
    desc.radius = m_fRadius;
}

void NiPhysXShapeDesc::FromSphereDesc(const NxSphereShapeDesc& desc)
{
    FromShapeDesc(desc);
    m_fRadius = desc.radius;
}

void NiPhysXShapeDesc::ToBoxDesc(NxBoxShapeDesc& desc) const
{
    ToShapeDesc(desc);
    desc.dimensions = m_kDimensions;
}

void NiPhysXShapeDesc::FromBoxDesc(const NxBoxShapeDesc& desc)
{
    FromShapeDesc(desc);
    m_kDimensions = desc.dimensions;
}

void NiPhysXShapeDesc::ToCapsuleDesc(NxCapsuleShapeDesc& desc) const
{
    ToShapeDesc(desc);
    desc.radius = m_fRadius;
    desc.height = m_fHeight;
    desc.flags = m_uiCapsuleFlags;
}

void NiPhysXShapeDesc::FromCapsuleDesc(const NxCapsuleShapeDesc& desc)
{
    FromShapeDesc(desc);
    m_fRadius = desc.radius;
    m_fHeight = desc.height;
    m_uiCapsuleFlags = desc.flags;
}

void NiPhysXShapeDesc::ToConvexDesc(NxConvexShapeDesc& desc, bool keepData, bool checkPlatform)
{
    // Cleared first, so stale mesh data left in a reused description does not carry over.
    ToShapeDesc(desc);
    // A mesh shape without a mesh descriptor gets no mesh, so the actor
    // leaves it out.
    desc.meshData = nullptr;
    if (m_spMeshDesc)
        m_spMeshDesc->ToConvexDesc(desc, keepData, checkPlatform);
}

void NiPhysXShapeDesc::ToTriMeshDesc(NxTriangleMeshShapeDesc& desc, bool keepData,
                                     bool checkPlatform)
{
    ToShapeDesc(desc);
    desc.meshData = nullptr;
    if (m_spMeshDesc)
        m_spMeshDesc->ToTriMeshDesc(desc, keepData, checkPlatform);
}

void NiPhysXShapeDesc::CopyMembers(NiPhysXShapeDesc* dest, NiCloningProcess& cloning)
{
    NiObject::CopyMembers(dest, cloning);
    dest->m_uiType = m_uiType;
    dest->m_kLocalPose = m_kLocalPose;
    dest->m_uiShapeFlags = m_uiShapeFlags;
    dest->m_usGroup = m_usGroup;
    dest->m_usMaterialIndex = m_usMaterialIndex;
    dest->m_fDensity = m_fDensity;
    dest->m_fMass = m_fMass;
    dest->m_fSkinWidth = m_fSkinWidth;
    // The name goes through NiPhysXCloneName, so the cloning process decides the clone's name.
    dest->m_kName = NiPhysXCloneName(m_kName, cloning);
    dest->m_kGroupsMask = m_kGroupsMask;
    dest->m_fRadius = m_fRadius;
    dest->m_fHeight = m_fHeight;
    dest->m_kDimensions = m_kDimensions;
    dest->m_uiCapsuleFlags = m_uiCapsuleFlags;
    // Both objects point at one mesh descriptor, so changes to it show in the source and the
    // clone.
    dest->m_spMeshDesc = m_spMeshDesc; // shared
}

template <class W>
void NiPhysXShapeDesc::Walk(W& w, const NiPhysXShapeDesc& o)
{
    // The type comes first. On load it is read before the switch below, so the switch follows the
    // file's type.
    w.Value(m_uiType, o.m_uiType);
    w.Pose(m_kLocalPose, o.m_kLocalPose);
    w.Value(m_uiShapeFlags, o.m_uiShapeFlags);
    w.Value(m_usGroup, o.m_usGroup);
    w.Value(m_usMaterialIndex, o.m_usMaterialIndex);
    w.Value(m_fDensity, o.m_fDensity);
    w.Value(m_fMass, o.m_fMass);
    w.Value(m_fSkinWidth, o.m_fSkinWidth);
    w.Name(m_kName, o.m_kName);
    // The groups mask takes no part in equality.
    w.StoredOnly(m_kGroupsMask.bits0, o.m_kGroupsMask.bits0);
    w.StoredOnly(m_kGroupsMask.bits1, o.m_kGroupsMask.bits1);
    w.StoredOnly(m_kGroupsMask.bits2, o.m_kGroupsMask.bits2);
    w.StoredOnly(m_kGroupsMask.bits3, o.m_kGroupsMask.bits3);
    // Worked cases: a capsule stores radius, height and flags, a box only its dimensions, and a
    // mesh kind only its mesh link. A type not listed stores no extra fields.
    switch (m_uiType)
    {
    case NX_SHAPE_PLANE:
        w.Value(m_fRadius, o.m_fRadius);
        w.Vector(m_kDimensions, o.m_kDimensions);
        break;
    case NX_SHAPE_SPHERE: w.Value(m_fRadius, o.m_fRadius); break;
    case NX_SHAPE_BOX: w.Vector(m_kDimensions, o.m_kDimensions); break;
    case NX_SHAPE_CAPSULE:
        w.Value(m_fRadius, o.m_fRadius);
        w.Value(m_fHeight, o.m_fHeight);
        w.Value(m_uiCapsuleFlags, o.m_uiCapsuleFlags);
        break;
    case NX_SHAPE_CONVEX:
    case NX_SHAPE_MESH: w.Link(m_spMeshDesc, o.m_spMeshDesc); break;
    default: break;
    }
}

bool NiPhysXShapeDesc::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    NiPhysXFields::Loader kLoader(kStream);
    Walk(kLoader, *this);
    // Reads that ran short only mark the stream, so the result is checked once at the end.
    return !kStream.GetLoadFailed();
}

void NiPhysXShapeDesc::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiPhysXShapeDesc::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    // The name is registered with the stream's string table before saving. The mesh descriptor is
    // registered only when HasMesh() holds and one is set.
    kStream.RegisterFixedString(m_kName);
    if (HasMesh() && m_spMeshDesc)
        m_spMeshDesc->RegisterStreamables(kStream);
    return true;
}

void NiPhysXShapeDesc::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    NiPhysXFields::Saver kSaver(kStream);
    Walk(kSaver, *this);
}

bool NiPhysXShapeDesc::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXShapeDesc*>(pkObject);
    // Two shapes of different kinds hold different fields.
    if (m_uiType != o->m_uiType)
        return false;
    // Once the types match, Walk's switch on this object's type picks the right fields for both
    // sides.
    NiPhysXFields::Comparer kComparer;
    Walk(kComparer, *o);
    return kComparer.Equal();
}
