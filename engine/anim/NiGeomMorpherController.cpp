/*
 * Holds morph target data and the controller that blends it. NiMorphData keeps named vertex sets
 * of equal length, and NiGeomMorpherController keeps one item per target: an interpolator plus a
 * weight. Update only marks a blend as needed, or hands it to a pooled NiGeomMorpherUpdateTask
 * when tasks are enabled. PrepareForDraw, called directly or from that task, runs Blend, which
 * writes the weighted sum of targets into the geometry's vertices. Loading reads three layouts
 * split by WEIGHT_KEYS_VERSION and ITEM_WEIGHTS_VERSION, and LinkObject must follow LoadBinary to
 * rebuild the items.
 */
#include "engine/anim/NiGeomMorpherController.h"

#include "engine/anim/NiAnimCompare.h"
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/math/VectorUtil.h"
#include "engine/core/object/NiStaticData.h"

#include <cfloat>
#include <cstdio>
#include <memory>
#include <strings.h>

NiImplementRTTI(NiMorphData, NiObject);
NiImplementRTTI(NiGeomMorpherController, NiInterpController);
NiImplementRTTI(NiGeomMorpherUpdateTask, NiTask);
NiImplementCreateObject(NiMorphData);
NiImplementCreateObject(NiGeomMorpherController);
NiImplementCreateClone(NiGeomMorpherController);

namespace
{
constexpr uint32_t WEIGHT_KEYS_VERSION = 0x0A010068;  // 10.1.0.104: interpolator links
constexpr uint32_t ITEM_WEIGHTS_VERSION = 0x14010003; // 20.1.0.3: per-item weights
// Blend skips any target whose weight lies strictly between -0.001 and 0.001, so a weight of
// 0.0005 adds nothing while -0.002 is still added.
constexpr float NEGLIGIBLE_WEIGHT = 0.001f;
constexpr uint32_t TASK_BLOCK_SIZE = 8;
// Task group that Update passes to NiTaskManager::AddTask.
constexpr uint32_t MORPH_TASK_GROUP = 1;

// A single pool shared by every controller, created and destroyed only under the animation engine
// lock. It is null before CreateTaskPool and after DestroyTaskPool; then TakeUpdateTask yields
// null and Update queues nothing.
std::unique_ptr<NiTaskPool<NiGeomMorpherUpdateTask>> g_spTaskPool;
} // namespace

// ---------------------------------------------------------------------------
// NiMorphData

void NiMorphData::SetTargets(unsigned int uiNumTargets, unsigned int uiNumVertsPerTarget)
{
    // Clearing first drops the old targets entirely, so their names, legacy weights and
    // interpolators do not carry over into the resized vector.
    m_kTargets.clear();
    m_kTargets.resize(uiNumTargets);
    m_uiNumVertsPerTarget = uiNumVertsPerTarget;
    for (MorphTarget& kTarget : m_kTargets)
        kTarget.m_kVerts.assign(uiNumVertsPerTarget, NiPoint3(0.0f, 0.0f, 0.0f));
}

const NiFixedString& NiMorphData::GetTargetName(unsigned int uiTarget) const
{
    // Out-of-range indices get this shared empty string, so the returned reference stays valid
    // after the call.
    static const NiFixedString s_kNone;
    return uiTarget < m_kTargets.size() ? m_kTargets[uiTarget].m_kName : s_kNone;
}

void NiMorphData::SetTargetName(unsigned int uiTarget, const NiFixedString& kName)
{
    if (uiTarget < m_kTargets.size())
        m_kTargets[uiTarget].m_kName = kName;
}

