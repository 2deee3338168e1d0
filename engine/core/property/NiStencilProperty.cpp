/*
 * Streams, clones, compares and lists the stencil property. Newer files keep the packed flag word
 * with the reference and mask. Older files keep each setting as a separate value, which LoadBinary
 * gathers into the flag word. SaveBinary always writes the packed form.
 */
#include "engine/core/property/NiStencilProperty.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"

NiImplementRTTI(NiStencilProperty, NiProperty);
NiImplementCreateObject(NiStencilProperty);
NiImplementCreateClone(NiStencilProperty);

namespace
{
// Each name table is indexed by enum value, so its order must match the matching enum in the
// header.
const char* const s_apcTestNames[] = {"TEST_NEVER",        "TEST_LESS",    "TEST_EQUAL",
                                      "TEST_LESSEQUAL",    "TEST_GREATER", "TEST_NOTEQUAL",
                                      "TEST_GREATEREQUAL", "TEST_ALWAYS"};
const char* const s_apcActionNames[] = {"ACTION_KEEP",      "ACTION_ZERO",      "ACTION_REPLACE",
                                        "ACTION_INCREMENT", "ACTION_DECREMENT", "ACTION_INVERT"};
const char* const s_apcDrawNames[] = {"DRAW_CCW_OR_BOTH", "DRAW_CCW", "DRAW_CW", "DRAW_BOTH"};
} // namespace

void NiStencilProperty::CopyMembers(NiStencilProperty* pkDest, NiCloningProcess& kCloning)
{
    NiProperty::CopyMembers(pkDest, kCloning);
    // The whole flag word is copied, so all six settings carry over together.
    pkDest->m_usFlags = m_usFlags;
    pkDest->m_uiRef = m_uiRef;
    pkDest->m_uiMask = m_uiMask;
}

bool NiStencilProperty::LoadBinary(NiStream& kStream)
{
    if (!NiProperty::LoadBinary(kStream))
        return false;
    if (kStream.GetFileVersion() >= NiStream::GetVersion(20, 1, 0, 2))
    {
        NiStreamLoadBinary(kStream, m_usFlags);
        NiStreamLoadBinary(kStream, m_uiRef);
        NiStreamLoadBinary(kStream, m_uiMask);
        return !kStream.GetLoadFailed();
    }
    // Older files keep each field as a value of its own.
    uint8_t ucEnabled = 0;
    NiStreamLoadBinary(kStream, ucEnabled);
    // Any non-zero byte turns the stencil on, and only bit 0 is touched.
    SetStencilOn(ucEnabled != 0);
    LoadFieldU32(kStream, m_usFlags, 0xF000, 12);
    NiStreamLoadBinary(kStream, m_uiRef);
    NiStreamLoadBinary(kStream, m_uiMask);
    LoadFieldU32(kStream, m_usFlags, 0x000E, 1);
    LoadFieldU32(kStream, m_usFlags, 0x0070, 4);
    LoadFieldU32(kStream, m_usFlags, 0x0380, 7);
    LoadFieldU32(kStream, m_usFlags, 0x0C00, 10);
    return !kStream.GetLoadFailed();
}

void NiStencilProperty::LinkObject(NiStream& kStream)
{
    NiProperty::LinkObject(kStream);
}

bool NiStencilProperty::RegisterStreamables(NiStream& kStream)
{
    return NiProperty::RegisterStreamables(kStream);
}

void NiStencilProperty::SaveBinary(NiStream& kStream)
{
    NiProperty::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
    NiStreamSaveBinary(kStream, m_uiRef);
    NiStreamSaveBinary(kStream, m_uiMask);
}

bool NiStencilProperty::IsEqual(NiObject* pkObject)
{
    if (!NiProperty::IsEqual(pkObject))
        return false;
    const auto* pkOther = static_cast<NiStencilProperty*>(pkObject);
    // All six flag fields are compared as one word.
    return m_usFlags == pkOther->m_usFlags && m_uiRef == pkOther->m_uiRef &&
           m_uiMask == pkOther->m_uiMask;
}

void NiStencilProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiProperty::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    // Enum values are shown by name from the tables above, bounded by each enum's MAX count.
    pkStrings->Add(MakeViewerStringBool("Enabled", GetStencilOn()));
    pkStrings->Add(MakeViewerStringUInt("m_uiRef", m_uiRef));
    pkStrings->Add(MakeViewerStringUInt("m_uiMask", m_uiMask));
    pkStrings->Add(
        MakeViewerStringEnum("Test Funtion", GetStencilFunction(), s_apcTestNames, TEST_MAX));
    pkStrings->Add(MakeViewerStringEnum("Test Fail Action", GetStencilFailAction(),
                                        s_apcActionNames, ACTION_MAX));
    pkStrings->Add(MakeViewerStringEnum("Depth Fail Action", GetStencilPassZFailAction(),
                                        s_apcActionNames, ACTION_MAX));
    pkStrings->Add(MakeViewerStringEnum("Test Pass Action", GetStencilPassAction(),
                                        s_apcActionNames, ACTION_MAX));
    pkStrings->Add(MakeViewerStringEnum("Draw Mode", GetDrawMode(), s_apcDrawNames, DRAW_MAX));
}
