/*
 * Turns application time into a controller's scaled time, which is weighted by frequency, offset
 * by phase, cycled within the key range and optionally played backwards. DontDoUpdate uses that
 * time to decide whether a subclass needs to update. All controllers share one cache of the last
 * computation, guarded by an engine lock. SetTarget keeps a controller and its target's controller
 * chain linked together. Cloning and streaming carry the settings along the m_spNext chain;
 * LinkObject must resolve link IDs in the order LoadBinary read them, and PostLinkObject then cuts
 * any cycle in that chain.
 */
#include "engine/core/object/NiTimeController.h"

#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStaticData.h"
#include "engine/core/system/NiCriticalSection.h"

#include <cmath>

NiImplementRTTI(NiTimeController, NiObject);

namespace
{
// The last scaled-time computation of any controller: inputs and result.
struct ScaledTimeCache
{
    float m_fHiKeyTime = 0.0f;
    float m_fLoKeyTime = 0.0f;
    float m_fScaledTime = 0.0f;
    uint16_t m_usCycleType = 0xFFFF;
    bool m_bBackwards = false;
    float m_fResult = 0.0f;
};

// One cache for every controller on every thread, read and written only under ScaledTimeLock. The
// controller is not part of the key, so any controllers with equal inputs share a result.
ScaledTimeCache g_kScaledTimeCache;

NiCriticalSection& ScaledTimeLock()
{
    return NiGetEngineLock(NI_LOCK_SCALED_TIME);
}

// Indexed by cycle type for the viewer strings; the three entries match the count passed in
// GetViewerStrings.
const char* const g_apcCycleNames[] = {"LOOP", "REVERSE", "CLAMP"};
} // namespace

NiTimeController::NiTimeController() : m_usFlags(0x4C) // clamp, active, scaled time computed
{
}

NiTimeController::~NiTimeController()
{
    // Unlinking stops the target from calling OnLinkTargetGone on a destroyed controller.
    NiObjectLink::Remove(m_pkTarget, this);
    m_spNext = nullptr;
}

void NiTimeController::OnLinkTargetGone(NiObjectNET* pkTarget)
{
    // Called when the target goes away. The target is cleared only if it is still the one that
    // went away.
    if (m_pkTarget == pkTarget)
        m_pkTarget = nullptr;
}

void NiTimeController::Start(float fTime)
{
    SetActive(true);
    // A last time of -FLT_MAX means the controller has no previous update. The next
    // ComputeScaledTime then restarts the weighted time, and DontDoUpdate cannot skip because the
    // time is unchanged.
    m_fLastTime = -FLT_MAX;
    if (GetAnimType() == APP_INIT)
        m_fStartTime = fTime;
}

void NiTimeController::Stop()
{
    SetActive(false);
    m_fLastTime = -FLT_MAX;
    // With a start time of -FLT_MAX, the next ComputeScaledTime adopts its own time as the start
    // time.
    if (GetAnimType() == APP_INIT)
        m_fStartTime = -FLT_MAX;
}

void NiTimeController::SetTarget(NiObjectNET* pkTarget)
{
    if (m_pkTarget == pkTarget)
        return;
    // Leaving the old chain must not delete this controller.
    NiTimeControllerPtr spThis = this;
    // The controller leaves the old target's chain before the link is moved, so the old target no
    // longer holds it.
    if (m_pkTarget && m_pkTarget->GetControllers())
        m_pkTarget->RemoveController(this);
    NiObjectLink::Replace(m_pkTarget, pkTarget, this);
    if (!pkTarget)
        return;
    bool bHeld = false;
    // Checking the chain first means a controller that is already in the new target's chain is not
    // prepended to it a second time.
    for (NiTimeController* pkControl = pkTarget->GetControllers(); pkControl;
         pkControl = pkControl->GetNext())
    {
        if (pkControl == this)
        {
            bHeld = true;
            break;
        }
    }
    if (!bHeld)
        pkTarget->PrependController(this);
    if (IsVertexController())
        pkTarget->OnVertexControllerAttached();
}

