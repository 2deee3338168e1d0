// Capsule character controllers: sweep and slide, our own rules (see the
// README), over the library's swept-shape test.
#include "sdk/physx/physx_internal.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

#include <algorithm>

namespace physx::detail
{

namespace
{
// Iterations of the sideways slide.
constexpr int kSlideIterations = 8;
// Distance kept from what a sweep touched.
constexpr float kGap = 1e-3f;

class ControllerImpl;

// Owns every controller it creates through the controllers list, and its destructor purges them,
// which also releases each controller's actor. updateControllers does nothing, so a controller's
// position changes only inside move or setPosition.
class ManagerImpl final : public NxControllerManager, Counted
{
public:
    ~ManagerImpl() override { purgeControllers(); }
    NxU32 getNbControllers() const override { return NxU32(controllers.size()); }
    NxController* getController(NxU32 index) override;
    NxController* createController(NxScene* scene, const NxControllerDesc& desc) override;
    void releaseController(NxController& controller) override;
    void purgeControllers() override;
    void updateControllers() override {}

    // Owning raw pointers. An entry is deleted only by releaseController, which erases it first,
    // so the list never holds a deleted controller.
    std::vector<ControllerImpl*> controllers;
};

struct SweepHit
{
    // Fraction of the swept displacement at first contact, from 0 to 1. When a sweep finds
    // nothing, this and the other fields keep their earlier values, so callers read them only
    // after Sweep returned true.
    float fraction = 1;
    NxVec3 point, normal;
    // The shape that was touched. ReportHit reads the public shape object from it.
    ShapeCore* shape = nullptr;
};

// A capsule that owns a kinematic actor. The position, radius and height fields here drive the
// sweeps, while the actor's first shape only mirrors radius and height.
class ControllerImpl final : public NxCapsuleController, Counted
{
public:
    ControllerImpl(SceneImpl& s, const NxCapsuleControllerDesc& d, NxActor* a)
        : scene(s), desc(d), actor(static_cast<ActorImpl*>(a)), position(d.position),
          radius(d.radius), height(d.height)
    {
        userData = d.userData;
    }
    // The controller owns its actor: deleting it releases that actor from the scene, so the scene
    // must outlive the controller.
    ~ControllerImpl() override { scene.releaseActor(*actor); }

    void move(const NxVec3& disp, NxU32 activeGroups, float minDist, NxU32& collisionFlags,
              float sharpness, const NxGroupsMask* groupsMask) override;
    bool setPosition(const NxExtendedVec3& p) override
    {
        // Teleports without sweeping, so there is no collision test and no hit callback. The actor
        // is placed with setGlobalPosition here, while move uses moveGlobalPosition.
        position = p;
        actor->setGlobalPosition(NxVec3(float(p.x), float(p.y), float(p.z)));
        return true;
    }
    const NxExtendedVec3& getPosition() const override { return position; }
    // No filtering is done; this is the same value as getPosition.
    const NxExtendedVec3& getFilteredPosition() const override { return position; }
    NxActor* getActor() const override { return actor; }
    void setStepOffset(float offset) override { desc.stepOffset = offset; }
    void setCollision(bool enabled) override { collision = enabled; }
    void setInteraction(NxCCTInteractionFlag flag) override { desc.interactionFlag = flag; }
    NxCCTInteractionFlag getInteraction() const override { return desc.interactionFlag; }
    NxControllerType getType() override { return NX_CONTROLLER_CAPSULE; }
    float getRadius() const override { return radius; }
    bool setRadius(float r) override
    {
        // Written as !(r > 0) so NaN is rejected along with zero and negatives. Sweeps read the
        // radius field, so they use the new size even when the actor's first shape is not a
        // capsule.
        if (!(r > 0))
            return false;
        radius = r;
        if (NxCapsuleShape* c = actor->shapes[0]->isCapsule())
            c->setRadius(r);
        return true;
    }
    float getHeight() const override { return height; }
    bool setHeight(float h) override
    {
        // Same rule as setRadius: NaN, zero and negative heights are rejected and leave everything
        // unchanged.
        if (!(h > 0))
            return false;
        height = h;
        if (NxCapsuleShape* c = actor->shapes[0]->isCapsule())
            c->setHeight(h);
        return true;
    }
    NxCapsuleClimbingMode getClimbingMode() const override { return desc.climbingMode; }
    bool setClimbingMode(NxCapsuleClimbingMode m) override
    {
        desc.climbingMode = m;
        return true;
    }

