/*
 * Drives one named extra data of the target object with the value of a single interpolator. The
 * base class resolves the name to data of the class the subclass requires and caches it in
 * m_spExtraData. It does this when the target or the name changes and after post-linking. When
 * cloning, it maps the original's cached data to its clone instead. The templated layer samples
 * the interpolator on each update and passes the value to a subclass, which writes a float, one or
 * three elements of a float array, or a colour. Each stream method first chains to its base, so
 * the name always follows the single-interpolator data in the stream.
 */
#include "engine/anim/NiExtraDataController.h"

#include "engine/anim/NiAnimCompare.h"
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/object/NiObjectNET.h"

#include <cstdio>
#include <string>

NiImplementRTTI(NiExtraDataController, NiSingleInterpController);
NiImplementRTTI(NiFloatExtraDataController, NiExtraDataController);
NiImplementRTTI(NiFloatsExtraDataController, NiExtraDataController);
NiImplementRTTI(NiFloatsExtraDataPoint3Controller, NiExtraDataController);
NiImplementRTTI(NiColorExtraDataController, NiExtraDataController);
NiImplementCreateObject(NiFloatExtraDataController);
NiImplementCreateObject(NiFloatsExtraDataController);
NiImplementCreateObject(NiFloatsExtraDataPoint3Controller);
NiImplementCreateObject(NiColorExtraDataController);
NiImplementCreateClone(NiFloatExtraDataController);
NiImplementCreateClone(NiFloatsExtraDataController);
NiImplementCreateClone(NiFloatsExtraDataPoint3Controller);
NiImplementCreateClone(NiColorExtraDataController);

namespace
{
// The interpolators of each value kind.
template <class V>
struct Kind;
// Ties float to its interpolator, its blend, its support test and a zero start value; the two
// specialisations below do the same for points and colours.
template <>
struct Kind<float>
{
    using Interp = NiFloatInterpolator;
    using Blend = NiBlendFloatInterpolator;
    static bool Supported(const NiInterpolator* pk) { return pk->IsFloatValueSupported(); }
    static float Start() { return 0.0f; }
};
template <>
struct Kind<NiPoint3>
{
    using Interp = NiPoint3Interpolator;
    using Blend = NiBlendPoint3Interpolator;
    static bool Supported(const NiInterpolator* pk) { return pk->IsPoint3ValueSupported(); }
    static NiPoint3 Start() { return NiPoint3(0.0f, 0.0f, 0.0f); }
};
template <>
struct Kind<NiColorA>
{
    using Interp = NiColorInterpolator;
    using Blend = NiBlendColorInterpolator;
    static bool Supported(const NiInterpolator* pk) { return pk->IsColorAValueSupported(); }
    static NiColorA Start() { return NiColorA(0.0f, 0.0f, 0.0f, 0.0f); }
};

// "name[index]", or the empty string without a name.
NiFixedString IndexedID(const NiFixedString& kName, int32_t iIndex)
{
    // An unset name gives an empty fixed string, whatever the index.
    if (!kName.Exists())
        return NiFixedString();
    std::string kID = static_cast<const char*>(kName);
    // For example, the name "Wave" with index 3 gives "Wave[3]"; a negative index is kept as
    // written, as in "Wave[-1]".
    kID += "[" + std::to_string(iIndex) + "]";
    return NiFixedString(kID.c_str());
}

// Element index + iOffset of the array, or UINT32_MAX (beyond every array)
// for a negative index, whatever the offset.
uint32_t Element(int32_t iIndex, int iOffset)
{
    // The index is checked before the offset is added, so -1 with offset 1 gives UINT32_MAX, not
    // element 0.
    if (iIndex < 0)
        return UINT32_MAX;
    // The sum is formed in 64 bits so large indices cannot overflow; for example, 4 + 2 gives 6,
    // and any sum of UINT32_MAX or more clamps to UINT32_MAX.
    const int64_t iElement = int64_t(iIndex) + iOffset;
    return iElement >= int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(iElement);
}
} // namespace

// ---------------------------------------------------------------------------
// Base

NiExtraDataController::~NiExtraDataController()
{
    // Releases the cached data reference in the destructor body, before the base part is
    // destroyed.
    m_spExtraData = nullptr;
}

void NiExtraDataController::SetExtraDataName(const NiFixedString& kName)
{
    m_kExtraDataName = kName;
    // Re-resolves at once; without a target FindExtraData gives null, so the cache is cleared.
    LookUpExtraData();
}