bool NiMorphData::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    uint32_t uiTargets = 0;
    uint32_t uiVerts = 0;
    uint8_t ucRelative = 0;
    NiStreamLoadBinary(kStream, uiTargets);
    NiStreamLoadBinary(kStream, uiVerts);
    NiStreamLoadBinary(kStream, ucRelative);
    // Only the byte value 1 turns relative targets on; any other nonzero byte reads as absolute
    // targets.
    m_bRelativeTargets = ucRelative == 1;
    const uint32_t uiVersion = kStream.GetFileVersion();
    // Files older than WEIGHT_KEYS_VERSION store per-target weight keys instead of a name. Newer
    // files store a name, and before ITEM_WEIGHTS_VERSION also a legacy weight.
    const bool bWeightKeys = uiVersion < WEIGHT_KEYS_VERSION;
    // Every target holds at least its name (or its key count and type) and
    // its vertices.
    if (!kStream.CanReadCount(uiTargets, bWeightKeys ? 8 : 4) ||
        !kStream.CanReadCount(uint64_t(uiTargets) * uiVerts, sizeof(float) * 3))
        return false;
    // The targets change only after both size checks pass, so a record that is too short leaves
    // the previous targets in place.
    m_uiNumVertsPerTarget = uiVerts;
    m_kTargets.clear();
    m_kTargets.resize(uiTargets);
    for (uint32_t i = 0; i < uiTargets; i++)
    {
        MorphTarget& kTarget = m_kTargets[i];
        if (bWeightKeys)
        {
            uint32_t uiKeys = 0;
            uint32_t uiType = 0;
            NiStreamLoadBinary(kStream, uiKeys);
            NiStreamLoadBinary(kStream, uiType);
            // Every legacy target gets an interpolator, even with zero keys; when there are keys,
            // the loaded block is handed to the float data.
            NiFloatDataPtr spData = new NiFloatData;
            if (uiKeys > 0 && !kStream.GetLoadFailed())
            {
                AnimationKey* pkKeys = nullptr;
                unsigned int uiLoaded = 0;
                unsigned char ucSize = 0;
                // A failed key block aborts the whole load, and the targets already read stay in
                // place.
                if (!AnimationKey::LoadKeyBlock(kStream, AnimationKey::FLOATKEY, KeyType(uiType),
                                                uiKeys, pkKeys, uiLoaded, ucSize))
                    return false;
                spData->ReplaceAnim(pkKeys, uiLoaded, KeyType(uiType));
            }
            NiPointer<NiFloatInterpolator> spInterp = new NiFloatInterpolator(spData);
            spInterp->Collapse();
            kTarget.m_spLegacyInterpolator = spInterp;
            char acName[16];
            // Legacy targets have no stored name, so they are named by index: the target at index
            // 3 becomes "MT 3".
            std::snprintf(acName, sizeof(acName), "MT %d", int(i));
            kTarget.m_kName = acName;
        }
        else
        {
            kStream.LoadFixedString(kTarget.m_kName);
            if (uiVersion < ITEM_WEIGHTS_VERSION)
                NiStreamLoadBinary(kStream, kTarget.m_fLegacyWeight);
        }
        // Resized before the raw read, which fills uiVerts points and relies on each NiPoint3
        // being three consecutive floats, x, y and z.
        kTarget.m_kVerts.resize(uiVerts);
        if (uiVerts)
            NiStreamLoadBinary(kStream, &kTarget.m_kVerts[0].x, size_t(uiVerts) * 3);
        // Checked after each target, so a short stream stops the loop before more vertex arrays
        // are filled.
        if (kStream.GetLoadFailed())
            return false;
    }
    return true;
}

void NiMorphData::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiMorphData::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    // Each target name is registered so that SaveBinary can write it with SaveFixedString.
    for (const MorphTarget& kTarget : m_kTargets)
        kStream.RegisterFixedString(kTarget.m_kName);
    return true;
}

