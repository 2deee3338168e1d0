/*
 * Places, turns and scales one tree instance, and selects the geometry and alpha references for
 * its current levels of detail. It also passes visibility updates to its state objects. SetLod
 * stores the levels the base tree reports. The Get...Geometry and Set...AlphaRef methods then use
 * those levels to index the per-instance arrays, and ignore any level that is out of range.
 */
#include "world/trees/SpeedTreeInstance.h"

#include <algorithm>
#include <cmath>

#include "engine/core/math/NiMatrix3.h"
#include "sdk/crt/crt_rand.h"
#include "world/trees/SpeedTreeWrapper.h"

namespace
{

constexpr float kTwoPi = 6.2831855f;

float Wrap(float fAngle)
{
    // fmod of a negative angle lies in (-2 pi, 0], so adding 2 pi gives (0, 2 pi]. An exact
    // multiple such as -2 pi lands on 2 pi, and the next test brings it to 0. Example: -1 becomes
    // about 5.283.
    if (fAngle < 0.0f)
        fAngle = std::fmod(fAngle, kTwoPi) + kTwoPi;
    if (fAngle >= kTwoPi)
        fAngle = std::fmod(fAngle, kTwoPi);
    return fAngle;
}

// Row i of the 4x4 holds column i of the 3x3.
void Store(const NiMatrix3& m, float* pfOut)
{
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            pfOut[4 * i + j] = m.GetEntry(j, i);
        // The 3x3 comes out transposed, with a zero fourth column and a bottom row of 0 0 0 1.
        pfOut[4 * i + 3] = 0.0f;
    }
    pfOut[12] = pfOut[13] = pfOut[14] = 0.0f;
    pfOut[15] = 1.0f;
}

int8_t LowByte(int32_t i)
{
    // Keeps the low eight bits as a signed value: -1 stays -1, and 300 becomes 44.
    return int8_t(uint8_t(uint32_t(i) & 0xFF));
}

// The alpha-test reference of an alpha value on the 0 to 255 scale: its
// whole part, low byte.
uint8_t TestRef(float fValue)
{
    // Values outside the int32 range give 0 instead of an undefined conversion, and so does NaN,
    // which fails both tests. Example: 84.7 gives 84.
    if (!(fValue > -2147483648.0f && fValue < 2147483648.0f))
        return 0;
    return uint8_t(uint32_t(int32_t(std::trunc(fValue))) & 0xFF);
}

void SetRef(const std::vector<NiPointer<NiAlphaProperty>>& kAlpha, int iLod, float fValue)
{
    // A negative level, such as a leaf slot's -1, changes nothing. So does a level past the array
    // or a level without a property.
    if (iLod >= 0 && size_t(iLod) < kAlpha.size() && kAlpha[size_t(iLod)])
        kAlpha[size_t(iLod)]->SetTestRef(TestRef(fValue));
}

template <class T>
NiPointer<T> At(const std::vector<NiPointer<T>>& kArray, int iLod)
{
    return iLod >= 0 && size_t(iLod) < kArray.size() ? kArray[size_t(iLod)] : nullptr;
}

} // namespace

void SpeedTreeStfInstance::SetFromLine(const float afNumbers[7])
{
    m_fX = afNumbers[0];
    // The game's y is the third number, and its z is the second number negated.
    m_fY = afNumbers[2];
    m_fZ = -afNumbers[1];
    m_fRotationX = afNumbers[3];
    m_fRotationY = afNumbers[4];
    m_fRotationZ = afNumbers[5];
    m_fScale = afNumbers[6];
}

SpeedTreeInstance::SpeedTreeInstance() = default;

SpeedTreeInstance::SpeedTreeInstance(const SpeedTreeInstance& kOther)
{
    CopyFrom(kOther);
}

SpeedTreeInstance& SpeedTreeInstance::operator=(const SpeedTreeInstance& kOther)
{
    if (this != &kOther)
        CopyFrom(kOther);
    return *this;
}

SpeedTreeInstance::~SpeedTreeInstance() = default;

