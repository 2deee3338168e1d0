#pragma once
// The engine's bridge to the physics SDK: the one process-wide manager that
// owns the SDK, its two locks and the name-keyed registries in which loaded
// meshes are shared; the allocator and the default output stream handed to
// the SDK; the library's start-up and shut-down; and the scene-file
// encodings of the SDK's vectors, poses and quaternions.
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiCriticalSection.h"
#include "engine/core/system/NiMemObject.h"
#include "engine/core/system/NiTMap.h"
#include "physics/bridge/NiPhysXMesh.h"
#include "sdk/physx/NxPhysics.h"

class NiStream;

// Routes the SDK's memory through the engine allocator.
class NiPhysXAllocator : public NxUserAllocator, public NiMemObject
{
public:
    void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className,
                      int memoryType) override;
    void* mallocDEBUG(size_t size, const char* fileName, int line) override;
    void* malloc(size_t size, int memoryType) override;
    void* malloc(size_t size) override;
    void* realloc(void* memory, size_t size) override;
    void free(void* memory) override;
    void check() override {}
};

// Formats the SDK's reports and discards them.
class NiPhysXDefaultOutputStream : public NxUserOutputStream, public NiMemObject
{
public:
    void reportError(NxErrorCode code, const char* message, const char* file, int line) override;
    NxAssertResponse reportAssertViolation(const char* message, const char* file,
                                           int line) override;
    void print(const char* message) override {}

    // The name of an SDK error code ("" for a code outside the table).
    static const char* GetErrorName(NxErrorCode code);
    // The last report as formatted, for tests (the engine's debug output
    // discards it).
    static const char* GetLastReport();
};

class NiPhysXSDKManager : public NiMemObject
{
public:
    NiPhysXSDKManager();
    ~NiPhysXSDKManager();
    NiPhysXSDKManager(const NiPhysXSDKManager&) = delete;
    NiPhysXSDKManager& operator=(const NiPhysXSDKManager&) = delete;

    // Null until the library start-up has run.
    static NiPhysXSDKManager* GetManager();

    bool CreateSDK(NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                   const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc());
    void ReleaseSDK();
    NxScene* CreateScene(const NxSceneDesc& desc, void* unused = nullptr);
    NxPhysicsSDK* GetSDK() const { return m_pkPhysXSDK; }

    void WaitSDKLock() { m_kSDKLock.Lock(); }
    void ReleaseSDKLock() { m_kSDKLock.Unlock(); }
    NiCriticalSection& GetSDKLock() { return m_kSDKLock; }
    NiCriticalSection& GetMeshLock() { return m_kMeshLock; }

    NiPhysXClothMeshPtr GetClothMesh(const char* name);
    NiPhysXConvexMeshPtr GetConvexMesh(const char* name);
    NiPhysXTriangleMeshPtr GetTriangleMesh(const char* name);
    void SetClothMesh(NiPhysXClothMesh* mesh);
    void SetConvexMesh(NiPhysXConvexMesh* mesh);
    void SetTriangleMesh(NiPhysXTriangleMesh* mesh);

    // The names of mesh files, as the mesh classes open them.
    static const char* ResolveMeshPath(const char* fileName) { return fileName; }

    bool HasDefaultAllocator() const { return m_pkDefaultAllocator != nullptr; }
    bool HasDefaultOutputStream() const { return m_pkDefaultOutput != nullptr; }

private:
    void ClearRegistries();

    NxPhysicsSDK* m_pkPhysXSDK = nullptr;
    NiPhysXDefaultOutputStream* m_pkDefaultOutput = nullptr;
    NiPhysXAllocator* m_pkDefaultAllocator = nullptr;
    NiCriticalSection m_kSDKLock;
    NiCriticalSection m_kMeshLock;
    NiTStringMap<NiPhysXClothMeshPtr> m_kClothMeshes{37, true};
    NiTStringMap<NiPhysXConvexMeshPtr> m_kConvexMeshes{37, true};
    NiTStringMap<NiPhysXTriangleMeshPtr> m_kTriangleMeshes{37, true};

    friend void NiPhysXLibraryStartup();
    friend void NiPhysXLibraryShutdown();
    static NiPhysXSDKManager* ms_pkManager;
};

// Library start-up: registers the bridge's scene-file classes and creates the
// manager (once); shut-down undoes both (once, and only after start-up).  The
// program's registration list gives this pair the physics slot
// (NI_LIB_PHYSX of NiRegisterEngineLibraries).
void NiPhysXLibraryStartup();
void NiPhysXLibraryShutdown();

// Scene-file encodings: a vector is x, y, z; a pose the nine rotation floats
// row by row, then the translation; a quaternion w, x, y, z.
namespace NiPhysXStream
{
void SaveVector(NiStream& stream, const NxVec3& v);
void LoadVector(NiStream& stream, NxVec3& v);
void SavePose(NiStream& stream, const NxMat34& pose);
void LoadPose(NiStream& stream, NxMat34& pose);
void SaveQuat(NiStream& stream, const NxQuat& q);
void LoadQuat(NiStream& stream, NxQuat& q);
} // namespace NiPhysXStream

class NiCloningProcess;
class NiFixedString;
// A clone's name by the cloning process's copy type: the same name, the name
// with the process's append character, or no name.
NiFixedString NiPhysXCloneName(const NiFixedString& name, NiCloningProcess& cloning);
