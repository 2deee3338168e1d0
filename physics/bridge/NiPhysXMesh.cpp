/*
 * Wraps cooked SDK meshes of three kinds in named objects. Create and CreateFromFile each make the
 * wrapper, build the SDK mesh under the SDK manager's lock through BuildLocked, and return null
 * when no mesh results. The Build overloads pick the SDK call from the mesh type, so one macro
 * body serves every kind. A per-class atomic counter goes up once for each mesh the SDK returns,
 * whichever path made it. File-based creation first turns the stored name into a path, and refuses
 * names that would not fit a 260-character buffer.
 */
#include "physics/bridge/NiPhysXMesh.h"

#include "engine/core/system/NiPath.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXStreamAdapters.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

// All three wrappers name NiObject as their RTTI parent; the NiPhysXMeshBase template between them
// has no RTTI entry of its own.
NiImplementRTTI(NiPhysXConvexMesh, NiObject);
NiImplementRTTI(NiPhysXTriangleMesh, NiObject);
NiImplementRTTI(NiPhysXClothMesh, NiObject);

namespace
{
// What each kind calls on the SDK.
NxConvexMesh* Build(NxPhysicsSDK& sdk, const NxStream& s, NxConvexMesh*)
{
    // The third parameter carries no value and only picks this overload: BuildLocked passes a null
    // pointer cast to its mesh type, so one template serves the three kinds.
    return sdk.createConvexMesh(s);
}
NxTriangleMesh* Build(NxPhysicsSDK& sdk, const NxStream& s, NxTriangleMesh*)
{
    return sdk.createTriangleMesh(s);
}
NxClothMesh* Build(NxPhysicsSDK& sdk, const NxStream& s, NxClothMesh*)
{
    return sdk.createClothMesh(s);
}

// Returns null and leaves the counter unchanged when there is no manager, no SDK, or the SDK
// builds nothing from the stream.
template <class TMesh>
TMesh* BuildLocked(const NxStream& stream, std::atomic<uint32_t>& counter)
{
    NiPhysXSDKManager* manager = NiPhysXSDKManager::GetManager();
    if (!manager || !manager->GetSDK())
        return nullptr;
    // The lock spans only the SDK call, and nothing between Wait and Release can return early. The
    // counter is raised outside the lock, which its atomic type allows.
    manager->WaitSDKLock();
    TMesh* mesh = Build(*manager->GetSDK(), stream, static_cast<TMesh*>(nullptr));
    manager->ReleaseSDKLock();
    if (mesh)
        ++counter;
    return mesh;
}

// The file name as the mesh is opened: separators standardised.  Names that
// do not fit the 260-character path buffer are refused.
bool NormalizedName(const NiFixedString& name, std::string& out)
{
    // A null text from an unset name is refused, as is a long one. At most 259 characters plus the
    // terminator fill the 260-byte buffer exactly, so the copy stays inside it.
    const char* text = name.c_str();
    if (!text || std::strlen(text) > 259)
        return false;
    char buffer[260];
    std::strcpy(buffer, text);
    // Only the local copy is rewritten, so the caller's fixed string keeps its own separators.
    // ResolveMeshPath then turns the standardised name into the path that is opened.
    StandardizePathSeparators(buffer);
    out = NiPhysXSDKManager::ResolveMeshPath(buffer);
    return true;
}
} // namespace

// Gives each wrapper class its own counter and its creation members. Create and CreateFromFile set
// the owner only after a mesh exists. On failure the new object is released by its NiPointer and
// null is returned. message is a printf format with one %s, filled with the resolved path when the
// file adapter is not ready.
#define NI_PHYSX_MESH_IMPL(classname, meshtype, message)                                           \
    static std::atomic<uint32_t> s_ui##classname##Created{0};                                      \
    uint32_t classname::GetCreatedCount()                                                          \
    {                                                                                              \
        return s_ui##classname##Created.load();                                                    \
    }                                                                                              \
    NiPointer<classname> classname::Create(NiPhysXMeshDesc* owner, const NxStream& stream,         \
                                           const NiFixedString& name)                              \
    {                                                                                              \
        NiPointer<classname> object = new classname;                                               \
        object->m_kName = name;                                                                    \
        object->m_pkMesh = BuildLocked<meshtype>(stream, s_ui##classname##Created);                \
        if (!object->m_pkMesh)                                                                     \
            return nullptr;                                                                        \
        object->m_pkOwner = owner;                                                                 \
        return object;                                                                             \
    }                                                                                              \
    NiPointer<classname> classname::CreateFromFile(NiPhysXMeshDesc* owner,                         \
                                                   const NiFixedString& name)                      \
    {                                                                                              \
        /* The object keeps the name it is registered under; the file is  */                       \
        /* opened by the normalised form of it.                            */                      \
        NiPointer<classname> object = new classname;                                               \
        object->m_kName = name;                                                                    \
        if (!object->CreateMesh())                                                                 \
            return nullptr;                                                                        \
        object->m_pkOwner = owner;                                                                 \
        return object;                                                                             \
    }                                                                                              \
    bool classname::CreateMesh()                                                                   \
    {                                                                                              \
        std::string path;                                                                          \
        if (!NormalizedName(m_kName, path))                                                        \
            return false;                                                                          \
        const char* file = path.c_str();                                                           \
        NiPhysXFileAdapter adapter(file, 0, 0x8000);                                               \
        if (!adapter.IsReady())                                                                    \
        {                                                                                          \
            char buffer[512];                                                                      \
            std::snprintf(buffer, sizeof buffer, message, file);                                   \
            return false;                                                                          \
        }                                                                                          \
        m_pkMesh = BuildLocked<meshtype>(adapter, s_ui##classname##Created);                       \
        return m_pkMesh != nullptr;                                                                \
    }

// Each expansion declares a distinct static counter, so GetCreatedCount of one class counts only
// meshes of its own kind, whether made from a stream or a file.
NI_PHYSX_MESH_IMPL(NiPhysXConvexMesh, NxConvexMesh,
                   "NiPhysXConvexMesh::CreateMesh cannot open file %s\n")
NI_PHYSX_MESH_IMPL(NiPhysXTriangleMesh, NxTriangleMesh,
                   "NiPhysXTriangleMesh::CreateMesh cannot open file %s\n")
NI_PHYSX_MESH_IMPL(NiPhysXClothMesh, NxClothMesh,
                   "NiPhysXClothMesh::CreateMesh cannot open file %s\n")
