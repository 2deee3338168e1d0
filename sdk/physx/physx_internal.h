#pragma once
// Private to the physics stand-in: the objects behind the SDK interfaces and
// the rigid-body library they run on.  Nothing outside sdk/physx includes
// this header.
#include "sdk/physx/NxCharacter.h"
#include "sdk/physx/NxTest.h"

#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace physx::detail
{

// Object user indices: what the user pointer of a collision object is.
inline constexpr int kStaticShapeObject = 1;
inline constexpr int kActorObject = 2;

class SceneImpl;
class ActorImpl;

// Counts the stand-in's live objects for the leak checks of the tests.
struct Counted
{
    Counted();
    Counted(const Counted&);
    ~Counted();
};

// True when a test asked the named call to fail now.
bool ShouldFail(const char* call);
// Sends a report to the output stream of the SDK (discarded without one).
void ReportError(NxErrorCode code, const char* message);

inline btVector3 ToBt(const NxVec3& v)
{
    return {v.x, v.y, v.z};
}
inline NxVec3 ToNx(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}
btTransform ToBt(const NxMat34& pose);
NxMat34 ToNx(const btTransform& t);
bool IsFinite(const NxMat34& pose);

// ---------------------------------------------------------------- meshes

// Cooked-format constants.
inline constexpr NxU32 kMeshMagic = 0x534D5956; // "VYMS"
inline constexpr NxU32 kMeshVersion = 1;
inline constexpr NxU32 kMeshTriangle = 1;
inline constexpr NxU32 kMeshConvex = 2;
inline constexpr NxU32 kMeshCloth = 3;
// Bounds a cooked stream's counts are held to before anything is read.
inline constexpr NxU32 kMaxMeshVertices = 1u << 22;
inline constexpr NxU32 kMaxMeshTriangles = 1u << 22;

struct MeshData
{
    std::vector<NxVec3> points;
    std::vector<NxU32> triangles; // three indices each
};

// Reads a cooked mesh of the given kind; false for bad, short or failed data
// (with the reason in error).
bool ReadCookedMesh(const NxStream& stream, NxU32 kind, MeshData& out, std::string& error);

class TriangleMeshImpl final : public NxTriangleMesh, Counted
{
public:
    explicit TriangleMeshImpl(MeshData data);
    ~TriangleMeshImpl() override;
    NxU32 getReferenceCount() const override { return refs; }
    bool saveToDesc(NxTriangleMeshDesc& desc) const override;

    MeshData data;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    // Which triangle edges are inner edges between neighbours: contacts
    // with them are turned to the face's normal (see MeshEdgeContact).
    std::unique_ptr<btTriangleInfoMap> edges;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    btVector3 aabbMin, aabbMax;
    NxU32 refs = 0;
};

// The contact-added hook of the scenes: a contact with a static triangle
// mesh at an inner edge gets the triangle's own normal.
bool MeshEdgeContact(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int part0,
                     int index0, const btCollisionObjectWrapper* w1, int part1, int index1);

class ConvexMeshImpl final : public NxConvexMesh, Counted
{
public:
    explicit ConvexMeshImpl(MeshData data);
    NxU32 getReferenceCount() const override { return refs; }
    bool saveToDesc(NxConvexMeshDesc& desc) const override;

    MeshData data;
    // Face planes n·x = d with outward unit normals, one per hull triangle.
    std::vector<std::pair<NxVec3, float>> planes;
    float volume = 0;
    NxVec3 centroid;
    NxU32 refs = 0;
};

class ClothMeshImpl final : public NxClothMesh, Counted
{
public:
    explicit ClothMeshImpl(MeshData d) : data(std::move(d)) {}
    NxU32 getReferenceCount() const override { return refs; }
    bool saveToDesc(NxClothMeshDesc& desc) const override;

    MeshData data;
    NxU32 refs = 0;
};

// ---------------------------------------------------------------- shapes

// The shape data every kind shares, and its exact geometric tests.
struct ShapeCore
{
    ActorImpl* actor = nullptr;
    NxShape* self = nullptr;
    NxShapeType type = NX_SHAPE_SPHERE;
    NxMat34 localPose;
    NxU32 flags = 0;
    NxCollisionGroup group = 0;
    NxGroupsMask groupsMask;
    NxMaterialIndex material = 0;
    float skinWidth = -1;
    std::string name;
    // Kind fields.
    float radius = 0;
    float height = 0;
    NxVec3 dims;
    NxVec3 normal{0, 1, 0};
    float d = 0;
    ConvexMeshImpl* convex = nullptr;
    TriangleMeshImpl* mesh = nullptr;
    // The library's shape (owned except for triangle meshes, which share
    // their mesh's) and, for shapes of static actors, their own object.
    btCollisionShape* bt = nullptr;
    bool ownsBt = true;
    std::unique_ptr<btCollisionObject> object;
};

NxShape* CreateShape(ActorImpl& actor, const NxShapeDesc& desc);
void DestroyShape(NxShape* shape);
ShapeCore& Core(NxShape& shape);
const ShapeCore& Core(const NxShape& shape);
// A new library shape for the core's kind and size.
btCollisionShape* MakeBtShape(const ShapeCore& core);
float ShapeVolume(const ShapeCore& core);

// Exact tests in world coordinates.  A ray that starts inside a solid shape
// does not hit it.
bool RayShape(const ShapeCore& s, const NxMat34& pose, const NxVec3& orig, const NxVec3& dir,
              float maxDist, NxRaycastHit& hit);
bool SphereOverlapsShape(const ShapeCore& s, const NxMat34& pose, const NxVec3& center,
                         float radius);
bool CapsuleOverlapsShape(const ShapeCore& s, const NxMat34& pose, const NxVec3& p0,
                          const NxVec3& p1, float radius);
void ShapeAabb(const ShapeCore& s, const NxMat34& pose, NxVec3& lo, NxVec3& hi);

// ---------------------------------------------------------------- actors

class MaterialImpl;

class ActorImpl final : public NxActor, Counted
{
public:
    ActorImpl(SceneImpl& scene, const NxActorDesc& desc);
    ~ActorImpl() override;

    NxScene& getScene() const override;
    const char* getName() const override { return name.empty() ? nullptr : name.c_str(); }
    void setName(const char* n) override { name = n ? n : ""; }
    void setGlobalPose(const NxMat34& pose) override;
    void setGlobalPosition(const NxVec3& position) override;
    void setGlobalOrientation(const NxMat33& orientation) override;
    void setGlobalOrientationQuat(const NxQuat& orientation) override;
    NxMat34 getGlobalPose() const override { return pose; }
    NxVec3 getGlobalPosition() const override { return pose.t; }
    NxMat33 getGlobalOrientation() const override { return pose.M; }
    NxQuat getGlobalOrientationQuat() const override;
    void moveGlobalPose(const NxMat34& pose) override;
    void moveGlobalPosition(const NxVec3& position) override;
    NxU32 getNbShapes() const override { return NxU32(shapes.size()); }
    NxShape* const* getShapes() const override { return shapes.data(); }
    void setGroup(NxActorGroup g) override;
    NxActorGroup getGroup() const override { return group; }
    void raiseActorFlag(NxActorFlag flag) override;
    void clearActorFlag(NxActorFlag flag) override;
    bool readActorFlag(NxActorFlag flag) const override { return (actorFlags & flag) != 0; }
    bool isDynamic() const override { return body != nullptr; }
    void raiseBodyFlag(NxBodyFlag flag) override;
    void clearBodyFlag(NxBodyFlag flag) override;
    bool readBodyFlag(NxBodyFlag flag) const override { return body && (bodyFlags & flag); }
    void setLinearVelocity(const NxVec3& v) override;
    NxVec3 getLinearVelocity() const override;
    void setAngularVelocity(const NxVec3& w) override;
    NxVec3 getAngularVelocity() const override;
    void setLinearDamping(float d) override;
    float getLinearDamping() const override { return linearDamping; }
    void setAngularDamping(float d) override;
    float getAngularDamping() const override { return angularDamping; }
    void setMass(float m) override;
    float getMass() const override { return body ? mass : 0; }
    void setMassSpaceInertiaTensor(const NxVec3& inertia) override;
    NxVec3 getMassSpaceInertiaTensor() const override;
    NxMat34 getCMassLocalPose() const override { return NxMat34(); }
    NxVec3 getCMassGlobalPosition() const override { return pose.t; }
    void setCMassGlobalPose(const NxMat34& p) override;
    void addForce(const NxVec3& force, NxForceMode mode, bool wakeup) override;
    void addLocalForce(const NxVec3& force, NxForceMode mode, bool wakeup) override;
    void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode,
                       bool wakeup) override;
    void addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) override;
    bool isSleeping() const override;
    void wakeUp(float wakeCounterValue) override;
    void putToSleep() override;
    void setSleepEnergyThreshold(float threshold) override;
    float getSleepEnergyThreshold() const override { return sleepEnergy; }

    // Library side.
    // Puts the shapes' library shapes in place after a change (retired is a
    // replaced library shape to delete once nothing refers to it).
    void RebuildShapes(btCollisionShape* retired);
    void UpdateMass();
    bool IsKinematic() const { return body && (bodyFlags & NX_BF_KINEMATIC); }
    // Whether the simulation lets the actor respond to contacts.
    void ApplyBodyFlags();
    void ApplyResponseFlags();
    void ApplyMaterial();
    // Copies the library's pose back after a step.
    void PullPose();
    // Slows the body for a sub-step of h by its damping.
    void Damp(float h);
    void UpdateAabbs();
    // The world pose of a shape.
    NxMat34 ShapePose(const ShapeCore& s) const { return pose * s.localPose; }
    std::vector<btCollisionObject*> Objects() const;

    SceneImpl& scene;
    NxU32 serial = 0; // creation order: contact pairs are reported in it
    std::string name;
    NxMat34 pose;
    NxVec3 inertia;
    NxActorGroup group = 0;
    NxU32 actorFlags = 0;
    NxU32 bodyFlags = 0;
    float mass = 0;
    float linearDamping = 0, angularDamping = 0;
    float sleepEnergy = -1;
    std::vector<NxShape*> shapes;
    // The shapes' cores, resolved once when the shapes are made: the pair
    // filter walks them for every pair at every step.
    std::vector<ShapeCore*> cores;
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    // Kinematic target of the next step.
    bool hasTarget = false;
    NxMat34 targetPose, startPose;
    // Forces applied at every sub-step of the next step.
    btVector3 force{0, 0, 0}, torque{0, 0, 0};
    std::vector<class JointImpl*> joints;
};

