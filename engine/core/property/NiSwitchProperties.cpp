/*
 * Implements the shared on/off base used by the dither, shade, specular and wireframe properties,
 * plus the renderer-specific property. The base streams a single flag word after the property
 * data, and each switch class adds only its own viewer label. Cloning copies the whole word
 * through CopySwitch.
 */
#include "engine/core/property/NiSwitchProperties.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"

NiImplementRTTI(NiDitherProperty, NiProperty);
NiImplementRTTI(NiShadeProperty, NiProperty);
NiImplementRTTI(NiSpecularProperty, NiProperty);
NiImplementRTTI(NiWireframeProperty, NiProperty);
NiImplementRTTI(NiRendererSpecificProperty, NiProperty);
NiImplementCreateObject(NiDitherProperty);
NiImplementCreateObject(NiShadeProperty);
NiImplementCreateObject(NiSpecularProperty);
NiImplementCreateObject(NiWireframeProperty);
NiImplementCreateObject(NiRendererSpecificProperty);
NiImplementCreateClone(NiDitherProperty);
NiImplementCreateClone(NiShadeProperty);
NiImplementCreateClone(NiSpecularProperty);
NiImplementCreateClone(NiWireframeProperty);
NiImplementCreateClone(NiRendererSpecificProperty);

bool NiOnOffProperty::LoadBinary(NiStream& kStream)
{
    if (!NiProperty::LoadBinary(kStream))
        return false;
    // The whole flag word is read and written with no version checks.
    NiStreamLoadBinary(kStream, m_usFlags);
    return !kStream.GetLoadFailed();
}

void NiOnOffProperty::LinkObject(NiStream& kStream)
{
    NiProperty::LinkObject(kStream);
}

// Linking and registering add nothing beyond the base property.
bool NiOnOffProperty::RegisterStreamables(NiStream& kStream)
{
    return NiProperty::RegisterStreamables(kStream);
}

void NiOnOffProperty::SaveBinary(NiStream& kStream)
{
    NiProperty::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
}

bool NiOnOffProperty::IsEqual(NiObject* pkObject)
{
    // Only the switch is compared, so two properties whose other flag bits differ still count as
    // equal.
    return NiProperty::IsEqual(pkObject) &&
           GetSwitch() == static_cast<NiOnOffProperty*>(pkObject)->GetSwitch();
}

void NiOnOffProperty::CopySwitch(NiOnOffProperty* pkDest, NiCloningProcess& kCloning)
{
    // The base property members are copied before the flag word.
    NiProperty::CopyMembers(pkDest, kCloning);
    pkDest->m_usFlags = m_usFlags;
}

void NiOnOffProperty::AddSwitchStrings(NiViewerStringsArray* pkStrings, const char* pcClass,
                                       const char* pcLabel)
{
    // The base strings come first, then the class title and one on/off line under the given label.
    NiProperty::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(pcClass));
    pkStrings->Add(MakeViewerStringBool(pcLabel, GetSwitch()));
}

void NiDitherProperty::CopyMembers(NiDitherProperty* pkDest, NiCloningProcess& kCloning)
{
    CopySwitch(pkDest, kCloning);
}

void NiDitherProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    // The label passed here is the only per-class difference in the listing.
    AddSwitchStrings(pkStrings, ms_RTTI.GetName(), "m_bDither");
}

void NiShadeProperty::CopyMembers(NiShadeProperty* pkDest, NiCloningProcess& kCloning)
{
    CopySwitch(pkDest, kCloning);
}

void NiShadeProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    AddSwitchStrings(pkStrings, ms_RTTI.GetName(), "m_bSmooth");
}

void NiSpecularProperty::CopyMembers(NiSpecularProperty* pkDest, NiCloningProcess& kCloning)
{
    CopySwitch(pkDest, kCloning);
}

void NiSpecularProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    AddSwitchStrings(pkStrings, ms_RTTI.GetName(), "m_bSpec");
}

void NiWireframeProperty::CopyMembers(NiWireframeProperty* pkDest, NiCloningProcess& kCloning)
{
    CopySwitch(pkDest, kCloning);
}

void NiWireframeProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    AddSwitchStrings(pkStrings, ms_RTTI.GetName(), "m_bWireframe");
}

void NiRendererSpecificProperty::CopyMembers(NiRendererSpecificProperty* pkDest,
                                             NiCloningProcess& kCloning)
{
    // Only base property members are copied.
    NiProperty::CopyMembers(pkDest, kCloning);
}

void NiRendererSpecificProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiProperty::GetViewerStrings(pkStrings);
    // Its listing is just the base strings and its class title.
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}