    // Sweeps the capsule (grown by the skin width) from p along d.
    bool Sweep(const NxVec3& p, const NxVec3& d, NxU32 groups, const NxGroupsMask* mask,
               SweepHit& hit) const;
    // Moves along d as far as allowed; reports a hit.  Returns the hit
    // normal's use for sliding.
    bool Advance(NxVec3& p, const NxVec3& d, NxU32 groups, const NxGroupsMask* mask, SweepHit& hit);
    void ReportHit(const SweepHit& hit, const NxVec3& d);
    // One up, side and down pass; returns the collision flags.
    NxU32 Pass(NxVec3& p, const NxVec3& disp, float stepUp, NxU32 groups, float minDist,
               const NxGroupsMask* mask);
    // Lowest point of the capsule grown by the skin width, given its centre; a negative skin width
    // counts as zero. Example: centre y 2, height 1, radius 0.5, skin 0.1 gives 2 - 0.5 - 0.5 -
    // 0.1 = 0.9.
    float Bottom(const NxVec3& center) const
    {
        return center.y - height / 2 - radius - std::max(desc.skinWidth, 0.0f);
    }

    SceneImpl& scene;
    NxCapsuleControllerDesc desc;
    ActorImpl* actor;
    NxExtendedVec3 position;
    float radius, height;
    bool collision = true;
    // Pass writes lastStepped and groundHeight, and move reads them straight afterwards to decide
    // on constrained climbing. lastStepped is reset at the start of each pass, but groundHeight
    // changes only on a downward hit.
    bool lastStepped = false;
    float groundHeight = 0;
};

// Uses an upright capsule with identity rotation. It returns whether any accepted contact was
// found and fills hit with the nearest one.
bool ControllerImpl::Sweep(const NxVec3& p, const NxVec3& d, NxU32 groups, const NxGroupsMask* mask,
                           SweepHit& hit) const
{
    struct Callback : btCollisionWorld::ConvexResultCallback
    {
        const ControllerImpl* self;
        NxU32 groups;
        const NxGroupsMask* mask;
        SweepHit* hit;
        bool found = false;

        // Maps a library object to its shape. Static shapes store the shape directly, while actor
        // objects store the actor and the child index picks the shape. A single-shape actor
        // ignores the index, and anything unknown gives null, so the contact is skipped.
        ShapeCore* ShapeOf(const btCollisionObject* o, int child) const
        {
            if (o->getUserIndex() == kStaticShapeObject)
                return static_cast<ShapeCore*>(o->getUserPointer());
            if (o->getUserIndex() != kActorObject)
                return nullptr;
            auto* a = static_cast<ActorImpl*>(o->getUserPointer());
            if (a->shapes.size() == 1)
                return &Core(*a->shapes[0]);
            if (child >= 0 && size_t(child) < a->shapes.size())
                return &Core(*a->shapes[size_t(child)]);
            return nullptr;
        }
        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
            // Filters out the controller's own actor at the broadphase, so the capsule never stops
            // against its own shape.
            if (o->getUserIndex() == kActorObject &&
                static_cast<ActorImpl*>(o->getUserPointer()) == self->actor)
                return false;
            return true;
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r,
                                 bool normalInWorld) override
        {
            // The child index comes from m_triangleIndex of the local shape info, and is -1 when
            // there is none.
            const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            ShapeCore* s = ShapeOf(r.m_hitCollisionObject, child);
            // A rejected contact returns the current closest fraction, so it does not narrow the
            // search. QuerySees applies the group and mask filters.
            if (!s || s->actor == self->actor ||
                !self->scene.QuerySees(*s, NX_ALL_SHAPES, groups, mask, true))
                return m_closestHitFraction;
            // Keeps only the nearest accepted contact; once one is found, any farther or equal one
            // is ignored.
            if (r.m_hitFraction >= m_closestHitFraction && found)
                return m_closestHitFraction;
            m_closestHitFraction = r.m_hitFraction;
            found = true;
            hit->fraction = r.m_hitFraction;
            // Gives the normal in world space: it is rotated by the hit object's basis when the
            // library reports it in local space.
            hit->normal =
                ToNx(normalInWorld ? r.m_hitNormalLocal
                                   : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                         r.m_hitNormalLocal);
            hit->normal.normalize();
            hit->point = ToNx(r.m_hitPointLocal);
            hit->shape = s;
            return r.m_hitFraction;
        }
    } cb;
    cb.self = this;
    cb.groups = groups;
    cb.mask = mask;
    cb.hit = &hit;
    // The capsule is grown by the skin width, with a negative width counted as zero, as in Bottom.
    btCapsuleShape capsule(radius + std::max(desc.skinWidth, 0.0f), height);
    const btTransform from(btQuaternion::getIdentity(), ToBt(p));
    const btTransform to(btQuaternion::getIdentity(), ToBt(p + d));
    scene.FreshenAabbs();
    scene.world->convexSweepTest(&capsule, from, to, cb, 0);
    return cb.found;
}

bool ControllerImpl::Advance(NxVec3& p, const NxVec3& d, NxU32 groups, const NxGroupsMask* mask,
                             SweepHit& hit)
{
    const float len = d.magnitude();
    // A zero-length move neither sweeps nor reports a hit.
    if (len <= 0)
        return false;
    // With collision off, or with no contact, the whole displacement is applied and false is
    // returned, so callers treat the move as unobstructed.
    if (!collision || !Sweep(p, d, groups, mask, hit))
    {
        p += d;
        return false;
    }
    // Stops kGap short of the contact so the next sweep does not start out touching. Example: len
    // 2, fraction 0.5 gives travel 0.999. The travel is clamped to 0 when the contact is closer
    // than kGap.
    const float travel = std::max(0.0f, hit.fraction * len - kGap);
    p += d * (travel / len);
    ReportHit(hit, d);
    return true;
}

void ControllerImpl::ReportHit(const SweepHit& hit, const NxVec3& d)
{
    if (!desc.callback)
        return;
    NxControllerShapeHit h;
    h.controller = this;
    h.shape = hit.shape->self;
    h.worldPos.set(hit.point.x, hit.point.y, hit.point.z);
    h.worldNormal = hit.normal;
    h.dir = d;
    // normalize returns the former magnitude, so dir becomes a unit vector and length keeps the
    // size of d.
    h.length = h.dir.normalize();
    desc.callback->onShapeHit(h);
}

NxU32 ControllerImpl::Pass(NxVec3& p, const NxVec3& disp, float stepUp, NxU32 groups, float minDist,
                           const NxGroupsMask* mask)
{
    NxU32 flags = 0;
    const NxVec3 side(disp.x, 0, disp.z);
    SweepHit hit;
    lastStepped = false;

    // 1. Up: the requested rise, plus the step offset while walking.
    const float rise = std::max(disp.y, 0.0f) + stepUp;
    float climbed = 0;
    if (rise > 0)
    {
        const float before = p.y;
        // The up flag is set only for a requested rise; a ceiling met while only stepping up does
        // not set it.
        if (Advance(p, NxVec3(0, rise, 0), groups, mask, hit) && disp.y > 0)
            flags |= NXCC_COLLISION_UP;
        // Counts only the step-offset part of the rise, which the down pass takes back. Example:
        // stepUp 0.5 and a ceiling after 0.2 give climbed 0.2.
        climbed = std::min(p.y - before, stepUp);
    }

    // 2. Sideways, sliding along what stops the capsule.
    NxVec3 left = side;
    // The slide ends after kSlideIterations, when what is left is no longer than minDist (a
    // negative minDist counts as 0), or when a move runs free.
    for (int i = 0; i < kSlideIterations && left.magnitude() > std::max(minDist, 0.0f); ++i)
    {
        if (!Advance(p, left, groups, mask, hit))
            break;
        flags |= NXCC_COLLISION_SIDES;
        // What is left, without its part into the obstacle's horizontal
        // normal (sliding never lifts the capsule).
        NxVec3 rest = left * (1.0f - hit.fraction);
        NxVec3 n(hit.normal.x, 0, hit.normal.z);
        // A floor or ceiling normal has no horizontal part, so there is nothing to slide along.
        if (n.normalize() == 0)
            break;
        const float into = rest.dot(n);
        // Only the part pointing into the obstacle is removed; motion away from it is kept.
        if (into < 0)
            rest -= n * into;
        left = rest;
    }

    // 3. Down: back by what the step offset lifted, plus the requested drop.
    const float drop = climbed + std::max(-disp.y, 0.0f);
    if (drop > 0 && Advance(p, NxVec3(0, -drop, 0), groups, mask, hit))
    {
        flags |= NXCC_COLLISION_DOWN;
        // lastStepped means the capsule landed after climbing. groundHeight is the y of the
        // contact point.
        lastStepped = climbed > 0;
        groundHeight = hit.point.y;
    }
    return flags;
}

// The sharpness argument is unnamed and never read.
void ControllerImpl::move(const NxVec3& disp, NxU32 groups, float minDist, NxU32& flags, float,
                          const NxGroupsMask* mask)
{
    flags = 0;
    // For a non-finite displacement, flags is set to 0 and nothing moves.
    if (!disp.isFinite())
        return;
    const NxVec3 start(float(position.x), float(position.y), float(position.z));
    NxVec3 p = start;
    const bool moving = NxVec3(disp.x, 0, disp.z).magnitude() > 0;
    const float stepOffset = std::max(desc.stepOffset, 0.0f);
    // The step offset is used only when there is horizontal motion and no requested rise.
    flags = Pass(p, disp, (moving && disp.y <= 0) ? stepOffset : 0.0f, groups, minDist, mask);
    // Constrained climbing: a step whose top lies higher above the
    // capsule's bottom than the step offset is not climbed; the move is made
    // again without stepping, so the capsule stops at the step's face.
    if (desc.climbingMode == CLIMB_CONSTRAINED && lastStepped &&
        groundHeight - Bottom(start) > stepOffset + kGap)
    {
        p = start;
        // The second pass starts from the same start point, and its flags replace those of the
        // first.
        flags = Pass(p, disp, 0.0f, groups, minDist, mask);
    }
    position.set(p.x, p.y, p.z);
    // Both the stored position, which getPosition returns, and the kinematic actor's target are
    // updated.
    actor->moveGlobalPosition(p);
}

NxController* ManagerImpl::getController(NxU32 index)
{
    // An index out of range gives null.
    return index < controllers.size() ? controllers[index] : nullptr;
}

NxController* ManagerImpl::createController(NxScene* scene, const NxControllerDesc& desc)
{
    // When ShouldFail says so, null is returned with nothing created and no error reported.
    if (ShouldFail("createController"))
        return nullptr;
    // dynamic_cast rejects scenes of any other implementation, and only capsule descriptions are
    // accepted.
    auto* impl = dynamic_cast<SceneImpl*>(scene);
    if (!impl || desc.getType() != NX_CONTROLLER_CAPSULE || !desc.isValid())
    {
        ReportError(NXE_INVALID_PARAMETER, "createController: invalid controller description");
        return nullptr;
    }
    const auto& cd = static_cast<const NxCapsuleControllerDesc&>(desc);
    NxCapsuleShapeDesc shape;
    shape.radius = cd.radius;
    shape.height = cd.height;
    NxBodyDesc body;
    // The body is kinematic, so only the controller moves it.
    body.flags |= NX_BF_KINEMATIC;
    body.mass = 1;
    NxActorDesc actorDesc;
    actorDesc.body = &body;
    actorDesc.shapes.push_back(&shape);
    actorDesc.globalPose.t =
        NxVec3(float(cd.position.x), float(cd.position.y), float(cd.position.z));
    NxActor* actor = impl->createActor(actorDesc);
    // If the actor cannot be created, null is returned and no controller is listed.
    if (!actor)
        return nullptr;
    auto* controller = new ControllerImpl(*impl, cd, actor);
    controllers.push_back(controller);
    return controller;
}

void ManagerImpl::releaseController(NxController& controller)
{
    auto it = std::find(controllers.begin(), controllers.end(), &controller);
    // A pointer this manager does not hold is ignored.
    if (it == controllers.end())
        return;
    controllers.erase(it);
    delete static_cast<ControllerImpl*>(&controller);
}

void ManagerImpl::purgeControllers()
{
    // Releases from the back so that each erase shifts nothing.
    while (!controllers.empty())
        releaseController(*controllers.back());
}

} // namespace

} // namespace physx::detail

bool NxControllerDesc::isValid() const
{
    // Only a Y up direction is accepted. A NaN skinWidth, stepOffset or slopeLimit fails its
    // comparison and makes the description invalid.
    return upDirection == NX_Y && std::isfinite(position.x) && std::isfinite(position.y) &&
           std::isfinite(position.z) && skinWidth >= 0 && stepOffset >= 0 && slopeLimit >= 0;
}

bool NxCapsuleControllerDesc::isValid() const
{
    return NxControllerDesc::isValid() && std::isfinite(radius) && std::isfinite(height) &&
           radius > 0 && height > 0;
}

NxControllerManager* NxCreateControllerManager(NxUserAllocator*)
{
    // The allocator argument is ignored.
    return new physx::detail::ManagerImpl;
}

void NxReleaseControllerManager(NxControllerManager* manager)
{
    // Must be given a manager made by NxCreateControllerManager. Deleting a null pointer does
    // nothing.
    delete static_cast<physx::detail::ManagerImpl*>(manager);
}
