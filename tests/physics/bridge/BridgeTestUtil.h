#pragma once
// Shared helpers of the physics bridge tests: the library started with an
// SDK and one scene, scene-file round trips, and cooked meshes.
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"
#include "physics/bridge/NiPhysXMeshDesc.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "sdk/physx/NxTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace bridgetest
{

// The saved bytes of one top object.
inline std::vector<char> Save(NiObject* object)
{
    NiStream stream;
    stream.InsertObject(object);
    char* buffer = nullptr;
    size_t size = 0;
    EXPECT_TRUE(stream.Save(buffer, size));
    std::vector<char> bytes(buffer, buffer + size);
    NiFree(buffer);
    return bytes;
}

// Saves and loads back; the loaded top object (null on failure).
inline NiObjectPtr RoundTrip(NiObject* object)
{
    const std::vector<char> bytes = Save(object);
    NiStream stream;
    if (!stream.Load(bytes.data(), bytes.size()))
        return nullptr;
    return stream.GetObjectAt(0);
}

// An in-memory sink for the cooker.
class CookSink : public NxStream
{
public:
    NxU8 readByte() const override { return 0; }
    NxU16 readWord() const override { return 0; }
    NxU32 readDword() const override { return 0; }
    float readFloat() const override { return 0; }
    double readDouble() const override { return 0; }
    void readBuffer(void*, NxU32) const override {}
    NxStream& storeByte(NxU8 v) override { return storeBuffer(&v, 1); }
    NxStream& storeWord(NxU16 v) override { return storeBuffer(&v, 2); }
    NxStream& storeDword(NxU32 v) override { return storeBuffer(&v, 4); }
    NxStream& storeFloat(NxReal v) override { return storeBuffer(&v, 4); }
    NxStream& storeDouble(NxF64 v) override { return storeBuffer(&v, 8); }
    NxStream& storeBuffer(const void* b, NxU32 n) override
    {
        bytes.insert(bytes.end(), static_cast<const char*>(b), static_cast<const char*>(b) + n);
        return *this;
    }
    std::vector<char> bytes;
};

// A unit cube's hull, cooked.
inline std::vector<char> CookedCube()
{
    std::vector<NxVec3> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(NxVec3(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
    NxConvexMeshDesc desc;
    desc.numVertices = 8;
    desc.points = points.data();
    CookSink sink;
    EXPECT_TRUE(NxCookConvexMesh(desc, sink));
    return sink.bytes;
}

// A 20 x 20 ground quad of two triangles, cooked.
inline std::vector<char> CookedQuad()
{
    const std::vector<NxVec3> points = {{-10, 0, -10}, {10, 0, -10}, {-10, 0, 10}, {10, 0, 10}};
    const std::vector<NxU32> tris = {0, 2, 1, 1, 2, 3};
    NxTriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.points = points.data();
    desc.triangles = tris.data();
    CookSink sink;
    EXPECT_TRUE(NxCookTriangleMesh(desc, sink));
    return sink.bytes;
}

// The bridge library started, an SDK and one scene; everything released and
// counted back to zero at the end.
class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        physx::test::ClearFailures();
        NiPhysXLibraryStartup();
        manager = NiPhysXSDKManager::GetManager();
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(manager->CreateSDK(nullptr, nullptr));
        NxSceneDesc desc;
        desc.gravity = NxVec3(0, -10, 0);
        scene = manager->CreateScene(desc);
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        if (scene)
            manager->GetSDK()->releaseScene(*scene);
        manager->ReleaseSDK();
        NiPhysXLibraryShutdown();
        EXPECT_EQ(physx::test::LiveObjects(), 0);
    }

    NiPhysXSDKManager* manager = nullptr;
    NxScene* scene = nullptr;
};

} // namespace bridgetest