float NiTimeController::ComputeScaledTime(float fTime)
{
    if (m_fStartTime == -FLT_MAX)
        m_fStartTime = fTime;

    float fDelta;
    // First update after Start or Stop. The weighted time restarts at 0. APP_INIT counts the first
    // step as 0, while APP_TIME counts the whole of fTime. For example, with frequency 2, phase
    // 0.5 and a first time of 3, APP_TIME gives 6.5 and APP_INIT gives 0.5.
    if (m_fLastTime == -FLT_MAX)
    {
        m_fWeightedLastTime = 0.0f;
        fDelta = GetAnimType() == APP_INIT ? 0.0f : fTime;
    }
    else
    {
        fDelta = fTime - m_fLastTime;
    }
    // Weighted time adds frequency times each step, so a change of frequency affects only later
    // steps. For example, 2 seconds at frequency 1 and then 1 second at frequency 2 gives 4.
    m_fWeightedLastTime = m_fFrequency * fDelta + m_fWeightedLastTime;
    float fScaled = m_fWeightedLastTime + m_fPhase;
    m_fLastTime = fTime;

    const uint16_t usCycle = static_cast<uint16_t>(GetCycleType());
    const bool bBackwards = GetPlayBackwards();
    // The lock is held until return, so the cache check and the cache update happen as one step.
    NiCriticalSectionLock kLock(ScaledTimeLock());
    ScaledTimeCache& kCache = g_kScaledTimeCache;
    if (kCache.m_fHiKeyTime == m_fHiKeyTime && kCache.m_fLoKeyTime == m_fLoKeyTime &&
        kCache.m_fScaledTime == fScaled && kCache.m_usCycleType == usCycle &&
        kCache.m_bBackwards == bBackwards)
    {
        m_fScaledTime = kCache.m_fResult;
        return kCache.m_fResult;
    }

    float t = fScaled;
    // Cycling applies only when both key times have been set. Otherwise the scaled time goes
    // straight to the clamp.
    if (m_fHiKeyTime != -FLT_MAX && m_fLoKeyTime != FLT_MAX)
    {
        float fSpan = m_fHiKeyTime - m_fLoKeyTime;
        switch (usCycle)
        {
        case LOOP:
            if (fSpan != 0.0f)
            {
                // fmod keeps the sign of its first argument, so negative results are moved up by
                // one span. For example, with keys 1 to 3: 6.5 gives fmod(5.5, 2) + 1 = 2.5, and
                // -0.5 gives -0.5, which becomes 1.5.
                t = std::fmod(fScaled - m_fLoKeyTime, fSpan) + m_fLoKeyTime;
                if (t < m_fLoKeyTime)
                    t += fSpan;
            }
            else
            {
                t = m_fLoKeyTime;
            }
            break;
        case REVERSE:
            if (fSpan != 0.0f)
            {
                // Ping-pong over a period of two spans, measured from zero rather than from the
                // low key. For example, with keys 1 to 3: 6.5 gives u = 2.5, which is folded to
                // 1.5, so t = 2.5.
                float fTwoSpan = 2.0f * fSpan;
                float u = std::fmod(fScaled, fTwoSpan);
                if (u < 0.0f)
                    u += fTwoSpan;
                if (u > fSpan)
                    u = fTwoSpan - u;
                t = u + m_fLoKeyTime;
            }
            else
            {
                t = m_fLoKeyTime;
            }
            break;
        // CLAMP and any other cycle value leave the time to the clamp below. For example, 6.5 with
        // keys 1 to 3 becomes 3.
        default: t = fScaled; break;
        }
    }

    if (t > m_fHiKeyTime)
        t = m_fHiKeyTime;
    else if (t < m_fLoKeyTime)
        t = m_fLoKeyTime;

    if (bBackwards)
        t = m_fHiKeyTime - (t - m_fLoKeyTime);

    kCache.m_fHiKeyTime = m_fHiKeyTime;
    kCache.m_fLoKeyTime = m_fLoKeyTime;
    kCache.m_fScaledTime = fScaled;
    kCache.m_usCycleType = usCycle;
    kCache.m_bBackwards = bBackwards;
    kCache.m_fResult = t;
    m_fScaledTime = t;
    return t;
}

bool NiTimeController::DontDoUpdate(float fTime)
{
    // Returns true when the subclass should skip this update. An inactive controller is skipped
    // even when an update is forced.
    if (!GetActive())
        return true;
    const bool bForce = (m_usFlags & FORCEUPDATE_MASK) != 0;
    // Only ComputeScaledTime advances m_fLastTime. Without the compute flag, the time seen here
    // stays at its value from Start or Stop.
    if (fTime == m_fLastTime && !bForce)
        return true;
    if (m_usFlags & COMPUTESCALEDTIME_MASK)
    {
        // ComputeScaledTime stores its result, so compare with the value
        // held before it ran.
        const float fPrevious = m_fScaledTime;
        float fScaled = ComputeScaledTime(fTime);
        if (fScaled == fPrevious && !bForce)
            return true;
        // The force flag is used up only by an update that goes ahead.
        m_usFlags &= ~FORCEUPDATE_MASK;
        m_fScaledTime = fScaled;
        return false;
    }
    m_usFlags &= ~FORCEUPDATE_MASK;
    return false;
}

