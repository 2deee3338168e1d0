/*
 * Runs one tree object. LoadTree parses a file into a description in kit memory, and Compute grows
 * a model from it with a size, a seed and a transform. Queries read whichever of the two exists,
 * with fixed defaults otherwise. Loading and computing both build the new object first and swap it
 * in only on success, so a failure keeps the previous tree. Errors go to a per-thread string, and
 * kit-wide settings live in atomics and a mutex-guarded camera shared by all trees.
 */
#include "sdk/speedtree/speedtree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "sdk/speedtree/speedtree_model.h"
#include "sdk/speedtree/tree_file.h"

namespace
{

// The string is per thread, so one thread's failure never overwrites another's message. It keeps
// the last failure and a success does not clear it.
thread_local std::string t_kError;

std::mutex g_kCameraLock;
// The camera is at 0,0,0 facing +x until SetCamera. Both halves are copied under g_kCameraLock, so
// a reader never sees a half-written camera.
float g_afCamera[6] = {0, 0, 0, 1, 0, 0};
std::atomic<int32_t> g_iWindMatrices{4};
std::atomic<bool> g_bTextureOriginAtTop{false};
std::atomic<bool> g_bFarBillboards{true};
std::atomic<uint32_t> g_uiVertexLimit{4u << 20};

void Complain(const char* pcWhere, const std::string& kWhy)
{
    // For example, Complain("Compute", "no tree loaded") stores "Compute - failed [no tree
    // loaded]".
    t_kError = std::string(pcWhere) + " - failed [" + kWhy + "]";
}

// Objects of the kit's memory, made and dropped in place.
template <class T>
T* MakeInKit()
{
    // Allocate raises rather than returning null. If the constructor throws, the block is released
    // before rethrowing.
    void* p = CSpeedTreeRT::Allocate(sizeof(T), alignof(T));
    try
    {
        return new (p) T();
    }
    catch (...)
    {
        CSpeedTreeRT::Release(p);
        throw;
    }
}

template <class T>
void DropInKit(T*& p)
{
    // The destructor runs before the block goes back, and the caller's pointer is nulled, so a
    // second drop does nothing.
    if (p)
    {
        p->~T();
        CSpeedTreeRT::Release(p);
        p = nullptr;
    }
}

const std::vector<std::vector<std::string>> g_kNoMaps;

} // namespace

CSpeedTreeRT::CSpeedTreeRT() = default;

CSpeedTreeRT::~CSpeedTreeRT()
{
    FreeModel();
    DropInKit(m_pDescription);
}

void CSpeedTreeRT::FreeModel()
{
    DropInKit(m_pModel);
}

std::string CSpeedTreeRT::GetCurrentError()
{
    return t_kError;
}

bool CSpeedTreeRT::LoadTree(const uint8_t* pucData, uint32_t uiSize)
{
    auto* pDescription = MakeInKit<speedtree::TreeDescription>();
    std::string kWhy;
    // The file goes into a fresh description. On failure that description is dropped, and the
    // current tree, model included, is untouched.
    if (!speedtree::ReadTreeFile(pucData, uiSize, *pDescription, &kWhy))
    {
        DropInKit(pDescription);
        Complain("LoadTree", kWhy);
        return false;
    }
    // A model grown from the old description is freed along with it, so IsComputed is false until
    // Compute runs again.
    FreeModel();
    DropInKit(m_pDescription);
    m_pDescription = pDescription;
    return true;
}

void CSpeedTreeRT::GetLightScalars(float afScalars[8]) const
{
    for (int i = 0; i < 8; i++)
        afScalars[i] = m_pDescription ? m_pDescription->m_afLightScalars[i] : 1.0f;
}

namespace
{
// iKind selects the row: 0 for branch, 1 for frond, 2 for leaf, as the three getters below pass
// it.
void CopyMaterial(const speedtree::TreeDescription* p, int iKind, float afMaterial[6])
{
    for (int i = 0; i < 6; i++)
        afMaterial[i] = p ? p->m_aafMaterials[iKind][i] : 1.0f;
}
} // namespace

void CSpeedTreeRT::GetBranchMaterial(float afMaterial[6]) const
{
    CopyMaterial(m_pDescription, 0, afMaterial);
}

void CSpeedTreeRT::GetFrondMaterial(float afMaterial[6]) const
{
    CopyMaterial(m_pDescription, 1, afMaterial);
}

void CSpeedTreeRT::GetLeafMaterial(float afMaterial[6]) const
{
    CopyMaterial(m_pDescription, 2, afMaterial);
}

const std::vector<std::vector<std::string>>& CSpeedTreeRT::GetMapBank() const
{
    return m_pDescription ? m_pDescription->m_kMapBank : g_kNoMaps;
}

void CSpeedTreeRT::SetTreeSize(float fSize, float fVariance)
{
    m_fSize = fSize;
    m_fSizeVariance = fVariance;
    m_bSizeSet = true;
}

