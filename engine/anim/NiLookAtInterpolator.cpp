/*
 * Computes a look-at transform each update: the look-at object's world position and the animated
 * object's world position give a direction, which NiLookAtFrame turns into a rotation relative to
 * the animated object's parent. Optional child interpolators in three slots supply the position, a
 * roll after aiming and the scale, and their results are gathered in m_kTransformValue before it
 * is copied out. The look-at object is held either as a registered link pointer or, once
 * StoreDependencyNames has run, as a name that ResolveDependencies turns back into a pointer
 * through a palette. Streaming writes and reads flags, link, name, stored value and the three
 * child links in that order.
 */
#include "engine/anim/NiLookAtInterpolator.h"

#include "engine/anim/NiAnimCompare.h"
#include "engine/core/math/VectorUtil.h"
#include "engine/core/scene/NiAVObject.h"
#include "engine/core/scene/NiAVObjectPalette.h"
#include "engine/core/scene/NiNode.h"

#include <cfloat>

NiImplementRTTI(NiLookAtInterpolator, NiInterpolator);
NiImplementCreateObject(NiLookAtInterpolator);
NiImplementCreateClone(NiLookAtInterpolator);

NiMatrix3 NiLookAtFrame(const NiPoint3& kDir, unsigned int uiAxis, bool bFlip)
{
    // For kDir (1,0,0), axis 2 and no flip: up stays (0,0,1), kD becomes (-1,0,0), side is
    // (0,-1,0), so the columns are (0,-1,0), (0,0,1), (-1,0,0) and the Z column points away from
    // kDir.
    NiPoint3 kD = kDir;
    // A (nearly) vertical direction is parallel to Z, which then cannot
    // serve as the up reference: Y does, looking up and looking down alike.
    const bool bVertical = (kD.z > 0.999f && kD.z < 1.001f) || (kD.z > -1.001f && kD.z < -0.999f);
    NiPoint3 kUp = bVertical ? NiPoint3(0.0f, 1.0f, 0.0f) : NiPoint3(0.0f, 0.0f, 1.0f);
    // Removes the part of up along the direction so up is perpendicular to it; with a vertical
    // direction and Z up, nothing would remain, which is why Y is used then.
    kUp = kUp - kD * kUp.Dot(kD);
    NormalizeVector3(kUp);
    if (!bFlip)
        kD = -kD;
    const NiPoint3 kSide = kUp.Cross(kD);
    NiMatrix3 kM;
    switch (uiAxis)
    {
    case 0: kM.SetColumns(kD, kUp, -kSide); break;
    case 1: kM.SetColumns(kSide, kD, -kUp); break;
    default: kM.SetColumns(kSide, kUp, kD); break; // Z, and 3 as Z
    }
    return kM;
}

bool NiLookAtTargetsEqual(const NiAVObject* pkA, const NiAVObject* pkB)
{
    if ((pkA == nullptr) != (pkB == nullptr))
        return false;
    // Both null counts as equal; otherwise the names decide.
    return !pkA || pkA->GetName() == pkB->GetName();
}

NiAVObject* NiLookAtCloneTarget(NiAVObject* pkLookAt, NiCloningProcess& kCloning)
{
    NiObject* pkClone = nullptr;
    // Falls back to the original object when it was not cloned, or when its clone is not a scene
    // object.
    if (pkLookAt && kCloning.m_pkCloneMap->GetAt(pkLookAt, pkClone))
        if (auto* pkObject = NiDynamicCast(NiAVObject, pkClone))
            return pkObject;
    return pkLookAt;
}

NiLookAtInterpolator::NiLookAtInterpolator(NiAVObject* pkLookAt, Axis eAxis, bool bFlip)
{
    // Going through the setters registers the link and packs axis and flip into m_usFlags.
    SetLookAt(pkLookAt);
    SetAxis(eAxis);
    SetFlip(bFlip);
}

NiLookAtInterpolator::~NiLookAtInterpolator()
{
    // Pairs with the Replace in SetLookAt, so a look-at object outliving this interpolator is not
    // left pointing back at it.
    NiObjectLink::Remove(m_pkLookAt, this);
}