// ---------------------------------------------------------------- materials

class MaterialImpl final : public NxMaterial, Counted
{
public:
    MaterialImpl(SceneImpl& s, NxMaterialIndex i, const NxMaterialDesc& d)
        : scene(s), index(i), desc(d)
    {
        desc.spring = nullptr;
    }
    NxMaterialIndex getMaterialIndex() override { return index; }
    void loadFromDesc(const NxMaterialDesc& d) override;
    void saveToDesc(NxMaterialDesc& d) const override;
    NxScene& getScene() const override;
    void setDynamicFriction(float f) override;
    float getDynamicFriction() const override { return desc.dynamicFriction; }
    void setStaticFriction(float f) override;
    float getStaticFriction() const override { return desc.staticFriction; }
    void setRestitution(float r) override;
    float getRestitution() const override { return desc.restitution; }

    SceneImpl& scene;
    NxMaterialIndex index;
    NxMaterialDesc desc;
    bool hasSpring = false;
    NxSpringDesc spring;
};

// ---------------------------------------------------------------- joints

class JointImpl : public NxD6Joint, Counted
{
public:
    JointImpl(SceneImpl& s, const NxJointDesc& desc);
    ~JointImpl() override;
    NxJointType getType() const override { return type; }
    NxScene& getScene() const override;
    void getActors(NxActor** a1, NxActor** a2) override;
    const char* getName() const override { return name.empty() ? nullptr : name.c_str(); }
    void setGlobalAnchor(const NxVec3& anchor) override;
    NxVec3 getGlobalAnchor() const override;
    NxVec3 getGlobalAxis() const override;
    void setBreakable(float maxForce, float maxTorque) override;
    void setLimitPoint(const NxVec3& point, bool pointIsOnActor2) override;
    bool getLimitPoint(NxVec3& worldLimitPoint) override;
    bool addLimitPlane(const NxVec3& normal, const NxVec3& pointInPlane,
                       float restitution) override;
    void purgeLimitPlanes() override { planes.clear(); }
    void resetLimitPlaneIterator() override { iterator = 0; }
    bool hasMoreLimitPlanes() override { return iterator < planes.size(); }
    bool getNextLimitPlane(NxVec3& n, float& d, float* restitution) override;
    NxD6Joint* isD6Joint() override { return type == NX_JOINT_D6 ? this : nullptr; }
    void loadFromDesc(const NxD6JointDesc& desc) override;
    void saveToDesc(NxD6JointDesc& desc) override;
    void setDrivePosition(const NxVec3& p) override { d6.drivePosition = p; }
    void setDriveOrientation(const NxQuat& q) override { d6.driveOrientation = q; }
    void setDriveLinearVelocity(const NxVec3& v) override { d6.driveLinearVelocity = v; }
    void setDriveAngularVelocity(const NxVec3& v) override { d6.driveAngularVelocity = v; }

