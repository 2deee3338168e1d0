#pragma once
// One loaded tree model: the tree kit's tree turned into engine geometry,
// one set a level of detail for branches, fronds, leaf cards and leaf
// meshes, the billboard quad with its 360-degree image table, and, for trees
// that are not grass, the shadow casters of the forest's shadow pass (a
// branch shadow strip and a leaf shadow card). It also keeps what the tree
// shader constants need of the model. Every instance of a forest's tree
// kind shares its kind's wrapper; the instances clone its geometry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/geometry/NiTriStripsData.h"
#include "engine/core/math/NiBound.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiTMap.h"
#include "sdk/speedtree/speed_wind.h"
#include "sdk/speedtree/speedtree.h"
#include "world/trees/SpeedTreeGeometry.h"

class CSPTLoader;
class SpeedTreeInstance;

struct SpeedTreeLightScalars
{
    // 0 global light scale, 1 branch, 2 frond, 3 leaf, 4 ambient scale, 5 to
    // 7 feed the billboard streams.
    float m_afScalars[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.5f};
};

// What the tree shader reads of one material: diffuse rgb, ambient rgb
// (times the ambient scale) and the light scale.
struct SpeedTreeMaterialRecord
{
    float m_afValues[7] = {};
};

// An axis-aligned extent kept as its eight corners, in the order (minX,
// minY, maxZ), (maxX, minY, maxZ), (minX, minY, minZ), (maxX, minY, minZ),
// and the same four at maxY. An empty box has every minimum at the largest
// float and every maximum at its negative.
struct SpeedTreeCornerBox
{
    float m_afMin[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float m_afMax[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    void Grow(float x, float y, float z);
    NiPoint3 GetCorner(int i) const;
};

// The forest's textures by file name; the wrappers look their textures up
// here while it holds any.
using SpeedTreeTextureCache = NiTStringMap<NiTexture*>;

class CSpeedTreeWrapper : public CSpeedTreeRT
{
public:
    CSpeedTreeWrapper();
    ~CSpeedTreeWrapper() override;

    // Keeps the image's address (the caller keeps the bytes), loads it
    // through the kit, sets the lighting and wind methods, switches the
    // vertex wind data on, and takes the light scalars, materials and
    // texture names. False when the kit refuses the image.
    bool Load(const uint8_t* pucImage, uint32_t uiSize);
    // Grows the tree with its seed and composite strips; on success the
    // bounding radius follows the kit's box.
    bool ComputeTree();

    // The geometry builders, each with the forest's wind object.
    void SetupBranches(const CSpeedWind& kWind);
    void SetupFronds(const CSpeedWind& kWind);
    void SetupLeafCards(const CSpeedWind& kWind);
    void SetupLeafMeshes(const CSpeedWind& kWind);
    // The shadow casters, or none for a grass model (a model named with
    // "kusa").
    void SetupShadowGeometry(const CSpeedWind& kWind);
    void SetupBranchShadowStrip(const CSpeedWind& kWind);
    void SetupLeafShadowCard(const CSpeedWind& kWind);
    // The billboard quad and the 360-degree table; the image count (the
    // forest adds it to the next model's first image index).
    uint32_t SetupBillboards(uint32_t uiFirstImage);
    // The branch, frond and leaf nodes of the kinds the model has (the
    // others are dropped); textures from the folder.
    void SetupNodes(const char* pcTextureFolder, const char* pcSelfShadowPath);
    void BindInstance(SpeedTreeInstance& kInstance);

    // The texture cache the forest fills (null: none); shared by all
    // wrappers.
    static void SetTextureCache(SpeedTreeTextureCache* pkCache);
    static SpeedTreeTextureCache* GetTextureCache();
    // A texturing property with the base map, and the normal and dark maps
    // when their names are not empty.
    static NiTexturingProperty* MakeTexturingProperty(const std::string& kBase,
                                                      const std::string& kNormal,
                                                      const std::string& kDark, bool bClamp);

    // ---- Plain reads ----
    const std::string& GetModelName() const { return m_kModelName; }
    void SetModelName(const std::string& kName)
    {
        m_kModelName = kName;
        m_bGrass = kName.find("kusa") != std::string::npos;
    }
    // A grass model is one whose name holds "kusa" (case as written).
    bool IsGrassModel() const { return m_bGrass; }
    const std::string& GetTextureName(int i) const { return m_akTextureNames[i]; }
    const SpeedTreeLightScalars& GetLightScalars() const { return m_kLightScalars; }
    const SpeedTreeMaterialRecord& GetBranchMaterial() const { return m_kBranchMaterial; }
    const SpeedTreeMaterialRecord& GetFrondMaterial() const { return m_kFrondMaterial; }
    const SpeedTreeMaterialRecord& GetLeafMaterial() const { return m_kLeafMaterial; }
    NiNode* GetBranchNode() const { return m_spBranchNode; }
    NiNode* GetLeafNode() const { return m_spLeafNode; }
    NiNode* GetFrondNode() const { return m_spFrondNode; }
    const NiBound& GetLeafBound() const { return m_kLeafBound; }
    const SpeedTreeCornerBox& GetBranchExtent() const { return m_kBranchExtent; }
    const SpeedTreeCornerBox& GetLeafExtent() const { return m_kLeafExtent; }

    // Per level of detail (empty when the kind has no arrays).
    const std::vector<SpeedTreeTriStripsPtr>& GetBranchGeometry() const
    {
        return m_kBranchGeometry;
    }
    const std::vector<NiTriStripsDataPtr>& GetBranchData() const { return m_kBranchData; }
    const std::vector<NiPointer<NiAlphaProperty>>& GetBranchAlpha() const { return m_kBranchAlpha; }
    const std::vector<SpeedTreeTriStripsPtr>& GetFrondGeometry() const { return m_kFrondGeometry; }
    const std::vector<NiTriStripsDataPtr>& GetFrondData() const { return m_kFrondData; }
    const std::vector<NiPointer<NiAlphaProperty>>& GetFrondAlpha() const { return m_kFrondAlpha; }
    const std::vector<SpeedTreeTriShapePtr>& GetLeafCardGeometry() const
    {
        return m_kLeafCardGeometry;
    }
    const std::vector<NiTriShapeDataPtr>& GetLeafCardData() const { return m_kLeafCardData; }
    const std::vector<NiPointer<NiAlphaProperty>>& GetLeafCardAlpha() const
    {
        return m_kLeafCardAlpha;
    }
    const std::vector<SpeedTreeTriShapePtr>& GetLeafMeshGeometry() const
    {
        return m_kLeafMeshGeometry;
    }
    const std::vector<NiTriShapeDataPtr>& GetLeafMeshData() const { return m_kLeafMeshData; }
    const std::vector<NiPointer<NiAlphaProperty>>& GetLeafMeshAlpha() const
    {
        return m_kLeafMeshAlpha;
    }
    SpeedTreeTriShape* GetBillboardGeometry() const { return m_spBillboardGeometry; }
    NiTriShapeData* GetBillboardData() const { return m_spBillboardData; }
    NiAlphaProperty* GetBillboardAlpha() const { return m_spBillboardAlpha; }
    NiTriStripsData* GetBranchShadowStripData() const { return m_spBranchShadowStrip; }
    NiTriShapeData* GetLeafShadowCardData() const { return m_spLeafShadowCard; }

    uint32_t GetSeed() const { return m_uiSeed; }
    void SetSeed(uint32_t uiSeed) { m_uiSeed = uiSeed; }
    int32_t GetKindIndex() const { return m_iKindIndex; }
    void SetKindIndex(int32_t iIndex) { m_iKindIndex = iIndex; }
    int32_t GetTreeIndex() const { return m_iTreeIndex; }
    void SetTreeIndex(int32_t iIndex) { m_iTreeIndex = iIndex; }

    // Four floats an image: the first corner's (u, v) and the first minus
    // the third corner; null before the billboards are set up.
    const float* Get360Table() const { return m_pf360Table; }
    uint32_t GetImageCount() const { return m_uiImageCount; }
    const float* GetLeafValues() const { return m_afLeafValues; }
    float GetBoundingRadius() const { return m_fBoundingRadius; }
    float GetBranchLodValue() const { return m_fBranchLodValue; }
    float GetBillboardValue() const { return m_fBillboardValue; }
    const uint8_t* GetImage() const { return m_pucImage; }
    uint32_t GetImageSize() const { return m_uiImageSize; }
    CSPTLoader* GetLoader() const { return m_pkLoader.get(); }

    uint32_t GetBranchLodCount() const { return m_uiBranchLodCount; }
    uint32_t GetFrondLodCount() const { return m_uiFrondLodCount; }
    uint32_t GetLeafLodCount() const { return m_uiLeafLodCount; }
    uint32_t GetGrassMarker() const { return m_uiGrassMarker; }

    bool HasBranches() const { return m_bHasBranches; }
    bool HasFronds() const { return m_bHasFronds; }
    bool HasLeafCards() const { return m_bHasLeafCards; }
    bool HasLeafMeshes() const { return m_bHasLeafMeshes; }
    bool HasBillboards() const { return m_bHasBillboards; }
    bool HasBranchShadow() const { return m_bHasBranchShadow; }
    bool HasLeafShadow() const { return m_bHasLeafShadow; }
    bool GetDrawBranches() const { return m_bDrawBranches; }
    bool GetDrawFronds() const { return m_bDrawFronds; }
    bool GetDrawLeafCards() const { return m_bDrawLeafCards; }
    bool GetDrawLeafMeshes() const { return m_bDrawLeafMeshes; }
    bool GetDrawBillboards() const { return m_bDrawBillboards; }
    bool GetDrawBranchShadow() const { return m_bDrawBranchShadow; }
    bool GetDrawLeafShadow() const { return m_bDrawLeafShadow; }
    // The forest switches the four geometry kinds on and off; a kind draws
    // only while it has geometry and its draw flag is on.
    void SetDrawBranches(bool b) { m_bDrawBranches = b; }
    void SetDrawFronds(bool b) { m_bDrawFronds = b; }
    void SetDrawLeafCards(bool b) { m_bDrawLeafCards = b; }
    void SetDrawLeafMeshes(bool b) { m_bDrawLeafMeshes = b; }

private:
    struct StripArrays;
    void SetupStrips(const CSpeedWind& kWind, bool bBranches);
    void SetupLeaves(const CSpeedWind& kWind, bool bMeshes);
    void ComputeBoundingRadius();
    void Free360Table();

    SpeedTreeLightScalars m_kLightScalars;
    std::string m_kModelName;
    std::string m_akTextureNames[8];
    NiNodePtr m_spBranchNode;
    NiNodePtr m_spLeafNode;
    NiNodePtr m_spFrondNode;
    NiBound m_kLeafBound;
    SpeedTreeCornerBox m_kBranchExtent;
    SpeedTreeCornerBox m_kLeafExtent;

    std::vector<SpeedTreeTriStripsPtr> m_kBranchGeometry;
    std::vector<NiTriStripsDataPtr> m_kBranchData;
    std::vector<NiPointer<NiAlphaProperty>> m_kBranchAlpha;
    std::vector<SpeedTreeTriShapePtr> m_kLeafCardGeometry;
    std::vector<NiTriShapeDataPtr> m_kLeafCardData;
    std::vector<NiPointer<NiAlphaProperty>> m_kLeafCardAlpha;
    std::vector<SpeedTreeTriShapePtr> m_kLeafMeshGeometry;
    std::vector<NiTriShapeDataPtr> m_kLeafMeshData;
    std::vector<NiPointer<NiAlphaProperty>> m_kLeafMeshAlpha;
    std::vector<SpeedTreeTriStripsPtr> m_kFrondGeometry;
    std::vector<NiTriStripsDataPtr> m_kFrondData;
    std::vector<NiPointer<NiAlphaProperty>> m_kFrondAlpha;

    SpeedTreeTriShapePtr m_spBillboardGeometry;
    NiTriShapeDataPtr m_spBillboardData;
    NiPointer<NiAlphaProperty> m_spBillboardAlpha;
    NiTriStripsDataPtr m_spBranchShadowStrip;
    NiTriShapeDataPtr m_spLeafShadowCard;

    uint32_t m_uiSeed = 1;
    int32_t m_iKindIndex = 0;
    float* m_pf360Table = nullptr;
    uint32_t m_uiImageCount = 0;
    float m_afLeafValues[2] = {};
    SpeedTreeMaterialRecord m_kBranchMaterial;
    SpeedTreeMaterialRecord m_kFrondMaterial;
    SpeedTreeMaterialRecord m_kLeafMaterial;
    float m_fBoundingRadius = 0.0f;
    float m_fBranchLodValue = 0.0f;
    float m_fBillboardValue = 0.0f;
    int32_t m_iTreeIndex = -1;
    std::unique_ptr<CSPTLoader> m_pkLoader;
    const uint8_t* m_pucImage = nullptr;
    uint32_t m_uiImageSize = 0;
    uint32_t m_uiBranchLodCount = 0;
    uint32_t m_uiFrondLodCount = 0;
    uint32_t m_uiLeafLodCount = 0;
    uint32_t m_uiGrassMarker = 0;

    bool m_bHasBranches = false;
    bool m_bHasFronds = false;
    bool m_bHasLeafCards = false;
    bool m_bHasLeafMeshes = false;
    bool m_bHasBillboards = false;
    bool m_bDrawBranches = false;
    bool m_bDrawFronds = false;
    bool m_bDrawLeafCards = false;
    bool m_bDrawLeafMeshes = false;
    bool m_bDrawBillboards = false;
    bool m_bHasBranchShadow = false;
    bool m_bHasLeafShadow = false;
    bool m_bDrawBranchShadow = false;
    bool m_bDrawLeafShadow = false;
    bool m_bGrass = false;
};
