/*
 * Loads one tree model through the kit, keeps the light scalars and the three material records the
 * tree shader reads, and derives the bounding radius from the kit's box. It then builds the shadow
 * casters and the branch texturing node. Textures are looked up in a file-level cache shared by
 * every wrapper while it holds entries; otherwise they load from file. The order is Load, then
 * ComputeTree, then the geometry builders, then SetupShadowGeometry and SetupNodes. The last two
 * read the has-flags that the builders set.
 */
#include "world/trees/SpeedTreeWrapper.h"

#include <algorithm>

#include "engine/core/property/NiSourceTexture.h"
#include "world/trees/SpeedTreeInstance.h"
#include "world/trees/SpeedTreeLoaders.h"
#include "world/trees/SpeedTreeMath.h"

namespace
{

SpeedTreeTextureCache* g_pkTextureCache = nullptr;

// The part of a path after its last "/" or "\".
std::string FileNamePart(const std::string& kPath)
{
    size_t uiSlash = kPath.find_last_of("/\\");
    return uiSlash == std::string::npos ? kPath : kPath.substr(uiSlash + 1);
}

// Values 0–2 copy the diffuse colour, and values 3–5 are the ambient colour times scalar 4. Value
// 6 is the global scale times the kind's scalar (1 branch, 2 frond, 3 leaf). With the default
// scalars, an ambient of 0.8 becomes 0.4, and the light scale is 1 × 1 = 1.
void MakeRecord(const float afMaterial[6], const SpeedTreeLightScalars& kScalars, int iKind,
                SpeedTreeMaterialRecord& kRecord)
{
    const float* L = kScalars.m_afScalars;
    for (int i = 0; i < 3; i++)
    {
        kRecord.m_afValues[i] = afMaterial[i];
        kRecord.m_afValues[3 + i] = afMaterial[3 + i] * L[4];
    }
    kRecord.m_afValues[6] = L[0] * L[iKind];
}

// Mipmaps on, pixel layout and alpha format as the engine prefers.
constexpr uint32_t kMipMapsOn = 1;

NiTexture* FindTexture(const std::string& kName)
{
    SpeedTreeTextureCache* pkCache = g_pkTextureCache;
    // An empty cache counts as no cache, so the texture is loaded from file instead.
    if (pkCache && pkCache->GetCount() > 0)
    {
        // The forest keys its textures by the names its texture file gives
        // them; those may or may not carry the folder.
        NiTexture* pkTexture = nullptr;
        // Tries the full name, then the name with its folder stripped.
        if (!pkCache->GetAt(kName.c_str(), pkTexture))
            pkCache->GetAt(FileNamePart(kName).c_str(), pkTexture);
        return pkTexture;
    }
    NiTexture::FormatPrefs kPrefs = NiTexture::GetDefaultFormatPrefs();
    kPrefs.m_eMipMapped = kMipMapsOn;
    return NiSourceTexture::Create(kName.c_str(), kPrefs);
}

NiTexturingProperty::Map* MakeMap(const std::string& kName, bool bClamp)
{
    return new NiTexturingProperty::Map(FindTexture(kName), 0,
                                        bClamp ? NiTexturingProperty::CLAMP_S_CLAMP_T
                                               : NiTexturingProperty::WRAP_S_WRAP_T,
                                        NiTexturingProperty::FILTER_NEAREST_MIPLERP);
}

} // namespace

// Widens each axis separately. From the empty box, the first point becomes both minimum and
// maximum.
void SpeedTreeCornerBox::Grow(float x, float y, float z)
{
    const float af[3] = {x, y, z};
    for (int a = 0; a < 3; a++)
    {
        m_afMin[a] = std::min(m_afMin[a], af[a]);
        m_afMax[a] = std::max(m_afMax[a], af[a]);
    }
}

NiPoint3 SpeedTreeCornerBox::GetCorner(int i) const
{
    // x alternates, z is the maximum for corners 0, 1, 4, 5, y the maximum
    // for the upper four.
    float x = (i & 1) ? m_afMax[0] : m_afMin[0];
    float y = (i & 4) ? m_afMax[1] : m_afMin[1];
    // Bit 1 picks the minimum z, which is the reverse of the other two axes. Corner 6 is therefore
    // (minX, maxY, minZ).
    float z = (i & 2) ? m_afMin[2] : m_afMax[2];
    return NiPoint3(x, y, z);
}

CSpeedTreeWrapper::CSpeedTreeWrapper() : m_pkLoader(std::make_unique<CSPTLoader>()) {}

CSpeedTreeWrapper::~CSpeedTreeWrapper()
{
    Free360Table();
}

void CSpeedTreeWrapper::Free360Table()
{
    // The table starts 16 bytes into the block the kit allocated, so the block is released from 16
    // bytes before it. The pointer is nulled afterwards, so a second call does nothing.
    if (m_pf360Table)
        CSpeedTreeRT::Release(reinterpret_cast<unsigned char*>(m_pf360Table) - 16);
    m_pf360Table = nullptr;
}

