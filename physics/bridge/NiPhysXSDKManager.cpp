/*
 * Implements the physics bridge's process-wide manager and its helpers. An allocator forwards each
 * SDK request to the engine heap, and an output stream formats SDK reports into a string that
 * GetLastReport returns. The manager creates and releases the SDK under its SDK lock and keeps
 * three name-keyed mesh registries under its mesh lock; the library start-up, not this code, fills
 * the manager pointer. The NiPhysXStream functions fix the field order of vectors, poses and
 * quaternions, and each Load must read in the order its Save writes.
 */
#include "physics/bridge/NiPhysXSDKManager.h"

#include "engine/core/object/NiCloningProcess.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiFixedString.h"
#include "physics/bridge/NiPhysXMesh.h"

#include <cstdio>
#include <cstring>
#include <string>

NiPhysXSDKManager* NiPhysXSDKManager::ms_pkManager = nullptr;

// ---------------------------------------------------------------- allocator

void* NiPhysXAllocator::mallocDEBUG(size_t size, const char* fileName, int line, const char*, int)
{
    // The class name and memory type are dropped, and both the debug and plain requests reach
    // NiAlloc. Any block the SDK later frees or reallocates therefore came from the engine heap.
    return mallocDEBUG(size, fileName, line);
}

void* NiPhysXAllocator::mallocDEBUG(size_t size, const char*, int)
{
    return NiAlloc(size);
}

void* NiPhysXAllocator::malloc(size_t size, int)
{
    // This calls the class's own one-argument overload, not the C library malloc, because member
    // name lookup finds the class's overloads first.
    return malloc(size);
}

void* NiPhysXAllocator::malloc(size_t size)
{
    return NiAlloc(size);
}

void* NiPhysXAllocator::realloc(void* memory, size_t size)
{
    return NiRealloc(memory, size);
}

void NiPhysXAllocator::free(void* memory)
{
    NiFree(memory);
}

// ---------------------------------------------------------------- output stream

namespace
{
std::string s_kLastReport;

// Formats into a buffer of the given size (cut to 16 bits, as the report's
// size word holds it), the way the report is built before it is dropped.
void Format(size_t size, const char* format, const char* a, const char* b, const char* c, int line)
{
    // A size of 0x10005 becomes 5, so a long message is cut short; snprintf still ends the text
    // with a terminator inside the capacity.
    const size_t capacity = size & 0xFFFF;
    // A zero capacity still allocates one byte so snprintf has room for its terminator; that case
    // then stores an empty report.
    char* buffer = static_cast<char*>(NiAlloc(capacity ? capacity : 1));
    if (!buffer)
        return;
    // The assert report has one string fewer, so a null third string selects the shorter argument
    // list. The format passed in must match the branch taken.
    if (c)
        std::snprintf(buffer, capacity ? capacity : 1, format, a, b, c, line);
    else
        std::snprintf(buffer, capacity ? capacity : 1, format, a, b, line);
    s_kLastReport = capacity ? buffer : "";
    NiFree(buffer);
}

const char* Text(const char* s)
{
    // Null message or file pointers become empty strings, so neither strlen nor %s ever receives
    // null.
    return s ? s : "";
}
} // namespace

const char* NiPhysXDefaultOutputStream::GetErrorName(NxErrorCode code)
{
    // A code not listed falls through to the empty name below, and its report still begins "PhysX
    // Error: : ".
    switch (code)
    {
    case NXE_NO_ERROR: return "No Error";
    case NXE_INVALID_PARAMETER: return "Invalid Parameter";
    case NXE_INVALID_OPERATION: return "Invalid Operation";
    case NXE_OUT_OF_MEMORY: return "Out of Memory";
    case NXE_INTERNAL_ERROR: return "Internal Error";
    case NXE_ASSERTION: return "Assertion";
    case NXE_DB_INFO: return "Debug Info";
    case NXE_DB_WARNING: return "Debug Warning";
    case NXE_DB_PRINT: return "Debug Print";
    }
    return "";
}

const char* NiPhysXDefaultOutputStream::GetLastReport()
{
    return s_kLastReport.c_str();
}

