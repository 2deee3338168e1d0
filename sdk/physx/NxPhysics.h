/*
 * Declares the abstract interfaces and descriptor structs through which callers build and step a
 * physics world. An object is made by filling a descriptor, whose member initializers supply
 * defaults and whose setToDefault() reassigns a fresh copy, then passing it to a create call on
 * NxPhysicsSDK or NxScene. The returned interfaces have protected destructors, so they are
 * disposed of only through the matching release call on their owner. The usual order is
 * NxCreatePhysicsSDK, createScene, then materials, actors and joints, and each frame simulate
 * followed by fetchResults; meshes are cooked into an NxStream first and created from that stream.
 */
#pragma once
// Physics SDK stand-in: the SDK, scenes, actors, bodies, shapes, materials,
// joints, meshes and queries the game and the engine's physics bridge call,
// declared in our own words under the names the callers use.  The working
// rules (what queries report, which pairs collide, how a step runs) are
// written in sdk/physx/README.md.  No type of the library underneath leaves
// this folder.
#include "sdk/physx/NxFoundation.h"

#include <vector>

// Forward declarations let descriptors and interfaces refer to one another by pointer before their
// definitions appear.
class NxActor;
class NxShape;
class NxScene;
class NxJoint;
class NxMaterial;
class NxConvexMesh;
class NxTriangleMesh;
class NxClothMesh;
class NxPhysicsSDK;

// ---------------------------------------------------------------- enums

enum NxParameter
{
    // Explicit, non-contiguous values; every listed one is below NX_PARAMS_NUM_VALUES, so an array
    // of that many floats can be indexed by any parameter.
    NX_PENALTY_FORCE = 0,
    NX_SKIN_WIDTH = 1,
    NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2,
    NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3,
    NX_BOUNCE_THRESHOLD = 4,
    NX_DYN_FRICT_SCALING = 5,
    NX_STA_FRICT_SCALING = 6,
    NX_MAX_ANGULAR_VELOCITY = 7,
    NX_CONTINUOUS_CD = 8,
    NX_VISUALIZATION_SCALE = 9,
    NX_VISUALIZE_BODY_AXES = 11,
    NX_VISUALIZE_COLLISION_SHAPES = 39,
    NX_ADAPTIVE_FORCE = 68,
    NX_DEFAULT_SLEEP_ENERGY = 83,
    NX_PARAMS_NUM_VALUES = 98,
};

// Plane, sphere, box, capsule, convex and mesh each have a descriptor subclass below and an is*()
// helper on NxShape.
enum NxShapeType
{
    NX_SHAPE_PLANE = 0,
    NX_SHAPE_SPHERE = 1,
    NX_SHAPE_BOX = 2,
    NX_SHAPE_CAPSULE = 3,
    NX_SHAPE_WHEEL = 4,
    NX_SHAPE_CONVEX = 5,
    NX_SHAPE_MESH = 6,
    NX_SHAPE_HEIGHTFIELD = 7,
};

// Bit flags combined with |; values jump from 128 to 0x1000, so bits 8 to 11 carry no flag. New
// shape descriptors start with NX_SF_VISUALIZATION only.
enum NxShapeFlag
{
    NX_TRIGGER_ON_ENTER = 1,
    NX_TRIGGER_ON_LEAVE = 2,
    NX_TRIGGER_ON_STAY = 4,
    NX_SF_VISUALIZATION = 8,
    NX_SF_DISABLE_COLLISION = 16,
    NX_SF_FEATURE_INDICES = 32,
    NX_SF_DISABLE_RAYCASTING = 64,
    NX_SF_POINT_CONTACT_FORCE = 128,
    NX_SF_DISABLE_RESPONSE = 0x1000,
};

enum NxActorFlag
{
    NX_AF_DISABLE_COLLISION = 1 << 0,
    NX_AF_DISABLE_RESPONSE = 1 << 1,
    NX_AF_LOCK_COM = 1 << 2,
    NX_AF_FLUID_DISABLE_COLLISION = 1 << 3,
    NX_AF_CONTACT_MODIFICATION = 1 << 4,
    NX_AF_FORCE_CONE_FRICTION = 1 << 5,
    NX_AF_USER_ACTOR_PAIR_FILTERING = 1 << 6,
};

// NX_BF_FROZEN_POS is 0xE (bits 1 to 3), NX_BF_FROZEN_ROT is 0x70 (bits 4 to 6), and NX_BF_FROZEN
// is their union 0x7E; bit 9 has no flag.
enum NxBodyFlag
{
    NX_BF_DISABLE_GRAVITY = 1 << 0,
    NX_BF_FROZEN_POS_X = 1 << 1,
    NX_BF_FROZEN_POS_Y = 1 << 2,
    NX_BF_FROZEN_POS_Z = 1 << 3,
    NX_BF_FROZEN_ROT_X = 1 << 4,
    NX_BF_FROZEN_ROT_Y = 1 << 5,
    NX_BF_FROZEN_ROT_Z = 1 << 6,
    NX_BF_FROZEN_POS = NX_BF_FROZEN_POS_X | NX_BF_FROZEN_POS_Y | NX_BF_FROZEN_POS_Z,
    NX_BF_FROZEN_ROT = NX_BF_FROZEN_ROT_X | NX_BF_FROZEN_ROT_Y | NX_BF_FROZEN_ROT_Z,
    NX_BF_FROZEN = NX_BF_FROZEN_POS | NX_BF_FROZEN_ROT,
    NX_BF_KINEMATIC = 1 << 7,
    NX_BF_VISUALIZATION = 1 << 8,
    NX_BF_FILTER_SLEEP_VEL = 1 << 10,
    NX_BF_ENERGY_SLEEP_TEST = 1 << 11,
};

enum NxForceMode
{
    NX_FORCE = 0,
    NX_IMPULSE = 1,
    NX_VELOCITY_CHANGE = 2,
    NX_SMOOTH_IMPULSE = 3,
    NX_SMOOTH_VELOCITY_CHANGE = 4,
    NX_ACCELERATION = 5,
};

