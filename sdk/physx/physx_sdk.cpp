// The SDK object, its meshes and the cooked-mesh format, descriptor rules,
// and the test hooks.
#include "sdk/physx/physx_internal.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace physx::detail
{

namespace
{
// Implements the physics SDK on top of Bullet with one shared SdkImpl, which NxCreatePhysicsSDK
// creates and reference-counts, NxReleasePhysicsSDK deletes, and which owns the scenes and three
// lists of meshes. Meshes pass through a cooked byte stream: the cook functions gather points and
// indices from a descriptor (a convex one is replaced by its Bullet hull), WriteMesh stores them,
// and the create functions parse them back through ReadCookedMesh into the MeshData each mesh
// object keeps. The file also holds the descriptor validity rules, the joint frame helpers and the
// quaternion and matrix math. The test hooks share two pieces of state with the rest: a count of
// live Counted objects, and a mutex-guarded map of call names whose next calls ShouldFail makes
// fail. ReportError reaches a user only while an SDK with an output stream exists.
std::atomic<int> gLive{0};
std::mutex gFailMutex;
std::map<std::string, int> gFailures;
SdkImpl* gSdk = nullptr;
NxU32 gSdkRefs = 0;
} // namespace

// Every construction, including copies, adds one to gLive and every destruction removes one, so
// LiveObjects reports how many Counted objects are currently alive.
Counted::Counted()
{
    ++gLive;
}
Counted::Counted(const Counted&)
{
    ++gLive;
}
Counted::~Counted()
{
    --gLive;
}

// Consumes one armed failure for this call name. FailNext("createScene", 2) makes the next two
// createScene calls return null and lets the third succeed. An entry is erased when its count
// reaches zero, and an entry with a count of zero or less never fails.
bool ShouldFail(const char* call)
{
    std::lock_guard<std::mutex> lock(gFailMutex);
    auto it = gFailures.find(call);
    if (it == gFailures.end() || it->second <= 0)
        return false;
    if (--it->second == 0)
        gFailures.erase(it);
    return true;
}

// Dropped without a trace when no SDK exists or it has no output stream. The file name and line
// passed along are fixed.
void ReportError(NxErrorCode code, const char* message)
{
    if (gSdk && gSdk->output)
        gSdk->output->reportError(code, message, "sdk/physx", 0);
}

SdkImpl* CurrentSdk()
{
    return gSdk;
}

// NxMat33 is indexed [row][column], and the nine-argument btMatrix3x3 constructor takes its values
// row by row, so the basis is copied unchanged.
btTransform ToBt(const NxMat34& pose)
{
    const NxMat33& m = pose.M;
    btMatrix3x3 basis(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0],
                      m.m[2][1], m.m[2][2]);
    return btTransform(basis, ToBt(pose.t));
}

// Inverse of ToBt: the Bullet basis is read back row r, column c into the same slots.
NxMat34 ToNx(const btTransform& t)
{
    NxMat34 pose;
    const btMatrix3x3& b = t.getBasis();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.M.m[r][c] = b[r][c];
    pose.t = ToNx(t.getOrigin());
    return pose;
}

bool IsFinite(const NxMat34& pose)
{
    for (int r = 0; r < 3; ++r)
        if (!pose.M.getRow(r).isFinite())
            return false;
    return pose.t.isFinite();
}

// ---------------------------------------------------------------- cooked meshes

namespace
{

// On failure, out keeps the points read so far. The caller treats the whole mesh as rejected.
bool ReadPoints(const NxStream& s, NxU32 count, std::vector<NxVec3>& out)
{
    out.clear();
    // Grown as the bytes arrive, so a count a short stream cannot back
    // costs no more memory than the stream holds.
    for (NxU32 i = 0; i < count; ++i)
    {
        NxVec3 p;
        p.x = s.readFloat();
        p.y = s.readFloat();
        p.z = s.readFloat();
        if (s.hasFailed() || !p.isFinite())
            return false;
        out.push_back(p);
    }
    return true;
}

// Reads three indices per triangle. Each index must be below vertices, which lets the mesh classes
// index points without further checks.
bool ReadTriangles(const NxStream& s, NxU32 count, NxU32 vertices, std::vector<NxU32>& out)
{
    out.clear();
    for (NxU32 i = 0; i < count; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            const NxU32 index = s.readDword();
            if (s.hasFailed() || index >= vertices)
                return false;
            out.push_back(index);
        }
    }
    return true;
}

