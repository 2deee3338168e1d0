/*
 * Drives many scene objects from one controller: slot i pairs a blend transform interpolator with
 * the scene object it moves, kept in two parallel arrays of m_usNumInterps entries. SetNumInterps
 * rebuilds both arrays with a fresh blend per slot and empty targets; AddInterpolatorTarget then
 * fills the first empty target slot, and each Update evaluates every blend and writes its value
 * into its target. Targets are registered links cleared when their object goes, and a target's
 * name serves as its slot's interpolator ID. Only the slot count and target links are streamed;
 * loading rebuilds the blends through SetNumInterps.
 */
#include "engine/anim/NiMultiTargetTransformController.h"

#include "engine/anim/NiTransformInterpolator.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/scene/NiAVObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>

NiImplementRTTI(NiMultiTargetTransformController, NiInterpController);
NiImplementCreateObject(NiMultiTargetTransformController)
    NiImplementCreateClone(NiMultiTargetTransformController)

        NiMultiTargetTransformController::~NiMultiTargetTransformController()
{
    // Releases both arrays and drops every target link registration.
    FreeArrays();
}

void NiMultiTargetTransformController::FreeArrays()
{
    // Clearing through SetTargetAt drops each link registration; it must run while m_usNumInterps
    // still holds the old count, since SetTargetAt ignores indices at or beyond it.
    for (unsigned short i = 0; i < m_usNumInterps; i++)
        SetTargetAt(i, nullptr);
    delete[] m_pspBlendInterps;
    delete[] m_ppkTargets;
    m_pspBlendInterps = nullptr;
    m_ppkTargets = nullptr;
    m_usNumInterps = 0;
}

void NiMultiTargetTransformController::SetNumInterps(unsigned short usNumInterps)
{
    // Any earlier blends and targets are discarded; a count of zero leaves both arrays null.
    FreeArrays();
    m_usNumInterps = usNumInterps;
    if (usNumInterps == 0)
        return;
    m_pspBlendInterps = new NiBlendTransformInterpolatorPtr[usNumInterps];
    m_ppkTargets = new NiAVObject*[usNumInterps];
    for (unsigned short i = 0; i < usNumInterps; i++)
    {
        m_pspBlendInterps[i] = new NiBlendTransformInterpolator;
        m_ppkTargets[i] = nullptr;
    }
}

void NiMultiTargetTransformController::SetTargetAt(unsigned short usIndex, NiAVObject* pkTarget)
{
    // Indices outside the slot count are ignored.
    if (usIndex < m_usNumInterps)
        NiObjectLink::Replace(m_ppkTargets[usIndex], pkTarget, this);
}

void NiMultiTargetTransformController::OnLinkTargetGone(NiObjectNET* pkTarget)
{
    NiInterpController::OnLinkTargetGone(pkTarget);
    // The same object may fill several slots, so every matching slot is cleared.
    for (unsigned short i = 0; i < m_usNumInterps; i++)
        if (m_ppkTargets[i] == pkTarget)
            m_ppkTargets[i] = nullptr;
}

unsigned short NiMultiTargetTransformController::AddInterpolatorTarget(NiAVObject* pkTarget)
{
    // Returns the first empty slot; with slots 0 and 2 filled and 1 empty, the target goes to 1. A
    // null target leaves the slot empty, so the next call returns the same index.
    for (unsigned short i = 0; i < m_usNumInterps; i++)
    {
        if (!m_ppkTargets[i])
        {
            SetTargetAt(i, pkTarget);
            if (pkTarget)
                pkTarget->SetSelectiveUpdateTransformsOverride(true);
            return i;
        }
    }
    // Every slot filled, or no slots at all.
    return INVALID_INDEX;
}

void NiMultiTargetTransformController::Update(float fTime)
{
    for (unsigned short i = 0; i < m_usNumInterps; i++)
    {
        NiAVObject* pkTarget = m_ppkTargets[i];
        // Empty slots and targets whose selective-update flag is off are skipped, as are blends
        // that give no value.
        if (!pkTarget || !pkTarget->GetSelectiveUpdate())
            continue;
        NiQuatTransform kValue;
        if (!m_pspBlendInterps[i]->Update(fTime, pkTarget, kValue))
            continue;
        NiApplyTransformValue(pkTarget, kValue);
    }
}