void NiMorphData::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    // Always written in the named layout: the counts and the relative flag, then a name and
    // vertices per target, with no legacy weight or keys.
    NiStreamSaveBinary(kStream, uint32_t(m_kTargets.size()));
    NiStreamSaveBinary(kStream, uint32_t(m_uiNumVertsPerTarget));
    NiStreamSaveBinary(kStream, uint8_t(m_bRelativeTargets ? 1 : 0));
    for (const MorphTarget& kTarget : m_kTargets)
    {
        kStream.SaveFixedString(kTarget.m_kName);
        // Skipped for zero vertices, where m_kVerts[0] does not exist.
        if (m_uiNumVertsPerTarget)
            NiStreamSaveBinary(kStream, &kTarget.m_kVerts[0].x, size_t(m_uiNumVertsPerTarget) * 3);
    }
}

bool NiMorphData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiMorphData*>(pkObject);
    if (m_kTargets.size() != pkOther->m_kTargets.size() ||
        m_uiNumVertsPerTarget != pkOther->m_uiNumVertsPerTarget ||
        m_bRelativeTargets != pkOther->m_bRelativeTargets)
        return false;
    // Targets are compared in order, names and vertices exactly; legacy weights and interpolators
    // take no part in the comparison.
    for (size_t i = 0; i < m_kTargets.size(); i++)
        if (m_kTargets[i].m_kVerts != pkOther->m_kTargets[i].m_kVerts ||
            m_kTargets[i].m_kName != pkOther->m_kTargets[i].m_kName)
            return false;
    return true;
}

void NiMorphData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiNumTargets", GetNumTargets()));
    NiAddViewerString(pkStrings,
                      MakeViewerStringUInt("m_uiNumVertsPerTarget", m_uiNumVertsPerTarget));
    NiAddViewerString(pkStrings, MakeViewerTitle("MorphTargets"));
    for (const MorphTarget& kTarget : m_kTargets)
        NiAddViewerString(pkStrings, MakeViewerStringText("m_pcName", kTarget.m_kName));
}

// ---------------------------------------------------------------------------
// NiGeomMorpherController

NiGeomMorpherController::NiGeomMorpherController(NiMorphData* pkData)
{
    // bUpdateBound is false because a freshly built controller has no target yet.
    SetMorphData(pkData, false);
}

NiGeomMorpherController::~NiGeomMorpherController()
{
    m_kItems.clear();
    m_spMorphData = nullptr;
}

void NiGeomMorpherController::ResizeItems(unsigned int uiCount)
{
    m_kItems.resize(uiCount);
}

void NiGeomMorpherController::SetMorphData(NiMorphData* pkData, bool bUpdateBound)
{
    m_spMorphData = pkData;
    // Items are rebuilt from scratch, so any interpolators and weights set earlier are lost, even
    // when the same data is passed again.
    m_kItems.clear();
    // With null data the controller keeps no items.
    if (pkData)
        ResizeItems(pkData->GetNumTargets());
    if (bUpdateBound)
        UpdateModelBound();
}

NiGeometryData* NiGeomMorpherController::GetTargetData() const
{
    // Null when there is no target or the target is not NiGeometry; each caller checks for this.
    auto* pkGeometry = NiDynamicCast(NiGeometry, m_pkTarget);
    return pkGeometry ? pkGeometry->GetModelData() : nullptr;
}

NiPoint3* NiGeomMorpherController::GetVertexArray() const
{
    NiGeometryData* pkData = GetTargetData();
    return pkData ? pkData->GetVertices() : nullptr;
}

void NiGeomMorpherController::UpdateModelBound()
{
    NiGeometryData* pkGeomData = GetTargetData();
    if (!pkGeomData || !m_spMorphData)
        return;
    // Stays a zero-radius bound at the origin when there are no targets.
    NiBound kBound(NiPoint3(0.0f, 0.0f, 0.0f), 0.0f);
    const unsigned int uiVerts = m_spMorphData->GetNumVertsPerTarget();
    for (unsigned int i = 0; i < m_spMorphData->GetNumTargets(); i++)
    {
        NiBound kTargetBound;
        kTargetBound.ComputeFromData(int(uiVerts), m_spMorphData->GetTargetVerts(i));
        // The first target seeds the bound and later ones are merged in, so the result encloses
        // the vertices of every target.
        if (i == 0)
            kBound = kTargetBound;
        else
            kBound.Merge(kTargetBound);
    }
    pkGeomData->SetBound(kBound);
}