// Writes five dwords (magic, version, kind, vertex count, triangle count), then three floats per
// point and three dwords per triangle. ReadCookedMesh reads exactly this layout back.
void WriteMesh(NxStream& s, NxU32 kind, const std::vector<NxVec3>& points,
               const std::vector<NxU32>& triangles)
{
    s.storeDword(kMeshMagic);
    s.storeDword(kMeshVersion);
    s.storeDword(kind);
    s.storeDword(NxU32(points.size()));
    s.storeDword(NxU32(triangles.size() / 3));
    for (const NxVec3& p : points)
    {
        s.storeFloat(p.x);
        s.storeFloat(p.y);
        s.storeFloat(p.z);
    }
    for (NxU32 i : triangles)
        s.storeDword(i);
}

// Appends to points and triangles without clearing them. A stride of 0 means tightly packed data:
// 12 bytes per point, and 6 or 12 bytes per triangle depending on the 16-bit flag.
// NX_MF_FLIPNORMALS swaps the second and third index, so (0,1,2) is stored as (0,2,1) and the
// winding reverses. With needTriangles false, only the points are read and checked.
bool GatherMesh(const NxSimpleTriangleMesh& desc, bool needTriangles, std::vector<NxVec3>& points,
                std::vector<NxU32>& triangles)
{
    if (!desc.points || desc.numVertices == 0 || desc.numVertices > kMaxMeshVertices)
        return false;
    const NxU32 pstride = desc.pointStrideBytes ? desc.pointStrideBytes : 12;
    for (NxU32 i = 0; i < desc.numVertices; ++i)
    {
        const float* p = reinterpret_cast<const float*>(
            static_cast<const unsigned char*>(desc.points) + size_t(i) * pstride);
        NxVec3 v(p[0], p[1], p[2]);
        if (!v.isFinite())
            return false;
        points.push_back(v);
    }
    if (!needTriangles)
        return true;
    if (!desc.triangles || desc.numTriangles == 0 || desc.numTriangles > kMaxMeshTriangles)
        return false;
    const bool small = (desc.flags & NX_MF_16_BIT_INDICES) != 0;
    const NxU32 tstride = desc.triangleStrideBytes ? desc.triangleStrideBytes : (small ? 6 : 12);
    for (NxU32 t = 0; t < desc.numTriangles; ++t)
    {
        const unsigned char* base =
            static_cast<const unsigned char*>(desc.triangles) + size_t(t) * tstride;
        NxU32 idx[3];
        for (int k = 0; k < 3; ++k)
            idx[k] = small ? reinterpret_cast<const NxU16*>(base)[k]
                           : reinterpret_cast<const NxU32*>(base)[k];
        if (desc.flags & NX_MF_FLIPNORMALS)
            std::swap(idx[1], idx[2]);
        for (NxU32 i : idx)
        {
            if (i >= desc.numVertices)
                return false;
            triangles.push_back(i);
        }
    }
    return true;
}

// The convex hull of the points as outward-facing triangles.
bool Hull(const std::vector<NxVec3>& in, std::vector<NxVec3>& points, std::vector<NxU32>& tris)
{
    // Fewer than four points cannot enclose a volume. A flat point set also fails once the hull
    // reports fewer than four vertices or faces.
    if (in.size() < 4)
        return false;
    std::vector<float> coords;
    for (const NxVec3& p : in)
    {
        coords.push_back(p.x);
        coords.push_back(p.y);
        coords.push_back(p.z);
    }
    btConvexHullComputer hull;
    hull.compute(coords.data(), 3 * sizeof(float), int(in.size()), 0, 0);
    if (hull.vertices.size() < 4 || hull.faces.size() < 4)
        return false;
    points.clear();
    tris.clear();
    for (int i = 0; i < hull.vertices.size(); ++i)
        points.push_back(ToNx(hull.vertices[i]));
    // Each face is a ring of edges. It is fanned from its first vertex v0, so a quad v0,v1,v2,v3
    // becomes (v0,v1,v2) and (v0,v2,v3).
    for (int f = 0; f < hull.faces.size(); ++f)
    {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const int v0 = first->getSourceVertex();
        const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
        while (e->getTargetVertex() != v0)
        {
            tris.push_back(NxU32(v0));
            tris.push_back(NxU32(e->getSourceVertex()));
            tris.push_back(NxU32(e->getTargetVertex()));
            e = e->getNextEdgeOfFace();
        }
    }
    // Twelve indices are four triangles, the same minimum ReadCookedMesh demands of a convex mesh.
    return tris.size() >= 12;
}

} // namespace

