// The SDK manager, the library start-up, the output stream, the value
// encodings, the stream adapters and the SDK descriptor.
#include "physics/bridge/NiPhysXSDKDesc.h"
#include "physics/bridge/NiPhysXStreamAdapters.h"
#include "tests/engine/core/NifBuilder.h"
#include "tests/physics/bridge/BridgeTestUtil.h"

#include <cstring>

using namespace bridgetest;

TEST(PhysXLibrary, StartsOnceAndStopsOnce)
{
    // Shutting down before any start-up must do nothing, so the manager stays null.
    NiPhysXLibraryShutdown(); // before start-up: nothing
    EXPECT_EQ(NiPhysXSDKManager::GetManager(), nullptr);
    NiPhysXLibraryStartup();
    NiPhysXSDKManager* first = NiPhysXSDKManager::GetManager();
    // A second start-up while the library is running keeps the same manager and does not make a
    // new one.
    NiPhysXLibraryStartup();
    EXPECT_EQ(NiPhysXSDKManager::GetManager(), first);
    EXPECT_NE(NiStream::GetLoader("NiPhysXScene"), nullptr);
    EXPECT_NE(NiStream::GetLoader("NiPhysXSrc"), nullptr) << "abstract: a loader that makes none";
    EXPECT_EQ(NiStream::GetLoader("NiPhysXSrc")(), nullptr);
    // One shutdown after two start-ups clears the manager and unregisters the loaders, so start-up
    // calls are not counted.
    NiPhysXLibraryShutdown();
    EXPECT_EQ(NiPhysXSDKManager::GetManager(), nullptr);
    EXPECT_EQ(NiStream::GetLoader("NiPhysXScene"), nullptr);
}

TEST(PhysXLibrary, DefaultsAreMadeOnlyWhenNotGiven)
{
    NiPhysXLibraryStartup();
    NiPhysXSDKManager* m = NiPhysXSDKManager::GetManager();
    NiPhysXAllocator allocator;
    NiPhysXDefaultOutputStream output;
    // When both an allocator and an output stream are supplied, the manager makes no default of
    // either.
    ASSERT_TRUE(m->CreateSDK(&allocator, &output));
    EXPECT_FALSE(m->HasDefaultAllocator());
    EXPECT_FALSE(m->HasDefaultOutputStream());
    m->ReleaseSDK();
    // Null arguments make the manager create its own defaults, and ReleaseSDK drops them again.
    ASSERT_TRUE(m->CreateSDK(nullptr, nullptr));
    EXPECT_TRUE(m->HasDefaultAllocator());
    EXPECT_TRUE(m->HasDefaultOutputStream());
    m->ReleaseSDK();
    EXPECT_FALSE(m->HasDefaultAllocator());
    EXPECT_EQ(m->GetSDK(), nullptr);
    // physx::test::FailNext makes the next NxCreatePhysicsSDK call fail, so CreateSDK returns
    // false; the ReleaseSDK that follows must cope with an SDK that was never made.
    physx::test::FailNext("NxCreatePhysicsSDK");
    EXPECT_FALSE(m->CreateSDK(nullptr, nullptr));
    m->ReleaseSDK();
    // Looking up a convex mesh name that was never added yields an empty pointer.
    EXPECT_EQ(m->GetConvexMesh("absent").data(), nullptr);
    NiPhysXLibraryShutdown();
    // Every SDK object that physx::test tracks must be released by shutdown.
    EXPECT_EQ(physx::test::LiveObjects(), 0);
}

TEST(PhysXLibrary, ReportsAreFormattedWithTheErrorNames)
{
    NiPhysXDefaultOutputStream output;
    output.reportError(NXE_DB_PRINT, "hello", "file.cpp", 12);
    EXPECT_STREQ(NiPhysXDefaultOutputStream::GetLastReport(),
                 "PhysX Error: Debug Print: hello in file.cpp line 12\n");
    output.reportError(NxErrorCode(5), "m", "f", 1);
    EXPECT_STREQ(NiPhysXDefaultOutputStream::GetLastReport(), "PhysX Error: : m in f line 1\n");
    // An assert violation asks to continue and uses its own prefix, with no error name.
    EXPECT_EQ(output.reportAssertViolation("x", "y", 3), NX_AR_CONTINUE);
    EXPECT_STREQ(NiPhysXDefaultOutputStream::GetLastReport(),
                 "PhysX Assert Violation: x in y line 3\n");
    const struct
    {
        NxErrorCode code;
        const char* name;
    } names[] = {{NXE_NO_ERROR, "No Error"},
                 {NXE_INVALID_PARAMETER, "Invalid Parameter"},
                 {NXE_INVALID_OPERATION, "Invalid Operation"},
                 {NXE_OUT_OF_MEMORY, "Out of Memory"},
                 {NXE_INTERNAL_ERROR, "Internal Error"},
                 {NXE_ASSERTION, "Assertion"},
                 {NXE_DB_INFO, "Debug Info"},
                 {NXE_DB_WARNING, "Debug Warning"}};
    for (const auto& n : names)
        EXPECT_STREQ(NiPhysXDefaultOutputStream::GetErrorName(n.code), n.name);
}