void CSpeedTreeRT::GetTreeSize(float& fSize, float& fVariance) const
{
    // A size set through SetTreeSize wins over the file's, even a size of 0. With neither
    // available, the members' initial 0 is returned.
    fSize = m_bSizeSet || !m_pDescription ? m_fSize : m_pDescription->m_fSize;
    fVariance = m_bSizeSet || !m_pDescription ? m_fSizeVariance : m_pDescription->m_fSizeVariance;
}

bool CSpeedTreeRT::Compute(const float* pfTransform, int32_t iSeed, bool bCompositeStrips)
{
    if (!m_pDescription)
    {
        Complain("Compute", "no tree loaded");
        return false;
    }
    if (pfTransform)
    {
        for (int i = 0; i < 16; i++)
        {
            if (!std::isfinite(pfTransform[i]))
            {
                Complain("Compute", "transform not finite");
                return false;
            }
        }
    }
    float fSize, fVariance;
    GetTreeSize(fSize, fVariance);
    if (!std::isfinite(fSize) || !std::isfinite(fVariance))
    {
        Complain("Compute", "tree size");
        return false;
    }
    auto* pModel = MakeInKit<speedtree::TreeModel>();
    std::string kWhy;
    bool bGrown;
    // If GrowTree throws, the new model is dropped and the exception passed on, and the current
    // model stays.
    try
    {
        bGrown = speedtree::GrowTree(*m_pDescription, pfTransform, iSeed, bCompositeStrips, fSize,
                                     fVariance, m_bVertexWindData, *pModel, kWhy);
    }
    catch (...)
    {
        DropInKit(pModel);
        throw;
    }
    if (!bGrown)
    {
        DropInKit(pModel);
        Complain("Compute", kWhy);
        return false;
    }
    FreeModel();
    m_pModel = pModel;
    return true;
}

void CSpeedTreeRT::GetBoundingBox(float afBox[6]) const
{
    for (int i = 0; i < 6; i++)
        afBox[i] = m_pModel ? m_pModel->m_afBox[i] : 0.0f;
}

void CSpeedTreeRT::GetGeometry(SpeedTreeGeometry& kGeometry, uint32_t uiKinds) const
{
    // This shared empty StripKind lets Fill write an empty record when there is no model.
    static const speedtree::StripKind kNoStrips;
    if (uiKinds & GEOMETRY_BRANCHES)
        (m_pModel ? m_pModel->m_kBranches : kNoStrips).Fill(kGeometry.m_kBranches);
    if (uiKinds & GEOMETRY_FRONDS)
        (m_pModel ? m_pModel->m_kFronds : kNoStrips).Fill(kGeometry.m_kFronds);
    if (uiKinds & GEOMETRY_LEAVES)
    {
        SpeedTreeLeafGeometry& r = kGeometry.m_kLeaves;
        // The leaf and billboard records are reset first, so without a model they read as empty
        // instead of keeping old pointers.
        r = SpeedTreeLeafGeometry();
        if (m_pModel)
        {
            r.m_iLodCount = int32_t(m_pModel->m_kLeafRecords.size());
            r.m_pLods = m_pModel->m_kLeafRecords.data();
            r.m_iCardTypeCount = int32_t(m_pModel->m_kCardTypes.size());
            r.m_pCardTypes = m_pModel->m_kCardTypes.data();
        }
    }
    if (uiKinds & GEOMETRY_BILLBOARDS)
    {
        SpeedTreeBillboardGeometry& r = kGeometry.m_kBillboard;
        r = SpeedTreeBillboardGeometry();
        if (m_pModel)
        {
            r.m_fWidth = m_pModel->m_fBillboardWidth;
            r.m_fHeight = m_pModel->m_fBillboardHeight;
            r.m_iImageCount = int32_t(m_pModel->m_kBillboardImages.size() / 8);
            r.m_pfImages = m_pModel->m_kBillboardImages.data();
            r.m_fBottom = m_pModel->m_fBillboardBottom;
        }
    }
}

void CSpeedTreeRT::DeleteBranchGeometry()
{
    if (m_pModel)
        m_pModel->m_kBranches = speedtree::StripKind();
}

void CSpeedTreeRT::DeleteFrondGeometry()
{
    if (m_pModel)
        m_pModel->m_kFronds = speedtree::StripKind();
}

void CSpeedTreeRT::DeleteLeafGeometry()
{
    if (!m_pModel)
        return;
    // Card types stay. GetGeometry then reports zero leaf levels but still hands out the card type
    // list.
    m_pModel->m_kLeafLods = {};
    m_pModel->m_kLeafRecords = {};
}

void CSpeedTreeRT::DeleteTransientData()
{
    if (m_pModel)
        m_pModel->m_kAnchors = {};
}

int32_t CSpeedTreeRT::GetNumBranchLods() const
{
    return m_pDescription ? int32_t(m_pDescription->m_kBranchLods.size()) : 0;
}

int32_t CSpeedTreeRT::GetNumFrondLods() const
{
    return m_pDescription ? int32_t(m_pDescription->m_kFrondLods.size()) : 0;
}

int32_t CSpeedTreeRT::GetNumLeafLods() const
{
    return m_pDescription ? int32_t(m_pDescription->m_kLeafLods.size()) : 0;
}