void NiGeomMorpherController::Update(float fTime)
{
    if (!m_spMorphData)
        return;
    // Under a manager the blend is always needed, and the scaled time is set to -FLT_MAX; Blend
    // later passes that time to each interpolator.
    if (GetManagerControlled())
    {
        m_bNeedsUpdate = true;
        m_fScaledTime = -FLT_MAX;
    }
    else if (!DontDoUpdate(fTime) || m_bAlwaysUpdate)
    {
        m_bNeedsUpdate = true;
    }
    // Without morph tasks enabled, the blend waits for PrepareForDraw to be called directly.
    if (!m_bNeedsUpdate || !ms_bMorphTasks)
        return;
    NiTaskManager* pkManager = NiTaskManager::GetManager();
    auto* pkGeometry = NiDynamicCast(NiGeometry, m_pkTarget);
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    // A task is used only when a manager is present and enabled and the geometry data is held by
    // exactly one reference. In any other case the work is left to PrepareForDraw.
    if (!pkManager || !pkManager->IsEnabled() || !pkData || pkData->GetRefCount() != 1)
        return;
    NiGeomMorpherUpdateTask* pkTask = NiGeomMorpherUpdateTask::TakeUpdateTask();
    // Null when the pool does not exist.
    if (!pkTask)
        return;
    pkTask->SetController(this, pkGeometry);
    // If the manager refuses the task, Release clears its references and returns it to the pool.
    if (!pkManager->AddTask(pkTask, MORPH_TASK_GROUP))
        pkTask->Release();
}

void NiGeomMorpherController::SetTarget(NiObjectNET* pkTarget)
{
    // Anything other than NiGeometry, null included, leaves the controller with no target.
    if (!NiIsKindOf(NiGeometry, pkTarget))
    {
        NiInterpController::SetTarget(nullptr);
        return;
    }
    NiInterpController::SetTarget(pkTarget);
    // The new geometry's bound is rebuilt to enclose all targets.
    if (m_spMorphData)
        UpdateModelBound();
}

bool NiGeomMorpherController::TargetIsRequiredType() const
{
    return NiIsKindOf(NiGeometry, m_pkTarget);
}

void NiGeomMorpherController::PrepareForDraw()
{
    NiGeometryData* pkData = GetTargetData();
    // A blend needs geometry data, a pending update and morph data. Normals are recomputed only
    // when UPDATE_NORMALS is set and the data has a normal array.
    if (pkData && m_bNeedsUpdate && m_spMorphData)
    {
        Blend(pkData);
        pkData->MarkAsChanged(NiGeometryData::VERTEX_MASK);
        if (GetUpdateNormals() && pkData->GetNormals())
            pkData->CalculateNormals();
    }
    // Cleared in every case, so a skipped blend is not retried until the next Update marks it
    // again.
    m_bNeedsUpdate = false;
}