enum NxTimeStepMethod
{
    NX_TIMESTEP_FIXED = 0,
    NX_TIMESTEP_VARIABLE = 1,
    NX_TIMESTEP_INHERIT = 2,
};

// NX_RIGID_BODY_FINISHED and NX_ALL_FINISHED share the value 1, so no call receiving them can tell
// the two apart.
enum NxSimulationStatus
{
    NX_RIGID_BODY_FINISHED = 1 << 0,
    NX_ALL_FINISHED = 1 << 0,
    NX_PRIMARY_FINISHED = 1 << 1,
};

// Bit set: NX_ALL_SHAPES is 3, the union of static and dynamic.
enum NxShapesType
{
    NX_STATIC_SHAPES = 1 << 0,
    NX_DYNAMIC_SHAPES = 1 << 1,
    NX_ALL_SHAPES = NX_STATIC_SHAPES | NX_DYNAMIC_SHAPES,
};

// Bits a raycast caller may request in hintFlags; the scene queries default hintFlags to
// 0xffffffff, which sets every one of them.
enum NxRaycastBit
{
    NX_RAYCAST_SHAPE = 1 << 0,
    NX_RAYCAST_IMPACT = 1 << 1,
    NX_RAYCAST_NORMAL = 1 << 2,
    NX_RAYCAST_FACE_INDEX = 1 << 3,
    NX_RAYCAST_DISTANCE = 1 << 4,
    NX_RAYCAST_UV = 1 << 5,
    NX_RAYCAST_FACE_NORMAL = 1 << 6,
    NX_RAYCAST_MATERIAL = 1 << 7,
};

// NX_NOTIFY_ALL is 2|4|8 = 14, covering start, end and ongoing touch only; impact, roll, slide and
// force notifications must be OR-ed in separately.
enum NxContactPairFlag
{
    NX_IGNORE_PAIR = 1 << 0,
    NX_NOTIFY_ON_START_TOUCH = 1 << 1,
    NX_NOTIFY_ON_END_TOUCH = 1 << 2,
    NX_NOTIFY_ON_TOUCH = 1 << 3,
    NX_NOTIFY_ON_IMPACT = 1 << 4,
    NX_NOTIFY_ON_ROLL = 1 << 5,
    NX_NOTIFY_ON_SLIDE = 1 << 6,
    NX_NOTIFY_FORCES = 1 << 7,
    NX_NOTIFY_ALL = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH,
};

// Operators passed to NxScene::setFilterOps for the groups-mask filter equation.
enum NxFilterOp
{
    NX_FILTEROP_AND = 0,
    NX_FILTEROP_OR = 1,
    NX_FILTEROP_XOR = 2,
    NX_FILTEROP_NAND = 3,
    NX_FILTEROP_NOR = 4,
    NX_FILTEROP_NXOR = 5,
    NX_FILTEROP_SWAP_AND = 6,
};

// Values run 0 to 9; NX_JOINT_COUNT, 10, is one past the last and can size a per-type table.
enum NxJointType
{
    NX_JOINT_PRISMATIC = 0,
    NX_JOINT_REVOLUTE = 1,
    NX_JOINT_CYLINDRICAL = 2,
    NX_JOINT_SPHERICAL = 3,
    NX_JOINT_POINT_ON_LINE = 4,
    NX_JOINT_POINT_IN_PLANE = 5,
    NX_JOINT_DISTANCE = 6,
    NX_JOINT_PULLEY = 7,
    NX_JOINT_FIXED = 8,
    NX_JOINT_D6 = 9,
    NX_JOINT_COUNT = 10,
};

enum NxD6JointMotion
{
    NX_D6JOINT_MOTION_LOCKED = 0,
    NX_D6JOINT_MOTION_LIMITED = 1,
    NX_D6JOINT_MOTION_FREE = 2,
};

// Bit flags for NxJointDriveDesc::driveType; both may be set together, giving 3.
enum NxD6JointDriveType
{
    NX_D6JOINT_DRIVE_POSITION = 1 << 0,
    NX_D6JOINT_DRIVE_VELOCITY = 1 << 1,
};

enum NxJointProjectionMode
{
    NX_JPM_NONE = 0,
    NX_JPM_POINT_MINDIST = 1,
    NX_JPM_LINEAR_MINDIST = 2,
};

enum NxJointFlag
{
    NX_JF_COLLISION_ENABLED = 1 << 0,
    NX_JF_VISUALIZATION = 1 << 1,
};

enum NxMeshShapeFlag
{
    NX_MESH_SMOOTH_SPHERE_COLLISIONS = 1 << 0,
    NX_MESH_DOUBLE_SIDED = 1 << 1,
};

enum NxMeshPagingMode
{
    NX_MESH_PAGING_MANUAL = 0,
    NX_MESH_PAGING_FALLBACK = 1,
    NX_MESH_PAGING_AUTO = 2,
};

enum NxMeshFlags
{
    NX_MF_FLIPNORMALS = 1 << 0,
    NX_MF_16_BIT_INDICES = 1 << 1,
    NX_MF_HARDWARE_MESH = 1 << 2,
};

enum NxConvexFlags
{
    NX_CF_FLIPNORMALS = 1 << 0,
    NX_CF_16_BIT_INDICES = 1 << 1,
    NX_CF_COMPUTE_CONVEX = 1 << 2,
};

enum NxCombineMode
{
    NX_CM_AVERAGE = 0,
    NX_CM_MIN = 1,
    NX_CM_MULTIPLY = 2,
    NX_CM_MAX = 3,
};

enum NxSimulationType
{
    NX_SIMULATION_SW = 0,
    NX_SIMULATION_HW = 1,
};

// ------------------------------------------------------------ queries

struct NxRay
{
    // Neither constructor normalizes dir, so the caller supplies it at unit length.
    NxVec3 orig;
    NxVec3 dir; // unit length
    NxRay() = default;
    NxRay(const NxVec3& o, const NxVec3& d) : orig(o), dir(d) {}
};

