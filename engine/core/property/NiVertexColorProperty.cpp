/*
 * Streams, clones, compares and lists for the viewer a property whose own state is one flag word
 * holding the vertex-colour source mode and lighting mode. Loading, saving and cloning each handle
 * the base property's part first, then that word.
 */
#include "engine/core/property/NiVertexColorProperty.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"

NiImplementRTTI(NiVertexColorProperty, NiProperty);
NiImplementCreateObject(NiVertexColorProperty);
NiImplementCreateClone(NiVertexColorProperty);

namespace
{
// Each table is indexed by mode value, so its entries follow the enum order: three source names
// and two lighting names, matching SOURCE_NUM_MODES and LIGHTING_NUM_MODES.
const char* const s_apcSourceNames[] = {"SOURCE_IGNORE", "SOURCE_EMISSIVE", "SOURCE_AMB_DIFF"};
const char* const s_apcLightingNames[] = {"LIGHTING_E", "LIGHTING_E_A_D"};
} // namespace

void NiVertexColorProperty::CopyMembers(NiVertexColorProperty* pkDest, NiCloningProcess& kCloning)
{
    NiProperty::CopyMembers(pkDest, kCloning);
    pkDest->m_usFlags = m_usFlags;
}

bool NiVertexColorProperty::LoadBinary(NiStream& kStream)
{
    if (!NiProperty::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usFlags);
    if (kStream.GetFileVersion() < NiStream::GetVersion(20, 1, 0, 2))
    {
        LoadFieldU32(kStream, m_usFlags, 0x0030, 4);
        LoadFieldU32(kStream, m_usFlags, 0x0008, 3);
    }
    // Loading succeeds only if no read above marked the stream as failed.
    return !kStream.GetLoadFailed();
}

void NiVertexColorProperty::LinkObject(NiStream& kStream)
{
    NiProperty::LinkObject(kStream);
}

bool NiVertexColorProperty::RegisterStreamables(NiStream& kStream)
{
    return NiProperty::RegisterStreamables(kStream);
}

void NiVertexColorProperty::SaveBinary(NiStream& kStream)
{
    NiProperty::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
}

bool NiVertexColorProperty::IsEqual(NiObject* pkObject)
{
    if (!NiProperty::IsEqual(pkObject))
        return false;
    const auto* pkOther = static_cast<NiVertexColorProperty*>(pkObject);
    // Only bits 0x0038 are compared: source mode (0x0030) and lighting mode (0x0008). Two
    // properties whose other flag bits differ still count as equal.
    return (m_usFlags & 0x0038) == (pkOther->m_usFlags & 0x0038);
}

void NiVertexColorProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiProperty::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(
        MakeViewerStringEnum("Source Mode", GetSourceMode(), s_apcSourceNames, SOURCE_NUM_MODES));
    pkStrings->Add(MakeViewerStringEnum("Lighting Mode", GetLightingMode(), s_apcLightingNames,
                                        LIGHTING_NUM_MODES));
}