// The whole header is read before any check, because one hasFailed test covers all five reads. The
// first failing check sets error and false is returned. Counts are limited by kind: a convex mesh
// needs at least four vertices and four triangles, a triangle mesh at least one triangle, and a
// cloth mesh may have none. On failure, out may hold partial data.
bool ReadCookedMesh(const NxStream& s, NxU32 kind, MeshData& out, std::string& error)
{
    const NxU32 magic = s.readDword();
    const NxU32 version = s.readDword();
    const NxU32 storedKind = s.readDword();
    const NxU32 vertices = s.readDword();
    const NxU32 triangles = s.readDword();
    if (s.hasFailed())
        error = "cooked mesh: stream ended in the header";
    else if (magic != kMeshMagic)
        error = "cooked mesh: not a cooked mesh";
    else if (version != kMeshVersion)
        error = "cooked mesh: unknown version";
    else if (storedKind != kind)
        error = "cooked mesh: wrong mesh kind";
    else if (vertices == 0 || vertices > kMaxMeshVertices || triangles > kMaxMeshTriangles ||
             (kind != kMeshCloth && triangles == 0) ||
             (kind == kMeshConvex && (vertices < 4 || triangles < 4)))
        error = "cooked mesh: bad counts";
    else if (!ReadPoints(s, vertices, out.points))
        error = "cooked mesh: bad or missing vertices";
    else if (!ReadTriangles(s, triangles, vertices, out.triangles))
        error = "cooked mesh: bad or missing triangles";
    else
        return true;
    return false;
}

namespace
{
// A description whose arrays point into the mesh's data.
template <class Desc>
bool FillDesc(const MeshData& data, Desc& desc)
{
    // The descriptor's arrays point into data's vectors, so they stay usable only while the mesh
    // lives. Strides match the tightly packed storage, and flags are cleared because indices are
    // 32-bit and already in their final winding.
    desc.numVertices = NxU32(data.points.size());
    desc.numTriangles = NxU32(data.triangles.size() / 3);
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = 3 * sizeof(NxU32);
    desc.points = data.points.data();
    desc.triangles = data.triangles.data();
    desc.flags = 0;
    return true;
}
} // namespace

// The Bullet vertex array reads data's buffers in place, so data must not be resized afterwards.
// &data.points[0] relies on ReadCookedMesh having rejected a zero vertex count. The array must
// exist before the shape, and the shape before the edge info. btGenerateInternalEdgeInfo also
// attaches the map to the shape, and MeshEdgeContact looks for that map.
TriangleMeshImpl::TriangleMeshImpl(MeshData d) : data(std::move(d))
{
    array = std::make_unique<btTriangleIndexVertexArray>(
        int(data.triangles.size() / 3), reinterpret_cast<int*>(data.triangles.data()),
        int(3 * sizeof(NxU32)), int(data.points.size()), &data.points[0].x, int(sizeof(NxVec3)));
    shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
    shape->getAabb(btTransform::getIdentity(), aabbMin, aabbMax);
    edges = std::make_unique<btTriangleInfoMap>();
    btGenerateInternalEdgeInfo(shape.get(), edges.get());
}

// Shaped as a Bullet contact-added callback and always returns true. It acts only when object 1 is
// a BVH triangle mesh with edge info, the contact's child shape is a triangle, and object 0 is
// convex.
bool MeshEdgeContact(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int, int,
                     const btCollisionObjectWrapper* w1, int part1, int index1)
{
    // Only a contact whose second object is the mesh is adjusted: the
    // library's edge test reads the mesh's point as the contact's B side.
    const btCollisionShape* whole = w1->getCollisionObject()->getCollisionShape();
    if (whole->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE ||
        !static_cast<const btBvhTriangleMeshShape*>(whole)->getTriangleInfoMap() ||
        w1->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE ||
        !w0->getCollisionShape()->isConvex())
        return true;
    const btVector3 before = point.m_normalWorldOnB;
    btAdjustInternalEdgeContacts(point, w1, w0, part1, index1);
    if (point.m_normalWorldOnB == before)
        return true;
    // The normal is now the face's: the contact moves to where the body
    // meets the face along it, so the push turns nothing (a point left at
    // the edge would set a resting sphere rolling).
    const btVector3 n = point.m_normalWorldOnB;
    const btTransform& bodyPose = w0->getWorldTransform();
    const btTransform& meshPose = w1->getWorldTransform();
    const auto* body = static_cast<const btConvexShape*>(w0->getCollisionShape());
    // The body's support point along -n is its deepest point toward the face. -n is first rotated
    // into the body's local frame by the transposed basis.
    const btVector3 onBody =
        bodyPose * body->localGetSupportingVertex(bodyPose.getBasis().transpose() * -n);
    const auto* triangle = static_cast<const btTriangleShape*>(w1->getCollisionShape());
    // Signed height of that point above the triangle's plane, negative when it penetrates. A
    // sphere of radius 1 whose centre is 0.9 above an upward-facing face gives -0.1, and the B
    // point lands on the plane.
    const btScalar distance = (onBody - meshPose * triangle->m_vertices1[0]).dot(n);
    point.m_positionWorldOnA = onBody;
    point.m_positionWorldOnB = onBody - n * distance;
    point.m_localPointA = bodyPose.invXform(point.m_positionWorldOnA);
    point.m_localPointB = meshPose.invXform(point.m_positionWorldOnB);
    point.m_distance1 = distance;
    return true;
}

