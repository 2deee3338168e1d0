// Scenes: stepping inside fetchResults, pair filtering, contact reports,
// materials, queries and joints.
#include "sdk/physx/physx_internal.h"

#include <algorithm>
#include <cmath>

namespace physx::detail
{

namespace
{

// Maps a collision object to the actor behind it from its user index: an actor object stores the
// actor itself, and a static shape object stores a shape core whose actor is read. Any other index
// yields null, so callers must treat null as "not one of ours".
ActorImpl* ActorOf(const btCollisionObject* o)
{
    if (o->getUserIndex() == kActorObject)
        return static_cast<ActorImpl*>(o->getUserPointer());
    if (o->getUserIndex() == kStaticShapeObject)
        return static_cast<ShapeCore*>(o->getUserPointer())->actor;
    return nullptr;
}

// The shapes a collision object stands for.
template <class F>
void ForShapes(const btCollisionObject* o, F f)
{
    if (o->getUserIndex() == kStaticShapeObject)
        f(*static_cast<ShapeCore*>(o->getUserPointer()));
    else if (ActorImpl* a = ActorOf(o))
        for (ShapeCore* s : a->cores)
            f(*s);
}

// Pairs of objects that can never touch (two static shapes, two shapes of
// one actor) never become broad-phase pairs; the other rules depend on
// flags that change at any time and are applied at every step.
struct Filter : btOverlapFilterCallback
{
    // Only the permanent exclusions are decided here, once per new broad-phase pair. Group, mask
    // and actor flags are left to Dispatcher::Near because they can change after the pair already
    // exists.
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override
    {
        auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
        auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
        if (o0->getUserIndex() == kStaticShapeObject && o1->getUserIndex() == kStaticShapeObject)
            return false;
        // Two objects of the same actor are rejected. Two objects that both give null, neither an
        // actor nor a static shape, compare equal and are rejected as well.
        return ActorOf(o0) != ActorOf(o1);
    }
};

struct Dispatcher : btCollisionDispatcher
{
    Dispatcher(btCollisionConfiguration* c, SceneImpl* s) : btCollisionDispatcher(c), scene(s)
    {
        setNearCallback(&Near);
    }
    // Runs for every overlapping broad-phase pair on each collision pass, so filter changes made
    // between steps take effect on the next step without rebuilding pairs.
    static void Near(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info)
    {
        auto& self = static_cast<Dispatcher&>(d);
        auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        // When the pair fails, the narrow phase is skipped. Its old manifolds would otherwise keep
        // their points, and CollectContacts would still report them as touching.
        if (!self.scene->ObjectsCollide(o0, o1))
        {
            // Drop what the pair touched before it was filtered out.
            if (pair.m_algorithm)
            {
                btManifoldArray manifolds;
                pair.m_algorithm->getAllContactManifolds(manifolds);
                for (int i = 0; i < manifolds.size(); ++i)
                    manifolds[i]->clearManifold();
            }
            return;
        }
        btCollisionDispatcher::defaultNearCallback(pair, d, info);
    }
    SceneImpl* scene;
};

// Applies one filter operator to a 32-bit word. An operator not listed falls back to AND. For
// example, NAND of 0b1100 and 0b1010 is ~0b1000, which leaves every bit set except bit 3.
NxU32 ApplyOp(NxFilterOp op, NxU32 a, NxU32 b)
{
    switch (op)
    {
    case NX_FILTEROP_AND: return a & b;
    case NX_FILTEROP_OR: return a | b;
    case NX_FILTEROP_XOR: return a ^ b;
    case NX_FILTEROP_NAND: return ~(a & b);
    case NX_FILTEROP_NOR: return ~(a | b);
    case NX_FILTEROP_NXOR: return ~(a ^ b);
    default: return a & b;
    }
}

// SWAP_AND pairs each half of a with the opposite half of b: bits0 and bits1 against bits2 and
// bits3, and the reverse. Every other operator works word by word through the scalar overload.
NxGroupsMask ApplyOp(NxFilterOp op, const NxGroupsMask& a, const NxGroupsMask& b)
{
    NxGroupsMask r;
    if (op == NX_FILTEROP_SWAP_AND)
    {
        r.bits0 = a.bits0 & b.bits2;
        r.bits1 = a.bits1 & b.bits3;
        r.bits2 = a.bits2 & b.bits0;
        r.bits3 = a.bits3 & b.bits1;
        return r;
    }
    r.bits0 = ApplyOp(op, a.bits0, b.bits0);
    r.bits1 = ApplyOp(op, a.bits1, b.bits1);
    r.bits2 = ApplyOp(op, a.bits2, b.bits2);
    r.bits3 = ApplyOp(op, a.bits3, b.bits3);
    return r;
}

// Rotation is spherically interpolated through quaternions and translation is interpolated
// linearly. With alpha 0.5, the translation is the midpoint of a.t and b.t.
NxMat34 Interpolate(const NxMat34& a, const NxMat34& b, float alpha)
{
    NxQuat qa, qb;
    a.M.toQuat(qa);
    b.M.toQuat(qb);
    const btQuaternion q =
        btQuaternion(qa.x, qa.y, qa.z, qa.w).slerp(btQuaternion(qb.x, qb.y, qb.z, qb.w), alpha);
    NxMat33 m;
    m.fromQuat(NxQuat(q.x(), q.y(), q.z(), q.w()));
    // At alpha 1 or more, b's matrix is used as given, so the last sub-step lands exactly on the
    // target instead of on a matrix rebuilt from a quaternion.
    return NxMat34(alpha >= 1 ? b.M : m, a.t + (b.t - a.t) * alpha);
}

} // namespace

// ---------------------------------------------------------------- scene

SceneImpl::SceneImpl(SdkImpl& s, const NxSceneDesc& desc)
    : sdk(s), gravity(desc.gravity), maxTimestep(desc.maxTimestep), maxIter(desc.maxIter),
      method(desc.timeStepMethod)
{
    // Every collision-group pair starts enabled. setGroupCollisionFlag only ever turns pairs off
    // or back on.
    for (auto& row : groupTable)
        row.fill(true);
    userData = desc.userData;
    contactReport = desc.userContactReport;
    configuration = std::make_unique<btDefaultCollisionConfiguration>();
    // A shape meeting a plane gets a whole contact patch at once, not the
    // one deepest point per step that lets a box landing flat rock on a
    // corner, turn and work its way into the ground.
    configuration->setPlaneConvexMultipointIterations();
    // This sets a global of the physics library, not a member, so every scene in the process uses
    // the same contact-added callback.
    gContactAddedCallback = &MeshEdgeContact;
    dispatcher = std::make_unique<Dispatcher>(configuration.get(), this);
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                      solver.get(), configuration.get());
    filter = std::make_unique<Filter>();
    // The filter must be installed before any object is added; otherwise pairs created earlier
    // would skip its same-actor and static-static test.
    world->getPairCache()->setOverlapFilterCallback(filter.get());
    world->setGravity(ToBt(gravity));
    // Solver iterations are fixed at 8 here. maxIter is not a solver setting; fetchResults uses it
    // as the sub-step cap.
    world->getSolverInfo().m_numIterations = 8;
    // Deterministic: no randomised solver order.
    world->getSolverInfo().m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
    // Slot 0 holds the default material. createMaterial never hands out index 0, releaseMaterial
    // refuses it, and getMaterialFromIndex falls back to it.
    materials.push_back(std::make_unique<MaterialImpl>(*this, 0, NxMaterialDesc()));
    if (desc.groundPlane)
    {
        NxPlaneShapeDesc plane;
        NxActorDesc actor;
        actor.shapes.push_back(&plane);
        // The ground plane goes through the public createActor path, so it is an ordinary static
        // actor listed in actorList.
        createActor(actor);
    }
}