void NiGeomMorpherController::Blend(NiGeometryData* pkData)
{
    NiPoint3* pkOut = pkData->GetVertices();
    const unsigned int uiTargets = m_spMorphData->GetNumTargets();
    // Items are first brought to the target count, so every target has a weight slot to index.
    if (m_kItems.size() != uiTargets)
        ResizeItems(uiTargets);
    for (unsigned int i = 0; i < uiTargets; i++)
    {
        InterpItem& kItem = m_kItems[i];
        float fWeight = kItem.m_fWeight;
        // With relative targets, target 0 is the base shape and always weighs 1, whatever its
        // interpolator says.
        if (i == 0 && m_spMorphData->GetRelativeTargets())
            fWeight = 1.0f;
        else if (kItem.m_spInterpolator &&
                 !kItem.m_spInterpolator->Update(m_fScaledTime, m_pkTarget, fWeight))
            fWeight = kItem.m_fWeight;
        // Stored so that GetWeight and CreatePoseInterpolator see the value used in this blend.
        kItem.m_fWeight = fWeight;
    }
    // Weights are still refreshed when the geometry has no vertex array.
    if (!pkOut)
        return;
    // A target shorter than the geometry only reaches its own vertices; the
    // others keep their positions.
    unsigned int uiVerts = pkData->GetVertexCount();
    if (uiVerts > m_spMorphData->GetNumVertsPerTarget())
        uiVerts = m_spMorphData->GetNumVertsPerTarget();
    // The output is zeroed and rebuilt as a sum over the targets of weight times target vertex.
    // For one target at weight 0.5 with a vertex at (2, 0, 4), the result is (1, 0, 2).
    for (unsigned int j = 0; j < uiVerts; j++)
        pkOut[j] = NiPoint3(0.0f, 0.0f, 0.0f);
    for (unsigned int i = 0; i < uiTargets; i++)
    {
        const float fWeight = m_kItems[i].m_fWeight;
        if (fWeight > -NEGLIGIBLE_WEIGHT && fWeight < NEGLIGIBLE_WEIGHT)
            continue;
        AddScaledPointArray(pkOut, fWeight, m_spMorphData->GetTargetVerts(i), uiVerts);
    }
}

unsigned short NiGeomMorpherController::GetInterpolatorCount() const
{
    // Zero without morph data, whatever the item vector holds.
    return m_spMorphData ? (unsigned short)m_kItems.size() : 0;
}

const char* NiGeomMorpherController::GetInterpolatorID(unsigned short usIndex)
{
    // Indices beyond the target count give null rather than an empty name.
    if (!m_spMorphData || usIndex >= m_spMorphData->GetNumTargets())
        return nullptr;
    return m_spMorphData->GetTargetName(usIndex);
}

unsigned short NiGeomMorpherController::GetInterpolatorIndex(const char* pcID) const
{
    if (!pcID || !m_spMorphData)
        return INVALID_INDEX;
    // The match ignores case. The loop stops below INVALID_INDEX, so a found index always fits an
    // unsigned short and never equals the not-found value.
    for (unsigned int i = 0; i < m_spMorphData->GetNumTargets() && i < INVALID_INDEX; i++)
    {
        const char* pcName = m_spMorphData->GetTargetName(i);
        if (pcName && strcasecmp(pcName, pcID) == 0)
            return (unsigned short)i;
    }
    return INVALID_INDEX;
}

NiInterpolator* NiGeomMorpherController::GetInterpolator(unsigned short usIndex) const
{
    return usIndex < m_kItems.size() ? m_kItems[usIndex].m_spInterpolator.data() : nullptr;
}

void NiGeomMorpherController::SetInterpolator(NiInterpolator* pkInterpolator,
                                              unsigned short usIndex)
{
    // Out-of-range indices are ignored.
    if (usIndex < m_kItems.size())
        m_kItems[usIndex].m_spInterpolator = pkInterpolator;
}

void NiGeomMorpherController::ResetTimeExtrema()
{
    // Under a manager the extrema are left as they are.
    if (GetManagerControlled())
        return;
    // Starting with inverted extrema lets the first interpolator set both ends: ranges of 0 to 2
    // and 1 to 3 give 0 and 3. With no interpolators the extrema stay at FLT_MAX and -FLT_MAX.
    m_fLoKeyTime = FLT_MAX;
    m_fHiKeyTime = -FLT_MAX;
    for (InterpItem& kItem : m_kItems)
    {
        if (!kItem.m_spInterpolator)
            continue;
        float fBegin = 0.0f, fEnd = 0.0f;
        kItem.m_spInterpolator->GetActiveTimeRange(fBegin, fEnd);
        if (fBegin < m_fLoKeyTime)
            m_fLoKeyTime = fBegin;
        if (fEnd > m_fHiKeyTime)
            m_fHiKeyTime = fEnd;
    }
}