    // Builds the library's constraint from the stored description.
    void Build();
    void Unbuild();
    void ForgetActor(ActorImpl* actor);

    SceneImpl& scene;
    NxJointType type;
    std::string name;
    ActorImpl* actors[2] = {nullptr, nullptr};
    NxD6JointDesc d6; // the common fields of every kind live here too
    std::unique_ptr<btTypedConstraint> constraint;
    struct Plane
    {
        NxVec3 n;
        float d, restitution;
    };
    std::vector<Plane> planes;
    size_t iterator = 0;
    NxVec3 limitPoint;
    bool limitPointOnActor2 = true;
    bool hasLimitPoint = false;
};

// ---------------------------------------------------------------- scene

class SdkImpl;

class SceneImpl final : public NxScene, Counted
{
public:
    SceneImpl(SdkImpl& sdk, const NxSceneDesc& desc);
    ~SceneImpl() override;

    NxPhysicsSDK& getPhysicsSDK() override;
    void setGravity(const NxVec3& g) override;
    void getGravity(NxVec3& g) override { g = gravity; }
    void setTiming(float maxTimestep, NxU32 maxIter, NxTimeStepMethod method) override;
    void getTiming(float& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method,
                   NxU32* numSubSteps) const override;
    void simulate(float elapsedTime) override;
    bool checkResults(NxSimulationStatus status, bool block) override { return pending; }
    bool fetchResults(NxSimulationStatus status, bool block, NxU32* errorState) override;
    void flushStream() override {}
    const NxDebugRenderable* getDebugRenderable() override;
    NxMaterial* createMaterial(const NxMaterialDesc& desc) override;
    void releaseMaterial(NxMaterial& material) override;
    NxU32 getNbMaterials() const override;
    NxMaterial* getMaterialFromIndex(NxMaterialIndex index) override;
    NxActor* createActor(const NxActorDesc& desc) override;
    void releaseActor(NxActor& actor) override;
    NxU32 getNbActors() const override { return NxU32(actorList.size()); }
    NxActor** getActors() override { return actorList.data(); }
    NxJoint* createJoint(const NxJointDesc& desc) override;
    void releaseJoint(NxJoint& joint) override;
    NxU32 getNbJoints() const override { return NxU32(jointList.size()); }
    void setUserContactReport(NxUserContactReport* report) override { contactReport = report; }
    NxUserContactReport* getUserContactReport() const override { return contactReport; }
    void setActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2, NxU32 flags) override;
    NxU32 getActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2) const override;
    void setGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2, bool enable) override;
    bool getGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2) const override;
    void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2) override;
    void setFilterBool(bool flag) override;
    void setFilterConstant0(const NxGroupsMask& mask) override;
    void setFilterConstant1(const NxGroupsMask& mask) override;
    NxShape* raycastClosestShape(const NxRay& ray, NxShapesType shapeType, NxRaycastHit& hit,
                                 NxU32 groups, float maxDist, NxU32 hintFlags,
                                 const NxGroupsMask* groupsMask) const override;
    NxU32 raycastAllShapes(const NxRay& ray, NxUserRaycastReport& report, NxShapesType shapeType,
                           NxU32 groups, float maxDist, NxU32 hintFlags,
                           const NxGroupsMask* groupsMask) const override;
    bool raycastAnyShape(const NxRay& ray, NxShapesType shapeType, NxU32 groups, float maxDist,
                         const NxGroupsMask* groupsMask) const override;
    NxU32 overlapSphereShapes(const NxSphere& sphere, NxShapesType shapeType, NxU32 nbShapes,
                              NxShape** shapes, NxUserEntityReport<NxShape*>* callback,
                              NxU32 activeGroups, const NxGroupsMask* groupsMask,
                              bool accurateCollision) override;
    bool checkOverlapSphere(const NxSphere& sphere, NxShapesType shapeType, NxU32 activeGroups,
                            const NxGroupsMask* groupsMask) override;
    bool checkOverlapCapsule(const NxCapsule& capsule, NxShapesType shapeType, NxU32 activeGroups,
                             const NxGroupsMask* groupsMask) override;

    // Filtering rules shared by the simulation and the queries.
    bool MaskPasses(const NxGroupsMask& a, const NxGroupsMask& b) const;
    bool ShapesCollide(const ShapeCore& a, const ShapeCore& b) const;
    bool ActorsCollide(const ActorImpl& a, const ActorImpl& b) const;
    // Whether a query with these settings sees the shape; collision says
    // whether the collision flags count (overlaps) or not (rays).
    bool QuerySees(const ShapeCore& s, NxShapesType shapeType, NxU32 groups,
                   const NxGroupsMask* groupsMask, bool collision) const;
    // Every shape whose bounds touch the box, in a stable order.
    void ShapesInBox(const NxVec3& lo, const NxVec3& hi, std::vector<ShapeCore*>& out) const;
    void ShapesAlongRay(const NxVec3& from, const NxVec3& to, std::vector<ShapeCore*>& out) const;
    void Step(float h, NxU32 subStep, NxU32 subSteps);
    void CollectContacts(float h);
    void DeliverContacts(float stepTime);
    void ForgetActor(ActorImpl* actor);
    void MaterialChanged();
    // Whether the simulation lets two collision objects touch (rule 3).
    bool ObjectsCollide(const btCollisionObject* a, const btCollisionObject* b) const;
    // Brings the broad phase's boxes up to the poses of the last step
    // before a query reads them (a step leaves them where its collision
    // pass found the bodies).
    void FreshenAabbs() const;

    SdkImpl& sdk;
    NxVec3 gravity;
    float maxTimestep;
    NxU32 maxIter;
    NxTimeStepMethod method;
    double accumulated = 0;
    bool pending = false;
    // Set by a step, cleared when a query brings the boxes up to date.
    mutable bool aabbsStale = false;
    float elapsed = 0;
    NxU32 lastSubSteps = 0;
    NxUserContactReport* contactReport = nullptr;
    std::map<std::pair<NxActorGroup, NxActorGroup>, NxU32> pairFlags;
    std::array<std::array<bool, 32>, 32> groupTable;
    bool filterSet = false;
    NxFilterOp ops[3] = {NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND};
    bool filterBool = true;
    NxGroupsMask constants[2];
    std::vector<std::unique_ptr<MaterialImpl>> materials;
    std::vector<NxActor*> actorList;
    std::vector<JointImpl*> jointList;

    using PairKey = std::pair<NxU32, NxU32>; // actor serials, lower first
    struct PairState
    {
        ActorImpl* actors[2] = {nullptr, nullptr};
        btVector3 impulse{0, 0, 0};
        btVector3 friction{0, 0, 0};
        NxVec3 point, normal;
        float depth = 0;
        NxU32 points = 0;
    };
    std::map<PairKey, PairState> contacts;
    std::map<PairKey, PairState> touchingBefore;

    std::vector<NxDebugLine> debugLines;
    std::unique_ptr<NxDebugRenderable> debug;

    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::unique_ptr<btOverlapFilterCallback> filter;
};