void NiLookAtInterpolator::OnLinkTargetGone(NiObjectNET* pkTarget)
{
    // Clears the pointer only when the gone object is the one looked at; the stored name is kept.
    if (m_pkLookAt == pkTarget)
        m_pkLookAt = nullptr;
}

void NiLookAtInterpolator::SetLookAt(NiAVObject* pkLookAt)
{
    NiObjectLink::Replace(m_pkLookAt, pkLookAt, this);
    m_kLookAtName = NiFixedString();
}

void NiLookAtInterpolator::InvalidateStored()
{
    // One component each of translation, rotation and scale is set to the INVALID marker, so a
    // failing child leaves the whole stored value invalid rather than partly updated.
    m_kTransformValue.m_kTranslate.x = NiQuatTransform::INVALID;
    m_kTransformValue.m_kRotate.m_fX = NiQuatTransform::INVALID;
    m_kTransformValue.m_fScale = NiQuatTransform::INVALID;
}

bool NiLookAtInterpolator::Update(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
{
    if (!m_pkLookAt)
    {
        kValue.MakeInvalid();
        m_kTransformValue.MakeInvalid();
        return false;
    }
    // Without a translate child the position is the target's local translation, or the origin when
    // the target is not a scene object.
    const NiPoint3 kLookAtPoint = m_pkLookAt->GetWorldTranslate();
    NiAVObject* pkObject = NiDynamicCast(NiAVObject, pkTarget);

    NiPoint3 kPosition(0.0f, 0.0f, 0.0f);
    if (NiInterpolator* pkTranslate = m_aspInterps[TRANSLATE])
    {
        if (!pkTranslate->Update(fTime, pkTarget, kPosition))
        {
            InvalidateStored();
            return false;
        }
        m_kTransformValue.SetTranslate(kPosition);
    }
    else if (pkObject)
    {
        kPosition = pkObject->GetTranslate();
    }

    NiMatrix3 kParentRotate = NiMatrix3::IDENTITY;
    // The position is local to the parent: parent translation plus parent scale times the
    // parent-rotated position gives the world point compared with the look-at point.
    NiPoint3 kWorldPosition = kPosition;
    if (NiNode* pkParent = pkObject ? pkObject->GetParent() : nullptr)
    {
        kParentRotate = pkParent->GetWorldRotate();
        kWorldPosition =
            pkParent->GetWorldTranslate() + pkParent->GetWorldScale() * (kParentRotate * kPosition);
    }

    NiPoint3 kDir = kLookAtPoint - kWorldPosition;
    NiMatrix3 kRotate = NiMatrix3::IDENTITY;
    // Below a squared distance of 0.001 (about 0.03 units) the direction is too short to
    // normalize, so rotation stays identity and roll is skipped.
    if (kDir.SqrLength() >= 0.001f)
    {
        NormalizeVector3(kDir);
        // The frame is built in world space; combining with the parent's world rotation makes it a
        // rotation relative to the parent, as the transform value expects.
        kRotate = kParentRotate.TransposeTimes(NiLookAtFrame(kDir, GetAxis(), GetFlip()));
        if (NiInterpolator* pkRoll = m_aspInterps[ROLL])
        {
            float fRoll = 0.0f;
            if (!pkRoll->Update(fTime, pkTarget, fRoll))
            {
                InvalidateStored();
                return false;
            }
            NiMatrix3 kRoll;
            kRoll.MakeZRotation(-fRoll);
            // Multiplying on the right applies the roll about the object's own Z axis after
            // aiming.
            kRotate = kRotate * kRoll;
        }
    }
    m_kTransformValue.m_kRotate.FromRotation(kRotate);

    if (NiInterpolator* pkScale = m_aspInterps[SCALE])
    {
        float fScale = 0.0f;
        if (!pkScale->Update(fTime, pkTarget, fScale))
        {
            InvalidateStored();
            return false;
        }
        m_kTransformValue.SetScale(fScale);
    }

    // Translation and scale not set by a child this time keep what m_kTransformValue already held,
    // so that stored value decides whether the result is valid.
    if (QuatTransformIsInvalid(m_kTransformValue))
    {
        kValue.MakeInvalid();
        return false;
    }
    kValue = m_kTransformValue;
    // The last time is recorded only on a successful update.
    m_fLastTime = fTime;
    return true;
}

void NiLookAtInterpolator::Collapse()
{
    for (NiInterpolatorPtr& sp : m_aspInterps)
        if (sp)
            sp->Collapse();
}

void NiLookAtInterpolator::GetActiveTimeRange(float& fBegin, float& fEnd) const
{
    // Starts inverted so the first child range sets both ends; for example translate 0..2 and roll
    // 1..5 give 0..5.
    fBegin = FLT_MAX;
    fEnd = -FLT_MAX;
    for (const NiInterpolatorPtr& sp : m_aspInterps)
    {
        if (!sp)
            continue;
        float fChildBegin = 0.0f, fChildEnd = 0.0f;
        sp->GetActiveTimeRange(fChildBegin, fChildEnd);
        // A child whose range has equal ends contributes nothing.
        if (fChildBegin == fChildEnd)
            continue;
        if (fChildBegin < fBegin)
            fBegin = fChildBegin;
        if (fChildEnd > fEnd)
            fEnd = fChildEnd;
    }
    if (fBegin == FLT_MAX && fEnd == -FLT_MAX)
    {
        fBegin = 0.0f;
        fEnd = 0.0f;
    }
}

void NiLookAtInterpolator::GuaranteeTimeRange(float fStart, float fEnd)
{
    for (NiInterpolatorPtr& sp : m_aspInterps)
        if (sp)
            sp->GuaranteeTimeRange(fStart, fEnd);
}

NiInterpolator* NiLookAtInterpolator::GetSequenceInterpolator(float fStart, float fEnd)
{
    // The base produces the copy; only a look-at copy gets its children replaced by their own
    // sequence interpolators for the same range.
    NiInterpolator* pkBase = NiInterpolator::GetSequenceInterpolator(fStart, fEnd);
    auto* pkClone = NiDynamicCast(NiLookAtInterpolator, pkBase);
    if (!pkClone)
        return pkBase;
    for (unsigned int i = 0; i < INTERP_COUNT; i++)
        if (m_aspInterps[i])
            pkClone->m_aspInterps[i] = m_aspInterps[i]->GetSequenceInterpolator(fStart, fEnd);
    return pkClone;
}

bool NiLookAtInterpolator::ResolveDependencies(NiAVObjectPalette* pkPalette)
{
    // An existing pointer needs no resolving.
    if (m_pkLookAt)
        return true;
    if (!pkPalette || !m_kLookAtName.Exists())
        return false;
    NiAVObject* pkObject = pkPalette->GetAVObject(m_kLookAtName);
    if (!pkObject)
        return false;
    // Setting the object also clears the stored name.
    SetLookAt(pkObject);
    return true;
}

bool NiLookAtInterpolator::StoreDependencyNames()
{
    if (!m_pkLookAt)
        return m_kLookAtName.Exists(); // already stored, or nothing to store
    const NiFixedString& kName = m_pkLookAt->GetName();
    if (!kName.Exists())
    {
        // An unnamed object cannot be found again by name, so the name is cleared, the pointer
        // kept and false returned.
        m_kLookAtName = NiFixedString();
        return false;
    }
    m_kLookAtName = kName;
    // After the name is stored the link is dropped; the pointer becomes null until
    // ResolveDependencies finds the object again.
    NiObjectLink::Replace(m_pkLookAt, (NiAVObject*)nullptr, this);
    return true;
}

void NiLookAtInterpolator::CopyMembers(NiLookAtInterpolator* pkDest, NiCloningProcess& kCloning)
{
    NiInterpolator::CopyMembers(pkDest, kCloning);
    pkDest->m_usFlags = m_usFlags;
    pkDest->SetLookAt(m_pkLookAt);
    // A copy made for a sequence knows its object only by name until the
    // sequence is bound: the name travels with it.
    if (!m_pkLookAt)
        pkDest->m_kLookAtName = m_kLookAtName;
    pkDest->m_kTransformValue = m_kTransformValue;
    for (unsigned int i = 0; i < INTERP_COUNT; i++)
        if (m_aspInterps[i])
            pkDest->m_aspInterps[i] = static_cast<NiInterpolator*>(m_aspInterps[i]->Clone());
}

void NiLookAtInterpolator::ProcessClone(NiCloningProcess& kCloning)
{
    NiInterpolator::ProcessClone(kCloning);
    NiObject* pkClone = nullptr;
    // Runs after every object of the cloning has a clone, so the look-at object's clone can be
    // found in the map.
    if (m_pkLookAt && kCloning.m_pkCloneMap->GetAt(this, pkClone) && pkClone)
        static_cast<NiLookAtInterpolator*>(pkClone)->SetLookAt(
            NiLookAtCloneTarget(m_pkLookAt, kCloning));
}

bool NiLookAtInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiInterpolator::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usFlags);
    // SetLookAt clears the name, so the name must be read after the link.
    SetLookAt(NiDynamicCast(NiAVObject, kStream.ReadObjectLink()));
    kStream.LoadFixedString(m_kLookAtName);
    m_kTransformValue.LoadBinary(kStream);
    // A child must give the value its slot asks for; anything else (this
    // interpolator among them) is left out.
    for (unsigned int i = 0; i < INTERP_COUNT; i++)
    {
        auto* pk = NiDynamicCast(NiInterpolator, kStream.ReadObjectLink());
        const bool bFits =
            pk && (i == TRANSLATE ? pk->IsPoint3ValueSupported() : pk->IsFloatValueSupported());
        m_aspInterps[i] = bFits ? pk : nullptr;
    }
    return !kStream.GetLoadFailed();
}