struct NxSphere
{
    NxVec3 center;
    float radius = 0;
    NxSphere() = default;
    NxSphere(const NxVec3& c, float r) : center(c), radius(r) {}
};

struct NxSegment
{
    NxVec3 p0, p1;
    NxSegment() = default;
    NxSegment(const NxVec3& a, const NxVec3& b) : p0(a), p1(b) {}
};

// Adds a radius to a segment: the solid swept by a sphere of that radius moving from p0 to p1.
struct NxCapsule : NxSegment
{
    float radius = 0;
    NxCapsule() = default;
    NxCapsule(const NxSegment& s, float r) : NxSegment(s), radius(r) {}
};

// Every field has a default, so a hit record starts with a null shape and zero distance before a
// query writes it.
struct NxRaycastHit
{
    NxShape* shape = nullptr;
    NxVec3 worldImpact;
    NxVec3 worldNormal;
    NxU32 faceID = 0;
    NxU32 internalFaceID = 0;
    float distance = 0;
    float u = 0, v = 0;
    NxMaterialIndex materialIndex = 0;
    NxU32 flags = 0;
};

class NxUserRaycastReport
{
public:
    // Returning false stops the cast.
    virtual bool onHit(const NxRaycastHit& hit) = 0;
    virtual ~NxUserRaycastReport() = default;
};

// Entities arrive in batches of count items starting at entities.
template <class T>
class NxUserEntityReport
{
public:
    virtual bool onEvent(NxU32 count, T* entities) = 0;
    virtual ~NxUserEntityReport() = default;
};

// One touching pair of actors after a step.  The sums are over the step's
// sub-steps: normal force = sum of contact impulses / step time.
struct NxContactPair
{
    // The force sums are world-space vectors; by the rule above, a summed contact impulse of
    // (0,2,0) over a 1/60 s step gives a normal force of (0,120,0).
    NxActor* actors[2] = {nullptr, nullptr};
    NxVec3 sumNormalForce;
    NxVec3 sumFrictionForce;
    bool isDeletedActor[2] = {false, false};
    // Our own: the deepest contact of the pair (world point and the normal
    // pointing from actor 1 to actor 0).
    NxVec3 point;
    NxVec3 normal;
    NxU32 pointCount = 0;
};

class NxUserContactReport
{
public:
    virtual void onContactNotify(NxContactPair& pair, NxU32 events) = 0;
    virtual ~NxUserContactReport() = default;
};

// ------------------------------------------------------------ materials

struct NxSpringDesc
{
    float spring = 0, damper = 0, targetValue = 0;
};

// All coefficients default to zero and both combine modes to average, so a default material has no
// friction and no bounce; dirOfAnisotropy defaults to +X.
struct NxMaterialDesc
{
    float dynamicFriction = 0;
    float staticFriction = 0;
    float restitution = 0;
    float dynamicFrictionV = 0;
    float staticFrictionV = 0;
    NxVec3 dirOfAnisotropy{1, 0, 0};
    NxU32 flags = 0;
    NxCombineMode frictionCombineMode = NX_CM_AVERAGE;
    NxCombineMode restitutionCombineMode = NX_CM_AVERAGE;
    // Raw pointer stored as given; the struct declares no destructor, so it never frees the spring
    // description.
    NxSpringDesc* spring = nullptr;

    // Assigning a fresh default object resets every field, setting the spring pointer back to
    // null.
    void setToDefault() { *this = NxMaterialDesc(); }
    bool isValid() const;
};

// The destructor is protected, so callers cannot delete a material; NxScene::releaseMaterial is
// the declared way to dispose of one.
class NxMaterial
{
public:
    virtual NxMaterialIndex getMaterialIndex() = 0;
    virtual void loadFromDesc(const NxMaterialDesc& desc) = 0;
    virtual void saveToDesc(NxMaterialDesc& desc) const = 0;
    virtual NxScene& getScene() const = 0;
    virtual void setDynamicFriction(float f) = 0;
    virtual float getDynamicFriction() const = 0;
    virtual void setStaticFriction(float f) = 0;
    virtual float getStaticFriction() const = 0;
    virtual void setRestitution(float r) = 0;
    virtual float getRestitution() const = 0;
    void* userData = nullptr;

protected:
    virtual ~NxMaterial() = default;
};

// ------------------------------------------------------------ meshes

struct NxSimpleTriangleMesh
{
    // Vertex and triangle arrays are borrowed through const void*; the stride fields give the byte
    // distance between consecutive elements, e.g. 12 for tightly packed float triples.
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    NxU32 flags = 0;
};

// Adds optional per-triangle material indices, with their own stride, to the base description.
struct NxTriangleMeshDesc : NxSimpleTriangleMesh
{
    NxU32 materialIndexStride = 0;
    const void* materialIndices = nullptr;
    NxU32 heightFieldVerticalAxis = 0;
    float heightFieldVerticalExtent = 0;
    float convexEdgeThreshold = 0.001f;
};

// Same leading fields as NxSimpleTriangleMesh but not derived from it, so one cannot be passed
// where the other is expected.
struct NxConvexMeshDesc
{
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    NxU32 flags = 0;
};

struct NxClothMeshDesc : NxSimpleTriangleMesh
{
    NxU32 vertexMassStrideBytes = 0;
    NxU32 vertexFlagStrideBytes = 0;
    const void* vertexMasses = nullptr;
    const void* vertexFlags = nullptr;
    float weldingDistance = 0;
};

// Reference counted with a protected destructor; meshes leave through the SDK's release calls.
class NxConvexMesh
{
public:
    virtual NxU32 getReferenceCount() const = 0;
    // Fills a description whose arrays point into the mesh.
    virtual bool saveToDesc(NxConvexMeshDesc& desc) const = 0;

protected:
    virtual ~NxConvexMesh() = default;
};

class NxTriangleMesh
{
public:
    virtual NxU32 getReferenceCount() const = 0;
    virtual bool saveToDesc(NxTriangleMeshDesc& desc) const = 0;

protected:
    virtual ~NxTriangleMesh() = default;
};