void NiPhysXDefaultOutputStream::reportError(NxErrorCode code, const char* message,
                                             const char* file, int line)
{
    const char* name = GetErrorName(code);
    // The fixed 40 bytes cover the format's 26 literal characters, a line number of up to 11
    // characters and the terminator. For example, the name "Assertion" (9), a 20-character message
    // and a 30-character file give 99 bytes.
    const size_t size =
        std::strlen(name) + std::strlen(Text(message)) + std::strlen(Text(file)) + 40;
    Format(size, "PhysX Error: %s: %s in %s line %d\n", name, Text(message), Text(file), line);
}

NxAssertResponse NiPhysXDefaultOutputStream::reportAssertViolation(const char* message,
                                                                   const char* file, int line)
{
    const size_t size = std::strlen(Text(message)) + std::strlen(Text(file)) + 40;
    Format(size, "PhysX Assert Violation: %s in %s line %d\n", Text(message), Text(file), nullptr,
           line);
    // Every violation answers NX_AR_CONTINUE, so the SDK carries on once the report is formatted.
    return NX_AR_CONTINUE;
}

// ---------------------------------------------------------------- manager

NiPhysXSDKManager::NiPhysXSDKManager() = default;

NiPhysXSDKManager::~NiPhysXSDKManager()
{
    // Unlike ReleaseSDK, this clears the registries without taking the mesh lock.
    ClearRegistries();
}

NiPhysXSDKManager* NiPhysXSDKManager::GetManager()
{
    return ms_pkManager;
}

bool NiPhysXSDKManager::CreateSDK(NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                                  const NxPhysicsSDKDesc& desc)
{
    // A null allocator or output stream is replaced by a default the manager creates on first
    // need. The defaults are kept across calls, so a second CreateSDK reuses them; ReleaseSDK
    // deletes both.
    if (!allocator)
    {
        if (!m_pkDefaultAllocator)
            m_pkDefaultAllocator = new NiPhysXAllocator;
        allocator = m_pkDefaultAllocator;
    }
    if (!outputStream)
    {
        if (!m_pkDefaultOutput)
            m_pkDefaultOutput = new NiPhysXDefaultOutputStream;
        outputStream = m_pkDefaultOutput;
    }
    // Creation runs under the SDK lock, the same lock scenes hold around simulate, fetch and
    // object creation. A null result from NxCreatePhysicsSDK makes the call answer false.
    m_kSDKLock.Lock();
    m_pkPhysXSDK =
        NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, allocator, outputStream, desc, nullptr);
    m_kSDKLock.Unlock();
    return m_pkPhysXSDK != nullptr;
}

void NiPhysXSDKManager::ReleaseSDK()
{
    if (m_pkPhysXSDK)
    {
        m_kSDKLock.Lock();
        NxReleasePhysicsSDK(m_pkPhysXSDK);
        m_pkPhysXSDK = nullptr;
        m_kSDKLock.Unlock();
    }
    // The defaults are deleted only after the SDK is released, because the SDK was handed them and
    // may use them until then.
    delete m_pkDefaultOutput;
    m_pkDefaultOutput = nullptr;
    delete m_pkDefaultAllocator;
    m_pkDefaultAllocator = nullptr;
    // The registries are emptied under the mesh lock, so a concurrent lookup never reads a
    // half-cleared map. They hold references only, so meshes still used elsewhere survive.
    m_kMeshLock.Lock();
    ClearRegistries();
    m_kMeshLock.Unlock();
}

void NiPhysXSDKManager::ClearRegistries()
{
    m_kClothMeshes.RemoveAll();
    m_kConvexMeshes.RemoveAll();
    m_kTriangleMeshes.RemoveAll();
}

NxScene* NiPhysXSDKManager::CreateScene(const NxSceneDesc& desc, void*)
{
    return m_pkPhysXSDK ? m_pkPhysXSDK->createScene(desc) : nullptr;
}

