#pragma once
// The tree kit: grows tree models from tree files (sdk/speedtree/FORMAT.md)
// and hands out their geometry per level of detail, their bounds, lighting
// and material values, texture names, billboard images and the
// level-of-detail answer for a distance value. The kit's memory comes from
// an installable allocator (the C heap without one) and is counted.
//
// Everything a tree answers is a pure function of its file, its seed and
// its size, so two trees grown alike are alike to the byte. Trees are used
// from one thread at a time; the allocator hooks and the kit-wide settings
// may be used from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace speedtree
{
struct TreeDescription;
struct TreeModel;
} // namespace speedtree

// The allocator a program may install for all of the kit's memory.
class CSpeedTreeAllocator
{
public:
    virtual ~CSpeedTreeAllocator() = default;
    // A block of at least uiSize bytes aligned to uiAlignment (a power of
    // two), or null when there is none.
    virtual void* Alloc(size_t uiSize, size_t uiAlignment) = 0;
    virtual void Free(void* pBlock) = 0;
};

// What the kit raises when its memory runs out.
class CSpeedTreeAllocationError : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// The level-of-detail answer for one distance value. The caller sets the
// starting values (those of the constructor); the kit overwrites what the
// tree has: an index into the kind's levels of detail with its alpha-test
// value (0 to 255; higher hides more of the geometry), two leaf slots for
// the leaf level fading out and the one fading in (-1: none), and the
// billboard's fade value (above 0: the billboard shows).
struct SpeedTreeLodValues
{
    int32_t m_iBranchLod = -1;
    float m_fBranchAlpha = -1.0f;
    int32_t m_iFrondLod = -1;
    float m_fFrondAlpha = -1.0f;
    int32_t m_aiLeafLods[2] = {-1, -1};
    float m_afLeafAlphas[2] = {-1.0f, -1.0f};
    float m_fBillboardFade = 0.0f;
};

// Geometry records. The caller makes one, the kit points it into the
// tree's own arrays (valid until the kind's geometry is deleted or the tree
// computed again), the caller drops it.

// Indexed strips of branches or fronds. All levels of detail share one
// vertex pool; each level's strips index into it.
struct SpeedTreeStripGeometry
{
    int32_t m_iLodCount = 0;
    const int32_t* m_piStripCounts = nullptr;              // a level
    const int32_t* const* m_ppiStripLengths = nullptr;     // a level, a strip
    const uint32_t* const* const* m_pppuiStrips = nullptr; // a level, a strip: indices
    int32_t m_iVertexCount = 0;
    const float* m_pfNormals = nullptr;   // 3 a vertex
    const float* m_pfTangents = nullptr;  // 3 a vertex (branches; null for fronds)
    const float* m_pfPositions = nullptr; // 3 a vertex
    const float* m_apfWindWeights[2] = {};
    const uint8_t* m_apucWindMatrices[2] = {};
    const float* m_pfShading = nullptr; // 1 a vertex
    // The step between two branch levels of detail on the 0-1 scale.
    float m_fLodValue = 0.0f;
    const float* m_apfTexCoords[8] = {}; // 2 a vertex each
};

struct SpeedTreeLeafMesh
{
    int32_t m_iVertexCount = 0;
    const float* m_pfPositions = nullptr; // 3 a vertex
    const float* m_pfTexCoords = nullptr; // 2 a vertex
    const float* m_pfNormals = nullptr;   // 3 a vertex
    int32_t m_iIndexCount = 0;
    const uint32_t* m_puiIndices = nullptr;
};

struct SpeedTreeLeafCardType
{
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    float m_fPivotX = 0.0f;
    float m_fPivotY = 0.0f;
    float m_fAngle1 = 0.0f; // degrees
    float m_fAngle2 = 0.0f;
    float m_afTexCoords[8] = {};
    const SpeedTreeLeafMesh* m_pMesh = nullptr; // null for a card
};