void SpeedTreeInstance::CopyFrom(const SpeedTreeInstance& o)
{
    m_pkResources = o.m_pkResources;
    m_pkTree = o.m_pkTree;
    m_fX = o.m_fX;
    m_fY = o.m_fY;
    m_fZ = o.m_fZ;
    m_fCentreHeight = o.m_fCentreHeight;
    m_fRotationX = o.m_fRotationX;
    m_fRotationY = o.m_fRotationY;
    m_fRotationZ = o.m_fRotationZ;
    std::copy(std::begin(o.m_afRotationScale), std::end(o.m_afRotationScale), m_afRotationScale);
    std::copy(std::begin(o.m_afRotation), std::end(o.m_afRotation), m_afRotation);
    std::copy(std::begin(o.m_afShading), std::end(o.m_afShading), m_afShading);
    m_fScale = o.m_fScale;
    m_fWindMatrixOffset = o.m_fWindMatrixOffset;
    m_fLod = o.m_fLod;
    m_fBranchAlpha = o.m_fBranchAlpha;
    m_cBranchLod = o.m_cBranchLod;
    m_fFrondAlpha = o.m_fFrondAlpha;
    m_cFrondLod = o.m_cFrondLod;
    std::copy(std::begin(o.m_afLeafAlpha), std::end(o.m_afLeafAlpha), m_afLeafAlpha);
    std::copy(std::begin(o.m_acLeafLod), std::end(o.m_acLeafLod), m_acLeafLod);
    m_fBillboardFade = o.m_fBillboardFade;
    m_ucBillboardVisible = o.m_ucBillboardVisible;
    // The state objects stay with their record.
    m_pkMainState = nullptr;
    m_pkShadowState = nullptr;
    m_pkVisible.reset();
    m_pkCulled.reset();
    m_pkFade.reset();
    // Nodes, geometry and alpha properties are the same objects as the source's. An alpha
    // reference set through one instance therefore shows in the other too.
    m_spBranchNode = o.m_spBranchNode;
    m_kBranchGeometry = o.m_kBranchGeometry;
    m_kBranchAlpha = o.m_kBranchAlpha;
    m_spFrondNode = o.m_spFrondNode;
    m_kFrondGeometry = o.m_kFrondGeometry;
    m_kFrondAlpha = o.m_kFrondAlpha;
    m_spLeafNode = o.m_spLeafNode;
    m_kLeafCardGeometry = o.m_kLeafCardGeometry;
    m_kLeafCardAlpha = o.m_kLeafCardAlpha;
    m_kLeafMeshGeometry = o.m_kLeafMeshGeometry;
    m_kLeafMeshAlpha = o.m_kLeafMeshAlpha;
    m_spBillboardNode = o.m_spBillboardNode;
    m_spBillboardGeometry = o.m_spBillboardGeometry;
    m_spBillboardAlpha = o.m_spBillboardAlpha;
    m_spShadowStripNode = o.m_spShadowStripNode;
    m_spShadowCardNode = o.m_spShadowCardNode;
    m_spShadowStripGeometry = o.m_spShadowStripGeometry;
    m_spShadowCardGeometry = o.m_spShadowCardGeometry;
}

float SpeedTreeInstance::WindMatrixOffset(int iRandom)
{
    // Example: 16383 / 32767 * 10 is about 4.9998, which is cut to 4. Only 32767 reaches 10.
    return float(std::trunc(double(iRandom) / 32767.0 * 10.0));
}

void SpeedTreeInstance::Place(CSpeedTreeWrapper* pkTree, const SpeedTreeStfInstance& kLine)
{
    if (pkTree)
        pkTree->BindInstance(*this);
    // The scale must be set before SetPosition and SetRotation, because the centre height and the
    // rotation-scale matrix both read it.
    m_fScale = kLine.m_fScale;
    SetPosition(kLine.m_fX, kLine.m_fY, kLine.m_fZ);
    SetRotation(kLine.m_fRotationX, kLine.m_fRotationY, kLine.m_fRotationZ);
    m_fWindMatrixOffset = WindMatrixOffset(crt::rand());
}

void SpeedTreeInstance::SetPosition(float x, float y, float z)
{
    m_fX = x;
    m_fY = y;
    m_fZ = z;
    if (!m_pkTree)
        return;
    float afBox[6];
    m_pkTree->GetBoundingBox(afBox);
    // The centre height is y plus the scaled mean of box entries 1 and 4. Example: y 10, scale 2
    // and entries 0 and 6 give 16. Without a tree, the previous height stays.
    m_fCentreHeight = y + m_fScale * (afBox[1] + afBox[4]) * 0.5f;
}

void SpeedTreeInstance::SetRotation(float fAngleX, float fAngleY, float fAngleZ)
{
    m_fRotationX = Wrap(fAngleX);
    m_fRotationY = Wrap(fAngleY);
    m_fRotationZ = Wrap(fAngleZ);
    UpdateMatrices();
}

void SpeedTreeInstance::UpdateMatrices()
{
    NiMatrix3 kX, kY, kZ;
    kX.MakeXRotation(m_fRotationX);
    kY.MakeYRotation(m_fRotationY);
    kZ.MakeZRotation(m_fRotationZ);
    // The scale is the same on every axis, so its side of the product does not change the result.
    NiMatrix3 kRotation = kX * kY * kZ;
    NiMatrix3 kScale;
    kScale.SetRow(0, m_fScale, 0.0f, 0.0f);
    kScale.SetRow(1, 0.0f, m_fScale, 0.0f);
    kScale.SetRow(2, 0.0f, 0.0f, m_fScale);
    Store(kRotation * kScale, m_afRotationScale);
    Store(kRotation, m_afRotation);
}

