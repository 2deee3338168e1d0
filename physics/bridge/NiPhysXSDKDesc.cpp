/*
 * Holds the SDK creation record of a scene file. The constructor fills the parameter table with
 * starting values. The stream methods move only the four hardware and flag fields of the SDK
 * description, while IsEqual compares those fields and the whole parameter table. The table is
 * never read from or written to the stream, so a loaded object keeps the constructor's values
 * until SetParameter changes them.
 */
#include "physics/bridge/NiPhysXSDKDesc.h"

NiImplementRTTI(NiPhysXSDKDesc, NiObject);
NiImplementCreateObject(NiPhysXSDKDesc);

NiPhysXSDKDesc::NiPhysXSDKDesc()
{
    // Only ten entries get values here; the rest stay zero from the member initializer. The two
    // sleep velocities are stored squared, so 0.15 becomes 0.0225 and 0.14 becomes 0.0196.
    m_afParams[NX_PENALTY_FORCE] = 0.6f;
    m_afParams[NX_SKIN_WIDTH] = 0.025f;
    m_afParams[NX_DEFAULT_SLEEP_LIN_VEL_SQUARED] = 0.15f * 0.15f;
    m_afParams[NX_DEFAULT_SLEEP_ANG_VEL_SQUARED] = 0.14f * 0.14f;
    m_afParams[NX_BOUNCE_THRESHOLD] = -2.0f;
    m_afParams[NX_DYN_FRICT_SCALING] = 1.0f;
    m_afParams[NX_STA_FRICT_SCALING] = 1.0f;
    m_afParams[NX_MAX_ANGULAR_VELOCITY] = 7.0f;
    m_afParams[NX_ADAPTIVE_FORCE] = 1.0f;
    m_afParams[NX_DEFAULT_SLEEP_ENERGY] = 0.005f;
}

bool NiPhysXSDKDesc::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    if (kStream.GetFileVersion() > NiStream::GetVersion(20, 2, 0, 7))
    {
        NiStreamLoadBinary(kStream, m_kDesc.hwPageSize);
        NiStreamLoadBinary(kStream, m_kDesc.hwPageMax);
        NiStreamLoadBinary(kStream, m_kDesc.hwConvexMax);
        NiStreamLoadBinary(kStream, m_kDesc.flags);
    }
    // The reads do not stop on a failure; the stream's failed flag, checked once here, covers all
    // four.
    return !kStream.GetLoadFailed();
}

void NiPhysXSDKDesc::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiPhysXSDKDesc::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiPhysXSDKDesc::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_kDesc.hwPageSize);
    NiStreamSaveBinary(kStream, m_kDesc.hwPageMax);
    NiStreamSaveBinary(kStream, m_kDesc.hwConvexMax);
    NiStreamSaveBinary(kStream, m_kDesc.flags);
}

bool NiPhysXSDKDesc::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXSDKDesc*>(pkObject);
    // Every parameter must match exactly, even though none is streamed. Two loaded objects
    // therefore differ here only if SetParameter was called on one of them.
    for (uint32_t i = 0; i < NX_PARAMS_NUM_VALUES; ++i)
        if (m_afParams[i] != o->m_afParams[i])
            return false;
    return m_kDesc.hwPageSize == o->m_kDesc.hwPageSize &&
           m_kDesc.hwPageMax == o->m_kDesc.hwPageMax &&
           m_kDesc.hwConvexMax == o->m_kDesc.hwConvexMax && m_kDesc.flags == o->m_kDesc.flags;
}