class NxClothMesh
{
public:
    virtual NxU32 getReferenceCount() const = 0;
    virtual bool saveToDesc(NxClothMeshDesc& desc) const = 0;

protected:
    virtual ~NxClothMesh() = default;
};

// Cooking into the stand-in's own format: "VYMS", version, kind, counts,
// vertices, then triangles (triangle and cloth meshes) or the hull's
// triangles (convex meshes, whose hull is computed from the points).
bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream);
bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream);
bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream);

// ------------------------------------------------------------ shapes

struct NxShapeDesc
{
    // Set once by the derived descriptor's constructor; getType() returns it.
    NxShapeType type;
    NxMat34 localPose;
    NxU32 shapeFlags = NX_SF_VISUALIZATION;
    NxCollisionGroup group = 0;
    NxMaterialIndex materialIndex = 0;
    void* ccdSkeleton = nullptr;
    float density = 1.0f;
    float mass = -1.0f;
    float skinWidth = -1.0f;
    void* userData = nullptr;
    const char* name = nullptr;
    NxGroupsMask groupsMask;
    NxU32 nonInteractingCompartmentTypes = 0;

    // Virtual destructor and isValid allow use through a base pointer, the form in which
    // NxActorDesc::shapes stores descriptors.
    virtual ~NxShapeDesc() = default;
    virtual bool isValid() const;

    NxShapeType getType() const { return type; }

protected:
    // Only derived descriptors can construct or copy the base, so outside code can neither make a
    // bare NxShapeDesc nor slice a subclass into one.
    explicit NxShapeDesc(NxShapeType t) : type(t) {}
    NxShapeDesc(const NxShapeDesc&) = default;
    NxShapeDesc& operator=(const NxShapeDesc&) = default;
};

struct NxPlaneShapeDesc : NxShapeDesc
{
    // Default normal points along +Y with offset 0.
    NxVec3 normal{0, 1, 0};
    float d = 0;
    NxPlaneShapeDesc() : NxShapeDesc(NX_SHAPE_PLANE) {}
    bool isValid() const override;
};

struct NxSphereShapeDesc : NxShapeDesc
{
    float radius = 1.0f;
    NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
    bool isValid() const override;
};

struct NxBoxShapeDesc : NxShapeDesc
{
    // The default (1,1,1) describes a cube 2 units on each side.
    NxVec3 dimensions{1, 1, 1}; // half extents
    NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
    bool isValid() const override;
};

// A capsule along its local Y axis: height is the length of the cylinder
// between the two hemisphere centres.
struct NxCapsuleShapeDesc : NxShapeDesc
{
    // Tip-to-tip length is height + 2*radius: the defaults give 1 + 2*1 = 3 units.
    float radius = 1.0f;
    float height = 1.0f;
    NxU32 flags = 0;
    NxCapsuleShapeDesc() : NxShapeDesc(NX_SHAPE_CAPSULE) {}
    bool isValid() const override;
};

struct NxConvexShapeDesc : NxShapeDesc
{
    // Null by default; a mesh comes from NxPhysicsSDK::createConvexMesh on a cooked stream.
    NxConvexMesh* meshData = nullptr;
    NxU32 meshFlags = 0;
    NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
    bool isValid() const override;
};

struct NxTriangleMeshShapeDesc : NxShapeDesc
{
    NxTriangleMesh* meshData = nullptr;
    NxU32 meshFlags = 0;
    NxMeshPagingMode meshPagingMode = NX_MESH_PAGING_MANUAL;
    NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
    bool isValid() const override;
};

class NxSphereShape;
class NxBoxShape;
class NxCapsuleShape;
class NxPlaneShape;
class NxConvexShape;
class NxTriangleMeshShape;

// Each shape reports its actor through getActor(); the protected destructor keeps callers from
// deleting a shape directly.
class NxShape
{
public:
    virtual NxActor& getActor() const = 0;
    virtual NxShapeType getType() const = 0;
    virtual void setGroup(NxCollisionGroup group) = 0;
    virtual NxCollisionGroup getGroup() const = 0;
    virtual void setGroupsMask(const NxGroupsMask& mask) = 0;
    virtual NxGroupsMask getGroupsMask() const = 0;
    virtual void setFlag(NxShapeFlag flag, bool value) = 0;
    virtual bool getFlag(NxShapeFlag flag) const = 0;
    virtual NxU32 getFlags() const = 0;
    virtual void setLocalPose(const NxMat34& pose) = 0;
    virtual NxMat34 getLocalPose() const = 0;
    virtual NxMat34 getGlobalPose() const = 0;
    virtual NxVec3 getGlobalPosition() const = 0;
    virtual void setMaterial(NxMaterialIndex index) = 0;
    virtual NxMaterialIndex getMaterial() const = 0;
    virtual void setSkinWidth(float width) = 0;
    virtual float getSkinWidth() const = 0;
    virtual const char* getName() const = 0;
    virtual void setName(const char* name) = 0;
    // Whether this shape overlaps the sphere (its collision flag ignored).
    virtual bool checkOverlapSphere(const NxSphere& sphere) const = 0;
    virtual bool raycast(const NxRay& ray, float maxDist, NxU32 hintFlags, NxRaycastHit& hit,
                         bool firstHit) const = 0;

    // These return null in the base, so every result must be checked; a non-null pointer comes
    // only from an override in a shape of that kind.
    virtual NxSphereShape* isSphere() { return nullptr; }
    virtual NxBoxShape* isBox() { return nullptr; }
    virtual NxCapsuleShape* isCapsule() { return nullptr; }
    virtual NxPlaneShape* isPlane() { return nullptr; }
    virtual NxConvexShape* isConvexMesh() { return nullptr; }
    virtual NxTriangleMeshShape* isTriangleMesh() { return nullptr; }

    // Opaque pointer held for the caller; nothing declared in this interface reads it.
    void* userData = nullptr;

protected:
    virtual ~NxShape() = default;
};