SceneImpl::~SceneImpl()
{
    // Joints go first, while the bodies they connect still exist. The world is destroyed only
    // after both loops, because releasing a joint removes its constraint from the world.
    while (!jointList.empty())
        releaseJoint(*jointList.back());
    while (!actorList.empty())
        releaseActor(*actorList.back());
    world.reset();
}

NxPhysicsSDK& SceneImpl::getPhysicsSDK()
{
    return sdk;
}

void SceneImpl::setGravity(const NxVec3& g)
{
    gravity = g;
    world->setGravity(ToBt(g));
    // Each actor reapplies its body flags after gravity changes, which keeps per-body settings in
    // step with the new world gravity.
    for (NxActor* a : actorList)
        static_cast<ActorImpl*>(a)->ApplyBodyFlags();
}

void SceneImpl::setTiming(float step, NxU32 iterations, NxTimeStepMethod m)
{
    maxTimestep = step;
    maxIter = iterations;
    method = m;
}

void SceneImpl::getTiming(float& step, NxU32& iterations, NxTimeStepMethod& m,
                          NxU32* numSubSteps) const
{
    step = maxTimestep;
    iterations = maxIter;
    m = method;
    // The sub-step count is the one used by the most recent fetchResults that ran, not one
    // predicted for the next call.
    if (numSubSteps)
        *numSubSteps = lastSubSteps;
}

void SceneImpl::simulate(float elapsedTime)
{
    // A negative, NaN or infinite time is reported and ignored, and any pending time is left
    // untouched.
    if (!std::isfinite(elapsedTime) || elapsedTime < 0)
        return ReportError(NXE_INVALID_PARAMETER, "simulate: bad elapsed time");
    // The step runs in fetchResults; a second call before it adds its time.
    elapsed = pending ? elapsed + elapsedTime : elapsedTime;
    pending = true;
}

bool SceneImpl::fetchResults(NxSimulationStatus, bool, NxU32* errorState)
{
    if (errorState)
        *errorState = 0;
    // Without a preceding simulate, nothing runs and false is returned, so repeated fetchResults
    // calls are harmless.
    if (!pending)
        return false;
    pending = false;
    NxU32 steps = 0;
    float h = 0;
    // Fixed mode runs whole steps of maxTimestep and carries the remainder. With h 0.01 and
    // accumulated 0.035, it runs 3 steps and keeps 0.005. With maxIter 2, it runs 2 steps and
    // keeps 0. With maxIter 0, no step ever runs and the time is discarded.
    if (method == NX_TIMESTEP_FIXED)
    {
        h = maxTimestep;
        accumulated += elapsed;
        // A step size of zero or less gives no steps. While maxIter is above 0, accumulated time
        // keeps growing.
        const double whole = h > 0 ? std::floor(accumulated / h) : 0.0;
        if (whole >= double(maxIter))
        {
            // Time beyond the sub-step cap is dropped, not carried.
            steps = maxIter;
            accumulated = 0;
        }
        else
        {
            steps = NxU32(whole);
            accumulated -= whole * h;
        }
    }
    else if (elapsed > 0)
    {
        // Variable: one step of the elapsed time, cut into equal sub-steps
        // no longer than the maximum.
        steps = maxTimestep > 0 ? NxU32(std::ceil(elapsed / maxTimestep)) : 1;
        steps = std::clamp<NxU32>(steps, 1, std::max<NxU32>(maxIter, 1));
        h = elapsed / float(steps);
    }
    elapsed = 0;
    // Contacts collect across every sub-step of this call, so one report per pair covers the whole
    // frame.
    contacts.clear();
    for (NxU32 i = 0; i < steps; ++i)
        Step(h, i, steps);
    lastSubSteps = steps;
    // The next step's collision pass refreshes every moving body's box
    // anyway; only a query in between needs them now.
    aabbsStale = steps > 0 || aabbsStale;
    // Poses are read back after the last sub-step. User forces are cleared only here, so a force
    // set before simulate acts on every sub-step of the frame.
    for (NxActor* a : actorList)
    {
        auto* impl = static_cast<ActorImpl*>(a);
        impl->PullPose();
        impl->force.setZero();
        impl->torque.setZero();
    }
    if (steps > 0)
        DeliverContacts(h * float(steps));
    return true;
}