// ---------------------------------------------------------------------------
// Starting and stopping whole subtrees

namespace
{
struct StartData
{
    bool m_bStart;
    float m_fTime;
};

void VisitAnimations(NiObjectNET* pkObject, void* pvData)
{
    if (!pkObject)
        return;
    const StartData& kData = *static_cast<StartData*>(pvData);
    for (NiTimeController* pkControl = pkObject->GetControllers(); pkControl;
         pkControl = pkControl->GetNext())
    {
        if (kData.m_bStart)
            pkControl->Start(kData.m_fTime);
        else
            pkControl->Stop();
    }
    // Children are visited with the same data, so the whole subtree is started or stopped alike.
    pkObject->ForEachAnimatedChild(VisitAnimations, pvData);
}
} // namespace

void NiTimeController::StartAnimations(NiObjectNET* pkRoot)
{
    // Without a time, APP_INIT controllers get -FLT_MAX as their start time, and the first
    // ComputeScaledTime replaces it.
    StartData kData{true, -FLT_MAX};
    VisitAnimations(pkRoot, &kData);
}

void NiTimeController::StartAnimations(NiObjectNET* pkRoot, float fTime)
{
    StartData kData{true, fTime};
    VisitAnimations(pkRoot, &kData);
}

void NiTimeController::StopAnimations(NiObjectNET* pkRoot)
{
    StartData kData{false, 0.0f};
    VisitAnimations(pkRoot, &kData);
}

// ---------------------------------------------------------------------------
// Cloning

void NiTimeController::CopyMembers(NiTimeController* pkDest, NiCloningProcess& kCloning)
{
    NiObject::CopyMembers(pkDest, kCloning);
    // Timing state is copied as well as the settings, so the clone continues from the source's
    // point in time.
    pkDest->m_usFlags = m_usFlags;
    pkDest->m_fFrequency = m_fFrequency;
    pkDest->m_fPhase = m_fPhase;
    pkDest->m_fLoKeyTime = m_fLoKeyTime;
    pkDest->m_fHiKeyTime = m_fHiKeyTime;
    pkDest->m_fStartTime = m_fStartTime;
    pkDest->m_fLastTime = m_fLastTime;
    pkDest->m_fWeightedLastTime = m_fWeightedLastTime;

    // The clone animates the clone of the target when the target was
    // cloned in this operation into an object of its own class.
    NiObjectLink::Replace(pkDest->m_pkTarget, (NiObjectNET*)nullptr, pkDest);
    NiObject* pkTargetClone = nullptr;
    if (m_pkTarget && kCloning.m_pkCloneMap->GetAt(m_pkTarget, pkTargetClone) && pkTargetClone &&
        pkTargetClone->GetRTTI() == m_pkTarget->GetRTTI())
    {
        NiObjectLink::Replace(pkDest->m_pkTarget, static_cast<NiObjectNET*>(pkTargetClone), pkDest);
    }

    if (m_spNext)
    {
        // The rest of the chain is cloned one controller at a time. A clone that is not a
        // controller leaves m_spNext null.
        NiObject* pkNextClone = m_spNext->CreateClone(kCloning);
        pkDest->m_spNext = NiDynamicCast(NiTimeController, pkNextClone);
    }
}

void NiTimeController::ProcessClone(NiCloningProcess& kCloning)
{
    NiObject::ProcessClone(kCloning);
    // The walk follows the same next chain that CopyMembers cloned.
    if (m_spNext)
        m_spNext->ProcessClone(kCloning);
}

// ---------------------------------------------------------------------------
// Streaming

bool NiTimeController::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    // Link IDs are read as next and then target. LinkObject fetches objects in that same order, so
    // reordering either side mixes the two up.
    kStream.ReadLinkID(); // next controller
    NiStreamLoadBinary(kStream, m_usFlags);
    NiStreamLoadBinary(kStream, m_fFrequency);
    NiStreamLoadBinary(kStream, m_fPhase);
    NiStreamLoadBinary(kStream, m_fLoKeyTime);
    NiStreamLoadBinary(kStream, m_fHiKeyTime);
    kStream.ReadLinkID(); // target

    // For files older than this version, the manager-controlled flag is cleared.
    if (kStream.GetFileVersion() < NiStream::GetVersion(10, 1, 0, 109))
        m_usFlags &= ~MANAGERCONTROLLED_MASK;
    // Whatever the file says, a loaded controller starts with no forced update and with scaled
    // time computed.
    m_usFlags &= ~FORCEUPDATE_MASK;
    m_usFlags |= COMPUTESCALEDTIME_MASK;
    return true;
}