class NxSphereShape : public NxShape
{
public:
    virtual void setRadius(float radius) = 0;
    virtual float getRadius() const = 0;
};

class NxBoxShape : public NxShape
{
public:
    virtual void setDimensions(const NxVec3& halfExtents) = 0;
    virtual NxVec3 getDimensions() const = 0;
};

class NxCapsuleShape : public NxShape
{
public:
    virtual void setRadius(float radius) = 0;
    virtual float getRadius() const = 0;
    virtual void setHeight(float height) = 0;
    virtual float getHeight() const = 0;
};

class NxPlaneShape : public NxShape
{
public:
    virtual void setPlane(const NxVec3& normal, float d) = 0;
    virtual NxVec3 getNormal() const = 0;
    virtual float getD() const = 0;
};

class NxConvexShape : public NxShape
{
public:
    virtual NxConvexMesh& getConvexMesh() = 0;
};

class NxTriangleMeshShape : public NxShape
{
public:
    virtual NxTriangleMesh& getTriangleMesh() = 0;
};

// ------------------------------------------------------------ actors

struct NxBodyDesc
{
    NxMat34 massLocalPose;
    NxVec3 massSpaceInertia;
    float mass = 0;
    NxVec3 linearVelocity;
    NxVec3 angularVelocity;
    // wakeUpCounter defaults to 0.4, the same value NxActor::wakeUp uses when called without an
    // argument.
    float wakeUpCounter = 0.4f;
    float linearDamping = 0;
    float angularDamping = 0.05f;
    float maxAngularVelocity = -1;
    float CCDMotionThreshold = 0;
    // Default flags are 0x100 | 0x800 = 0x900.
    NxU32 flags = NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST;
    float sleepLinearVelocity = -1;
    float sleepAngularVelocity = -1;
    NxU32 solverIterationCount = 4;
    float sleepEnergyThreshold = -1;
    float sleepDamping = 0;
    float contactReportThreshold = NX_MAX_F32;

    // Resets every field, flags and sleep thresholds included, by assigning a fresh default
    // object.
    void setToDefault() { *this = NxBodyDesc(); }
    bool isValid() const;
};

struct NxActorDesc
{
    NxMat34 globalPose;
    const NxBodyDesc* body = nullptr;
    float density = 0;
    NxU32 flags = 0;
    NxActorGroup group = 0;
    NxU32 contactReportFlags = 0;
    NxU16 forceFieldMaterial = 0;
    void* userData = nullptr;
    const char* name = nullptr;
    NxCompartment* compartment = nullptr;
    // Raw pointers: the vector neither copies nor deletes the descriptors it points to, so their
    // lifetime stays with whoever made them.
    std::vector<NxShapeDesc*> shapes;

    // Also empties shapes, since the fresh object's vector is empty.
    void setToDefault() { *this = NxActorDesc(); }
    bool isValid() const;
};

// The protected destructor means actors are removed only through NxScene::releaseActor.
class NxActor
{
public:
    virtual NxScene& getScene() const = 0;
    virtual const char* getName() const = 0;
    virtual void setName(const char* name) = 0;

    // These place the actor at once, while the move* calls below set the pose to reach at the end
    // of the next step.
    virtual void setGlobalPose(const NxMat34& pose) = 0;
    virtual void setGlobalPosition(const NxVec3& position) = 0;
    virtual void setGlobalOrientation(const NxMat33& orientation) = 0;
    virtual void setGlobalOrientationQuat(const NxQuat& orientation) = 0;
    virtual NxMat34 getGlobalPose() const = 0;
    virtual NxVec3 getGlobalPosition() const = 0;
    virtual NxMat33 getGlobalOrientation() const = 0;
    virtual NxQuat getGlobalOrientationQuat() const = 0;
    // Kinematic actors: the pose reached at the end of the next step.
    virtual void moveGlobalPose(const NxMat34& pose) = 0;
    virtual void moveGlobalPosition(const NxVec3& position) = 0;

    virtual NxU32 getNbShapes() const = 0;
    // Array of getNbShapes() entries; the pointers are const but the shapes they reach are not.
    virtual NxShape* const* getShapes() const = 0;

    virtual void setGroup(NxActorGroup group) = 0;
    virtual NxActorGroup getGroup() const = 0;
    virtual void raiseActorFlag(NxActorFlag flag) = 0;
    virtual void clearActorFlag(NxActorFlag flag) = 0;
    virtual bool readActorFlag(NxActorFlag flag) const = 0;

    virtual bool isDynamic() const = 0;
    virtual void raiseBodyFlag(NxBodyFlag flag) = 0;
    virtual void clearBodyFlag(NxBodyFlag flag) = 0;
    virtual bool readBodyFlag(NxBodyFlag flag) const = 0;

    virtual void setLinearVelocity(const NxVec3& v) = 0;
    virtual NxVec3 getLinearVelocity() const = 0;
    virtual void setAngularVelocity(const NxVec3& w) = 0;
    virtual NxVec3 getAngularVelocity() const = 0;
    virtual void setLinearDamping(float d) = 0;
    virtual float getLinearDamping() const = 0;
    virtual void setAngularDamping(float d) = 0;
    virtual float getAngularDamping() const = 0;
    virtual void setMass(float mass) = 0;
    virtual float getMass() const = 0;
    virtual void setMassSpaceInertiaTensor(const NxVec3& inertia) = 0;
    virtual NxVec3 getMassSpaceInertiaTensor() const = 0;
    virtual NxMat34 getCMassLocalPose() const = 0;
    virtual NxVec3 getCMassGlobalPosition() const = 0;
    virtual void setCMassGlobalPose(const NxMat34& pose) = 0;

    // NxForceMode selects how the vector is applied; wakeup defaults to true on all four of these
    // calls.
    virtual void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addLocalForce(const NxVec3& force, NxForceMode mode = NX_FORCE,
                               bool wakeup = true) = 0;
    virtual void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE,
                               bool wakeup = true) = 0;
    virtual void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE,
                           bool wakeup = true) = 0;

    virtual bool isSleeping() const = 0;
    virtual void wakeUp(float wakeCounterValue = 0.4f) = 0;
    virtual void putToSleep() = 0;
    virtual void setSleepEnergyThreshold(float threshold) = 0;
    virtual float getSleepEnergyThreshold() const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxActor() = default;
};