NiExtraData* NiExtraDataController::FindExtraData(NiObjectNET* pkTarget) const
{
    // A missing target or an unset name gives null without asking the target.
    if (!pkTarget || !m_kExtraDataName.Exists())
        return nullptr;
    NiExtraData* pkData = pkTarget->GetExtraData(m_kExtraDataName);
    // Data found under the name but not of GetExtraDataType's class is rejected, so the controller
    // then writes nothing.
    return NiObject::IsKindOf(GetExtraDataType(), pkData) ? pkData : nullptr;
}

void NiExtraDataController::LookUpExtraData()
{
    // Overwrites the cache every time, so a failed lookup also drops a stale reference.
    m_spExtraData = FindExtraData(m_pkTarget);
}

void NiExtraDataController::SetTarget(NiObjectNET* pkTarget)
{
    // The cache is dropped before the base changes the target, so it never refers to the old
    // target's data; with a null target it stays empty.
    m_spExtraData = nullptr;
    NiSingleInterpController::SetTarget(pkTarget);
    // Tests m_pkTarget after the base call, so the lookup uses whatever target the base stored.
    if (m_pkTarget)
        LookUpExtraData();
}

bool NiExtraDataController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    if (!pkTarget || !m_kExtraDataName.Exists())
        return false;
    // Stops at the first data with the name: if that one has the wrong class the answer is false,
    // even when a later entry of the same name would fit.
    for (uint16_t i = 0; i < pkTarget->GetExtraDataSize(); i++)
    {
        NiExtraData* pkData = pkTarget->GetExtraDataAt(i);
        if (pkData && pkData->GetName() == m_kExtraDataName)
            return NiObject::IsKindOf(GetExtraDataType(), pkData);
    }
    return false;
}

void NiExtraDataController::PostLinkObject(NiStream& kStream)
{
    NiSingleInterpController::PostLinkObject(kStream);
    // Runs after the base post-link, so the lookup sees the target as the stream left it.
    if (m_pkTarget)
        LookUpExtraData();
}

void NiExtraDataController::CopyMembers(NiExtraDataController* pkDest, NiCloningProcess& kCloning)
{
    NiSingleInterpController::CopyMembers(pkDest, kCloning);
    // Only the name is copied; the clone's cached data is set in ProcessClone once the clone map
    // is filled.
    pkDest->m_kExtraDataName = m_kExtraDataName;
}

void NiExtraDataController::ProcessClone(NiCloningProcess& kCloning)
{
    NiSingleInterpController::ProcessClone(kCloning);
    NiObject* pkClone = nullptr;
    // Nothing to do when this controller has no clone in the map.
    if (!kCloning.m_pkCloneMap->GetAt(this, pkClone) || !pkClone)
        return;
    auto* pkDest = static_cast<NiExtraDataController*>(pkClone);
    // Both the original and its clone need a target; otherwise the clone's cache is left as it is.
    if (!m_pkTarget || !pkDest->m_pkTarget)
        return;
    NiObject* pkDataClone = nullptr;
    // With no cached data, pkDataClone stays null and the clone's cache ends empty.
    if (m_spExtraData)
        kCloning.m_pkCloneMap->GetAt(m_spExtraData, pkDataClone);
    // NiDynamicCast gives null when the mapped object is not extra data.
    pkDest->m_spExtraData = NiDynamicCast(NiExtraData, pkDataClone);
}

bool NiExtraDataController::LoadBinary(NiStream& kStream)
{
    if (!NiSingleInterpController::LoadBinary(kStream))
        return false;
    // The name comes right after the base data; SaveBinary writes it at the same point, and the
    // two must stay in step.
    kStream.LoadFixedString(m_kExtraDataName);
    return !kStream.GetLoadFailed();
}

void NiExtraDataController::LinkObject(NiStream& kStream)
{
    NiSingleInterpController::LinkObject(kStream);
}

bool NiExtraDataController::RegisterStreamables(NiStream& kStream)
{
    if (!NiSingleInterpController::RegisterStreamables(kStream))
        return false;
    // The name string must be registered so it can be saved with the stream.
    kStream.RegisterFixedString(m_kExtraDataName);
    return true;
}

void NiExtraDataController::SaveBinary(NiStream& kStream)
{
    NiSingleInterpController::SaveBinary(kStream);
    kStream.SaveFixedString(m_kExtraDataName);
}