TriangleMeshImpl::~TriangleMeshImpl() = default;

bool TriangleMeshImpl::saveToDesc(NxTriangleMeshDesc& desc) const
{
    return FillDesc(data, desc);
}

// For each triangle, a plane (n, n·a) is kept only when normalize reports a non-zero length, which
// skips degenerate triangles. Each triangle also forms a signed tetrahedron with ref, the first
// point. With ref at the origin and a=(1,0,0), b=(0,1,0), c=(0,0,1), v = a·(b×c)/6 = 1/6. Each
// tetrahedron's centroid (ref+a+b+c)/4 is weighted by v, and the centroid falls back to ref when
// the total volume is not positive.
ConvexMeshImpl::ConvexMeshImpl(MeshData d) : data(std::move(d))
{
    NxVec3 ref = data.points[0];
    NxVec3 weighted;
    for (size_t t = 0; t + 2 < data.triangles.size(); t += 3)
    {
        const NxVec3& a = data.points[data.triangles[t]];
        const NxVec3& b = data.points[data.triangles[t + 1]];
        const NxVec3& c = data.points[data.triangles[t + 2]];
        NxVec3 n = (b - a).cross(c - a);
        const float area = n.normalize();
        if (area > 0)
            planes.push_back({n, n.dot(a)});
        const float v = (a - ref).dot((b - ref).cross(c - ref)) / 6.0f;
        volume += v;
        weighted += (ref + a + b + c) * (v / 4.0f);
    }
    centroid = volume > 0 ? weighted / volume : ref;
}

bool ConvexMeshImpl::saveToDesc(NxConvexMeshDesc& desc) const
{
    return FillDesc(data, desc);
}

bool ClothMeshImpl::saveToDesc(NxClothMeshDesc& desc) const
{
    return FillDesc(data, desc);
}

// ---------------------------------------------------------------- SDK

SdkImpl::SdkImpl(NxUserAllocator* a, NxUserOutputStream* o) : allocator(a), output(o)
{
    // Default values of the SDK parameters. setParameter can change any of them later.
    params[NX_PENALTY_FORCE] = 0.6f;
    params[NX_SKIN_WIDTH] = 0.025f;
    params[NX_DEFAULT_SLEEP_LIN_VEL_SQUARED] = 0.15f * 0.15f;
    params[NX_DEFAULT_SLEEP_ANG_VEL_SQUARED] = 0.14f * 0.14f;
    params[NX_BOUNCE_THRESHOLD] = -2.0f;
    params[NX_DYN_FRICT_SCALING] = 1.0f;
    params[NX_STA_FRICT_SCALING] = 1.0f;
    params[NX_MAX_ANGULAR_VELOCITY] = 7.0f;
    params[NX_ADAPTIVE_FORCE] = 1.0f;
    params[NX_DEFAULT_SLEEP_ENERGY] = 0.005f;
}

// Scenes are destroyed before the mesh lists, so nothing in a scene outlives a mesh it may use.
SdkImpl::~SdkImpl()
{
    scenes.clear();
    convexMeshes.clear();
    triangleMeshes.clear();
    clothMeshes.clear();
}

// Drops one reference like any other NxReleasePhysicsSDK call. The SDK is deleted only when the
// last reference goes.
void SdkImpl::release()
{
    NxReleasePhysicsSDK(this);
}

bool SdkImpl::setParameter(NxParameter parameter, float value)
{
    // Negative and too-large enum values are both rejected, so params is only ever indexed in
    // range.
    if (parameter < 0 || parameter >= NX_PARAMS_NUM_VALUES)
    {
        ReportError(NXE_INVALID_PARAMETER, "setParameter: unknown parameter");
        return false;
    }
    params[parameter] = value;
    return true;
}

float SdkImpl::getParameter(NxParameter parameter) const
{
    // Unlike setParameter, an unknown parameter is not reported and reads as 0.
    if (parameter < 0 || parameter >= NX_PARAMS_NUM_VALUES)
        return 0;
    return params[parameter];
}

NxScene* SdkImpl::createScene(const NxSceneDesc& desc)
{
    // The test failure hook runs first, so an armed failure returns null even for a valid
    // description.
    if (ShouldFail("createScene"))
        return nullptr;
    if (!desc.isValid())
    {
        ReportError(NXE_INVALID_PARAMETER, "createScene: invalid scene description");
        return nullptr;
    }
    // The SDK owns the scene. The returned pointer stays valid until releaseScene or SDK deletion.
    scenes.push_back(std::make_unique<SceneImpl>(*this, desc));
    return scenes.back().get();
}