NiInterpolator* NiGeomMorpherController::CreatePoseInterpolator(unsigned short usIndex)
{
    // The pose holds the current weight as a constant; an out-of-range index gives weight 0.
    return new NiFloatInterpolator(GetWeight(usIndex));
}

void NiGeomMorpherController::SynchronizePoseInterpolator(NiInterpolator* pkInterp,
                                                          unsigned short usIndex)
{
    // Interpolators that are not NiFloatInterpolator are left unchanged.
    if (auto* pkPose = NiDynamicCast(NiFloatInterpolator, pkInterp))
        pkPose->SetValue(GetWeight(usIndex));
}

NiBlendInterpolator* NiGeomMorpherController::CreateBlendInterpolator(unsigned short,
                                                                      bool bManagerControlled, bool,
                                                                      float fWeightThreshold,
                                                                      uint8_t ucArraySize) const
{
    // The index and the accumulation flag are unused, since every target blends a float weight.
    return new NiBlendFloatInterpolator(bManagerControlled, fWeightThreshold, ucArraySize);
}

void NiGeomMorpherController::GuaranteeTimeRange(float fStartTime, float fEndTime)
{
    for (InterpItem& kItem : m_kItems)
        if (kItem.m_spInterpolator)
            kItem.m_spInterpolator->GuaranteeTimeRange(fStartTime, fEndTime);
}

bool NiGeomMorpherController::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                                        unsigned short) const
{
    // Any interpolator that supports a float value suits any target.
    return pkInterpolator && pkInterpolator->IsFloatValueSupported();
}

void NiGeomMorpherController::CopyMembers(NiGeomMorpherController* pkDest,
                                          NiCloningProcess& kCloning)
{
    NiInterpController::CopyMembers(pkDest, kCloning);
    pkDest->m_usFlags = m_usFlags;
    // The clone shares the same morph data and rebuilds its bound only if it already has a target.
    // SetMorphData resets the items, which are refilled below.
    pkDest->SetMorphData(m_spMorphData, pkDest->m_pkTarget != nullptr);
    // Sized to the source's items, which may differ from the target count.
    pkDest->ResizeItems(unsigned(m_kItems.size()));
    for (size_t i = 0; i < m_kItems.size(); i++)
    {
        if (m_kItems[i].m_spInterpolator)
            pkDest->m_kItems[i].m_spInterpolator = NiDynamicCast(
                NiInterpolator, m_kItems[i].m_spInterpolator->GetOrCreateClone(kCloning));
        pkDest->m_kItems[i].m_fWeight = m_kItems[i].m_fWeight;
    }
}

void NiGeomMorpherController::ProcessClone(NiCloningProcess& kCloning)
{
    NiInterpController::ProcessClone(kCloning);
    // Each cloned interpolator gets its own ProcessClone pass.
    for (InterpItem& kItem : m_kItems)
        if (kItem.m_spInterpolator)
            kItem.m_spInterpolator->ProcessClone(kCloning);
}

bool NiGeomMorpherController::LoadBinary(NiStream& kStream)
{
    if (!NiInterpController::LoadBinary(kStream))
        return false;
    // Fields are read in the order SaveBinary writes them: flags, morph data link, always-update
    // flag, then the version-dependent interpolator section.
    NiStreamLoadBinary(kStream, m_usFlags);
    // Only the link is recorded here; LinkObject turns it into m_spMorphData.
    kStream.ReadLinkID(); // morph data
    NiStreamLoadBinary(kStream, m_bAlwaysUpdate);
    const uint32_t uiVersion = kStream.GetFileVersion();
    // Between the two versions the interpolators form a plain link list, resolved in LinkObject.
    // Files older than WEIGHT_KEYS_VERSION have none here and take theirs from the morph data.
    if (uiVersion >= WEIGHT_KEYS_VERSION && uiVersion < ITEM_WEIGHTS_VERSION)
    {
        kStream.ReadMultipleLinkIDs();
    }
    else if (uiVersion >= ITEM_WEIGHTS_VERSION)
    {
        uint32_t uiCount = 0;
        NiStreamLoadBinary(kStream, uiCount);
        // Each item holds a link and a float, so the count is checked against eight bytes apiece
        // before allocating.
        if (!kStream.CanReadCount(uiCount, 8))
            return false;
        m_kItems.assign(uiCount, InterpItem());
        for (InterpItem& kItem : m_kItems)
        {
            kItem.m_spInterpolator = NiDynamicCast(NiInterpolator, kStream.ReadObjectLink());
            NiStreamLoadBinary(kStream, kItem.m_fWeight);
        }
    }
    return !kStream.GetLoadFailed();
}