bool CSpeedTreeWrapper::Load(const uint8_t* pucImage, uint32_t uiSize)
{
    m_pucImage = pucImage;
    m_uiImageSize = uiSize;
    // On a refused image, the methods, materials and texture names keep their previous values.
    if (!LoadTree(pucImage, uiSize))
        return false;
    SetBranchLightingMethod(0);
    SetLeafLightingMethod(0);
    SetFrondLightingMethod(0);
    SetBranchWindMethod(0);
    SetLeafWindMethod(0);
    SetFrondWindMethod(0);
    // The tree shader sways the geometry, so it needs the wind data.
    SetVertexWindData(true);

    CSpeedTreeRT::GetLightScalars(m_kLightScalars.m_afScalars);
    float afMaterial[6];
    CSpeedTreeRT::GetBranchMaterial(afMaterial);
    MakeRecord(afMaterial, m_kLightScalars, 1, m_kBranchMaterial);
    CSpeedTreeRT::GetFrondMaterial(afMaterial);
    MakeRecord(afMaterial, m_kLightScalars, 2, m_kFrondMaterial);
    CSpeedTreeRT::GetLeafMaterial(afMaterial);
    MakeRecord(afMaterial, m_kLightScalars, 3, m_kLeafMaterial);

    const auto& kBank = GetMapBank();
    if (!kBank.empty())
    {
        const std::vector<std::string>& kBranchMaps = kBank[0];
        // Only branch map slots 0 (base) and 2 (normal) are taken, the ones SetupNodes uses. An
        // empty entry leaves the earlier name in place.
        for (size_t i : {size_t(0), size_t(2)})
        {
            if (i >= kBranchMaps.size())
                continue;
            std::string kName = FileNamePart(kBranchMaps[i]);
            if (!kName.empty())
                m_akTextureNames[i] = kName;
        }
    }
    return true;
}

bool CSpeedTreeWrapper::ComputeTree()
{
    // The radius is updated only when the kit grows the tree.
    if (!Compute(nullptr, int32_t(m_uiSeed), true))
        return false;
    ComputeBoundingRadius();
    return true;
}

void CSpeedTreeWrapper::ComputeBoundingRadius()
{
    float afBox[6];
    GetBoundingBox(afBox);
    NiPoint3 kMin(afBox[0], afBox[1], afBox[2]);
    NiPoint3 kMax(afBox[3], afBox[4], afBox[5]);
    NiPoint3 kCentre;
    Point3Add(kMin, kMax, kCentre);
    Point3Scale(kCentre, 0.5f, kCentre);
    float fRadius = 0.0f;
    // Every corner of a box lies at the same distance from its centre, so the result is the half
    // diagonal, with the approximate square root. For example, the box (0,0,0)–(2,4,4) has its
    // centre at (1,2,2) and gives √9 = 3.
    for (int i = 0; i < 8; i++)
    {
        NiPoint3 kCorner((i & 1) ? kMax.x : kMin.x, (i & 2) ? kMax.y : kMin.y,
                         (i & 4) ? kMax.z : kMin.z);
        NiPoint3 d;
        Point3Subtract(kCorner, kCentre, d);
        float fRoot = SpeedTreeApproxSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        fRadius = std::max(fRadius, fRoot);
    }
    m_fBoundingRadius = fRadius;
}

void CSpeedTreeWrapper::SetupShadowGeometry(const CSpeedWind& kWind)
{
    // Grass casts no tree shadow and never fades.
    if (m_bGrass)
    {
        m_bHasBranchShadow = m_bDrawBranchShadow = false;
        m_bHasLeafShadow = m_bDrawLeafShadow = false;
        m_uiGrassMarker = 1;
        return;
    }
    m_uiGrassMarker = 0;
    SetupBranchShadowStrip(kWind);
    // The leaf shadow card is built only for a tree that already casts a branch shadow.
    if (m_bHasBranchShadow)
    {
        SetupLeafShadowCard(kWind);
    }
    else
    {
        m_bHasLeafShadow = false;
        m_bDrawLeafShadow = false;
    }
}

void CSpeedTreeWrapper::SetTextureCache(SpeedTreeTextureCache* pkCache)
{
    g_pkTextureCache = pkCache;
}

SpeedTreeTextureCache* CSpeedTreeWrapper::GetTextureCache()
{
    return g_pkTextureCache;
}

NiTexturingProperty* CSpeedTreeWrapper::MakeTexturingProperty(const std::string& kBase,
                                                              const std::string& kNormal,
                                                              const std::string& kDark, bool bClamp)
{
    auto* pkTexturing = new NiTexturingProperty;
    // The base map is attached even for an empty name; only the normal and dark maps are optional.
    pkTexturing->SetBaseMap(MakeMap(kBase, bClamp));
    if (!kNormal.empty())
        pkTexturing->SetNormalMap(MakeMap(kNormal, bClamp));
    if (!kDark.empty())
        pkTexturing->SetDarkMap(MakeMap(kDark, bClamp));
    return pkTexturing;
}

void CSpeedTreeWrapper::SetupNodes(const char* pcTextureFolder, const char* pcSelfShadowPath)
{
    std::string kFolder = pcTextureFolder ? pcTextureFolder : "";
    if (m_bHasBranches)
    {
        m_spBranchNode = new NiNode;
        const std::string& kNormal = m_akTextureNames[2];
        // The folder is joined to the names by plain concatenation, so it must carry its own
        // trailing separator. The dark map path is used as given. Only the branch node gets a
        // texturing property; the frond and leaf nodes are created bare.
        m_spBranchNode->AttachProperty(MakeTexturingProperty(
            kFolder + m_akTextureNames[0], kNormal.empty() ? std::string() : kFolder + kNormal,
            pcSelfShadowPath ? pcSelfShadowPath : "", false));
    }
    else
    {
        m_spBranchNode = nullptr;
    }
    m_spFrondNode = m_bHasFronds ? new NiNode : nullptr;
    m_spLeafNode = (m_bHasLeafCards || m_bHasLeafMeshes) ? new NiNode : nullptr;
}

void CSpeedTreeWrapper::BindInstance(SpeedTreeInstance& kInstance)
{
    kInstance.SetTree(this);
}