// ------------------------------------------------------------ joints

struct NxJointLimitSoftDesc
{
    float value = 0, restitution = 0, spring = 0, damping = 0;
};

// low and high each carry a full soft limit.
struct NxJointLimitSoftPairDesc
{
    NxJointLimitSoftDesc low, high;
};

struct NxJointDriveDesc
{
    // Bits from NxD6JointDriveType; 0 selects no drive. forceLimit defaults to NX_MAX_F32.
    NxU32 driveType = 0;
    float spring = 0, damping = 0;
    float forceLimit = NX_MAX_F32;
};

// Base of every joint descriptor: actor slots 0 and 1 each get their own local anchor, axis and
// normal.
struct NxJointDesc
{
    NxActor* actor[2] = {nullptr, nullptr};
    // Defaults give each actor a normal along +X and an axis along +Z, perpendicular to each
    // other.
    NxVec3 localNormal[2] = {{1, 0, 0}, {1, 0, 0}};
    NxVec3 localAxis[2] = {{0, 0, 1}, {0, 0, 1}};
    NxVec3 localAnchor[2];
    float maxForce = NX_MAX_F32;
    float maxTorque = NX_MAX_F32;
    float solverExtrapolationFactor = 1;
    NxU32 useAccelerationSpring = 0;
    void* userData = nullptr;
    const char* name = nullptr;
    NxU32 jointFlags = NX_JF_VISUALIZATION;

    virtual ~NxJointDesc() = default;
    // type is set only by the protected constructor that the subclasses call.
    NxJointType getType() const { return type; }
    virtual bool isValid() const;
    // The anchor and axis in world coordinates, taken into both actors'
    // frames (the world frame for a missing actor).
    void setGlobalAnchor(const NxVec3& anchor);
    void setGlobalAxis(const NxVec3& axis);

    // Copying is public here, unlike NxShapeDesc, so copying through a base reference keeps only
    // the base fields.
    NxJointDesc(const NxJointDesc&) = default;
    NxJointDesc& operator=(const NxJointDesc&) = default;

protected:
    explicit NxJointDesc(NxJointType t) : type(t) {}
    NxJointType type;
};

struct NxD6JointDesc : NxJointDesc
{
    NxD6JointMotion xMotion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion yMotion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion zMotion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion swing1Motion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion swing2Motion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion twistMotion = NX_D6JOINT_MOTION_FREE;
    NxJointLimitSoftDesc linearLimit;
    NxJointLimitSoftDesc swing1Limit;
    NxJointLimitSoftDesc swing2Limit;
    NxJointLimitSoftPairDesc twistLimit;
    NxJointDriveDesc xDrive, yDrive, zDrive;
    NxJointDriveDesc swingDrive, twistDrive, slerpDrive;
    NxVec3 drivePosition;
    NxQuat driveOrientation;
    NxVec3 driveLinearVelocity;
    NxVec3 driveAngularVelocity;
    NxJointProjectionMode projectionMode = NX_JPM_NONE;
    float projectionDistance = 0.1f;
    float projectionAngle = 0.0872f;
    float gearRatio = 1.0f;
    NxU32 flags = 0;

    NxD6JointDesc() : NxJointDesc(NX_JOINT_D6) {}
    // Reassigns a fresh NxD6JointDesc, which also resets the inherited base fields and leaves type
    // at NX_JOINT_D6.
    void setToDefault() { *this = NxD6JointDesc(); }
    bool isValid() const override;
};

struct NxFixedJointDesc : NxJointDesc
{
    NxFixedJointDesc() : NxJointDesc(NX_JOINT_FIXED) {}
};

// Slides along the joint axis (localAxis) only.
struct NxPrismaticJointDesc : NxJointDesc
{
    NxPrismaticJointDesc() : NxJointDesc(NX_JOINT_PRISMATIC) {}
};

class NxD6Joint;

// The protected destructor means joints are removed only through NxScene::releaseJoint.
class NxJoint
{
public:
    virtual NxJointType getType() const = 0;
    virtual NxScene& getScene() const = 0;
    virtual void getActors(NxActor** actor1, NxActor** actor2) = 0;
    virtual const char* getName() const = 0;
    virtual void setGlobalAnchor(const NxVec3& anchor) = 0;
    virtual NxVec3 getGlobalAnchor() const = 0;
    virtual NxVec3 getGlobalAxis() const = 0;
    virtual void setBreakable(float maxForce, float maxTorque) = 0;
    // Limit planes n·x + d = 0: kept, iterated and reported; the solver does
    // not use them.
    virtual void setLimitPoint(const NxVec3& point, bool pointIsOnActor2 = true) = 0;
    virtual bool getLimitPoint(NxVec3& worldLimitPoint) = 0;
    virtual bool addLimitPlane(const NxVec3& normal, const NxVec3& pointInPlane,
                               float restitution = 0) = 0;
    virtual void purgeLimitPlanes() = 0;
    // Limit planes are walked by resetLimitPlaneIterator, then getNextLimitPlane while
    // hasMoreLimitPlanes returns true; restitution may be left null.
    virtual void resetLimitPlaneIterator() = 0;
    virtual bool hasMoreLimitPlanes() = 0;
    virtual bool getNextLimitPlane(NxVec3& planeNormal, float& planeD,
                                   float* restitution = nullptr) = 0;
    // Null here; only an override can return the joint as a D6 joint.
    virtual NxD6Joint* isD6Joint() { return nullptr; }
    // Returns this as an untyped pointer when getType() matches, otherwise null: is(NX_JOINT_D6)
    // on a D6 joint gives non-null, is(NX_JOINT_FIXED) on it gives null.
    void* is(NxJointType type) { return getType() == type ? this : nullptr; }