// One leaf level of detail.
struct SpeedTreeLeafLod
{
    int32_t m_iLeafCount = 0;
    float m_afValues[2] = {};
    const uint8_t* m_pucCardTypes = nullptr;  // a leaf: index into the card types
    const float* m_pfPositions = nullptr;     // 3 a leaf
    const float* m_pfLeafValues = nullptr;    // 1 a leaf
    const float* m_pfCornerNormals = nullptr; // 12 a leaf: one vector a card corner
    const float* m_apfFrame[3] = {};          // 3 a leaf each: the leaf's frame vectors A, B, C
    const float* m_apfWindWeights[2] = {};
    const uint8_t* m_apucWindMatrices[2] = {};
};

struct SpeedTreeLeafGeometry
{
    int32_t m_iLodCount = 0;
    const SpeedTreeLeafLod* m_pLods = nullptr;
    int32_t m_iCardTypeCount = 0;
    const SpeedTreeLeafCardType* m_pCardTypes = nullptr;
};

struct SpeedTreeBillboardGeometry
{
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    int32_t m_iImageCount = 0;
    const float* m_pfImages = nullptr; // 8 an image: (u, v) of four corners
    // Height of the billboard's foot (the tree's lowest point).
    float m_fBottom = 0.0f;
};

struct SpeedTreeGeometry
{
    SpeedTreeStripGeometry m_kBranches;
    SpeedTreeStripGeometry m_kFronds;
    SpeedTreeLeafGeometry m_kLeaves;
    SpeedTreeBillboardGeometry m_kBillboard;
};

class CSpeedTreeRT
{
public:
    // Kinds for GetGeometry.
    enum : uint32_t
    {
        GEOMETRY_BRANCHES = 1,
        GEOMETRY_FRONDS = 2,
        GEOMETRY_LEAVES = 4,
        GEOMETRY_BILLBOARDS = 8,
        GEOMETRY_ALL = 15
    };

    CSpeedTreeRT();
    virtual ~CSpeedTreeRT();
    CSpeedTreeRT(const CSpeedTreeRT&) = delete;
    CSpeedTreeRT& operator=(const CSpeedTreeRT&) = delete;

    // Every tree object lives in the kit's memory.
    static void* operator new(size_t uiSize);
    static void operator delete(void* pBlock);

    // ---- Memory ----
    // Installs the allocator (null: the C heap). Blocks go back to the
    // allocator they came from.
    static void SetAllocator(CSpeedTreeAllocator* pAllocator);
    static CSpeedTreeAllocator* GetAllocator();
    // Raises CSpeedTreeAllocationError when no memory is left.
    static void* Allocate(size_t uiSize, size_t uiAlignment = 16);
    static void Release(void* pBlock);
    // Bytes the kit holds now.
    static int64_t GetMemoryInUse();

    // ---- Loading ----
    // Reads a tree file from memory; false (GetCurrentError tells why) for
    // a damaged one. A loaded tree has no geometry until it is computed.
    bool LoadTree(const uint8_t* pucData, uint32_t uiSize);
    bool IsLoaded() const { return m_pDescription != nullptr; }
    // The kit's last complaint, "%s - failed [%s]" (empty when none).
    static std::string GetCurrentError();

    // Lighting and wind methods are kept for the caller; they do not change
    // what the kit grows.
    void SetBranchLightingMethod(int32_t iMethod) { m_aiMethods[0] = iMethod; }
    void SetLeafLightingMethod(int32_t iMethod) { m_aiMethods[1] = iMethod; }
    void SetFrondLightingMethod(int32_t iMethod) { m_aiMethods[2] = iMethod; }
    void SetBranchWindMethod(int32_t iMethod) { m_aiMethods[3] = iMethod; }
    void SetLeafWindMethod(int32_t iMethod) { m_aiMethods[4] = iMethod; }
    void SetFrondWindMethod(int32_t iMethod) { m_aiMethods[5] = iMethod; }
    int32_t GetBranchLightingMethod() const { return m_aiMethods[0]; }
    int32_t GetLeafLightingMethod() const { return m_aiMethods[1]; }
    int32_t GetFrondLightingMethod() const { return m_aiMethods[2]; }
    int32_t GetBranchWindMethod() const { return m_aiMethods[3]; }
    int32_t GetLeafWindMethod() const { return m_aiMethods[4]; }
    int32_t GetFrondWindMethod() const { return m_aiMethods[5]; }
    // With the vertex wind data on, computed geometry carries wind weights
    // and wind matrix indices; off (the default) they are all 0.
    void SetVertexWindData(bool bOn) { m_bVertexWindData = bOn; }
    bool GetVertexWindData() const { return m_bVertexWindData; }