namespace
{
template <class T>
NiPointer<T> Lookup(NiCriticalSection& lock, NiTStringMap<NiPointer<T>>& map, const char* name)
{
    NiPointer<T> found;
    // A null name finds nothing and skips the lock. A name not in the map leaves the pointer null,
    // so callers get null in both cases.
    if (!name)
        return found;
    lock.Lock();
    map.GetAt(name, found);
    lock.Unlock();
    return found;
}

template <class T>
void Store(NiCriticalSection& lock, NiTStringMap<NiPointer<T>>& map, T* mesh)
{
    // A mesh without a name cannot be keyed and is not stored.
    if (!mesh || !mesh->GetName().c_str())
        return;
    lock.Lock();
    // The map keeps its own smart-pointer reference, so the mesh stays alive while registered even
    // after the caller drops it.
    map.SetAt(mesh->GetName().c_str(), NiPointer<T>(mesh));
    lock.Unlock();
}
} // namespace

NiPhysXClothMeshPtr NiPhysXSDKManager::GetClothMesh(const char* name)
{
    return Lookup(m_kMeshLock, m_kClothMeshes, name);
}

NiPhysXConvexMeshPtr NiPhysXSDKManager::GetConvexMesh(const char* name)
{
    return Lookup(m_kMeshLock, m_kConvexMeshes, name);
}

NiPhysXTriangleMeshPtr NiPhysXSDKManager::GetTriangleMesh(const char* name)
{
    return Lookup(m_kMeshLock, m_kTriangleMeshes, name);
}

void NiPhysXSDKManager::SetClothMesh(NiPhysXClothMesh* mesh)
{
    Store(m_kMeshLock, m_kClothMeshes, mesh);
}

void NiPhysXSDKManager::SetConvexMesh(NiPhysXConvexMesh* mesh)
{
    Store(m_kMeshLock, m_kConvexMeshes, mesh);
}

void NiPhysXSDKManager::SetTriangleMesh(NiPhysXTriangleMesh* mesh)
{
    Store(m_kMeshLock, m_kTriangleMeshes, mesh);
}

// ---------------------------------------------------------------- encodings

namespace NiPhysXStream
{

void SaveVector(NiStream& stream, const NxVec3& v)
{
    NiStreamSaveBinary(stream, v.x);
    NiStreamSaveBinary(stream, v.y);
    NiStreamSaveBinary(stream, v.z);
}

void LoadVector(NiStream& stream, NxVec3& v)
{
    NiStreamLoadBinary(stream, v.x);
    NiStreamLoadBinary(stream, v.y);
    NiStreamLoadBinary(stream, v.z);
}

void SavePose(NiStream& stream, const NxMat34& pose)
{
    // Rows go out first, so the element at row r, column c is float 3r + c counting from zero; for
    // example, m[1][2] is the sixth of the nine floats. The x, y, z of the translation follow.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            NiStreamSaveBinary(stream, pose.M.m[r][c]);
    SaveVector(stream, pose.t);
}

void LoadPose(NiStream& stream, NxMat34& pose)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            NiStreamLoadBinary(stream, pose.M.m[r][c]);
    LoadVector(stream, pose.t);
}

void SaveQuat(NiStream& stream, const NxQuat& q)
{
    NiStreamSaveBinary(stream, q.w);
    NiStreamSaveBinary(stream, q.x);
    NiStreamSaveBinary(stream, q.y);
    NiStreamSaveBinary(stream, q.z);
}

void LoadQuat(NiStream& stream, NxQuat& q)
{
    // This reads in the same w-first order that SaveQuat writes; any change on one side must be
    // made on the other.
    NiStreamLoadBinary(stream, q.w);
    NiStreamLoadBinary(stream, q.x);
    NiStreamLoadBinary(stream, q.y);
    NiStreamLoadBinary(stream, q.z);
}

} // namespace NiPhysXStream

NiFixedString NiPhysXCloneName(const NiFixedString& name, NiCloningProcess& cloning)
{
    // A name that does not exist stays absent for every copy type.
    if (!name.Exists())
        return NiFixedString();
    if (cloning.m_eCopyType == NiCloningProcess::COPY_EXACT)
        return name;
    // A unique copy appends the one character; for example, "Box" with '$' gives "Box$".
    if (cloning.m_eCopyType == NiCloningProcess::COPY_UNIQUE)
        return NiFixedString((std::string(name.c_str()) + cloning.m_cAppendChar).c_str());
    return NiFixedString();
}