bool NiExtraDataController::IsEqual(NiObject* pkObject)
{
    if (!NiSingleInterpController::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiExtraDataController*>(pkObject);
    // Equal only when the cached data compares equal through NiObjectsEqual and the names match.
    return NiObjectsEqual(m_spExtraData, pkOther->m_spExtraData) &&
           m_kExtraDataName == pkOther->m_kExtraDataName;
}

void NiExtraDataController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiSingleInterpController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiExtraDataController::ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringText("Extra Data Name", m_kExtraDataName));
}

// ---------------------------------------------------------------------------
// Value kinds

template <class V>
void NiTExtraDataController<V>::Update(float fTime)
{
    // BeginUpdate decides whether this time needs work and yields the scaled time to sample.
    float fScaled = 0.0f;
    if (!BeginUpdate(fTime, fScaled))
        return;
    // V starts at zero so the value is defined even when sampling fails.
    V kValue = Kind<V>::Start();
    // The value is written only when the interpolator reports success and data is cached, which is
    // the precondition of SetTargetValue.
    if (m_spInterpolator->Update(fScaled, m_pkTarget, kValue) && m_spExtraData)
        SetTargetValue(kValue);
}

template <class V>
NiInterpolator* NiTExtraDataController<V>::CreatePoseInterpolator(unsigned short)
{
    // The pose holds the data's current value, or zero when no data is cached, because
    // GetTargetValue then leaves the value as it is.
    V kValue = Kind<V>::Start();
    GetTargetValue(kValue);
    return new typename Kind<V>::Interp(kValue);
}

template <class V>
void NiTExtraDataController<V>::SynchronizePoseInterpolator(NiInterpolator* pkInterp,
                                                            unsigned short)
{
    using Interp = typename Kind<V>::Interp;
    // Interpolators of another class are ignored.
    Interp* pkPose = NiDynamicCast(Interp, pkInterp);
    if (!pkPose)
        return;
    V kValue = Kind<V>::Start();
    GetTargetValue(kValue);
    pkPose->SetValue(kValue);
}

template <class V>
NiBlendInterpolator* NiTExtraDataController<V>::CreateBlendInterpolator(unsigned short,
                                                                        bool bManagerControlled,
                                                                        bool,
                                                                        float fWeightThreshold,
                                                                        uint8_t ucArraySize) const
{
    // The accumulation flag is ignored; the weight threshold and array size go straight to the
    // blend.
    return new typename Kind<V>::Blend(bManagerControlled, fWeightThreshold, ucArraySize);
}

template <class V>
bool NiTExtraDataController<V>::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                                          unsigned short) const
{
    // Accepts any interpolator that reports support for V, not only Kind<V>::Interp.
    return pkInterpolator && Kind<V>::Supported(pkInterpolator);
}

// Instantiates the three value kinds here, since the template's bodies live only in this file.
template class NiTExtraDataController<float>;
template class NiTExtraDataController<NiPoint3>;
template class NiTExtraDataController<NiColorA>;

// ---------------------------------------------------------------------------
// One float

const NiRTTI* NiFloatExtraDataController::GetExtraDataType() const
{
    return &NiFloatExtraData::ms_RTTI;
}

void NiFloatExtraDataController::GetTargetValue(float& fValue) const
{
    // Leaves fValue unchanged when the cached data is not float extra data.
    if (auto* pkData = NiDynamicCast(NiFloatExtraData, m_spExtraData))
        fValue = pkData->GetValue();
}

void NiFloatExtraDataController::SetTargetValue(const float& fValue)
{
    if (auto* pkData = NiDynamicCast(NiFloatExtraData, m_spExtraData))
        pkData->SetValue(fValue);
}

void NiFloatExtraDataController::CopyMembers(NiFloatExtraDataController* pkDest,
                                             NiCloningProcess& kCloning)
{
    NiExtraDataController::CopyMembers(pkDest, kCloning);
}

bool NiFloatExtraDataController::LoadBinary(NiStream& kStream)
{
    if (!NiExtraDataController::LoadBinary(kStream))
        return false;
    // A legacy data link follows the name in the stream; SaveBinary writes no such link.
    LoadLegacyDataLink(kStream);
    return !kStream.GetLoadFailed();
}

void NiFloatExtraDataController::LinkObject(NiStream& kStream)
{
    NiExtraDataController::LinkObject(kStream);
    // The legacy link is resolved using the float interpolator and float data types.
    LinkLegacyData<NiFloatInterpolator, NiFloatData>(kStream);
}

bool NiFloatExtraDataController::RegisterStreamables(NiStream& kStream)
{
    return NiExtraDataController::RegisterStreamables(kStream);
}