void SceneImpl::Step(float h, NxU32 subStep, NxU32 subSteps)
{
    for (NxActor* a : actorList)
    {
        auto* impl = static_cast<ActorImpl*>(a);
        if (impl->hasTarget && impl->body)
        {
            // A kinematic target is reached in equal slices. With 3 sub-steps, alpha goes 1/3,
            // 2/3, 1, and the target is cleared on the last one.
            const float alpha = float(subStep + 1) / float(subSteps);
            const NxMat34 p = Interpolate(impl->startPose, impl->targetPose, alpha);
            impl->body->setWorldTransform(ToBt(p));
            impl->pose = p;
            if (subStep + 1 == subSteps)
                impl->hasTarget = false;
        }
        // Forces are applied again every sub-step because the library clears applied forces after
        // each of its steps.
        if (impl->body && !impl->IsKinematic() && (!impl->force.isZero() || !impl->torque.isZero()))
        {
            impl->body->applyCentralForce(impl->force);
            impl->body->applyTorque(impl->torque);
        }
        impl->Damp(h);
    }
    // Passing 0 as the sub-step limit makes the library take exactly one step of h, with no
    // internal fixed-step splitting.
    world->stepSimulation(h, 0, h);
    CollectContacts(h);
}

void SceneImpl::CollectContacts(float)
{
    const int n = dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i)
    {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        // Manifolds come from every pair the dispatcher still holds, including pairs filtered out
        // in Near. Those were emptied there, so this check skips them.
        if (m->getNumContacts() == 0)
            continue;
        ActorImpl* a0 = ActorOf(m->getBody0());
        ActorImpl* a1 = ActorOf(m->getBody1());
        if (!a0 || !a1 || a0 == a1)
            continue;
        // A group pair with no flags wants no report, so its contacts are not recorded.
        // DeliverContacts then also sees no start or end for it.
        if (getActorGroupPairFlags(a0->group, a1->group) == 0)
            continue;
        // Only points within 1e-3 of touching count. A manifold holding nothing but near-miss
        // points is not a contact.
        bool touching = false;
        for (int p = 0; p < m->getNumContacts(); ++p)
            if (m->getContactPoint(p).getDistance() <= 1e-3f)
                touching = true;
        if (!touching)
            continue;
        // The key orders the two serials, so the same pair merges across sub-steps and manifolds
        // whichever body the library lists first. actors[0] is always the lower serial.
        const bool swap = a0->serial > a1->serial;
        PairState& state =
            contacts[{std::min(a0->serial, a1->serial), std::max(a0->serial, a1->serial)}];
        state.actors[0] = swap ? a1 : a0;
        state.actors[1] = swap ? a0 : a1;
        for (int p = 0; p < m->getNumContacts(); ++p)
        {
            const btManifoldPoint& pt = m->getContactPoint(p);
            if (pt.getDistance() > 1e-3f)
                continue;
            // The library's normal points from body 1 to body 0.
            const btVector3 normal = swap ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
            state.impulse += normal * pt.getAppliedImpulse();
            state.friction += pt.m_lateralFrictionDir1 * pt.m_appliedImpulseLateral1 +
                              pt.m_lateralFrictionDir2 * pt.m_appliedImpulseLateral2;
            ++state.points;
            // The deepest point so far wins. points == 1 takes the very first point regardless of
            // depth's earlier value.
            if (-pt.getDistance() >= state.depth || state.points == 1)
            {
                state.depth = -pt.getDistance();
                state.point = ToNx(pt.getPositionWorldOnB());
                state.normal = ToNx(normal);
            }
        }
    }
}

void SceneImpl::DeliverContacts(float stepTime)
{
    // Reports are gathered before any callback runs. releaseActor inside a callback erases entries
    // from contacts and touchingBefore, which would break these loops.
    std::vector<std::pair<NxContactPair, NxU32>> reports;
    for (auto& [key, state] : contacts)
    {
        const NxU32 flags = getActorGroupPairFlags(state.actors[0]->group, state.actors[1]->group);
        NxU32 events = flags & NX_NOTIFY_ON_TOUCH;
        // A pair not present after the previous fetch is starting to touch now. Force-only pairs
        // are still reported, with no event bits.
        if (!touchingBefore.count(key))
            events |= flags & NX_NOTIFY_ON_START_TOUCH;
        if (!events && !(flags & NX_NOTIFY_FORCES))
            continue;
        NxContactPair pair;
        pair.actors[0] = state.actors[0];
        pair.actors[1] = state.actors[1];
        if (flags & NX_NOTIFY_FORCES)
        {
            pair.sumNormalForce = ToNx(state.impulse / stepTime);
            pair.sumFrictionForce = ToNx(state.friction / stepTime);
        }
        pair.point = state.point;
        pair.normal = state.normal;
        pair.pointCount = state.points;
        reports.push_back({pair, events | (flags & NX_NOTIFY_FORCES)});
    }
    // Pairs touching last time but missing now have ended. They are reported with actors only and
    // no points or forces.
    for (auto& [key, state] : touchingBefore)
    {
        if (contacts.count(key))
            continue;
        const NxU32 flags = getActorGroupPairFlags(state.actors[0]->group, state.actors[1]->group);
        if (!(flags & NX_NOTIFY_ON_END_TOUCH))
            continue;
        NxContactPair pair;
        pair.actors[0] = state.actors[0];
        pair.actors[1] = state.actors[1];
        reports.push_back({pair, NX_NOTIFY_ON_END_TOUCH});
    }
    // The snapshot is taken even without a report object, so start and end events stay consistent
    // if one is attached later.
    touchingBefore = contacts;
    if (!contactReport)
        return;
    for (auto& [pair, events] : reports)
        contactReport->onContactNotify(pair, events);
}