void NiTimeController::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
    m_spNext = kStream.GetObjectFromLinkIDAs<NiTimeController>();
    NiObjectLink::Replace(m_pkTarget, kStream.GetObjectFromLinkIDAs<NiObjectNET>(), this);
}

void NiTimeController::PostLinkObject(NiStream& kStream)
{
    NiObject::PostLinkObject(kStream);
    // Floyd's walk: the fast pointer meets the slow one only on a cycle.
    NiTimeController* pkSlow = this;
    NiTimeController* pkFast = this;
    do
    {
        pkSlow = pkSlow->m_spNext;
        pkFast = pkFast->m_spNext;
        if (pkFast)
            pkFast = pkFast->m_spNext;
    } while (pkFast && pkSlow != pkFast);
    // The chain ended without a cycle.
    if (!pkFast)
        return;
    // The cycle's entry, then the controller that closes it.
    NiTimeController* pkEntry = this;
    // A pointer from the head and a pointer from the meeting point, moving at the same speed, meet
    // at the cycle's entry.
    while (pkEntry != pkSlow)
    {
        pkEntry = pkEntry->m_spNext;
        pkSlow = pkSlow->m_spNext;
    }
    NiTimeController* pkLast = pkEntry;
    // Cutting the link that leads back to the entry keeps every controller exactly once. For
    // example, A→B→C→B becomes A→B→C.
    while (pkLast->m_spNext.data() != pkEntry)
        pkLast = pkLast->m_spNext;
    pkLast->m_spNext = nullptr;
}

bool NiTimeController::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    // The next controller's result is ignored; only this object's registration decides the return.
    if (m_spNext)
        m_spNext->RegisterStreamables(kStream);
    return true;
}

void NiTimeController::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    NiTimeController* pkNext = m_spNext;
    // Controllers that cannot be streamed are skipped, so the saved chain jumps from here to the
    // next controller that can be.
    while (pkNext && !pkNext->IsStreamable())
        pkNext = pkNext->GetNext();
    kStream.SaveLinkID(pkNext);
    NiStreamSaveBinary(kStream, m_usFlags);
    NiStreamSaveBinary(kStream, m_fFrequency);
    NiStreamSaveBinary(kStream, m_fPhase);
    NiStreamSaveBinary(kStream, m_fLoKeyTime);
    NiStreamSaveBinary(kStream, m_fHiKeyTime);
    kStream.SaveLinkID(m_pkTarget);
}

bool NiTimeController::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    NiTimeController* pkOther = static_cast<NiTimeController*>(pkObject);
    // The target is compared only for being present. Start, last and weighted times are not
    // compared.
    return m_usFlags == pkOther->m_usFlags && m_fFrequency == pkOther->m_fFrequency &&
           m_fPhase == pkOther->m_fPhase && m_fLoKeyTime == pkOther->m_fLoKeyTime &&
           m_fHiKeyTime == pkOther->m_fHiKeyTime &&
           (m_pkTarget == nullptr) == (pkOther->m_pkTarget == nullptr);
}

void NiTimeController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiTimeController::ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fFrequency", m_fFrequency));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fPhase", m_fPhase));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fLoKeyTime", m_fLoKeyTime));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fHiKeyTime", m_fHiKeyTime));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fStartTime", m_fStartTime));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fLastTime", m_fLastTime));
    NiAddViewerString(pkStrings, MakeViewerStringPointer("m_pkTarget", m_pkTarget));
    static const char* const s_apcAnimNames[] = {"APP_TIME", "APP_INIT"};
    NiAddViewerString(pkStrings,
                      MakeViewerStringEnum("anim type", GetAnimType(), s_apcAnimNames, 2));
    NiAddViewerString(pkStrings,
                      MakeViewerStringEnum("cycle type", GetCycleType(), g_apcCycleNames, 3));
    NiAddViewerString(pkStrings, MakeViewerStringBool("Active", GetActive()));
    NiAddViewerString(pkStrings, MakeViewerStringBool("Play Backwards", GetPlayBackwards()));
}