void NiFloatExtraDataController::SaveBinary(NiStream& kStream)
{
    NiExtraDataController::SaveBinary(kStream);
}

bool NiFloatExtraDataController::IsEqual(NiObject* pkObject)
{
    return NiExtraDataController::IsEqual(pkObject);
}

void NiFloatExtraDataController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiExtraDataController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}

// ---------------------------------------------------------------------------
// One element of a float array

const NiRTTI* NiFloatsExtraDataController::GetExtraDataType() const
{
    return &NiFloatsExtraData::ms_RTTI;
}

const char* NiFloatsExtraDataController::GetCtlrID()
{
    // Rebuilt on each call and kept in m_kCtlrID, so the returned string outlives the call; the
    // name "Wave" with index 3 gives "Wave[3]".
    m_kCtlrID = IndexedID(m_kExtraDataName, m_iFloatsExtraDataIndex);
    return m_kCtlrID;
}

void NiFloatsExtraDataController::GetTargetValue(float& fValue) const
{
    if (auto* pkData = NiDynamicCast(NiFloatsExtraData, m_spExtraData))
        fValue = pkData->GetValue(Element(m_iFloatsExtraDataIndex, 0));
}

void NiFloatsExtraDataController::SetTargetValue(const float& fValue)
{
    if (auto* pkData = NiDynamicCast(NiFloatsExtraData, m_spExtraData))
        pkData->SetValue(Element(m_iFloatsExtraDataIndex, 0), fValue);
}

void NiFloatsExtraDataController::CopyMembers(NiFloatsExtraDataController* pkDest,
                                              NiCloningProcess& kCloning)
{
    NiExtraDataController::CopyMembers(pkDest, kCloning);
    // The index is copied along with the base members.
    pkDest->m_iFloatsExtraDataIndex = m_iFloatsExtraDataIndex;
}

bool NiFloatsExtraDataController::LoadBinary(NiStream& kStream)
{
    if (!NiExtraDataController::LoadBinary(kStream))
        return false;
    // The index is read after the name and before the legacy link, while SaveBinary writes only
    // the name and the index.
    NiStreamLoadBinary(kStream, m_iFloatsExtraDataIndex);
    LoadLegacyDataLink(kStream);
    return !kStream.GetLoadFailed();
}

void NiFloatsExtraDataController::LinkObject(NiStream& kStream)
{
    NiExtraDataController::LinkObject(kStream);
    LinkLegacyData<NiFloatInterpolator, NiFloatData>(kStream);
}

bool NiFloatsExtraDataController::RegisterStreamables(NiStream& kStream)
{
    return NiExtraDataController::RegisterStreamables(kStream);
}

void NiFloatsExtraDataController::SaveBinary(NiStream& kStream)
{
    NiExtraDataController::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_iFloatsExtraDataIndex);
}

bool NiFloatsExtraDataController::IsEqual(NiObject* pkObject)
{
    // Also requires equal element indices.
    return NiExtraDataController::IsEqual(pkObject) &&
           m_iFloatsExtraDataIndex ==
               static_cast<NiFloatsExtraDataController*>(pkObject)->m_iFloatsExtraDataIndex;
}

void NiFloatsExtraDataController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiExtraDataController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}

// ---------------------------------------------------------------------------
// Three elements of a float array

const NiRTTI* NiFloatsExtraDataPoint3Controller::GetExtraDataType() const
{
    return &NiFloatsExtraData::ms_RTTI;
}

const char* NiFloatsExtraDataPoint3Controller::GetCtlrID()
{
    // Built like the single-element ID, from the first of the three indices.
    m_kCtlrID = IndexedID(m_kExtraDataName, m_iFloatsExtraDataIndex);
    return m_kCtlrID;
}

void NiFloatsExtraDataPoint3Controller::GetTargetValue(NiPoint3& kValue) const
{
    auto* pkData = NiDynamicCast(NiFloatsExtraData, m_spExtraData);
    if (!pkData)
        return;
    // Reads three consecutive elements; index 4 reads elements 4, 5 and 6.
    kValue = NiPoint3(pkData->GetValue(Element(m_iFloatsExtraDataIndex, 0)),
                      pkData->GetValue(Element(m_iFloatsExtraDataIndex, 1)),
                      pkData->GetValue(Element(m_iFloatsExtraDataIndex, 2)));
}