// Drops every recorded pair that involves the actor, so neither DeliverContacts loop reads an
// actor that has been deleted.
void SceneImpl::ForgetActor(ActorImpl* actor)
{
    for (auto* map : {&contacts, &touchingBefore})
        for (auto it = map->begin(); it != map->end();)
            it = (it->second.actors[0] == actor || it->second.actors[1] == actor) ? map->erase(it)
                                                                                  : std::next(it);
}

const NxDebugRenderable* SceneImpl::getDebugRenderable()
{
    // The returned renderable points into debugLines, so it stays valid only until the next call
    // clears and refills them.
    debugLines.clear();
    for (NxActor* a : actorList)
    {
        auto* impl = static_cast<ActorImpl*>(a);
        for (NxShape* s : impl->shapes)
        {
            const ShapeCore& c = Core(*s);
            if (c.type == NX_SHAPE_PLANE)
                continue;
            NxVec3 lo, hi;
            ShapeAabb(c, impl->ShapePose(c), lo, hi);
            // Bits 0, 1 and 2 of the corner index choose hi over lo for x, y and z. For example,
            // corner 5 is (hi.x, lo.y, hi.z). Each listed edge joins two corners that differ in
            // one bit.
            auto corner = [&](int i)
            { return NxVec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
            static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                              {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
            for (const auto& e : kEdges)
                debugLines.push_back(
                    {corner(e[0]), corner(e[1]), impl->isDynamic() ? 0xFF00FF00u : 0xFFFFFFFFu});
        }
    }
    debug = std::make_unique<NxDebugRenderable>(0, nullptr, NxU32(debugLines.size()),
                                                debugLines.data(), 0, nullptr);
    return debug.get();
}

// ---------------------------------------------------------------- materials

NxMaterial* SceneImpl::createMaterial(const NxMaterialDesc& desc)
{
    if (ShouldFail("createMaterial"))
        return nullptr;
    if (!desc.isValid())
    {
        ReportError(NXE_INVALID_PARAMETER, "createMaterial: invalid material description");
        return nullptr;
    }
    // The search starts at 1 and reuses the first freed slot. With slots [default, A, empty, B],
    // the new material takes index 2.
    size_t index = 1;
    while (index < materials.size() && materials[index])
        ++index;
    // The index must fit 0xFFFF, so once every slot up to that bound is taken, creation fails.
    if (index > 0xFFFF)
    {
        ReportError(NXE_OUT_OF_MEMORY, "createMaterial: no material index left");
        return nullptr;
    }
    if (index == materials.size())
        materials.emplace_back();
    materials[index] = std::make_unique<MaterialImpl>(*this, NxMaterialIndex(index), desc);
    materials[index]->loadFromDesc(desc);
    return materials[index].get();
}

void SceneImpl::releaseMaterial(NxMaterial& material)
{
    const NxMaterialIndex index = material.getMaterialIndex();
    // The pointer comparison rejects a material whose index matches a slot here but which belongs
    // to another scene.
    if (index == 0 || index >= materials.size() || materials[index].get() != &material)
        return ReportError(NXE_INVALID_OPERATION, "releaseMaterial: not a releasable material");
    materials[index].reset();
    // After the slot empties, its index reads the default material, and each actor reapplies its
    // materials.
    MaterialChanged();
}

NxU32 SceneImpl::getNbMaterials() const
{
    // The default material in slot 0 is counted, so a fresh scene reports 1.
    return NxU32(std::count_if(materials.begin(), materials.end(),
                               [](const auto& m) { return m != nullptr; }));
}

NxMaterial* SceneImpl::getMaterialFromIndex(NxMaterialIndex index)
{
    // An index with no material reads the default material.
    if (index < materials.size() && materials[index])
        return materials[index].get();
    return materials[0].get();
}

void SceneImpl::MaterialChanged()
{
    for (NxActor* a : actorList)
        static_cast<ActorImpl*>(a)->ApplyMaterial();
}

// ---------------------------------------------------------------- actors

NxActor* SceneImpl::createActor(const NxActorDesc& desc)
{
    if (ShouldFail("createActor"))
        return nullptr;
    if (!desc.isValid())
    {
        ReportError(NXE_INVALID_PARAMETER, "createActor: invalid actor description");
        return nullptr;
    }
    // The scene owns the actor through this raw pointer until releaseActor or the destructor
    // deletes it.
    auto* actor = new ActorImpl(*this, desc);
    actorList.push_back(actor);
    return actor;
}

void SceneImpl::releaseActor(NxActor& actor)
{
    auto it = std::find(actorList.begin(), actorList.end(), &actor);
    if (it == actorList.end())
        return ReportError(NXE_INVALID_OPERATION, "releaseActor: not an actor of this scene");
    auto* impl = static_cast<ActorImpl*>(&actor);
    // The loop walks a copy because JointImpl::ForgetActor erases the joint from impl->joints.
    for (JointImpl* j : std::vector<JointImpl*>(impl->joints))
        j->ForgetActor(impl);
    ForgetActor(impl);
    actorList.erase(it);
    delete impl;
}

// ---------------------------------------------------------------- filtering

void SceneImpl::setActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2, NxU32 flags)
{
    // The key is ordered, so (3,7) and (7,3) set the same entry. A pair never set reads 0.
    pairFlags[{std::min(g1, g2), std::max(g1, g2)}] = flags;
}

NxU32 SceneImpl::getActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2) const
{
    auto it = pairFlags.find({std::min(g1, g2), std::max(g1, g2)});
    return it == pairFlags.end() ? 0 : it->second;
}

