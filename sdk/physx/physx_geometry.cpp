// Exact ray and overlap tests of every shape kind, in world coordinates.
// Triangle meshes use the library's bounding-volume tree to find the
// triangles near a query; the tests themselves are ours.
#include "sdk/physx/physx_internal.h"

#include <algorithm>

namespace physx::detail
{

namespace
{

// Projects p onto ab and clamps the parameter to [0,1]; a zero-length segment gives a. Example:
// a=(0,0,0), b=(2,0,0), p=(3,1,0) gives t = 6/4 = 1.5, clamped to 1, so the result is b.
NxVec3 ClosestOnSegment(const NxVec3& p, const NxVec3& a, const NxVec3& b)
{
    const NxVec3 ab = b - a;
    const float len2 = ab.magnitudeSquared();
    if (len2 <= 0)
        return a;
    float t = (p - a).dot(ab) / len2;
    t = std::clamp(t, 0.0f, 1.0f);
    return a + ab * t;
}

// The closest point of triangle abc to p.
NxVec3 ClosestOnTriangle(const NxVec3& p, const NxVec3& a, const NxVec3& b, const NxVec3& c)
{
    // Tests the regions in this order: vertex a, vertex b, edge ab, vertex c, edge ac, edge bc,
    // and falls through to the interior. Each early return is exact for its region.
    const NxVec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const NxVec3 bp = p - b;
    const float d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    // vc <= 0 with d1 >= 0 and d3 <= 0 means p projects onto edge ab, between a and b.
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const NxVec3 cp = p - c;
    const float d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Interior case: vb and vc weight b and c, and a takes the rest.
    const float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Squared distance between segments p1q1 and p2q2.
float SegmentSegmentDist2(const NxVec3& p1, const NxVec3& q1, const NxVec3& p2, const NxVec3& q2)
{
    // Finds the closest pair as parameters s on the first segment and t on the second, each in
    // [0,1]. Segments shorter than eps count as points.
    const NxVec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
    float s = 0, t = 0;
    const float eps = 1e-12f;
    if (a <= eps && e <= eps)
        return r.magnitudeSquared();
    if (a <= eps)
        t = std::clamp(f / e, 0.0f, 1.0f);
    else
    {
        const float c = d1.dot(r);
        if (e <= eps)
            s = std::clamp(-c / a, 0.0f, 1.0f);
        else
        {
            const float b = d1.dot(d2);
            const float denom = a * e - b * b;
            // For parallel segments denom is 0, so s is set to 0 and t follows from it.
            s = denom != 0 ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // When t leaves [0,1], it is clamped to the nearer end and s is recomputed for that
            // endpoint.
            if (t < 0)
            {
                t = 0;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            }
            else if (t > 1)
            {
                t = 1;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    return ((p1 + d1 * s) - (p2 + d2 * t)).magnitudeSquared();
}

// Whether segment pq crosses triangle abc.
bool SegmentCrossesTriangle(const NxVec3& p, const NxVec3& q, const NxVec3& a, const NxVec3& b,
                            const NxVec3& c)
{
    // The normal is not normalized, so dp and dq are signed distances scaled by the same factor.
    const NxVec3 n = (b - a).cross(c - a);
    const float dp = n.dot(p - a), dq = n.dot(q - a);
    // Endpoints strictly on one side, or dp == dq (parallel, including coplanar), count as no
    // crossing. Coplanar contact is then caught by the distance tests in SegmentTriangleDist2.
    if ((dp > 0 && dq > 0) || (dp < 0 && dq < 0) || dp == dq)
        return false;
    // Example: dp 2 and dq -1 give t = 2/3.
    const float t = dp / (dp - dq);
    const NxVec3 x = p + (q - p) * t;
    const float s0 = n.dot((b - a).cross(x - a));
    const float s1 = n.dot((c - b).cross(x - b));
    const float s2 = n.dot((a - c).cross(x - c));
    // x is inside when all three edge tests agree in sign. This accepts either winding and counts
    // the boundary as inside.
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

// Zero when the segment crosses the triangle. Otherwise the closest pair involves an endpoint
// against the triangle or the segment against an edge, so these five candidates cover every case.
float SegmentTriangleDist2(const NxVec3& p, const NxVec3& q, const NxVec3& a, const NxVec3& b,
                           const NxVec3& c)
{
    if (SegmentCrossesTriangle(p, q, a, b, c))
        return 0;
    float best = (ClosestOnTriangle(p, a, b, c) - p).magnitudeSquared();
    best = std::min(best, (ClosestOnTriangle(q, a, b, c) - q).magnitudeSquared());
    best = std::min(best, SegmentSegmentDist2(p, q, a, b));
    best = std::min(best, SegmentSegmentDist2(p, q, b, c));
    best = std::min(best, SegmentSegmentDist2(p, q, c, a));
    return best;
}

// Ray against a sphere about c; false when the origin is inside.
bool RaySphere(const NxVec3& o, const NxVec3& d, const NxVec3& c, float r, float& t)
{
    // The formula treats d as unit length, so t is a distance.
    const NxVec3 m = o - c;
    const float b = m.dot(d);
    const float cc = m.magnitudeSquared() - r * r;
    // An origin inside or on the sphere gives false.
    if (cc <= 0)
        return false;
    const float disc = b * b - cc;
    // b > 0 means the ray points away from the centre, and disc < 0 means the line misses the
    // sphere.
    if (disc < 0 || b > 0)
        return false;
    t = -b - std::sqrt(disc);
    return t >= 0;
}

// The twelve triangles of a box of half extents e.
void BoxTriangles(const NxVec3& e, std::array<NxVec3, 8>& v, const int*& tris)
{
    // The bits of the vertex index choose the sign on each axis: bit 0 for x, bit 1 for y, bit 2
    // for z. Example: i = 5 gives (e.x, -e.y, e.z).
    for (int i = 0; i < 8; ++i)
        v[i] = NxVec3(i & 1 ? e.x : -e.x, i & 2 ? e.y : -e.y, i & 4 ? e.z : -e.z);
    static const int kTris[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    // tris points to one static table of 36 indices into v, three per triangle, shared by every
    // call.
    tris = kTris;
}

bool InsideConvex(const ConvexMeshImpl& m, const NxVec3& p)
{
    // A point is outside as soon as n.p > d for any plane, so points on the surface count as
    // inside. A mesh with no planes contains every point.
    for (const auto& [n, d] : m.planes)
        if (n.dot(p) - d > 0)
            return false;
    return true;
}

// Visits the triangles of a mesh whose bounds touch the local box.
template <class F>
void ForTriangles(const TriangleMeshImpl& mesh, const NxVec3& lo, const NxVec3& hi, F f)
{
    struct Callback : btTriangleCallback
    {
        F* fn;
        void processTriangle(btVector3* t, int partId, int index) override
        {
            (*fn)(ToNx(t[0]), ToNx(t[1]), ToNx(t[2]), index);
        }
    } cb;
    // f is a copy, but the lambdas passed here capture by reference, so what they set reaches the
    // caller. The part id is dropped.
    cb.fn = &f;
    mesh.shape->processAllTriangles(&cb, ToBt(lo), ToBt(hi));
}

void LocalFrame(const NxMat34& pose, const NxVec3& p, NxVec3& out)
{
    // Inverts the pose through the transpose, which holds when M is a pure rotation.
    out = pose.M.multiplyByTranspose(p - pose.t);
}

} // namespace

bool RayShape(const ShapeCore& s, const NxMat34& pose, const NxVec3& origWorld,
              const NxVec3& dirWorld, float maxDist, NxRaycastHit& hit)
{
    // Only the direction is rotated, so t measured in the local frame matches the world distance
    // for rotation poses.
    NxVec3 o, d = pose.M.multiplyByTranspose(dirWorld);
    LocalFrame(pose, origWorld, o);
    float t = 0;
    NxVec3 n;
    NxU32 face = 0;
    // Each case sets t and the local normal n, or returns false. A ray starting inside a solid
    // shape reports no hit.
    switch (s.type)
    {
    case NX_SHAPE_SPHERE:
        if (!RaySphere(o, d, NxVec3(), s.radius, t))
            return false;
        n = (o + d * t) / s.radius;
        break;
    case NX_SHAPE_BOX:
    {
        const NxVec3& e = s.dims;
        if (std::fabs(o.x) <= e.x && std::fabs(o.y) <= e.y && std::fabs(o.z) <= e.z)
            return false;
        // tmax starts at maxDist, so hits beyond range fail early.
        float tmin = 0, tmax = maxDist;
        int axis = -1;
        float sign = 0;
        for (int i = 0; i < 3; ++i)
        {
            // A ray parallel to a slab misses unless the origin lies between its faces.
            if (d[i] == 0)
            {
                if (std::fabs(o[i]) > e[i])
                    return false;
                continue;
            }
            float t1 = (-e[i] - o[i]) / d[i], t2 = (e[i] - o[i]) / d[i];
            // For positive d the ray enters through the -e face, so the normal is -1; a negative d
            // swaps the bounds and enters at +e.
            float enterSign = -1;
            if (t1 > t2)
            {
                std::swap(t1, t2);
                enterSign = 1;
            }
            if (t1 > tmin)
            {
                tmin = t1;
                axis = i;
                sign = enterSign;
            }
            tmax = std::min(tmax, t2);
            if (tmin > tmax)
                return false;
        }
        // If no slab is entered at t > 0, the box is not ahead of the ray.
        if (axis < 0)
            return false;
        t = tmin;
        n = NxVec3();
        n[axis] = sign;
        break;
    }
    case NX_SHAPE_CAPSULE:
    {
        const NxVec3 a(0, -s.height / 2, 0), b(0, s.height / 2, 0);
        if ((ClosestOnSegment(o, a, b) - o).magnitudeSquared() <= s.radius * s.radius)
            return false;
        float best = NX_MAX_F32;
        float ts;
        // The caps are tested as whole spheres at the segment ends. The cylinder hit counts only
        // between a.y and b.y, and the nearest of the three wins.
        if (RaySphere(o, d, a, s.radius, ts) && ts < best)
        {
            best = ts;
            n = (o + d * ts - a) / s.radius;
        }
        if (RaySphere(o, d, b, s.radius, ts) && ts < best)
        {
            best = ts;
            n = (o + d * ts - b) / s.radius;
        }
        const float qa = d.x * d.x + d.z * d.z;
        // qa is 0 when the ray is parallel to the axis, and then only the caps can be hit.
        if (qa > 0)
        {
            const float qb = o.x * d.x + o.z * d.z;
            const float qc = o.x * o.x + o.z * o.z - s.radius * s.radius;
            const float disc = qb * qb - qa * qc;
            if (disc >= 0)
            {
                // Half-b form of the quadratic; the smaller root is where the ray enters the
                // cylinder.
                const float tc = (-qb - std::sqrt(disc)) / qa;
                const float y = o.y + d.y * tc;
                if (tc >= 0 && tc < best && y >= a.y && y <= b.y)
                {
                    best = tc;
                    const NxVec3 p = o + d * tc;
                    n = NxVec3(p.x, 0, p.z) / s.radius;
                }
            }
        }
        if (best == NX_MAX_F32)
            return false;
        t = best;
        break;
    }
    case NX_SHAPE_PLANE:
    {
        const float dist0 = s.normal.dot(o) - s.d;
        const float denom = s.normal.dot(d);
        // Points with n.x - d <= 0 are solid. An origin there, or a ray parallel or moving away,
        // misses. Example: dist0 2 and denom -0.5 give t = 4.
        if (dist0 <= 0 || denom >= 0)
            return false;
        t = -dist0 / denom;
        n = s.normal;
        break;
    }
    case NX_SHAPE_CONVEX:
    {
        const ConvexMeshImpl& m = *s.convex;
        if (InsideConvex(m, o))
            return false;
        // Origin outside: the hit is the last entering plane, if it comes
        // before the first leaving one.
        float enter = -NX_MAX_F32, exit = maxDist;
        for (size_t i = 0; i < m.planes.size(); ++i)
        {
            const auto& [pn, pd] = m.planes[i];
            const float num = pd - pn.dot(o);
            const float den = pn.dot(d);
            // A ray parallel to a plane misses when the origin lies outside that plane, and
            // otherwise the plane sets no bound.
            if (den == 0)
            {
                if (num < 0)
                    return false;
                continue;
            }
            const float tp = num / den;
            // den < 0 means the ray enters that half-space, and the latest entry is kept with its
            // plane as normal and face. Otherwise it leaves there, and the earliest exit is kept.
            if (den < 0)
            {
                if (tp > enter)
                {
                    enter = tp;
                    n = pn;
                    face = NxU32(i);
                }
            }
            else
                exit = std::min(exit, tp);
            if (enter > exit)
                return false;
        }
        // An entry behind the origin means no hit ahead.
        if (enter < 0)
            return false;
        t = enter;
        break;
    }
    case NX_SHAPE_MESH:
    {
        const TriangleMeshImpl& mesh = *s.mesh;
        // Clip the ray to the mesh's bounds so that the library's tree walk
        // runs over a short segment, precise in single precision.
        float t0 = 0, t1 = maxDist;
        for (int i = 0; i < 3; ++i)
        {
            // The bounds are widened by 1e-3 so that rays grazing them are kept.
            const float lo = mesh.aabbMin[i] - 1e-3f, hi = mesh.aabbMax[i] + 1e-3f;
            if (d[i] == 0)
            {
                if (o[i] < lo || o[i] > hi)
                    return false;
                continue;
            }
            float a = (lo - o[i]) / d[i], b = (hi - o[i]) / d[i];
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
            if (t0 > t1)
                return false;
        }
        const NxVec3 from = o + d * t0, to = o + d * t1;
        struct Callback : btTriangleRaycastCallback
        {
            using btTriangleRaycastCallback::btTriangleRaycastCallback;
            btVector3 normal{0, 0, 0};
            int index = -1;
            // The library calls this only for hits nearer than its current m_hitFraction and
            // stores the returned value, so the last index recorded is the nearest.
            btScalar reportHit(const btVector3& hitNormalLocal, btScalar hitFraction, int partId,
                               int triangleIndex) override
            {
                normal = hitNormalLocal;
                index = triangleIndex;
                return hitFraction;
            }
        } cb(ToBt(from), ToBt(to));
        mesh.shape->performRaycast(&cb, ToBt(from), ToBt(to));
        if (cb.index < 0)
            return false;
        // Maps the fraction of the clipped segment back to a ray distance. Example: t0 1, t1 5 and
        // fraction 0.25 give t = 2.
        t = t0 + (t1 - t0) * cb.m_hitFraction;
        n = ToNx(cb.normal.normalized());
        face = NxU32(cb.index);
        break;
    }
    default: return false;
    }
    // This filter applies to every case: hits behind the origin or past maxDist are dropped.
    if (t > maxDist || t < 0)
        return false;
    hit.distance = t;
    // The local impact point is moved back by the full pose, while the normal is only rotated.
    hit.worldImpact = pose * (o + d * t);
    hit.worldNormal = pose.M * n;
    hit.faceID = face;
    // Both face IDs take the same value, which is 0 for spheres, boxes, capsules and planes. u and
    // v are not computed.
    hit.internalFaceID = face;
    hit.materialIndex = s.material;
    hit.u = hit.v = 0;
    hit.flags = NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_DISTANCE |
                NX_RAYCAST_FACE_INDEX | NX_RAYCAST_MATERIAL;
    return true;
}

bool SphereOverlapsShape(const ShapeCore& s, const NxMat34& pose, const NxVec3& centerWorld,
                         float r)
{
    NxVec3 c;
    LocalFrame(pose, centerWorld, c);
    // Every comparison here is inclusive, so touching counts as overlap.
    switch (s.type)
    {
    case NX_SHAPE_SPHERE: return c.magnitudeSquared() <= (r + s.radius) * (r + s.radius);
    case NX_SHAPE_BOX:
    {
        NxVec3 q;
        // Clamping the centre into the box gives the closest point; a centre inside gives q = c
        // and distance 0.
        for (int i = 0; i < 3; ++i)
            q[i] = std::clamp(c[i], -s.dims[i], s.dims[i]);
        return (q - c).magnitudeSquared() <= r * r;
    }
    case NX_SHAPE_CAPSULE:
    {
        const NxVec3 q =
            ClosestOnSegment(c, NxVec3(0, -s.height / 2, 0), NxVec3(0, s.height / 2, 0));
        return (q - c).magnitudeSquared() <= (r + s.radius) * (r + s.radius);
    }
    // The plane is a half-space, so any centre below it overlaps.
    case NX_SHAPE_PLANE: return s.normal.dot(c) - s.d <= r;
    case NX_SHAPE_CONVEX:
    {
        const ConvexMeshImpl& m = *s.convex;
        // The triangle tests see only the surface and would miss a sphere wholly inside, so
        // containment is checked first.
        if (InsideConvex(m, c))
            return true;
        const auto& pts = m.data.points;
        const auto& tri = m.data.triangles;
        // Triangles are read as groups of three indices, and an incomplete trailing group is
        // skipped.
        for (size_t i = 0; i + 2 < tri.size(); i += 3)
            if ((ClosestOnTriangle(c, pts[tri[i]], pts[tri[i + 1]], pts[tri[i + 2]]) - c)
                    .magnitudeSquared() <= r * r)
                return true;
        return false;
    }
    case NX_SHAPE_MESH:
    {
        bool found = false;
        const NxVec3 ext(r, r, r);
        // Queries a box of half size r around the centre. Only triangle distance counts, with no
        // inside test for meshes.
        ForTriangles(*s.mesh, c - ext, c + ext,
                     [&](const NxVec3& a, const NxVec3& b, const NxVec3& cc, int)
                     {
                         if (!found &&
                             (ClosestOnTriangle(c, a, b, cc) - c).magnitudeSquared() <= r * r)
                             found = true;
                     });
        return found;
    }
    default: return false;
    }
}

bool CapsuleOverlapsShape(const ShapeCore& s, const NxMat34& pose, const NxVec3& w0,
                          const NxVec3& w1, float r)
{
    NxVec3 p, q;
    LocalFrame(pose, w0, p);
    LocalFrame(pose, w1, q);
    switch (s.type)
    {
    case NX_SHAPE_SPHERE:
        // The closest point of the segment to the sphere's centre, which is the local origin.
        return (ClosestOnSegment(NxVec3(), p, q)).magnitudeSquared() <=
               (r + s.radius) * (r + s.radius);
    case NX_SHAPE_CAPSULE:
        return SegmentSegmentDist2(p, q, NxVec3(0, -s.height / 2, 0), NxVec3(0, s.height / 2, 0)) <=
               (r + s.radius) * (r + s.radius);
    // The signed distance changes linearly along the segment, so the lower endpoint gives its
    // minimum.
    case NX_SHAPE_PLANE: return std::min(s.normal.dot(p), s.normal.dot(q)) - s.d <= r;
    case NX_SHAPE_BOX:
    {
        auto inside = [&](const NxVec3& x) {
            return std::fabs(x.x) <= s.dims.x && std::fabs(x.y) <= s.dims.y &&
                   std::fabs(x.z) <= s.dims.z;
        };
        // The triangle distances see only the surface, so a capsule axis lying inside is caught
        // here first.
        if (inside(p) || inside(q))
            return true;
        std::array<NxVec3, 8> v;
        const int* tris;
        BoxTriangles(s.dims, v, tris);
        for (int i = 0; i < 36; i += 3)
            if (SegmentTriangleDist2(p, q, v[tris[i]], v[tris[i + 1]], v[tris[i + 2]]) <= r * r)
                return true;
        return false;
    }
    case NX_SHAPE_CONVEX:
    {
        const ConvexMeshImpl& m = *s.convex;
        if (InsideConvex(m, p) || InsideConvex(m, q))
            return true;
        const auto& pts = m.data.points;
        const auto& tri = m.data.triangles;
        for (size_t i = 0; i + 2 < tri.size(); i += 3)
            if (SegmentTriangleDist2(p, q, pts[tri[i]], pts[tri[i + 1]], pts[tri[i + 2]]) <= r * r)
                return true;
        return false;
    }
    case NX_SHAPE_MESH:
    {
        NxVec3 lo, hi;
        for (int i = 0; i < 3; ++i)
        {
            // The query box is the segment's bounds grown by r on every axis.
            lo[i] = std::min(p[i], q[i]) - r;
            hi[i] = std::max(p[i], q[i]) + r;
        }
        bool found = false;
        ForTriangles(*s.mesh, lo, hi,
                     [&](const NxVec3& a, const NxVec3& b, const NxVec3& c, int)
                     {
                         if (!found && SegmentTriangleDist2(p, q, a, b, c) <= r * r)
                             found = true;
                     });
        return found;
    }
    default: return false;
    }
}

void ShapeAabb(const ShapeCore& s, const NxMat34& pose, NxVec3& lo, NxVec3& hi)
{
    auto fromLocalBox = [&](const NxVec3& l, const NxVec3& h)
    {
        // Each world half extent is the sum of |M[r][c]| * e[c]. Example: a 90 degree turn about y
        // swaps the x and z extents.
        const NxVec3 c = (l + h) * 0.5f, e = (h - l) * 0.5f;
        const NxVec3 wc = pose * c;
        NxVec3 we;
        for (int r = 0; r < 3; ++r)
            we[r] = std::fabs(pose.M.m[r][0]) * e.x + std::fabs(pose.M.m[r][1]) * e.y +
                    std::fabs(pose.M.m[r][2]) * e.z;
        lo = wc - we;
        hi = wc + we;
    };
    switch (s.type)
    {
    case NX_SHAPE_SPHERE:
        // A sphere's bounds do not depend on rotation.
        lo = pose.t - NxVec3(s.radius, s.radius, s.radius);
        hi = pose.t + NxVec3(s.radius, s.radius, s.radius);
        return;
    case NX_SHAPE_BOX: fromLocalBox(-s.dims, s.dims); return;
    case NX_SHAPE_CAPSULE:
        // The capsule lies along local y, and the caps add the radius to its half height.
        fromLocalBox(NxVec3(-s.radius, -s.height / 2 - s.radius, -s.radius),
                     NxVec3(s.radius, s.height / 2 + s.radius, s.radius));
        return;
    case NX_SHAPE_CONVEX:
    {
        NxBounds3 b;
        // A convex mesh uses the bounds of its hull points, which are then rotated like a box.
        for (const NxVec3& p : s.convex->data.points)
            b.include(p);
        fromLocalBox(b.min, b.max);
        return;
    }
    case NX_SHAPE_MESH: fromLocalBox(ToNx(s.mesh->aabbMin), ToNx(s.mesh->aabbMax)); return;
    default:
        // Planes and any other kind span ±1e30 on every axis.
        lo = NxVec3(-1e30f, -1e30f, -1e30f);
        hi = NxVec3(1e30f, 1e30f, 1e30f);
        return;
    }
}

} // namespace physx::detail