void NiFloatsExtraDataPoint3Controller::SetTargetValue(const NiPoint3& kValue)
{
    auto* pkData = NiDynamicCast(NiFloatsExtraData, m_spExtraData);
    if (!pkData)
        return;
    // A negative index reaches no element, not even those it would reach by
    // adding 1 or 2.
    pkData->SetValue(Element(m_iFloatsExtraDataIndex, 0), kValue.x);
    pkData->SetValue(Element(m_iFloatsExtraDataIndex, 1), kValue.y);
    pkData->SetValue(Element(m_iFloatsExtraDataIndex, 2), kValue.z);
}

void NiFloatsExtraDataPoint3Controller::CopyMembers(NiFloatsExtraDataPoint3Controller* pkDest,
                                                    NiCloningProcess& kCloning)
{
    NiExtraDataController::CopyMembers(pkDest, kCloning);
    // The index is copied along with the base members.
    pkDest->m_iFloatsExtraDataIndex = m_iFloatsExtraDataIndex;
}

bool NiFloatsExtraDataPoint3Controller::LoadBinary(NiStream& kStream)
{
    if (!NiExtraDataController::LoadBinary(kStream))
        return false;
    // No legacy data link is read for this kind, unlike the single-element and colour controllers.
    NiStreamLoadBinary(kStream, m_iFloatsExtraDataIndex);
    return !kStream.GetLoadFailed();
}

void NiFloatsExtraDataPoint3Controller::LinkObject(NiStream& kStream)
{
    NiExtraDataController::LinkObject(kStream);
}

bool NiFloatsExtraDataPoint3Controller::RegisterStreamables(NiStream& kStream)
{
    return NiExtraDataController::RegisterStreamables(kStream);
}

void NiFloatsExtraDataPoint3Controller::SaveBinary(NiStream& kStream)
{
    NiExtraDataController::SaveBinary(kStream);
    // Writes the index after the name, the same order LoadBinary reads.
    NiStreamSaveBinary(kStream, m_iFloatsExtraDataIndex);
}

bool NiFloatsExtraDataPoint3Controller::IsEqual(NiObject* pkObject)
{
    return NiExtraDataController::IsEqual(pkObject) &&
           m_iFloatsExtraDataIndex ==
               static_cast<NiFloatsExtraDataPoint3Controller*>(pkObject)->m_iFloatsExtraDataIndex;
}

void NiFloatsExtraDataPoint3Controller::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiExtraDataController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}

// ---------------------------------------------------------------------------
// Colour

const NiRTTI* NiColorExtraDataController::GetExtraDataType() const
{
    return &NiColorExtraData::ms_RTTI;
}

void NiColorExtraDataController::GetTargetValue(NiColorA& kValue) const
{
    auto* pkData = NiDynamicCast(NiColorExtraData, m_spExtraData);
    if (!pkData)
        return;
    // The data's array is read as four floats, taken in order as the colour's four channels.
    const float* pf = pkData->GetValue();
    kValue = NiColorA(pf[0], pf[1], pf[2], pf[3]);
}

void NiColorExtraDataController::SetTargetValue(const NiColorA& kValue)
{
    // Writes nothing when the cached data is not colour extra data.
    if (auto* pkData = NiDynamicCast(NiColorExtraData, m_spExtraData))
        pkData->SetValue(kValue);
}

void NiColorExtraDataController::CopyMembers(NiColorExtraDataController* pkDest,
                                             NiCloningProcess& kCloning)
{
    NiExtraDataController::CopyMembers(pkDest, kCloning);
}

bool NiColorExtraDataController::LoadBinary(NiStream& kStream)
{
    if (!NiExtraDataController::LoadBinary(kStream))
        return false;
    // Reads the legacy data link after the name, as the single-float controller does.
    LoadLegacyDataLink(kStream);
    return !kStream.GetLoadFailed();
}

void NiColorExtraDataController::LinkObject(NiStream& kStream)
{
    NiExtraDataController::LinkObject(kStream);
    // The legacy link is resolved using the colour interpolator and colour data types.
    LinkLegacyData<NiColorInterpolator, NiColorData>(kStream);
}

bool NiColorExtraDataController::RegisterStreamables(NiStream& kStream)
{
    return NiExtraDataController::RegisterStreamables(kStream);
}

void NiColorExtraDataController::SaveBinary(NiStream& kStream)
{
    NiExtraDataController::SaveBinary(kStream);
}

bool NiColorExtraDataController::IsEqual(NiObject* pkObject)
{
    // Has nothing of its own to compare beyond the base.
    return NiExtraDataController::IsEqual(pkObject);
}

void NiColorExtraDataController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiExtraDataController::GetViewerStrings(pkStrings);
    // Adds its own class title after the base strings.
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}