    void* userData = nullptr;

protected:
    virtual ~NxJoint() = default;
};

class NxD6Joint : public NxJoint
{
public:
    virtual void loadFromDesc(const NxD6JointDesc& desc) = 0;
    virtual void saveToDesc(NxD6JointDesc& desc) = 0;
    virtual void setDrivePosition(const NxVec3& position) = 0;
    virtual void setDriveOrientation(const NxQuat& orientation) = 0;
    virtual void setDriveLinearVelocity(const NxVec3& velocity) = 0;
    virtual void setDriveAngularVelocity(const NxVec3& velocity) = 0;
};

// ------------------------------------------------------------ debug lines

struct NxDebugPoint
{
    NxVec3 p;
    NxU32 color = 0;
};
struct NxDebugLine
{
    NxVec3 p0, p1;
    NxU32 color = 0;
};
struct NxDebugTriangle
{
    NxVec3 p0, p1, p2;
    NxU32 color = 0;
};

// Keeps the counts and pointers as given without copying, so the arrays must stay valid for as
// long as the renderable is read.
class NxDebugRenderable
{
public:
    NxDebugRenderable(NxU32 nbPoints, const NxDebugPoint* points, NxU32 nbLines,
                      const NxDebugLine* lines, NxU32 nbTriangles, const NxDebugTriangle* tris)
        : nbPoints_(nbPoints), nbLines_(nbLines), nbTriangles_(nbTriangles), points_(points),
          lines_(lines), triangles_(tris)
    {
    }
    NxU32 getNbPoints() const { return nbPoints_; }
    const NxDebugPoint* getPoints() const { return points_; }
    NxU32 getNbLines() const { return nbLines_; }
    const NxDebugLine* getLines() const { return lines_; }
    NxU32 getNbTriangles() const { return nbTriangles_; }
    const NxDebugTriangle* getTriangles() const { return triangles_; }

private:
    NxU32 nbPoints_, nbLines_, nbTriangles_;
    const NxDebugPoint* points_;
    const NxDebugLine* lines_;
    const NxDebugTriangle* triangles_;
};

// ------------------------------------------------------------ scene

struct NxSceneLimits
{
    NxU32 maxNbActors = 0;
    NxU32 maxNbBodies = 0;
    NxU32 maxNbStaticShapes = 0;
    NxU32 maxNbDynamicShapes = 0;
    NxU32 maxNbJoints = 0;
};

struct NxCompartmentDesc
{
    NxU32 type = 0;
    NxU32 deviceCode = 0;
    float gridHashCellSize = 100.0f;
    NxU32 gridHashTablePower = 8;
    NxU32 flags = 0;
    NxU32 threadMask = 0;
    float timeScale = 1.0f;
};

struct NxSceneDesc
{
    // Gravity starts at (0,0,0) until set.
    NxVec3 gravity;
    NxUserContactReport* userContactReport = nullptr;
    void* userNotify = nullptr;
    void* userTriggerReport = nullptr;
    // Timing defaults match setTiming's own: a 1/60 s step, 8 iterations, fixed stepping.
    float maxTimestep = 1.0f / 60.0f;
    NxU32 maxIter = 8;
    NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;
    NxBounds3* maxBounds = nullptr;
    NxSceneLimits* limits = nullptr;
    NxSimulationType simType = NX_SIMULATION_SW;
    bool groundPlane = false;
    bool boundsPlanes = false;
    NxU32 flags = 0x44;
    void* customScheduler = nullptr;
    NxU32 simThreadStackSize = 0;
    NxU32 simThreadPriority = 2;
    NxU32 simThreadMask = 0;
    NxU32 internalThreadCount = 0;
    NxU32 workerThreadStackSize = 0;
    NxU32 workerThreadPriority = 2;
    NxU32 threadMask = 0x55555554;
    NxU32 backgroundThreadCount = 0;
    NxU32 backgroundThreadPriority = 2;
    NxU32 backgroundThreadMask = 0x55555554;
    NxU32 upAxis = 0;
    NxU32 subdivisionLevel = 5;
    NxU32 staticStructure = 4;
    NxU32 dynamicStructure = 0;
    NxU32 dynamicTreeRebuildRateHint = 100;
    void* userData = nullptr;

    void setToDefault() { *this = NxSceneDesc(); }
    bool isValid() const;
};

// The materials, actors and joints of a scene are each made and disposed of through a create and a
// release call here.
class NxScene
{
public:
    virtual NxPhysicsSDK& getPhysicsSDK() = 0;
    virtual void setGravity(const NxVec3& g) = 0;
    virtual void getGravity(NxVec3& g) = 0;

    // Stepping.  simulate only records the elapsed time; the whole step runs
    // inside fetchResults on the caller's thread (see the README).
    virtual void setTiming(float maxTimestep = 1.0f / 60.0f, NxU32 maxIter = 8,
                           NxTimeStepMethod method = NX_TIMESTEP_FIXED) = 0;
    virtual void getTiming(float& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method,
                           NxU32* numSubSteps = nullptr) const = 0;
    virtual void simulate(float elapsedTime) = 0;
    virtual bool checkResults(NxSimulationStatus status, bool block = false) = 0;
    virtual bool fetchResults(NxSimulationStatus status, bool block = false,
                              NxU32* errorState = nullptr) = 0;
    virtual void flushStream() = 0;
    virtual const NxDebugRenderable* getDebugRenderable() = 0;

    // Materials: index 0 is the default material and always exists.
    virtual NxMaterial* createMaterial(const NxMaterialDesc& desc) = 0;
    virtual void releaseMaterial(NxMaterial& material) = 0;
    virtual NxU32 getNbMaterials() const = 0;
    virtual NxMaterial* getMaterialFromIndex(NxMaterialIndex index) = 0;