namespace
{
// An object whose body is a pose and a quaternion, to see the encodings.
class EncodingProbe : public NiObject
{
    NiDeclareRTTI;

public:
    // The pose is written before the quaternion, and LoadBinary reads them back in the same order.
    void SaveBinary(NiStream& s) override
    {
        NiPhysXStream::SavePose(s, pose);
        NiPhysXStream::SaveQuat(s, quat);
    }
    bool LoadBinary(NiStream& s) override
    {
        NiPhysXStream::LoadPose(s, pose);
        NiPhysXStream::LoadQuat(s, quat);
        return true;
    }
    // This factory is registered with NiStream further down so that loading can rebuild the probe.
    static NiObject* CreateObject() { return new EncodingProbe; }
    NxMat34 pose;
    NxQuat quat;
};
NiImplementRTTI(EncodingProbe, NiObject);
} // namespace

TEST(PhysXLibrary, PosesAndQuaternionsKeepTheirFileOrder)
{
    NiStream::RegisterLoader("EncodingProbe", &EncodingProbe::CreateObject);
    NiPointer<EncodingProbe> probe = new EncodingProbe;
    float rows[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    probe->pose.M.setRowMajor(rows);
    probe->pose.t = NxVec3(10, 11, 12);
    // The constructor takes w last, but the file stores w first.
    probe->quat = NxQuat(1, 2, 3, 4); // x, y, z, w
    const std::vector<char> bytes = Save(probe);
    // The body ends the file before the top-object footer (count and link).
    const size_t body = bytes.size() - 8 - 64;
    float values[16];
    std::memcpy(values, bytes.data() + body, sizeof values);
    // Rotation 1 to 9 in row-major order, then translation 10 to 12, then the quaternion as w = 4
    // followed by x, y, z = 1, 2, 3.
    const float expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 4, 1, 2, 3};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
    NiStream stream;
    ASSERT_TRUE(stream.Load(bytes.data(), bytes.size()));
    auto* back = static_cast<EncodingProbe*>(stream.GetObjectAt(0));
    EXPECT_EQ(back->pose, probe->pose);
    EXPECT_EQ(back->quat, probe->quat);
    // Unregistering keeps the probe's loader out of the other tests.
    NiStream::UnregisterLoader("EncodingProbe");
}

TEST(PhysXStreams, AdaptersPassBytesThroughAndFailShortReads)
{
    const unsigned char bytes[10] = {0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0};
    NiPhysXMemoryAdapter adapter(bytes, sizeof bytes);
    EXPECT_EQ(adapter.GetSize(), 10u);
    EXPECT_EQ(adapter.readWord(), 0x1234);
    // Ten bytes hold five words, so these four reads use up the rest; each read was complete, so
    // nothing has failed yet.
    for (int i = 0; i < 4; ++i)
        adapter.readWord();
    EXPECT_FALSE(adapter.hasFailed());
    // The sixth word runs past the end, returns 0 and sets the failure flag.
    EXPECT_EQ(adapter.readWord(), 0) << "nothing left: 0";
    EXPECT_TRUE(adapter.hasFailed());
    adapter.Rewind();
    EXPECT_EQ(adapter.readByte(), 0x34);

    // A missing file may leave the adapter not ready, so the failing read is checked only when it
    // reports ready.
    NiPhysXFileAdapter missing("no/such/file.mesh", 0, 0x8000);
    if (missing.IsReady())
    {
        missing.readDword();
        EXPECT_TRUE(missing.hasFailed());
    }
}

TEST(PhysXSDKDesc, OldFilesKeepTheDefaultsAndNewFilesRoundTrip)
{
    NiPhysXLibraryStartup();
    NiPointer<NiPhysXSDKDesc> desc = new NiPhysXSDKDesc;
    desc->GetDesc().hwPageMax = 7;
    desc->GetDesc().cookerThreadMask = 99; // neither streamed nor compared
    // The round trip must keep hwPageMax = 7 for IsEqual to hold.
    NiObjectPtr back = RoundTrip(desc);
    ASSERT_TRUE(back);
    EXPECT_TRUE(desc->IsEqual(back));
    NiCloningProcess cloning;
    // Cloning hands back the same descriptor rather than a copy.
    EXPECT_EQ(desc->CreateClone(cloning), desc.data()) << "shared by cloning";

    niftest::NifBuilder old;
    old.version = niftest::V(20, 2, 0, 7);
    old.headerLine = "Scene File Format, Version 20.2.0.7\n";
    old.Add("NiPhysXSDKDesc", old.Body());
    // Object 0 is the file's only top object.
    old.top = {0};
    const std::vector<uint8_t> file = old.Build();
    NiStream stream;
    ASSERT_TRUE(stream.Load(reinterpret_cast<const char*>(file.data()), file.size()));
    auto* loaded = NiDynamicCast(NiPhysXSDKDesc, stream.GetObjectAt(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetDesc().hwPageSize, 65536u);
    EXPECT_EQ(loaded->GetDesc().hwPageMax, 256u);
    EXPECT_EQ(loaded->GetDesc().hwConvexMax, 2048u);
    EXPECT_EQ(loaded->GetDesc().flags, 0u);
    // The stream's references are dropped before the library shuts down.
    stream.RemoveAllObjects();
    NiPhysXLibraryShutdown();
}