void SpeedTreeInstance::SetLod(float fLod)
{
    m_fLod = fLod;
    // At zero or below only the billboard shows, at full strength. The branch, frond and leaf
    // levels keep their last values.
    if (fLod <= 0.0f)
    {
        m_ucBillboardVisible = 1;
        m_fBillboardFade = 1.0f;
        return;
    }
    if (!m_pkTree)
        return;
    SpeedTreeLodValues v;
    m_pkTree->GetLodValues(v, fLod);
    m_fBranchAlpha = v.m_fBranchAlpha;
    m_cBranchLod = LowByte(v.m_iBranchLod);
    m_fFrondAlpha = v.m_fFrondAlpha;
    m_cFrondLod = LowByte(v.m_iFrondLod);
    for (int s = 0; s < 2; s++)
    {
        if (v.m_aiLeafLods[s] > -1)
        {
            m_acLeafLod[s] = LowByte(v.m_aiLeafLods[s]);
            m_afLeafAlpha[s] = v.m_afLeafAlphas[s];
        }
        else
        {
            // A leaf slot without a level keeps its last alpha. With -1 as its level, the slot's
            // geometry getters return null and its alpha reference setters do nothing.
            m_acLeafLod[s] = -1;
        }
    }
    m_fBillboardFade = v.m_fBillboardFade;
    // The billboard counts as visible whenever its fade is above zero, even partly.
    m_ucBillboardVisible = v.m_fBillboardFade > 0.0f ? 1 : 0;
}

void SpeedTreeInstance::UpdateVisibility(const NiCamera* pkCamera, const SpeedTreePlanes& kPlanes,
                                         const SpeedTreePlayerMarker* pkMarker, bool bForce,
                                         bool bShadowPass)
{
    // Grass never fades: it is always judged by the sphere alone.
    if (m_pkTree && m_pkTree->IsGrassModel())
        bForce = true;
    if (bShadowPass)
    {
        // The shadow pass always passes true for both force and shadow, whatever bForce was.
        if (m_pkShadowState)
            m_pkShadowState->Update(*this, pkCamera, kPlanes, pkMarker, true, true);
    }
    else if (m_pkMainState)
    {
        m_pkMainState->Update(*this, pkCamera, kPlanes, pkMarker, bForce, false);
    }
}

float SpeedTreeInstance::GetFadeValue() const
{
    // Fade only applies while the main state is the fading one and a fade effect exists. Otherwise
    // the tree is fully shown at 1.
    if (m_pkMainState && m_pkMainState->GetKind() == SpeedTreeState::FADING && m_pkFade)
        return m_pkFade->GetFadeValue();
    return 1.0f;
}

void SpeedTreeInstance::SetBranchAlphaRef()
{
    SetRef(m_kBranchAlpha, m_cBranchLod, m_fBranchAlpha);
}

void SpeedTreeInstance::SetFrondAlphaRef()
{
    SetRef(m_kFrondAlpha, m_cFrondLod, m_fFrondAlpha);
}

void SpeedTreeInstance::SetLeafCardAlphaRef(int iSlot)
{
    SetRef(m_kLeafCardAlpha, m_acLeafLod[iSlot], m_afLeafAlpha[iSlot]);
}

void SpeedTreeInstance::SetLeafMeshAlphaRef(int iSlot)
{
    SetRef(m_kLeafMeshAlpha, m_acLeafLod[iSlot], m_afLeafAlpha[iSlot]);
}

SpeedTreeTriStripsPtr SpeedTreeInstance::GetBranchGeometry() const
{
    return At(m_kBranchGeometry, m_cBranchLod);
}

SpeedTreeTriStripsPtr SpeedTreeInstance::GetFrondGeometry() const
{
    return At(m_kFrondGeometry, m_cFrondLod);
}

SpeedTreeTriShapePtr SpeedTreeInstance::GetLeafCardGeometry(int iSlot) const
{
    return At(m_kLeafCardGeometry, m_acLeafLod[iSlot]);
}

SpeedTreeTriShapePtr SpeedTreeInstance::GetLeafMeshGeometry(int iSlot) const
{
    return At(m_kLeafMeshGeometry, m_acLeafLod[iSlot]);
}

void SortByLod(std::vector<SpeedTreeInstance*>& kInstances)
{
    // Higher level-of-detail values come first. std::sort is not stable, so the order of equal
    // values can change between calls.
    std::sort(kInstances.begin(), kInstances.end(),
              [](const SpeedTreeInstance* a, const SpeedTreeInstance* b)
              { return a->GetLod() > b->GetLod(); });
}