void NiGeomMorpherController::LinkObject(NiStream& kStream)
{
    NiInterpController::LinkObject(kStream);
    // Taken before any interpolator links, matching the order in which LoadBinary read them.
    m_spMorphData = kStream.GetObjectFromLinkIDAs<NiMorphData>();
    const uint32_t uiVersion = kStream.GetFileVersion();
    const unsigned int uiTargets = m_spMorphData ? m_spMorphData->GetNumTargets() : 0;
    if (uiVersion < ITEM_WEIGHTS_VERSION)
    {
        // Older files carry no item weights, so the items are rebuilt from the legacy weight each
        // target stored.
        m_kItems.assign(uiTargets, InterpItem());
        for (unsigned int i = 0; i < uiTargets; i++)
            m_kItems[i].m_fWeight = m_spMorphData->GetTarget(i)->m_fLegacyWeight;
    }
    else
    {
        // One item per target, whatever count the record gave.
        ResizeItems(uiTargets);
    }
    if (uiVersion < WEIGHT_KEYS_VERSION)
    {
        // The oldest files use the interpolators that NiMorphData built from weight keys while
        // loading.
        for (unsigned int i = 0; i < uiTargets; i++)
            SetInterpolator(m_spMorphData->GetTarget(i)->m_spLegacyInterpolator, (unsigned short)i);
    }
    else if (uiVersion < ITEM_WEIGHTS_VERSION)
    {
        const uint32_t uiLinks = kStream.GetNumberOfLinkIDs();
        // Every recorded link is consumed, but links beyond the item count are dropped.
        for (uint32_t i = 0; i < uiLinks; i++)
        {
            NiInterpolator* pkInterp = kStream.GetObjectFromLinkIDAs<NiInterpolator>();
            if (i < m_kItems.size())
                m_kItems[i].m_spInterpolator = pkInterp;
        }
    }
    // Rebuilt only when a target is already set; otherwise SetTarget does it later.
    if (m_pkTarget)
        UpdateModelBound();
}

bool NiGeomMorpherController::RegisterStreamables(NiStream& kStream)
{
    if (!NiInterpController::RegisterStreamables(kStream))
        return false;
    if (m_spMorphData)
        m_spMorphData->RegisterStreamables(kStream);
    for (InterpItem& kItem : m_kItems)
        if (kItem.m_spInterpolator)
            kItem.m_spInterpolator->RegisterStreamables(kStream);
    return true;
}

void NiGeomMorpherController::SaveBinary(NiStream& kStream)
{
    NiInterpController::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
    kStream.SaveLinkID(m_spMorphData);
    NiStreamSaveBinary(kStream, m_bAlwaysUpdate);
    // Without morph data a count of zero is written and no items follow, matching
    // GetInterpolatorCount.
    const uint32_t uiCount = m_spMorphData ? uint32_t(m_kItems.size()) : 0;
    // Always written as a count followed by link and weight pairs, whichever layout the data was
    // loaded from.
    NiStreamSaveBinary(kStream, uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        kStream.SaveLinkID(m_kItems[i].m_spInterpolator);
        NiStreamSaveBinary(kStream, m_kItems[i].m_fWeight);
    }
}