void SdkImpl::releaseScene(NxScene& scene)
{
    auto it = std::find_if(scenes.begin(), scenes.end(),
                           [&](const auto& s) { return s.get() == &scene; });
    if (it == scenes.end())
    {
        ReportError(NXE_INVALID_OPERATION, "releaseScene: not a scene of this SDK");
        return;
    }
    // Destroys the scene. Later scenes move down one index in getScene.
    scenes.erase(it);
}

NxScene* SdkImpl::getScene(NxU32 index)
{
    // Indices follow creation order among the scenes still alive. Out-of-range indices give null.
    return index < scenes.size() ? scenes[index].get() : nullptr;
}

namespace
{
// Shared create path for all three mesh kinds. A read error becomes a message prefixed with the
// call name, such as "createConvexMesh: cooked mesh: bad counts".
template <class Impl, class List>
Impl* MakeMesh(const char* call, const NxStream& stream, NxU32 kind, List& list)
{
    if (ShouldFail(call))
        return nullptr;
    MeshData data;
    std::string error;
    if (!ReadCookedMesh(stream, kind, data, error))
    {
        ReportError(NXE_INVALID_PARAMETER, (std::string(call) + ": " + error).c_str());
        return nullptr;
    }
    list.push_back(std::make_unique<Impl>(std::move(data)));
    return list.back().get();
}

// A mesh not in the list is ignored without a report, unlike releaseScene. A mesh whose refs is
// non-zero is kept and reported.
template <class List, class Mesh>
void ReleaseMesh(const char* call, List& list, Mesh& mesh)
{
    auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.get() == &mesh; });
    if (it == list.end())
        return;
    if ((*it)->refs != 0)
    {
        ReportError(NXE_INVALID_OPERATION,
                    (std::string(call) + ": the mesh is still used by shapes").c_str());
        return;
    }
    list.erase(it);
}
} // namespace

NxConvexMesh* SdkImpl::createConvexMesh(const NxStream& stream)
{
    // Passing the kind makes ReadCookedMesh reject a stream cooked for another kind, for example a
    // triangle mesh given to createConvexMesh.
    return MakeMesh<ConvexMeshImpl>("createConvexMesh", stream, kMeshConvex, convexMeshes);
}

void SdkImpl::releaseConvexMesh(NxConvexMesh& mesh)
{
    ReleaseMesh("releaseConvexMesh", convexMeshes, mesh);
}

NxTriangleMesh* SdkImpl::createTriangleMesh(const NxStream& stream)
{
    return MakeMesh<TriangleMeshImpl>("createTriangleMesh", stream, kMeshTriangle, triangleMeshes);
}

void SdkImpl::releaseTriangleMesh(NxTriangleMesh& mesh)
{
    ReleaseMesh("releaseTriangleMesh", triangleMeshes, mesh);
}

NxClothMesh* SdkImpl::createClothMesh(const NxStream& stream)
{
    return MakeMesh<ClothMeshImpl>("createClothMesh", stream, kMeshCloth, clothMeshes);
}

void SdkImpl::releaseClothMesh(NxClothMesh& mesh)
{
    ReleaseMesh("releaseClothMesh", clothMeshes, mesh);
}

} // namespace physx::detail

using namespace physx::detail;

// ---------------------------------------------------------------- free functions

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator,
                                 NxUserOutputStream* outputStream, const NxPhysicsSDKDesc& desc,
                                 NxSDKCreateError* errorCode)
{
    // Writes the error code only when the caller supplied somewhere to put it.
    auto fail = [&](NxSDKCreateError e) -> NxPhysicsSDK*
    {
        if (errorCode)
            *errorCode = e;
        return nullptr;
    };
    if (sdkVersion != NX_PHYSICS_SDK_VERSION)
    {
        // Reported directly to outputStream, because ReportError needs an existing SDK.
        if (outputStream)
            outputStream->reportError(NXE_INVALID_PARAMETER, "NxCreatePhysicsSDK: wrong version",
                                      "sdk/physx", 0);
        return fail(NXCE_WRONG_VERSION);
    }
    if (!desc.isValid())
        return fail(NXCE_DESCRIPTOR_INVALID);
    if (ShouldFail("NxCreatePhysicsSDK"))
        return fail(NXCE_PHYSX_NOT_FOUND);
    // Only the first successful call creates the SDK. Later calls return the same object, ignore
    // their allocator and output stream, and add a reference. Two creates followed by one release
    // leave it alive.
    if (!gSdk)
    {
        gSdk = new SdkImpl(allocator, outputStream);
        // Bodies fall asleep after resting this long, as the SDK's wake
        // counter gives them.
        gDeactivationTime = 0.4f;
    }
    ++gSdkRefs;
    if (errorCode)
        *errorCode = NXCE_NO_ERROR;
    return gSdk;
}

