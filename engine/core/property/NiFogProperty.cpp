/*
 * Streams, clones, compares and lists for viewers a fog property's flag word, depth and colour.
 * Loading and saving both handle the base property first and then these fields in the same order,
 * so the two methods must change together.
 */
#include "engine/core/property/NiFogProperty.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"

NiImplementRTTI(NiFogProperty, NiProperty);
NiImplementCreateObject(NiFogProperty);
NiImplementCreateClone(NiFogProperty);

namespace
{
// The names follow the order of the FogFunction values, so the function decoded from the flags
// indexes this table directly. The three entries match FOG_MAX_MODES.
const char* const s_apcFogNames[] = {"FOG_Z_LINEAR", "FOG_RANGE_SQ", "FOG_VERTEX_ALPHA"};
} // namespace

void NiFogProperty::CopyMembers(NiFogProperty* pkDest, NiCloningProcess& kCloning)
{
    NiProperty::CopyMembers(pkDest, kCloning);
    pkDest->m_usFlags = m_usFlags;
    pkDest->m_fDepth = m_fDepth;
    pkDest->m_kColor = m_kColor;
}

bool NiFogProperty::LoadBinary(NiStream& kStream)
{
    if (!NiProperty::LoadBinary(kStream))
        return false;
    // The field order must mirror SaveBinary: flags, then depth, then colour.
    NiStreamLoadBinary(kStream, m_usFlags);
    NiStreamLoadBinary(kStream, m_fDepth);
    m_kColor.LoadBinary(kStream);
    // A short read inside the calls above shows up only through the stream's failure flag, so the
    // result is taken from that flag.
    return !kStream.GetLoadFailed();
}

void NiFogProperty::LinkObject(NiStream& kStream)
{
    NiProperty::LinkObject(kStream);
}

bool NiFogProperty::RegisterStreamables(NiStream& kStream)
{
    return NiProperty::RegisterStreamables(kStream);
}

void NiFogProperty::SaveBinary(NiStream& kStream)
{
    NiProperty::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
    NiStreamSaveBinary(kStream, m_fDepth);
    m_kColor.SaveBinary(kStream);
}

bool NiFogProperty::IsEqual(NiObject* pkObject)
{
    if (!NiProperty::IsEqual(pkObject))
        return false;
    const auto* pkOther = static_cast<NiFogProperty*>(pkObject);
    // Equality looks at the switch and the function decoded from the flags, not the whole word, so
    // other bits set through SetFlags do not make two fog properties differ.
    return GetFog() == pkOther->GetFog() && m_fDepth == pkOther->m_fDepth &&
           GetFogFunction() == pkOther->GetFogFunction() && m_kColor == pkOther->m_kColor;
}

void NiFogProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiProperty::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringBool("Enable", GetFog()));
    pkStrings->Add(MakeViewerStringFloat("Depth", m_fDepth));
    pkStrings->Add(
        MakeViewerStringEnum("Function", GetFogFunction(), s_apcFogNames, FOG_MAX_MODES));
    pkStrings->Add(m_kColor.GetViewerString("Color"));
}