void SceneImpl::setGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2, bool enable)
{
    if (g1 >= 32 || g2 >= 32)
        return ReportError(NXE_INVALID_PARAMETER, "setGroupCollisionFlag: group above 31");
    // The table is kept symmetric. Groups 32 and above are rejected here, and
    // getGroupCollisionFlag reads them as never colliding.
    groupTable[g1][g2] = groupTable[g2][g1] = enable;
}

bool SceneImpl::getGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2) const
{
    return g1 < 32 && g2 < 32 && groupTable[g1][g2];
}

void SceneImpl::setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2)
{
    ops[0] = op0;
    ops[1] = op1;
    ops[2] = op2;
    // Any filter setter switches mask filtering on. Until then, MaskPasses lets every pair
    // through.
    filterSet = true;
}

void SceneImpl::setFilterBool(bool flag)
{
    filterBool = flag;
    filterSet = true;
}

void SceneImpl::setFilterConstant0(const NxGroupsMask& mask)
{
    constants[0] = mask;
    filterSet = true;
}

void SceneImpl::setFilterConstant1(const NxGroupsMask& mask)
{
    constants[1] = mask;
    filterSet = true;
}

bool SceneImpl::MaskPasses(const NxGroupsMask& a, const NxGroupsMask& b) const
{
    if (!filterSet)
        return true;
    // The test computes ((a op0 c0) op2 (b op1 c1)). For example, with all three ops AND, both
    // constants all ones and filterBool true, a pair passes when a & b shares a bit.
    const NxGroupsMask r =
        ApplyOp(ops[2], ApplyOp(ops[0], a, constants[0]), ApplyOp(ops[1], b, constants[1]));
    const bool nonZero = (r.bits0 | r.bits1 | r.bits2 | r.bits3) != 0;
    return nonZero == filterBool;
}

bool SceneImpl::ShapesCollide(const ShapeCore& a, const ShapeCore& b) const
{
    if ((a.flags | b.flags) & NX_SF_DISABLE_COLLISION)
        return false;
    if (!getGroupCollisionFlag(a.group, b.group))
        return false;
    return MaskPasses(a.groupsMask, b.groupsMask);
}

bool SceneImpl::ActorsCollide(const ActorImpl& a, const ActorImpl& b) const
{
    if (&a == &b)
        return false;
    if ((a.actorFlags | b.actorFlags) & NX_AF_DISABLE_COLLISION)
        return false;
    // Something must move under forces for a contact to matter.
    const bool aMoves = a.body && !a.IsKinematic();
    const bool bMoves = b.body && !b.IsKinematic();
    return aMoves || bMoves;
}

// Queries call this before using the broad phase, so bounds reflect the poses left by the last
// fetchResults.
void SceneImpl::FreshenAabbs() const
{
    if (!aabbsStale)
        return;
    aabbsStale = false;
    world->updateAabbs();
}

bool SceneImpl::ObjectsCollide(const btCollisionObject* o0, const btCollisionObject* o1) const
{
    ActorImpl* a0 = ActorOf(o0);
    ActorImpl* a1 = ActorOf(o1);
    if (!a0 || !a1 || !ActorsCollide(*a0, *a1))
        return false;
    // The whole object pair collides if any one pair of their shapes does. The outer test stops
    // scanning once a match is found.
    bool any = false;
    ForShapes(o0,
              [&](const ShapeCore& s0)
              {
                  if (!any)
                      ForShapes(o1,
                                [&](const ShapeCore& s1) { any = any || ShapesCollide(s0, s1); });
              });
    return any;
}

bool SceneImpl::QuerySees(const ShapeCore& s, NxShapesType shapeType, NxU32 groups,
                          const NxGroupsMask* groupsMask, bool collision) const
{
    // For example, groups 0b101 lets a shape in group 0 or 2 be seen. Group 1, or any group of 32
    // or more, is never seen.
    const bool dynamic = s.actor->isDynamic();
    if (!(shapeType & (dynamic ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES)))
        return false;
    if (s.group >= 32 || !((groups >> s.group) & 1))
        return false;
    if (groupsMask && !MaskPasses(*groupsMask, s.groupsMask))
        return false;
    // Overlap queries honour the collision-disable flags of the shape and its actor, while
    // raycasts honour only the raycast-disable flag.
    if (collision)
        return !(s.flags & NX_SF_DISABLE_COLLISION) &&
               !(s.actor->actorFlags & NX_AF_DISABLE_COLLISION);
    return !(s.flags & NX_SF_DISABLE_RAYCASTING);
}

void SceneImpl::ShapesInBox(const NxVec3& lo, const NxVec3& hi, std::vector<ShapeCore*>& out) const
{
    struct Callback : btBroadphaseAabbCallback
    {
        std::vector<ShapeCore*>* out;
        // Candidates are whole objects whose bounds touch the box, expanded into their shapes.
        // Callers still run the exact test, and returning true keeps the walk going.
        bool process(const btBroadphaseProxy* proxy) override
        {
            ForShapes(static_cast<btCollisionObject*>(proxy->m_clientObject),
                      [&](ShapeCore& s) { out->push_back(&s); });
            return true;
        }
    } cb;
    cb.out = &out;
    out.clear();
    FreshenAabbs();
    broadphase->aabbTest(ToBt(lo), ToBt(hi), cb);
}