    // ---- Queries after loading ----
    // Eight light scalars; all 1 before loading.
    void GetLightScalars(float afScalars[8]) const;
    // Diffuse red, green, blue, ambient red, green, blue.
    void GetBranchMaterial(float afMaterial[6]) const;
    void GetFrondMaterial(float afMaterial[6]) const;
    void GetLeafMaterial(float afMaterial[6]) const;
    // Texture names in lists; list 0 holds the branch textures. Empty
    // before loading.
    const std::vector<std::vector<std::string>>& GetMapBank() const;

    // ---- Computing ----
    // The height the next Compute grows the tree to (0: as authored) and
    // how far the seed may move it either way.
    void SetTreeSize(float fSize, float fVariance);
    void GetTreeSize(float& fSize, float& fVariance) const;
    // Grows the tree: the seed places branches and leaves, the transform (16
    // floats, points as rows times it; null for none) moves the result, and
    // with composite strips each level of detail's tubes are joined into
    // its strips, without them every tube band is a strip of its own. False
    // before loading or for a tree the file cannot grow.
    bool Compute(const float* pfTransform, int32_t iSeed, bool bCompositeStrips);
    bool IsComputed() const { return m_pModel != nullptr; }
    // Minimum x, y, z then maximum x, y, z (y up); all 0 before computing.
    void GetBoundingBox(float afBox[6]) const;
    // Points the record's members of the kinds asked for (GEOMETRY_*) into
    // the tree; members of other kinds stay as they were. A kind not
    // computed or deleted reads as empty.
    void GetGeometry(SpeedTreeGeometry& kGeometry, uint32_t uiKinds = GEOMETRY_ALL) const;
    // Frees geometry no longer needed once the caller has its own copy.
    // Bounds, counts and the level-of-detail answers stay.
    void DeleteBranchGeometry();
    void DeleteFrondGeometry();
    void DeleteLeafGeometry();
    void DeleteTransientData();

    // ---- Levels of detail ----
    int32_t GetNumBranchLods() const;
    int32_t GetNumFrondLods() const;
    int32_t GetNumLeafLods() const;
    // The answer for a level-of-detail value (1 nearest, toward 0 farther;
    // values outside 0-1 are taken as the nearer end). Values the tree has
    // no levels for stay as the caller set them. See FORMAT.md.
    void GetLodValues(SpeedTreeLodValues& kValues, float fLod) const;

    // ---- Kit-wide settings ----
    // The camera the leaf and billboard maths of a program may read.
    static void SetCamera(const float afPosition[3], const float afDirection[3]);
    static void GetCamera(float afPosition[3], float afDirection[3]);
    // Wind matrix indices of the geometry computed afterwards run below
    // this count (at least 1; 4 by default).
    static void SetNumWindMatrices(int32_t iCount);
    static int32_t GetNumWindMatrices();
    // With the texture origin at the top, every v a tree computes
    // afterwards is 1 - v (off by default).
    static void SetTextureOriginAtTop(bool bOn);
    static bool GetTextureOriginAtTop();
    // Whether far values fade to the billboard (on by default); off keeps
    // the lowest geometry level and never shows the billboard.
    static void SetFarBillboards(bool bOn);
    static bool GetFarBillboards();
    // Computing refuses a tree of more vertices than this (all kinds
    // together; 4,194,304 by default), so that a file cannot ask for
    // unbounded memory.
    static void SetVertexLimit(uint32_t uiLimit);
    static uint32_t GetVertexLimit();

private:
    void FreeModel();

    speedtree::TreeDescription* m_pDescription = nullptr;
    speedtree::TreeModel* m_pModel = nullptr;
    float m_fSize = 0.0f;
    float m_fSizeVariance = 0.0f;
    bool m_bSizeSet = false;
    bool m_bVertexWindData = false;
    int32_t m_aiMethods[6] = {};
};