void NiLookAtInterpolator::LinkObject(NiStream& kStream)
{
    NiInterpolator::LinkObject(kStream);
}

bool NiLookAtInterpolator::RegisterStreamables(NiStream& kStream)
{
    if (!NiInterpolator::RegisterStreamables(kStream))
        return false;
    for (NiInterpolatorPtr& sp : m_aspInterps)
        if (sp)
            sp->RegisterStreamables(kStream);
    kStream.RegisterFixedString(m_kLookAtName);
    return true;
}

void NiLookAtInterpolator::SaveBinary(NiStream& kStream)
{
    NiInterpolator::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
    kStream.SaveLinkID(m_pkLookAt);
    kStream.SaveFixedString(m_kLookAtName);
    m_kTransformValue.SaveBinary(kStream);
    // Every slot is written, empty ones as null links, so the loader always reads three child
    // links.
    for (NiInterpolatorPtr& sp : m_aspInterps)
        kStream.SaveLinkID(sp);
}

bool NiLookAtInterpolator::IsEqual(NiObject* pkObject)
{
    if (!NiInterpolator::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiLookAtInterpolator*>(pkObject);
    if (m_usFlags != pkOther->m_usFlags)
        return false;
    if (!NiLookAtTargetsEqual(m_pkLookAt, pkOther->m_pkLookAt))
        return false;
    // Objects are compared by name, the stored names as they stand, and children in full through
    // NiObjectsEqual.
    if (m_kLookAtName != pkOther->m_kLookAtName)
        return false;
    for (unsigned int i = 0; i < INTERP_COUNT; i++)
        if (!NiObjectsEqual(m_aspInterps[i], pkOther->m_aspInterps[i]))
            return false;
    return true;
}

void NiLookAtInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringPointer("m_pkLookAt", m_pkLookAt));
    m_kTransformValue.GetViewerStrings(pkStrings);
    for (NiInterpolatorPtr& sp : m_aspInterps)
        if (sp)
            sp->GetViewerStrings(pkStrings);
}