bool NiMultiTargetTransformController::TargetIsRequiredType() const
{
    return NiIsKindOf(NiAVObject, m_pkTarget);
}

const char* NiMultiTargetTransformController::GetInterpolatorID(unsigned short usIndex)
{
    NiAVObject* pkTarget = GetInterpolatorTarget(usIndex);
    // Empty slots have no ID.
    return pkTarget ? static_cast<const char*>(pkTarget->GetName()) : nullptr;
}

unsigned short NiMultiTargetTransformController::GetInterpolatorIndex(const char* pcID) const
{
    if (!pcID)
        return INVALID_INDEX;
    // First slot whose target name matches wins; empty slots never match.
    for (unsigned short i = 0; i < m_usNumInterps; i++)
    {
        const char* pcName =
            m_ppkTargets[i] ? static_cast<const char*>(m_ppkTargets[i]->GetName()) : nullptr;
        if (pcName && std::strcmp(pcName, pcID) == 0)
            return i;
    }
    return INVALID_INDEX;
}

void NiMultiTargetTransformController::ResetTimeExtrema()
{
    // A controller run by a manager keeps the extrema it has.
    if (GetManagerControlled())
        return;
    float fLo = FLT_MAX, fHi = -FLT_MAX;
    for (unsigned short i = 0; i < m_usNumInterps; i++)
    {
        float fBegin = 0.0f, fEnd = 0.0f;
        m_pspBlendInterps[i]->GetActiveTimeRange(fBegin, fEnd);
        // A blend without keys of its own reports 0 and 0: no range.
        if (fBegin == 0.0f && fEnd == 0.0f)
            continue;
        // The result is the union of all ranges; blends with 1..3 and 2..6 give 1..6, and with no
        // range at all both ends become 0.
        fLo = std::min(fLo, fBegin);
        fHi = std::max(fHi, fEnd);
    }
    if (fLo == FLT_MAX)
    {
        fLo = 0.0f;
        fHi = 0.0f;
    }
    m_fLoKeyTime = fLo;
    m_fHiKeyTime = fHi;
}

NiInterpolator* NiMultiTargetTransformController::CreatePoseInterpolator(unsigned short usIndex)
{
    NiAVObject* pkTarget = GetInterpolatorTarget(usIndex);
    if (!pkTarget)
        return nullptr;
    NiQuaternion kRot;
    // A constant interpolator holding the target's current local translation, rotation and scale.
    kRot.FromRotation(pkTarget->GetRotate());
    return new NiTransformInterpolator(
        NiQuatTransform(pkTarget->GetTranslate(), kRot, pkTarget->GetScale()));
}

NiBlendInterpolator* NiMultiTargetTransformController::CreateBlendInterpolator(
    unsigned short usIndex, bool, bool, float, uint8_t) const
{
    // Returns the slot's existing blend rather than a new one; the other arguments are unused.
    return GetBlendInterpolator(usIndex);
}

void NiMultiTargetTransformController::GuaranteeTimeRange(float fStartTime, float fEndTime)
{
    for (unsigned short i = 0; i < m_usNumInterps; i++)
        m_pspBlendInterps[i]->GuaranteeTimeRange(fStartTime, fEndTime);
}

bool NiMultiTargetTransformController::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                                                 unsigned short) const
{
    // Any interpolator giving transform values fits, whatever the slot.
    return pkInterpolator && pkInterpolator->IsTransformValueSupported();
}

void NiMultiTargetTransformController::CopyMembers(NiMultiTargetTransformController* pkDest,
                                                   NiCloningProcess& kCloning)
{
    NiInterpController::CopyMembers(pkDest, kCloning);
    // The destination's own arrays are released before being rebuilt at this controller's size.
    pkDest->FreeArrays();
    pkDest->m_usNumInterps = m_usNumInterps;
    if (m_usNumInterps == 0)
        return;
    pkDest->m_pspBlendInterps = new NiBlendTransformInterpolatorPtr[m_usNumInterps];
    pkDest->m_ppkTargets = new NiAVObject*[m_usNumInterps];
    for (unsigned short i = 0; i < m_usNumInterps; i++)
    {
        pkDest->m_pspBlendInterps[i] =
            static_cast<NiBlendTransformInterpolator*>(m_pspBlendInterps[i]->CreateClone(kCloning));
        // Targets start empty; ProcessClone fills only those whose objects were cloned in the same
        // cloning, others stay empty.
        pkDest->m_ppkTargets[i] = nullptr;
    }
}