void SceneImpl::ShapesAlongRay(const NxVec3& from, const NxVec3& to,
                               std::vector<ShapeCore*>& out) const
{
    struct Callback : btBroadphaseRayCallback
    {
        std::vector<ShapeCore*>* out;
        bool process(const btBroadphaseProxy* proxy) override
        {
            ForShapes(static_cast<btCollisionObject*>(proxy->m_clientObject),
                      [&](ShapeCore& s) { out->push_back(&s); });
            return true;
        }
    } cb;
    cb.out = &out;
    out.clear();
    const btVector3 f = ToBt(from), t = ToBt(to);
    btVector3 dir = t - f;
    const btScalar len = dir.length();
    // A zero-length segment finds nothing.
    if (len <= 0)
        return;
    dir /= len;
    for (int i = 0; i < 3; ++i)
    {
        // These fields are filled by hand before rayTest. A zero direction component gets a large
        // inverse instead of dividing by zero.
        cb.m_rayDirectionInverse[i] = dir[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / dir[i];
        cb.m_signs[i] = cb.m_rayDirectionInverse[i] < 0;
    }
    // Since dir has unit length, this is the segment length, which bounds the walk to the segment.
    cb.m_lambda_max = dir.dot(t - f);
    FreshenAabbs();
    broadphase->rayTest(f, t, cb);
}

// ---------------------------------------------------------------- queries

namespace
{
// Rays longer than this are cut: nothing in a scene lies farther.
constexpr float kLongestRay = 1e6f;

// Scratch list reused by queries on the same thread, which avoids an allocation per query.
thread_local std::vector<ShapeCore*> tCandidates;
} // namespace

NxShape* SceneImpl::raycastClosestShape(const NxRay& ray, NxShapesType shapeType, NxRaycastHit& hit,
                                        NxU32 groups, float maxDist, NxU32,
                                        const NxGroupsMask* groupsMask) const
{
    hit = NxRaycastHit();
    NxVec3 dir = ray.dir;
    // A zero direction, a non-finite origin, or a NaN or negative maximum distance returns no hit.
    // hit has already been reset.
    if (dir.normalize() == 0 || !ray.orig.isFinite() || !(maxDist >= 0))
        return nullptr;
    const float reach = std::min(maxDist, kLongestRay);
    std::vector<ShapeCore*>& candidates = tCandidates;
    ShapesAlongRay(ray.orig, ray.orig + dir * reach, candidates);
    NxRaycastHit best;
    best.distance = NX_MAX_F32;
    NxRaycastHit h;
    for (ShapeCore* s : candidates)
    {
        if (!QuerySees(*s, shapeType, groups, groupsMask, false))
            continue;
        if (RayShape(*s, s->actor->ShapePose(*s), ray.orig, dir, reach, h) &&
            h.distance < best.distance)
        {
            best = h;
            best.shape = s->self;
        }
    }
    // Only a shape that actually passed RayShape sets best.shape, which is otherwise left at the
    // value NxRaycastHit starts with.
    if (!best.shape)
        return nullptr;
    hit = best;
    return best.shape;
}

NxU32 SceneImpl::raycastAllShapes(const NxRay& ray, NxUserRaycastReport& report,
                                  NxShapesType shapeType, NxU32 groups, float maxDist, NxU32,
                                  const NxGroupsMask* groupsMask) const
{
    NxVec3 dir = ray.dir;
    if (dir.normalize() == 0 || !ray.orig.isFinite() || !(maxDist >= 0))
        return 0;
    const float reach = std::min(maxDist, kLongestRay);
    std::vector<ShapeCore*> candidates;
    ShapesAlongRay(ray.orig, ray.orig + dir * reach, candidates);
    std::vector<NxRaycastHit> hits;
    NxRaycastHit h;
    for (ShapeCore* s : candidates)
    {
        if (!QuerySees(*s, shapeType, groups, groupsMask, false))
            continue;
        if (RayShape(*s, s->actor->ShapePose(*s), ray.orig, dir, reach, h))
        {
            h.shape = s->self;
            hits.push_back(h);
        }
    }
    // Nearest first.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const NxRaycastHit& a, const NxRaycastHit& b)
                     { return a.distance < b.distance; });
    NxU32 reported = 0;
    for (const NxRaycastHit& hit : hits)
    {
        // The count includes the hit whose callback asked to stop. With 3 hits and false on the
        // second, 2 is returned.
        ++reported;
        if (!report.onHit(hit))
            break;
    }
    return reported;
}

bool SceneImpl::raycastAnyShape(const NxRay& ray, NxShapesType shapeType, NxU32 groups,
                                float maxDist, const NxGroupsMask* groupsMask) const
{
    NxRaycastHit hit;
    // This runs the full closest-hit search and keeps only whether anything was hit.
    return raycastClosestShape(ray, shapeType, hit, groups, maxDist, 0, groupsMask) != nullptr;
}

NxU32 SceneImpl::overlapSphereShapes(const NxSphere& sphere, NxShapesType shapeType, NxU32 nbShapes,
                                     NxShape** shapes, NxUserEntityReport<NxShape*>* callback,
                                     NxU32 activeGroups, const NxGroupsMask* groupsMask, bool)
{
    if (!sphere.center.isFinite() || !(sphere.radius >= 0))
        return 0;
    const NxVec3 ext(sphere.radius, sphere.radius, sphere.radius);
    std::vector<ShapeCore*>& candidates = tCandidates;
    ShapesInBox(sphere.center - ext, sphere.center + ext, candidates);
    NxU32 found = 0;
    for (ShapeCore* s : candidates)
    {
        if (!QuerySees(*s, shapeType, activeGroups, groupsMask, true))
            continue;
        if (!SphereOverlapsShape(*s, s->actor->ShapePose(*s), sphere.center, sphere.radius))
            continue;
        // The return value counts every overlap even past nbShapes. With nbShapes 2, 5 overlaps
        // and no callback, 2 shapes are written and 5 is returned.
        if (shapes && found < nbShapes)
            shapes[found] = s->self;
        ++found;
        if (callback)
        {
            NxShape* one = s->self;
            // Each shape goes to the callback on its own, and returning false stops the scan
            // early.
            if (!callback->onEvent(1, &one))
                break;
        }
    }
    return found;
}

