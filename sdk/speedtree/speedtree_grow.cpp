// Growing a tree from its description: tubes for the trunk and the
// branches, ribbons for the fronds, leaves scattered in crowns around the
// branch tips, and the billboard images. Every choice comes from a small
// generator of the kit's own seeded by the tree's seed, never from the
// program's random generator, so growing a tree disturbs nothing else.
#include <algorithm>
#include <cmath>

#include "sdk/speedtree/speedtree_model.h"
#include "sdk/speedtree/tree_file.h"

namespace speedtree
{
namespace
{

// A full turn in radians; fractions of a turn become angles through it, and with /360 it turns the
// branch elevation from degrees into radians.
constexpr float kTwoPi = 6.2831855f;

struct Vec3
{
    float x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(Vec3 a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
// Returns kFallback instead of dividing when the length is at most 1e-12, so a zero vector, such
// as the cross product of two parallel axes, still yields a unit vector. Callers pass their own
// fallback where straight up would be wrong.
Vec3 Normalize(Vec3 a, Vec3 kFallback = {0, 1, 0})
{
    float l = Length(a);
    return l > 1e-12f ? a * (1.0f / l) : kFallback;
}

// The kit's own generator: a 64-bit mix of the seed and a salt, so that each
// part of the tree has a stream of its own and a change to one part leaves
// the others where they were.
class Random
{
public:
    // The seed goes through uint32_t, so a negative seed maps to a fixed 32-bit pattern before it
    // is mixed with the salt. The same seed and salt always give the same sequence. GrowTree uses
    // salt 1 for the size and 2 for the branch azimuths, and GrowLeaves uses 100 plus the level
    // index.
    Random(int32_t iSeed, uint64_t uiSalt)
        : m_uiState(uint64_t(uint32_t(iSeed)) * 0x9E3779B97F4A7C15ull ^
                    (uiSalt + 0x632BE59BD9B4E019ull))
    {
    }
    // Advances the state by a fixed odd step and scrambles the result with shifts and multiplies,
    // so consecutive outputs differ widely even though the state only steps upward.
    uint64_t Next()
    {
        uint64_t z = (m_uiState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    float Unit() { return float(Next() >> 40) * (1.0f / 16777216.0f); }
    // Maps Unit's [0, 1) onto [-1, 1). Unit keeps the top 24 bits of Next, which a float holds
    // exactly, so it never rounds up to 1.
    float Signed() { return Unit() * 2.0f - 1.0f; }

private:
    uint64_t m_uiState;
};

// A straight branch: its base lies on the trunk axis, its direction is a unit vector, and its tip
// is the base plus the direction times the scaled branch length.
struct Branch
{
    Vec3 m_kBase;
    Vec3 m_kTip;
    Vec3 m_kDirection;
};

// State shared by every growth step of one tree, filled by GrowTree before any geometry is made:
// the scale from description units, the scaled trunk height, the horizontal reach used for the
// shadow projection, the wind and texture-origin switches, and the branches laid out once, so each
// level of detail reuses the same skeleton.
struct Context
{
    const TreeDescription* m_pTree;
    float m_fScale;
    float m_fHeight;
    float m_fReach;
    bool m_bWindData;
    bool m_bFlipV;
    uint32_t m_uiWindMatrices;
    std::vector<Branch> m_kBranches;
};

// Spreads a per-part number over the available wind matrices by taking it modulo their count; for
// example, 6 matrices and a value of 7 give matrix 1. With wind data off, every vertex uses matrix
// 0.
uint8_t WindMatrix(const Context& c, uint32_t uiValue)
{
    return c.m_bWindData ? uint8_t(uiValue % c.m_uiWindMatrices) : 0;
}

// Without wind data every weight is zero; with it, weights are clamped into [0, 1].
float WindWeight(const Context& c, float f)
{
    return c.m_bWindData ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
}

// Mirrors a vertical texture coordinate when the texture origin is at the top, so 0.25 becomes
// 0.75. Every v the kit writes passes through here.
float V(const Context& c, float v)
{
    return c.m_bFlipV ? 1.0f - v : v;
}

// One vertex of a strip kind with its per-vertex values.
void PushVertex(const Context& c, StripKind& k, Vec3 p, Vec3 n, Vec3 t, float u, float v,
                float fWeight2, uint32_t uiMatrix1, uint32_t uiMatrix2)
{
    // Appends one entry to every per-vertex array of the kind, so all arrays stay indexed by the
    // same vertex number. VertexCount reads the positions alone, so an array that skipped a vertex
    // would fall out of step with the others.
    k.m_kPositions.insert(k.m_kPositions.end(), {p.x, p.y, p.z});
    k.m_kNormals.insert(k.m_kNormals.end(), {n.x, n.y, n.z});
    if (k.m_bHasTangents)
        k.m_kTangents.insert(k.m_kTangents.end(), {t.x, t.y, t.z});
    // This is the height as a fraction of the trunk height, and it drives the first wind weight
    // and the shading. A vertex at y = 6 on a trunk 12 high gets 0.5 and a shading of 0.75;
    // anything above the trunk top clamps to a shading of 0.5.
    float fHeight = c.m_fHeight > 0 ? p.y / c.m_fHeight : 0.0f;
    k.m_akWindWeights[0].push_back(WindWeight(c, fHeight));
    k.m_akWindWeights[1].push_back(WindWeight(c, fWeight2));
    k.m_akWindMatrices[0].push_back(WindMatrix(c, uiMatrix1));
    k.m_akWindMatrices[1].push_back(WindMatrix(c, uiMatrix2));
    k.m_kShading.push_back(1.0f - 0.5f * std::clamp(fHeight, 0.0f, 1.0f));
    float vv = V(c, v);
    k.m_akTexCoords[0].insert(k.m_akTexCoords[0].end(), {u, vv});
    // Layer 2 repeats the base coordinates four times across the same surface.
    k.m_akTexCoords[2].insert(k.m_akTexCoords[2].end(), {u * 4.0f, vv * 4.0f});
    // The self-shadow map is projected from above over the tree's reach.
    float su = 0.5f + p.x / (2.0f * c.m_fReach);
    // Maps x and z in [-reach, reach] onto [0, 1]. With a reach of 10, x = 5 gives su = 0.75, and
    // z = -10 gives 0 before any flip.
    float sv = V(c, 0.5f + p.z / (2.0f * c.m_fReach));
    k.m_akTexCoords[7].insert(k.m_akTexCoords[7].end(), {su, sv});
    // The remaining layers copy the base coordinates, so all eight layers hold a pair for every
    // vertex.
    for (int iLayer : {1, 3, 4, 5, 6})
        k.m_akTexCoords[iLayer].insert(k.m_akTexCoords[iLayer].end(), {u, vv});
}

using Band = std::vector<uint32_t>;

// A tube from a to b; its bands (one strip each) are appended to kBands.
void AddTube(const Context& c, StripKind& k, Vec3 a, Vec3 b, float r0, float r1, uint32_t uiSides,
             uint32_t uiSegments, uint32_t uiBranch, std::vector<Band>& kBands)
{
    // Builds a frame around the axis by crossing it with z, or with x when the axis lies nearly
    // along z. For the trunk, the axis (0,1,0) crossed with (0,0,1) gives a side of (1,0,0) and
    // kOther = (0,0,-1).
    Vec3 kAxis = Normalize(b - a);
    Vec3 kSide = Cross(kAxis, {0, 0, 1});
    if (Length(kSide) < 1e-4f)
        kSide = Cross(kAxis, {1, 0, 0});
    kSide = Normalize(kSide, {1, 0, 0});
    Vec3 kOther = Cross(kAxis, kSide);
    // Band indices are absolute into the kind's shared pool, offset by the vertex count before
    // this tube, so many tubes and levels can share one vertex array.
    uint32_t uiFirst = k.VertexCount();
    uint32_t m1 = uiBranch;
    // The trunk (branch 0) uses matrix 0 in both slots. Branch b uses b and 3b+1, and WindMatrix
    // later reduces both modulo the matrix count.
    uint32_t m2 = uiBranch == 0 ? 0 : uiBranch * 3 + 1;
    // Lays out segments+1 rings of sides+1 vertices. The first and last vertex of each ring sit at
    // the same place but carry u = 0 and u = 1, so the texture wraps without sharing a vertex.
    // With 3 sides and 2 segments that makes 3 rings of 4 vertices.
    for (uint32_t g = 0; g <= uiSegments; g++)
    {
        float t = float(g) / float(uiSegments);
        Vec3 kCentre = a + (b - a) * t;
        float r = r0 + (r1 - r0) * t;
        for (uint32_t s = 0; s <= uiSides; s++)
        {
            float fAngle = kTwoPi * float(s) / float(uiSides);
            Vec3 n = kSide * std::cos(fAngle) + kOther * std::sin(fAngle);
            // The second wind weight runs from 0 to 1 along a branch and is zero over the whole
            // trunk.
            PushVertex(c, k, kCentre + n * r, n, kAxis, float(s) / float(uiSides), t,
                       uiBranch == 0 ? 0.0f : t, m1, m2);
        }
    }
    uint32_t uiRing = uiSides + 1;
    // Each band is one segment as a triangle strip that alternates between the upper and lower
    // ring, giving 2*(sides+1) indices. With 3 sides, segment 0 reads first+4, first, first+5,
    // first+1, and so on.
    for (uint32_t g = 0; g < uiSegments; g++)
    {
        Band kBand;
        for (uint32_t s = 0; s <= uiSides; s++)
        {
            kBand.push_back(uiFirst + (g + 1) * uiRing + s);
            kBand.push_back(uiFirst + g * uiRing + s);
        }
        kBands.push_back(std::move(kBand));
    }
}

// Joins bands into strips: each band alone without composite strips,
// otherwise the bands cut into uiStrips runs joined by repeated indices.
void AddStrips(StripKind& k, std::vector<Band>& kBands, bool bComposite, uint32_t uiStrips)
{
    // Appends exactly one level of detail: its strip count, strip lengths and strips go in
    // together, so the three arrays stay indexed by level.
    KitVector<KitVector<uint32_t>> kStrips;
    if (!bComposite)
    {
        for (auto& kBand : kBands)
            kStrips.emplace_back(kBand.begin(), kBand.end());
    }
    else if (uiStrips > 0 && !kBands.empty())
    {
        // Runs are capped at the band count, and the bands are shared out as evenly as integer
        // division allows: 5 bands in 2 runs give bands 0 to 1 and bands 2 to 4.
        size_t uiRuns = std::min<size_t>(uiStrips, kBands.size());
        for (size_t r = 0; r < uiRuns; r++)
        {
            KitVector<uint32_t> kStrip;
            size_t uiBegin = kBands.size() * r / uiRuns;
            size_t uiEnd = kBands.size() * (r + 1) / uiRuns;
            for (size_t i = uiBegin; i < uiEnd; i++)
            {
                // Bands are joined by repeated indices that form zero-area triangles: the strip's
                // last index, then the next band's first. Every band built here has even length,
                // so a join usually adds two indices and the next band starts on an even position.
                if (!kStrip.empty())
                {
                    // Keep the winding: an odd strip gets one more repeat.
                    if (kStrip.size() % 2 == 1)
                        kStrip.push_back(kStrip.back());
                    kStrip.push_back(kStrip.back());
                    kStrip.push_back(kBands[i].front());
                }
                kStrip.insert(kStrip.end(), kBands[i].begin(), kBands[i].end());
            }
            kStrips.push_back(std::move(kStrip));
        }
    }
    // Lengths are taken after joining, so a composite strip's length includes its repeated
    // indices.
    KitVector<int32_t> kLengths;
    for (auto& kStrip : kStrips)
        kLengths.push_back(int32_t(kStrip.size()));
    // A level whose composite request yields no strips, because uiStrips is zero or there are no
    // bands, still gets its entries, so level numbering stays aligned.
    k.m_kStripCounts.push_back(int32_t(kStrips.size()));
    k.m_kStripLengths.push_back(std::move(kLengths));
    k.m_kStrips.push_back(std::move(kStrips));
}

// Each branch level of detail appends a whole trunk and its first branches to the same vertex
// pool, then closes the level with AddStrips. Each level's vertices are its own copies.
void GrowBranches(const Context& c, bool bComposite, StripKind& k)
{
    const TreeDescription& t = *c.m_pTree;
    k.m_bHasTangents = true;
    float fBaseR = t.m_kTrunk.m_fBaseRadius * c.m_fScale;
    float fTopR = t.m_kTrunk.m_fTopRadius * c.m_fScale;
    for (const TreeBranchLod& kLod : t.m_kBranchLods)
    {
        std::vector<Band> kBands;
        AddTube(c, k, {0, 0, 0}, {0, c.m_fHeight, 0}, fBaseR, fTopR, kLod.m_usSides,
                kLod.m_usSegments, 0, kBands);
        // A level cannot ask for more branches than GrowTree laid out; the extra ones are dropped.
        uint32_t uiBranches = std::min<uint32_t>(kLod.m_usBranches, uint32_t(c.m_kBranches.size()));
        float fRadius = t.m_kBranches.m_fRadius * c.m_fScale;
        for (uint32_t b = 0; b < uiBranches; b++)
        {
            // Branches taper to a quarter of their base radius and are numbered from 1, which
            // leaves 0 for the trunk in the wind matrices.
            AddTube(c, k, c.m_kBranches[b].m_kBase, c.m_kBranches[b].m_kTip, fRadius,
                    fRadius * 0.25f, kLod.m_usSides, kLod.m_usSegments, b + 1, kBands);
        }
        AddStrips(k, kBands, bComposite, kLod.m_usStrips);
    }
    // The level value is one over the level count, such as 0.25 for four levels, and 0 when there
    // are none.
    k.m_fLodValue = t.m_kBranchLods.empty() ? 0.0f : 1.0f / float(t.m_kBranchLods.size());
}

// Picks where item i attaches by cycling through the branch tips and setting uiBranch to the
// branch number, counted from 1. With 3 branches, item 4 goes to branch 2. A tree with no branches
// puts everything at the trunk top with uiBranch 0.
Vec3 Anchor(const Context& c, uint32_t i, uint32_t& uiBranch)
{
    if (c.m_kBranches.empty())
    {
        uiBranch = 0;
        return {0, c.m_fHeight, 0};
    }
    uiBranch = i % uint32_t(c.m_kBranches.size()) + 1;
    return c.m_kBranches[uiBranch - 1].m_kTip;
}

void GrowFronds(const Context& c, bool bComposite, StripKind& k)
{
    const TreeDescription& t = *c.m_pTree;
    float fWidth = t.m_kFronds.m_fWidth * c.m_fScale;
    float fLength = t.m_kFronds.m_fLength * c.m_fScale;
    // As with branches, each frond level appends fresh vertices to the shared pool.
    for (const TreeFrondLod& kLod : t.m_kFrondLods)
    {
        std::vector<Band> kBands;
        for (uint32_t f = 0; f < kLod.m_usFronds; f++)
        {
            uint32_t uiBranch;
            Vec3 kAttach = Anchor(c, f, uiBranch);
            // A frond on a branch starts along that branch's direction; one at the trunk top
            // starts along +x.
            Vec3 kOut = uiBranch ? c.m_kBranches[uiBranch - 1].m_kDirection : Vec3{1, 0, 0};
            // Fronds hang from where they hold on, turned a little each.
            float fTurn = kTwoPi * float(f) / float(kLod.m_usFronds);
            // Adds half of a vector that is turned by the frond's number around the vertical and
            // tilted downward, then normalizes the sum. With 4 fronds, frond 1 is turned a quarter
            // turn from frond 0.
            Vec3 kDir = Normalize(kOut + Vec3{std::cos(fTurn), -0.8f, std::sin(fTurn)} * 0.5f);
            // The ribbon's width lies across the frond direction and the vertical. A vertical
            // direction gives a zero cross product, so x is used instead.
            Vec3 kAcross = Normalize(Cross(kDir, {0, 1, 0}), {1, 0, 0});
            Vec3 kNormal = Normalize(Cross(kAcross, kDir));
            uint32_t uiFirst = k.VertexCount();
            Band kBand;
            // Each row adds two vertices, the left with u = 0 and the right with u = 1, so the
            // band alternates first+2g and first+2g+1.
            for (uint32_t g = 0; g <= kLod.m_usSegments; g++)
            {
                float v = float(g) / float(kLod.m_usSegments);
                Vec3 kCentre = kAttach + kDir * (fLength * v);
                // The second wind weight grows along the frond, and its second matrix, 3b+2,
                // differs from the branch tube's 3b+1.
                PushVertex(c, k, kCentre - kAcross * (fWidth * 0.5f), kNormal, kDir, 0.0f, v, v,
                           uiBranch, uiBranch * 3 + 2);
                PushVertex(c, k, kCentre + kAcross * (fWidth * 0.5f), kNormal, kDir, 1.0f, v, v,
                           uiBranch, uiBranch * 3 + 2);
                kBand.push_back(uiFirst + 2 * g);
                kBand.push_back(uiFirst + 2 * g + 1);
            }
            kBands.push_back(std::move(kBand));
        }
        AddStrips(k, kBands, bComposite, kLod.m_usStrips);
    }
    k.m_fLodValue = t.m_kFrondLods.empty() ? 0.0f : 1.0f / float(t.m_kFrondLods.size());
}

// Fills one LeafLodData per leaf level, putting each leaf at a random point in a shell around its
// anchor. Each level draws from its own stream, so changing one level's leaf count leaves the
// other levels' leaves where they were.
bool GrowLeaves(const Context& c, int32_t iSeed, TreeModel& m, std::string& kWhy)
{
    const TreeDescription& t = *c.m_pTree;
    float fCrown = t.m_fCrownRadius * c.m_fScale;
    for (size_t l = 0; l < t.m_kLeafLods.size(); l++)
    {
        const TreeLeafLod& kLod = t.m_kLeafLods[l];
        if (kLod.m_uiLeaves > 0 && t.m_kCardTypes.empty())
        {
            kWhy = "leaves without card types";
            return false;
        }
        // A level's record is added only after its check passes, so a failure on a later level
        // leaves the earlier levels in the model.
        LeafLodData& d = m.m_kLeafLods.emplace_back();
        d.m_afValues[0] = kLod.m_afValues[0];
        d.m_afValues[1] = kLod.m_afValues[1];
        Random kRandom(iSeed, 100 + l);
        for (uint32_t j = 0; j < kLod.m_uiLeaves; j++)
        {
            uint32_t uiBranch;
            Vec3 kAnchor = Anchor(c, j, uiBranch);
            // Each direction component is drawn in [-1, 1) and the vector is normalized. The
            // distance is 30% to 100% of the crown, so a crown of 2 puts leaves 0.6 to 2 from
            // their anchor.
            Vec3 kDir = Normalize({kRandom.Signed(), kRandom.Signed(), kRandom.Signed()});
            float fDistance = fCrown * (0.3f + 0.7f * kRandom.Unit());
            Vec3 p = kAnchor + kDir * fDistance;
            // A level's own pattern hands out types cyclically, so {2, 0} gives 2, 0, 2, 0.
            // Without a pattern, leaves cycle through all the card types in order.
            uint8_t ucType = kLod.m_kCardTypes.empty()
                                 ? uint8_t(j % t.m_kCardTypes.size())
                                 : kLod.m_kCardTypes[j % kLod.m_kCardTypes.size()];
            d.m_kCardTypes.push_back(ucType);
            d.m_kPositions.insert(d.m_kPositions.end(), {p.x, p.y, p.z});
            // A per-leaf value in [0.75, 1).
            d.m_kLeafValues.push_back(0.75f + 0.25f * kRandom.Unit());
            // Four corner normals are stored corner by corner, each tilted from the leaf direction
            // by a quarter in x and y toward its corner.
            static const float kCorner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
            for (const auto& kC : kCorner)
            {
                Vec3 n = Normalize(kDir + Vec3{kC[0] * 0.25f, kC[1] * 0.25f, 0});
                d.m_kCornerNormals.insert(d.m_kCornerNormals.end(), {n.x, n.y, n.z});
            }
            // The frame axes are the leaf direction, a side made from up crossed with it (x when
            // the direction is vertical), and the cross product of those two.
            Vec3 a = kDir;
            Vec3 b = Normalize(Cross({0, 1, 0}, a), {1, 0, 0});
            Vec3 cc = Cross(a, b);
            for (int f = 0; f < 3; f++)
            {
                Vec3 v = f == 0 ? a : f == 1 ? b : cc;
                d.m_akFrame[f].insert(d.m_akFrame[f].end(), {v.x, v.y, v.z});
            }
            float fHeight = c.m_fHeight > 0 ? p.y / c.m_fHeight : 0.0f;
            d.m_akWindWeights[0].push_back(WindWeight(c, fHeight));
            // The second weight is the distance as a fraction of the crown, between 0.3 and 1; a
            // zero crown gives 0.
            d.m_akWindWeights[1].push_back(WindWeight(c, fCrown > 0 ? fDistance / fCrown : 0.0f));
            d.m_akWindMatrices[0].push_back(WindMatrix(c, uiBranch));
            // The first matrix follows the leaf's branch, and the second is spread by leaf index.
            d.m_akWindMatrices[1].push_back(WindMatrix(c, j * 3 + 1));
        }
    }
    return true;
}

// Widens a box, stored as min x, min y, min z, max x, max y, max z, to include p.
void Grow(Vec3 p, float* pfBox)
{
    pfBox[0] = std::min(pfBox[0], p.x);
    pfBox[1] = std::min(pfBox[1], p.y);
    pfBox[2] = std::min(pfBox[2], p.z);
    pfBox[3] = std::max(pfBox[3], p.x);
    pfBox[4] = std::max(pfBox[4], p.y);
    pfBox[5] = std::max(pfBox[5], p.z);
}

// Measures the box from everything that was grown: every branch and frond vertex, plus each leaf.
// A card leaf counts as a cube reaching the larger of its width and height on every side, and a
// mesh leaf counts each mesh vertex offset by the leaf position.
void ComputeBox(const TreeDescription& t, TreeModel& m)
{
    float* pfBox = m.m_afBox;
    // The box starts inverted at the largest finite float, so the first point sets both ends. If
    // no point is added, min stays above max and the box is zeroed.
    pfBox[0] = pfBox[1] = pfBox[2] = 3.4028235e38f;
    pfBox[3] = pfBox[4] = pfBox[5] = -3.4028235e38f;
    for (const StripKind* k : {&m.m_kBranches, &m.m_kFronds})
        for (size_t i = 0; i + 2 < k->m_kPositions.size(); i += 3)
            Grow({k->m_kPositions[i], k->m_kPositions[i + 1], k->m_kPositions[i + 2]}, pfBox);
    for (const LeafLodData& d : m.m_kLeafLods)
    {
        for (size_t j = 0; j < d.m_kCardTypes.size(); j++)
        {
            Vec3 p{d.m_kPositions[3 * j], d.m_kPositions[3 * j + 1], d.m_kPositions[3 * j + 2]};
            const TreeLeafCardType& kType = t.m_kCardTypes[d.m_kCardTypes[j]];
            if (kType.m_sMesh < 0)
            {
                float fReach = std::max(kType.m_fWidth, kType.m_fHeight);
                Grow(p - Vec3{fReach, fReach, fReach}, pfBox);
                Grow(p + Vec3{fReach, fReach, fReach}, pfBox);
                continue;
            }
            // For a description read from a file, CheckReferences keeps m_sMesh between -1 and the
            // mesh count minus one.
            const TreeLeafMesh& kMesh = t.m_kMeshes[size_t(kType.m_sMesh)];
            for (size_t i = 0; i + 2 < kMesh.m_kPositions.size(); i += 3)
                Grow(p + Vec3{kMesh.m_kPositions[i], kMesh.m_kPositions[i + 1],
                              kMesh.m_kPositions[i + 2]},
                     pfBox);
        }
    }
    if (pfBox[0] > pfBox[3])
        std::fill(pfBox, pfBox + 6, 0.0f);
}

// Multiplies by a 4x4 matrix whose translation sits in elements 12 to 14. With w = 1 a point is
// translated; with w = 0 a direction is not.
Vec3 Transform(const float* m, Vec3 p, float w)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + w * m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + w * m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + w * m[14]};
}

// Transforms a flat xyz list in place, three floats at a time; a trailing one or two floats are
// left alone.
void TransformList(const float* m, KitVector<float>& kList, float w)
{
    for (size_t i = 0; i + 2 < kList.size(); i += 3)
    {
        Vec3 p = Transform(m, {kList[i], kList[i + 1], kList[i + 2]}, w);
        kList[i] = p.x;
        kList[i + 1] = p.y;
        kList[i + 2] = p.z;
    }
}

// Moves grown data into the caller's space: positions and anchors as points, and normals,
// tangents, corner normals and frame axes as directions. Mesh vertices and card sizes are left
// untouched.
void ApplyTransform(const float* m, TreeModel& kModel)
{
    for (StripKind* k : {&kModel.m_kBranches, &kModel.m_kFronds})
    {
        TransformList(m, k->m_kPositions, 1.0f);
        TransformList(m, k->m_kNormals, 0.0f);
        TransformList(m, k->m_kTangents, 0.0f);
    }
    for (LeafLodData& d : kModel.m_kLeafLods)
    {
        TransformList(m, d.m_kPositions, 1.0f);
        TransformList(m, d.m_kCornerNormals, 0.0f);
        for (auto& kFrame : d.m_akFrame)
            TransformList(m, kFrame, 0.0f);
    }
    TransformList(m, kModel.m_kAnchors, 1.0f);
}

// The width covers the box's largest horizontal extent from the origin on both sides, while the
// height and bottom come from y. For example, x from -3 to 5 and z from -4 to 2 give a reach of 5
// and a width of 10.
void BuildBillboard(const Context& c, TreeModel& m)
{
    const TreeBillboards& b = c.m_pTree->m_kBillboards;
    const float* pfBox = m.m_afBox;
    float fReach = std::max(
        {std::fabs(pfBox[0]), std::fabs(pfBox[3]), std::fabs(pfBox[2]), std::fabs(pfBox[5])});
    m.m_fBillboardWidth = 2.0f * fReach;
    m.m_fBillboardHeight = pfBox[4] - pfBox[1];
    m.m_fBillboardBottom = pfBox[1];
    // Images are laid out row by row in a grid, and zero columns means a single row. With 5 images
    // in 2 columns there are 3 rows, and image 3 covers u 0.5 to 1 and v 1/3 to 2/3 before any
    // flip.
    uint32_t uiColumns = b.m_usColumns ? b.m_usColumns : std::max<uint32_t>(b.m_usImages, 1);
    uint32_t uiRows = (b.m_usImages + uiColumns - 1) / uiColumns;
    for (uint32_t i = 0; i < b.m_usImages; i++)
    {
        float u0 = float(i % uiColumns) / float(uiColumns);
        float u1 = float(i % uiColumns + 1) / float(uiColumns);
        float v0 = V(c, float(i / uiColumns) / float(uiRows));
        float v1 = V(c, float(i / uiColumns + 1) / float(uiRows));
        // Each image takes eight floats: the corners (u1,v0), (u0,v0), (u0,v1) and (u1,v1), in
        // that order.
        m.m_kBillboardImages.insert(m.m_kBillboardImages.end(), {u1, v0, u0, v0, u0, v1, u1, v1});
    }
}

// Predicts the vertex count from the description alone, so GrowTree can turn away an oversized
// tree before anything is allocated. Branch and frond counts follow the growers' layouts; each
// leaf counts as the largest mesh's vertex count, or 4 if that is larger.
uint64_t CountVertices(const TreeDescription& t)
{
    uint64_t n = 0;
    for (const TreeBranchLod& kLod : t.m_kBranchLods)
    {
        uint64_t uiTube = uint64_t(kLod.m_usSides + 1) * (kLod.m_usSegments + 1);
        n += uiTube * (1 + std::min<uint32_t>(kLod.m_usBranches, t.m_kBranches.m_usCount));
    }
    for (const TreeFrondLod& kLod : t.m_kFrondLods)
        n += uint64_t(kLod.m_usFronds) * 2 * (kLod.m_usSegments + 1);
    uint64_t uiLargestLeaf = 4;
    for (const TreeLeafMesh& kMesh : t.m_kMeshes)
        uiLargestLeaf = std::max<uint64_t>(uiLargestLeaf, kMesh.m_kPositions.size() / 3);
    for (const TreeLeafLod& kLod : t.m_kLeafLods)
        n += uint64_t(kLod.m_uiLeaves) * uiLargestLeaf;
    return n;
}

} // namespace

// Rebuilds the pointer tables that Fill hands out: for each level, a pointer to its lengths and a
// table of pointers to its strips, then a table of those tables. The pointers aim into vector
// storage, so this must run after every strip has been added, since a later reallocation would
// leave them dangling.
void StripKind::BuildTables()
{
    m_kLengthTable.clear();
    m_kStripTables.clear();
    m_kStripTable.clear();
    for (size_t l = 0; l < m_kStrips.size(); l++)
    {
        m_kLengthTable.push_back(m_kStripLengths[l].data());
        KitVector<const uint32_t*> kTable;
        for (auto& kStrip : m_kStrips[l])
            kTable.push_back(kStrip.data());
        m_kStripTables.push_back(std::move(kTable));
    }
    for (auto& kTable : m_kStripTables)
        m_kStripTable.push_back(kTable.data());
}

// Copies pointers rather than data, so the record is good only while this kind stays unchanged and
// after BuildTables has run. Tangents come out null when the kind has none, and GrowFronds never
// turns them on.
void StripKind::Fill(SpeedTreeStripGeometry& r) const
{
    r = SpeedTreeStripGeometry();
    r.m_iLodCount = int32_t(m_kStripCounts.size());
    r.m_piStripCounts = m_kStripCounts.data();
    r.m_ppiStripLengths = m_kLengthTable.data();
    r.m_pppuiStrips = m_kStripTable.data();
    r.m_iVertexCount = int32_t(VertexCount());
    r.m_pfNormals = m_kNormals.data();
    r.m_pfTangents = m_bHasTangents ? m_kTangents.data() : nullptr;
    r.m_pfPositions = m_kPositions.data();
    for (int i = 0; i < 2; i++)
    {
        r.m_apfWindWeights[i] = m_akWindWeights[i].data();
        r.m_apucWindMatrices[i] = m_akWindMatrices[i].data();
    }
    r.m_pfShading = m_kShading.data();
    r.m_fLodValue = m_fLodValue;
    for (int i = 0; i < 8; i++)
        r.m_apfTexCoords[i] = m_akTexCoords[i].data();
}

// Leaves follow the same scheme: one record per level, pointing into its LeafLodData, so this must
// run once the levels are final.
void TreeModel::BuildLeafRecords()
{
    m_kLeafRecords.clear();
    for (const LeafLodData& d : m_kLeafLods)
    {
        SpeedTreeLeafLod r;
        r.m_iLeafCount = int32_t(d.m_kCardTypes.size());
        r.m_afValues[0] = d.m_afValues[0];
        r.m_afValues[1] = d.m_afValues[1];
        r.m_pucCardTypes = d.m_kCardTypes.data();
        r.m_pfPositions = d.m_kPositions.data();
        r.m_pfLeafValues = d.m_kLeafValues.data();
        r.m_pfCornerNormals = d.m_kCornerNormals.data();
        for (int f = 0; f < 3; f++)
            r.m_apfFrame[f] = d.m_akFrame[f].data();
        for (int i = 0; i < 2; i++)
        {
            r.m_apfWindWeights[i] = d.m_akWindWeights[i].data();
            r.m_apucWindMatrices[i] = d.m_akWindMatrices[i].data();
        }
        m_kLeafRecords.push_back(r);
    }
}

// Checks the description, scales it, lays out the branches, grows branches, fronds and leaves,
// copies the meshes and card types, and applies the transform. It then sets the box, the billboard
// and the pointer tables in that order, because the billboard is sized from the final box. On
// false, kWhy holds the reason, and the model may already hold partial data.
bool GrowTree(const TreeDescription& t, const float* pfTransform, int32_t iSeed,
              bool bCompositeStrips, float fSize, float fVariance, bool bWindData, TreeModel& m,
              std::string& kWhy)
{
    // The negated test also turns away a NaN height.
    if (!(t.m_kTrunk.m_fHeight > 0.0f))
    {
        kWhy = "trunk without height";
        return false;
    }
    if (CountVertices(t) > CSpeedTreeRT::GetVertexLimit())
    {
        kWhy = "more vertices than the limit";
        return false;
    }
    Context c;
    c.m_pTree = &t;
    c.m_fScale = 1.0f;
    // With a positive size, the scale makes the trunk height equal the size plus a random share of
    // the variance. Size 10, variance 2 and trunk height 5 give a scale from 1.6 up to 2.4, and so
    // a height from 8 to 12.
    if (fSize > 0.0f)
    {
        Random kRandom(iSeed, 1);
        c.m_fScale = (fSize + fVariance * kRandom.Signed()) / t.m_kTrunk.m_fHeight;
        // Turns away a zero, negative, NaN or infinite scale, such as one from a variance larger
        // than the size.
        if (!(c.m_fScale > 0.0f) || !std::isfinite(c.m_fScale))
        {
            kWhy = "tree size";
            return false;
        }
    }
    c.m_fHeight = t.m_kTrunk.m_fHeight * c.m_fScale;
    c.m_bWindData = bWindData;
    c.m_bFlipV = CSpeedTreeRT::GetTextureOriginAtTop();
    c.m_uiWindMatrices = uint32_t(CSpeedTreeRT::GetNumWindMatrices());

    const TreeBranches& b = t.m_kBranches;
    Random kBranchRandom(iSeed, 2);
    float fElevation = b.m_fElevation * (kTwoPi / 360.0f);
    // Reach starts at the larger of the base radius and the crown, then grows so that each tip's
    // horizontal distance plus a crown fits inside it.
    c.m_fReach = std::max(t.m_kTrunk.m_fBaseRadius * c.m_fScale, t.m_fCrownRadius * c.m_fScale);
    for (uint32_t i = 0; i < b.m_usCount; i++)
    {
        // Branches are spaced evenly from m_fStart up the trunk, each at the middle of its slot: a
        // start of 0.4 with 3 branches places them at 0.5, 0.7 and 0.9 of the height.
        float fAt = b.m_fStart + (1.0f - b.m_fStart) * (float(i) + 0.5f) / float(b.m_usCount);
        float fAzimuth = kTwoPi * kBranchRandom.Unit();
        Branch kBranch;
        kBranch.m_kBase = {0, c.m_fHeight * fAt, 0};
        // A unit direction: raised by the elevation above the horizontal and turned to a random
        // azimuth around the trunk.
        kBranch.m_kDirection = {std::cos(fElevation) * std::cos(fAzimuth), std::sin(fElevation),
                                std::cos(fElevation) * std::sin(fAzimuth)};
        kBranch.m_kTip = kBranch.m_kBase + kBranch.m_kDirection * (b.m_fLength * c.m_fScale);
        c.m_fReach = std::max(c.m_fReach, std::hypot(kBranch.m_kTip.x, kBranch.m_kTip.z) +
                                              t.m_fCrownRadius * c.m_fScale);
        c.m_kBranches.push_back(kBranch);
        // The tips are also kept as anchors and are transformed along with everything else below.
        m.m_kAnchors.insert(m.m_kAnchors.end(),
                            {kBranch.m_kTip.x, kBranch.m_kTip.y, kBranch.m_kTip.z});
    }
    // Keeps the shadow projection in PushVertex from dividing by zero.
    if (c.m_fReach <= 0.0f)
        c.m_fReach = 1.0f;

    // Branches, fronds and leaves all read c.m_kBranches, so it is complete before any of them
    // run.
    GrowBranches(c, bCompositeStrips, m.m_kBranches);
    GrowFronds(c, bCompositeStrips, m.m_kFronds);
    if (!GrowLeaves(c, iSeed, m, kWhy))
        return false;

    // Mesh records point into the description's arrays, so the description must stay alive and
    // unchanged while these records are used.
    for (const TreeLeafMesh& kMesh : t.m_kMeshes)
    {
        SpeedTreeLeafMesh r;
        r.m_iVertexCount = int32_t(kMesh.m_kPositions.size() / 3);
        r.m_pfPositions = kMesh.m_kPositions.data();
        r.m_pfTexCoords = kMesh.m_kTexCoords.data();
        r.m_pfNormals = kMesh.m_kNormals.data();
        r.m_iIndexCount = int32_t(kMesh.m_kIndices.size());
        r.m_puiIndices = kMesh.m_kIndices.data();
        m.m_kMeshes.push_back(r);
    }
    // Odd texture coordinates are flipped like every other v value. m.m_kMeshes is complete by
    // now, so the mesh pointer taken into it is not moved by later pushes.
    for (const TreeLeafCardType& kType : t.m_kCardTypes)
    {
        SpeedTreeLeafCardType r;
        r.m_fWidth = kType.m_fWidth;
        r.m_fHeight = kType.m_fHeight;
        r.m_fPivotX = kType.m_fPivotX;
        r.m_fPivotY = kType.m_fPivotY;
        r.m_fAngle1 = kType.m_fAngle1;
        r.m_fAngle2 = kType.m_fAngle2;
        for (int i = 0; i < 8; i++)
            r.m_afTexCoords[i] =
                (i % 2 == 1) ? V(c, kType.m_afTexCoords[i]) : kType.m_afTexCoords[i];
        r.m_pMesh = kType.m_sMesh >= 0 ? &m.m_kMeshes[size_t(kType.m_sMesh)] : nullptr;
        m.m_kCardTypes.push_back(r);
    }

    if (pfTransform)
        ApplyTransform(pfTransform, m);

    // Stored bounds replace measuring: their eight corners are scaled, transformed if a transform
    // is given, and boxed again, so a rotated tree still fits. Corner i takes max x for bit 0, max
    // y for bit 1 and max z for bit 2.
    if (t.m_bHasBounds)
    {
        float* pfBox = m.m_afBox;
        pfBox[0] = pfBox[1] = pfBox[2] = 3.4028235e38f;
        pfBox[3] = pfBox[4] = pfBox[5] = -3.4028235e38f;
        for (int i = 0; i < 8; i++)
        {
            Vec3 p{t.m_afBounds[(i & 1) ? 3 : 0], t.m_afBounds[(i & 2) ? 4 : 1],
                   t.m_afBounds[(i & 4) ? 5 : 2]};
            p = p * c.m_fScale;
            Grow(pfTransform ? Transform(pfTransform, p, 1.0f) : p, pfBox);
        }
    }
    else
    {
        // Otherwise the box is measured from the grown geometry, which is already transformed.
        ComputeBox(t, m);
    }
    BuildBillboard(c, m);

    // The pointer tables come last, once every array has stopped growing.
    m.m_kBranches.BuildTables();
    m.m_kFronds.BuildTables();
    m.BuildLeafRecords();
    return true;
}

} // namespace speedtree