void NiMultiTargetTransformController::ProcessClone(NiCloningProcess& kCloning)
{
    NiInterpController::ProcessClone(kCloning);
    NiObject* pkClone = nullptr;
    if (!kCloning.m_pkCloneMap->GetAt(this, pkClone) || !pkClone)
        return;
    auto* pkDest = static_cast<NiMultiTargetTransformController*>(pkClone);
    // Stops at the smaller slot count in case the two controllers differ.
    for (unsigned short i = 0; i < m_usNumInterps && i < pkDest->m_usNumInterps; i++)
    {
        m_pspBlendInterps[i]->ProcessClone(kCloning);
        NiObject* pkTargetClone = nullptr;
        if (m_ppkTargets[i] && kCloning.m_pkCloneMap->GetAt(m_ppkTargets[i], pkTargetClone))
            pkDest->SetTargetAt(i, NiDynamicCast(NiAVObject, pkTargetClone));
    }
}

bool NiMultiTargetTransformController::LoadBinary(NiStream& kStream)
{
    if (!NiInterpController::LoadBinary(kStream))
        return false;
    unsigned short usCount = 0;
    NiStreamLoadBinary(kStream, usCount);
    // The count is checked with the stream before SetNumInterps allocates; on failure nothing is
    // allocated and the load stops.
    if (!kStream.CanReadCount(usCount, 4))
        return false;
    SetNumInterps(usCount);
    for (unsigned short i = 0; i < usCount; i++)
        SetTargetAt(i, NiDynamicCast(NiAVObject, kStream.ReadObjectLink()));
    return !kStream.GetLoadFailed();
}

void NiMultiTargetTransformController::LinkObject(NiStream& kStream)
{
    NiInterpController::LinkObject(kStream);
}

bool NiMultiTargetTransformController::RegisterStreamables(NiStream& kStream)
{
    return NiInterpController::RegisterStreamables(kStream);
}

void NiMultiTargetTransformController::SaveBinary(NiStream& kStream)
{
    NiInterpController::SaveBinary(kStream);
    // Mirrors LoadBinary: the count and one link per slot, empty slots as null links; blend state
    // is not written.
    NiStreamSaveBinary(kStream, m_usNumInterps);
    for (unsigned short i = 0; i < m_usNumInterps; i++)
        kStream.SaveLinkID(m_ppkTargets[i]);
}

bool NiMultiTargetTransformController::IsEqual(NiObject* pkObject)
{
    if (!NiInterpController::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiMultiTargetTransformController*>(pkObject);
    if (m_usNumInterps != pkOther->m_usNumInterps)
        return false;
    for (unsigned short i = 0; i < m_usNumInterps; i++)
    {
        NiAVObject* a = m_ppkTargets[i];
        NiAVObject* b = pkOther->m_ppkTargets[i];
        // Unlike the look-at comparison, targets here are compared whole with IsEqual, and a slot
        // empty on one side only makes them differ.
        if ((a == nullptr) != (b == nullptr) || (a && !a->IsEqual(b)))
            return false;
    }
    return true;
}

void NiMultiTargetTransformController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiInterpController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringUShort("m_usNumInterps", m_usNumInterps));
    for (unsigned short i = 0; i < m_usNumInterps; i++)
    {
        if (!m_ppkTargets[i])
            continue;
        // Holds "Target" plus up to five digits of an unsigned short index and the terminator.
        char acLabel[16];
        std::snprintf(acLabel, sizeof(acLabel), "Target%d", int(i));
        NiAddViewerString(pkStrings, MakeViewerStringPointer(acLabel, m_ppkTargets[i]));
    }
}