void NxReleasePhysicsSDK(NxPhysicsSDK* sdk)
{
    // Null, a foreign pointer, or an SDK with no references left does nothing.
    if (!sdk || sdk != gSdk || gSdkRefs == 0)
        return;
    if (--gSdkRefs == 0)
    {
        SdkImpl* doomed = gSdk;
        // gSdk still points at the SDK while it is being deleted, so ReportError calls made during
        // teardown still reach its output stream.
        delete doomed;
        gSdk = nullptr;
    }
}

namespace
{
// Writes the vertices and indices as given, after stride handling, 16-bit widening and flipping.
// Nothing is written to the stream when the descriptor is rejected.
bool CookAsGiven(const NxSimpleTriangleMesh& desc, NxU32 kind, NxStream& stream)
{
    std::vector<NxVec3> points;
    std::vector<NxU32> triangles;
    if (!GatherMesh(desc, true, points, triangles))
        return false;
    WriteMesh(stream, kind, points, triangles);
    return true;
}
} // namespace

bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream)
{
    return CookAsGiven(desc, kMeshTriangle, stream);
}

bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream)
{
    return CookAsGiven(desc, kMeshCloth, stream);
}

bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream)
{
    // Only the point fields are copied over. Triangles and flags of the convex descriptor are not
    // read, since GatherMesh stops after the points when needTriangles is false.
    NxSimpleTriangleMesh simple;
    simple.numVertices = desc.numVertices;
    simple.pointStrideBytes = desc.pointStrideBytes;
    simple.points = desc.points;
    std::vector<NxVec3> points, hullPoints;
    std::vector<NxU32> triangles, hullTriangles;
    if (!GatherMesh(simple, false, points, triangles))
        return false;
    // The hull is always computed from the points: given triangles only
    // describe the same hull.
    if (!Hull(points, hullPoints, hullTriangles))
        return false;
    WriteMesh(stream, kMeshConvex, hullPoints, hullTriangles);
    return true;
}

// ---------------------------------------------------------------- descriptor rules

bool NxMaterialDesc::isValid() const
{
    // Frictions must be non-negative and restitution within [0, 1]. Combine modes may not go past
    // NX_CM_MAX.
    return dynamicFriction >= 0 && staticFriction >= 0 && restitution >= 0 && restitution <= 1 &&
           dynamicFrictionV >= 0 && staticFrictionV >= 0 && frictionCombineMode <= NX_CM_MAX &&
           restitutionCombineMode <= NX_CM_MAX;
}

bool NxShapeDesc::isValid() const
{
    // The group must fit below 32. The skin width may be -1 or any non-negative value.
    return IsFinite(localPose) && group < 32 && std::isfinite(density) && std::isfinite(mass) &&
           (skinWidth == -1.0f || skinWidth >= 0);
}

bool NxPlaneShapeDesc::isValid() const
{
    // The normal must be unit length, with its squared length within 1e-3 of one.
    return NxShapeDesc::isValid() && normal.isFinite() && std::isfinite(d) &&
           std::fabs(normal.magnitudeSquared() - 1.0f) < 1e-3f;
}

bool NxSphereShapeDesc::isValid() const
{
    return NxShapeDesc::isValid() && std::isfinite(radius) && radius > 0;
}

bool NxBoxShapeDesc::isValid() const
{
    // A box without volume is as degenerate as a sphere without a radius.
    return NxShapeDesc::isValid() && dimensions.isFinite() && dimensions.x > 0 &&
           dimensions.y > 0 && dimensions.z > 0;
}

bool NxCapsuleShapeDesc::isValid() const
{
    // A height of 0 is accepted. The radius must be positive.
    return NxShapeDesc::isValid() && std::isfinite(radius) && std::isfinite(height) && radius > 0 &&
           height >= 0;
}

bool NxConvexShapeDesc::isValid() const
{
    // Only a mesh pointer is required here. The mesh's contents were checked when it was created
    // from its cooked stream.
    return NxShapeDesc::isValid() && meshData != nullptr;
}

bool NxTriangleMeshShapeDesc::isValid() const
{
    return NxShapeDesc::isValid() && meshData != nullptr;
}

bool NxBodyDesc::isValid() const
{
    // The solver iteration count must lie in 1..255. All mass and inertia values must be finite
    // and non-negative.
    return IsFinite(massLocalPose) && massSpaceInertia.isFinite() && std::isfinite(mass) &&
           mass >= 0 && massSpaceInertia.x >= 0 && massSpaceInertia.y >= 0 &&
           massSpaceInertia.z >= 0 && linearVelocity.isFinite() && angularVelocity.isFinite() &&
           wakeUpCounter >= 0 && linearDamping >= 0 && angularDamping >= 0 &&
           solverIterationCount >= 1 && solverIterationCount <= 255;
}

