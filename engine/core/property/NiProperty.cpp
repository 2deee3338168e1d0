/*
 * Implements the shared parts of render-state properties: a table of one default instance per
 * property type, loading of flag fields, controller updates, and NiPropertyState, which holds one
 * smart pointer per type. A state starts from the defaults, and Reset returns it to them, so a
 * state built before the defaults are set holds null for those types.
 */
#include "engine/core/property/NiProperty.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/property/NiPropertyState.h"

NiImplementRTTI(NiProperty, NiObjectNET);

namespace
{
// The table lives inside a function, so it is built on first use whatever order static objects
// start in. Callers check the type against MAX_TYPES before indexing.
NiPropertyPtr& DefaultSlot(unsigned int uiType)
{
    static NiPropertyPtr s_aspDefaults[NiProperty::MAX_TYPES];
    return s_aspDefaults[uiType];
}
} // namespace

const char* const NiProperty::ms_apcTestNames[8] = {
    "TEST_ALWAYS",  "TEST_LESS",     "TEST_EQUAL",        "TEST_LESSEQUAL",
    "TEST_GREATER", "TEST_NOTEQUAL", "TEST_GREATEREQUAL", "TEST_NEVER"};

// The whole u32 is read, but only the bits that fit the field are kept. With mask 0x0C and
// position 2, a stored 5 shifts to 20 (binary 10100), the mask leaves 4, and GetField then reads
// back 1.
void NiProperty::LoadFieldU32(NiStream& kStream, uint16_t& usFlags, uint16_t usMask, int iPos)
{
    uint32_t uiValue = 0;
    NiStreamLoadBinary(kStream, uiValue);
    SetField(usFlags, uiValue, usMask, iPos);
}

void NiProperty::Update(float fTime)
{
    for (NiTimeController* pkCtlr = GetControllers(); pkCtlr; pkCtlr = pkCtlr->GetNext())
        pkCtlr->Update(fTime);
}

// A type out of range gives null instead of indexing past the table, and so does a type with no
// registered default.
NiProperty* NiProperty::GetDefault(unsigned int uiType)
{
    return uiType < MAX_TYPES ? (NiProperty*)DefaultSlot(uiType) : nullptr;
}

// A type out of range is ignored. Storing through the smart pointer takes a reference to the new
// default, so passing null drops the table's hold.
void NiProperty::SetDefault(unsigned int uiType, NiProperty* pkDefault)
{
    if (uiType < MAX_TYPES)
        DefaultSlot(uiType) = pkDefault;
}

void NiProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObjectNET::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}

NiPropertyState::NiPropertyState()
{
    Reset();
}

// The copy is made pointer by pointer, so both states share the same property objects.
NiPropertyState::NiPropertyState(const NiPropertyState& kState) : NiRefObject()
{
    for (unsigned int i = 0; i < NiProperty::MAX_TYPES; i++)
        m_aspProps[i] = kState.m_aspProps[i];
}

NiPropertyState::~NiPropertyState()
{
    // Released from the last type down to the first.
    for (unsigned int i = NiProperty::MAX_TYPES; i-- > 0;)
        m_aspProps[i] = nullptr;
}

// An entry whose type has no default becomes null.
void NiPropertyState::Reset()
{
    for (unsigned int i = 0; i < NiProperty::MAX_TYPES; i++)
        m_aspProps[i] = NiProperty::GetDefault(i);
}

void NiPropertyState::SetProperty(NiProperty* pkProperty)
{
    if (!pkProperty)
        return;
    // The property's own Type chooses the slot, so a later property of the same type replaces the
    // earlier one. A type number at or above MAX_TYPES is ignored.
    unsigned int uiType = pkProperty->Type();
    if (uiType < NiProperty::MAX_TYPES)
        m_aspProps[uiType] = pkProperty;
}