    virtual NxActor* createActor(const NxActorDesc& desc) = 0;
    virtual void releaseActor(NxActor& actor) = 0;
    virtual NxU32 getNbActors() const = 0;
    // Array of getNbActors() entries.
    virtual NxActor** getActors() = 0;
    virtual NxJoint* createJoint(const NxJointDesc& desc) = 0;
    virtual void releaseJoint(NxJoint& joint) = 0;
    virtual NxU32 getNbJoints() const = 0;

    // Filtering.
    virtual void setUserContactReport(NxUserContactReport* report) = 0;
    virtual NxUserContactReport* getUserContactReport() const = 0;
    virtual void setActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2, NxU32 flags) = 0;
    virtual NxU32 getActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2) const = 0;
    virtual void setGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2, bool enable) = 0;
    virtual bool getGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2) const = 0;
    // Three operators for the groups-mask filter, used with setFilterBool and the two constants
    // set below.
    virtual void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2) = 0;
    virtual void setFilterBool(bool flag) = 0;
    virtual void setFilterConstant0(const NxGroupsMask& mask) = 0;
    virtual void setFilterConstant1(const NxGroupsMask& mask) = 0;

    // Queries.  groups is a bit mask of shape groups; groupsMask, when
    // given, must pass the filter equation against the shape's mask.
    virtual NxShape* raycastClosestShape(const NxRay& ray, NxShapesType shapeType,
                                         NxRaycastHit& hit, NxU32 groups = 0xffffffff,
                                         float maxDist = NX_MAX_F32, NxU32 hintFlags = 0xffffffff,
                                         const NxGroupsMask* groupsMask = nullptr) const = 0;
    virtual NxU32 raycastAllShapes(const NxRay& ray, NxUserRaycastReport& report,
                                   NxShapesType shapeType, NxU32 groups = 0xffffffff,
                                   float maxDist = NX_MAX_F32, NxU32 hintFlags = 0xffffffff,
                                   const NxGroupsMask* groupsMask = nullptr) const = 0;
    // Answers only whether something is hit and fills no hit record.
    virtual bool raycastAnyShape(const NxRay& ray, NxShapesType shapeType,
                                 NxU32 groups = 0xffffffff, float maxDist = NX_MAX_F32,
                                 const NxGroupsMask* groupsMask = nullptr) const = 0;
    // Stores up to nbShapes shapes and returns how many overlap in all.
    virtual NxU32 overlapSphereShapes(const NxSphere& sphere, NxShapesType shapeType,
                                      NxU32 nbShapes, NxShape** shapes,
                                      NxUserEntityReport<NxShape*>* callback,
                                      NxU32 activeGroups = 0xffffffff,
                                      const NxGroupsMask* groupsMask = nullptr,
                                      bool accurateCollision = false) = 0;
    // Defaults test every kind of shape, all 32 group bits and no groups mask.
    virtual bool checkOverlapSphere(const NxSphere& sphere, NxShapesType shapeType = NX_ALL_SHAPES,
                                    NxU32 activeGroups = 0xffffffff,
                                    const NxGroupsMask* groupsMask = nullptr) = 0;
    virtual bool checkOverlapCapsule(const NxCapsule& capsule,
                                     NxShapesType shapeType = NX_ALL_SHAPES,
                                     NxU32 activeGroups = 0xffffffff,
                                     const NxGroupsMask* groupsMask = nullptr) = 0;

    void* userData = nullptr;

protected:
    virtual ~NxScene() = default;
};

// ------------------------------------------------------------ SDK

struct NxPhysicsSDKDesc
{
    NxU32 hwPageSize = 65536;
    NxU32 hwPageMax = 256;
    NxU32 hwConvexMax = 2048;
    NxU32 cookerThreadMask = 0;
    NxU32 flags = 0;
    // Always true: no setting of this descriptor is rejected here.
    bool isValid() const { return true; }
};

class NxPhysicsSDK
{
public:
    virtual void release() = 0;
    virtual bool setParameter(NxParameter parameter, float value) = 0;
    virtual float getParameter(NxParameter parameter) const = 0;
    virtual NxScene* createScene(const NxSceneDesc& desc) = 0;
    virtual void releaseScene(NxScene& scene) = 0;
    virtual NxU32 getNbScenes() const = 0;
    virtual NxScene* getScene(NxU32 index) = 0;

    // Meshes come from cooked streams; bad, short or failed streams give null
    // and an error report.
    virtual NxConvexMesh* createConvexMesh(const NxStream& stream) = 0;
    // Release calls take a reference, so the mesh must be one this SDK created.
    virtual void releaseConvexMesh(NxConvexMesh& mesh) = 0;
    virtual NxTriangleMesh* createTriangleMesh(const NxStream& stream) = 0;
    virtual void releaseTriangleMesh(NxTriangleMesh& mesh) = 0;
    virtual NxClothMesh* createClothMesh(const NxStream& stream) = 0;
    virtual void releaseClothMesh(NxClothMesh& mesh) = 0;
    virtual NxU32 getNbConvexMeshes() const = 0;
    virtual NxU32 getNbTriangleMeshes() const = 0;
    virtual NxU32 getNbClothMeshes() const = 0;

    virtual NxUserOutputStream* getFoundationOutputStream() = 0;

protected:
    virtual ~NxPhysicsSDK() = default;
};

// Accepts version NX_PHYSICS_SDK_VERSION only.  One SDK at a time: a second
// call while one exists returns the same SDK.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);
// Counterpart of NxCreatePhysicsSDK for the SDK it returned.
void NxReleasePhysicsSDK(NxPhysicsSDK* sdk);

// The utility library's joint helpers.
class NxUtilLib
{
public:
    // Same operations as NxJointDesc::setGlobalAnchor and setGlobalAxis, offered through an
    // interface object.
    virtual void NxJointDesc_SetGlobalAnchor(NxJointDesc& desc, const NxVec3& anchor) = 0;
    virtual void NxJointDesc_SetGlobalAxis(NxJointDesc& desc, const NxVec3& axis) = 0;

protected:
    virtual ~NxUtilLib() = default;
};
// The returned object has a protected destructor, so callers cannot delete it.
NxUtilLib* NxGetUtilLib();