bool SceneImpl::checkOverlapSphere(const NxSphere& sphere, NxShapesType shapeType,
                                   NxU32 activeGroups, const NxGroupsMask* groupsMask)
{
    if (!sphere.center.isFinite() || !(sphere.radius >= 0))
        return false;
    const NxVec3 ext(sphere.radius, sphere.radius, sphere.radius);
    std::vector<ShapeCore*>& candidates = tCandidates;
    ShapesInBox(sphere.center - ext, sphere.center + ext, candidates);
    for (ShapeCore* s : candidates)
        if (QuerySees(*s, shapeType, activeGroups, groupsMask, true) &&
            SphereOverlapsShape(*s, s->actor->ShapePose(*s), sphere.center, sphere.radius))
            return true;
    return false;
}

bool SceneImpl::checkOverlapCapsule(const NxCapsule& capsule, NxShapesType shapeType,
                                    NxU32 activeGroups, const NxGroupsMask* groupsMask)
{
    if (!capsule.p0.isFinite() || !capsule.p1.isFinite() || !(capsule.radius >= 0))
        return false;
    NxVec3 lo, hi;
    for (int i = 0; i < 3; ++i)
    {
        // The box covers both end spheres. For p0 (0,0,0), p1 (0,2,0) and radius 0.5, it runs from
        // (-0.5,-0.5,-0.5) to (0.5,2.5,0.5).
        lo[i] = std::min(capsule.p0[i], capsule.p1[i]) - capsule.radius;
        hi[i] = std::max(capsule.p0[i], capsule.p1[i]) + capsule.radius;
    }
    std::vector<ShapeCore*>& candidates = tCandidates;
    ShapesInBox(lo, hi, candidates);
    for (ShapeCore* s : candidates)
        if (QuerySees(*s, shapeType, activeGroups, groupsMask, true) &&
            CapsuleOverlapsShape(*s, s->actor->ShapePose(*s), capsule.p0, capsule.p1,
                                 capsule.radius))
            return true;
    return false;
}

// ---------------------------------------------------------------- joints

NxJoint* SceneImpl::createJoint(const NxJointDesc& desc)
{
    if (ShouldFail("createJoint"))
        return nullptr;
    const NxJointType type = desc.getType();
    if ((type != NX_JOINT_D6 && type != NX_JOINT_FIXED && type != NX_JOINT_PRISMATIC) ||
        !desc.isValid())
    {
        ReportError(NXE_INVALID_PARAMETER, "createJoint: invalid or unsupported joint description");
        return nullptr;
    }
    // A null actor means the world. A non-null actor must be in this scene's list.
    for (NxActor* a : desc.actor)
        if (a && std::find(actorList.begin(), actorList.end(), a) == actorList.end())
        {
            ReportError(NXE_INVALID_PARAMETER, "createJoint: an actor of another scene");
            return nullptr;
        }
    auto* joint = new JointImpl(*this, desc);
    jointList.push_back(joint);
    return joint;
}

void SceneImpl::releaseJoint(NxJoint& joint)
{
    auto it = std::find(jointList.begin(), jointList.end(), &joint);
    if (it == jointList.end())
        return ReportError(NXE_INVALID_OPERATION, "releaseJoint: not a joint of this scene");
    jointList.erase(it);
    delete static_cast<JointImpl*>(&joint);
}

JointImpl::JointImpl(SceneImpl& s, const NxJointDesc& desc) : scene(s), type(desc.getType())
{
    // Every type is stored in a D6 description. For other types, only the common part is copied,
    // and the D6-only fields keep their defaults.
    if (type == NX_JOINT_D6)
        d6 = static_cast<const NxD6JointDesc&>(desc);
    else
    {
        // The common part only.
        static_cast<NxJointDesc&>(d6) = desc;
    }
    // The name is copied and the stored pointer is cleared, so d6 never refers to the caller's
    // string.
    name = desc.name ? desc.name : "";
    d6.name = nullptr;
    userData = desc.userData;
    for (int i = 0; i < 2; ++i)
    {
        actors[i] = static_cast<ActorImpl*>(desc.actor[i]);
        if (actors[i])
            actors[i]->joints.push_back(this);
    }
    Build();
}

JointImpl::~JointImpl()
{
    Unbuild();
    for (ActorImpl* a : actors)
        if (a)
            a->joints.erase(std::remove(a->joints.begin(), a->joints.end(), this), a->joints.end());
}

NxScene& JointImpl::getScene() const
{
    return scene;
}

void JointImpl::getActors(NxActor** a1, NxActor** a2)
{
    if (a1)
        *a1 = actors[0];
    if (a2)
        *a2 = actors[1];
}

void JointImpl::ForgetActor(ActorImpl* actor)
{
    // The constraint holds the actor's body, so it is removed first. The joint is not rebuilt here
    // and stays without a constraint until Build runs again.
    Unbuild();
    for (ActorImpl*& a : actors)
        if (a == actor)
        {
            a->joints.erase(std::remove(a->joints.begin(), a->joints.end(), this), a->joints.end());
            a = nullptr;
        }
}

void JointImpl::Unbuild()
{
    if (constraint)
    {
        scene.world->removeConstraint(constraint.get());
        constraint.reset();
    }
}