// ---------------------------------------------------------------- SDK

class SdkImpl final : public NxPhysicsSDK, Counted
{
public:
    SdkImpl(NxUserAllocator* allocator, NxUserOutputStream* output);
    ~SdkImpl() override;
    void release() override;
    bool setParameter(NxParameter parameter, float value) override;
    float getParameter(NxParameter parameter) const override;
    NxScene* createScene(const NxSceneDesc& desc) override;
    void releaseScene(NxScene& scene) override;
    NxU32 getNbScenes() const override { return NxU32(scenes.size()); }
    NxScene* getScene(NxU32 index) override;
    NxConvexMesh* createConvexMesh(const NxStream& stream) override;
    void releaseConvexMesh(NxConvexMesh& mesh) override;
    NxTriangleMesh* createTriangleMesh(const NxStream& stream) override;
    void releaseTriangleMesh(NxTriangleMesh& mesh) override;
    NxClothMesh* createClothMesh(const NxStream& stream) override;
    void releaseClothMesh(NxClothMesh& mesh) override;
    NxU32 getNbConvexMeshes() const override { return NxU32(convexMeshes.size()); }
    NxU32 getNbTriangleMeshes() const override { return NxU32(triangleMeshes.size()); }
    NxU32 getNbClothMeshes() const override { return NxU32(clothMeshes.size()); }
    NxUserOutputStream* getFoundationOutputStream() override { return output; }

    NxUserAllocator* allocator;
    NxUserOutputStream* output;
    std::array<float, NX_PARAMS_NUM_VALUES> params{};
    std::vector<std::unique_ptr<SceneImpl>> scenes;
    std::vector<std::unique_ptr<ConvexMeshImpl>> convexMeshes;
    std::vector<std::unique_ptr<TriangleMeshImpl>> triangleMeshes;
    std::vector<std::unique_ptr<ClothMeshImpl>> clothMeshes;
};

SdkImpl* CurrentSdk();

} // namespace physx::detail
