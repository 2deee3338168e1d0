/*
 * Gives the alpha property its object-model behaviour: cloning, reading and writing its scene-file
 * body, comparison and debugging output. All its state is the 16-bit flag word plus the alpha-test
 * reference byte, and every routine here treats those two as the whole property. Loading and
 * saving go through the NiProperty base first, then the flag word, then the reference byte, so the
 * two sides must change together. The viewer output decodes the flag word back into named fields,
 * using name tables indexed by enum value.
 */
#include "engine/core/property/NiAlphaProperty.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"

NiImplementRTTI(NiAlphaProperty, NiProperty);
NiImplementCreateObject(NiAlphaProperty);
NiImplementCreateClone(NiAlphaProperty);

namespace
{
// Listed in AlphaFunction order, so a blend mode indexes its own name; the 11 entries match
// ALPHA_MAX_MODES.
const char* const s_apcBlendNames[] = {
    "ALPHA_ONE",       "ALPHA_ZERO",         "ALPHA_SRCCOLOR",   "ALPHA_INVSRCCOLOR",
    "ALPHA_DESTCOLOR", "ALPHA_INVDESTCOLOR", "ALPHA_SRCALPHA",   "ALPHA_INVSRCALPHA",
    "ALPHA_DESTALPHA", "ALPHA_INVDESTALPHA", "ALPHA_SRCALPHASAT"};
} // namespace

void NiAlphaProperty::CopyMembers(NiAlphaProperty* pkDest, NiCloningProcess& kCloning)
{
    NiProperty::CopyMembers(pkDest, kCloning);
    // The whole word is copied, including bits that carry no field.
    pkDest->m_usFlags = m_usFlags;
    pkDest->m_ucAlphaTestRef = m_ucAlphaTestRef;
}

bool NiAlphaProperty::LoadBinary(NiStream& kStream)
{
    if (!NiProperty::LoadBinary(kStream))
        return false;
    // Flags first, then the reference byte, the same order SaveBinary writes them.
    NiStreamLoadBinary(kStream, m_usFlags);
    NiStreamLoadBinary(kStream, m_ucAlphaTestRef);
    // A read failure is checked only once, after both fields.
    return !kStream.GetLoadFailed();
}

void NiAlphaProperty::LinkObject(NiStream& kStream)
{
    NiProperty::LinkObject(kStream);
}

bool NiAlphaProperty::RegisterStreamables(NiStream& kStream)
{
    return NiProperty::RegisterStreamables(kStream);
}

void NiAlphaProperty::SaveBinary(NiStream& kStream)
{
    NiProperty::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
    NiStreamSaveBinary(kStream, m_ucAlphaTestRef);
}

bool NiAlphaProperty::IsEqual(NiObject* pkObject)
{
    if (!NiProperty::IsEqual(pkObject))
        return false;
    // Once the base comparison passes, pkObject is treated as an alpha property.
    const auto* pkOther = static_cast<NiAlphaProperty*>(pkObject);
    // Bits 14 and 15 carry no field and are not compared.
    return (m_usFlags & 0x3FFF) == (pkOther->m_usFlags & 0x3FFF) &&
           m_ucAlphaTestRef == pkOther->m_ucAlphaTestRef;
}

void NiAlphaProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiProperty::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringBool("m_bAlpha", GetAlphaBlending()));
    // With the default flags 0x00EC, masking with 0x001E and shifting by 1 gives 6,
    // ALPHA_SRCALPHA; 0x01E0 shifted by 5 gives 7, ALPHA_INVSRCALPHA. The 4-bit fields can also
    // hold 11 to 15, which print as UNKNOWN.
    pkStrings->Add(
        MakeViewerStringEnum("m_eSrcBlend", GetSrcBlendMode(), s_apcBlendNames, ALPHA_MAX_MODES));
    pkStrings->Add(
        MakeViewerStringEnum("m_eDestBlend", GetDestBlendMode(), s_apcBlendNames, ALPHA_MAX_MODES));
    pkStrings->Add(MakeViewerStringBool("m_bAlphaTest", GetAlphaTesting()));
    // The 3-bit test field gives 0 to 7, each inside the 8 test names.
    pkStrings->Add(
        MakeViewerStringEnum("m_eTestMode", GetTestMode(), ms_apcTestNames, TEST_MAX_MODES));
    // The byte is widened and printed through the unsigned maker.
    pkStrings->Add(MakeViewerStringUInt("m_ucTestRef", m_ucAlphaTestRef));
    pkStrings->Add(MakeViewerStringBool("m_bNoSorter", GetNoSorter()));
}