bool NiGeomMorpherController::IsEqual(NiObject* pkObject)
{
    if (!NiInterpController::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiGeomMorpherController*>(pkObject);
    // Weights are compared exactly, so any float difference makes the controllers unequal.
    if (!NiObjectsEqual(m_spMorphData, pkOther->m_spMorphData) ||
        m_kItems.size() != pkOther->m_kItems.size())
        return false;
    for (size_t i = 0; i < m_kItems.size(); i++)
        if (!NiObjectsEqual(m_kItems[i].m_spInterpolator, pkOther->m_kItems[i].m_spInterpolator) ||
            m_kItems[i].m_fWeight != pkOther->m_kItems[i].m_fWeight)
            return false;
    return true;
}

void NiGeomMorpherController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiInterpController::GetViewerStrings(pkStrings);
}

void NiGeomMorpherController::CreateTaskPool()
{
    // The null check runs under the lock, so concurrent calls create the pool only once.
    NiCriticalSectionLock kGuard(NiGetEngineLock(NI_LOCK_ANIMATION));
    if (!g_spTaskPool)
        g_spTaskPool = std::make_unique<NiTaskPool<NiGeomMorpherUpdateTask>>(
            NiGetEngineLock(NI_LOCK_ANIMATION), TASK_BLOCK_SIZE);
}

void NiGeomMorpherController::DestroyTaskPool()
{
    NiCriticalSectionLock kGuard(NiGetEngineLock(NI_LOCK_ANIMATION));
    // After the reset TakeUpdateTask returns null, so Update stops queuing blends.
    g_spTaskPool.reset();
}

// ---------------------------------------------------------------------------
// NiGeomMorpherUpdateTask

void NiGeomMorpherUpdateTask::SetController(NiGeomMorpherController* pkController,
                                            NiGeometry* pkGeometry)
{
    m_spController = pkController;
    m_spGeometry = pkGeometry;
    // Set back to PENDING each time a pooled task is handed out.
    m_eStatus = PENDING;
}

void NiGeomMorpherUpdateTask::DoTask()
{
    m_eStatus = RUNNING;
    // Nobody else holds the geometry any more: nothing would show the blend.
    if (m_spController && m_spGeometry && m_spGeometry->GetRefCount() > 1)
        m_spController->PrepareForDraw();
    m_eStatus = COMPLETED;
    // The task gives itself back to the pool as soon as it has run.
    Release();
}

bool NiGeomMorpherUpdateTask::Release()
{
    // Dropping both references lets the controller and the geometry be freed while the task sits
    // idle in the pool.
    m_spController = nullptr;
    m_spGeometry = nullptr;
    m_eStatus = IDLE;
    ReturnUpdateTask(this);
    return true;
}

NiGeomMorpherUpdateTask* NiGeomMorpherUpdateTask::TakeUpdateTask()
{
    // Each pool access takes the animation lock, the same lock the pool was built with.
    NiCriticalSectionLock kGuard(NiGetEngineLock(NI_LOCK_ANIMATION));
    return g_spTaskPool ? g_spTaskPool->Take() : nullptr;
}

void NiGeomMorpherUpdateTask::ReturnUpdateTask(NiGeomMorpherUpdateTask* pkTask)
{
    NiCriticalSectionLock kGuard(NiGetEngineLock(NI_LOCK_ANIMATION));
    if (g_spTaskPool)
        g_spTaskPool->Return(pkTask);
}

size_t NiGeomMorpherUpdateTask::GetPoolTaskCount()
{
    NiCriticalSectionLock kGuard(NiGetEngineLock(NI_LOCK_ANIMATION));
    return g_spTaskPool ? g_spTaskPool->GetTaskCount() : 0;
}

size_t NiGeomMorpherUpdateTask::GetPoolFreeCount()
{
    NiCriticalSectionLock kGuard(NiGetEngineLock(NI_LOCK_ANIMATION));
    return g_spTaskPool ? g_spTaskPool->GetFreeCount() : 0;
}
