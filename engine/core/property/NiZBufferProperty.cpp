/*
 * Streams, clones, compares and lists for the viewer a z-buffer property whose own state, as
 * copied and streamed here, is one 16-bit flag word. That word is read and written after the base
 * property's part.
 */
#include "engine/core/property/NiZBufferProperty.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"

NiImplementRTTI(NiZBufferProperty, NiProperty);
NiImplementCreateObject(NiZBufferProperty);
NiImplementCreateClone(NiZBufferProperty);

void NiZBufferProperty::CopyMembers(NiZBufferProperty* pkDest, NiCloningProcess& kCloning)
{
    NiProperty::CopyMembers(pkDest, kCloning);
    pkDest->m_usFlags = m_usFlags;
}

bool NiZBufferProperty::LoadBinary(NiStream& kStream)
{
    if (!NiProperty::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usFlags);
    if (kStream.GetFileVersion() < NiStream::GetVersion(20, 1, 0, 2))
        LoadFieldU32(kStream, m_usFlags, 0x003C, 2);
    return !kStream.GetLoadFailed();
}

// Linking and registering add nothing beyond what the base property does.
void NiZBufferProperty::LinkObject(NiStream& kStream)
{
    NiProperty::LinkObject(kStream);
}

bool NiZBufferProperty::RegisterStreamables(NiStream& kStream)
{
    return NiProperty::RegisterStreamables(kStream);
}

void NiZBufferProperty::SaveBinary(NiStream& kStream)
{
    NiProperty::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
}

bool NiZBufferProperty::IsEqual(NiObject* pkObject)
{
    if (!NiProperty::IsEqual(pkObject))
        return false;
    const auto* pkOther = static_cast<NiZBufferProperty*>(pkObject);
    // Only the low six bits, 0x003F, are compared, so higher flag bits never affect equality.
    return (m_usFlags & 0x003F) == (pkOther->m_usFlags & 0x003F);
}

void NiZBufferProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiProperty::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringBool("m_bZTest", GetZBufferTest()));
    pkStrings->Add(MakeViewerStringBool("m_bZWrite", GetZBufferWrite()));
    // The count that bounds this name table comes from NiAlphaProperty's test modes.
    pkStrings->Add(MakeViewerStringEnum("Test Function", GetTestFunction(), ms_apcTestNames,
                                        NiAlphaProperty::TEST_MAX_MODES));
}
