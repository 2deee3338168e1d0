// The recording scene of the tests: logs each call, then forwards it.
#include "sdk/physx/physx_internal.h"

#include <cstdio>

namespace physx::test
{

namespace
{
// Formats with %g, so at most six significant digits and no trailing zeros: 9.81 gives "9.81",
// 0.5f gives "0.5", 1e-7 gives "1e-07". Integers, enums and bools all go through double here, so
// true logs as "1" and a flag word such as 5 as "5"; 32 chars covers the longest %g form of a
// double.
std::string Num(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}
} // namespace

// Wraps another scene: each call that changes state or runs a query appends one line to the shared
// log and then forwards to the inner scene unchanged, returning its result. Plain reads
// (getPhysicsSDK, getGravity, getTiming, checkResults and the counts and lists) forward without a
// log line, so the log shows only the calls whose order matters.
class RecordingScene final : public NxScene
{
public:
    // Both are held by reference, not owned: the inner scene and the log vector must outlive this
    // wrapper.
    RecordingScene(NxScene& i, std::vector<std::string>& l) : in(i), log(l) {}
    ~RecordingScene() override = default;

    NxPhysicsSDK& getPhysicsSDK() override { return in.getPhysicsSDK(); }
    void setGravity(const NxVec3& g) override
    {
        // setGravity(0, -9.81, 0) logs as "setGravity 0 -9.81 0".
        log.push_back("setGravity " + Num(g.x) + " " + Num(g.y) + " " + Num(g.z));
        in.setGravity(g);
    }
    void getGravity(NxVec3& g) override { in.getGravity(g); }
    void setTiming(float step, NxU32 iterations, NxTimeStepMethod method) override
    {
        // The time step method is logged by its enum's numeric value.
        log.push_back("setTiming " + Num(step) + " " + Num(iterations) + " " + Num(method));
        in.setTiming(step, iterations, method);
    }
    void getTiming(float& step, NxU32& iterations, NxTimeStepMethod& method,
                   NxU32* numSubSteps) const override
    {
        in.getTiming(step, iterations, method, numSubSteps);
    }
    void simulate(float elapsed) override
    {
        // The line goes in before forwarding, so the log keeps call order even when the inner call
        // reports an error.
        log.push_back("simulate " + Num(elapsed));
        in.simulate(elapsed);
    }
    bool checkResults(NxSimulationStatus status, bool block) override
    {
        return in.checkResults(status, block);
    }
    bool fetchResults(NxSimulationStatus status, bool block, NxU32* errorState) override
    {
        // Only whether the call blocks is recorded; status and errorState are passed on but not
        // logged.
        log.push_back(std::string("fetchResults ") + (block ? "block" : "poll"));
        return in.fetchResults(status, block, errorState);
    }
    void flushStream() override
    {
        log.push_back("flushStream");
        in.flushStream();
    }
    const NxDebugRenderable* getDebugRenderable() override
    {
        log.push_back("getDebugRenderable");
        return in.getDebugRenderable();
    }
    NxMaterial* createMaterial(const NxMaterialDesc& desc) override
    {
        log.push_back("createMaterial");
        return in.createMaterial(desc);
    }
    void releaseMaterial(NxMaterial& material) override
    {
        log.push_back("releaseMaterial");
        in.releaseMaterial(material);
    }
    NxU32 getNbMaterials() const override { return in.getNbMaterials(); }
    NxMaterial* getMaterialFromIndex(NxMaterialIndex index) override
    {
        // This lookup is logged, unlike the other reads, with the index as a number.
        log.push_back("getMaterialFromIndex " + Num(index));
        return in.getMaterialFromIndex(index);
    }
    NxActor* createActor(const NxActorDesc& desc) override
    {
        log.push_back("createActor");
        return in.createActor(desc);
    }
    void releaseActor(NxActor& actor) override
    {
        log.push_back("releaseActor");
        in.releaseActor(actor);
    }
    NxU32 getNbActors() const override { return in.getNbActors(); }
    NxActor** getActors() override { return in.getActors(); }
    NxJoint* createJoint(const NxJointDesc& desc) override
    {
        log.push_back("createJoint");
        return in.createJoint(desc);
    }
    void releaseJoint(NxJoint& joint) override
    {
        log.push_back("releaseJoint");
        in.releaseJoint(joint);
    }
    NxU32 getNbJoints() const override { return in.getNbJoints(); }
    void setUserContactReport(NxUserContactReport* report) override
    {
        log.push_back("setUserContactReport");
        in.setUserContactReport(report);
    }
    NxUserContactReport* getUserContactReport() const override { return in.getUserContactReport(); }
    void setActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2, NxU32 flags) override
    {
        // Group pair flags are logged as the combined numeric flag word, not as separate flags.
        log.push_back("setActorGroupPairFlags " + Num(g1) + " " + Num(g2) + " " + Num(flags));
        in.setActorGroupPairFlags(g1, g2, flags);
    }
    NxU32 getActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2) const override
    {
        return in.getActorGroupPairFlags(g1, g2);
    }
    void setGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2, bool enable) override
    {
        // enable logs as 1 or 0.
        log.push_back("setGroupCollisionFlag " + Num(g1) + " " + Num(g2) + " " + Num(enable));
        in.setGroupCollisionFlag(g1, g2, enable);
    }
    bool getGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2) const override
    {
        return in.getGroupCollisionFlag(g1, g2);
    }
    void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2) override
    {
        log.push_back("setFilterOps " + Num(op0) + " " + Num(op1) + " " + Num(op2));
        in.setFilterOps(op0, op1, op2);
    }
    void setFilterBool(bool flag) override
    {
        log.push_back("setFilterBool " + Num(flag));
        in.setFilterBool(flag);
    }
    void setFilterConstant0(const NxGroupsMask& mask) override
    {
        // Only the call name is logged, not the mask bits.
        log.push_back("setFilterConstant0");
        in.setFilterConstant0(mask);
    }
    void setFilterConstant1(const NxGroupsMask& mask) override
    {
        log.push_back("setFilterConstant1");
        in.setFilterConstant1(mask);
    }
    NxShape* raycastClosestShape(const NxRay& ray, NxShapesType type, NxRaycastHit& hit,
                                 NxU32 groups, float maxDist, NxU32 hints,
                                 const NxGroupsMask* mask) const override
    {
        // The method is const, yet it can append: log is a reference member, so constness does not
        // reach the vector it refers to. Query arguments are not logged, only the call name.
        log.push_back("raycastClosestShape");
        return in.raycastClosestShape(ray, type, hit, groups, maxDist, hints, mask);
    }
    NxU32 raycastAllShapes(const NxRay& ray, NxUserRaycastReport& report, NxShapesType type,
                           NxU32 groups, float maxDist, NxU32 hints,
                           const NxGroupsMask* mask) const override
    {
        log.push_back("raycastAllShapes");
        return in.raycastAllShapes(ray, report, type, groups, maxDist, hints, mask);
    }
    bool raycastAnyShape(const NxRay& ray, NxShapesType type, NxU32 groups, float maxDist,
                         const NxGroupsMask* mask) const override
    {
        log.push_back("raycastAnyShape");
        return in.raycastAnyShape(ray, type, groups, maxDist, mask);
    }
    NxU32 overlapSphereShapes(const NxSphere& sphere, NxShapesType type, NxU32 count,
                              NxShape** shapes, NxUserEntityReport<NxShape*>* callback,
                              NxU32 groups, const NxGroupsMask* mask, bool accurate) override
    {
        log.push_back("overlapSphereShapes");
        // count, shapes and callback pass straight through, so the inner scene fills the caller's
        // array and calls its callback directly.
        return in.overlapSphereShapes(sphere, type, count, shapes, callback, groups, mask,
                                      accurate);
    }
    bool checkOverlapSphere(const NxSphere& sphere, NxShapesType type, NxU32 groups,
                            const NxGroupsMask* mask) override
    {
        log.push_back("checkOverlapSphere");
        return in.checkOverlapSphere(sphere, type, groups, mask);
    }
    bool checkOverlapCapsule(const NxCapsule& capsule, NxShapesType type, NxU32 groups,
                             const NxGroupsMask* mask) override
    {
        log.push_back("checkOverlapCapsule");
        return in.checkOverlapCapsule(capsule, type, groups, mask);
    }

    // The scene every call is forwarded to.
    NxScene& in;
    // Caller-owned log; one entry is appended per logged call.
    std::vector<std::string>& log;
};

// Returns a heap object the caller owns; release it with DestroyRecordingScene.
RecordingScene* MakeRecordingScene(NxScene& inner, std::vector<std::string>& log)
{
    return new RecordingScene(inner, log);
}

// Gives the wrapper as the NxScene interface, so it can be passed wherever a scene is expected.
NxScene& AsScene(RecordingScene& scene)
{
    return scene;
}

void DestroyRecordingScene(RecordingScene* scene)
{
    // Deletes only the wrapper; the inner scene and the log are left as they are.
    delete scene;
}

} // namespace physx::test