void JointImpl::Build()
{
    Unbuild();
    btRigidBody* bodies[2];
    btTransform frames[2];
    bool anyDynamic = false;
    for (int i = 0; i < 2; ++i)
    {
        NxMat33 basis;
        NxVec3 x = d6.localAxis[i], y = d6.localNormal[i];
        basis.setColumn(0, x);
        basis.setColumn(1, y);
        // The frame's columns are the axis, the normal and their cross product. The localAnchor is
        // its origin in the actor's space.
        basis.setColumn(2, x.cross(y));
        NxMat34 local(basis, d6.localAnchor[i]);
        ActorImpl* a = actors[i];
        if (a && a->body)
        {
            bodies[i] = a->body.get();
            anyDynamic = true;
        }
        else
        {
            // A static actor or the world: the frame in world coordinates on
            // the library's fixed body.
            bodies[i] = &btTypedConstraint::getFixedBody();
            // A static actor's frame is moved into world space because the fixed body sits at the
            // world origin. A null actor's frame is already in world space.
            if (a)
                local = a->pose * local;
        }
        frames[i] = ToBt(local);
    }
    // With no dynamic body on either side, no constraint is made.
    if (!anyDynamic)
        return;
    switch (type)
    {
    case NX_JOINT_D6:
    {
        auto c = std::make_unique<btGeneric6DofSpring2Constraint>(*bodies[0], *bodies[1], frames[0],
                                                                  frames[1]);
        const NxD6JointMotion linear[3] = {d6.xMotion, d6.yMotion, d6.zMotion};
        for (int i = 0; i < 3; ++i)
        {
            const float v = d6.linearLimit.value;
            // Locked gives limits 0..0, limited gives ±linearLimit on each linear axis, and free
            // gives lower above upper, which the library treats as unlimited.
            if (linear[i] == NX_D6JOINT_MOTION_LOCKED)
                c->setLimit(i, 0, 0);
            else if (linear[i] == NX_D6JOINT_MOTION_LIMITED)
                c->setLimit(i, -v, v);
            else
                c->setLimit(i, 1, -1);
        }
        auto angular = [&](int axis, NxD6JointMotion m, float lo, float hi)
        {
            if (m == NX_D6JOINT_MOTION_LOCKED)
                c->setLimit(3 + axis, 0, 0);
            else if (m == NX_D6JOINT_MOTION_LIMITED)
                c->setLimit(3 + axis, lo, hi);
            else
                c->setLimit(3 + axis, 1, -1);
        };
        // Twist takes its own low and high values. Both swings are symmetric about zero.
        angular(0, d6.twistMotion, d6.twistLimit.low.value, d6.twistLimit.high.value);
        angular(1, d6.swing1Motion, -d6.swing1Limit.value, d6.swing1Limit.value);
        angular(2, d6.swing2Motion, -d6.swing2Limit.value, d6.swing2Limit.value);
        constraint = std::move(c);
        break;
    }
    case NX_JOINT_FIXED:
        constraint =
            std::make_unique<btFixedConstraint>(*bodies[0], *bodies[1], frames[0], frames[1]);
        break;
    case NX_JOINT_PRISMATIC:
    {
        auto c = std::make_unique<btSliderConstraint>(*bodies[0], *bodies[1], frames[0], frames[1],
                                                      true);
        // The slide axis is left free with lower above upper, and rotation about it is locked at
        // 0..0.
        c->setLowerLinLimit(1);
        c->setUpperLinLimit(-1);
        c->setLowerAngLimit(0);
        c->setUpperAngLimit(0);
        constraint = std::move(c);
        break;
    }
    default: return;
    }
    // Collision between the two bodies is disabled unless the joint's collision flag is set.
    scene.world->addConstraint(constraint.get(), !(d6.jointFlags & NX_JF_COLLISION_ENABLED));
}

void JointImpl::setGlobalAnchor(const NxVec3& anchor)
{
    // The world anchor is turned into each actor's local space. A null actor keeps it in world
    // coordinates.
    for (int i = 0; i < 2; ++i)
        d6.localAnchor[i] = actors[i] ? actors[i]->pose.inverseRT() * anchor : anchor;
    Build();
}

NxVec3 JointImpl::getGlobalAnchor() const
{
    return actors[0] ? actors[0]->pose * d6.localAnchor[0] : d6.localAnchor[0];
}

NxVec3 JointImpl::getGlobalAxis() const
{
    // Only the rotation applies, because the axis is a direction.
    return actors[0] ? actors[0]->pose.M * d6.localAxis[0] : d6.localAxis[0];
}

void JointImpl::setBreakable(float maxForce, float maxTorque)
{
    // These values are stored in the description and returned by saveToDesc. Build does not read
    // them.
    d6.maxForce = maxForce;
    d6.maxTorque = maxTorque;
}

void JointImpl::setLimitPoint(const NxVec3& point, bool onActor2)
{
    limitPoint = point;
    limitPointOnActor2 = onActor2;
    hasLimitPoint = true;
}

bool JointImpl::getLimitPoint(NxVec3& worldLimitPoint)
{
    // The point comes back exactly as it was set. The return value is the onActor2 flag, not a
    // success flag.
    worldLimitPoint = limitPoint;
    return limitPointOnActor2;
}

bool JointImpl::addLimitPlane(const NxVec3& normal, const NxVec3& pointInPlane, float restitution)
{
    NxVec3 n = normal;
    if (n.normalize() == 0 || !pointInPlane.isFinite())
        return false;
    // The plane n·x + d = 0.
    planes.push_back({n, -n.dot(pointInPlane), restitution});
    return true;
}

bool JointImpl::getNextLimitPlane(NxVec3& n, float& d, float* restitution)
{
    if (iterator >= planes.size())
        return false;
    const Plane& p = planes[iterator++];
    n = p.n;
    d = p.d;
    if (restitution)
        *restitution = p.restitution;
    // The return value says whether another plane remains after this one. With two planes, the
    // calls return true, then false, and a third call outputs nothing.
    return iterator < planes.size();
}

void JointImpl::loadFromDesc(const NxD6JointDesc& desc)
{
    if (type != NX_JOINT_D6)
        return;
    // The joint keeps its current actors; the actors in desc are ignored.
    ActorImpl* keep[2] = {actors[0], actors[1]};
    d6 = desc;
    d6.name = nullptr;
    d6.actor[0] = keep[0];
    d6.actor[1] = keep[1];
    Build();
}

void JointImpl::saveToDesc(NxD6JointDesc& desc)
{
    desc = d6;
    desc.actor[0] = actors[0];
    desc.actor[1] = actors[1];
    // The name comes from getName, because d6 holds no name pointer.
    desc.name = getName();
    desc.userData = userData;
}

} // namespace physx::detail