bool NxActorDesc::isValid() const
{
    // An actor without a body, a static one, passes with any valid shapes, or with none.
    if (!IsFinite(globalPose) || !std::isfinite(density) || density < 0)
        return false;
    for (const NxShapeDesc* s : shapes)
        if (!s || !s->isValid())
            return false;
    if (!body)
        return true;
    if (!body->isValid())
        return false;
    const bool kinematic = (body->flags & NX_BF_KINEMATIC) != 0;
    bool shapeMass = false;
    // Plane shapes are rejected for every body, kinematic ones included.
    for (const NxShapeDesc* s : shapes)
    {
        if (s->type == NX_SHAPE_PLANE)
            return false; // planes are static only
        if (s->type == NX_SHAPE_MESH && !kinematic)
            return false; // triangle meshes do not move under forces
        if (s->mass > 0)
            shapeMass = true;
    }
    // A dynamic actor needs a mass: the body's, a shape's own, or one from
    // the actor's density (a shape's density only weighs the actor's).
    if (body->mass > 0)
        return true;
    if (kinematic)
        return true;
    // With body mass 0 and density 0, one sphere with mass 2 passes. With no shapes, even a
    // density of 1 fails.
    return (density > 0 || shapeMass) && !shapes.empty();
}

bool NxSceneDesc::isValid() const
{
    // !(maxTimestep > 0) also rejects NaN. maxBounds is optional but must not be empty when given.
    if (!gravity.isFinite() || !(maxTimestep > 0) || timeStepMethod > NX_TIMESTEP_INHERIT)
        return false;
    if (maxBounds && maxBounds->isEmpty())
        return false;
    return true;
}

namespace
{
bool IsUnit(const NxVec3& v)
{
    // Squared length within 1e-3 of one, so a nearly normalised vector still passes.
    return v.isFinite() && std::fabs(v.magnitudeSquared() - 1.0f) < 1e-3f;
}
} // namespace

bool NxJointDesc::isValid() const
{
    // Also rejects a joint whose two actors are both null. A null actor stands for the world, so
    // at least one side must be dynamic.
    if (actor[0] == actor[1])
        return false;
    const bool dyn0 = actor[0] && actor[0]->isDynamic();
    const bool dyn1 = actor[1] && actor[1]->isDynamic();
    if (!dyn0 && !dyn1)
        return false;
    for (int i = 0; i < 2; ++i)
    {
        // On each side, the normal and axis must be unit length and perpendicular within 1e-3.
        if (!IsUnit(localNormal[i]) || !IsUnit(localAxis[i]) || !localAnchor[i].isFinite())
            return false;
        if (std::fabs(localNormal[i].dot(localAxis[i])) > 1e-3f)
            return false;
    }
    return maxForce > 0 && maxTorque > 0;
}

bool NxD6JointDesc::isValid() const
{
    if (!NxJointDesc::isValid())
        return false;
    const NxD6JointMotion motions[] = {xMotion,      yMotion,      zMotion,
                                       swing1Motion, swing2Motion, twistMotion};
    for (NxD6JointMotion m : motions)
        if (m > NX_D6JOINT_MOTION_FREE)
            return false;
    if (linearLimit.value < 0 || swing1Limit.value < 0 || swing2Limit.value < 0)
        return false;
    // The twist range must not be inverted. Equal low and high values pass.
    if (twistLimit.low.value > twistLimit.high.value)
        return false;
    return std::isfinite(gearRatio) && projectionDistance >= 0;
}

namespace
{
// Takes a world vector into an actor's frame (the world for none).
NxVec3 ToActorPoint(NxActor* a, const NxVec3& p)
{
    return a ? a->getGlobalPose().inverseRT() * p : p;
}
// Applies only the inverse rotation, because a direction has no position to translate.
NxVec3 ToActorDir(NxActor* a, const NxVec3& v)
{
    return a ? a->getGlobalOrientation().multiplyByTranspose(v) : v;
}
} // namespace

// Uses each actor's current pose, so the actors must be set before this is called.
void NxJointDesc::setGlobalAnchor(const NxVec3& anchor)
{
    for (int i = 0; i < 2; ++i)
        localAnchor[i] = ToActorPoint(actor[i], anchor);
}

void NxJointDesc::setGlobalAxis(const NxVec3& axisIn)
{
    NxVec3 axis = axisIn;
    axis.normalize();
    // A normal perpendicular to the axis, chosen from the axis's smallest
    // component so that it is never degenerate.
    NxVec3 helper(1, 0, 0);
    if (std::fabs(axis.y) < std::fabs(axis.x) && std::fabs(axis.y) <= std::fabs(axis.z))
        helper = NxVec3(0, 1, 0);
    else if (std::fabs(axis.z) < std::fabs(axis.x))
        helper = NxVec3(0, 0, 1);
    // (axis × helper) × axis is the helper with its component along the axis removed. For axis
    // (0,0,1), the helper stays (1,0,0) and the normal comes out as (1,0,0).
    NxVec3 normal = axis.cross(helper).cross(axis);
    normal.normalize();
    for (int i = 0; i < 2; ++i)
    {
        // The same world axis and normal are stored in each actor's frame, so both sides agree at
        // the poses current when this is called.
        localAxis[i] = ToActorDir(actor[i], axis);
        localNormal[i] = ToActorDir(actor[i], normal);
    }
}