void CSpeedTreeRT::GetLodValues(SpeedTreeLodValues& v, float fLod) const
{
    if (!m_pDescription)
        return;
    // NaN is taken as 1. The clamp then keeps the value in 0 to 1.
    if (std::isnan(fLod))
        fLod = 1.0f;
    fLod = std::clamp(fLod, 0.0f, 1.0f);
    float b = std::clamp(m_pDescription->m_fBillboardStart, 0.0f, 1.0f);
    // With far billboards off or a billboard start of 0, fFade stays 0, and values below the start
    // get the last geometry level.
    bool bFar = g_bFarBillboards.load() && b > 0.0f;

    // Position in the geometry band: 1 nearest, 0 at the billboard start.
    float x = 0.0f;
    float fFade = 0.0f; // how far past the billboard start, 0 to 1
    // With a start of 0.2, fLod 0.6 gives x = 0.4 / 0.8 = 0.5. fLod 0.1 gives x = 0 and, with far
    // billboards on, fFade = 1 - 0.5 = 0.5.
    if (fLod >= b)
        x = b < 1.0f ? (fLod - b) / (1.0f - b) : 1.0f;
    else if (bFar)
        fFade = 1.0f - fLod / b;
    x = std::clamp(x, 0.0f, 1.0f);
    const float kShown = 84.0f;
    const float kSpan = 255.0f - kShown;

    auto Level = [&](int32_t n, int32_t& iLod, float& fFrac)
    {
        // x = 1 maps to level 0, and x = 0 to the last level with fraction 1. With 3 levels and x
        // = 0.5, t = 1.5, giving level 1 and fraction 0.5.
        float t = (1.0f - x) * float(n);
        iLod = std::min(int32_t(t), n - 1);
        fFrac = std::min(t - float(iLod), 1.0f);
    };
    int32_t n = GetNumBranchLods();
    if (n > 0)
    {
        float f;
        Level(n, v.m_iBranchLod, f);
        // Alpha starts at 84 and rises to 255 as fFade goes to 1; for example, fFade 0.5 gives 84
        // + 171 * 0.5 = 169.5.
        v.m_fBranchAlpha = kShown + kSpan * fFade;
    }
    n = GetNumFrondLods();
    if (n > 0)
    {
        float f;
        Level(n, v.m_iFrondLod, f);
        v.m_fFrondAlpha = kShown + kSpan * fFade;
    }
    n = GetNumLeafLods();
    if (n > 0)
    {
        int32_t i;
        float f;
        Level(n, i, f);
        v.m_aiLeafLods[0] = i;
        // Past the billboard start, or at the last level, one leaf level is used with the fade
        // alpha and slot 1 is cleared.
        if (fFade > 0.0f || i + 1 >= n)
        {
            v.m_afLeafAlphas[0] = kShown + kSpan * fFade;
            v.m_aiLeafLods[1] = -1;
        }
        else
        {
            // The nearer level dissolves while the farther one appears.
            v.m_afLeafAlphas[0] = kShown + kSpan * f;
            // With fraction 0.5 the slots get 84 + 85.5 = 169.5 and 255 - 85.5 = 169.5, so the two
            // levels cross at equal alpha.
            v.m_aiLeafLods[1] = i + 1;
            v.m_afLeafAlphas[1] = 255.0f - kSpan * f;
        }
    }
    v.m_fBillboardFade = fFade;
}

void CSpeedTreeRT::SetCamera(const float afPosition[3], const float afDirection[3])
{
    std::lock_guard<std::mutex> kLock(g_kCameraLock);
    std::memcpy(g_afCamera, afPosition, 3 * sizeof(float));
    std::memcpy(g_afCamera + 3, afDirection, 3 * sizeof(float));
}

void CSpeedTreeRT::GetCamera(float afPosition[3], float afDirection[3])
{
    std::lock_guard<std::mutex> kLock(g_kCameraLock);
    std::memcpy(afPosition, g_afCamera, 3 * sizeof(float));
    std::memcpy(afDirection, g_afCamera + 3, 3 * sizeof(float));
}

void CSpeedTreeRT::SetNumWindMatrices(int32_t iCount)
{
    // Zero or negative counts become 1.
    g_iWindMatrices.store(std::max(iCount, 1));
}

int32_t CSpeedTreeRT::GetNumWindMatrices()
{
    return g_iWindMatrices.load();
}

void CSpeedTreeRT::SetTextureOriginAtTop(bool bOn)
{
    g_bTextureOriginAtTop.store(bOn);
}

bool CSpeedTreeRT::GetTextureOriginAtTop()
{
    return g_bTextureOriginAtTop.load();
}

void CSpeedTreeRT::SetFarBillboards(bool bOn)
{
    g_bFarBillboards.store(bOn);
}

bool CSpeedTreeRT::GetFarBillboards()
{
    return g_bFarBillboards.load();
}

void CSpeedTreeRT::SetVertexLimit(uint32_t uiLimit)
{
    g_uiVertexLimit.store(uiLimit);
}

uint32_t CSpeedTreeRT::GetVertexLimit()
{
    return g_uiVertexLimit.load();
}
