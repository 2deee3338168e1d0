/*
 * Implements the shader time controllers. The base widens its key range to every float. The sync
 * controller binds to a target in SetTarget, which caches the target's NI_UpdateTime float. After
 * that, Update copies each accepted time into that float, and does nothing before a float is
 * cached. Loading, linking and saving read or write no bytes of their own.
 */
#include "engine/shader/NiShaderTimeController.h"

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiViewerStrings.h"

NiImplementRTTI(NiShaderTimeController, NiTimeController);
NiImplementRTTI(NiTimeSyncController, NiShaderTimeController);

NiShaderTimeController::NiShaderTimeController()
{
    m_fLoKeyTime = -FLT_MAX;
    m_fHiKeyTime = FLT_MAX;
}

const char* const NiTimeSyncController::UPDATE_TIME_NAME = "NI_UpdateTime";

NiTimeSyncController::NiTimeSyncController()
{
    // Clears the scaled-time bit kept in the base flags and collapses the key range to zero.
    m_usFlags &= ~COMPUTESCALEDTIME_MASK;
    m_fLoKeyTime = 0.0f;
    m_fHiKeyTime = 0.0f;
}

NiTimeSyncController::~NiTimeSyncController() = default;

NiObject* NiTimeSyncController::CreateClone(NiCloningProcess& kCloning)
{
    // The clone finds its own extra data when its target is set.
    auto* pkClone = new NiTimeSyncController;
    NiTimeController::CopyMembers(pkClone, kCloning);
    return pkClone;
}

bool NiTimeSyncController::LoadBinary(NiStream&)
{
    // Nothing is read, so loading reports success without consuming any bytes.
    return true;
}

void NiTimeSyncController::LinkObject(NiStream&) {}

bool NiTimeSyncController::RegisterStreamables(NiStream& kStream)
{
    if (m_spNext)
        m_spNext->RegisterStreamables(kStream);
    return true;
}

void NiTimeSyncController::SaveBinary(NiStream&) {}

bool NiTimeSyncController::IsEqual(NiObject* pkObject)
{
    return NiTimeController::IsEqual(pkObject);
}

void NiTimeSyncController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}

void NiTimeSyncController::Update(float fTime)
{
    // With no target, no float, or a time the base class rejects, the float keeps its old value;
    // otherwise the unmodified fTime is written.
    if (!m_pkTarget || !m_spUpdateTimeData || DontDoUpdate(fTime))
        return;
    m_spUpdateTimeData->SetValue(fTime);
}

void NiTimeSyncController::SetTarget(NiObjectNET* pkTarget)
{
    NiTimeController::SetTarget(pkTarget);
    if (!pkTarget)
        return;
    const NiFixedString kName(UPDATE_TIME_NAME);
    NiExtraData* pkFound = pkTarget->GetExtraData(kName);
    // An existing float of that name is adopted with its current value, so later controllers on
    // the same target find and write the same float.
    if (auto* pkFloat = NiDynamicCast(NiFloatExtraData, pkFound))
    {
        m_spUpdateTimeData = pkFloat;
        return;
    }
    // An item of that name but of another class gives way: the name must
    // lead to the one float this controller writes.
    if (pkFound)
        pkTarget->RemoveExtraData(kName);
    // The new float starts at 0 and is named before it is added, so later lookups by name reach
    // it.
    m_spUpdateTimeData = new NiFloatExtraData(0.0f);
    m_spUpdateTimeData->SetName(kName);
    pkTarget->AddExtraData(m_spUpdateTimeData);
}

bool NiTimeSyncController::TargetIsRequiredType() const
{
    // Only geometry targets qualify, and an unset target fails.
    return m_pkTarget && NiIsKindOf(NiGeometry, m_pkTarget);
}