namespace
{
// Forwards each utility call to the descriptor's own method.
class UtilLib final : public NxUtilLib
{
public:
    void NxJointDesc_SetGlobalAnchor(NxJointDesc& desc, const NxVec3& anchor) override
    {
        desc.setGlobalAnchor(anchor);
    }
    void NxJointDesc_SetGlobalAxis(NxJointDesc& desc, const NxVec3& axis) override
    {
        desc.setGlobalAxis(axis);
    }
};
} // namespace

NxUtilLib* NxGetUtilLib()
{
    // The same instance is returned on every call.
    static UtilLib lib;
    return &lib;
}

// ---------------------------------------------------------------- value types

NxVec3 NxQuat::rot(const NxVec3& v) const
{
    // Builds the full rotation matrix on every call.
    NxMat33 m;
    m.fromQuat(*this);
    return m * v;
}

// The standard unit-quaternion rotation matrix. For 90° about z (z = w = √½), zz = wz = 0.5, which
// gives m[0][1] = -1 and m[1][0] = 1, so x turns into y.
void NxMat33::fromQuat(const NxQuat& q)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    m[0][0] = 1 - 2 * (yy + zz);
    m[0][1] = 2 * (xy - wz);
    m[0][2] = 2 * (xz + wy);
    m[1][0] = 2 * (xy + wz);
    m[1][1] = 1 - 2 * (xx + zz);
    m[1][2] = 2 * (yz - wx);
    m[2][0] = 2 * (xz - wy);
    m[2][1] = 2 * (yz + wx);
    m[2][2] = 1 - 2 * (xx + yy);
}

void NxMat33::toQuat(NxQuat& q) const
{
    // The branch is chosen by the largest of the trace and the diagonal entries, which keeps s
    // well away from zero. For the identity, trace 3 gives s = 4, w = 1 and x, y, z = 0.
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0)
    {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q.w = 0.25f * s;
        q.x = (m[2][1] - m[1][2]) / s;
        q.y = (m[0][2] - m[2][0]) / s;
        q.z = (m[1][0] - m[0][1]) / s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2;
        q.w = (m[2][1] - m[1][2]) / s;
        q.x = 0.25f * s;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2;
        q.w = (m[0][2] - m[2][0]) / s;
        q.x = (m[0][1] + m[1][0]) / s;
        q.y = 0.25f * s;
        q.z = (m[1][2] + m[2][1]) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2;
        q.w = (m[1][0] - m[0][1]) / s;
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.z = 0.25f * s;
    }
}

void NxMat33::rotX(float a)
{
    // Only the four entries in the plane of rotation are set over NxMat33().
    const float c = std::cos(a), s = std::sin(a);
    *this = NxMat33();
    m[1][1] = c;
    m[1][2] = -s;
    m[2][1] = s;
    m[2][2] = c;
}

void NxMat33::rotY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    *this = NxMat33();
    m[0][0] = c;
    m[0][2] = s;
    m[2][0] = -s;
    m[2][2] = c;
}

void NxMat33::rotZ(float a)
{
    // With a = 90°, m[1][0] = 1, so the x axis maps onto y.
    const float c = std::cos(a), s = std::sin(a);
    *this = NxMat33();
    m[0][0] = c;
    m[0][1] = -s;
    m[1][0] = s;
    m[1][1] = c;
}

// ---------------------------------------------------------------- test hooks

namespace physx::test
{

int LiveObjects()
{
    // Number of Counted objects alive right now, for checking that every object is destroyed.
    return gLive.load();
}

void FailNext(const std::string& call, int count)
{
    std::lock_guard<std::mutex> lock(gFailMutex);
    // Counts add up, so FailNext("createScene", 1) called twice arms two failures. The names are
    // those passed to ShouldFail, such as "createConvexMesh" or "NxCreatePhysicsSDK".
    gFailures[call] += count;
}

void ClearFailures()
{
    // Disarms every pending failure for every call name.
    std::lock_guard<std::mutex> lock(gFailMutex);
    gFailures.clear();
}

NxU32 LastSubSteps(NxScene& scene)
{
    // A scene not created by this SDK's SceneImpl gives 0.
    auto* impl = dynamic_cast<SceneImpl*>(&scene);
    return impl ? impl->lastSubSteps : 0;
}

} // namespace physx::test
