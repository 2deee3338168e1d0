// Actors, shapes and materials over the library's rigid bodies.  A static
// actor gives each shape a collision object of its own; a dynamic actor is
// one rigid body whose shape is the actor's shape, or a compound of them.
#include "sdk/physx/physx_internal.h"

#include <algorithm>

namespace physx::detail
{

namespace
{
// Used only by ShapeVolume, for the sphere and capsule formulas.
constexpr float kPi = 3.14159265358979f;

// A non-template base that holds the ShapeCore, so that Core() can reach the data of any shape
// through one dynamic_cast. The virtual destructor makes the type polymorphic, which dynamic_cast
// needs, and lets DestroyShape delete the whole object through a HasCore pointer.
struct HasCore
{
    ShapeCore core;
    virtual ~HasCore() = default;
};

// Implements the shape methods that every shape type shares, over the ShapeCore data. The typed
// subclasses below add only their size accessors.
template <class Base>
class ShapeImpl : public Base, public HasCore, Counted
{
public:
    NxActor& getActor() const override { return *core.actor; }
    NxShapeType getType() const override { return core.type; }
    void setGroup(NxCollisionGroup g) override { core.group = g; }
    NxCollisionGroup getGroup() const override { return core.group; }
    void setGroupsMask(const NxGroupsMask& m) override { core.groupsMask = m; }
    NxGroupsMask getGroupsMask() const override { return core.groupsMask; }
    // The actor recomputes its response flags only when the mask really changes. For example,
    // raising a flag that is already set returns before any work is done.
    void setFlag(NxShapeFlag flag, bool value) override
    {
        const NxU32 before = core.flags;
        core.flags = value ? (core.flags | flag) : (core.flags & ~NxU32(flag));
        if (before == core.flags)
            return;
        core.actor->ApplyResponseFlags();
    }
    bool getFlag(NxShapeFlag flag) const override { return (core.flags & flag) != 0; }
    NxU32 getFlags() const override { return core.flags; }
    void setLocalPose(const NxMat34& pose) override;
    NxMat34 getLocalPose() const override { return core.localPose; }
    // The global pose is not stored. The owning actor derives it from its own pose and this
    // shape's local pose on every call.
    NxMat34 getGlobalPose() const override { return core.actor->ShapePose(core); }
    NxVec3 getGlobalPosition() const override { return getGlobalPose().t; }
    // ApplyMaterial reapplies friction and restitution to the library objects. On a dynamic actor
    // only the first shape's material is used, so changing the index of any other shape leaves the
    // body unchanged.
    void setMaterial(NxMaterialIndex index) override
    {
        core.material = index;
        core.actor->ApplyMaterial();
    }
    NxMaterialIndex getMaterial() const override { return core.material; }
    void setSkinWidth(float w) override { core.skinWidth = w; }
    float getSkinWidth() const override { return core.skinWidth; }
    // An empty name is reported as null. This matches setName, which turns a null name into an
    // empty string.
    const char* getName() const override { return core.name.empty() ? nullptr : core.name.c_str(); }
    void setName(const char* n) override { core.name = n ? n : ""; }
    bool checkOverlapSphere(const NxSphere& sphere) const override
    {
        return SphereOverlapsShape(core, getGlobalPose(), sphere.center, sphere.radius);
    }
    bool raycast(const NxRay& ray, float maxDist, NxU32 hintFlags, NxRaycastHit& hit,
                 bool firstHit) const override
    {
        // The direction is normalised on a copy. A zero-length direction returns false and leaves
        // hit untouched.
        NxVec3 dir = ray.dir;
        if (dir.normalize() == 0)
            return false;
        if (!RayShape(core, getGlobalPose(), ray.orig, dir, maxDist, hit))
            return false;
        // The method is const, but the hit record takes a non-const shape pointer, hence the cast.
        hit.shape = const_cast<ShapeImpl*>(this);
        return true;
    }

protected:
    // A size change: a new library shape.
    void Resized()
    {
        // The new library shape is built before the rebuild and the old one is handed over. The
        // old shape stays attached until RebuildShapes has switched the body or object to the new
        // one, and only then is it deleted.
        btCollisionShape* fresh = MakeBtShape(core);
        btCollisionShape* old = core.bt;
        core.bt = fresh;
        core.actor->RebuildShapes(old);
    }
};

class SphereImpl final : public ShapeImpl<NxSphereShape>
{
public:
    void setRadius(float r) override
    {
        // The negated test also rejects NaN, which fails every comparison. For example, 0 or NaN
        // reports an error and keeps the old radius.
        if (!(r > 0) || !std::isfinite(r))
            return ReportError(NXE_INVALID_PARAMETER, "setRadius: not a positive radius");
        core.radius = r;
        Resized();
    }
    float getRadius() const override { return core.radius; }
    NxSphereShape* isSphere() override { return this; }
};

class BoxImpl final : public ShapeImpl<NxBoxShape>
{
public:
    void setDimensions(const NxVec3& e) override
    {
        // The dimensions are half-extents, as the library box takes them and as ShapeVolume's 8xyz
        // shows. Dimensions of (1,1,1) give a 2x2x2 box.
        if (!e.isFinite() || !(e.x > 0) || !(e.y > 0) || !(e.z > 0))
            return ReportError(NXE_INVALID_PARAMETER, "setDimensions: bad dimensions");
        core.dims = e;
        Resized();
    }
    NxVec3 getDimensions() const override { return core.dims; }
    NxBoxShape* isBox() override { return this; }
};

class CapsuleImpl final : public ShapeImpl<NxCapsuleShape>
{
public:
    void setRadius(float r) override
    {
        if (!(r > 0) || !std::isfinite(r))
            return ReportError(NXE_INVALID_PARAMETER, "setRadius: not a positive radius");
        core.radius = r;
        Resized();
    }
    float getRadius() const override { return core.radius; }
    void setHeight(float h) override
    {
        // A height of 0 is allowed and leaves only the two end caps, which form a sphere.
        if (!(h >= 0) || !std::isfinite(h))
            return ReportError(NXE_INVALID_PARAMETER, "setHeight: bad height");
        core.height = h;
        Resized();
    }
    float getHeight() const override { return core.height; }
    NxCapsuleShape* isCapsule() override { return this; }
};

class PlaneImpl final : public ShapeImpl<NxPlaneShape>
{
public:
    void setPlane(const NxVec3& n, float d) override
    {
        // Only the normal is normalised; d is stored exactly as given.
        core.normal = n;
        core.normal.normalize();
        core.d = d;
        Resized();
    }
    NxVec3 getNormal() const override { return core.normal; }
    float getD() const override { return core.d; }
    NxPlaneShape* isPlane() override { return this; }
};

class ConvexImpl final : public ShapeImpl<NxConvexShape>
{
public:
    NxConvexMesh& getConvexMesh() override { return *core.convex; }
    NxConvexShape* isConvexMesh() override { return this; }
};

class MeshImpl final : public ShapeImpl<NxTriangleMeshShape>
{
public:
    NxTriangleMesh& getTriangleMesh() override { return *core.mesh; }
    NxTriangleMeshShape* isTriangleMesh() override { return this; }
};

template <class Base>
void ShapeImpl<Base>::setLocalPose(const NxMat34& pose)
{
    // No library shape is retired by a pose change, so null is passed. On a dynamic actor the
    // rebuild also regenerates the compound and recomputes mass properties.
    if (!IsFinite(pose))
        return ReportError(NXE_INVALID_PARAMETER, "setLocalPose: not a finite pose");
    core.localPose = pose;
    core.actor->RebuildShapes(nullptr);
}

} // namespace

// The reference dynamic_cast throws std::bad_cast if the shape is not one of this file's
// implementations.
ShapeCore& Core(NxShape& shape)
{
    return dynamic_cast<HasCore&>(shape).core;
}

const ShapeCore& Core(const NxShape& shape)
{
    return dynamic_cast<const HasCore&>(shape).core;
}

// Returns a new library shape that the ShapeCore owns, except for triangle meshes. A triangle mesh
// returns the mesh's shared shape, and its core has ownsBt cleared. Any other type yields null.
btCollisionShape* MakeBtShape(const ShapeCore& c)
{
    switch (c.type)
    {
    case NX_SHAPE_SPHERE: return new btSphereShape(c.radius);
    case NX_SHAPE_BOX:
    {
        auto* box = new btBoxShape(ToBt(c.dims));
        return box;
    }
    case NX_SHAPE_CAPSULE:
        // The library's capsule also runs along Y with height = cylinder.
        return new btCapsuleShape(c.radius, c.height);
    case NX_SHAPE_PLANE: return new btStaticPlaneShape(ToBt(c.normal), c.d);
    case NX_SHAPE_CONVEX:
    {
        // The points are read as packed float triples at a stride of sizeof(NxVec3). Indexing
        // element 0 requires a non-empty point list.
        auto* hull = new btConvexHullShape(&c.convex->data.points[0].x,
                                           int(c.convex->data.points.size()), sizeof(NxVec3));
        hull->setMargin(0.01f);
        return hull;
    }
    // This shape belongs to the triangle mesh and is shared by every shape that uses that mesh.
    case NX_SHAPE_MESH: return c.mesh->shape.get();
    default: return nullptr;
    }
}

// The volume feeds density-based mass. A box with dims (0.5,1,2) gives 8. A capsule with r=1 and
// h=2 gives a cylinder of 2π plus two hemispheres making one sphere of 4.19, about 10.47 in total.
// Planes and meshes give 0 and so add no density mass.
float ShapeVolume(const ShapeCore& c)
{
    switch (c.type)
    {
    case NX_SHAPE_SPHERE: return 4.0f / 3.0f * kPi * c.radius * c.radius * c.radius;
    case NX_SHAPE_BOX: return 8.0f * c.dims.x * c.dims.y * c.dims.z;
    case NX_SHAPE_CAPSULE:
        return kPi * c.radius * c.radius * c.height +
               4.0f / 3.0f * kPi * c.radius * c.radius * c.radius;
    case NX_SHAPE_CONVEX: return c.convex->volume;
    default: return 0;
    }
}

NxShape* CreateShape(ActorImpl& actor, const NxShapeDesc& desc)
{
    HasCore* holder = nullptr;
    NxShape* shape = nullptr;
    // Each implementation derives from both HasCore and NxShape, so the same new object is
    // recorded through both base pointers.
    auto make = [&](auto* s)
    {
        holder = s;
        shape = s;
    };
    switch (desc.type)
    {
    case NX_SHAPE_SPHERE:
        make(new SphereImpl);
        holder->core.radius = static_cast<const NxSphereShapeDesc&>(desc).radius;
        break;
    case NX_SHAPE_BOX:
        make(new BoxImpl);
        holder->core.dims = static_cast<const NxBoxShapeDesc&>(desc).dimensions;
        break;
    case NX_SHAPE_CAPSULE:
    {
        const auto& c = static_cast<const NxCapsuleShapeDesc&>(desc);
        make(new CapsuleImpl);
        holder->core.radius = c.radius;
        holder->core.height = c.height;
        break;
    }
    case NX_SHAPE_PLANE:
    {
        const auto& p = static_cast<const NxPlaneShapeDesc&>(desc);
        make(new PlaneImpl);
        holder->core.normal = p.normal;
        holder->core.normal.normalize();
        holder->core.d = p.d;
        break;
    }
    case NX_SHAPE_CONVEX:
    {
        auto* mesh =
            dynamic_cast<ConvexMeshImpl*>(static_cast<const NxConvexShapeDesc&>(desc).meshData);
        // A convex description whose mesh is not this SDK's implementation is refused before
        // anything is allocated.
        if (!mesh)
            return nullptr;
        make(new ConvexImpl);
        holder->core.convex = mesh;
        // The mesh's reference count tracks the shapes using it; DestroyShape gives the reference
        // back.
        ++mesh->refs;
        break;
    }
    case NX_SHAPE_MESH:
    {
        auto* mesh = dynamic_cast<TriangleMeshImpl*>(
            static_cast<const NxTriangleMeshShapeDesc&>(desc).meshData);
        if (!mesh)
            return nullptr;
        make(new MeshImpl);
        holder->core.mesh = mesh;
        // The triangle mesh owns its library shape, so DestroyShape must not delete it.
        holder->core.ownsBt = false;
        ++mesh->refs;
        break;
    }
    default: return nullptr;
    }
    // The common fields are filled after the type-specific ones. MakeBtShape comes last because it
    // reads the type and sizes set here.
    ShapeCore& c = holder->core;
    c.actor = &actor;
    c.type = desc.type;
    c.localPose = desc.localPose;
    c.flags = desc.shapeFlags;
    c.group = desc.group;
    c.groupsMask = desc.groupsMask;
    c.material = desc.materialIndex;
    c.skinWidth = desc.skinWidth;
    c.name = desc.name ? desc.name : "";
    c.self = shape;
    c.bt = MakeBtShape(c);
    shape->userData = desc.userData;
    return shape;
}

// Frees an owned library shape, releases mesh references and deletes the object through HasCore.
// It does not remove a collision object from the world, so ~ActorImpl does that first.
void DestroyShape(NxShape* shape)
{
    ShapeCore& c = Core(*shape);
    if (c.ownsBt)
        delete c.bt;
    if (c.convex)
        --c.convex->refs;
    if (c.mesh)
        --c.mesh->refs;
    delete dynamic_cast<HasCore*>(shape);
}

// ---------------------------------------------------------------- actors

ActorImpl::ActorImpl(SceneImpl& s, const NxActorDesc& desc) : scene(s)
{
    // A process-wide counter shared by all scenes; the first actor gets serial 1.
    static NxU32 counter = 0;
    serial = ++counter;
    name = desc.name ? desc.name : "";
    pose = desc.globalPose;
    group = desc.group;
    actorFlags = desc.flags;
    userData = desc.userData;
    // Shapes whose creation returns null are left out of the actor.
    for (const NxShapeDesc* sd : desc.shapes)
        if (NxShape* shape = CreateShape(*this, *sd))
        {
            shapes.push_back(shape);
            cores.push_back(&Core(*shape));
        }
    if (desc.body)
    {
        const NxBodyDesc& b = *desc.body;
        bodyFlags = b.flags;
        linearDamping = b.linearDamping;
        angularDamping = b.angularDamping;
        sleepEnergy = b.sleepEnergyThreshold;
        // An explicit body mass wins. Otherwise each shape adds its own mass, or failing that
        // shape density × actor density × volume. A unit sphere with densities 1 and 2 gives 8.38.
        // A total that is not positive, for example from planes only, falls back to 1.
        if (b.mass > 0)
            mass = b.mass;
        else
        {
            mass = 0;
            for (size_t i = 0; i < shapes.size(); ++i)
            {
                const NxShapeDesc& sd = *desc.shapes[i];
                const ShapeCore& c = Core(*shapes[i]);
                if (sd.mass > 0)
                    mass += sd.mass;
                else
                    mass += sd.density * desc.density * ShapeVolume(c);
            }
            if (!(mass > 0))
                mass = 1;
        }
        inertia = b.massSpaceInertia;
        // The body starts with no motion state and no shape. RebuildShapes then attaches the shape
        // and sets the mass and inertia.
        body = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(mass, nullptr, nullptr, btVector3(0, 0, 0)));
        body->setUserPointer(this);
        // The user index tells the body apart from static shape objects (kStaticShapeObject). The
        // user pointer is the actor here but the ShapeCore on static objects.
        body->setUserIndex(kActorObject);
        RebuildShapes(nullptr);
        body->setWorldTransform(ToBt(pose));
        // The interpolation transform is matched so it does not start from the identity.
        body->setInterpolationWorldTransform(body->getWorldTransform());
        body->setLinearVelocity(ToBt(b.linearVelocity));
        body->setAngularVelocity(ToBt(b.angularVelocity));
        // Damping is the SDK's law, applied by the scene at each sub-step
        // (the library's own clamps a damping above 1 to a full stop).
        body->setDamping(0, 0);
        const SdkImpl& sdk = scene.sdk;
        // A negative sleep velocity selects the SDK default, which is stored squared. For example,
        // a default of 0.0225 gives 0.15.
        const float linSleep = b.sleepLinearVelocity >= 0
                                   ? b.sleepLinearVelocity
                                   : std::sqrt(sdk.params[NX_DEFAULT_SLEEP_LIN_VEL_SQUARED]);
        const float angSleep = b.sleepAngularVelocity >= 0
                                   ? b.sleepAngularVelocity
                                   : std::sqrt(sdk.params[NX_DEFAULT_SLEEP_ANG_VEL_SQUARED]);
        body->setSleepingThresholds(linSleep, angSleep);
        scene.world->addRigidBody(body.get());
        // The body flags, including gravity, are applied after the body has been added to the
        // world.
        ApplyBodyFlags();
        // A wake-up counter of zero or less makes the actor start asleep.
        if (b.wakeUpCounter <= 0)
            putToSleep();
    }
    else
    {
        // A static actor gives each shape its own collision object, placed at the actor pose
        // combined with the shape's local pose.
        for (NxShape* shape : shapes)
        {
            ShapeCore& c = Core(*shape);
            c.object = std::make_unique<btCollisionObject>();
            c.object->setCollisionShape(c.bt);
            c.object->setWorldTransform(ToBt(ShapePose(c)));
            c.object->setUserPointer(&c);
            c.object->setUserIndex(kStaticShapeObject);
            // Mesh objects ask the library to run its contact-added callback for their contacts.
            if (c.type == NX_SHAPE_MESH)
                c.object->setCollisionFlags(c.object->getCollisionFlags() |
                                            btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
            scene.world->addCollisionObject(c.object.get());
        }
    }
    ApplyResponseFlags();
    ApplyMaterial();
}

// The body and the static objects leave the world before DestroyShape deletes the library shapes
// they use.
ActorImpl::~ActorImpl()
{
    if (body)
        scene.world->removeRigidBody(body.get());
    for (NxShape* shape : shapes)
    {
        ShapeCore& c = Core(*shape);
        if (c.object)
            scene.world->removeCollisionObject(c.object.get());
        DestroyShape(shape);
    }
}

NxScene& ActorImpl::getScene() const
{
    return scene;
}

// A static actor reattaches each object's shape and pose. A dynamic actor uses its single shape
// directly when that shape sits at the identity local pose, and otherwise a compound with each
// shape at its local pose. The retired shape is deleted only once nothing refers to it.
void ActorImpl::RebuildShapes(btCollisionShape* retired)
{
    if (!body)
    {
        for (NxShape* shape : shapes)
        {
            ShapeCore& c = Core(*shape);
            c.object->setCollisionShape(c.bt);
            c.object->setWorldTransform(ToBt(ShapePose(c)));
        }
    }
    else
    {
        btCollisionShape* use = nullptr;
        auto fresh = std::make_unique<btCompoundShape>(false);
        if (shapes.size() == 1 && Core(*shapes[0]).localPose == NxMat34())
            use = Core(*shapes[0]).bt;
        else
        {
            for (NxShape* shape : shapes)
                fresh->addChildShape(ToBt(Core(*shape).localPose), Core(*shape).bt);
            use = fresh.get();
        }
        body->setCollisionShape(use);
        // The previous compound is freed here, only after the body has switched to its new shape.
        // A fresh compound is stored even when the single-shape path leaves it empty.
        compound = std::move(fresh);
        UpdateMass();
    }
    if (retired)
        delete retired;
    UpdateAabbs();
}

// A kinematic body gets mass 0, which the library treats as immovable. Otherwise a stored zero
// inertia means the inertia is computed from the current shape for the current mass.
void ActorImpl::UpdateMass()
{
    if (!body)
        return;
    if (IsKinematic())
    {
        body->setMassProps(0, btVector3(0, 0, 0));
        body->updateInertiaTensor();
        return;
    }
    btVector3 local(inertia.x, inertia.y, inertia.z);
    if (local.isZero() && body->getCollisionShape())
        body->getCollisionShape()->calculateLocalInertia(mass, local);
    body->setMassProps(mass, local);
    body->updateInertiaTensor();
}

// A dynamic actor yields just its body; a static actor yields one object per shape.
std::vector<btCollisionObject*> ActorImpl::Objects() const
{
    std::vector<btCollisionObject*> out;
    if (body)
        out.push_back(body.get());
    else
        for (NxShape* shape : shapes)
            out.push_back(Core(*shape).object.get());
    return out;
}

void ActorImpl::UpdateAabbs()
{
    // Only objects already in the broadphase, that is with a handle, get their bounds refreshed.
    for (btCollisionObject* o : Objects())
        if (o->getBroadphaseHandle())
            scene.world->updateSingleAabb(o);
}

// Teleports the actor. On a body this also drops any pending kinematic target, so a moveGlobalPose
// issued before this call is discarded.
void ActorImpl::setGlobalPose(const NxMat34& p)
{
    if (!IsFinite(p))
        return ReportError(NXE_INVALID_PARAMETER, "setGlobalPose: not a finite pose");
    pose = p;
    if (body)
    {
        body->setWorldTransform(ToBt(pose));
        body->setInterpolationWorldTransform(body->getWorldTransform());
        hasTarget = false;
    }
    else
        for (NxShape* shape : shapes)
            Core(*shape).object->setWorldTransform(ToBt(ShapePose(Core(*shape))));
    UpdateAabbs();
}

void ActorImpl::setGlobalPosition(const NxVec3& p)
{
    // Keeps the current orientation and replaces only the position.
    setGlobalPose(NxMat34(pose.M, p));
}

void ActorImpl::setGlobalOrientation(const NxMat33& m)
{
    setGlobalPose(NxMat34(m, pose.t));
}

void ActorImpl::setGlobalOrientationQuat(const NxQuat& q)
{
    NxMat33 m;
    m.fromQuat(q);
    setGlobalPose(NxMat34(m, pose.t));
}

NxQuat ActorImpl::getGlobalOrientationQuat() const
{
    NxQuat q;
    pose.M.toQuat(q);
    return q;
}

// Only records the target. The start pose is taken at the first move of a pending target, so
// several moves before the target is cleared all share that start.
void ActorImpl::moveGlobalPose(const NxMat34& p)
{
    if (!IsKinematic())
        return ReportError(NXE_INVALID_OPERATION, "moveGlobalPose: the actor is not kinematic");
    if (!IsFinite(p))
        return ReportError(NXE_INVALID_PARAMETER, "moveGlobalPose: not a finite pose");
    if (!hasTarget)
        startPose = pose;
    targetPose = p;
    hasTarget = true;
}

void ActorImpl::moveGlobalPosition(const NxVec3& p)
{
    // The orientation of a pending target is kept if there is one, otherwise the current one.
    moveGlobalPose(NxMat34(hasTarget ? targetPose.M : pose.M, p));
}

void ActorImpl::setGroup(NxActorGroup g)
{
    group = g;
}

void ActorImpl::raiseActorFlag(NxActorFlag flag)
{
    actorFlags |= flag;
    ApplyResponseFlags();
}

void ActorImpl::clearActorFlag(NxActorFlag flag)
{
    actorFlags &= ~NxU32(flag);
    ApplyResponseFlags();
}

void ActorImpl::raiseBodyFlag(NxBodyFlag flag)
{
    if (!body)
        return ReportError(NXE_INVALID_OPERATION, "raiseBodyFlag: the actor is static");
    bodyFlags |= flag;
    ApplyBodyFlags();
}

void ActorImpl::clearBodyFlag(NxBodyFlag flag)
{
    if (!body)
        return ReportError(NXE_INVALID_OPERATION, "clearBodyFlag: the actor is static");
    bodyFlags &= ~NxU32(flag);
    ApplyBodyFlags();
}

// On entering kinematic mode the body is stopped and kept awake. On leaving it the body is woken
// and any target is dropped. Mass is recomputed in both cases, since kinematic bodies use mass 0.
// Gravity, frozen axes and energy sleep are reapplied on every call.
void ActorImpl::ApplyBodyFlags()
{
    if (!body)
        return;
    const bool kinematic = IsKinematic();
    const bool wasKinematic = body->isKinematicObject();
    if (kinematic != wasKinematic)
    {
        int f = body->getCollisionFlags();
        body->setCollisionFlags(kinematic ? (f | btCollisionObject::CF_KINEMATIC_OBJECT)
                                          : (f & ~btCollisionObject::CF_KINEMATIC_OBJECT));
        if (kinematic)
        {
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
            body->setActivationState(DISABLE_DEACTIVATION);
        }
        else
        {
            body->forceActivationState(ACTIVE_TAG);
            hasTarget = false;
        }
        UpdateMass();
    }
    if (bodyFlags & NX_BF_DISABLE_GRAVITY)
    {
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(btVector3(0, 0, 0));
    }
    else
    {
        body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(ToBt(scene.gravity));
    }
    // A frozen axis gets factor 0. With NX_BF_FROZEN_POS_Y the factor is (1,0,1), so a velocity of
    // (2,3,4) becomes (2,0,4) just below.
    body->setLinearFactor(btVector3(bodyFlags & NX_BF_FROZEN_POS_X ? 0 : 1,
                                    bodyFlags & NX_BF_FROZEN_POS_Y ? 0 : 1,
                                    bodyFlags & NX_BF_FROZEN_POS_Z ? 0 : 1));
    body->setAngularFactor(btVector3(bodyFlags & NX_BF_FROZEN_ROT_X ? 0 : 1,
                                     bodyFlags & NX_BF_FROZEN_ROT_Y ? 0 : 1,
                                     bodyFlags & NX_BF_FROZEN_ROT_Z ? 0 : 1));
    body->setLinearVelocity(body->getLinearVelocity() * body->getLinearFactor());
    body->setAngularVelocity(body->getAngularVelocity() * body->getAngularFactor());
    // With sleepEnergy 0.005, v is 0.1 for both thresholds, replacing the ones the constructor
    // set.
    if (sleepEnergy > 0 && (bodyFlags & NX_BF_ENERGY_SLEEP_TEST))
    {
        // Energy per unit mass e sleeps below the speed sqrt(2e).
        const float v = std::sqrt(2.0f * sleepEnergy);
        body->setSleepingThresholds(v, v);
    }
}

// A body has one response flag for all its shapes, so any single shape with NX_SF_DISABLE_RESPONSE
// turns contact response off for the whole body. Static objects are set shape by shape.
void ActorImpl::ApplyResponseFlags()
{
    const bool actorOff = (actorFlags & NX_AF_DISABLE_RESPONSE) != 0;
    auto apply = [&](btCollisionObject* o, bool off)
    {
        const int f = o->getCollisionFlags();
        o->setCollisionFlags(off ? (f | btCollisionObject::CF_NO_CONTACT_RESPONSE)
                                 : (f & ~btCollisionObject::CF_NO_CONTACT_RESPONSE));
    };
    if (body)
    {
        bool off = actorOff;
        for (NxShape* shape : shapes)
            off = off || (Core(*shape).flags & NX_SF_DISABLE_RESPONSE);
        apply(body.get(), off);
    }
    else
        for (NxShape* shape : shapes)
            apply(Core(*shape).object.get(),
                  actorOff || (Core(*shape).flags & NX_SF_DISABLE_RESPONSE));
}

// Uses the material's dynamic friction and restitution only; static friction is not passed to the
// library here.
void ActorImpl::ApplyMaterial()
{
    for (NxShape* shape : shapes)
    {
        ShapeCore& c = Core(*shape);
        NxMaterial* m = scene.getMaterialFromIndex(c.material);
        btCollisionObject* o = body ? static_cast<btCollisionObject*>(body.get()) : c.object.get();
        o->setFriction(m->getDynamicFriction());
        o->setRestitution(m->getRestitution());
        if (body)
            break; // one material for a body: its first shape's
    }
}

// Copies the simulated transform back into the cached pose, which force positions and pose setters
// read. Static actors keep their pose.
void ActorImpl::PullPose()
{
    if (body)
        pose = ToNx(body->getWorldTransform());
}

// Static and kinematic actors ignore the call without reporting an error.
void ActorImpl::setLinearVelocity(const NxVec3& v)
{
    if (!body || IsKinematic())
        return;
    // Frozen axes keep their place whatever velocity is given.
    body->setLinearVelocity(ToBt(v) * body->getLinearFactor());
    body->activate(true);
}

NxVec3 ActorImpl::getLinearVelocity() const
{
    return body ? ToNx(body->getLinearVelocity()) : NxVec3();
}

void ActorImpl::setAngularVelocity(const NxVec3& w)
{
    if (!body || IsKinematic())
        return;
    body->setAngularVelocity(ToBt(w) * body->getAngularFactor());
    body->activate(true);
}

NxVec3 ActorImpl::getAngularVelocity() const
{
    return body ? ToNx(body->getAngularVelocity()) : NxVec3();
}

// Only stored here; Damp applies it at each sub-step.
void ActorImpl::setLinearDamping(float d)
{
    if (!(d >= 0) || !std::isfinite(d))
        return ReportError(NXE_INVALID_PARAMETER, "setLinearDamping: not a damping");
    linearDamping = d;
}

void ActorImpl::setAngularDamping(float d)
{
    if (!(d >= 0) || !std::isfinite(d))
        return ReportError(NXE_INVALID_PARAMETER, "setAngularDamping: not a damping");
    angularDamping = d;
}

void ActorImpl::Damp(float h)
{
    // Each step keeps 1 / (1 + d h) of the velocity: any damping of 0 or
    // more slows the body smoothly, and a large one never reverses it.
    if (!body || IsKinematic() || !body->isActive())
        return;
    // With d=2 and h=0.1 the velocity is divided by 1.2, so it keeps about 83%.
    if (linearDamping > 0)
        body->setLinearVelocity(body->getLinearVelocity() / (1.0f + linearDamping * h));
    if (angularDamping > 0)
        body->setAngularVelocity(body->getAngularVelocity() / (1.0f + angularDamping * h));
}

void ActorImpl::setMass(float m)
{
    // A non-positive mass, or a static actor, is ignored without an error.
    if (!body || !(m > 0))
        return;
    mass = m;
    UpdateMass();
}

void ActorImpl::setMassSpaceInertiaTensor(const NxVec3& i)
{
    if (!body)
        return;
    // A zero tensor makes UpdateMass derive the inertia from the shape.
    inertia = i;
    UpdateMass();
}

NxVec3 ActorImpl::getMassSpaceInertiaTensor() const
{
    if (!body || IsKinematic())
        return NxVec3();
    const btVector3& inv = body->getInvInertiaDiagLocal();
    // Inverts the library's inverse inertia. An axis whose inverse is 0 reports 0.
    return NxVec3(inv.x() ? 1 / inv.x() : 0, inv.y() ? 1 / inv.y() : 0, inv.z() ? 1 / inv.z() : 0);
}

void ActorImpl::setCMassGlobalPose(const NxMat34& p)
{
    // The centre of mass is the actor's origin in this stand-in.
    setGlobalPose(p);
}

void ActorImpl::addForce(const NxVec3& f, NxForceMode mode, bool wakeup)
{
    // Applied at the actor's origin, so no torque is added.
    addForceAtPos(f, pose.t, mode, wakeup);
}

void ActorImpl::addLocalForce(const NxVec3& f, NxForceMode mode, bool wakeup)
{
    // The local force is rotated into the world by the actor's orientation.
    addForce(pose.M * f, mode, wakeup);
}

void ActorImpl::addForceAtPos(const NxVec3& f, const NxVec3& pos, NxForceMode mode, bool wakeup)
{
    if (!body || IsKinematic() || !f.isFinite())
        return;
    const btVector3 rel = ToBt(pos - pose.t);
    const btVector3 bf = ToBt(f);
    // Force-like modes add to the accumulated force and torque, acceleration scaled by mass.
    // Impulse modes act at once, and a velocity change becomes an impulse of mass × change. For
    // example, f=(0,0,1) applied one unit along +x adds torque (0,-1,0).
    switch (mode)
    {
    case NX_FORCE:
    case NX_SMOOTH_IMPULSE:
        force += bf;
        torque += rel.cross(bf);
        break;
    case NX_ACCELERATION:
        force += bf * mass;
        torque += rel.cross(bf * mass);
        break;
    case NX_IMPULSE: body->applyImpulse(bf, rel); break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE: body->applyImpulse(bf * mass, rel); break;
    }
    if (wakeup)
        body->activate(true);
}

void ActorImpl::addTorque(const NxVec3& t, NxForceMode mode, bool wakeup)
{
    if (!body || IsKinematic())
        return;
    // Any mode other than force or smooth impulse is applied at once as an unscaled torque
    // impulse.
    if (mode == NX_FORCE || mode == NX_SMOOTH_IMPULSE)
        torque += ToBt(t);
    else
        body->applyTorqueImpulse(ToBt(t));
    if (wakeup)
        body->activate(true);
}

bool ActorImpl::isSleeping() const
{
    // Static actors never report sleeping.
    return body && !body->isActive();
}

// The wake-up counter argument is ignored.
void ActorImpl::wakeUp(float)
{
    if (body && !IsKinematic())
        body->activate(true);
}

void ActorImpl::putToSleep()
{
    if (!body || IsKinematic())
        return;
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    // The body is stopped before being marked as sleeping.
    body->setActivationState(ISLAND_SLEEPING);
}

void ActorImpl::setSleepEnergyThreshold(float threshold)
{
    // Takes effect through ApplyBodyFlags only when positive and NX_BF_ENERGY_SLEEP_TEST is set.
    sleepEnergy = threshold;
    ApplyBodyFlags();
}

// ---------------------------------------------------------------- materials

NxScene& MaterialImpl::getScene() const
{
    return scene;
}

// An invalid description is rejected and the old values stay. The spring is copied into the
// material and the stored pointer cleared, so the material keeps no pointer to the caller's
// spring.
void MaterialImpl::loadFromDesc(const NxMaterialDesc& d)
{
    if (!d.isValid())
        return ReportError(NXE_INVALID_PARAMETER, "loadFromDesc: invalid material description");
    desc = d;
    hasSpring = d.spring != nullptr;
    if (d.spring)
        spring = *d.spring;
    desc.spring = nullptr;
    scene.MaterialChanged();
}

void MaterialImpl::saveToDesc(NxMaterialDesc& d) const
{
    // The caller's spring pointer survives the copy. It is nulled when the material has no spring
    // and filled when both exist.
    NxSpringDesc* keep = d.spring;
    d = desc;
    // The caller's spring record receives the spring, if both exist.
    d.spring = hasSpring ? keep : nullptr;
    if (hasSpring && keep)
        *keep = spring;
}

void MaterialImpl::setDynamicFriction(float f)
{
    // Material setters do no validation. Each one notifies the scene so it can push the change to
    // its actors.
    desc.dynamicFriction = f;
    scene.MaterialChanged();
}

void MaterialImpl::setStaticFriction(float f)
{
    desc.staticFriction = f;
    scene.MaterialChanged();
}

void MaterialImpl::setRestitution(float r)
{
    desc.restitution = r;
    scene.MaterialChanged();
}

} // namespace physx::detail
