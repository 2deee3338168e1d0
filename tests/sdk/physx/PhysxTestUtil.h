#pragma once
// Shared helpers of the physics stand-in tests: an SDK and scene per test, a
// byte stream, and builders for common actors.
#include "sdk/physx/NxCharacter.h"
#include "sdk/physx/NxTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace physx_test
{

// An in-memory stream; reads past the end give 0 and mark it failed.
class ByteStream : public NxStream
{
public:
    ByteStream() = default;
    explicit ByteStream(std::vector<unsigned char> b) : bytes(std::move(b)) {}

    NxU8 readByte() const override { return Read<NxU8>(); }
    NxU16 readWord() const override { return Read<NxU16>(); }
    NxU32 readDword() const override { return Read<NxU32>(); }
    float readFloat() const override { return Read<float>(); }
    double readDouble() const override { return Read<double>(); }
    void readBuffer(void* buffer, NxU32 size) const override
    {
        // The subtraction cannot wrap: pos only grows by sizes that fit and is otherwise set to
        // bytes.size(). A short read zeroes the whole buffer and moves pos to the end, so every
        // later nonempty read also fails and gives 0.
        if (bytes.size() - pos < size)
        {
            std::memset(buffer, 0, size);
            failed = true;
            pos = bytes.size();
            return;
        }
        std::memcpy(buffer, bytes.data() + pos, size);
        pos += size;
    }
    NxStream& storeByte(NxU8 v) override { return Store(v); }
    NxStream& storeWord(NxU16 v) override { return Store(v); }
    NxStream& storeDword(NxU32 v) override { return Store(v); }
    NxStream& storeFloat(NxReal v) override { return Store(v); }
    NxStream& storeDouble(NxF64 v) override { return Store(v); }
    NxStream& storeBuffer(const void* buffer, NxU32 size) override
    {
        const auto* p = static_cast<const unsigned char*>(buffer);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    bool hasFailed() const override { return failed; }

    std::vector<unsigned char> bytes;
    // Mutable because NxStream's read methods are const; writes always append at the end and never
    // move pos.
    mutable size_t pos = 0;
    mutable bool failed = false;

private:
    template <class T>
    T Read() const
    {
        T v{};
        readBuffer(&v, sizeof v);
        return v;
    }
    template <class T>
    NxStream& Store(T v)
    {
        // Stores the raw bytes of v in host byte order, which Read takes back by the same size.
        return storeBuffer(&v, sizeof v);
    }
};

// Collects the SDK's error reports.
class ErrorLog : public NxUserOutputStream
{
public:
    void reportError(NxErrorCode code, const char* message, const char*, int) override
    {
        // Only the message is kept; code, file and line are dropped.
        errors.push_back(message);
    }
    NxAssertResponse reportAssertViolation(const char*, const char*, int) override
    {
        // Continuing lets a test go on past an assertion the SDK reports.
        return NX_AR_CONTINUE;
    }
    void print(const char*) override {}
    std::vector<std::string> errors;
};

// An SDK and one scene with gravity -10 on Y; checks that nothing leaks.
class PhysxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        physx::test::ClearFailures();
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &log);
        ASSERT_NE(sdk, nullptr);
        NxSceneDesc desc;
        desc.gravity = NxVec3(0, -10, 0);
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        if (sdk)
        {
            if (scene)
                sdk->releaseScene(*scene);
            NxReleasePhysicsSDK(sdk);
        }
        // Also runs when SetUp stopped early, hence the null checks; the count is taken after the
        // SDK is released.
        EXPECT_EQ(physx::test::LiveObjects(), 0);
    }

    NxActor* StaticBox(const NxVec3& pos, const NxVec3& half, NxCollisionGroup group = 0)
    {
        NxBoxShapeDesc box;
        box.dimensions = half;
        box.group = group;
        NxActorDesc actor;
        actor.globalPose.t = pos;
        actor.shapes.push_back(&box);
        return scene->createActor(actor);
    }
    NxActor* DynamicSphere(const NxVec3& pos, float radius, float mass = 1)
    {
        NxSphereShapeDesc sphere;
        sphere.radius = radius;
        NxBodyDesc body;
        body.mass = mass;
        NxActorDesc actor;
        actor.globalPose.t = pos;
        actor.body = &body;
        actor.shapes.push_back(&sphere);
        return scene->createActor(actor);
    }
    NxActor* Ground(NxCollisionGroup group = 0)
    {
        NxPlaneShapeDesc plane;
        plane.group = group;
        NxActorDesc actor;
        actor.shapes.push_back(&plane);
        return scene->createActor(actor);
    }
    // Runs s fixed sub-steps of h.
    void Run(float h, NxU32 s)
    {
        scene->setTiming(h, s, NX_TIMESTEP_FIXED);
        // The extra second makes the elapsed time exceed s * h, so the sub-step limit s sets how
        // many steps run; for h = 1/60 and s = 4 it asks for about 1.067 s and runs 4 steps.
        scene->simulate(float(s) * h + 1.0f);
        scene->flushStream();
        // An ASSERT here only leaves Run; the calling test goes on.
        ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    }
    NxTriangleMesh* CookTriangles(const std::vector<NxVec3>& points,
                                  const std::vector<NxU32>& triangles)
    {
        NxTriangleMeshDesc desc;
        desc.numVertices = NxU32(points.size());
        // Indices past the last full triple are ignored.
        desc.numTriangles = NxU32(triangles.size() / 3);
        desc.points = points.data();
        desc.triangles = triangles.data();
        ByteStream stream;
        if (!NxCookTriangleMesh(desc, stream))
            return nullptr;
        // The stream is read from position 0, where cooking began writing.
        return sdk->createTriangleMesh(stream);
    }
    NxConvexMesh* CookConvex(const std::vector<NxVec3>& points)
    {
        NxConvexMeshDesc desc;
        desc.numVertices = NxU32(points.size());
        desc.points = points.data();
        // The hull is computed from the points, so no triangles are given.
        desc.flags = NX_CF_COMPUTE_CONVEX;
        ByteStream stream;
        if (!NxCookConvexMesh(desc, stream))
            return nullptr;
        return sdk->createConvexMesh(stream);
    }

    ErrorLog log;
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
};

} // namespace physx_test
